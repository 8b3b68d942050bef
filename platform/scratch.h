#pragma once
// Files of the program in folders other accounts may write in: its Tmp
// folder once the program folder is known, before that (or where that
// folder keeps no locks) the account's own folder below the system's
// temporary folder (FallbackFolder). Every file the program makes there is
// made new (never an existing file opened by name), with mode 0600 set
// through its descriptor, and written, read and removed through
// descriptors: a folder is opened from its parent without following a
// link, and a name another account made there is never written through.
//
// Scratch files (a large reply on its way into memory, a feed read line by
// line, a cloud list, a long document being built) and folders are named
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
//   scratch::File feed;
//   if (feed.create(QStringLiteral("feed"))) ... feed.io() ...
//
// A file of a fixed name (the name is sent with it, or a window shows the
// page from it) is written the same way under a scratch name of this run
// beside it and renamed onto its name once whole (File::createFor, place).
//
// Files that take the place of another once written whole (the settings
// files, the archives) and the system's reasons in Russian are
// platform/filesave.*.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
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
// This run's name in the files' names.
QString RunName();

// Removes from folder what runs that no longer run left there: their
// scratch files and folders, then their marks. Names of another form, this
// run's own and those of a run whose mark is held are left alone; only a
// regular file counts as a mark (anything else at a mark's name, a FIFO
// among them, is never waited on: the run has no mark). folder is opened
// without following a link and listed through its descriptor; each folder
// of a stopped run is opened from it without following a link and removed
// bottom-up through descriptors: one swapped for a link after the listing
// leads nowhere (the link goes itself, what it points to stays). Returns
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

// A folder of this run's own: velmora-<run>-<kind>-XXXXXX, made new with
// mode 0700 in Folder() (or the folder given, this run's mark held there)
// and kept open; what is made in it (File::createIn) is out of reach of
// other accounts, the files a library makes beside them too. Removed with
// what it holds, through descriptors, when the object goes (a killed run's
// at the next start).
class RunFolder {
public:
    RunFolder() = default;
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;
    bool create(const QString &kind, const QString &in = QString());
    bool isValid() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }
    int fd() const { return m_fd; }
    QString errorString() const;

private:
    int m_parent = -1;
    int m_fd = -1;
    QByteArray m_name;
    QString m_path;
    int m_errno = 0;
};

// A file of the program's own in a folder other accounts may write in:
// made new (O_CREAT|O_EXCL|O_NOFOLLOW through its folder's descriptor,
// never an existing file opened by name), mode 0600 set through its
// descriptor, held from its making (a read lock of the open file, seen by a
// program on another workstation sharing the folder as well: an emptying
// of the folder leaves it, see RemoveUnlessHeld), written and read through
// its descriptor (io()). Three kinds:
// - create(kind): a scratch file of this run in Folder(); removed when the
//   object goes.
// - createFor(folder, name): a file of a fixed name others rely on (the name
//   is sent to the service with the file, a window shows the page from
//   it). It is written under a scratch name of this run in folder (the
//   run's mark held there: a killed writer's goes at the next start) and
//   takes its name only once whole (place()): renamed onto the name through
//   the folders' descriptors, so what bore the name is replaced, never
//   written into, and a link there goes itself. Where the folder has the
//   sticky bit another account's file at the name cannot be replaced: the
//   file is refused with a message naming it, and that file receives
//   nothing. name may lie in sub-folders of folder ("12/foto1.jpg"): each
//   opened from its parent without following a link, made (0700) when
//   missing, and only one of this account's own is used. Placed, the file
//   stays at its name when the object goes, held while the object lives.
// - createIn(folder, name): a file of that name in a folder of this run's
//   own; it goes with the folder.
class File {
public:
    // A file on its descriptor (io()), or one the caller opens itself: a
    // write is made whole through the descriptor at once (filesave::WriteAll,
    // nothing waits in a buffer), and the first that fails keeps the
    // system's error number, with its reason (filesave::SystemText) as
    // errorString(): each later write fails with it.
    class Io : public QFile {
    public:
        int failure() const { return m_failure; }
        void clearFailure() { m_failure = 0; }

    protected:
        qint64 writeData(const char *data, qint64 len) override;

    private:
        int m_failure = 0;
    };

    File() = default;
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Each lets go of the file made before (removed unless placed or made
    // in a folder of the run's own). False, with errorString(), on failure.
    bool create(const QString &kind);
    bool createFor(const QString &folder, const QString &name);
    bool createIn(const RunFolder &folder, const QString &name);
    bool isOpen() const { return m_fd >= 0; }
    // Its descriptor (-1 when none): what a sender reads it through.
    int handle() const { return m_fd; }
    // The file opened on its descriptor, for reading and writing. What is
    // written through it goes straight through the descriptor (nothing
    // waits in a buffer): a write that fails fails there, with the system's
    // reason as its errorString(), and so does every later one; write() and
    // place() fail with it too.
    QFile &io() { return m_io; }
    bool write(QByteArrayView bytes);
    // Written whole (createFor): takes its name. False (the file made here
    // removed, what bore the name as it was) on failure, a write that
    // failed before among them.
    bool place();
    // Removes the file at the name it bears now, when that is still this
    // file (never what another made there meanwhile); the hold goes too.
    bool remove();
    // Lets go of the hold: the file stays where it is.
    void release();
    // Where it is now: its scratch name until placed, then its name.
    QString path() const;
    // The system's error number of the first failure (0: none), and a
    // message for the user naming the file.
    int error() const { return m_errno; }
    QString errorString() const { return m_error; }

private:
    enum class Kind { Scratch, Fixed, InFolder };
    // Lets go of the file made (removed unless placed or made in a folder
    // of the run's own); begin then starts one of kind.
    void letGo();
    void begin(Kind kind);
    bool make(int folder, const QString &folderPath, const QByteArray &name, bool random);
    bool fail(int err, const QString &message = QString());
    void close();
    Kind m_kind = Kind::Scratch;
    int m_dir = -1;          // the folder it bears its name in now
    int m_target = -1;       // the folder of its fixed name
    QByteArray m_name;       // its name in m_dir
    QByteArray m_final;      // its fixed name in m_target
    QString m_dirPath;
    QString m_targetPath;
    int m_fd = -1;
    bool m_placed = false;
    Io m_io;
    int m_errno = 0;
    QString m_error;
};

// Removes the file at path unless it is in use: held by a File (of this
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
