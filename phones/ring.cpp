/*
 * Implements the call-record dialogs and the helpers that the lists of call records share for cell
 * looks, editing, history and deletion. A list hands a row or some phone numbers to a helper,
 * which builds a dialog, fills its fields, runs it and deletes it. Filling comes first because
 * each dialog does its start-up work in FormShow, run once from the first showEvent. The editor
 * keeps the record's id, message id and caller tag in hidden fields; after a save the tag decides
 * which open list is refreshed. The history dialog reads its rows by four hidden phone fields and
 * opens the same editor on them.
 */
#include "phones/ring.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/phonekeys.h"
#include "listings/adwindows.h"
#include "phones/proverkatel.h"
#include "phones/remember.h"
#include "phones/ringzo.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

// Each points at the dialog most recently opened by the helpers below and is null when that one is
// gone. btnSaveClick tests fRing before using it, since the editor can also run with no history
// open.
TfRing *fRing = nullptr;
TfRingAdd *fRingAdd = nullptr;

namespace {

QLineEdit *edit(const QString &name, QWidget *parent, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

const QDate kNoDateBefore(2014, 1, 1);   // reminder dates up to this day load as empty
const QDate kNullDate(1900, 1, 1);       // a NullableDateEdit's "no date"

} // namespace

// --- small widgets -----------------------------------------------------------------------

NullableDateEdit::NullableDateEdit(QWidget *parent) : StepDateEdit(parent)
{
    // The lowest date doubles as "no date": Qt shows the special value text whenever the edit
    // stands on its minimum. The text is a space because Qt takes an empty string as no special
    // text and would show 01.01.1900.
    setDisplayFormat(QString::fromLatin1(kShortDateFormat));
    setCalendarPopup(true);
    setMinimumDate(kNullDate);
    setSpecialValueText(QStringLiteral(" "));
    setDate(kNullDate);
}

// Turns the marker date back into an invalid QDate, so callers test isValid() and don't see 1900.
QDate NullableDateEdit::value() const
{
    return date() == kNullDate ? QDate() : date();
}

void NullableDateEdit::setValue(const QDate &d)
{
    // Invalid dates and anything up to 1 January 1900 all become the empty state.
    setDate(d.isValid() && d > kNullDate ? d : kNullDate);
}

void NullableDateEdit::clear()
{
    setDate(kNullDate);
}

// From empty, the size and direction of the step don't matter: +1 and -10 both give today. Later
// steps count from the date shown.
void NullableDateEdit::stepBy(int steps)
{
    const Input in(this);
    if (isEmpty()) {
        setDate(QDate::currentDate());
        return;
    }
    StepDateEdit::stepBy(steps);
}

QAbstractSpinBox::StepEnabled NullableDateEdit::stepEnabled() const
{
    // Empty, it stands on its lowest date: a step either way gives today.
    if (isEmpty())
        return StepUpEnabled | StepDownEnabled;
    return StepDateEdit::stepEnabled();
}

void NullableDateEdit::mousePressEvent(QMouseEvent *e)
{
    // A click into an empty edit (or on its calendar button) starts from today.
    const Input in(this);
    if (isEmpty())
        setDate(QDate::currentDate());
    // The date is set before the base class handles the click, so the click already acts on today
    // and not on 1900.
    StepDateEdit::mousePressEvent(e);
}

void NullableDateEdit::focusInEvent(QFocusEvent *e)
{
    const Input in(this);
    // Focus given by code has another reason and leaves the edit empty. btnSaveClick relies on
    // this: it sends the focus to a missing date without filling it in for the user.
    if (isEmpty() && (e->reason() == Qt::MouseFocusReason || e->reason() == Qt::TabFocusReason))
        setDate(QDate::currentDate());
    StepDateEdit::focusInEvent(e);
}

void NullableDateEdit::keyPressEvent(QKeyEvent *e)
{
    // Delete empties the edit; typing into an empty one starts from today.
    const Input in(this);
    // Delete empties the edit at once. Backspace is swallowed when the edit is already empty and
    // otherwise goes on to the base class as ordinary editing.
    if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) {
        if (isEmpty() || e->key() == Qt::Key_Delete) {
            clear();
            return;
        }
    }
    // The digit itself isn't lost: after today is set, the key goes on to the base class, which
    // applies it to that date.
    if (isEmpty() && !e->text().isEmpty() && e->text().at(0).isDigit())
        setDate(QDate::currentDate());
    StepDateEdit::keyPressEvent(e);
}

