/*
 * Turns colour numbers and names from text into QColor. ColorFromText looks the trimmed text up
 * among the names, then reads it as a number, and both ways end in ColorFromBgr, which puts the
 * bytes in Qt's order.
 */
#include "platform/colors.h"

#include <QHash>

QColor ColorFromBgr(int bgr)
{
    // Red is the low byte: 0x0000FF gives (255, 0, 0). Bits above the lowest 24 are ignored.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QColor ColorFromText(const QString &text)
{
    // Keys are lower case because the lookup lowers the text; values are in BGR order, so clnavy,
    // 0x800000, has blue 128.
    static const QHash<QString, int> named = {
        {QStringLiteral("clblack"), 0x000000},   {QStringLiteral("clmaroon"), 0x000080},
        {QStringLiteral("clgreen"), 0x008000},   {QStringLiteral("clolive"), 0x008080},
        {QStringLiteral("clnavy"), 0x800000},    {QStringLiteral("clpurple"), 0x800080},
        {QStringLiteral("clteal"), 0x808000},    {QStringLiteral("clgray"), 0x808080},
        {QStringLiteral("clsilver"), 0xC0C0C0},  {QStringLiteral("clred"), 0x0000FF},
        {QStringLiteral("cllime"), 0x00FF00},    {QStringLiteral("clyellow"), 0x00FFFF},
        {QStringLiteral("clblue"), 0xFF0000},    {QStringLiteral("clfuchsia"), 0xFF00FF},
        {QStringLiteral("claqua"), 0xFFFF00},    {QStringLiteral("clwhite"), 0xFFFFFF},
        {QStringLiteral("clmoneygreen"), 0xC0DCC0}, {QStringLiteral("clskyblue"), 0xF0CAA6},
        {QStringLiteral("clcream"), 0xF0FBFF},   {QStringLiteral("clmedgray"), 0xA4A0A0},
        {QStringLiteral("clbtnface"), 0xF0F0F0}, {QStringLiteral("clwindow"), 0xFFFFFF},
    };
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    auto it = named.constFind(t.toLower());
    if (it != named.constEnd())
        return ColorFromBgr(*it);
    bool ok = false;
    int value = 0;
    if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toInt(&ok, 16);
    else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toInt(&ok, 16);
    else
        value = t.toInt(&ok, 10);
    // Text that is no number, one too large for int, and a negative one all give an invalid
    // colour.
    if (!ok || value < 0)
        return {};
    return ColorFromBgr(value);
}
