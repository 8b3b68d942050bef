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
//
// The window layouts (IniFiles/<window>.ini, zedude.ini) are files of this
// kind too, in the form QSettings gives its ini files (earlier versions
// wrote them with QSettings): setting() reads a value as QSettings reads
// it, setSetting() writes it as QSettings writes it, through the same
// writer as the program's ini file.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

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
    // Sets a value the way QSettings writes it in its ini format, for
    // QSettings to read it back: key is a QSettings key below the section
    // ("colID/Width" stands as "colID\Width"), value a text, a list of
    // texts, a number or a bool.
    void setSetting(const QString &section, const QString &key, const QVariant &value);
    // A value set so (or written by QSettings, as earlier versions wrote
    // the layouts), read as QSettings reads it: a text, or a list of texts
    // where commas stand outside quotes ("true" and "120" are texts:
    // toBool(), toInt()); def when there is no such key.
    QVariant setting(const QString &section, const QString &key, const QVariant &def = QVariant()) const;
    // A key (or a section's name) and a value as QSettings writes them in
    // its ini files.
    static QString settingsKey(const QString &key);
    static QString settingsValue(const QVariant &value);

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
    friend bool SaveSettings(IniFile &ini, const QString &title, const QString &what);
};

// A settings file the program writes as the user works (a window's layout,
// what a window keeps in the program's ini file) saved (IniFile::save), or
// made (with text) when it is missing: a save that cannot be made is said
// once a run for that file, in an error box titled title (seams::message):
// "Не удалось сохранить <what> в файл <path>: <the reason>". False when
// the file was not saved.
bool SaveSettings(IniFile &ini, const QString &title, const QString &what = QStringLiteral("настройки окна"));
bool MakeSettingsFile(const QString &path, const QByteArray &text, const QString &title,
                      const QString &what = QStringLiteral("настройки окна"));
