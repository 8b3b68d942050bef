/*
 * Builds the Excel import form, turns its widgets into run options and drives one import at a
 * time. Map and SetMap carry the column numbers between the spin boxes and a ColumnMap, which
 * SaveMap and LoadMap exchange with the ini file. BitBtn1Click checks the input, opens a
 * connection, hands callbacks to ownimport::Run and reports the result. The callbacks pump the
 * event loop, so other slots can run in the middle of an import; m_running guards against that,
 * and m_closeAsked carries a close request into the run.
 */
#include "objects/ownimportwindow.h"

#include "app/dm000.h"
#include "app/mainform.h"
#include "app/globals.h"
#include "platform/seams.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QToolButton>
#include <QVBoxLayout>

TfImportExcell1 *fImportExcell1 = nullptr;

namespace {

// key is the index of the spin box in p; ownimport::BoxOf turns it into the index of the value box
// in e, so the two indexes of one field can differ. caption is UTF-8 and is decoded with fromUtf8.
struct Field {
    int key;
    const char *caption;
};
// The two columns of fields: caption, column spin box and the row's value.
const Field kLeft[] = {
    {1, "Кол-во комнат"}, {2, "Расположение комнат"}, {3, "Цена"}, {4, "Район"}, {5, "Улица"},
    {6, "№ Дома"}, {7, "Общая площадь"}, {8, "Жилая площадь"}, {9, "Кухня площадь"}, {10, "Этаж"},
    {11, "Этажность"}, {12, "Размер участка"}};
const Field kRight[] = {
    {17, "Телефон 1"}, {18, "Телефон 2"}, {22, "Дата поступления"}, {23, "Статус"}, {24, "Дата прозвона"},
    {25, "Состояние"}, {26, "Материал стен"}, {27, "Тип дома"}, {28, "Контактное\nлицо"}, {29, "Город"},
    {30, "Валюта"}, {31, "Тип объекта"}};
// These keys get spin boxes but no value box of their own; they stand in one row with e13.
// Together with kLeft and kRight they must cover every key from 1 to 31, because Map and SetMap
// dereference p[1] to p[31] without a null check.
const int kCommentKeys[] = {13, 14, 15, 16, 19, 20, 21};

} // namespace

