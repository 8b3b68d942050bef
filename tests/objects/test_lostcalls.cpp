// Calls under way on a served database when its server or the link to it
// stops answering right after an answer, when one connection stalls while
// new ones pass, when a statement runs long on a server at work, and when a
// connection is reset: each call is given up at the limit or waited for as
// the watch's rule says, and the agent's next action works.
#include "lost_fixture.h"
#include "app/checknote.h"
#include "companion/storecards.h"
#include "platform/watchsocket.h"
#include "support/typed_numbers.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString kDidNotAnswer = QStringLiteral("Сервер базы данных не ответил за 2 с");
const QString kNotAnswering = QStringLiteral("Сервер базы данных не отвечает");

// The watch's limits short, so that each case waits seconds: the limit 2 s,
// a call watched once it waited 0.3 s.
class LostConnectionCalls : public LostConnectionLink {
protected:
    void SetUp() override
    {
        LostConnectionLink::SetUp();
        keepMoment = dbwatch::MomentMs;
        pagecache::ConnectLimitSeconds = 2;
        dbwatch::MomentMs = 300;
    }
    void TearDown() override
    {
        watchsocket::SetUnacknowledgedForTests({});
        dbwatch::testing::BeforeCommit = nullptr;
        if (const qint64 pid = served.server.server ? served.server.server->pid() : 0)
            ::kill(pid_t(pid), SIGCONT);
        dbwatch::MomentMs = keepMoment;
        LostConnectionLink::TearDown();
    }

    QString name() const { return relay->host() + QLatin1Char(':') + served.file; }
    // Once the server answers the watch's trial again, the next action is
    // tried on it: waited for as long as it takes.
    void answersAgain()
    {
        while (dbwatch::Silent(name()))
            QTest::qWait(50);
    }
    QStringList takeSaid()
    {
        const QStringList said = ui->messageTexts();
        ui->messages.clear();
        return said;
    }

    // How the server stops answering, and how that ends.
    enum class Stop { LinkHeld, ServerFrozen, AnswersHeldAfterTheCommit };
    void stop(Stop how)
    {
        if (how == Stop::LinkHeld)
            relay->hold();
        else if (how == Stop::ServerFrozen)
            ASSERT_EQ(::kill(pid_t(served.server.server->pid()), SIGSTOP), 0);
    }
    void resume()
    {
        relay->release();
        ::kill(pid_t(served.server.server->pid()), SIGCONT);
    }

    int keepMoment = 1000;
};

const char *StopName(int how)
{
    static const char *const names[] = {"the link held", "the server frozen",
                                        "the answers held once the commit went through"};
    return names[how];
}

} // namespace

