// The export for the mobile application: cleaning, the counts of a period,
// the file written and the upload to the service.
#include "app/dm000.h"
#include "app/globals.h"
#include "objects/mobileexport.h"
#include "objects/utilexportmyobj.h"
#include "phones/ring.h"
#include "platform/rest.h"
#include "platform/stepcontrols.h"
#include "sharing/spprules.h"
#include "support/db_fixture.h"
#include "support/dispatched.h"
#include "support/fake_service.h"
#include "support/held_keys.h"
#include "support/sample_data.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringDecoder>
#include <QTest>
#include <QWheelEvent>
#include <functional>

TEST(MobileExportText, CleaningTable)
{
    const struct { const char *in, *out; } cases[] = {
        {"50% \"x\"", "50проц. x"},
        {"a&nbsp;b&nbspc", "a b c"},
        {"&ldquo;цитата&rdquo; 100&8372;", "цитата 100"},
        {"&amp;copy", "amp;copy"},   // other entities lose only the "&"
        {"1 < 2 > 0", "1 &lt; 2 &gt; 0"},
        {"00", "00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mobileexport::CleanXmlText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(mobileexport::ValueText(QDateTime(QDate(2026, 3, 5), QTime(0, 0))), QStringLiteral("05.03.2026"));
    EXPECT_EQ(mobileexport::ValueText(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 1))), QStringLiteral("05.03.2026 09:07:01"));
    EXPECT_EQ(mobileexport::ValueText(45.5), QStringLiteral("45.5"));
    EXPECT_EQ(mobileexport::ValueText(45.0), QStringLiteral("45"));
}

class MobileExport : public DbTest {
protected:
    FakeService fake;
    TfUtilExportMyObj *w = nullptr;
    const QDate today = QDate::currentDate();
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
        SNUM = QStringLiteral("AB12");
        fake.route(QStringLiteral("/inet_info/myobj/import_mo.php"), QStringLiteral("Принято объектов: 2"));
        fake.route(QStringLiteral("/inet_info/myobj/delete_mo.php"), QStringLiteral("Удалено"));
        sql(QStringLiteral("insert into ARENDA (ID, PLANIROVKA, ULICA, ETAZH, KOMM, DATEINP, CENA) values "
                           "(11, 'кв', 'Мира', 0, '50% \"x\"', ?, 300)"),
            {QDateTime(today, QTime(10, 0))});
        sql(QStringLiteral("insert into ARENDA (ID, PLANIROVKA, ULICA, ETAZH, DATEINP) values (12, 'дом', 'Сад', 2, ?)"),
            {QDateTime(today.addDays(-40), QTime(0, 0))});
        sql(QStringLiteral("insert into PRODAZHA (ID, PLANIROVKA, ARC, DATEINP) values (21, 'кв', 0, ?)"), {QDateTime(today, QTime(0, 0))});
        sql(QStringLiteral("insert into PRODAZHA (ID, PLANIROVKA, ARC, DATEINP) values (22, 'кв', 1, ?)"), {QDateTime(today, QTime(0, 0))});
        sql(QStringLiteral("insert into PRODAZHA (ID, PLANIROVKA, ARC, DATEINP) values (23, 'дом', null, ?)"),
            {QDateTime(today, QTime(0, 0))});
        sql(QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID) values (1, ?, 9, 0, 'показ')"), {QDateTime(today.addDays(-3), QTime(0, 0))});
        sql(QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID) values (2, ?, 9, 0, 'показ')"), {QDateTime(today.addDays(-40), QTime(0, 0))});
        w = new TfUtilExportMyObj;
        fUtilExportMyObj = w;
        w->show();
    }
    void TearDown() override
    {
        delete w;
        DbTest::TearDown();
    }
    QString sent() const
    {
        const FakeRequest r = fake.last(QStringLiteral("/inet_info/myobj/import_mo.php"));
        const FakePart *p = r.part(QStringLiteral("tavo[]"));
        return p ? QStringDecoder("windows-1251").decode(p->bytes) : QString();
    }
};

