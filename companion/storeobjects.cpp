/*
 * Searches ten tables of the companion store for objects with one of the given telephone numbers
 * and turns each row found into one common list layout. Find builds a single condition, runs it on
 * each table in turn and maps that table's columns to the positions of Field; Fields() gives the
 * column names for the same positions. Delete accepts the table name that Find put into a row's
 * TBL field, together with the row's id. Both work from kTables, so a table added there also needs
 * its mapping in Find.
 */
#include "companion/storeobjects.h"

#include "app/dm000.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

namespace storeobjects {

namespace {

// The values are positions in a result row and in kFields, so both lists have to change together.
// Tel1 to Tel6 have to stay consecutive, because Find computes them as Tel1 + c - 1.
enum Field {
    TypeObj, Id, DateInp, Gorod, Admrayon, Street, Dom, Komnat, Arenda, Prodazha, DateProzv, Excl, Partner, S,
    Sarenda, Cena, Valuta, Flag1, Kommtext, Tbl, Tel, ContactLico, CenaM2, Ee, Foto, Tel1, Tel2, Tel3, Tel4, Tel5,
    Tel6, Arc, Status, CenaAr, ValutaAr, FieldCount
};

// One name for each Field value, in the same order.
const char *const kFields[FieldCount] = {
    "type_obj", "id",   "dateinp", "gorod",    "admrayon", "street",  "dom",   "komnat",  "arenda",
    "prodazha", "DATEPROZV", "EXCL", "PARTNER", "s",       "sarenda", "CENA",  "VALUTA",  "flag1",
    "kommtext", "TBL",  "Tel",     "CONTACTLICO", "CENAM2", "ee",     "foto",  "TEL1",    "tel2",
    "tel3",     "tel4", "tel5",    "tel6",     "ARC",      "status",  "CENA_AR", "VALUTA_AR",
};

// The text sizes of the list's fields; longer texts are cut.
int sizeOf(Field f)
{
    // 0 means no limit, and Find then keeps the value in its own type. A field with a size is
    // turned into text.
    switch (f) {
    case TypeObj: return 20;
    case Gorod: case Admrayon: case Street: return 100;
    case Dom: case Ee: return 10;
    case DateProzv: return 15;
    case S: case Sarenda: return 20;
    case Valuta: return 5;
    case Kommtext: return 2000;
    case Tbl: return 15;
    case Tel: case ContactLico: return 250;
    case Tel1: case Tel2: case Tel3: case Tel4: case Tel5: case Tel6: return 10;
    case Status: return 30;
    case ValutaAr: return 3;
    default: return 0;
    }
}

// The order here is the order of Find's results. These fixed names are also the only ones put into
// the SQL.
const char *const kTables[] = {"sklad", "pomeshenie", "office", "magazin", "uchastok",
                               "dachi", "dom",        "kv",     "kabare",  "avtoservice"};

// A null, an invalid date and anything up to midnight of 30.12.1899 give an empty text, so an
// unset date does not show as a real one.
QString dateText(const QVariant &v, bool yearFirst)
{
    const QDateTime d = v.toDateTime();
    if (v.isNull() || !d.isValid() || d <= QDateTime(QDate(1899, 12, 30), QTime(0, 0)))
        return {};
    return d.date().toString(yearFirst ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("dd.MM.yyyy"));
}

// A number as its column holds it, as text (45, 45.5).
QString num(const QVariant &v)
{
    // Twelve significant digits without trailing zeros: 45.0 gives "45" and 1234567.5 stays
    // "1234567.5". A null gives an empty text, not "0".
    return v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 12);
}

} // namespace

// The names stand at the same positions as the values in each row from Find.
QStringList Fields()
{
    QStringList out;
    for (const char *f : kFields)
        out << QString::fromLatin1(f);
    return out;
}

// Uses a query of its own, since Find calls it while still stepping through the rows of another.
int CountObjectPhotos(const QSqlDatabase &db, int id)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    Exec(q, QStringLiteral("select count(*) as Total from FOTO where idobj=?"), {id});
    return q.next() ? q.value(0).toInt() : 0;
}

// The name is compared without regard to case or outer blanks, and the matching entry of kTables
// goes into the SQL. True means the table was recognised, not that a row was deleted; an unknown
// name runs no statement.
bool Delete(const QSqlDatabase &db, const QString &tbl, int id)
{
    for (const char *t : kTables)
        if (tbl.trimmed().compare(QLatin1String(t), Qt::CaseInsensitive) == 0) {
            QSqlQuery q(db);
            Exec(q, QStringLiteral("delete from ") + QLatin1String(t) + QStringLiteral(" where id=?"), {id});
            return true;
        }
    return false;
}

