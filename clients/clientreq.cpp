/*
 * Edits one client requirement in a modal dialog and stores it as a CLIENT_ORDER row. The caller
 * puts the ids and op into hidden controls before the dialog is shown, since the first show loads
 * the row from them. The choice of rent or purchase decides which own objects supply the city,
 * district and street lists, and the district in turn narrows the streets. Loading leaves a
 * snapshot in m_held; saving merges the controls against it onto the row as it now stands, inside
 * one transaction. m_doubt carries a save with an unknown outcome over to the next attempt.
 */
#include "clients/clientreq.h"
#include "app/application.h"

#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/clientcardsql.h"
#include "clients/clienttypes.h"
#include "objects/owncards.h"
#include "platform/colors.h"
#include "platform/stepcontrols.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>
#include <limits>

TfClient1 *fClient1 = nullptr;

namespace {
// Box is a parameter so that the district field can be a StepComboBox with the same set-up. Adding
// items to an empty box selects the first one, so the index and text are cleared again; otherwise
// a new card would open with a value nobody chose.
template <class Box = QComboBox>
Box *combo(QWidget *parent, const char *name, const QStringList &items = {})
{
    auto *c = new Box(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->addItems(items);
    c->setCurrentIndex(-1);
    c->setEditText(QString());
    return c;
}
QSpinBox *number(QWidget *parent, const char *name)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    // A spin box stops at 99 by default and setValue clamps silently, so without this an id of 250
    // would be held as 99. The lower bound turns a negative stored number into 0.
    s->setRange(0, std::numeric_limits<int>::max());
    s->setGroupSeparatorShown(true);
    return s;
}
// Swaps the choices but keeps what the field shows, even when that text is not among the new
// items. The text is taken before clear(), which wipes it, and the box's signals are blocked so
// that listeners do not see it go blank and come back.
void setList(QComboBox *c, const QStringList &items)
{
    const QString keep = c->currentText();
    QSignalBlocker b(c);
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(-1);
    c->setEditText(keep);
}
} // namespace

TfClient1::TfClient1(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fClient1"));
    setWindowTitle(QStringLiteral("Требования клиента"));
    auto *lay = new QVBoxLayout(this);
    clientid = number(this, "clientid");
    clientid->hide();
    ID = number(this, "ID");
    ID->hide();
    op = new QLineEdit(this);
    op->setObjectName(QStringLiteral("op"));
    op->hide();

    auto *top = new QHBoxLayout;
    ar = new QRadioButton(QStringLiteral("Аренда"), this);
    ar->setObjectName(QStringLiteral("ar"));
    pr = new QRadioButton(QStringLiteral("Покупка"), this);
    pr->setObjectName(QStringLiteral("pr"));
    top->addWidget(ar);
    top->addWidget(pr);
    top->addSpacing(20);
    dateinp = new QDateTimeEdit(this);
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    dateinp->setCalendarPopup(true);
    dateinp->setToolTip(QStringLiteral("Дата поступления в базу"));
    top->addStretch(1);
    top->addWidget(dateinp);
    lay->addLayout(top);

    auto *body = new QHBoxLayout;
    auto *form = new QFormLayout;
    pl = combo(this, "pl", clients::RequirementPropertyTypes());
    pl->setEditable(false);
    pl->setCurrentIndex(-1);
    form->addRow(QStringLiteral("Тип недвижимости"), pl);
    gorod = combo(this, "gorod");
    form->addRow(QStringLiteral("Город"), gorod);
    rayon = combo<StepComboBox>(this, "rayon");
    form->addRow(QStringLiteral("Район"), rayon);
    street = combo(this, "street");
    form->addRow(QStringLiteral("Улица"), street);
    Komnat = combo(this, "Komnat", clients::RequirementRooms());
    Komnat->lineEdit()->setMaxLength(30);
    form->addRow(QStringLiteral("Комнат"), Komnat);
    // The pointers come in by reference because the members have no value yet: the lambda creates
    // both boxes and stores them in the members.
    auto pair = [this](QSpinBox *&a, const char *an, QSpinBox *&b, const char *bn) {
        a = number(this, an);
        b = number(this, bn);
        auto *h = new QHBoxLayout;
        h->addWidget(a);
        h->addWidget(new QLabel(QStringLiteral("—"), this));
        h->addWidget(b);
        return h;
    };
    form->addRow(QStringLiteral("Этаж с..по"), pair(etazh1, "etazh1", etazh2, "etazh2"));
    form->addRow(QStringLiteral("Площадь участка, сот."), pair(SUCH1, "SUCH1", SUCH2, "SUCH2"));
    form->addRow(QStringLiteral("Площадь объекта, м2"), pair(s1, "s1", s2, "s2"));
    form->addRow(QStringLiteral("Цена"), pair(cena1, "cena1", cena2, "cena2"));
    valuta = combo(this, "valuta");
    valuta->lineEdit()->setMaxLength(5);
    form->addRow(QStringLiteral("Валюта"), valuta);
    status = combo(this, "status", clients::RequirementStatuses());
    status->lineEdit()->setMaxLength(30);
    form->addRow(QStringLiteral("Статус"), status);
    komm = new QLineEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    komm->setMaxLength(250);
    form->addRow(QStringLiteral("Примечание"), komm);
    body->addLayout(form, 1);
    auto *notes = new QWidget(this);
    notes->setStyleSheet(QStringLiteral("background: white;"));
    auto *nl = new QVBoxLayout(notes);
    const QString style = QStringLiteral("background: %1; padding: 4px;").arg(ColorFromBgr(0x80FFFF).name());
    lNoteSale = new QLabel(QStringLiteral("Список значений\nГород, Район, Улица\nподгружен из \nМои объекты-Продажа"), notes);
    lNoteRent = new QLabel(QStringLiteral("Список значений\nГород, Район, Улица\nподгружен из \nМои объекты-Аренда"), notes);
    for (QLabel *l : {lNoteSale, lNoteRent}) {
        l->setStyleSheet(style);
        l->hide();
        nl->addWidget(l);
    }
    nl->addStretch(1);
    notes->setMinimumWidth(170);
    body->addWidget(notes);
    lay->addLayout(body);

    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);

    // clicked comes from the agent's action and not from setChecked, so FormShow, which sets the
    // buttons itself, has to call arClick or prClick as well.
    connect(ar, &QRadioButton::clicked, this, [this] { arClick(); });
    connect(pr, &QRadioButton::clicked, this, [this] { prClick(); });
    StepReads = new steps::Reads(this);
    StepReads->Watch(rayon, [this] { rayonChange(); });
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    StepReads->SettleBeforeActions(this, {street});
    resize(640, 460);
}

