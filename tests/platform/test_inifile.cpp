// The program's ini file: read as agencies write it by hand, and written back
// touching only the keys that changed.
#include "platform/cp1251.h"
#include "platform/filesave.h"
#include "platform/inifile.h"
#include "support/file_limit.h"
#include "support/own_mount.h"
#include "support/plain_account.h"
#include "support/scripted_seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QSettings>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kHandWritten =
    "; Настройки рабочего места\r\n"
    "[data]\r\n"
    "# путь к базе на сервере\r\n"
    "PATH = server:C:\\Base\\ZEV_INFO.ZEV\r\n"
    "order=name, date,  price\r\n"
    "PrintInfo=No ; not a comment\r\n"
    "Unknown=kept\r\n"
    "path=second one is ignored\r\n"
    "\r\n"
    "[Key]\r\n"
    "idPortfel=12\r\n";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(IniFile, ReadsValuesVerbatimWithNamesInAnyCase)
{
    struct Case { const char *section, *key, *value; };
    const Case cases[] = {
        {"Data", "path", "server:C:\\Base\\ZEV_INFO.ZEV"},   // backslashes, ':' kept; first of two wins
        {"DATA", "Path", "server:C:\\Base\\ZEV_INFO.ZEV"},
        {"Data", "order", "name, date,  price"},            // a comma is part of the value
        {"Data", "PrintInfo", "No ; not a comment"},        // ';' inside a value is not a comment
        {"data", "unknown", "kept"},
        {"key", "IDPORTFEL", "12"},
        {"Data", "missing", "<def>"},
        {"Nowhere", "path", "<def>"},
        {"Key", "path", "<def>"},                            // the key of another section
    };
    for (const Case &c : cases) {
        QString v;
        const bool found = IniFile::find(kHandWritten, c.section, c.key, &v);
        EXPECT_EQ(found ? v : QStringLiteral("<def>"), QString::fromUtf8(c.value)) << c.section << "/" << c.key;
    }
}

TEST(IniFile, WritesOnlyTheChangedKeysAndKeepsEveryOtherLine)
{
    struct Case {
        const char *what;
        QList<IniFile::Entry> changes;
        QByteArray expected;
    };
    QByteArray changedPortfel = kHandWritten;
    changedPortfel.replace("idPortfel=12\r\n", "idPortfel=7\r\n");
    QByteArray changedPath = kHandWritten;
    changedPath.replace("PATH = server:C:\\Base\\ZEV_INFO.ZEV", "PATH = 127.0.0.1:/srv/db.zev");
    QByteArray newKey = kHandWritten;
    newKey.replace("idPortfel=12\r\n", "idPortfel=12\r\nSNUM=1234567890\r\n");
    QByteArray newKeyInData = kHandWritten;
    newKeyInData.replace("path=second one is ignored\r\n", "path=second one is ignored\r\nServerUrl=http://x\r\n");
    const QByteArray newSection = kHandWritten + "\r\n[Extra]\r\nA=b\r\n";
    const QList<Case> cases = {
        {"same value: nothing changes", {{"key", "IDPORTFEL", "12"}}, kHandWritten},
        {"one value, key spelled otherwise", {{"KEY", "idportfel", "7"}}, changedPortfel},
        {"spelling and blanks up to the value kept", {{"Data", "path", "127.0.0.1:/srv/db.zev"}}, changedPath},
        {"new key after the section's last entry", {{"Key", "SNUM", "1234567890"}}, newKey},
        {"new key before the blank line of its section", {{"Data", "ServerUrl", "http://x"}}, newKeyInData},
        {"new section at the end", {{"Extra", "A", "b"}}, newSection},
        {"line breaks in a value stay on one line", {{"KEY", "idportfel", "7\n"}}, changedPortfel},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IniFile::apply(kHandWritten, c.changes), c.expected) << c.what;

    // A file without a final line end, with LF ends.
    EXPECT_EQ(IniFile::apply("[Key]\nidPortfel=1", {{"Key", "SNUM", "5"}}), QByteArray("[Key]\nidPortfel=1\nSNUM=5\n"));
    EXPECT_EQ(IniFile::apply("", {{"Key", "idPortfel", "3"}}), QByteArray("[Key]\nidPortfel=3\n"));
}

TEST(IniFile, FileRoundTripKeepsUntouchedBytesAndWindows1251)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("velmora.ini");
    // A file saved by a Windows editor: Windows-1251 text.
    const QByteArray cp = cp1251::encode(QStringLiteral("; Агентство\r\n[Data]\r\npath=D:\\Базы\\ZEV_INFO.ZEV\r\n"
                                                        "[Key]\r\nidPortfel=0\r\n"));
    writeAll(path, cp);
    {
        IniFile ini(path);
        EXPECT_EQ(ini.value("data", "PATH"), QStringLiteral("D:\\Базы\\ZEV_INFO.ZEV"));
        ini.setValue("Key", "idPortfel", "0");
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(readAll(path), cp);   // nothing changed, nothing written
        ini.setValue("Key", "idPortfel", "4");
        ini.setValue("Key", "Город", "Тверь");
        // Someone edits the file meanwhile: that edit stays.
        writeAll(path, cp + "Note=by hand\r\n");
        ASSERT_TRUE(ini.save());
    }
    const QByteArray expected = cp1251::encode(QStringLiteral("; Агентство\r\n[Data]\r\npath=D:\\Базы\\ZEV_INFO.ZEV\r\n"
                                                              "[Key]\r\nidPortfel=4\r\nNote=by hand\r\nГород=Тверь\r\n"));
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(IniFile(path).value("KEY", "город"), QStringLiteral("Тверь"));

    // The file's permissions stay as they were.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    IniFile again(path);
    again.setValue("Key", "idPortfel", "5");
    ASSERT_TRUE(again.save());
    const QFileDevice::Permissions p = QFile::permissions(path);
    EXPECT_TRUE((p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner));
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

