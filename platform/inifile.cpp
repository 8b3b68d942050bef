#include "platform/inifile.h"

#include "platform/cp1251.h"
#include "platform/filesave.h"
#include "platform/seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// One line of the file: its bytes without the line end, and the line end.
struct Line {
    QByteArray body;
    QByteArray eol;
};

QList<Line> splitLines(const QByteArray &text)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype nl = text.indexOf('\n', start);
        if (nl < 0) {
            lines.append({text.mid(start), QByteArray()});
            break;
        }
        qsizetype end = nl;
        if (end > start && text.at(end - 1) == '\r')
            --end;
        lines.append({text.mid(start, end - start), text.mid(end, nl + 1 - end)});
        start = nl + 1;
    }
    return lines;
}

struct Codec {
    bool utf8 = true;
    QString decode(const QByteArray &b) const
    {
        if (utf8)
            return QString::fromUtf8(b);
        return cp1251::decode(b);
    }
    QByteArray encode(const QString &s) const
    {
        if (utf8)
            return s.toUtf8();
        return cp1251::encode(s);
    }
};

// What a line is: a section header (name set), a key line (key set), or
// anything else (comment, blank, junk).
struct Parsed {
    bool header = false;
    bool entry = false;
    QString name;    // section or key
    QString value;   // entries
    qsizetype eq = -1;
};

Parsed parse(const Codec &codec, const QByteArray &body)
{
    Parsed p;
    const QByteArray t = body.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return p;
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close > 0) {
            p.header = true;
            p.name = codec.decode(t.mid(1, close - 1)).trimmed();
        }
        return p;
    }
    const qsizetype eq = body.indexOf('=');
    if (eq <= 0)
        return p;
    p.name = codec.decode(body.left(eq)).trimmed();
    if (p.name.isEmpty())
        return p;
    p.entry = true;
    p.eq = eq;
    p.value = codec.decode(body.mid(eq + 1)).trimmed();
    return p;
}

bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path)
{
    read();
}

void IniFile::read()
{
    m_text.clear();
    m_exists = false;
    m_readError.clear();
    m_readErrno = 0;
    auto failed = [this](int err) {
        m_text.clear();
        m_readErrno = err;
        m_readError = QStringLiteral("Не удалось прочитать файл ") + QDir::toNativeSeparators(m_path)
                      + QStringLiteral(": ") + filesave::SystemText(err);
    };
    // Opened without waiting: a FIFO at the name never holds the program.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        // No such file (or no such folder on the way): nothing to read.
        if (err == ENOENT || err == ENOTDIR)
            return;
        m_exists = true;
        failed(err);
        return;
    }
    m_exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failed(errno);
    } else if (S_ISDIR(st.st_mode)) {
        failed(EISDIR);
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed(errno);
                break;
            }
            if (n == 0)
                break;
            m_text.append(buf, qsizetype(n));
        }
    }
    ::close(fd);
}

bool IniFile::find(const QByteArray &text, const QString &section, const QString &key, QString *value)
{
    Codec codec{cp1251::isUtf8(text)};
    QString current;
    for (const Line &line : splitLines(text)) {
        const Parsed p = parse(codec, line.body);
        if (p.header) {
            current = p.name;
        } else if (p.entry && same(current, section) && same(p.name, key)) {
            if (value)
                *value = p.value;
            return true;
        }
    }
    return false;
}

QString IniFile::value(const QString &section, const QString &key, const QString &def) const
{
    for (qsizetype i = m_changes.size() - 1; i >= 0; --i)
        if (same(m_changes[i].section, section) && same(m_changes[i].key, key))
            return m_changes[i].value;
    QString v;
    return find(m_text, section, key, &v) ? v : def;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    for (const Entry &c : m_changes)
        if (same(c.section, section) && same(c.key, key))
            return true;
    return find(m_text, section, key, nullptr);
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    for (Entry &c : m_changes) {
        if (same(c.section, section) && same(c.key, key)) {
            c.value = value;
            return;
        }
    }
    m_changes.append({section, key, value});
}

