#pragma once
// What the tests of a served database that goes away or stops answering
// share: the own-object browsers' fixture on a server of the test's own, the
// same behind a relay, and the ways they drive the program's windows.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/application.h"
#include "app/pagecache.h"
#include "clients/basketedit.h"
#include "clients/clientcard.h"
#include "clients/clientop.h"
#include "clients/clientreq.h"
#include "clients/clientsearch.h"
#include "companion/storedb.h"
#include "clients/pokazi.h"
#include "listings/adcard.h"
#include "listings/adcardspros.h"
#include "listings/adcardsutki.h"
#include "listings/adwindows.h"
#include "objects/ownbrowser.h"
#include "objects/owncards.h"
#include "phones/ring.h"
#include "platform/datagrid.h"
#include "support/colleague.h"
#include "support/relay.h"
#include "support/rescue.h"
#include "platform/dbwatch.h"
#include "support/dispatched.h"
#include "support/db_fixture.h"
#include "platform/seams.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <QFile>
#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>


namespace {

const QString kLost = QStringLiteral("Потеряна связь с базой данных");
// What an action that made a new connection says of a server whose computer
// refused it (the server stopped).
const QString kNotTaken = QStringLiteral("Сервер базы данных не принял соединение");


class LostConnection : public ::testing::Test {
protected:
    using Kind = ownquery::Kind;
    void SetUp() override
    {
        // A skip here does not keep the body from running once something
        // failed already, and the body takes the server as there: a test
        // that failed on its way to a server ends here.
        if (served.server.outcome == LocalServer::Outcome::NotStarted && !HasFailure())
            GTEST_SKIP() << served.server.reason().toStdString();
        ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
        ClearPreviousQueries();
        ui = std::make_unique<ScriptedSeams>();
        dm1 = new Tdm1;
        dm1->Password = served.server.password;
        try {
            dm1->Open(served.server.host + QLatin1Char(':') + served.file);
        } catch (const DbError &e) {
            FAIL() << e.text().toStdString();
        }
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("insert into PRODAZHA (ID, TEL1, CENA, KONTAKT, ULICA, DATEINP) "
                               "values (7, '0501112233', 70000, 'Анна', 'Садовая', current_timestamp)"));
        Exec(q, QStringLiteral("insert into ARENDA (ID, TEL1, CENA, ULICA, DATEINP) "
                               "values (8, '0504445566', 9000, 'Липовая', current_timestamp)"));
    }
    void TearDown() override
    {
        for (TOwnBrowser *b : std::initializer_list<TOwnBrowser *>{fProdazhaOP, fArendaOP})
            delete b;
        fProdazhaOP = nullptr;
        fArendaOP = nullptr;
        delete dm1;
        dm1 = nullptr;
        ui.reset();
        ResetGlobals();
    }

    // The one box an action said: the lost connection (or, for a new
    // connection, the server not taking it), in Russian, with the engine's
    // text below it. Taken, whatever was said, so that the next
    // action is judged on its own.
    void saidLostOnce(const char *action)
    {
        const QString texts = ui->messageTexts().join(QLatin1Char('|'));
        const QList<ShownMessage> said = std::exchange(ui->messages, {});
        ASSERT_EQ(said.size(), 1) << action << ": " << texts.toStdString();
        const QString &text = said.first().text;
        EXPECT_TRUE(text.startsWith(kLost) || text.startsWith(kNotTaken)) << action << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Текст ошибки для службы поддержки:"))) << action;
    }

    // The companion store (a copy of the template) served by the same
    // server, reached at host (the server's own, or a relay's): named
    // du_zavo in the program folder's aliases.ini, with the server's
    // password.
    void serveStore(const QString &host)
    {
        ProgramPath = InstallPath = served.dir;
        const QString storeFile = served.dir + QStringLiteral("Data/DU_ZAVO.GDB");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEMPLATE_STORE), storeFile));
        // The server's own account opens it, as tools/fbserver.sh --database gives it.
        const struct passwd *pw = ::getpwnam(served.server.server->user().toLocal8Bit().constData());
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(::chown(QFile::encodeName(storeFile).constData(), pw->pw_uid, pw->pw_gid), 0);
        QFile aliases(served.dir + QStringLiteral("aliases.ini"));
        ASSERT_TRUE(aliases.open(QIODevice::WriteOnly | QIODevice::Truncate));
        aliases.write((QStringLiteral("du_zavo=") + host + QLatin1Char(':') + storeFile + QLatin1Char('\n')).toUtf8());
        dm1->TavoPassword = served.server.password;
    }

    TOwnBrowser *openBrowser(Kind kind)
    {
        if (kind == Kind::Sale)
            return fProdazhaOP = new TfProdazhaOP;
        return fArendaOP = new TfArendaOP;
    }

    ServedProgramFolder served;
    std::unique_ptr<ScriptedSeams> ui;
};

} // namespace

