// The program's ini file: read as agencies write it by hand, and written back
// touching only the keys that changed.
#include "platform/cp1251.h"
#include "platform/inifile.h"
#include "support/file_limit.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
