#include "listings/adstore.h"

#include "app/dm000.h"
#include "app/mainform.h"
#include "platform/cp1251.h"
#include "platform/fbvalues.h"

#include <QDataStream>
#include <QIODevice>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>

namespace adfeed {

namespace {


QVariant Text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

QVariant Stamp(const QDateTime &t)
{
    return t.isValid() ? QVariant(t) : QVariant(QMetaType::fromType<QDateTime>());
}

// One input of a line's statement: its name and type in the block, its
// value for the line. A null type marks a procedure argument that is a
// fixed expression (a computed variable or a constant) given in `name`.
struct Arg {
    const char *name;
    const char *type;
    QVariant value;
};

QList<Arg> ProcedureArgs(Feed feed, const AdLine &ad)
{
    const QVariant none;
    switch (feed) {
    case Feed::Inf1:
        return {{"MSG", "VARCHAR(250)", Text(ad.msg)},     {"TEL1", "VARCHAR(20)", Text(ad.tel[0])},
                {"TEL2", "VARCHAR(20)", Text(ad.tel[1])},  {"TEL3", "VARCHAR(20)", Text(ad.tel[2])},
                {"TEL4", "VARCHAR(20)", Text(ad.tel[3])},  {"LINK", "VARCHAR(200)", Text(ad.link)},
                {"DATEINP", "TIMESTAMP", ad.dateinp},      {":IS_OLD", nullptr, none},
                {"AR", "SMALLINT", ad.ar},                 {"PR", "SMALLINT", ad.pr},
                {"RAYON", "VARCHAR(60)", Text(ad.rayon)},  {"KOMNAT", "VARCHAR(2)", Text(ad.komnat)},
                {"ULICA", "VARCHAR(60)", Text(ad.ulica)},  {"PL", "VARCHAR(6)", Text(ad.pl)},
                {"CENA", "INTEGER", ad.cena},              {"S", "VARCHAR(15)", Text(ad.s)},
                {"SUCH", "VARCHAR(15)", Text(ad.such)},    {"E1", "SMALLINT", ad.e1},
                {"E2", "SMALLINT", ad.e2},                 {"DS", "TIMESTAMP", Stamp(ad.ds)},
                {"VALUTA", "VARCHAR(5)", Text(ad.valuta)}, {"F", "VARCHAR(1)", Text(ad.f)},
                {"NULL", nullptr, none},                   {"NULL", nullptr, none}};
    case Feed::Inf2:
        return {{"MSG", "VARCHAR(250)", Text(ad.msg)},    {"TEL1", "VARCHAR(20)", Text(ad.tel[0])},
                {"TEL2", "VARCHAR(20)", Text(ad.tel[1])}, {"TEL3", "VARCHAR(20)", Text(ad.tel[2])},
                {"TEL4", "VARCHAR(20)", Text(ad.tel[3])}, {"LINK", "VARCHAR(200)", Text(ad.link)},
                {"DATEINP", "TIMESTAMP", ad.dateinp},     {"AR", "SMALLINT", ad.ar},
                {"PR", "SMALLINT", ad.pr},                {"RAYON", "VARCHAR(60)", Text(ad.rayon)},
                {"KOMNAT", "VARCHAR(2)", Text(ad.komnat)}, {"ULICA", "VARCHAR(60)", Text(ad.ulica)},
                {"PL", "VARCHAR(5)", Text(ad.pl)},        {"CENA", "INTEGER", ad.cena},
                {"S", "VARCHAR(15)", Text(ad.s)},         {"SUCH", "VARCHAR(15)", Text(ad.such)},
                {"E1", "SMALLINT", ad.e1},                {"E2", "SMALLINT", ad.e2},
                {"VALUTA", "VARCHAR(5)", Text(ad.valuta)}};
    case Feed::Inf4:
        return {{"MSG", "VARCHAR(250)", Text(ad.msg)},    {"TEL1", "VARCHAR(20)", Text(ad.tel[0])},
                {"TEL2", "VARCHAR(20)", Text(ad.tel[1])}, {"TEL3", "VARCHAR(20)", Text(ad.tel[2])},
                {"TEL4", "VARCHAR(20)", Text(ad.tel[3])}, {"LINK", "VARCHAR(200)", Text(ad.link)},
                {"DATEINP", "TIMESTAMP", ad.dateinp},     {":IS_OLD", nullptr, none},
                {"RAYON", "VARCHAR(60)", Text(ad.rayon)}, {"KOMNAT", "VARCHAR(2)", Text(ad.komnat)},
                {"ULICA", "VARCHAR(60)", Text(ad.ulica)}, {"PL", "VARCHAR(5)", Text(ad.pl)},
                {"CENA", "INTEGER", ad.cena},             {"S", "VARCHAR(15)", Text(ad.s)},
                {"SUCH", "VARCHAR(15)", Text(ad.such)},   {"E1", "SMALLINT", ad.e1},
                {"E2", "SMALLINT", ad.e2},                {"DS", "TIMESTAMP", Stamp(ad.ds)},
                {"VALUTA", "VARCHAR(5)", Text(ad.valuta)}};
    case Feed::Inf3:
        return {{"NULL", nullptr, none},                  {"MSG", "VARCHAR(250)", Text(ad.msg)},
                {"TEL1", "VARCHAR(20)", Text(ad.tel[0])}, {"TEL2", "VARCHAR(20)", Text(ad.tel[1])},
                {"TEL3", "VARCHAR(20)", Text(ad.tel[2])}, {"TEL4", "VARCHAR(20)", Text(ad.tel[3])},
                {"LINK", "VARCHAR(200)", Text(ad.link)},  {"0", nullptr, none},
                {"DATEINP", "TIMESTAMP", ad.dateinp},     {":IS_OLD", nullptr, none},
                {"AR", "SMALLINT", ad.ar},                {"PR", "SMALLINT", ad.pr},
                {"NULL", nullptr, none},                  {"PL", "VARCHAR(5)", Text(ad.pl)}};
    }
    return {};
}

int FeedNumber(Feed feed)
{
    switch (feed) {
    case Feed::Inf1: return 1;
    case Feed::Inf2: return 2;
    case Feed::Inf4: return 4;
    case Feed::Inf3: return 3;
    }
    return 0;
}

// The table a feed's lines move into.
const char *TableOf(Feed feed)
{
    switch (feed) {
    case Feed::Inf1: return "INET";
    case Feed::Inf2: return "INET_BK";
    case Feed::Inf4: return "INET_SUTKI";
    case Feed::Inf3: return "SPROS";
    }
    return "INET";
}

// The width a VARCHAR(n) input allows; 0 for other types.
int WidthOf(const char *type)
{
    const QByteArray t(type);
    if (!t.startsWith("VARCHAR("))
        return 0;
    return t.mid(8, t.size() - 9).toInt();
}

// Whether the line's texts fit the inputs of its feed's table (the move
// would be refused otherwise).
bool Fits(const QList<Arg> &args)
{
    for (const Arg &a : args) {
        if (!a.type)
            continue;
        const int width = WidthOf(a.type);
        if (width > 0 && a.value.toString().size() > width)
            return false;
    }
    return true;
}

// The checks of a feed's line, put together once from fixed text; its one
// row says the line's OLD, its count and, when the line is to be stored,
// the id it gets (0 otherwise). The numbers are looked up one
// at a time in their order, the first hit deciding, as OLD is defined; the
// date conditions are written "DATEINP+0" so that the numbers' indexes
// lead (a period of months is a large part of the table, and the date
// index would otherwise be chosen while the statistics are those of an
// empty table).
// Whether the checks of a line read that value of it: the numbers (OLD)
// and, for the count, the type. Only those are sent with the statement.
bool Checked(Feed feed, const Arg &a)
{
    if (!a.type)
        return false;
    const QByteArray name(a.name);
    if (HasOldCheck(feed) && name.startsWith("TEL"))
        return true;
    return feed == Feed::Inf1 && name == "PL";
}

QString LineSql(Feed feed)
{
    const QList<Arg> args = ProcedureArgs(feed, AdLine());
    QStringList inputs;
    for (const Arg &a : args)
        if (Checked(feed, a))
            inputs << QStringLiteral("%1 %2 = ?").arg(QLatin1String(a.name), QLatin1String(a.type));
    const bool old = HasOldCheck(feed);
    const bool counted = feed == Feed::Inf1;
    if (old)
        inputs << QStringLiteral("OLD_SINCE TIMESTAMP = ?") << QStringLiteral("STAGED_OLD SMALLINT = ?");
    if (counted)
        inputs << QStringLiteral("DO_INSERT SMALLINT = ?") << QStringLiteral("CNT_KIND SMALLINT = ?")
               << QStringLiteral("CNT_SINCE TIMESTAMP = ?") << QStringLiteral("CNT_LIMIT INTEGER = ?")
               << QStringLiteral("STAGED_ADS INTEGER = ?");

    QString sql = QStringLiteral("EXECUTE BLOCK ")
                  + (inputs.isEmpty() ? QString() : QStringLiteral("(") + inputs.join(QStringLiteral(", ")) + QStringLiteral(")"))
                  + QStringLiteral("\nRETURNS (IS_OLD SMALLINT, ADS INTEGER, NEW_ID INTEGER)\nAS\nBEGIN\n"
                                   "  IS_OLD = 0;\n  ADS = 0;\n  NEW_ID = 0;\n");
    if (counted) {
        // One pass over the advertisements of the first number gives both
        // its count and whether it is recent.
        sql += QStringLiteral(
            "  IF (CNT_KIND > 0) THEN\n"
            "    SELECT COALESCE(MAX(CASE WHEN DATEINP >= :OLD_SINCE THEN 1 ELSE 0 END), 0),\n"
            "      COALESCE(SUM(CASE WHEN PL = :PL AND DATEINP >= :CNT_SINCE AND\n"
            "        ((:CNT_KIND = 1 AND PR = 1) OR (:CNT_KIND = 2 AND AR = 1)) THEN 1 ELSE 0 END), 0)\n"
            "    FROM INET WHERE (TEL1 = :TEL1 OR TEL2 = :TEL1) AND DATEINP+0 >= MINVALUE(:OLD_SINCE, :CNT_SINCE)\n"
            "    INTO :IS_OLD, :ADS;\n"
            "  ADS = ADS + STAGED_ADS;\n");
    }
    if (old) {
        sql += QStringLiteral("  IF (STAGED_OLD = 1) THEN IS_OLD = 1;\n");
        for (int i = 1; i <= 4; ++i)
            sql += QStringLiteral("  IF (IS_OLD = 0 AND TEL%1 <> ''%2) THEN\n"
                                  "    IF (EXISTS(SELECT 1 FROM INET WHERE (TEL1 = :TEL%1 OR TEL2 = :TEL%1)"
                                  " AND DATEINP+0 >= :OLD_SINCE)) THEN IS_OLD = 1;\n")
                       .arg(i)
                       .arg(counted && i == 1 ? QStringLiteral(" AND CNT_KIND = 0") : QString());
    }
    if (counted)
        sql += QStringLiteral("  IF (DO_INSERT = 1 OR (DO_INSERT = 2 AND ADS < CNT_LIMIT)) THEN\n    ");
    else
        sql += QStringLiteral("  ");
    sql += QStringLiteral("NEW_ID = GEN_ID(GEN_OBJ_ID, 1);\n  SUSPEND;\nEND");
    return sql;
}


QString NumbersSql(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    const QString list = marks.join(QLatin1Char(','));
    return QStringLiteral("select TEL1, TEL2, PL, PR, AR, DATEINP, ID from INET where (TEL1 in (%1) or TEL2 in (%1)) "
                          "and DATEINP+0 >= ?")
        .arg(list);
}

// The statement that moves `count` staged lines of a feed into its table
// (the first N of them), with their ids, unmarked, with their OLD.
QString MoveSql(Feed feed, int count)
{
    const QList<Arg> args = ProcedureArgs(feed, AdLine());
    QStringList inputs;
    QString body;
    for (int j = 0; j < count; ++j) {
        const QString prefix = QStringLiteral("L%1_").arg(j);
        QStringList columns{QStringLiteral("ID")}, values{QLatin1Char(':') + prefix + QStringLiteral("ID")};
        inputs << prefix + QStringLiteral("ID INTEGER = ?");
        for (const Arg &a : args)
            if (a.type) {
                inputs << QStringLiteral("%1%2 %3 = ?").arg(prefix, QLatin1String(a.name), QLatin1String(a.type));
                columns << QLatin1String(a.name);
                values << QLatin1Char(':') + prefix + QLatin1String(a.name);
            }
        inputs << prefix + QStringLiteral("OLD SMALLINT = ?");
        columns << QStringLiteral("ISOK") << QStringLiteral("OLD");
        values << QStringLiteral("0") << QStringLiteral("COALESCE(:%1OLD, 0)").arg(prefix);
        body += QStringLiteral("  IF (N > %1) THEN\n    INSERT INTO %2 (%3)\n    VALUES (%4);\n")
                    .arg(j)
                    .arg(QLatin1String(TableOf(feed)), columns.join(QStringLiteral(", ")),
                         values.join(QStringLiteral(", ")));
    }
    inputs << QStringLiteral("N INTEGER = ?");
    return QStringLiteral("EXECUTE BLOCK (") + inputs.join(QStringLiteral(", ")) + QStringLiteral(")\nAS\nBEGIN\n")
           + body + QStringLiteral("END");
}

// 1: line by line, the lines only; 2: column by column, then the numbers
// the batch's lines brought (seen numbers), recorded when it is moved.
constexpr qint32 kBatchFormat = 2;
constexpr qint32 kBatchFormatLinesOnly = 1;
constexpr int kMovePerStatement = 8;

} // namespace

qint64 ClockOf(const QDateTime &t)
{
    return t.date().toJulianDay() * 86400000LL + t.time().msecsSinceStartOfDay();
}

QString KeyText(QString s)
{
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

AdStore::AdStore(const QSqlDatabase &db) : m_db(db), m_tr(db)
{
    m_prune.sql = QStringLiteral("delete from DUPLICAT where DATEINP<=?");
    m_mark.sql = QStringLiteral("update FEED_MARK set LAST_ID=null where FEED=?");
    m_readMark.sql = QStringLiteral("select LAST_ID from FEED_MARK where FEED=?");
    m_done.sql = QStringLiteral("select REC_ID, IDS from FEED_DONE where FEED=?");
    m_clearDone.sql = QStringLiteral("delete from FEED_DONE where FEED=?");
    m_staged.sql = QStringLiteral("select first 1 1 from INET_STAGE_BATCH where FEED=?");
    m_batches.sql = QStringLiteral("select FIRST_ID, DATA from INET_STAGE_BATCH where FEED=? order by FIRST_ID");
    m_dropBatch.sql = QStringLiteral("delete from INET_STAGE_BATCH where FEED=? and FIRST_ID=?");
    m_ids.sql = QStringLiteral("select gen_id(GEN_OBJ_ID, cast(? as integer)) from RDB$DATABASE");
    m_stage.sql = QStringLiteral("insert into INET_STAGE_BATCH (FEED, FIRST_ID, LINES, DATA) values (?, ?, ?, ?)");
    m_addDone.sql = QStringLiteral("insert into FEED_DONE (FEED, REC_ID, IDS) values (?, '', ?)");
    // Many numbers a statement: the driver's own work for each statement
    // (it looks up the text of a harmless status every time) costs more
    // than the insert.
    QStringList inputs, inserts;
    for (int i = 1; i <= kSeenPerStatement; ++i) {
        inputs << QStringLiteral("T%1 VARCHAR(20) = ?").arg(i);
        inserts << QStringLiteral("  IF (T%1 IS NOT NULL) THEN INSERT INTO DUPLICAT (TEL, DATEINP) VALUES (:T%1, 'NOW');\n")
                       .arg(i);
    }
    m_seen.sql = QStringLiteral("EXECUTE BLOCK (") + inputs.join(QStringLiteral(", "))
                 + QStringLiteral(") RETURNS (DONE INTEGER)\nAS\nBEGIN\n") + inserts.join(QString())
                 + QStringLiteral("  DONE = 1;\n  SUSPEND;\nEND");
    for (Feed f : {Feed::Inf1, Feed::Inf2, Feed::Inf4, Feed::Inf3}) {
        m_line[int(f)].sql = LineSql(f);
        m_move[int(f)].sql = MoveSql(f, kMovePerStatement);
    }
    m_numbers.sql = NumbersSql(kNumbersPerStatement);
    m_number.sql = QStringLiteral("select CURRENT_TRANSACTION from RDB$DATABASE");
    m_since.sql = QStringLiteral("select TEL1, TEL2, PL, PR, AR, DATEINP from INET where DATEINP >= ?");
}

AdStore::~AdStore()
{
    // The statements go before the transaction ends (members in reverse).
    Rollback();
}

void AdStore::Begin()
{
    if (!Connected())
        throw DbError(NoDatabaseText());
    if (m_tr.active())
        return;
    m_tr.start();
    const qint64 other = avoidTransaction ? avoidTransaction() : 0;
    if (other <= 0)
        return;
    // The engine writes, when a transaction commits, the cached pages of
    // every transaction whose number falls in its group (numbers modulo
    // 32): a batch's commit in the merge's group would write all the
    // pages the merge has changed so far. An empty transaction commits
    // without writing anything; the next number is in another group.
    for (int i = 0; i < 2 && NumberOfTransaction() % kTransactionGroups == other % kTransactionGroups; ++i) {
        m_tr.commit();
        m_tr.start();
    }
}

qint64 AdStore::NumberOfTransaction()
{
    Run(m_number, {});
    const qint64 n = m_number.q.next() ? m_number.q.value(0).toLongLong() : 0;
    m_number.q.close();
    return n;
}

void AdStore::Commit()
{
    if (!m_pending.isEmpty() || !m_pendingSeen.isEmpty()) {
        try {
            WritePending();
        } catch (const DbError &) {
            Rollback();
            throw;
        }
    }
    try {
        m_tr.commit();
    } catch (const DbError &) {
        m_written.clear();
        throw;
    }
    m_committed += std::exchange(m_written, {});
}

void AdStore::Rollback()
{
    m_pending.clear();
    m_pendingSeen.clear();
    m_mergeSeen.clear();
    m_written.clear();
    m_tr.rollback();
}

void AdStore::WritePending()
{
    // The lines the batch path staged get their ids here, in one step of
    // the sequence (those checked one by one got theirs in their check).
    // A batch of seen numbers alone (every line held back) takes one id as
    // its key.
    int without = m_pending.isEmpty() ? 1 : 0;
    for (const StagedLine &l : std::as_const(m_pending))
        without += l.id == 0 ? 1 : 0;
    qint64 firstId = 0;
    if (without > 0) {
        if (m_idsLeft < without) {
            // A block of ids for the rest of the feed, taken once: the
            // sequence's page is then not written with every batch. What a
            // feed leaves of it (lines held back, a break) stays unused.
            const qint64 take = qMax<qint64>(without, m_idBlock);
            Run(m_ids, {take});
            fbsql::Statement &q = m_ids.q;
            if (!q.next())
                throw DbError(QStringLiteral("Нет ответа базы данных"));
            m_nextId = q.value(0).toLongLong() - take + 1;
            m_idsLeft = take;
            q.close();
        }
        firstId = m_nextId;
        for (StagedLine &l : m_pending)
            if (l.id == 0)
                l.id = m_nextId++;
        if (m_pending.isEmpty())
            ++m_nextId;
        m_idsLeft -= without;
    }
    if (!m_pending.isEmpty())
        firstId = m_pending.first().id;
    const QByteArray data = EncodeBatch(m_pendingFeed, m_pending, m_pendingSeen);
    Run(m_stage, {FeedNumber(m_pendingFeed), firstId, int(m_pending.size()), data});
    m_written.append({m_pendingFeed, firstId, data});
    m_pending.clear();
    m_pendingSeen.clear();
}

QList<AdStore::WrittenBatch> AdStore::TakeCommitted()
{
    return std::exchange(m_committed, {});
}

namespace {

// A value of a staged line, as compactly as the download's values allow:
// texts in the database's code page (they were fitted to it), times as
// their wall-clock day and milliseconds, numbers as numbers.
void PutValue(QDataStream &out, const QVariant &v)
{
    if (v.isNull()) {
        out << quint8('n');
        return;
    }
    if (fbvalues::WholeNumber(v.typeId())) {
        out << quint8('i') << qint64(v.toLongLong());
        return;
    }
    switch (v.typeId()) {
    case QMetaType::QString:
        out << quint8('s') << cp1251::encode(v.toString());
        return;
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        out << quint8('t') << qint64(t.date().toJulianDay()) << qint32(t.time().msecsSinceStartOfDay());
        return;
    }
    default:
        out << quint8('v') << v;
        return;
    }
}

QVariant TakeValue(QDataStream &in)
{
    quint8 tag = 0;
    in >> tag;
    switch (tag) {
    case 'n':
        return QVariant();
    case 's': {
        QByteArray bytes;
        in >> bytes;
        return cp1251::decode(bytes);
    }
    case 't': {
        qint64 day = 0;
        qint32 ms = 0;
        in >> day >> ms;
        return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(ms), Qt::UTC);
    }
    case 'i': {
        qint64 n = 0;
        in >> n;
        return n >= INT_MIN && n <= INT_MAX ? QVariant(int(n)) : QVariant(qlonglong(n));
    }
    case 'v': {
        QVariant v;
        in >> v;
        return v;
    }
    default:
        in.setStatus(QDataStream::ReadCorruptData);
        return QVariant();
    }
}

} // namespace