// A colour list whose last entry opens the colour dialog. Every other entry keeps its colour as
// item data, and m_last remembers the last real colour chosen, so loops and checks here stop at
// count() - 1.
ColorBox::ColorBox(QWidget *parent) : QComboBox(parent)
{
    const struct { const char *name; QRgb rgb; } colors[] = {
        {"Белый", 0xFFFFFF},      {"Красный", 0xFF0000},    {"Желтый", 0xFFFF00},
        {"Лайм", 0x00FF00},       {"Голубой", 0x00FFFF},    {"Синий", 0x0000FF},
        {"Фуксия", 0xFF00FF},     {"Серебристый", 0xC0C0C0}, {"Серый", 0x808080},
        {"Бордовый", 0x800000},   {"Оливковый", 0x808000},  {"Зеленый", 0x008000},
        {"Морской", 0x008080},    {"Темно-синий", 0x000080}, {"Пурпурный", 0x800080},
        {"Черный", 0x000000},     {"Светло-зеленый", 0xC0DCC0}, {"Небесный", 0xA6CAF0},
        {"Кремовый", 0xFFFBF0},   {"Розовый", 0xFF8080},
    };
    for (const auto &c : colors) {
        QPixmap pm(16, 16);
        pm.fill(QColor::fromRgb(c.rgb));
        addItem(QIcon(pm), QString::fromUtf8(c.name), QColor::fromRgb(c.rgb));
    }
    // This entry carries no colour and must stay last, because it is recognised by its position
    // alone.
    addItem(QStringLiteral("Другой цвет..."));
    setCurrentIndex(0);
    // Qt emits activated for a choice by the user but not for setCurrentIndex, so setting a colour
    // from code can't open the dialog.
    connect(this, &QComboBox::activated, this, [this](int i) {
        if (i == count() - 1) {
            // The standard colour dialog speaks Russian like the rest.
            static QTranslator *qtRu = [] {
                auto *t = new QTranslator(qApp);
                if (t->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
                    QCoreApplication::installTranslator(t);
                return t;
            }();
            Q_UNUSED(qtRu);
            // m_last still holds the colour from before "Другой цвет..." was picked, so the dialog
            // starts from it and a cancel goes back to it.
            const QColor c = QColorDialog::getColor(itemData(m_last).value<QColor>(), this,
                                                    QStringLiteral("Цвет фона события"));
            if (c.isValid())
                setSelected(c);
            else
                setCurrentIndex(m_last);
        }
    });
    // The last entry is ignored here, which keeps m_last on a real colour. Qt stays silent when
    // the index doesn't change, so choosing the current colour again gives no colorChanged.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < count() - 1) {
            m_last = i;
            emit colorChanged(selected());
        }
    });
}

QColor ColorBox::selected() const
{
    // Read through m_last and not the current index, so the answer is a real colour even while the
    // last entry is current.
    return itemData(m_last).value<QColor>();
}

void ColorBox::setSelected(const QColor &c)
{
    // Reuses an entry of the same RGB value, so a colour is not added twice.
    for (int i = 0; i < count() - 1; ++i)
        if (itemData(i).value<QColor>().rgb() == c.rgb()) {
            setCurrentIndex(i);
            return;
        }
    QPixmap pm(16, 16);
    pm.fill(c);
    // An unknown colour goes in just before the last entry. With the 20 built-in colours count()
    // is 21, so it lands at index 20; count() is then 22 and count() - 2 selects that same index.
    insertItem(count() - 1, QIcon(pm), c.name(QColor::HexRgb).toUpper(), c);
    setCurrentIndex(count() - 2);
}

// --- shared parts of the lists ---------------------------------------------------------

void AddTransferField(SqlRowsModel *rows)
{
    // Computed per row and not read from the query: SNUMID 7 gives 1, while 0 or NULL gives 0, as
    // a NULL converts to 0.
    rows->setCalcFields({QStringLiteral("ISTRANSFER")}, [](const SqlRowsModel &m, int row, int) {
        return QVariant(m.value(row, QStringLiteral("SNUMID")).toInt() >= 1 ? 1 : 0);
    });
}

GridColumn TransferColumn(const QString &name, int band)
{
    GridColumn c;
    c.name = name;
    c.field = QStringLiteral("ISTRANSFER");
    c.caption = QStringLiteral("Синхр.");
    c.width = 50;
    c.band = band;
    c.align = Qt::AlignCenter;
    return c;
}

