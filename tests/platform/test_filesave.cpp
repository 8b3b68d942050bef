// Files that take the place of another once written whole: the temporary
// files of a save left by a killed writer, and a file replaced whole with
// the mode (and owner and group) of the one before it, or the reason in
// Russian when it cannot be. Saves by other accounts, and with a full disk,
// are tested with the ini file (test_inifile.cpp) and with Tmp
// (test_scratch.cpp).
#include "platform/filesave.h"
#include "support/held_mark.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

unsigned modeOf(const QString &path)
{
    return unsigned(statOf(path).st_mode & 07777);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// The temporary files of a file that takes another's place: removed only in
// the exact form (the program's mark, the final name, a dot, six letters or
// digits) and only when no writer holds them; the user's own files beside
// the final one stay whatever their suffix.
TEST(FileSave, AbandonedTemporaryFilesOfASaveGoWhenNoWriterHoldsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto make = [&](const QString &name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    };
    const struct {
        const char *name;
        bool removed;
    } cases[] = {
        {".velmora-baza_mos_2024-03-05.arc.Ab12Cd", true},
        {".velmora-baza_mos_2024-03-05.arc.check.zZ9yY8", true},
        {"baza_mos_2024-03-05.arc", false},
        {"baza_mos_2024-03-05.arc.check", false},
        {"baza_mos_2024-03-05.arc.Ab12Cd", false},
        {"baza_mos_2024-03-05.arc.check.zZ9yY8", false},
        {"baza_mos_2024-03-05.arc.backup", false},
        {"baza_mos_2024-03-05.arc.copy01", false},
        {"baza_mos_2024-03-05.arc.check.old001", false},
        {".baza_mos_2024-03-05.arc.Ab12Cd", false},
        {"velmora-baza_mos_2024-03-05.arc.Ab12Cd", false},
        {".velmora-baza_mos_2024-03-05.arc.Ab12C", false},
        {".velmora-baza_mos_2024-03-05.arc.Ab12Cde", false},
        {".velmora-baza_mos_2024-03-05.arc.Ab-2Cd", false},
        {".velmora-baza_mos_2024-03-05.arc.tmp", false},
        {".velmora-notes_2024.arc.Ab12Cd", false},
    };
    for (const auto &c : cases)
        make(QString::fromLatin1(c.name));
    const HeldMark writing(dir.filePath(QStringLiteral(".velmora-baza_mos_2024-03-06.arc.Qw12Er")));
    ASSERT_TRUE(writing.held());
    const QString names = QStringLiteral("baza_[^/]*\\.arc(\\.check)?");
    EXPECT_EQ(filesave::RemoveAbandonedSaves(dir.path(), names), 2);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromLatin1(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral(".velmora-baza_mos_2024-03-06.arc.Qw12Er"))));

    // A save in progress is held; committed, it takes the final name; a save
    // given up leaves the final file as it was.
    const QString target = dir.filePath(QStringLiteral("baza_mos_2024-03-07.arc"));
    make(QFileInfo(target).fileName());
    {
        filesave::LockedSaveFile save(target);
        ASSERT_TRUE(save.open());
        ASSERT_TRUE(save.write("new"));
        EXPECT_EQ(filesave::RemoveAbandonedSaves(dir.path(), names), 0);
        ASSERT_TRUE(QFileInfo::exists(save.tempPath()));
        EXPECT_EQ(QFileInfo(save.tempPath()).absolutePath(), QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFileInfo(save.tempPath()).fileName().startsWith(QStringLiteral(".velmora-baza_mos_2024-03-07.arc.")));
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "partial");
    f.close();
    filesave::LockedSaveFile save(target);
    ASSERT_TRUE(save.open());
    ASSERT_TRUE(save.write("new"));
    ASSERT_TRUE(save.commit());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new");
    EXPECT_EQ(entries(dir.path()).filter(QStringLiteral("2024-03-07")), QStringList{QFileInfo(target).fileName()});
    // The agent's alone, whatever the umask.
    EXPECT_EQ(modeOf(target), 0600u);
}