QByteArray AdStore::EncodeBatch(Feed feed, const QList<StagedLine> &lines, const QStringList &seen)
{
    // Column by column (every line's id, then every line's number ... then
    // every line's first value and so on): alike values side by side pack
    // tighter, and the batch is what each commit writes.
    const qint32 typed = lines.isEmpty() ? 0 : qint32(lines.first().values.size());
    QByteArray raw;
    {
        QDataStream out(&raw, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kBatchFormat << qint32(FeedNumber(feed)) << qint32(lines.size()) << typed;
        for (const StagedLine &l : lines)
            out << qint64(l.id);
        for (const StagedLine &l : lines)
            out << qint32(l.lineNo);
        for (const StagedLine &l : lines)
            out << l.recId.toLatin1();
        for (const StagedLine &l : lines)
            out << qint32(l.old);
        for (qint32 k = 0; k < typed; ++k)
            for (const StagedLine &l : lines)
                PutValue(out, l.values.value(k));
        out << qint32(seen.size());
        for (const QString &t : seen)
            out << cp1251::encode(t);
    }
    return qCompress(raw);
}

bool AdStore::DecodeBatch(const QByteArray &data, Feed &feed, QList<StagedLine> &lines, QStringList *seen)
{
    lines.clear();
    if (seen)
        seen->clear();
    // qCompress puts the length first: a blob too short for it is damaged.
    if (data.size() < 8)
        return false;
    const QByteArray raw = qUncompress(data);
    if (raw.isEmpty())
        return false;
    QDataStream in(raw);
    in.setVersion(QDataStream::Qt_6_0);
    qint32 format = 0, number = 0, count = 0;
    in >> format >> number >> count;
    bool known = false;
    for (Feed f : {Feed::Inf1, Feed::Inf2, Feed::Inf4, Feed::Inf3})
        if (FeedNumber(f) == number) {
            feed = f;
            known = true;
        }
    if (in.status() != QDataStream::Ok || (format != kBatchFormat && format != kBatchFormatLinesOnly) || !known
        || count < 0 || count > 1000000)
        return false;
    qsizetype typed = 0;
    for (const Arg &a : ProcedureArgs(feed, AdLine()))
        typed += a.type ? 1 : 0;
    auto damaged = [&] {
        lines.clear();
        return false;
    };
    // Each line takes at least its id, number, record id and OLD.
    if (count > raw.size() / 20)
        return false;
    lines.resize(count);
    if (format == kBatchFormatLinesOnly) {
        // Line by line, as an earlier version wrote its batches.
        for (StagedLine &l : lines) {
            qint32 lineNo = 0, old = 0, values = 0;
            QByteArray recId;
            in >> l.id >> lineNo >> recId >> old >> values;
            if (in.status() != QDataStream::Ok || values != typed || l.id <= 0)
                return damaged();
            for (qint32 k = 0; k < values; ++k)
                l.values << TakeValue(in);
            if (in.status() != QDataStream::Ok)
                return damaged();
            l.lineNo = lineNo;
            l.recId = QString::fromLatin1(recId);
            l.old = old;
        }
        return in.atEnd() || damaged();
    }
    qint32 values = 0;
    in >> values;
    if (in.status() != QDataStream::Ok || (count > 0 && values != typed))
        return damaged();
    for (StagedLine &l : lines) {
        in >> l.id;
        if (l.id <= 0)
            return damaged();
    }
    for (StagedLine &l : lines) {
        qint32 lineNo = 0;
        in >> lineNo;
        l.lineNo = lineNo;
    }
    for (StagedLine &l : lines) {
        QByteArray recId;
        in >> recId;
        l.recId = QString::fromLatin1(recId);
    }
    for (StagedLine &l : lines) {
        qint32 old = 0;
        in >> old;
        l.old = old;
    }
    if (in.status() != QDataStream::Ok)
        return damaged();
    for (StagedLine &l : lines)
        l.values.reserve(values);
    for (qint32 k = 0; k < values; ++k) {
        for (StagedLine &l : lines)
            l.values << TakeValue(in);
        if (in.status() != QDataStream::Ok)
            return damaged();
    }
    qint32 numbers = 0;
    in >> numbers;
    // Each number takes at least its length.
    if (in.status() != QDataStream::Ok || numbers < 0 || numbers > raw.size() / 4)
        return damaged();
    QStringList taken;
    taken.reserve(numbers);
    for (qint32 i = 0; i < numbers; ++i) {
        QByteArray t;
        in >> t;
        if (in.status() != QDataStream::Ok)
            return damaged();
        taken << cp1251::decode(t);
    }
    if (!in.atEnd())
        return damaged();
    if (seen)
        *seen = std::move(taken);
    return true;
}

int AdStore::ValueColumn(Feed feed, const char *name)
{
    int at = 0;
    for (const Arg &a : ProcedureArgs(feed, AdLine())) {
        if (!a.type)
            continue;
        if (qstrcmp(a.name, name) == 0)
            return at;
        ++at;
    }
    return -1;
}

fbsql::Statement &AdStore::Use(Statement &st)
{
    Begin();
    if (!st.q.prepared())
        st.q.prepare(m_tr, st.sql);
    return st.q;
}

void AdStore::Run(Statement &st, const QVariantList &values)
{
    Use(st).execute(m_tr, values);
}

void AdStore::PruneSeenPhones(const QDateTime &upTo)
{
    Run(m_prune, {upTo});
}

void AdStore::AddSeenPhones(QStringList numbers)
{
    // In the order of the numbers, so that each page of the number index
    // is written once however many numbers there are.
    numbers.sort();
    for (qsizetype at = 0; at < numbers.size(); at += kSeenPerStatement) {
        try {
            QVariantList values;
            for (int i = 0; i < kSeenPerStatement; ++i)
                values << (at + i < numbers.size() ? QVariant(numbers[at + i]) : QVariant());
            Run(m_seen, values);
            // The block runs when its row is fetched.
            m_seen.q.next();
            m_seen.q.close();
        } catch (const DbError &e) {
            qWarning() << "seen numbers not recorded:" << e.text();
            if (!Connected())
                return;
        }
    }
}


QString AdStore::ReadMark(Feed feed)
{
    Run(m_readMark, {FeedNumber(feed)});
    fbsql::Statement &q = m_readMark.q;
    const QString id = q.next() ? q.value(0).toString().trimmed() : QString();
    q.close();
    return id;
}

QSet<QString> AdStore::DoneIds(Feed feed)
{
    Run(m_done, {FeedNumber(feed)});
    QSet<QString> ids;
    fbsql::Statement &q = m_done.q;
    while (q.next()) {
        const QString one = q.value(0).toString().trimmed();
        if (!one.isEmpty())
            ids.insert(one);
        for (const QString &id : DecodeIds(q.blob(1)))
            ids.insert(id);
    }
    Run(m_batches, {FeedNumber(feed)});
    fbsql::Statement &b = m_batches.q;
    while (b.next()) {
        Feed f;
        QList<StagedLine> lines;
        if (DecodeBatch(b.blob(1), f, lines))
            for (const StagedLine &l : std::as_const(lines))
                if (!l.recId.isEmpty())
                    ids.insert(l.recId);
    }
    return ids;
}

void AdStore::ClearMark(Feed feed)
{
    Run(m_mark, {FeedNumber(feed)});
    Run(m_clearDone, {FeedNumber(feed)});
    Commit();
}

bool AdStore::HasStaged(Feed feed)
{
    Run(m_staged, {FeedNumber(feed)});
    const bool any = m_staged.q.next();
    m_staged.q.close();
    return any;
}

int AdStore::MergeStaged(Feed feed, const std::function<void(int moved)> &progress,
                         const std::function<void(int lineNo)> &refused, const std::function<bool()> &stop)
{
    if (!HasStaged(feed)) {
        Commit();
        return 0;
    }
    // A snapshot: the batches moved and the batches removed are the same.
    StartWriting(false);
    try {
        Run(m_batches, {FeedNumber(feed)});
        fbsql::Statement &q = m_batches.q;
        int moved = 0;
        while (!(stop && stop()) && q.next()) {
            const int before = moved;
            moved += MoveBatch(feed, q.value(0).toLongLong(), q.blob(1), refused);
            if (progress && moved / 500 > before / 500)
                progress(moved);
        }
        if (progress)
            progress(moved);
        WriteMergedSeen();
        if (BeforeMergeCommit)
            BeforeMergeCommit();
        m_tr.commit();
        return moved;
    } catch (const DbError &) {
        Rollback();
        throw;
    }
}

int AdStore::MoveBatch(Feed feed, qint64 firstId, const QByteArray &data,
                       const std::function<void(int lineNo)> &refused)
{
    Feed f = feed;
    QList<StagedLine> lines;
    QStringList seen;
    if (!DecodeBatch(data, f, lines, &seen) || f != feed) {
        // Kept as it is: no line of it can be told, and nothing else is
        // held up by it.
        qWarning() << "staged batch" << firstId << "of feed" << FeedNumber(feed) << "cannot be read; kept";
        return 0;
    }
    QStringList done;
    const int moved = MoveLines(feed, lines, done, refused);
    AddDone(feed, done);
    Run(m_dropBatch, {FeedNumber(feed), firstId});
    // Kept packed until they are written (a number is a few bytes).
    for (const QString &t : std::as_const(seen))
        m_mergeSeen += cp1251::encode(t) + '\n';
    return moved;
}

void AdStore::WriteMergedSeen()
{
    if (m_mergeSeen.isEmpty())
        return;
    const QByteArray packed = std::exchange(m_mergeSeen, {});
    QStringList numbers;
    for (const QByteArray &t : packed.split('\n'))
        if (!t.isEmpty())
            numbers << cp1251::decode(t);
    AddSeenPhones(std::move(numbers));
}

void AdStore::StageSeen(Feed feed, const QStringList &numbers)
{
    if (numbers.isEmpty())
        return;
    if (!m_pending.isEmpty() && m_pendingFeed != feed)
        WritePending();
    m_pendingFeed = feed;
    m_pendingSeen += numbers;
}

void AdStore::StartWriting(bool readCommitted)
{
    Commit();
    QByteArray tpb;
    tpb += char(isc_tpb_version3);
    tpb += char(isc_tpb_write);
    if (readCommitted) {
        tpb += char(isc_tpb_read_committed);
        tpb += char(isc_tpb_rec_version);
    } else {
        tpb += char(isc_tpb_concurrency);
    }
    tpb += char(isc_tpb_nowait);
    m_tr.start(tpb);
}

void AdStore::BeginMerge()
{
    // Read committed: each batch is committed by the download's own
    // connection before it is handed here, after this transaction began.
    StartWriting(true);
}

int AdStore::MoveLines(Feed feed, const QList<StagedLine> &lines, QStringList &done,
                       const std::function<void(int lineNo)> &refused)
{
    const qsizetype typed = lines.isEmpty() ? 0 : lines.first().values.size();
    Statement &st = m_move[int(feed)];
    auto run = [&](qsizetype from, qsizetype n) {
        QVariantList values;
        values.reserve(kMovePerStatement * (typed + 2) + 1);
        for (qsizetype j = 0; j < kMovePerStatement; ++j) {
            if (j < n) {
                const StagedLine &l = lines[from + j];
                values << l.id;
                values += l.values;
                values << l.old;
            } else {
                for (qsizetype k = 0; k < typed + 2; ++k)
                    values << QVariant();
            }
        }
        values << int(n);
        Run(st, values);
    };
    int moved = 0;
    for (qsizetype at = 0; at < lines.size(); at += kMovePerStatement) {
        const qsizetype n = qMin<qsizetype>(kMovePerStatement, lines.size() - at);
        try {
            run(at, n);
            moved += int(n);
            for (qsizetype j = 0; j < n; ++j)
                if (!lines[at + j].recId.isEmpty())
                    done << lines[at + j].recId;
        } catch (const DbError &e) {
            if (!Connected())
                throw;
            // The statement stored none of its lines: each on its own, so
            // that only the refused one is left out.
            for (qsizetype j = 0; j < n; ++j) {
                try {
                    run(at + j, 1);
                    ++moved;
                    if (!lines[at + j].recId.isEmpty())
                        done << lines[at + j].recId;
                } catch (const DbError &one) {
                    if (!Connected())
                        throw;
                    qWarning() << "advertisement line" << lines[at + j].lineNo << "not stored:" << one.text();
                    if (refused)
                        refused(lines[at + j].lineNo);
                }
            }
        }
    }
    return moved;
}

void AdStore::AddDone(Feed feed, const QStringList &ids)
{
    if (!ids.isEmpty())
        Run(m_addDone, {FeedNumber(feed), EncodeIds(ids)});
}

QByteArray AdStore::EncodeIds(const QStringList &ids)
{
    return qCompress(ids.join(QLatin1Char('\n')).toLatin1());
}

QStringList AdStore::DecodeIds(const QByteArray &data)
{
    if (data.size() < 8)
        return {};
    const QByteArray text = qUncompress(data);
    return text.isEmpty() ? QStringList() : QString::fromLatin1(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

namespace {
QString RecordIdText(const AdLine &ad)
{
    return ad.recordId.size() > 20 ? QString() : ad.recordId;
}
} // namespace

void AdStore::StageLine(Feed feed, const AdLine &ad, qint64 id, int old, int lineNo)
{
    QVariantList values;
    for (const Arg &a : ProcedureArgs(feed, ad))
        if (a.type)
            values << a.value;
    StageValues(feed, ad, std::move(values), id, old, lineNo);
}

void AdStore::StageValues(Feed feed, const AdLine &ad, QVariantList values, qint64 id, int old, int lineNo)
{
    if ((!m_pending.isEmpty() || !m_pendingSeen.isEmpty()) && m_pendingFeed != feed)
        WritePending();
    m_pendingFeed = feed;
    StagedLine l;
    l.id = id;
    l.lineNo = lineNo;
    l.recId = RecordIdText(ad);
    l.old = HasOldCheck(feed) ? old : 0;
    l.values = std::move(values);
    m_pending.append(std::move(l));
}

AdStore::Outcome AdStore::StoreLine(Feed feed, const AdLine &ad, const Plan &plan, int lineNo)
{
    const QList<Arg> args = ProcedureArgs(feed, ad);
    if (!Fits(args))
        throw DbError(QStringLiteral("Значение строки шире поля таблицы"));
    QVariantList values, staged;
    for (const Arg &a : args) {
        if (Checked(feed, a))
            values << a.value;
        if (a.type)
            staged << a.value;
    }
    if (HasOldCheck(feed))
        values << plan.oldSince << plan.stagedOld;
    if (feed == Feed::Inf1)
        values << plan.insert << int(plan.count) << Stamp(plan.countSince) << plan.countLimit << plan.stagedAds;
    Run(m_line[int(feed)], values);
    // The block runs when its row is fetched.
    fbsql::Statement &q = m_line[int(feed)].q;
    if (!q.next())
        throw DbError(QStringLiteral("Нет ответа базы данных"));
    Outcome out;
    out.old = q.value(0).toInt();
    out.ads = q.value(1).toInt();
    out.newId = q.value(2).toLongLong();
    q.close();
    if (out.newId > 0)
        StageValues(feed, ad, std::move(staged), out.newId, out.old, lineNo);
    return out;
}

// A row of TEL1, TEL2, PL, PR, AR, DATEINP.
AdStore::NumberRow AdStore::NumberRowOf(const fbsql::Statement &q)
{
    NumberRow r;
    r.tel1 = KeyText(q.value(0).toString());
    r.tel2 = KeyText(q.value(1).toString());
    r.pl = KeyText(q.value(2).toString());
    r.pr = q.value(3).toInt();
    r.ar = q.value(4).toInt();
    r.placed = ClockOf(q.value(5).toDateTime());
    return r;
}

bool AdStore::RowsSince(const QDateTime &since, qsizetype limit, const std::function<void(const NumberRow &)> &row)
{
    Run(m_since, {since});
    fbsql::Statement &q = m_since.q;
    qsizetype n = 0;
    while (q.next()) {
        if (++n > limit) {
            q.close();
            return false;
        }
        row(NumberRowOf(q));
    }
    return true;
}

QList<AdStore::NumberRow> AdStore::RowsOfNumbers(const QStringList &numbers, const QDateTime &since)
{
    QList<NumberRow> rows;
    // A row whose two numbers fall in different statements comes back twice.
    QSet<qint64> ids;
    for (qsizetype at = 0; at < numbers.size(); at += kNumbersPerStatement) {
        QVariantList values;
        for (int i = 0; i < kNumbersPerStatement; ++i)
            values << (at + i < numbers.size() ? QVariant(numbers[at + i]) : QVariant());
        values += QVariantList(values);
        values << since;
        Run(m_numbers, values);
        fbsql::Statement &q = m_numbers.q;
        while (q.next()) {
            if (ids.contains(q.value(6).toLongLong()))
                continue;
            ids.insert(q.value(6).toLongLong());
            rows.append(NumberRowOf(q));
        }
    }
    return rows;
}

int AdStore::StoreLines(Feed feed, const QList<const AdLine *> &lines, const QList<int> &old,
                        const QList<int> &lineNos)
{
    for (const AdLine *ad : lines)
        if (!Fits(ProcedureArgs(feed, *ad)))
            throw DbError(QStringLiteral("Значение строки шире поля таблицы"));
    Begin();
    for (qsizetype i = 0; i < lines.size(); ++i)
        StageLine(feed, *lines[i], 0, old.value(i), lineNos.value(i));
    return int(lines.size());
}

// --- StageMerger -----------------------------------------------------------------------

struct StageMerger::Shared {
    QString source;
    Feed feed = Feed::Inf1;
    std::mutex mutex;
    std::condition_variable wake;   // the worker: a batch, or the decision
    std::condition_variable done;   // the caller: all moved, or committed
    QList<AdStore::WrittenBatch> queue;
    bool busy = false;        // a batch is being moved
    enum class Decision { None, Commit, Abandon } decision = Decision::None;
    bool finished = false;    // the worker's transaction ended
    bool failed = false;
    QString error;
    std::atomic<int> moved{0};
    std::atomic<qint64> transaction{0};   // the number of the merge's transaction
    QList<int> refused;
    std::thread thread;

    void Run();
};

void StageMerger::Shared::Run()
{
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("adfeed_merge_%1").arg(++counter);
    auto fail = [this](const QString &why) {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        error = why;
        finished = true;
        queue.clear();
        done.notify_all();
    };
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
        if (!db.open()) {
            fail(DbErrorMessage(db.lastError()));
        } else {
            try {
                AdStore store(db);
                store.BeginMerge();
                transaction = store.NumberOfTransaction();
                for (;;) {
                    AdStore::WrittenBatch batch;
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        busy = false;
                        done.notify_all();
                        wake.wait(lock, [this] { return !queue.isEmpty() || decision != Decision::None; });
                        if (queue.isEmpty() || decision == Decision::Abandon)
                            break;
                        batch = queue.takeFirst();
                        busy = true;
                        done.notify_all();
                    }
                    moved += store.MoveBatch(feed, batch.firstId, batch.data, [this](int lineNo) {
                        std::lock_guard<std::mutex> lock(mutex);
                        refused.append(lineNo);
                    });
                }
                bool commit = false;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    commit = decision == Decision::Commit;
                }
                if (commit) {
                    store.WriteMergedSeen();
                    if (AdStore::BeforeMergeCommit)
                        AdStore::BeforeMergeCommit();
                    store.Commit();
                } else {
                    store.Rollback();
                }
                std::lock_guard<std::mutex> lock(mutex);
                finished = true;
                done.notify_all();
            } catch (const DbError &e) {
                fail(e.text());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

StageMerger::StageMerger(const QSqlDatabase &source, Feed feed) : d(std::make_shared<Shared>())
{
    d->source = source.connectionName();
    d->feed = feed;
    d->busy = true;   // until the worker has its connection
    d->thread = std::thread([s = d] { s->Run(); });
}

StageMerger::~StageMerger()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->decision == Shared::Decision::None)
            d->decision = Shared::Decision::Abandon;
        d->wake.notify_all();
    }
    d->thread.join();
}

qint64 StageMerger::Transaction() const
{
    return d->transaction;
}

void StageMerger::Add(const AdStore::WrittenBatch &batch)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    // The download waits rather than piling batches up in memory.
    d->done.wait(lock, [this] { return d->failed || d->queue.size() < kWaiting; });
    if (d->failed)
        return;
    d->queue.append(batch);
    d->wake.notify_all();
}