QList<QVariantList> Find(const QSqlDatabase &db, const QStringList &tels)
{
    // "ID=-1", then every number compared with the six columns; bound, never
    // put into the text.
    QString cond = QStringLiteral("ID=-1");
    // Filled in step with the marks in cond: each number is added six times, once per column, so
    // two numbers give twelve marks and twelve values.
    QVariantList values;
    for (const QString &t : tels) {
        // An empty number would match every object with an empty telephone column. When all
        // numbers are empty only ID=-1 remains, and the selects still run.
        if (t.isEmpty())
            continue;
        for (int c = 1; c <= 6; ++c) {
            cond += QStringLiteral(" or tel%1=?").arg(c);
            values << t;
        }
    }
    QList<QVariantList> out;
    for (const char *table : kTables) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The same condition and values serve each table. As it is one chain of "or", an object
        // that matches by several numbers or columns still comes once.
        Exec(q, QStringLiteral("select * from ") + QLatin1String(table) + QStringLiteral(" where ") + cond, values);
        const QString t = QLatin1String(table);
        while (q.next()) {
            const QSqlRecord r = q.record();
            // A column the table lacks reads as null, which lets one mapping serve tables with
            // different columns.
            auto v = [&](const char *column) {
                const int i = r.indexOf(QLatin1String(column));
                return i < 0 ? QVariant() : q.value(i);
            };
            // Starts with a null at each position, so a field that no branch below sets stays
            // null.
            QVariantList row(FieldCount);
            auto set = [&](Field f, const QVariant &value) {
                // Only non-null values of sized fields are converted and cut; a null stays null
                // and does not become an empty text.
                const int size = sizeOf(f);
                row[f] = size > 0 && !value.isNull() ? QVariant(value.toString().left(size)) : value;
            };
            set(Id, v("ID"));
            set(DateInp, v("DATEINP"));
            set(Admrayon, v("ADMRAYON"));
            set(Street, v("STREET"));
            set(Arc, v("ARC"));
            set(Arenda, v("ARENDA"));
            set(Prodazha, v("PRODAZHA"));
            set(Excl, v("EXCL"));
            set(Partner, v("PARTNER"));
            set(Kommtext, v("KOMMTEXT"));
            // Collects the numbers before they are cut, so Tel holds them at full length, joined
            // by blanks, up to its own limit of 250 characters.
            QStringList all;
            for (int c = 1; c <= 6; ++c) {
                // The temporary byte array lives until the end of the whole expression, so the
                // pointer stays valid throughout the call of v.
                const QVariant tel = v(QStringLiteral("TEL%1").arg(c).toLatin1().constData());
                all << tel.toString();
                set(Field(Tel1 + c - 1), tel);
            }
            set(Tel, all.join(QLatin1Char(' ')));
            set(Tbl, t);
            set(Komnat, 0);
            // These groups decide which columns are read; "dom" and "kv" belong to none of them
            // and have a branch of their own.
            const bool commercial = t == QLatin1String("sklad") || t == QLatin1String("pomeshenie")
                                    || t == QLatin1String("office") || t == QLatin1String("magazin");
            const bool land = t == QLatin1String("uchastok") || t == QLatin1String("dachi");
            const bool service = t == QLatin1String("kabare") || t == QLatin1String("avtoservice");
            const bool counted = t == QLatin1String("pomeshenie") || land || t == QLatin1String("dom") || t == QLatin1String("kv");
            // For the other tables Foto stays null, which differs from a count of 0. Each row
            // counted costs one more select.
            if (counted)
                set(Foto, CountObjectPhotos(db, v("ID").toInt()));
            // Fields that six tables share; the chain after it adds the type and what a single
            // table has besides. Gorod comes from BEREG for the commercial tables and from GOROD
            // for land, and Flag1 is read from FLAG2 here but from FLAG1 in the later branches.
            if (commercial || land) {
                set(Gorod, commercial ? v("BEREG") : v("GOROD"));
                set(Dom, v("NUMDOM"));
                set(ContactLico, v("CONTACTLICO"));
                set(Flag1, v("FLAG2"));
                set(S, land ? num(v("S")) + QStringLiteral(" соток") : num(v("S")));
                set(DateProzv, dateText(v("DATESVOBODEN"), commercial));
            }
            if (t == QLatin1String("sklad")) {
                set(TypeObj, QStringLiteral("Склад"));
            } else if (t == QLatin1String("pomeshenie")) {
                set(TypeObj, QStringLiteral("Помещение"));
                set(Status, v("OBIHODRAYON"));
            } else if (t == QLatin1String("office")) {
                set(TypeObj, QStringLiteral("Офис"));
            } else if (t == QLatin1String("magazin")) {
                set(TypeObj, QStringLiteral("Магазин"));
            } else if (t == QLatin1String("uchastok")) {
                set(TypeObj, QStringLiteral("Участок"));
                set(Status, v("STATUS"));
            } else if (t == QLatin1String("dachi")) {
                set(TypeObj, QStringLiteral("Дача"));
            } else if (t == QLatin1String("dom") || t == QLatin1String("kv")) {
                // For a flat Ee is floor and storeys, such as "5/9", and S the three areas, such
                // as "45.5/30/8 м2"; for a house Ee is the number of storeys alone.
                const bool flat = t == QLatin1String("kv");
                set(TypeObj, flat ? QStringLiteral("Квартира") : QStringLiteral("Дом"));
                set(Gorod, v("GOROD"));
                set(Dom, v("DOM"));
                set(Status, v("STATUS"));
                set(Ee, flat ? v("ETAZH").toString() + QLatin1Char('/') + v("ETAZHNOST").toString() : v("ETAZHNOST"));
                set(Komnat, v("KOMNAT"));
                set(S, flat ? num(v("S1")) + QLatin1Char('/') + num(v("S2")) + QLatin1Char('/') + num(v("S3")) + QStringLiteral(" м2")
                            : QStringLiteral("Участок ") + num(v("SUCHASTKA")) + QStringLiteral(" соток. Дом ") + num(v("S")));
                set(ContactLico, v("KONTAKT"));
                set(Flag1, v("FLAG1"));
                set(DateProzv, dateText(v("DATEPROZV"), true));
            } else if (service) {
                // The three texts are joined without a separator, nulls counting as empty. The
                // result serves "kabare" only, where set() cuts it to 20 characters.
                QString kind = v("CB1").toString() + v("CB2").toString() + v("CB7").toString();
                set(TypeObj, t == QLatin1String("kabare") ? kind.trimmed() : QStringLiteral("Автосервис"));
                set(Gorod, v("GOROD"));
                set(Dom, v("NUMDOM"));
                set(S, num(v("S")) + QStringLiteral(" м2"));
                set(ContactLico, v("CONTACTLICO"));
                set(Flag1, v("FLAG1"));
            }
            // Prices.
            const bool sale = v("PRODAZHA").toInt() == 1, rent = v("ARENDA").toInt() == 1;
            if (t == QLatin1String("sklad") || t == QLatin1String("pomeshenie")) {
                // Premises get both prices whatever their flags say; a warehouse gets a price only
                // for a deal whose flag is 1.
                const bool always = t == QLatin1String("pomeshenie");
                if (always || sale) {
                    set(Cena, v("CENAPROD"));
                    set(Valuta, v("ED_PR"));
                }
                if (always || rent) {
                    set(CenaAr, v("CENAAREMDIALL"));
                    set(ValutaAr, v("ED_AR"));
                }
                set(Sarenda, num(v("SARENDA")));
                set(CenaM2, v("CENAAREMDIM2"));
            } else if (t == QLatin1String("office") || t == QLatin1String("magazin")) {
                // Offices and shops fill the prices by flag but set no currency, so Valuta and
                // ValutaAr stay null for them.
                if (sale)
                    set(Cena, v("CENAPROD"));
                if (rent)
                    set(CenaAr, v("CENAAREMDIALL"));
                if (t == QLatin1String("office"))
                    set(CenaM2, v("CENAAREMDIM2"));
            } else if (land) {
                set(Cena, v("CENAALL"));
            } else if (t == QLatin1String("dom")) {
                set(Cena, v("CENA"));
                set(Valuta, v("ED"));
            } else if (t == QLatin1String("kv")) {
                // Both prices of a flat are read from the one CENA column, and the flags choose
                // where it goes. With CENA 500 and only ARENDA set, Cena stays null and CenaAr is
                // 500; with both flags set, both hold 500.
                if (sale) {
                    set(Cena, v("CENA"));
                    set(Valuta, v("ED"));
                }
                if (rent) {
                    set(CenaAr, v("CENA"));
                    set(ValutaAr, v("ED"));
                }
            } else if (service) {
                set(Cena, v("CENAPROD"));
                set(Valuta, v("ED_PR"));
            }
            out.append(row);
        }
    }
    return out;
}

} // namespace storeobjects
