#pragma once
// Storing the advertisement feeds: the download's statements on its own
// connection (AdStore) and the handling of one feed reply line by line
// (FeedLoader). The window drives them; the tests and the benchmark use
// them the same way.
//
// The lines of a feed are committed every 1000 into the staging table
// INET_STAGE_BATCH, the batch as one row holding its lines in a compressed
// blob, and moved into their table in one transaction when the feed ends
// (MergeStaged). A commit of a batch thus writes the few pages of its blob
// instead of every index page its numbers touch, the move writes each index
// page once for the whole feed, and removing a batch's row costs next to
// nothing. A kill loses at most the lines since the last commit; what a
// broken run staged is moved when the program next starts and before the
// next download.
#include "listings/adfeed.h"
#include "platform/fbstatement.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QHash>
#include <QSet>
#include <QString>
#include <deque>
#include <utility>
#include <vector>
#include <functional>
#include <memory>

namespace adfeed {

// A wall-clock time as a plain number of milliseconds, whatever the time
// spec of the value (the database keeps wall-clock times).
qint64 ClockOf(const QDateTime &t);
// A text as the database compares it: trailing blanks do not count.
QString KeyText(QString s);

// The download's statements, prepared once on the connection given (the
// download's own, a clone of the shared one) and kept prepared across the
// commits of its batches; they run in the store's own transaction on that
// connection. All of them throw DbError.
class AdStore {
public:
    explicit AdStore(const QSqlDatabase &db);
    ~AdStore();
    AdStore(const AdStore &) = delete;
    AdStore &operator=(const AdStore &) = delete;

    // Starts the transaction when none is active, not one whose number is
    // in the group of avoidTransaction's (see kTransactionGroups).
    void Begin();
    std::function<qint64()> avoidTransaction;
    static constexpr int kTransactionGroups = 32;
    // The number of the current transaction (started when none is).
    qint64 NumberOfTransaction();
    // How many ids the batches take from the sequence at once from now on
    // (the lines of the feed being read; 0: as many as a batch needs); the
    // ids left of the block taken before stay unused.
    void SetIdBlock(qint64 ids)
    {
        m_idBlock = qMax<qint64>(ids, 0);
        m_idsLeft = 0;
    }
    // Commits the transaction when one is active, with the lines staged in
    // it (StoreLine, StoreLines) written first as one batch.
    void Commit();
    // The lines staged since the last commit are dropped.
    void Rollback();
    bool Active() const { return m_tr.active(); }
    bool Connected() const { return m_db.isOpen(); }
    const QSqlDatabase &Database() const { return m_db; }

    // Seen numbers dated up to upTo are deleted.
    void PruneSeenPhones(const QDateTime &upTo);
    // Keeps the numbers seen in the feed's lines for the batch written with
    // the next commit; they are recorded as seen in the transaction that
    // moves the batch, together with its lines.
    void StageSeen(Feed feed, const QStringList &numbers);
    static constexpr int kSeenPerStatement = 50;

    // The highest record id of the feed stored by an earlier version of
    // the program whose receipt was not sent; empty when none.
    QString ReadMark(Feed feed);
    // The record ids of the lines of the feed stored (or staged) since its
    // last receipt.
    QSet<QString> DoneIds(Feed feed);
    // The feed's receipt went out: the service sends none of those lines
    // again. Commits.
    void ClearMark(Feed feed);

    // Moves the feed's staged lines into its table, in a snapshot
    // transaction of its own that it commits (an open transaction is
    // committed first); progress hears every 500 rows moved. A line its
    // table refuses is left out and told to refused with its line number.
    // Returns how many rows moved. Throws DbError; the lines then stay
    // staged. stop, asked before every batch, ends the move early: what was
    // moved is committed, the other batches stay staged.
    int MergeStaged(Feed feed, const std::function<void(int moved)> &progress = {},
                    const std::function<void(int lineNo)> &refused = {}, const std::function<bool()> &stop = {});
    // Called inside every merge's transaction before it commits (tests
    // interrupt the merge there, a killed process among them).
    static inline std::function<void()> BeforeMergeCommit;
    // Whether lines of the feed wait in the staging table.
    bool HasStaged(Feed feed);

