#include "listings/adstore.h"

#include "app/dm000.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlError>

namespace adfeed {

namespace {

QString ErrorText(const QSqlError &e)
{
    return DbErrorMessage(e);   // conflicts and a lost connection in Russian
}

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

} // namespace

AdStore::AdStore(const QSqlDatabase &db) : m_db(db)
{
    m_prune.sql = QStringLiteral("delete from DUPLICAT where DATEINP<=?");
    m_mark.sql = QStringLiteral("update or insert into FEED_MARK (FEED, LAST_ID) values (?, ?) matching (FEED)");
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
    for (Feed f : {Feed::Inf1, Feed::Inf2, Feed::Inf4, Feed::Inf3})
        m_line[int(f)].sql = LineSql(f);
}

AdStore::~AdStore()
{
    m_prune.q = QSqlQuery();
    m_seen.q = QSqlQuery();
    m_mark.q = QSqlQuery();
    for (Statement &st : m_line)
        st.q = QSqlQuery();
}

void AdStore::Begin()
{
    if (m_active)
        return;
    if (!m_db.transaction())
        throw DbError(ErrorText(m_db.lastError()));
    m_active = true;
    ++m_generation;
}

void AdStore::Commit()
{
    if (!m_active)
        return;
    m_active = false;
    ++m_generation;
    if (!m_db.commit()) {
        const QString why = ErrorText(m_db.lastError());
        m_db.rollback();
        throw DbError(why);
    }
}

void AdStore::Rollback()
{
    if (!m_active)
        return;
    m_active = false;
    ++m_generation;
    m_db.rollback();
}

QSqlQuery &AdStore::Use(Statement &st)
{
    if (!Connected())
        throw DbError(QStringLiteral("Нет соединения с базой данных"));
    Begin();
    if (st.generation != m_generation) {
        st.q = QSqlQuery(m_db);
        st.q.setForwardOnly(true);
        if (!st.q.prepare(st.sql))
            throw DbError(ErrorText(st.q.lastError()));
        st.generation = m_generation;
    }
    return st.q;
}

void AdStore::PruneSeenPhones(const QDateTime &upTo)
{
    QSqlQuery &q = Use(m_prune);
    q.bindValue(0, upTo);
    Exec(q);
}

void AdStore::AddSeenPhones(QStringList numbers)
{
    // In the order of the numbers, so that each page of the number index
    // is written once however many numbers there are.
    numbers.sort();
    for (qsizetype at = 0; at < numbers.size(); at += kSeenPerStatement) {
        try {
            QSqlQuery &q = Use(m_seen);
            for (int i = 0; i < kSeenPerStatement; ++i)
                q.bindValue(i, at + i < numbers.size() ? QVariant(numbers[at + i])
                                                       : QVariant(QMetaType::fromType<QString>()));
            Exec(q);
            q.next();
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
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    Begin();
    Exec(q, QStringLiteral("select LAST_ID from FEED_MARK where FEED=?"), {FeedNumber(feed)});
    const QString id = q.next() ? q.value(0).toString().trimmed() : QString();
    q.finish();
    return id;
}

void AdStore::WriteMark(Feed feed, const QString &id)
{
    QSqlQuery &q = Use(m_mark);
    q.bindValue(0, FeedNumber(feed));
    q.bindValue(1, id.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(id));
    Exec(q);
}

void AdStore::ClearMark(Feed feed)
{
    WriteMark(feed, QString());
    Commit();
}

AdStore::Outcome AdStore::StoreLine(Feed feed, const AdLine &ad, const Plan &plan)
{
    QSqlQuery &q = Use(m_line[int(feed)]);
    int i = 0;
    for (const Arg &a : ProcedureArgs(feed, ad))
        if (a.type)
            q.bindValue(i++, a.value);
    if (HasOldCheck(feed))
        q.bindValue(i++, plan.oldSince);
    if (feed == Feed::Inf1) {
        q.bindValue(i++, plan.insert);
        q.bindValue(i++, int(plan.count));
        q.bindValue(i++, Stamp(plan.countSince));
        q.bindValue(i++, plan.countLimit);
    }
    Exec(q);
    // The block runs when its row is fetched.
    if (!q.next())
        throw DbError(q.lastError().isValid() ? ErrorText(q.lastError()) : QStringLiteral("Нет ответа базы данных"));
    Outcome out;
    out.old = q.value(0).toInt();
    out.ads = q.value(1).toInt();
    out.newId = q.value(2).toLongLong();
    return out;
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
                    Store(ad, lineNo);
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

void FeedLoader::Store(const AdLine &ad, int lineNo)
{
    if (m_feed == Feed::Inf1 && ad.f == QLatin1String("1"))
        ++m_totals.photos;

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
    if (m_feed == Feed::Inf4 || m_feed == Feed::Inf3)
        ++m_totals.receiptRows;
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

} // namespace adfeed
