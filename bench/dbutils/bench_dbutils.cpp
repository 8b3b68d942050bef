// The database upkeep on a large database.
//
//   bench_dbutils
//
// Takes a copy of the private-ads browser's benchmark database (built by
// bench_adbrowser when it is missing), adds 200,000 seen numbers, and times:
// the free-text import of 10,000 pasted lines (paired rounds), the deletion of the seen
// numbers with fewer than 3 advertisements and the statistics page. Each is
// set beside the bare statements it needs, run alone in the same run. Prints
// the figures, the peak memory, and writes them to bench/dbutils/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/statistic.h"
#include "listings/importtxt.h"
#include "listings/utildelete.h"
#include "platform/fbstatement.h"
#include "platform/fbtransaction.h"
#include "platform/seams.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

QString joinMs(const QList<double> &v)
{
    QStringList out;
    for (double x : v)
        out << QString::number(x, 'f', 0);
    return out.join(QStringLiteral(", "));
}

// Rows added to the seen numbers before the timings start.
constexpr int kSeen = 200000;
// Lines in one paste; each timed run of the import gets a whole paste.
constexpr int kLines = 10000;

QStringList pastedLines(quint32 seed)
{
    // The same seed always gives the same lines, so a run can be repeated, and another seed gives
    // another set of numbers.
    QRandomGenerator rng(seed);
    QStringList lines;
    // Each line holds one number in the form 8(050)123-45-67 and a price from 20,000 to 319,999.
    // The fixed text alone is longer than the 20 characters an advertisement needs to be stored.
    for (int i = 0; i < kLines; ++i)
        lines << QStringLiteral("Продам %1к квартиру %2/5, ремонт, балкон, тел. 8(050)%3-%4-%5, цена %6 грн")
                     .arg(1 + rng.bounded(4))
                     .arg(1 + rng.bounded(5))
                     .arg(rng.bounded(900) + 100)
                     .arg(rng.bounded(90) + 10)
                     .arg(rng.bounded(90) + 10)
                     .arg(20000 + rng.bounded(300000));
    return lines;
}

// The import's statements without the window's code: the look-up of each
// number until one is found (in a read-only transaction, which sees what is
// committed), the procedure, each number recorded as seen, a commit after the
// first line, every 500 lines and at the end. The values are made before the
// clock starts.
struct BareLine {
    QStringList phones;   // the numbers found in the line
    QVariantList values;  // the procedure's, the old mark to be set
    bool stored = false;  // long enough to be stored
};