// A read sent moments after an answer (no question before it): with the
// link held, and with the server frozen, it ends at the limit with its box,
// not when the link or the server is back; the next action is answered at
// once; the first action once the server answers again works. The numbers
// typed meanwhile into a store card (the store reached straight, not through
// the relay) and a client card: the store's look-up waits the limit, the
// client's is answered at once, and each card's note says it in the
// program's words, not the watch's.
TEST_F(LostConnectionCalls, AReadRightAfterAnAnswerEndsAtTheLimitAndTheFirstActionAfterWorks)
{
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    serveStore(served.server.host);
    ASSERT_FALSE(HasFatalFailure());
    auto client = std::make_unique<TfClient>();
    auto flat = std::make_unique<TfKvartiraVidozov>();
    RunDispatched([&] {
        client->show();
        flat->FormShow();
        flat->show();
    });
    ASSERT_TRUE(takeSaid().isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    QStringList notes;
    for (const Stop how : {Stop::LinkHeld, Stop::ServerFrozen}) {
        SCOPED_TRACE(StopName(int(how)));
        clickAndRefresh(b);
        ASSERT_TRUE(takeSaid().isEmpty());
        QStringList first, next;
        quint64 waited = 0, firstGivenUp = 0;
        bool rescued = false;
        {
            stop(how);
            Rescue rescue([this] { resume(); });
            const quint64 givenUp = dbwatch::Count().waitsWithoutAnswer;
            clickAndRefresh(b);
            first = takeSaid();
            rescued = rescue.fired();
            waited = dbwatch::Count().waitsWithoutAnswer;
            firstGivenUp = waited - givenUp;
            clickAndRefresh(b);
            next = takeSaid();
            waited = dbwatch::Count().waitsWithoutAnswer - waited;
            if (how == Stop::ServerFrozen) {
                QTest::keyClicks(flat->Tel1, QStringLiteral("0501112233"));
                WaitForRest(flat->NumbersCheck);
                QTest::keyClicks(client->Tel1, QStringLiteral("0501112233"));
                WaitForRest(client->NumbersCheck);
                notes = QStringList{flat->lbDublFailed->text(), client->lbDublFailed->text()};
            }
        }
        EXPECT_FALSE(rescued) << "the read waited for the server to come back";
        EXPECT_EQ(firstGivenUp, 1u) << "the read was not given up at the limit";
        ASSERT_EQ(first.size(), 1) << first.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(first.first().startsWith(kDidNotAnswer)) << first.first().toStdString();
        ASSERT_EQ(next.size(), 1) << next.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(next.first().startsWith(kNotAnswering)) << next.first().toStdString();
        EXPECT_EQ(waited, 0u) << "the next action waited for the server again";
        resume();
        answersAgain();
        clickAndRefresh(b);
        EXPECT_TRUE(takeSaid().isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(b->q2->rowCount(), 1);
    }
    const QString what = QStringLiteral("Телефоны не проверены на дубли: ");
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[0].startsWith(what + kDidNotAnswer)) << notes[0].toStdString();
    EXPECT_TRUE(notes[1].startsWith(what + kNotAnswering)) << notes[1].toStdString();
    for (const QString &note : notes)
        EXPECT_FALSE(note.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << note.toStdString();
    b->close();
}

// A new object's "Сохранить" on the card's own connection, which answered
// just before: with the link held, with the server frozen, and with the
// answers held once its commit went through, the save ends at the limit with
// its box and the card keeps the agent's edit; the second "Сохранить" is
// answered at once; once the server answers again, a save writes the object
// once.
TEST_F(LostConnectionCalls, ACardsSaveRightAfterAnAnswerEndsAtTheLimitAndWritesOnceAfter)
{
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    RunDispatched([sale] { sale->show(); });
    for (const Stop how : {Stop::LinkHeld, Stop::ServerFrozen, Stop::AnswersHeldAfterTheCommit}) {
        SCOPED_TRACE(StopName(int(how)));
        const QString tel = QStringLiteral("050700000%1").arg(int(how));
        auto *c = new TfProdazhaAdd;
        c->eSRC->setText(sale->Tag());
        std::unique_ptr<QDialog> card(c);
        // The card's own connection, through the relay, as its save makes it.
        QString failed;
        const QString own = OpenCardsOwnConnection(c, &failed);
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        // The first commit of the save (set once the card shows: its
        // showing reads commit too).
        bool armed = false;
        dbwatch::testing::BeforeCommit = [&] {
            if (std::exchange(armed, false))
                relay->holdAnswers();
        };
        QStringList first, second, after;
        bool rescued = false;
        quint64 waited = 0, firstGivenUp = 0;
        const int result = RunCard(*ui, card.get(), [&](QDialog *d) {
            auto *o = qobject_cast<TOwnObjectCard *>(d);
            ASSERT_NE(o, nullptr);
            o->Tel1->setText(tel);
            o->cena->setValue(64000);
            {
                // An answer on it moments before.
                QSqlQuery q(QSqlDatabase::database(own, false));
                ASSERT_TRUE(q.exec(QStringLiteral("select 1 from RDB$DATABASE")) && q.next()) << q.lastError().text().toStdString();
            }
            stop(how);
            armed = how == Stop::AnswersHeldAfterTheCommit;
            Rescue rescue([this] { resume(); });
            const quint64 givenUp = dbwatch::Count().waitsWithoutAnswer;
            QTest::mouseClick(o->bbSave, Qt::LeftButton);
            first = takeSaid();
            rescued = rescue.fired();
            waited = dbwatch::Count().waitsWithoutAnswer;
            firstGivenUp = waited - givenUp;
            QTest::mouseClick(o->bbSave, Qt::LeftButton);
            second = takeSaid();
            waited = dbwatch::Count().waitsWithoutAnswer - waited;
            resume();
            answersAgain();
            QTest::mouseClick(o->bbSave, Qt::LeftButton);
            after = takeSaid();
        });
        dbwatch::testing::BeforeCommit = nullptr;
        EXPECT_FALSE(rescued) << "the save waited for the server to come back";
        EXPECT_EQ(firstGivenUp, 1u) << "the save was not given up at the limit";
        ASSERT_EQ(first.size(), 1) << first.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(first.first().startsWith(kDidNotAnswer)) << first.first().toStdString();
        ASSERT_EQ(second.size(), 1) << second.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(second.first().startsWith(kNotAnswering)) << second.first().toStdString();
        EXPECT_EQ(waited, 0u) << "the second save waited for the server again";
        EXPECT_TRUE(after.isEmpty()) << after.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(Stored(dm1->inData, QStringLiteral("select count(*) from PRODAZHA where TEL1=?"), {tel}),
                  QStringLiteral("1"));
    }
    sale->close();
}

// One connection stalls three seconds (a retransmission on a lossy link)
// as the card's save commits on it, while new connections pass: the commit
// waits, past the limit, and goes through; nothing is let go, and nothing is
// said.
TEST_F(LostConnectionCalls, AConnectionStalledWhileNewOnesPassIsWaitedForAndItsSaveCommits)
{
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    RunDispatched([sale] { sale->show(); });
    auto *c = new TfProdazhaAdd;
    c->eSRC->setText(sale->Tag());
    std::unique_ptr<QDialog> card(c);
    QString failed;
    OpenCardsOwnConnection(c, &failed);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    const dbwatch::Counts before = dbwatch::Count();
    QStringList said;
    const int result = RunCard(*ui, card.get(), [&](QDialog *d) {
        auto *o = qobject_cast<TOwnObjectCard *>(d);
        ASSERT_NE(o, nullptr);
        o->Tel1->setText(QStringLiteral("0503030303"));
        o->cena->setValue(33000);
        // The save's commit stalls, past the limit: released from another
        // thread three seconds on.
        std::thread later;
        bool armed = true;
        dbwatch::testing::BeforeCommit = [&] {
            if (!std::exchange(armed, false))
                return;
            relay->holdOpen();
            later = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                relay->release();
            });
        };
        QTest::mouseClick(o->bbSave, Qt::LeftButton);
        dbwatch::testing::BeforeCommit = nullptr;
        if (later.joinable())
            later.join();
        EXPECT_FALSE(armed) << "the save committed nothing";
        said = takeSaid();
    });
    const dbwatch::Counts after = dbwatch::Count();
    EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(after.letGo, before.letGo);
    EXPECT_EQ(after.waitsWithoutAnswer, before.waitsWithoutAnswer);
    // New attachments were tried beside it, and answered.
    EXPECT_GT(after.trials, before.trials);
    EXPECT_EQ(Stored(dm1->inData, QStringLiteral("select count(*) from PRODAZHA where TEL1='0503030303'")),
              QStringLiteral("1"));
    sale->close();
}

