#pragma once
// Scratch files: a large reply on its way into memory, a feed read line by
// line, a cloud list, a long document being built. They are kept in the
// program's own folder for them (its Tmp folder once the program folder is
// known); before that, or where that folder keeps no locks, in the account's
// own folder below the system's temporary folder (FallbackFolder). They are
// named
//
//   velmora-<run>-<kind>-XXXXXX          (a file or a folder)
//
// where <run> names the running program that made them (16 hex digits drawn
// at its start). Each run holds a mark there, velmora-<run>.run, with a lock
// on it for as long as the process lives: the system lets the lock go with
// the process however it ends (kill -9 and a crash too), and on a program
// folder shared by several workstations the file server does the same for a
// program of another workstation. What a run left behind is removed at the
// next start (RemoveLeftovers, in both folders): only names of that form,
// and only those of runs whose mark nobody holds.
//
//   QTemporaryFile f(scratch::Template(QStringLiteral("feed")));
//
// A file that takes the place of another only once it is written whole (an
// archive) is written the same way under a name of its own beside it, locked
// while it is written (LockedSaveFile); what a killed writer left of it is
// removed by RemoveAbandonedSaves.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace scratch {

// Where the folder comes from: a function that gives it, or an empty text
// while it is not known. Set once by the program (the program folder's Tmp).
void SetFolderSource(std::function<QString()> source);

// The folder of this run's scratch files, with this run's mark held in it
// (the folder is made when missing). FallbackFolder() while no folder is
// known, or when the mark cannot be made and locked there; the system's
// temporary folder itself only when neither can be used.
QString Folder();
// The account's own folder for scratch files below the system's temporary
// folder: velmora-scratch-<uid>, made with mode 0700 when a scratch file
// needs it. Its path only.
QString FallbackFolder();
// A template for QTemporaryFile and QTemporaryDir in Folder():
// Folder() + "/velmora-<run>-" + kind + "-XXXXXX". kind: letters and digits.
QString Template(const QString &kind);
// This run's name in the files' names.
QString RunName();

// Removes from folder what runs that no longer run left there: their
// scratch files and folders, then their marks. Names of another form, this
// run's own and those of a run whose mark is held are left alone. Returns
// how many scratch files and folders were removed. FallbackFolder() is
// cleaned only while it is the account's own folder (not a link).
int RemoveLeftovers(const QString &folder);
// Whether the entry name (a file or folder directly in folder) is a scratch
// file or mark of a run that runs at this moment, this one's among them:
// what a clean-up of the folder must leave alone. Asked when the entry is
// about to go, never from an earlier listing: a run that runs makes new
// files all the time. False for names of another form.
bool InUseNow(const QString &folder, const QString &name);
// Called by RemoveLeftovers between its listing of the folder and its first
// removal (tests let another program make its files there then).
inline std::function<void()> AfterListing;

// A file written under a temporary name beside its final name,
// ".velmora-" + the final file name + ".XXXXXX" (hidden, marked as this
// program's, six letters and digits at the end), that takes the final name at
// commit, once it is written whole and on the disk; until then the final
// file stays as it was. The temporary file is locked for writing while it is
// written, so a file of that form whose lock nobody holds was left by a
// writer that has gone (killed, or its computer switched off). Writes are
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
    // The error number of the first failure (0: none) and the system's text.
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

// A file of a name others rely on (the name the service is sent with the
// file, a page a window shows from its path) in a folder that is emptied
// while the program runs (Tmp): held by whoever uses it, from before it is
// written until it is no longer needed, so that the emptying
// (RemoveUnlessHeld) leaves it. The file stays when it is let go. Several
// holders may hold one file at once (two windows showing the same page); a
// holder writes it in place (by its path, never through a file renamed over
// it). A program on another workstation sharing the folder sees the hold
// as well, and the system lets it go with the process however it ends.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    // Holds the file at path, made empty when missing (what is there
    // stays); lets go of the one held before. False when it cannot be made
    // or held (error()).
    bool hold(const QString &path);
    void release();
    bool held() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    int error() const { return m_errno; }
    QString errorString() const;

private:
    QString m_path;
    int m_fd = -1;
    int m_errno = 0;
};

// Removes the file at path unless it is in use: held by a HeldFile (of this
// program or any other), or open under a lock of its user. A link goes
// itself, never what it points to; what is not a plain file, or another
// account's that cannot be opened for writing, stays (one's own read-only
// file of one name is made writable to be locked, and read-only again when
// it stays). True when removed.
bool RemoveUnlessHeld(const QString &path);

// Empties folder (one that other accounts may write in) of what nobody
// uses: every file in it and below it goes (RemoveUnlessHeld) but the
// scratch files of runs that run (InUseNow, asked for the entry directly in
// folder that the file lies in, as the file is about to go); the folders
// stay, links to folders too. folder (not a link itself) and every folder
// below it are opened from their parents without following a link, and
// each file is looked at, locked and removed through its folder's
// descriptor: a folder that became a link after the listing is passed over
// with what it leads to. afterListing runs between the listing and the
// first removal. Returns how many files were removed.
int EmptyFolder(const QString &folder, const std::function<void()> &afterListing = {});

} // namespace scratch
