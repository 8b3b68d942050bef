#pragma once
// The statements of the client card and the requirement editor, and the
// assembly of a client's basket, as plain functions beside the windows.
#include "clients/clientsql.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QSqlQuery;

namespace clients {

// One client as the card saves it (CLIENT_IU's parameters).
struct ClientRecord {
    qint64 id = 0;
    QString fio;
    QString tel[6];
    QString email, gorod, address;
    bool zakazchik = false, hozyain = false, posrednik = false;
    QString komm1;
    QString gruppa;
    QDateTime dateinp;     // invalid: now
    QString src, status;
    bool arc = false;
    QDateTime dateend;     // invalid: no value
    QDateTime datestatus;  // invalid: no value
    QString userLogin;
};
// The client's CLIENT columns as the card writes them (texts trimmed, an
// invalid date of entry as now, KOMM2 null: the card offers none).
QVariantMap ClientColumns(const ClientRecord &c);
// The captions of the client's columns, as a save's conflict names them.
const QMap<QString, QString> &ClientCaptions();
// Writes the client through CLIENT_IU and returns its id (the new one for
// id 0). Throws DbError; nothing is written then.
qint64 SaveClient(QSqlQuery &q, const ClientRecord &c);
// The same from CLIENT columns by name (a missing one is null).
qint64 SaveClient(QSqlQuery &q, const QVariantMap &columns);

// The card's pick list of earlier values of one CLIENT column ("SRC",
// "GOROD" or "GRUPPA"): distinct, non-empty, sorted.
QStringList ClientPickList(const QSqlDatabase &db, const QString &column);

// The duplicate search: the clients (other than ownId) and own rent and
// sale objects carrying one of the numbers. Runs only when one number has
// 6 or more characters; then every non-empty number takes part. Fields ID,
// DATEINP, KIND (1 client, 2 rent, 3 sale), NAME, NOTE, PLANIROVKA, ULICA,
// DOM, CENA, VALUTA; the card shows P1..P3 of DuplicateFields. An empty sql
// means "no search".
Statement DuplicateStatement(const QStringList &numbers, qint64 ownId);
// "клиент", "аренда", "продажа" for KIND.
QString DuplicateKind(int kind);
// "<PLANIROVKA>, <ULICA> <DOM>, ц.<CENA><VALUTA>", trimmed.
QString ObjectSummary(const QString &planirovka, const QString &ulica, const QString &dom, const QVariant &cena,
                      const QString &valuta);

// One row of the card's basket list.
struct BasketRow {
    QVariantMap f;   // the 26 fields by name (BasketFieldNames)
};
QStringList BasketFieldNames();
// Every entry of a client, each looked up in ARENDA, PRODAZHA, INET and
// INET_BK in this order (a later table overwrites what an earlier one
// wrote); an entry whose object none holds keeps its basket fields only.
// PRINT and EMAIL start at 1. Keyed by the entry's id.
QHash<qint64, BasketRow> AssembleBasket(QSqlQuery &q, qint64 clientId);
// The table holding an object: "PRODAZHA", "ARENDA", "INET", "INET_BK"
// probed in this order, the first with exactly one row; empty when none.
QString ObjectTable(QSqlQuery &q, qint64 objId);

// --- requirements ---------------------------------------------------------------------

struct RequirementRecord {
    qint64 id = 0;
    qint64 clientId = 0;
    QDateTime dateinp;     // invalid: now
    QString arPr, pl, gorod, rayon, street, komnat;
    int etazh1 = 0, etazh2 = 0, cena1 = 0, cena2 = 0;
    QString valuta;
    int such1 = 0, such2 = 0;
    QString status, komm;
    int s1 = 0, s2 = 0;
};
// The requirement's CLIENT_ORDER columns as the editor writes them (texts
// trimmed, an invalid date as now, ZHK empty).
QVariantMap RequirementColumns(const RequirementRecord &r);
// The captions of the requirement's columns, as a save's conflict names them.
const QMap<QString, QString> &RequirementCaptions();
// Writes through CLIENT_ORDER_IU and returns the id. Throws DbError.
qint64 SaveRequirement(QSqlQuery &q, const RequirementRecord &r);
// The same from CLIENT_ORDER columns by name (a missing one is null).
qint64 SaveRequirement(QSqlQuery &q, const QVariantMap &columns);

// Town and district lists of the requirement editor from the own objects of
// the deal kind (rent: ARENDA, purchase: PRODAZHA).
QStringList OwnObjectValues(const QSqlDatabase &db, bool rent, const QString &column);
// The district list: the own objects' districts; when none, rn.txt and for
// a rent rn_my.txt in its place when it exists; when fewer than 3, rn.txt.
QStringList RequirementDistricts(const QStringList &fromObjects, bool rent, const QString &programPath);
// Streets of a district among the own objects of the deal kind.
QStringList DistrictStreets(const QSqlDatabase &db, bool rent, const QString &district);
// Lines of a district file in Windows-1251; empty when it does not exist.
QStringList ReadDistrictFile(const QString &path);

} // namespace clients
