// The phone check on a large database.
//
//   bench_phonecheck [--rebuild]
//
// Builds (once, cached in the build folder) a database of 1,000,000 private
// advertisements over a year, 50,000 rent and 50,000 sale objects, 50,000
// clients and 20,000 intermediaries, then times the check of four numbers of
// 11 characters (so every form of a number applies) as the window runs it
// (its statements, every row read, the matches filled), once with the numbers
// alone and once with a link as well, each beside the bare indexed selects of
// the same rows (select * per table, same conditions) in the same run.
// Prints the figures and writes them to bench/phonecheck/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "phones/phonechecksql.h"
#include "phones/proverkatel.h"
#include "platform/datagrid.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// IDs are laid out in blocks from these counts: rent objects are offset by 1,000,000, sale objects
// by 1,050,000 and clients by 1,100,000. The database is cached and the report prints these
// constants rather than counted rows, so run with --rebuild after changing any of them.
constexpr int kAds = 1000000;
constexpr int kRent = 50000;
constexpr int kSale = 50000;
constexpr int kClients = 50000;
constexpr int kIntermediaries = 20000;
// A smaller pool means more matches per number. A million first numbers and about 250,000 second
// ones, drawn from 300,000, put each number in roughly four advertisements.
constexpr int kPhones = 300000;   // numbers everything is drawn from
constexpr int kRuns = 7;

// An 11-character number; one in three is stored with "+" in front.
QString phone(int n)
{
    return bench::phone(QStringLiteral("7916"), n);
}
// The caller's draw for n happens before the draw for the sign, so a stored number takes two
// values from the generator.
QString stored(QRandomGenerator &rng, int n)
{
    return rng.bounded(3) == 0 ? QLatin1Char('+') + phone(n) : phone(n);
}
QString link(int id)
{
    // The text depends on the id alone, so an object given the link of advertisement 55555 holds
    // exactly the string that advertisement holds, and main() can rebuild it without a query.
    return QStringLiteral("https://www.olx.ua/d/obyavlenie/kvartira-%1.html").arg(id);
}

// Passed to bench::cachedDatabase as the routine that fills the tables. A failed insert returns
// false before the Commit at the end.
bool fillDatabase(Tdm1 &dm)
{
    // With a fixed seed, every rebuild draws the same numbers, prices and links, which keeps runs
    // comparable. Adding, removing or reordering a draw changes all data generated after it. Dates
    // are counted back from the current day, so they move with the day of the build.
    QRandomGenerator rng(20261213);
    const QDateTime now(QDate::currentDate(), QTime(12, 0));
    dm.IBTransaction.StartTransaction();
    QSqlQuery a(dm.inData);
    a.prepare(QStringLiteral("insert into INET (ID, MSG, TEL1, TEL2, DATEINP, PR, AR, PL, RAYON, CENA, VALUTA, ISOK, LINK) "
                             "values (?, ?, ?, ?, ?, 1, 0, 'кв', 'Центр', ?, 'дол', 0, ?)"));
    if (!bench::insertAll(a, kAds, [&](int i) {
            a.addBindValue(i);
            a.addBindValue(QStringLiteral("Продам квартиру, объявление %1").arg(i));
            a.addBindValue(stored(rng, int(rng.bounded(kPhones))));
            // One advertisement in four gets a second number. Values are bound by position, so
            // these calls must keep the order of the column list.
            a.addBindValue(rng.bounded(4) == 0 ? stored(rng, int(rng.bounded(kPhones))) : QString());
            a.addBindValue(now.addSecs(-qint64(rng.bounded(365 * 86400))));
            a.addBindValue(int(20000 + rng.bounded(200000)));
            a.addBindValue(link(i));
        }, "advertisements", 200000))
        return false;
    for (const char *table : {"ARENDA", "PRODAZHA"}) {
        QSqlQuery o(dm.inData);
        o.prepare(QStringLiteral("insert into ") + QLatin1String(table)
                  + QStringLiteral(" (ID, TEL1, TEL2, TEL3, GOROD, RAYON, ULICA, CENA, VALUTA, ETAZH, ETAZHNOST, LINK, IDINET) "
                                   "values (?, ?, ?, ?, 'Киев', 'Центр', 'Садовая', ?, 'дол', 3, 9, ?, ?)"));
        // Rent and sale objects share one ID sequence with the advertisements: the base is
        // 1,000,000 for ARENDA and 1,050,000 for PRODAZHA, so the blocks don't overlap.
        const int base = kAds + (QLatin1String(table) == QLatin1String("ARENDA") ? 0 : kRent);
        if (!bench::insertAll(o, QLatin1String(table) == QLatin1String("ARENDA") ? kRent : kSale, [&](int i) {
                // Drawn once and used twice: IDINET always names this advertisement, and in half
                // of the objects LINK is the same advertisement's link.
                const int ad = int(1 + rng.bounded(kAds));
                o.addBindValue(base + i);
                o.addBindValue(stored(rng, int(rng.bounded(kPhones))));
                o.addBindValue(rng.bounded(3) == 0 ? stored(rng, int(rng.bounded(kPhones))) : QString());
                o.addBindValue(QString());
                o.addBindValue(int(20000 + rng.bounded(200000)));
                o.addBindValue(rng.bounded(2) == 0 ? link(ad) : QString());
                o.addBindValue(ad);
            }, table, 200000))
            return false;
    }
    QSqlQuery c(dm.inData);
    c.prepare(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, TEL2, TEL3, TEL4, TEL5, TEL6, GOROD, KOMM1) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?, 'Киев', 'ищет квартиру')"));
    if (!bench::insertAll(c, kClients, [&](int i) {
            c.addBindValue(kAds + kRent + kSale + i);
            c.addBindValue(QStringLiteral("Клиент %1").arg(i));
            // The first number is always present and each of the other five has a chance of one in
            // six, which gives a client just under two numbers on average.
            for (int t = 0; t < 6; ++t)
                c.addBindValue(t == 0 || rng.bounded(6) == 0 ? stored(rng, int(rng.bounded(kPhones))) : QString());
        }, "clients", 200000))
        return false;
    QSqlQuery p(dm.inData);
    p.prepare(QStringLiteral("insert into POSREDNIK (TEL, DATEINP, KOMM) values (?, ?, 'агентство')"));
    if (!bench::insertAll(p, kIntermediaries, [&](int i) {
            // Advertisements draw below 300,000, so the numbers main() looks up find no
            // intermediary, and that lookup is timed as a miss.
            p.addBindValue(phone(kPhones + i));   // numbers of their own: the primary key is unique
            p.addBindValue(now.addDays(-int(rng.bounded(365))));
        }, "intermediaries", 200000))
        return false;
    dm.IBTransaction.Commit();
    // The inserts chose their own IDs, so the generator is moved to 1,150,000. The next value
    // taken from it lies past every block filled above.
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO %1").arg(kAds + kRent + kSale + kClients));
    return true;
}

