#pragma once
// The program's ini file, read and written as agencies keep it by hand.
//
// - Every line the program does not change stays byte for byte as it was:
//   comments (';' or '#' at the line start), blank lines, the order of
//   sections and keys, unknown keys, the line ends (CR LF or LF).
// - A value is the text after the first '=' up to the line end, with the
//   blanks around it dropped and nothing else touched: backslashes, commas,
//   quotes and ';' inside a value are part of it
//   ("path=server:C:\Base\ZEV_INFO.ZEV" reads "server:C:\Base\ZEV_INFO.ZEV").
// - Section and key names match without regard to case ("[data]", "PATH").
//   A key that stands twice in a section: the first one counts.
// - save() writes only the keys that were set to a different value: such a
//   line keeps its spelling up to the '=' and gets the new value; a new key
//   goes after the last entry of its section, a new section at the end of the
//   file. The file is read again at save(), so what someone changed in it
//   meanwhile is kept too. Nothing changed: the file is not written at all.
// - The text is UTF-8, or Windows-1251 when it is not valid UTF-8 (a file
//   edited with a Windows editor); new lines are written in the same code.
//
// A file that exists but cannot be read (another account's, a folder at the
// name) is never taken for an empty one: readError() says why, value()
// gives nothing from it, and save() refuses to write a file made from
// nothing over it.
#include <QByteArray>
#include <QList>
#include <QString>

class IniFile {
public:
    explicit IniFile(const QString &path);

    QString path() const { return m_path; }
    // Whether the file existed when it was last read (one that could not be
    // read too).
    bool exists() const { return m_exists; }
    // Empty when the file was read, or when there is no such file; else
    // "Не удалось прочитать файл <path>: <the system's reason in Russian>".
    QString readError() const { return m_readError; }

    // The value of section/key, or def when there is no such key.
    QString value(const QString &section, const QString &key, const QString &def = QString()) const;
    bool contains(const QString &section, const QString &key) const;
    // Sets a value; it reaches the file at save().
    void setValue(const QString &section, const QString &key, const QString &value);

    // Writes the changed keys into the file (read anew), replaced whole
    // (filesave::WholeFile). False when the file cannot be written, with the
    // system's reason in Russian in error(): the file of before stays byte
    // for byte. A file that exists but cannot be read is not written at
    // all: false, with readError() in error().
    bool save();
    QString error() const { return m_error; }

    // The same on text in memory: a value in the text, and the text with
    // changes applied (what save() does to the file).
    struct Entry { QString section, key, value; };
    static bool find(const QByteArray &text, const QString &section, const QString &key, QString *value);
    static QByteArray apply(const QByteArray &text, const QList<Entry> &changes);

private:
    void read();
    QString m_path;
    QByteArray m_text;
    bool m_exists = false;
    QString m_readError;
    int m_readErrno = 0;
    QString m_error;
    QList<Entry> m_changes;
};

