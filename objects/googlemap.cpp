/*
 * Shows the service's map page for an address and prints it. OpenMap reuses the window held in
 * fGoogleMap or makes a new one, shows it and then fills in the address. Showing starts a short
 * timer, and when it fires the page is loaded through the same handler as the button, which builds
 * its address from the memo and the coordinates. The window deletes itself on closing and clears
 * fGoogleMap, so a pointer to it must not be kept across a close. While a page is printing,
 * m_printer holds the printer and marks the window as busy.
 */
#include "objects/googlemap.h"

#include "app/globals.h"
#include "app/helpers.h"
#include "app/service.h"
#include "app/dm000.h"
#include "app/mainform.h"
#include "platform/seams.h"
#include "platform/webview.h"
#include "platform/windowfit.h"

#include <QFormLayout>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QPrinterInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

TfGoogleMap *fGoogleMap = nullptr;
QString TfGoogleMap::PrintFile;

TfGoogleMap::TfGoogleMap(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fGoogleMap"));
    setWindowTitle(QStringLiteral("Карта"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    lay->addLayout(top);
    MemoAddress = new QPlainTextEdit(this);
    MemoAddress->setObjectName(QStringLiteral("MemoAddress"));
    MemoAddress->setMaximumHeight(70);
    top->addWidget(MemoAddress, 1);
    auto *form = new QFormLayout;
    eLat = new QLineEdit(this);
    eLat->setObjectName(QStringLiteral("eLat"));
    eLong = new QLineEdit(this);
    eLong->setObjectName(QStringLiteral("eLong"));
    form->addRow(QStringLiteral("Широта"), eLat);
    form->addRow(QStringLiteral("Долгота"), eLong);
    top->addLayout(form);
    auto *buttons = new QVBoxLayout;
    ButtonGotoAddress = new QPushButton(QStringLiteral("Перейти по адресу"), this);
    ButtonGotoAddress->setObjectName(QStringLiteral("ButtonGotoAddress"));
    bbPrint = new QPushButton(QStringLiteral("Распечатать карту "), this);
    bbPrint->setObjectName(QStringLiteral("bbPrint"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(ButtonGotoAddress);
    buttons->addWidget(bbPrint);
    buttons->addWidget(bbClose);
    top->addLayout(buttons);
    WebBrowser1 = new WebView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    lay->addWidget(WebBrowser1, 1);
    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    // The delay gives callers time to write the address after showing the window; the timer can
    // fire only once control is back in the event loop.
    tmr1->setInterval(700);
    tmr1->setSingleShot(true);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
    connect(ButtonGotoAddress, &QPushButton::clicked, this, [this] { ButtonGotoAddressClick(); });
    connect(bbPrint, &QPushButton::clicked, this, [this] { bbPrintClick(); });
    connect(bbClose, &QPushButton::clicked, this, [this] { windowfit::CloseWindowOf(this); });
    resize(900, 640);
}

// The page is deleted by hand because Qt would delete it as a child in the base destructor, after
// the member m_printer is already gone. fGoogleMap is cleared so that the next caller makes a new
// window instead of using a dead one.
TfGoogleMap::~TfGoogleMap()
{
    // The page goes before the printer it may still be printing to.
    delete WebBrowser1;
    if (fGoogleMap == this)
        fGoogleMap = nullptr;
}

void TfGoogleMap::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FormShow();
}

// Starting a running timer restarts it, so shows in quick succession lead to one load.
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
    // A line break becomes two blanks (as CR LF did); the address goes as one encoded value, so
    // "+", "%" and "&" reach the page as they were typed.
    QString address = MemoAddress->toPlainText().trimmed();
    // CR LF goes first; replaced one by one, the pair would leave three blanks instead of two.
    address.replace(QLatin1String("\r\n"), QLatin1String("  "));
    address.replace(QLatin1Char('\r'), QLatin1Char(' '));
    address.replace(QLatin1String("\n"), QLatin1String("  "));
    const QUrl base(svc::BaseUrl());
    QUrl root;
    // Scheme, host and port are taken over and the path of the base address is dropped, as the map
    // page lies at the host root. A missing port is -1, which setPort takes as none.
    root.setScheme(base.scheme().isEmpty() ? QStringLiteral("http") : base.scheme());
    root.setHost(base.host());
    root.setPort(base.port());
    return root.toString(QUrl::FullyEncoded) + QStringLiteral("/ym.php?address=") + UrlEncode(address)
           + QStringLiteral("&lat=") + UrlEncode(eLat->text().trimmed()) + QStringLiteral("&long=")
           + UrlEncode(eLong->text().trimmed());
}

void TfGoogleMap::ButtonGotoAddressClick()
{
    // The address is already encoded; strict mode keeps Qt from repairing it and so changing its
    // percent signs.
    WebBrowser1->load(QUrl(MapUrl(), QUrl::StrictMode));
}

void TfGoogleMap::bbPrintClick()
{
    if (WebBrowser1->isFallback()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Карта открыта в браузере: распечатайте её из браузера."));
        return;
    }
    if (PrintFile.isEmpty() && QPrinterInfo::defaultPrinter().isNull()) {
        ShowError(QStringLiteral("Карта не распечатана: принтер по умолчанию не найден."));
        return;
    }
    // Straight to the default printer, no dialog.
    if (m_printer)
        return;
    // The printer has to outlive this method, since the page may still be printing when it
    // returns; the callback below releases it.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!PrintFile.isEmpty())
        m_printer->setOutputFileName(PrintFile);
    bbPrint->setEnabled(false);
    // The window may be closed before printing ends; the guarded pointer is then null and the
    // callback touches nothing.
    const bool started = WebBrowser1->print(m_printer.get(), [map = QPointer<TfGoogleMap>(this)](bool ok) {
        if (!map)
            return;
        map->m_printer.reset();
        map->bbPrint->setEnabled(true);
        if (!ok)
            ShowError(QStringLiteral("Карта не распечатана: ошибка печати."));
    });
    // Nothing was started, so the busy state is undone here, or the button would stay disabled.
    if (!started) {   // no page shown yet
        m_printer.reset();
        bbPrint->setEnabled(true);
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Карта ещё не открыта: нажмите «Перейти по адресу» и распечатайте её."));
    }
}

TfGoogleMap *OpenMap(const QString &address, const QString &lat, const QString &lon, bool goNow)
{
    const bool created = !fGoogleMap;
    if (created) {
        fGoogleMap = new TfGoogleMap;
        if (MainForm)
            MainForm->AddChild(fGoogleMap);
    }
    TfGoogleMap *map = fGoogleMap;
    if (MainForm)
        MainForm->ShowChild(map);
    else
        map->show();
    // Null when there is no main window to put the map into; the window is then left where the
    // desktop shows it.
    auto *frame = qobject_cast<QMdiSubWindow *>(map->parentWidget());
    if (created && frame && frame->parentWidget()) {
        // A new window lies wholly inside the work area.
        const QSize area = frame->parentWidget()->size();
        // Size first, then position, as the limits depend on the new size. In an area 1200 wide a
        // window of 920 at x 400 moves to 280; one wider than the area is cut to its width and put
        // at 0.
        frame->resize(frame->size().boundedTo(area));
        frame->move(qBound(0, frame->x(), qMax(0, area.width() - frame->width())),
                    qBound(0, frame->y(), qMax(0, area.height() - frame->height())));
    }
    // A null coordinate keeps what the edit already holds, while an empty but not null one clears
    // it.
    if (!lat.isNull())
        map->eLat->setText(lat);
    if (!lon.isNull())
        map->eLong->setText(lon);
    // Written before the jump below, because MapUrl reads the memo.
    map->MemoAddress->setPlainText(address);
    if (goNow) {
        map->ButtonGotoAddressClick();
        (frame ? static_cast<QWidget *>(frame) : map)->move(5, 5);
    }
    return map;
}