// Needs dm1 open, since the connection is cloned from it. Parsing and the choice of property type
// are done before the clock starts; connecting, preparing, running and closing are all inside the
// time.
double bareImport(const QStringList &lines)
{
    QList<BareLine> prepared;
    prepared.reserve(lines.size());
    const QDateTime when(QDate::currentDate(), QTime(0, 0));
    for (const QString &line : lines) {
        const TxtAdLine l = ParseTxtAdLine(line);
        BareLine b;
        for (const QString &p : l.phones)
            if (!p.isEmpty())
                b.phones << p;
        // The values stand in the order of the procedure's parameters, and the empty ones are
        // passed as empty variants. Index 7, the first of the two zeros, is the old mark, filled
        // in only once the look-up has run.
        b.values = {l.message.left(250), l.phones[0], l.phones[1], l.phones[2], l.phones[3], QString(), when, 0, 0, 1,
                    {}, {}, {}, DetectPropertyType(l.message), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        // Exactly 20 characters is still too short. Such a line is looked up below but writes
        // nothing.
        b.stored = l.message.size() > 20;
        prepared << b;
    }
    const QDateTime since = RecentPhoneSince();
    QElapsedTimer t;
    t.start();
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("bareImport"));
    {
        // Two transactions share the one connection: tr writes and is restarted at each commit,
        // while look only reads and stays open for the whole run. The enclosing block ends them
        // and the statements before the connection is closed and removed.
        fbsql::Transaction tr(db), look(db);
        fbsql::Statement sp, seen, recent;
        tr.start();
        look.start(fbtx::ReadOnlyParameters());
        sp.prepare(tr, QStringLiteral("select NEW_ID from INET_I(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        seen.prepare(tr, QString::fromLatin1(kSeenPhoneSql));
        recent.prepare(look, QString::fromLatin1(kRecentPhoneSql));
        for (int i = 0; i < prepared.size(); ++i) {
            BareLine &b = prepared[i];
            int old = 0;
            // The first number found settles the mark, so the others of the line are not looked
            // up. A line without numbers keeps 0.
            for (const QString &p : std::as_const(b.phones)) {
                recent.execute(look, {p, p, since});
                const bool found = recent.next() && recent.value(0).toLongLong() >= 1;
                recent.close();
                if (found) {
                    old = 1;
                    break;
                }
            }
            if (b.stored) {
                b.values[7] = old;
                sp.execute(tr, b.values);
                // The procedure is called through a select, so its work is done when the row is
                // fetched; without next() nothing is sure to be stored. Closing the cursor frees
                // the statement for the next line.
                sp.next();
                sp.close();
                for (const QString &p : std::as_const(b.phones))
                    seen.execute(tr, {p});
            }
            if (i % 500 == 0) {
                tr.commit();
                tr.start();
            }
        }
        tr.commit();
    }
    db.close();
    // Qt wants no handle left on a connection when it is removed, so the local one is emptied
    // first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bareImport"));
    return bench::ms(t);
}

// The window as an agent uses it: the lines pasted into it, "Продажа"
// chosen, then "Импортировать" pressed; timed from the press to the end
// (the closing message answered at once).
double windowImport(const QStringList &lines)
{
    // Each run gets a new window, so no text or result is carried over from an earlier one.
    TfImportTXT w;
    w.resize(1366, 768);
    w.show();
    w.memo1->setPlainText(lines.join(QLatin1Char('\n')));
    w.pr->setChecked(true);
    // Handles the events waiting from showing and filling the window, so that they don't fall into
    // the timed part.
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    w.SpeedButton1Click();
    const double r = bench::ms(t);
    // A differing count is only reported; the time is returned all the same. A run with this
    // message did not do the full work and is no fair match for the bare side.
    if (w.LastImport.stored != lines.size())
        std::printf("import stored %d of %d\n", w.LastImport.stored, int(lines.size()));
    return r;
}

// Counts, for each seen number, the advertisements that have it as tel1 or tel2. With 3 bound,
// numbers with 0, 1 or 2 advertisements go.
const char *kDeleteByCount = "delete from duplicat where (select count(*) from INET where\n"
                             "tel1=duplicat.tel or tel2=duplicat.tel)<?";

double bareDelete()
{
    QElapsedTimer t;
    t.start();
    dm1->IBTransaction.StartTransaction();
    QSqlQuery q(dm1->inData);
    Exec(q, QString::fromLatin1(kDeleteByCount), {3});
    // The time is taken before the rollback, which puts the rows back so that the program's own
    // deletion afterwards finds the same work to do. Neither a commit nor the rollback is part of
    // this figure.
    const double r = bench::ms(t);
    dm1->IBTransaction.Rollback();
    return r;
}

double bareStatistics()
{
    QElapsedTimer t;
    t.start();
    const QDate today = QDate::currentDate();
    const QDateTime to(today, QTime(23, 59, 59));
    const QList<QDate> starts = StatisticPeriodStarts(today);
    // Every entry ends in a where clause, if only "1=1", because the loop below appends its date
    // range with "and".
    const QStringList counts = {
        "INET where PR=1", "INET where PR=1 and PL='кв'", "INET where PR=1 and PL='дом'", "INET where PR=1 and PL='уч'",
        "INET where AR=1", "INET where AR=1 and PL='кв'", "PRODAZHA where coalesce(ARC,0)=0", "ARENDA where 1=1",
        "CLIENT where coalesce(ARC,0)=0", "RING where 1=1", "POSREDNIK where 1=1"};
    QSqlQuery q(dm1->inData);
    // Each entry is counted once over all dates and once per period. Together with the three
    // tables of the second loop, n periods make 11 + 14n statements, for example 67 for 4 periods.
    for (const QString &c : counts) {
        Exec(q, QStringLiteral("select count(*) from ") + c);
        // The count is fetched but not used; fetching it makes the statement do its work within
        // the time.
        q.next();
        for (const QDate &s : starts) {
            Exec(q, QStringLiteral("select count(*) from ") + c + QStringLiteral(" and DATEINP>=? and DATEINP<=?"),
                 {QDateTime(s, QTime(0, 0)), to});
            q.next();
        }
    }
    for (const QDate &s : starts)
        for (const char *tbl : {"INET", "PRODAZHA", "ARENDA"}) {
            Exec(q, QStringLiteral("select count(*) from %1 where date_ring>=? and date_ring<=?").arg(QString::fromLatin1(tbl)),
                 {QDateTime(s, QTime(0, 0)), to});
            q.next();
        }
    return bench::ms(t);
}

double pageStatistics()
{
    QElapsedTimer t;
    t.start();
    // The page itself is dropped, as only the time to build it matters. It is built for the
    // current day, as the bare statements are.
    BuildStatisticsPage(dm1->inData, QDate::currentDate(), QStringLiteral("bench"));
    return bench::ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QStringLiteral("--help"))) {
        std::printf("bench_dbutils [--rounds N] [--import-only]\n"
                    "  --rounds N     paired rounds of the import (default 5)\n"
                    "  --import-only  the import alone, printed, RESULTS.md left as it is\n");
        return 0;
    }
    const bool importOnly = args.contains(QStringLiteral("--import-only"));
    int rounds = 5;
    // Index 0 is the program's own name, and a --rounds at the very end has no value, so the
    // default stays. A value that is no number reads as 0 and is raised to 1 round.
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at > 0 && at + 1 < args.size())
        rounds = std::max(1, args.at(at + 1).toInt());
    // Nobody is there to answer, so every dialog that goes through the hook counts as accepted at
    // once.
    seams::setDialogHook([](QDialog *) { return int(QDialog::Accepted); });
    const QString cache = QStringLiteral(BENCH_CACHE_DIR);
    // The work is done on a copy, because the runs add and delete rows; the cached database stays
    // as it was for later runs.
    const QString dbFile = bench::adBrowserDatabase(cache, QStringLiteral(BENCH_ADBROWSER),
                                                    QStringLiteral("adbrowser.done"),
                                                    cache + QStringLiteral("/dbutils.fdb"));
    if (dbFile.isEmpty())
        return 1;
    QTemporaryDir programDir;
    // The program folder is a temporary one, removed when main ends, and the empty list means that
    // no subfolders are made in it.
    bench::setProgramFolder(programDir.path(), {});
    dm1 = new Tdm1;
    QStringList out;
    try {
        dm1->Open(dbFile);
        // 200,000 seen numbers: a third from the advertisements' numbers.
        dm1->IBTransaction.StartTransaction();
        QSqlQuery q(dm1->inData);
        q.prepare(QStringLiteral("insert into DUPLICAT (TEL, DATEINP) values (?, ?)"));
        // A fixed seed, so that each run of the benchmark adds the same numbers.
        QRandomGenerator rng(11);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kSeen; ++i) {
            // Every third row, 66,667 in all, draws one of 300,000 numbers beginning 050, so a
            // number can come up twice. The others take the row's index, as in 0670000001, and
            // differ from each other.
            q.addBindValue(i % 3 == 0 ? QStringLiteral("050%1").arg(int(rng.bounded(300000)), 7, 10, QLatin1Char('0'))
                                      : QStringLiteral("067%1").arg(i, 7, 10, QLatin1Char('0')));
            q.addBindValue(now.addDays(-int(rng.bounded(365))));
            Exec(q);
        }
        // All rows go in under one transaction and are committed before the timings, since the
        // imports read through transactions and a connection of their own.
        dm1->IBTransaction.Commit();

        const long rssStart = bench::rssKb();
        struct Row { const char *name; double bare, program; };
        QList<Row> rows;
        // Paired rounds, the side that goes first alternating, each run on
        // pasted lines of its own (no run finds another's numbers).
        quint32 seed = 7;
        // Side a is the window and side b the bare statements. With the warm-up, 5 rounds make 6
        // runs a side, so the seeds 7 to 18 are each used once.
        const bench::Paired imp = bench::pairedRounds(
            rounds, [&] { return windowImport(pastedLines(seed++)); }, [&] { return bareImport(pastedLines(seed++)); });
        // Row takes the bare time first, hence medianB before medianA.
        rows.append({"import of 10,000 pasted lines through the window", imp.medianB, imp.medianA});
        std::printf("import, window: %s ms\nimport, bare:   %s ms\n", qPrintable(joinMs(imp.a)), qPrintable(joinMs(imp.b)));
        if (importOnly) {
            std::printf("ratio %.2f, load %.1f\n", imp.ratio(), imp.load);
            // The connection goes before the file it is open on. RESULTS.md is not touched on this
            // path.
            delete dm1;
            dm1 = nullptr;
            QFile::remove(dbFile);
            return 0;
        }
        // The bare deletion must come first: it rolls back, while the program's deletion below
        // takes the rows away.
        const double bd = bareDelete();
        QElapsedTimer t;
        t.start();
        DeletePhonesByCount(3);
        rows.append({"deletion by count, N = 3", bd, bench::ms(t)});
        const double bs = bareStatistics();
        rows.append({"statistics page", bs, pageStatistics()});
        // The peak covers the whole process so far, the filling of the table and the warm-up runs
        // included, as it is never reset here.
        const long peak = bench::peakKb();

        out << QStringLiteral("# bench_dbutils") << QString()
            << QStringLiteral("Database: bench_adbrowser's (1,000,000 private advertisements) plus %1 seen numbers; %2.")
                   .arg(kSeen)
                   .arg(QDate::currentDate().toString(Qt::ISODate))
            << QString() << QStringLiteral("| What | bare statements, ms | program, ms | ratio |")
            << QStringLiteral("|---|---:|---:|---:|");
        // Read once, so that the summary lines and the text all carry the same load.
        const double load = bench::loadAverage1();
        for (const Row &r : rows) {
            out << QStringLiteral("| %1 | %2 | %3 | %4 |")
                       .arg(QString::fromLatin1(r.name))
                       .arg(r.bare, 0, 'f', 0)
                       .arg(r.program, 0, 'f', 0)
                       .arg(r.program / r.bare, 0, 'f', 2);
            bench::summary(QStringLiteral("dbutils"), QString::fromLatin1(r.name) + QStringLiteral(", to the bare statements"),
                           QString::number(r.program / r.bare, 'f', 2), QStringLiteral("1.2"), load);
        }
        bench::summary(QStringLiteral("dbutils"), QStringLiteral("peak memory, MB"), QString::number(peak / 1024),
                       QStringLiteral("300"), load);
        out << QString()
            << QStringLiteral("The import: medians of %1 paired rounds (each side once untimed first, the side that "
                              "goes first alternating), each run on 10,000 pasted lines of its own. The program side "
                              "is the window as an agent uses it: the lines pasted, \"Продажа\" chosen, timed from "
                              "\"Импортировать\" to the end (progress, message list and all). The bare statements "
                              "are the import's own on the same client layer, their values made before the clock "
                              "starts: the look-up of each number until one is found (in a read-only transaction), "
                              "`INET_I`, every number recorded as seen, commits after the first line, every 500 "
                              "lines and at the end. Rounds, window: %2 ms; bare: %3 ms.")
                   .arg(rounds)
                   .arg(joinMs(imp.a))
                   .arg(joinMs(imp.b))
            << QString()
            << QStringLiteral("Peak memory (VmHWM): %1 (resident at the start of the timings %2 MB). Load average "
                              "over the last minute at the end: %3 (8 cores).")
                   .arg(bench::memoryText(peak))
                   .arg(rssStart / 1024)
                   .arg(load, 0, 'f', 1);
    } catch (const DbError &e) {
        std::printf("%s\n", qPrintable(e.text()));
        return 1;
    }
    // Deleting dm1 closes the database before its file is removed.
    delete dm1;
    dm1 = nullptr;
    QFile::remove(dbFile);
    const QString text = out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    std::printf("%s", qPrintable(text));
    // Must stand before the file is opened for writing, since opening truncates it and the notes
    // would be lost. Locals are destroyed in reverse order, so f is flushed and closed first, and
    // the notes are then put back into the finished text.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile f(QStringLiteral(BENCH_RESULTS_FILE));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
    return 0;
}
