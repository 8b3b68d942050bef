/*
 * Runs the SQL behind the portfolio windows, guesses a property type from an advertisement's text,
 * and turns an entry list into a print page or a workbook. The database functions work on the
 * connection the caller passes, keep nothing between calls, and let errors thrown by Exec travel
 * up to the caller. EntryQuery only returns SQL text with its values. PrintHtml and WriteWorkbook
 * work from a SqlRowsModel that is already filled, so their rows come out in the model's order.
 */
#include "listings/portfelrules.h"

#include "app/dm000.h"
#include "platform/datagrid.h"
#include "platform/xlsxwriter.h"
#include "reports/htmlreport.h"

#include <QSqlQuery>
#include <QUrl>

namespace portfel {

// Matches substrings of the lowercased text, so the order of the steps decides the result.
// Garages, the simple table, rooms and houses fill pl only while it is empty, but the flat step
// overwrites it. For example, "2-комнатная квартира, рядом магазин" first becomes "маг" and then
// "кв", because "кварти" matches and none of the excluded words occurs.
QString AdTypeClassifier(const QString &msg)
{
    const QString t = msg.toLower();
    const auto has = [&t](const char *x) { return t.contains(QString::fromUtf8(x)); };
    const auto any = [&has](std::initializer_list<const char *> xs) {
        for (const char *x : xs)
            if (has(x))
                return true;
        return false;
    };
    QString pl;
    // "гараж" or "парковочн" counts only without "дом" anywhere in the text, so a house sold with
    // a garage is not taken for one; the adjective forms "гаражный" and "гаражном" count
    // regardless.
    if (((has("гараж") || has("парковочн")) && !has("дом")) || has("гаражный") || has("гаражном"))
        pl = QStringLiteral("гар");
    struct Simple {
        std::initializer_list<const char *> words;
        const char *code;
    };
    // The first row that matches wins, so a text with both "склад" and "офис" gives "скл". The
    // space in "кафе " is part of the match: "кафе," with a comma does not count.
    static const Simple simple[] = {
        {{"дача", "дачн"}, "дача"}, {{"склад"}, "скл"},       {{"помещени"}, "пом"},   {{"офис"}, "оф"},
        {{"магазин"}, "маг"},       {{"кафе "}, "кафе"},      {{"участок"}, "уч"},     {{"гостиниц"}, "гост"},
        {{"здание"}, "зд"},
    };
    for (const Simple &s : simple)
        if (pl.isEmpty() && any(s.words))
            pl = QString::fromUtf8(s.code);
    // Land words rule out a room, because a plot or garden text may mention one in passing.
    if (pl.isEmpty() && any({"комната", "комнату"}) && !any({"сот", "участок", "огород"}))
        pl = QStringLiteral("к");
    // flats win over everything before
    if (any({"кварти", "к/к", "1-", "2-", "2 ком", "3-", "4-", "комнат ", "2х", "3х"})
        && !any({"сот", "комнату", "огород", "действующий", "гараж"}))
        pl = QStringLiteral("кв");
    // Houses come last and never replace a code already set. The leading space in " дом" keeps
    // words that merely contain those letters from matching, and also means a text that begins
    // with "дом" needs one of the other words.
    if (pl.isEmpty() && any({" дом", "коттедж", "1/2 дома", "пол дома", "часть дома"}))
        pl = QStringLiteral("д");
    return pl;
}

namespace {

// A LIKE pattern that finds text anywhere, its wildcards taken literally
// (escape character '\').
QString containsPattern(const QString &text)
{
    QString p = text;
    // The backslash has to be doubled first; done later, it would also double the backslashes put
    // before '%' and '_'. Typing 5% gives the pattern %5\%%, which finds a literal "5%".
    p.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    p.replace(QLatin1Char('%'), QLatin1String("\\%"));
    p.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + p + QLatin1Char('%');
}

// Midnight is read as "no time given" and printed as a date alone, which suits the entries
// SaveEntry writes, since it stores DATEINP at 00:00. An invalid or null date gives an empty
// string.
QString dateTimeText(const QVariant &v)
{
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid())
        return {};
    if (dt.time() == QTime(0, 0))
        return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
    return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

} // namespace

// The values are bound by position, so they must be appended in the order of the question marks:
// the portfolio id first, then the same pattern three times for MSG, TEL1 and TEL2. An empty
// search leaves the condition out and returns one value only.
Statement EntryQuery(qint64 portfolioId, const QString &search)
{
    Statement s;
    s.sql = QStringLiteral("select msg_portfel.*,\n"
                           "(select name from portfel where id=msg_portfel.idportfel) as nPortfel\n"
                           "from msg_portfel where aikey<>-1\n"
                           "and idportfel=?\n");
    s.values << portfolioId;
    if (!search.isEmpty()) {
        // The escape clause must name the same character that containsPattern inserts, in each of
        // the three comparisons.
        s.sql += QStringLiteral("and (msg like ? escape '\\' or tel1 like ? escape '\\' or tel2 like ? escape '\\')\n");
        const QString p = containsPattern(search);
        s.values << p << p << p;
    }
    s.sql += QStringLiteral("order by DATEINPPORTFEL");
    return s;
}

// The name is cut to 60 characters, as in RenamePortfolio. The procedure hands the new id back as
// a result row; without a row the function returns 0.
qint64 CreatePortfolio(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("execute procedure PORTFEL_INSERT(?)"), {name.left(60)});
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    // Releases the statement's result before the query object is left.
    q.finish();
    return id;
}

