// The database upkeep on a large database.
//
//   bench_dbutils
//
// Takes a copy of the private-ads browser's benchmark database (built by
// bench_adbrowser when it is missing), adds 200,000 seen numbers, and times:
// the free-text import of 10,000 pasted lines, the deletion of the seen
// numbers with fewer than 3 advertisements and the statistics page. Each is
// set beside the bare statements it needs, run alone in the same run. Prints
// the figures, the peak memory, and writes them to bench/dbutils/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/statistic.h"
#include "listings/importtxt.h"
#include "listings/utildelete.h"

#include "benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

constexpr int kSeen = 200000;
constexpr int kLines = 10000;

QStringList pastedLines(quint32 seed)
{
    QRandomGenerator rng(seed);
    QStringList lines;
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
// number, the procedure and the seen numbers, committed every 500 lines as
// the import commits.
double bareImport(const QStringList &lines)
{
    QElapsedTimer t;
    t.start();
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("bareImport"));
    {
        db.transaction();
        QSqlQuery look(db), sp(db), dup(db);
        int i = 0;
        look.prepare(QString::fromLatin1(kRecentPhoneSql));
        sp.prepare(QStringLiteral("select NEW_ID from INET_I(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        dup.prepare(QString::fromLatin1(kSeenPhoneSql));
        const QDateTime since(QDate::currentDate().addMonths(-4), QTime(0, 0));
        for (const QString &line : lines) {
            const TxtAdLine l = ParseTxtAdLine(line);
            look.addBindValue(l.phones[0]);
            look.addBindValue(l.phones[0]);
            look.addBindValue(since);
            look.exec();
            look.next();
            look.finish();
            const QVariantList v = {l.message, l.phones[0], l.phones[1], l.phones[2], l.phones[3], QString(),
                                    QDateTime(QDate::currentDate(), QTime(0, 0)), 0, 0, 1, {}, {}, {}, QStringLiteral("кв"),
                                    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
            for (int k = 0; k < v.size(); ++k)
                sp.bindValue(k, v[k]);
            sp.exec();
            sp.next();
            sp.finish();
            dup.addBindValue(l.phones[0]);
            dup.exec();
            if (i++ % 500 == 0) {
                db.commit();
                db.transaction();
            }
        }
        db.commit();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bareImport"));
    return bench::ms(t);
}

double windowImport(const QStringList &lines)
{
    QElapsedTimer t;
    t.start();
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("import"));
    const TxtImportResult r = ImportTxtLines(db, lines, QDate::currentDate(), false);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("import"));
    if (r.stored != lines.size())
        std::printf("import stored %d of %d\n", r.stored, int(lines.size()));
    return bench::ms(t);
}

const char *kDeleteByCount = "delete from duplicat where (select count(*) from INET where\n"
                             "tel1=duplicat.tel or tel2=duplicat.tel)<?";

double bareDelete()
{
    QElapsedTimer t;
    t.start();
    dm1->IBTransaction.StartTransaction();
    QSqlQuery q(dm1->inData);
    Exec(q, QString::fromLatin1(kDeleteByCount), {3});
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
    const QStringList counts = {
        "INET where PR=1", "INET where PR=1 and PL='кв'", "INET where PR=1 and PL='дом'", "INET where PR=1 and PL='уч'",
        "INET where AR=1", "INET where AR=1 and PL='кв'", "PRODAZHA where coalesce(ARC,0)=0", "ARENDA where 1=1",
        "CLIENT where coalesce(ARC,0)=0", "RING where 1=1", "POSREDNIK where 1=1"};
    QSqlQuery q(dm1->inData);
    for (const QString &c : counts) {
        Exec(q, QStringLiteral("select count(*) from ") + c);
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
    BuildStatisticsPage(dm1->inData, QDate::currentDate(), QStringLiteral("bench"));
    return bench::ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const QString cache = QStringLiteral(BENCH_CACHE_DIR);
    const QString dbFile = bench::adBrowserDatabase(cache, QStringLiteral(BENCH_ADBROWSER),
                                                    QStringLiteral("adbrowser.done"),
                                                    cache + QStringLiteral("/dbutils.fdb"));
    if (dbFile.isEmpty())
        return 1;
    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path(), {});
    dm1 = new Tdm1;
    QStringList out;
    try {
        dm1->Open(dbFile);
        // 200,000 seen numbers: a third from the advertisements' numbers.
        dm1->IBTransaction.StartTransaction();
        QSqlQuery q(dm1->inData);
        q.prepare(QStringLiteral("insert into DUPLICAT (TEL, DATEINP) values (?, ?)"));
        QRandomGenerator rng(11);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kSeen; ++i) {
            q.addBindValue(i % 3 == 0 ? QStringLiteral("050%1").arg(int(rng.bounded(300000)), 7, 10, QLatin1Char('0'))
                                      : QStringLiteral("067%1").arg(i, 7, 10, QLatin1Char('0')));
            q.addBindValue(now.addDays(-int(rng.bounded(365))));
            Exec(q);
        }
        dm1->IBTransaction.Commit();

        const long rssStart = bench::rssKb();
        struct Row { const char *name; double bare, program; };
        QList<Row> rows;
        // Two rounds, bare first and then the program first, each side on
        // lines of its own (neither finds the other's numbers); summed.
        double bi = bareImport(pastedLines(7));
        double wi = windowImport(pastedLines(8));
        wi += windowImport(pastedLines(9));
        bi += bareImport(pastedLines(10));
        rows.append({"import of 2 x 10,000 pasted lines", bi, wi});
        const double bd = bareDelete();
        QElapsedTimer t;
        t.start();
        DeletePhonesByCount(3);
        rows.append({"deletion by count, N = 3", bd, bench::ms(t)});
        const double bs = bareStatistics();
        rows.append({"statistics page", bs, pageStatistics()});
        const long peak = bench::peakKb();

        out << QStringLiteral("# bench_dbutils") << QString()
            << QStringLiteral("Database: bench_adbrowser's (1,000,000 private advertisements) plus %1 seen numbers; %2.")
                   .arg(kSeen)
                   .arg(QDate::currentDate().toString(Qt::ISODate))
            << QString() << QStringLiteral("| What | bare statements, ms | program, ms | ratio |")
            << QStringLiteral("|---|---:|---:|---:|");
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
            << QStringLiteral("The import runs in two rounds, the bare statements first and then the program first, "
                              "each side on pasted lines of its own; the figures are the sums. The bare statements "
                              "are the import's own: the look-up of each number (`bivaliy_tel`'s statement), "
                              "`INET_I`, the seen number, a commit every 500 lines.")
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
