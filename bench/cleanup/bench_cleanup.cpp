// The mass corrections and deletions on a large database.
//
//   bench_cleanup
//
// Takes copies of the private-ads browser's benchmark database (1,000,000
// advertisements over a year, built by bench_adbrowser when it is missing)
// and times, through the windows as the agent uses them (the questions
// answered "Да"): the property type set by a phrase, the deletion by the
// sites of www.txt within 90 days, and the deletion of both kinds of a
// 30-day period. Each is set beside its bare statement in the same run, on
// rows of the same size (another phrase, other sites, another period), so
// that neither finds the other's work done; the deletions in paired rounds,
// the side that goes first alternating, each figure the median of the
// rounds. Both sides run their statement the same way (on the shared
// transaction and the connection's own query object: prepared, bound,
// committed) and from the same state of the database and its cache (see
// settle()); the pages the engine wrote during each are counted beside its
// time. Prints the figures and the peak memory and writes them to
// bench/cleanup/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "phones/cleanup.h"
#include "phones/ring.h"
#include "platform/seams.h"

#include "benchsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

int count(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(dm1->inData);
    Exec(q, sql, values);
    q.next();
    return q.value(0).toInt();
}

// Pages the engine has written to the database file since it opened it.
int pageWrites()
{
    return count(QStringLiteral("select MON$PAGE_WRITES from MON$IO_STATS where MON$STAT_GROUP = 0"));
}

QDateTime dayStart(const QDate &d) { return QDateTime(d, QTime(0, 0)); }
QDateTime dayEnd(const QDate &d) { return QDateTime(d, QTime(23, 59, 59)); }

// One side's run: its time, the pages written meanwhile, the rows it changed.
struct Side {
    double ms = 0;
    int pages = 0;
    int rows = 0;
};

// Times run() (which gives the rows it changed), counting the page writes.
Side timed(const std::function<int()> &run)
{
    Side s;
    const int before = pageWrites();
    QElapsedTimer t;
    t.start();
    s.rows = run();
    s.ms = bench::ms(t);
    s.pages = pageWrites() - before;
    return s;
}

// The bare statement as the windows run theirs: on the shared transaction
// and the connection's own query object, prepared, bound, committed; rows
// touched.
int bare(const QString &sql, const QVariantList &values)
{
    dm1->IBTransaction.StartTransaction();
    QSqlQuery &q = dm1->qTemp;
    q.finish();
    Exec(q, sql, values);
    const int rows = q.numRowsAffected();
    q.finish();
    dm1->IBTransaction.Commit();
    return rows;
}

// Brings the rows a side works on (those of the period, or with no period
// the whole table) to the same state before either side, untimed: every row
// read once (each link or text compared, so every row is visited), which
// clears away the versions an earlier change left; the database closed and
// opened again, so that the engine writes the pages that clearing changed
// now (left in the cache, they were written out during the next timed
// statement, which needed their room); every row read again into the
// emptied cache, which finds them clean. The rows, counted by that read.
int settle(const QDate &d1 = QDate(), const QDate &d2 = QDate())
{
    const bool whole = !d1.isValid();
    const QVariantList period = whole ? QVariantList() : QVariantList{dayStart(d1), dayEnd(d2)};
    const QString where = whole ? QString() : QStringLiteral(" where dateinp>=? and dateinp<=?");
    const QString visit = QStringLiteral("select count(*) from INET") + where
                          + (whole ? QStringLiteral(" where msg like '%#none#%'") : QStringLiteral(" and link like '%#none#%'"));
    count(visit, period);
    dm1->Open(dm1->inData.databaseName());
    count(visit, period);
    return count(QStringLiteral("select count(*) from INET") + where, period);
}

// A figure: its sides' medians over the rounds, and the rounds' ratios.
struct Row {
    QString name;
    QList<Side> bare, program;
    double load = 0;

    static double median(const QList<Side> &sides, double Side::*field)
    {
        QList<double> v;
        for (const Side &s : sides)
            v << s.*field;
        return bench::median(v);
    }
    static double median(const QList<Side> &sides, int Side::*field)
    {
        QList<double> v;
        for (const Side &s : sides)
            v << double(s.*field);
        return bench::median(v);
    }
    QList<double> ratios() const
    {
        QList<double> r;
        for (int i = 0; i < int(qMin(bare.size(), program.size())); ++i)
            r << program[i].ms / bare[i].ms;
        return r;
    }
    double ratio() const { return bench::median(ratios()); }
};