QByteArray IniFile::apply(const QByteArray &text, const QList<Entry> &changes)
{
    const Codec codec{cp1251::isUtf8(text)};
    QList<Line> lines = splitLines(text);
    QByteArray eolStyle = "\n";
    for (const Line &l : lines)
        if (l.eol == "\r\n") {
            eolStyle = "\r\n";
            break;
        }
    // A value goes out on one line: a line break in it would make new lines.
    auto oneLine = [](QString v) {
        v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return v.trimmed();
    };
    for (const Entry &c : changes) {
        const QString newValue = oneLine(c.value);
        QString current;
        qsizetype sectionAt = -1, lastInSection = -1;
        bool done = false;
        for (qsizetype i = 0; i < lines.size() && !done; ++i) {
            const Parsed p = parse(codec, lines[i].body);
            if (p.header) {
                current = p.name;
                if (same(current, c.section) && sectionAt < 0) {
                    sectionAt = i;
                    lastInSection = i;
                }
                continue;
            }
            if (!same(current, c.section) || sectionAt < 0)
                continue;
            if (p.entry) {
                if (same(p.name, c.key)) {
                    if (p.value != newValue) {
                        // Keep the spelling up to the '=' and the blanks after it.
                        QByteArray &body = lines[i].body;
                        qsizetype v = p.eq + 1;
                        while (v < body.size() && (body.at(v) == ' ' || body.at(v) == '\t'))
                            ++v;
                        body = body.left(v) + codec.encode(newValue);
                    }
                    done = true;
                    break;
                }
                lastInSection = i;
            }
        }
        if (done)
            continue;
        // The file needs a line end after its last line before anything is added.
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = eolStyle;
        const Line entry{codec.encode(c.key) + '=' + codec.encode(newValue), eolStyle};
        if (sectionAt >= 0) {
            lines.insert(lastInSection + 1, entry);
        } else {
            if (!lines.isEmpty() && !lines.last().body.trimmed().isEmpty())
                lines.append({QByteArray(), eolStyle});
            lines.append({'[' + codec.encode(c.section) + ']', eolStyle});
            lines.append(entry);
        }
    }
    QByteArray out;
    out.reserve(text.size() + 64);
    for (const Line &l : lines)
        out += l.body + l.eol;
    return out;
}

void IniFile::setSetting(const QString &section, const QString &key, const QVariant &value)
{
    setValue(settingsKey(section), settingsKey(key), settingsValue(value));
}

QString IniFile::settingsKey(const QString &key)
{
    // As QSettings writes a key: '/' as '\', letters, digits and "_-." as
    // they are, anything else %XX (%UXXXX above Latin-1).
    QString out;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == '/')
            out += QLatin1Char('\\');
        else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
                 || u == '.')
            out += c;
        else if (u <= 0xFF)
            out += QLatin1Char('%') + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += QStringLiteral("%U") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return out;
}

