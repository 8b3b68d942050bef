/*
 * Runs the download of the four advertisement feeds and shows its progress and log. A press of the
 * load button takes the lock shared by the workstations, opens a store on a connection of its own,
 * and loads the feeds one after another, sending receipts in between; the message, the
 * completeness check and a few lists follow. Everything runs in the window's own thread: Pump lets
 * events through, so a cancel or a close can arrive in the middle of a step and is noticed through
 * Cancelled(). The totals of the feeds meet in run, which starts afresh with each download.
 * MergeLeftovers at the end works without the window and moves lines a broken download left
 * staged.
 */
#include "listings/downloadinfo.h"

#include <optional>

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "listings/adbrowsers.h"
#include "listings/adstore.h"
#include "listings/downloadlock.h"
#include "platform/cp1251.h"
#include "platform/filesave.h"
#include "platform/scratch.h"
#include "platform/statuspanels.h"

#include <QRegularExpression>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using adfeed::Feed;

// Cleared by the destructor when it still points at the window being destroyed, since the window
// deletes itself on closing.
TfDownloadInfo *fDownloadInfo = nullptr;

const QColor TfDownloadInfo::clRed(255, 0, 0);
const QColor TfDownloadInfo::clGreen(0, 128, 0);
const QColor TfDownloadInfo::clBlue(0, 0, 255);
const QColor TfDownloadInfo::clNavy(0, 0, 128);
const QColor TfDownloadInfo::clMaroon(128, 0, 0);
const QString TfDownloadInfo::kBusyText = QStringLiteral("Загрузка уже выполняется на другом рабочем месте.");

namespace {

const QString kNoInternet = QStringLiteral(
    "Программа не может соединиться с веб-сервером - проверьте наличие подключения к интернет.");
const QString kNoInternetWeb = QStringLiteral(
    "Программа не может соеденится с web-сервером - проверьте наличие подключения к интернет.");
const QString kNoInternetU = QStringLiteral(
    "Программа не может соединиться с веб-сервером - проверьте наличие подключения к интернету.");

QString Heading(Feed feed)
{
    switch (feed) {
    case Feed::Inf1: return QStringLiteral("-= ПРОДАЖА, АРЕНДА =-");
    case Feed::Inf2: return QStringLiteral("-= БЕЗ КОМИССИОННЫХ =-");
    case Feed::Inf4: return QStringLiteral("-= ПОСУТОЧНО =-");
    case Feed::Inf3: return QStringLiteral("-= КУПЛЮ, СНИМУ =-");
    }
    return {};
}

// Picks the wording of the lost-connection line that belongs to the feed. Inf3's wording also
// serves as the fallback and for the information line request in Run.
QString ConnectionFailure(Feed feed)
{
    switch (feed) {
    case Feed::Inf1:
    case Feed::Inf4:
        return kNoInternet;
    case Feed::Inf2:
        return kNoInternetWeb;
    case Feed::Inf3:
        return kNoInternetU;
    }
    return kNoInternetU;
}

// The feeds' numbers do not follow the order in which they are loaded: Inf4 is the daily rent and
// comes third, Inf3 is the demand and comes last.
adbrowsers::Feed BrowserOf(Feed feed)
{
    switch (feed) {
    case Feed::Inf1: return adbrowsers::Feed::Private;
    case Feed::Inf2: return adbrowsers::Feed::NoCommission;
    case Feed::Inf4: return adbrowsers::Feed::DailyRent;
    case Feed::Inf3: return adbrowsers::Feed::Demand;
    }
    return adbrowsers::Feed::Private;
}

// Requests of the window go out with the browser-like profile; an empty
// reply is a reply (no news, an ignored receipt). They are the window's:
// its cancel button breaks them off, and no other window's.
svc::Options WindowOptions(const QObject *window)
{
    svc::Options o;
    o.profile = svc::Profile::Browser;
    o.allowEmpty = true;
    o.owner = window;
    return o;
}

// A list file beside the program, replaced whole or not at all.
void SaveBesideProgram(const QString &name, const QByteArray &bytes)
{
    // Without a program folder the name alone would be written relative to the current directory,
    // so nothing is saved.
    if (ProgramPath.isEmpty())
        return;
    // Replaced whole: whatever fails (a full disk), the system's reason, and
    // the list of before stays.
    const QString failed = filesave::SaveWhole(ProgramPath + name, bytes);
    if (!failed.isEmpty())
        qWarning() << "list file not saved:" << ProgramPath + name << failed;
}

// A browser that cannot be re-read is logged and no more: the feed's rows are already in the
// store, and the download goes on.
void RefreshBrowser(Feed feed)
{
    try {
        adbrowsers::refresh(BrowserOf(feed));
    } catch (const DbError &e) {
        qWarning() << "browser not refreshed:" << e.text();
    }
}

// Shared by the store, the lock and MergeLeftovers. Each connection takes the next number, so a
// new one does not replace an older one that is still registered under the same name.
int ConnectionCounter = 0;

} // namespace

