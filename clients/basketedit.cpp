/*
 * Edits one basket entry, or adds one when the hidden id is 0. The opener sets the ids before
 * showing the dialog, since the first show reads the entry through FormShow and keeps both the row
 * and the displayed values in m_held. A save first settles any earlier save in doubt, then merges
 * the edits onto the current row, writes it and commits in dm1's transaction. What follows a
 * successful commit is handed to m_doubt beforehand, so it can still be carried out by a later
 * save.
 */
#include "app/application.h"
#include "clients/basketedit.h"

#include "app/cardrow.h"
#include "app/dm000.h"
#include "clients/clientop.h"
#include "clients/clientsql.h"
#include "clients/clienttypes.h"
#include "platform/seams.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

TfClient_basket_add *fClient_basket_add = nullptr;

TfClient_basket_add::TfClient_basket_add(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fClient_basket_add"));
    setWindowTitle(QStringLiteral("Добавить/ред-ть в корзину"));
    auto *lay = new QVBoxLayout(this);
    auto spin = [this](const char *name) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        // The default upper limit of 99 would cut larger ids.
        s->setRange(0, std::numeric_limits<int>::max());
        s->hide();
        return s;
    };
    IDclient = spin("IDclient");
    idOBJ = spin("idOBJ");
    id = spin("id");
    eSRC = new QLineEdit(this);
    eSRC->setObjectName(QStringLiteral("eSRC"));
    eSRC->hide();
    auto *form = new QFormLayout;
    dateinp = new QDateEdit(this);
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->setCalendarPopup(true);
    dateinp->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    komm = new QLineEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    komm->setMaxLength(250);
    komm->setMinimumWidth(320);
    status = new QComboBox(this);
    status->setObjectName(QStringLiteral("status"));
    status->setEditable(true);
    status->addItems(clients::BasketEditStatuses());
    status->setCurrentIndex(-1);
    // lineEdit() is null until the combo box has been made editable, so this has to come after
    // setEditable.
    status->lineEdit()->setMaxLength(30);
    form->addRow(QStringLiteral("Дата"), dateinp);
    form->addRow(QStringLiteral("Примечание"), komm);
    form->addRow(QStringLiteral("Статус"), status);
    lay->addLayout(form);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Сохранить"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    lay->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Clears the global only if it still points here, leaving a dialog opened since untouched.
TfClient_basket_add::~TfClient_basket_add()
{
    if (fClient_basket_add == this)
        fClient_basket_add = nullptr;
}

void TfClient_basket_add::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Only the first show loads the entry: loading again would overwrite what the user has typed.
    if (!m_shown) {
        m_shown = true;
        cardrow::ShowCard(this, m_held, id->value(), [this] { FormShow(); });
    }
}

// The defaults come first, so a new entry, or one whose row is not found, keeps today's date and
// an empty status. Those paths return before m_held is filled. For a row that is found, Hold must
// come last, because CardValues reads the widgets and would otherwise record the defaults as what
// was shown.
void TfClient_basket_add::FormShow()
{
    dateinp->setDate(QDate::currentDate());
    status->setEditText(QString());
    if (id->value() <= 0)
        return;
    const QVariantMap row = cardrow::ReadRow(dm1->qTemp, QStringLiteral("client_basket"), QStringLiteral("id"), id->value());
    if (row.isEmpty())
        return;
    const QDateTime d = row.value(QStringLiteral("DATEINP")).toDateTime();
    // An entry without a valid date keeps today's date set above.
    if (d.isValid())
        dateinp->setDate(d.date());
    // Set as text, not by index, so a stored status that is missing from the list is still shown.
    status->setEditText(row.value(QStringLiteral("STATUS")).toString());
    komm->setText(row.value(QStringLiteral("KOMM")).toString());
    // The entry as read and as the editor shows it, for the save to find
    // what this agent changed and what another workstation saved meanwhile.
    m_held.Hold(row, CardValues());
}

// Supplies both the values held as shown and the values to save, so an untouched field comes out
// the same both times. An entry stored at 14:35 gives 00:00 of that day on either side, and
// therefore does not look edited.
QVariantMap TfClient_basket_add::CardValues() const
{
    return {{QStringLiteral("CLIENT_ID"), IDclient->value()},
            {QStringLiteral("OBJ_ID"), idOBJ->value()},
            {QStringLiteral("DATEINP"), QDateTime(dateinp->date(), QTime(0, 0))},
            {QStringLiteral("STATUS"), status->currentText().trimmed()},
            {QStringLiteral("KOMM"), komm->text().trimmed()}};
}

