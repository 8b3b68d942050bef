/*
 * Exports a period's records to the mobile service and can have the service's copy emptied. A
 * change of either date clears the four counts and Recount fills them again; BitBtn1Click then
 * takes the ticked tables whose count is not "0", has mobileexport write them into a file and
 * posts that file. Progress, replies and errors of both actions end up in one list. The two
 * actions share m_busy, which keeps one from starting during the other and makes closeEvent
 * refuse, because an export goes on handling events and the window deletes itself on closing.
 */
#include "objects/utilexportmyobj.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/service.h"
#include "phones/ring.h"
#include "platform/scratch.h"
#include "platform/seams.h"
#include "platform/stepcontrols.h"
#include "platform/windowfit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFileInfo>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QVBoxLayout>
#include <limits>

// The constructor does not set this pointer; the destructor clears it if it still names the window
// being destroyed.
TfUtilExportMyObj *fUtilExportMyObj = nullptr;

namespace {
// Kept as a constant because the button shows a waiting text during an export and gets this
// caption back at the end.
const QString kStart = QStringLiteral("Начать экспорт в мобильное приложение");
const QString kImport = QStringLiteral("/inet_info/myobj/import_mo.php");
const QString kDelete = QStringLiteral("/inet_info/myobj/delete_mo.php");
} // namespace