// A file replaced whole (a list beside the program, a picture's result):
// the new one takes the mode of the one it replaces (and, saved by root,
// its owner and group), and a link at the name stays, leading to the new
// bytes. An open or a commit that fails says the
// system's reason in Russian; the file of before stays byte for byte and
// nothing of the new one is left beside it.
TEST(FileSave, AFileReplacedWholeKeepsItsModeOrSaysWhyInRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("rn.txt"));
    write(list, "before\n");
    ASSERT_EQ(::chmod(QFile::encodeName(list).constData(), 0640), 0);
    ASSERT_EQ(filesave::SaveWhole(list, "after\n"), QString());
    EXPECT_EQ(read(list), "after\n");
    EXPECT_EQ(modeOf(list), 0640u);
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(list, link));
    ASSERT_EQ(filesave::SaveWhole(link, "through the link\n"), QString());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read(list), "through the link\n");
    EXPECT_EQ(modeOf(list), 0640u);
    if (::geteuid() == 0) {
        // Another account's file of another group, saved by root: replaced
        // by a new file that is still theirs.
        const QString theirs = dir.filePath(QStringLiteral("theirs.txt"));
        write(theirs, "theirs\n");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 54321, 54322), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0660), 0);
        const struct stat before = statOf(theirs);
        ASSERT_EQ(filesave::SaveWhole(theirs, "saved by root\n"), QString());
        const struct stat after = statOf(theirs);
        EXPECT_EQ(read(theirs), "saved by root\n");
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, 54321u);
        EXPECT_EQ(after.st_gid, 54322u);
        EXPECT_EQ(after.st_mode & 07777, 0660u);
        ASSERT_TRUE(QFile::remove(theirs));
    }

    // The open fails.
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("sub"))));
    const struct {
        const char *what;
        QString path;
        const char *reason;
    } opens[] = {
        {"no such folder", dir.filePath(QStringLiteral("no/rn.txt")), "Нет такого файла или папки"},
        {"a folder at the name", dir.filePath(QStringLiteral("sub")), "Это папка"},
    };
    for (const auto &c : opens)
        EXPECT_EQ(filesave::SaveWhole(c.path, "x"), QString::fromUtf8(c.reason)) << c.what;

    // The commit fails: a folder took the file's name after the write.
    filesave::WholeFile f(list);
    ASSERT_TRUE(f.open()) << f.errorString().toStdString();
    ASSERT_TRUE(f.write("never placed\n"));
    const QString moved = dir.filePath(QStringLiteral("rn.txt.moved"));
    ASSERT_TRUE(QFile::rename(list, moved));
    ASSERT_TRUE(QDir().mkdir(list));
    write(list + QStringLiteral("/inside.txt"), "inside");
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(f.error(), EISDIR);
    EXPECT_EQ(f.errorString(), QStringLiteral("Это папка"));
    EXPECT_EQ(read(list + QStringLiteral("/inside.txt")), "inside");
    EXPECT_EQ(read(moved), "through the link\n");
    EXPECT_EQ(entries(dir.path()), QStringList({"link.txt", "rn.txt", "rn.txt.moved", "sub"}));
}

// A file made new: the mode the umask gives, and in a folder its group may
// write, that group's to read and write too (the folder's group, with the
// setgid bit or without); a private one is 0600 whatever the folder. What
// another save made at the name meanwhile is never replaced by a file made
// new: the commit says EEXIST and the other file stays.
TEST(FileSave, AFileMadeNewIsTheFoldersGroupsOrPrivateAndTakesOnlyAFreeName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const mode_t umaskBefore = ::umask(022);
    const gid_t otherGroup = ::getegid() + 4242;   // root may give any group
    const struct {
        const char *what;
        mode_t folderMode;
        filesave::NewFile made;
        unsigned mode;
        bool folderGroup;
    } cases[] = {
        {"a folder of the writer's", 0755, filesave::NewFile::AsFolder, 0644, false},
        {"a group's folder", 0770, filesave::NewFile::AsFolder, 0664, true},
        {"a group's folder with setgid", 02770, filesave::NewFile::AsFolder, 0664, true},
        {"a private file in a group's folder", 0770, filesave::NewFile::Private, 0600, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkdir(folder));
        if (::geteuid() == 0)
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid_t(-1), otherGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const QString path = folder + QStringLiteral("/rn_my.txt");
        ASSERT_EQ(filesave::SaveWhole(path, "Центр\r\n", c.made), QString());
        EXPECT_EQ(modeOf(path), c.mode);
        if (::geteuid() == 0)
            EXPECT_EQ(statOf(path).st_gid == otherGroup, c.folderGroup);
    }
    ::umask(umaskBefore);

    const QString path = dir.filePath(QStringLiteral("fArendaOP.ini"));
    filesave::WholeFile mine(path);
    ASSERT_TRUE(mine.open()) << mine.errorString().toStdString();
    EXPECT_FALSE(mine.existed());
    ASSERT_TRUE(mine.write("mine\n"));
    ASSERT_EQ(filesave::SaveWhole(path, "theirs\n"), QString());
    EXPECT_FALSE(mine.commit());
    EXPECT_EQ(mine.error(), EEXIST);
    EXPECT_EQ(read(path), "theirs\n");
    EXPECT_EQ(entries(dir.path()).filter(QStringLiteral("fArendaOP")), QStringList{"fArendaOP.ini"});
}

