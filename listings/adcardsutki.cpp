/*
 * Edits one row of the INET_SUTKI table in a modal dialog. On the first show the pick lists are
 * filled from text files under ProgramPath, then the row named by the id is laid over them and a
 * snapshot is kept for the save. A change of district re-reads the street list from the table
 * itself but keeps the street already entered. Saving checks the price, merges the card's values
 * onto the current row and runs INET_SUTKI_U on a connection of its own. Once that is committed,
 * the browser is asked to re-read and the dialog accepts.
 */
#include "listings/adcardsutki.h"
#include "app/application.h"

#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/phonekeys.h"
#include "app/safeopen.h"
#include "app/service.h"
#include "listings/adcardrules.h"
#include "listings/adwindows.h"
#include "listings/infoanalizsutki.h"
#include "listings/infoquery.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "platform/seams.h"
#include "platform/stepcontrols.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

// Set by the constructor to the newest card and reset by that card's destructor.
TfMsgCardSutki *fMsgCardSutki = nullptr;

namespace {

QLineEdit *edit(const QString &name, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

// Box lets the district be a StepComboBox while the other fields use the plain class. The box is
// made editable before the limit is set, because a combo box has no line edit until then.
template <class Box = QComboBox>
Box *combo(const QString &name, int maxLength, QWidget *parent)
{
    auto *c = new Box(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->lineEdit()->setMaxLength(maxLength);
    return c;
}

// Reads a windows-1251 text file, one entry per line. A file that cannot be opened gives an empty
// list. Blank lines are dropped, while the lines kept are not trimmed.
QStringList readLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : svc::SplitLines(cp1251::decode(f.readAll())))
        if (!line.trimmed().isEmpty())
            out << line;
    return out;
}

// Cuts the text to the box's own limit before showing it: with a limit of 5, "гостиница" becomes
// "гости". The limit comes from the line edit, so the box must be editable.
void setCombo(QComboBox *c, const QString &text)
{
    c->setCurrentText(text.left(c->lineEdit()->maxLength()));
}

} // namespace

