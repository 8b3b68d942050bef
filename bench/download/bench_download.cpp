// bench_download: the morning download at full size.
//
//   bench_download [--lines N] [--rows N] [--repeat N] [--rebuild] [--no-results]
//                  [--cache PAGES] [--old OTHER_BENCH_DOWNLOAD [--old-source DIR]]
//   bench_download --index-costs | --compare-checks [--lines N] [--repeat N] [--cache PAGES]
//
// Builds (once, then keeps beside the program) a database holding --rows
// private advertisements (default 1,000,000): a year of dates, 20,000
// intermediaries in POSREDNIK with many advertisements each, private owners
// with one or two, three months of seen numbers. The fake service then
// hands out --lines inf_1 lines (default 100,000; a fifth of them under an
// intermediary's number) and the download window runs exactly as the agent
// runs it, with the duplicate control on (constants 7 and 8 = 3), in a
// process of its own. The same rows are also inserted straight through
// INET_I (one transaction, one prepared statement) for comparison. Both run
// in paired rounds into fresh copies of an empty database and of the large
// one; --old interleaves another build's download (its bench_download) into
// fresh copies of a large database of that build's own schema: made by the
// db/ scripts of its source tree (DIR, by default the git worktree its
// program lies in) and filled with the same rows. --cache records that page
// cache in every copy.
// --index-costs: the one-transaction insert (the merge's work) without
// each index of INET in turn;
// --compare-checks: the batch checks against line-by-line ones. The
// figures are printed and written to bench/download/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/pagecache.h"
#include "app/phonemask.h"
#include "app/service.h"
#include "platform/mallocarenas.h"
#include "listings/adfeed.h"
#include "listings/adstore.h"
#include "listings/downloadinfo.h"
#include "support/fake_service.h"
#include "support/sample_data.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <algorithm>
#include <limits>
#include <cstdio>

namespace {

const QString kBenchDir = QStringLiteral(VELMORA_BENCH_DIR);
constexpr int kIntermediaries = 20000;
constexpr quint32 kSeed = 20240601;

void Say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

[[noreturn]] void Fail(const QString &text)
{
    std::fprintf(stderr, "bench_download: %s\n", text.toUtf8().constData());
    std::exit(1);
}

QString Digits(QRandomGenerator &rng)
{
    static const char *const ops[] = {"50", "63", "66", "67", "68", "73", "93", "95", "96", "97", "98", "99"};
    return QStringLiteral("0") + QLatin1String(ops[rng.bounded(12u)])
           + QString::number(1000000 + int(rng.bounded(9000000u)));
}

// The intermediaries' numbers, the same in every run.
QStringList Intermediaries()
{
    QRandomGenerator rng(kSeed);
    QStringList out;
    QSet<QString> seen;
    while (out.size() < kIntermediaries) {
        const QString t = Digits(rng);
        if (!seen.contains(t)) {
            seen.insert(t);
            out << t;
        }
    }
    return out;
}

void Sql(QSqlQuery &q, const QString &text, const QVariantList &values = {})
{
    try {
        Exec(q, text, values);
    } catch (const DbError &e) {
        Fail(text + QStringLiteral(": ") + e.text());
    }
}

// The indexes of the tables (names from the system tables), those that
// back a key among them when withKeys.
QStringList Indexes(const QStringList &tables, bool withKeys)
{
    QStringList out;
    QSqlQuery q(dm1->inData);
    for (const QString &t : tables) {
        Sql(q,
            QStringLiteral("select trim(i.RDB$INDEX_NAME) from RDB$INDICES i where i.RDB$RELATION_NAME = ? and "
                           "(? = 1 or not exists (select 1 from RDB$RELATION_CONSTRAINTS c where c.RDB$INDEX_NAME = "
                           "i.RDB$INDEX_NAME)) order by 1"),
            {t, withKeys ? 1 : 0});
        while (q.next())
            out << q.value(0).toString();
    }
    return out;
}

// The empty database of the schema in sourceDir/db (this tree's, or for
// --old the other commit's worktree), built by its own db/build.sh into
// folder and kept there until a script of that folder changes.
QString EmptyDatabase(const QString &sourceDir, const QString &folder)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/empty.fdb");
    QDateTime newest;
    for (const QFileInfo &fi : QDir(sourceDir + QStringLiteral("/db")).entryInfoList({QStringLiteral("*.sql"), QStringLiteral("*.sh")}))
        newest = qMax(newest, fi.lastModified());
    if (!QFile::exists(path) || QFileInfo(path).lastModified() < newest) {
        Say(QStringLiteral("building the empty database of %1/db ...").arg(sourceDir));
        if (!bench::emptyDatabase(path, false, sourceDir))
            Fail(sourceDir + QStringLiteral("/db/build.sh failed"));
    }
    return path;
}

void SetConstants(int c7, int c8)
{
    QSqlQuery q(dm1->inData);
    Sql(q, QStringLiteral("delete from CONST"));
    const QList<QPair<int, QString>> rows = {{7, QString::number(c7)}, {8, QString::number(c8)},
                                             {9, QStringLiteral("32")}, {10, QStringLiteral("8")},
                                             {16, QStringLiteral("100")}, {17, QStringLiteral("60")}};
    for (const auto &r : rows)
        Sql(q, QStringLiteral("insert into CONST (ID, N, ZN) values (?, ?, ?)"),
            {r.first, QStringLiteral("константа"), r.second});
}

