#include "objects/googlemap.h"

#include "app/globals.h"
#include "app/helpers.h"
#include "app/service.h"
#include "platform/seams.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

TfGoogleMap *fGoogleMap = nullptr;

TfGoogleMap::TfGoogleMap(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fGoogleMap"));
    setWindowTitle(QStringLiteral("Карта"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *lay = new QVBoxLayout(this);
    MemoAddress = new QPlainTextEdit(this);
    MemoAddress->setObjectName(QStringLiteral("MemoAddress"));
    MemoAddress->setMaximumHeight(70);
    lay->addWidget(MemoAddress);
    auto *form = new QFormLayout;
    eLat = new QLineEdit(this);
    eLat->setObjectName(QStringLiteral("eLat"));
    eLong = new QLineEdit(this);
    eLong->setObjectName(QStringLiteral("eLong"));
    form->addRow(QStringLiteral("Широта"), eLat);
    form->addRow(QStringLiteral("Долгота"), eLong);
    lay->addLayout(form);
    auto *buttons = new QHBoxLayout;
    ButtonGotoAddress = new QPushButton(QStringLiteral("Перейти по адресу"), this);
    ButtonGotoAddress->setObjectName(QStringLiteral("ButtonGotoAddress"));
    bbPrint = new QPushButton(QStringLiteral("Распечатать карту "), this);
    bbPrint->setObjectName(QStringLiteral("bbPrint"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(ButtonGotoAddress);
    buttons->addWidget(bbPrint);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(700);
    tmr1->setSingleShot(true);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
    connect(ButtonGotoAddress, &QPushButton::clicked, this, [this] { ButtonGotoAddressClick(); });
    connect(bbPrint, &QPushButton::clicked, this, [this] { bbPrintClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    resize(520, 200);
}

TfGoogleMap::~TfGoogleMap()
{
    if (fGoogleMap == this)
        fGoogleMap = nullptr;
}

void TfGoogleMap::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TfGoogleMap::FormShow()
{
    tmr1->start();
}

void TfGoogleMap::tmr1Timer()
{
    tmr1->stop();
    if (!MemoAddress->toPlainText().trimmed().isEmpty())
        ButtonGotoAddressClick();
}

QString TfGoogleMap::MapUrl() const
{
    QString address = MemoAddress->toPlainText().trimmed();
    address.replace(QLatin1Char('\r'), QLatin1Char(' '));
    address.replace(QLatin1Char('\n'), QLatin1Char(' '));
    address = UrlDecode(address);
    QUrl base(svc::BaseUrl());
    QUrl url;
    url.setScheme(base.scheme().isEmpty() ? QStringLiteral("http") : base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    url.setPath(QStringLiteral("/ym.php"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("address"), address);
    q.addQueryItem(QStringLiteral("lat"), eLat->text().trimmed());
    q.addQueryItem(QStringLiteral("long"), eLong->text().trimmed());
    url.setQuery(q);
    return url.toString(QUrl::FullyEncoded);
}

void TfGoogleMap::ButtonGotoAddressClick()
{
    seams::openUrl(QUrl(MapUrl(), QUrl::StrictMode));
}

void TfGoogleMap::bbPrintClick()
{
    // The page is in the desktop's browser, which prints it itself.
}