// Draws the 0/1 flag as an icon. The text is hidden before the reserved row is ruled out, so that
// row shows an empty cell and not a bare 0.
void StyleTransferCell(const SqlRowsModel &rows, int row, CellStyle &s)
{
    s.hideText = true;
    if (rows.value(row, QStringLiteral("ID")).toInt() <= 1)
        return;   // the reserved row is no record
    const bool received = rows.value(row, QStringLiteral("ISTRANSFER")).toInt() == 1;
    s.icon = QApplication::style()->standardIcon(received ? QStyle::SP_BrowserReload : QStyle::SP_ComputerIcon);
    s.hideText = true;
}

// A NULL colour gives an invalid QColor, which is distinct from any real colour the cell could be
// painted with.
QColor RowColor(const SqlRowsModel &rows, int row)
{
    const QVariant c = rows.value(row, QStringLiteral("COLOR"));
    return c.isNull() || !c.isValid() ? QColor() : ColorFromBgr(c.toInt());
}

// Opens the editor on an existing row; no current row (-1) and the reserved row 1 are silently
// refused. The tag names the calling list, and btnSaveClick uses it to refresh that list.
void EditCallRecord(QWidget *parent, const SqlRowsModel &rows, int row, const QString &tag, bool withColor)
{
    if (row < 0 || rows.value(row, QStringLiteral("ID")).toInt() <= 1)
        return;
    auto *e = new TfRingAdd(parent);
    fRingAdd = e;
    e->FillFromRow(rows, row, withColor);
    e->src->setText(tag);
    seams::execDialog(e);
    // Deleted through the local pointer, not the global: the global may have moved on to another
    // dialog, and the destructor clears it if it still points here.
    delete e;
}

// The editor's id stays 0, which marks the record as new. Missing numbers leave their fields blank
// and those after the fourth are ignored.
void AddCallRecord(QWidget *parent, const QStringList &numbers, const QString &idmsg, const QString &tag)
{
    auto *e = new TfRingAdd(parent);
    fRingAdd = e;
    const QList<QLineEdit *> tels{e->t1, e->t2, e->t3, e->t4};
    for (int i = 0; i < 4 && i < numbers.size(); ++i)
        tels[i]->setText(numbers.at(i));
    e->idmsg->setText(idmsg);
    e->src->setText(tag);
    seams::execDialog(e);
    delete e;
}

// Unlike editing, this accepts the reserved row 1 and refuses only ids of 0 or less.
void ShowRowHistory(QWidget *parent, const SqlRowsModel &rows, int row)
{
    if (row < 0 || rows.value(row, QStringLiteral("ID")).toInt() <= 0)
        return;
    auto *r = new TfRing(parent);
    fRing = r;
    // The numbers must be in place before the dialog runs, as its first show reads the history by
    // them.
    r->t1->setText(rows.value(row, QStringLiteral("TEL1")).toString());
    r->t2->setText(rows.value(row, QStringLiteral("TEL2")).toString());
    r->t3->setText(rows.value(row, QStringLiteral("TEL3")).toString());
    r->t4->setText(rows.value(row, QStringLiteral("TEL4")).toString());
    r->idmsg->setText(QStringLiteral("0"));
    seams::execDialog(r);
    delete r;
}

void CheckRowPhones(QWidget *parent, const SqlRowsModel &rows, int row)
{
    if (row < 0 || rows.value(row, QStringLiteral("ID")).toInt() <= 0)
        return;
    auto *p = new TfProverkaTel(parent);
    fProverkaTel = p;
    p->eTel->setText(rows.value(row, QStringLiteral("TEL1")).toString());
    p->eTel2->setText(rows.value(row, QStringLiteral("TEL2")).toString());
    p->eTel3->setText(rows.value(row, QStringLiteral("TEL3")).toString());
    p->eTel4->setText(rows.value(row, QStringLiteral("TEL4")).toString());
    seams::execDialog(p);
    delete p;
}

// Returns true only when the user agreed and DeleteCallRecord reported success, so callers can
// reload on true. An id of 0 (no row) or 1 (the reserved row) is refused without a question, and a
// database error is shown here and becomes false.
bool AskDeleteCallRecord(int id)
{
    if (id <= 1)
        return false;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"), QStringLiteral("Вы точно хотите удалить запись?"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    try {
        return DeleteCallRecord(id);
    } catch (const DbError &e) {
        ShowError(e);
        return false;
    }
}