TfClient1::~TfClient1()
{
    if (fClient1 == this)
        fClient1 = nullptr;
}

void TfClient1::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Show events can come again, for instance after the window was hidden. The flag is set before
    // the load so that neither a repeat nor one arriving during the load reads the row over the
    // agent's entries.
    if (!m_shown) {
        m_shown = true;
        cardrow::ShowCard(this, m_held, ID->value(), [this] { FormShow(); });
    }
}

void TfClient1::FormShow()
{
    valuta->clear();
    valuta->addItems(owncards::CardCurrencyItems(UserCity, ServerUrl, false));
    valuta->setCurrentIndex(-1);
    valuta->setEditText(QString());
    // Stays in place for a new requirement, and for a stored one whose DATEINP is NULL or not a
    // valid date.
    dateinp->setDateTime(QDateTime::currentDateTime());
    if (ID->value() <= 0)
        return;
    QVariantMap read;   // the requirement as read
    {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select * from client_order where id=?"), {ID->value()});
        if (q.next()) {
            // NULL reads as an empty string here and as 0 through n. Trimming lets AR_PR match the
            // deal constants even when the column is padded with spaces.
            auto s = [&](const char *f) { return q.value(QString::fromLatin1(f)).toString().trimmed(); };
            auto n = [&](const char *f) { return q.value(QString::fromLatin1(f)).toInt(); };
            const QDateTime d = q.value(QStringLiteral("DATEINP")).toDateTime();
            if (d.isValid())
                dateinp->setDateTime(d);
            // The button is checked before the lists are filled, because rayonChange does nothing
            // while neither is checked. A value that matches neither constant leaves both off, and
            // the card cannot be saved until the agent picks one.
            if (s("AR_PR") == clients::kDealRent) {
                ar->setChecked(true);
                arClick();
            } else if (s("AR_PR") == clients::kDealPurchase) {
                pr->setChecked(true);
                prClick();
            }
            // findText matches exactly; a stored type missing from the list gives -1, so the field
            // shows blank and bbSaveClick waits for a choice.
            pl->setCurrentIndex(pl->findText(s("PL")));
            gorod->setEditText(s("GOROD"));
            rayon->setEditText(s("RAYON"));
            street->setEditText(s("STREET"));
            Komnat->setEditText(s("KOMNAT"));
            etazh1->setValue(n("ETAZH1"));
            etazh2->setValue(n("ETAZH2"));
            s1->setValue(n("S1"));
            s2->setValue(n("S2"));
            SUCH1->setValue(n("SUCH1"));
            SUCH2->setValue(n("SUCH2"));
            cena1->setValue(n("CENA1"));
            cena2->setValue(n("CENA2"));
            valuta->setEditText(s("VALUTA"));
            status->setEditText(s("STATUS"));
            komm->setText(s("KOMM"));
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                read.insert(rec.fieldName(i).toUpper(), q.value(i));
        }
    }
    // Must follow the read, which needs the source's id. Opened with ID 57 and "copy", the card
    // shows row 57, then ID becomes 0 and the save adds a row.
    if (op->text() == QLatin1String("copy")) {
        // A copy is a new requirement: no stored row of its own to expect.
        ID->setValue(0);
        m_held.Clear();
    } else if (!read.isEmpty()) {
        // Taken once the controls are filled: CardRecord gives the values back as displayed, with
        // spaces trimmed, texts cut to their maximum length and NULL as 0. Comparing with that
        // later shows what the agent changed, not what display altered.
        m_held.Hold(read, clients::RequirementColumns(CardRecord()));
    }
}

