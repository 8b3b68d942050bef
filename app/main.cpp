// Program entry: one instance per user, Russian locale, the data modules and
// the main window.
#include "app/datamdibx.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/singleinstance.h"
#include "platform/seams.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    // Russian texts; numbers with "." and dates as dd.MM.yyyy are formatted by
    // the program itself wherever they reach the user or the database.
    QLocale ru(QLocale::Russian, QLocale::Russia);
    ru.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(ru);

    SingleInstance instance(SingleInstance::defaultKey());
    if (!instance.tryAcquire()) {
        instance.wakeOther();
        seams::message(seams::BoxKind::Info, AppTitle, QStringLiteral("Запуск второго экземпляра запрещен."));
        return 0;
    }

    QApplication::setApplicationDisplayName(AppTitle);
    ProgramFile = QApplication::applicationFilePath();

    dm1 = new Tdm1(&app);
    DataMdIbx = new TDataMdIbx(&app);
    MainForm = new TMainForm;
    QObject::connect(&instance, &SingleInstance::wakeRequested, MainForm, [] {
        if (!MainForm)
            return;
        if (MainForm->isMinimized())
            MainForm->showMaximized();
        MainForm->raise();
        MainForm->activateWindow();
    });
    MainForm->showMaximized();
    const int rc = app.exec();
    delete MainForm;
    return rc;
}
