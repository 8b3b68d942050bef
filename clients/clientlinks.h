#pragma once
// Windows of other subsystems that the client windows open for a client,
// each created for the call, shown modally and released.
#include <QString>
#include <QStringList>

class QWidget;

namespace clients {

// The phone check with up to four numbers.
void CheckPhones(QWidget *parent, const QStringList &numbers);
// The communication history of a client: numbers t1..t4, idmsg = the
// client's id, the caption extended by " :: " and the first number.
void ShowCallHistory(QWidget *parent, qint64 clientId, const QStringList &numbers);
// The own sale ("PRODAZHA") or rent ("ARENDA") object card of an object,
// with the caller's tag.
void OpenOwnObjectCard(QWidget *parent, const QString &table, qint64 id, const QString &tag);
// The card of an object by the table it was found in (ObjectTable): the own
// sale or rent card with the caller's tag, or the private or no-commission
// advertisement card. Nothing opens for any other table.
void OpenObjectCard(QWidget *parent, const QString &table, qint64 id, const QString &tag);

} // namespace clients