TEST_F(MobileExport, CountsFollowThePeriodAndKeepUnsetArchiveFlags)
{
    EXPECT_EQ(w->eKolArenda->text(), QStringLiteral("2"));
    EXPECT_EQ(w->eKolProdazha->text(), QStringLiteral("2"));   // ARC 0 and ARC not set
    EXPECT_EQ(w->eKOLPOKAZI->text(), QStringLiteral("2"));
    w->d1->setValue(today.addDays(-10));
    EXPECT_EQ(w->eKolArenda->text(), QStringLiteral("1"));
    EXPECT_EQ(w->eKOLPOKAZI->text(), QStringLiteral("1"));
}

// The period stepped: a rent object a day from the 20th of March 2015 back
// over ten days, a showing every other day (the fixture's own rows are of
// this year); the period the program opens on is the 20th alone, its first
// date's day the section the keys step.
class MobileExportSteps : public MobileExport {
protected:
    void SetUp() override
    {
        MobileExport::SetUp();
        const QDate day(2015, 3, 20);
        for (int k = 0; k < 10; ++k) {
            sql(QStringLiteral("insert into ARENDA (ID, PLANIROVKA, DATEINP) values (?, 'кв', ?)"),
                {100 + k, QDateTime(day.addDays(-k), QTime(0, 0))});
            if (k % 2 == 0)
                sql(QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID) values (?, ?, 9, 0, 'показ')"),
                    {100 + k, QDateTime(day.addDays(-k), QTime(0, 0))});
        }
        w->d2->setValue(day);   // the program's period: counted at once
        w->d1->setValue(day);
        ASSERT_EQ(counts(), (QStringList{"1", "0", "0", "1"}));
        w->d1->setFocus();
        w->d1->setCurrentSection(QDateTimeEdit::DaySection);
    }
    QStringList counts() const
    {
        return {w->eKolArenda->text(), w->eKolProdazha->text(), w->eKolClient->text(), w->eKOLPOKAZI->text()};
    }
    // The counts from the 13th to the 20th.
    const QStringList lastPeriod{"8", "0", "0", "4"};
};

