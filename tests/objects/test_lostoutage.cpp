// A real outage between the agent's program and its server: the program in
// a network namespace of the test's own, the server beyond a link whose
// queues drop every packet both ways (no reset, no answer, nothing
// refused), named by its address or by a host name that a name server
// beside the program gives, with the program's own limit (10 s, longer
// than the system takes to give up a connection attempt or a connection
// over that link) and a short one. The first action that meets it says
// within the limit that the server does not answer; every later action, a
// card's save among them, is answered at once, and nothing of the
// program's own tries the network meanwhile; once the link is back, work
// goes on with no box and the card's save writes its row once. A program
// started while the link is down answers each action after its first box at
// once, and opens the database at the first action after the link's return.
#include "lost_fixture.h"

#include "app/dbnet.h"
#include "app/mainform.h"
#include "clients/pokazi.h"
#include "support/colleague.h"
#include "support/fake_service.h"
#include "support/loop_gap.h"
#include "support/name_server.h"
#include "support/own_link.h"
#include "support/own_network.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

constexpr const char *kOutageChildVariable = "VELMORA_OUTAGE_CHILD";
const QString kNotAnswering = QStringLiteral("Сервер базы данных не отвечает");
// The name the name server beside the program gives the far end of the link.
const QString kServerName = QStringLiteral("dbserver.agency.test");
constexpr const char *kNameServerAddress = "192.0.2.53";

// How soon after the link's return what the program let go is ended on the
// server (the trial that gets through ends it first), however busy the
// machine: a server's own keepalive takes two hours, a connection's close
// resent over the link back takes tens of seconds.
constexpr qint64 kSoonMs = 8000;

// How long an action that meets the outage after its first box may take:
// answered at once (a few tenths of a second), where a wait on the network
// takes seconds.
constexpr qint64 kAtOnceMs = 2000;

struct OutageCase {
    const char *what;
    int limit;        // the watch's limit, in s
    bool byName;      // the server named by a host name
    bool card;        // a new object's card saved through the outage
    bool start;       // a program started while the link is down
};
const OutageCase kCases[] = {
    {"the program's own limit, the server named by its address", 10, false, true, false},
    {"the program's own limit, the server named by a host name", 10, true, false, true},
    {"a short limit, the server named by its address", 3, false, false, true},
    {"a short limit, the server named by a host name", 3, true, true, false},
};

// The longest the window may go without turning its event loop while keys
// come: a key typed is on screen at once.
constexpr qint64 kAnsweringMs = 300;

// Keys typed into fields, one every 30 ms, posted from a thread of their
// own as the window system delivers typing, whether or not the window kept
// up (each one an action of the agent, through the program's dispatcher),
// then the fields' own rest (a number's look-up) let pass.
struct Typing {
    qint64 largestGapMs = 0;   // the event loop's longest stop meanwhile
    quint64 attaches = 0;      // new connections the program asked for meanwhile
};
Typing TypeSpaced(const QList<QPair<QWidget *, QString>> &fields)
{
    QList<QPair<QPointer<QWidget>, QChar>> keys;
    for (const auto &[field, text] : fields)
        for (const QChar c : text)
            keys.append({field, c});
    const quint64 attaches = dbwatch::Count().attaches;
    LoopGap gap;
    gap.start();
    std::atomic<bool> done{false};
    std::thread typist([&keys, &done] {
        for (const auto &[field, c] : keys) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
        }
        done = true;
    });
    while (!done)
        QTest::qWait(10);
    typist.join();
    QTest::qWait(1000);
    gap.stop();
    return {gap.largestMs(), dbwatch::Count().attaches - attaches};
}

