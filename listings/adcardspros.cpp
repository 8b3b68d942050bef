/*
 * Edits one row of the SPROS table in a modal dialog. The opener sets the id and the caller's tag
 * before showing it, because the first show event reads the row by that id and keeps a snapshot of
 * it together with the values the controls then give. Saving builds those values again, merges
 * them with the snapshot onto the current row and runs SPROS_IU on a connection of its own, while
 * deleting uses the shared data module's transaction. After a commit the caller named by the tag
 * is re-read and the dialog accepts; a database error leaves it open with the input intact.
 */
#include "listings/adcardspros.h"
#include "app/application.h"

#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/phonekeys.h"
#include "app/safeopen.h"
#include "listings/adbrowser.h"
#include "listings/adcardrules.h"
#include "listings/adwindows.h"
#include "listings/infoquery.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

// Points at the card constructed last; the constructor sets it and the destructor clears it.
TfMsgCardSpros *fMsgCardSpros = nullptr;

namespace {

// The limit also cuts text set from code, so a longer database value is shown shortened to
// maxLength characters.
QLineEdit *edit(const QString &name, int maxLength, QWidget *parent)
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

} // namespace

// Builds the controls empty and reads nothing from the database, since the id arrives only after
// construction.
TfMsgCardSpros::TfMsgCardSpros(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fMsgCardSpros"));
    setWindowTitle(QStringLiteral("Карточка"));
    fMsgCardSpros = this;
    auto *lay = new QVBoxLayout(this);
    auto *g = new QGridLayout;
    lay->addLayout(g);
    int r = 0;
    // Puts one caption and one control on the next grid line. The counter r is captured by
    // reference, so the order of the calls is the order on screen.
    auto row = [&](const QString &caption, QWidget *w) {
        auto *l = new QLabel(caption, this);
        l->setStyleSheet(QStringLiteral("font-weight: bold;"));
        g->addWidget(l, r, 0);
        g->addWidget(w, r, 1);
        ++r;
    };
    id = new QSpinBox(this);
    id->setObjectName(QStringLiteral("id"));
    id->setRange(0, std::numeric_limits<int>::max());
    id->hide();
    ISOK = new QSpinBox(this);
    ISOK->setObjectName(QStringLiteral("ISOK"));
    // QSpinBox clamps what setValue gives it, so a mark passes through the card unchanged only
    // within -1 to 1000.
    ISOK->setRange(-1, 1000);
    ISOK->hide();
    eSrc = edit(QStringLiteral("eSrc"), 50, this);
    eSrc->hide();
    // Holds up to 1000 characters of the link, where the visible eLINK stops at 200. The browser
    // button opens this one, so a link of 300 characters still opens whole.
    eWWW = edit(QStringLiteral("eWWW"), 1000, this);
    eWWW->hide();
    eLINK = edit(QStringLiteral("eLINK"), 200, this);
    eLINK->setReadOnly(true);
    row(QStringLiteral("Ссылка"), eLINK);
    PL = new QComboBox(this);
    PL->setObjectName(QStringLiteral("PL"));
    // Editable, so a type outside the list can also be loaded or typed, up to 5 characters.
    PL->setEditable(true);
    PL->lineEdit()->setMaxLength(5);
    PL->addItems({"кв", "дом", "ч/д", "к", "гост", "уч", "дача", "гар", "оф", "скл", "пом", "зд", "маг"});
    rbPr = new QCheckBox(QStringLiteral("Куплю"), this);
    rbPr->setObjectName(QStringLiteral("rbPr"));
    rbAr = new QCheckBox(QStringLiteral("Сниму"), this);
    rbAr->setObjectName(QStringLiteral("rbAr"));
    auto *kind = new QWidget(this);
    auto *kh = new QHBoxLayout(kind);
    kh->setContentsMargins(0, 0, 0, 0);
    kh->addWidget(PL);
    kh->addWidget(rbPr);
    kh->addWidget(rbAr);
    kh->addStretch(1);
    row(QStringLiteral("Тип"), kind);
    dateinp = new QDateEdit(QDate::currentDate(), this);
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->setCalendarPopup(true);
    dateinp->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    row(QStringLiteral("Дата"), dateinp);
    msg = new QPlainTextEdit(this);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setMaximumHeight(90);
    row(QStringLiteral("Объявление"), msg);
    komm = new QPlainTextEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    komm->setMaximumHeight(60);
    komm->setStyleSheet(QStringLiteral("QPlainTextEdit { color: red; }"));
    row(QStringLiteral("Личный\nкомментарий\nк объявлению"), komm);
    // QPlainTextEdit has no length limit of its own, so each change is cut back here. Pasting 260
    // characters into an empty msg sets the first 250, which fires textChanged again; the second
    // pass finds 250, which is not above the limit, and ends.
    for (auto [memo, limit] : {std::pair{msg, 250}, std::pair{komm, 190}})
        connect(memo, &QPlainTextEdit::textChanged, this, [memo, limit] {
            if (memo->toPlainText().size() > limit)
                memo->setPlainText(memo->toPlainText().left(limit));
        });
    TEL1 = edit(QStringLiteral("TEL1"), 15, this);
    TEL2 = edit(QStringLiteral("TEL2"), 15, this);
    TEL3 = edit(QStringLiteral("TEL3"), 15, this);
    TEL4 = edit(QStringLiteral("TEL4"), 15, this);
    auto *keys = new PhoneKeyFilter(this);
    auto *tels = new QWidget(this);
    auto *th = new QHBoxLayout(tels);
    th->setContentsMargins(0, 0, 0, 0);
    for (QLineEdit *t : {TEL1, TEL2, TEL3, TEL4}) {
        t->installEventFilter(keys);
        t->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
        th->addWidget(t);
    }
    row(QStringLiteral("Телефоны"), tels);

    auto *buttons = new QHBoxLayout;
    SpeedButton1 = button(QStringLiteral("SpeedButton1"), QStringLiteral("Открыть в  браузере "), this);
    SpeedButton2 = button(QStringLiteral("SpeedButton2"), QStringLiteral("История\nобщения"), this);
    SpeedButton4 = button(QStringLiteral("SpeedButton4"), QStringLiteral("Добавить\nзвонок"), this);
    bbDel = button(QStringLiteral("bbDel"), QStringLiteral("Удалить"), this);
    bbDel->setToolTip(QStringLiteral("Удалить объявление"));
    btnSave = button(QStringLiteral("btnSave"), QStringLiteral("Сохранить"), this);
    bbCancel = button(QStringLiteral("bbCancel"), QStringLiteral("Закрыть"), this);
    for (QPushButton *b : {SpeedButton1, SpeedButton2, SpeedButton4, bbDel})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
    connect(bbDel, &QPushButton::clicked, this, [this] { bbDelClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
    // The history and a new call need the advertisement and its number.
    auto calls = [this] {
        // The missing id is tested first, so a card with neither an id nor a number names that
        // reason.
        const QString why = id->value() <= 0 ? QStringLiteral("карточка без объявления")
                                             : QStringLiteral("нужен телефон не короче 5 знаков");
        for (QPushButton *b : {SpeedButton2, SpeedButton4})
            controls::setAvailable(b, id->value() > 0 && TEL1->text().size() >= 5, why);
    };
    // Both inputs are watched because the opener sets id after construction and FormShow fills
    // TEL1 later still. The direct call below sets the state of the empty card, with both buttons
    // off.
    connect(TEL1, &QLineEdit::textChanged, this, calls);
    connect(id, &QSpinBox::valueChanged, this, calls);
    calls();
    resize(640, 0);
}

TfMsgCardSpros::~TfMsgCardSpros()
{
    // A newer card may have taken the pointer over: with A built and then B, destroying A must
    // leave it on B.
    if (fMsgCardSpros == this)
        fMsgCardSpros = nullptr;
}

void TfMsgCardSpros::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Hiding the dialog and showing it again brings another show event, and loading then would
    // overwrite what the agent has typed. The flag is set before the load, so a show event raised
    // during the load does not start a second one.
    if (!m_shown) {
        m_shown = true;
        cardrow::ShowCard(this, m_held, id->value(), [this] { FormShow(); });
    }
}

// Reads the row into the controls. Without an id, or when the row is gone, the controls stay as
// built and no snapshot is taken. A DbError is not caught here but passes on to the caller.
void TfMsgCardSpros::FormShow()
{
    if (id->value() <= 0)
        return;
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("select * from spros where id=?"), {id->value()});
    if (q.next()) {
        auto v = [&](const char *f) { return q.value(QLatin1String(f)); };
        eLINK->setText(v("LINK").toString());
        const QDateTime when = v("DATEINP").toDateTime();
        // A row without a date leaves the field on today's date, which the constructor put there.
        if (when.isValid())
            dateinp->setDate(when.date());
        PL->setCurrentText(v("PL").toString().trimmed());
        msg->setPlainText(v("MSG").toString().trimmed());
        komm->setPlainText(v("KOMM").toString().trimmed());
        eWWW->setText(v("LINK").toString().trimmed());
        TEL1->setText(v("TEL1").toString().trimmed());
        TEL2->setText(v("TEL2").toString().trimmed());
        TEL3->setText(v("TEL3").toString().trimmed());
        TEL4->setText(v("TEL4").toString().trimmed());
        // Only the value 1 ticks a box; NULL converts to 0 and leaves it clear.
        rbAr->setChecked(v("AR").toInt() == 1);
        rbPr->setChecked(v("PR").toInt() == 1);
        ISOK->setValue(v("ISOK").toInt());
        // The demand as read and as the card shows it, for the save to find
        // what this agent changed and what another workstation saved.
        QVariantMap read;
        const QSqlRecord r = q.record();
        // The keys are put in upper case to match the names CardValues uses.
        for (int i = 0; i < r.count(); ++i)
            read.insert(r.fieldName(i).toUpper(), q.value(i));
        // Taken once the controls are filled, so trimming and length limits are already part of
        // the card's side. A field left untouched then gives the same value again at the save.
        m_held.Hold(read, CardValues());
    }
    q.finish();
    btnSave->setFocus();
}

