/*
 * Prepares and runs the SQL behind the client card and the requirement editor, and hands back
 * plain lists, maps and ids. A save turns a record into a map of column values, passes that map to
 * a stored procedure and returns the id the procedure answers with; the map overloads let a caller
 * change columns in between. Reads either return a statement for the caller to open, as the
 * duplicate search does, or run here and return finished data, as the basket assembly does. None
 * of this code begins or commits a transaction itself, so that stays with the caller. A query
 * passed in by the caller is finished before a function returns normally, ready for the next
 * statement.
 */
#include "clients/clientcardsql.h"

#include "app/cardrow.h"
#include "app/dm000.h"
#include "platform/cp1251.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace clients {

namespace {

// An invalid date becomes a null that still carries the QDateTime type, so the parameter is bound
// as a missing date and not as an untyped value.
QVariant dateOrNull(const QDateTime &d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDateTime)); }

// A database null and a column name absent from the result both come out as an empty string, so a
// misspelt field name shows up only as blank text.
QString text(const QSqlQuery &q, const char *field)
{
    return q.value(QString::fromLatin1(field)).toString().trimmed();
}

} // namespace

// The keys must match the parameter names listed in SaveClient: a value stored under any other
// name never reaches the procedure, which gets a null instead.
QVariantMap ClientColumns(const ClientRecord &c)
{
    QVariantMap v;
    v[QStringLiteral("ID")] = c.id;
    v[QStringLiteral("FIO")] = c.fio.trimmed();
    // The array counts from 0 and the columns from 1: tel[0] goes to TEL1 and tel[5] to TEL6.
    for (int i = 0; i < 6; ++i)
        v[QStringLiteral("TEL%1").arg(i + 1)] = c.tel[i].trimmed();
    v[QStringLiteral("EMAIL")] = c.email.trimmed();
    v[QStringLiteral("GOROD")] = c.gorod.trimmed();
    v[QStringLiteral("ADDRESS")] = c.address.trimmed();
    v[QStringLiteral("ZAKAZCHIK")] = c.zakazchik ? 1 : 0;
    v[QStringLiteral("HOZYAIN")] = c.hozyain ? 1 : 0;
    v[QStringLiteral("POSREDNIK")] = c.posrednik ? 1 : 0;
    v[QStringLiteral("KOMM1")] = c.komm1.trimmed();
    v[QStringLiteral("KOMM2")] = QVariant(QMetaType(QMetaType::QString));
    v[QStringLiteral("GRUPPA")] = c.gruppa.trimmed();
    // The clock is read here and not in the database, so two calls for one record without a date
    // give two different values.
    v[QStringLiteral("DATEINP")] = c.dateinp.isValid() ? c.dateinp : QDateTime::currentDateTime();
    v[QStringLiteral("SRC")] = c.src.trimmed();
    v[QStringLiteral("STATUS")] = c.status.trimmed();
    v[QStringLiteral("ARC")] = c.arc ? 1 : 0;
    v[QStringLiteral("DATEEND")] = dateOrNull(c.dateend);
    v[QStringLiteral("DATESTATUS")] = dateOrNull(c.datestatus);
    v[QStringLiteral("USERLOGIN")] = c.userLogin;
    return v;
}

// ID and USERLOGIN are written by the save but have no caption here, so a lookup by column name
// must cope with a missing key.
const QMap<QString, QString> &ClientCaptions()
{
    static const QMap<QString, QString> captions = {
        {"FIO", "Имя"}, {"TEL1", "Телефон 1"}, {"TEL2", "Телефон 2"}, {"TEL3", "Телефон 3"},
        {"TEL4", "Телефон 4"}, {"TEL5", "Телефон 5"}, {"TEL6", "Телефон 6"}, {"EMAIL", "E-mail"},
        {"GOROD", "Город"}, {"ADDRESS", "Адрес"}, {"ZAKAZCHIK", "Заказчик"}, {"HOZYAIN", "Хозяин"},
        {"POSREDNIK", "Посредник"}, {"KOMM1", "Примечание"}, {"KOMM2", "Примечание 2"}, {"GRUPPA", "Группа"},
        {"DATEINP", "Дата"}, {"SRC", "Источник"}, {"STATUS", "Статус"}, {"ARC", "Архив"},
        {"DATEEND", "Срок выполнения заказа"}, {"DATESTATUS", "Дата статуса"}};
    return captions;
}

