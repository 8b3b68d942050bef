#include "companion/fotomsg.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/seams.h"
#include "app/safeopen.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfFotoMsg *fFotoMsg = nullptr;

TfFotoMsg::TfFotoMsg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFotoMsg"));
    setWindowTitle(QStringLiteral("Фото объекта с интернет"));
    auto *lay = new QVBoxLayout(this);
    eURL = new QLineEdit(this);
    eURL->setObjectName(QStringLiteral("eURL"));
    eURL->setReadOnly(true);
    lay->addWidget(new QLabel(QStringLiteral("Ссылка объявления"), this));
    lay->addWidget(eURL);
    auto *tels = new QHBoxLayout;
    tel1 = new QLineEdit(this);
    tel2 = new QLineEdit(this);
    tel3 = new QLineEdit(this);
    tel4 = new QLineEdit(this);
    int i = 1;
    for (QLineEdit *t : {tel1, tel2, tel3, tel4}) {
        t->setObjectName(QStringLiteral("tel%1").arg(i++));
        t->setReadOnly(true);
        tels->addWidget(t);
    }
    lay->addLayout(tels);
    idMSGinet = new QSpinBox(this);
    idMSGinet->setObjectName(QStringLiteral("idMSGinet"));
    idMSGinet->setRange(0, std::numeric_limits<int>::max());
    idMSGinet->hide();
    lay->addWidget(new QLabel(QStringLiteral("Сохраненные фото"), this));
    lbFolders = new QListWidget(this);
    lbFolders->setObjectName(QStringLiteral("lbFolders"));
    lay->addWidget(lbFolders, 1);
    auto *buttons = new QHBoxLayout;
    bbOpenPage = new QPushButton(QStringLiteral("Открыть страницу объявления"), this);
    bbOpenPage->setObjectName(QStringLiteral("bbOpenPage"));
    bbOpenFolder = new QPushButton(QStringLiteral("Открыть папку"), this);
    bbOpenFolder->setObjectName(QStringLiteral("bbOpenFolder"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbOpenPage);
    buttons->addWidget(bbOpenFolder);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    connect(bbOpenPage, &QPushButton::clicked, this, [this] { bbOpenPageClick(); });
    connect(bbOpenFolder, &QPushButton::clicked, this, [this] { bbOpenFolderClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 360);
}

TfFotoMsg::~TfFotoMsg()
{
    if (fFotoMsg == this)
        fFotoMsg = nullptr;
}

void TfFotoMsg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

QStringList TfFotoMsg::PhotoFolders() const
{
    QStringList names;
    for (QLineEdit *t : {tel1, tel2, tel3, tel4})
        if (!t->text().trimmed().isEmpty())
            names << t->text().trimmed();
    if (idMSGinet->value() > 0)
        names << QStringLiteral("ID_%1").arg(idMSGinet->value());
    QStringList out;
    for (const QString &n : names) {
        const QString folder = safeopen::PhotoFolder(n);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            out << folder;
    }
    return out;
}

void TfFotoMsg::FormShow()
{
    lbFolders->clear();
    lbFolders->addItems(PhotoFolders());
}

void TfFotoMsg::bbOpenPageClick()
{
    const QString error = safeopen::OpenWebPage(eURL->text());
    if (!error.isEmpty())
        ShowError(error);
}

void TfFotoMsg::bbOpenFolderClick()
{
    // The advertisement's own folder, made when it is not there yet.
    if (idMSGinet->value() <= 0)
        return;
    const QString folder = safeopen::PhotoFolder(QStringLiteral("ID_%1").arg(idMSGinet->value()));
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    safeopen::OpenPhotoFolder(folder);
    FormShow();
}
