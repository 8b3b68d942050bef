// The map window: the address of the service's map page, one window at a
// time, going to the address at once or by the timer.
#include "app/globals.h"
#include "objects/googlemap.h"
#include "support/fake_service.h"
#include "support/scripted_seams.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class MapWindow : public ::testing::Test {
protected:
    void SetUp() override { ServerUrl = QStringLiteral("http://maps.example:8080/base"); }
    void TearDown() override
    {
        delete fGoogleMap;
        ServerUrl.clear();
    }
    // The query of the map page as the service reads it.
    static QList<QPair<QString, QString>> Query(const QString &url)
    {
        return fakehttp::ParseQuery(QUrl(url).query(QUrl::FullyEncoded).toLatin1());
    }
    ScriptedSeams ui;
};

} // namespace

TEST_F(MapWindow, TheAddressReachesThePageAsTyped)
{
    const struct { const char *memo, *lat, *lon, *address; } cases[] = {
        {"Дом 5 & 6+7", "", "", "Дом 5 & 6+7"},
        {"A\nB\n", "", "", "A  B"},
        {"  50% скидка  ", "50.45", "30.52", "50% скидка"},
    };
    TfGoogleMap *map = OpenMap(QString());
    for (const auto &c : cases) {
        map->MemoAddress->setPlainText(QString::fromUtf8(c.memo));
        map->eLat->setText(QString::fromUtf8(c.lat));
        map->eLong->setText(QString::fromUtf8(c.lon));
        const QString url = map->MapUrl();
        EXPECT_TRUE(url.startsWith(QStringLiteral("http://maps.example:8080/ym.php?address="))) << url.toStdString();
        EXPECT_EQ(Query(url), (QList<QPair<QString, QString>>{
                                  {QStringLiteral("address"), QString::fromUtf8(c.address)},
                                  {QStringLiteral("lat"), QString::fromUtf8(c.lat)},
                                  {QStringLiteral("long"), QString::fromUtf8(c.lon)},
                              }))
            << c.memo;
    }
}

TEST_F(MapWindow, OneWindowThatGoesOnceByItsTimerOrAtOnce)
{
    TfGoogleMap *map = OpenMap(QStringLiteral("Киев, Садовая, 5"));
    ASSERT_EQ(fGoogleMap, map);
    EXPECT_TRUE(map->tmr1->isActive());
    EXPECT_TRUE(ui.external.isEmpty());
    map->tmr1Timer();
    ASSERT_EQ(ui.external.size(), 1);
    EXPECT_EQ(ui.external[0].kind, QStringLiteral("url"));
    EXPECT_FALSE(map->tmr1->isActive());

    // Another request without going: only the text changes.
    EXPECT_EQ(OpenMap(QStringLiteral("Киев, Лесная, 1")), map);
    EXPECT_EQ(map->MemoAddress->toPlainText(), QStringLiteral("Киев, Лесная, 1"));
    EXPECT_EQ(ui.external.size(), 1);
    // Going at once, with the coordinates, to the top left.
    EXPECT_EQ(OpenMap(QStringLiteral("Киев, Лесная, 1"), QStringLiteral("50.4"), QStringLiteral("30.5"), true), map);
    ASSERT_EQ(ui.external.size(), 2);
    EXPECT_TRUE(ui.external[1].target.contains(QStringLiteral("lat=50.4&long=30.5")));
    EXPECT_EQ(map->pos(), QPoint(5, 5));

    // Without an address the timer goes nowhere; closing frees the window.
    map->MemoAddress->clear();
    map->tmr1Timer();
    EXPECT_EQ(ui.external.size(), 2);
    map->bbClose->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fGoogleMap, nullptr);
}

TEST_F(MapWindow, PrintingAPageShownOutsideTellsWhereToPrint)
{
    TfGoogleMap *map = OpenMap(QStringLiteral("Киев"), QString(), QString(), true);
    map->bbPrintClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("Карта открыта в браузере: распечатайте её из браузера."));
}
