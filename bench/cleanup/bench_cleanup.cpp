// The mass corrections and deletions on a large database.
//
//   bench_cleanup
//
// Takes a copy of the private-ads browser's benchmark database (1,000,000
// advertisements over a year, built by bench_adbrowser when it is missing)
// and times, through the windows as the agent uses them (the questions
// answered "Да"): the property type set by a phrase, the deletion by the
// sites of www.txt within 90 days, and the deletion of both kinds of a
// 30-day period. Each is set beside its bare statement run alone in the same
// run on rows of the same size (another phrase, other sites, the period
// before), so that neither finds the other's work done. Prints the figures
// and the peak memory and writes them to bench/cleanup/RESULTS.md.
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
#include <cstdio>

namespace {

// The bare statement on the shared connection, committed; rows touched.
double bare(const QString &sql, const QVariantList &values, int *rows)
{
    QElapsedTimer t;
    t.start();
    dm1->IBTransaction.StartTransaction();
    QSqlQuery q(dm1->inData);
    Exec(q, sql, values);
    *rows = q.numRowsAffected();
    q.finish();
    dm1->IBTransaction.Commit();
    return bench::ms(t);
}

int count(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(dm1->inData);
    Exec(q, sql, values);
    q.next();
    return q.value(0).toInt();
}

QDateTime dayStart(const QDate &d) { return QDateTime(d, QTime(0, 0)); }
QDateTime dayEnd(const QDate &d) { return QDateTime(d, QTime(23, 59, 59)); }

// Rounds of the deletion by sites, each on 90 days of its own.
constexpr int kSiteRounds = 3;

// Every row of the period read once, untimed: its pages in the cache, and
// the versions of rows deleted before cleared away.
void warm(const QDate &d1, const QDate &d2)
{
    count(QStringLiteral("select count(*) from INET where dateinp>=? and dateinp<=? and link like '%#none#%'"),
          {dayStart(d1), dayEnd(d2)});
}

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
    // The period deletions run on a copy of their own, made now (the rounds
    // by sites use 270 days of the first).
    const QString periodFile = cache + QStringLiteral("/cleanup-period.fdb");
    if (!bench::copyDatabase(dbFile, periodFile))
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
        struct Row { QString name; double bare; int bareRows; double program; int programRows; double load; };
        QList<Row> rows;

