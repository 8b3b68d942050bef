/*
 * Draws 16 by 16 pixel icons in code instead of loading image files. The file-local badge paints a
 * filled shape with a centred caption, and the public functions choose its colour, caption and
 * outline. Mark icons are drawn on first request and kept in a hash; the portfolio and photo icons
 * are function statics. Painting a QPixmap needs a running QGuiApplication, so no picture may be
 * asked for before it exists.
 */
#include "listings/markicons.h"

#include "listings/adtypes.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace markicons {
namespace {

QIcon badge(const QColor &fill, const QString &text, bool round)
{
    QPixmap pm(16, 16);
    // A new pixmap holds undefined pixels, so the area outside the shape has to be cleared first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fill.darker(150));
    p.setBrush(fill);
    if (round)
        p.drawEllipse(QRectF(1, 1, 14, 14));
    else
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    QFont f;
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    // The caption colour follows HSL lightness, (max + min) / 2: mark 1 gives (224 + 96) / 2 = 160
    // and a black digit, mark 2 gives (240 + 0) / 2 = 120 and a white one.
    p.setPen(fill.lightness() > 150 ? Qt::black : Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
    p.end();
    return QIcon(pm);
}

} // namespace

QColor MarkColor(int code)
{
    switch (code) {
    case 1: return QColor(0x60, 0xA0, 0xE0);    // seen: blue
    case 2: return QColor(0xF0, 0xC0, 0x00);    // favourite: gold
    case 3: return QColor(0x80, 0x80, 0x80);    // printed: grey
    case 4: return QColor(0x00, 0xA0, 0x00);    // call back: green
    case 5: return QColor(0xA0, 0x00, 0xA0);    // no connection: purple
    case 6: return QColor(0xE0, 0x70, 0x00);    // no answer: orange
    case 7: return QColor(0x40, 0x40, 0x40);    // let or sold: dark
    case 8: return QColor(0x90, 0x60, 0x30);    // rubbish: brown
    case 9: return QColor(0x80, 0x00, 0x00);    // bookmark: maroon
    case 10: return QColor(0x00, 0x80, 0x80);   // to print: teal
    case 11: return QColor(0x30, 0x30, 0xC0);   // MLS
    case 12: return QColor(0xD0, 0x00, 0x00);   // no realtors: red
    case 13: return QColor(0x40, 0xC0, 0xC0);   // via site: cyan
    default: return QColor();
    }
}

QIcon MarkIcon(int code)
{
    if (!adtypes::IsAdMark(code) || code == 0)
        return QIcon();
    // The hash has no lock, so calls belong on the GUI thread.
    static QHash<int, QIcon> cache;
    auto it = cache.find(code);
    if (it == cache.end())
        it = cache.insert(code, badge(MarkColor(code), QString::number(code), true));
    return *it;
}

QIcon PortfolioIcon(bool inPortfolio)
{
    static const QIcon yes = badge(QColor(0xC0, 0x80, 0x20), QStringLiteral("П"), false);
    static const QIcon no = badge(QColor(0xE8, 0xE8, 0xE8), QString(), false);
    return inPortfolio ? yes : no;
}

QIcon PhotoIcon(int kind)
{
    static const QIcon stored = badge(QColor(0x20, 0x90, 0x20), QStringLiteral("Ф"), false);
    static const QIcon site = badge(QColor(0xB0, 0xB0, 0xB0), QStringLiteral("Ф"), false);
    if (kind == 1)
        return stored;
    if (kind == 2)
        return site;
    return QIcon();
}

} // namespace markicons
