#include "platform/inifile.h"

#include "platform/cp1251.h"
#include "platform/filesave.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool IniFile::save()
{
    m_error.clear();
    if (m_changes.isEmpty())
        return true;
    read();   // what someone changed meanwhile stays
    // A file that cannot be read is never replaced by one made from nothing.
    if (!m_readError.isEmpty()) {
        m_error = m_readError;
        return false;
    }
    const QByteArray out = apply(m_text, m_changes);
    if (out == m_text && m_exists) {
        m_changes.clear();
        return true;
    }
    // Replaced whole, with its group and mode, or written in place where its
    // folder takes no new file of the agent's (a folder of the
    // administrator's) or its group is not the agent's to give: whatever
    // fails (a full disk, no right to write), the file of before stays byte
    // for byte, and the system's reason is kept in Russian.
    m_error = filesave::SaveWhole(m_path, out);
    if (!m_error.isEmpty())
        return false;
    m_text = out;
    m_exists = true;
    m_changes.clear();
    return true;
}