// --- the editor ---------------------------------------------------------------------------

TfRingAdd::TfRingAdd(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fRingAdd"));
    setWindowTitle(QStringLiteral("Содержание телефонной беседы"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *lay = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    lay->addLayout(grid);

    grid->addWidget(new QLabel(QStringLiteral("Дата"), this), 0, 0);
    dateinp = new QDateEdit(QDate::currentDate(), this);
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->setDisplayFormat(QString::fromLatin1(kShortDateFormat));
    dateinp->setCalendarPopup(true);
    grid->addWidget(dateinp, 0, 1, Qt::AlignLeft);

    grid->addWidget(new QLabel(QStringLiteral("Телефоны"), this), 1, 0, Qt::AlignTop);
    auto *telBox = new QGridLayout;
    auto *keys = new PhoneKeyFilter(this);
    t1 = edit(QStringLiteral("t1"), this, 15);
    t2 = edit(QStringLiteral("t2"), this, 15);
    t3 = edit(QStringLiteral("t3"), this, 15);
    t4 = edit(QStringLiteral("t4"), this, 15);
    sb1 = button(QStringLiteral("sb1"), QStringLiteral("Позвонить"), this);
    sb2 = button(QStringLiteral("sb2"), QStringLiteral("Позвонить"), this);
    sb3 = button(QStringLiteral("sb3"), QStringLiteral("Позвонить"), this);
    sb4 = button(QStringLiteral("sb4"), QStringLiteral("Позвонить"), this);
    for (int i = 0; i < 4; ++i) {
        QLineEdit *t = tels().at(i);
        QPushButton *b = dials().at(i);
        t->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
        t->installEventFilter(keys);
        b->setToolTip(QStringLiteral("Совершить звонок через IP телефонию"));
        // Stays off until FormShow has looked for the softphone.
        b->setEnabled(false);
        telBox->addWidget(t, i / 2, (i % 2) * 2);
        telBox->addWidget(b, i / 2, (i % 2) * 2 + 1);
        connect(t, &QLineEdit::textChanged, this, [this, i] { NumberChanged(i); });
        connect(b, &QPushButton::clicked, this, [this, i] { Dial(i); });
    }
    grid->addLayout(telBox, 1, 1);

    grid->addWidget(new QLabel(QStringLiteral("Имя\nсобеседника"), this), 2, 0);
    fio = edit(QStringLiteral("fio"), this, 60);
    fio->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    grid->addWidget(fio, 2, 1);

    grid->addWidget(new QLabel(QStringLiteral("Содержание\nразговора"), this), 3, 0, Qt::AlignTop);
    komm = new QPlainTextEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    connect(komm, &QPlainTextEdit::textChanged, this, [this] {
        // At most 250 characters, as the column of older databases holds.
        const QString t = komm->toPlainText();
        // setPlainText fires textChanged again from inside this handler. The second pass finds
        // exactly 250 characters and does nothing, which ends the recursion.
        if (t.size() > 250) {
            QTextCursor c = komm->textCursor();
            komm->setPlainText(t.left(250));
            // Replacing the text sends the cursor to the start, so it is put at the end of what
            // was kept. Without this, further typing would go in at the front.
            c.setPosition(250);
            komm->setTextCursor(c);
        }
    });
    grid->addWidget(komm, 3, 1);

    grid->addWidget(new QLabel(QStringLiteral("Цвет фона события"), this), 4, 0);
    ColorBoxRING = new ColorBox(this);
    ColorBoxRING->setObjectName(QStringLiteral("ColorBoxRING"));
    grid->addWidget(ColorBoxRING, 4, 1, Qt::AlignLeft);
    connect(ColorBoxRING, &ColorBox::colorChanged, this, [this] { ColorBoxRINGChange(); });

    auto *remind = new QHBoxLayout;
    rering = new QCheckBox(QStringLiteral("Установить напоминание"), this);
    rering->setObjectName(QStringLiteral("rering"));
    rering->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    remind->addWidget(rering);
    remind->addWidget(new QLabel(QStringLiteral("(добавится в список заданий)"), this));
    remind->addStretch(1);
    grid->addLayout(remind, 5, 1);
    gbRering = new QGroupBox(QStringLiteral("Когда напомнить с..по"), this);
    gbRering->setObjectName(QStringLiteral("gbRering"));
    auto *gl = new QHBoxLayout(gbRering);
    d1 = new NullableDateEdit(gbRering);
    d1->setObjectName(QStringLiteral("d1"));
    d2 = new NullableDateEdit(gbRering);
    d2->setObjectName(QStringLiteral("d2"));
    gl->addWidget(d1);
    gl->addWidget(new QLabel(QStringLiteral("по"), gbRering));
    gl->addWidget(d2);
    gl->addStretch(1);
    gbRering->setVisible(false);
    grid->addWidget(gbRering, 6, 1);
    // toggled also fires when FillFromRow ticks the box from code, not just on a click.
    connect(rering, &QCheckBox::toggled, this, [this] { reringClick(); });

    id = new QSpinBox(this);
    id->setObjectName(QStringLiteral("id"));
    // A QSpinBox holds 0 to 99 unless told otherwise and would clamp larger ids, so a save would
    // hit the wrong record. 0 means a record not stored yet.
    id->setRange(0, std::numeric_limits<int>::max());
    id->hide();
    idmsg = edit(QStringLiteral("idmsg"), this, 20);
    // "0" stands for no linked message; AddCallRecord or FillFromRow may replace it.
    idmsg->setText(QStringLiteral("0"));
    idmsg->hide();
    src = edit(QStringLiteral("src"), this, 50);
    src->hide();

    auto *buttons = new QHBoxLayout;
    btnSave = button(QStringLiteral("btnSave"), QStringLiteral("Сохранить"), this);
    bbCancel = button(QStringLiteral("bbCancel"), QStringLiteral("Закрыть"), this);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 480);
}

TfRingAdd::~TfRingAdd()
{
    // Clears the global only if it still means this dialog, so a newer one isn't lost.
    if (fRingAdd == this)
        fRingAdd = nullptr;
}

void TfRingAdd::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A dialog can be shown more than once; the guard keeps a later show from moving it or
    // repeating FormShow over the user's input.
    if (!m_shown) {
        m_shown = true;
        if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr)
            move(main->geometry().center() - rect().center());
        FormShow();
    }
}