void TfClient_basket_add::BitBtn1Click()
{
    // A save said to have failed may have gone through all the same: the
    // editor then goes on from it, as an editor of the entry it stored.
    try {
        // If the earlier save cannot be settled, nothing new is written and the editor stays open
        // with its values.
        m_doubt.Resolve(dm1->inData);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Read only after Resolve, which may have changed it. If a first save stored entry 57 but was
    // reported as failed, the id goes from 0 to 57 here, and this save updates that entry instead
    // of adding another.
    const qint64 entry = id->value();
    // Written onto the entry as it is now (read again, locked, in this
    // transaction): what this agent changed goes over it, what another
    // workstation saved since the editor read it stays.
    QVariantMap v = CardValues();
    clients::BasketAdd result;
    qint64 written = 0;
    bool made = false;   // the entry is news to the client card and the register
    try {
        dm1->IBTransaction.StartTransaction();
        if (entry > 0 && m_held.Merging()) {
            static const QMap<QString, QString> captions = {
                {QStringLiteral("DATEINP"), QStringLiteral("Дата")},
                {QStringLiteral("STATUS"), QStringLiteral("Статус")},
                {QStringLiteral("KOMM"), QStringLiteral("Примечание")}};
            rowmerge::Outcome merged;
            // On false the transaction is ended by the rollback passed in last, so this just
            // returns and leaves the editor open.
            if (!cardrow::MergeOntoRow(dm1->qTemp, m_held, QStringLiteral("CLIENT_BASKET"), entry, v, captions,
                                       QStringLiteral("Запись корзины ID %1 удалена на другом рабочем месте, пока "
                                                      "карточка была открыта. Она не сохранена и не создана заново.")
                                           .arg(entry),
                                       merged, nullptr, [] { dm1->IBTransaction.Rollback(); }))
                return;
            // From here on both the write and onSaved use the merged values, not the editor's own.
            v = merged.values;
        }
        result = clients::WriteBasketEntry(dm1->qTemp, entry, v.value(QStringLiteral("CLIENT_ID")).toLongLong(),
                                           v.value(QStringLiteral("OBJ_ID")).toLongLong(),
                                           v.value(QStringLiteral("DATEINP")).toDateTime(),
                                           v.value(QStringLiteral("STATUS")).toString().trimmed(),
                                           v.value(QStringLiteral("KOMM")).toString().trimmed(), &written);
        // A new entry as stored, taken on once the commit went through or
        // found to have gone through by the next save.
        const bool added = entry == 0 && result == clients::BasketAdd::Added;
        // Read back inside the same transaction, before the commit, so the new row is held as the
        // database stored it.
        const QVariantMap saved = added ? cardrow::ReadRow(dm1->qTemp, QStringLiteral("CLIENT_BASKET"),
                                                           QStringLiteral("ID"), written)
                                        : QVariantMap();
        // Taken now because the callback may only run at the next save, when the fields may have
        // been changed. For the same reason the callback captures its locals by value.
        const QVariantMap shown = CardValues();
        m_doubt.Saving(QStringLiteral("CLIENT_BASKET"), added ? written : 0, added, [this, written, saved, shown] {
            if (written <= 0)
                return;   // the pair was there already: nothing written
            SavedId = written;
            // Turns an editor that was adding into one of the stored entry.
            id->setValue(int(written));
            if (!saved.isEmpty())
                m_held.Hold(saved, shown);
        });
        // Saving must be called before the commit: if the commit reports an error, the next click
        // still has the record needed to find out whether it went through.
        dm1->IBTransaction.CommitRetaining();
        made = m_doubt.Committed();
        dbnet::NoteSaved();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    // The editor stays open on a duplicate, and neither onSaved nor the register is told.
    if (result == clients::BasketAdd::Duplicate) {
        seams::message(seams::BoxKind::Info, windowTitle(), clients::kBasketDuplicate);
        return;
    }
    // The entry as written: the colleague's values where they were kept.
    if (eSRC->text() == QLatin1String("fClient") && onSaved)
        onSaved(v.value(QStringLiteral("DATEINP")).toDateTime(), v.value(QStringLiteral("STATUS")).toString().trimmed(),
                v.value(QStringLiteral("KOMM")).toString().trimmed());
    if (made)
        clients::RegisterChanged();
    // Every failed path has returned earlier, so the dialog closes as accepted only after a
    // completed save.
    accept();
}