// The account's own file (NewFile::Own, the record of what the program let
// go of): its folder made 0700 where missing, the file 0600, replaced, read
// and removed while it is a regular file of the account's that no other may
// read or write. Anything else at its name (a link, a file open to others,
// another account's, a FIFO) and any folder that is not the account's own
// (a link to one, another account's) is left as it is: not read, not
// written through, not removed, with the reason.
TEST(FileSave, AnOwnFileIsTakenOnlyWhenItIsTheAccountsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString own = dir.filePath(QStringLiteral("share/velmora"));
    const QString record = own + QStringLiteral("/attachments-let-go.txt");
    ASSERT_EQ(filesave::SaveWhole(record, "one\n", filesave::NewFile::Own), QString());
    EXPECT_EQ(modeOf(own), 0700u);
    EXPECT_EQ(modeOf(record), 0600u);
    ASSERT_EQ(filesave::SaveWhole(record, "two\n", filesave::NewFile::Own), QString());
    QByteArray bytes;
    EXPECT_EQ(filesave::ReadOwnFile(record, &bytes, 1024), 0);
    EXPECT_EQ(bytes, "two\n");
    EXPECT_EQ(filesave::ReadOwnFile(record, &bytes, 3), EFBIG);
    EXPECT_EQ(filesave::RemoveOwnFile(record), 0);
    EXPECT_EQ(filesave::ReadOwnFile(record, &bytes, 1024), ENOENT);

    const QString mine = dir.filePath(QStringLiteral("notes"));
    write(mine, "mine\n");
    ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0600), 0);
    const bool root = ::geteuid() == 0;
    const uid_t another = ::geteuid() + 4242;
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const struct {
        const char *what;
        std::function<void(const QString &folder, const QString &file)> make;
        int error;
        bool needsRoot;
    } cases[] = {
        {"a link to a file of the account's",
         [&](const QString &, const QString &file) { ASSERT_TRUE(QFile::link(mine, file)); }, ELOOP, false},
        {"a file others may read",
         [&](const QString &, const QString &file) {
             write(file, "attachment 1\n");
             ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
         },
         EPERM, false},
        {"another account's file",
         [&](const QString &, const QString &file) {
             write(file, "attachment 1\n");
             ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
             ASSERT_EQ(::chown(QFile::encodeName(file).constData(), another, uid_t(-1)), 0);
         },
         EPERM, true},
        {"a FIFO",
         [&](const QString &, const QString &file) { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
         EPERM, false},
        {"a folder that is a link",
         [&](const QString &folder, const QString &) {
             ASSERT_EQ(::rmdir(QFile::encodeName(folder).constData()), 0);
             ASSERT_TRUE(QFile::link(elsewhere, folder));
         },
         ELOOP, false},
        {"another account's folder",
         [&](const QString &folder, const QString &) {
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), another, uid_t(-1)), 0);
         },
         EPERM, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
            continue;
        const QString folder = dir.filePath(QStringLiteral("case%1").arg(++n));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        const QString file = folder + QStringLiteral("/attachments-let-go.txt");
        c.make(folder, file);
        if (::testing::Test::HasFatalFailure())
            return;
        const struct stat before = statOf(file);
        const auto held = [&file] { return S_ISFIFO(statOf(file).st_mode) ? QByteArray("(a FIFO)") : read(file); };
        const QByteArray heldBefore = held();
        filesave::WholeFile save(file, filesave::NewFile::Own);
        EXPECT_FALSE(save.open() && save.write("attachment 2\n") && save.commit());
        EXPECT_EQ(save.error(), c.error);
        EXPECT_EQ(filesave::ReadOwnFile(file, &bytes, 1024), c.error);
        EXPECT_EQ(filesave::RemoveOwnFile(file), c.error);
        const struct stat after = statOf(file);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(held(), heldBefore);
        EXPECT_TRUE(entries(folder).filter(QStringLiteral(".velmora-")).isEmpty()) << entries(folder).join(' ').toStdString();
    }
    EXPECT_EQ(read(mine), "mine\n");
    EXPECT_EQ(modeOf(mine), 0600u);
    EXPECT_TRUE(entries(elsewhere).isEmpty());
}