int StageMerger::Finish(const std::function<void(int moved)> &progress,
                        const std::function<void(int lineNo)> &refused)
{
    auto drained = [this] { return d->failed || (d->queue.isEmpty() && !d->busy); };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(d->mutex);
            if (d->done.wait_for(lock, std::chrono::milliseconds(40), drained))
                break;
        }
        if (progress)
            progress(d->moved);
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->failed)
            throw DbError(d->error);
    }
    std::unique_lock<std::mutex> lock(d->mutex);
    d->decision = Shared::Decision::Commit;
    d->wake.notify_all();
    d->done.wait(lock, [this] { return d->finished; });
    if (d->failed)
        throw DbError(d->error);
    const QList<int> lines = d->refused;
    const int moved = d->moved;
    lock.unlock();
    if (refused)
        for (int lineNo : lines)
            refused(lineNo);
    if (progress)
        progress(moved);
    return moved;
}

// --- FeedLoader ------------------------------------------------------------------------

FeedLoader::FeedLoader(Feed feed, AdStore &store, const FeedSettings &settings)
    : m_feed(feed), m_store(store), m_settings(settings)
{
}

FeedLoader::End FeedLoader::Load(const QByteArray &body)
{
    LineReader reader(body);
    return Load(reader, CountLines(body));
}