// Creates every widget, then connects the signals. Entries of e without a box stay null, and
// clearBoxes and showRow test for that.
TfImportExcell1::TfImportExcell1(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fImportExcell1"));
    // Qt deletes the window once a close is accepted, so a pointer to it must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Импортирование из Excel"));
    auto *outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *group = new QGroupBox(QStringLiteral("Импортирование информации"), this);
    outer->addWidget(group);
    auto *lay = new QVBoxLayout(group);
    lay->setSpacing(4);

    // The file and the choices of the run.
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Файл Excel"), group));
    feXLS = new QLineEdit(group);
    feXLS->setObjectName(QStringLiteral("feXLS"));
    feXLS->setMinimumWidth(520);
    feXLSButton = new QToolButton(group);
    feXLSButton->setObjectName(QStringLiteral("feXLSButton"));
    feXLSButton->setText(QStringLiteral("..."));
    feXLSButton->setToolTip(QStringLiteral("Выбрать файл"));
    fileRow->addWidget(feXLS, 1);
    fileRow->addWidget(feXLSButton);
    lay->addLayout(fileRow);

    auto *choice = new QHBoxLayout;
    cbProdazha = new QRadioButton(QStringLiteral("Продажа"), group);
    cbProdazha->setObjectName(QStringLiteral("cbProdazha"));
    cbArenda = new QRadioButton(QStringLiteral("Аренда"), group);
    cbArenda->setObjectName(QStringLiteral("cbArenda"));
    cbDubli = new QCheckBox(QStringLiteral("Проверять на дубли при импортировании"), group);
    cbDubli->setObjectName(QStringLiteral("cbDubli"));
    seRowArenda = new QSpinBox(group);
    seRowArenda->setObjectName(QStringLiteral("seRowArenda"));
    seRowArenda->setRange(0, 1048576);
    seRowArenda->setValue(2);
    choice->addWidget(cbProdazha);
    choice->addWidget(cbArenda);
    choice->addSpacing(16);
    choice->addWidget(cbDubli);
    choice->addStretch(1);
    choice->addWidget(new QLabel(QStringLiteral("Номер строки, с которой начинаются данные"), group));
    choice->addWidget(seRowArenda);
    lay->addLayout(choice);

    // The column map beside the row's values.
    auto *hint = new QLabel(QStringLiteral("Номер колонки листа для каждого поля (1 — первая колонка, 0 — не читать)"), group);
    lay->addWidget(hint);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    auto spin = [&](int key) {
        auto *s = new QSpinBox(group);
        s->setObjectName(QStringLiteral("p%1").arg(key));
        s->setRange(0, 16384);
        s->setFixedWidth(58);
        p[key] = s;
        return s;
    };
    // Lays out one field list as three grid columns: caption at col, spin box at col + 1, value at
    // col + 2. The left list takes columns 0 to 2 and the right one 4 to 6, with column 3 as the
    // gap.
    auto addColumn = [&](const Field *fields, int count, int col) {
        for (int i = 0; i < count; ++i) {
            const Field &f = fields[i];
            const int box = ownimport::BoxOf(f.key);
            auto *edit = new QLineEdit(group);
            edit->setObjectName(QStringLiteral("e%1").arg(box));
            edit->setReadOnly(true);
            edit->setMinimumWidth(230);
            e[box] = edit;
            grid->addWidget(new QLabel(QString::fromUtf8(f.caption), group), i, col);
            grid->addWidget(spin(f.key), i, col + 1);
            grid->addWidget(edit, i, col + 2);
        }
    };
    addColumn(kLeft, int(std::size(kLeft)), 0);
    grid->setColumnMinimumWidth(3, 18);
    addColumn(kRight, int(std::size(kRight)), 4);
    lay->addLayout(grid);

    auto *commentRow = new QHBoxLayout;
    commentRow->addWidget(new QLabel(QStringLiteral("Примечание"), group));
    for (int key : kCommentKeys)
        commentRow->addWidget(spin(key));
    e13 = new QPlainTextEdit(group);
    e13->setObjectName(QStringLiteral("e13"));
    e13->setReadOnly(true);
    e13->setLineWrapMode(QPlainTextEdit::NoWrap);
    e13->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e13->setFixedHeight(e13->fontMetrics().lineSpacing() + 12);
    commentRow->addWidget(e13, 1);
    lay->addLayout(commentRow);

    // The source label and the buttons.
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Источник"), group));
    src = new QLineEdit(group);
    src->setObjectName(QStringLiteral("src"));
    src->setMaxLength(15);
    src->setFixedWidth(150);
    src->setToolTip(QStringLiteral("Записывается в поле \"Ист.\" каждого импортированного объекта"));
    bottom->addWidget(src);
    bottom->addStretch(1);
    auto dropDown = [&](const char *name, const QString &caption, const char *first, const char *second,
                        QAction *&a1, QAction *&a2) {
        auto *b = new QToolButton(group);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // room for the caption and the menu arrow drawn beside it
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(caption) + 36);
        auto *menu = new QMenu(b);
        a1 = menu->addAction(QStringLiteral("Продажа"));
        a1->setObjectName(QString::fromLatin1(first));
        a2 = menu->addAction(QStringLiteral("Аренда"));
        a2->setObjectName(QString::fromLatin1(second));
        b->setMenu(menu);
        bottom->addWidget(b);
        return b;
    };
    RxSpeedButton1 = dropDown("RxSpeedButton1", QStringLiteral("Сохранить настройки в"), "N1", "N2", N1, N2);
    RxSpeedButton2 = dropDown("RxSpeedButton2", QStringLiteral("Загрузить настройки из"), "MenuItem1", "MenuItem2",
                              MenuItem1, MenuItem2);
    BitBtn1 = new QPushButton(QStringLiteral("Импортировать"), group);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    bottom->addSpacing(12);
    bottom->addWidget(BitBtn1);
    lay->addLayout(bottom);

    // How far a run is, and what the last one did.
    auto *state = new QHBoxLayout;
    pbRun = new QProgressBar(group);
    pbRun->setObjectName(QStringLiteral("pbRun"));
    pbRun->setRange(0, 1);
    pbRun->setValue(0);
    pbRun->setFixedWidth(260);
    lbStatus = new QLabel(group);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    state->addWidget(pbRun);
    state->addWidget(lbStatus, 1);
    lay->addLayout(state);

    connect(feXLSButton, &QToolButton::clicked, this, [this] {
        const QString f = seams::getOpenFileName(this, QStringLiteral("Файл Excel"), QFileInfo(feXLS->text()).path(),
                                                 QStringLiteral("Книги Excel (*.xls *.xlsx);;Все файлы (*)"));
        // An empty name means the dialog was cancelled; the path already entered then stays.
        if (!f.isEmpty())
            feXLS->setText(f);
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // "Импортировать" waits for the choice of sale or rent.
    BitBtn1->setEnabled(false);
    BitBtn1->setToolTip(QStringLiteral("Выберите, куда импортировать: \"Продажа\" или \"Аренда\""));
    // The radio buttons share a parent, so checking one unchecks the other and both emit toggled.
    // The slot therefore looks at the overall choice, not at the signal's value, and m_running
    // keeps the button disabled when the choice changes during a run.
    for (QRadioButton *b : {cbProdazha, cbArenda})
        connect(b, &QRadioButton::toggled, this, [this] { BitBtn1->setEnabled(!m_running && ChoiceMade()); });
    connect(cbDubli, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_running)
            lbStatus->setText(on ? QStringLiteral("Строки с телефоном, который уже есть в базе, будут пропущены.")
                                 : QStringLiteral("Без проверки на дубли: записываются все строки."));
    });
    connect(N1, &QAction::triggered, this, [this] { SaveMap(QStringLiteral("Sale")); });
    connect(N2, &QAction::triggered, this, [this] { SaveMap(QStringLiteral("Rent")); });
    connect(MenuItem1, &QAction::triggered, this, [this] { LoadMap(QStringLiteral("Sale")); });
    connect(MenuItem2, &QAction::triggered, this, [this] { LoadMap(QStringLiteral("Rent")); });
    adjustSize();   // the fixed size is known before the frame is made around it
}