// A save that cannot be written whole (here the process may make no file
// larger than 4 KB, as a full disk stops it): the system's reason in
// Russian, the file of before byte for byte, nothing left beside it; the
// change is written by the next save that can.
TEST(IniFile, AWriteThatFailsKeepsTheFileAndSaysWhy)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("velmora.ini");
    writeAll(path, kHandWritten);
    const QString longValue(5000, QLatin1Char('x'));
    IniFile ini(path);
    ini.setValue("Key", "Notes", longValue);
    {
        FileSizeLimit small(4096);
        ASSERT_TRUE(small.set());
        EXPECT_FALSE(ini.save());
    }
    EXPECT_EQ(ini.error(), QStringLiteral("Файл слишком велик"));
    EXPECT_EQ(readAll(path), kHandWritten);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"velmora.ini"});

    ASSERT_TRUE(ini.save()) << ini.error().toStdString();
    EXPECT_EQ(IniFile(path).value("Key", "Notes"), longValue);
}

// The window layouts: a value set with setSetting stands in the file as
// QSettings writes it, byte for byte, and setting() reads a value as
// QSettings reads it, the layouts earlier versions wrote with QSettings
// among them; in such a layout a save changes only the keys set.
TEST(IniFile, SettingsAreWrittenAndReadAsQSettingsDoes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const struct {
        const char *key;
        QVariant value;
    } cases[] = {
        {"Sort", QStringLiteral("Дата по убыванию")},
        {"Comma", QStringLiteral("a, b")},
        {"Blanks", QStringLiteral(" lead and trail ")},
        {"At", QStringLiteral("@x")},
        {"Escapes", QStringLiteral("q\"\\x\ty\r\n;=")},
        {"Control", QString(QChar(1)) + QStringLiteral("a")},
        {"Empty", QString()},
        {"col/Width", 120},
        {"col/Visible", true},
        {"col/Hidden", false},
        {"Columns", QStringList{QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d,e"), QStringLiteral("@f")}},
        {"One", QStringList{QStringLiteral("a")}},
        {"None", QStringList{}},
        {"ключ й", 1},
        {"a b%c=#", QStringLiteral("x")},
    };
    const QString byQt = tmp.filePath(QStringLiteral("qt.ini")), byUs = tmp.filePath(QStringLiteral("us.ini"));
    {
        QSettings s(byQt, QSettings::IniFormat);
        for (const auto &c : cases)
            s.setValue(QStringLiteral("Grid/") + QString::fromUtf8(c.key), c.value);
    }
    IniFile ini(byUs);
    for (const auto &c : cases)
        ini.setSetting(QStringLiteral("Grid"), QString::fromUtf8(c.key), c.value);
    ASSERT_TRUE(ini.save()) << ini.error().toStdString();
    const QByteArray qtText = readAll(byQt), usText = readAll(byUs);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = IniFile::settingsKey(QString::fromUtf8(c.key));
        QString mine, qts;
        ASSERT_TRUE(IniFile::find(usText, QStringLiteral("Grid"), key, &mine)) << usText.toStdString();
        ASSERT_TRUE(IniFile::find(qtText, QStringLiteral("Grid"), key, &qts)) << qtText.toStdString();
        EXPECT_EQ(mine, qts);
    }

    // Read back: what QSettings reads from the same text (a QSettings of
    // its own, which never wrote the file: nothing of it kept in memory).
    QByteArray earlier = qtText;
    earlier += "[Older]\n"
               "plain=  text with blanks   \n"
               "quoted=\"a, b\" \n"
               "list=\"x\",  y ,z\n"
               "escapes=\\101\\x42\\xzC\\q\\\\\n"
               "at=@@x, @@y\n"
               "invalid=@Invalid()\n";
    const QString older = tmp.filePath(QStringLiteral("older.ini"));
    writeAll(older, earlier);
    const IniFile read(older);
    QSettings theirs(older, QSettings::IniFormat);
    QStringList keys;
    for (const auto &c : cases)
        keys << QStringLiteral("Grid/") + QString::fromUtf8(c.key);
    keys << QStringLiteral("Older/plain") << QStringLiteral("Older/quoted") << QStringLiteral("Older/list")
         << QStringLiteral("Older/escapes") << QStringLiteral("Older/at") << QStringLiteral("Older/invalid");
    for (const QString &k : keys) {
        const QVariant mine = read.setting(k.section(QLatin1Char('/'), 0, 0), k.section(QLatin1Char('/'), 1));
        const QVariant qts = theirs.value(k);
        EXPECT_EQ(mine.typeId(), qts.typeId()) << k.toStdString();
        EXPECT_EQ(mine, qts) << k.toStdString() << ": " << mine.toStringList().join('|').toStdString() << " / "
                             << qts.toStringList().join('|').toStdString();
    }
    EXPECT_EQ(read.setting(QStringLiteral("Grid"), QStringLiteral("absent"), 7), QVariant(7));

    // The layout QSettings wrote, saved with one key changed: the others
    // read as before.
    IniFile layout(older);
    layout.setSetting(QStringLiteral("Grid"), QStringLiteral("col/Width"), 200);
    ASSERT_TRUE(layout.save()) << layout.error().toStdString();
    const IniFile after(older);
    for (const QString &k : keys) {
        const QString section = k.section(QLatin1Char('/'), 0, 0), key = k.section(QLatin1Char('/'), 1);
        EXPECT_EQ(after.setting(section, key), k == QLatin1String("Grid/col/Width") ? QVariant(QStringLiteral("200"))
                                                                                     : read.setting(section, key))
            << k.toStdString();
    }
}

// A settings file that cannot be saved (its folder a file, a folder at its
// name, a folder that cannot be made) is said once a run for that file,
// naming it with the reason in Russian; a file that can be saved says
// nothing.
TEST(IniFile, ASettingsFileThatCannotBeSavedIsSaidOnce)
{
    ScriptedSeams ui;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString plain = tmp.filePath(QStringLiteral("plain.txt"));
    writeAll(plain, "a file, not a folder\n");
    const QString underFile = plain + QStringLiteral("/grid.ini");
    const QString folderAtName = tmp.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folderAtName));
    ASSERT_TRUE(QDir().mkdir(tmp.filePath(QStringLiteral("IniFiles"))));
    const QString good = tmp.filePath(QStringLiteral("IniFiles/fClientOP.ini"));
    const QString made = tmp.filePath(QStringLiteral("Made/fRingZO.ini"));
    const QString title = QStringLiteral("Велмора");
    for (int time = 0; time < 2; ++time) {
        for (const QString &path : {underFile, folderAtName, good}) {
            IniFile ini(path);
            ini.setSetting(QStringLiteral("Grid"), QStringLiteral("Sort"), QStringLiteral("Район"));
            EXPECT_EQ(SaveSettings(ini, title), path == good) << path.toStdString();
        }
        EXPECT_FALSE(MakeSettingsFile(plain + QStringLiteral("/IniFiles/other.ini"), QByteArray(), title));
        EXPECT_TRUE(MakeSettingsFile(made, QByteArray("; made\n"), title));
    }
    const QString start = QStringLiteral("Не удалось сохранить настройки окна в файл ");
    EXPECT_EQ(ui.messageTexts(),
              QStringList({start + underFile + QStringLiteral(": Это не папка"),
                           start + folderAtName + QStringLiteral(": его не удалось прочитать (Это папка)"),
                           start + plain + QStringLiteral("/IniFiles/other.ini: Это не папка")}));
    for (const ShownMessage &m : ui.messages) {
        EXPECT_EQ(m.kind, seams::BoxKind::Error);
        EXPECT_EQ(m.title, title);
    }
    EXPECT_EQ(QSettings(good, QSettings::IniFormat).value(QStringLiteral("Grid/Sort")).toString(), QStringLiteral("Район"));
    EXPECT_EQ(readAll(made), QByteArray("; made\n"));
}