// A card's save whose commit is sent on a connection found dead (its server
// answers new attachments; its request goes unacknowledged) is said as
// lost, and the commit itself waits in the link. The next save finds no row
// and writes it; the link then passes the old commit on: the server ended
// that attachment before the next save asked, so the row is there once.
TEST_F(LostConnectionCalls, ACommitLeftOnADeadPathNeverLandsAfterTheNextSaveWroteTheRow)
{
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    RunDispatched([sale] { sale->show(); });
    auto *c = new TfProdazhaAdd;
    c->eSRC->setText(sale->Tag());
    std::unique_ptr<QDialog> card(c);
    // The card's own connection through a link of its own; the list's
    // through the other.
    Relay link(served.server.server->port());
    ASSERT_GT(link.port(), 0);
    const QString cardName = link.host() + QLatin1Char(':') + served.file;
    QString failed;
    const QString own = OpenCardsOwnConnection(c, &failed, cardName);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    // Its number on the server.
    const qint64 cardsId = ConnectionNumber(QSqlDatabase::database(own, false));
    QSqlDatabase::database(own, false).commit();
    ASSERT_GT(cardsId, 0);
    const QString tel = QStringLiteral("0504040404");
    // The first commit of the save (set once the card shows: its showing
    // reads commit too): the card's connection then holds what it is sent
    // and says its request unacknowledged for a minute; new ones pass.
    bool armed = false;
    dbwatch::testing::BeforeCommit = [&] {
        if (std::exchange(armed, false)) {
            link.holdOpen();
            watchsocket::SetUnacknowledgedForTests([](int) { return qint64(60000); });
        }
    };
    QStringList first, second;
    bool left = false;
    bool rescued = false;
    const dbwatch::Counts before = dbwatch::Count();
    const int result = RunCard(*ui, card.get(), [&](QDialog *d) {
        auto *o = qobject_cast<TOwnObjectCard *>(d);
        ASSERT_NE(o, nullptr);
        o->Tel1->setText(tel);
        o->cena->setValue(44000);
        armed = true;
        {
            Rescue rescue([&link] { link.release(); });
            QTest::mouseClick(o->bbSave, Qt::LeftButton);
            rescued = rescue.fired();
        }
        first = takeSaid();
        watchsocket::SetUnacknowledgedForTests({});
        left = NotedAsLeft(cardName, cardsId, before);
        // Made again through its own link (the program makes it again under
        // the one name of its database, here the list's).
        OpenCardsOwnConnection(c, &failed, cardName);
        QTest::mouseClick(o->bbSave, Qt::LeftButton);
        second = takeSaid();
    });
    dbwatch::testing::BeforeCommit = nullptr;
    EXPECT_FALSE(rescued) << "the save waited for the held link";
    EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
    EXPECT_EQ(dbwatch::Count().deadPaths, before.deadPaths + 1);
    ASSERT_EQ(first.size(), 1) << first.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(first.first().startsWith(kLost)) << first.first().toStdString();
    EXPECT_TRUE(second.isEmpty()) << second.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(result, QDialog::Accepted);
    // The card's attachment let go, by its number on the server: noted, or
    // already ended there in the background.
    EXPECT_TRUE(left) << "the card's connection let go was not noted by its number";
    // The link passes on what it held; once the server no longer has that
    // attachment, whatever it was sent has been dealt with.
    link.release();
    // Looked at as long as it takes the server (a minute at the least: a net).
    bool gone = false;
    for (int i = 0; i < 600 && !gone; ++i) {
        gone = Stored(dm1->inData, QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID=?"),
                      {cardsId})
            == QStringLiteral("0");
        if (!gone)
            QTest::qWait(100);
    }
    ASSERT_TRUE(gone) << "the server kept the attachment the link held";
    EXPECT_EQ(Stored(dm1->inData, QStringLiteral("select count(*) from PRODAZHA where TEL1=?"), {tel}),
              QStringLiteral("1"));
    sale->close();
}

