/*
 * Supplies the event screens with captions, colours and POKAZI queries, looks up the object and
 * client an event refers to, and saves and deletes events. The statement builders return SQL text
 * with bound values and run nothing, while the lookups run on the connection they are given. A
 * save turns the Showing into a column map, merges it onto the stored row when an existing event
 * is held for merging, runs the stored procedure and commits. The short SaveShowing wraps that in
 * a connection of its own; DeleteShowing works in the shared transaction of dm1 instead.
 */
#include "clients/showings.h"
#include "app/application.h"

#include "app/cardrow.h"
#include "app/dm000.h"
#include "platform/colors.h"

#include <QDateTime>
#include <QSqlQuery>

namespace showings {

QStringList Kinds()
{
    return {QStringLiteral("показ"), QStringLiteral("встреча"), QStringLiteral("сделка"), QStringLiteral("задаток")};
}

QString StatusCaption(int status)
{
    switch (status) {
    case Planned: return QStringLiteral("Запланировано");
    case Held: return QStringLiteral("Состоялось");
    case NotHeld: return QStringLiteral("Не состоялось");
    }
    return {};
}

// Planned, like an unset status, yields an invalid QColor, so callers must check isValid() before
// painting with it.
QColor StatusCaptionColor(int status)
{
    switch (status) {
    case Held: return ColorFromBgr(0x008000);      // green
    case NotHeld: return ColorFromBgr(0x000080);   // maroon
    }
    return {};
}

QColor StatusImageColor(int status)
{
    switch (status) {
    case Planned: return QColor(30, 110, 220);
    case Held: return QColor(0, 150, 0);
    case NotHeld: return QColor(200, 0, 0);
    }
    return {};
}

// Marks run from 1 to 5 and index the table from zero: mark 3 reads colours[2], 0xFFFF00, which
// has blue and green full and no red. The answer for no mark is -1, because 0 is already black,
// the colour of mark 1.
int MarkBgr(int mark)
{
    static const int colours[] = {0x000000, 0xC0C0C0, 0xFFFF00, 0x00FFFF, 0x00FF00};
    return mark >= 1 && mark <= 5 ? colours[mark - 1] : -1;
}

QColor MarkColor(int mark)
{
    const int bgr = MarkBgr(mark);
    return bgr < 0 ? QColor() : ColorFromBgr(bgr);
}

// Pads to two digits, so 7 becomes "07". NULL, text that is not a number, values below 1 and
// values above max all come out as "00"; for NULL, ok simply stays false.
static QString twoDigits(const QVariant &v, int max)
{
    bool ok = false;
    const qlonglong n = v.isNull() ? 0 : v.toLongLong(&ok);
    if (!ok || n < 1 || n > max)
        return QStringLiteral("00");
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString HHMM(const QVariant &hh, const QVariant &mm)
{
    return twoDigits(hh, kMaxHour) + QLatin1Char(':') + twoDigits(mm, kMaxMinute);
}

QString ViewCaption(View view)
{
    switch (view) {
    case View::All: return QStringLiteral("Все");
    case View::Today: return QStringLiteral("Текущий день");
    case View::Week: return QStringLiteral("До текущего дня и 7 дней после");
    }
    return {};
}

// The latest day comes first, but within a day the events run from early to late. The time of day
// is in HH and MM, since ShowingColumns writes DMR at midnight; that is why the filters compare
// DMR with day boundaries.
Statement ViewStatement(View view, const QDate &today)
{
    const QString order = QStringLiteral(" order by DMR DESC, HH, MM");
    switch (view) {
    case View::Today:
        return {QStringLiteral("select * from POKAZI WHERE DMR>=? and DMR<=?") + order,
                {QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(23, 59, 59))}};
    case View::Week:
        // Every event from a week ago on, later ones included.
        return {QStringLiteral("select * from POKAZI WHERE DMR>=?") + order, {QDateTime(today.addDays(-7), QTime(0, 0))}};
    // Handled after the switch, so the function still returns a statement, the unfiltered one, for
    // a value no case names.
    case View::All:
        break;
    }
    return {QStringLiteral("select * from POKAZI") + order, {}};
}

// The range is half open: for 10 May it takes DMR from 10 May 00:00 up to, but not including, 11
// May 00:00. The event being edited is left out by its id; a new one passes 0, which matches no
// event saved here because SaveShowing rejects ids below 1.
Statement DayEvents(const QDate &day, qint64 excludeId)
{
    return {QStringLiteral("select * from POKAZI where ID<>? and DMR>=? and DMR<? order by HH, MM"),
            {excludeId, QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))}};
}

