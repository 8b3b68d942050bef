#pragma once
// Price charts: the prices of a list as one red line, every price in one
// unit. TfInfoAnalizGraph1 runs the private-ads browser's statement itself
// (its text and bound values); TfInfoAnalizGraph2 draws the prices a caller
// hands over (PriceChartRequest, for the own-object browsers).
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

class QLabel;
class QChart;
class QChartView;
class QLineSeries;

namespace pricechart {

struct Price {
    QVariant cena;
    QString valuta;
};

// The title by the service's address.
QString Title(const QString &serverUrl);
// The first window's points: prices above 0 only, in dollars (thousand
// roubles for a ".ru" service); a currency without a rule gives a gap.
QList<std::optional<qint64>> FirstPoints(const QList<Price> &prices, const QString &serverUrl, int usdRateUah,
                                         int usdRateRub);
// The second window's points: every price, in dollars.
QList<qint64> SecondPoints(const QList<Price> &prices, int usdRateUah, int usdRateRub);
// A price as a grid shows it ("12 500") as a whole number; false in *ok
// when it is none.
qint64 GridPrice(const QString &text, bool *ok);
// Halves to the even neighbour.
qint64 RoundEven(double v);

} // namespace pricechart

class TfInfoAnalizGraph : public QDialog {
    Q_OBJECT
public:
    explicit TfInfoAnalizGraph(QWidget *parent = nullptr);
    QChartView *DBChart1;
    QLineSeries *Series1;
    // The points drawn (x from 0 in order; gaps left out).
    QList<QPointF> Points() const;
    QString ChartTitle() const;

protected:
    void Draw(const QList<std::optional<qint64>> &values, const QString &title);
};

class TfInfoAnalizGraph1 : public TfInfoAnalizGraph {
    Q_OBJECT
public:
    explicit TfInfoAnalizGraph1(QWidget *parent = nullptr);
    QLabel *Label1;
    // The statement of the browser's list and its bound values.
    QString QueryText;
    QVariantList QueryValues;
    void FormShow();   // reads the list and draws it; errors in a message box
};

class TfInfoAnalizGraph2 : public TfInfoAnalizGraph {
    Q_OBJECT
public:
    explicit TfInfoAnalizGraph2(QWidget *parent = nullptr);
    QList<pricechart::Price> md1;
    void FormShow();
};

// The second chart of grid rows (price text and currency text in grid
// order). A price that is not a whole number: an error message, no chart;
// an empty price is passed over. False when no chart was shown.
bool PriceChartRequest(QWidget *parent, const QStringList &prices, const QStringList &currencies);
