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
        struct Row { QString name; double bare; int bareRows; double program; int programRows; };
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
                         count(QStringLiteral("select count(*) from INET where PL='оф'"), {}) - before});
        }
        // 2. The deletion by sites within the last 90 days: two sites ticked
        // in the window, two others bare.
        {
            const QDate d1 = newest.addDays(-89);
            int bareRows = 0;
            const double b = bare(QStringLiteral("delete from inet where ID>0\nand dateinp>=?\nand dateinp<=?\n"
                                                 "and (link like ? escape '\\'\nor link like ? escape '\\'\n)"),
                                  {dayStart(d1), dayEnd(newest), QStringLiteral("%www.lun.ua%"), QStringLiteral("%address.ua%")},
                                  &bareRows);
            const int before = count(QStringLiteral("select count(*) from INET"), {});
            TfUtil7 w;
            w.FormShow();
            for (int i = 0; i < w.cbWWW->count(); ++i) {
                const QString s = w.cbWWW->item(i)->text();
                if (s == QLatin1String("www.olx.ua") || s == QLatin1String("dom.ria.com"))
                    w.cbWWW->item(i)->setCheckState(Qt::Checked);
            }
            w.de1->setValue(d1);
            w.de2->setValue(newest);
            QElapsedTimer t;
            t.start();
            w.BitBtn2Click();
            const double p = bench::ms(t);
            rows.append({QStringLiteral("deletion by sites of www.txt, 90 days"), b, bareRows, p,
                         before - count(QStringLiteral("select count(*) from INET"), {})});
        }
        // 3. The deletion of a 30-day period, both kinds, in two rounds with
        // the order swapped (bare first, then the window first), each on 30
        // days of its own further back, summed.
        {
            double b = 0, p = 0;
            int bareRows = 0, programRows = 0;
            QDate end = newest.addDays(-120);
            auto take = [&end] {
                const QPair<QDate, QDate> period(end.addDays(-29), end);
                end = end.addDays(-30);
                return period;
            };
            auto runBare = [&](const QPair<QDate, QDate> &period) {
                int n = 0;
                b += bare(QStringLiteral("delete from INET where dateinp>=? and dateinp<=?\nand (AR=1 or PR=1)"),
                          {dayStart(period.first), dayEnd(period.second)}, &n);
                bareRows += n;
            };
            auto runWindow = [&](const QPair<QDate, QDate> &period) {
                const int before = count(QStringLiteral("select count(*) from INET"), {});
                TfUtil6 w;
                w.cbAR->setChecked(true);
                w.cbPR->setChecked(true);
                w.de1->setValue(period.first);
                w.de2->setValue(period.second);
                QElapsedTimer t;
                t.start();
                w.Button1Click();
                p += bench::ms(t);
                programRows += before - count(QStringLiteral("select count(*) from INET"), {});
            };
            runBare(take());
            runWindow(take());
            runWindow(take());
            runBare(take());
            rows.append({QStringLiteral("deletion by period, 2 x 30 days, both kinds"), b, bareRows, p, programRows});
        }
        const long peak = bench::peakKb();

        out << QStringLiteral("# bench_cleanup") << QString()
            << QStringLiteral("Database: bench_adbrowser's (1,000,000 private advertisements over a year); %1. "
                              "\"Program\" is the window's handler with its question answered (the statement, the "
                              "commit, the message); \"bare\" is the same statement bound and committed on rows of the "
                              "same size (another phrase, two other sites, other 30-day periods; the periods in two rounds, bare first and window first).")
                   .arg(QDate::currentDate().toString(Qt::ISODate))
            << QString() << QStringLiteral("| What | bare, ms | bare rows | program, ms | program rows | ratio |")
            << QStringLiteral("|---|---:|---:|---:|---:|---:|");
        for (const Row &r : rows)
            out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
                       .arg(r.name)
                       .arg(r.bare, 0, 'f', 0)
                       .arg(r.bareRows)
                       .arg(r.program, 0, 'f', 0)
                       .arg(r.programRows)
                       .arg(r.program / r.bare, 0, 'f', 2);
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
    const QString text = out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    std::printf("%s", qPrintable(text));
    QFile f(QStringLiteral(BENCH_RESULTS_FILE));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
    return 0;
}