    // A batch of staged lines as it was written (the blob of its row).
    struct WrittenBatch {
        Feed feed = Feed::Inf1;
        qint64 firstId = 0;
        QByteArray data;
    };
    // The batches written by the commits since the last call, in order.
    QList<WrittenBatch> TakeCommitted();
    // A merge of batches one by one as they are committed (StageMerger):
    // starts its read-committed transaction (an open one is committed
    // first); MoveBatch then moves one batch's lines into the feed's table
    // and removes its row, in that transaction; Commit ends it.
    // WriteMergedSeen records the seen numbers of the batches moved, in the
    // order of the numbers, before the merge commits.
    void BeginMerge();
    int MoveBatch(Feed feed, qint64 firstId, const QByteArray &data,
                  const std::function<void(int lineNo)> &refused = {});
    void WriteMergedSeen();

    // How one advertisement line is stored (StoreLine).
    enum class CountKind { None, Sale, Rent };
    struct Plan {
        // OLD: whether a number of the line is TEL1 or TEL2 of a private
        // advertisement placed since oldSince (feeds with the check).
        QDateTime oldSince;
        // 0: not stored; 1: stored; 2: stored while fewer than countLimit
        // private advertisements of its type (PL) carry its first number
        // as TEL1 or TEL2, placed since countSince, for sale (PR = 1) or
        // for rent (AR = 1) as count says.
        int insert = 1;
        CountKind count = CountKind::None;
        QDateTime countSince;
        int countLimit = 0;
        // What the lines staged by this run add to the look-ups (they are
        // not in INET yet): the count's rows and whether a number is recent.
        int stagedAds = 0;
        int stagedOld = 0;
    };
    struct Outcome {
        int old = 0;         // the OLD the row got
        int ads = 0;         // the count, when one was made
        qint64 newId = 0;    // the new row's id; 0 when not stored
    };
    // The look-ups of one line in one statement on the server; the line is
    // staged when they say so (written with the next commit). Throws
    // DbError for a line its table would refuse (a value too wide).
    Outcome StoreLine(Feed feed, const AdLine &ad, const Plan &plan, int lineNo = 0);

    // A private advertisement (INET) as the checks of a batch see it: its
    // first two numbers, type, sale and rent flags and its time (a
    // wall-clock value in milliseconds, see ClockOf).
    struct NumberRow {
        QString tel1, tel2, pl;
        int pr = 0, ar = 0;
        qint64 placed = 0;
    };
    // The private advertisements placed since `since` that carry any of the
    // numbers as TEL1 or TEL2, kNumbersPerStatement numbers a statement.
    QList<NumberRow> RowsOfNumbers(const QStringList &numbers, const QDateTime &since);
    static constexpr int kNumbersPerStatement = 50;
    // Every private advertisement placed since `since`, in no order, each
    // given to row; false (having stopped) when there are more than limit.
    bool RowsSince(const QDateTime &since, qsizetype limit, const std::function<void(const NumberRow &)> &row);
    // Stages the lines (written with the next commit), each with its OLD
    // (feeds with the check) and its line number. Returns how many were
    // staged. Throws DbError when one of them would be refused (a value too
    // wide for its table): none of them is staged then.
    int StoreLines(Feed feed, const QList<const AdLine *> &lines, const QList<int> &old, const QList<int> &lineNos);
    static constexpr int kLinesPerStatement = 4;