// A key held on the period's first date counts once, where it stops: the
// counts shown are those of the last period. Nothing is counted while the
// keys come, and no count of a period passed shows meanwhile. The same from
// an empty date, as the window opens (its first step gives today), by keys
// or by the wheel.
TEST_F(MobileExportSteps, AKeyHeldOnThePeriodCountsOnceWhereItStops)
{
    const RowRestFor rest(1000);   // longer than any gap between the steps
    const auto keys = [this] { HoldKey(w->d1, Qt::Key_Down, 7); };
    const auto wheel = [this] {
        for (int i = 0; i < 7; ++i) {
            const QPointF at(w->d1->width() / 2.0, w->d1->height() / 2.0);
            QWheelEvent e(at, w->d1->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(w->d1, &e);
            QCoreApplication::processEvents();
        }
    };
    const auto empty = [this] { w->d1->clear(); };
    const struct {
        const char *name;
        std::function<void()> before, steps;
        QDate last;           // where the steps stop; any date when not given
        QStringList counts;   // the counts then
    } cases[] = {
        {"keys from the 20th", [] {}, keys, QDate(2015, 3, 13), lastPeriod},
        // After the period's end: nothing counted.
        {"keys from an empty date", empty, keys, QDate(), {"0", "0", "0", "0"}},
        {"the wheel from an empty date", empty, wheel, QDate(), {"0", "0", "0", "0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        RecordReads reads(dm1->inData);
        c.steps();
        EXPECT_EQ(reads.since(), 0);
        EXPECT_EQ(counts(), (QStringList{"", "", "", ""}));
        ASSERT_TRUE(RestedAfterKeys(w->StepReads->Rest()));
        const qint64 held = reads.since();
        if (c.last.isValid())
            EXPECT_EQ(w->d1->value(), c.last);
        else
            EXPECT_TRUE(w->d1->value().isValid());
        EXPECT_EQ(counts(), c.counts);
        // What counting that one period costs the database.
        w->Recount();
        const qint64 one = reads.since();
        EXPECT_GT(one, 0);
        EXPECT_EQ(held, one);
        EXPECT_EQ(counts(), c.counts);
    }
}

// The export started right after the keys, before they rested, chooses the
// tables by the last period's counts: the rent objects go, the sale objects,
// none in that period, are not prepared. So it does started by its button
// (which ends the rest as it is pressed) and by its handler, called as
// another window calls it.
TEST_F(MobileExportSteps, AnExportRightAfterHeldKeysTakesTheLastPeriodsCounts)
{
    const RowRestFor rest(600000);   // the rest never ends by itself here
    w->cbArenda->setChecked(true);
    w->cbProdazha->setChecked(true);
    const struct {
        const char *how;
        std::function<void()> start;
    } starts[] = {
        {"its button clicked", [this] { QTest::mouseClick(w->BitBtn1, Qt::LeftButton); }},
        {"its handler called", [this] { RunDispatched([this] { w->BitBtn1Click(); }); }},
    };
    for (const auto &s : starts) {
        SCOPED_TRACE(s.how);
        // The period the program opens on, counted at once.
        w->d1->setValue(QDate(2015, 3, 20));
        ASSERT_FALSE(w->StepReads->Pending());
        w->d1->setFocus();
        w->d1->setCurrentSection(QDateTimeEdit::DaySection);
        HoldKey(w->d1, Qt::Key_Down, 7);
        ASSERT_TRUE(w->StepReads->Pending());
        s.start();
        EXPECT_EQ(counts(), lastPeriod);
        const QStringList log = w->LogLines();
        EXPECT_TRUE(log.contains(QStringLiteral("Подготавливаем АРЕНДА..."))) << log.join('|').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(" -8 объектов"))) << log.join('|').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Подготавливаем ПРОДАЖА..."))) << log.join('|').toStdString();
        EXPECT_EQ(sent().count(QStringLiteral("<table>ARENDA</table>")), 8);
    }
}

TEST_F(MobileExport, RentExportPostsOnceWithTheFile)
{
    w->cbArenda->setChecked(true);
    w->BitBtn1Click();
    ASSERT_EQ(fake.count(QStringLiteral("/inet_info/myobj/import_mo.php")), 1);
    const FakeRequest r = fake.last(QStringLiteral("/inet_info/myobj/import_mo.php"));
    ASSERT_NE(r.part(QStringLiteral("tavo[]")), nullptr);
    EXPECT_EQ(r.part(QStringLiteral("tavo[]"))->fileName, QStringLiteral("moAB12.xml"));
    EXPECT_EQ(r.part(QStringLiteral("tavo[]"))->contentType, QStringLiteral("text"));
    EXPECT_EQ(r.field(QStringLiteral("SNUM")), QStringLiteral("AB12"));
    EXPECT_EQ(r.parts.first().name, QStringLiteral("tavo[]"));
    const QString xml = sent();
    EXPECT_EQ(xml.count(QStringLiteral("<table>ARENDA</table>")), 2);
    EXPECT_EQ(xml.count(QStringLiteral("<table>PRODAZHA</table>")), 0);
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<info snum=\"AB12\" date=\"")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</info>\r\n")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<KOMM>50проц. x</KOMM>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ETAZH>2</ETAZH>")));
    EXPECT_EQ(xml.count(QStringLiteral("<ETAZH>")), 1);   // 0 is left out
    EXPECT_TRUE(xml.contains(QStringLiteral("<object>\r\n<table>ARENDA</table>\r\n<ID>11</ID>\r\n<PLANIROVKA>кв</PLANIROVKA>")));
    EXPECT_TRUE(w->LogLines().contains(QStringLiteral("Принято объектов: 2")));
    EXPECT_TRUE(w->LogLines().contains(QStringLiteral(" -2 объектов")));
    EXPECT_TRUE(w->BitBtn1->isEnabled());
    EXPECT_EQ(w->BitBtn1->text(), QStringLiteral("Начать экспорт в мобильное приложение"));
}