namespace {

// A text as QSettings writes it in an ini file: escapes for the control
// characters, quotes and backslashes, and the whole in quotes when it holds
// ';', ',' or '=' or starts or ends with a blank (a list's item too).
QString SettingsEscaped(const QString &text)
{
    QString out;
    bool quotes = false;
    bool hexBefore = false;   // a \x escape just written: a hex digit after it is escaped too
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ';' || u == ',' || u == '=')
            quotes = true;
        const bool hexDigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (hexBefore && hexDigit) {
            out += QStringLiteral("\\x") + QString::number(u, 16);
            continue;
        }
        hexBefore = false;
        switch (u) {
        case 0: out += QStringLiteral("\\0"); hexBefore = true; break;
        case '\a': out += QStringLiteral("\\a"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\v': out += QStringLiteral("\\v"); break;
        case '"':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        default:
            if (u <= 0x1F) {
                out += QStringLiteral("\\x") + QString::number(u, 16);
                hexBefore = true;
            } else {
                out += c;
            }
        }
    }
    if (quotes || out.startsWith(QLatin1Char(' ')) || out.endsWith(QLatin1Char(' ')))
        out = QLatin1Char('"') + out + QLatin1Char('"');
    return out;
}

} // namespace

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value QSettings wrote (the text after '='), read as QSettings reads it:
// escapes, quotes, and a list where commas stand outside quotes. *text is
// the value when it is no list; true, with *list, when it is one.
bool SettingsUnescaped(const QString &raw, QString *text, QStringList *list)
{
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype chopLimit = 0;   // trailing blanks are dropped down to here
    auto chop = [&] {
        qsizetype n = text->size();
        while (n > chopLimit && (text->at(n - 1) == QLatin1Char(' ') || text->at(n - 1) == QLatin1Char('\t')))
            --n;
        text->truncate(n);
    };
    auto skipBlanks = [&](qsizetype i) {
        while (i < raw.size() && (raw.at(i) == QLatin1Char(' ') || raw.at(i) == QLatin1Char('\t')))
            ++i;
        return i;
    };
    qsizetype i = skipBlanks(0);
    chopLimit = text->size();
    while (i < raw.size()) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('\\')) {
            if (++i >= raw.size())
                break;
            const char e = raw.at(i).toLatin1();
            ++i;
            static const char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                            {'v', '\v'}, {'"', '"'},   {'?', '?'},   {'\'', '\''}, {'\\', '\\'}};
            bool done = false;
            for (const auto &code : codes) {
                if (e == code[0]) {
                    *text += QLatin1Char(code[1]);
                    done = true;
                    break;
                }
            }
            // \xHH… (hex digits as long as they come; none: nothing), \ooo…
            // (octal digits as long as they come).
            const bool hex = e == 'x' && i < raw.size() && HexValue(raw.at(i).toLatin1()) >= 0;
            if (!done && (hex || (e >= '0' && e <= '7'))) {
                const int base = hex ? 16 : 8;
                char16_t v = hex ? 0 : char16_t(e - '0');
                while (i < raw.size()) {
                    const int d = HexValue(raw.at(i).toLatin1());
                    if (d < 0 || d >= base)
                        break;
                    v = char16_t(v * base + d);
                    ++i;
                }
                *text += QChar(v);
            }
            // Any other escaped character is dropped.
            chopLimit = text->size();
            continue;
        }
        if (c == QLatin1Char('"')) {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                i = skipBlanks(i);
                chopLimit = text->size();
            }
            continue;
        }
        if (c == QLatin1Char(',') && !inQuotes) {
            if (!quoted)
                chop();
            if (!isList) {
                isList = true;
                list->clear();
            }
            list->append(*text);
            text->clear();
            quoted = false;
            i = skipBlanks(i + 1);
            chopLimit = 0;
            continue;
        }
        *text += c;
        ++i;
    }
    if (!quoted)
        chop();
    if (isList)
        list->append(*text);
    return isList;
}

// A text QSettings kept: "@Invalid()" is nothing, "@@…" a text starting
// with '@'; any other text as it is.
QVariant SettingsText(const QString &s)
{
    if (s == QLatin1String("@Invalid()"))
        return QVariant();
    if (s.startsWith(QLatin1String("@@")))
        return QVariant(s.mid(1));
    return QVariant(s);
}

} // namespace

QVariant IniFile::setting(const QString &section, const QString &key, const QVariant &def) const
{
    QString raw;
    const QString name = settingsKey(key);
    bool changed = false;
    for (qsizetype i = m_changes.size() - 1; i >= 0 && !changed; --i) {
        if (same(m_changes[i].section, settingsKey(section)) && same(m_changes[i].key, name)) {
            raw = m_changes[i].value;
            changed = true;
        }
    }
    if (!changed && !find(m_text, settingsKey(section), name, &raw))
        return def;
    QString text;
    QStringList list;
    if (!SettingsUnescaped(raw, &text, &list))
        return SettingsText(text);
    // A list of texts; one that holds a value of another kind ("@Rect(…)")
    // is none of the layouts': read as the texts.
    QStringList out;
    for (const QString &item : std::as_const(list))
        out << (item.startsWith(QLatin1String("@@")) ? item.mid(1) : item);
    return out;
}

