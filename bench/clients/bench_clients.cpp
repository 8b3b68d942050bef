// The client register on a large agency's database.
//
//   bench_clients [--rebuild]
//
// Builds (once, cached in the build folder) a database of 20,000 clients
// (a tenth archived), 60,000 requirements and 100,000 basket entries, opens
// the register window on it and reads the memory of the whole process with
// its list open. Then times, in paired rounds, the opening of its default
// list (the first block with both counts and the first requirement, and the
// count below the grid) beside the same statement's first block and count
// read bare, and the list read to its end beside the same statement read
// bare at once. Prints the figures and writes them to
// bench/clients/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/clientop.h"
#include "clients/clientsql.h"
#include "platform/datagrid.h"
#include "platform/ibreader.h"

#include "benchsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// Seeds a database, opens one register window on it and compares that window's reading with plain
// reads of the same SQL. fillDatabase is handed to bench::cachedDatabase as the builder; main then
// works through the global dm1, which both the window and the bare reads use. The order of steps
// in main matters: the memory and row figures of the freshly opened list are taken before the
// timed rounds, because those rounds read every row into the same window. The results go to the
// console first, then to the summary and the results file.
constexpr int kClients = 20000;
constexpr int kRequirements = 60000;
constexpr int kBasket = 100000;
constexpr int kRuns = 5;

const QStringList kDistricts = {"Центр", "Подол", "Печерск", "Оболонь", "Троещина", "Позняки", "Осокорки",
                                "Дарница", "Лесной", "Святошин", "Голосеево", "Теремки"};
// One entry stands twice and so holds two of the seven places in the list.
const QStringList kTypes = {"кв", "кв", "к", "дом", "ч/д", "оф", "уч"};
const QStringList kStatuses = {"Договор", "Реальный", "Потенциальный", "Вероятный", "Маловероятный", "Постоянный"};