FeedLoader::End FeedLoader::Load(QIODevice &body, int lines)
{
    LineReader reader(body);
    return Load(reader, lines);
}

FeedLoader::End FeedLoader::Load(LineReader &reader, int lines)
{
    // The feed's batches take their ids from one block of the sequence.
    m_store.SetIdBlock(lines);
    const auto unblock = qScopeGuard([this] { m_store.SetIdBlock(0); });
    m_totals = StageTotals();
    m_seen.clear();
    m_refusedInARow = 0;
    m_batch.clear();
    m_staged = Chains();
    m_known = Known();
    m_useKnown = false;
    m_stagedTypes.clear();
    m_otherNumbers.clear();
    m_otherTexts.clear();
    DropMerger();
    // What a broken run left staged goes first, so that the checks find it
    // in INET and the lines it holds are passed over.
    m_store.MergeStaged(m_feed);
    m_store.TakeCommitted();
    m_done = m_store.DoneIds(m_feed);
    m_resumeAfter = m_store.ReadMark(m_feed);
    m_passing = !m_resumeAfter.isEmpty();
    m_previousId.clear();
    // Times are wall-clock values as the database keeps them, held as plain
    // UTC values (see Now()).
    const QDate today = Now().date();
    m_oldSince = QDateTime(today.addMonths(-4), QTime(0, 0), Qt::UTC);
    m_saleSince = QDateTime(today.addDays(-m_settings.saleDays), QTime(0, 0), Qt::UTC);
    m_rentSince = QDateTime(today.addDays(-m_settings.rentDays), QTime(0, 0), Qt::UTC);
    // A large feed looks its numbers up in the advertisements of the
    // checks' period read once, when they are not many more than its lines:
    // one pass in the order of their dates instead of a look-up through
    // the numbers' indexes, and their pages, for every line.
    if (HasOldCheck(m_feed) && lines >= knownFrom)
        m_useKnown = ReadKnown(CheckSince(), qMax<qsizetype>(lines, 1) * kKnownPerLine);

    try {
        const End end = Lines(reader);
        // Every line is checked: what the checks read goes.
        m_known = Known();
        // The feed's lines reach their table (a cancelled feed's too). A
        // line its table refuses there is told as a line not stored.
        const auto refused = [this](int lineNo) {
            --m_totals.inserted;
            ++m_totals.skipped;
            if (skipped)
                skipped(lineNo, QStringLiteral("база данных не приняла запись"));
        };
        m_totals.merged = 0;
        if (m_merger) {
            try {
                m_totals.merged = m_merger->Finish(merging, refused);
            } catch (const DbError &e) {
                // Nothing of it is kept: the batches are all still staged
                // and move below.
                qWarning() << "feed" << int(m_feed) << "not moved while it was read:" << e.text();
            }
            DropMerger();
        }
        m_totals.merged += m_store.MergeStaged(m_feed, merging, refused);
        return end;
    } catch (const DbError &) {
        // The connection is gone or the batch could not be committed: the
        // lines since the last commit and their numbers are not stored (the
        // next run gets them again); the batches moved meanwhile stay
        // staged.
        DropMerger();
        m_batch.clear();
        m_seen.clear();
        m_store.Rollback();
        throw;
    }
}

