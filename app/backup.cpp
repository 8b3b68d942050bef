#include "app/backup.h"

#include "app/dm000.h"
#include "app/fbservices.h"
#include "app/globals.h"
#include "app/helpers.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVBoxLayout>

TfBackUpCloseForm *fBackUpCloseForm = nullptr;
TfBackupDB *fBackupDB = nullptr;
TfRestoreDB *fRestoreDB = nullptr;

namespace {
void say(QListWidget *log, const QString &line)
{
    log->addItem(line);
    log->scrollToBottom();
    QCoreApplication::processEvents();
}

// The folder of the archives without its trailing '/'.
QString backupDir()
{
    QString b = BackupFolder();
    b.chop(1);
    return b;
}

// Where the folder of the archives lies (the drive of the original program).
QString backupDrive()
{
    return QFileInfo(backupDir()).absolutePath();
}

FbServiceTarget serviceTarget(QListWidget *log)
{
    const FbServiceTarget t = ServiceTargetFor(dm1 ? dm1->DatabaseName() : QString());
    if (t.tcp())
        say(log, QStringLiteral("Сервер:") + t.server);
    return t;
}

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}
} // namespace

bool MakeBackup(QListWidget *log)
{
    if (!HoldsLocalDatabase()) {
        say(log, QStringLiteral("Файл с данными отсутствует. Создание резервной копии не возможно."));
        return false;
    }
    log->clear();
    const QString dir = backupDir();
    say(log, QStringLiteral("Диск с данными ... ") + backupDrive());
    if (QFileInfo(dir).isDir()) {
        say(log, QStringLiteral("Проверка наличия папки ") + dir + QStringLiteral(" ... Ok"));
    } else {
        say(log, QStringLiteral("Проверка наличия папки ") + dir + QStringLiteral(" ... No"));
        say(log, QStringLiteral("Создаем папку ") + dir + QStringLiteral(" ... "));
        QDir().mkpath(dir);
        if (!QFileInfo(dir).isDir()) {
            say(log, QStringLiteral("Ошибка создания папки. Резервная копия не создана."));
            return false;
        }
        say(log, QStringLiteral("Папка создана") + dir + QStringLiteral(" ... Ok"));
    }
    const FbServiceTarget target = serviceTarget(log);
    const QString database = LocalDatabaseFile();
    const QString archive = BackupFileForToday();
    const QString temp = archive + QStringLiteral(".tmp");
    say(log, QStringLiteral("База: ") + database);
    say(log, QStringLiteral("Копия: ") + archive);
    say(log, QStringLiteral("Идет содание копии. Ожидайте"));
    try {
        WaitCursor wait;
        QFile::remove(temp);
        FbServices svc(target, QStringLiteral("SYSDBA"), dm1 ? dm1->Password : QStringLiteral("vinoclept"));
        svc.Backup(database, temp);
        if (!QFileInfo(temp).isFile() || QFileInfo(temp).size() == 0)
            throw DbError(QStringLiteral("Сервер не записал файл копии ") + temp);
        if (QFileInfo::exists(archive) && !QFile::remove(archive))
            throw DbError(QStringLiteral("Не удалось заменить прежнюю копию ") + archive);
        if (!QFile::rename(temp, archive))
            throw DbError(QStringLiteral("Не удалось переименовать копию ") + temp);
    } catch (const DbError &e) {
        QFile::remove(temp);
        say(log, QStringLiteral("Ошибка. Резервная копия не создана."));
        ShowError(QStringLiteral("Резервная копия не создана.\n") + e.text());
        return false;
    }
    say(log, QStringLiteral("Копия успешно создана."));
    say(log, archive);
    return true;
}

QString RestoreCheckFile()
{
    return ProgramPath + QStringLiteral("Data/ZEV_INFO_RESTORE_CHECK.FDB");
}