namespace {

const char *kAgentChildVariable = "VELMORA_INI_AGENT_CHILD";
const char *kFullChildVariable = "VELMORA_INI_FULL_CHILD";

// Everything in folder, hidden names too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The file at path made the account's (its mode as given).
void giveTo(const PlainAccount &account, const QString &path, mode_t mode)
{
    const struct passwd *pw = ::getpwnam(account.name().toLocal8Bit().constData());
    ASSERT_NE(pw, nullptr);
    const QByteArray p = QFile::encodeName(path);
    ASSERT_EQ(::chown(p.constData(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(::chmod(p.constData(), mode), 0);
}

// velmora-ini run as the account: sets Key/Notes of file to value. Its exit
// code; what it said in *output.
int setNotesWithTool(const PlainAccount &account, const QString &file, const QString &value, QString *output)
{
    return account.run(QStringLiteral(VELMORA_INI_TOOL),
                       {file, QStringLiteral("set"), QStringLiteral("Key"), QStringLiteral("Notes"), value}, output);
}

// The agent's program (the test below) run as the account: what its save
// came to ("RESULT saved", or "RESULT " and the reason), in *output.
void setNotesAsProgram(const PlainAccount &account, const QString &file, const QString &value, QString *output)
{
    EXPECT_EQ(account.runTest(QStringLiteral("IniAgentChild.Run"), kAgentChildVariable, file + QLatin1Char('\t') + value,
                              output),
              0)
        << output->toStdString();
}

} // namespace

// The agent's program in the tests below: reads the ini file given (what it
// finds: "READ" with Key/Notes, Key/idPortfel and readError()), then, unless
// the value given is empty, sets Key/Notes to it and saves it; says what
// came of it.
TEST(IniAgentChild, Run)
{
    const QString task = qEnvironmentVariable(kAgentChildVariable);
    if (task.isEmpty())
        GTEST_SKIP() << "started by the ini tests only";
    IniFile ini(task.section(QLatin1Char('\t'), 0, 0));
    std::printf("READ Notes=%s idPortfel=%s error=%s\n", ini.value("Key", "Notes").toUtf8().constData(),
                ini.value("Key", "idPortfel").toUtf8().constData(), ini.readError().toUtf8().constData());
    const QString value = task.section(QLatin1Char('\t'), 1);
    if (!value.isEmpty()) {
        ini.setValue("Key", "Notes", value);
        const bool saved = ini.save();
        std::printf("RESULT %s\n", saved ? "saved" : ini.error().toUtf8().constData());
    }
    std::fflush(stdout);
}

// A folder the agent may not write in (the administrator's program folder)
// holding an ini file the agent may write: the agent's program and
// velmora-ini save into the file itself, making it longer and shorter, each
// time whole; the file keeps its owner and mode, and nothing is made beside
// it. A new ini file there is refused with the reason in Russian.
TEST(IniFile, AFileTheAgentMayWriteInAFolderItMayNotIsSavedInPlace)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);   // the account's home lies below
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made());
    const QString folder = tmp.filePath(QStringLiteral("Program"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString path = folder + QStringLiteral("/velmora.ini");
    writeAll(path, kHandWritten);
    giveTo(agent, path, 0640);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    const QString longValue(5000, QLatin1Char('x'));
    const struct {
        const char *what;
        bool tool;
        QString value;
    } steps[] = {
        {"the agent's program, longer", false, longValue},
        {"velmora-ini, shorter", true, QStringLiteral("short")},
        {"velmora-ini, longer", true, longValue},
        {"the agent's program, shorter", false, QStringLiteral("и короче")},
    };
    QByteArray expected = kHandWritten;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        QString out;
        if (s.tool)
            EXPECT_EQ(setNotesWithTool(agent, path, s.value, &out), 0) << out.toStdString();
        else {
            setNotesAsProgram(agent, path, s.value, &out);
            EXPECT_TRUE(out.contains(QStringLiteral("RESULT saved"))) << out.toStdString();
        }
        expected = IniFile::apply(expected, {{"Key", "Notes", s.value}});
        EXPECT_EQ(readAll(path), expected);
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
        EXPECT_EQ(now.st_ino, before.st_ino);
        EXPECT_EQ(now.st_uid, before.st_uid);
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(entries(folder), QStringList{"velmora.ini"});
    }

    QString out;
    EXPECT_EQ(setNotesWithTool(agent, folder + QStringLiteral("/new.ini"), QStringLiteral("x"), &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("velmora-ini: Отказано в доступе"))) << out.toStdString();
    EXPECT_EQ(entries(folder), QStringList{"velmora.ini"});

    // In a folder of the agent's own the file is replaced by a new one
    // with its mode, nothing left beside it.
    const QString own = agent.home() + QStringLiteral("/velmora.ini");
    writeAll(own, kHandWritten);
    giveTo(agent, own, 0600);
    struct stat ownBefore {}, ownAfter {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &ownBefore), 0);
    EXPECT_EQ(setNotesWithTool(agent, own, longValue, &out), 0) << out.toStdString();
    EXPECT_EQ(readAll(own), IniFile::apply(kHandWritten, {{"Key", "Notes", longValue}}));
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &ownAfter), 0);
    EXPECT_NE(ownAfter.st_ino, ownBefore.st_ino);
    EXPECT_EQ(ownAfter.st_mode, ownBefore.st_mode);
    EXPECT_TRUE(entries(agent.home()).filter(QStringLiteral("velmora.ini.")).isEmpty())
        << entries(agent.home()).join(' ').toStdString();
}

