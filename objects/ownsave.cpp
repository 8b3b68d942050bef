/*
 * Writes an own object and its price history through stored procedures, for sale and rent alike.
 * Both functions run on the caller's query, take the resulting id from the first returned row and
 * then finish the query so that it can be used again. Committing is left to the caller.
 */
#include "objects/ownsave.h"

#include "app/cardrow.h"
#include "app/dm000.h"

#include <QDateTime>
#include <QSqlQuery>

namespace owncards {

// The sale and rent lists differ in order as well as in content: GOROD is second for sale and
// fourth for rent. Both are static, so the returned reference stays valid after the call.
const QStringList &ObjectParams(bool sale)
{
    static const QStringList saleParams = {
        "ID", "GOROD", "KOMNAT", "PLANIROVKA", "RAYON", "ULICA", "DOM", "NUMKV", "CENA", "VALUTA", "ETAZH",
        "ETAZHNOST", "MATERIAL_DOMA", "TEL", "SANUZEL", "MEBEL", "S1", "S2", "S3", "UCHASTOK", "BALKON", "KONTAKT",
        "TEL1", "TEL2", "TEL3", "KOMM", "DATEINP", "STATUS", "DATE_STATUS", "LINK", "IDINET", "DATE_RING", "FOTO",
        "SNUM", "SNUMID", "METRO1", "METRO2", "METRO3", "P00", "D01", "D02", "D03", "D04", "D05", "D06", "INTERES",
        "SRC", "KOMMPRIVAT", "D07", "D08", "ORIENTIR", "ARC", "ZHK", "F1", "F2", "F3", "F4", "F5", "USERLOGIN",
        "CENA_M2", "VALUTA_M2"};
    static const QStringList rentParams = {
        "ID", "KOMNAT", "PLANIROVKA", "GOROD", "RAYON", "ULICA", "DOM", "NUMKV", "CENA", "VALUTA", "ETAZH",
        "ETAZHNOST", "TEL", "TV", "HOLOD", "MEBEL", "S", "S_KUHNYA", "KONTAKT", "TEL1", "TEL2", "TEL3", "STATUS",
        "DATE_STATUS", "KOMM", "LINK", "DATE_RING", "DATE_SVOB", "IDINET", "DATEINP", "FOTO", "P00", "SOST",
        "INTERES", "DLYAKOGO", "SNUM", "SNUMID", "METRO1", "METRO2", "METRO3", "TRANSPORT", "SRC", "KOMMPRIVAT",
        "ORIENTIR", "ZHK", "USERLOGIN", "CENA_M2", "VALUTA_M2"};
    return sale ? saleParams : rentParams;
}

int WriteObject(QSqlQuery &q, bool sale, const QVariantMap &v)
{
    cardrow::ExecuteProcedure(q, QLatin1String(sale ? "PRODAZHA_IU" : "ARENDA_IU"), ObjectParams(sale), v);
    const int id = v.value(QStringLiteral("ID")).toInt();
    // If the procedure returns no row, the id passed in stands; a map without ID counts as 0.
    const int out = q.next() ? q.value(0).toInt() : id;
    q.finish();
    return out;
}

int WritePriceHistory(QSqlQuery &q, bool sale, int id, int price, const QString &currency, const QString &note,
                      const QString &login)
{
    // The first value tells sale rows from rent rows, whose ids come from separate tables.
    // Currency, note and login are cut to 5, 100 and 15 characters before DbText gets them.
    Exec(q, QStringLiteral("execute procedure HISTORYCEN_I(?,?,?,?,?,?,?)"),
         {QLatin1String(sale ? "PRODAZHA" : "ARENDA"), id, QDateTime::currentDateTime(), price,
          DbText(currency.left(5)), DbText(note.left(100)), DbText(login.left(15))});
    const int out = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return out;
}

} // namespace owncards