void RenamePortfolio(const QSqlDatabase &db, qint64 id, const QString &name)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("update portfel set name=? where id=?"), {name.left(60), id});
}

void DeletePortfolio(const QSqlDatabase &db, qint64 id)
{
    // transaction() is not const, hence the copy; copies of a QSqlDatabase refer to the same
    // connection. When own is false no transaction was started here, so neither commit nor
    // rollback is called and that stays with the caller.
    QSqlDatabase conn = db;
    const bool own = conn.transaction();
    try {
        QSqlQuery q(conn);
        // Entries go before their portfolio, so no entry is ever left pointing at a portfolio row
        // that is gone.
        Exec(q, QStringLiteral("delete from msg_portfel where idportfel=?"), {id});
        Exec(q, QStringLiteral("delete from portfel where id=?"), {id});
        // A failed commit is turned into an exception inside the try block, so it takes the same
        // rollback path as a failed statement.
        if (own && !conn.commit())
            throw DbErrorOf(conn.lastError());
    } catch (...) {
        if (own)
            conn.rollback();
        throw;
    }
}

// An unknown id gives an empty string, the same as a portfolio whose name is empty.
QString PortfolioName(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select name from portfel where id=?"), {id});
    return q.next() ? q.value(0).toString() : QString();
}

bool InPortfolio(const QSqlDatabase &db, qint64 portfolioId, qint64 idMsg)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select count(*) from msg_portfel where IDPORTFEL=? and idmsg=?"), {portfolioId, idMsg});
    return q.next() && q.value(0).toLongLong() != 0;
}

// Texts are cut to 250 characters and phones to 40 before they are bound. VIPUSK and RUBRIKA are
// always sent as 0, and KOMM2 to KOMM4, TEL3, TEL4 and OLD as null. The time of day in dateinp is
// dropped; an invalid date is sent as null.
qint64 SaveEntry(const QSqlDatabase &db, const Entry &e)
{
    // Nulls that still carry a type, so each parameter is bound as the kind of value its position
    // expects.
    const QVariant nullText(QMetaType::fromType<QString>());
    const QVariant nullInt(QMetaType::fromType<int>());
    QSqlQuery q(db);
    // AIKEY, VIPUSK, RUBRIKA, MSG, KOMM1..KOMM4, TEL1..TEL4, OLD, DATEINP, IDMSG, IDPORTFEL
    Exec(q, QStringLiteral("execute procedure MSG_PORTFEL_IU(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
         {e.aikey, 0, 0, e.msg.left(250), e.komm1.left(250), nullText, nullText, nullText, e.tel1.left(40),
          e.tel2.left(40), nullText, nullText, nullInt,
          e.dateinp.isValid() ? QVariant(QDateTime(e.dateinp.date(), QTime(0, 0))) : QVariant(QMetaType::fromType<QDateTime>()),
          e.idMsg, e.portfolioId});
    // The first column of the returned row is taken as the key; with no row the key passed in is
    // returned, which for a new entry is 0.
    const qint64 key = q.next() ? q.value(0).toLongLong() : e.aikey;
    q.finish();
    return key;
}

void DeleteEntry(const QSqlDatabase &db, qint64 aikey)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("delete from msg_portfel where aikey=?"), {aikey});
}