FeedLoader::End FeedLoader::Lines(LineReader &reader)
{
    // The time of each line, without asking the system clock (and its time
    // zone) every time.
    const QDateTime start = clock ? QDateTime() : Now();
    QElapsedTimer sinceStart;
    sinceStart.start();
    const int slotCount = SlotCount(m_feed);
    QString raw;
    QStringList cells;
    AdLine ad;
    while (reader.next(raw)) {
        const int lineNo = reader.lineNo();
        m_store.Begin();
        const QString line = CleanLine(raw, m_feed);
        if (m_feed != Feed::Inf3 && line.contains(kBatchMarker))
            m_totals.complete = true;
        int fields = 0;
        const SplitOutcome split = SplitSlots(line, slotCount, cells, &fields);
        // Only a line with some text is an advertisement; the marker line
        // and blank lines are passed over.
        if (cells[0].size() > 10) {
            if (split != SplitOutcome::Ok) {
                ++m_totals.skipped;
                if (skipped)
                    skipped(lineNo, QStringLiteral("полей %1 вместо %2").arg(fields).arg(slotCount));
            } else {
                const QDateTime now = clock ? clock() : start.addMSecs(sinceStart.elapsed());
                const QString why = ConvertLine(m_feed, cells, now, m_settings, ad);
                if (!ad.recordId.isEmpty()) {
                    m_totals.lastId = ad.recordId;
                    m_totals.lastDate = ad.dateText;
                }
                const bool before = StoredBefore(ad.recordId, lineNo);
                if (before) {
                    // Stored by the run that was interrupted: counted, and
                    // covered by this run's receipt.
                    ++m_totals.already;
                    m_totals.anyStored = true;
                    if (m_feed == Feed::Inf4 || m_feed == Feed::Inf3)
                        ++m_totals.receiptRows;
                } else if (why.isEmpty()) {
                    if (cancelled && cancelled()) {
                        CommitBatch();
                        HandOver(false);
                        return End::Cancelled;
                    }
                    m_totals.anyStored = true;
                    if (m_feed == Feed::Inf1 && ad.f == QLatin1String("1"))
                        ++m_totals.photos;
                    if (m_feed == Feed::Inf4 || m_feed == Feed::Inf3)
                        ++m_totals.receiptRows;
                    if (lineByLine && !m_useKnown)
                        Store(ad, lineNo);
                    else
                        m_batch.append({ad, lineNo, {}, false, 0});
                } else {
                    ++m_totals.skipped;
                    if (skipped)
                        skipped(lineNo, why);
                }
                // The numbers were seen, stored or not (those of a line
                // stored before were recorded then).
                if (RecordsSeenPhones(m_feed) && !before)
                    for (const QString &t : ad.tel)
                        if (t.size() >= 6 && t.size() <= Widths::tel)
                            m_seen.append(t);
            }
        }
        m_totals.lines = lineNo;
        if (lineNo % kBatch == 0) {
            CommitBatch();
            HandOver(true);
        }
        if (lineDone)
            lineDone(lineNo);
    }
    CommitBatch();
    HandOver(false);
    return End::Done;
}