// Rounds of the deletion by sites, each on 90 days of its own: three on
// each of three copies of the database (a year holds four such periods).
constexpr int kSiteRounds = 9;
constexpr int kSiteRoundsPerCopy = 3;
// Rounds of the deletion by period, each side on 30 days of its own, from
// four months back (eight periods: 240 days).
constexpr int kPeriodRounds = 4;

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const QString cache = QStringLiteral(BENCH_CACHE_DIR);
    const QString dbFile = bench::adBrowserDatabase(cache, QStringLiteral(BENCH_ADBROWSER),
                                                    QStringLiteral("adbrowser.done"),
                                                    cache + QStringLiteral("/cleanup.fdb"));
    if (dbFile.isEmpty())
        return 1;
    // The later rounds by sites run on fresh copies of their own, made when
    // they start (three rounds use 270 days of a copy), the period deletions
    // on one made now; each written through to the disk before it is used,
    // so that no timed statement waits behind the copy's writes.
    const QString pristine = cache + QStringLiteral("/adbrowser.fdb");   // bench_adbrowser's, never changed
    const QString sitesFile = cache + QStringLiteral("/cleanup-sites.fdb");
    const QString periodFile = cache + QStringLiteral("/cleanup-period.fdb");
    if (!bench::copyDatabase(pristine, periodFile) || !bench::flushFile(dbFile) || !bench::flushFile(periodFile))
        return 1;
    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path(), {});
    {
        QFile www(ProgramPath + QStringLiteral("www.txt"));
        www.open(QIODevice::WriteOnly);
        www.write("www.olx.ua\r\ndom.ria.com\r\nwww.lun.ua\r\naddress.ua\r\nrieltor.ua\r\n");
    }
    // Every question is answered "Да"; messages are counted, not shown.
    int shown = 0;
    seams::setMessageHook([&shown](const seams::MessageRequest &) {
        ++shown;
        return QMessageBox::Yes;
    });

    dm1 = new Tdm1;
    QStringList out;
    try {
        dm1->Open(dbFile);
        const QDate newest = [] {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("select max(DATEINP) from INET"));
            q.next();
            return q.value(0).toDate();
        }();
        const long rssStart = bench::rssKb();
        QList<Row> rows;
        auto roundLine = [&cache](const QString &what, const Side &p, const Side &b) {
            std::printf("  %s: program %.0f ms (%d page writes), bare %.0f ms (%d), ratio %.2f, load %.1f, one "
                        "synchronous 16 KB write %.2f ms\n",
                        qPrintable(what), p.ms, p.pages, b.ms, b.pages, p.ms / b.ms, bench::loadAverage1(),
                        bench::syncWriteMs(cache));
            std::fflush(stdout);
        };

        // 1. The type by a phrase: "лифт" through the window, "парковка" bare
        // (each in about a quarter of the texts), bare first; the whole table
        // settled before each side and after the last.
        {
            Row row;
            row.name = QStringLiteral("type by a phrase (whole table)");
            const QString phrase = QStringLiteral("парковка");
            settle();
            row.bare << timed([&] {
                return bare(QStringLiteral("update INET set PL=? where UPPER(msg) like ? escape '\\' or msg like ? escape '\\'"),
                            {QStringLiteral("гар"), QLatin1Char('%') + phrase.toUpper() + QLatin1Char('%'),
                             QLatin1Char('%') + phrase + QLatin1Char('%')});
            });
            settle();
            const QString offices = QStringLiteral("select count(*) from INET where PL='оф'");
            const int before = count(offices);
            TfUtil6 w;
            w.PL->setCurrentText(QStringLiteral("оф"));
            w.w1->setText(QStringLiteral("лифт"));
            row.program << timed([&] {
                w.BitBtn8Click();
                return 0;
            });
            row.program.last().rows = count(offices) - before;
            roundLine(row.name, row.program.last(), row.bare.last());
            settle();
            row.load = bench::loadAverage1();
            rows << row;
        }
        // 2. The deletion by sites within 90 days: two sites ticked in the
        // window and two others bare, both in the round's period.
        {
            Row row;
            row.name = QStringLiteral("deletion by sites of www.txt, 90 days");
            const QStringList windowSites = {QStringLiteral("www.olx.ua"), QStringLiteral("dom.ria.com")};
            for (int round = 0; round < kSiteRounds; ++round) {
                if (round > 0 && round % kSiteRoundsPerCopy == 0) {
                    delete dm1;
                    dm1 = nullptr;
                    if (!bench::copyDatabase(pristine, sitesFile) || !bench::flushFile(sitesFile))
                        throw DbError(QStringLiteral("cannot copy ") + pristine);
                    dm1 = new Tdm1;
                    dm1->Open(sitesFile);
                }
                const QDate d2 = newest.addDays(-90 * (round % kSiteRoundsPerCopy));
                const QDate d1 = d2.addDays(-89);
                auto runBare = [&] {
                    const int before = settle(d1, d2);
                    row.bare << timed([&] {
                        return bare(QStringLiteral("delete from inet where ID>0\nand dateinp>=?\nand dateinp<=?\n"
                                                   "and (link like ? escape '\\'\nor link like ? escape '\\'\n)"),
                                    {dayStart(d1), dayEnd(d2), QStringLiteral("%www.lun.ua%"), QStringLiteral("%address.ua%")});
                    });
                    if (settle(d1, d2) != before - row.bare.last().rows)
                        throw DbError(QStringLiteral("the bare deletion's count does not add up"));
                };
                auto runWindow = [&] {
                    const int before = settle(d1, d2);
                    TfUtil7 w;
                    w.FormShow();
                    for (int i = 0; i < w.cbWWW->count(); ++i)
                        if (windowSites.contains(w.cbWWW->item(i)->text()))
                            w.cbWWW->item(i)->setCheckState(Qt::Checked);
                    w.de1->setValue(d1);
                    w.de2->setValue(d2);
                    row.program << timed([&] {
                        w.BitBtn2Click();
                        return 0;
                    });
                    row.program.last().rows = before - settle(d1, d2);
                };
                if (round % 2 == 0) {
                    runWindow();
                    runBare();
                } else {
                    runBare();
                    runWindow();
                }
                roundLine(QStringLiteral("by sites, round %1 (%2 to %3)")
                              .arg(round + 1)
                              .arg(d1.toString(Qt::ISODate), d2.toString(Qt::ISODate)),
                          row.program.last(), row.bare.last());
            }
            row.load = bench::loadAverage1();
            rows << row;
        }
        // 3. The deletion of a 30-day period, both kinds: in each round each
        // side on 30 days of its own, further back round by round.
        {
            delete dm1;
            dm1 = new Tdm1;
            dm1->Open(periodFile);
            Row row;
            row.name = QStringLiteral("deletion by period, 30 days, both kinds");
            QDate end = newest.addDays(-120);
            auto take = [&end] {
                const QPair<QDate, QDate> period(end.addDays(-29), end);
                end = end.addDays(-30);
                return period;
            };
            auto runBare = [&](const QPair<QDate, QDate> &period) {
                const int before = settle(period.first, period.second);
                row.bare << timed([&] {
                    return bare(QStringLiteral("delete from INET where dateinp>=? and dateinp<=?\nand (AR=1 or PR=1)"),
                                {dayStart(period.first), dayEnd(period.second)});
                });
                if (settle(period.first, period.second) != before - row.bare.last().rows)
                    throw DbError(QStringLiteral("the bare deletion's count does not add up"));
            };
            auto runWindow = [&](const QPair<QDate, QDate> &period) {
                const int before = settle(period.first, period.second);
                TfUtil6 w;
                w.cbAR->setChecked(true);
                w.cbPR->setChecked(true);
                w.de1->setValue(period.first);
                w.de2->setValue(period.second);
                row.program << timed([&] {
                    w.Button1Click();
                    return 0;
                });
                row.program.last().rows = before - settle(period.first, period.second);
            };
            for (int round = 0; round < kPeriodRounds; ++round) {
                if (round % 2 == 0) {
                    runBare(take());
                    runWindow(take());
                } else {
                    runWindow(take());
                    runBare(take());
                }
                roundLine(QStringLiteral("by period, round %1").arg(round + 1), row.program.last(), row.bare.last());
            }
            row.load = bench::loadAverage1();
            rows << row;
        }
        const long peak = bench::peakKb();

        out << QStringLiteral("# bench_cleanup") << QString()
            << QStringLiteral("Database: bench_adbrowser's (1,000,000 private advertisements over a year), forced "
                              "writes on; %1. \"Program\" is the window's handler with its question answered (the "
                              "statement, the commit, the message); \"bare\" is the same statement run as the window "
                              "runs it (on the shared transaction and the connection's own query object: prepared, "
                              "bound, committed) on rows of the same size: another phrase, two other sites, another "
                              "30-day period.")
                   .arg(QDate::currentDate().toString(Qt::ISODate))
            << QString()
            << QStringLiteral("Both sides start from the same state of the database and its cache: before each side "
                              "the rows it works on (the whole table for the type by a phrase, the side's period for "
                              "the deletions) are read once, untimed, which clears away the versions an earlier change "
                              "left; the database is closed and opened again, so that the pages that clearing changed "
                              "are written then, not during the next timed statement; then the rows are read again into "
                              "the emptied cache. The deletions run in paired rounds, the side that goes first "
                              "alternating: by sites %1 rounds, each on a 90-day period of its own (three on each of "
                              "three copies of the database); by period %2 rounds, each side on 30 days of its own. "
                              "Times, rows and page writes are the medians of the rounds (the type by a phrase: one "
                              "run of each side), the ratio the median of the rounds' ratios. Page writes are the "
                              "engine's own count (MON$IO_STATS) during the side; with forced writes on each is a "
                              "synchronous write, so a disk that other work shares makes single rounds vary widely. "
                              "\"Load\" is the load average over the last minute when the figure was taken (8 cores).")
                   .arg(kSiteRounds)
                   .arg(kPeriodRounds)
            << QString()
            << QStringLiteral("| What | bare, ms | bare rows | bare page writes | program, ms | program rows | program page writes | ratio | load |")
            << QStringLiteral("|---|---:|---:|---:|---:|---:|---:|---:|---:|");
        for (const Row &r : rows) {
            out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |")
                       .arg(r.name)
                       .arg(Row::median(r.bare, &Side::ms), 0, 'f', 0)
                       .arg(Row::median(r.bare, &Side::rows), 0, 'f', 0)
                       .arg(Row::median(r.bare, &Side::pages), 0, 'f', 0)
                       .arg(Row::median(r.program, &Side::ms), 0, 'f', 0)
                       .arg(Row::median(r.program, &Side::rows), 0, 'f', 0)
                       .arg(Row::median(r.program, &Side::pages), 0, 'f', 0)
                       .arg(r.ratio(), 0, 'f', 2)
                       .arg(r.load, 0, 'f', 1);
            bench::summary(QStringLiteral("cleanup"), r.name, QString::number(r.ratio(), 'f', 2), QStringLiteral("1.5"),
                           r.load);
        }
        out << QString();
        for (const Row &r : rows) {
            const QList<double> ratios = r.ratios();
            if (ratios.size() < 2)
                continue;
            QStringList each;
            for (double v : ratios)
                each << QString::number(v, 'f', 2);
            out << QStringLiteral("%1: the rounds' ratios %2 (least %3, greatest %4).")
                       .arg(r.name, each.join(QStringLiteral(", ")))
                       .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
                       .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 2);
        }
        out << QString() << QStringLiteral("Goals: every ratio at most 1.5; memory under 300 MB.") << QString()
            << QStringLiteral("Peak memory (VmHWM): %1 MB (resident at the start of the timings %2 MB).")
                   .arg(peak / 1024)
                   .arg(rssStart / 1024);
    } catch (const DbError &e) {
        std::printf("%s\n", qPrintable(e.text()));
        return 1;
    }
    seams::setMessageHook({});
    delete dm1;
    dm1 = nullptr;
    QFile::remove(dbFile);
    QFile::remove(sitesFile);
    QFile::remove(periodFile);
    const QString text = out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    std::printf("%s", qPrintable(text));
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile f(QStringLiteral(BENCH_RESULTS_FILE));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
    return 0;
}
