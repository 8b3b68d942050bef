/*
 * Writes rentals, sales, clients and showings into one Windows-1251 XML file, each row as an
 * object element with its table name and its filled fields. WriteFile goes through the chosen
 * tables, gets each statement from SelectStatement, and passes every value through ValueText and
 * then CleanXmlText. The statement builders collect bound values in the order of their question
 * marks, so text and values have to be changed together. The file is put in place only after the
 * closing tag; a database error removes it instead.
 */
#include "objects/mobileexport.h"

#include "platform/scratch.h"

#include "app/dm000.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>

namespace mobileexport {

QString TableName(Table t)
{
    switch (t) {
    case Table::Arenda: return QStringLiteral("ARENDA");
    case Table::Prodazha: return QStringLiteral("PRODAZHA");
    case Table::Client: return QStringLiteral("CLIENT");
    case Table::Pokazi: return QStringLiteral("POKAZI");
    }
    return {};
}

// The names become the XML tags, written in this order. They are looked up in the row by name, so
// a name that the statement does not return is left out of the file without an error.
QStringList Fields(Table t)
{
    switch (t) {
    case Table::Arenda:
        return QStringLiteral("ID PLANIROVKA KOMNAT GOROD RAYON ULICA DOM CENA VALUTA KOMM DATEINP TEL TV HOLOD MEBEL S "
                              "S_KUHNYA KONTAKT STATUS TEL1 TEL2 TEL3 DATE_STATUS LINK DATE_RING DATE_SVOB ETAZH ETAZHNOST "
                              "P00 SOST INTERES DLYAKOGO SRC KOMMPRIVAT ORIENTIR ZHK")
            .split(QLatin1Char(' '));
    case Table::Prodazha:
        return QStringLiteral("ID KOMNAT PLANIROVKA RAYON GOROD ULICA DOM CENA VALUTA KOMM DATEINP MATERIAL_DOMA TEL SANUZEL "
                              "MEBEL S1 S2 S3 BALKON KONTAKT STATUS TEL1 TEL2 TEL3 DATE_STATUS LINK DATE_RING ETAZH ETAZHNOST "
                              "UCHASTOK INTERES P00 D01 D04 SRC KOMMPRIVAT ORIENTIR ZHK")
            .split(QLatin1Char(' '));
    case Table::Client:
        // The last four are not stored columns but aliases computed in SelectStatement; rename
        // them in both places.
        return QStringLiteral("ID FIO TEL1 TEL2 TEL3 TEL4 TEL5 TEL6 EMAIL GOROD ADDRESS ZAKAZCHIK HOZYAIN POSREDNIK KOMM1 "
                              "KOMM2 GRUPPA DATEINP STATUS DATEEND KOL_BASKET KOL_ORDER SMPR SMAR")
            .split(QLatin1Char(' '));
    case Table::Pokazi:
        return QStringLiteral("ID DMR HH MM DATEFILL VID COLOR IDOBJ ADDRESS_OBJ FIO_OBJ TEL1_OBJ TEL2_OBJ TEL3_OBJ IDCLIENT "
                              "FIO_CLIENT TEL1_CLIENT TEL2_CLIENT TEL3_CLIENT KOMM OCENKA USERLOGIN")
            .split(QLatin1Char(' '));
    }
    return {};
}

namespace {

QVariant dayStart(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

// The period's conditions of a table, appended to a statement.
void addPeriod(Table t, const Period &p, QString &sql, QVariantList &values, const QString &prefix = {})
{
    // Each condition starts with "and", so the statement must already have a where clause. An
    // invalid date leaves its side of the period open.
    switch (t) {
    case Table::Arenda:
    case Table::Prodazha:
        if (p.d1.isValid()) {
            // An object that arrived earlier still counts if it was rung within the period: with
            // d1 = 1 March, DATEINP 10 February and DATE_RING 5 March it is taken. The same day is
            // bound twice, once for each question mark.
            sql += QStringLiteral(" and (DATEINP>=? or DATE_RING>=?)");
            values << dayStart(p.d1) << dayStart(p.d1);
        }
        if (p.d2.isValid()) {
            sql += QStringLiteral(" and DATEINP<=?");
            values << dayStart(p.d2);
        }
        break;
    case Table::Client:
        if (p.d1.isValid()) {
            sql += QStringLiteral(" and ") + prefix + QStringLiteral("DATEINP>=?");
            values << dayStart(p.d1);
        }
        if (p.d2.isValid()) {
            sql += QStringLiteral(" and ") + prefix + QStringLiteral("DATEINP<=?");
            values << dayStart(p.d2);
        }
        break;
    case Table::Pokazi:
        if (p.d1.isValid()) {
            sql += QStringLiteral(" and DMR>=?");
            values << dayStart(p.d1);
        }
        if (p.d2.isValid()) {
            sql += QStringLiteral(" and DMR<=?");
            // The last second of the day, so showings at any hour of the last day are included.
            values << QDateTime(p.d2, QTime(23, 59, 59));
        }
        break;
    }
}

// Current sale objects: ARC 0, or not set (objects stored before the column
// was filled are current too).
const QString kCurrentSale = QStringLiteral("(ARC=0 or ARC is null)");

} // namespace

Statement CountStatement(Table t, const Period &p)
{
    Statement s;
    switch (t) {
    case Table::Arenda: s.sql = QStringLiteral("select count(*) as Total from ARENDA Where ID>0"); break;
    // The brackets around kCurrentSale matter: "and" binds tighter than "or", so without them the
    // period would apply to the rows with a null ARC alone.
    case Table::Prodazha: s.sql = QStringLiteral("select count(*) as Total from PRODAZHA Where ") + kCurrentSale; break;
    case Table::Client: s.sql = QStringLiteral("select count(*) as Total from CLIENT Where ARC=0"); break;
    case Table::Pokazi: s.sql = QStringLiteral("select count(*) as Total from POKAZI Where ID>0"); break;
    }
    addPeriod(t, p, s.sql, s.values);
    return s;
}

Statement SelectStatement(Table t, const Period &p, const QDate &today)
{
    Statement s;
    switch (t) {
    case Table::Arenda:
        s.sql = QStringLiteral("Select * from Arenda Where ID>=1");
        addPeriod(t, p, s.sql, s.values);
        break;
    case Table::Prodazha:
        s.sql = QStringLiteral("Select * from Prodazha Where ") + kCurrentSale;
        addPeriod(t, p, s.sql, s.values);
        break;
    case Table::Client:
        s.sql = QStringLiteral(
            "select CLIENT.*,(select count(*) from client_basket where client_basket.client_id=CLIENT.id) as KOL_BASKET,"
            "(select count(*) from client_order where client_order.client_id=CLIENT.id) as KOL_ORDER,"
            "(select max(cena2) from CLIENT_ORDER where CLIENT_ORDER.CLIENT_ID=CLIENT.ID and AR_PR=?) AS SMPR,"
            "(select max(cena2) from CLIENT_ORDER where CLIENT_ORDER.CLIENT_ID=CLIENT.ID and AR_PR=?) AS SMAR "
            "from CLIENT where CLIENT.ARC=0");
        // These two belong to the question marks in the select list, which come before those of
        // the period, so they have to be added first. Purchases give SMPR and rentals SMAR, each
        // the highest cena2 among the client's orders.
        s.values << QStringLiteral("Покупка") << QStringLiteral("Аренда");
        addPeriod(t, p, s.sql, s.values, QStringLiteral("CLIENT."));
        break;
    case Table::Pokazi:
        // Showings older than 30 days are never sent, whatever the period.
        s.sql = QStringLiteral("Select * from POKAZI Where DMR>=?");
        // With today 31 March the bound is 1 March, 00:00. The period is added to it, so an
        // earlier d1 changes nothing and a later one narrows the choice.
        s.values << dayStart(today.addDays(-30));
        addPeriod(t, p, s.sql, s.values);
        break;
    }
    return s;
}

// The order of the steps matters. Known entities go while their "&" is still there, "&nbsp;"
// before "&nbsp" so that no semicolon is left over, and "<" and ">" are escaped last, or the
// removal of "&" would break the new entities. For example, 3&nbsp;ком. <5% becomes 3 ком.
// &lt;5проц. With quotes removed the result also fits into an attribute.
QString CleanXmlText(const QString &value)
{
    QString s = value;
    s.remove(QStringLiteral("&ldquo;"));
    s.remove(QStringLiteral("&rdquo;"));
    s.remove(QStringLiteral("&8372;"));
    s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    s.replace(QStringLiteral("&nbsp"), QStringLiteral(" "));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('%'), QStringLiteral("проц."));
    s.remove(QLatin1Char('"'));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return s;
}

// A null gives an empty text, which makes WriteFile leave the field out.
QString ValueText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const QString day = dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        // Midnight counts as "no time": 05.03.2024 00:00 gives 05.03.2024, while 14:30 gives
        // 05.03.2024 14:30:00.
        return dt.time() == QTime(0, 0) ? day : day + QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen digits hide binary rounding, so 0.1 + 0.2 reads 0.3, and keep 1234567 whole
        // where the default six would give 1.23457e+06.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

// The path is joined as it is and has to end with a separator; snum 12 gives Tmp/mo12.xml below
// it.
QString ExportFile(const QString &programPath, const QString &snum)
{
    return programPath + QStringLiteral("Tmp/mo") + snum + QStringLiteral(".xml");
}

// Returns the number of objects written over the chosen tables. The caller passes a file that is
// already open and reads *ok to tell failure from an empty result, as both return 0; *error is set
// on failure alone.
int WriteFile(const QSqlDatabase &db, scratch::File &file, const QString &snum, const QDateTime &now,
              const QList<Table> &tables, const Period &period, const Progress &progress, bool *ok, QString *error)
{
    *ok = false;
    if (!file.isOpen()) {
        *error = file.errorString();
        return 0;
    }
    // Lines gathered and written a block at a time (a write of the file goes
    // through to it at once); a write that fails is kept by the file and
    // told when it is placed.
    QByteArray block;
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Default);
    auto line = [&](const QString &text) {
        block += enc.encode(text);
        block += "\r\n";
        // The size is checked after a line is added, so a block is written once it reaches 65536
        // bytes and may be somewhat longer; lines are never split between blocks.
        if (block.size() >= (64 << 10)) {
            file.write(block);
            block.clear();
        }
    };
    line(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    line(QStringLiteral("<info snum=\"") + CleanXmlText(snum) + QStringLiteral("\" date=\"") + ValueText(now)
         + QStringLiteral("\">"));
    // The order of this table decides the order in the file; the order of the caller's list, or a
    // table named twice in it, has no effect.
    static const struct { Table t; const char *start; const char *counter; const char *done; } steps[] = {
        {Table::Arenda, "Подготавливаем АРЕНДА...", " объектов", "АРЕНДА готова"},
        {Table::Prodazha, "Подготавливаем ПРОДАЖА...", " объектов", "ПРОДАЖА готова"},
        {Table::Client, "Подготавливаем КЛИЕНТЫ...", " клиентов", "КЛИЕНТЫ готовы"},
        {Table::Pokazi, "Подготавливаем ПОКАЗЫ, ВСТРЕЧИ...", " показов", "ПОКАЗЫ, ВСТРЕЧИ готовы"},
    };
    int blocks = 0;
    try {
        for (const auto &step : steps) {
            if (!tables.contains(step.t))
                continue;
            if (progress.log) {
                // The empty entry after the title is the one that replaceLast overwrites with the
                // running count, so the title stays.
                progress.log(QString::fromUtf8(step.start));
                progress.log(QString());
            }
            const Statement st = SelectStatement(step.t, period, now.date());
            QSqlQuery q(db);
            // The rows are read once from first to last, so Qt need not keep those already passed
            // in memory.
            q.setForwardOnly(true);
            Exec(q, st.sql, st.values);
            const QStringList fields = Fields(step.t);
            const QString table = TableName(step.t);
            int n = 0;
            while (q.next()) {
                if (progress.pump)
                    progress.pump();
                const QSqlRecord rec = q.record();
                line(QStringLiteral("<object>"));
                line(QStringLiteral("<table>") + table + QStringLiteral("</table>"));
                for (const QString &f : fields) {
                    const int i = rec.indexOf(f);
                    // A database that lacks one of the listed columns can still be exported.
                    if (i < 0)
                        continue;
                    const QString v = ValueText(q.value(i)).trimmed();
                    // Empty and zero values are left out to keep the file short on detail: a row
                    // with ID 7, CENA 0 and GOROD Ялта gets the tags ID and GOROD. A reader of the
                    // file cannot tell a zero from a null.
                    if (v.isEmpty() || v == QLatin1String("0"))
                        continue;
                    line(QLatin1Char('<') + f + QLatin1Char('>') + CleanXmlText(v) + QStringLiteral("</") + f
                         + QLatin1Char('>'));
                }
                line(QStringLiteral("</object>"));
                ++n;
                ++blocks;
                // n starts again with each table, while blocks runs through them all and is what
                // the method returns.
                if (progress.replaceLast)
                    progress.replaceLast(QStringLiteral(" -") + QString::number(n) + QString::fromUtf8(step.counter));
            }
            if (progress.log)
                progress.log(QString::fromUtf8(step.done));
        }
    } catch (const DbError &e) {
        // An error in any table gives up the whole export, including the tables already finished,
        // so no partial file is placed.
        file.remove();
        *error = e.text();
        return 0;
    }
    line(QStringLiteral("</info>"));
    // Writes the remainder that did not fill a block, closing tag included; without it the end of
    // the file would be missing.
    file.write(block);
    // Earlier writes are not checked one by one, so this is where a full disk, for example, comes
    // to light; *ok is still false then.
    if (!file.place()) {
        *error = file.errorString();
        return 0;
    }
    *ok = true;
    return blocks;
}

} // namespace mobileexport
