/*
 * Turns an advertisement browser's list into spreadsheets, a text document or own objects, from a
 * modal dialog or straight from a menu item. In the dialog bbExportClick picks the handler for the
 * checked choice; the sheet handlers meet in runSheet, which hands the member found by its handler
 * name to adexport::Run, while the document and the carrying have paths of their own.
 * RunForBrowser does the sheet work for the other browsers without a dialog.
 */
#include "listings/exportdata.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/adexport.h"
#include "listings/adwindows.h"
#include "listings/carrywindows.h"
#include "listings/infoanaliz.h"
#include "platform/datagrid.h"
#include "platform/exportfile.h"
#include "platform/seams.h"

#include <QApplication>
#include <QDir>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

// Set by the opener below before the dialog runs and cleared by the destructor, so it is null
// between exports.
TfExportData *fExportData = nullptr;

namespace {

// Compared with the number in the browser's seKOLMSG, not with the rows of the list, before the
// carrying and the 14-column sheet: 250 still runs, 251 brings the message and nothing else.
const int kMostForOneExport = 250;
const QString kTooMany = QStringLiteral("Очень много записей для разового экспорта в Мои объекты. Максимум 250 записей.");

// The edits are looked up by object name, so one function serves browsers of different classes. A
// missing edit leaves its side empty: with dInet1 alone showing 01.02.2024 the result is
// "01.02.2024-".
QString periodText(QWidget *browser)
{
    auto *d1 = browser->findChild<QDateEdit *>(QStringLiteral("dInet1"));
    auto *d2 = browser->findChild<QDateEdit *>(QStringLiteral("dInet2"));
    return (d1 ? d1->text() : QString()) + QLatin1Char('-') + (d2 ? d2->text() : QString());
}

SqlRowsModel *listOf(QWidget *browser)
{
    return browser ? browser->findChild<SqlRowsModel *>(QStringLiteral("qInet")) : nullptr;
}

// Re-reads a browser's list after marks, keeping its row.
void rereadList(QWidget *browser)
{
    // The private-ads browser rereads through its own method; another one goes through the first
    // DataGrid found among its children, and one without a grid is left as it is.
    if (auto *b = qobject_cast<TfInfoAnaliz *>(browser)) {
        b->ReopenInet();
        return;
    }
    if (auto *grid = browser->findChild<DataGrid *>())
        grid->reopenKeepPosition();
}

} // namespace

