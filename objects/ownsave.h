#pragma once
// The own-object cards' save statements as plain functions: the card's save
// (owncards.cpp) and the bulk carry of advertisements (listings/carry.cpp)
// write an object through them, so both store a row alike.
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QSqlQuery;

namespace owncards {

// The parameters of PRODAZHA_IU (sale) or ARENDA_IU (rent), in order.
const QStringList &ObjectParams(bool sale);
// Runs PRODAZHA_IU / ARENDA_IU with the values by parameter name (a missing
// one is null; text goes in as the database stores it). Returns the
// object's id: the new one for ID 0. Throws DbError.
int WriteObject(QSqlQuery &q, bool sale, const QVariantMap &values);
// The price-history row of an object (HISTORYCEN_I); returns its id.
// Throws DbError.
int WritePriceHistory(QSqlQuery &q, bool sale, int id, int price, const QString &currency, const QString &note,
                      const QString &login);

} // namespace owncards