// A statement that runs three times the limit on a server at work runs to
// its end, the server taking the new attachments tried meanwhile for the
// first half, then refusing each (its password changed: a refusal is an
// answer too).
TEST_F(LostConnectionCalls, ALongStatementOnAnAnsweringServerRunsToItsEnd)
{
    const int ms = 3 * dbwatch::LimitMs();
    const QString database = name(), user = dm1->inData.userName(), password = dm1->inData.password();
    const dbwatch::Counts before = dbwatch::Count();
    QSqlQuery q(dm1->inData);
    const bool ran = q.exec(QStringLiteral("execute block returns (N integer) as\n"
                                           "declare variable T timestamp;\n"
                                           "begin\n"
                                           "  T = cast('now' as timestamp);\n"
                                           "  N = 0;\n"
                                           "  while (datediff(millisecond from T to cast('now' as timestamp)) < %1) do\n"
                                           "    N = N + 1;\n"
                                           "  suspend;\n"
                                           "end")
                                .arg(ms));
    EXPECT_TRUE(ran) << q.lastError().text().toStdString();
    // A colleague changes the password half-way through (the statement runs
    // as its row is fetched): the attachments open stay logged in.
    QString changed;
    std::thread colleague([&] {
        QThread::msleep(ms / 2);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("passwordChange"));
            db.setDatabaseName(database);
            db.setUserName(user);
            db.setPassword(password);
            if (!db.open()) {
                changed = db.lastError().text();
            } else {
                QSqlQuery change(db);
                if (!change.exec(QStringLiteral("alter user SYSDBA password 'Changed1'")))
                    changed = change.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("passwordChange"));
    });
    const bool fetched = ran && q.next();
    colleague.join();
    EXPECT_TRUE(changed.isEmpty()) << changed.toStdString();
    EXPECT_TRUE(fetched) << q.lastError().text().toStdString();
    const dbwatch::Counts after = dbwatch::Count();
    q.finish();
    // Put back on an attachment still logged in.
    QSqlQuery back(dm1->inData);
    EXPECT_TRUE(back.exec(QStringLiteral("alter user SYSDBA password '%1'").arg(served.server.password)))
        << back.lastError().text().toStdString();
    EXPECT_EQ(after.letGo, before.letGo);
    EXPECT_EQ(after.waitsWithoutAnswer, before.waitsWithoutAnswer);
    EXPECT_GT(after.trials, before.trials);
}