TfMsgCardSutki::TfMsgCardSutki(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fMsgCardSutki"));
    setWindowTitle(QStringLiteral("Карточка (Посуточно)"));
    fMsgCardSutki = this;
    auto *lay = new QVBoxLayout(this);
    lbl8 = new QLabel(this);
    lbl8->setObjectName(QStringLiteral("lbl8"));
    lbl8->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    lay->addWidget(lbl8);
    auto *g = new QGridLayout;
    lay->addLayout(g);
    int r = 0;
    // Each call takes the next grid line through the shared counter r, so fields appear in the
    // order they are added.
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
    eWWW = edit(QStringLiteral("eWWW"), 1000, this);
    eWWW->hide();

    PL = combo(QStringLiteral("PL"), 5, this);
    PL->addItems({QStringLiteral("кв"), QStringLiteral("дом"), QStringLiteral("к")});
    row(QStringLiteral("Тип"), PL);
    RAYON = combo<StepComboBox>(QStringLiteral("RAYON"), 60, this);
    row(QStringLiteral("Район"), RAYON);
    street = combo(QStringLiteral("street"), 60, this);
    row(QStringLiteral("Улица"), street);
    komnat = combo(QStringLiteral("komnat"), 2, this);
    // The empty first item lets the agent take the number of rooms back out.
    komnat->addItems({QString(), "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    row(QStringLiteral("Комнат"), komnat);
    S = edit(QStringLiteral("S"), 10, this);
    row(QStringLiteral("S объекта"), S);
    SUCH = edit(QStringLiteral("SUCH"), 10, this);
    row(QStringLiteral("S участка"), SUCH);
    e1 = new QSpinBox(this);
    e1->setObjectName(QStringLiteral("e1"));
    // Floors are clamped to 0 to 200 when loaded, and a NULL floor shows as 0.
    e1->setRange(0, 200);
    e2 = new QSpinBox(this);
    e2->setObjectName(QStringLiteral("e2"));
    e2->setRange(0, 200);
    auto *floors = new QWidget(this);
    auto *fh = new QHBoxLayout(floors);
    fh->setContentsMargins(0, 0, 0, 0);
    fh->addWidget(e1);
    fh->addWidget(new QLabel(QStringLiteral("/"), floors));
    fh->addWidget(e2);
    fh->addStretch(1);
    row(QStringLiteral("Эт/Эт-ть"), floors);
    cena = edit(QStringLiteral("cena"), 12, this);
    valuta = combo(QStringLiteral("valuta"), 5, this);
    auto *price = new QWidget(this);
    auto *ph = new QHBoxLayout(price);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->addWidget(cena);
    ph->addWidget(valuta);
    ph->addStretch(1);
    row(QStringLiteral("Цена"), price);
    msg = new QPlainTextEdit(this);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setMaximumHeight(90);
    row(QStringLiteral("Объявление"), msg);
    // Setting the shortened text fires this handler once more; by then the size is exactly 250, so
    // it stops there.
    connect(msg, &QPlainTextEdit::textChanged, this, [this] {
        if (msg->toPlainText().size() > 250)
            msg->setPlainText(msg->toPlainText().left(250));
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
    feFoto = edit(QStringLiteral("feFoto"), 250, this);
    SpeedButton3 = new QPushButton(QStringLiteral("Открыть папку"), this);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    auto *foto = new QWidget(this);
    auto *fo = new QHBoxLayout(foto);
    fo->setContentsMargins(0, 0, 0, 0);
    fo->addWidget(feFoto, 1);
    fo->addWidget(SpeedButton3);
    row(QStringLiteral("Папка с фото"), foto);

    auto *buttons = new QHBoxLayout;
    SpeedButton1 = new QPushButton(QStringLiteral("Открыть ссылку"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    bbCancel = new QPushButton(QStringLiteral("Отменить"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addWidget(SpeedButton1);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    StepReads = new steps::Reads(this);
    // RAYONChange is run through StepReads and not by a direct connection to the box.
    StepReads->Watch(RAYON, [this] { RAYONChange(); });
    // Tests the trimmed text, as SpeedButton3Click does, so a path made of blanks counts as no
    // folder.
    auto folder = [this] {
        controls::setAvailable(SpeedButton3, !feFoto->text().trimmed().isEmpty(), QStringLiteral("папка с фото не указана"));
    };
    connect(feFoto, &QLineEdit::textChanged, this, folder);
    // Nothing has changed yet, so the button's first state has to be set by hand: off, as the
    // field is empty.
    folder();
    StepReads->SettleBeforeActions(this, {street});
    resize(680, 0);
}

TfMsgCardSutki::~TfMsgCardSutki()
{
    // Clears the pointer only while it still means this card, since a card built later may have
    // replaced it.
    if (fMsgCardSutki == this)
        fMsgCardSutki = nullptr;
}

void TfMsgCardSutki::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Loads on the first show only. A later show event would otherwise refill the lists and
    // overwrite unsaved input.
    if (!m_shown) {
        m_shown = true;
        cardrow::ShowCard(this, m_held, id->value(), [this] { FormShow(); });
    }
}

// Fills the lists first and the row's values second, because clearing a combo box also clears its
// text. The currency list is added to without clearing, which relies on showEvent running this
// once.
void TfMsgCardSutki::FormShow()
{
    valuta->addItems(adcard::CurrencyItems(UserCity, ServerUrl, true));
    // Adding items to an empty combo box selects the first one. The empty text undoes that, so no
    // currency appears chosen unless the row names one.
    valuta->setCurrentText(QString());
    {
        // Holds back the box's signals while its list is rebuilt, so that clearing and filling it
        // do not set off street queries.
        const QSignalBlocker b(RAYON);
        RAYON->clear();
        if (QFileInfo::exists(ProgramPath + QStringLiteral("rn.txt")))
            RAYON->addItems(readLines(ProgramPath + QStringLiteral("rn.txt")));
        RAYON->setCurrentText(QString());
    }
    street->clear();
    // Without the file the list stays empty, and a street can still be typed.
    if (QFileInfo::exists(ProgramPath + QStringLiteral("street.txt")))
        street->addItems(readLines(ProgramPath + QStringLiteral("street.txt")));
    street->setCurrentText(QString());
    // Stays empty when the id is 0 or the row is gone; the end of the method then takes no
    // snapshot.
    QVariantMap read;   // the advertisement as read
    if (id->value() > 0) {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select * from inet_sutki where id=?"), {id->value()});
        if (q.next()) {
            auto v = [&](const char *f) { return q.value(QLatin1String(f)); };
            lbl8->setText(adcard::SiteOf(v("LINK").toString()));
            feFoto->setText(v("FOTO").toString());
            // Blocked again for the row's own district, so that showing it does not replace the
            // street list just filled from the file.
            const QSignalBlocker b(RAYON);
            setCombo(PL, v("PL").toString());
            msg->setPlainText(v("MSG").toString());
            setCombo(komnat, v("KOMNAT").toString());
            setCombo(RAYON, v("RAYON").toString());
            setCombo(street, v("ULICA").toString());
            // NULL becomes an empty field, while a stored 0 is shown as "0".
            cena->setText(v("CENA").isNull() ? QString() : QString::number(v("CENA").toLongLong()));
            setCombo(valuta, v("VALUTA").toString());
            eWWW->setText(v("LINK").toString());
            S->setText(v("S").toString());
            SUCH->setText(v("SUCH").toString());
            TEL1->setText(v("TEL1").toString());
            TEL2->setText(v("TEL2").toString());
            TEL3->setText(v("TEL3").toString());
            TEL4->setText(v("TEL4").toString());
            e1->setValue(v("E1").toInt());
            e2->setValue(v("E2").toInt());
            const QSqlRecord r = q.record();
            // Column names are stored in upper case, as CardValues writes its keys.
            for (int i = 0; i < r.count(); ++i)
                read.insert(r.fieldName(i).toUpper(), q.value(i));
        }
        q.finish();
    }
    btnSave->setFocus();
    // The advertisement as read and as the card shows it, for the save to
    // find what this agent changed and what another workstation saved.
    if (!read.isEmpty()) {
        int price = 0;
        // The text is empty or was made from a number a moment ago, so the result is not tested.
        // An empty price counts as 0 here and again in btnSaveClick, so a NULL price left alone
        // gives 0 both times and does not look like an edit.
        adcard::ParsePrice(cena->text(), true, price);
        m_held.Hold(read, CardValues(price));
    }
}

// The price comes in already parsed because parsing can fail, and the save has to report that
// before it builds the map. The link is shown and opened by the card but is not among these
// values.
QVariantMap TfMsgCardSutki::CardValues(int price) const
{
    // INET_SUTKI_U's parameters, by name; the columns are named alike.
    QVariantMap v;
    v[QStringLiteral("ID")] = id->value();
    v[QStringLiteral("MSG")] = msg->toPlainText();
    v[QStringLiteral("TEL1")] = TEL1->text().trimmed();
    v[QStringLiteral("TEL2")] = TEL2->text().trimmed();
    v[QStringLiteral("TEL3")] = TEL3->text().trimmed();
    v[QStringLiteral("TEL4")] = TEL4->text().trimmed();
    v[QStringLiteral("PL")] = PL->currentText();
    v[QStringLiteral("RAYON")] = RAYON->currentText();
    v[QStringLiteral("KOMNAT")] = komnat->currentText();
    v[QStringLiteral("S")] = S->text();
    v[QStringLiteral("SUCH")] = SUCH->text();
    v[QStringLiteral("E1")] = e1->value();
    v[QStringLiteral("E2")] = e2->value();
    v[QStringLiteral("ULICA")] = street->currentText();
    v[QStringLiteral("CENA")] = price;
    v[QStringLiteral("VALUTA")] = valuta->currentText();
    v[QStringLiteral("FOTO")] = feFoto->text();
    return v;
}

// Offers the streets found in the advertisements of the chosen district, or of the whole table
// when the district is empty.
void TfMsgCardSutki::RAYONChange()
{
    const QString district = RAYON->currentText();
    // One to five characters leave the list as it is: "Цент" runs no query, while "Центральный"
    // with its 11 letters does. The district is compared whole, so a longer but unfinished name
    // matches only rows stored exactly so.
    if (!district.isEmpty() && district.size() <= 5)
        return;
    QSqlQuery q(dm1->inData);
    try {
        if (district.isEmpty())
            Exec(q, QStringLiteral("select distinct ulica from inet_sutki where ulica<>'' order by ulica"));
        else
            Exec(q, QStringLiteral("select distinct ulica from inet_sutki where ulica<>'' and rayon=? order by ulica"),
                 {DbText(district)});
    } catch (const DbError &e) {
        // The query runs before the list is cleared, so after an error the old streets are still
        // there.
        ShowError(e);
        return;
    }
    // Clearing the box would wipe the agent's street, so it is kept and put back, even when the
    // new list does not contain it.
    const QString keep = street->currentText();
    street->clear();
    while (q.next())
        street->addItem(q.value(0).toString().trimmed());
    street->setCurrentText(keep);
}

void TfMsgCardSutki::btnSaveClick()
{
    if (id->value() <= 0)
        return;
    int price = 0;
    // Checked before a connection is opened. An empty field passes as 0; a text such as "48 тыс"
    // is reported and the card stays open for correction.
    if (!adcard::ParsePrice(cena->text(), true, price)) {
        ShowError(QStringLiteral("\"") + cena->text().trimmed() + QStringLiteral("\" - неверная цена: укажите целое число"));
        return;
    }
    const QString name = QStringLiteral("adcardsutki_writer");
    try {
        QSqlDatabase db = dm1->CloneConnection(name);
        // The order matters: close, drop the handle, then remove the connection by name. The query
        // belongs to the inner block and is already destroyed, as Qt expects before a removal.
        auto cleanup = qScopeGuard([&] {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        });
        if (!db.transaction())
            throw DbErrorOf(db.lastError());
        try {
            QSqlQuery q(db);
            // Written onto the advertisement as it is now: what this agent
            // changed goes over it, what another workstation saved stays.
            rowmerge::Outcome merged;
            if (!cardrow::MergeOntoRow(q, m_held, QStringLiteral("INET_SUTKI"), id->value(), CardValues(price),
                                       adcard::FieldCaptions(),
                                       QStringLiteral("Объявление ID %1 удалено на другом рабочем месте, пока карточка "
                                                      "была открыта. Оно не сохранено.").arg(id->value()),
                                       merged)) {
                // The merge was refused, so the transaction is ended without a change and the card
                // stays open.
                db.rollback();
                return;
            }
            // The procedure's parameters by name, all 17 of them present in CardValues. A new
            // parameter needs its entry in both places.
            static const QStringList params = {"ID", "MSG", "TEL1", "TEL2", "TEL3", "TEL4", "PL", "RAYON", "KOMNAT",
                                               "S", "SUCH", "E1", "E2", "ULICA", "CENA", "VALUTA", "FOTO"};
            cardrow::ExecuteProcedure(q, QStringLiteral("INET_SUTKI_U"), params, merged.values);
            q.finish();
            // A commit can fail after every statement has succeeded; throwing sends that case
            // through the rollback below as well.
            if (!db.commit())
                throw DbErrorOf(db.lastError());
            dbnet::NoteSaved();
        } catch (...) {
            // Ends the transaction for any kind of exception while the connection is still open,
            // then lets the outer handler show a DbError.
            db.rollback();
            throw;
        }
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Reached only after a successful commit. The target is fixed, so this card needs no caller's
    // tag.
    adwindows::callback(QStringLiteral("fInfoAnalizSutki"), QStringLiteral("ReopenInet"));
    accept();
}

void TfMsgCardSutki::bbCancelClick()
{
    reject();
}

void TfMsgCardSutki::SpeedButton1Click()
{
    const QString error = safeopen::OpenWebPage(eWWW->text());
    // An empty text means there is nothing to report.
    if (!error.isEmpty())
        ShowError(error);
}

void TfMsgCardSutki::SpeedButton3Click()
{
    // The folder as written, or in lower case (as the stored names were made).
    QString folder = feFoto->text().trimmed();
    if (folder.isEmpty())
        return;
    // The lower-case form is tried only when the path as written is no folder, which matters where
    // file names are case-sensitive: "/Foto/Kv12" is tested first, then "/foto/kv12".
    if (!QFileInfo(folder).isDir())
        folder = folder.toLower();
    if (!QFileInfo(folder).isDir()) {
        // Names the path as entered, not the lower-case form tried last.
        ShowError(QStringLiteral("Папка не найдена: ") + feFoto->text().trimmed());
        return;
    }
    seams::openFolderOrSay(folder, ApplicationTitle);
}

bool adcardsutki::RegisterWindows()
{
    adwindows::setOpener(QStringLiteral("TfInfoAnalizSutki.N24Click"), [](QWidget *w) {
        auto *b = qobject_cast<TAdBrowser *>(w);
        // A widget that is no TAdBrowser, or a browser without a current row, opens nothing.
        if (!b || b->CurrentId() <= 0)
            return;
        auto *c = new TfMsgCardSutki(b);
        // Must come before the dialog runs: with the id still 0 the card would show only its
        // lists, and its save would return at once.
        c->id->setValue(int(b->CurrentId()));
        seams::execDialog(c);
        // The card is closed by now; deleting it here keeps closed cards from piling up as
        // children of the browser.
        delete c;
    });
    return true;
}