// Resets the global only when it points at this window, so another instance is not forgotten.
// m_connection is empty when no run got as far as asking for a connection. Qt wants no
// QSqlDatabase copy in use when a connection is removed; BitBtn1Click holds its copy in a local
// variable.
TfImportExcell1::~TfImportExcell1()
{
    if (fImportExcell1 == this)
        fImportExcell1 = nullptr;
    if (!m_connection.isEmpty())
        QSqlDatabase::removeDatabase(m_connection);
}

// A show event also comes when a hidden window is shown again. m_shown limits FormShow to the
// first one, so a window the user has moved stays where it is.
void TfImportExcell1::showEvent(QShowEvent *ev)
{
    QWidget::showEvent(ev);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfImportExcell1::closeEvent(QCloseEvent *ev)
{
    // A run in progress still reads the sheet and writes through the window.
    // Closing stops the run after the row being written; the window goes
    // once the run has ended.
    if (m_running) {
        // o.stop in BitBtn1Click returns this flag to the run, and the same method closes the
        // window after Run returns.
        m_closeAsked = true;
        ev->ignore();
        return;
    }
    QWidget::closeEvent(ev);
}

// Moves the window to the top left corner. Inside an MDI area the parent is the QMdiSubWindow, and
// that frame has to be resized and moved, not the widget within it.
void TfImportExcell1::FormShow()
{
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    if (frame != this)
        frame->adjustSize();
    frame->move(0, 0);
}

// Takes a copy of the spin boxes, so edits made during a run do not reach the map that run was
// given.
ownimport::ColumnMap TfImportExcell1::Map() const
{
    ownimport::ColumnMap m;
    m.startRow = seRowArenda->value();
    for (int k = 1; k <= 31; ++k)
        m.p[k] = p[k]->value();
    return m;
}

// QSpinBox clamps what it is given: a column of 20000 in the map would end up as 16384, the top of
// the range.
void TfImportExcell1::SetMap(const ownimport::ColumnMap &m)
{
    seRowArenda->setValue(m.startRow);
    for (int k = 1; k <= 31; ++k)
        p[k]->setValue(m.p[k]);
}

void TfImportExcell1::clearBoxes()
{
    for (QLineEdit *box : e)
        if (box)
            box->clear();
    e13->clear();
}

// Index 13 has no QLineEdit, so the loop passes over it and its text goes to e13 instead.
void TfImportExcell1::showRow(const ownimport::Row &row)
{
    for (int b = 1; b <= 31; ++b)
        if (e[b])
            e[b]->setText(row.e[b]);
    e13->setPlainText(row.e[13]);
}

// Runs one import from start to finish and returns only when it has ended. The checks come first,
// and each can leave without a run: one already active, no sale or rent choice, no database, no
// such file, no connection.
void TfImportExcell1::BitBtn1Click()
{
    if (m_running)
        return;
    QString name = feXLS->text();
    // A path pasted in quotes would fail the file check below, so the quotes are dropped and the
    // box shows the cleaned path.
    name.remove(QLatin1Char('"'));
    feXLS->setText(name);
    // Done before the checks, so the values of an earlier run disappear even when this one does
    // not start.
    clearBoxes();
    if (!ChoiceMade())
        return;
    if (!HaveDatabase())
        return;
    if (!QFileInfo(name).isFile()) {
        ShowError(QStringLiteral("Файл не найден: %1").arg(name));
        return;
    }
    // The window's own connection, so that its commits are its own.
    // Kept between runs; made again when its server restarted meanwhile.
    QSqlDatabase db;
    try {
        // The window's address makes the name unique among open windows. The name is kept after a
        // failure, so the next click tries again under the same one.
        if (m_connection.isEmpty())
            m_connection = QStringLiteral("ownImport%1").arg(quintptr(this));
        db = dm1->OwnConnection(m_connection);
    } catch (const DbError &err) {
        ShowError(err);
        return;
    }
    ownimport::RunOptions o;
    o.sale = cbProdazha->isChecked();
    o.checkDuplicates = cbDubli->isChecked();
    o.source = src->text();
    o.map = Map();
    QElapsedTimer paint;
    paint.start();
    // The window paints a few times a second, not after every row.
    auto breathe = [&paint](bool force) {
        if (force || paint.elapsed() >= 40) {
            QCoreApplication::processEvents();
            paint.restart();
        }
    };
    // f is a fraction of the whole: 0.25 sets the bar to 250 of 1000 and the text to 25 %.
    o.checking = [this, &breathe](double f) {
        pbRun->setRange(0, 1000);
        pbRun->setValue(int(f * 1000));
        lbStatus->setText(QStringLiteral("Проверка файла… %1 %").arg(int(f * 100)));
        breathe(false);
    };
    o.shown = [this, &breathe](const ownimport::Row &row) {
        showRow(row);
        breathe(false);
    };
    o.committed = [this](const ownimport::RunResult &r) {
        // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least
        // 1.
        pbRun->setRange(0, std::max(1, r.total));
        pbRun->setValue(r.written + r.skipped);
        lbStatus->setText(QStringLiteral("Записано: %1, пропущено как дубли: %2, из %3 строк")
                              .arg(r.written)
                              .arg(r.skipped)
                              .arg(r.total));
    };
    o.stop = [this] { return m_closeAsked; };
    // Set before the first processEvents call below; otherwise a second click or a close could get
    // through while the run is under way.
    m_running = true;
    m_closeAsked = false;
    BitBtn1->setEnabled(false);
    RxSpeedButton2->setEnabled(false);
    feXLSButton->setEnabled(false);
    // The empty range shows a busy indicator until the checking callback delivers the first
    // fraction.
    pbRun->setRange(0, 0);
    lbStatus->setText(QStringLiteral("Проверка файла…"));
    breathe(true);
    m_last = ownimport::Run(db, name, o);
    // Cleared before the close below, because closeEvent would otherwise ignore that one too.
    m_running = false;
    BitBtn1->setEnabled(ChoiceMade());
    RxSpeedButton2->setEnabled(true);
    feXLSButton->setEnabled(true);
    pbRun->setRange(0, std::max(1, m_last.total));
    // Refused rows count as handled here: 40 written, 3 skipped and 2 refused out of 50 leave the
    // bar at 45.
    pbRun->setValue(m_last.written + m_last.skipped + m_last.refused);
    const QString summary = ownimport::Summary(name, m_last);
    // The window's line names no file, so it never grows past the window.
    const QString counts = QStringLiteral("Записано: %1, дубли: %2, отклонено: %3.")
                               .arg(m_last.written)
                               .arg(m_last.skipped)
                               .arg(m_last.refused);
    // The order of the tests matters. An error with no rows counted means the file was turned down
    // as a whole. A stop is tested before the remaining errors, so a stopped run reads as
    // interrupted even if it also carries an error text.
    if (m_last.total == 0 && !m_last.error.isEmpty())
        lbStatus->setText(QStringLiteral("Файл не принят, ничего не записано."));
    else if (m_last.stopped)
        lbStatus->setText(QStringLiteral("Импорт прерван. ") + counts);
    else if (!m_last.error.isEmpty())
        lbStatus->setText(QStringLiteral("Импорт остановлен. ") + counts);
    else
        lbStatus->setText(QStringLiteral("Импорт завершён. ") + counts);
    // Carries out the close that closeEvent put off. No message box follows, because the window is
    // going away.
    if (m_closeAsked) {
        // the frame too, when the window stands in one
        if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
            frame->close();
        else
            close();
        return;
    }
    if (!m_last.error.isEmpty())
        ShowError(summary);
    else
        ShowMessageInfo(summary);
}

bool TfImportExcell1::ChoiceMade() const
{
    return cbProdazha->isChecked() || cbArenda->isChecked();
}

namespace {
// Any section other than "Sale" is captioned as rent.
QString sectionCaption(const QString &section)
{
    return section == QLatin1String("Sale") ? QStringLiteral("\"Продажа\"") : QStringLiteral("\"Аренда\"");
}
} // namespace

void TfImportExcell1::SaveMap(const QString &section)
{
    QString error;
    if (!ownimport::SaveMap(ProgramIniPath(), section, Map(), &error))
        ShowError(error);
    else
        lbStatus->setText(QStringLiteral("Настройки колонок сохранены в ") + sectionCaption(section) + QLatin1Char('.'));
}

// Reads into a local map first, so a failed load leaves the spin boxes untouched.
void TfImportExcell1::LoadMap(const QString &section)
{
    ownimport::ColumnMap m;
    QString error;
    if (ownimport::LoadMap(ProgramIniPath(), section, &m, &error)) {
        SetMap(m);
        lbStatus->setText(QStringLiteral("Настройки колонок загружены из ") + sectionCaption(section) + QLatin1Char('.'));
    } else {
        ShowError(error);
    }
}