// Tmp emptied between the file's writing and its sending (a placement in
// the catalogue ends then, here or on another workstation): the export's
// file stays and goes whole; a file nobody uses goes.
TEST_F(MobileExport, TmpEmptiedBeforeTheUploadKeepsTheFile)
{
    QFile old(dir + QStringLiteral("Tmp/basketAB12_7.xml"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    QList<int> emptied;
    QObject::connect(w->cbMsg->model(), &QAbstractItemModel::rowsInserted, w, [&](const QModelIndex &, int first, int) {
        if (w->cbMsg->item(first)->text() == QStringLiteral("Отправка информации на сервер для обработки..."))
            emptied << spp::EmptyTmp(ProgramPath);
    });
    w->cbArenda->setChecked(true);
    w->BitBtn1Click();
    EXPECT_EQ(emptied, QList<int>{1});
    EXPECT_FALSE(old.exists());
    ASSERT_EQ(fake.count(QStringLiteral("/inet_info/myobj/import_mo.php")), 1) << ui->messageTexts().join('|').toStdString();
    EXPECT_EQ(sent().count(QStringLiteral("<table>ARENDA</table>")), 2);
    EXPECT_TRUE(sent().endsWith(QStringLiteral("</info>\r\n")));
    EXPECT_TRUE(ui->messageTexts().isEmpty()) << ui->messageTexts().join('|').toStdString();
}

TEST_F(MobileExport, SaleAndShowingsSelection)
{
    w->cbProdazha->setChecked(true);
    w->cbPokazi->setChecked(true);
    w->d1->setValue(today.addDays(-60));   // older showings stay out anyway
    w->BitBtn1Click();
    const QString xml = sent();
    EXPECT_TRUE(xml.contains(QStringLiteral("<ID>21</ID>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ID>23</ID>")));   // ARC not set: current
    EXPECT_FALSE(xml.contains(QStringLiteral("<ID>22</ID>")));  // archived
    EXPECT_EQ(xml.count(QStringLiteral("<table>POKAZI</table>")), 1);
    EXPECT_TRUE(xml.indexOf(QStringLiteral("<table>PRODAZHA</table>")) < xml.indexOf(QStringLiteral("<table>POKAZI</table>")));
}

TEST_F(MobileExport, NothingTickedSendsNothingAndTheServiceDownIsShown)
{
    w->BitBtn1Click();
    EXPECT_EQ(fake.count(), 0);
    EXPECT_EQ(w->LogLines().last(), mobileexport::kNothingToExport);
    QFile f(mobileexport::ExportFile(dir, SNUM));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("</info>\r\n"));

    fake.route(QStringLiteral("/inet_info/myobj/import_mo.php"), QStringLiteral("oops"), 500);
    w->cbArenda->setChecked(true);
    w->BitBtn1Click();
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messages.last().kind, seams::BoxKind::Error);
    EXPECT_TRUE(w->BitBtn1->isEnabled());   // usable again after an error
    EXPECT_TRUE(w->bbClose->isEnabled());
}

TEST_F(MobileExport, ClearingAsksFirst)
{
    ui->answers << QMessageBox::No;
    w->SpeedButton1Click();
    EXPECT_EQ(fake.count(), 0);
    EXPECT_EQ(ui->messages.last().title, QStringLiteral("Серьезный вопрос"));
    ui->answers << QMessageBox::Yes;
    w->SpeedButton1Click();
    ASSERT_EQ(fake.count(QStringLiteral("/inet_info/myobj/delete_mo.php")), 1);
    EXPECT_EQ(fake.last().field(QStringLiteral("SNUM")), QStringLiteral("AB12"));
    EXPECT_EQ(w->LogLines().last(), QStringLiteral("Удалено"));
}

TEST_F(MobileExport, DemoServiceTakesAndClearsTheList)
{
    FakeService demo;
    sample::DemoOptions few;
    few.inf1 = few.inf2 = few.inf3 = few.inf4 = 1;
    sample::InstallDemoService(demo, few);
    ServerUrl = demo.url();
    w->cbArenda->setChecked(true);
    w->BitBtn1Click();
    EXPECT_TRUE(w->LogLines().contains(QStringLiteral("Принято записей: 2"))) << w->LogLines().join('|').toStdString();
    w->cbArenda->setChecked(false);
    w->cbProdazha->setChecked(true);
    w->BitBtn1Click();
    EXPECT_TRUE(w->LogLines().contains(QStringLiteral("Всего в приложении: 4")));
    ui->answers << QMessageBox::Yes;
    w->SpeedButton1Click();
    EXPECT_TRUE(w->LogLines().contains(QStringLiteral("Удалено записей: 4")));
    EXPECT_EQ(ui->messages.size(), 1);   // the question only: no error
}
