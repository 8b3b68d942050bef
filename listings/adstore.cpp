#include "listings/adstore.h"

#include "app/dm000.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <ibase.h>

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

// The staging of a line of the feed, with the id it keeps: the feed's own
// inputs (named with `prefix`; ConvertLine has applied the rules of the
// feed's insert procedure to them), its OLD, null for the columns the feed
// does not have.
QString StageCall(Feed feed, const QString &prefix, const QString &old)
{
    QSet<QString> has;
    for (const Arg &a : ProcedureArgs(feed, AdLine()))
        if (a.type)
            has.insert(QLatin1String(a.name));
    QStringList columns{QStringLiteral("FEED"), QStringLiteral("ID"), QStringLiteral("REC_ID")};
    QStringList values{QString::number(FeedNumber(feed)), QStringLiteral(":NEW_ID"),
                       QLatin1Char(':') + prefix + QStringLiteral("REC_ID")};
    for (const char *name : {"MSG", "TEL1", "TEL2", "TEL3", "TEL4", "LINK", "DATEINP", "OLD", "AR", "PR", "RAYON",
                             "KOMNAT", "ULICA", "PL", "CENA", "S", "SUCH", "E1", "E2", "DS", "VALUTA", "F"}) {
        const QString n = QLatin1String(name);
        columns << n;
        if (n == QLatin1String("OLD"))
            values << (HasOldCheck(feed) ? old : QStringLiteral("0"));
        else
            values << (has.contains(n) ? QLatin1Char(':') + prefix + n : QStringLiteral("NULL"));
    }
    return QStringLiteral("BEGIN\n    NEW_ID = GEN_ID(GEN_OBJ_ID, 1);\n    INSERT INTO INET_STAGE (")
           + columns.join(QStringLiteral(", ")) + QStringLiteral(")\n    VALUES (") + values.join(QStringLiteral(", "))
           + QStringLiteral(");\n  END");
}

// A record id as the staging table keeps it (one too long for its column
// is kept as none: the line is then simply not passed over by a re-run).
QVariant RecordIdValue(const AdLine &ad)
{
    return ad.recordId.isEmpty() || ad.recordId.size() > 20 ? QVariant(QMetaType::fromType<QString>())
                                                             : QVariant(ad.recordId);
}