namespace {

// A menu's item chosen as the agent chooses it: the menu opened, a click on
// the item.
void ChooseFromMenu(QMenu *menu, const char *item)
{
    QAction *a = menu->findChild<QAction *>(QLatin1String(item));
    if (!a) {
        for (QAction *x : menu->actions())
            if (x->objectName() == QLatin1String(item))
                a = x;
    }
    ASSERT_NE(a, nullptr) << item;
    menu->popup(QPoint(0, 0));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    menu->hide();
}

// The value of a column of a row, read on an attachment of its own.
QString Stored(const QSqlDatabase &of, const QString &sql, const QVariantList &values = {})
{
    Colleague colleague(of);
    QSqlQuery q(colleague.db());
    if (!q.prepare(sql))
        return QStringLiteral("(prepare failed)");
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return QStringLiteral("(no row)");
    return q.value(0).toString().trimmed();
}

// The connection an own object's card saves on (it takes the one of its
// name as its own), made by the test before the save: a clone of dm1's,
// reaching databaseName where given. Its name; the engine's text in
// *failed when it did not open.
QString OpenCardsOwnConnection(TOwnObjectCard *card, QString *failed, const QString &databaseName = QString())
{
    const QString own = QStringLiteral("ownCard%1").arg(quintptr(card));
    QSqlDatabase d = QSqlDatabase::cloneDatabase(dm1->inData, own);
    if (!databaseName.isEmpty())
        d.setDatabaseName(databaseName);
    if (!d.open())
        *failed = d.lastError().text();
    return own;
}

// A card run by exec(), as the program runs it: during() runs inside its
// loop; a card still open after it is closed. The card's result.
int RunCard(ScriptedSeams &ui, QDialog *card, const std::function<void(QDialog *)> &during)
{
    ui.dialogs << [during](QDialog *d) {
        QTimer::singleShot(1, d, [d, during] {
            during(d);
            if (d->isVisible())
                d->reject();
        });
        return d->exec();
    };
    int result = -1;
    RunDispatched([&] { result = seams::execDialog(card); });
    return result;
}

} // namespace

// A click into a sale list, then "Обновить данные" in the same action's
// wake (a call of its own, as the menu's).
inline void ClickAndRefresh(TOwnBrowser *b)
{
    QTest::mouseClick(b->dxDBGrid1->view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QAction *refresh = b->findChild<QAction *>(QStringLiteral("N25Click"));
    ASSERT_NE(refresh, nullptr);
    RunDispatched([refresh] { refresh->trigger(); });
}

// gfix run on the served database with the arguments (as its administrator
// runs it): empty when it ended well, else what it said.
inline QString RunGfix(const ServedProgramFolder &served, const QStringList &what)
{
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    if (gfix.isEmpty())
        return QStringLiteral("gfix not found");
    QProcess p;
    p.start(gfix, what + QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                     served.server.password,
                                     served.server.host + QLatin1Char(':') + served.file});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput()) + p.errorString();
    return QString();
}

// A connection's number on its server (its attachment's), 0 when not read.
inline qint64 ConnectionNumber(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select CURRENT_CONNECTION from RDB$DATABASE")) && q.next() ? q.value(0).toLongLong()
                                                                                             : 0;
}

// Whether the attachment numbered id on the database named was let go and
// noted by its number: still noted (dbwatch::LeftOnServer), or, its server
// answering, already ended there by the watch in the background since the
// count before was taken.
inline bool NotedAsLeft(const QString &name, qint64 id, const dbwatch::Counts &before)
{
    const std::vector<qint64> left = dbwatch::LeftOnServer(name);
    return left == std::vector<qint64>{id} || (left.empty() && dbwatch::Count().endedOnServer > before.endedOnServer);
}

// The database shut down on its server by its administrator (gfix -shut full
// -force 0), waited for until a new attachment like the one given is refused
// for it, as long as the server takes: gfix's failure, or empty.
inline QString ShutDownAndWait(const ServedProgramFolder &served, const QSqlDatabase &like)
{
    const QString shut = RunGfix(served, {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"),
                                          QStringLiteral("0")});
    if (!shut.isEmpty())
        return shut;
    for (int i = 0; i < 600; ++i) {
        QSqlDatabase probe = QSqlDatabase::cloneDatabase(like, QStringLiteral("shutdownProbe"));
        const bool opened = probe.open();
        probe.close();
        probe = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("shutdownProbe"));
        if (!opened)
            break;
        QTest::qWait(100);
    }
    return QString();
}

// The program reaches its server through a relay that delays the traffic or
// holds it (packets neither answered nor refused), as a slow or cut link
// would.
namespace {
class LostConnectionLink : public LostConnection {
protected:
    void SetUp() override
    {
        LostConnection::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        relay = std::make_unique<Relay>(served.server.server->port());
        ASSERT_GT(relay->port(), 0);
        try {
            dm1->Open(relay->host() + QLatin1Char(':') + served.file);
        } catch (const DbError &e) {
            FAIL() << e.text().toStdString();
        }
        keepLimit = pagecache::ConnectLimitSeconds;
    }
    void TearDown() override
    {
        if (relay) {
            relay->setDelay(0);
            relay->release();
        }
        pagecache::ConnectLimitSeconds = keepLimit;
        LostConnection::TearDown();
        relay.reset();
    }
    // A quiet spell: the next action asks the server first.
    static void quiet() { QTest::qWait(dbwatch::QuietMs + 500); }
    static void clickAndRefresh(TOwnBrowser *b) { ClickAndRefresh(b); }
    std::unique_ptr<Relay> relay;
    int keepLimit = 10;
};
} // namespace
