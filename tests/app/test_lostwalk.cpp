// Every window of the menu, opened on a served database whose server then
// goes away, walked control by control: the program goes on and says what
// happened in Russian.
#include "app/application.h"
#include "app/constants.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/infoanaliz.h"
#include "platform/seams.h"
#include "support/dispatched.h"
#include "support/escapes.h"
#include "support/control_walk.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QMdiArea>
#include <QMap>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <functional>

namespace {

const QString kLost = QStringLiteral("Потеряна связь с базой данных");

// Whether one of the texts says the lost connection.
bool saysLost(const QStringList &texts)
{
    for (const QString &t : texts)
        if (t.startsWith(kLost))
            return true;
    return false;
}

// What a test of the walk opened, ended by the test itself however it ends
// (a failed assertion returns from it): the hook that closes its dialogs,
// its windows (the last opened first), then the data module and the
// globals. Made after the server and ended before it: a data module left
// attached to a server gone with the test brought down the program's exit.
struct Opened {
    QList<QPointer<QWidget>> windows;
    void end()
    {
        seams::setDialogHook({});
        while (!windows.isEmpty())
            delete windows.takeLast().data();
        MainForm = nullptr;
        delete dm1;
        dm1 = nullptr;
        ResetGlobals();
    }
    ~Opened() { end(); }
};

TEST(LostConnectionWalk, EveryWindowOfTheMenuGoesOnAndSaysItInRussian)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    ScriptedSeams ui;
    FakeService fake;
    Opened opened;
    // The program's own start connects through the server, as a workstation
    // of an agency does (the ini names it).
    const QString name = served.server.host + QLatin1Char(':') + served.file;
    {
        QFile ini(served.dir + QStringLiteral("velmora.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Data]\npath=%1\ndbpassword=%2\n").arg(name, served.server.password).toUtf8());
    }
    dm1 = new Tdm1;
    dm1->Password = served.server.password;
    ASSERT_NO_THROW(dm1->Open(name));
    CreateMissingConstants();
    ServerUrl = fake.url();
    SNUM = QStringLiteral("1234567890");
    VersionText = QStringLiteral("1.0.0.1");
    {
        // A row in the main lists, for their row commands.
        QSqlQuery q(dm1->inData);
        for (const char *sql :
             {"insert into INET (ID, MSG, TEL1, DATEINP, PL, CENA, VALUTA, ISOK, PR, AR, RAYON, KOMNAT) values "
              "(gen_id(GEN_OBJ_ID, 1), 'Квартира', '0501112233', current_timestamp, 'кв', 50000, 'дол', 0, 1, 0, "
              "'Оболонь', '2')",
              "insert into PRODAZHA (ID, DATEINP, ULICA, CENA, TEL1) values (gen_id(GEN_OBJ_ID, 1), current_timestamp, "
              "'Садовая', 58000, '0505556677')",
              "insert into ARENDA (ID, DATEINP, ULICA, CENA, TEL1) values (gen_id(GEN_OBJ_ID, 1), current_timestamp, "
              "'Липовая', 400, '0505556678')",
              "insert into CLIENT (ID, FIO, TEL1, ARC) values (gen_id(GEN_CLIENT_ID, 1), 'Иван', '0507778899', 0)"})
            ASSERT_NO_THROW(Exec(q, QString::fromUtf8(sql)));
    }
    auto *form = new TMainForm;
    opened.windows << form;
    MainForm = form;
    form->resize(1366, 728);
    form->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->GateOpen());
    ASSERT_EQ(dm1->DatabaseName(), name);
    ServerUrl = fake.url();

    // Dialogs are recorded and closed; the windows of the frame stay open.
    seams::setDialogHook([&ui](QDialog *d) {
        ui.dialogNames << QString::fromLatin1(d->metaObject()->className());
        return int(QDialog::Rejected);
    });
    const QStringList notRun = {"N51", "WindowCascadeItem", "WindowTileItem", "WindowTileItem2",
                                "WindowMinimizeItem", "WindowArrangeItem"};
    QList<QPointer<QAction>> items;
    for (QAction *a : form->findChildren<QAction *>())
        if (a->property("handled").toBool() && !notRun.contains(a->objectName()) && !items.contains(a))
            items << a;
    ASSERT_GE(items.size(), 40);
    for (const QPointer<QAction> &a : std::as_const(items))
        if (a)
            RunDispatched([a] { a->trigger(); });
    QCoreApplication::processEvents();
    QList<QPointer<QWidget>> windows;
    for (QMdiSubWindow *s : form->mdiArea->subWindowList())
        if (s->widget())
            windows << s->widget();
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->isVisible() && t != form && !qobject_cast<QMdiSubWindow *>(t)) {
            windows << t;
            if (!t->parentWidget())
                opened.windows << t;
        }
    ASSERT_GE(windows.size(), 10);
    ui.messages.clear();

    // The server goes away. A handler may leave a lost connection to the
    // application's net; anything else that escapes fails the test.
    const ExpectEscaped net(ExpectEscaped::ConnectionLost);
    ASSERT_TRUE(served.server.server->stop());
    // What each window's controls said, by the window's class.
    QMap<QString, QStringList> saidByWindow;
    for (const QPointer<QWidget> &w : std::as_const(windows)) {
        if (!w)
            continue;
        const QString name = QString::fromLatin1(w->metaObject()->className());
        ControlWalk walk;
        walk.dispatched = true;
        walk.prepare = [w] {
            if (!w)
                return;
            if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()); sub && !sub->isVisible())
                sub->show();
            if (!w->isVisible())
                w->show();
        };
        walk.prepare();
        walk.silentControls(w, ui);
        QStringList &said = saidByWindow[name];
        for (const ControlWalk::Answer &answer : std::as_const(walk.answers))
            said << answer.said;
    }
    // And every window opened anew.
    for (const QPointer<QAction> &a : std::as_const(items))
        if (a)
            RunDispatched([a] { a->trigger(); });
    QCoreApplication::processEvents();

    // The program goes on; no box holds the engine's text alone, and none is
    // the net's word for a fault of the program.
    EXPECT_TRUE(form->isVisible());
    static const QRegularExpression russian(QStringLiteral("[А-Яа-яЁё]"));
    const QString internal = TApplication::InternalErrorText(QString()).section(QLatin1Char('\n'), 0, 0);
    QStringList alone, faults;
    for (const ShownMessage &m : std::as_const(ui.messages)) {
        if (!m.text.contains(russian))
            alone << m.text;
        if (m.text.startsWith(internal))
            faults << m.text;
    }
    EXPECT_TRUE(alone.isEmpty()) << alone.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

    // Each window whose controls read the shared connection says the lost
    // connection. The walk's controls of the others reach none of it: they
    // ask the service or the network, a file, a typed value or a row of an
    // empty list first, are questions answered "Нет", or work on an
    // attachment of their own (the copy and the text import say their own
    // failure). A window of the table that starts saying it, or one out of
    // it that stops, fails the test.
    const QStringList readNothing = {
        "TfALL_INFO", "TfALL_INFO_SPROS", "TfArendaOP_Online", "TfClientOP_Online", "TfInfoAnaliz1",
        "TfDownloadInfo", "TfUtilRayon", "TfUtil7", "TfBadTelZO", "TfFindTelInet", "TfNewWWW", "TfMyRegData",
        "TfUtilsImgLogo", "TfFilter1", "TfImportExcell1", "TfUtil3", "TfUtil1", "TfUtil2", "TfUtilExportMyObj",
        "TfConfig", "TfPortfel", "TfUtil5", "TfBackupDB", "TfRestoreDB", "TfImportTXT"};
    EXPECT_GE(saidByWindow.size() - readNothing.size(), 10);
    for (auto it = saidByWindow.cbegin(); it != saidByWindow.cend(); ++it)
        EXPECT_EQ(saysLost(it.value()), !readNothing.contains(it.key()))
            << it.key().toStdString() << " said: " << it.value().join(QLatin1String(" | ")).toStdString();

    opened.end();
}

// "Обновить" of the advertisement browser with the server gone says the
// lost connection as marking in the same window does, never the engine's
// text alone.
TEST(LostConnectionWalk, TheAdvertisementBrowsersRefreshSaysItInRussian)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    ScriptedSeams ui;
    Opened opened;
    dm1 = new Tdm1;
    dm1->Password = served.server.password;
    ASSERT_NO_THROW(dm1->Open(served.server.host + QLatin1Char(':') + served.file));
    auto *w = new TfInfoAnaliz;
    opened.windows << w;
    w->show();
    QCoreApplication::processEvents();
    ui.messages.clear();
    ASSERT_TRUE(served.server.server->stop());
    RunDispatched([w] { w->SpeedButton8Click(); });
    ASSERT_EQ(ui.messages.size(), 1) << ui.messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ui.messages[0].text.startsWith(QStringLiteral("Потеряна связь с базой данных")))
        << ui.messages[0].text.toStdString();
    EXPECT_TRUE(w->isVisible());
    opened.end();
}

} // namespace