qint64 SaveClient(QSqlQuery &q, const ClientRecord &c)
{
    return SaveClient(q, ClientColumns(c));
}

qint64 SaveClient(QSqlQuery &q, const QVariantMap &columns)
{
    // Fixes which parameters are handed over and in what order, while the values are found by
    // name. A new parameter of the procedure needs an entry here and one in ClientColumns.
    static const QStringList params = {"ID", "FIO", "TEL1", "TEL2", "TEL3", "TEL4", "TEL5", "TEL6", "EMAIL",
                                       "GOROD", "ADDRESS", "ZAKAZCHIK", "HOZYAIN", "POSREDNIK", "KOMM1", "KOMM2",
                                       "GRUPPA", "DATEINP", "SRC", "STATUS", "ARC", "DATEEND", "DATESTATUS",
                                       "USERLOGIN"};
    cardrow::ExecuteProcedure(q, QStringLiteral("CLIENT_IU"), params, columns);
    // The procedure answers with one row whose first column is the id. When no row comes back the
    // result is 0, which a caller can tell from a real id.
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return id;
}

QStringList ClientPickList(const QSqlDatabase &db, const QString &column)
{
    // Only the three columns the card offers; the name is fixed text.
    static const QStringList allowed = {QStringLiteral("SRC"), QStringLiteral("GOROD"), QStringLiteral("GRUPPA")};
    // A column name cannot be bound as a parameter and is pasted into the SQL text, so only a name
    // found in the fixed list gets that far. Any other name gives an empty list without a query.
    const QString c = column.toUpper();
    if (!allowed.contains(c))
        return {};
    QSqlQuery q(db);
    // The comparison with an empty string also drops nulls, because comparing a null is never true
    // in SQL.
    Exec(q, QStringLiteral("select distinct %1 from CLIENT where %1<>'' order by %1").arg(c));
    QStringList out;
    while (q.next()) {
        const QString t = q.value(0).toString().trimmed();
        // The database compares the untrimmed values, so " Киев" and "Киев" can both arrive; after
        // trimming they are equal and only the first is kept.
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

// The conditions and their values grow side by side, and the order of the values must follow the
// question marks. With two numbers the client part binds 2 x 6 values and ownId, and each object
// part 2 x 3, together 13 + 6 + 6 = 25.
Statement DuplicateStatement(const QStringList &numbers, qint64 ownId)
{
    Statement st;
    QStringList tels;
    bool longEnough = false;
    for (const QString &n : numbers) {
        const QString t = n.trimmed();
        if (t.isEmpty())
            continue;
        tels << t;
        // One long number is enough to switch the search on for the short ones too: "123" with
        // "0501234567" searches for both, "123" alone returns the empty statement.
        longEnough = longEnough || t.size() >= 6;
    }
    if (!longEnough)
        return st;
    // A starting condition lets each number be appended with the same leading "or", with no
    // special case for the first one.
    QString clientCond = QStringLiteral("ID=-1");
    QVariantList clientValues;
    QString objectCond = QStringLiteral("ID=-1");
    QVariantList objectValues;
    for (const QString &t : tels) {
        clientCond += QStringLiteral(" or TEL1=? or TEL2=? or TEL3=? or TEL4=? or TEL5=? or TEL6=?");
        for (int i = 0; i < 6; ++i)
            clientValues << t;
        objectCond += QStringLiteral(" or TEL1=? or TEL2=? or TEL3=?");
        objectValues << t << t << t;
    }
    // The first select names the columns of the whole union. Its nulls are cast because every
    // branch must supply the same number of columns with compatible types, and CLIENT has no
    // object fields to offer. The brackets around the condition make ID<>? apply to all the
    // numbers; without them "and" would bind to the last TEL6 test alone.
    st.sql = QStringLiteral("select ID, DATEINP, 1 as KIND, FIO as NAME, KOMM1 as NOTE, cast(null as varchar(10)) as "
                            "PLANIROVKA, cast(null as varchar(60)) as ULICA, cast(null as varchar(15)) as DOM, "
                            "cast(null as integer) as CENA, cast(null as varchar(10)) as VALUTA from CLIENT where (")
             + clientCond + QStringLiteral(") and ID<>?");
    // ownId comes last because its question mark stands after the bracketed condition.
    st.values << clientValues << ownId;
    // The object branches do not exclude ownId, since that is an id of CLIENT and says nothing
    // about rows of these tables.
    for (const auto &[kind, table] : {std::pair{2, "ARENDA"}, std::pair{3, "PRODAZHA"}}) {
        st.sql += QStringLiteral("\nunion all select ID, DATEINP, %1, KONTAKT, cast(null as varchar(250)), PLANIROVKA, "
                                 "ULICA, DOM, CENA, VALUTA from %2 where ")
                      .arg(kind)
                      .arg(QLatin1String(table))
                  + objectCond;
        st.values << objectValues;
    }
    return st;
}

// The numbers must agree with the KIND constants written into DuplicateStatement. An unknown one
// gives an empty string.
QString DuplicateKind(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("клиент");
    case 2: return QStringLiteral("аренда");
    case 3: return QStringLiteral("продажа");
    default: return QString();
    }
}

// For example "2к", "Мира", "5", 45000 and "$" give "2к, Мира 5, ц.45000$". The separators stay
// when a part is blank, so an empty planirovka leaves the text starting with a comma.
QString ObjectSummary(const QString &planirovka, const QString &ulica, const QString &dom, const QVariant &cena,
                      const QString &valuta)
{
    return (planirovka.trimmed() + QStringLiteral(", ") + ulica.trimmed() + QLatin1Char(' ') + dom.trimmed()
            + QStringLiteral(", ц.") + cena.toString().trimmed() + valuta.trimmed())
        .trimmed();
}

// Map keys are case-sensitive, so the mixed spelling matters: "komm" holds the note of the object,
// "KOMMBASKET" the note of the basket entry itself.
QStringList BasketFieldNames()
{
    return {QStringLiteral("ID"),     QStringLiteral("DATEINP"), QStringLiteral("AR_PR"),      QStringLiteral("PLANIROVKA"),
            QStringLiteral("KOMNAT"), QStringLiteral("GOROD"),   QStringLiteral("RAYON"),      QStringLiteral("ULICA"),
            QStringLiteral("DOM"),    QStringLiteral("CENA"),    QStringLiteral("VALUTA"),     QStringLiteral("ETAZH"),
            QStringLiteral("SUCH"),   QStringLiteral("S"),       QStringLiteral("TEL"),        QStringLiteral("FIO"),
            QStringLiteral("status"), QStringLiteral("komm"),    QStringLiteral("tbl"),        QStringLiteral("KOMMBASKET"),
            QStringLiteral("OBJ_ID"), QStringLiteral("TEL1"),    QStringLiteral("TEL2"),       QStringLiteral("TEL3"),
            QStringLiteral("PRINT"),  QStringLiteral("EMAIL")};
}

// Works in two passes over one query: the entries are read completely first, then each object is
// looked up. The lookups reuse the query and would destroy an entry cursor that was still being
// read.
QHash<qint64, BasketRow> AssembleBasket(QSqlQuery &q, qint64 clientId)
{
    QHash<qint64, BasketRow> out;
    QList<qint64> order;
    Exec(q, QStringLiteral("select * from client_basket where client_id=?"), {clientId});
    while (q.next()) {
        BasketRow r;
        // Each field is entered as a null first, so a row whose object is found nowhere still has
        // every key.
        for (const QString &f : BasketFieldNames())
            r.f.insert(f, QVariant());
        const qint64 id = q.value(QStringLiteral("ID")).toLongLong();
        r.f[QStringLiteral("PRINT")] = 1;
        r.f[QStringLiteral("EMAIL")] = 1;
        r.f[QStringLiteral("ID")] = id;
        r.f[QStringLiteral("OBJ_ID")] = q.value(QStringLiteral("OBJ_ID"));
        r.f[QStringLiteral("DATEINP")] = q.value(QStringLiteral("DATEINP"));
        r.f[QStringLiteral("status")] = q.value(QStringLiteral("STATUS")).toString();
        r.f[QStringLiteral("KOMMBASKET")] = q.value(QStringLiteral("KOMM")).toString();
        out.insert(id, r);
        order << id;
    }
    q.finish();
    auto phones = [](BasketRow &r, const QSqlQuery &q) {
        const QString t1 = text(q, "TEL1"), t2 = text(q, "TEL2"), t3 = text(q, "TEL3");
        // An empty number leaves its blank behind: "1", "" and "3" become "1  3" with two blanks.
        r.f[QStringLiteral("TEL")] = t1 + QLatin1Char(' ') + t2 + QLatin1Char(' ') + t3;
        r.f[QStringLiteral("TEL1")] = t1;
        r.f[QStringLiteral("TEL2")] = t2;
        r.f[QStringLiteral("TEL3")] = t3;
    };
    // When a row has both AR and PR set to 1, rent wins; with neither set the deal kind is empty.
    auto deal = [](const QSqlQuery &q) {
        if (q.value(QStringLiteral("AR")).toInt() == 1)
            return QStringLiteral("Аренда");
        if (q.value(QStringLiteral("PR")).toInt() == 1)
            return QStringLiteral("Продажа");
        return QString();
    };
    for (qint64 id : order) {
        // The reference stays valid through the lookups because nothing is inserted into the hash
        // from here on.
        BasketRow &r = out[id];
        const qint64 obj = r.f.value(QStringLiteral("OBJ_ID")).toLongLong();
        for (const char *table : {"ARENDA", "PRODAZHA"}) {
            Exec(q, QStringLiteral("select * from %1 where id=?").arg(QLatin1String(table)), {obj});
            while (q.next()) {
                const bool sale = qstrcmp(table, "PRODAZHA") == 0;
                r.f[QStringLiteral("tbl")] = QString::fromLatin1(table);
                r.f[QStringLiteral("AR_PR")] = sale ? QStringLiteral("Продажа") : QStringLiteral("Аренда");
                for (const char *c : {"GOROD", "RAYON", "ULICA", "DOM", "PLANIROVKA", "KOMNAT", "VALUTA"})
                    r.f[QString::fromLatin1(c)] = text(q, c);
                // A null price becomes 0, so an absent price and a price of zero look the same in
                // the basket.
                r.f[QStringLiteral("CENA")] = q.value(QStringLiteral("CENA")).toInt();
                r.f[QStringLiteral("FIO")] = text(q, "KONTAKT");
                phones(r, q);
                // Floor and storeys are joined as "3/9"; when both are blank a lone "/" remains.
                r.f[QStringLiteral("ETAZH")] = text(q, "ETAZH") + QLatin1Char('/') + text(q, "ETAZHNOST");
                r.f[QStringLiteral("S")] = sale ? text(q, "S1") : text(q, "S");
                if (sale)
                    r.f[QStringLiteral("SUCH")] = text(q, "UCHASTOK");
                r.f[QStringLiteral("komm")] = q.value(QStringLiteral("KOMM")).toString();
            }
            q.finish();
        }
        // These tables run after the own objects and overwrite only the fields they set. If an id
        // is in ARENDA and in INET_BK, the price comes from INET_BK while GOROD and FIO keep the
        // ARENDA values.
        for (const char *table : {"INET", "INET_BK"}) {
            Exec(q, QStringLiteral("select * from %1 where id=?").arg(QLatin1String(table)), {obj});
            while (q.next()) {
                const bool inet = qstrcmp(table, "INET") == 0;
                r.f[QStringLiteral("tbl")] = QString::fromLatin1(table);
                r.f[QStringLiteral("AR_PR")] = deal(q);
                r.f[QStringLiteral("RAYON")] = text(q, "RAYON");
                r.f[QStringLiteral("ULICA")] = text(q, "ULICA");
                r.f[QStringLiteral("PLANIROVKA")] = text(q, "PL");
                r.f[QStringLiteral("KOMNAT")] = text(q, "KOMNAT");
                r.f[QStringLiteral("CENA")] = q.value(QStringLiteral("CENA")).toInt();
                r.f[QStringLiteral("VALUTA")] = text(q, "VALUTA");
                phones(r, q);
                r.f[QStringLiteral("komm")] = q.value(QStringLiteral("MSG")).toString();
                // DOM, ETAZH and S are taken from INET only; for INET_BK they keep whatever an
                // earlier table wrote, or null.
                if (inet) {
                    r.f[QStringLiteral("DOM")] = text(q, "DOM");
                    r.f[QStringLiteral("ETAZH")] = text(q, "E1") + QLatin1Char('/') + text(q, "E2");
                    r.f[QStringLiteral("S")] = text(q, "S");
                }
            }
            q.finish();
        }
    }
    return out;
}

// Here the first match wins, while in AssembleBasket the last one sets "tbl": an id found in
// PRODAZHA and in INET gives PRODAZHA here and INET there.
QString ObjectTable(QSqlQuery &q, qint64 objId)
{
    for (const char *table : {"PRODAZHA", "ARENDA", "INET", "INET_BK"}) {
        Exec(q, QStringLiteral("select count(*) from %1 where id=?").arg(QLatin1String(table)), {objId});
        const int n = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (n == 1)
            return QString::fromLatin1(table);
    }
    return QString();
}

// The limits are plain integers, so one that was never filled in is written as 0 and not as a
// null.
QVariantMap RequirementColumns(const RequirementRecord &r)
{
    QVariantMap v;
    v[QStringLiteral("ID")] = r.id;
    v[QStringLiteral("CLIENT_ID")] = r.clientId;
    v[QStringLiteral("DATEINP")] = r.dateinp.isValid() ? r.dateinp : QDateTime::currentDateTime();
    v[QStringLiteral("AR_PR")] = r.arPr.trimmed();
    v[QStringLiteral("PL")] = r.pl.trimmed();
    v[QStringLiteral("GOROD")] = r.gorod.trimmed();
    v[QStringLiteral("RAYON")] = r.rayon.trimmed();
    v[QStringLiteral("STREET")] = r.street.trimmed();
    v[QStringLiteral("KOMNAT")] = r.komnat.trimmed();
    v[QStringLiteral("ETAZH1")] = r.etazh1;
    v[QStringLiteral("ETAZH2")] = r.etazh2;
    v[QStringLiteral("CENA1")] = r.cena1;
    v[QStringLiteral("CENA2")] = r.cena2;
    v[QStringLiteral("VALUTA")] = r.valuta.trimmed();
    v[QStringLiteral("SUCH1")] = r.such1;
    v[QStringLiteral("SUCH2")] = r.such2;
    v[QStringLiteral("STATUS")] = r.status.trimmed();
    v[QStringLiteral("KOMM")] = r.komm.trimmed();
    v[QStringLiteral("S1")] = r.s1;
    v[QStringLiteral("S2")] = r.s2;
    v[QStringLiteral("ZHK")] = QString();
    return v;
}

// ID, CLIENT_ID and ZHK have no caption, although the save passes them.
const QMap<QString, QString> &RequirementCaptions()
{
    static const QMap<QString, QString> captions = {
        {"DATEINP", "Дата"}, {"AR_PR", "Вид сделки"}, {"PL", "Тип объекта"}, {"GOROD", "Город"},
        {"RAYON", "Район"}, {"STREET", "Улица"}, {"KOMNAT", "Комнат"}, {"ETAZH1", "Этаж с"}, {"ETAZH2", "Этаж по"},
        {"CENA1", "Цена с"}, {"CENA2", "Цена по"}, {"VALUTA", "Валюта"}, {"SUCH1", "S уч. с"},
        {"SUCH2", "S уч. по"}, {"STATUS", "Статус"}, {"KOMM", "Примечание"}, {"S1", "S объекта с"},
        {"S2", "S объекта по"}};
    return captions;
}

qint64 SaveRequirement(QSqlQuery &q, const RequirementRecord &r)
{
    return SaveRequirement(q, RequirementColumns(r));
}

qint64 SaveRequirement(QSqlQuery &q, const QVariantMap &columns)
{
    // As with the client, this list and the keys of RequirementColumns have to be kept in step.
    static const QStringList params = {"ID",     "CLIENT_ID", "DATEINP", "AR_PR", "PL",    "GOROD", "RAYON",
                                       "STREET", "KOMNAT",    "ETAZH1",  "ETAZH2", "CENA1", "CENA2", "VALUTA",
                                       "SUCH1",  "SUCH2",     "STATUS",  "KOMM",  "S1",    "S2",    "ZHK"};
    cardrow::ExecuteProcedure(q, QStringLiteral("CLIENT_ORDER_IU"), params, columns);
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return id;
}

QStringList OwnObjectValues(const QSqlDatabase &db, bool rent, const QString &column)
{
    const QString c = column.toUpper();
    // The column name goes into the SQL text, so only these two are accepted; anything else
    // returns an empty list.
    if (c != QLatin1String("GOROD") && c != QLatin1String("RAYON"))
        return {};
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select distinct %1 as p1 from %2").arg(c, rent ? QStringLiteral("arenda") : QStringLiteral("prodazha")));
    QStringList out;
    while (q.next()) {
        const QString t = q.value(0).toString().trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    // Sorted here and not by the query, so that upper and lower case fall together.
    out.sort(Qt::CaseInsensitive);
    return out;
}

QStringList ReadDistrictFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // The file is read as raw bytes, so Windows line ends leave a carriage return on each line,
    // which the trim removes together with blank lines.
    for (const QString &line : cp1251::decode(f.readAll()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// The file names are appended directly, so programPath must end with a separator.
QStringList RequirementDistricts(const QStringList &fromObjects, bool rent, const QString &programPath)
{
    QStringList list = fromObjects;
    const QString rn = programPath + QStringLiteral("rn.txt");
    const QString rnMy = programPath + QStringLiteral("rn_my.txt");
    if (list.isEmpty()) {
        if (QFile::exists(rn))
            list = ReadDistrictFile(rn);
        if (rent && QFile::exists(rnMy))
            list = ReadDistrictFile(rnMy);
    }
    // Also applies to what the block above chose: a rent list of 2 lines from rn_my.txt is
    // replaced by rn.txt, one of 5 lines stays.
    if (list.size() < 3 && QFile::exists(rn))
        list = ReadDistrictFile(rn);
    return list;
}

QStringList DistrictStreets(const QSqlDatabase &db, bool rent, const QString &district)
{
    QSqlQuery q(db);
    // The table name is one of two fixed words, while the district is bound as a value and may
    // hold quotes.
    Exec(q, QStringLiteral("select distinct ulica as p1 from %1 where rayon=? order by ulica")
                .arg(rent ? QStringLiteral("arenda") : QStringLiteral("prodazha")),
         {district});
    QStringList out;
    while (q.next()) {
        const QString t = q.value(0).toString().trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

} // namespace clients
