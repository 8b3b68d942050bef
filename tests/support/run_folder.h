#pragma once
// The folders of a test run, and their removal.
//
// Every test process works in a run folder of its own, made fresh in the
// temporary folder (<tmp>/velmora-test-<pid>-XXXXXX, the process's own
// account, mode 0755) and set as TMPDIR, so the temporary folders of its
// tests, its private servers and its test accounts' homes are all below it.
// The process holds a lock on the folder's file "lock" for its whole life:
// a run is alive while that lock is held, whatever its pid has become. The
// next test process removes the folders of runs that are gone, with their
// test accounts.
//
// Folders other accounts can write into are removed with RemoveTree(),
// which never follows a link and stays on the folder's file system.
#include <QString>
#include <functional>
#include <sys/types.h>

// Removes the folder (or file) path and everything below it, through
// descriptors: no link is followed (a link is removed as a link), a folder
// of another file system is left in place. True when path is gone.
bool RemoveTree(const QString &path);

// Ends every process of the account uid: those whose real or saved user is
// uid, which the account itself may signal. SIGKILL goes to all of them at
// once, sent as the account (kill(-1)), so none escapes by forking and none
// is found by a number; again while any is left (zombies aside), at most
// timeoutMs. True when none is left. Root only, never uid 0.
bool EndProcessesOf(uid_t uid, int timeoutMs = 10000);

// Tests only: called with an entry's path after it was looked at and just
// before it is removed (an empty function: none).
using RemovalHook = std::function<void(const QString &path)>;
void SetRemovalHook(RemovalHook hook);

// A test program that a test starts (VELMORA_TEST_RUN_LOCK names its
// parent's lock, held) belongs to its parent's run and keeps the temporary
// folder it was given.
// Makes this process's run folder, locks it and sets TMPDIR to it; removes
// what runs that are gone left. Called first thing in main(), before any
// thread starts; the folder is removed when the process exits.
void UseRunFolder();
// The run folder and its lock file; empty when none could be made.
QString RunFolder();
QString RunLockFile();
// The temporary folder the run folders are made in (TMPDIR as it was, else /tmp).
QString SharedTempFolder();

// Removes, in tempFolder, the run folders of runs that are gone, and the
// test accounts (vlmt<pid>-<n>) whose homes lie in them, their programs
// ended first (EndProcessesOf). A run folder is
// taken as one only when it is a folder of this process's account, not a
// link, not writable by group or others, and holds a "lock" file of that
// account that no process holds locked. Nothing else is touched. The lock
// is held while the folder goes and removed last, once all else is gone: a
// folder that cannot be emptied now (another account goes on writing below
// it) keeps its free lock, and the next clean-up takes it again.
void RemoveGoneRuns(const QString &tempFolder);