        // 1. The type by a phrase: "лифт" through the window, "парковка" bare
        // (each in about a quarter of the texts).
        {
            int bareRows = 0;
            const QString phrase = QStringLiteral("парковка");
            const double b = bare(QStringLiteral("update INET set PL=? where UPPER(msg) like ? escape '\\' or msg like ? escape '\\'"),
                                  {QStringLiteral("гар"), QLatin1Char('%') + phrase.toUpper() + QLatin1Char('%'),
                                   QLatin1Char('%') + phrase + QLatin1Char('%')},
                                  &bareRows);
            const int before = count(QStringLiteral("select count(*) from INET where PL='оф'"), {});
            TfUtil6 w;
            w.PL->setCurrentText(QStringLiteral("оф"));
            w.w1->setText(QStringLiteral("лифт"));
            QElapsedTimer t;
            t.start();
            w.BitBtn8Click();
            const double p = bench::ms(t);
            rows.append({QStringLiteral("type by a phrase (whole table)"), b, bareRows, p,
                         count(QStringLiteral("select count(*) from INET where PL='оф'"), {}) - before,
                         bench::loadAverage1()});
        }
        // 2. The deletion by sites within 90 days, in paired rounds: each
        // round on a 90-day period of its own further back, two sites ticked
        // in the window and two others bare, the side that goes first
        // alternating. Before each side the period's rows are read once
        // (untimed), so that both start from a warm cache and neither meets
        // the other's deleted rows still to be cleared away.
        {
            const QStringList windowSites = {QStringLiteral("www.olx.ua"), QStringLiteral("dom.ria.com")};
            QList<double> bareMs, programMs;
            int bareRows = 0, programRows = 0;
            for (int round = 0; round < kSiteRounds; ++round) {
                const QDate d2 = newest.addDays(-90 * round);
                const QDate d1 = d2.addDays(-89);
                auto runBare = [&] {
                    warm(d1, d2);
                    int n = 0;
                    bareMs << bare(QStringLiteral("delete from inet where ID>0\nand dateinp>=?\nand dateinp<=?\n"
                                                  "and (link like ? escape '\\'\nor link like ? escape '\\'\n)"),
                                   {dayStart(d1), dayEnd(d2), QStringLiteral("%www.lun.ua%"), QStringLiteral("%address.ua%")},
                                   &n);
                    bareRows += n;
                };
                // The rows the window deleted: those of its period before and
                // after, counted over the pages warm() has just read (a count
                // of the whole table would leave the window's side a cache
                // of other pages than the bare side's).
                auto periodRows = [&] {
                    return count(QStringLiteral("select count(*) from INET where dateinp>=? and dateinp<=?"),
                                 {dayStart(d1), dayEnd(d2)});
                };
                auto runWindow = [&] {
                    warm(d1, d2);
                    const int before = periodRows();
                    TfUtil7 w;
                    w.FormShow();
                    for (int i = 0; i < w.cbWWW->count(); ++i)
                        if (windowSites.contains(w.cbWWW->item(i)->text()))
                            w.cbWWW->item(i)->setCheckState(Qt::Checked);
                    w.de1->setValue(d1);
                    w.de2->setValue(d2);
                    QElapsedTimer t;
                    t.start();
                    w.BitBtn2Click();
                    programMs << bench::ms(t);
                    programRows += before - periodRows();
                };
                if (round % 2 == 0) {
                    runWindow();
                    runBare();
                } else {
                    runBare();
                    runWindow();
                }
            }
            rows.append({QStringLiteral("deletion by sites of www.txt, 90 days (median of %1 paired rounds)").arg(kSiteRounds),
                         bench::median(bareMs), bareRows / kSiteRounds, bench::median(programMs),
                         programRows / kSiteRounds, bench::loadAverage1()});
        }
        // 3. The deletion of a 30-day period, both kinds, in two rounds with
        // the order swapped (bare first, then the window first), each on 30
        // days of its own further back, each side after its period was read
        // once; summed. On the second copy: the rounds above used 270 days.
        {
            delete dm1;
            dm1 = new Tdm1;
            dm1->Open(periodFile);
            double b = 0, p = 0;
            int bareRows = 0, programRows = 0;
            QDate end = newest.addDays(-120);
            auto take = [&end] {
                const QPair<QDate, QDate> period(end.addDays(-29), end);
                end = end.addDays(-30);
                return period;
            };
            auto runBare = [&](const QPair<QDate, QDate> &period) {
                warm(period.first, period.second);
                int n = 0;
                b += bare(QStringLiteral("delete from INET where dateinp>=? and dateinp<=?\nand (AR=1 or PR=1)"),
                          {dayStart(period.first), dayEnd(period.second)}, &n);
                bareRows += n;
            };
            auto periodRows = [&](const QPair<QDate, QDate> &period) {
                return count(QStringLiteral("select count(*) from INET where dateinp>=? and dateinp<=?"),
                             {dayStart(period.first), dayEnd(period.second)});
            };
            auto runWindow = [&](const QPair<QDate, QDate> &period) {
                warm(period.first, period.second);
                const int before = periodRows(period);
                TfUtil6 w;
                w.cbAR->setChecked(true);
                w.cbPR->setChecked(true);
                w.de1->setValue(period.first);
                w.de2->setValue(period.second);
                QElapsedTimer t;
                t.start();
                w.Button1Click();
                p += bench::ms(t);
                programRows += before - periodRows(period);
            };
            runBare(take());
            runWindow(take());
            runWindow(take());
            runBare(take());
            rows.append({QStringLiteral("deletion by period, 2 x 30 days, both kinds"), b, bareRows, p, programRows,
                         bench::loadAverage1()});
        }
        const long peak = bench::peakKb();

        out << QStringLiteral("# bench_cleanup") << QString()
            << QStringLiteral("Database: bench_adbrowser's (1,000,000 private advertisements over a year); %1. "
                              "\"Program\" is the window's handler with its question answered (the statement, the "
                              "commit, the message); \"bare\" is the same statement bound and committed on rows of the "
                              "same size (another phrase, two other sites, other 30-day periods; the periods in two rounds, bare first and window first).")
                   .arg(QDate::currentDate().toString(Qt::ISODate))
            << QString()
            << QStringLiteral("The deletion by sites runs in %1 paired rounds, each on a 90-day period of its own, the "
                              "side that goes first alternating; its figures are the medians of the rounds (rows: per "
                              "round). Before every timed deletion the rows of its period are read once, untimed, so "
                              "that each side starts from a warm cache with no deleted rows of the other left to clear "
                              "away; the window's rows are counted over that period alone, so that nothing else is read "
                              "between the warming and either deletion. \"Load\" is the load average over the last minute when the figure was taken "
                              "(8 cores).").arg(kSiteRounds)
            << QString() << QStringLiteral("| What | bare, ms | bare rows | program, ms | program rows | ratio | load |")
            << QStringLiteral("|---|---:|---:|---:|---:|---:|---:|");
        for (const Row &r : rows) {
            out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
                       .arg(r.name)
                       .arg(r.bare, 0, 'f', 0)
                       .arg(r.bareRows)
                       .arg(r.program, 0, 'f', 0)
                       .arg(r.programRows)
                       .arg(r.program / r.bare, 0, 'f', 2)
                       .arg(r.load, 0, 'f', 1);
            bench::summary(QStringLiteral("cleanup"), r.name.section(QLatin1String(" ("), 0, 0),
                           QString::number(r.program / r.bare, 'f', 2), QStringLiteral("1.5"), r.load);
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
    QFile::remove(periodFile);
    const QString text = out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    std::printf("%s", qPrintable(text));
    QFile f(QStringLiteral(BENCH_RESULTS_FILE));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
    return 0;
}