TfExportData::TfExportData(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fExportData"));
    setWindowTitle(QStringLiteral("Экспорт данных"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *main = new QVBoxLayout(this);
    GroupBox1 = new QGroupBox(QStringLiteral("Формат экспорта"), this);
    auto *choices = new QVBoxLayout(GroupBox1);
    const auto radio = [this](const char *name, const QString &caption) {
        auto *r = new QRadioButton(caption, GroupBox1);
        r->setObjectName(QString::fromLatin1(name));
        return r;
    };
    rb1 = radio("rb1", QStringLiteral("Excel (с переносом строк)"));
    rb2 = radio("rb2", QStringLiteral("Excel (в одну строку)"));
    rb3 = radio("rb3", QStringLiteral("Excel (с переносом строк) + метка \"напечатано\""));
    rb4 = radio("rb4", QStringLiteral("Excel (в одну строку) + метка \"напечатано\""));
    rbMSWord = radio("rbMSWord", QStringLiteral("MSWord"));
    rb6 = radio("rb6", QStringLiteral("Все выбранное поместить в \"Мои объекты\""));
    Label1 = new QLabel(QStringLiteral("(идет проверка на дубли телефонов)"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    rb7 = radio("rb7", QStringLiteral("Excel (в одну строку, 14 столбцов квартиры)"));
    // This order is the order on the screen: Label1 speaks of the duplicate check and has to come
    // directly under rb6, the choice that carries into own objects.
    for (QWidget *w : std::initializer_list<QWidget *>{rb1, rb2, rb3, rb4, rbMSWord, rb6, Label1, rb7})
        choices->addWidget(w);
    main->addWidget(GroupBox1);
    bbExport = new QPushButton(QStringLiteral("Начать экспорт"), this);
    bbExport->setObjectName(QStringLiteral("bbExport"));
    main->addWidget(bbExport);
    cbMsg = new QTextEdit(this);
    cbMsg->setObjectName(QStringLiteral("cbMsg"));
    cbMsg->setReadOnly(true);
    cbMsg->setLineWrapMode(QTextEdit::NoWrap);
    cbMsg->setFixedHeight(98);
    cbMsg->setStyleSheet(QStringLiteral("QTextEdit { background: rgb(207, 255, 211); }"));
    main->addWidget(cbMsg);
    connect(bbExport, &QPushButton::clicked, this, [this] { bbExportClick(); });
    setMinimumWidth(420);
}

TfExportData::~TfExportData()
{
    if (fExportData == this)
        fExportData = nullptr;
}

// The browser comes from the global, not from the parent widget, so it can be null and each caller
// checks first.
TfInfoAnaliz *TfExportData::browser() const { return fInfoAnaliz; }

void TfExportData::AddExportLogLine(const QString &text, const QColor &colour)
{
    // textCursor() returns a copy, so text goes in at the end wherever the user has clicked; the
    // cursor is set back afterwards so that ensureCursorVisible scrolls to the new entry.
    QTextCursor c = cbMsg->textCursor();
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setForeground(colour);
    if (!cbMsg->document()->isEmpty())
        c.insertBlock();
    c.insertText(text, f);
    cbMsg->setTextCursor(c);
    cbMsg->ensureCursorVisible();
}

QString TfExportData::LogText() const { return cbMsg->toPlainText(); }

void TfExportData::bbExportClick()
{
    TfInfoAnaliz *b = browser();
    if (!b || m_running)
        return;   // a second press while a run lets the window paint is refused
    // The run lets the window paint its log; the choices and the button stay
    // disabled until it ends.
    m_running = true;
    bbExport->setEnabled(false);
    GroupBox1->setEnabled(false);
    // Undoes the three settings on every way out. It is declared outside the try, so the controls
    // come back only after the catch has logged its line.
    struct Done {
        TfExportData *d;
        ~Done()
        {
            d->m_running = false;
            d->bbExport->setEnabled(true);
            d->GroupBox1->setEnabled(true);
        }
    } done{this};
    try {
        if (rb1->isChecked())
            sb1Click();
        else if (rb2->isChecked())
            sb2Click();
        else if (rb3->isChecked())
            sb3Click();
        else if (rb4->isChecked())
            sb4Click();
        else if (rb6->isChecked()) {
            if (b->seKOLMSG->value() > kMostForOneExport)
                seams::message(seams::BoxKind::Info, ApplicationTitle, kTooMany);
            else
                sb6Click();
        } else if (rb7->isChecked()) {
            if (b->seKOLMSG->value() > kMostForOneExport)
                seams::message(seams::BoxKind::Info, ApplicationTitle, kTooMany);
            else
                sb7Click();
        } else if (rbMSWord->isChecked())
            sbWinWordClick();
    } catch (const std::exception &e) {
        AddExportLogLine(QStringLiteral("Ошибка экспорта: %1").arg(QString::fromUtf8(e.what())), QColor(255, 0, 0));
    }
}

// handler is the key FindMember looks up; choice only lends its caption to the log. A name without
// a member ends the run with nothing logged.
void TfExportData::runSheet(const char *handler, QRadioButton *choice)
{
    TfInfoAnaliz *b = browser();
    const adexport::Member *m = adexport::FindMember(QString::fromLatin1(handler));
    if (!b || !m)
        return;
    // Emptied before the run, so LastFile() stays empty after a failed export instead of naming an
    // earlier file.
    m_lastFile.clear();
    setCursor(Qt::WaitCursor);
    const adexport::Outcome o =
        adexport::Run(*m, *b->qInet, periodText(b), dm1->inData, ProgramPath + QStringLiteral("Export"));
    unsetCursor();
    // Looked at before o.ok: marks reported by a run that then failed are committed and shown in
    // the list as well.
    if (o.marked > 0) {
        // marks set inside a transaction the program had open are committed with it
        if (dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.Commit();
        b->ReopenInet();
    }
    if (!o.ok) {
        if (!o.error.isEmpty())
            AddExportLogLine(QStringLiteral("Ошибка экспорта: %1").arg(o.error), QColor(255, 0, 0));
        return;
    }
    m_lastFile = o.file;
    AddExportLogLine(QStringLiteral("Отчет:") + choice->text() + QStringLiteral(" сформирован"), Qt::black);
    AddExportLogLine(QDir::toNativeSeparators(o.file), Qt::black);
    exportfile::Finish(this, o.file);
}

void TfExportData::sb1Click() { runSheet("TfExportData.sb1Click", rb1); }
void TfExportData::sb2Click() { runSheet("TfExportData.sb2Click", rb2); }
void TfExportData::sb3Click() { runSheet("TfExportData.sb3Click", rb3); }
void TfExportData::sb4Click() { runSheet("TfExportData.sb4Click", rb4); }

void TfExportData::sb7Click()
{
    // This sheet announces itself first. Events are processed once so the line is painted before
    // runSheet blocks the window; user input is left out, so no click is handled in between.
    AddExportLogLine(QStringLiteral("Идет формирование отчета... ожидайте"), Qt::black);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    runSheet("TfExportData.sb7Click", rb7);
}

void TfExportData::sb6Click()
{
    TfInfoAnaliz *b = browser();
    if (!b)
        return;
    // Carrying reports through two callbacks: one writes its lines to the log, the other processes
    // events. Unlike in sb7Click, user input is let through here, so the disabled button and
    // m_running are what hold off a second run.
    carry::CarryList(
        b, carry::Case::PrivateAll, [this](const QString &line, const QColor &colour) { AddExportLogLine(line, colour); },
        [] { QApplication::processEvents(); });
}

void TfExportData::sbWinWordClick()
{
    TfInfoAnaliz *b = browser();
    if (!b)
        return;
    m_lastFile.clear();
    std::unique_ptr<SqlRowsModel> all;
    try {
        all = b->qInet->readAll();
    } catch (const DbError &e) {
        AddExportLogLine(DbErrorWithHead(QStringLiteral("Ошибка экспорта:"), e.text()), QColor(255, 0, 0));
        return;
    }
    QString error;
    const QString file = exportfile::NewFile(ProgramPath + QStringLiteral("Export"), QStringLiteral("Otchet"),
                                             QStringLiteral(".odt"), &error);
    if (file.isEmpty()) {
        AddExportLogLine(QStringLiteral("Ошибка экспорта: %1").arg(error), QColor(255, 0, 0));
        return;
    }
    const QString heading = (MainForm ? MainForm->windowTitle() : AppTitle) + QLatin1Char(' ')
                            + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    const adexport::Outcome o = adexport::WriteDocument(*all, heading, file);
    if (!o.ok) {
        AddExportLogLine(QStringLiteral("Ошибка экспорта: %1").arg(o.error), QColor(255, 0, 0));
        return;
    }
    m_lastFile = file;
    AddExportLogLine(QDir::toNativeSeparators(file), Qt::black);
    exportfile::Finish(this, file);
}

namespace adexport {

// An unknown handler or a browser without its list returns empty with no message; a failed run
// shows one only if it brought an error text.
QString RunForBrowser(QWidget *browser, const QString &handler)
{
    const Member *m = FindMember(handler);
    SqlRowsModel *list = listOf(browser);
    if (!m || !list)
        return {};
    const Outcome o = Run(*m, *list, periodText(browser), dm1->inData, ProgramPath + QStringLiteral("Export"));
    if (o.marked > 0)
        rereadList(browser);
    if (!o.ok) {
        if (!o.error.isEmpty())
            ShowError(o.error);
        return {};
    }
    // the numbered lists leave the browser on its last advertisement
    if (handler.endsWith(QLatin1String(".xt1Click")))
        if (auto *grid = browser->findChild<DataGrid *>()) {
            // All rows have to be loaded first, otherwise rowCount() - 1 would be the last row
            // fetched so far. With 120 rows the grid goes to row 119.
            list->fetchAll();
            grid->setCurrentRow(list->rowCount() - 1);
        }
    exportfile::Finish(browser, o.file);
    return o.file;
}

} // namespace adexport

// The private-ads browser's export button, and the other browsers' menu items.
namespace {
// Initialising this constant runs the lambda at program start, which is how the handler names
// become known to adwindows.
const bool registered = [] {
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.sbExportInfoClick"), [](QWidget *w) {
        auto *d = new TfExportData(w);
        fExportData = d;
        seams::execDialog(d);
        delete d;
    });
    for (const char *h : {"TfInfoAnalizBK.Excell1Click", "TfInfoAnalizBK.xt1Click", "TfInfoAnalizBK.N23Click",
                          "TfInfoAnalizSpros.Excell1Click", "TfInfoAnalizSpros.xt1Click", "TfInfoAnalizSpros.N23Click",
                          "TfInfoAnalizSutki.Excell1Click", "TfInfoAnalizSutki.xt1Click", "TfInfoAnalizSutki.N23Click",
                          "TfInfoAnalizSutki.N29Click"}) {
        // Each opener keeps its own copy of the name, because it is called after the loop has
        // ended.
        const QString handler = QString::fromLatin1(h);
        adwindows::setOpener(handler, [handler](QWidget *w) { adexport::RunForBrowser(w, handler); });
    }
    return true;
}();
}