bool RestoreDatabase(const QString &archive, QListWidget *log)
{
    const FbServiceTarget target = serviceTarget(log);
    const QString database = LocalDatabaseFile();
    const QString check = RestoreCheckFile();
    const QString password = dm1 ? dm1->Password : QStringLiteral("vinoclept");
    WaitCursor wait;

    // 1. The archive into a temporary database, opened and read.
    say(log, QStringLiteral("Проверка архива ..."));
    try {
        FbServices svc(target, QStringLiteral("SYSDBA"), password);
        svc.Restore(archive, check, true);
        {
            const QString conn = QStringLiteral("restoreCheck");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), conn);
                db.setDatabaseName(DatabaseOnTarget(target, check));
                db.setUserName(QStringLiteral("SYSDBA"));
                db.setPassword(password);
                db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
                bool ok = db.open();
                QString why = db.lastError().text();
                if (ok) {
                    QSqlQuery q(db);
                    ok = q.exec(QStringLiteral("select count(*) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG,0)=0"))
                        && q.next() && q.value(0).toInt() > 0;
                    why = ok ? QString() : (q.lastError().isValid() ? q.lastError().text() : QStringLiteral("в архиве нет таблиц"));
                    q = QSqlQuery();
                }
                db.close();
                if (!ok) {
                    QSqlDatabase::removeDatabase(conn);
                    throw DbError(why);
                }
            }
            QSqlDatabase::removeDatabase(conn);
        }
        svc.DropDatabase(check);
    } catch (const DbError &e) {
        try {
            FbServices(target, QStringLiteral("SYSDBA"), password).DropDatabase(check);
        } catch (const DbError &) {
            // nothing was made
        }
        say(log, QStringLiteral("Архив не читается. Текущая база не изменена."));
        ShowError(QStringLiteral("Восстановление не выполнено: архив поврежден или не читается.\n"
                                 "Текущая база не изменена.\n")
                  + e.text());
        return false;
    }
    say(log, QStringLiteral("Архив проверен ... Ok"));

    // 2. The archive over the live database.
    say(log, QStringLiteral("Отключение всех от базы ..."));
    say(log, QStringLiteral("База: ") + database);
    say(log, QStringLiteral("Архив: ") + archive);
    say(log, QStringLiteral("Ожидайте, идет восстановление ..."));
    const QString live = dm1 ? dm1->DatabaseName() : database;
    if (dm1)
        dm1->Close();
    QString failure;
    try {
        FbServices svc(target, QStringLiteral("SYSDBA"), password);
        svc.Restore(archive, database, true);
    } catch (const DbError &e) {
        failure = e.text();
    }
    try {
        if (dm1)
            dm1->Open(live);
    } catch (const DbError &e) {
        failure += (failure.isEmpty() ? QString() : QStringLiteral("\n")) + e.text();
    }
    if (!failure.isEmpty()) {
        say(log, QStringLiteral("Ошибка восстановления."));
        ShowError(QStringLiteral("Восстановление не выполнено.\n") + failure);
        return false;
    }
    say(log, QStringLiteral("База восстановлена. Можете начинать работу."));
    return true;
}

// --- windows -----------------------------------------------------------------------

static QListWidget *progressList(QWidget *parent)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QStringLiteral("lbMsg"));
    l->setStyleSheet(QStringLiteral("QListWidget { background: black; color: #00ff00; }"));
    return l;
}