namespace {

uid_t uidOf(const PlainAccount &account)
{
    const struct passwd *pw = ::getpwnam(account.name().toLocal8Bit().constData());
    return pw ? pw->pw_uid : uid_t(-1);
}

// The file or folder at path given owner, group and mode.
void setOwner(const QString &path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    ASSERT_EQ(::chown(p.constData(), uid, gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(p.constData(), mode), 0) << path.toStdString();
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// The line the agent's program printed that starts with prefix.
QString lineOf(const QString &output, const QString &prefix)
{
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            return line;
    return QString();
}

} // namespace

// velmora.ini of an agency's group (0660) in the group's folder, which has
// no setgid bit: saved by another member it is replaced whole and stays
// the group's, 0660, and the first member reads what the second wrote. A
// writer that does not belong to the file's group (its own file, given to
// the group) writes it in place: owner, group and mode as they were.
TEST(IniFile, AGroupsFileStaysTheGroupsWhoeverSavesIt)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);   // the accounts' homes lie below
    TestGroup agents;
    ASSERT_TRUE(agents.made());
    const gid_t group = gid_t(agents.gid());
    PlainAccount a(tmp.path(), agents.name()), b(tmp.path(), agents.name()), outsider(tmp.path());
    ASSERT_TRUE(a.made() && b.made() && outsider.made());

