// Lists opened or read again while their server does not answer (the link to
// it held: nothing answered, nothing refused), in the program started as the
// agent starts it: each list says the outage once, then stands open saying
// where its rows would be that it was not read, with no figure for its
// count, never as an empty list; once the server answers again, the agent's
// next refresh shows the rows and their count.
#include "lost_fixture.h"

#include "app/mainform.h"
#include "listings/infoanaliz.h"
#include "support/fake_service.h"

#include <QLabel>
#include <QScopeGuard>

namespace {

class LostConnectionList : public LostConnection {
protected:
    void SetUp() override
    {
        LostConnection::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // One advertisement of today beside the own objects of the fixture.
        {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("insert into INET (ID, MSG, TEL1, DATEINP) "
                                   "values (9, 'Сдам квартиру на Липовой', '0507778899', current_timestamp)"));
        }
        delete dm1;
        dm1 = nullptr;
        // The program reaches its server through the relay, and starts as the
        // agent starts it.
        relay = std::make_unique<Relay>(served.server.server->port());
        ASSERT_GT(relay->port(), 0);
        fake.routeTheStart();
        ASSERT_TRUE(served.writeIni(name(), fake.url()));
        ProgramFile = served.dir + QStringLiteral("velmora");
        ProgramPath = served.dir;
        keepLimit = pagecache::ConnectLimitSeconds;
        dm1 = new Tdm1;
        MainForm = form = new TMainForm;
        form->resize(1366, 768);
        form->show();
        for (int i = 0; i < 600 && (!form->GateOpen() || !form->StartupDone()); ++i)
            QTest::qWait(100);
        ASSERT_TRUE(form->GateOpen() && form->StartupDone());
        ASSERT_FALSE(form->DatabaseFailed);
        ui->messages.clear();
    }
    void TearDown() override
    {
        if (relay)
            relay->release();
        delete form;
        MainForm = form = nullptr;
        pagecache::ConnectLimitSeconds = keepLimit;
        LostConnection::TearDown();
        relay.reset();
    }
    QString name() const { return relay->host() + QLatin1Char(':') + served.file; }
    QStringList takeSaid()
    {
        const QStringList said = ui->messageTexts();
        ui->messages.clear();
        return said;
    }
    // The link held, and quiet long enough that the next action asks the
    // server first.
    void hold()
    {
        relay->hold();
        QTest::qWait(dbwatch::QuietMs + 500);
    }
    // The link back, until the watch finds the server answering again: a
    // net of a minute.
    bool release()
    {
        relay->release();
        for (int i = 0; i < 600 && dbwatch::Silent(name()); ++i)
            QTest::qWait(100);
        return !dbwatch::Silent(name());
    }

    FakeService fake;
    std::unique_ptr<Relay> relay;
    TMainForm *form = nullptr;
    int keepLimit = 10;
};

const QString kNotRead = QStringLiteral("Список не прочитан: ");

// A list of the program as the window shows it: its grid, what it says of
// its count, and the agent's refresh.
struct ShownList {
    const char *what;
    std::function<QWidget *()> window;
    std::function<DataGrid *()> grid;
    std::function<QString()> count;
    std::function<void()> refresh;
};

const ShownList kRent{
    "Мои объекты → Аренда", [] { return fArendaOP; }, [] { return fArendaOP->dxDBGrid1; },
    [] { return fArendaOP->dxDBGrid1->footerText(QStringLiteral("colULICA")) + QLatin1Char('|') + fArendaOP->lAllProdazhaCount->text(); },
    [] { ChooseFromMenu(fArendaOP->PopupMenu1, "N1Click"); }};
const ShownList kSale{
    "Мои объекты → Продажа", [] { return fProdazhaOP; }, [] { return fProdazhaOP->dxDBGrid1; },
    [] { return fProdazhaOP->dxDBGrid1->footerText(QStringLiteral("colULICA")) + QLatin1Char('|') + fProdazhaOP->lAllProdazhaCount->text(); },
    [] { ChooseFromMenu(fProdazhaOP->PopupMenu1, "N25Click"); }};
const ShownList kPrivateAds{
    "Объявления → 1. Продажа, Аренда от частных лиц", [] { return fInfoAnaliz; },
    [] { return fInfoAnaliz->dxDBGridInet; }, [] { return fInfoAnaliz->dxDBGridInet->bandCaption(0); },
    [] { QTest::mouseClick(fInfoAnaliz->SpeedButton8, Qt::LeftButton); }};

} // namespace