    // A staged line as its batch keeps it: the values of the feed's insert
    // procedure (ProcedureArgs order, those with a type), its OLD.
    struct StagedLine {
        qint64 id = 0;
        int lineNo = 0;
        QString recId;
        int old = 0;
        QVariantList values;
    };
    // seen: the numbers the batch's lines brought (stored or held back).
    static QByteArray EncodeBatch(Feed feed, const QList<StagedLine> &lines, const QStringList &seen = {});
    // False for data that is not a batch of this program (damaged). A batch
    // an earlier version wrote holds no numbers.
    static bool DecodeBatch(const QByteArray &data, Feed &feed, QList<StagedLine> &lines,
                            QStringList *seen = nullptr);
    // The record ids of a merged batch as FEED_DONE keeps them.
    static QByteArray EncodeIds(const QStringList &ids);
    static QStringList DecodeIds(const QByteArray &data);
    // The column of a value in StagedLine::values ("TEL1", "LINK" ...), -1
    // when the feed has none.
    static int ValueColumn(Feed feed, const char *name);

private:
    struct Statement {
        fbsql::Statement q;
        QString sql;
    };
    // The statement, prepared the first time it is used, in the current
    // transaction (started when none is active).
    fbsql::Statement &Use(Statement &st);
    static NumberRow NumberRowOf(const fbsql::Statement &q);
    // Commits what is open and starts a writing transaction that does not
    // wait for locks: read committed, or a snapshot.
    void StartWriting(bool readCommitted);
    void Run(Statement &st, const QVariantList &values);
    // Records the numbers as seen now, in their order. Numbers that cannot
    // be recorded are passed over.
    void AddSeenPhones(QStringList numbers);
    // Writes the lines staged in the transaction as one batch.
    void WritePending();
    // Keeps a line for the batch; id 0: given when the batch is written.
    void StageLine(Feed feed, const AdLine &ad, qint64 id, int old, int lineNo);
    // The same with the values of its table's insert (ProcedureArgs, those
    // with a type) already taken from the line.
    void StageValues(Feed feed, const AdLine &ad, QVariantList values, qint64 id, int old, int lineNo);
    // Moves the lines of one batch (in the merge's transaction); returns
    // how many moved, their record ids added to done.
    int MoveLines(Feed feed, const QList<StagedLine> &lines, QStringList &done,
                  const std::function<void(int lineNo)> &refused);
    void AddDone(Feed feed, const QStringList &ids);

    QSqlDatabase m_db;
    fbsql::Transaction m_tr;
    Statement m_prune, m_seen, m_mark, m_readMark, m_done, m_clearDone, m_staged, m_batches, m_dropBatch,
        m_addDone, m_ids, m_stage;
    Statement m_line[4];
    Statement m_move[4];
    Statement m_numbers, m_since, m_number;
    Feed m_pendingFeed = Feed::Inf1;
    QList<StagedLine> m_pending;   // staged in the transaction, not yet written
    QStringList m_pendingSeen;     // their seen numbers
    QByteArray m_mergeSeen;        // the seen numbers of the batches this merge moved, a line each
    qint64 m_idBlock = 0, m_nextId = 0, m_idsLeft = 0;   // the block of ids being used
    QList<WrittenBatch> m_written;     // written in the transaction
    QList<WrittenBatch> m_committed;   // written and committed, not yet taken
};

// Moves the batches of a feed into its table while the download goes on:
// on a connection and a thread of its own, each batch as soon as the
// download's connection has committed it, all of them in one transaction
// that is committed when the feed ends (Finish). Until then the moved rows
// are seen by nobody and the batches stay in the staging table for every
// other transaction, so a kill or a failure leaves exactly what the
// download committed, staged, to be moved by the next merge.
class StageMerger {
public:
    // source: the download's connection (its parameters are copied).
    StageMerger(const QSqlDatabase &source, Feed feed);
    // Rolls back what was moved unless Finish committed it.
    ~StageMerger();
    StageMerger(const StageMerger &) = delete;
    StageMerger &operator=(const StageMerger &) = delete;