void FeedLoader::CommitBatch()
{
    FlushBatch();
    // The numbers the batch's lines brought are committed with them and
    // recorded when they move.
    m_store.StageSeen(m_feed, std::exchange(m_seen, {}));
    m_store.Commit();
}

FeedLoader::~FeedLoader()
{
    DropMerger();
}

void FeedLoader::DropMerger()
{
    m_store.avoidTransaction = nullptr;
    m_merger.reset();
}

void FeedLoader::HandOver(bool start)
{
    const QList<AdStore::WrittenBatch> batches = m_store.TakeCommitted();
    if (batches.isEmpty())
        return;
    if (!m_merger && start) {
        m_merger = std::make_unique<StageMerger>(m_store.Database(), m_feed);
        m_store.avoidTransaction = [m = m_merger.get()] { return m->Transaction(); };
    }
    if (m_merger)
        for (const AdStore::WrittenBatch &b : batches)
            m_merger->Add(b);
}

bool FeedLoader::StoredBefore(const QString &id, int lineNo)
{
    if (id.isEmpty())
        return false;
    if (m_done.contains(id))
        return true;
    // The mark an earlier version of the program kept: the highest id
    // stored, which tells the lines apart only while the ids rise.
    if (!m_passing)
        return false;
    const bool falls = !m_previousId.isEmpty() && CompareRecordIds(id, m_previousId) < 0;
    m_previousId = id;
    if (falls) {
        // Not in order: what was stored before can no longer be told from
        // what was not, so every further line is stored.
        m_passing = false;
        m_totals.disorderLine = lineNo;
        if (disorder)
            disorder(lineNo);
        return false;
    }
    return CompareRecordIds(id, m_resumeAfter) <= 0;
}