TfBackupDB::TfBackupDB(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fBackupDB"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Создание резервной копии базы данных"));
    BitBtn1 = new QPushButton(QStringLiteral("Создать резервную копию базы данных"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    lbMsg = progressList(this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(BitBtn1);
    lay->addWidget(lbMsg, 1);
    resize(640, 360);
    connect(BitBtn1, &QPushButton::clicked, this, &TfBackupDB::BitBtn1Click);
}

TfBackupDB::~TfBackupDB()
{
    if (fBackupDB == this)
        fBackupDB = nullptr;
}

void TfBackupDB::BitBtn1Click()
{
    if (!BitBtn1->isEnabled())
        return;
    BitBtn1->setEnabled(false);
    MakeBackup(lbMsg);
    BitBtn1->setEnabled(true);
}

TfRestoreDB::TfRestoreDB(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fRestoreDB"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Восстановление базы данных из резервной копии"));
    Label1 = new QLabel(QStringLiteral("БУДЬТЕ ВНИМАТЕЛЬНЫ, ПРОЦЕДУРА БЕЗВОЗВРАТНАЯ!\n"
                                       "1. Проконтролируйте чтобы все пользователи вышли с прогаммы\n"
                                       "2.После востановления текущие данные будут полностью \n"
                                       "   заменены на архивную копию!\n"
                                       "3. Выберите нужный Вам архив\n"
                                       "4. Нажмите кнопку и ожидайте."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    auto *group = new QGroupBox(QStringLiteral("Архивные копии"), this);
    ListBox1 = new QListWidget(group);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    auto *gl = new QVBoxLayout(group);
    gl->addWidget(ListBox1);
    BitBtn1 = new QPushButton(QStringLiteral("Восстановить базу данных из архивной копии"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    lbMsg = progressList(this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(Label1);
    lay->addWidget(group, 1);
    lay->addWidget(BitBtn1);
    lay->addWidget(lbMsg, 1);
    resize(640, 520);
    connect(BitBtn1, &QPushButton::clicked, this, &TfRestoreDB::BitBtn1Click);
    FormShow();
}

TfRestoreDB::~TfRestoreDB()
{
    if (fRestoreDB == this)
        fRestoreDB = nullptr;
}

void TfRestoreDB::FormShow()
{
    ListBox1->clear();
    const QStringList names = QDir(BackupFolder()).entryList({QStringLiteral("*.arc")}, QDir::Files, QDir::Name);
    ListBox1->addItems(names);
}

void TfRestoreDB::BitBtn1Click()
{
    if (!BitBtn1->isEnabled())
        return;
    const auto sel = ListBox1->selectedItems();
    if (sel.isEmpty()) {
        say(lbMsg, QStringLiteral("Выберите архив для восстановления."));
        return;
    }
    const QString archive = BackupFolder() + sel.last()->text();
    lbMsg->clear();
    BitBtn1->setEnabled(false);
    RestoreDatabase(archive, lbMsg);
    BitBtn1->setEnabled(true);
}

QString BackupFolderOverride;

QString BackupFolder()
{
    if (!BackupFolderOverride.isEmpty())
        return BackupFolderOverride.endsWith(QLatin1Char('/')) ? BackupFolderOverride : BackupFolderOverride + QLatin1Char('/');
    return QDir::homePath() + QStringLiteral("/Backup_TAVO/");
}

QString BackupArchiveName(const QString &city, const QDate &day)
{
    return QStringLiteral("baza_") + Translit(city.left(3)) + QLatin1Char('_') + day.toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".arc");
}

QString BackupFileForToday()
{
    return BackupFolder() + BackupArchiveName(UserCity, QDate::currentDate());
}

TfBackUpCloseForm::TfBackUpCloseForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fBackUpCloseForm"));
    setWindowTitle(QStringLiteral("Запрос создания архива"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setStyleSheet(QStringLiteral("QDialog { background: #EAEAFF; }"));   // 16771818
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    lBackUp = new QLabel(this);
    lBackUp->setObjectName(QStringLiteral("lBackUp"));
    bbYes = new QPushButton(QStringLiteral("Да"), this);
    bbNo = new QPushButton(QStringLiteral("Нет"), this);
    Panel5 = new QFrame(this);
    Panel5->setVisible(false);
    lbMsg = new QListWidget(this);
    lbMsg->setObjectName(QStringLiteral("lbMsg"));
    lbMsg->setFixedHeight(90);
    RxGIFAnimator2 = new QProgressBar(Panel5);
    RxGIFAnimator2->setRange(0, 0);
    auto *pl = new QHBoxLayout(Panel5);
    pl->addWidget(RxGIFAnimator2);
    Label2 = new QLabel(QStringLiteral("Запрос на создание архива согласно константе 11 (1-Да/0-Нет)"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbYes);
    buttons->addWidget(bbNo);
    buttons->addStretch();
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(Label1);
    lay->addWidget(lBackUp);
    lay->addLayout(buttons);
    lay->addWidget(Panel5);
    lay->addWidget(lbMsg);
    lay->addWidget(Label2);
    connect(bbYes, &QPushButton::clicked, this, &TfBackUpCloseForm::bbYesClick);
    connect(bbNo, &QPushButton::clicked, this, &TfBackUpCloseForm::bbNoClick);
    FormShow();
}

TfBackUpCloseForm::~TfBackUpCloseForm()
{
    if (fBackUpCloseForm == this)
        fBackUpCloseForm = nullptr;
}

void TfBackUpCloseForm::FormShow()
{
    lBackUp->setText(BackupFileForToday());
    Label1->setText(QStringLiteral("Архивной копии за ") + QDate::currentDate().toString(QString::fromLatin1(kShortDateFormat))
                    + QStringLiteral(" нет.\nСоздать архив данных перед закрытием программы?"));
}

void TfBackUpCloseForm::bbYesClick()
{
    if (!HoldsLocalDatabase()) {
        lbMsg->addItem(QStringLiteral("Файл с данными отсутствует. Создание резервной копии не возможно."));
        return;
    }
    bbYes->setEnabled(false);
    bbNo->setEnabled(false);
    Panel5->setVisible(true);
    QCoreApplication::processEvents();
    const bool ok = MakeBackup(lbMsg);
    QCoreApplication::processEvents();
    if (!ok) {
        // The program can still close without the archive.
        Panel5->setVisible(false);
        bbNo->setEnabled(true);
        return;
    }
    say(lbMsg, QStringLiteral("Через 3 секунды прграмма закроется."));
    Panel5->setVisible(false);
    pause(CloseDelayMs);
    accept();
}

void TfBackUpCloseForm::bbNoClick()
{
    reject();
}