// Two statements sent together to a server that has just stopped answering
// (frozen), each through an entry of the client library that calls another
// of its entries: each is watched as one call, both are given up at the
// limit, and nothing the watch said in their place is taken for an answer
// of the server.
TEST_F(LostConnectionCalls, TwoCallsOnAFrozenServerAreBothGivenUpAtTheLimit)
{
    const QString database = name(), user = dm1->inData.userName(), password = dm1->inData.password();
    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;
    bool go = false;
    QString said[2];
    DbFault fault[2] = {DbFault::Other, DbFault::Other};
    bool ran[2] = {true, true};
    const auto work = [&](int i) {
        const QString connection = QStringLiteral("frozenServer%1").arg(i);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection);
            db.setDatabaseName(database);
            db.setUserName(user);
            db.setPassword(password);
            const bool opened = db.open();
            QSqlQuery q(db);
            // Prepared, and its transaction begun, while the server answers:
            // what waits is the execute.
            const bool prepared = opened && db.transaction()
                && q.prepare(QStringLiteral("update PRODAZHA set CENA = CENA where ID = ?"));
            q.addBindValue(7 + i);
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++ready;
                changed.notify_all();
                changed.wait(lock, [&] { return go; });
            }
            ran[i] = prepared && q.exec();
            // What the watch said of this thread's call, taken on it.
            const DbError e = DbErrorOf(q.lastError());
            fault[i] = e.fault();
            said[i] = prepared ? e.text()
                               : QStringLiteral("not prepared: ") + db.lastError().text() + q.lastError().text();
        }
        QSqlDatabase::removeDatabase(connection);
    };
    std::thread first(work, 0), second(work, 1);
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ready == 2; });
    }
    stop(Stop::ServerFrozen);
    // What the server said last comes well before the calls.
    QThread::msleep(100);
    const dbwatch::Counts before = dbwatch::Count();
    bool rescued = false;
    {
        Rescue rescue([this] { resume(); });
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        changed.notify_all();
        first.join();
        second.join();
        rescued = rescue.fired();
    }
    const dbwatch::Counts after = dbwatch::Count();
    resume();
    EXPECT_FALSE(rescued) << "a call waited for the server to come back";
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(ran[i]) << i;
        EXPECT_EQ(fault[i], DbFault::DidNotAnswer) << said[i].toStdString();
        EXPECT_TRUE(said[i].startsWith(kDidNotAnswer)) << said[i].toStdString();
    }
    EXPECT_EQ(after.waitsWithoutAnswer, before.waitsWithoutAnswer + 2);
    EXPECT_EQ(after.answers, before.answers) << "an answer was noted while the server was frozen";
    answersAgain();
}