    const QString folder = tmp.filePath(QStringLiteral("Agency"));
    ASSERT_TRUE(QDir().mkdir(folder));
    setOwner(folder, 0, group, 0770);
    ASSERT_EQ(statOf(folder).st_mode & S_ISGID, 0u);
    const QString shared = folder + QStringLiteral("/velmora.ini");
    writeAll(shared, kHandWritten);
    setOwner(shared, uidOf(a), group, 0660);
    const struct stat before = statOf(shared);

    QString out;
    setNotesAsProgram(b, shared, QStringLiteral("от Б"), &out);
    EXPECT_EQ(lineOf(out, QStringLiteral("RESULT")), QStringLiteral("RESULT saved")) << out.toStdString();
    const struct stat saved = statOf(shared);
    EXPECT_NE(saved.st_ino, before.st_ino);   // replaced whole
    EXPECT_EQ(saved.st_gid, group);
    EXPECT_EQ(saved.st_mode & 07777, 0660u);
    EXPECT_EQ(entries(folder), QStringList{"velmora.ini"});
    setNotesAsProgram(a, shared, QString(), &out);
    EXPECT_EQ(lineOf(out, QStringLiteral("READ")), QStringLiteral("READ Notes=от Б idPortfel=12 error="))
        << out.toStdString();

    // The outsider's own file, given to the group: the outsider may not
    // give a new file that group.
    const QString own = outsider.home() + QStringLiteral("/velmora.ini");
    writeAll(own, kHandWritten);
    setOwner(own, uidOf(outsider), group, 0660);
    const struct stat ownBefore = statOf(own);
    setNotesAsProgram(outsider, own, QStringLiteral("от постороннего"), &out);
    EXPECT_EQ(lineOf(out, QStringLiteral("RESULT")), QStringLiteral("RESULT saved")) << out.toStdString();
    const struct stat ownAfter = statOf(own);
    EXPECT_EQ(ownAfter.st_ino, ownBefore.st_ino);   // in place
    EXPECT_EQ(ownAfter.st_uid, ownBefore.st_uid);
    EXPECT_EQ(ownAfter.st_gid, group);
    EXPECT_EQ(ownAfter.st_mode & 07777, 0660u);
    EXPECT_EQ(readAll(own), IniFile::apply(kHandWritten, {{"Key", "Notes", QStringLiteral("от постороннего")}}));
    EXPECT_TRUE(entries(outsider.home()).filter(QStringLiteral("velmora.ini.")).isEmpty())
        << entries(outsider.home()).join(' ').toStdString();
}