// The statement of a feed's line, put together once from fixed text; its
// one row comes back when the work is done. The numbers are looked up one
// at a time in their order, the first hit deciding, as OLD is defined; the
// date conditions are written "DATEINP+0" so that the numbers' indexes
// lead (a period of months is a large part of the table, and the date
// index would otherwise be chosen while the statistics are those of an
// empty table).
QString LineSql(Feed feed)
{
    const QList<Arg> args = ProcedureArgs(feed, AdLine());
    QStringList inputs;
    for (const Arg &a : args)
        if (a.type)
            inputs << QStringLiteral("%1 %2 = ?").arg(QLatin1String(a.name), QLatin1String(a.type));
    inputs << QStringLiteral("REC_ID VARCHAR(20) = ?");
    const bool old = HasOldCheck(feed);
    const bool counted = feed == Feed::Inf1;
    if (old)
        inputs << QStringLiteral("OLD_SINCE TIMESTAMP = ?") << QStringLiteral("STAGED_OLD SMALLINT = ?");
    if (counted)
        inputs << QStringLiteral("DO_INSERT SMALLINT = ?") << QStringLiteral("CNT_KIND SMALLINT = ?")
               << QStringLiteral("CNT_SINCE TIMESTAMP = ?") << QStringLiteral("CNT_LIMIT INTEGER = ?")
               << QStringLiteral("STAGED_ADS INTEGER = ?");

    QString sql = QStringLiteral("EXECUTE BLOCK (") + inputs.join(QStringLiteral(", "))
                  + QStringLiteral(")\nRETURNS (IS_OLD SMALLINT, ADS INTEGER, NEW_ID INTEGER)\nAS\nBEGIN\n"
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
    sql += StageCall(feed, QString(), QStringLiteral(":IS_OLD")) + QLatin1Char('\n');
    sql += QStringLiteral("  SUSPEND;\nEND");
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

// The statement that stages `count` lines of a feed; its one row says how
// many got a new id.
QString LinesSql(Feed feed, int count)
{
    const QList<Arg> args = ProcedureArgs(feed, AdLine());
    QStringList inputs;
    QString body;
    for (int j = 0; j < count; ++j) {
        const QString prefix = QStringLiteral("L%1_").arg(j);
        for (const Arg &a : args)
            if (a.type)
                inputs << QStringLiteral("%1%2 %3 = ?").arg(prefix, QLatin1String(a.name), QLatin1String(a.type));
        inputs << prefix + QStringLiteral("REC_ID VARCHAR(20) = ?");
        if (HasOldCheck(feed))
            inputs << prefix + QStringLiteral("OLD SMALLINT = ?");
        body += QStringLiteral("  IF (N > %1) THEN BEGIN\n    %2\n    IF (NEW_ID > 0) THEN STORED = STORED + 1;\n  END\n")
                    .arg(j)
                    .arg(StageCall(feed, prefix, QLatin1Char(':') + prefix + QStringLiteral("OLD")));
    }
    inputs << QStringLiteral("N INTEGER = ?");
    return QStringLiteral("EXECUTE BLOCK (") + inputs.join(QStringLiteral(", "))
           + QStringLiteral(")\nRETURNS (STORED INTEGER)\nAS\nDECLARE VARIABLE NEW_ID INTEGER;\nBEGIN\n  STORED = 0;\n")
           + body + QStringLiteral("  SUSPEND;\nEND");
}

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
    m_done.sql = QStringLiteral(
        "select REC_ID from FEED_DONE where FEED=? union all select REC_ID from INET_STAGE where FEED=? and REC_ID is not null");
    m_clearDone.sql = QStringLiteral("delete from FEED_DONE where FEED=?");
    m_merge.sql = QStringLiteral("select MOVED, DONE from INET_STAGE_MERGE(?)");
    m_staged.sql = QStringLiteral("select first 1 1 from INET_STAGE where FEED=?");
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
        m_lines[int(f)].sql = LinesSql(f, kLinesPerStatement);
    }
    m_numbers.sql = NumbersSql(kNumbersPerStatement);
}

AdStore::~AdStore()
{
    // The statements go before the transaction ends (members in reverse).
    Rollback();
}

void AdStore::Begin()
{
    if (!Connected())
        throw DbError(QStringLiteral("Нет соединения с базой данных"));
    m_tr.start();
}

void AdStore::Commit()
{
    m_tr.commit();
}

void AdStore::Rollback()
{
    m_tr.rollback();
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
    Run(m_done, {FeedNumber(feed), FeedNumber(feed)});
    QSet<QString> ids;
    fbsql::Statement &q = m_done.q;
    while (q.next())
        ids.insert(q.value(0).toString().trimmed());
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

int AdStore::MergeStaged(Feed feed, const std::function<void(int moved)> &progress)
{
    if (!HasStaged(feed)) {
        Commit();
        return 0;
    }
    Commit();
    // A snapshot: the rows moved and the rows removed are the same rows.
    QByteArray tpb;
    tpb += char(isc_tpb_version3);
    tpb += char(isc_tpb_write);
    tpb += char(isc_tpb_concurrency);
    tpb += char(isc_tpb_nowait);
    m_tr.start(tpb);
    try {
        Run(m_merge, {FeedNumber(feed)});
        fbsql::Statement &q = m_merge.q;
        int moved = 0;
        bool done = false;
        while (!done && q.next()) {
            moved = q.value(0).toInt();
            done = q.value(1).toInt() == 1;
            if (progress)
                progress(moved);
        }
        q.close();
        if (!done)
            throw DbError(QStringLiteral("Нет ответа базы данных"));
        if (BeforeMergeCommit)
            BeforeMergeCommit();
        Commit();
        return moved;
    } catch (const DbError &) {
        Rollback();
        throw;
    }
}

AdStore::Outcome AdStore::StoreLine(Feed feed, const AdLine &ad, const Plan &plan)
{
    QVariantList values;
    for (const Arg &a : ProcedureArgs(feed, ad))
        if (a.type)
            values << a.value;
    values << RecordIdValue(ad);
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
    return out;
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
            NumberRow r;
            r.tel1 = KeyText(q.value(0).toString());
            r.tel2 = KeyText(q.value(1).toString());
            r.pl = KeyText(q.value(2).toString());
            r.pr = q.value(3).toInt();
            r.ar = q.value(4).toInt();
            r.placed = ClockOf(q.value(5).toDateTime());
            rows.append(r);
        }
    }
    return rows;
}

