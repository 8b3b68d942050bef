/*
 * Turns a source record into the texts of an MLS transfer, those texts into the ordered parts of
 * the form, and records the outcome in the database. The two From functions read columns through
 * the caller's FieldFn, so they work on whatever can answer by column name. Their result goes
 * through Parts and BuildForm before sending; Accepted then judges the reply, and MarkSource is
 * meant to follow only when it says yes. MarkSource alone touches the database, on the query and
 * transaction shared through dm1.
 */
#include "sharing/mlstransfer.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/service.h"
#include "sharing/cloudproto.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>

namespace mls {

namespace {

QString Text(const FieldFn &field, const char *name)
{
    return cloud::TextForm(field(QString::fromLatin1(name)));
}

// Rooms go over only as one character ("3"); "12" is left out.
QString Rooms(const FieldFn &field)
{
    // The length alone decides, so an empty column ends up as an empty text too.
    const QString rooms = Text(field, "KOMNAT");
    return rooms.size() == 1 ? rooms : QString();
}

// Fills price and currency together or leaves both empty. A null, zero or negative CENA, or a text
// that is not a number (it converts to 0), returns early, so a currency never goes over without a
// price.
void Price(const FieldFn &field, bool withRoubles, MlsTransferRequest &r)
{
    const QVariant cena = field(QStringLiteral("CENA"));
    if (cena.isNull() || cena.toLongLong() <= 0)
        return;
    // Printed from the integer, so 45000 becomes "45000" with no decimals or group separators.
    r.price = QString::number(cena.toLongLong());
    r.currency = Currency(Text(field, "VALUTA"), withRoubles);
}

} // namespace

QString ObjectType(const QString &code)
{
    static const QList<QPair<QString, QString>> map = {
        {QStringLiteral("кв"), QStringLiteral("квартира")},
        {QStringLiteral("к"), QStringLiteral("комната")},
        {QStringLiteral("дом"), QStringLiteral("дом")},
        {QStringLiteral("уч"), QStringLiteral("участок")},
        {QStringLiteral("пом"), QStringLiteral("помещение свободного назначения")},
        {QStringLiteral("скл"), QStringLiteral("склад")},
        {QStringLiteral("оф"), QStringLiteral("офис")},
        {QStringLiteral("маг"), QStringLiteral("магазин (торговое помещение)")},
        {QStringLiteral("дача"), QStringLiteral("дача")},
    };
    // The code is compared whole and with its case after trimming: " кв " gives "квартира", while
    // "Кв" gives an empty text. Because no prefixes are matched, "к" and "кв" cannot be mixed up
    // whatever their order in the map.
    const QString c = code.trimmed();
    for (const auto &[from, to] : map)
        if (c == from)
            return to;
    return QString();
}

QString Currency(const QString &code, bool withRoubles)
{
    const QString c = code.trimmed();
    if (c == QStringLiteral("дол"))
        return QStringLiteral("usd");
    if (c == QStringLiteral("грн"))
        return QStringLiteral("uah");
    // With "руб" the flag decides: "rub" for own objects, an empty text for advertisements.
    if (withRoubles && c == QStringLiteral("руб"))
        return QStringLiteral("rub");
    return QString();
}

MlsTransferRequest FromOwnObject(bool sale, const FieldFn &field, qint64 id, const QString &src)
{
    MlsTransferRequest r;
    r.source = sale ? MlsSource::OwnSale : MlsSource::OwnRent;
    r.id = id;
    r.src = src;
    // The city is the program-wide UserCity, not a column of the record.
    r.object_city = UserCity;
    r.photos = Text(field, "LINK");
    r.notes = Text(field, "KOMM");
    r.phone1 = Text(field, "TEL1");
    r.phone2 = Text(field, "TEL2");
    r.phone3 = Text(field, "TEL3");
    r.district = Text(field, "RAYON");
    r.street = Text(field, "ULICA");
    r.house_num = Text(field, "DOM");
    // A code missing from the map leaves the type empty, and the user picks or types one in the
    // window.
    r.object_type = ObjectType(Text(field, "PLANIROVKA"));
    r.type = sale ? QStringLiteral("продажа") : QStringLiteral("сдать");
    r.rooms = Rooms(field);
    Price(field, true, r);
    // The total area stands in a different column in each table: S1 for a sale, S for a rent.
    r.area = Text(field, sale ? "S1" : "S");
    r.floor = Text(field, "ETAZH");
    r.floors = Text(field, "ETAZHNOST");
    // These columns are asked for only on a sale; for a rent the three areas stay empty.
    if (sale) {
        r.area_land = Text(field, "UCHASTOK");
        r.area_living = Text(field, "S2");
        r.area_kitchen = Text(field, "S3");
    }
    return r;
}

MlsTransferRequest FromNoCommissionAd(const FieldFn &field, qint64 id)
{
    MlsTransferRequest r;
    r.source = MlsSource::NoCommissionAd;
    r.id = id;
    r.src = QStringLiteral("fInfoAnalizBK");
    r.object_city = UserCity;
    r.photos = Text(field, "LINK");
    r.notes = Text(field, "MSG");
    r.phone1 = Text(field, "TEL1");
    r.phone2 = Text(field, "TEL2");
    r.phone3 = Text(field, "TEL3");
    r.district = Text(field, "RAYON");
    r.object_type = ObjectType(Text(field, "PL"));
    // The two flags decide the operation only when exactly one is set: PR=1, AR=0 is a sale and
    // PR=0, AR=1 a rent. Both 0 or both 1 leave the type empty. A null flag counts as 0.
    const int pr = field(QStringLiteral("PR")).toInt();
    const int ar = field(QStringLiteral("AR")).toInt();
    if (pr == 1 && ar == 0)
        r.type = QStringLiteral("продажа");
    else if (pr == 0 && ar == 1)
        r.type = QStringLiteral("сдать");
    r.rooms = Rooms(field);
    // Without roubles an advertisement of 45000 "руб" still passes its price "45000", but with an
    // empty currency.
    Price(field, false, r);
    r.area_land = Text(field, "SUCH");
    r.area = Text(field, "S");
    return r;
}

QList<Part> Parts(const QString &snum, const QString &email, const QString &psw, const MlsTransferRequest &r)
{
    // Each part is listed even when its value is empty, so the form always has the same names in
    // the same order. The request's source, id and src stay out: they serve only the marking and
    // the re-reading of the list.
    return {
        {QStringLiteral("SNUM"), snum},
        {QStringLiteral("email"), email},
        {QStringLiteral("psw"), psw},
        {QStringLiteral("object_city"), r.object_city},
        {QStringLiteral("object_type"), r.object_type},
        {QStringLiteral("type"), r.type},
        {QStringLiteral("notes"), r.notes},
        {QStringLiteral("client_fio"), r.client_fio},
        {QStringLiteral("phone1"), r.phone1},
        {QStringLiteral("phone2"), r.phone2},
        {QStringLiteral("phone3"), r.phone3},
        {QStringLiteral("price"), r.price},
        {QStringLiteral("currency"), r.currency},
        {QStringLiteral("district"), r.district},
        {QStringLiteral("street"), r.street},
        {QStringLiteral("house_num"), r.house_num},
        {QStringLiteral("flat_num"), r.flat_num},
        {QStringLiteral("area"), r.area},
        {QStringLiteral("area_living"), r.area_living},
        {QStringLiteral("area_kitchen"), r.area_kitchen},
        {QStringLiteral("area_land"), r.area_land},
        {QStringLiteral("rooms"), r.rooms},
        {QStringLiteral("floor"), r.floor},
        {QStringLiteral("floors"), r.floors},
        {QStringLiteral("condition"), r.condition},
        {QStringLiteral("headline"), r.headline},
        {QStringLiteral("promo"), r.promo},
        {QStringLiteral("photos"), r.photos},
        {QStringLiteral("agent_email"), r.agent_email},
    };
}

void BuildForm(svc::Form &form, const QList<Part> &parts)
{
    for (const Part &p : parts)
        form.field(p.name, p.value, svc::Encoding::EightBit);
}

bool Accepted(const svc::Reply &reply)
{
    // Nothing else in the reply is looked at, neither a number nor a message; a false here makes
    // the window show its failure text and leave the source record unmarked.
    return reply.contains(QStringLiteral("success"));
}

bool MarkSource(MlsSource source, qint64 id, QString *error)
{
    QString sql;
    QVariantList values;
    // Midnight of today, so DATE_STATUS carries the date with a zero time.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    switch (source) {
    case MlsSource::None:
        // Leaves before the transaction starts, and counts as success because there was nothing to
        // mark.
        return true;
    case MlsSource::OwnSale:
        sql = QStringLiteral("update PRODAZHA set STATUS=?, DATE_STATUS=? where id=?");
        values = {QStringLiteral("SOM"), today, id};
        break;
    case MlsSource::OwnRent:
        sql = QStringLiteral("update ARENDA set STATUS=?, DATE_STATUS=? where id=?");
        values = {QStringLiteral("SOM"), today, id};
        break;
    case MlsSource::NoCommissionAd:
        // Advertisements get the number alone; unlike own objects they receive no status text or
        // date here.
        sql = QStringLiteral("update INET_BK set ISOK=11 where id=?");
        values = {id};
        break;
    case MlsSource::PrivateAd:
        sql = QStringLiteral("update INET set ISOK=11 where id=?");
        values = {id};
        break;
    }
    try {
        dm1->IBTransaction.StartTransaction();
        QSqlQuery &q = dm1->qTemp;
        Exec(q, sql, values);
        // An update whose id matches no row raises no error, so the row count is the only sign
        // that the record is gone. That case returns false after the commit, which then had
        // nothing to store.
        const int rows = q.numRowsAffected();
        dm1->IBTransaction.CommitRetaining();
        if (rows < 1) {
            if (error)
                *error = QStringLiteral("Запись №%1 не найдена: возможно, её удалили.").arg(id);
            return false;
        }
    } catch (const DbError &e) {
        // Ends the failed transaction, so that the shared connection is not left inside it. The
        // caller may pass a null error when it does not need the reason.
        dm1->IBTransaction.Rollback();
        if (error)
            *error = e.text();
        return false;
    }
    return true;
}

} // namespace mls