// Loads a list row into the fields before the dialog is shown. The id set here is what makes the
// later save an edit and not a new record.
void TfRingAdd::FillFromRow(const SqlRowsModel &rows, int row, bool withColor)
{
    auto v = [&](const char *f) { return rows.value(row, QLatin1String(f)); };
    id->setValue(v("ID").toInt());
    dateinp->setDate(v("DATEINP").toDateTime().date());
    t1->setText(v("TEL1").toString());
    t2->setText(v("TEL2").toString());
    t3->setText(v("TEL3").toString());
    t4->setText(v("TEL4").toString());
    fio->setText(v("FIO").toString());
    komm->setPlainText(v("KOMM").toString());
    // Going through a number turns a NULL into "0".
    idmsg->setText(QString::number(v("IDMSG").toLongLong()));
    // NULL and 0 both count as no colour and leave the box on its first entry.
    if (withColor && !v("COLOR").isNull() && v("COLOR").toInt() != 0)
        ColorBoxRING->setSelected(ColorFromBgr(v("COLOR").toInt()));
    const bool task = v("RERING").toInt() == 1;
    // Must come before the dates are filled, since a change of the box runs reringClick, which
    // clears both dates when it is unticked.
    rering->setChecked(task);
    if (task) {
        gbRering->setVisible(true);
        for (auto [edit, field] : {std::pair{d1, "D1"}, std::pair{d2, "D2"}}) {
            // A stored 01.01.2014 or earlier leaves the edit empty and 02.01.2014 is loaded. A
            // task left without a date can't be saved until one is entered or the reminder is
            // unticked.
            const QDate d = v(field).toDateTime().date();
            if (d.isValid() && d > kNoDateBefore)
                edit->setValue(d);
        }
    }
}

// Runs once, after the caller has filled the fields. It starts the user on the first phone, or on
// the name if a phone is already there.
void TfRingAdd::FormShow()
{
    if (id->value() == 0)
        dateinp->setDate(QDate::currentDate());
    if (t1->text().isEmpty())
        t1->setFocus();
    else
        fio->setFocus();
    // Called directly because the box sends no signal when its colour was not changed from the
    // first entry.
    ColorBoxRINGChange();
    // Must precede the loop: numbers filled in before the show left their buttons off, and only
    // now can they be judged again.
    m_softphone = SoftphoneFile();
    for (int i = 0; i < 4; ++i)
        NumberChanged(i);
}

