// The start-up of the main window (FormShow), in the order the program has
// always followed: ini file, version, aliases, installation code, database,
// reachability, constants, due tasks, city, login, branding, structure check,
// messenger.
#include "app/backup.h"
#include "app/constants.h"
#include "app/dbnet.h"
#include "app/demorun.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "app/login.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/termination.h"
#include "app/update.h"
#include "companion/storecards.h"
#include "listings/downloadinfo.h"
#include "phones/remember.h"
#include "platform/colors.h"
#include "platform/cp1251.h"
#include "platform/inifile.h"
#include "platform/scratch.h"
#include "platform/seams.h"
#include "platform/statuspanels.h"
#include "sharing/somutil.h"
#include "sharing/sppadd.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

static const QString kCaption = QStringLiteral("База недвижимости Велмора. АРЕНДА, ПРОДАЖА, СПРОС + СПП");
static const QString kGreeting = QStringLiteral("Хорошего настроения и успешных продаж!");
static const QString kConnecting = QStringLiteral("Соединение с сервером…");

// The installation code: kept in the ini file, made once.
static QString installationCode(IniFile &ini)
{
    QString code = ini.value(QStringLiteral("Key"), QStringLiteral("SNUM")).trimmed();
    if (code.isEmpty()) {
        code = QString::number(1000000000ULL + QRandomGenerator::system()->bounded(8999999999ULL));
        ini.setValue(QStringLiteral("Key"), QStringLiteral("SNUM"), code);
        ini.save();
    }
    return code;
}

