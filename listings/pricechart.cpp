/*
 * Converts lists of prices in mixed currencies to one unit and draws them as a single line in a
 * dialog. Both chart windows share the base class, which owns the chart and its Draw method; they
 * differ in where the prices come from and which conversion they apply. Prices go through
 * FirstPoints or SecondPoints to Draw, where a value's place in the list becomes its x. The input
 * members must be set before FormShow, and FormShow must run before the dialog is executed. The
 * first window is reached through an opener registered during static initialisation, the second
 * through PriceChartRequest.
 */
#include "listings/pricechart.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adwindows.h"
#include "listings/infoanaliz.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <cmath>

namespace pricechart {

// The address is searched for the substring anywhere, not just at the end of the host; without a
// match the dollar title stays.
QString Title(const QString &serverUrl)
{
    QString title = QStringLiteral("Сравнение стоимости недвижимости (цена в USD)");
    if (serverUrl.contains(QStringLiteral(".ru")))
        title = QStringLiteral("Сравнение стоимости недвижимости (цена в тыс.руб.)");
    if (serverUrl.contains(QStringLiteral(".ua")))
        title = QStringLiteral("Сравнение стоимости недвижимости (цена в USD)");
    return title;
}

// Under the default rounding mode 2.5 gives 2 and 3.5 gives 4, so it differs from qRound on
// halves.
qint64 RoundEven(double v)
{
    return qint64(std::nearbyint(v));   // the default rounding: halves to even
}

// Two kinds of omission differ here. A null, zero or negative price is dropped and takes up no
// place on the x axis, while a positive price in a currency without a rule is kept as an empty
// optional, which uses up an x position without a point.
QList<std::optional<qint64>> FirstPoints(const QList<Price> &prices, const QString &serverUrl, int usdRateUah,
                                         int usdRateRub)
{
    const bool ru = serverUrl.contains(QStringLiteral(".ru"));
    QList<std::optional<qint64>> out;
    for (const Price &p : prices) {
        const qint64 cena = p.cena.toLongLong();
        if (p.cena.isNull() || cena <= 0)
            continue;
        std::optional<qint64> v;
        const QString cur = p.valuta.trimmed();
        if (cur == QStringLiteral("дол"))
            v = cena;
        if (cur == QStringLiteral("грн") && usdRateUah > 0)
            v = RoundEven(double(cena) / usdRateUah);
        // Runs after the general rules so that it can replace their result: for a ".ru" service
        // 50000 "дол" is first 50000 and then, at a rate of 90, 50000 * 90 / 1000 = 4500 thousand
        // roubles.
        if (ru) {
            if (cur == QStringLiteral("руб"))
                v = RoundEven(cena / 1000.0);
            if (cur == QStringLiteral("дол"))
                v = RoundEven(double(cena) * usdRateRub / 1000.0);
        }
        out << v;
    }
    return out;
}

// Returns exactly one value for each price, zeros included, so the positions match the input. At a
// rate of 90, 90000 "руб" becomes 1000. The tests on the rates prevent a division by zero; a price
// that meets neither condition passes through as it is.
QList<qint64> SecondPoints(const QList<Price> &prices, int usdRateUah, int usdRateRub)
{
    QList<qint64> out;
    for (const Price &p : prices) {
        qint64 v = p.cena.toLongLong();
        const QString cur = p.valuta.trimmed();
        if (cur == QStringLiteral("руб") && usdRateRub > 0)
            v = RoundEven(double(v) / usdRateRub);
        else if (cur == QStringLiteral("грн") && usdRateUah > 0)
            v = RoundEven(double(v) / usdRateUah);
        out << v;
    }
    return out;
}

// Strips the ordinary, no-break and narrow no-break spaces that can separate thousands, so "12
// 500" becomes 12500. Text such as "12,5" sets *ok to false and returns 0.
qint64 GridPrice(const QString &text, bool *ok)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    t.remove(QChar(0x202F));
    return t.toLongLong(ok);
}

} // namespace pricechart

TfInfoAnalizGraph::TfInfoAnalizGraph(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("График"));
    resize(870, 640);
    auto *lay = new QVBoxLayout(this);
    auto *chart = new QChart;
    chart->setBackgroundBrush(Qt::white);
    chart->legend()->hide();
    Series1 = new QLineSeries;
    Series1->setColor(Qt::red);
    Series1->setPointsVisible(false);
    Series1->setPointLabelsVisible(false);
    // The series must be in the chart before createDefaultAxes, which builds axes to suit the
    // series present. Draw relies on these axes and only changes their ranges.
    chart->addSeries(Series1);
    chart->createDefaultAxes();
    chart->setTitle(QStringLiteral("Сравнение стоимости недвижимости (цена в USD)"));
    // The view takes ownership of the chart, and the chart already owns the series, so nothing
    // needs deleting by hand.
    DBChart1 = new QChartView(chart, this);
    DBChart1->setObjectName(QStringLiteral("DBChart1"));
    DBChart1->setRenderHint(QPainter::Antialiasing);
    lay->addWidget(DBChart1, 1);
}