// A button needs a known softphone and at least six characters. Spaces count here, so Dial trims
// the number and checks the length again.
void TfRingAdd::NumberChanged(int index)
{
    // Before the dialog is shown no softphone is known, and the buttons wait
    // for FormShow.
    dials().at(index)->setEnabled(!m_softphone.isEmpty() && tels().at(index)->text().size() > 5);
}

void TfRingAdd::Dial(int index)
{
    const QString number = tels().at(index)->text().trimmed();
    if (number.size() <= 5)
        return;
    // Looked up afresh and not taken from m_softphone, so a program removed while the dialog was
    // open is noticed.
    const QString phone = SoftphoneFile();
    if (phone.isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("У вас не установлена программа PhonerLite"));
        return;
    }
    // Checked before the number becomes part of a program argument; 123456 is passed on as
    // "callto:123456".
    if (!DialableNumber(number)) {
        ShowError(QStringLiteral("Этот номер не набрать: допустимы только \"+\" и от 6 до 20 цифр"));
        return;
    }
    if (!AskYesNo(QStringLiteral("Позвонить по телефону: ") + number + QStringLiteral(" ?")))
        return;
    if (!seams::startProgram(phone, {QStringLiteral("callto:") + number}))
        ShowError(QStringLiteral("Не удалось запустить программу ") + phone);
}

// Unticking drops both dates, so Record() then carries invalid ones and a new tick starts from
// empty edits.
void TfRingAdd::reringClick()
{
    gbRering->setVisible(rering->isChecked());
    if (!rering->isChecked()) {
        d1->clear();
        d2->clear();
    }
}

// Previews the chosen colour as the background of the text field.
void TfRingAdd::ColorBoxRINGChange()
{
    QPalette p = komm->palette();
    p.setColor(QPalette::Base, ColorBoxRING->selected());
    komm->setPalette(p);
}

// Gathers the fields as they stand, without checks, which btnSaveClick makes beforehand. Phones
// are trimmed but the name and text are not, the call date gets the time 00:00, and the login is
// that of the current user for an edited record too.
CallRecord TfRingAdd::Record() const
{
    CallRecord r;
    r.id = id->value();
    r.dateinp = QDateTime(dateinp->date(), QTime(0, 0));
    r.idmsg = idmsg->text().trimmed().toLongLong();
    r.komm = komm->toPlainText();
    r.fio = fio->text();
    r.tel1 = t1->text().trimmed();
    r.tel2 = t2->text().trimmed();
    r.tel3 = t3->text().trimmed();
    r.tel4 = t4->text().trimmed();
    r.rering = rering->isChecked();
    r.color = ColorToBgr(ColorBoxRING->selected());
    r.userlogin = UserLogin;
    r.d1 = d1->value();
    r.d2 = d2->value();
    return r;
}

// Each failed check leaves the dialog open with the focus on the field to correct. The dialog
// closes only after a successful save and the refresh of the lists.
void TfRingAdd::btnSaveClick()
{
    if (t1->text().trimmed().isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Укажите телефон: первое поле \"Телефоны\" не заполнено."));
        t1->setFocus();
        return;
    }
    if (rering->isChecked() && (!d1->value().isValid() || !d2->value().isValid())) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Укажите, когда напомнить: даты \"с\" и \"по\" (или снимите \"Установить напоминание\")."));
        (d1->value().isValid() ? d2 : d1)->setFocus();
        return;
    }
    // A period that ends before it starts would never come up in the task list.
    if (rering->isChecked() && d1->value() > d2->value()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Дата напоминания \"с\" (%1) позже даты \"по\" (%2): исправьте период.")
                           .arg(d1->value().toString(QStringLiteral("dd.MM.yyyy")),
                                d2->value().toString(QStringLiteral("dd.MM.yyyy"))));
        // A period that starts and ends on the same day passes the check above.
        d1->setFocus();
        return;
    }
    bool made = false;   // the record is news to the caller
    try {
        // A save said to have failed may have gone through all the same: the
        // dialog then goes on from it, as a dialog of the record it stored.
        m_doubt.Resolve(dm1->inData);
        // Read after Resolve, because the callback given to Saving below sets id. A record built
        // earlier would still hold 0 and be stored a second time.
        const CallRecord r = Record();
        SaveCallRecord(r, [this, &r](int saved) {
            // A new row stored as 57 passes 57 and true; an edit of row 57 passes 0 and false.
            m_doubt.Saving(QStringLiteral("RING"), r.id == 0 ? saved : 0, r.id == 0, [this, saved] {
                SavedId = saved;
                id->setValue(saved);
            });
        });
        made = m_doubt.Committed();
    } catch (const DbError &e) {
        // The dialog stays open with all its input, so the user can try again.
        ShowError(e);
        return;
    }
    // A new row is found by its id; an edited one keeps the list's position.
    const int locate = made ? SavedId : 0;
    // The tag alone doesn't prove that the list is still open, so the list pointers are tested as
    // well.
    const QString tag = src->text();
    if (tag == QLatin1String("fRing") && fRing)
        fRing->Reload();
    else if (tag == QLatin1String("fRingZO") && fRingZO)
        fRingZO->Refresh(locate);
    else if (tag == QLatin1String("fRemember") && fRemember)
        fRemember->Refresh(locate);
    else if (tag == QLatin1String("fInfoAnaliz"))
        adwindows::callback(tag, QStringLiteral("RingChanged"));
    // An open task list may show the same record whichever list the editor came from. It is
    // skipped if it was the caller, having been refreshed just above, and 0 keeps its position.
    if (fRemember && tag != QLatin1String("fRemember"))
        fRemember->Refresh(0);
    // Reload takes no id, so the history is moved to the new row in a separate step, after its
    // rows have been read again.
    if (fRing && tag == QLatin1String("fRing") && locate > 0)
        fRing->dxDBGridRing->locate(QStringLiteral("ID"), locate);
    accept();
}

