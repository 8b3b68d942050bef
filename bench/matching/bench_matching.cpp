// Matching a client on a large agency's database.
//
//   bench_matching [--rebuild]
//
// Builds (once, cached in the build folder) a database of 100,000 own
// objects (60,000 for sale, 40,000 for rent) and 1,000,000 advertisements
// (600,000 private, 400,000 without commission), then matches two clients
// with three requirements each (a flat to buy with "1,2" rooms, prices and a
// district; a flat to rent; a house with a plot area): one whose search
// finds under 100 hits and one whose search reaches the cap. Beside each it
// reads the same rows by bare selects with the same conditions and no
// basket exclusion. Prints the figures and the memory of the process and
// writes them to bench/matching/RESULTS.md.
#include "app/dm000.h"
#include "clients/matchsql.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <cstdio>

namespace {

// The row counts serve as loop bounds in Block and are printed in the report. The IDs given in
// fillDatabase leave room between tables: sale rows take 1 to 60000, rent rows 100001 to 140000,
// INET 1000001 to 1600000 and INET_BK 3000001 to 3400000. Raising a count past its gap would make
// IDs of different tables overlap.
constexpr int kSale = 60000;
constexpr int kRent = 40000;
constexpr int kInet = 600000;
constexpr int kInetBk = 400000;
// An odd count, so the median is one measured round rather than a mean of two.
constexpr int kRuns = 5;

// The rows are made by the engine itself: a loop of inserts per table,
// the values spread by the row number (the insert's "i" is the loop's
// variable, ":i" inside the statement).
const char *kTypes = "'кв','кв','кв','к','дом','оф','уч'";

// Wraps one insert in a loop the engine runs by itself, so a whole table costs a single statement.
// The variable i goes from 0 to count - 1 and the insert's %1 becomes the first ID, so from =
// 100001 with count = 40000 ends at ID 140000. The regular expression turns only a standalone i
// into :i; word boundaries keep iif and id intact. The insert must bring its own closing
// semicolon, because the loop's increment follows directly.
QString Block(const QString &table, int from, int count, const QString &insert)
{
    // The remainder by 7 picks the type and by 12 the district, so every pair of them occurs once
    // in 84 rows. Three of the seven remainders give 'кв'. This part is joined on after the
    // replacement, so its i stays a plain loop variable, as PSQL needs outside the insert.
    return QStringLiteral("execute block as declare i integer = 0; declare t varchar(6); declare r varchar(20); begin "
                          "while (i < %1) do begin "
                          "t = decode(mod(i, 7), 0,'кв',1,'кв',2,'кв',3,'к',4,'дом',5,'оф','уч'); "
                          "r = decode(mod(i, 12), 0,'Центр',1,'Подол',2,'Печерск',3,'Оболонь',4,'Троещина',5,'Позняки',"
                          "6,'Осокорки',7,'Дарница',8,'Лесной',9,'Святошин',10,'Голосеево','Теремки'); ")
               .arg(count) +
           QString(insert.arg(from)).replace(QRegularExpression(QStringLiteral("\\bi\\b")), QStringLiteral(":i")) +
           QStringLiteral(" i = i + 1; end end");
}

bool fillDatabase(Tdm1 &dm)
{
    Q_UNUSED(kTypes);
    // Rooms repeat every 4 rows and districts every 12, so the district fixes the room count:
    // 'Центр' needs i divisible by 12 and thus always has 1 room. Prices run from 20000 to 219999.
    // Only houses get a plot, of 3 to 22; other types hold null. Dates count back from the moment
    // of filling, so the rows of a cached database grow older.
    const QString sale = QStringLiteral(
        "insert into PRODAZHA (ID, PLANIROVKA, KOMNAT, RAYON, GOROD, ULICA, DOM, CENA, VALUTA, ETAZH, ETAZHNOST, S1, "
        "UCHASTOK, STATUS, ARC, DATEINP, KOMM, LINK) values (%1 + i, :t, 1 + mod(i, 4), :r, 'Киев', 'Лесная', '12', "
        "20000 + mod(i * 37, 200000), iif(mod(i, 10) = 0, 'грн', 'дол'), 1 + mod(i, 16), 16, 30 + mod(i, 90), "
        "iif(:t = 'дом', 3 + mod(i, 20), null), iif(mod(i, 9) = 0, 'продана', 'в продаже'), iif(mod(i, 11) = 0, 1, 0), "
        "dateadd(-mod(i, 700) day to current_timestamp), 'Светлая квартира, ремонт, рядом метро', "
        "'http://ads.example/s?id=' || i);");
    const QString rent = QStringLiteral(
        "insert into ARENDA (ID, PLANIROVKA, KOMNAT, RAYON, GOROD, ULICA, DOM, CENA, VALUTA, ETAZH, ETAZHNOST, S, "
        "STATUS, DATEINP, KOMM) values (%1 + i, :t, 1 + mod(i, 4), :r, 'Киев', 'Лесная', '12', 200 + mod(i * 13, 1500), "
        "'дол', 1 + mod(i, 16), 16, 30 + mod(i, 90), 'свободна', dateadd(-mod(i, 700) day to current_timestamp), "
        "'Сдается квартира');");
    // Even rows are sale advertisements with sale prices, odd rows are rent ones priced 200 to
    // 1699. Rooms are stored as text here, unlike in the two object tables. The largest product,
    // 599999 * 37, is about 22 million and fits a 32-bit integer. The table name %2 must be filled
    // before Block gets the text, since Block supplies only %1.
    const QString ad = QStringLiteral(
        "insert into %2 (ID, PR, AR, PL, KOMNAT, RAYON, ULICA, CENA, VALUTA, DATEINP, MSG, LINK, ISOK) values "
        "(%1 + i, iif(mod(i, 2) = 0, 1, 0), iif(mod(i, 2) = 1, 1, 0), :t, cast(1 + mod(i, 4) as varchar(2)), :r, "
        "'Лесная', iif(mod(i, 2) = 0, 20000 + mod(i * 37, 200000), 200 + mod(i * 13, 1500)), "
        "iif(mod(i, 10) = 0, 'грн', iif(mod(i, 10) = 1, '$', 'дол')), dateadd(-mod(i, 120) day to current_timestamp), "
        "'Продам или сдам квартиру, собственник', 'http://ads.example/a?id=' || i, 0);");
    QSqlQuery q(dm.inData);
    struct Part {
        const char *name;
        int from, count;
        QString insert;
    } parts[] = {{"PRODAZHA", 1, kSale, sale},
                 {"ARENDA", 100001, kRent, rent},
                 {"INET", 1000001, kInet, QString(ad).replace(QStringLiteral("%2"), QStringLiteral("INET"))},
                 {"INET_BK", 3000001, kInetBk, QString(ad).replace(QStringLiteral("%2"), QStringLiteral("INET_BK"))}};
    // Each table is committed before the next begins, so a failure stops the filling but leaves
    // the earlier tables in place.
    for (const Part &p : parts) {
        QElapsedTimer t;
        t.start();
        dm.IBTransaction.StartTransaction();
        if (!q.exec(Block(QString::fromLatin1(p.name), p.from, p.count, p.insert))) {
            std::printf("%s: %s\n", p.name, qPrintable(q.lastError().text()));
            return false;
        }
        dm.IBTransaction.Commit();
        std::printf("  %s: %d rows in %.1f s\n", p.name, p.count, t.elapsed() / 1000.0);
        // Flushed so that progress shows at once even when the output is buffered, as in a pipe.
        std::fflush(stdout);
    }
    dm.IBTransaction.StartTransaction();
    // Clients 1 and 2 with some hits already in their baskets.
    for (int c = 1; c <= 2; ++c) {
        q.exec(QStringLiteral("insert into CLIENT (ID, FIO, ARC) values (%1, 'Клиент', 0)").arg(c));
        // The step of 84 is 7 * 12, so each object, at i = k * 84, is a 'кв' in 'Центр' with 1
        // room, the kind both clients ask to buy. The last one, k = 199, has OBJ_ID 16717, still
        // inside the sale range. Basket IDs run from 1000 and from 2000, so the two clients cannot
        // collide.
        for (int k = 0; k < 200; ++k)
            q.exec(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (%1, %2, %3)")
                       .arg(c * 1000 + k)
                       .arg(c)
                       .arg(1 + k * 84));
    }
    dm.IBTransaction.Commit();
    return true;
}

clients::MatchRequirement Req(const QString &arPr, const QString &pl, const QString &komnat, const QString &rayon,
                              int cena1, int cena2, const QString &valuta, int such1 = 0)
{
    clients::MatchRequirement r;
    r.arPr = arPr;
    r.pl = pl;
    r.komnat = komnat;
    r.rayon = rayon;
    r.cena1 = cena1;
    r.cena2 = cena2;
    r.valuta = valuta;
    r.such1 = such1;
    return r;
}

// The same rows by bare selects: the statements without the basket
// exclusion, read to the end (each limited as the search limits it).
int Bare(const QList<clients::MatchRequirement> &reqs)
{
    int n = 0;
    QSqlQuery q(dm1->inData);
    // Must be set before the query runs; it spares Qt from caching rows that are read once.
    q.setForwardOnly(true);
    for (const clients::MatchStore s : {clients::MatchStore::Own, clients::MatchStore::Inet, clients::MatchStore::InetBk})
        for (const auto &r : reqs) {
            // One cap is shared by all stores and requirements. With a cap of 100 and 60 rows
            // read, the next statement may return 40. Checking first keeps that limit above zero.
            if (n >= clients::kMatchCap)
                return n;
            const clients::Statement st = clients::MatchStatement(s, r, 0, {}, {}, clients::kMatchCap - n);
            Exec(q, st.sql, st.values);
            while (q.next()) {
                // Fetching the values puts the cost of reading columns into the time, not just
                // that of stepping through rows.
                for (int i = 0; i < 10; ++i)
                    q.value(i);
                ++n;
            }
            q.finish();
        }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool rebuild = app.arguments().contains(QStringLiteral("--rebuild"));
    const QString dbFile =
        bench::cachedDatabase(QStringLiteral(BENCH_CACHE_DIR), QStringLiteral("matching"), rebuild, fillDatabase);
    if (dbFile.isEmpty() || !bench::openDm1(dbFile))
        return 1;
    const QString buy = QStringLiteral("Покупка"), rent = QStringLiteral("Аренда");
    // The names are labels and nothing checks the hit counts against them. The first case relies
    // on narrow prices: generated rents start at 200, so 0 to 205 leaves only the lowest, and sale
    // prices start at 20000, so a limit of 21000 does the same. Changing the generated values can
    // move a case across the cap without failing the run.
    struct Case {
        const char *name;
        qint64 client;
        QList<clients::MatchRequirement> reqs;
    } cases[] = {
        {"under 100 hits", 1,
         {Req(buy, QStringLiteral("кв"), QStringLiteral("1,2"), QStringLiteral("Центр"), 50000, 50400, QStringLiteral("$")),
          Req(rent, QStringLiteral("кв"), QStringLiteral("1"), QStringLiteral("Подол"), 0, 205, QStringLiteral("дол")),
          Req(buy, QStringLiteral("дом"), QString(), QStringLiteral("Печерск"), 0, 21000, QStringLiteral("дол"), 15)}},
        {"capped at 100", 2,
         {Req(buy, QStringLiteral("кв"), QStringLiteral("1,2"), QStringLiteral("Центр"), 30000, 200000, QStringLiteral("$")),
          Req(rent, QStringLiteral("кв"), QStringLiteral("1"), QString(), 0, 1000, QStringLiteral("дол")),
          Req(buy, QStringLiteral("дом"), QString(), QString(), 0, 0, QString(), 6)}},
    };
    QStringList lines;
    bool ok = true;
    for (const Case &c : cases) {
        QList<double> ms, bareMs;
        int hits = 0, bare = 0;
        // Search and bare selects alternate within a round, so a slow spell of the machine tends
        // to touch both series. The counts kept are those of the last round.
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer t;
            t.start();
            const clients::MatchResult r = clients::RunMatch(dm1->inData, c.client, c.reqs, true, true, true, {}, {});
            ms << double(t.nsecsElapsed()) / 1e6;
            // A failed search ends the program before the results file is touched.
            if (!r.error.isEmpty()) {
                std::printf("%s\n", qPrintable(r.error));
                return 1;
            }
            hits = int(r.hits.size());
            QElapsedTimer b;
            b.start();
            bare = Bare(c.reqs);
            bareMs << double(b.nsecsElapsed()) / 1e6;
        }
        // The floor of 0.001 ms prevents division by zero.
        const double m = bench::median(ms), bm = bench::median(bareMs), ratio = m / qMax(bm, 0.001);
        // A ratio of 30 ms to 12 ms, 2.50, fails the run, yet the remaining case is still measured
        // and the report written. The unrounded value is compared, so 2.004 prints as 2.00 and
        // fails.
        ok = ok && ratio <= 2.0;
        std::printf("%s: %d hits in %.1f ms; bare selects %d rows in %.1f ms; ratio %.2f\n", c.name, hits, m, bare, bm,
                    ratio);
        bench::summary(QStringLiteral("matching"), QStringLiteral("search %1, to the bare selects").arg(QLatin1String(c.name)),
                       QString::number(ratio, 'f', 2), QStringLiteral("2"));
        lines << QStringLiteral("| %1 | %2 | %3 ms | %4 | %5 ms | %6 |")
                     .arg(QString::fromLatin1(c.name))
                     .arg(hits)
                     .arg(m, 0, 'f', 1)
                     .arg(bare)
                     .arg(bm, 0, 'f', 1)
                     .arg(ratio, 0, 'f', 2);
    }
    const double mb = bench::rssKb() / 1024.0;
    std::printf("memory of the process: %.0f MB\n", mb);
    bench::summary(QStringLiteral("matching"), QStringLiteral("memory of the process, MB"), QString::number(mb, 'f', 0),
                   QStringLiteral("200"));
    // Must be constructed before the file is opened, because Truncate erases the old text. Being
    // declared before out, it is also destroyed after out has closed the file.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Matching a client\n\n"
          << "`build/bench/matching/bench_matching` over " << kSale << " sale and " << kRent << " rent objects, " << kInet
          << " private and " << kInetBk << " no-commission advertisements, embedded engine; three requirements "
          << "(flat to buy \"1,2\" rooms with prices and a district, flat to rent, house with a plot area), all three "
          << "stores searched.\n\n"
          << "| Search | Hits | Time (median of " << kRuns << ") | Bare rows | Bare selects | Ratio |\n"
          << "|---|---|---|---|---|---|\n"
          << lines.join(QLatin1Char('\n')) << "\n\nMemory of the process: " << QString::number(mb, 'f', 0) << " MB.\n\n"
          << "Each round runs the search, then the bare selects; the times are medians of the rounds, all from one"
          << " run. Goal: ratio at most 2, memory under 200 MB. The machine's load average at the end (1, 5, 15 min): "
          << bench::loadAverage(QStringLiteral(", "), QStringLiteral("unknown")) << ".\n";
    }
    // Exactly 200 MB fails, while a ratio of exactly 2 passes. Failing to open the results file
    // does not change the exit code.
    return ok && mb < 200 ? 0 : 1;
}
