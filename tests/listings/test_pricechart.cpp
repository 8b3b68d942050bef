// Price charts: the unit conversions, halves to even, the grid's price text,
// and the first window over the browser's own statement.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/infoanaliz.h"
#include "listings/pricechart.h"
#include "platform/datagrid.h"
#include "support/db_fixture.h"

#include <QDateEdit>

using pricechart::Price;

// Checks the price arithmetic directly, then through the two chart entry points, with a scripted
// dialog handler reading the points back from the chart window. The service address selects the
// first chart's unit, while the second chart is expected in dollars. Rates are units per dollar:
// 26 hryvnias, 65 roubles.
TEST(PriceChart, ConversionsOfBothWindows)
{
    // The fourth and fifth entries, zero and null, are the ones the first chart drops, so index 3
    // of each result is the hryvnia price.
    const QList<Price> prices{{100, QStringLiteral("дол")}, {300, QStringLiteral("дол")}, {6500, QStringLiteral("руб")},
                              {0, QStringLiteral("дол")},   {QVariant(), QStringLiteral("дол")},
                              {2600, QStringLiteral("грн")}};
    const auto ru = pricechart::FirstPoints(prices, QStringLiteral("http://service.ru/x"), 26, 65);
    ASSERT_EQ(ru.size(), 4);   // no point without a price
    EXPECT_EQ(ru[0], 6);       // 6.5 to the even 6
    EXPECT_EQ(ru[1], 20);      // 19.5 to the even 20
    EXPECT_EQ(ru[2], 6);       // 6500 руб in thousands
    // 2600 / 26 = 100: this point is in dollars although its neighbours are in thousands of
    // roubles.
    EXPECT_EQ(ru[3], 100);     // hryvnia still in dollars
    const auto ua = pricechart::FirstPoints(prices, QStringLiteral("http://service.ua"), 26, 65);
    ASSERT_EQ(ua.size(), 4);
    EXPECT_EQ(ua[0], 100);
    // The point is kept without a value rather than dropped, which is why the size is still 4.
    EXPECT_FALSE(ua[2].has_value());   // roubles without a rule
    EXPECT_EQ(pricechart::Title(QStringLiteral("http://service.ru")),
              QStringLiteral("Сравнение стоимости недвижимости (цена в тыс.руб.)"));
    EXPECT_EQ(pricechart::Title(QStringLiteral("http://x.com")),
              QStringLiteral("Сравнение стоимости недвижимости (цена в USD)"));

    // Unlike the first chart, a zero price stays here as a point at 0; 2600 / 26 and 6500 / 65
    // both give 100.
    const QList<qint64> second = pricechart::SecondPoints(
        {{2600, QStringLiteral("грн")}, {6500, QStringLiteral("руб")}, {0, QStringLiteral("дол")}}, 26, 65);
    EXPECT_EQ(second, (QList<qint64>{100, 100, 0}));

    bool ok = false;
    // Spaces around and inside the number are ignored; a decimal comma, below, clears ok.
    EXPECT_EQ(pricechart::GridPrice(QStringLiteral(" 12 500 "), &ok), 12500);
    EXPECT_TRUE(ok);
    pricechart::GridPrice(QStringLiteral("12,5"), &ok);
    EXPECT_FALSE(ok);
}

class PriceChartWindows : public DbTest {};

TEST_F(PriceChartWindows, SecondChartRefusesAPriceThatIsNoNumber)
{
    UsdRateUah = 26;
    UsdRateRub = 65;
    QList<QPointF> drawn;
    // The points are copied out while the dialog exists, since the checks run after the request
    // has returned.
    ui->dialogs << [&](QDialog *d) {
        drawn = static_cast<TfInfoAnalizGraph *>(d)->Points();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(PriceChartRequest(nullptr, {QStringLiteral("2 600"), QString(), QStringLiteral("6500")},
                                  {QStringLiteral("грн"), QStringLiteral("дол"), QStringLiteral("руб")}));
    // The blank price is skipped without an error and x counts drawn points, so the third row
    // lands at x = 1.
    EXPECT_EQ(drawn, (QList<QPointF>{{0, 100}, {1, 100}}));
    EXPECT_FALSE(PriceChartRequest(nullptr, {QStringLiteral("100"), QStringLiteral("12.5")},
                                   {QStringLiteral("дол"), QStringLiteral("дол")}));
    // Still the one dialog of the first request: the valid 100 does not get a partial chart drawn.
    EXPECT_EQ(ui->dialogNames.size(), 1);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("12.5")));
}

TEST_F(PriceChartWindows, FirstChartRunsTheBrowserStatement)
{
    ServerUrl = QStringLiteral("http://127.0.0.1:1");
    UsdRateUah = 26;
    for (const auto &[cena, valuta] : QList<QPair<int, QString>>{{5000, QStringLiteral("дол")},
                                                                {0, QStringLiteral("дол")},
                                                                {2600, QStringLiteral("грн")}}) {
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        // Subtracting the id in seconds gives each row its own time; an id above 820800 would push
        // the row before 1 May, outside the period set below.
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, DATEINP, RAYON, AR, PR, PL, CENA, VALUTA, ISOK, OLD) "
                           "values (?, 'x', '0501', ?, 'Центр', 0, 1, 'кв', ?, ?, 0, 0)"),
            {id, QDateTime(QDate(2024, 5, 10), QTime(12, 0)).addSecs(-id), cena, valuta});
    }
    TfInfoAnaliz b;
    b.show();
    b.dInet1->setDate(QDate(2024, 5, 1));
    b.dInet2->setDate(QDate(2024, 5, 31));
    b.RadioButton3Click();
    // All three rows are listed, the zero price included, so the two points further down show that
    // the chart leaves it out, not the list.
    ASSERT_EQ(b.RowCount(), 3);
    QList<QPointF> drawn;
    QString title;
    ui->dialogs << [&](QDialog *d) {
        drawn = static_cast<TfInfoAnalizGraph *>(d)->Points();
        title = static_cast<TfInfoAnalizGraph *>(d)->ChartTitle();
        return int(QDialog::Accepted);
    };
    b.sbGraphClick();
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_EQ(title, QStringLiteral("Сравнение стоимости недвижимости (цена в USD)"));
    // the points follow the browser's list order
    QList<double> listed;
    for (int r = 0; r < b.RowCount(); ++r) {
        const int cena = b.qInet->value(r, QStringLiteral("CENA")).toInt();
        // 2600 is the only hryvnia price, expected as 100 at the rate of 26.
        if (cena > 0)
            listed << (cena == 2600 ? 100 : cena);
    }
    QList<double> ys;
    for (const QPointF &p : drawn)
        ys << p.y();
    EXPECT_EQ(ys, listed);
    // Sorted only after the order was compared, so the last check fixes the values whatever order
    // the list has.
    std::sort(ys.begin(), ys.end());
    EXPECT_EQ(ys, (QList<double>{100, 5000}));
}