// A plain select through Qt's SQL driver, every value read; its rows added
// to *rows.
double bareSelect(const QString &sql, const QVariantList &values, int *rows)
{
    // The helper reports its count through a variable of its own, so the caller's total can grow
    // over several selects.
    int n = 0;
    const double ms = bench::bareSelect(dm1->inData, sql, values, &n);
    *rows += n;
    return ms;
}

// The same rows by the bare statements: one "or" of plain equalities per table.
double bareCheck(const QStringList &numbers, const QString &lnk, int *rows)
{
    QStringList forms;
    for (const QString &n : numbers)
        for (const QString &f : phonecheck::Forms(n))
            if (!forms.contains(f))
                forms << f;
    // Builds the condition and appends its values in the same step, so the placeholders and the
    // list stay aligned. Two forms over TEL1 and TEL2 give "TEL1=? or TEL2=? or TEL1=? or TEL2=?"
    // with the values f1, f1, f2, f2.
    auto cond = [&](const QStringList &cols, QVariantList &values) {
        QStringList parts;
        for (const QString &f : forms)
            for (const QString &c : cols) {
                parts << c + QStringLiteral("=?");
                values << f;
            }
        return parts.join(QStringLiteral(" or "));
    };
    const QStringList ad{QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3"), QStringLiteral("TEL4")};
    const QStringList own{QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3")};
    const QStringList cl{QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3"),
                         QStringLiteral("TEL4"), QStringLiteral("TEL5"), QStringLiteral("TEL6")};
    double ms = 0;
    *rows = 0;
    {
        QVariantList v;
        QString sql = QStringLiteral("select * from inet where ") + cond(ad, v);
        if (!lnk.isEmpty()) {
            // The link is bound twice, once for each placeholder. The cast gives the parameter of
            // hash() a type, and the plain equality drops rows that merely share the hash.
            sql += QStringLiteral(" or (hash(LINK)=hash(cast(? as varchar(200))) and LINK=?)");
            v << lnk << lnk;
        }
        ms += bareSelect(sql, v, rows);
    }
    for (const char *t : {"arenda", "prodazha"}) {
        QVariantList v;
        QString sql = QStringLiteral("select * from ") + QLatin1String(t) + QStringLiteral(" where ") + cond(own, v);
        if (!lnk.isEmpty()) {
            sql += QStringLiteral(" or LINK=?");
            v << lnk;
        }
        ms += bareSelect(sql, v, rows);
    }
    {
        QVariantList v;
        // Filling v inside the argument list works because bareSelect takes the list by const
        // reference: cond has run before the body reads it. With a by-value parameter, v might be
        // copied while still empty.
        ms += bareSelect(QStringLiteral("select * from client where ") + cond(cl, v), v, rows);
    }
    {
        QVariantList v;
        QStringList parts;
        // Intermediaries are compared with the number as typed, not with its forms; fillDatabase
        // stores them without "+".
        for (const QString &n : numbers) {
            parts << QStringLiteral("TEL=?");
            v << n;
        }
        ms += bareSelect(QStringLiteral("select * from posrednik where ") + parts.join(QStringLiteral(" or ")), v, rows);
    }
    return ms;
}

// One case of the report. The times are medians over all runs, while the row counts are those of
// the last run.
struct Figure {
    QString name;
    int rows = 0, bareRows = 0;
    double windowMs = 0, bareMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when it is constructed.
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const bool rebuild = app.arguments().contains(QStringLiteral("--rebuild"));
    const QString dbFile =
        bench::cachedDatabase(QStringLiteral(BENCH_CACHE_DIR), QStringLiteral("phonecheck"), rebuild, fillDatabase);
    if (dbFile.isEmpty())
        return 1;

    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path());
    if (!bench::openDm1(dbFile))
        return 1;
    // Taken with the database open but before the first window exists, as the baseline for the
    // figure at the end.
    const long rssStart = bench::rssKb();

    // Four numbers that advertisements carry, typed without "+".
    QStringList numbers;
    {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select first 4 tel1 from inet where id in (11, 222, 3333, 44444)"));
        while (q.next()) {
            QString n = q.value(0).toString();
            // Without the sign, the check has to find both the plain and the "+" rows through the
            // forms of the number.
            n.remove(QLatin1Char('+'));
            numbers << n;
        }
    }
    const QString adLink = link(55555);
    QList<Figure> figures;
    for (const bool withLink : {false, true}) {
        Figure f;
        f.name = withLink ? QStringLiteral("4 numbers and a link") : QStringLiteral("4 numbers");
        QList<double> win, bare;
        // Window and bare selects alternate within each run, so a change in machine load or a
        // warming cache affects both sides of the ratio.
        for (int i = 0; i < kRuns; ++i) {
            // Each run gets a fresh window, built and filled before the timer starts, so only the
            // check itself is measured.
            auto *w = new TfProverkaTel;
            QLineEdit *edits[] = {w->eTel, w->eTel2, w->eTel3, w->eTel4};
            for (int k = 0; k < 4; ++k)
                edits[k]->setText(numbers.value(k));
            if (withLink)
                w->eLNK->setText(adLink);
            QElapsedTimer t;
            t.start();
            w->sbPoiskClick();
            win << double(t.nsecsElapsed()) / 1e6;
            // Counted after the time is taken and before the window, which owns these grids, is
            // deleted.
            f.rows = w->qInet->rowCount() + w->mtMyObj->rowCount();
            delete w;
            bare << bareCheck(numbers, withLink ? adLink : QString(), &f.bareRows);
        }
        f.windowMs = bench::median(win);
        f.bareMs = bench::median(bare);
        figures << f;
    }
    const long rssEnd = bench::rssKb();
    for (const Figure &f : figures)
        std::printf("%-24s %5d rows  window %7.1f ms | bare selects %5d rows %7.1f ms | ratio %.2f\n",
                    qPrintable(f.name), f.rows, f.windowMs, f.bareRows, f.bareMs, f.windowMs / f.bareMs);
    std::printf("Memory: %.0f MB (process at the end), %.0f MB before the window\n", rssEnd / 1024.0, rssStart / 1024.0);
    for (const Figure &f : figures)
        bench::summary(QStringLiteral("phonecheck"), f.name + QStringLiteral(", to the bare selects"),
                       QString::number(f.windowMs / f.bareMs, 'f', 2), QStringLiteral("2"));
    bench::summary(QStringLiteral("phonecheck"), QStringLiteral("memory at the end, MB"),
                   QString::number(rssEnd / 1024.0, 'f', 0), QStringLiteral("200"));

    // Must stay above out: it is constructed before the file is truncated and, as locals are
    // destroyed in reverse order, destroyed only after out has closed the file.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    // If the file can't be opened, the report is skipped and the exit code is still 0; the figures
    // have already gone to the console.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Phone check: query times\n\n";
        s << "Produced by `bench_phonecheck` (bench/phonecheck/) on " << QDate::currentDate().toString(Qt::ISODate)
          << ". Database: " << kAds << " advertisements over a year, " << kRent << " rent and " << kSale
          << " sale objects, " << kClients << " clients, " << kIntermediaries
          << " intermediaries; Firebird 3, embedded.\n\n";
        s << "\"Window\" is the check as the window runs it (`sbPoiskClick` with the matches closed): its five "
             "statements, every row read, the matches filled and shown. \"Bare selects\" are plain `select *` "
             "statements of the same tables with the same conditions written as equalities (the numbers in "
             "every form), every value read through Qt's SQL driver, in the same run. Four numbers of 11 "
             "characters. Median of "
          << kRuns << " runs. Goal: ratio at most 2, memory under 200 MB.\n\n";
        s << "| Case | Rows | Window, ms | Bare selects, ms | Ratio |\n|---|---:|---:|---:|---:|\n";
        for (const Figure &f : figures)
            s << "| " << f.name << " | " << f.rows << " | " << QString::number(f.windowMs, 'f', 1) << " | "
              << QString::number(f.bareMs, 'f', 1) << " | " << QString::number(f.windowMs / f.bareMs, 'f', 2)
              << " |\n";
        s << "\nMemory of the process at the end: " << QString::number(rssEnd / 1024.0, 'f', 0) << " MB.\n";
    }
    // Deleted by hand while the QApplication and the temporary program folder still exist, since
    // both go only when main() returns.
    delete dm1;
    dm1 = nullptr;
    return 0;
}