// --- the history -----------------------------------------------------------------

TfRing::TfRing(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fRing"));
    setWindowTitle(QStringLiteral("История общения с клиентом"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *lay = new QVBoxLayout(this);
    // The phone fields aren't shown: they hold the numbers the history is searched by and are
    // copied into each record added from here. idmsg is passed on in the same way.
    t1 = edit(QStringLiteral("t1"), this, 20);
    t2 = edit(QStringLiteral("t2"), this, 20);
    t3 = edit(QStringLiteral("t3"), this, 20);
    t4 = edit(QStringLiteral("t4"), this, 20);
    idmsg = edit(QStringLiteral("idmsg"), this, 20);
    idmsg->setText(QStringLiteral("0"));
    for (QLineEdit *e : {t1, t2, t3, t4, idmsg})
        e->hide();
    qRing = new SqlRowsModel(this);
    AddTransferField(qRing);
    // Newest first, ordered here: the engine would sort the rows whole.
    qRing->setSortFields({{QStringLiteral("DATEINP"), true}});
    dxDBGridRing = new DataGrid(this);
    dxDBGridRing->setObjectName(QStringLiteral("dxDBGridRing"));
    auto col = [](const char *name, const char *field, const QString &caption, int width,
                  GridColumn::Format f = GridColumn::Format::Text) {
        GridColumn c;
        c.name = QLatin1String(name);
        c.field = QLatin1String(field);
        c.caption = caption;
        c.width = width;
        c.format = f;
        return c;
    };
    GridColumn komm = col("dxDBGridRingKOMM", "KOMM", QStringLiteral("Содержание телефонного  разговора"), 340);
    komm.multiline = true;
    komm.summary = GridColumn::Summary::Count;
    komm.summaryFormat = QStringLiteral("Кол-во: %1");
    dxDBGridRing->setColumns({col("dxDBGridRingDATEINP", "DATEINP", QStringLiteral("Дата +"), 80, GridColumn::Format::Date),
                              komm,
                              col("dxDBGridRingFIO", "FIO", QStringLiteral("Имя"), 120),
                              col("dxDBGridRingD1", "D1", QStringLiteral("Перезвонить с"), 115, GridColumn::Format::Date),
                              col("dxDBGridRingD2", "D2", QStringLiteral("Передвонить до"), 125, GridColumn::Format::Date),
                              TransferColumn(QStringLiteral("dxDBGridRingISTRANSFER"))});
    dxDBGridRing->setBands({QString()});
    dxDBGridRing->setModel(qRing);
    dxDBGridRing->setDefaultRowHeight(36);
    dxDBGridRing->setFooterVisible(true);
    // The record's colour fills the text cell alone and not the whole row.
    dxDBGridRing->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        if (c.field == QLatin1String("KOMM"))
            s.background = RowColor(*qRing, row);
        else if (c.field == QLatin1String("ISTRANSFER"))
            StyleTransferCell(*qRing, row, s);
    });
    lay->addWidget(dxDBGridRing, 1);
    mKomm = new QPlainTextEdit(this);
    mKomm->setObjectName(QStringLiteral("mKomm"));
    // Shows the full text of the current row, which the fixed row height in the grid may cut
    // short.
    mKomm->setReadOnly(true);
    mKomm->setMaximumHeight(80);
    lay->addWidget(mKomm);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("Добавить"), this);
    bbEdit = button(QStringLiteral("bbEdit"), QStringLiteral("Ред-ть"), this);
    RxSpeedButton3 = button(QStringLiteral("RxSpeedButton3"), QStringLiteral("Удалить"), this);
    BitBtn5 = button(QStringLiteral("BitBtn5"), QStringLiteral("Закрыть"), this);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(bbEdit);
    buttons->addWidget(RxSpeedButton3);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn5);
    lay->addLayout(buttons);
    resize(860, 460);
    connect(BitBtn5, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(bbEdit, &QPushButton::clicked, this, [this] { bbEditClick(); });
    connect(RxSpeedButton3, &QPushButton::clicked, this, [this] { RxSpeedButton3Click(); });
    // A double click on the reserved row explains itself, as nothing happening could look like a
    // failure.
    connect(dxDBGridRing, &DataGrid::rowDoubleClicked, this, [this] {
        if (CurrentId() > 1)
            bbEditClick();
        else if (dxDBGridRing->currentRow() >= 0)
            seams::message(seams::BoxKind::Info, windowTitle(),
                           QStringLiteral("Эта строка служебная: изменить можно только записи звонков и заданий."));
    });
    auto rowChanged = [this] {
        const int row = dxDBGridRing->currentRow();
        mKomm->setPlainText(row >= 0 ? qRing->value(row, QStringLiteral("KOMM")).toString() : QString());
        // The reserved row 1 is listed but never edited or deleted.
        const bool own = CurrentId() > 1;
        bbEdit->setEnabled(own);
        RxSpeedButton3->setEnabled(own);
    };
    connect(dxDBGridRing, &DataGrid::currentRowChanged, this, rowChanged);
    // A reload can leave the same row number current with another record under it, so the text and
    // buttons are brought up to date after each opening too.
    connect(qRing, &SqlRowsModel::opened, this, rowChanged);
    // Sets the state before any rows are read: empty text, with editing and deleting off.
    rowChanged();
}

