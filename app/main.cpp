// Program entry: one instance per user, Russian locale, the data modules and
// the main window.
#include "app/application.h"
#include "app/datamdibx.h"
#include "app/demorun.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/singleinstance.h"
#include "platform/dbwatch.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include "app/termination.h"
#include "app/updatepackage.h"
#include "platform/mallocarenas.h"
#include "platform/seams.h"
#include "platform/webview.h"

#include <QApplication>
#include <QFile>
#include <QAction>
#include <QElapsedTimer>
#include <QLocale>
#include <QScreen>
#include <QTimer>

// How long the end waits for a database server to answer.
constexpr int kEndWaitMs = 2000;

int main(int argc, char **argv)
{
    // Started by the demonstration: it waits for this program (and the one
    // an update puts in its place) before it stops its service.
    demorun::HoldRun();
    // Name the system's time zone once, before any thread starts: without TZ
    // the C library checks the zone file again for every local date-time.
    if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
    mallocarenas::Limit();
    // The embedded database engine's lock files in this account's own folder,
    // before anything reaches the client library.
    if (SingleInstance::useEngineLockFolder().isEmpty())
        qWarning("no private folder for the database engine's lock files; it uses its shared one");
    // Embedded web pages (the engine itself is loaded when the first page is
    // shown): before the application object exists.
    WebView::prepareApplication();
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // SIGTERM, SIGINT and SIGHUP end the program the orderly way.
    termination::Install();

    // Russian texts; numbers with "." and dates as dd.MM.yyyy are formatted by
    // the program itself wherever they reach the user or the database.
    QLocale ru(QLocale::Russian, QLocale::Russia);
    ru.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(ru);
    // Standard buttons and dialogs in Russian ("Да", "Нет", "Отмена").
    seams::installQtRussian();

    // Started by the program update: the program it replaced ends first.
    {
        const QStringList args = QApplication::arguments();
        const int at = int(args.indexOf(QStringLiteral("--wait-pid")));
        if (at >= 0 && at + 1 < args.size())
            updatepkg::WaitForProcessEnd(args.at(at + 1).toLongLong(), 120000);
    }

    SingleInstance instance(SingleInstance::defaultKey());
    if (!instance.tryAcquire()) {
        instance.wakeOther();
        seams::message(seams::BoxKind::Info, AppTitle, QStringLiteral("Запуск второго экземпляра запрещен."));
        return 0;
    }

    ProgramFile = QApplication::applicationFilePath();

    dm1 = new Tdm1(&app);
    DataMdIbx = new TDataMdIbx(&app);
    MainForm = new TMainForm;
    MainForm->CloseGate();   // until the start-up and the login have passed
    QObject::connect(&instance, &SingleInstance::wakeRequested, MainForm, [] {
        if (!MainForm)
            return;
        if (MainForm->isMinimized())
            MainForm->showMaximized();
        MainForm->raise();
        MainForm->activateWindow();
    });
    // Maximised; without a window manager the frame is sized to the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        MainForm->setGeometry(screen->availableGeometry());
    MainForm->showMaximized();

    // For demonstrations and screenshots: VELMORA_OPEN="N36 N40" opens those
    // menu items once the start-up is done; "pause:MS" among them waits that
    // long before the items after it, and "close" closes the main window as
    // the window system does.
    const QStringList openItems = qEnvironmentVariable("VELMORA_OPEN").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!openItems.isEmpty()) {
        auto *poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, openItems] {
            if (!MainForm || !MainForm->StartupDone() || !MainForm->GateOpen())
                return;
            poll->stop();
            qInfo("start-up done, opening: %s", qPrintable(openItems.join(QLatin1Char(' '))));
            auto open = std::make_shared<std::function<void(int)>>();
            *open = [open, openItems](int from) {
                for (int i = from; i < openItems.size(); ++i) {
                    const QString &name = openItems.at(i);
                    if (name.startsWith(QLatin1String("pause:"))) {
                        QTimer::singleShot(name.mid(6).toInt(), qApp, [open, i] { (*open)(i + 1); });
                        return;
                    }
                    if (name == QLatin1String("close") && MainForm) {
                        // The main window closed as the window system closes it (Alt+F4).
                        QElapsedTimer now;
                        now.start();
                        qInfo("closing the main window at %lld ms", now.msecsSinceReference());
                        MainForm->close();
                        continue;
                    }
                    if (QAction *a = MainForm ? MainForm->action(name) : nullptr) {
                        // On the system's steady clock, which every process reads alike.
                        QElapsedTimer now;
                        now.start();
                        qInfo("opening %s at %lld ms", qPrintable(name), now.msecsSinceReference());
                        a->trigger();
                    }
                }
            };
            (*open)(0);
        });
        poll->start(300);
    }
    termination::MainLoopRunning = true;
    int rc = app.exec();
    termination::MainLoopRunning = false;
    // An emergency exit ends with its own status, however the loop ended
    // after it (the window closed, a signal).
    if (rc == 0 && MainForm)
        rc = MainForm->ExitStatus();
    // From here on every call on the network is given up at the limit,
    // whatever its server does: the windows' ends never hold the end.
    dbwatch::EndBegins();
    delete MainForm;
    // What is local is saved now. An attachment whose server does not answer
    // is not waited for: let go within two seconds, its detach left to the
    // background, so that the exit never hangs and the next start is allowed.
    const bool clean = dbwatch::Ending(kEndWaitMs);
    if (!clean)
        qInfo("the end let go of the attachments whose database server did not answer within %d ms", kEndWaitMs);
    // The connections close, then the engine stops, before the process's
    // clean-up at exit.
    delete DataMdIbx;
    delete dm1;
    dm1 = nullptr;
    if (!dbwatch::Settled(3000)) {
        // A thread of the watch's own (the detach of one let go, a try of a
        // silent server) is still in the client library: its clean-up would
        // meet it.
        instance.release();
        std::fflush(nullptr);
        ::_exit(rc);
    }
    termination::ShutDownEngine();
    return rc;
}