    // Queues a batch; waits while kWaiting batches wait already.
    void Add(const AdStore::WrittenBatch &batch);
    static constexpr int kWaiting = 4;
    // The number of the merge's transaction; 0 until it has started.
    qint64 Transaction() const;
    // Waits until every batch given is moved (progress hears how many
    // lines moved, on the calling thread, every few dozen milliseconds),
    // then commits; the lines the table refused are told to refused.
    // Returns how many rows moved. Throws DbError when the merge failed
    // (nothing it moved is kept then).
    int Finish(const std::function<void(int moved)> &progress, const std::function<void(int lineNo)> &refused);

private:
    struct Shared;
    std::shared_ptr<Shared> d;
};

// What one feed reply brought.
struct StageTotals {
    int lines = 0;           // lines of the reply handled
    bool complete = false;   // the batch marker was met
    int inserted = 0;        // rows stored
    int photos = 0;          // inf_1 lines with photographs
    int dupSale = 0;         // inf_1 lines held back by constant 7
    int dupRent = 0;         // ... by constant 8
    int receiptRows = 0;     // inf_4 and inf_3 lines that reached the insert
    int skipped = 0;         // advertisement lines that could not be stored
    bool anyStored = false;  // some advertisement line was fit to store
    QString lastId;          // the last record id met (digits), empty when none
    QString lastDate;        // the date of the line that carried it
    int already = 0;         // lines passed over: stored by an earlier run
    int merged = 0;          // rows moved from the staging table when the feed ended
    int disorderLine = 0;    // the line whose id fell below its predecessor's; 0: none
};

// Handles the lines of one feed reply: cleaning, splitting, the numbers,
// OLD, the insert (with the duplicate control on inf_1), a commit every
// kBatch lines and at the end, and the seen numbers.
class FeedLoader {
public:
    static constexpr int kBatch = 1000;
    // So many lines in a row that the database refuses are no longer bad
    // lines but a database in trouble: the feed stops there.
    static constexpr int kRefusedInARow = 50;
    enum class End { Done, Cancelled };

    FeedLoader(Feed feed, AdStore &store, const FeedSettings &settings);
    ~FeedLoader();
    FeedLoader(const FeedLoader &) = delete;
    FeedLoader &operator=(const FeedLoader &) = delete;

    // Tested before each advertisement line is stored; when it says so the
    // loader commits what it stored and stops.
    std::function<bool()> cancelled;
    // After each line, with the number of lines handled.
    std::function<void(int lines)> lineDone;
    // While the feed's lines move into their table, with how many moved.
    std::function<void(int moved)> merging;
    // An advertisement line that is not stored, with its number and why.
    std::function<void(int lineNo, const QString &why)> skipped;
    // A record id fell below the one before it (passing over lines stored
    // by an earlier run ends there).
    std::function<void(int lineNo)> disorder;
    // Each line checked and stored by a statement of its own, as the
    // batch's lines are when the database refuses one of them; the
    // reference that the batch checks are measured and tested against.
    bool lineByLine = false;
    // From this many lines on, the loader reads the advertisements the
    // checks look at once, when the feed starts, if they are at most
    // kKnownPerLine a line (each line is then checked in memory); a smaller
    // feed looks its numbers up line by line or a batch at a time.
    int knownFrom = 5000;
    static constexpr int kKnownPerLine = 5;
    // The time of the download; the clock by default.
    std::function<QDateTime()> clock;

    // Throws DbError when a commit fails or the database is lost (the rows
    // since the last commit are then not stored; those committed stay
    // staged until the next merge).
    End Load(const QByteArray &body);
    // The same for the rest of a device (a reply kept in a file), read a
    // piece at a time; lines: how many it holds (CountLines).
    End Load(QIODevice &body, int lines);
    const StageTotals &totals() const { return m_totals; }

private:
    End Load(LineReader &reader, int lines);
    End Lines(LineReader &reader);
    // A line stored on its own, its checks made by the statement.
    void Store(const AdLine &ad, int lineNo);
    AdStore::Plan PlanOf(const AdLine &ad) const;
    // The earliest time a check of the feed looks back to.
    QDateTime CheckSince() const;
    // Checks and stores the lines gathered since the last commit: the
    // numbers' advertisements read for the whole batch at once, each line
    // then decided in its order as if the ones before it were stored.
    void FlushBatch();
    // Commits the staged batch.
    void CommitBatch();
    // Whether a line of this record id was stored by an earlier run (and
    // follows the mark while the ids rise).
    bool StoredBefore(const QString &id, int lineNo);
    // The local wall-clock time as a plain UTC value (no time-zone work in
    // the values derived from it), or the clock's time.
    QDateTime Now() const;