// Builds the window at rest: cancel is disabled, both bars stand at 0 of 1, and the panel over the
// log is hidden. No database connection is made here; that waits for the load button.
TfDownloadInfo::TfDownloadInfo(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fDownloadInfo"));
    // An accepted close destroys the window, and the destructor then drops the store and the lock.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Загрузка новой информации"));
    setFixedSize(477, 482);
    // The name under which TakeLock takes or takes over the download lock.
    Workstation = adfeed::DownloadLock::WorkstationName();

    bbReciveInet = new QPushButton(QStringLiteral("Загрузить"), this);
    bbReciveInet->setObjectName(QStringLiteral("bbReciveInet"));
    bbReciveInet->setToolTip(QStringLiteral("Загрузить свежую\nинформацию с сервера"));
    bbReciveInet->setMinimumWidth(110);
    sbCancelRecive = new QToolButton(this);
    sbCancelRecive->setObjectName(QStringLiteral("sbCancelRecive"));
    sbCancelRecive->setText(QStringLiteral("Отмена"));
    sbCancelRecive->setEnabled(false);
    sbClose = new QToolButton(this);
    sbClose->setObjectName(QStringLiteral("sbClose"));
    sbClose->setText(QStringLiteral("Закрыть"));

    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    // A range of 0 to 1 with the value 0 draws an empty bar; a range of 0 to 0 would make Qt show
    // a busy indicator.
    pb1->setRange(0, 1);
    pb1->setValue(0);
    pb1->setTextVisible(false);
    pb1->setFixedHeight(14);

    cbMsg = new QTextEdit(this);
    cbMsg->setObjectName(QStringLiteral("cbMsg"));
    cbMsg->setReadOnly(true);
    cbMsg->setLineWrapMode(QTextEdit::NoWrap);
    cbMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cbMsg->setStyleSheet(QStringLiteral("QTextEdit { background: rgb(207, 254, 211); }"));

    StatusBar1 = new StatusPanels({150, 100}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    pbDownload = new QProgressBar(this);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setRange(0, 1);
    pbDownload->setValue(0);
    pbDownload->setTextVisible(false);
    // The transfer bar fills the first panel of the status bar.
    if (auto *panel0 = StatusBar1->findChild<QLabel *>(QStringLiteral("panel0"))) {
        auto *lay = new QHBoxLayout(panel0);
        lay->setContentsMargins(1, 2, 1, 2);
        lay->addWidget(pbDownload);
    } else {
        StatusBar1->addWidget(pbDownload);
    }

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Not in the layout and not shown; ClosingSteps puts the street list into it.
    Memo1->hide();

    auto *top = new QHBoxLayout;
    top->addWidget(bbReciveInet);
    top->addWidget(sbCancelRecive);
    top->addStretch();
    top->addWidget(sbClose);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 0);
    lay->setSpacing(4);
    lay->addLayout(top);
    lay->addWidget(pb1);
    lay->addWidget(cbMsg, 1);
    lay->addWidget(StatusBar1);

    // Shown over the log while a download runs.
    Panel15 = new QFrame(this);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setFrameShape(QFrame::Box);
    Panel15->setAutoFillBackground(true);
    Panel15->setStyleSheet(QStringLiteral("QFrame#Panel15 { background: white; }"));
    // A progress bar that serves as the moving sign of work: SetRunning gives it the range 0 to 0
    // to set it going and 0 to 1 to stop it.
    RxGIFAnimator2 = new QProgressBar(Panel15);
    RxGIFAnimator2->setObjectName(QStringLiteral("RxGIFAnimator2"));
    RxGIFAnimator2->setTextVisible(false);
    RxGIFAnimator2->setRange(0, 1);
    RxGIFAnimator2->setFixedHeight(12);
    Label20 = new QLabel(QStringLiteral("Идет загрузка и обработка информации.\nДождитесь окончания ...."), Panel15);
    Label20->setObjectName(QStringLiteral("Label20"));
    Label20->setAlignment(Qt::AlignCenter);
    Label20->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    auto *pl = new QVBoxLayout(Panel15);
    pl->addWidget(Label20);
    pl->addWidget(RxGIFAnimator2);
    Panel15->hide();

    connect(bbReciveInet, &QPushButton::clicked, this, [this] { bbReciveInetClick(); });
    connect(sbCancelRecive, &QToolButton::clicked, this, [this] { sbCancelReciveClick(); });
    connect(sbClose, &QToolButton::clicked, this, [this] { sbCloseClick(); });
}

TfDownloadInfo::~TfDownloadInfo()
{
    // A newer window may have taken the global pointer, so it is cleared only if it is this one.
    if (fDownloadInfo == this)
        fDownloadInfo = nullptr;
    // Rows stored after the last commit are kept.
    FormClose();
    // The store's connection goes before the lock is released, so another workstation cannot begin
    // while this one still holds its store open.
    DropStore();
    ReleaseLock();
}

// --- Window ----------------------------------------------------------------------------

void TfDownloadInfo::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FormShow();
    PlacePanel();
}

void TfDownloadInfo::SetLineBar(int maximum)
{
    // A bar without a range would run as a busy indicator: an empty one
    // shows nothing to do.
    pb1->setRange(0, qMax(1, maximum));
    pb1->setValue(0);
}

void TfDownloadInfo::FormShow()
{
    // Placed when first shown; later the agent's own placing stands.
    if (m_placed)
        return;
    m_placed = true;
    // Inside the main window it is centred by a width of 420: a main window 1000 wide puts it at
    // (1000 - 420) / 2 = 290, and one narrower than 420 puts it at 0.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        const int mainWidth = MainForm ? MainForm->width() : 0;
        sub->move(qMax(0, qRound((mainWidth - 420) / 2.0)), 15);
    }
    if (!m_running)
        pbDownload->setValue(0);
}

void TfDownloadInfo::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    PlacePanel();
}