void TfClient1::FillLists(bool rent)
{
    // If a read fails, the error is shown and a list not yet replaced keeps its old items; the
    // notes and streets are still brought in line with the deal.
    try {
        setList(gorod, clients::OwnObjectValues(dm1->inData, rent, QStringLiteral("GOROD")));
        setList(rayon, clients::RequirementDistricts(clients::OwnObjectValues(dm1->inData, rent, QStringLiteral("RAYON")),
                                                     rent, ProgramPath));
    } catch (const DbError &e) {
        ShowError(e);
    }
    lNoteRent->setVisible(rent);
    lNoteSale->setVisible(!rent);
    // Called directly because setList blocks the district box's signals, and because the streets
    // depend on the deal kind even when the district stays the same.
    rayonChange();
}

void TfClient1::arClick() { FillLists(true); }
void TfClient1::prClick() { FillLists(false); }

void TfClient1::rayonChange()
{
    if (!ar->isChecked() && !pr->isChecked())
        return;
    try {
        setList(street, clients::DistrictStreets(dm1->inData, ar->isChecked(), rayon->currentText().trimmed()));
    } catch (const DbError &e) {
        ShowError(e);
    }
}

clients::RequirementRecord TfClient1::CardRecord() const
{
    clients::RequirementRecord r;
    r.id = ID->value();
    r.clientId = clientid->value();
    r.dateinp = dateinp->dateTime();
    r.arPr = ar->isChecked() ? clients::kDealRent : clients::kDealPurchase;
    r.pl = pl->currentText();
    r.gorod = gorod->currentText();
    r.rayon = rayon->currentText();
    r.street = street->currentText();
    r.komnat = Komnat->currentText();
    r.etazh1 = etazh1->value();
    r.etazh2 = etazh2->value();
    r.cena1 = cena1->value();
    r.cena2 = cena2->value();
    r.valuta = valuta->currentText();
    r.such1 = SUCH1->value();
    r.such2 = SUCH2->value();
    r.status = status->currentText();
    r.komm = komm->text();
    r.s1 = s1->value();
    r.s2 = s2->value();
    return r;
}

void TfClient1::bbSaveClick()
{
    if (pl->currentText().trimmed().isEmpty() || (!ar->isChecked() && !pr->isChecked()))
        return;
    // A save said to have failed may have gone through all the same: the
    // editor then goes on from it, as an editor of the requirement it stored.
    try {
        m_doubt.Resolve(dm1->inData);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Read after Resolve, not before: if an earlier add turns out to have been stored as 120, the
    // callback below sets ID to 120, and this save updates that row instead of adding a second
    // one.
    const clients::RequirementRecord r = CardRecord();
    // Written onto the requirement as it is now (read again, locked, in this
    // transaction): what this agent changed goes over it, what another
    // workstation saved since the editor read it stays.
    const QVariantMap mine = clients::RequirementColumns(r);
    try {
        dm1->IBTransaction.StartTransaction();
        QVariantMap v = mine;
        // Only a stored requirement has a row to merge with; a new one or a copy has id 0 and goes
        // in as it stands on the card. A false result ends the save with the dialog still open.
        if (r.id > 0) {
            rowmerge::Outcome merged;
            if (!cardrow::MergeOntoRow(dm1->qTemp, m_held, QStringLiteral("CLIENT_ORDER"), r.id, mine,
                                       clients::RequirementCaptions(),
                                       QStringLiteral("Требование ID %1 удалено на другом рабочем месте, пока оно было "
                                                      "открыто. Оно не сохранено и не создано заново.").arg(r.id),
                                       merged, nullptr, [] { dm1->IBTransaction.Rollback(); }))
                return;
            v = merged.values;
        }
        const qint64 id = clients::SaveRequirement(dm1->qTemp, v);
        // A new requirement as stored, taken on once the commit went through
        // or found to have gone through by the next save.
        const QVariantMap saved = r.id == 0 ? cardrow::ReadRow(dm1->qTemp, QStringLiteral("CLIENT_ORDER"),
                                                               QStringLiteral("ID"), id)
                                            : QVariantMap();
        clients::RequirementRecord shown = r;
        shown.id = id;
        // Registered before the commit, so that a commit that throws leaves something to resolve.
        // The callback captures id, saved and shown by value because it may run during a later
        // click, when these locals are gone.
        m_doubt.Saving(QStringLiteral("CLIENT_ORDER"), r.id == 0 ? id : 0, r.id == 0, [this, id, saved, shown] {
            SavedId = id;
            ID->setValue(int(id));
            if (!saved.isEmpty())
                m_held.Hold(saved, clients::RequirementColumns(shown));
        });
        dm1->IBTransaction.CommitRetaining();
        m_doubt.Committed();
        dbnet::NoteSaved();
    } catch (const DbError &e) {
        // Covers a failure at any step from the start of the transaction to the commit; the dialog
        // stays open with the entries intact, so the agent can try again.
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    accept();
}