// Serves both the snapshot after loading and the save, so a change in how a control is converted
// here reaches both sides alike.
QVariantMap TfMsgCardSpros::CardValues() const
{
    // SPROS_IU's parameters, by name; the columns are named alike. The
    // old-ads flag is not given: the row keeps its own.
    QVariantMap v;
    v[QStringLiteral("ID")] = id->value();
    v[QStringLiteral("MSG")] = msg->toPlainText().trimmed();
    v[QStringLiteral("TEL1")] = TEL1->text().trimmed();
    v[QStringLiteral("TEL2")] = TEL2->text().trimmed();
    v[QStringLiteral("TEL3")] = TEL3->text().trimmed();
    v[QStringLiteral("TEL4")] = TEL4->text().trimmed();
    v[QStringLiteral("LINK")] = eLINK->text().trimmed();
    v[QStringLiteral("ISOK")] = ISOK->value();
    // The control keeps only the day. A row stored as 01.02.2024 14:30 gives 01.02.2024 00:00 in
    // the snapshot and again at the save, so the lost time does not look like an edit.
    v[QStringLiteral("DATEINP")] = QDateTime(dateinp->date(), QTime(0, 0));
    v[QStringLiteral("OLD")] = QVariant(QMetaType(QMetaType::Int));
    v[QStringLiteral("AR")] = rbAr->isChecked() ? 1 : 0;
    v[QStringLiteral("PR")] = rbPr->isChecked() ? 1 : 0;
    v[QStringLiteral("KOMM")] = komm->toPlainText().trimmed();
    v[QStringLiteral("PL")] = PL->currentText().trimmed();
    return v;
}

