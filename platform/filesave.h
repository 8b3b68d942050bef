#pragma once
// Files the program saves by taking the place of the file of before: the
// settings files (velmora.ini, the window layouts in IniFiles/, zedude.ini),
// the list files beside the program, a picture's result, the feed, the
// signing tool's files (WholeFile, SaveWhole), and the backup archives
// (LockedSaveFile); and the system's reasons, in Russian, for what failed
// (SystemText). Every write goes through a descriptor and is made whole
// (WriteAll): one that fails is never taken for a whole one.
//
// The scratch files of the program's Tmp are platform/scratch.*.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <sys/stat.h>
#include <sys/types.h>

namespace filesave {

// The system's reason for the error number err, in Russian whatever the
// language the computer is set to ("Нет свободного места на устройстве" for
// ENOSPC); a number without a text of its own here is named with the
// system's text.
QString SystemText(int err);
// Writes bytes whole through the descriptor fd at its offset (a write cut
// short goes on where it stopped). 0, or the error number of the write that
// failed (a full disk: ENOSPC), as the system gave it.
int WriteAll(int fd, QByteArrayView bytes);

// Who a file made new by WholeFile is for (a file it replaces keeps what it
// had whatever this says).
enum class NewFile {
    // As its folder: made with the mode the umask gives, and where the
    // folder's group may write the folder (a program folder the agents of an
    // agency share), the file is the folder's group's, which may read and
    // write it too (where the writer belongs to that group; else it stays
    // as the umask made it). A folder with a default access list gives the
    // file its access itself.
    AsFolder,
    // The writer's alone, 0600, whatever the folder (a file holding a
    // password or a key).
    Private,
    // The writer's alone, 0600, in a folder of the writer's own, and only
    // in place of a file of the writer's own (OwnFolder, OwnEntry): the
    // name is never followed, and anything else there stays as it is,
    // neither read nor written through (the save fails: ELOOP for a link,
    // EPERM for what is not the writer's own).
    Own,
};

// A file replaced whole (an ini file, a window's layout, a list file beside
// the program, a picture's result, a feed, the signing tool's files): what
// bore its name stays byte for byte until the new one is whole and on the
// disk, and stays so whatever fails. The new bytes go to a file made new in
// the same folder (one without a name where the system has them, else
// ".velmora-" + the name + ".XXXXXX", locked while written) and take the
// name at commit(). A link at the name is followed: what it leads to is
// replaced, the link stays (NewFile::Own: never). An existing file the account may not write is
// not replaced.
//
// One save of a file at a time: open() locks the file it replaces for
// writing (the file itself, through a descriptor opened without following a
// link; no file is made for the lock), waiting while another program's save
// holds it, and the lock is held until the file is replaced (or the save
// given up). What a save reads of the file after open() is therefore what
// the save before it wrote, and no other save replaces it meanwhile. A file
// that is not there at open() takes the name at commit() only when the name
// is still free: commit() fails with EEXIST when another save made the file
// meanwhile (SaveWhole then saves again over that one). A save that waited
// too long for the lock fails with EAGAIN ("Файл сохраняет другая
// программа").
//
// The new file keeps what the file it replaces lets others do: its mode,
// its access list (POSIX ACL: the entries and the mask as they were), and
// its group, given to it through its descriptor before it takes the name (a
// velmora.ini of the agency's group, 0660, stays the group's whoever of the
// group saves it, in a folder without the setgid bit too). Its owner is
// kept where the writer may give it (root); else the file becomes the
// writer's, still of the group. Where the writer may not give it that group
// (it does not belong to the group), or its access list cannot be given to
// the new file, the file is written in place instead, as below, and keeps
// its owner, group, mode and access list.
//
// In place (the folder takes no new file of the account's, or the group
// cannot be kept, and the file is the account's to write: a folder of the
// administrator's holding a file the agent may write), the file itself is
// written at commit(): the room for its new length is taken on the disk
// first (none: the file untouched), then the new bytes are written over
// the old ones and the file is cut to their length. When a write fails (a
// full disk, an error of the disk) the bytes of before are put back and the
// file is as it was. What a write in place cannot keep: a writer killed
// (kill -9) or a power cut in the middle of it leaves the file part new,
// part old, and a program reading the file while it is written may find it
// so, or cut short. Until commit() what is written waits in memory.
//
// Every failure (of open(), write() or commit()) keeps the system's error
// number, told in Russian by errorString() (SystemText).
class WholeFile {
public:
    explicit WholeFile(const QString &path, NewFile made = NewFile::AsFolder);
    ~WholeFile();
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;
    bool open();
    // Whether the file was there at open() (a file made meanwhile by another
    // save makes commit() fail with EEXIST).
    bool existed() const { return m_existed; }
    // False once a write failed: each later one fails with it, and so does
    // commit().
    bool write(QByteArrayView bytes);
    // Puts the written bytes in the file's place; false (the file of before
    // as it was) on failure. What is not committed goes when the object does.
    bool commit();
    void cancel();
    int error() const { return m_errno; }
    QString errorString() const;
    // Whether the file is written in place (its folder takes no new file,
    // or its group or access list could not be given to a new one).
    bool inPlace() const { return m_inPlace; }

private:
    bool fail(int err);
    // The regular file at the name opened for writing and locked whole,
    // waiting while another save holds the lock: 1 when held (m_lock; *st
    // the file locked), 0 when the name changed meanwhile (to be looked at
    // again), -1 on failure (errno set). Where the file system keeps no
    // locks the file is kept open without one.
    int lockExisting(struct stat *st);
    // The new file made in m_dir (its name in m_temp when it has one); -1
    // (errno set) when none can be made.
    int makeNew(mode_t mode);
    // A file made new given what m_made asks; false (errno set) on failure.
    bool giveNew();
    // The new file given the owner, group, mode and access list of st (the
    // file it replaces, open as m_lock where it is a regular file).
    bool giveAsBefore(const struct stat &st);
    // The file st (the entry at the name) opened to be written in place;
    // err is the failure when it cannot be.
    bool openInPlace(const struct stat &st, int err);
    // The new file closed, and removed when it has a name.
    void dropNew();
    bool commitInPlace();
    // The new file given the name, which must still be free.
    bool placeNew();
    QString m_path;
    NewFile m_made;
    int m_dir = -1;
    int m_fd = -1;
    int m_lock = -1;         // the file replaced, locked while the save lasts
    bool m_existed = false;
    bool m_busy = false;     // the lock waited for too long
    QByteArray m_name;       // the file's name in m_dir
    QByteArray m_temp;       // the new file's name there, when it has one
    bool m_inPlace = false;
    QByteArray m_buffer;     // in place: the new bytes
    int m_errno = 0;
};

// path written whole with bytes (WholeFile): empty, or why it failed. A
// file another save made meanwhile is replaced too.
QString SaveWhole(const QString &path, QByteArrayView bytes, NewFile made = NewFile::AsFolder);

// The account's own files (NewFile::Own): a record of the program's that no
// other account may lead it to read or write, whatever the folders around
// it. The folder is opened without following a link and taken only when it
// is a folder of the account's; the file, opened from it without following
// a link, only when it is a regular file of the account's that no other
// may read or write (0600). Each gives 0 or the system's error number
// (ENOENT: no such file; ELOOP: a link at the name; EPERM: a folder or
// file that is not the account's own, left as it is).
//
// The folder made with mode 0700 when missing (its parents as the umask
// makes them), then opened as above: its descriptor, or -1 with errno.
int OwnFolder(const QString &folder);
// Whether an entry (fstatat without following a link) is a file the
// account may take as its own.
bool OwnEntry(const struct stat &st);
// The file's bytes (at most limit: a longer file is EFBIG).
int ReadOwnFile(const QString &path, QByteArray *bytes, qint64 limit);
// The file removed, through its folder's descriptor.
int RemoveOwnFile(const QString &path);

// A file written under a temporary name beside its final name,
// ".velmora-" + the final file name + ".XXXXXX" (hidden, marked as this
// program's, six letters and digits at the end), that takes the final name at
// commit, once it is written whole and on the disk; until then the final
// file stays as it was. The temporary file is locked for writing while it is
// written, so a file of that form whose lock nobody holds was left by a
// writer that has gone (killed, or its computer switched off). It is made
// new with mode 0600 (set through its descriptor): an archive of the
// database is the agent's alone, whatever the folder's mode. Writes are
// buffered; a failure keeps the system's own error number.
class LockedSaveFile {
public:
    explicit LockedSaveFile(const QString &finalPath);
    ~LockedSaveFile();
    LockedSaveFile(const LockedSaveFile &) = delete;
    LockedSaveFile &operator=(const LockedSaveFile &) = delete;
    bool open();
    bool write(QByteArrayView bytes);
    // Writes what is buffered and puts the file on the disk; the final file
    // is still as it was. False on failure (a full disk shows here).
    bool sync();
    // Syncs and gives the file the final name. False (the temporary file
    // removed) on failure.
    bool commit();
    // The temporary file removed; the final file stays as it was.
    void cancel();
    // The error number of the first failure (0: none) and its text
    // (SystemText).
    int error() const { return m_errno; }
    QString errorString() const;
    QString tempPath() const { return m_temp; }

private:
    bool flush();
    bool fail(int err);
    QString m_final;
    QString m_temp;
    int m_fd = -1;
    int m_errno = 0;
    QByteArray m_buffer;
};

// Removes from folder the temporary files of LockedSaveFile whose writer has
// gone: names of that form (".velmora-", a final name matching finalNames, a
// regular expression for the whole final name, then ".XXXXXX") whose lock
// nobody holds. Every other name stays, "<final>.XXXXXX" among them (a copy
// of the user's own). Returns how many were removed.
int RemoveAbandonedSaves(const QString &folder, const QString &finalNames);

// What the program's file code shares (platform/scratch.cpp too).
//
// Locks the whole file open as fd with type (F_RDLCK, F_WRLCK). The lock
// belongs to this open file, not to the process, so that a file of this
// very process read through a second opening is seen held as well. False
// when the lock is held elsewhere or the file system keeps no locks.
bool LockWhole(int fd, short type);
// Whether fd is the file named name in the folder open as folder (AT_FDCWD:
// name is a path); flags as fstatat's (AT_SYMLINK_NOFOLLOW: the entry itself).
bool SameEntry(int fd, int folder, const QByteArray &name, int flags = 0);
// Locks the file just opened as fd from name in the folder open as folder
// whole, with type: true when the lock is held on the file that still bears
// the name. Otherwise fd is closed, and *err is the system's error number,
// or 0 when another try may do (the lock held elsewhere this moment, or the
// file removed or replaced between its opening and its locking).
bool LockOpened(int fd, int folder, const QByteArray &name, short type, int *err);
// Six letters and digits for a new name.
QByteArray RandomTail();

} // namespace filesave