int AdStore::StoreLines(Feed feed, const QList<const AdLine *> &lines, const QList<int> &old)
{
    int stored = 0;
    const bool withOld = HasOldCheck(feed);
    const int perLine = [&] {
        int n = 0;
        for (const Arg &a : ProcedureArgs(feed, AdLine()))
            n += a.type ? 1 : 0;
        return n + 1 + (withOld ? 1 : 0);
    }();
    for (qsizetype at = 0; at < lines.size(); at += kLinesPerStatement) {
        const int n = int(qMin<qsizetype>(kLinesPerStatement, lines.size() - at));
        QVariantList values;
        values.reserve(kLinesPerStatement * perLine + 1);
        for (int j = 0; j < kLinesPerStatement; ++j) {
            if (j < n) {
                for (const Arg &a : ProcedureArgs(feed, *lines[at + j]))
                    if (a.type)
                        values << a.value;
                values << RecordIdValue(*lines[at + j]);
                if (withOld)
                    values << old[at + j];
            } else {
                for (int k = 0; k < perLine; ++k)
                    values << QVariant();
            }
        }
        values << n;
        Run(m_lines[int(feed)], values);
        fbsql::Statement &q = m_lines[int(feed)].q;
        if (!q.next())
            throw DbError(QStringLiteral("Нет ответа базы данных"));
        stored += q.value(0).toInt();
        q.close();
    }
    return stored;
}

// --- FeedLoader ------------------------------------------------------------------------

FeedLoader::FeedLoader(Feed feed, AdStore &store, const FeedSettings &settings)
    : m_feed(feed), m_store(store), m_settings(settings)
{
}

FeedLoader::End FeedLoader::Load(const QByteArray &body)
{
    m_totals = StageTotals();
    m_seen.clear();
    m_refusedInARow = 0;
    m_batch.clear();
    m_stagedRows.clear();
    m_stagedByNumber.clear();
    // What a broken run left staged goes first, so that the checks find it
    // in INET and the lines it holds are passed over.
    m_store.MergeStaged(m_feed);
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

    try {
        const End end = Lines(body);
        FlushSeen();
        // The feed's lines reach their table (a cancelled feed's too).
        m_totals.merged = m_store.MergeStaged(m_feed, merging);
        return end;
    } catch (const DbError &) {
        // The connection is gone or the batch could not be committed: the
        // numbers are recorded if the database still takes them.
        m_batch.clear();
        m_store.Rollback();
        FlushSeen();
        throw;
    }
}

FeedLoader::End FeedLoader::Lines(const QByteArray &body)
{
    // The time of each line, without asking the system clock (and its time
    // zone) every time.
    const QDateTime start = clock ? QDateTime() : Now();
    QElapsedTimer sinceStart;
    sinceStart.start();
    const int slotCount = SlotCount(m_feed);
    LineReader reader(body);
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
                        return End::Cancelled;
                    }
                    m_totals.anyStored = true;
                    if (m_feed == Feed::Inf1 && ad.f == QLatin1String("1"))
                        ++m_totals.photos;
                    if (m_feed == Feed::Inf4 || m_feed == Feed::Inf3)
                        ++m_totals.receiptRows;
                    if (lineByLine)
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
            if (m_seen.size() >= kSeenBuffer)
                FlushSeen();
        }
        if (lineDone)
            lineDone(lineNo);
    }
    CommitBatch();
    return End::Done;
}