// A connection reset (a cut link, a server's crash) is a closed connection:
// made again before the next action, which works with no box.
TEST_F(LostConnectionCalls, AResetConnectionIsMadeAgainBeforeTheNextAction)
{
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    for (const bool idle : {false, true}) {
        SCOPED_TRACE(idle ? "after a quiet spell" : "right after an answer");
        clickAndRefresh(b);
        ASSERT_TRUE(takeSaid().isEmpty());
        relay->cut();
        if (idle)
            quiet();
        clickAndRefresh(b);
        EXPECT_TRUE(takeSaid().isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(b->q2->rowCount(), 1);
    }
    b->close();
}

// A connection whose request goes unacknowledged past the limit (its path
// is dead: the kernel's record of the socket says so) while the server
// answers new attachments is let go: the action under way says the
// connection was lost, and the next one works on a new attachment.
TEST_F(LostConnectionCalls, AConnectionWhoseRequestGoesUnacknowledgedIsLetGoAndTheNextActionWorks)
{
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    clickAndRefresh(b);
    ASSERT_TRUE(takeSaid().isEmpty());
    // The connections open now hold what they are sent, and their socket
    // says the request has gone unacknowledged for a minute; new ones pass.
    relay->holdOpen();
    watchsocket::SetUnacknowledgedForTests([](int) { return qint64(60000); });
    const dbwatch::Counts before = dbwatch::Count();
    QStringList said;
    bool rescued = false;
    {
        Rescue rescue([this] { relay->release(); });
        clickAndRefresh(b);
        said = takeSaid();
        rescued = rescue.fired();
    }
    watchsocket::SetUnacknowledgedForTests({});
    const dbwatch::Counts after = dbwatch::Count();
    EXPECT_FALSE(rescued) << "the read waited for the stalled connection";
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(kLost)) << said.first().toStdString();
    EXPECT_EQ(after.deadPaths, before.deadPaths + 1);
    EXPECT_EQ(after.waitsWithoutAnswer, before.waitsWithoutAnswer);
    clickAndRefresh(b);
    EXPECT_TRUE(takeSaid().isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(b->q2->rowCount(), 1);
    relay->release();
    b->close();
}

namespace {
constexpr const char *kEndChildVariable = "VELMORA_LOSTCALLS_END_CHILD";
}

// The other program of the test below (the end of a program is once a
// process): three attachments, one busy with a statement of another thread
// on a server that answers, one to a server behind a held link, and one
// whose connection holds what it is sent while new connections pass (its
// request acknowledged, its answer never coming). The end lets go of the
// second at once and of the third at the limit; the first's statement,
// shorter than the limit, runs to its end.
TEST(LostConnectionEndChild, Run)
{
    const QStringList task = qEnvironmentVariable(kEndChildVariable).split(QLatin1Char('|'));
    if (task.size() != 4)
        GTEST_SKIP() << "started by the test of the end only";
    const QString host = task[0], file = task[1], password = task[2];
    pagecache::ConnectLimitSeconds = 4;
    dbwatch::MomentMs = 300;
    Relay relay(task[3].toInt()), stall(task[3].toInt());
    ASSERT_GT(relay.port(), 0);
    ASSERT_GT(stall.port(), 0);
    const auto open = [&](const QString &name, const QString &server) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        db.setDatabaseName(server + QLatin1Char(':') + file);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(password);
        return db.open();
    };
    ASSERT_TRUE(open(QStringLiteral("held"), relay.host()));
    ASSERT_TRUE(open(QStringLiteral("stalled"), stall.host()));
    std::atomic<bool> began{false};
    bool ran = false;
    QString why;
    std::thread busy([&] {
        // A connection belongs to the thread that made it.
        if (!open(QStringLiteral("busy"), host)) {
            why = QStringLiteral("not opened");
            began = true;
            return;
        }
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("busy"), false));
        began = true;
        ran = q.exec(QStringLiteral("execute block returns (N integer) as\n"
                                    "declare variable T timestamp;\n"
                                    "begin\n"
                                    "  T = cast('now' as timestamp);\n"
                                    "  N = 0;\n"
                                    "  while (datediff(millisecond from T to cast('now' as timestamp)) < 2000) do\n"
                                    "    N = N + 1;\n"
                                    "  suspend;\n"
                                    "end"))
              && q.next();
        why = q.lastError().text();
    });
    while (!began)
        QThread::msleep(10);
    QThread::msleep(300);
    relay.hold();
    stall.holdOpen();
    const dbwatch::Counts before = dbwatch::Count();
    bool clean = true, rescued = false;
    {
        // Should the end wait for the stalled connection, the link lets it
        // go long after.
        Rescue rescue([&] {
            relay.release();
            stall.release();
        });
        clean = dbwatch::Ending(1000);
        rescued = rescue.fired();
    }
    busy.join();
    EXPECT_FALSE(rescued) << "the end waited for the connection whose answer never came";
    EXPECT_FALSE(clean);
    EXPECT_EQ(dbwatch::Count().letGo, before.letGo + 2);
    EXPECT_TRUE(ran) << why.toStdString();
    relay.release();
    stall.release();
}