QDateTime FeedLoader::Now() const
{
    if (clock)
        return clock();
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

QDateTime FeedLoader::CheckSince() const
{
    QDateTime since = m_oldSince;
    if (m_feed == Feed::Inf1) {
        if (m_settings.c7 > 0)
            since = qMin(since, m_saleSince);
        if (m_settings.c8 > 0)
            since = qMin(since, m_rentSince);
    }
    return since;
}

AdStore::Plan FeedLoader::PlanOf(const AdLine &ad) const
{
    AdStore::Plan plan;
    plan.oldSince = m_oldSince;
    if (m_feed == Feed::Inf1) {
        // The rule decides; a count it asks for is made on the server,
        // except where it is 0 anyway (no type, a short first number).
        const bool countable = !ad.pl.isEmpty() && ad.tel[0].size() >= 6;
        AdStore::CountKind asked = AdStore::CountKind::None;
        const Verdict v = DecideInsert(
            m_settings.c7, m_settings.c8, ad.pr, ad.ar,
            [&] {
                asked = AdStore::CountKind::Sale;
                return 0;
            },
            [&] {
                asked = AdStore::CountKind::Rent;
                return 0;
            });
        if (asked != AdStore::CountKind::None && countable) {
            plan.insert = 2;
            plan.count = asked;
            plan.countSince = asked == AdStore::CountKind::Sale ? m_saleSince : m_rentSince;
            plan.countLimit = asked == AdStore::CountKind::Sale ? m_settings.c7 : m_settings.c8;
        } else {
            plan.insert = v == Verdict::Insert ? 1 : 0;
        }
    }
    return plan;
}

quint64 FeedLoader::NumberKey(const QString &t) const
{
    if (t.isEmpty())
        return 0;
    if (t.size() <= 18) {
        quint64 key = 1;
        bool digits = true;
        for (QChar c : t) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digits = false;
                break;
            }
            key = key * 10 + (c.unicode() - '0');
        }
        if (digits)
            return key;
    }
    return m_otherNumbers.value(t, 0);
}

quint64 FeedLoader::NumberKey(const QString &t, bool add)
{
    const quint64 key = NumberKey(t);
    if (key || t.isEmpty() || !add)
        return key;
    const quint64 other = (quint64(1) << 63) | quint64(m_otherTexts.size());
    m_otherTexts.append(t);
    m_otherNumbers.insert(t, other);
    return other;
}

QString FeedLoader::NumberText(quint64 key) const
{
    if (key == 0)
        return QString();
    if (key >> 63)
        return m_otherTexts.value(qsizetype(key & ~(quint64(1) << 63)));
    return QString::number(key).mid(1);
}

AdStore::NumberRow FeedLoader::RowOf(const StagedRow &r) const
{
    return {NumberText(r.tel1), NumberText(r.tel2), m_stagedTypes.value(r.pl), r.pr, r.ar, r.placed};
}

template <class F>
void FeedLoader::ForRows(const Chains &c, quint64 key, F f)
{
    if (key == 0)
        return;
    const auto last = c.last.constFind(key);
    for (int at = last == c.last.cend() ? -1 : *last; at >= 0;) {
        const StagedRow &r = c.rows[at];
        f(r);
        at = r.tel1 == key ? r.prev1 : r.prev2;
    }
}

void FeedLoader::Known::sort()
{
    size_t keys = 0;
    for (const KnownRow &r : rows)
        keys += (r.tel1 ? 1 : 0) + (r.tel2 ? 1 : 0);
    sorted.reserve(keys);
    for (size_t i = 0; i < rows.size(); ++i) {
        const KnownRow &r = rows[i];
        if (r.tel1)
            sorted.push_back({r.tel1, qint32(i)});
        if (r.tel2)
            sorted.push_back({r.tel2, qint32(i)});
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const KeyAt &a, const KeyAt &b) { return a.key < b.key || (a.key == b.key && a.at < b.at); });
}

template <class F>
void FeedLoader::Known::each(quint64 key, F f) const
{
    if (key == 0)
        return;
    auto at = std::lower_bound(sorted.begin(), sorted.end(), key, [](const KeyAt &a, quint64 k) { return a.key < k; });
    for (; at != sorted.end() && at->key == key; ++at)
        f(rows[size_t(at->at)]);
}

template <class F>
void FeedLoader::ForStaged(quint64 key, F f) const
{
    ForRows(m_staged, key, f);
}

void FeedLoader::Chains::add(StagedRow r)
{
    if (r.tel2 == r.tel1)
        r.tel2 = 0;
    const int at = int(rows.size());
    if (r.tel1) {
        auto l = last.find(r.tel1);
        if (l == last.end())
            l = last.insert(r.tel1, -1);
        r.prev1 = *l;
        *l = at;
    }
    if (r.tel2) {
        auto l = last.find(r.tel2);
        if (l == last.end())
            l = last.insert(r.tel2, -1);
        r.prev2 = *l;
        *l = at;
    }
    rows.push_back(r);
}

int FeedLoader::TypeIndex(const QString &pl)
{
    int at = int(m_stagedTypes.indexOf(pl));
    if (at < 0) {
        at = int(m_stagedTypes.size());
        m_stagedTypes.append(pl);
    }
    return at;
}

void FeedLoader::AddStaged(const AdLine &ad)
{
    if (m_feed != Feed::Inf1)
        return;
    StagedRow r;
    r.tel1 = NumberKey(KeyText(ad.tel[0]), true);
    r.tel2 = NumberKey(KeyText(ad.tel[1]), true);
    r.pl = TypeIndex(KeyText(ad.pl));
    r.pr = qint8(ad.pr);
    r.ar = qint8(ad.ar);
    r.placed = ClockOf(ad.dateinp);
    m_staged.add(r);
}

