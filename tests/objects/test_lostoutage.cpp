// A real outage between the agent's program and its server: the program in
// a network namespace of the test's own, the server beyond a link whose
// queues drop every packet both ways (no reset, no answer, nothing
// refused). The first action that meets it is said within the limit; every
// later action, a card's save among them, is answered at once, and nothing
// of the program's own tries the network meanwhile; once the link is back,
// work goes on with no box and the card's save writes its row once. A
// program started while the link is down answers each action after its
// first box at once, and opens the database at the first action after the
// link's return.
#include "lost_fixture.h"

#include "app/mainform.h"
#include "clients/pokazi.h"
#include "support/fake_service.h"
#include "support/own_link.h"
#include "support/own_network.h"

#include <QFile>
#include <QScopeGuard>

namespace {

constexpr const char *kOutageChildVariable = "VELMORA_OUTAGE_CHILD";
const QString kDidNotAnswer = QStringLiteral("Сервер базы данных не ответил за 3 с");
const QString kNotAnswering = QStringLiteral("Сервер базы данных не отвечает");

QStringList TakeSaid(ScriptedSeams &ui)
{
    const QStringList said = ui.messageTexts();
    ui.messages.clear();
    return said;
}

// A click into the list, then "Обновить данные" in the same action's wake.
void ClickAndRefresh(TOwnBrowser *b)
{
    QTest::mouseClick(b->dxDBGrid1->view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QAction *refresh = b->findChild<QAction *>(QStringLiteral("N25Click"));
    ASSERT_NE(refresh, nullptr);
    RunDispatched([refresh] { refresh->trigger(); });
}

// Until the watch's trial has met the outage again (an attempt of its ended
// and the next begun) or the server is no longer held silent: an action
// then comes after the network was found silent once more, as an agent's
// later action does. A net of a minute.
void TriedAgain(const QString &name)
{
    const quint64 attempts = dbwatch::Count().attempts;
    for (int i = 0; i < 600 && dbwatch::Count().attempts == attempts && dbwatch::Silent(name); ++i)
        QTest::qWait(100);
}

// Once the server answers the watch's trial again (the link back), as long
// as that takes: a net of a minute.
bool AnswersAgain(const QString &name)
{
    for (int i = 0; i < 600 && dbwatch::Silent(name); ++i)
        QTest::qWait(100);
    return !dbwatch::Silent(name);
}

} // namespace

// The child of the test below, as root in a network namespace of its own.
TEST(LostConnectionOutageChild, Run)
{
    if (qEnvironmentVariable(kOutageChildVariable).isEmpty())
        GTEST_SKIP() << "started by the outage test only";
    if (!ownnet::SetUp({}, "127.0.0.1 localhost\n"))
        return;
    OwnLink link;
    if (!link.unavailable().isEmpty()) {
        ownnet::NotHere(link.unavailable());
        return;
    }
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted) {
        ownnet::NotHere(served.server.reason());
        return;
    }
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    Relay far(served.server.server->port(), link.farNamespace(), link.farAddress());
    ASSERT_GT(far.port(), 0);
    const QString name = far.host() + QLatin1Char(':') + served.file;
    pagecache::ConnectLimitSeconds = 3;
    dbwatch::MomentMs = 300;
    const auto passAgain = qScopeGuard([&link] { link.drop(false); });

    // --- an open program: its list and a card ---------------------------------------
    {
        ScriptedSeams ui;
        dm1 = new Tdm1;
        dm1->Password = served.server.password;
        const auto end = qScopeGuard([] {
            delete fProdazhaOP;
            fProdazhaOP = nullptr;
            delete dm1;
            dm1 = nullptr;
        });
        try {
            dm1->Open(name);
        } catch (const DbError &e) {
            FAIL() << e.text().toStdString();
        }
        {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("insert into PRODAZHA (ID, TEL1, CENA, KONTAKT, ULICA, DATEINP) "
                                   "values (7, '0501112233', 70000, 'Анна', 'Садовая', current_timestamp)"));
        }
        TOwnBrowser *b = fProdazhaOP = new TfProdazhaOP;
        RunDispatched([b] { b->show(); });
        ASSERT_EQ(b->q2->rowCount(), 1);
        ClickAndRefresh(b);
        ASSERT_TRUE(TakeSaid(ui).isEmpty());

        // The link drops everything half a second after that answer; the
        // next read is said at the limit, not when the link is back.
        QString why;
        ASSERT_TRUE(link.drop(true, &why)) << why.toStdString();
        QTest::qWait(500);
        const dbwatch::Counts before = dbwatch::Count();
        QStringList first;
        bool rescued = false;
        {
            Rescue rescue([&link] { link.drop(false); });
            ClickAndRefresh(b);
            first = TakeSaid(ui);
            rescued = rescue.fired();
        }
        ASSERT_FALSE(rescued) << "the read waited for the link to come back";
        EXPECT_EQ(dbwatch::Count().waitsWithoutAnswer, before.waitsWithoutAnswer + 1);
        ASSERT_EQ(first.size(), 1) << first.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(first.first().startsWith(kDidNotAnswer)) << first.first().toStdString();

        // The next two actions: answered at once, the network not tried by
        // them (the watch's trials try it in the background).
        for (int i = 0; i < 2; ++i) {
            TriedAgain(name);
            ClickAndRefresh(b);
            const QStringList said = TakeSaid(ui);
            ASSERT_EQ(said.size(), 1) << i << ": " << said.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(said.first().startsWith(kNotAnswering)) << said.first().toStdString();
        }
        EXPECT_TRUE(dbwatch::Silent(name));

