// The spreadsheet import of own objects on a large database.
//
//   bench_ownimport [--rebuild] [--runs N] [--rows N] [--async]
//   bench_ownimport --memory
//
// --rows N imports a workbook of the first N rows of the large one (built
// once beside it): with forced writes on each commit waits for the disk, and
// a shorter sheet gives the same comparison in minutes.
//
// --memory reads large and damaged workbooks (150,000 rows; 100,000 rows of
// 30 columns; blank cells unpacking beyond the sheet limit; one 400 MB
// cell), each in a process of its own, and prints the rows read, the result
// and the peak memory of each.
//
// --async turns the database copies' forced writes off (gfix -write async)
// for both figures: the commits then cost no disk flush each, and what is
// left shows the import's own work beside the procedure calls.
//
// Builds (once, cached in the build folder) a database of 100,000 own objects
// (70,000 for sale, 30,000 for rent) and a workbook of 20,000 object rows
// (.xlsx) whose every twentieth row carries the number and type of an object
// already stored. Both figures are timed in paired rounds, each side on a
// fresh copy of the database written through to the disk first, the side
// that goes first alternating: the import of the whole sheet for sale with the
// duplicate check on, as the window runs it (the sheet opened and read, every
// row cleaned and converted, two counts per row, one PRODAZHA_IU and one
// commit per written row), and the bare figure: PRODAZHA_IU called for the
// same rows with the same values, each committed. The disk's synchronous write
// is timed before and after the rounds. Prints the figures and the peak
// memory and writes them to bench/ownimport/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "objects/ownimport.h"
#include "objects/ownsave.h"
#include "platform/sheetcells.h"
#include "platform/xlsxreader.h"
#include "platform/xlsxwriter.h"
#include "platform/zipfile.h"
#include "support/import_sheets.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSale = 70000;
constexpr int kRent = 30000;
constexpr int kRows = 20000;
const QStringList kDistricts = {"Центр", "Подол", "Печерск", "Оболонь", "Троещина", "Позняки", "Осокорки",
                                "Дарница", "Лесной", "Виноградарь", "Святошин", "Голосеево", "Теремки"};
const QStringList kStreets = {"Крещатик", "Саксаганского", "Антоновича", "Героев Днепра", "Ревуцкого",
                              "Драгоманова", "Григоренко", "Закревского", "Маяковского", "Васильковская"};
const QStringList kTypes = {"кв", "кв", "кв", "к", "дом", "ч/д", "уч", "оф"};

// Stored objects carry 067..., imported rows 050...: only the rows made
// duplicates on purpose meet a stored number.
QString storedPhone(int i) { return bench::phone(QStringLiteral("067"), i); }
QString storedType(int i) { return kTypes.at(i % kTypes.size()); }