namespace {

const char *kSettingsChildVariable = "VELMORA_SETTINGS_AGENT_CHILD";

// The agent's program in the tests below, given "what\tfile\targument":
//   ini     Key/Notes of the settings file set to the argument and saved
//   whole   the file written whole with the argument (a list file)
//   race    the argument "section\tgo file\tcount": once the go file is
//           there, section/k0 … k<count-1> saved one by one, each by a
//           settings file read anew
// What came of it: "RESULT saved", or "RESULT " and the reason.
QString settingsTask(const QString &what, const QString &file, const QString &argument)
{
    return what + QLatin1Char('\t') + file + QLatin1Char('\t') + argument;
}

// The agent's program (the child below) run as the account to its end.
QString runAsAgent(const PlainAccount &account, const QString &task)
{
    QString out;
    EXPECT_EQ(account.runTest(QStringLiteral("SettingsAgentChild.Run"), kSettingsChildVariable, task, &out), 0)
        << out.toStdString();
    return out;
}

// getfacl's account of a file (its owner, group and every entry).
QString accessListOf(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("getfacl"), {QStringLiteral("-p"), QStringLiteral("-n"), path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// setfacl run with args; empty, or what it said.
QString setAccessList(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("setfacl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + p.errorString();
    return QString();
}

// What the tests of a group's folder start from: a folder the accounts'
// homes lie below, a group of agents, its members and accounts outside it.
struct Agency {
    Agency(int members, int outsiders)
    {
        if (!tmp.isValid() || !group.made())
            return;
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        for (int i = 0; i < members + outsiders; ++i)
            agents.push_back(std::make_unique<PlainAccount>(tmp.path(), i < members ? group.name() : QString()));
    }
    bool made() const
    {
        if (agents.empty())
            return false;
        for (const auto &a : agents)
            if (!a->made())
                return false;
        return true;
    }
    const PlainAccount &operator[](size_t i) const { return *agents[i]; }
    // A folder below tmp, root's and the group's, with mode.
    QString folder(const QString &name, mode_t mode) const
    {
        const QString path = tmp.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        setOwner(path, 0, gid_t(group.gid()), mode);
        return path;
    }
    QTemporaryDir tmp;
    TestGroup group;
    std::vector<std::unique_ptr<PlainAccount>> agents;
};

} // namespace

TEST(SettingsAgentChild, Run)
{
    const QStringList task = qEnvironmentVariable(kSettingsChildVariable).split(QLatin1Char('\t'));
    if (task.size() < 3)
        GTEST_SKIP() << "started by the settings tests only";
    const QString &what = task[0], &file = task[1], &argument = task[2];
    QString failed;
    if (what == QLatin1String("ini")) {
        IniFile ini(file);
        ini.setValue("Key", "Notes", argument);
        if (!ini.save())
            failed = ini.error();
    } else if (what == QLatin1String("whole")) {
        failed = filesave::SaveWhole(file, argument.toUtf8());
    } else if (what == QLatin1String("race") && task.size() == 5) {
        const QString go = task[3];
        for (int wait = 0; !QFileInfo::exists(go); ++wait) {
            ASSERT_LT(wait, 600000) << "no go";
            ::usleep(1000);
        }
        for (int i = 0; i < task[4].toInt() && failed.isEmpty(); ++i) {
            IniFile ini(file);
            ini.setValue(argument, QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i));
            if (!ini.save())
                failed = ini.error();
        }
    } else {
        FAIL() << "unknown task";
    }
    std::printf("RESULT %s\n", failed.isEmpty() ? "saved" : failed.toUtf8().constData());
    std::fflush(stdout);
}

// A program folder the agents' group may write (0770, with and without the
// setgid bit): a settings file that agent A makes new there (a window's
// layout in IniFiles/, a list file) is the folder's group's, which may
// write it, so agent B then saves it (replaced whole) and A saves it again.
// A velmora.ini made new there stays A's alone: it holds the password.
TEST(IniFile, ASettingsFileMadeNewInAGroupsFolderIsTheGroupsToWrite)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const Agency agency(2, 0);
    ASSERT_TRUE(agency.made());
    const PlainAccount &a = agency[0], &b = agency[1];
    const gid_t group = gid_t(agency.group.gid());
    for (const mode_t folderMode : {mode_t(0770), mode_t(02770)}) {
        SCOPED_TRACE(folderMode);
        const QString folder = agency.folder(QStringLiteral("Program%1").arg(folderMode, 0, 8), folderMode);
        agency.folder(QStringLiteral("Program%1/IniFiles").arg(folderMode, 0, 8), folderMode);
        const struct {
            const char *what, *name;
        } files[] = {{"ini", "IniFiles/fArendaOP.ini"}, {"whole", "rn_my.txt"}, {"whole", "street.txt"}};
        for (const auto &f : files) {
            SCOPED_TRACE(f.name);
            const QString path = folder + QLatin1Char('/') + QLatin1String(f.name);
            for (const PlainAccount *agent : {&a, &b, &a}) {
                const QString out = runAsAgent(*agent, settingsTask(QLatin1String(f.what), path, agent->name()));
                EXPECT_EQ(lineOf(out, QStringLiteral("RESULT")), QStringLiteral("RESULT saved"))
                    << agent->name().toStdString() << "\n" << out.toStdString();
                EXPECT_TRUE(readAll(path).contains(agent->name().toUtf8()));
            }
            const struct stat st = statOf(path);
            EXPECT_EQ(st.st_gid, group);
            EXPECT_EQ(st.st_mode & 0060, 0060u);
        }
        const QString ini = folder + QStringLiteral("/velmora.ini");
        const QString out = runAsAgent(a, settingsTask(QStringLiteral("ini"), ini, QStringLiteral("пароль")));
        EXPECT_EQ(lineOf(out, QStringLiteral("RESULT")), QStringLiteral("RESULT saved")) << out.toStdString();
        EXPECT_EQ(statOf(ini).st_uid, uidOf(a));
        EXPECT_EQ(statOf(ini).st_mode & 07777, 0600u);
        EXPECT_TRUE(entries(folder + QStringLiteral("/IniFiles")) == QStringList{"fArendaOP.ini"})
            << entries(folder + QStringLiteral("/IniFiles")).join(' ').toStdString();
    }
}

// A velmora.ini that one agent (C) may read through an access list, in the
// group's folder, saved by its owner (agent A) and by root: replaced whole,
// the list stays as it was, its mask too (the group, B's, never gets what
// the mask allowed C), and C still reads it. A file without a list in a
// folder with a default list stays without one.
TEST(IniFile, AFileReplacedWholeKeepsItsAccessList)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const Agency agency(2, 1);
    ASSERT_TRUE(agency.made());
    const PlainAccount &a = agency[0], &b = agency[1], &c = agency[2];
    const gid_t group = gid_t(agency.group.gid());
    const QString folder = agency.folder(QStringLiteral("Agency"), 0770);
    const QString path = folder + QStringLiteral("/velmora.ini");
    const QString cEntry = QStringLiteral("u:") + c.name() + QStringLiteral(":r");
    if (const QString failed = setAccessList({QStringLiteral("-m"), cEntry, folder}); !failed.isEmpty())
        GTEST_SKIP() << "no access lists here: " << failed.toStdString();
    setAccessList({QStringLiteral("-m"), QStringLiteral("u:") + c.name() + QStringLiteral(":rx"), folder});

