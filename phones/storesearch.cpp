/*
 * Brings records from differently built property tables into one common row form for a search by
 * phone number. Tables() gives the tables, Condition() the filter for each, FromRecord() turns a
 * found record into a StoreRow, and Row() lays that out in the column order of Fields(). Style()
 * then picks the row's colours from the same StoreRow. The table kKinds drives both the list of
 * tables and the column names that differ between them.
 */
#include "phones/storesearch.h"

namespace storesearch {

namespace {

constexpr int kStoreTel = 30;   // width of the store's number columns

// QVariantMap keys are case-sensitive, so the record's keys must be in the upper case used here. A
// missing or null column gives an empty string.
QString Text(const QVariantMap &r, const char *column)
{
    return r.value(QLatin1String(column)).toString().trimmed();
}

// Missing, null and non-numeric values all become 0. For flag1 that matters, because Style()
// treats 0 as a state of its own.
int Int(const QVariantMap &r, const char *column)
{
    return r.value(QLatin1String(column)).toInt();
}

double Real(const QVariantMap &r, const char *column)
{
    return r.value(QLatin1String(column)).toDouble();
}

// Cuts silently, keeping the start of the text.
QString Cut(const QString &s, int width)
{
    return s.size() > width ? s.left(width) : s;
}

// A number as the list shows it: "45000", "45000.5".
QString Num(double v)
{
    return QString::number(v, 'g', 15);
}

// What differs between the tables for the same piece of data: the type's caption and the columns
// holding the town, house, contact and flag.
struct Kind {
    const char *tbl;
    const char *type;       // nullptr: from cb1, cb2, cb7
    const char *gorod;
    const char *dom;
    const char *contact;
    const char *flag;
};

// The order here is the order Tables() returns. A new table also needs its branch in FromRecord(),
// or it falls into the last one, meant for kabare and avtoservice.
const Kind kKinds[] = {
    {"sklad", "Склад", "BEREG", "NUMDOM", "CONTACTLICO", "FLAG2"},
    {"pomeshenie", "Помещение", "BEREG", "NUMDOM", "CONTACTLICO", "FLAG2"},
    {"office", "Офис", "BEREG", "NUMDOM", "CONTACTLICO", "FLAG2"},
    {"salon", "Салон", "GOROD", "NUMDOM", "CONTACTLICO", "FLAG2"},
    {"magazin", "Магазин", "BEREG", "NUMDOM", "CONTACTLICO", "FLAG2"},
    {"uchastok", "Участок", "GOROD", "NUMDOM", "CONTACTLICO", "FLAG2"},
    {"dachi", "Дача", "GOROD", "NUMDOM", "CONTACTLICO", "FLAG2"},
    {"dom", "Дом", "GOROD", "DOM", "KONTAKT", "FLAG1"},
    {"kv", "Квартира", "GOROD", "DOM", "KONTAKT", "FLAG1"},
    {"kabare", nullptr, "GOROD", "NUMDOM", "CONTACTLICO", "FLAG1"},
    {"avtoservice", "Автосервис", "GOROD", "NUMDOM", "CONTACTLICO", "FLAG1"},
};

// The match is exact and case-sensitive; nullptr means an unknown table. The result points into
// the static table, so it needs no freeing.
const Kind *FindKind(const QString &tbl)
{
    for (const Kind &k : kKinds)
        if (tbl == QLatin1String(k.tbl))
            return &k;
    return nullptr;
}

} // namespace

QStringList Tables()
{
    QStringList out;
    for (const Kind &k : kKinds)
        out << QString::fromLatin1(k.tbl);
    return out;
}

// salon is the only table left out. FromRecord() does not fill foto for any table, so the count
// has to come from the caller.
bool CountsPhotos(const QString &tbl)
{
    return tbl != QLatin1String("salon");
}

// Appends to values in the same order as the placeholders it writes, six per usable number: two
// numbers give 12 placeholders and 12 values. The list is not cleared, so values already in it
// must belong to placeholders standing earlier in the statement.
QString Condition(const QStringList &numbers, QVariantList &values)
{
    // Gives the "or" terms something to follow, and keeps the condition valid when no number is
    // usable; without it an empty list would yield no condition at all.
    QString sql = QStringLiteral("ID=-1");
    // Only the first four positions count; an empty one uses up its place.
    for (int i = 0; i < 4 && i < numbers.size(); ++i) {
        const QString t = numbers.at(i);
        // A number longer than the column cannot be stored there. An empty one must be skipped, or
        // it would match the records with blank number columns.
        if (t.isEmpty() || t.size() > kStoreTel)
            continue;
        for (int c = 1; c <= 6; ++c) {
            sql += QStringLiteral(" or tel%1=?").arg(c);
            values << t;
        }
    }
    return sql;
}

QString ProzvonText(const QVariant &date, bool yearFirst)
{
    const QDateTime d = date.toDateTime();
    // 30.12.1899 is day zero of Delphi and OLE dates, so a zero stored for "no date" is shown as
    // empty text.
    if (date.isNull() || !d.isValid() || d.date() <= QDate(1899, 12, 30))
        return {};
    const QString text = d.date().toString(QStringLiteral("dd.MM.yyyy"));
    if (!yearFirst)
        return text;
    // Rebuilt from the fixed positions of dd.MM.yyyy: "05.03.2024" becomes "2024-03-05".
    return text.mid(6, 4) + QLatin1Char('-') + text.mid(3, 2) + QLatin1Char('-') + text.mid(0, 2);
}

// Reads the shared columns first, then the price, area and date columns of the table's own group.
// Fields a group lacks keep the defaults of StoreRow. Texts are cut to fixed widths on the way.
StoreRow FromRecord(const QString &tbl, const QVariantMap &r)
{
    StoreRow s;
    const Kind *k = FindKind(tbl);
    // An unknown table gives an untouched default row, not an error.
    if (!k)
        return s;
    s.tbl = tbl;
    s.id = Int(r, "ID");
    s.dateinp = r.value(QStringLiteral("DATEINP")).toDateTime();
    s.admrayon = Cut(Text(r, "ADMRAYON"), 100);
    s.street = Cut(Text(r, "STREET"), 100);
    s.arenda = Int(r, "ARENDA");
    s.prodazha = Int(r, "PRODAZHA");
    s.excl = Int(r, "EXCL");
    s.partner = Int(r, "PARTNER");
    s.kommtext = Cut(Text(r, "KOMMTEXT"), 2000);
    QStringList all;
    for (int i = 0; i < 6; ++i) {
        const QString t = r.value(QStringLiteral("TEL%1").arg(i + 1)).toString().trimmed();
        all << t;
        // tels keeps the first 10 characters of a number, while tel below is joined from the full
        // ones. Blank numbers stay in the join, so they leave extra spaces between their
        // neighbours.
        s.tels[i] = Cut(t, 10);
    }
    s.tel = Cut(all.join(QLatin1Char(' ')), 250);
    // kabare has no fixed caption: its type is put together from three columns, with no separator
    // between them.
    s.typeObj = k->type ? QString::fromUtf8(k->type)
                        : Cut((Text(r, "CB1") + Text(r, "CB2") + Text(r, "CB7")).trimmed(), 20);
    s.gorod = Cut(Text(r, k->gorod), 100);
    s.dom = Cut(Text(r, k->dom), 10);
    s.contact = Cut(Text(r, k->contact), 250);
    // Comes from FLAG1 or FLAG2 depending on the table, yet is flag1 to the rest of the code.
    s.flag1 = Int(r, k->flag);

    const QString t = tbl;
    if (t == QLatin1String("sklad") || t == QLatin1String("pomeshenie") || t == QLatin1String("salon")
        || t == QLatin1String("magazin") || t == QLatin1String("office")) {
        // The sale price wins when the object is offered both ways.
        const bool office = t == QLatin1String("office");
        // Rent must be handled before sale, as the second block overwrites the first: rent 500 and
        // sale 45000 leave 45000 with the sale currency. With neither flag set, no price is read.
        // An office gets no currency in either case.
        if (s.arenda == 1) {
            s.cena = Real(r, "CENAAREMDIALL");
            s.valuta = office ? QString() : Cut(Text(r, "ED_AR"), 5);
        }
        if (s.prodazha == 1) {
            s.cena = Real(r, "CENAPROD");
            s.valuta = office ? QString() : Cut(Text(r, "ED_PR"), 5);
        }
        if (t == QLatin1String("sklad") || t == QLatin1String("pomeshenie") || office)
            s.cenam2 = Real(r, "CENAAREMDIM2");
        if (t == QLatin1String("sklad") || t == QLatin1String("pomeshenie"))
            s.sarenda = Cut(Text(r, "SARENDA"), 20);
        // Only salon shows the day first in this group; the others get the year first.
        s.dateProzv = ProzvonText(r.value(QStringLiteral("DATESVOBODEN")), t != QLatin1String("salon"));
        s.s = Cut(t == QLatin1String("salon") ? Text(r, "S1") : Text(r, "S"), 20);
    } else if (t == QLatin1String("uchastok") || t == QLatin1String("dachi")) {
        // Plots and dachas have one price column, read whatever the rent and sale flags say; the
        // currency is left unset.
        s.cena = Real(r, "CENAALL");
        s.dateProzv = ProzvonText(r.value(QStringLiteral("DATESVOBODEN")), false);
        s.s = Cut(Text(r, "S") + (t == QLatin1String("uchastok") ? QStringLiteral(" соток") : QStringLiteral(" сот.")), 20);
    } else if (t == QLatin1String("dom")) {
        s.cena = Real(r, "CENA");
        s.valuta = Cut(Text(r, "ED"), 5);
        s.dateProzv = ProzvonText(r.value(QStringLiteral("DATEPROZV")), true);
        s.s = Cut(QStringLiteral("Участок ") + Text(r, "SUCHASTKA") + QStringLiteral(" соток. Дом ") + Text(r, "S"), 20);
        s.ee = Cut(Text(r, "ETAZHNOST"), 10);
        s.komnat = Int(r, "KOMNAT");
    } else if (t == QLatin1String("kv")) {
        s.cena = Real(r, "CENA");
        s.valuta = Cut(Text(r, "ED"), 5);
        s.dateProzv = ProzvonText(r.value(QStringLiteral("DATEPROZV")), true);
        // Areas of 54.3, 30 and 9 give "54.3/30/9 м2". An area that is missing shows as 0, since
        // it passes through a number.
        s.s = Cut(Num(Real(r, "S1")) + QLatin1Char('/') + Num(Real(r, "S2")) + QLatin1Char('/') + Num(Real(r, "S3"))
                      + QStringLiteral(" м2"),
                  20);
        // Floor and number of floors, such as "3/9"; the slash stays even when both are blank.
        s.ee = Cut(Text(r, "ETAZH") + QLatin1Char('/') + Text(r, "ETAZHNOST"), 10);
        s.komnat = Int(r, "KOMNAT");
    } else {   // kabare, avtoservice
        // The sale price is used even for a record marked for rent only, and no date text is set.
        s.cena = Real(r, "CENAPROD");
        s.valuta = Cut(Text(r, "ED_PR"), 5);
        s.s = Cut(Text(r, "S") + QStringLiteral(" м2"), 20);
    }
    return s;
}

// Names and values are matched by position alone: a change here needs the same change at the same
// place in Row().
QStringList Fields()
{
    return {QStringLiteral("type_obj"), QStringLiteral("id"), QStringLiteral("dateinp"), QStringLiteral("gorod"),
            QStringLiteral("admrayon"), QStringLiteral("street"), QStringLiteral("dom"), QStringLiteral("komnat"),
            QStringLiteral("arenda"), QStringLiteral("prodazha"), QStringLiteral("DATEPROZV"), QStringLiteral("EXCL"),
            QStringLiteral("PARTNER"), QStringLiteral("s"), QStringLiteral("sarenda"), QStringLiteral("CENA"),
            QStringLiteral("VALUTA"), QStringLiteral("flag1"), QStringLiteral("kommtext"), QStringLiteral("TBL"),
            QStringLiteral("Tel"), QStringLiteral("CONTACTLICO"), QStringLiteral("CENAM2"), QStringLiteral("ee"),
            QStringLiteral("foto"), QStringLiteral("TEL1"), QStringLiteral("tel2"), QStringLiteral("tel3"),
            QStringLiteral("tel4"), QStringLiteral("tel5"), QStringLiteral("tel6"), QStringLiteral("NKEY")};
}

// Only the day of dateinp is passed on, and an invalid date becomes a null value. The caller's key
// ends up in NKEY; id comes from different tables, so it need not be unique in the list.
QVariantList Row(const StoreRow &r, int key)
{
    return {r.typeObj, r.id, r.dateinp.isValid() ? QVariant(r.dateinp.date()) : QVariant(), r.gorod, r.admrayon,
            r.street, r.dom, r.komnat, r.arenda, r.prodazha, r.dateProzv, r.excl, r.partner, r.s, r.sarenda,
            r.cena, r.valuta, r.flag1, r.kommtext, r.tbl, r.tel, r.contact, r.cenam2, r.ee, r.foto,
            r.tels[0], r.tels[1], r.tels[2], r.tels[3], r.tels[4], r.tels[5], key};
}

// Later checks overwrite earlier ones, so partner wins over flag1 = 0, and that over excl. A row
// with excl = 1 and flag1 = 0 is magenta with white text, not orange. excl alone leaves the text
// colour at its default.
RowStyle Style(const StoreRow &r)
{
    RowStyle st;
    if (r.excl == 1)
        st.background = QColor(255, 128, 0);
    if (r.flag1 == 0) {
        st.background = QColor(255, 0, 255);
        st.foreground = Qt::white;
    }
    if (r.partner == 1) {
        st.background = QColor(128, 0, 255);
        st.foreground = Qt::white;
    }
    return st;
}

} // namespace storesearch