TEST_F(LostConnectionCalls, TheEndLetsGoOnlyOfWhatItsServerDoesNotAnswer)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kEndChildVariable),
               QStringList{served.server.host, served.file, served.server.password,
                           QString::number(served.server.server->port())}
                   .join(QLatin1Char('|')));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LostConnectionEndChild.Run")});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Waited for as long as it takes: it ends by itself.
    ASSERT_TRUE(child.waitForFinished(600000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.toStdString();
}

// An entry of the client library that calls another of its own entries
// (isc_dsql_execute calls isc_dsql_execute2) is one watched call: one wait
// under way, one answer of the server noted.
TEST_F(LostConnectionCalls, AnEntryThatCallsAnotherIsWatchedOnce)
{
    isc_db_handle db = fbattach::HandleOf(dm1->inData);
    ASSERT_NE(db, 0u);
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    ASSERT_EQ(isc_start_transaction(status, &tr, 1, &db, 0, nullptr), 0);
    ASSERT_EQ(isc_dsql_allocate_statement(status, &db, &stmt), 0);
    ASSERT_EQ(isc_dsql_prepare(status, &tr, &stmt, 0, "update PRODAZHA set CENA = CENA where ID = 7", 3, nullptr), 0);
    const dbwatch::Counts before = dbwatch::Count();
    EXPECT_EQ(isc_dsql_execute(status, &tr, &stmt, 3, nullptr), 0);
    const dbwatch::Counts after = dbwatch::Count();
    EXPECT_EQ(after.calls - before.calls, 1u);
    EXPECT_EQ(after.answers - before.answers, 1u);
    isc_dsql_free_statement(status, &stmt, DSQL_drop);
    isc_rollback_transaction(status, &tr);
}

// What the watch heard of each failed call reaches the box in the program's
// head for it, and below that the client library's own words, never English
// of the program's own: a read given up at the limit, the next one answered
// at once while the server is held silent, a connection lost while the
// server answers, a database shut down by its administrator, and a card's
// new connection to a server whose computer refuses it.
TEST_F(LostConnectionCalls, EachVerdictIsSaidInItsHeadWithTheLibrarysWordsBelow)
{
    const auto online = qScopeGuard([this] { RunGfix(served, {QStringLiteral("-online")}); });
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    const QString caption = QStringLiteral("Текст ошибки для службы поддержки:");
    // The boxes an action said.
    const auto refresh = [this, b] {
        clickAndRefresh(b);
        return takeSaid();
    };
    // A new object's card saved: its own connection is made then.
    const auto saveNewCard = [this, b] {
        auto *c = new TfProdazhaAdd;
        c->eSRC->setText(b->Tag());
        std::unique_ptr<QDialog> card(c);
        QStringList said;
        RunCard(*ui, card.get(), [this, &said](QDialog *d) {
            auto *o = qobject_cast<TOwnObjectCard *>(d);
            ASSERT_NE(o, nullptr);
            o->Tel1->setText(QStringLiteral("0508080808"));
            ui->messages.clear();
            relay.reset();   // its port closed: nothing serves there
            QTest::mouseClick(o->bbSave, Qt::LeftButton);
            said = takeSaid();
        });
        return said;
    };
    const auto shutDown = [this] { ASSERT_EQ(ShutDownAndWait(served, dm1->inData), QString()); };
    const struct {
        const char *what;
        QString head;
        std::function<void()> before;   // what befalls the link or the server
        std::function<QStringList()> act;   // the agent's action, and the boxes it said
        std::function<void()> after;    // the server answers again
    } cases[] = {
        {"a read given up at the limit", kDidNotAnswer, [this] { stop(Stop::LinkHeld); }, refresh, {}},
        {"a read while the server is held silent", kNotAnswering, {}, refresh,
         [this] {
             resume();
             answersAgain();
         }},
        {"a connection lost while the server answers", kLost,
         [this] {
             relay->holdOpen();
             watchsocket::SetUnacknowledgedForTests([](int) { return qint64(60000); });
         },
         refresh,
         [this] {
             watchsocket::SetUnacknowledgedForTests({});
             relay->release();
         }},
        {"a database shut down", QStringLiteral("База данных отключена на сервере администратором"), shutDown, refresh,
         [this] { ASSERT_EQ(RunGfix(served, {QStringLiteral("-online")}), QString()); }},
        {"a new connection that nothing serving there takes", kNotTaken, {}, saveNewCard, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The action after the last case's works on the server as it answers.
        refresh();
        ui->messages.clear();
        if (c.before)
            c.before();
        const QStringList said = c.act();
        if (c.after)
            c.after();
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
        const QString &text = said.first();
        EXPECT_TRUE(text.startsWith(c.head)) << text.toStdString();
        EXPECT_FALSE(HasProgramsOwnEnglish(text)) << text.toStdString();
        // Below the head: nothing, or the support service's part alone.
        const QString below = text.mid(text.indexOf(QStringLiteral("\n\n")) + 2);
        EXPECT_TRUE(!text.contains(QStringLiteral("\n\n")) || below.startsWith(caption)) << text.toStdString();
    }
    b->close();
}