    const struct {
        const char *what;
        bool listed;        // the file has C's entry
        bool defaultList;   // the folder gives its new files a list
        bool byRoot;
    } cases[] = {
        {"saved by its owner", true, false, false},
        {"saved by root", true, false, true},
        {"no list, the folder's default one", false, true, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        writeAll(path, kHandWritten);
        setOwner(path, uidOf(a), group, 0600);
        if (k.listed)
            ASSERT_EQ(setAccessList({QStringLiteral("-m"), cEntry, path}), QString());
        if (k.defaultList)
            ASSERT_EQ(setAccessList({QStringLiteral("-d"), QStringLiteral("-m"), cEntry + QLatin1Char('w'), folder}),
                      QString());
        const QString listBefore = accessListOf(path);
        const struct stat before = statOf(path);
        EXPECT_EQ(listBefore.contains(QStringLiteral("user:%1:").arg(uidOf(c))), k.listed) << listBefore.toStdString();
        if (k.byRoot) {
            IniFile ini(path);
            ini.setValue("Key", "Notes", "от администратора");
            EXPECT_TRUE(ini.save()) << ini.error().toStdString();
        } else {
            const QString out = runAsAgent(a, settingsTask(QStringLiteral("ini"), path, QStringLiteral("от А")));
            EXPECT_EQ(lineOf(out, QStringLiteral("RESULT")), QStringLiteral("RESULT saved")) << out.toStdString();
        }
        const struct stat after = statOf(path);
        EXPECT_NE(after.st_ino, before.st_ino);   // replaced whole
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(accessListOf(path), listBefore);
        // C reads it through the list, B (the group) does not.
        QString out;
        setNotesAsProgram(c, path, QString(), &out);
        EXPECT_EQ(lineOf(out, QStringLiteral("READ")).contains(QStringLiteral("idPortfel=12 error=")), k.listed)
            << out.toStdString();
        setNotesAsProgram(b, path, QString(), &out);
        EXPECT_TRUE(lineOf(out, QStringLiteral("READ")).contains(QStringLiteral("Отказано в доступе"))) << out.toStdString();
        EXPECT_EQ(entries(folder), QStringList{"velmora.ini"});
        ASSERT_TRUE(QFile::remove(path));
        setAccessList({QStringLiteral("-k"), folder});
    }
}

// Two programs, of two agents of the group, saving one settings file at the
// same moment, each a key at a time in a section of its own, each save
// reading the file anew: every key of both is in the file at the end.
TEST(IniFile, TwoSavesOfOneFileAtOnceKeepBothKeys)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const Agency agency(2, 0);
    ASSERT_TRUE(agency.made());
    const PlainAccount &a = agency[0], &b = agency[1];
    const QString folder = agency.folder(QStringLiteral("Agency"), 02770);
    const QString path = folder + QStringLiteral("/IniFiles.ini");
    const QString go = agency.tmp.filePath(QStringLiteral("go"));
    const int count = 300;

    QProcess pa, pb;
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList args{QStringLiteral("--gtest_filter=SettingsAgentChild.Run")};
    auto env = [&](const char *section) {
        return QStringList{QString::fromLatin1(kSettingsChildVariable) + QLatin1Char('=')
                           + settingsTask(QStringLiteral("race"), path,
                                          QLatin1String(section) + QLatin1Char('\t') + go + QLatin1Char('\t')
                                              + QString::number(count))};
    };
    a.start(pa, program, args, env("A"));
    b.start(pb, program, args, env("B"));
    ASSERT_TRUE(pa.waitForStarted() && pb.waitForStarted());
    writeAll(go, "go");
    ASSERT_TRUE(pa.waitForFinished(600000) && pb.waitForFinished(600000));
    for (QProcess *p : {&pa, &pb}) {
        const QString out = QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError());
        EXPECT_EQ(lineOf(out, QStringLiteral("RESULT")), QStringLiteral("RESULT saved")) << out.toStdString();
    }
    const IniFile ini(path);
    QStringList lost;
    for (const char *section : {"A", "B"})
        for (int i = 0; i < count; ++i)
            if (ini.value(section, QStringLiteral("k%1").arg(i)) != QStringLiteral("v%1").arg(i))
                lost << QStringLiteral("%1/k%2").arg(QLatin1String(section)).arg(i);
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " keys lost: " << lost.mid(0, 20).join(' ').toStdString();
    EXPECT_EQ(entries(folder), QStringList{"IniFiles.ini"});
}