QString IniFile::settingsValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QStringList: {
        const QStringList items = value.toStringList();
        // An empty list as QSettings keeps it (an empty text is a list of
        // one empty item).
        if (items.isEmpty())
            return QStringLiteral("@Invalid()");
        QStringList out;
        for (const QString &item : items)
            out << SettingsEscaped(item.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + item : item);
        return out.join(QStringLiteral(", "));
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    default: {
        const QString text = value.toString();
        return SettingsEscaped(text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text);
    }
    }
}

namespace {

// The program's ini file holds the database's password: one made new is
// the writer's alone, whatever its folder lets its group do.
filesave::NewFile NewFileFor(const QString &path)
{
    return QFileInfo(path).fileName().compare(QLatin1String("velmora.ini"), Qt::CaseInsensitive) == 0
               ? filesave::NewFile::Private
               : filesave::NewFile::AsFolder;
}

} // namespace

bool IniFile::save()
{
    m_error.clear();
    if (m_changes.isEmpty())
        return true;
    // One save of the file at a time, from its reading to its replacing
    // (filesave::WholeFile locks it): a save of another program meanwhile
    // waits, and this one then reads what that one wrote and applies only
    // its own keys to it. A file another save made while this one found
    // none is read and saved again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        filesave::WholeFile f(m_path, NewFileFor(m_path));
        const bool opened = f.open();
        read();
        // A file that cannot be read is never replaced by one made from
        // nothing.
        if (!m_readError.isEmpty()) {
            m_error = m_readError;
            return false;
        }
        // Replaced whole, with its group, mode and access list, or written
        // in place where its folder takes no new file of the agent's (a
        // folder of the administrator's) or its group is not the agent's to
        // give: whatever fails (a full disk, no right to write), the file of
        // before stays byte for byte, and the system's reason is kept in
        // Russian.
        if (!opened) {
            m_error = f.errorString();
            return false;
        }
        const QByteArray out = apply(m_text, m_changes);
        if (out == m_text && m_exists) {
            m_changes.clear();
            return true;
        }
        if (f.write(out) && f.commit()) {
            m_text = out;
            m_exists = true;
            m_changes.clear();
            return true;
        }
        if (f.error() != EEXIST || f.existed()) {
            m_error = f.errorString();
            return false;
        }
    }
    m_error = filesave::SystemText(EEXIST);
    return false;
}

namespace {

// Says that the settings file path was not saved, once a run for that file.
void SayNotSaved(const QString &path, const QString &reason, const QString &title, const QString &what)
{
    static QMutex mutex;
    static QSet<QString> said;
    {
        QMutexLocker lock(&mutex);
        const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (said.contains(key))
            return;
        said.insert(key);
    }
    seams::message(seams::BoxKind::Error, title,
                   QStringLiteral("Не удалось сохранить ") + what + QStringLiteral(" в файл ")
                       + QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason);
}

} // namespace

bool SaveSettings(IniFile &ini, const QString &title, const QString &what)
{
    if (ini.save())
        return true;
    const QString reason = ini.m_readError.isEmpty()
                               ? ini.m_error
                               : QStringLiteral("его не удалось прочитать (") + filesave::SystemText(ini.m_readErrno)
                                     + QLatin1Char(')');
    SayNotSaved(ini.path(), reason, title, what);
    return false;
}

bool MakeSettingsFile(const QString &path, const QByteArray &text, const QString &title, const QString &what)
{
    const QFileInfo file(path);
    if (file.exists() || file.isSymLink())
        return true;
    const QString folder = file.absolutePath();
    if (!QDir().mkpath(folder)) {
        // Why the folder could not be made: the system's word for its making.
        const int err = ::mkdir(QFile::encodeName(folder).constData(), 0777) == 0 ? 0 : errno;
        if (err != 0 && err != EEXIST) {
            SayNotSaved(path, filesave::SystemText(err), title, what);
            return false;
        }
    }
    // Made only where no file is: one another program made meanwhile stays.
    filesave::WholeFile f(path);
    if (f.open() && (f.existed() || (f.write(text) && f.commit())))
        return true;
    if (f.error() == EEXIST && !f.existed())
        return true;
    SayNotSaved(path, f.errorString(), title, what);
    return false;
}
