#include "app/backup.h"

#include "app/globals.h"
#include "app/helpers.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfBackUpCloseForm *fBackUpCloseForm = nullptr;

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
    // Making the archive comes with the backup windows; until then say so.
    lbMsg->addItem(QStringLiteral("Создание архива из этого окна пока не выполняется. "
                                  "Скопируйте файл базы при закрытой программе."));
}

void TfBackUpCloseForm::bbNoClick()
{
    reject();
}