// Centres the panel on the log. It is 340 wide at most and leaves 20 of the log's width free when
// that is less: a log 300 wide gives a panel of 280.
void TfDownloadInfo::PlacePanel()
{
    const QRect log = cbMsg->geometry();
    const QSize size(qMin(340, log.width() - 20), 86);
    Panel15->setGeometry(QRect(log.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

void TfDownloadInfo::closeEvent(QCloseEvent *e)
{
    // Closing now would destroy the window under the running call, which still uses its members.
    // bbReciveInetClick closes it once the run has returned.
    if (m_running) {
        // A download under way is stopped first; the window closes as soon
        // as it has unwound.
        m_closeWhenDone = true;
        // After a cancel the request is already broken off and the log has its line, so a second
        // close request does not repeat them.
        if (!Cancelled())
            sbCancelReciveClick();
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

// Called by closeEvent and again by the destructor. A failed commit is logged and does not keep
// the window open.
void TfDownloadInfo::FormClose()
{
    if (m_store) {
        try {
            m_store->Commit();
        } catch (const DbError &e) {
            qWarning() << "download: last rows not committed:" << e.text();
        }
    }
}

void TfDownloadInfo::sbCloseClick()
{
    // Inside the main window the frame is closed, and it passes the close on to this widget, so
    // closeEvent decides in both cases.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

// Appends one line in its colour and scrolls to it. The text goes in as plain text, so markup in a
// server's or database's message is shown as written.
void TfDownloadInfo::LogLine(const QString &text, const QColor &colour)
{
    QTextCursor c(cbMsg->document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setForeground(colour);
    c.insertText(text, f);
    // Without the black format the new empty line would inherit the colour of the text just
    // written.
    QTextCharFormat black;
    black.setForeground(Qt::black);
    c.setCharFormat(black);
    c.insertBlock(QTextBlockFormat(), black);
    cbMsg->verticalScrollBar()->setValue(cbMsg->verticalScrollBar()->maximum());
}

// The load button itself is the flag. SetRunning(true) disables it and a cancel enables it, so
// this is false just between those two. It is also true while no run has begun and after
// SetRunning(false); code that asks must therefore come after SetRunning(true).
bool TfDownloadInfo::Cancelled() const
{
    return bbReciveInet->isEnabled();
}

// Lets waiting events run, at most once per PumpIntervalMs unless forced or the interval is 0 or
// less. A cancel or close may be handled inside, so callers ask Cancelled() again afterwards.
void TfDownloadInfo::Pump(bool force)
{
    if (!force && PumpIntervalMs > 0 && m_pumpClock.isValid() && m_pumpClock.elapsed() < PumpIntervalMs)
        return;
    QCoreApplication::processEvents();
    // Restarted after the events have run, so a slow repaint does not use up the next interval.
    m_pumpClock.start();
}

// Switches the whole window between rest and work. Because it sets the load button, it also sets
// what Cancelled() answers.
void TfDownloadInfo::SetRunning(bool running)
{
    sbCancelRecive->setEnabled(running);
    sbClose->setEnabled(!running);
    bbReciveInet->setEnabled(!running);
    RxGIFAnimator2->setRange(0, running ? 0 : 1);
    Panel15->setVisible(running);
    if (running) {
        PlacePanel();
        // The log is a sibling widget that fills the same place; the panel has to be above it to
        // be seen.
        Panel15->raise();
    }
}

// Asks the run to stop but does not end it. m_running stays true until bbReciveInetClick has
// unwound, which is why the enabled load button does nothing until then.
void TfDownloadInfo::sbCancelReciveClick()
{
    if (!m_running)
        return;
    // Breaks off the requests whose owner is this window, as WindowOptions sets it.
    svc::Abort(this);
    // From here Cancelled() is true, and the loader and the later steps see it the next time they
    // ask.
    bbReciveInet->setEnabled(true);
    sbCancelRecive->setEnabled(false);
    Panel15->hide();
    RxGIFAnimator2->setRange(0, 1);
    pb1->setValue(0);
    pbDownload->setValue(0);
    LogLine(QStringLiteral("Загрузка прервана пользователем."), clRed);
    sbClose->setEnabled(true);
}

void TfDownloadInfo::TransferProgress(qint64 received, qint64 total)
{
    // RunStage invalidates the clock before each request, so an invalid clock marks the first
    // report of a new transfer.
    const bool first = !m_transferClock.isValid();
    // Between reports at least 50 ms pass, but the report that reaches the total goes through, so
    // the bar can end full.
    if (!first && m_transferClock.elapsed() < 50 && received < total)
        return;
    if (first) {
        pbDownload->setValue(0);
        // The bar counts in int, so a larger total is held at INT_MAX. A total of 0 or less gives
        // the range 0 to 0: the bar runs as a busy sign and the panel shows the received bytes
        // alone.
        pbDownload->setRange(0, int(qBound(qint64(0), total, qint64(INT_MAX))));
        if (total > 0)
            StatusBar1->setPanelText(1, QStringLiteral("Transfering: ") + QString::number(total));
    }
    m_transferClock.start();
    if (pbDownload->maximum() < 1) {
        StatusBar1->setPanelText(1, QString::number(received) + QStringLiteral(" bytes."));
    } else {
        StatusBar1->setPanelText(1, QString::number(received) + QStringLiteral(" bytes / ")
                                        + QString::number(pbDownload->maximum()) + QStringLiteral(" bytes."));
        pbDownload->setValue(int(qBound(qint64(0), received, qint64(pbDownload->maximum()))));
    }
}

// Returns true or throws DbError. A store kept from an earlier run is used again; after a database
// error the store has been dropped, and a new connection is made here.
bool TfDownloadInfo::EnsureStore()
{
    if (m_store)
        return true;
    if (!dm1 || !dm1->Connected())
        throw DbError(NoDatabaseText());
    // The name is kept in m_connection before the connection is made, so DropStore can remove it
    // if cloning or the store's constructor throws.
    m_connection = QStringLiteral("fDownloadInfo_%1").arg(++ConnectionCounter);
    try {
        QSqlDatabase db = dm1->CloneConnection(m_connection);
        m_store = std::make_unique<adfeed::AdStore>(db);
    } catch (const DbError &) {
        DropStore();
        throw;
    }
    return true;
}

// The store is destroyed first because it works on the connection. With no connection name there
// is nothing more to do, so a second call has no effect.
void TfDownloadInfo::DropStore()
{
    m_store.reset();
    if (m_connection.isEmpty())
        return;
    {
        // False keeps Qt from opening a closed connection just to look at it. The block ends the
        // handle before removeDatabase, which warns if one is still in use.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}

// True means this workstation holds the lock. False means another one does and the user has been
// told or asked; a database that is not connected throws. The lock has a connection apart from the
// store's, so commits and rollbacks of the rows do not touch it.
bool TfDownloadInfo::TakeLock()
{
    using adfeed::DownloadLock;
    if (!dm1 || !dm1->Connected())
        throw DbError(NoDatabaseText());
    m_lockConnection = QStringLiteral("downloadLock_%1").arg(++ConnectionCounter);
    m_lock = std::make_unique<DownloadLock>(dm1->CloneConnection(m_lockConnection));
    // The same moment is given to Take and TakeOver, even if the question in between stays open
    // for a while.
    const QDateTime started = QDateTime::currentDateTime();
    DownloadLock::Result r = m_lock->Take(Workstation, started);
    // The lock is held by a workstation that began more than kStaleMinutes ago. Whether it still
    // works cannot be told from here, so the user decides.
    if (r == DownloadLock::Result::Stale) {
        const DownloadLock::Holder h = m_lock->holder();
        const QString ask =
            QStringLiteral("Загрузку начало рабочее место «%1» в %2, больше %3 минут назад. Если на нём программа "
                           "уже закрыта или компьютер выключен, загрузку можно продолжить здесь.\n\n"
                           "Прервать загрузку на рабочем месте «%1» и начать здесь?")
                .arg(h.name, h.started.toString(QStringLiteral("dd.MM.yyyy HH:mm")))
                .arg(DownloadLock::kStaleMinutes);
        // A refusal counts as busy. Both a refusal and a takeover that did not succeed end below
        // without the busy message, since the user has already seen the question.
        r = AskYesNo(ask) ? m_lock->TakeOver(Workstation, started) : DownloadLock::Result::Busy;
        if (r != DownloadLock::Result::Taken) {
            ReleaseLock();
            return false;
        }
    }
    if (r == DownloadLock::Result::Busy) {
        // Run has not been reached and so has not cleared the log; the lines of the last download
        // would otherwise stand above this one.
        cbMsg->clear();
        LogLine(kBusyText, clRed);
        ShowError(kBusyText);
        ReleaseLock();
        return false;
    }
    return true;
}

// Gives the lock up and removes its connection. It is reached twice after a failed TakeLock; the
// second call finds both members empty and does nothing.
void TfDownloadInfo::ReleaseLock()
{
    if (m_lock) {
        try {
            m_lock->Release();
        } catch (const DbError &e) {
            qWarning() << "download lock not released:" << e.text();
        }
        // Destroyed before its connection is closed and removed below.
        m_lock.reset();
    }
    if (m_lockConnection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_lockConnection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_lockConnection);
    m_lockConnection.clear();
}

// --- The download ------------------------------------------------------------------------

void TfDownloadInfo::bbReciveInetClick()
{
    // A second press while a cancelled run still unwinds does nothing.
    if (m_running)
        return;
    // Set before TakeLock, whose question may let events through: a further press or a close must
    // already find the run under way.
    m_running = true;
    try {
        // When the lock is refused Run is not called, and the window was not switched to work, so
        // there is nothing to put back.
        if (TakeLock())
            Run();
    } catch (const DbError &e) {
        LogLine(DbErrorWithHead(QStringLiteral("Ошибка базы данных:"), e.text()), clRed);
        // EndEarly still tries to commit through the store, so it has to come before DropStore.
        // The next press connects afresh.
        EndEarly();
        DropStore();
    } catch (const std::exception &e) {
        // Other exceptions say nothing about the connection, so the store is kept for the next
        // run.
        LogLine(QString::fromLocal8Bit(e.what()), clRed);
        EndEarly();
    }
    // Outside the try block, so the lock is given up after success, a cancel and both kinds of
    // error alike.
    ReleaseLock();
    // Has to be false before the close that may be queued next, or closeEvent would refuse it
    // again. The close is queued because it destroys the window while this method is still on the
    // stack.
    m_running = false;
    if (m_closeWhenDone)
        QMetaObject::invokeMethod(this, &TfDownloadInfo::sbCloseClick, Qt::QueuedConnection);
}

// The run proper, called with the lock held. A return after EndEarly skips the remaining feeds as
// well as the message, the completeness check and the closing steps.
void TfDownloadInfo::Run()
{
    setWindowTitle(QStringLiteral("Загрузка новой информации"));
    // Clears the counts, last ids and completeness flags, so receipts and the completeness check
    // speak of this run alone.
    run = RunState();
    cbMsg->clear();
    pbDownload->setValue(0);

    EnsureStore();
    // Lines a broken run left staged reach their tables before anything else.
    for (Feed feed : {Feed::Inf1, Feed::Inf2, Feed::Inf4, Feed::Inf3})
        m_store->MergeStaged(feed);
    // Seen numbers older than three months are let go.
    try {
        // Counted from midnight: a run at any hour on 15 June lets go of numbers seen before 15
        // March, 00:00. Failing here is logged and undone, and the download goes on.
        m_store->PruneSeenPhones(QDateTime(QDate::currentDate().addMonths(-3), QTime(0, 0)));
        m_store->Commit();
    } catch (const DbError &e) {
        qWarning() << "seen numbers not pruned:" << e.text();
        m_store->Rollback();
    }
    // Read once before the first feed, so all four feeds of a run work by the same settings.
    run.settings = adfeed::FeedSettings::FromConstants([](int id) { return GetConst(id); });

    // Up to here Cancelled() answers true because the load button was enabled; the requests below
    // depend on this call.
    SetRunning(true);
    cbMsg->show();
    // Forced, so the panel and the disabled buttons are painted before the first request.
    Pump(true);

    // The information line of this installation.
    if (!Cancelled()) {
        const svc::Reply r =
            svc::Get(svc::Query(QStringLiteral("/inet_info/user_info_str.php")).v(), WindowOptions(this));
        if (!r.ok) {
            SayFailed(r, kNoInternetU);
            EndEarly();
            return;
        }
        if (MainForm && MainForm->user_info_str) {
            // The service's codes ("{KI}") are for the windows that look for
            // them (property "infoLine"); the label shows the words only.
            const QString line = r.text().trimmed();
            MainForm->user_info_str->setProperty("infoLine", line);
            // Removes each pair of braces with the spaces after it: "{A} {B} words" becomes
            // "words". The pattern admits no brace inside a pair, so text between two codes is
            // kept.
            MainForm->user_info_str->setText(QString(line).remove(QRegularExpression(QStringLiteral("\\{[^{}]*\\}\\s*"))));
        }
    }

    // Inf1 has to come before Inf2, because the receipt sent after Inf2 carries the last ids of
    // both.
    for (Feed feed : {Feed::Inf1, Feed::Inf2, Feed::Inf4, Feed::Inf3}) {
        if (!RunStage(feed)) {
            EndEarly();
            return;
        }
        SendReceipts(feed);
    }
    MessageAndLists();
    CompletionCheck();
    ClosingSteps();
}

void TfDownloadInfo::SayFailed(const svc::Reply &r, const QString &noConnection)
{
    // A request the cancel broke off needs no word; a lost connection gets
    // the window's own line, anything else (a full disk under Tmp, a reply
    // too large) its reason.
    if (r.aborted && Cancelled())
        return;
    if (r.connectionFault()) {
        // A connection lost after the cancel gets no line either, as the log already says that the
        // user stopped the download.
        if (!Cancelled())
            LogLine(noConnection, clRed);
        return;
    }
    // The log does not wrap: the system's reason for a reply not written
    // (a full disk) on a line of its own is read without scrolling.
    const QString why = r.told(noConnection);
    // Splits at the first colon and space: in "Not saved: disk full" it stands at 9, so left(10)
    // gives "Not saved:" and mid(11) gives "disk full". Other failures, and texts without a colon,
    // stay on one line.
    const qsizetype colon = why.indexOf(QStringLiteral(": "));
    if (r.failure != svc::Reply::Failure::Local || colon < 0) {
        LogLine(QStringLiteral("  ") + why, clRed);
        return;
    }
    LogLine(QStringLiteral("  ") + why.left(colon + 1), clRed);
    LogLine(QStringLiteral("  ") + why.mid(colon + 2), clRed);
}

void TfDownloadInfo::EndEarly()
{
    // What was stored stays stored; the window returns to rest.
    if (m_store) {
        try {
            m_store->Commit();
        } catch (const DbError &e) {
            qWarning() << "download: rows not committed:" << e.text();
        }
    }
    // Also makes Cancelled() true, so nothing that asks it afterwards starts new work.
    SetRunning(false);
    pbDownload->setValue(0);
}

// Loads one feed: request, count of lines, loading into the store, totals, closing lines of the
// log. False means a failed request, a database error or a cancel, and Run then ends early. The
// feeds loaded before it keep their rows.
bool TfDownloadInfo::RunStage(Feed feed)
{
    const QString path = adfeed::FeedPath(feed);
    LogLine(Heading(feed), clBlue);
    Memo1->clear();
    LogLine(QStringLiteral("  Загрузка информации с сервера..."), clGreen);
    Pump(true);

    // A feed reply is kept in a scratch file of the program's Tmp folder as
    // it arrives and its lines are read from there a piece at a time: a busy
    // day's feed is tens of megabytes. A run that is killed leaves the file
    // for the next start to remove. Where no scratch file can be made the
    // reply is held in memory.
    scratch::File feedFile;
    QFileDevice *file = nullptr;
    QByteArray body;
    if (!Cancelled()) {
        svc::Options o = WindowOptions(this);
        o.progress = [this](qint64 received, qint64 total) { TransferProgress(received, total); };
        o.totalMs = FeedTotalMs;
        o.maxBytes = FeedMaxBytes;
        // Without a scratch file toDevice stays unset and the reply comes back in r.body.
        if (feedFile.create(QStringLiteral("feed")))
            o.toDevice = &feedFile.io();
        // Makes TransferProgress treat the next report as the first and set the bar's range for
        // this feed.
        m_transferClock.invalidate();
        svc::Reply r;
        // Inf1 is asked with a form that carries SNUM, the version and the URL; the other feeds
        // are plain queries.
        if (feed == Feed::Inf1) {
            svc::Form form;
            form.field(QStringLiteral("SNUM"), SNUM)
                .field(QStringLiteral("v"), VersionText)
                .field(QStringLiteral("URL"), svc::Url(path));
            r = svc::Post(path, form, o);
        } else {
            r = svc::Get(svc::Query(path).v(), o);
        }
        StatusBar1->setPanelText(1, QStringLiteral("Done"));
        // Ends the busy sign that a transfer of unknown length leaves on the bar.
        pbDownload->setRange(0, 1);
        pbDownload->setValue(0);
        if (!r.ok) {
            SayFailed(r, ConnectionFailure(feed));
            qWarning() << "feed request failed:" << path << r.error;
            return false;
        }
        // Exactly one of the two sources is used from here: the scratch file if the reply was
        // written to it, otherwise the bytes in memory, moved to avoid a second copy of a large
        // feed.
        if (r.device)
            file = r.device;
        else
            body = std::move(r.body);
    }

    LogLine(QStringLiteral("  Идет загрузка в базу ..."), clGreen);
    Pump(true);

    const bool fromFile = file != nullptr;
    const int lines = fromFile ? adfeed::CountLines(*file) : adfeed::CountLines(body);
    if (feed == Feed::Inf4) {
        // Nothing but the batch marker, or nothing at all: the feed is
        // complete (a reply that long holds lines).
        QByteArray t;
        // The file is looked at with peek, which leaves its read position where it is for the
        // loader. A file over 4096 bytes is not read here; any non-empty text stands in for it.
        if (!fromFile)
            t = body.trimmed();
        else if (file->size() <= 4096)
            t = file->peek(4096).trimmed();
        else
            t = "-";
        if (t.isEmpty() || t == adfeed::kBatchMarker.toLatin1())
            run.c4 = true;
    }
    // The bar's length follows the feed: a reply of 50 lines gives 49 steps, but 50 for Inf3. An
    // empty reply of Inf2 or Inf4 leaves the bar as it was.
    switch (feed) {
    case Feed::Inf1:
        SetLineBar(lines - 1);
        break;
    case Feed::Inf2:
    case Feed::Inf4:
        if (lines > 0)
            SetLineBar(lines - 1);
        break;
    case Feed::Inf3:
        SetLineBar(lines);
        break;
    }

    // The loader works on the store: it ends before a lost connection drops
    // the store.
    std::optional<adfeed::FeedLoader> loaderHolder;
    loaderHolder.emplace(feed, *m_store, run.settings);
    adfeed::FeedLoader &loader = *loaderHolder;
    loader.lineByLine = LineByLine;
    loader.knownFrom = KnownFrom;
    // The loader has no link to the window's buttons; this is how a cancel handled inside Pump
    // reaches it.
    loader.cancelled = [this] { return Cancelled(); };
    loader.lineDone = [this](int n) {
        // The bar moves just when a pump is due, so the cost of painting does not grow with the
        // number of lines. An interval of 0 or less pumps after each line.
        if (PumpIntervalMs <= 0 || !m_pumpClock.isValid() || m_pumpClock.elapsed() >= PumpIntervalMs) {
            pb1->setValue(qMin(n, pb1->maximum()));
            Pump();
        }
    };
    int logged = 0;
    loader.disorder = [this](int lineNo) {
        LogLine(QStringLiteral("  Номер записи в строке %1 меньше предыдущего: дальше строки записываются все.")
                    .arg(lineNo),
                clMaroon);
    };
    // The stored lines move into the table when the feed ends: the bar
    // follows them, the window keeps painting.
    loader.merging = [this, &loader](int moved) {
        // The range is set anew at the start and whenever the number of inserted lines has
        // changed. The comparison uses qMax(1, ...) as SetLineBar does: with 0 inserted the bar's
        // maximum is 1, and comparing with 0 would reset it at each call.
        if (moved == 0 || pb1->maximum() != qMax(1, loader.totals().inserted))
            SetLineBar(loader.totals().inserted);
        pb1->setValue(qMin(moved, pb1->maximum()));
        Pump();
    };
    loader.skipped = [this, &logged](int lineNo, const QString &why) {
        // A feed with many bad lines would flood the log, so the first SkippedLinesLogged are
        // named and the total follows after the feed.
        if (++logged <= SkippedLinesLogged)
            LogLine(QStringLiteral("  Строка %1 пропущена: %2.").arg(lineNo).arg(why), clMaroon);
    };

    adfeed::FeedLoader::End end;
    try {
        // The file's line count is passed on, since it has just been counted.
        end = fromFile ? loader.Load(*file, lines) : loader.Load(body);
    } catch (const DbError &e) {
        // The rows since the last commit are gone with the connection; the
        // next run connects afresh.
        LogLine(DbErrorWithHead(QStringLiteral("Объявления не записаны в базу данных:"), e.text()), clRed);
        loaderHolder.reset();
        DropStore();
        return false;
    }
    // The feed is no longer needed, and the memory or scratch space is given back before browsers
    // are refreshed and the next feed is asked for.
    body = QByteArray();
    feedFile.remove();
    // A reference into the loader, which therefore has to live until the closing lines below are
    // written.
    const adfeed::StageTotals &t = loader.totals();
    pb1->setValue(qMin(t.lines, pb1->maximum()));

    run.anyStored = run.anyStored || t.anyStored;
    run.receiptRows += t.receiptRows;
    // Gathers what later steps need: ids for SendReceipts, flags and dates for CompletionCheck.
    // Inf3 has neither flag nor date, as that check does not name it. An empty last id leaves the
    // run's id and date as they were.
    switch (feed) {
    case Feed::Inf1:
        run.c1 = run.c1 || t.complete;
        run.ins1 += t.inserted;
        run.photos += t.photos;
        run.dupSale += t.dupSale;
        run.dupRent += t.dupRent;
        if (!t.lastId.isEmpty()) {
            run.lastId1 = t.lastId;
            run.lastDate1 = t.lastDate;
        }
        break;
    case Feed::Inf2:
        run.c2 = run.c2 || t.complete;
        run.ins2 += t.inserted;
        if (!t.lastId.isEmpty()) {
            run.lastId2 = t.lastId;
            run.lastDate2 = t.lastDate;
        }
        break;
    case Feed::Inf4:
        run.c4 = run.c4 || t.complete;
        run.ins4 += t.inserted;
        if (!t.lastId.isEmpty()) {
            run.lastId4 = t.lastId;
            run.lastDate4 = t.lastDate;
        }
        break;
    case Feed::Inf3:
        run.ins3 += t.inserted;
        if (!t.lastId.isEmpty())
            run.lastId3 = t.lastId;
        break;
    }
    // False leads Run to EndEarly, which commits what the loader stored before the cancel.
    if (end == adfeed::FeedLoader::End::Cancelled)
        return false;

    if (t.skipped > 0)
        LogLine(QStringLiteral("  Пропущено строк, которые нельзя сохранить: %1").arg(t.skipped), clMaroon);
    if (t.already > 0)
        LogLine(QStringLiteral("  Пропущено строк, записанных прошлой загрузкой: %1").arg(t.already), clMaroon);

    // The closing count has a different source per feed: Inf1 shows the reply's lines less one, so
    // 41 lines read as 40; Inf2 and Inf4 show the rows inserted; Inf3 shows all lines of the
    // reply. A browser is refreshed just when its feed brought something.
    switch (feed) {
    case Feed::Inf1:
        if (lines >= 2) {
            const QString n = QString::number(lines - 1);
            if (run.photos > 0)
                LogLine(QStringLiteral("  Загружено: ") + n + QStringLiteral(" (продажа + аренда), с фото: ")
                            + QString::number(run.photos),
                        clRed);
            else
                LogLine(QStringLiteral("  Загружено: ") + n + QStringLiteral(" (продажа + аренда)"), clRed);
        } else {
            LogLine(QStringLiteral("  Новой информации (продажа + аренда) нет."), clRed);
        }
        if (run.dupSale > 0)
            LogLine(QStringLiteral("  Дубликатов продажа: %1 (согласно константе №7)").arg(run.dupSale), clRed);
        if (run.dupRent > 0)
            LogLine(QStringLiteral("  Дубликатов аренда: %1 (согласно константе №8)").arg(run.dupRent), clRed);
        if (lines - 1 > 0)
            RefreshBrowser(feed);
        break;
    case Feed::Inf2:
        if (run.ins2 > 0) {
            LogLine(QStringLiteral("  Загружено %1 без комиссионных").arg(run.ins2), clRed);
            RefreshBrowser(feed);
        } else {
            LogLine(QStringLiteral("  Новой информации без комиссионных нет."), clRed);
        }
        break;
    case Feed::Inf4:
        if (run.ins4 > 0) {
            LogLine(QStringLiteral("  Загружено %1 посуточно").arg(run.ins4), clRed);
            RefreshBrowser(feed);
        } else {
            LogLine(QStringLiteral("  Новой информации посуточно нет."), clRed);
        }
        break;
    case Feed::Inf3:
        if (lines > 0) {
            LogLine(QStringLiteral("  Загружено %1 куплю,сниму").arg(lines), clRed);
            RefreshBrowser(feed);
        } else {
            LogLine(QStringLiteral("  Новой информации куплю, сниму нет."), clRed);
        }
        break;
    }
    // Forced, so that a click on cancel waiting since the last pump is seen before the receipt
    // goes out.
    Pump(true);
    return true;
}

// Decides by the window's own log, which Run clears at its start: one line with any of these words
// holds back the receipts for the rest of the run. The match is on parts of words and ignores
// case, so "Cannot" counts as "not". Keep this in mind when adding log texts in Latin letters.
bool TfDownloadInfo::ReceiptAllowed() const
{
    if (Cancelled())
        return false;
    const QString log = cbMsg->toPlainText().toLower();
    for (const char *word : {"warning", "cpu", "error", "not"})
        if (log.contains(QLatin1String(word)))
            return false;
    return true;
}

// Tells the service how far the feeds were received, after Inf2, Inf4 and Inf3. The marks in the
// store are cleared once the service has answered; a failed receipt leaves them and does not stop
// the run.
void TfDownloadInfo::SendReceipts(Feed after)
{
    switch (after) {
    case Feed::Inf1:
        break;
    case Feed::Inf2:
        // The receipt for Inf1 waits until Inf2 is loaded and covers both. A last id of one or two
        // characters does not count: "12" sends nothing, "123" does.
        if (run.lastId1.size() > 2 && ReceiptAllowed()) {
            const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/user_date_recive.php"))
                                              .add(QStringLiteral("ID_INF1"), run.lastId1)
                                              .add(QStringLiteral("ID_INF2"), run.lastId2)
                                              .v(),
                                          WindowOptions(this));
            if (r.ok) {
                ClearMarks({Feed::Inf1, Feed::Inf2});
                // The exclamation mark in the title shows that Inf1 came complete and its receipt
                // was accepted; Run sets the plain title again.
                if (run.c1)
                    setWindowTitle(QStringLiteral("Загрузка новой информации!"));
            }
        }
        break;
    case Feed::Inf4:
        // The conditions are tested from left to right, so no request goes out unless rows were
        // counted and the log allows it.
        if (run.receiptRows > 0 && ReceiptAllowed()
            && svc::Get(svc::Query(QStringLiteral("/inet_info/user_date_recive_sutki.php"))
                            .add(QStringLiteral("ID_INF4"), run.lastId4)
                            .v(),
                        WindowOptions(this))
                   .ok)
            ClearMarks({Feed::Inf4});
        // Set back so that the receipt of Inf3, which comes next, depends on the rows of Inf3
        // alone.
        run.receiptRows = 0;
        pb1->setValue(0);
        break;
    case Feed::Inf3:
        if (run.receiptRows > 0 && ReceiptAllowed()
            && svc::Get(svc::Query(QStringLiteral("/inet_info/user_date_recive_spros.php"))
                            .add(QStringLiteral("ID_INF3"), run.lastId3)
                            .v(),
                        WindowOptions(this))
                   .ok)
            ClearMarks({Feed::Inf3});
        break;
    }
}

void TfDownloadInfo::ClearMarks(std::initializer_list<Feed> feeds)
{
    // A mark that stays only makes the next run pass over lines that the
    // service no longer sends.
    if (!m_store)
        return;
    try {
        for (Feed f : feeds)
            m_store->ClearMark(f);
    } catch (const DbError &e) {
        qWarning() << "download: feed mark not cleared:" << e.text();
        // Undoes the part already done: when the second of two marks fails, the change to the
        // first is not left open in the transaction.
        m_store->Rollback();
    }
}

// Ends the log in one of four ways, by whether there is a message and whether rows were stored.
// The message is shown just when rows were stored; the list files are fetched when rows were
// stored and there is no message.
void TfDownloadInfo::MessageAndLists()
{
    pb1->setValue(0);
    Memo1->clear();
    // A failed or empty request means there is no message.
    run.message.clear();
    const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/user_msg.php")), WindowOptions(this));
    if (r.ok)
        run.message = svc::DecodeBase64Lines(r.body).join(QStringLiteral("\r\n"));
    if (run.message.trimmed().isEmpty()) {
        run.message.clear();
        if (run.anyStored) {
            const svc::Reply rn = svc::Get(svc::Query(QStringLiteral("/inet_info/utils/rn.php")), WindowOptions(this));
            // WindowOptions accepts an empty reply as good, so the body is tested too: an empty
            // one would replace the list of before.
            if (rn.ok && !rn.body.isEmpty())
                SaveBesideProgram(QStringLiteral("rn.txt"), rn.body);
            if (ShowSourceSites == QLatin1String("1")) {
                // These options leave the profile and the treatment of empty replies at their
                // defaults; the owner is set so that the cancel button reaches this request too.
                svc::Options o;
                o.owner = this;
                const svc::Reply www = svc::Get(svc::Query(QStringLiteral("/inet_info/user_www.php")).v(), o);
                if (www.ok)
                    SaveBesideProgram(QStringLiteral("www.txt"), www.body);
            }
            LogLine(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА"), clNavy);
        } else {
            LogLine(QStringLiteral("- НЕТ НОВОЙ ИНФОРМАЦИИ"), clNavy);
        }
    } else if (run.anyStored) {
        LogLine(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА."), clNavy);
        LogLine(QStringLiteral("  Имеется сообщение от администратора."), clNavy);
        ShowMessageInfo(run.message);
    } else {
        LogLine(QStringLiteral("- НЕТ НОВОЙ ИНФОРМАЦИИ."), clNavy);
    }
}

// Tells the user to press the button again when a feed is incomplete and the run was large. All
// four counts add up: 60 + 30 + 10 + 0 = 100 stays silent, 101 speaks.
void TfDownloadInfo::CompletionCheck()
{
    if (run.c1 && run.c2 && run.c4)
        return;
    if (run.ins1 + run.ins2 + run.ins4 + run.ins3 <= 100)
        return;
    LogLine(QStringLiteral("ИНФОРМАЦИИ ОЧЕНЬ МНОГО. ЗА ОДИН РАЗ ВСЕ НЕ ЗАГРУЗИЛОСЬ."), clMaroon);
    LogLine(QStringLiteral("НАЖМИТЕ ЗАГРУЗИТЬ ЕЩЕ РАЗ, ДЛЯ ПРОДОЛЖЕНИЯ ЗАГРУЗКИ."), clMaroon);
    // The dates are those of the last line loaded from each feed, where the next download goes on.
    if (!run.c1)
        LogLine(QStringLiteral(" -от частных лиц требует дозагрузки c ") + run.lastDate1, clMaroon);
    if (!run.c2)
        LogLine(QStringLiteral(" -без комиссионных требует дозагрузки c ") + run.lastDate2, clMaroon);
    if (!run.c4)
        LogLine(QStringLiteral(" -посуточно требует дозагрузки c ") + run.lastDate4, clMaroon);
}

void TfDownloadInfo::ClosingSteps()
{
    // The buttons are freed before the two requests below. m_running is still true, so a press of
    // the load button does nothing until they are done.
    SetRunning(false);

    // Asked for while both are empty; a value in either one is left alone.
    if (UserCity.isEmpty() && UserRegion.isEmpty()) {
        const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/user_info_gorod.php")), WindowOptions(this));
        const QString text = r.ok ? r.text() : QString();
        // The text is split at the first semicolon, the region before it and the city after it:
        // "A;B;C" gives "A" and "B;C". A failed request or a text without a semicolon changes
        // neither.
        const qsizetype at = text.indexOf(QLatin1Char(';'));
        if (at >= 0) {
            UserRegion = text.left(at).trimmed();
            UserCity = text.mid(at + 1).trimmed();
        }
    }

    // An existing file is not renewed, so the streets are fetched once per program folder.
    if (!ProgramPath.isEmpty() && !QFile::exists(ProgramPath + QStringLiteral("street.txt"))) {
        const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/user_info_street.php")), WindowOptions(this));
        if (r.ok) {
            const QStringList streets = r.lines();
            Memo1->setPlainText(streets.join(QLatin1Char('\n')));
            // Ten lines or fewer are not taken for a street list. No file is written then, and the
            // next download asks again.
            if (streets.size() > 10)
                SaveBesideProgram(QStringLiteral("street.txt"),
                                  cp1251::encode(streets.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        }
    }
}

// Returns the number of lines moved, 0 when nothing was staged, and -1 when there is no database,
// an error occurred or the lock was not free. An empty workstation means this computer's own name,
// and stop may be empty.
int adfeed::MergeLeftovers(const QString &workstation, const std::function<bool()> &stop)
{
    if (!dm1 || !dm1->Connected())
        return -1;
    // Nearly always nothing is staged: one short read then, and no
    // connections, no lock and no commit at every start.
    try {
        // The program's shared query is used for this one read; finish() lets its result go before
        // anything else uses it.
        QSqlQuery &q = dm1->qTemp;
        Exec(q, QStringLiteral("select first 1 1 from INET_STAGE_BATCH"));
        const bool staged = q.next();
        q.finish();
        if (!staged)
            return 0;
    } catch (const DbError &e) {
        qWarning() << "staged advertisements not read:" << e.text();
        return -1;
    }
    const QString lockName = QStringLiteral("stageMergeLock_%1").arg(++ConnectionCounter);
    const QString storeName = QStringLiteral("stageMerge_%1").arg(++ConnectionCounter);
    // Stays -1 unless the lock is taken and the store is open.
    int moved = -1;
    try {
        DownloadLock lock(dm1->CloneConnection(lockName));
        const QString name = workstation.isEmpty() ? DownloadLock::WorkstationName() : workstation;
        // Takes the same lock as a download, so lines that a running download has staged are not
        // moved from under it. A stale lock counts as not free here: nobody is asked, and the
        // lines wait.
        if (lock.Take(name, QDateTime::currentDateTime()) == DownloadLock::Result::Taken) {
            {
                // The block destroys the store before the lock is released.
                AdStore store(dm1->CloneConnection(storeName));
                moved = 0;
                qInfo("start-up: moving the lines a broken download left staged");
                for (Feed feed : {Feed::Inf1, Feed::Inf2, Feed::Inf4, Feed::Inf3}) {
                    // Asked before each feed and handed to MergeStaged as well, so a long feed can
                    // be left in the middle. What remains is staged still, for the next start.
                    if (stop && stop())
                        break;
                    moved += store.MergeStaged(feed, {}, {}, stop);
                }
                qInfo("start-up: %d staged lines moved%s", moved,
                      stop && stop() ? ", stopped early (the rest at the next start)" : "");
            }
            lock.Release();
        }
    } catch (const DbError &e) {
        qWarning() << "staged advertisements not moved:" << e.text();
        moved = -1;
    }
    // Runs after success and failure alike, when the lock and the store are already destroyed. A
    // connection that was not made gives an invalid handle, and removing an unknown name does
    // nothing.
    for (const QString &c : {storeName, lockName}) {
        {
            QSqlDatabase db = QSqlDatabase::database(c, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(c);
    }
    return moved;
}