    Feed m_feed;
    AdStore &m_store;
    FeedSettings m_settings;
    StageTotals m_totals;
    // The numbers of the lines since the last commit, committed with them.
    QStringList m_seen;
    int m_refusedInARow = 0;
    struct Pending {
        AdLine ad;
        int lineNo = 0;
        AdStore::Plan plan;
        bool store = false;
        int old = 0;
    };
    QList<Pending> m_batch;
    // Moves the committed batches while the lines go on, once the feed has
    // passed its first batch (a shorter feed is moved when it ends).
    std::unique_ptr<StageMerger> m_merger;
    void HandOver(bool start);
    void DropMerger();
    // The private advertisements this run has staged, as the checks see
    // them (they reach INET when the feed ends).
    // Held compactly, a feed stages hundreds of thousands of them: each
    // number as a 64-bit key (NumberKey), the type as an index into
    // m_stagedTypes, and for each number its rows chained from the last.
    struct StagedRow {
        quint64 tel1 = 0, tel2 = 0;   // 0: none
        qint64 placed = 0;
        int prev1 = -1, prev2 = -1;   // the row staged before with tel1, tel2
        int pl = 0;
        qint8 pr = 0, ar = 0;
    };
    // Rows chained by number: for each number its rows from the last.
    struct Chains {
        std::deque<StagedRow> rows;   // grows without copying
        QHash<quint64, int> last;   // a number's last row
        void add(StagedRow r);
    };
    Chains m_staged;
    // The private advertisements of INET the checks look at, read once
    // when a large feed starts (ReadKnown); m_useKnown tells. Every time
    // the checks compare with is a midnight, so a row keeps its day only;
    // each number with its rows in number order, for a binary search.
    struct KnownRow {
        quint64 tel1 = 0, tel2 = 0;   // 0: none
        qint32 day = 0;               // the day placed, as ClockOf / kDayMs
        qint16 pl = 0;
        qint8 pr = 0, ar = 0;
    };
#pragma pack(push, 4)
    struct KeyAt {
        quint64 key;
        qint32 at;
    };
#pragma pack(pop)
    struct Known {
        std::deque<KnownRow> rows;
        std::vector<KeyAt> sorted;
        void sort();
        template <class F>
        void each(quint64 key, F f) const;
    };
    static constexpr qint64 kDayMs = 86400000;
    Known m_known;
    bool m_useKnown = false;
    bool ReadKnown(const QDateTime &since, qsizetype limit);
    int TypeIndex(const QString &pl);
    template <class F>
    static void ForRows(const Chains &c, quint64 key, F f);
    QStringList m_stagedTypes;
    QHash<QString, quint64> m_otherNumbers;   // numbers that are not all digits
    QStringList m_otherTexts;
    // A number (as KeyText gives it) as a key: its digits behind a leading
    // 1 when it is at most 18 digits, any other text numbered as it first
    // comes (the high bit set). add false: 0 for a text never met.
    quint64 NumberKey(const QString &t, bool add);
    quint64 NumberKey(const QString &t) const;
    QString NumberText(quint64 key) const;
    AdStore::NumberRow RowOf(const StagedRow &r) const;
    // Calls f with each staged row carrying the number.
    template <class F>
    void ForStaged(quint64 key, F f) const;
    void AddStaged(const AdLine &ad);
    // The staged rows' share of a line's look-ups.
    int StagedAds(const AdLine &ad, const AdStore::Plan &plan) const;
    bool StagedRecent(const AdLine &ad) const;
    QSet<QString> m_done;    // record ids stored since the last receipt
    QString m_resumeAfter;   // the mark of an earlier version; empty: none
    bool m_passing = false;  // still passing over stored lines
    QString m_previousId;
    QDateTime m_oldSince, m_saleSince, m_rentSince;
};

} // namespace adfeed