// Chooses whom to re-read by the tag in eSrc; another tag does nothing. It runs after the commit,
// so a DbError from the phone check's grid is shown and the card still closes.
void TfMsgCardSpros::refreshCaller()
{
    const QString src = eSrc->text();
    if (src == QLatin1String("fInfoAnalizSpros")) {
        adwindows::callback(src, QStringLiteral("ReopenInet"));
    } else if (src == QLatin1String("fProverkaTel") && fProverkaTel) {
        try {
            fProverkaTel->dxDBGridInet->reopenKeepPosition();
        } catch (const DbError &e) {
            ShowError(e);
        }
    }
}

// Only a committed save closes the card. A refused merge and a database error both roll back and
// leave it open.
void TfMsgCardSpros::btnSaveClick()
{
    if (id->value() <= 0)
        return;
    const QString name = QStringLiteral("adcardspros_writer");
    try {
        QSqlDatabase db = dm1->CloneConnection(name);
        // Qt requires that no query and no QSqlDatabase copy is in use when a connection is
        // removed. The query lives in the inner block and is gone by then, and the handle is
        // emptied before removeDatabase. The guard runs on return and on exceptions alike, which
        // frees the fixed name for the next save.
        auto cleanup = qScopeGuard([&] {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        });
        if (!db.transaction())
            throw DbErrorOf(db.lastError());
        try {
            QSqlQuery q(db);
            // Written onto the demand as it is now: what this agent changed
            // goes over it, what another workstation saved stays.
            rowmerge::Outcome merged;
            if (!cardrow::MergeOntoRow(q, m_held, QStringLiteral("SPROS"), id->value(), CardValues(),
                                       adcard::FieldCaptions(),
                                       QStringLiteral("Объявление ID %1 удалено на другом рабочем месте, пока карточка "
                                                      "была открыта. Оно не сохранено и не создано заново.")
                                           .arg(id->value()),
                                       merged)) {
                db.rollback();
                return;
            }
            // The order in which the values are bound, one name for each of the 14 placeholders
            // below. Moving a name would hand its value to another parameter.
            static const QStringList params = {"ID",   "MSG",     "TEL1", "TEL2", "TEL3", "TEL4", "LINK",
                                               "ISOK", "DATEINP", "OLD",  "AR",   "PR",   "KOMM", "PL"};
            Exec(q, QStringLiteral("select NEW_ID from SPROS_IU(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                 cardrow::ParameterValues(params, merged.values));
            // A selectable procedure does its work as its row is fetched.
            q.next();
            q.finish();
            // A failed commit becomes an exception, so it takes the same way through the rollback
            // as a failed statement.
            if (!db.commit())
                throw DbErrorOf(db.lastError());
            dbnet::NoteSaved();
        } catch (...) {
            // Catches more than DbError, so that the transaction is ended before the guard closes
            // the connection; the exception then goes on to the outer handler.
            db.rollback();
            throw;
        }
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    refreshCaller();
    accept();
}

void TfMsgCardSpros::bbCancelClick()
{
    reject();
}

void TfMsgCardSpros::bbDelClick()
{
    // The card's own advertisement, whichever row the caller stands on.
    if (id->value() <= 0)
        return;
    // An answer other than Yes leaves the row alone and the card open.
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"),
                       QStringLiteral("Удалить объявление?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The save has its own connection, but this runs in the transaction shared through dm1, so a
    // failure has to be rolled back before returning or it would stay open for the other users.
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("delete from spros where id=?"), {id->value()});
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    refreshCaller();
    accept();
}

void TfMsgCardSpros::SpeedButton1Click()
{
    const QString error = safeopen::OpenWebPage(eWWW->text());
    if (!error.isEmpty())
        ShowError(error);
}

void TfMsgCardSpros::SpeedButton2Click()
{
    // Repeats the condition that enables the button, because this public method can also be called
    // without a click.
    if (id->value() <= 0 || TEL1->text().size() < 5)
        return;
    auto *r = new TfRing(this);
    fRing = r;
    r->t1->setText(TEL1->text());
    r->t2->setText(TEL2->text());
    r->t3->setText(TEL3->text());
    r->t4->setText(TEL4->text());
    r->idmsg->setText(QString::number(id->value()));
    r->setWindowTitle(r->windowTitle() + QStringLiteral(" :: ") + TEL1->text());
    seams::execDialog(r);
    delete r;
}

void TfMsgCardSpros::SpeedButton4Click()
{
    if (id->value() <= 0 || TEL1->text().size() < 5)
        return;
    // TEL1 alone is tested for length; the other three numbers are passed on as they stand, even
    // when empty.
    AddCallRecord(this, {TEL1->text(), TEL2->text(), TEL3->text(), TEL4->text()}, QString::number(id->value()),
                  QStringLiteral("fMsgCard"));
}

bool adcardspros::RegisterWindows()
{
    adwindows::setOpener(QStringLiteral("TfInfoAnalizSpros.N4Click"), [](QWidget *w) {
        // The cast gives null for a null widget or one of another type, and a browser without a
        // current row has no positive id; in these cases no card opens.
        auto *b = qobject_cast<TAdBrowser *>(w);
        if (!b || b->CurrentId() <= 0)
            return;
        auto *c = new TfMsgCardSpros(b);
        c->id->setValue(int(b->CurrentId()));
        c->eSrc->setText(QStringLiteral("fInfoAnalizSpros"));
        seams::execDialog(c);
        // The modal run is over here. As a child of the browser, the card would otherwise live on
        // until the browser is destroyed.
        delete c;
    });
    return true;
}