void FeedLoader::CommitBatch()
{
    FlushBatch();
    m_store.Commit();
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

void FeedLoader::FlushSeen()
{
    if (m_seen.isEmpty())
        return;
    const QStringList numbers = std::exchange(m_seen, QStringList());
    try {
        m_store.AddSeenPhones(numbers);
        m_store.Commit();
    } catch (const DbError &e) {
        qWarning() << "seen numbers not recorded:" << e.text();
        m_store.Rollback();
    }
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

void FeedLoader::AddStaged(const AdLine &ad)
{
    if (m_feed != Feed::Inf1)
        return;
    m_stagedRows.append({KeyText(ad.tel[0]), KeyText(ad.tel[1]), KeyText(ad.pl), ad.pr, ad.ar, ClockOf(ad.dateinp)});
    const AdStore::NumberRow &r = m_stagedRows.last();
    const int at = int(m_stagedRows.size()) - 1;
    if (!r.tel1.isEmpty())
        m_stagedByNumber[r.tel1].append(at);
    if (!r.tel2.isEmpty() && r.tel2 != r.tel1)
        m_stagedByNumber[r.tel2].append(at);
}

int FeedLoader::StagedAds(const AdLine &ad, const AdStore::Plan &plan) const
{
    if (plan.insert != 2)
        return 0;
    const qint64 since = ClockOf(plan.countSince);
    const QString pl = KeyText(ad.pl);
    int ads = 0;
    for (int at : m_stagedByNumber.value(KeyText(ad.tel[0]))) {
        const AdStore::NumberRow &r = m_stagedRows[at];
        if (r.placed >= since && r.pl == pl && (plan.count == AdStore::CountKind::Sale ? r.pr == 1 : r.ar == 1))
            ++ads;
    }
    return ads;
}

bool FeedLoader::StagedRecent(const AdLine &ad) const
{
    const qint64 since = ClockOf(m_oldSince);
    for (const QString &t : ad.tel)
        if (!t.isEmpty())
            for (int at : m_stagedByNumber.value(KeyText(t)))
                if (m_stagedRows[at].placed >= since)
                    return true;
    return false;
}

void FeedLoader::Store(const AdLine &ad, int lineNo)
{
    AdStore::Plan plan = PlanOf(ad);
    plan.stagedAds = StagedAds(ad, plan);
    plan.stagedOld = HasOldCheck(m_feed) && StagedRecent(ad) ? 1 : 0;
    try {
        const AdStore::Outcome out = m_store.StoreLine(m_feed, ad, plan);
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
    QDateTime since = m_oldSince;
    if (m_feed == Feed::Inf1) {
        if (m_settings.c7 > 0)
            since = qMin(since, m_saleSince);
        if (m_settings.c8 > 0)
            since = qMin(since, m_rentSince);
    }
    QList<AdStore::NumberRow> rows;
    if (!wanted.isEmpty())
        rows = m_store.RowsOfNumbers(QStringList(wanted.begin(), wanted.end()), since);
    QHash<QString, QList<int>> byNumber;
    auto index = [&](int at) {
        const AdStore::NumberRow &r = rows[at];
        if (!r.tel1.isEmpty())
            byNumber[r.tel1].append(at);
        if (!r.tel2.isEmpty() && r.tel2 != r.tel1)
            byNumber[r.tel2].append(at);
    };
    // The lines this run staged before are not in INET yet.
    for (const QString &t : std::as_const(wanted))
        for (int at : m_stagedByNumber.value(t)) {
            const AdStore::NumberRow &r = m_stagedRows[at];
            // Listed once even when both its numbers are wanted.
            if (r.tel1 == t || !wanted.contains(r.tel1))
                rows.append(r);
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

    // Several lines a statement. A statement the database refuses stores
    // none of its lines: from there on the lines go one by one, each with
    // its own checks, so that only the refused one is left out.
    for (qsizetype from = 0; from < batch.size(); from += AdStore::kLinesPerStatement) {
        const qsizetype to = qMin(batch.size(), from + AdStore::kLinesPerStatement);
        QList<const AdLine *> lines;
        QList<int> olds;
        for (qsizetype i = from; i < to; ++i)
            if (batch[i].store) {
                lines.append(&batch[i].ad);
                olds.append(batch[i].old);
            }
        try {
            if (!lines.isEmpty())
                m_totals.inserted += m_store.StoreLines(m_feed, lines, olds);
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