QStringList PickList(const QSqlDatabase &db, const QString &field)
{
    // field is one of two fixed names.
    const QString f = field.compare(QLatin1String("OTV"), Qt::CaseInsensitive) == 0 ? QStringLiteral("OTV")
                                                                                      : QStringLiteral("ISTOCHNIK");
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select distinct %1 from POKAZI order by %1").arg(f));
    QStringList out;
    while (q.next()) {
        const QString v = q.value(0).toString();
        // NULL and blank values are dropped from the list; the others keep their spaces as stored.
        if (!v.trimmed().isEmpty())
            out << v;
    }
    return out;
}

static qint64 countOf(const QSqlDatabase &db, const QString &table, qint64 id)
{
    QSqlQuery q(db);
    // table is one of the fixed names of the callers.
    Exec(q, QStringLiteral("select count(*) as Total from %1 where id=?").arg(table), {id});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// PRODAZHA is tried before ARENDA, so an id present in both counts as a sale object. LookupObject
// uses the same order, and the two must stay in step or the address and the table would describe
// different objects.
QString ObjectTable(const QSqlDatabase &db, qint64 id)
{
    if (id <= 0)
        return {};
    for (const QString &t : {QStringLiteral("PRODAZHA"), QStringLiteral("ARENDA")})
        if (countOf(db, t, id) == 1)
            return t;
    return {};
}

bool ClientExists(const QSqlDatabase &db, qint64 id)
{
    return id > 0 && countOf(db, QStringLiteral("CLIENT"), id) == 1;
}

ObjectInfo LookupObject(const QSqlDatabase &db, qint64 id)
{
    ObjectInfo o;
    if (id <= 0)
        return o;
    // The sale object of that id; the rent object only when there is none
    // (a sale object without a first number keeps its data).
    for (const QString &t : {QStringLiteral("PRODAZHA"), QStringLiteral("ARENDA")}) {
        QSqlQuery q(db);
        Exec(q, QStringLiteral("select PLANIROVKA, ULICA, DOM, CENA, VALUTA, KONTAKT, TEL1, TEL2, TEL3 from %1 where id=?").arg(t),
             {id});
        if (!q.next())
            continue;
        auto s = [&q](int i) { return q.value(i).toString(); };
        o.found = true;
        o.table = t;
        // Layout, street, house and price are separated by spaces, with the currency directly
        // after the price: 30000 and "$" end the text as "30000$". The indexes follow the column
        // order of the select above.
        o.address = s(0) + QLatin1Char(' ') + s(1) + QLatin1Char(' ') + s(2) + QLatin1Char(' ') + s(3) + s(4);
        o.contact = s(5);
        o.tel1 = s(6);
        o.tel2 = s(7);
        o.tel3 = s(8);
        break;
    }
    return o;
}

ClientInfo LookupClient(const QSqlDatabase &db, qint64 id)
{
    ClientInfo c;
    if (id <= 0)
        return c;
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select FIO, TEL1, TEL2, TEL3 from client where id=?"), {id});
    if (q.next()) {
        c.found = true;
        c.fio = q.value(0).toString();
        c.tel1 = q.value(1).toString();
        c.tel2 = q.value(2).toString();
        c.tel3 = q.value(3).toString();
    }
    return c;
}

// Builds "region, town, street, house". An unknown object or a blank town gives an empty string,
// which callers must take as no address to show.
QString MapAddress(const QSqlDatabase &db, qint64 objectId, const QString &region)
{
    const QString table = ObjectTable(db, objectId);
    if (table.isEmpty())
        return {};
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select ULICA, GOROD, DOM from %1 where id=?").arg(table), {objectId});
    if (!q.next())
        return {};
    const QString town = q.value(1).toString().trimmed();
    if (town.isEmpty())
        return {};
    // Without a known region the address starts at the locality.
    const QString head = region.trimmed().isEmpty() ? QString() : region + QStringLiteral(", ");
    return head + town + QStringLiteral(", ") + q.value(0).toString().trimmed() + QStringLiteral(", ")
           + q.value(2).toString().trimmed();
}

// Zero means not chosen for the mark and the status, and is stored as a NULL of integer type.
static QVariant smallOrNull(int v)
{
    return v > 0 ? QVariant(v) : QVariant(QMetaType(QMetaType::Int));
}

// Year 1900 itself counts as not given; 1901 is the first accepted year. SaveShowing refuses an
// event whose date fails this test.
bool DateGiven(const QDate &d)
{
    return d.isValid() && d.year() > 1900;
}

// The keys are POKAZI column names and serve twice: as values for the POKAZI_IU parameters and as
// the agent's side of the merge. A new column therefore has to be added here and in the params
// list of SaveShowing, and in ShowingCaptions if the merge is to have a caption for it.
QVariantMap ShowingColumns(const Showing &s)
{
    QVariantMap v;
    v[QStringLiteral("ID")] = s.id;
    v[QStringLiteral("DMR")] = QDateTime(s.dmr, QTime(0, 0));
    v[QStringLiteral("HH")] = s.hh;
    v[QStringLiteral("MM")] = s.mm;
    v[QStringLiteral("COLOR")] = s.color;
    v[QStringLiteral("IDOBJ")] = s.idobj;
    v[QStringLiteral("IDCLIENT")] = s.idclient;
    v[QStringLiteral("OCENKA")] = smallOrNull(s.ocenka);
    v[QStringLiteral("STATUS")] = smallOrNull(s.status);
    // The texts: a missing one is written empty.
    const std::pair<const char *, const QString *> texts[] = {
        {"VID", &s.vid},           {"ADDRESS_OBJ", &s.addressObj}, {"FIO_OBJ", &s.fioObj},
        {"TEL1_OBJ", &s.tel1Obj},  {"TEL2_OBJ", &s.tel2Obj},       {"TEL3_OBJ", &s.tel3Obj},
        {"FIO_CLIENT", &s.fioClient}, {"TEL1_CLIENT", &s.tel1Client}, {"TEL2_CLIENT", &s.tel2Client},
        {"TEL3_CLIENT", &s.tel3Client}, {"KOMM", &s.komm},         {"USERLOGIN", &s.userlogin},
        {"ISTOCHNIK", &s.istochnik}, {"OTV", &s.otv}};
    for (const auto &[column, value] : texts)
        v[QLatin1String(column)] = value->isNull() ? QString::fromLatin1("") : *value;
    return v;
}

const QMap<QString, QString> &ShowingCaptions()
{
    static const QMap<QString, QString> captions = {
        {"DMR", "Дата"}, {"HH", "Час"}, {"MM", "Минуты"}, {"VID", "Вид"}, {"COLOR", "Цвет"},
        {"IDOBJ", "ID объекта"}, {"ADDRESS_OBJ", "Адрес объекта"}, {"FIO_OBJ", "Владелец объекта"},
        {"TEL1_OBJ", "Телефон 1 объекта"}, {"TEL2_OBJ", "Телефон 2 объекта"}, {"TEL3_OBJ", "Телефон 3 объекта"},
        {"IDCLIENT", "ID клиента"}, {"FIO_CLIENT", "Клиент"}, {"TEL1_CLIENT", "Телефон 1 клиента"},
        {"TEL2_CLIENT", "Телефон 2 клиента"}, {"TEL3_CLIENT", "Телефон 3 клиента"}, {"KOMM", "Комментарий"},
        {"OCENKA", "Оценка"}, {"STATUS", "Статус"}, {"ISTOCHNIK", "Источник"}, {"OTV", "Ответственный"}};
    return captions;
}

// Returns the id written, or 0 when the merge step declines and nothing is stored. Other failures
// roll back and throw, so callers must handle both outcomes. The connection must not already be in
// a transaction, because this function starts and ends its own.
qint64 SaveShowing(QSqlDatabase db, const Showing &s, rowmerge::HeldRow *held, const BeforeCommit &beforeCommit)
{
    if (!DateGiven(s.dmr))
        throw DbError(QStringLiteral("Не указана дата события"));
    if (!db.transaction())
        throw DbErrorOf(db.lastError());
    try {
        QSqlQuery q(db);
        const QVariantMap mine = ShowingColumns(s);
        QVariantMap v = mine;
        // A new event, or one without a held row to merge, is written exactly as given.
        if (s.id > 0 && held && held->Merging()) {
            rowmerge::Outcome merged;
            if (!cardrow::MergeOntoRow(q, *held, QStringLiteral("POKAZI"), s.id, mine, ShowingCaptions(),
                                       QStringLiteral("Событие ID %1 удалено на другом рабочем месте, пока карточка была "
                                                      "открыта. Оно не сохранено и не создано заново.").arg(s.id),
                                       merged)) {
                db.rollback();
                return 0;
            }
            v = merged.values;
            // The row carries the login given with this save, whatever the merge chose for that
            // column.
            v[QStringLiteral("USERLOGIN")] = mine.value(QStringLiteral("USERLOGIN"));
        }
        static const QStringList params = {"ID", "DMR", "HH", "MM", "VID", "COLOR", "IDOBJ", "ADDRESS_OBJ",
                                           "FIO_OBJ", "TEL1_OBJ", "TEL2_OBJ", "TEL3_OBJ", "IDCLIENT",
                                           "FIO_CLIENT", "TEL1_CLIENT", "TEL2_CLIENT", "TEL3_CLIENT", "KOMM",
                                           "OCENKA", "USERLOGIN", "STATUS", "ISTOCHNIK", "OTV"};
        cardrow::ExecuteProcedure(q, QStringLiteral("POKAZI_IU"), params, v);
        // The procedure answers with the row's id, which is how a new event, sent with the id in
        // s, learns its own. No row or an id below 1 is treated as a failure and rolled back.
        const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
        // Closes the result before the same query object is used again for ReadRow.
        q.finish();
        if (id <= 0)
            throw DbError(QStringLiteral("Событие не сохранено"));
        // Reads the row back inside the transaction, so it holds what the procedure stored and not
        // just what was sent. The extra read is skipped when nobody needs it.
        const QVariantMap saved = held || beforeCommit
                                      ? cardrow::ReadRow(q, QStringLiteral("POKAZI"), QStringLiteral("ID"), id)
                                      : QVariantMap();
        // Runs while the save can still be undone: an exception from the callback rolls the event
        // back too.
        if (beforeCommit)
            beforeCommit(id, saved);
        if (!db.commit())
            throw DbErrorOf(db.lastError());
        // Held as saved once it is: a commit that failed leaves the row as
        // read, so the next save writes the agent's values again (a caller
        // that hears of the save before its commit holds it itself).
        if (held && !beforeCommit) {
            // Two states are held: the row as stored and the values the editor shows, which can
            // differ after a merge. The new id is put in so that the next save of a new event is
            // compared under its real id.
            Showing shown = s;
            shown.id = id;
            held->Hold(saved, ShowingColumns(shown));
        }
        dbnet::NoteSaved();
        return id;
    } catch (...) {
        db.rollback();
        throw;
    }
}

// Saves on a separate connection, so its commit or rollback does not touch the transaction of dm1.
// The result, including 0, and exceptions pass through unchanged.
qint64 SaveShowing(const Showing &s, rowmerge::HeldRow *held, const BeforeCommit &beforeCommit)
{
    const QString name = QStringLiteral("pokazi_writer");
    qint64 id = 0;
    {
        QSqlDatabase db = dm1->CloneConnection(name);
        try {
            id = SaveShowing(db, s, held, beforeCommit);
        } catch (...) {
            db.close();
            // Qt requires that no QSqlDatabase handle to a connection remains when it is removed.
            // Here db is still in scope, so it is emptied by hand; on the normal path the inner
            // block ends its life first.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return id;
}

// Ids below 1 are ignored. A transaction already open on dm1 is joined, otherwise one is started;
// in both cases it ends here, so earlier work in it is committed or rolled back together with the
// delete.
void DeleteShowing(qint64 id)
{
    if (id <= 0)
        return;
    const bool started = !dm1->IBTransaction.InTransaction();
    if (started)
        dm1->IBTransaction.StartTransaction();
    try {
        Exec(dm1->qTemp, QStringLiteral("delete from POKAZI where id=?"), {id});
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (...) {
        dm1->IBTransaction.Rollback();
        throw;
    }
}

} // namespace showings
