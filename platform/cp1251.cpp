#include "platform/cp1251.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace cp1251 {

QByteArray encode(const QString &text)
{
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
    // The ICU converter substitutes unmappable characters with its own
    // substitution byte; make sure it is a plain '?'.
    QByteArray out;
    out.reserve(text.size());
    const QString fitted = fit(text);
    out = enc.encode(fitted);
    return out;
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
    return dec.decode(bytes);
}

namespace {
bool mappable(char32_t c)
{
    if (c < 0x80)
        return true;
    static const QString table = [] {
        QByteArray all;
        for (int b = 0x80; b < 0x100; ++b)
            all.append(char(b));
        QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
        return QString(dec.decode(all));
    }();
    if (c > 0xFFFF)
        return false;
    const QChar ch(static_cast<char16_t>(c));
    return ch != QChar::ReplacementCharacter && table.contains(ch);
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
        if (ch.unicode() >= 0x80) { plain = false; break; }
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