QString SourceLink(const QSqlDatabase &db, qint64 idMsg)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select LINK from INET where id=?"), {idMsg});
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

// Strict parsing rejects malformed text, and the scheme and host tests drop file paths, other
// protocols and addresses typed without a scheme. The scheme is compared in lower case.
bool IsWebLink(const QString &link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QString PrintHtml(const SqlRowsModel &rows)
{
    QList<report::Fields> out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        report::Fields f;
        // Counting from 0, rows 0, 2, 4 are white and rows 1, 3, 5 pale green.
        f[QStringLiteral("BG")] = r % 2 == 1 ? QStringLiteral("#e0fee1") : QStringLiteral("#ffffff");
        f[QStringLiteral("DATEINP")] = dateTimeText(rows.value(r, QStringLiteral("DATEINP")));
        f[QStringLiteral("MSG")] = rows.value(r, QStringLiteral("MSG")).toString();
        f[QStringLiteral("TEL1")] = rows.value(r, QStringLiteral("TEL1")).toString();
        f[QStringLiteral("TEL2")] = rows.value(r, QStringLiteral("TEL2")).toString();
        out << f;
    }
    return report::Fill(report::LoadTemplate(QStringLiteral("portfel_report.html")), {}, out);
}

// Rows and columns count from 0: the title is in row 0, the headers in row 2 and the entries from
// row 3 on. The error pointer may be null; it is written only on failure.
bool WriteWorkbook(const QString &file, const QString &portfolioName, const SqlRowsModel &rows, QString *error)
{
    xlsx::Writer w(file, QStringLiteral("Отчет"));
    if (!w.isOpen()) {
        if (error)
            *error = w.errorText();
        return false;
    }
    w.setColumnWidth(0, 4);
    w.setColumnText(0);
    w.setColumnWidth(1, 100);
    w.setColumnWidth(2, 13);
    w.setColumnWidth(3, 8);
    w.setRowFont(0, {true, QColor(0, 128, 0), 12});
    w.setRowFont(1, {true, QColor(), 0});
    w.setRowFont(2, {true, QColor(), 10});
    w.setFrame(2, 0, 3, 25);
    w.text(0, 1, QStringLiteral("Портфель ") + portfolioName);
    const QStringList headers{QStringLiteral("№"), QStringLiteral("Объявление"), QStringLiteral("Телефоны"),
                              QStringLiteral("Дата")};
    for (int c = 0; c < headers.size(); ++c)
        w.text(2, c, headers[c]);
    const xlsx::CellStyle text{true, 0};
    for (int r = 0; r < rows.rowCount(); ++r) {
        // Entry r = 0 lands in sheet row 3 and carries the number 1.
        const int row = r + 3;
        w.setRowFont(row, {false, QColor(), 10});
        w.number(row, 0, r + 1, text);
        w.text(row, 1, xlsx::Wrap(rows.value(r, QStringLiteral("MSG")).toString(), 100), text);
        QStringList tels;
        // Empty phones are skipped so that the join leaves no stray spaces. TEL3 and TEL4 are read
        // too, although SaveEntry itself writes them as null.
        for (const char *f : {"TEL1", "TEL2", "TEL3", "TEL4"}) {
            const QString t = rows.value(r, QString::fromLatin1(f)).toString().trimmed();
            if (!t.isEmpty())
                tels << t;
        }
        w.text(row, 2, xlsx::Wrap(tels.join(QLatin1Char(' ')), 10), text);
        // The sheet shows DATEINPPORTFEL, the column EntryQuery sorts by, whereas the print shows
        // DATEINP.
        const QDateTime added = rows.value(r, QStringLiteral("DATEINPPORTFEL")).toDateTime();
        w.text(row, 3, added.isValid() ? added.date().toString(QStringLiteral("dd.MM.yyyy")) : QString(),
               {true, 8});
    }
    // Closing can still fail after all cells were accepted, so success is reported only from here.
    if (!w.close()) {
        if (error)
            *error = w.errorText();
        return false;
    }
    return true;
}

} // namespace portfel