bool FeedLoader::ReadKnown(const QDateTime &since, qsizetype limit)
{
    m_known = Known();
    const bool read = m_store.RowsSince(since, limit, [this](const AdStore::NumberRow &n) {
        KnownRow r;
        r.tel1 = NumberKey(n.tel1, true);
        r.tel2 = NumberKey(n.tel2, true);
        if (r.tel2 == r.tel1)
            r.tel2 = 0;
        r.pl = qint16(TypeIndex(n.pl));
        r.pr = qint8(n.pr);
        r.ar = qint8(n.ar);
        // The checks compare times with midnights only (KnownRow).
        r.day = qint32(n.placed / kDayMs);
        m_known.rows.push_back(r);
    });
    if (!read || m_stagedTypes.size() > 32767) {
        m_known = Known();
        return false;
    }
    m_known.sort();
    return true;
}

int FeedLoader::StagedAds(const AdLine &ad, const AdStore::Plan &plan) const
{
    if (plan.insert != 2)
        return 0;
    const qint64 since = ClockOf(plan.countSince);
    const int pl = int(m_stagedTypes.indexOf(KeyText(ad.pl)));
    if (pl < 0)
        return 0;
    int ads = 0;
    ForStaged(NumberKey(KeyText(ad.tel[0])), [&](const StagedRow &r) {
        if (r.placed >= since && r.pl == pl && (plan.count == AdStore::CountKind::Sale ? r.pr == 1 : r.ar == 1))
            ++ads;
    });
    return ads;
}

bool FeedLoader::StagedRecent(const AdLine &ad) const
{
    const qint64 since = ClockOf(m_oldSince);
    bool recent = false;
    for (const QString &t : ad.tel)
        if (!t.isEmpty() && !recent)
            ForStaged(NumberKey(KeyText(t)), [&](const StagedRow &r) { recent = recent || r.placed >= since; });
    return recent;
}

void FeedLoader::Store(const AdLine &ad, int lineNo)
{
    AdStore::Plan plan = PlanOf(ad);
    plan.stagedAds = StagedAds(ad, plan);
    plan.stagedOld = HasOldCheck(m_feed) && StagedRecent(ad) ? 1 : 0;
    try {
        const AdStore::Outcome out = m_store.StoreLine(m_feed, ad, plan, lineNo);
        if (out.newId > 0) {
            ++m_totals.inserted;
            AddStaged(ad);
        }
        else if (plan.insert == 2 && plan.count == AdStore::CountKind::Sale)
            ++m_totals.dupSale;
        else if (plan.insert == 2 && plan.count == AdStore::CountKind::Rent)
            ++m_totals.dupRent;
        m_refusedInARow = 0;
    } catch (const DbError &e) {
        if (!m_store.Connected() || ++m_refusedInARow >= kRefusedInARow)
            throw;
        qWarning() << "advertisement line" << lineNo << "not stored:" << e.text();
        ++m_totals.skipped;
        if (skipped)
            skipped(lineNo, QStringLiteral("база данных не приняла запись"));
    }
}

void FeedLoader::FlushBatch()
{
    if (m_batch.isEmpty())
        return;
    QList<Pending> batch = std::exchange(m_batch, {});

    // The committed advertisements of every number of the batch that a
    // check asks about, in one pass.
    const bool old = HasOldCheck(m_feed);
    QSet<QString> wanted;
    for (const Pending &p : batch)
        if (old)
            for (const QString &t : p.ad.tel)
                if (!t.isEmpty())
                    wanted.insert(t);
    QList<AdStore::NumberRow> rows;
    if (m_useKnown) {
        for (const QString &t : std::as_const(wanted)) {
            const quint64 key = NumberKey(KeyText(t));
            m_known.each(key, [&](const KnownRow &r) {
                if (r.tel1 == key || !wanted.contains(NumberText(r.tel1)))
                    rows.append({NumberText(r.tel1), NumberText(r.tel2), m_stagedTypes.value(r.pl), r.pr, r.ar,
                                 qint64(r.day) * kDayMs});
            });
        }
    } else if (!wanted.isEmpty()) {
        rows = m_store.RowsOfNumbers(QStringList(wanted.begin(), wanted.end()), CheckSince());
    }
    QHash<QString, QList<int>> byNumber;
    auto index = [&](int at) {
        const AdStore::NumberRow &r = rows[at];
        if (!r.tel1.isEmpty())
            byNumber[r.tel1].append(at);
        if (!r.tel2.isEmpty() && r.tel2 != r.tel1)
            byNumber[r.tel2].append(at);
    };
    // The lines this run staged before are not in INET yet.
    for (const QString &t : std::as_const(wanted)) {
        const quint64 key = NumberKey(KeyText(t));
        ForStaged(key, [&](const StagedRow &r) {
            // Listed once even when both its numbers are wanted.
            if (r.tel1 == key || !wanted.contains(NumberText(r.tel1)))
                rows.append(RowOf(r));
        });
    }
    for (int i = 0; i < rows.size(); ++i)
        index(i);
    const qint64 oldSince = ClockOf(m_oldSince);
    auto recent = [&](const QString &t) {
        for (int at : byNumber.value(t))
            if (rows[at].placed >= oldSince)
                return true;
        return false;
    };

    // Each line in its order, as if the lines before it were stored.
    for (Pending &p : batch) {
        const AdLine &ad = p.ad;
        p.plan = PlanOf(ad);
        if (m_feed == Feed::Inf1 && p.plan.insert == 2) {
            const qint64 countSince = ClockOf(p.plan.countSince);
            int ads = 0;
            for (int at : byNumber.value(ad.tel[0])) {
                const AdStore::NumberRow &r = rows[at];
                if (r.placed >= countSince && r.pl == KeyText(ad.pl)
                    && (p.plan.count == AdStore::CountKind::Sale ? r.pr == 1 : r.ar == 1))
                    ++ads;
            }
            p.store = ads < p.plan.countLimit;
        } else {
            p.store = p.plan.insert != 0;
        }
        if (p.store && old) {
            for (const QString &t : ad.tel)
                if (!t.isEmpty() && recent(t)) {
                    p.old = 1;
                    break;
                }
        }
        if (p.store && m_feed == Feed::Inf1) {
            rows.append({KeyText(ad.tel[0]), KeyText(ad.tel[1]), KeyText(ad.pl), ad.pr, ad.ar, ClockOf(ad.dateinp)});
            index(int(rows.size()) - 1);
        }
    }

    // Staged a few lines at a time. A group holding a line its table would
    // refuse stages none of them: from there on the lines go one by one,
    // each with its own checks, so that only the refused one is left out.
    for (qsizetype from = 0; from < batch.size(); from += AdStore::kLinesPerStatement) {
        const qsizetype to = qMin(batch.size(), from + AdStore::kLinesPerStatement);
        QList<const AdLine *> lines;
        QList<int> olds, lineNos;
        for (qsizetype i = from; i < to; ++i)
            if (batch[i].store) {
                lines.append(&batch[i].ad);
                olds.append(batch[i].old);
                lineNos.append(batch[i].lineNo);
            }
        try {
            if (!lines.isEmpty())
                m_totals.inserted += m_store.StoreLines(m_feed, lines, olds, lineNos);
        } catch (const DbError &e) {
            if (!m_store.Connected())
                throw;
            qWarning() << "advertisement lines" << batch[from].lineNo << "to" << batch[to - 1].lineNo
                       << "stored one by one:" << e.text();
            for (qsizetype i = from; i < batch.size(); ++i)
                Store(batch[i].ad, batch[i].lineNo);
            return;
        }
        m_refusedInARow = 0;
        for (const AdLine *ad : lines)
            AddStaged(*ad);
        for (qsizetype i = from; i < to; ++i)
            if (!batch[i].store && batch[i].plan.insert == 2)
                ++(batch[i].plan.count == AdStore::CountKind::Sale ? m_totals.dupSale : m_totals.dupRent);
    }
}

} // namespace adfeed