TfRing::~TfRing()
{
    // Leaves the global alone if a newer history has taken it over.
    if (fRing == this)
        fRing = nullptr;
}

void TfRing::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr)
            move(main->geometry().center() - rect().center());
        FormShow();
    }
}

// The caller must have set the phone fields by now, since the query is built from them.
void TfRing::FormShow()
{
    Reload();
}

// Gives 0 when no row is current, so the one test "> 1" rules out both that case and the reserved
// row.
int TfRing::CurrentId() const
{
    const int row = dxDBGridRing->currentRow();
    return row >= 0 ? qRing->value(row, QStringLiteral("ID")).toInt() : 0;
}

// Reads the history again for the hidden numbers and keeps the position in the grid. The editor
// calls it after a save.
void TfRing::Reload()
{
    const RingQuery q = RingHistoryQuery({t1->text(), t2->text(), t3->text(), t4->text()});
    if (q.sql.isEmpty()) {
        // With no query to run the list is emptied, so rows of an earlier search don't stay on
        // screen.
        qRing->close();
        return;
    }
    try {
        dxDBGridRing->reopenKeepPosition([&] { qRing->open(dm1->inData, q.sql, q.values); });
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfRing::BitBtn1Click()
{
    // The "fRing" tag makes the editor reload this list after the save and move to the new row.
    AddCallRecord(this, {t1->text(), t2->text(), t3->text(), t4->text()}, idmsg->text(), QStringLiteral("fRing"));
}

void TfRing::bbEditClick()
{
    // The id is tested here as well as on the button, so the method holds whoever calls it.
    if (CurrentId() > 1)
        EditCallRecord(this, *qRing, dxDBGridRing->currentRow(), QStringLiteral("fRing"), true);
}

void TfRing::RxSpeedButton3Click()
{
    // Needs no id test of its own: AskDeleteCallRecord refuses 0 and 1. After a refusal or an
    // error the rows are left as they are.
    if (AskDeleteCallRecord(CurrentId()))
        Reload();
}