TfUtilExportMyObj::TfUtilExportMyObj(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtilExportMyObj"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Экспорт \"Мои объекты\" в мобильное приложение"));
    auto *lay = new QVBoxLayout(this);

    auto *what = new QGroupBox(QStringLiteral("Что экспортировать"), this);
    auto *g = new QGridLayout(what);
    // Makes one line of the table choice. The last two parameters are references to the member
    // pointers, so the call itself fills cbArenda, eKolArenda and the rest, which Recount and
    // BitBtn1Click rely on.
    auto row = [this, g](int r, const char *box, const QString &caption, const char *count, QCheckBox *&cb, QLineEdit *&e) {
        cb = new QCheckBox(caption, this);
        cb->setObjectName(QString::fromLatin1(box));
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(count));
        e->setReadOnly(true);
        e->setMaximumWidth(90);
        e->setToolTip(QStringLiteral("Количество записей за период"));
        g->addWidget(cb, r, 0);
        g->addWidget(e, r, 1);
        // The count of a table stands out once the table is chosen.
        e->setEnabled(false);
        connect(cb, &QCheckBox::toggled, e, &QWidget::setEnabled);
    };
    row(0, "cbArenda", QStringLiteral("Аренда"), "eKolArenda", cbArenda, eKolArenda);
    row(1, "cbProdazha", QStringLiteral("Продажа"), "eKolProdazha", cbProdazha, eKolProdazha);
    row(2, "cbClient", QStringLiteral("Клиенты"), "eKolClient", cbClient, eKolClient);
    row(3, "cbPokazi", QStringLiteral("Показы"), "eKOLPOKAZI", cbPokazi, eKOLPOKAZI);
    auto *period = new QGroupBox(QStringLiteral("Период поступления или прозвона"), this);
    auto *pl = new QHBoxLayout(period);
    d1 = new NullableDateEdit(period);
    d1->setObjectName(QStringLiteral("d1"));
    d2 = new NullableDateEdit(period);
    d2->setObjectName(QStringLiteral("d2"));
    pl->addWidget(new QLabel(QStringLiteral("с"), period));
    pl->addWidget(d1);
    pl->addWidget(new QLabel(QStringLiteral("по"), period));
    pl->addWidget(d2);
    // The period box spans rows 0 and 1 of column 2, beside the first two tables. The empty column
    // 3 takes the spare width, so the boxes and their counts stay together on the left.
    g->addWidget(period, 0, 2, 2, 1);
    g->setColumnStretch(3, 1);
    lay->addWidget(what);

    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(kStart, this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    SpeedButton1 = new QPushButton(QStringLiteral("Удаить все Мои объекты\nв мобильном приложении"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(SpeedButton1);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    auto *note = new QLabel(QStringLiteral("Ссылку для работы с данными на телефонах и планшетах можно получить у администратора сервиса."), this);
    note->setWordWrap(true);
    lay->addWidget(note);
    cbMsg = new QListWidget(this);
    cbMsg->setObjectName(QStringLiteral("cbMsg"));
    lay->addWidget(cbMsg, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    lblTransfer = new QLabel(StatusBar1);
    lblTransfer->setMinimumWidth(220);
    pbDownload = new QProgressBar(StatusBar1);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setValue(0);
    StatusBar1->addWidget(lblTransfer);
    StatusBar1->addWidget(pbDownload, 1);
    lay->addWidget(StatusBar1);

    // A count stands for the period shown or is empty, never a count of
    // another period.
    StepReads = new steps::Reads(this);
    const auto uncounted = [this] {
        for (QLineEdit *e : {eKolArenda, eKolProdazha, eKolClient, eKOLPOKAZI})
            e->clear();
    };
    // Both dates get the same two actions, since moving either end of the period makes all four
    // counts out of date.
    StepReads->Watch(d1, [this] { Recount(); }, uncounted);
    StepReads->Watch(d2, [this] { Recount(); }, uncounted);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(bbClose, &QPushButton::clicked, this, [this] { windowfit::CloseWindowOf(this); });
    StepReads->SettleBeforeActions(this);
    resize(760, 520);
}

TfUtilExportMyObj::~TfUtilExportMyObj()
{
    // A newer window may already stand in the pointer, so it is cleared only when it is this one.
    if (fUtilExportMyObj == this)
        fUtilExportMyObj = nullptr;
}

void TfUtilExportMyObj::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Show events come again, for instance after the window was hidden; only the first one may
    // move the window and count.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfUtilExportMyObj::closeEvent(QCloseEvent *e)
{
    // An export or a request in progress still uses the window.
    if (m_busy) {
        // The disabled bbClose does not stop a close from the window frame. An accepted close
        // would delete the object (WA_DeleteOnClose) while BitBtn1Click is still running in it.
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void TfUtilExportMyObj::FormShow()
{
    // As an MDI child the widget sits inside a sub-window, and it is that frame which has to move;
    // moving the widget would only shift it within the frame.
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    frame->move(0, 0);
    Recount();
}

// Runs one count statement per table for the dates now shown and puts each result into its field.
// A database error ends the loop and is shown; the fields not reached yet keep the text they had.
void TfUtilExportMyObj::Recount()
{
    const mobileexport::Period p{d1->value(), d2->value()};
    QLineEdit *edits[] = {eKolArenda, eKolProdazha, eKolClient, eKOLPOKAZI};
    int i = 0;
    try {
        // The fields are matched to the tables by position alone: edits must follow the order of
        // kTables and have a field for each of its entries.
        for (mobileexport::Table t : mobileexport::kTables) {
            const mobileexport::Statement st = mobileexport::CountStatement(t, p);
            QSqlQuery q(dm1->inData);
            Exec(q, st.sql, st.values);
            // A statement without a row gives "0", the very text by which BitBtn1Click leaves a
            // table out.
            edits[i++]->setText(q.next() ? q.value(0).toString() : QStringLiteral("0"));
        }
    } catch (const DbError &e) {
        ShowError(e);
    }
}

QStringList TfUtilExportMyObj::LogLines() const
{
    QStringList out;
    for (int i = 0; i < cbMsg->count(); ++i)
        out << cbMsg->item(i)->text();
    return out;
}

void TfUtilExportMyObj::log(const QString &line)
{
    cbMsg->addItem(line);
    cbMsg->scrollToBottom();
}

void TfUtilExportMyObj::replaceLast(const QString &line)
{
    // With an empty list there is no line to replace, and item(-1) would give a null pointer, so
    // the text becomes the first line.
    if (cbMsg->count() == 0)
        log(line);
    else
        cbMsg->item(cbMsg->count() - 1)->setText(line);
}

void TfUtilExportMyObj::Progress(qint64 done, qint64 total)
{
    // A total of zero or less means the size is not known: the bar stays as it was and only the
    // bytes sent so far are shown.
    if (total > 0) {
        pbDownload->setMaximum(int(qMin<qint64>(total, std::numeric_limits<int>::max())));
        pbDownload->setValue(int(qMin(done, total)));
        lblTransfer->setText(QString::number(done) + QStringLiteral(" bytes") + QString::number(total) + QStringLiteral(" bytes."));
    } else {
        lblTransfer->setText(QString::number(done) + QStringLiteral(" bytes."));
    }
}

// Goes from the choice of tables through the file to the upload in one call. The steps run in
// sequence, each failure is logged and shown, and all branches meet at the end, where the buttons
// are given back.
void TfUtilExportMyObj::BitBtn1Click()
{
    if (m_busy)
        return;
    // The tables to send are chosen by the counts of the period as it stands.
    StepReads->Settle();
    // Set before the first call that handles events; a click or a close arriving from then on
    // finds the window busy.
    m_busy = true;
    BitBtn1->setEnabled(false);
    bbClose->setEnabled(false);
    SpeedButton1->setEnabled(false);
    BitBtn1->setText(QStringLiteral("Ожидайте..."));
    cbMsg->clear();

    QList<mobileexport::Table> tables;
    const struct { QCheckBox *box; QLineEdit *count; mobileexport::Table t; } choice[] = {
        {cbArenda, eKolArenda, mobileexport::Table::Arenda},
        {cbProdazha, eKolProdazha, mobileexport::Table::Prodazha},
        {cbClient, eKolClient, mobileexport::Table::Client},
        {cbPokazi, eKOLPOKAZI, mobileexport::Table::Pokazi},
    };
    // A table goes out when it is ticked and its count is anything but "0". With "12" or an empty
    // field, as after a failed count, it is still sent; with "0" it is skipped even though ticked.
    for (const auto &c : choice)
        if (c.box->isChecked() && c.count->text().trimmed() != QLatin1String("0"))
            tables << c.t;

    mobileexport::Progress progress;
    progress.log = [this](const QString &l) { log(l); };
    progress.replaceLast = [this](const QString &l) { replaceLast(l); };
    // Called from within the writing, this keeps the window painted and the log moving while the
    // export holds the main thread.
    progress.pump = [] { QCoreApplication::processEvents(); };
    const QString file = mobileexport::ExportFile(ProgramPath, SNUM);
    // Stays false until WriteFile reports success, so a file that could not be created takes the
    // same error branch as a failed write.
    bool ok = false;
    QString error;
    // The file's name is sent with it: made new, put at its name once whole
    // and held until it is sent, so that an emptying of Tmp meanwhile (a
    // placement in the catalogue, here or on another workstation) leaves it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    scratch::File out;
    int blocks = 0;
    if (!out.createFor(QFileInfo(file).absolutePath(), QFileInfo(file).fileName()))
        error = out.errorString();
    else
        blocks = mobileexport::WriteFile(dm1->inData, out, SNUM, QDateTime::currentDateTime(), tables,
                                         {d1->value(), d2->value()}, progress, &ok, &error);
    if (!ok) {
        log(error);
        ShowError(error);
    } else {
        log(QStringLiteral("Отправка информации на сервер для обработки..."));
        QCoreApplication::processEvents();
        // With no blocks written the log says so and the service is not contacted.
        if (blocks == 0) {
            log(mobileexport::kNothingToExport);
        } else {
            svc::Form form;
            form.file(QStringLiteral("tavo[]"), out, QStringLiteral("text"));
            form.field(QStringLiteral("SNUM"), SNUM);
            svc::Options o;
            // 10 * 60 * 1000 = 600000 ms, ten minutes for the whole request.
            o.totalMs = 10 * 60 * 1000;
            o.allowEmpty = true;
            lblTransfer->setText(QStringLiteral("Transfering: ") + QString::number(QFileInfo(file).size()));
            // The callback may use this during the upload because closeEvent refuses to close a
            // busy window.
            o.progress = [this](qint64 done, qint64 total) { Progress(done, total); };
            const svc::Reply r = svc::Post(kImport, form, o);
            lblTransfer->setText(QStringLiteral("Done"));
            pbDownload->setValue(0);
            if (r.ok) {
                for (const QString &l : r.lines())
                    log(l);
            } else {
                log(r.error);
                ShowError(r.error);
            }
        }
    }
    BitBtn1->setText(kStart);
    BitBtn1->setEnabled(true);
    bbClose->setEnabled(true);
    SpeedButton1->setEnabled(true);
    // Reached from each branch above. A return added between here and the point where m_busy is
    // set would leave the buttons disabled and the window impossible to close.
    m_busy = false;
}

void TfUtilExportMyObj::SpeedButton1Click()
{
    if (m_busy)
        return;
    // Asked before anything is locked, so that an answer other than Yes can simply return with
    // nothing to restore.
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"),
                       QStringLiteral("Очистить список Мои объекты в моб. приложении?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The same lock as for the export: neither action can start during the other, and the window
    // stays open until the reply has been logged.
    m_busy = true;
    BitBtn1->setEnabled(false);
    SpeedButton1->setEnabled(false);
    bbClose->setEnabled(false);
    svc::Form form;
    form.field(QStringLiteral("SNUM"), SNUM);
    svc::Options o;
    o.allowEmpty = true;
    const svc::Reply r = svc::Post(kDelete, form, o);
    if (r.ok) {
        for (const QString &l : r.lines())
            log(l);
    } else {
        log(r.error);
        ShowError(r.error);
    }
    BitBtn1->setEnabled(true);
    SpeedButton1->setEnabled(true);
    bbClose->setEnabled(true);
    m_busy = false;
}