// The list of database aliases: "alias=database" lines in aliases.ini beside the program.
static QStringList aliasNames()
{
    QStringList names;
    QFile f(ProgramFolder() + QStringLiteral("aliases.ini"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))
            || line.startsWith(QLatin1Char('[')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

void TMainForm::FormShow()
{
    if (m_started)
        return;
    m_started = true;
    CloseGate();

    // 1-3
    UsdRateUah = 26;
    UsdRateRub = 65;
    StatusBar->setPanelText(6, kGreeting);
    setWindowTitle(kCaption);
    ApplicationTitle = AppTitle;
    mTelPosrAdd.Clear();

    // 4. The ini file. The folders first: the program reads what it only
    // reads from the program folder and works in that folder when the agent
    // may write it, else in the agent's own folder, laid out on its first
    // start from the program folder's settings.
    InstallPath = QFileInfo(ProgramFile).absolutePath();
    if (!InstallPath.endsWith(QLatin1Char('/')))
        InstallPath += QLatin1Char('/');
    ProgramPath = ResolveProgramPath(ProgramFile);
    const QString iniPath = ProgramIniPath();
    QString failed = LayOutAgentFolder();
    IniFile ini(iniPath);
    if (failed.isEmpty() && !ini.exists())
        failed = QStringLiteral("Не найден файл ") + iniPath + QStringLiteral(" ! Аварийный выход");
    // A file that is there but cannot be read is never taken for settings
    // without a word (a path to the agency's server would be lost).
    if (failed.isEmpty() && !ini.readError().isEmpty())
        failed = ini.readError() + QStringLiteral(" ! Аварийный выход");
    if (!failed.isEmpty()) {
        EmergencyExit(failed);
        return;
    }
    const QString data = QStringLiteral("Data");

    // 5. The service address (the ini may point elsewhere). A demonstration
    // running from the program folder gives its own service, update key and
    // messenger database while it runs, over the agent's own settings.
    const demorun::Values demo = demorun::Published(ProgramFolder());
    ServerUrl = demorun::Override(demo, QStringLiteral("ServerUrl"), ini.value(data, QStringLiteral("ServerUrl"))).trimmed();
    if (ServerUrl.isEmpty())
        ServerUrl = DefaultServerUrl;
    while (ServerUrl.endsWith(QLatin1Char('/')))
        ServerUrl.chop(1);
    PhotoServerUrl = ini.value(data, QStringLiteral("PhotoServerUrl")).trimmed();

    // 6. Version
    quint16 ma = 0, mi = 0, re = 0, bu = 0;
    GetExeVersion(ma, mi, re, bu);
    VersionText = QStringLiteral("%1.%2.%3.%4").arg(ma).arg(mi).arg(re).arg(bu);
    StatusBar->setPanelText(5, QStringLiteral("v") + VersionText);

    // 10 (the folders are known from step 4 on). What a run that did not end in order (killed, crashed, the power gone)
    // left in Tmp: its feeds, replies and lists, tens of megabytes each. The
    // files of a program that still runs (on another workstation sharing
    // this folder too) stay.
    scratch::RemoveLeftovers(ProgramPath + QStringLiteral("Tmp"));
    // The same for the scratch files made before the program folder was
    // known, in the account's own folder below the system's temporary one.
    scratch::RemoveLeftovers(scratch::FallbackFolder());
    // What a backup killed while writing left beside the archives: its
    // temporary archive, as large as the database.
    RemoveKilledBackupFiles();

    // 7. Database aliases (the companion program's store among them)
    mAliasBDE.Lines = aliasNames();
    store::RegisterOpeners();
    mls::RegisterOpeners();
    spp::RegisterOpeners();

    // 8. Installation code
    SNUM = installationCode(ini);
    StatusBar->setPanelText(1, SNUM);

    // 9. Ini values
    const QString path = ini.value(data, QStringLiteral("path"));
    bool ok = false;
    const QString portfel = ini.value(QStringLiteral("Key"), QStringLiteral("idPortfel")).trimmed();
    if (!portfel.isEmpty()) {
        const int v = portfel.toInt(&ok);
        idPortfel = ok ? v : 0;
    }
    PrintInfo = ini.value(data, QStringLiteral("PrintInfo"));
    ExportInfo = ini.value(data, QStringLiteral("ExportInfo"));
    DeleteTavo = ini.value(data, QStringLiteral("DeleteTavo"));
    const QString password = ini.value(data, QStringLiteral("dbpassword"));
    if (!password.isEmpty())
        dm1->Password = password;
    dm1->TavoPassword = ini.value(data, QStringLiteral("tavopassword"));
    UpdatePublicKey = demorun::Override(demo, QStringLiteral("UpdateKey"), ini.value(data, QStringLiteral("UpdateKey"))).trimmed();
    m_viberFile = demorun::Override(demo, QStringLiteral("ViberDb"), ini.value(data, QStringLiteral("ViberDb"))).trimmed();

    // 10. Photo folder
    if (PhotoPath.isEmpty())
        PhotoPath = ProgramPath + QStringLiteral("Photo/");
    QDir().mkdir(PhotoPath);

    // 11. The database (a restore the program was stopped in is finished
    // first). What an earlier run let go of on its server and could not end
    // there goes once the server answers; its record is the agent's alone,
    // whatever the program folder is.
    dbnet::KeepLetGo(AgentDataFolder());
    FinishInterruptedRestore(path, dm1->Password);
    m_databasePath = path;
    m_iniPath = iniPath;
    QString failure;
    if (!OpenDatabase(&failure)) {
        DatabaseFailed = true;
        dbnet::NoteNoDatabase(failure);
        ShowError(failure);
        // The agent's next action after the server answers opens it as the
        // start would, with what the start left undone for want of it.
        dbnet::SetLateOpen([this] { return OpenDatabaseLate(); });
        OpenGate();   // every window that needs the database says why it has none
        return;
    }
    ContinueStartup(false);
}

bool TMainForm::OpenDatabase(QString *failure)
{
    const QString &path = m_databasePath;
    QString directWhy;   // why the program folder's database did not open directly
    // (A server that did not answer within the limit is not waited for
    // again until one tried in the background has its answer: its
    // attachment is refused at once.)
    const auto open = [](const QString &name) { dm1->Open(name); };
    try {
        if (path.trimmed().isEmpty()) {
            try {
                open(LocalDatabaseFile());
            } catch (const DbError &e) {
                directWhy = e.text();
                open(QStringLiteral("127.0.0.1:") + LocalDatabaseFile());
            }
        } else {
            open(path);
        }
    } catch (const DbError &e) {
        const QString name = path.trimmed().isEmpty() ? LocalDatabaseFile() : path;
        QString why = e.text();
        if (!directWhy.isEmpty())
            why = directWhy + QStringLiteral("\n\nЧерез сервер базы данных этого компьютера (127.0.0.1): ") + why;
        // The agent works in a folder of the agent's own: the program
        // folder's database is the administrator's to serve.
        if (ProgramPath != ProgramFolder() && path.trimmed().isEmpty())
            why = QStringLiteral("Папка программы %1 открыта Вам только для чтения: её базу программа открывает через "
                                 "сервер базы данных. Попросите администратора запустить сервер (tools/fbserver.sh) "
                                 "и вписать в ключ path строку, которую он выведет, или установите программу в "
                                 "собственную папку.\n\n")
                      .arg(ProgramFolder())
                  + why;
        *failure = DatabaseOpenFailedText(name, m_iniPath, why);
        return false;
    }
    return true;
}

bool TMainForm::OpenDatabaseLate()
{
    if (!DatabaseFailed || m_closed || TerminateRequested)
        return dm1 && dm1->Connected();
    // The rest of the start shows boxes and dialogs: an action of the agent
    // in them is no new try.
    if (m_lateOpening)
        return false;
    m_lateOpening = true;
    const auto done = qScopeGuard([this] { m_lateOpening = false; });
    QString failure;
    if (!OpenDatabase(&failure)) {
        dbnet::NoteNoDatabase(failure);
        return false;
    }
    qInfo("the database opened after the start: %s", qPrintable(dm1->DatabaseName()));
    DatabaseFailed = false;
    dbnet::NoteNoDatabase(QString());
    dbnet::SetLateOpen({});
    CloseGate();
    ContinueStartup(true);
    return dm1->Connected();
}

// 12-23: what follows the database's opening, at the start or, when the
// database could not be opened then, at the agent's first action after it
// opens (late: the service's answers about the city are not waited for in
// that action).
void TMainForm::ContinueStartup(bool late)
{
    // 12. Is the service reachable? From here until the start's requests
    // have their answers the status bar says what the start waits for.
    ShowServiceWait(kConnecting);
    IsOnline = svc::ProbeOnline(svc::kProbeTimeoutMs, this);

    // 13-14
    ShowSourceSites = QStringLiteral("1");
    StatusBar->setPanelText(6, kGreeting);
    setWindowTitle(kCaption + QStringLiteral(" + облако"));
    ApplicationTitle = AppTitle;

    // Advertisements a broken download left staged, before any window reads
    // them (the menus stay closed until the start-up ends). After the
    // caption: its transaction is a synchronous write of the database's
    // header, which a busy disk makes slow. A signal to end (the desktop
    // logging out) stops it at its next batch with what it moved committed;
    // the start ends there, and the orderly shut-down runs as soon as the
    // event loop hears of the signal. The next start moves the rest.
    adfeed::MergeLeftovers(QString(), [] { return termination::Signalled(); });
    if (termination::Signalled())
        return;

    try {
        // 15. Constants and SUPERCONST on the workstation that holds the database
        if (HoldsLocalDatabase())
            CreateMissingConstants();

        // 16. Tasks due today
        if (CountDueTasks() > 0) {
            if (!fRemember) {
                fRemember = new TfRemember;
                AddChild(fRemember);
            }
            fRemember->parentWidget()->show();
            fRemember->show();
        }
    } catch (const DbError &e) {
        ShowError(e);
    }

    // 18
    QDir().mkdir(ProgramPath + QStringLiteral("IniFiles"));

    // 19. Login
    QString startPassword;
    try {
        startPassword = GetConst(23);
    } catch (const DbError &e) {
        ShowError(e);
    }
    if (!startPassword.trimmed().isEmpty()) {
        TfLoginForm dlg(this);
        fLoginForm = &dlg;
        seams::execDialog(&dlg);
        fLoginForm = nullptr;
        if (dlg.ExitRequested || UserLogin.isEmpty()) {
            RequestTerminate();
            return;
        }
    }

    // 20. Branding
    const QString branding = ProgramFolder() + QStringLiteral("zzz/info.data");
    if (QFileInfo::exists(branding))
        ApplyBranding(branding);

    // 21. Structure check
    if (HoldsLocalDatabase()) {
        QString stamp;
        try {
            stamp = GetSuperConst(2);
        } catch (const DbError &e) {
            ShowError(e);
        }
        if (stamp.size() < 5) {
            TfUpdate dlg(this);
            fUpdate = &dlg;
            dlg.lblIMPORTANT->setText(
                QStringLiteral("Важно! Для изменения структуры базы до текущей версии, обновите программу еще раз."));
            dlg.lblIMPORTANT->setVisible(true);
            seams::execDialog(&dlg);
            fUpdate = nullptr;
        }
    }

    // 22. The web engine of the embedded pages.
    StatusBar->setPanelText(7, WebEnginePanelText());

    // 23. The desktop messenger's database: the ini key ViberDb names the file
    // itself (relative to the program folder); else the messenger's folder of
    // the account in constant 25.
    QString viberPhone;
    try {
        viberPhone = GetConst(25);
    } catch (const DbError &) {
    }
    const QString &viberFile = m_viberFile;
    ViberDbPath = viberFile.isEmpty()
        ? HomeFolder() + QStringLiteral("/.ViberPC/") + viberPhone + QStringLiteral("/viber.db")
        : QDir(ProgramFolder()).absoluteFilePath(viberFile);
    menuViber1->setText(QStringLiteral("Мой Viber ") + viberPhone);
    if ((viberFile.isEmpty() && viberPhone.trimmed().isEmpty()) || !QFileInfo(ViberDbPath).isFile())
        ViberDbPath.clear();
    menuViber1->setVisible(ViberDbPath.size() > 10);

    // The agent works from here on, also while the service is slow to answer
    // the start's requests: they go out last.
    OpenGate();
    if (late)
        QTimer::singleShot(0, this, [this] { AskCityMetroAndIds(); });
    else
        AskCityMetroAndIds();
}

// The requests go out even when the probe failed, but then they may not keep
// the agent waiting for long.
static int StartTimeoutMs()
{
    return IsOnline ? 15000 : 3000;
}

// 17. City, metro and online-store ids. The menus act meanwhile (the
// request's event loop serves them), and the status bar says what is
// awaited, then why nothing came. The city and the metro list are taken as
// their answers come (windows opened meanwhile are told); what is known of
// them stays until then, and a failure leaves it.
void TMainForm::AskCityMetroAndIds()
{
    m_cityAwaited = m_metroAwaited = true;
    ShowServiceWait(kConnecting);
    const QPointer<TMainForm> self(this);
    // An empty reply is a reply (no city, no metro in this city); only an
    // error ends the chain. Closing the program breaks them off.
    svc::Options opt;
    opt.owner = this;
    QString failure = AskCity(opt);
    if (!self || m_closed)
        return;
    // Nothing more comes of the start: nobody waits for it any longer.
    m_cityAwaited = m_metroAwaited = false;
    if (failure.isEmpty()) {
        opt.timeoutMs = StartTimeoutMs();
        opt.allowEmpty = true;
        const svc::Reply ids = svc::Get(svc::Query(QStringLiteral("/inet_info/agentstvo/an_user_id_oblako.php")), opt);
        if (!self || m_closed)
            return;
        failure = ids.error;
        // The cloud's delete operations may have refreshed the list meanwhile.
        if (ids.ok && mOblakoID.Empty())
            mOblakoID.SetText(ids.text());
    }
    ShowServiceWait(QString(), failure);
}

QString TMainForm::AskCity(svc::Options opt)
{
    const QPointer<TMainForm> self(this);
    opt.timeoutMs = StartTimeoutMs();
    opt.allowEmpty = true;
    const svc::Reply city = svc::Get(svc::Query(QStringLiteral("/inet_info/user_info_gorod.php")), opt);
    if (!self || m_closed)
        return QStringLiteral("Запрос прерван.");
    if (!city.ok)
        return city.error;
    TakeCity(city.text());
    const svc::Reply metro = svc::Get(svc::Query(QStringLiteral("/inet_info/user_info_metro.php")), opt);
    if (!self || m_closed)
        return QStringLiteral("Запрос прерван.");
    if (!metro.ok)
        return metro.error;
    TakeMetro(metro.text());
    return QString();
}

void TMainForm::TakeCity(const QString &reply)
{
    const int semi = reply.indexOf(QLatin1Char(';'));
    UserRegion = semi >= 0 ? reply.left(semi) : QString();
    UserCity = semi >= 0 ? reply.mid(semi + 1) : QString();
    m_cityAwaited = false;
    // The caption takes the city unless the branding title replaced it.
    const QString plainCaption = kCaption + QStringLiteral(" + облако");
    if (!UserCity.isEmpty() && windowTitle() == plainCaption)
        setWindowTitle(windowTitle() + QStringLiteral(" [") + UserCity + QStringLiteral("]"));
    emit CityKnown();
}

void TMainForm::TakeMetro(const QString &reply)
{
    mMetro.SetText(reply);
    m_metroAwaited = false;
    emit CityKnown();
}

void TMainForm::ShowServiceWait(const QString &waiting, const QString &outcome)
{
    // Panel 3 at rest: a menu hint shown over it gives way to it again.
    m_serviceWait = waiting.isEmpty() ? outcome : waiting;
    StatusBar->setPanelText(3, m_serviceWait);
}

QString DatabaseOpenFailedText(const QString &databaseName, const QString &iniPath, const QString &engineText)
{
    // Its own head in place of the general one of an error it does not know.
    return DbErrorWithHead(QStringLiteral("Не удалось открыть базу данных %1.\n"
                                          "Проверьте ключ path в разделе [Data] файла %2 "
                                          "(пустой: база Data/ZEV_INFO.ZEV в папке программы; сервер: адрес:файл).")
                               .arg(databaseName, iniPath),
                           engineText);
}

void TMainForm::ApplyBranding(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Written by the agency's Windows tools in Windows-1251; a file saved as
    // UTF-8 is read as such.
    mEmpty.SetText(cp1251::decodeText(f.readAll()));
    auto line = [this](int n) {
        if (n > mEmpty.Lines.size())
            return QString();
        QString v = mEmpty.Lines[n - 1].trimmed();
        v.remove(QStringLiteral("%1#").arg(n, 2, 10, QLatin1Char('0')));
        return v;
    };
    const QString zzz = ProgramFolder() + QStringLiteral("zzz/");
    // 1. Agency title
    const QString title = line(1);
    if (!title.isEmpty()) {
        setWindowTitle(title);
        ApplicationTitle = title;
    }
    // 2-3. Contacts
    if (mEmpty.Lines.size() >= 2)
        StatusBar->setPanelText(6, QStringLiteral("Тел: ") + line(2));
    if (mEmpty.Lines.size() >= 3)
        StatusBar->setPanelText(6, StatusBar->panelText(6) + QStringLiteral(", Почта: ") + line(3));
    // 4. Logo picture
    const QString pic = line(4);
    if (!pic.isEmpty() && QFileInfo::exists(zzz + pic)) {
        QPixmap pm(zzz + pic);
        if (!pm.isNull()) {
            logo->setPixmap(pm);
            logo->resize(pm.size());
            const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1280, 1024);
            const int left = qRound((screen.width() - logo->width()) / 2.0);
            const int top = qRound(double(screen.height() - Panel18->height() - StatusBar->height() - logo->height()
                                          - user_info_str->height() - 100));
            logo->move(left, qMax(0, top - Panel18->height()));
            logo->setVisible(true);
            logo->lower();
        }
    }
    // 5. Background colour
    const QColor back = ColorFromText(line(5));
    if (back.isValid())
        mdiArea->setBackground(back);
    // 6. Icon
    const QString icon = line(6);
    if (!icon.isEmpty() && QFileInfo::exists(zzz + icon))
        QApplication::setWindowIcon(QIcon(zzz + icon));
    // 7. Colour of the information line
    const QColor info = ColorFromText(line(7));
    if (info.isValid())
        user_info_str->setStyleSheet(QStringLiteral("background: %1;").arg(info.name()));
    mEmpty.Clear();

    sbQ->setText(QStringLiteral("Написать сообщение\rруководителю").replace(QLatin1Char('\r'), QLatin1Char('\n')));
    N1->setText(QStringLiteral("Написать сообщение руководителю"));
    N24->setVisible(false);
    lbl1->setText(QStringLiteral("Сегодня:\n") + QDate::currentDate().toString(QString::fromLatin1(kShortDateFormat)));
    lbl1->setVisible(true);
}