// Fills the three tables with prepared inserts and moves the generators past the ids it used.
// Returns false at the first insert that fails, before the commit is reached.
bool fillDatabase(Tdm1 &dm)
{
    // The fixed seed gives the same sequence of draws on each build. The draws are shared by all
    // three loops, so adding or removing one changes every value drawn after it. Dates still
    // differ between builds, since they are counted back from the current time.
    QRandomGenerator rng(20260313);
    const QDateTime now = QDateTime::currentDateTime();
    // One transaction spans all 180,000 inserts, so there is a single commit at the end instead of
    // one for each row.
    dm.IBTransaction.StartTransaction();
    QSqlQuery c(dm.inData);
    // Values are bound by position: 17 columns, 17 marks and 17 addBindValue calls in each pass,
    // in the order of the column list. A new column needs its call at the matching place, or the
    // later values shift into the wrong columns.
    c.prepare(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, TEL2, TEL3, EMAIL, GOROD, ZAKAZCHIK, HOZYAIN, KOMM1, "
                             "GRUPPA, DATEINP, SRC, STATUS, ARC, DATEEND, USERLOGIN) "
                             "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 1; i <= kClients; ++i) {
        c.addBindValue(i);
        c.addBindValue(QStringLiteral("Клиент %1 Иванович").arg(i));
        // The number is padded to seven digits, so client 42 gets 0500000042 and no two clients
        // share a first phone.
        c.addBindValue(QStringLiteral("050%1").arg(i, 7, 10, QLatin1Char('0')));
        c.addBindValue(rng.bounded(3) == 0 ? QStringLiteral("067%1").arg(i, 7, 10, QLatin1Char('0')) : QString());
        c.addBindValue(QString());
        c.addBindValue(QStringLiteral("client%1@mail.ua").arg(i));
        c.addBindValue(QStringLiteral("Киев"));
        c.addBindValue(int(rng.bounded(2)));
        c.addBindValue(int(rng.bounded(2)));
        c.addBindValue(QStringLiteral("ищет квартиру недалеко от метро, бюджет уточнить"));
        c.addBindValue(rng.bounded(4) == 0 ? QStringLiteral("VIP") : QString());
        // The draw runs from 0 to 699, so the input dates reach back not quite two years from the
        // moment of the build.
        c.addBindValue(now.addDays(-int(rng.bounded(700))));
        c.addBindValue(QStringLiteral("сайт"));
        c.addBindValue(bench::pick(kStatuses, rng));
        // One draw in ten archives the client, which leaves about 18,000 rows for a list limited
        // to ARC=0.
        c.addBindValue(rng.bounded(10) == 0 ? 1 : 0);
        // About one client in five gets an end date 0 to 29 days ahead; the empty QVariant stores
        // NULL for the others.
        c.addBindValue(rng.bounded(5) == 0 ? QVariant(now.addDays(int(rng.bounded(30)))) : QVariant());
        c.addBindValue(QStringLiteral("agent"));
        if (!bench::exec(c))
            return false;
    }
    QSqlQuery o(dm.inData);
    // Thirteen columns but twelve marks: ZHK is the literal empty text at the end, so it has no
    // addBindValue call below.
    o.prepare(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, DATEINP, AR_PR, PL, GOROD, RAYON, KOMNAT, CENA1, "
                             "CENA2, VALUTA, STATUS, ZHK) values (?,?,?,?,?,?,?,?,?,?,?,?,'')"));
    for (int i = 1; i <= kRequirements; ++i) {
        o.addBindValue(i);
        // The client is drawn at random from 1 to 20000, so requirements are spread unevenly:
        // three a client on average, with some clients having more and others possibly none.
        o.addBindValue(1 + int(rng.bounded(kClients)));
        o.addBindValue(now.addDays(-int(rng.bounded(700))));
        // Drawn once and kept, because the deal type and the price must agree: a rental costs 300
        // to 1799, a purchase 30000 to 229999.
        const bool rent = rng.bounded(2) == 0;
        o.addBindValue(rent ? QStringLiteral("Аренда") : QStringLiteral("Покупка"));
        o.addBindValue(bench::pick(kTypes, rng));
        o.addBindValue(QStringLiteral("Киев"));
        o.addBindValue(bench::pick(kDistricts, rng));
        o.addBindValue(QString::number(1 + rng.bounded(3)));
        o.addBindValue(0);
        o.addBindValue(rent ? 300 + int(rng.bounded(1500)) : 30000 + int(rng.bounded(200000)));
        o.addBindValue(QStringLiteral("дол"));
        o.addBindValue(QStringLiteral("действует"));
        if (!bench::exec(o))
            return false;
    }
    QSqlQuery b(dm.inData);
    b.prepare(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS, KOMM) values (?,?,?,?,?,?)"));
    // Five objects a client: unique pairs.
    for (int i = 1; i <= kBasket; ++i) {
        b.addBindValue(i);
        // Walks through the clients in turn: entry 1 goes to client 1, entry 20000 to client
        // 20000, and entry 20001 to client 1 again.
        b.addBindValue(1 + (i - 1) % kClients);
        b.addBindValue(1000000 + i);
        b.addBindValue(now.addDays(-int(rng.bounded(300))));
        b.addBindValue(rng.bounded(3) == 0 ? QStringLiteral("показ") : QString());
        b.addBindValue(QString());
        if (!bench::exec(b))
            return false;
    }
    dm.IBTransaction.Commit();
    // The rows above were given explicit ids, so the generators are set by hand. 2000000 lies
    // above both the client ids and the basket's object ids, which end at 1100000; the next
    // requirement id drawn in steps of one is 60001.
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO %1").arg(2000000));
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_CLIENT_ORDER_ID TO %1").arg(kRequirements));
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_CLIENT_BASKET_ID TO %1").arg(kBasket));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before QApplication is constructed, since Qt chooses its platform plugin at that
    // moment.
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const bool rebuild = app.arguments().contains(QStringLiteral("--rebuild"));
    const QString dbFile =
        bench::cachedDatabase(QStringLiteral(BENCH_CACHE_DIR), QStringLiteral("clients"), rebuild, fillDatabase);
    if (dbFile.isEmpty())
        return 1;

    // The folder is removed when this object is destroyed, so it has to stay in scope for as long
    // as the window is in use.
    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path());
    if (!bench::openDm1(dbFile))
        return 1;
    // Taken after the database is opened and before the window exists, so the start figure already
    // includes Qt and the connection.
    const long rssStart = bench::rssKb();
    QElapsedTimer t;
    t.start();
    auto *w = new TfClientOP;
    fClientOP = w;
    w->show();
    // Handles the events that show() has queued, so that the opening time includes them and not
    // just the constructor.
    QCoreApplication::processEvents();
    const double openMs = double(t.nsecsElapsed()) / 1e6;
    // The memory with the list open as the agent has it: the window shown
    // and its list read once more (the refresh), nothing else run yet.
    w->RefreshAndLocate(w->CurrentId());
    QCoreApplication::processEvents();
    const long openKb = bench::rssKb();
    // Kept now, while the grid holds only what it has read so far; after the fetchAll rounds below
    // rowCount() gives the whole list.
    const int shownRows = w->q1->rowCount();
    const int total = w->q1->totalRowCount();

    // The one text behind all the bare reads of the list: wrapped in a count, wrapped in a "select
    // first", and run as it stands.
    const QString list = clients::DefaultClientList().sql;
    // Opening the list: the window's refresh (its first block and the count
    // below the grid) beside the same statement's first block and the count
    // read bare.
    const bench::Paired opening = bench::pairedRounds(
        kRuns,
        [&] {
            QElapsedTimer a;
            a.start();
            w->RefreshAndLocate(w->CurrentId());
            // The result is dropped on purpose. The call puts the count inside this side's time,
            // as the bare side pays for its own count query.
            w->q1->totalRowCount();
            return double(a.nsecsElapsed()) / 1e6;
        },
        [&] {
            QElapsedTimer b;
            b.start();
            ibreader::Rows c, first;
            ibreader::ReadAll(dm1->inData, clients::ClientListCount(list), {}, c);
            // arg() is applied to the prefix alone, before the list's text is joined on, so a
            // percent sign inside that SQL is left untouched.
            ibreader::ReadAll(dm1->inData,
                              QStringLiteral("select first %1 * from (").arg(kGridBlockRows) + list + QStringLiteral("\n)"),
                              {}, first);
            return double(b.nsecsElapsed()) / 1e6;
        });
    // Every row read (the list scrolled to its end) beside the register's
    // statement read bare, every row at once; and beside a select of every
    // row with both counts alone (without the first requirement).
    const QString bare = QStringLiteral(
        "select CLIENT.*,(select count(*) from client_basket where client_basket.client_id=CLIENT.id) as KOL_BASKET,"
        "(select count(*) from client_order where client_order.client_id=CLIENT.id) as KOL_ORDER from CLIENT where ARC=0");
    // Filled from inside the bare lambda below, as a third series beside the two that the paired
    // rounds time.
    QList<double> countsOnly;
    int bareRows = 0;
    const bench::Paired whole = bench::pairedRounds(
        kRuns,
        [&] {
            QElapsedTimer a;
            a.start();
            // The refresh belongs to the timed work: after an earlier round the grid already holds
            // every row, and fetchAll alone would have nothing left to read.
            w->RefreshAndLocate(w->CurrentId());
            w->q1->fetchAll();
            return double(a.nsecsElapsed()) / 1e6;
        },
        [&] {
            QElapsedTimer b;
            b.start();
            ibreader::Rows r;
            ibreader::ReadAll(dm1->inData, list, {}, r);
            bareRows = r.rows;
            // Stopped here so that the counts-only select that follows is not charged to the bare
            // side of the ratio. That select has its own timer.
            const double ms = double(b.nsecsElapsed()) / 1e6;
            ibreader::Rows c;
            QElapsedTimer cb;
            cb.start();
            ibreader::ReadAll(dm1->inData, bare, {}, c);
            countsOnly << double(cb.nsecsElapsed()) / 1e6;
            return ms;
        });
    const double countsOnlyMs = bench::median(countsOnly);
    // The bare reads do not go through the window, so q1 still holds the rows of its last
    // fetchAll. The figure is printed beside bareRows so the two can be compared.
    const int rows = w->q1->rowCount();
    const long wholeKb = bench::rssKb();
    const double load = bench::loadAverage1();
    // The readings are in kilobytes: 51200 gives 50.0 MB.
    const double mb = openKb / 1024.0;
    std::printf("rows: first block %d of %d, scrolled to the end %d, bare %d\n", shownRows, total, rows, bareRows);
    std::printf("window opened in %.0f ms\n", openMs);
    std::printf("opening the list, median of %d paired rounds: window %.0f ms, bare %.0f ms, ratio %.2f\n", kRuns,
                opening.medianA, opening.medianB, opening.ratio());
    std::printf("every row read, median of %d paired rounds: window %.0f ms, the same statement bare %.0f ms, ratio "
                "%.2f; every row with both counts alone %.0f ms\n",
                kRuns, whole.medianA, whole.medianB, whole.ratio(), countsOnlyMs);
    std::printf("memory of the process with the list open: %.0f MB (%.0f MB at start, %.0f MB with every row read "
                "and the bare selects run); load %.1f\n",
                mb, rssStart / 1024.0, wholeKb / 1024.0, load);
    bench::summary(QStringLiteral("clients"), QStringLiteral("opening the default list, to the bare first block and count"),
                   QString::number(opening.ratio(), 'f', 2), QStringLiteral("2"), load);
    bench::summary(QStringLiteral("clients"), QStringLiteral("memory with the list open, MB"), QString::number(mb, 'f', 0),
                   QStringLiteral("100"), load);

    // Has to be constructed before the open below, because Truncate empties the same file. It is
    // declared ahead of the QFile, so it is destroyed after that file has been closed.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Declared inside the block so that its destructor flushes the text while the file is
        // still open.
        QTextStream s(&out);
        auto msText = [](double v) { return QString::number(v, 'f', 0) + QStringLiteral(" ms"); };
        s << "# Client register: default list\n\n"
          << "`build/bench/clients/bench_clients` over " << kClients << " clients (a tenth archived), " << kRequirements
          << " requirements and " << kBasket << " basket entries, embedded engine. The register reads its list "
          << kGridBlockRows << " rows at a time as it is scrolled; the count below the grid comes from the database.\n\n"
          << "| What | Rows | Window (median of " << kRuns << " paired rounds) | Bare | Ratio |\n|---|---|---|---|---|\n"
          << "| Opening the list (first block, both counts and the first requirement, grid model; the count of "
             "the list) | " << shownRows << " of " << total << " | " << msText(opening.medianA) << " | "
          << msText(opening.medianB) << " (`select first " << kGridBlockRows << "` of the same statement and its count) | "
          << QString::number(opening.ratio(), 'f', 2) << " |\n"
          << "| Every row read (scrolled to the end) | " << rows << " | " << msText(whole.medianA) << " | "
          << msText(whole.medianB) << " (the same statement, every row at once) | "
          << QString::number(whole.ratio(), 'f', 2) << " |\n\n"
          << "Without the first requirement (every row with both counts alone) the bare select takes "
          << msText(countsOnlyMs) << ". "
          << "Window opened in " << QString::number(openMs, 'f', 0) << " ms. Memory of the whole process with the "
          << "list open (shown and refreshed once, before anything else runs): " << bench::memoryText(openKb)
          << "; goal: at most 100 MB. With every row read and the bare selects run: "
          << QString::number(wholeKb / 1024.0, 'f', 0) << " MB. Load average over the last minute: "
          << QString::number(load, 'f', 1) << " (8 cores).\n";
    }
    // A widget must be destroyed while the QApplication still exists, so the window goes before
    // main returns.
    delete w;
    return 0;
}
