#include "listings/adstore.h"

#include "app/dm000.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlError>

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

const char *Procedure(Feed feed)
{
    switch (feed) {
    case Feed::Inf1: return "INET_I";
    case Feed::Inf2: return "INET_BK_I";
    case Feed::Inf4: return "INET_SUTKI_I";
    case Feed::Inf3: return "SPROS_IU";
    }
    return "";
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
    QStringList inputs, call;
    for (const Arg &a : args) {
        if (a.type) {
            inputs << QStringLiteral("%1 %2 = ?").arg(QLatin1String(a.name), QLatin1String(a.type));
            call << QLatin1Char(':') + QLatin1String(a.name);
        } else {
            call << QLatin1String(a.name);
        }
    }
    const bool old = HasOldCheck(feed);
    const bool counted = feed == Feed::Inf1;
    if (old)
        inputs << QStringLiteral("OLD_SINCE TIMESTAMP = ?");
    if (counted)
        inputs << QStringLiteral("DO_INSERT SMALLINT = ?") << QStringLiteral("CNT_KIND SMALLINT = ?")
               << QStringLiteral("CNT_SINCE TIMESTAMP = ?") << QStringLiteral("CNT_LIMIT INTEGER = ?");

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
            "    INTO :IS_OLD, :ADS;\n");
    }
    if (old) {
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
    sql += QStringLiteral("EXECUTE PROCEDURE %1(%2) RETURNING_VALUES :NEW_ID;\n")
               .arg(QLatin1String(Procedure(feed)), call.join(QStringLiteral(", ")));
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

// The statement that stores `count` lines of a feed through its procedure;
// its one row says how many got a new id.
QString LinesSql(Feed feed, int count)
{
    const QList<Arg> args = ProcedureArgs(feed, AdLine());
    QStringList inputs;
    QString body;
    for (int j = 0; j < count; ++j) {
        QStringList call;
        for (const Arg &a : args) {
            if (a.type) {
                inputs << QStringLiteral("L%1_%2 %3 = ?").arg(j).arg(QLatin1String(a.name), QLatin1String(a.type));
                call << QStringLiteral(":L%1_%2").arg(j).arg(QLatin1String(a.name));
            } else if (QLatin1String(a.name) == QLatin1String(":IS_OLD")) {
                call << QStringLiteral(":L%1_OLD").arg(j);
            } else {
                call << QLatin1String(a.name);
            }
        }
        if (HasOldCheck(feed))
            inputs << QStringLiteral("L%1_OLD SMALLINT = ?").arg(j);
        body += QStringLiteral("  IF (N > %1) THEN BEGIN\n    EXECUTE PROCEDURE %2(%3) RETURNING_VALUES :NEW_ID;\n"
                               "    IF (NEW_ID > 0) THEN STORED = STORED + 1;\n  END\n")
                    .arg(j)
                    .arg(QLatin1String(Procedure(feed)), call.join(QStringLiteral(", ")));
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
    m_mark.sql = QStringLiteral("update or insert into FEED_MARK (FEED, LAST_ID) values (?, ?) matching (FEED)");
    m_readMark.sql = QStringLiteral("select LAST_ID from FEED_MARK where FEED=?");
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

namespace {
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
} // namespace

QString AdStore::ReadMark(Feed feed)
{
    Run(m_readMark, {FeedNumber(feed)});
    fbsql::Statement &q = m_readMark.q;
    const QString id = q.next() ? q.value(0).toString().trimmed() : QString();
    q.close();
    return id;
}

void AdStore::WriteMark(Feed feed, const QString &id)
{
    Run(m_mark, {FeedNumber(feed), id.isEmpty() ? QVariant() : QVariant(id)});
}

void AdStore::ClearMark(Feed feed)
{
    WriteMark(feed, QString());
    Commit();
}

AdStore::Outcome AdStore::StoreLine(Feed feed, const AdLine &ad, const Plan &plan)
{
    QVariantList values;
    for (const Arg &a : ProcedureArgs(feed, ad))
        if (a.type)
            values << a.value;
    if (HasOldCheck(feed))
        values << plan.oldSince;
    if (feed == Feed::Inf1)
        values << plan.insert << int(plan.count) << Stamp(plan.countSince) << plan.countLimit;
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
        return n + (withOld ? 1 : 0);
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
    m_resumeAfter = m_store.ReadMark(m_feed);
    m_passing = !m_resumeAfter.isEmpty();
    m_previousId.clear();
    m_highest = m_written = m_resumeAfter;
    // Times are wall-clock values as the database keeps them, held as plain
    // UTC values (see Now()).
    const QDate today = Now().date();
    m_oldSince = QDateTime(today.addMonths(-4), QTime(0, 0), Qt::UTC);
    m_saleSince = QDateTime(today.addDays(-m_settings.saleDays), QTime(0, 0), Qt::UTC);
    m_rentSince = QDateTime(today.addDays(-m_settings.rentDays), QTime(0, 0), Qt::UTC);

    try {
        const End end = Lines(body);
        FlushSeen();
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
                if (!ad.recordId.isEmpty()
                    && (m_highest.isEmpty() || CompareRecordIds(ad.recordId, m_highest) > 0))
                    m_highest = ad.recordId;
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
    if (m_highest != m_written) {
        m_store.WriteMark(m_feed, m_highest);
        m_written = m_highest;
    }
    m_store.Commit();
}

bool FeedLoader::StoredBefore(const QString &id, int lineNo)
{
    if (!m_passing || id.isEmpty())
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

void FeedLoader::Store(const AdLine &ad, int lineNo)
{
    const AdStore::Plan plan = PlanOf(ad);
    try {
        const AdStore::Outcome out = m_store.StoreLine(m_feed, ad, plan);
        if (out.newId > 0)
            ++m_totals.inserted;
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
        for (qsizetype i = from; i < to; ++i)
            if (!batch[i].store && batch[i].plan.insert == 2)
                ++(batch[i].plan.count == AdStore::CountKind::Sale ? m_totals.dupSale : m_totals.dupRent);
    }
}

} // namespace adfeed