        // A new object's card, run as the program runs it: its "Сохранить"
        // during the outage is answered at once; once the link is back, the
        // list works with no box and the card's save writes the object once.
        const QString tel = QStringLiteral("0507000007");
        auto *c = new TfProdazhaAdd;
        c->eSRC->setText(b->Tag());
        std::unique_ptr<QDialog> card(c);
        QStringList opening, duringOutage, afterwards, listAfterwards;
        bool back = false;
        int rowsAfterwards = 0;
        quint64 triedByTheProgram = 0;
        const int result = RunCard(ui, card.get(), [&](QDialog *d) {
            auto *o = qobject_cast<TOwnObjectCard *>(d);
            ASSERT_NE(o, nullptr);
            // What the card's opening read met the outage too.
            opening = TakeSaid(ui);
            o->Tel1->setText(tel);
            o->cena->setValue(64000);
            TriedAgain(name);
            QTest::mouseClick(o->bbSave, Qt::LeftButton);
            duringOutage = TakeSaid(ui);
            triedByTheProgram = dbwatch::Count().connections - before.connections;
            link.drop(false);
            back = AnswersAgain(name);
            ClickAndRefresh(b);
            listAfterwards = TakeSaid(ui);
            rowsAfterwards = b->q2->rowCount();
            QTest::mouseClick(o->bbSave, Qt::LeftButton);
            afterwards = TakeSaid(ui);
        });
        EXPECT_EQ(triedByTheProgram, 0u) << "an action tried the network during the outage";
        EXPECT_LE(opening.size(), 1) << opening.join(QLatin1Char('|')).toStdString();
        for (const QString &text : opening)
            EXPECT_TRUE(text.startsWith(kNotAnswering)) << text.toStdString();
        ASSERT_EQ(duringOutage.size(), 1) << duringOutage.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(duringOutage.first().startsWith(kNotAnswering)) << duringOutage.first().toStdString();
        ASSERT_TRUE(back) << "the server was not found again once the link was back";
        EXPECT_TRUE(listAfterwards.isEmpty()) << listAfterwards.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(rowsAfterwards, 1);
        EXPECT_TRUE(afterwards.isEmpty()) << afterwards.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(Stored(dm1->inData, QStringLiteral("select count(*) from PRODAZHA where TEL1=?"), {tel}),
                  QStringLiteral("1"));
        b->close();
    }
    ResetGlobals();

    // --- a program started while the link is down ---------------------------------------
    FakeService fake;
    fake.route("/inet_info/user_info_gorod.php", QStringLiteral("Московская обл.;Москва"));
    fake.route("/inet_info/user_info_metro.php", QStringLiteral("Арбатская\r\n"));
    fake.route("/inet_info/agentstvo/an_user_id_oblako.php", QStringLiteral("101"));
    {
        QFile ini(served.dir + QStringLiteral("velmora.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Data]\npath=%1\ndbpassword=%2\nServerUrl=%3\n[Key]\nidPortfel=7\n")
                      .arg(name, served.server.password, fake.url())
                      .toUtf8());
    }
    ProgramFile = served.dir + QStringLiteral("velmora");
    ProgramPath = served.dir;
    ScriptedSeams ui;
    TMainForm *form = nullptr;
    const auto end = qScopeGuard([&form] {
        delete form;
        MainForm = nullptr;
        delete dm1;
        dm1 = nullptr;
        ResetGlobals();
    });
    QString why;
    ASSERT_TRUE(link.drop(true, &why)) << why.toStdString();
    dm1 = new Tdm1;
    MainForm = form = new TMainForm;
    form->show();
    while (!form->GateOpen() || !form->StartupDone())
        QTest::qWait(20);
    ASSERT_TRUE(form->DatabaseFailed);
    QStringList said = TakeSaid(ui);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Не удалось открыть базу данных ") + name)) << said.first().toStdString();

    // Each action meanwhile says why at once, and opens no window.
    const dbwatch::Counts before = dbwatch::Count();
    QToolButton *showings = form->button(QStringLiteral("sbPokaziVstrechi"));
    ASSERT_NE(showings, nullptr);
    for (int i = 0; i < 2; ++i) {
        TriedAgain(name);
        QTest::mouseClick(showings, Qt::LeftButton);
        said = TakeSaid(ui);
        ASSERT_EQ(said.size(), 1) << i << ": " << said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(said.first().startsWith(QStringLiteral("Не удалось открыть базу данных ") + name)) << said.first().toStdString();
        EXPECT_TRUE(said.first().contains(kNotAnswering)) << said.first().toStdString();
        EXPECT_EQ(fPokaziOP, nullptr);
    }
    EXPECT_EQ(dbwatch::Count().connections, before.connections) << "an action tried the network during the outage";

    // The link back: the first action opens the database as the start would.
    ASSERT_TRUE(link.drop(false, &why)) << why.toStdString();
    ASSERT_TRUE(AnswersAgain(name)) << "the server was not found again once the link was back";
    QTest::mouseClick(showings, Qt::LeftButton);
    said = TakeSaid(ui);
    EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(form->DatabaseFailed);
    EXPECT_TRUE(dm1->Connected());
    EXPECT_NE(fPokaziOP, nullptr);
}

TEST(LostConnectionOutage, EveryActionAfterTheFirstBoxIsAnsweredAtOnceAndWorkGoesOnWhenTheLinkIsBack)
{
    OWNNET_RUN_CHILD(QStringLiteral("LostConnectionOutageChild.Run"), kOutageChildVariable, QStringLiteral("1"));
}
