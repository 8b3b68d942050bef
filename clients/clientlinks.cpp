/*
 * Opens windows of other subsystems for a client or an object. Each window created here is also
 * put into its global pointer, filled before its modal run and deleted afterwards, while
 * advertisements go through OpenMsgCard.
 */
#include "clients/clientlinks.h"

#include "app/globals.h"
#include "listings/adcard.h"
#include "objects/owncards.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/seams.h"

#include <QLineEdit>
#include <QSpinBox>

namespace clients {

void CheckPhones(QWidget *parent, const QStringList &numbers)
{
    // Cleared before the window runs, so that a value left by an earlier check is not taken for
    // the result of this one.
    ProverkaTelChanged = false;
    auto *p = new TfProverkaTel(parent);
    fProverkaTel = p;
    QLineEdit *edits[] = {p->eTel, p->eTel2, p->eTel3, p->eTel4};
    // Stops at four fields or at the end of the list, whichever comes first.
    for (int i = 0; i < 4 && i < numbers.size(); ++i)
        edits[i]->setText(numbers.at(i).trimmed());
    seams::execDialog(p);
    delete p;
}

void ShowCallHistory(QWidget *parent, qint64 clientId, const QStringList &numbers)
{
    auto *r = new TfRing(parent);
    fRing = r;
    QLineEdit *edits[] = {r->t1, r->t2, r->t3, r->t4};
    for (int i = 0; i < 4 && i < numbers.size(); ++i)
        edits[i]->setText(numbers.at(i).trimmed());
    r->idmsg->setText(QString::number(clientId));
    r->setWindowTitle(r->windowTitle() + QStringLiteral(" :: ") + (numbers.isEmpty() ? QString() : numbers.first().trimmed()));
    seams::execDialog(r);
    delete r;
}

void OpenOwnObjectCard(QWidget *parent, const QString &table, qint64 id, const QString &tag)
{
    TOwnObjectCard *card = nullptr;
    if (table == QLatin1String("PRODAZHA")) {
        auto *c = new TfProdazhaAdd(parent);
        fProdazhaAdd = c;
        card = c;
    } else {
        // Any table other than PRODAZHA lands here, so callers must pass one of the two own
        // tables, as OpenObjectCard does.
        auto *c = new TfArendaAdd(parent);
        fArendaAdd = c;
        card = c;
    }
    card->eSRC->setText(tag);
    // The spin box holds an int, so ids have to fit into one.
    card->seID->setValue(int(id));
    seams::execDialog(card);
    delete card;
}

void OpenObjectCard(QWidget *parent, const QString &table, qint64 id, const QString &tag)
{
    if (table == QLatin1String("PRODAZHA") || table == QLatin1String("ARENDA"))
        OpenOwnObjectCard(parent, table, id, tag);
    else if (table == QLatin1String("INET") || table == QLatin1String("INET_BK"))
        OpenMsgCard(id, QString(), table == QLatin1String("INET_BK"));
}

} // namespace clients