// Each list opened from the main menu with the link held and the program's
// own limit: the one box of the opening says the server did not answer, the
// window stands open saying its list was not read (a refresh meanwhile says
// the server does not answer, at once, and so does the list), its count no
// figure; the link back, the refresh shows the row and its count.
TEST_F(LostConnectionList, AListOpenedWhileTheServerIsSilentSaysItWasNotReadUntilARefreshReadsIt)
{
    const QString didNotAnswer = ServerDidNotAnswerText(pagecache::ConnectLimitSeconds).section(QLatin1Char(','), 0, 0);
    const struct {
        const ShownList &list;
        const char *item;        // the main menu's item
        QString none, one;       // the count with no figure and with the row
    } cases[] = {
        {kRent, "N17", QStringLiteral("Кол-во: —|"), QStringLiteral("Кол-во: 1|Найдено/Всего объектов: 1/1 ")},
        {kSale, "N18", QStringLiteral("Кол-во: —|"), QStringLiteral("Кол-во: 1|Всего объектов продажа: 1 ")},
        {kPrivateAds, "N40", QStringLiteral("Объявления: [—]"), QStringLiteral("Объявления: [1]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list.what);
        hold();
        QAction *item = form->action(QLatin1String(c.item));
        ASSERT_NE(item, nullptr);
        RunDispatched([item] { item->trigger(); });
        QStringList said = takeSaid();
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(said.first().startsWith(didNotAnswer)) << said.first().toStdString();
        ASSERT_NE(c.list.window(), nullptr);
        EXPECT_TRUE(c.list.window()->isVisible());
        DataGrid *grid = c.list.grid();
        EXPECT_EQ(grid->model()->rowCount(), 0);
        EXPECT_EQ(grid->noteText(), kNotRead + didNotAnswer.toLower() + QLatin1Char('.'));
        EXPECT_EQ(c.list.count(), c.none);

        c.list.refresh();
        said = takeSaid();
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(said.first().startsWith(kServerNotAnswering.section(QLatin1Char(','), 0, 0))) << said.first().toStdString();
        EXPECT_EQ(grid->noteText(), kNotRead + QStringLiteral("сервер базы данных не отвечает."));
        EXPECT_EQ(c.list.count(), c.none);

        ASSERT_TRUE(release()) << "the server was not found again once the link was back";
        c.list.refresh();
        said = takeSaid();
        EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(grid->model()->rowCount(), 1);
        EXPECT_TRUE(grid->noteText().isEmpty()) << grid->noteText().toStdString();
        EXPECT_EQ(c.list.count(), c.one);
    }
}

// A list that showed its rows, read again for another view while the link is
// held (a short limit): the box once, then the note alone where the rows
// were (never the rows of the view before, nor an empty list), no figure for
// the count, and whatever acts on the list says it was not read; the link
// back, the refresh reads the view chosen.
TEST_F(LostConnectionList, AReReadThatFailsShowsTheNoteAloneUntilTheNextReadSucceeds)
{
    pagecache::ConnectLimitSeconds = 3;
    RunDispatched([this] { form->action(QStringLiteral("N18"))->trigger(); });
    ASSERT_NE(fProdazhaOP, nullptr);
    ASSERT_TRUE(takeSaid().isEmpty());
    DataGrid *grid = kSale.grid();
    ASSERT_EQ(grid->model()->rowCount(), 1);

    hold();
    ChooseFromMenu(fProdazhaOP->PopupMenu1, "N3Click");   // "Поступившие за последний месяц"
    QStringList said = takeSaid();
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Сервер базы данных не ответил за 3 с"))) << said.first().toStdString();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(grid->noteText(), kNotRead + QStringLiteral("сервер базы данных не ответил за 3 с."));
    EXPECT_EQ(kSale.count(), QStringLiteral("Кол-во: —|"));
    // The card of the row and the list's print say the list was not read.
    for (const char *action : {"card", "print"}) {
        SCOPED_TRACE(action);
        RunDispatched([action] {
            if (QLatin1String(action) == QLatin1String("card"))
                fProdazhaOP->BitBtn2Click();
            else
                fProdazhaOP->PrintClick(false);
        });
        said = takeSaid();
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(said.first().startsWith(kNotRead + QStringLiteral("сервер базы данных не ответил за 3 с."))) << said.first().toStdString();
    }

    ASSERT_TRUE(release()) << "the server was not found again once the link was back";
    kSale.refresh();
    said = takeSaid();
    EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_TRUE(grid->noteText().isEmpty()) << grid->noteText().toStdString();
    EXPECT_EQ(kSale.count().section(QLatin1Char('|'), 0, 0), QStringLiteral("Кол-во: 1"));
}