QList<QPointF> TfInfoAnalizGraph::Points() const { return Series1->points(); }
QString TfInfoAnalizGraph::ChartTitle() const { return DBChart1->chart()->title(); }

// An empty optional adds no point but still counts in x, so the line runs straight across the gap.
// Values 10, empty, 30 give the points (0,10) and (2,30), a horizontal range of 0 to 2 and a
// vertical one of 0 to 33.
void TfInfoAnalizGraph::Draw(const QList<std::optional<qint64>> &values, const QString &title)
{
    QChart *chart = DBChart1->chart();
    chart->setTitle(title);
    // The points handed over at once: added one by one, the series redraws its
    // line for every point, which takes minutes over a month's listing.
    QList<QPointF> points;
    points.reserve(values.size());
    qint64 top = 0;
    for (int i = 0; i < values.size(); ++i)
        if (values[i]) {
            points << QPointF(i, double(*values[i]));
            top = qMax(top, *values[i]);
        }
    Series1->replace(points);
    const auto axes = chart->axes();
    for (QAbstractAxis *a : axes) {
        if (auto *v = qobject_cast<QValueAxis *>(a)) {
            // With one value or none the upper end would be 0 or less; qMax keeps the range at
            // least 1 wide.
            if (a->orientation() == Qt::Horizontal)
                v->setRange(0, qMax(1, int(values.size()) - 1));
            else
                v->setRange(0, top > 0 ? double(top) * 1.1 : 1);
            v->setLabelFormat(QStringLiteral("%d"));
        }
    }
}

TfInfoAnalizGraph1::TfInfoAnalizGraph1(QWidget *parent) : TfInfoAnalizGraph(parent)
{
    setObjectName(QStringLiteral("fInfoAnalizGraph1"));
    Label1 = new QLabel(QStringLiteral("График строится на базе выбранных объектов с ненулевой ценой."), this);
    // The cast relies on the base constructor having installed a QVBoxLayout. Index 0 puts the
    // label above the chart.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, Label1);
}

// QueryText is wrapped as a subquery, so it must yield columns named CENA and VALUTA. The wrapper
// adds no placeholders, which lets QueryValues be bound in their original order. On a database
// error the message is shown and nothing is drawn.
void TfInfoAnalizGraph1::FormShow()
{
    // Only the two columns the chart uses, in the list's order: a whole
    // period's rows with every column would be read for two values a row.
    SqlRowsModel q1;
    try {
        q1.open(dm1->inData, QStringLiteral("select CENA, VALUTA from (\n") + QueryText + QStringLiteral("\n)"),
                QueryValues);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    QList<pricechart::Price> prices;
    for (int r = 0; r < q1.rowCount(); ++r)
        prices << pricechart::Price{q1.value(r, QStringLiteral("CENA")), q1.value(r, QStringLiteral("VALUTA")).toString()};
    Draw(pricechart::FirstPoints(prices, ServerUrl, UsdRateUah, UsdRateRub), pricechart::Title(ServerUrl));
}

TfInfoAnalizGraph2::TfInfoAnalizGraph2(QWidget *parent) : TfInfoAnalizGraph(parent)
{
    setObjectName(QStringLiteral("fInfoAnalizGraph2"));
}

void TfInfoAnalizGraph2::FormShow()
{
    // Draw takes optionals; each one here holds a value, so this chart has no gaps.
    QList<std::optional<qint64>> values;
    for (qint64 v : pricechart::SecondPoints(md1, UsdRateUah, UsdRateRub))
        values << v;
    Draw(values, QStringLiteral("Сравнение стоимости недвижимости (цена в USD)"));
}

// Prices and currencies are paired by index. A blank price is skipped along with its currency, and
// value(i) yields an empty currency if that list is shorter. The first unreadable price ends the
// call before any window appears. Otherwise the call returns once the dialog has closed.
bool PriceChartRequest(QWidget *parent, const QStringList &prices, const QStringList &currencies)
{
    TfInfoAnalizGraph2 w(parent);
    for (int i = 0; i < prices.size(); ++i) {
        if (prices[i].trimmed().isEmpty())
            continue;
        bool ok = false;
        const qint64 cena = pricechart::GridPrice(prices[i], &ok);
        if (!ok) {
            ShowError(QStringLiteral("Цена \"%1\" не является целым числом: график не построен.").arg(prices[i].trimmed()));
            return false;
        }
        w.md1 << pricechart::Price{cena, currencies.value(i)};
    }
    w.FormShow();
    seams::execDialog(&w);
    return true;
}

namespace {
// The initialiser runs the lambda once at program start, which registers the opener under its
// name; the bool exists only to trigger that.
const bool registered = [] {
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.sbGraphClick"), [](QWidget *w) {
        auto *b = qobject_cast<TfInfoAnaliz *>(w);
        // A window of another type, or a browser that has no statement yet, is ignored silently.
        if (!b || b->QueryText().isEmpty())
            return;
        TfInfoAnalizGraph1 g(b);
        g.QueryText = b->QueryText();
        g.QueryValues = b->QueryValues();
        // The chart classes have no show handler, so the drawing has to be requested explicitly
        // before the dialog runs.
        g.FormShow();
        seams::execDialog(&g);
    });
    return true;
}();
}