// The large database: rows advertisements over the last year, in a copy of
// empty (this build's schema, or the other build's for --old: the same rows
// either way), beside it.
QString LargeDatabase(const QString &empty, int rows, bool rebuild)
{
    const QString path = QFileInfo(empty).absolutePath() + QStringLiteral("/inet_%1.fdb").arg(rows);
    if (!rebuild && QFile::exists(path) && QFileInfo(path).lastModified() >= QFileInfo(empty).lastModified())
        return path;

    Say(QStringLiteral("building the database of %L1 advertisements in a copy of %2 (kept for later runs) ...")
            .arg(rows)
            .arg(empty));
    QElapsedTimer clock;
    clock.start();
    // The page cache the empty database records (its build's own choice):
    // this build's connection records its own on a database that records
    // none, so it is put back when the rows are in.
    const int recordedCache = pagecache::Recorded(empty, QStringLiteral("SYSDBA"), dm1->Password);
    if (recordedCache < 0)
        Fail(QStringLiteral("cannot open ") + empty);
    const QString work = path + QStringLiteral(".build");
    QFile::remove(work);
    if (!QFile::copy(empty, work))
        Fail(QStringLiteral("cannot copy ") + empty);
    QFile::setPermissions(work, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    dm1->Open(work);

    const QStringList brokers = Intermediaries();
    QRandomGenerator rng(kSeed + 1);
    QSqlQuery ins(dm1->inData);
    dm1->IBTransaction.StartTransaction();
    {
        QSqlQuery q(dm1->inData);
        if (!q.prepare(QStringLiteral("insert into POSREDNIK (TEL, DATEINP, KOMM) values (?, ?, '')")))
            Fail(q.lastError().text());
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString &t : brokers) {
            q.bindValue(0, t);
            q.bindValue(1, now.addDays(-int(rng.bounded(700u))));
            if (!q.exec())
                Fail(q.lastError().text());
        }
    }
    if (!ins.prepare(QStringLiteral(
            "insert into INET (ID, MSG, TEL1, TEL2, TEL3, TEL4, LINK, ISOK, DATEINP, OLD, AR, PR, RAYON, KOMNAT, "
            "ULICA, PL, CENA, S, SUCH, E1, E2, DS, VALUTA, F) values (gen_id(GEN_OBJ_ID, 1), ?, ?, ?, '', '', ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        Fail(ins.lastError().text());
    QSqlQuery seen(dm1->inData);
    if (!seen.prepare(QStringLiteral("insert into DUPLICAT (TEL, DATEINP) values (?, ?)")))
        Fail(seen.lastError().text());

    // Wall-clock values as plain UTC ones: no time-zone work for each row.
    const QDateTime now(QDate::currentDate(), QTime::currentTime(), Qt::UTC);
    const QDate today = now.date();
    adfeed::FeedSettings settings;
    QStringList cells;
    adfeed::AdLine ad;
    QString owner;
    int ownerLeft = 0;
    qint64 seenRows = 0;
    for (int i = 0; i < rows; ++i) {
        // Oldest first over the year.
        const int back = 365 - int(qint64(i) * 365 / rows);
        const QDate day = today.addDays(-back);
        const QString line = sample::FeedLine(sample::Feed::Inf1, i + 1, day, rng);
        adfeed::SplitSlots(adfeed::CleanLine(line, adfeed::Feed::Inf1), 21, cells);
        if (!adfeed::ConvertLine(adfeed::Feed::Inf1, cells, now, settings, ad).isEmpty())
            continue;
        // Half of the advertisements are the intermediaries' (a few of
        // them very busy), the rest owners' with one or two each.
        QString tel1, tel2;
        if (rng.bounded(2u) == 0) {
            const quint32 r = rng.bounded(1000u);
            const int who = r < 100 ? int(rng.bounded(200u)) : int(rng.bounded(quint32(kIntermediaries)));
            tel1 = brokers[who];
        } else {
            if (ownerLeft == 0) {
                owner = Digits(rng);
                ownerLeft = 1 + int(rng.bounded(2u));
            }
            tel1 = owner;
            --ownerLeft;
        }
        if (rng.bounded(5u) == 0)
            tel2 = Digits(rng);
        const QDateTime placed(day, QTime(int(rng.bounded(24u)), int(rng.bounded(60u))), Qt::UTC);
        const QVariantList v = {ad.msg, tel1, tel2, ad.link, int(rng.bounded(100u)) < 70 ? 0 : int(rng.bounded(14u)),
                                placed, ad.old, ad.ar, ad.pr, ad.rayon, ad.komnat, ad.ulica, ad.pl, ad.cena,
                                ad.s, ad.such, ad.e1, ad.e2, ad.ds.isValid() ? QVariant(ad.ds) : QVariant(),
                                ad.valuta, ad.f};
        for (int k = 0; k < v.size(); ++k)
            ins.bindValue(k, v[k]);
        if (!ins.exec())
            Fail(ins.lastError().text());
        // The seen numbers of the last three months.
        if (back < 90) {
            for (const QString &t : {tel1, tel2}) {
                if (t.isEmpty())
                    continue;
                seen.bindValue(0, t);
                seen.bindValue(1, placed);
                if (!seen.exec())
                    Fail(seen.lastError().text());
                ++seenRows;
            }
        }
        if ((i + 1) % 200000 == 0)
            Say(QStringLiteral("  %L1 rows, %2 s").arg(i + 1).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    }
    ins = QSqlQuery();
    seen = QSqlQuery();
    dm1->IBTransaction.Commit();
    // Index statistics as a restored database has them, for every index of
    // the tables the download reads and writes.
    for (const QString &index : Indexes({QStringLiteral("INET"), QStringLiteral("DUPLICAT"), QStringLiteral("POSREDNIK")}, true))
        dm1->ExecDDL(QStringLiteral("SET STATISTICS INDEX ") + index);
    dm1->Close();
    if (pagecache::Recorded(work, QStringLiteral("SYSDBA"), dm1->Password) != recordedCache
        && !pagecache::Record(work, QStringLiteral("SYSDBA"), dm1->Password, recordedCache))
        Fail(QStringLiteral("cannot record the page cache of ") + work);
    QFile::remove(path);
    if (!QFile::rename(work, path))
        Fail(QStringLiteral("cannot move ") + work);
    Say(QStringLiteral("  built in %1 s: %L2 advertisements, %L3 seen numbers, file %L4 MB")
            .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
            .arg(rows)
            .arg(seenRows)
            .arg(QFileInfo(path).size() / (1024 * 1024)));
    return path;
}

// The feed: the sample generator's lines, every fifth under the number of
// an intermediary (so the duplicate control has something to find).
QByteArray Feed(int lines)
{
    const QString text = sample::FeedText(sample::Feed::Inf1, lines, kSeed + 2, 4810001, true);
    const QStringList brokers = Intermediaries();
    QRandomGenerator rng(kSeed + 3);
    QStringList out = svc::SplitLines(text);
    for (QString &line : out) {
        if (rng.bounded(5u) != 0)
            continue;
        QStringList f = line.split(QStringLiteral("##"));
        if (f.size() != 21)
            continue;
        f[2] = phonemask::mask(brokers[int(rng.bounded(quint32(kIntermediaries)))]);
        line = f.join(QStringLiteral("##"));
    }
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
    return enc.encode(out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// What git prints for args in folder, trimmed; empty when it fails.
QString GitOutput(const QString &folder, const QStringList &args)
{
    QProcess git;
    git.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder} + args);
    if (!git.waitForFinished(30000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return {};
    return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
}

// The page cache each fresh copy records (--cache); 0: as built.
int CachePages = 0;

QString WorkCopy(const QString &source, const QString &name)
{
    const QString path = kBenchDir + QLatin1Char('/') + name;
    QFile::remove(path);
    if (!QFile::copy(source, path))
        Fail(QStringLiteral("cannot copy ") + source);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (CachePages > 0 && !pagecache::Record(path, QStringLiteral("SYSDBA"), dm1->Password, CachePages))
        Fail(QStringLiteral("cannot record the page cache of ") + path);
    return path;
}

qint64 Count(const QString &sql)
{
    QSqlQuery q(dm1->inData);
    Sql(q, sql);
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Pages the engine has written to the database file since it opened it
// (its own counters; the database is opened afresh for each measurement).
qint64 PageWrites()
{
    QSqlQuery q(dm1->inData);
    Sql(q, QStringLiteral("select MON$PAGE_WRITES from MON$IO_STATS where MON$STAT_GROUP = 0"));
    return q.next() ? q.value(0).toLongLong() : -1;
}

qint64 PageBuffers()
{
    QSqlQuery q(dm1->inData);
    Sql(q, QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE"));
    return q.next() ? q.value(0).toLongLong() : -1;
}

struct DownloadFigures {
    double seconds = 0;
    double rate = 0;
    qint64 stored = 0;
    qint64 peakKb = 0;
    qint64 baseKb = 0;   // resident size when the download started
    qint64 pageWrites = 0;
    qint64 buffers = 0;
    QString log;
};

DownloadFigures RunDownload(const QString &database, const QString &feedFile, int lines)
{
    dm1->Open(database);
    SetConstants(3, 3);
    const qint64 before = Count(QStringLiteral("select count(*) from INET"));

    FakeService fake;
    ServerUrl = fake.url();
    // Served from its file as the socket takes it: what the process holds
    // of the feed is the program's own.
    fake.route(QStringLiteral("/inet_info/inf_1.php"), FakeReply::fromFile(feedFile));
    for (const char *p : {"/inet_info/inf_2.php", "/inet_info/inf_4.php", "/inet_info/inf_3.php"})
        fake.route(QLatin1String(p), QByteArray("1234567890\r\n"));
    fake.route(QStringLiteral("/inet_info/user_info_str.php"), sample::InfoLine());
    fake.route(QStringLiteral("/inet_info/user_msg.php"), QByteArray());
    for (const char *p : {"/inet_info/user_date_recive.php", "/inet_info/user_date_recive_sutki.php",
                          "/inet_info/user_date_recive_spros.php"})
        fake.route(QLatin1String(p), QByteArray("ok"));
    fake.route(QStringLiteral("/inet_info/utils/rn.php"), sample::Districts().join(QStringLiteral("\r\n")));
    fake.route(QStringLiteral("/inet_info/user_info_gorod.php"), sample::Region() + QLatin1Char(';') + sample::City());
    fake.route(QStringLiteral("/inet_info/user_info_street.php"), sample::Streets().join(QStringLiteral("\r\n")));

    auto *w = new TfDownloadInfo;
    fDownloadInfo = w;
    // The checks as the window makes them, unless told which.
    // Told which (--compare-checks), each line is looked up on the server:
    // a large feed would otherwise be checked in memory either way.
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_LINE_BY_LINE")) {
        w->LineByLine = qgetenv("VELMORA_BENCH_LINE_BY_LINE") == "1";
        w->KnownFrom = std::numeric_limits<int>::max();
    }
    w->show();
    QCoreApplication::processEvents();

    // The peak resident size starts again from the current one.
    const qint64 baseKb = bench::resetPeak();
    const qint64 writesBefore = PageWrites();
    QElapsedTimer clock;
    clock.start();
    w->bbReciveInetClick();
    DownloadFigures f;
    f.seconds = clock.elapsed() / 1000.0;
    // What the download removed (its staged batches, the record ids its
    // receipt let go) is swept by the next reader of those tables: read
    // them now, so that the clean-up's page writes are counted too.
    Count(QStringLiteral("select count(*) from INET_STAGE_BATCH"));
    Count(QStringLiteral("select count(*) from FEED_DONE"));
    f.pageWrites = PageWrites() - writesBefore;
    f.buffers = PageBuffers();
    f.peakKb = bench::peakKb();
    f.baseKb = baseKb;
    f.rate = lines / f.seconds;
    f.log = w->cbMsg->toPlainText();
    delete w;
    f.stored = Count(QStringLiteral("select count(*) from INET")) - before;
    if (fake.count(QStringLiteral("/inet_info/user_date_recive.php")) != 1)
        Fail(QStringLiteral("the download sent no receipt; its log:\n") + f.log);
    dm1->Close();
    return f;
}

struct RawFigures {
    double seconds = 0;
    double rate = 0;
    qint64 pageWrites = 0;
};

// batch 0: one transaction; else a commit every `batch` rows, as the
// download commits.
RawFigures RunRawInsert(const QString &database, const QByteArray &feed, int batch)
{
    // The rows, converted beforehand: only the inserts are timed.
    QList<adfeed::AdLine> rows;
    {
        adfeed::LineReader reader(feed);
        QString line;
        QStringList cells;
        adfeed::AdLine ad;
        // Wall-clock values as plain UTC ones, as the download binds them.
        const QDateTime now(QDate::currentDate(), QTime::currentTime(), Qt::UTC);
        while (reader.next(line)) {
            if (adfeed::SplitSlots(adfeed::CleanLine(line, adfeed::Feed::Inf1), 21, cells) != adfeed::SplitOutcome::Ok)
                continue;
            if (adfeed::ConvertLine(adfeed::Feed::Inf1, cells, now, adfeed::FeedSettings(), ad).isEmpty())
                rows.append(ad);
        }
    }
    dm1->Open(database);
    QSqlDatabase db = dm1->inData;
    const qint64 writesBefore = PageWrites();
    QElapsedTimer clock;
    clock.start();
    if (!db.transaction())
        Fail(db.lastError().text());
    {
        const QString sql =
            QStringLiteral("execute procedure INET_I(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        QSqlQuery q(db);
        if (!q.prepare(sql))
            Fail(q.lastError().text());
        int done = 0;
        for (const adfeed::AdLine &ad : rows) {
            const QVariantList v = {ad.msg, ad.tel[0], ad.tel[1], ad.tel[2], ad.tel[3], ad.link, ad.dateinp, ad.old,
                                    ad.ar, ad.pr, ad.rayon, ad.komnat, ad.ulica, ad.pl, ad.cena, ad.s, ad.such,
                                    ad.e1, ad.e2, ad.ds.isValid() ? QVariant(ad.ds) : QVariant(), ad.valuta, ad.f,
                                    QVariant(), QVariant()};
            for (int k = 0; k < v.size(); ++k)
                q.bindValue(k, v[k]);
            if (!q.exec())
                Fail(q.lastError().text());
            if (batch > 0 && ++done % batch == 0) {
                // The driver keeps the transaction a statement was prepared
                // in: a fresh statement for the next one.
                q = QSqlQuery(db);
                if (!db.commit() || !db.transaction())
                    Fail(db.lastError().text());
                if (!q.prepare(sql))
                    Fail(q.lastError().text());
            }
        }
    }
    if (!db.commit())
        Fail(db.lastError().text());
    RawFigures f;
    f.seconds = clock.elapsed() / 1000.0;
    f.rate = rows.size() / f.seconds;
    f.pageWrites = PageWrites() - writesBefore;
    dm1->Close();
    return f;
}

QString Rate(double r)
{
    return QLocale(QLocale::English).toString(qRound64(r));
}

} // namespace

// One download in a process of its own, so that its memory is its own and
// it starts cold, as the agent's first download of the day does:
//   bench_download --child DATABASE FEEDFILE LINES
// prints "RESULT seconds peakKb baseKb stored", then the log.
int Child(const QStringList &args)
{
    if (args.size() != 5)
        Fail(QStringLiteral("--child DATABASE FEEDFILE LINES"));
    if (!QFileInfo(args[3]).isReadable())
        Fail(QStringLiteral("cannot read ") + args[3]);
    QTemporaryDir programDir;
    ProgramPath = programDir.path() + QLatin1Char('/');
    QDir(programDir.path()).mkpath(QStringLiteral("Tmp"));
    SNUM = QStringLiteral("BENCH-0001");
    VersionText = QStringLiteral(VELMORA_VERSION);
    dm1 = new Tdm1;
    const DownloadFigures d = RunDownload(args[2], args[3], args[4].toInt());
    std::printf("RESULT %.3f %lld %lld %lld %lld %lld\n", d.seconds, d.peakKb, d.baseKb, d.stored, d.pageWrites,
                d.buffers);
    std::printf("%s\n", d.log.toUtf8().constData());
    delete dm1;
    dm1 = nullptr;
    return 0;
}

// program: this build's own, or another build's bench_download (the same
// child protocol; a build older than the page-write counter prints none).
DownloadFigures RunChild(const QString &database, const QString &feedFile, int lines,
                         const QString &program = QString(), int lineByLine = -1)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // lineByLine: 1 each line checked on its own, 0 the batch checks, -1 as
    // the window chooses.
    if (lineByLine >= 0)
        env.insert(QStringLiteral("VELMORA_BENCH_LINE_BY_LINE"), QString::number(lineByLine));
    else
        env.remove(QStringLiteral("VELMORA_BENCH_LINE_BY_LINE"));
    p.setProcessEnvironment(env);
    p.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program,
            {QStringLiteral("--child"), database, feedFile, QString::number(lines)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        Fail(QStringLiteral("the download process failed"));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = out.indexOf(QLatin1String("RESULT "));
    if (at < 0)
        Fail(QStringLiteral("no result from the download process:\n") + out);
    const qsizetype end = out.indexOf(QLatin1Char('\n'), at);
    const QStringList f = out.mid(at + 7, end - at - 7).split(QLatin1Char(' '));
    DownloadFigures d;
    d.seconds = f.value(0).toDouble();
    d.peakKb = f.value(1).toLongLong();
    d.baseKb = f.value(2).toLongLong();
    d.stored = f.value(3).toLongLong();
    d.pageWrites = f.value(4, QStringLiteral("-1")).toLongLong();
    d.buffers = f.value(5, QStringLiteral("-1")).toLongLong();
    d.rate = lines / d.seconds;
    d.log = out.mid(end + 1).trimmed();
    return d;
}

int main(int argc, char **argv)
{
    // As the program starts (the download's memory is measured as it runs there).
    mallocarenas::Limit();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English));
    if (app.arguments().value(1) == QLatin1String("--child"))
        return Child(app.arguments());
    int lines = 100000;
    int rows = 1000000;
    bool rebuild = false;
    bool writeResults = true;
    bool indexCosts = false;     // the page writes and time each index of INET adds
    bool compareChecks = false;  // the batch checks against line-by-line ones
    QString old;                 // another build's bench_download, interleaved
    QString oldSource;           // that build's source tree (its db/ makes its databases)
    int repeat = 3;              // paired rounds (at least 3); each figure their median
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--lines") && i + 1 < args.size())
            lines = args[++i].toInt();
        else if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = qMax(3, args[++i].toInt());
        else if (args[i] == QLatin1String("--cache") && i + 1 < args.size())
            CachePages = args[++i].toInt();
        else if (args[i] == QLatin1String("--old") && i + 1 < args.size())
            old = args[++i];
        else if (args[i] == QLatin1String("--old-source") && i + 1 < args.size())
            oldSource = args[++i];
        else if (args[i] == QLatin1String("--rebuild"))
            rebuild = true;
        else if (args[i] == QLatin1String("--no-results"))
            writeResults = false;
        else if (args[i] == QLatin1String("--index-costs"))
            indexCosts = true;
        else if (args[i] == QLatin1String("--compare-checks"))
            compareChecks = true;
        else
            Fail(QStringLiteral("usage: bench_download [--lines N] [--rows N] [--repeat N] [--rebuild] [--no-results] "
                                "[--cache PAGES] [--old OTHER_BENCH_DOWNLOAD [--old-source DIR]] [--index-costs] [--compare-checks]"));
    }
    if (lines < 10 || rows < 0)
        Fail(QStringLiteral("--lines must be at least 10"));
    QDir().mkpath(kBenchDir);

    QTemporaryDir programDir;
    ProgramPath = programDir.path() + QLatin1Char('/');
    QDir(programDir.path()).mkpath(QStringLiteral("Tmp"));
    SNUM = QStringLiteral("BENCH-0001");
    VersionText = QStringLiteral(VELMORA_VERSION);
    dm1 = new Tdm1;

    const QString empty = EmptyDatabase(QStringLiteral(VELMORA_SOURCE_DIR), kBenchDir);
    const QString large = LargeDatabase(empty, rows, rebuild);
    // The other build downloads into a database of its own schema, built by
    // its own db/ scripts and filled with the same rows: a copy of this
    // build's would make it write this build's indexes too.
    QString oldLarge, oldCommit;
    if (!old.isEmpty()) {
        if (!QFileInfo(old).isExecutable())
            Fail(QStringLiteral("cannot run ") + old);
        if (oldSource.isEmpty())
            oldSource = GitOutput(QFileInfo(old).absolutePath(), {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
        if (oldSource.isEmpty() || !QFileInfo::exists(oldSource + QStringLiteral("/db/build.sh")))
            Fail(QStringLiteral("the other build's source tree (its db/build.sh) is not found: give --old-source DIR"));
        oldCommit = GitOutput(oldSource, {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")});
        if (oldCommit.isEmpty())
            oldCommit = QFileInfo(oldSource).fileName();
        if (!GitOutput(oldSource, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=no"),
                                   QStringLiteral("--"), QStringLiteral("db")})
                 .isEmpty())
            oldCommit += QStringLiteral(" (its db/ changed)");
        const QString oldEmpty =
            EmptyDatabase(oldSource, kBenchDir + QStringLiteral("/schema-") + oldCommit.section(QLatin1Char(' '), 0, 0));
        oldLarge = LargeDatabase(oldEmpty, rows, rebuild);
        Say(QStringLiteral("the other build: %1, commit %2; its database %3").arg(old, oldCommit, oldLarge));
    }
    Say(QStringLiteral("feed of %L1 inf_1 lines ...").arg(lines));
    const QByteArray feed = Feed(lines);
    Say(QStringLiteral("  %L1 MB").arg(feed.size() / (1024.0 * 1024.0), 0, 'f', 1));
    const QString feedFile = kBenchDir + QStringLiteral("/feed.txt");
    {
        QFile f(feedFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(feed) != feed.size())
            Fail(QStringLiteral("cannot write ") + feedFile);
    }
    const QString work = QStringLiteral("work.fdb");
    auto per100k = [lines](double writes) {
        return QLocale(QLocale::English).toString(qRound64(writes * 100000.0 / lines));
    };
    // The machine as the round starts: its load and the disk's synchronous write.
    QList<double> syncMs;
    auto machine = [&](const QString &what) {
        const double ms = bench::syncWriteMs(kBenchDir);
        syncMs << ms;
        const QString line = QStringLiteral("%1: load %2, one synchronous 16 KB write %3 ms")
                                 .arg(what, bench::loadAverage(), QString::number(ms, 'f', 2));
        Say(line);
        return line;
    };
    auto fixed = [](double v, int digits = 2) { return QString::number(v, 'f', digits); };
    auto list = [&](const QList<double> &v) {
        QStringList out;
        for (double x : v)
            out << fixed(x);
        return out.join(QLatin1Char(' '));
    };

    if (indexCosts) {
        // The insert of the feed's rows in one transaction, as the merge at
        // the feed's end makes it, into the large database as it is and
        // without each index of INET in turn, interleaved round by round:
        // what each index costs. (The download itself cannot run without
        // the numbers' indexes: its checks would read the whole table for
        // every line.)
        dm1->Open(large);
        const QStringList indexes = Indexes({QStringLiteral("INET")}, false);
        dm1->Close();
        QStringList cases{QString()};
        cases += indexes;
        QHash<QString, QList<double>> writes, seconds;
        for (int r = 0; r < repeat; ++r) {
            machine(QStringLiteral("round %1").arg(r + 1));
            for (const QString &drop : cases) {
                const QString copy = WorkCopy(large, work);
                if (!drop.isEmpty()) {
                    dm1->Open(copy);
                    dm1->ExecDDL(QStringLiteral("DROP INDEX ") + drop);
                    dm1->Close();
                }
                const RawFigures f = RunRawInsert(copy, feed, 0);
                Say(QStringLiteral("  without %1: %2 s, %L3 page writes")
                        .arg(drop.isEmpty() ? QStringLiteral("nothing") : drop, fixed(f.seconds))
                        .arg(f.pageWrites));
                writes[drop] << double(f.pageWrites);
                seconds[drop] << f.seconds;
            }
        }
        const double allWrites = bench::median(writes[QString()]);
        const double allSeconds = bench::median(seconds[QString()]);
        Say(QStringLiteral("\n| index dropped | page writes per 100,000 lines | saved | time, s | time / with all |"));
        Say(QStringLiteral("|---|---:|---:|---:|---:|"));
        Say(QStringLiteral("| none | %1 | | %2 | 1.00 |").arg(per100k(allWrites), fixed(allSeconds)));
        for (const QString &index : indexes)
            Say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                    .arg(index, per100k(bench::median(writes[index])),
                         per100k(allWrites - bench::median(writes[index])), fixed(bench::median(seconds[index])),
                         fixed(bench::median(seconds[index]) / allSeconds)));
        QFile::remove(kBenchDir + QLatin1Char('/') + work);
        return 0;
    }

    if (compareChecks) {
        // The same download into the large database with the batch checks
        // and with each line checked by a statement of its own, alternating.
        QList<double> batch, single, ratio;
        for (int r = 0; r < repeat; ++r) {
            machine(QStringLiteral("round %1").arg(r + 1));
            const bool singleFirst = r % 2 == 1;
            DownloadFigures a, b;
            if (singleFirst)
                b = RunChild(WorkCopy(large, work), feedFile, lines, QString(), 1);
            a = RunChild(WorkCopy(large, work), feedFile, lines, QString(), 0);
            if (!singleFirst)
                b = RunChild(WorkCopy(large, work), feedFile, lines, QString(), 1);
            Say(QStringLiteral("  batch checks %1 s (%L2 page writes), line by line %3 s (%L4 page writes)")
                    .arg(fixed(a.seconds))
                    .arg(a.pageWrites)
                    .arg(fixed(b.seconds))
                    .arg(b.pageWrites));
            batch << a.seconds;
            single << b.seconds;
            ratio << b.seconds / a.seconds;
        }
        Say(QStringLiteral("median: batch %1 s, line by line %2 s; line by line / batch per round: %3 (median %4)")
                .arg(fixed(bench::median(batch)), fixed(bench::median(single)), list(ratio),
                     fixed(bench::median(ratio))));
        QFile::remove(kBenchDir + QLatin1Char('/') + work);
        return 0;
    }

    // Paired rounds: in each, the download and the plain insert of the same
    // rows in one transaction, into fresh copies of the empty and the large
    // database (and the other build's download, when given, into the large
    // one); which of the two goes first alternates. The ratios are taken
    // within each round, then their median.
    const QString loadBefore = bench::loadAverage();
    QStringList machineLines;
    QList<double> dE, dL, pE, pL, oL, rateRatio, writeRatio, slowRatio, newOld, dWritesE, dWritesL, pWritesE,
        pWritesL, dSlow, pSlow;
    qint64 peakKb = 0, peakKbOld = 0, baseKb = 0, buffers = 0, storedE = 0, storedL = 0;
    QString lastLog;
    for (int r = 0; r < repeat; ++r) {
        machineLines << machine(QStringLiteral("round %1").arg(r + 1));
        const bool insertFirst = r % 2 == 1;
        RawFigures pe, pl;
        DownloadFigures de, dl, ol;
        if (insertFirst) {
            pe = RunRawInsert(WorkCopy(empty, work), feed, 0);
            pl = RunRawInsert(WorkCopy(large, work), feed, 0);
        }
        de = RunChild(WorkCopy(empty, work), feedFile, lines);
        dl = RunChild(WorkCopy(large, work), feedFile, lines);
        if (!old.isEmpty())
            ol = RunChild(WorkCopy(oldLarge, work), feedFile, lines, old);
        if (!insertFirst) {
            pe = RunRawInsert(WorkCopy(empty, work), feed, 0);
            pl = RunRawInsert(WorkCopy(large, work), feed, 0);
        }
        Say(QStringLiteral("  empty: download %1 s (%L2 page writes), insert %3 s (%L4)")
                .arg(fixed(de.seconds))
                .arg(de.pageWrites)
                .arg(fixed(pe.seconds))
                .arg(pe.pageWrites));
        Say(QStringLiteral("  large: download %1 s (%L2 page writes), insert %3 s (%L4)%5")
                .arg(fixed(dl.seconds))
                .arg(dl.pageWrites)
                .arg(fixed(pl.seconds))
                .arg(pl.pageWrites)
                .arg(old.isEmpty() ? QString() : QStringLiteral(", other build's download %1 s").arg(fixed(ol.seconds))));
        dE << de.rate;
        dL << dl.rate;
        pE << pe.rate;
        pL << pl.rate;
        dWritesE << double(de.pageWrites);
        dWritesL << double(dl.pageWrites);
        pWritesE << double(pe.pageWrites);
        pWritesL << double(pl.pageWrites);
        rateRatio << dl.rate / pl.rate;
        writeRatio << double(dl.pageWrites) / double(pl.pageWrites);
        dSlow << de.rate / dl.rate;
        pSlow << pe.rate / pl.rate;
        slowRatio << (de.rate / dl.rate) / (pe.rate / pl.rate);
        if (!old.isEmpty()) {
            oL << ol.rate;
            newOld << dl.seconds / ol.seconds;
            peakKbOld = qMax(peakKbOld, ol.peakKb);
        }
        peakKb = qMax(peakKb, qMax(de.peakKb, dl.peakKb));
        baseKb = qMax(baseKb, dl.baseKb);
        buffers = dl.buffers;
        storedE = de.stored;
        storedL = dl.stored;
        lastLog = dl.log;
    }
    QFile::remove(kBenchDir + QLatin1Char('/') + work);
    QFile::remove(feedFile);
    auto mb = [](qint64 kb) { return QString::number(kb / 1024.0, 'f', 0); };
    const double med = bench::median(rateRatio);

    QStringList report;
    report << QStringLiteral("| | empty database | %L1 advertisements |").arg(rows)
           << QStringLiteral("|---|---|---|")
           << QStringLiteral("| download (whole run), lines/s | %1 | %2 |")
                  .arg(Rate(bench::median(dE)), Rate(bench::median(dL)))
           << QStringLiteral("| rows stored by the download | %L1 | %L2 |").arg(storedE).arg(storedL)
           << QStringLiteral("| plain INET_I insert, one transaction, rows/s | %1 | %2 |")
                  .arg(Rate(bench::median(pE)), Rate(bench::median(pL)))
           << QStringLiteral("| page writes per 100,000 lines: download | %1 | %2 |")
                  .arg(per100k(bench::median(dWritesE)), per100k(bench::median(dWritesL)))
           << QStringLiteral("| page writes per 100,000 rows: plain insert, one transaction | %1 | %2 |")
                  .arg(per100k(bench::median(pWritesE)), per100k(bench::median(pWritesL)))
           << QStringLiteral("| page cache of the database, pages | | %L1 |").arg(buffers)
           << QStringLiteral("| peak memory of the download's process (VmHWM), MB | | %1 (before the download: %2) |")
                  .arg(mb(peakKb), mb(baseKb));
    QStringList ratios;
    auto verdict = [](bool met) { return met ? QStringLiteral("met") : QStringLiteral("not met"); };
    ratios << QStringLiteral("| Figure (per round: %1 rounds) | rounds | median | goal |").arg(repeat)
           << QStringLiteral("|---|---|---|---|")
           << QStringLiteral("| download rate / one-transaction insert rate, large database | %1 | %2 | at least 0.6, %3 |")
                  .arg(list(rateRatio), fixed(med), verdict(med >= 0.6))
           << QStringLiteral("| page writes: download / one-transaction insert, large database | %1 | %2 | at most 1.5, %3 |")
                  .arg(list(writeRatio), fixed(bench::median(writeRatio)), verdict(bench::median(writeRatio) <= 1.5))
           << QStringLiteral("| slow-down empty → large: download | %1 | %2 | |").arg(list(dSlow), fixed(bench::median(dSlow)))
           << QStringLiteral("| slow-down empty → large: insert | %1 | %2 | |").arg(list(pSlow), fixed(bench::median(pSlow)))
           << QStringLiteral("| download's slow-down / insert's slow-down | %1 | %2 | at most 1.3, %3 |")
                  .arg(list(slowRatio), fixed(bench::median(slowRatio)), verdict(bench::median(slowRatio) <= 1.3))
           << QStringLiteral("| peak memory, MB | | %1 | under 150, %2 |").arg(mb(peakKb), verdict(peakKb < 150 * 1024));
    if (!old.isEmpty())
        ratios << QStringLiteral("| download time: this build / the build of commit %1, large database of each build's own schema | %2 | %3 | at most 0.6, %4 |")
                      .arg(oldCommit, list(newOld), fixed(bench::median(newOld)), verdict(bench::median(newOld) <= 0.6))
               << QStringLiteral("| the other build's download, lines/s (median) | | %1 | |").arg(Rate(bench::median(oL)))
               << QStringLiteral("| peak memory of the other build's download, MB | | %1 | |").arg(mb(peakKbOld));
    const QString conditions =
        QStringLiteral("Synchronous 16 KB write at the start of the rounds: %1 ms. Load average (1, 5, 15 minutes): %2 "
                       "at the start, %3 at the end.")
            .arg(list(syncMs), loadBefore, bench::loadAverage());

    // The headline figures for bench/run_all.sh's table.
    const double endLoad = bench::loadAverage1();
    bench::summary(QStringLiteral("download"), QStringLiteral("download rate / one-transaction insert rate, large database"),
                   fixed(med), QStringLiteral("≥ 0.6"), endLoad);
    bench::summary(QStringLiteral("download"), QStringLiteral("page writes: download / one-transaction insert, large database"),
                   fixed(bench::median(writeRatio)), QStringLiteral("1.5"), endLoad);
    bench::summary(QStringLiteral("download"), QStringLiteral("slow-down empty → large: download's / insert's"),
                   fixed(bench::median(slowRatio)), QStringLiteral("1.3"), endLoad);
    bench::summary(QStringLiteral("download"), QStringLiteral("peak memory, MB"), mb(peakKb), QStringLiteral("150"), endLoad);
    if (!old.isEmpty())
        bench::summary(QStringLiteral("download"),
                       QStringLiteral("download time / the build of commit %1's, each on its own schema").arg(oldCommit),
                       fixed(bench::median(newOld)), QStringLiteral("0.6"), endLoad);

    Say(QString());
    for (const QString &l : report)
        Say(l);
    Say(QString());
    for (const QString &l : ratios)
        Say(l);
    Say(QString());
    Say(conditions);
    Say(QStringLiteral("\nlog of the download into the large database:\n") + lastLog);

    if (writeResults) {
        QString cpu;
        QFile info(QStringLiteral("/proc/cpuinfo"));
        if (info.open(QIODevice::ReadOnly))
            for (const QByteArray &l : info.readAll().split('\n'))
                if (l.startsWith("model name")) {
                    cpu = QString::fromLatin1(l.mid(l.indexOf(':') + 1)).trimmed();
                    break;
                }
        QString notes;
        QFile notesFile(QStringLiteral(VELMORA_SOURCE_DIR "/bench/download/NOTES.md"));
        if (notesFile.open(QIODevice::ReadOnly))
            notes = QString::fromUtf8(notesFile.readAll()).trimmed() + QStringLiteral("\n\n");
        const QString md =
            QStringLiteral("# Download benchmark\n\n"
                           "`bench_download` (bench/download/): %L1 inf_1 lines from the fake service, every fifth "
                           "under an intermediary's number, duplicate control on (constants 7 and 8 = 3), through "
                           "the download window's own code, each run in a process of its own; the same rows inserted "
                           "straight through INET_I with one prepared statement in one transaction, for comparison. "
                           "%3 paired rounds: in each, both into fresh copies of the empty database and of one "
                           "holding %L2 private advertisements over a year (20,000 intermediaries, three months of "
                           "seen numbers); ratios are taken within a round, then their median. Page writes are the "
                           "engine's own counter (MON$IO_STATS). Forced writes are on.\n\n")
                .arg(lines)
                .arg(rows)
                .arg(repeat)
            + (old.isEmpty()
                   ? QString()
                   : QStringLiteral("In each round the build of commit %1 (its own bench_download, run the same way) "
                                    "downloads the same feed into a fresh copy of a large database of its own schema: "
                                    "made by that commit's db/build.sh and filled with the same %L2 rows, its page "
                                    "cache as its scripts record it (this build's database records %L3 pages).\n\n")
                         .arg(oldCommit)
                         .arg(rows)
                         .arg(buffers))
            + report.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + ratios.join(QLatin1Char('\n'))
            + QStringLiteral("\n\n") + conditions + QStringLiteral("\n\n") + notes
            + QStringLiteral("Machine: %1, %2 cores, %3; %4. Date: %5. Build: %6.\n")
                  .arg(cpu.isEmpty() ? QSysInfo::currentCpuArchitecture() : cpu)
                  .arg(QThread::idealThreadCount())
                  .arg(QSysInfo::prettyProductName())
                  .arg(QStringLiteral("Firebird embedded, Qt ") + QLatin1String(qVersion()))
                  .arg(QDate::currentDate().toString(Qt::ISODate))
                  .arg(QStringLiteral(VELMORA_BUILD_TYPE));
        QFile out(QStringLiteral(VELMORA_SOURCE_DIR "/bench/download/RESULTS.md"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(md.toUtf8());
    }
    delete dm1;
    dm1 = nullptr;
    return 0;
}