// A velmora.ini the agent cannot read (root's, 0600; root's, 0622: the
// agent may write it, not read it) in the agent's own folder: never taken
// for an empty one. readError() names the file and the reason, value()
// gives nothing of it, and save() refuses with that reason: the file stays
// byte for byte, root's, with its mode. A file that is not there is no
// error.
TEST(IniFile, AFileThatCannotBeReadIsNeverTakenForAnEmptyOne)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made());
    const QString path = agent.home() + QStringLiteral("/velmora.ini");
    const QString reason = QStringLiteral("Не удалось прочитать файл ") + path + QStringLiteral(": Отказано в доступе");
    for (const mode_t mode : {mode_t(0600), mode_t(0622)}) {
        SCOPED_TRACE(mode);
        writeAll(path, kHandWritten);
        setOwner(path, 0, 0, mode);
        QString out;
        setNotesAsProgram(agent, path, QStringLiteral("из ничего"), &out);
        EXPECT_EQ(lineOf(out, QStringLiteral("READ")), QStringLiteral("READ Notes= idPortfel= error=") + reason)
            << out.toStdString();
        EXPECT_EQ(lineOf(out, QStringLiteral("RESULT")), QStringLiteral("RESULT ") + reason) << out.toStdString();
        EXPECT_EQ(readAll(path), kHandWritten);
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(entries(agent.home()).filter(QStringLiteral("velmora")), QStringList{"velmora.ini"});
        ASSERT_TRUE(QFile::remove(path));
    }

    // No file: nothing to read, and the save makes it.
    QString out;
    setNotesAsProgram(agent, path, QStringLiteral("новый"), &out);
    EXPECT_EQ(lineOf(out, QStringLiteral("READ")), QStringLiteral("READ Notes= idPortfel= error=")) << out.toStdString();
    EXPECT_EQ(lineOf(out, QStringLiteral("RESULT")), QStringLiteral("RESULT saved")) << out.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("[Key]\nNotes=новый\n"));
}

// The agent's side of the test below, in a mount namespace of its own: a
// small file system over the folder given (root's: the agent makes no file
// in it) holding two ini files of the agent's, filled up; the agent's
// program and velmora-ini each save one of them longer.
TEST(IniFullChild, Run)
{
    const QString task = qEnvironmentVariable(kFullChildVariable);
    if (task.isEmpty())
        GTEST_SKIP() << "started by the full-disk test only";
    const QString folder = task.section(QLatin1Char('\t'), 0, 0);
    const std::unique_ptr<PlainAccount> agent = PlainAccount::borrowed(task.section(QLatin1Char('\t'), 1));
    ASSERT_TRUE(agent->made());
    if (!ownmount::Mount(folder, QStringLiteral("size=64k,mode=0755")))
        return;
    const QString program = folder + QStringLiteral("/velmora.ini");
    const QString tool = folder + QStringLiteral("/tool.ini");
    for (const QString &f : {program, tool}) {
        writeAll(f, kHandWritten);
        giveTo(*agent, f, 0644);
    }
    const int filler = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    const QByteArray block(4096, 'f');
    while (::write(filler, block.constData(), size_t(block.size())) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(filler);

    const QString longValue(5000, QLatin1Char('x'));
    const QString full = QStringLiteral("Нет свободного места на устройстве");
    QString out;
    setNotesAsProgram(*agent, program, longValue, &out);
    EXPECT_TRUE(out.contains(QStringLiteral("RESULT ") + full)) << out.toStdString();
    EXPECT_EQ(setNotesWithTool(*agent, tool, longValue, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("velmora-ini: ") + full)) << out.toStdString();
    EXPECT_EQ(readAll(program), kHandWritten);
    EXPECT_EQ(readAll(tool), kHandWritten);
    EXPECT_EQ(entries(folder), QStringList({"filler", "tool.ini", "velmora.ini"}));
}

// A full disk under a folder that takes no new file of the agent's, holding
// its ini files: a save of the agent's program or of velmora-ini leaves each
// file byte for byte and says why in Russian (the file is not cut). The
// small file system is mounted in a mount namespace of the child's own,
// gone with it however it ends.
TEST(IniFile, AFullDiskUnderAFolderThatTakesNoNewFileKeepsTheFileAndSaysWhy)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made());
    const QString folder = tmp.filePath(QStringLiteral("Program"));
    ASSERT_TRUE(QDir().mkdir(folder));
    OWNMOUNT_RUN_CHILD(QStringLiteral("IniFullChild.Run"), kFullChildVariable, folder + QLatin1Char('\t') + agent.name());
    EXPECT_TRUE(entries(folder).isEmpty()) << entries(folder).join(' ').toStdString();
}

TEST(Windows1251, ConversionAgreesWithTheSystemConverter)
{
    // Every byte read, and every UTF-16 unit written, as the system's
    // converter does it (after fit: what the code page cannot hold is '?').
    QByteArray all;
    for (int c = 0; c < 0x100; ++c)
        all.append(char(c));
    QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
    EXPECT_EQ(cp1251::decode(all), dec.decode(all));
    QString units;
    for (int c = 1; c < 0x10000; ++c)
        if (!QChar(char16_t(c)).isSurrogate())
            units.append(QChar(char16_t(c)));
    units += QStringLiteral("Квартира \U0001F600 2-к.");
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
    const QByteArray mine = cp1251::encode(units);
    EXPECT_EQ(mine, QByteArray(enc.encode(cp1251::fit(units))));
    EXPECT_EQ(cp1251::decode(cp1251::encode(QStringLiteral("Продажа, аренда №7 — «дом»"))),
              QStringLiteral("Продажа, аренда №7 — «дом»"));
    EXPECT_TRUE(cp1251::encode(QString()).isEmpty());
}
