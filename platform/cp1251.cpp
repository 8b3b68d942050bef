#include "platform/cp1251.h"

#include <QList>
#include <bitset>
#include <QStringDecoder>
#include <QStringEncoder>

namespace cp1251 {

namespace {
// The code page's upper half as the system's converter reads it, and the
// way back, built once: converting through the converter itself opens it
// anew every time, which costs more than the conversion when every value
// of a large feed goes through here.
struct Table {
    bool ok = false;
    char16_t upper[128] = {};
    QByteArray down;   // UTF-16 unit -> byte; 0: not in the code page
};

const Table &table()
{
    static const Table t = [] {
        Table t;
        QByteArray all;
        for (int c = 0x80; c < 0x100; ++c)
            all.append(char(c));
        QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
        const QString upper = dec.decode(all);
        if (upper.size() != 0x80)
            return t;
        t.down = QByteArray(65536, '\0');
        for (int c = 0; c < 0x80; ++c)
            t.down[c] = char(c);
        for (int i = 0; i < 0x80; ++i) {
            t.upper[i] = upper.at(i).unicode();
            if (upper.at(i) != QChar::ReplacementCharacter && i != 0x98 - 0x80 && !t.down[upper.at(i).unicode()])
                t.down[upper.at(i).unicode()] = char(0x80 + i);
        }
        t.ok = true;
        return t;
    }();
    return t;
}
} // namespace

QByteArray encode(const QString &text)
{
    const Table &t = table();
    const QString fitted = fit(text);
    if (!t.ok) {
        QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
        // The ICU converter substitutes unmappable characters with its own
        // substitution byte; make sure it is a plain '?'.
        return enc.encode(fitted);
    }
    QByteArray out(fitted.size(), Qt::Uninitialized);
    char *to = out.data();
    for (QChar ch : fitted) {
        const char b = t.down.at(ch.unicode());
        *to++ = b || ch.unicode() == 0 ? b : '?';
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    const Table &t = table();
    if (!t.ok) {
        QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
        return dec.decode(bytes);
    }
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (char c : bytes) {
        const auto b = quint8(c);
        *to++ = b < 0x80 ? QChar(b) : QChar(t.upper[b - 0x80]);
    }
    return out;
}

namespace {
// One bit for every UTF-16 unit that the code page can hold.
const std::bitset<65536> &holdable()
{
    static const std::bitset<65536> bits = [] {
        std::bitset<65536> b;
        for (int c = 0; c < 0x80; ++c)
            b.set(c);
        QByteArray all;
        for (int c = 0x80; c < 0x100; ++c)
            all.append(char(c));
        QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
        const QString table = dec.decode(all);
        for (qsizetype i = 0; i < table.size(); ++i) {
            const QChar ch = table.at(i);
            // 0x98 is unassigned in the code page; the converter reads it as
            // U+0098, which the database refuses to store.
            if (ch != QChar::ReplacementCharacter && !(table.size() == 0x80 && i == 0x98 - 0x80))
                b.set(ch.unicode());
        }
        return b;
    }();
    return bits;
}

bool mappable(char32_t c)
{
    return c <= 0xFFFF && holdable().test(size_t(c));
}
} // namespace

bool canHold(const QString &text)
{
    for (char32_t c : text.toUcs4())
        if (!mappable(c))
            return false;
    return true;
}

QString fit(const QString &text)
{
    bool plain = true;
    for (QChar ch : text)
        if (!holdable().test(ch.unicode())) { plain = false; break; }
    if (plain)
        return text;
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (mappable(c))
            out.append(QChar(static_cast<char16_t>(c)));
        else
            out.append(QLatin1Char('?'));
    }
    return out;
}

} // namespace cp1251

namespace cp1251 {
bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder d(QStringDecoder::Utf8);
    (void)QString(d.decode(bytes));
    return !d.hasError();
}

QString decodeText(const QByteArray &bytes)
{
    if (isUtf8(bytes)) {
        QString t = QString::fromUtf8(bytes);
        if (t.startsWith(QChar(0xFEFF)))
            t.remove(0, 1);
        return t;
    }
    return decode(bytes);
}
} // namespace cp1251