bool fillDatabase(Tdm1 &dm)
{
    QRandomGenerator rng(20261213);
    const QDateTime now = QDateTime::currentDateTime();
    dm.IBTransaction.StartTransaction();
    QSqlQuery s(dm.inData);
    s.prepare(QStringLiteral(
        "insert into PRODAZHA (ID, GOROD, KOMNAT, PLANIROVKA, RAYON, ULICA, DOM, CENA, VALUTA, ETAZH, ETAZHNOST, "
        "S1, S2, S3, KONTAKT, TEL1, TEL2, KOMM, DATEINP, STATUS, SRC) "
        "values (gen_id(GEN_OBJ_ID, 1),?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    QSqlQuery r(dm.inData);
    r.prepare(QStringLiteral(
        "insert into ARENDA (ID, GOROD, KOMNAT, PLANIROVKA, RAYON, ULICA, DOM, CENA, VALUTA, ETAZH, ETAZHNOST, "
        "S, S_KUHNYA, KONTAKT, TEL1, TEL2, KOMM, DATEINP, STATUS, SRC) "
        "values (gen_id(GEN_OBJ_ID, 1),?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < kSale + kRent; ++i) {
        const bool sale = i < kSale;
        QSqlQuery &q = sale ? s : r;
        q.addBindValue(QStringLiteral("Киев"));
        q.addBindValue(1 + int(rng.bounded(5)));
        q.addBindValue(storedType(i));
        q.addBindValue(bench::pick(kDistricts, rng));
        q.addBindValue(bench::pick(kStreets, rng));
        q.addBindValue(QString::number(1 + rng.bounded(150)));
        q.addBindValue(20000 + int(rng.bounded(300000)));
        q.addBindValue(QStringLiteral("дол"));
        q.addBindValue(1 + int(rng.bounded(9)));
        q.addBindValue(9 + int(rng.bounded(10)));
        q.addBindValue(25.0 + rng.bounded(100));
        if (sale)
            q.addBindValue(15.0 + rng.bounded(50));
        q.addBindValue(6.0 + rng.bounded(12));
        q.addBindValue(QStringLiteral("Владелец %1").arg(i));
        q.addBindValue(storedPhone(i));
        q.addBindValue(rng.bounded(4) == 0 ? storedPhone(i + 500000) : QString());
        q.addBindValue(QStringLiteral("Квартира в хорошем состоянии, рядом метро, школа, парковка. Торг."));
        q.addBindValue(now.addSecs(-qint64(rng.bounded(2 * 365 * 86400))));
        q.addBindValue(QStringLiteral("действует"));
        q.addBindValue(QStringLiteral("agent"));
        if (!q.exec()) {
            std::printf("%s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    dm.IBTransaction.Commit();
    return true;
}

bool buildWorkbook(const QString &file, int rows)
{
    std::printf("Writing the workbook %s ...\n", qPrintable(file));
    std::fflush(stdout);
    QRandomGenerator rng(20261214);
    xlsx::Writer w(file, QStringLiteral("Объекты"));
    const QStringList header = {"Комнат", "Цена", "Площадь", "Этаж", "Телефон", "Телефон 2", "Описание",
                                "Дополнительно", "Тип", "Район", "Улица", "Дом", "Город", "Дата", "Статус",
                                "Контакт"};
    for (int c = 0; c < header.size(); ++c)
        w.text(0, c, header[c]);
    const QDate today = QDate::currentDate();
    for (int i = 1; i <= rows; ++i) {
        // Every twentieth row: the number and type of a stored sale object.
        const bool duplicate = i % 20 == 0;
        const int stored = int(rng.bounded(kSale));
        w.number(i, 0, 1 + int(rng.bounded(5)));
        w.text(i, 1, QStringLiteral("%1.000$").arg(20 + rng.bounded(300)));
        w.text(i, 2, QStringLiteral("%1/%2/%3").arg(30 + rng.bounded(90)).arg(15 + rng.bounded(50)).arg(6 + rng.bounded(12)));
        w.text(i, 3, QStringLiteral("%1/9").arg(1 + rng.bounded(9)));
        w.number(i, 4, duplicate ? storedPhone(stored).toDouble() : (500000000.0 + i));   // 9 digits get a "0"
        if (rng.bounded(3) == 0)
            w.text(i, 5, QStringLiteral("050%1").arg(i + 3000000, 7, 10, QLatin1Char('0')));
        w.text(i, 6, QStringLiteral("Квартира после ремонта, \"евро\", мебель и техника остаются. "));
        w.text(i, 7, QStringLiteral("Рядом школа, сад, метро %1 мин.").arg(5 + rng.bounded(20)));
        w.text(i, 8, duplicate ? storedType(stored) : bench::pick(kTypes, rng));
        w.text(i, 9, bench::pick(kDistricts, rng));
        w.text(i, 10, bench::pick(kStreets, rng));
        w.text(i, 11, QString::number(1 + rng.bounded(150)));
        w.text(i, 12, QStringLiteral("Киев"));
        w.text(i, 13, today.addDays(-int(rng.bounded(60))).toString(QStringLiteral("dd.MM.yyyy")));
        w.text(i, 14, QStringLiteral("действует"));
        w.text(i, 15, QStringLiteral("Хозяин %1").arg(i));
    }
    return w.close();
}

// The pages the engine has written to the database file since it was
// opened (its own count); -1 when it cannot be read.
qint64 pageWrites()
{
    QSqlQuery q(dm1->inData);
    if (!q.exec(QStringLiteral("select i.MON$PAGE_WRITES from MON$IO_STATS i join MON$DATABASE d "
                               "on i.MON$STAT_ID = d.MON$STAT_ID"))
        || !q.next())
        return -1;
    const qint64 n = q.value(0).toLongLong();
    q.finish();
    dm1->inData.commit();
    return n;
}

ownimport::ColumnMap benchMap()
{
    ownimport::ColumnMap m;
    m.startRow = 2;
    const int keys[][2] = {{1, 1}, {3, 2}, {7, 3}, {10, 4}, {17, 5}, {18, 6}, {13, 7}, {14, 8}, {31, 9},
                           {4, 10}, {5, 11}, {6, 12}, {29, 13}, {22, 14}, {23, 15}, {28, 16}};
    for (const auto &k : keys)
        m.p[k[0]] = k[1];
    return m;
}

// --- reading large and hostile sheets ------------------------------------------------

// Reads one file to its end through the import's reading layer and prints
// one line: rows, the refusal (or "read"), ms, peak memory.
int readOne(const QString &file)
{
    QElapsedTimer t;
    t.start();
    sheet::RowReader reader(file);
    sheet::Row row;
    int rows = 0;
    while (reader.next(&row))
        ++rows;
    const QString what = reader.ok() ? QStringLiteral("read") : reader.error().section(QLatin1Char(':'), 0, 0);
    std::printf("%d\t%s\t%.0f\t%.0f\n", rows, qPrintable(what.left(90)), bench::ms(t), bench::peakKb() / 1024.0);
    return 0;
}

struct Hostile {
    const char *name;
    const char *what;
    std::function<bool(const QString &)> build;
};

QByteArray cellRef(int row, int column)
{
    QByteArray name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return name + QByteArray::number(row);
}

// A one-sheet package whose sheet part is written piece by piece by fill.
bool writeBook(const QString &file, const std::function<bool(zipfile::Writer &)> &fill)
{
    QFile::remove(file);
    zipfile::Writer w(file);
    const QList<sheetgen::Part> parts = sheetgen::BookParts(QByteArray());
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        if (!w.add(parts[i].name, parts[i].data))
            return false;
    return w.begin(QStringLiteral("xl/worksheets/sheet1.xml"))
           && w.write(QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><worksheet><sheetData>)")) && fill(w)
           && w.write(QByteArray("</sheetData></worksheet>")) && w.end() && w.close();
}

const QList<Hostile> &hostileBooks()
{
    static const QList<Hostile> books = {
        {"rows150k.xlsx", "150,000 rows x 16 columns of text",
         [](const QString &f) {
             return sheetgen::WriteGeneratedBook(f, 150000, [](int r) {
                 QByteArray x;
                 for (int c = 1; c <= 16; ++c)
                     x += sheetgen::InlineCell(r, c, c == 2 ? "050" + QByteArray::number(1000000 + r)
                                                            : "Квартира у метро " + QByteArray::number(r * 16 + c));
                 return x;
             });
         }},
        {"rows100k_cols30.xlsx", "100,000 rows x 30 columns, every cell its own text",
         [](const QString &f) {
             return sheetgen::WriteGeneratedBook(f, 100000, [](int r) {
                 QByteArray x;
                 for (int c = 1; c <= 30; ++c)
                     x += sheetgen::InlineCell(r, c, "Текст ячейки " + QByteArray::number(r * 30 + c));
                 return x;
             });
         }},
        {"blanks.xlsx", "blank cells unpacking beyond the sheet limit",
         [](const QString &f) {
             return writeBook(f, [](zipfile::Writer &w) {
                 QByteArray row;
                 for (int c = 1; c <= 16000; ++c)
                     row += "<c r=\"" + cellRef(1, c) + "\" s=\"0\"/>";
                 const qint64 rows = xlsx::kSheetPartLimit / row.size() + 100;
                 for (qint64 r = 1; r <= rows; ++r) {
                     QByteArray x = row;   // the references of row 1 made this row's
                     x.replace("1\"", QByteArray::number(r) + "\"");
                     if (!w.write("<row r=\"" + QByteArray::number(r) + "\">" + x + "</row>"))
                         return false;
                 }
                 return true;
             });
         }},
        {"cell400mb.xlsx", "one cell of 400 MB",
         [](const QString &f) {
             return writeBook(f, [](zipfile::Writer &w) {
                 if (!w.write(QByteArray(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)")))
                     return false;
                 const QByteArray piece(1 << 20, 'x');
                 for (int i = 0; i < 400; ++i)
                     if (!w.write(piece))
                         return false;
                 return w.write(QByteArray("</t></is></c></row>"));
             });
         }},
    };
    return books;
}

int memoryFigures(const QString &cache)
{
    QList<QStringList> table;
    for (const Hostile &h : hostileBooks()) {
        const QString file = cache + QLatin1Char('/') + QLatin1String(h.name);
        if (!QFile::exists(file)) {
            std::printf("Writing %s ...\n", h.name);
            std::fflush(stdout);
            if (!h.build(file)) {
                std::printf("could not write %s\n", h.name);
                return 1;
            }
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read-one"), file});
        child.waitForFinished(-1);
        const QStringList f = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\t'));
        if (f.size() < 4) {
            std::printf("%s: the reader ended abnormally\n", h.name);
            return 1;
        }
        const QString size = QString::number(QFileInfo(file).size() / 1024.0 / 1024.0, 'f', 1);
        table << QStringList{QLatin1String(h.what), size, f[0], f[1], f[2], f[3]};
        std::printf("%-55s %8s MB file  %7s rows  %-40s %8s ms  peak %s MB\n", h.what, qPrintable(size),
                    qPrintable(f[0]), qPrintable(f[1].left(40)), qPrintable(f[2]), qPrintable(f[3]));
        std::fflush(stdout);
    }
    const QString load = bench::loadAverage();
    std::printf("load %s\n", qPrintable(load));
    int peak = 0;
    for (const QStringList &r : table)
        peak = std::max(peak, r.at(5).toInt());
    bench::summary(QStringLiteral("ownimport"),
                   QStringLiteral("reading large and damaged sheets, the largest peak memory, MB"),
                   QString::number(peak), QStringLiteral("300"));
    QString section;
    QTextStream s(&section);
    s << "## Reading large and damaged sheets (`--memory`)\n\n";
    s << "Measured on " << QDate::currentDate().toString(Qt::ISODate) << ", load average at the end " << load
      << " (8 cores). Each file is read to its end (or its refusal) through the import's reading layer in a "
         "process of its own; the peak is that process's peak memory (goal: under 300 MB).\n\n";
    s << "| Sheet | File MB | Rows read | Result | ms | Peak MB |\n|---|---:|---:|---|---:|---:|\n";
    for (const QStringList &r : table)
        s << "| " << r.join(QStringLiteral(" | ")) << " |\n";
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    QString old = notes.rest();
    const qsizetype at = old.indexOf(QStringLiteral("## Reading large and damaged sheets"));
    if (at >= 0) {
        const qsizetype next = old.indexOf(QStringLiteral("\n## "), at + 1);
        old.remove(at, next < 0 ? old.size() - at : next + 1 - at);
    }
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write((old.trimmed() + QStringLiteral("\n\n") + section).toUtf8());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--read-one"))
        return readOne(args[2]);
    if (args.contains(QStringLiteral("--memory"))) {
        const QString dir = QStringLiteral(BENCH_CACHE_DIR) + QStringLiteral("/sheets");
        QDir().mkpath(dir);
        return memoryFigures(dir);
    }
    int runs = 5;
    const int runsAt = int(args.indexOf(QStringLiteral("--runs")));
    if (runsAt > 0 && runsAt + 1 < args.size())
        runs = qMax(1, args[runsAt + 1].toInt());
    int sheetRows = kRows;
    const int rowsAt = int(args.indexOf(QStringLiteral("--rows")));
    if (rowsAt > 0 && rowsAt + 1 < args.size())
        sheetRows = std::clamp(args[rowsAt + 1].toInt(), 20, kRows);
    const QString cache = QStringLiteral(BENCH_CACHE_DIR);
    QDir().mkpath(cache);
    const QString base = cache + QStringLiteral("/ownimport.fdb");
    const QString book = sheetRows == kRows ? cache + QStringLiteral("/ownimport.xlsx")
                                            : cache + QStringLiteral("/ownimport-%1.xlsx").arg(sheetRows);
    const bool rebuild = args.contains(QStringLiteral("--rebuild"));
    if (!bench::cachedStep(cache + QStringLiteral("/ownimport.done"),
                           rebuild || !QFile::exists(base) || !QFile::exists(cache + QStringLiteral("/ownimport.xlsx")),
                           [&] {
                               return bench::filledDatabase(base, fillDatabase)
                                   && buildWorkbook(cache + QStringLiteral("/ownimport.xlsx"), kRows);
                           }))
        return 1;
    if ((rebuild || !QFile::exists(book)) && !buildWorkbook(book, sheetRows))
        return 1;
    QTemporaryDir work;
    const bool async = args.contains(QStringLiteral("--async"));
    struct Stop {};
    // A fresh copy of the database for one side of a round, its data on the
    // disk before anything is timed, so that neither side pays for the
    // writing back of the other's copy.
    auto fresh = [&](const QString &name) {
        const QString file = work.filePath(name);
        if (!bench::copyDatabase(base, file))
            throw Stop();
        if (async && QProcess::execute(QStringLiteral("gfix"), {QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                             QStringLiteral("-write"), QStringLiteral("async"), file})
                         != 0) {
            std::printf("gfix -write async failed\n");
            throw Stop();
        }
        bench::flushFile(file);
        if (!bench::openDm1(file))
            throw Stop();
    };
    auto closeDb = [] {
        delete dm1;
        dm1 = nullptr;
    };

    ownimport::RunOptions o;
    o.sale = true;
    o.checkDuplicates = true;
    o.source = QStringLiteral("excel");
    o.map = benchMap();
    // The values of the rows the import writes (all but those made
    // duplicates on purpose, sheet row i + 1 of every twentieth i), for the
    // bare calls.
    QList<QVariantMap> writtenValues;
    {
        sheet::RowReader rows(book);
        sheet::Row row;
        while (rows.next(&row)) {
            if (row.number < o.map.startRow)
                continue;
            ownimport::Row cells = ownimport::ReadRow([&](int c) { return row.text(c); }, o.map);
            ownimport::CleanRow(cells);
            if (ownimport::EndsRun(cells))
                break;
            if (row.number % 20 != 1)
                writtenValues << ownimport::ObjectValues(cells, true, o.source, QDate::currentDate());
        }
    }

    int written = 0, skipped = 0;
    qint64 importWrites = 0, bareWrites = 0;   // pages written, the last round
    // The import as the window runs it.
    auto importSide = [&]() {
        fresh(QStringLiteral("import.fdb"));
        const qint64 before = pageWrites();
        QElapsedTimer t;
        t.start();
        const ownimport::RunResult r = ownimport::Run(dm1->inData, book, o);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        importWrites = pageWrites() - before;
        closeDb();
        if (!r.error.isEmpty()) {
            std::printf("Import stopped: %s\n", qPrintable(r.error));
            throw Stop();
        }
        written = r.written;
        skipped = r.skipped;
        std::printf("  import %.1f ms (%d written, %d skipped)\n", ms, r.written, r.skipped);
        std::fflush(stdout);
        return ms;
    };
    // The bare calls: the same rows and values, each committed.
    auto bareSide = [&]() {
        fresh(QStringLiteral("bare.fdb"));
        const qint64 before = pageWrites();
        double ms = 0;
        {
            QSqlDatabase db = dm1->inData;
            QSqlQuery q(db);
            QElapsedTimer t;
            t.start();
            for (const QVariantMap &v : std::as_const(writtenValues)) {
                db.transaction();
                owncards::WriteObject(q, true, v);
                db.commit();
            }
            ms = double(t.nsecsElapsed()) / 1e6;
        }
        bareWrites = pageWrites() - before;
        closeDb();
        std::printf("  bare PRODAZHA_IU %.1f ms\n", ms);
        std::fflush(stdout);
        return ms;
    };
    // Paired rounds: both sides once untimed, then each round both, the side
    // that goes first alternating, each on its own fresh copy.
    const double syncBefore = bench::syncWriteMs(work.path());
    std::printf("one synchronous 16 KB write: %.2f ms; load %s\n", syncBefore, qPrintable(bench::loadAverage()));
    std::fflush(stdout);
    bench::Paired p;
    try {
        p = bench::pairedRounds(runs, importSide, bareSide);
    } catch (const Stop &) {
        closeDb();
        return 1;
    }
    const double syncAfter = bench::syncWriteMs(work.path());
    if (written != writtenValues.size()) {
        std::printf("The import wrote %d rows, the bare side %d\n", written, int(writtenValues.size()));
        return 1;
    }
    // Each round's import beside the bare calls of the same round (the
    // disk's synchronous writes swing between rounds): the median of those
    // ratios.
    const double imp = p.medianA, bare = p.medianB;
    QList<double> ratios;
    QStringList roundText;
    for (int i = 0; i < p.a.size() && i < p.b.size(); ++i) {
        ratios << p.a[i] / std::max(p.b[i], 0.1);
        roundText << QString::number(ratios.last(), 'f', 2);
    }
    const double ratio = bench::median(ratios);
    const long peak = bench::peakKb();
    const QString load = bench::loadAverage();
    const QString sync = QStringLiteral("%1 ms before the rounds, %2 ms after")
                             .arg(QString::number(syncBefore, 'f', 2), QString::number(syncAfter, 'f', 2));
    std::printf("Pages written, the last round: import %lld, bare %lld\n", importWrites, bareWrites);
    std::printf("Import %.1f ms, bare %.1f ms, ratio %.2f (rounds %s; goal: at most 1.5); peak memory %.0f MB (goal: "
                "under 300 MB); one synchronous 16 KB write %s; load %s\n",
                imp, bare, ratio, qPrintable(roundText.join(QStringLiteral(" "))), peak / 1024.0, qPrintable(sync),
                qPrintable(load));

    // RESULTS.md keeps one section per forced-writes setting; a run replaces its own.
    bench::summary(QStringLiteral("ownimport"),
                   QStringLiteral("import of %1 rows, forced writes %2, to the bare calls with the same commits")
                       .arg(sheetRows)
                       .arg(QLatin1String(async ? "off" : "on")),
                   QString::number(ratio, 'f', 2), QStringLiteral("1.5"), p.load);
    const QString title = async ? QStringLiteral("## Forced writes off (`--async`)")
                                : QStringLiteral("## Forced writes on (as the program's database)");
    QString section;
    {
        QTextStream s(&section);
        s << title << "\n\n";
        s << "Measured on " << QDate::currentDate().toString(Qt::ISODate) << " with a sheet of " << sheetRows
          << " rows, " << runs << " paired rounds, load average at the end " << load
          << " (8 cores); one synchronous 16 KB write to the disk took " << sync << ".\n\n";
        s << "| Case | Rows written | Skipped | ms (median) | Ratio |\n|---|---:|---:|---:|---:|\n";
        s << "| Import | " << written << " | " << skipped << " | " << QString::number(imp, 'f', 1) << " | "
          << QString::number(ratio, 'f', 2) << " |\n";
        s << "| Bare PRODAZHA_IU | " << written << " | | " << QString::number(bare, 'f', 1) << " | 1.00 |\n\n";
        s << "The ratio is the median of the rounds' own ratios (" << roundText.join(QStringLiteral(", "))
          << "); the ratio of the medians is " << QString::number(imp / std::max(bare, 0.1), 'f', 2)
          << ". Each side runs on a fresh copy of the database written through to the disk first; both "
             "sides ran once untimed before the rounds, and the side that goes first alternates.\n\n";
        s << "Pages the engine wrote to the database file (its own count, the last round): import "
          << importWrites << ", bare " << bareWrites << " (" << QString::number(double(importWrites) / std::max(written, 1), 'f', 1)
          << " and " << QString::number(double(bareWrites) / std::max(written, 1), 'f', 1)
          << " a written row); "
          << (async ? "with forced writes off they go to the system's cache." : "with forced writes on each is a synchronous write.")
          << "\n\n";
        s << "Goal: at most 1.5. Peak memory of the process: " << QString::number(peak / 1024.0, 'f', 0)
          << " MB (goal: under 300 MB).\n";
    }
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    QString other, reading;
    {
        const QString &old = notes.rest();
        auto sectionOf = [&old](const QString &title) {
            const qsizetype at = old.indexOf(title);
            if (at < 0)
                return QString();
            const qsizetype next = old.indexOf(QStringLiteral("\n## "), at + 1);
            return old.mid(at, next < 0 ? -1 : next + 1 - at);
        };
        other = sectionOf(async ? QStringLiteral("## Forced writes on") : QStringLiteral("## Forced writes off"));
        reading = sectionOf(QStringLiteral("## Reading large and damaged sheets"));   // --memory's, kept
    }
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Spreadsheet import of own objects\n\n";
        s << "Produced by `bench_ownimport` (bench/ownimport/). Database: " << kSale << " sale and " << kRent
          << " rent objects (Firebird 3, embedded); workbook: up to " << kRows
          << " object rows (.xlsx, 16 mapped columns), every twentieth row carrying the number and type of a "
             "stored sale object.\n\n";
        s << "\"Import\" is a whole run as the window makes it, for sale with the duplicate check on: the sheet "
             "opened and read, each row cleaned and converted, the duplicate counts of its two numbers, one "
             "`PRODAZHA_IU` and one commit per written row. \"Bare\" calls `PRODAZHA_IU` for as many rows with "
             "the same values, each committed, on a fresh copy of the same database. A row skipped as a "
             "duplicate starts and commits no transaction.\n\n";
        const QString mine = section.trimmed() + QStringLiteral("\n");
        const QString theirs = other.trimmed().isEmpty() ? QString() : other.trimmed() + QStringLiteral("\n");
        if (async)
            s << (theirs.isEmpty() ? QString() : theirs + QStringLiteral("\n")) << mine;
        else
            s << mine << (theirs.isEmpty() ? QString() : QStringLiteral("\n") + theirs);
        if (!reading.trimmed().isEmpty())
            s << "\n" << reading.trimmed() << "\n";
    }
    return 0;
}