QStringList TakeSaid(ScriptedSeams &ui)
{
    const QStringList said = ui.messageTexts();
    ui.messages.clear();
    return said;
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

// One case of the outage (kCases), on a server of the child's own beyond the link.
void Outage(const OutageCase &c, OwnLink &link, ServedProgramFolder &served, const QString &name)
{
    pagecache::ConnectLimitSeconds = c.limit;
    const QString didNotAnswer = QStringLiteral("Сервер базы данных не ответил за %1 с").arg(c.limit);
    const auto passAgain = qScopeGuard([&link] { link.drop(false); });

    // --- an open program: its list and a card ---------------------------------------
    {
        ScriptedSeams ui;
        dm1 = new Tdm1;
        dm1->Password = served.server.password;
        // What the program lets go of is recorded in the agent's own folder
        // as the start arranges it.
        const QString record = AgentDataFolder() + QStringLiteral("attachments-let-go.txt");
        dbnet::KeepLetGo(AgentDataFolder());
        const auto end = qScopeGuard([] {
            delete fProdazhaOP;
            fProdazhaOP = nullptr;
            delete dm1;
            dm1 = nullptr;
            dbwatch::OnLeftChanged({});
        });
        try {
            dm1->Open(name);
        } catch (const DbError &e) {
            FAIL() << e.text().toStdString();
        }
        {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("delete from PRODAZHA"));
            Exec(q, QStringLiteral("insert into PRODAZHA (ID, TEL1, CENA, KONTAKT, ULICA, DATEINP) "
                                   "values (7, '0501112233', 70000, 'Анна', 'Садовая', current_timestamp)"));
        }
        TOwnBrowser *b = fProdazhaOP = new TfProdazhaOP;
        RunDispatched([b] { b->show(); });
        ASSERT_EQ(b->q2->rowCount(), 1);
        ClickAndRefresh(b);
        ASSERT_TRUE(TakeSaid(ui).isEmpty());
        // The shared transaction holds a change of the object, not committed.
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("update PRODAZHA set CENA = 71000 where ID = 7"));
        dm1->qTemp.finish();

        // The link drops everything; the list stays quiet a while (its next
        // action asks the server first). The next read is said within the
        // limit, not when the link is back.
        QString why;
        ASSERT_TRUE(link.drop(true, &why)) << why.toStdString();
        QTest::qWait(dbwatch::QuietMs + 500);
        const dbwatch::Counts before = dbwatch::Count();
        QStringList first;
        bool rescued = false;
        qint64 firstMs = 0;
        {
            Rescue rescue([&link] { link.drop(false); });
            QElapsedTimer clock;
            clock.start();
            ClickAndRefresh(b);
            firstMs = clock.elapsed();
            first = TakeSaid(ui);
            rescued = rescue.fired();
        }
        ASSERT_FALSE(rescued) << "the read waited for the link to come back";
        EXPECT_EQ(dbwatch::Count().waitsWithoutAnswer, before.waitsWithoutAnswer + 1);
        ASSERT_EQ(first.size(), 1) << first.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(first.first().startsWith(didNotAnswer)) << first.first().toStdString();
        EXPECT_LE(firstMs, qint64(c.limit) * 1000 + kAtOnceMs) << "the first action took longer than the limit";

        // The next two actions: answered at once, the network not tried by
        // them (the watch's trials try it in the background).
        for (int i = 0; i < 2; ++i) {
            TriedAgain(name);
            QElapsedTimer clock;
            clock.start();
            ClickAndRefresh(b);
            const qint64 ms = clock.elapsed();
            const QStringList said = TakeSaid(ui);
            ASSERT_EQ(said.size(), 1) << i << ": " << said.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(said.first().startsWith(kNotAnswering)) << said.first().toStdString();
            EXPECT_LT(ms, kAtOnceMs) << i << ": the action waited on the network";
        }
        EXPECT_TRUE(dbwatch::Silent(name));
        EXPECT_EQ(dbwatch::Count().connections, before.connections) << "an action tried the network during the outage";
        // What was let go lives on on the server meanwhile (its change of
        // the object locked), as far as it knows.
        const std::vector<qint64> left = dbwatch::LeftOnServer(name);
        EXPECT_FALSE(left.empty()) << "the attachment let go was not noted by its number";
        {
            // What a program killed now would leave for its next start.
            QFile f(record);
            const QString recorded = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            // Each by its mark: its number, its start, this process, its
            // address and the database's creation, the database last.
            const QRegularExpression line(QStringLiteral("^attachment (\\d+) \\S+ %1 \\S+ \\S+ %2$")
                                              .arg(QCoreApplication::applicationPid())
                                              .arg(QRegularExpression::escape(name)),
                                          QRegularExpression::MultilineOption);
            QList<qint64> ids;
            for (auto it = line.globalMatch(recorded); it.hasNext();)
                ids << it.next().captured(1).toLongLong();
            for (const qint64 id : left)
                EXPECT_TRUE(ids.contains(id)) << id << " is not in the record: " << recorded.toStdString();
        }

        if (!c.card) {
            // The link back: the next action works, with no box; within
            // seconds nothing the program let go stays on the server, and
            // another attachment (straight to the server) writes the object
            // without waiting for it.
            link.drop(false);
            ASSERT_TRUE(AnswersAgain(name)) << "the server was not found again once the link was back";
            ClickAndRefresh(b);
            const QStringList said = TakeSaid(ui);
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(b->q2->rowCount(), 1);
            QSqlDatabase direct = QSqlDatabase::cloneDatabase(dm1->inData, QStringLiteral("outageDirect"));
            direct.setDatabaseName(served.server.host + QLatin1Char(':') + served.file);
            const auto forget = qScopeGuard([&direct] {
                direct = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("outageDirect"));
            });
            QString stays = QStringLiteral("(not looked at)");
            bool writes = false;
            QElapsedTimer clock;
            clock.start();
            do {
                Colleague colleague(direct);
                QSqlQuery q(colleague.db());
                stays.clear();
                for (const qint64 id : left) {
                    if (q.prepare(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID=?")))
                        q.addBindValue(id);
                    if (!q.exec() || !q.next() || q.value(0).toInt() != 0)
                        stays += QString::number(id) + QLatin1Char(' ');
                    q.finish();
                }
                writes = stays.isEmpty()
                    && colleague.writesAtOnce(QStringLiteral("update PRODAZHA set CENA = 72000 where ID = 7"));
                if (!writes)
                    QTest::qWait(200);
            } while (!writes && clock.elapsed() < kSoonMs);
            EXPECT_TRUE(stays.isEmpty()) << "still on the server: " << stays.toStdString();
            EXPECT_TRUE(writes) << "another attachment waited for what the program let go";
            // Nothing left to end: the record goes with it.
            for (clock.start(); QFile::exists(record) && clock.elapsed() < kSoonMs;)
                QTest::qWait(100);
            EXPECT_FALSE(QFile::exists(record)) << [&record] {
                QFile f(record);
                return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
            }();
        } else {
            // A new object's card, run as the program runs it: its
            // "Сохранить" during the outage is answered at once; once the
            // link is back, the list works with no box and the card's save
            // writes the object once.
            const QString tel = QStringLiteral("0507000007");
            auto *card = new TfProdazhaAdd;
            card->eSRC->setText(b->Tag());
            std::unique_ptr<QDialog> owned(card);
            QStringList opening, duringOutage, afterwards, listAfterwards, typingSaid, typed;
            Typing typing;
            bool back = false;
            int rowsAfterwards = 0;
            qint64 saveMs = 0;
            quint64 triedByTheProgram = 0;
            const int result = RunCard(ui, owned.get(), [&](QDialog *d) {
                auto *o = qobject_cast<TOwnObjectCard *>(d);
                ASSERT_NE(o, nullptr);
                // What the card's opening read met the outage too.
                opening = TakeSaid(ui);
                // Keys while the server is held silent, 30 ms apart as the
                // window system delivers typing: the window answers all
                // along, no key waits on the network or asks for a
                // connection, and none is lost.
                TriedAgain(name);
                typing = TypeSpaced({{o->komm, QStringLiteral("Светлая, с ремонтом")},
                                     {o->Tel2, QStringLiteral("0671234567")}});
                typed = {o->komm->toPlainText(), o->Tel2->text()};
                typingSaid = TakeSaid(ui);
                o->Tel2->clear();
                o->Tel1->setText(tel);
                o->cena->setValue(64000);
                TriedAgain(name);
                QElapsedTimer clock;
                clock.start();
                QTest::mouseClick(o->bbSave, Qt::LeftButton);
                saveMs = clock.elapsed();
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
            EXPECT_LT(typing.largestGapMs, kAnsweringMs) << "the window did not answer while keys came";
            EXPECT_EQ(typing.attaches, 0u) << "keys asked for a connection on the window's thread";
            EXPECT_EQ(typed, QStringList({QStringLiteral("Светлая, с ремонтом"), QStringLiteral("0671234567")}));
            EXPECT_TRUE(typingSaid.isEmpty()) << typingSaid.join(QLatin1Char('|')).toStdString();
            EXPECT_LE(opening.size(), 1) << opening.join(QLatin1Char('|')).toStdString();
            for (const QString &text : opening)
                EXPECT_TRUE(text.startsWith(kNotAnswering)) << text.toStdString();
            ASSERT_EQ(duringOutage.size(), 1) << duringOutage.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(duringOutage.first().startsWith(kNotAnswering)) << duringOutage.first().toStdString();
            EXPECT_LT(saveMs, kAtOnceMs) << "the save waited on the network";
            ASSERT_TRUE(back) << "the server was not found again once the link was back";
            EXPECT_TRUE(listAfterwards.isEmpty()) << listAfterwards.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(rowsAfterwards, 1);
            EXPECT_TRUE(afterwards.isEmpty()) << afterwards.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_EQ(Stored(dm1->inData, QStringLiteral("select count(*) from PRODAZHA where TEL1=?"), {tel}),
                      QStringLiteral("1"));
        }
        b->close();
    }
    ResetGlobals();
    if (!c.start)
        return;

    // --- a program started while the link is down ---------------------------------------
    FakeService fake;
    fake.routeTheStart();
    ASSERT_TRUE(served.writeIni(name, fake.url()));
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
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(showings, Qt::LeftButton);
        const qint64 ms = clock.elapsed();
        said = TakeSaid(ui);
        ASSERT_EQ(said.size(), 1) << i << ": " << said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(said.first().startsWith(QStringLiteral("Не удалось открыть базу данных ") + name)) << said.first().toStdString();
        EXPECT_TRUE(said.first().contains(kNotAnswering)) << said.first().toStdString();
        EXPECT_EQ(fPokaziOP, nullptr);
        EXPECT_LT(ms, kAtOnceMs) << i << ": the action waited on the network";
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

} // namespace

// The child of the test below, as root in a network namespace of its own:
// every case in turn, or the one its task names.
TEST(LostConnectionOutageChild, Run)
{
    const QString task = qEnvironmentVariable(kOutageChildVariable);
    if (task.isEmpty())
        GTEST_SKIP() << "started by the outage test only";
    // An agent's data folder of its own: the record of what was let go holds
    // this test's attachments alone, whatever the tests run before it in the
    // same program recorded there.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid()) << data.errorString().toStdString();
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    if (!ownnet::SetUp({QString::fromLatin1(kNameServerAddress) + QStringLiteral("/32")}, "127.0.0.1 localhost\n",
                       QStringLiteral("nameserver %1\noptions timeout:1 attempts:1\n").arg(QLatin1String(kNameServerAddress)).toUtf8()))
        return;
    OwnLink link;
    if (!link.unavailable().isEmpty()) {
        ownnet::NotHere(link.unavailable());
        return;
    }
    NameServer names(QString::fromLatin1(kNameServerAddress), {{kServerName, link.farAddress()}});
    if (!names.unavailable().isEmpty()) {
        ownnet::NotHere(names.unavailable());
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
    const int keepLimit = pagecache::ConnectLimitSeconds;
    const auto limitBack = qScopeGuard([keepLimit] { pagecache::ConnectLimitSeconds = keepLimit; });
    for (int i = 0; i < int(std::size(kCases)); ++i) {
        const OutageCase &c = kCases[i];
        if (task != QLatin1String("all") && task != QString::number(i))
            continue;
        SCOPED_TRACE(c.what);
        const QString host = c.byName ? kServerName + QLatin1Char('/') + QString::number(far.port()) : far.host();
        Outage(c, link, served, host + QLatin1Char(':') + served.file);
        if (c.byName)
            EXPECT_GT(names.queries(), 0) << "the name was never looked up";
    }
}

TEST(LostConnectionOutage, EveryActionAfterTheFirstBoxIsAnsweredAtOnceAndWorkGoesOnWhenTheLinkIsBack)
{
    OWNNET_RUN_CHILD(QStringLiteral("LostConnectionOutageChild.Run"), kOutageChildVariable, QStringLiteral("all"));
}
