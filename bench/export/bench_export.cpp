// The private-ads exports over the 30-day view of bench/adbrowser's database.
//
//   bench_export
//
// Works on a copy of bench_adbrowser's cached database (its builder is run
// first when the cache lacks it). Times the twelve-column sheet, the
// ten-column sheet with the "printed" marks, the document and the first price
// chart, each beside a bare equivalent in the same run: the same rows read
// bare and the same cell texts written plainly with libxlsxwriter; the same plus the bare mark updates;
// the same paragraphs as a plain document; a bare read of the prices beside
// the chart window filled from the browser's statement. The peak
// memory is taken for each export and each bare side on its own (the high-water
// mark is started over before each), so that the bare sides' rows and text
// document do not count as the export's. Prints the figures and writes them to
// bench/export/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adexport.h"
#include "listings/infoanaliz.h"
#include "listings/pricechart.h"
#include "platform/datagrid.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextStream>
#include <cstdio>
#include <xlsxwriter.h>

namespace {

// Every row of the statement, every value read, through the driver.
QList<QVariantList> bareRows(const QString &sql, const QVariantList &values, QStringList *names)
{
    QSqlQuery q(dm1->inData);
    // Forward-only keeps the driver from caching rows already passed, so the list built here is
    // the one full copy of the result and the bare peak stays comparable.
    q.setForwardOnly(true);
    Exec(q, sql, values);
    const QSqlRecord rec = q.record();
    // The names keep the statement's column order, so a position found in them also indexes a
    // row's values. They go to upper case because the callers look them up with a case-sensitive
    // indexOf. They are appended, so the caller passes an empty list.
    for (int i = 0; i < rec.count(); ++i)
        names->append(rec.fieldName(i).toUpper());
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList r;
        for (int i = 0; i < rec.count(); ++i)
            r << q.value(i);
        rows << r;
    }
    return rows;
}

// The clock covers the query, the cell texts, the mark updates with their commit, and the writing
// of the file. It returns milliseconds. With marks set it changes the table, so a later run over
// the same rows needs them put back first.
double bareSheet(const QString &sql, const QVariantList &values, const QStringList &fields, const QString &file,
                 bool marks)
{
    QElapsedTimer t;
    t.start();
    QStringList names;
    const QList<QVariantList> rows = bareRows(sql, values, &names);
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Otchet");
    // For each sheet column, the position of its field in a row, or -1 when the statement has no
    // such field.
    QList<int> idx;
    for (const QString &f : fields)
        idx << int(names.indexOf(f));
    // Needed only for the marks: the statement must then return an ID column, since the loop below
    // uses this position without a test.
    const int idIdx = int(names.indexOf(QStringLiteral("ID")));
    QSqlQuery mark(dm1->inData);
    // One transaction and one prepared statement serve all the updates; otherwise every row would
    // pay for its own commit and preparation, and the ratio would flatter the export.
    if (marks) {
        dm1->inData.transaction();
        // A row already at 3 does not match, so a second run would update nothing and look faster
        // than it is.
        mark.prepare(QStringLiteral("update inet set isok=3 where (isok=0 or isok=10) and id=?"));
    }
    for (int r = 0; r < rows.size(); ++r) {
        // Rows count from 0 here, so the first record lands in the sheet's fourth row and the
        // three above stay empty. A field that is missing leaves its column blank without shifting
        // the others: with idx {0, -1, 5}, column B is empty and C holds value 5. Everything is
        // written as text, without a format.
        for (int c = 0; c < idx.size(); ++c)
            if (idx[c] >= 0)
                worksheet_write_string(ws, r + 3, c, rows[r][idx[c]].toString().toUtf8().constData(), nullptr);
        if (marks) {
            mark.bindValue(0, rows[r][idIdx]);
            mark.exec();
        }
    }
    if (marks)
        dm1->inData.commit();
    // libxlsxwriter assembles and writes the file only here and frees the workbook, so the time
    // must be read afterwards.
    workbook_close(wb);
    return bench::ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin as it is constructed.
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path(), {QStringLiteral("IniFiles"), QStringLiteral("Export")});
    // a copy: the marks change it
    const QString dbFile = bench::adBrowserDatabase(QStringLiteral(BENCH_CACHE_DIR), QStringLiteral(BENCH_ADBROWSER),
                                                    QStringLiteral("adbrowser.done"),
                                                    ProgramPath + QStringLiteral("export.fdb"));
    if (dbFile.isEmpty())
        return 1;
    // Set before the window is created, so that what it asks of this address stays on this
    // machine.
    ServerUrl = QStringLiteral("http://127.0.0.1:1");
    if (!bench::openDm1(dbFile))
        return 1;
    auto *w = new TfInfoAnaliz;
    w->show();
    const QDate newest = w->dInet2->date();
    {
        // The date is changed without the edits' signals; the blockers end with this block, and
        // peMetkaChange is then called once by hand.
        const QSignalBlocker b1(w->dInet1), b2(w->dInet2);
        // Both ends count: with 30 June as the newest day the period starts on 1 June, which makes
        // 30 days.
        w->dInet1->setDate(newest.addDays(-29));
    }
    w->peMetkaChange();
    const QString period = w->dInet1->text() + QLatin1Char('-') + w->dInet2->text();
    const QString exportDir = ProgramPath + QStringLiteral("Export/");
    // Memory is in kilobytes. peakKb includes what the process already held at the start, so an
    // export's own share is peakKb less beforeKb: 180 MB over 120 MB means 60 MB.
    struct Row {
        QString name;
        int rows;
        double ms, bareMs;
        long beforeKb, peakKb, barePeakKb;
    };
    QList<Row> figures;
    // Keeps the figure for the results file, prints it and passes it to the summary with its
    // goals, 2 and 500. Megabytes come from whole-number division, so they round down: 511999 KB
    // shows as 499.
    const auto report = [&](const Row &r) {
        figures << r;
        std::printf("%-34s %7d rows  %9.1f ms | bare %9.1f ms | ratio %.2f | peak %4ld MB (before %ld MB), bare %4ld MB\n",
                    qPrintable(r.name), r.rows, r.ms, r.bareMs, r.ms / r.bareMs, r.peakKb / 1024, r.beforeKb / 1024,
                    r.barePeakKb / 1024);
        std::fflush(stdout);
        bench::summary(QStringLiteral("export"), r.name + QStringLiteral(", to the bare export"),
                       QString::number(r.ms / r.bareMs, 'f', 2), QStringLiteral("2"));
        bench::summary(QStringLiteral("export"), r.name + QStringLiteral(", peak memory, MB"),
                       QString::number(r.peakKb / 1024), QStringLiteral("500"));
    };
    // The load beside the figures: other work shares the machine.
    const QString loadStart = bench::loadAverage();
    std::printf("load average at the start: %s\n", qPrintable(loadStart));

    // The order is that of the bare sheet's columns. The names must be in upper case as bareRows
    // gives them, or their columns stay blank.
    const QStringList twelve = {"PL", "KOMNAT", "MSG", "TEL1", "TEL2", "RAYON", "ULICA", "DATEINP", "S", "SUCH",
                                "CENA", "VALUTA", "LINK"};
    const QStringList ten = {"PL", "MSG", "TEL1", "TEL2", "TEL3", "TEL4", "DATEINP", "S", "SUCH", "CENA"};
    for (const auto &[handler, fields, name] :
         QList<std::tuple<const char *, QStringList, QString>>{
             {"TfExportData.sb1Click", twelve, QStringLiteral("rb1: twelve columns")},
             {"TfExportData.sb3Click", ten, QStringLiteral("rb3: ten columns + marks")}}) {
        // The handler's entry decides whether rows are marked, and with that which side runs
        // first. Both names in the list above must be known to FindMember, as the result is used
        // at once.
        const adexport::Member *m = adexport::FindMember(QString::fromLatin1(handler));
        const bool marks = m->marks != adexport::MarkTable::None;
        // the bare run first when it marks, so that both mark the same rows
        double bare = 0;
        long barePeak = 0;
        if (marks) {
            bench::resetPeak(bench::Heap::Trimmed);
            bare = bareSheet(w->QueryText(), w->QueryValues(), fields, exportDir + QStringLiteral("bare.xlsx"), true);
            barePeak = bench::peakKb();
            // Undoes the bare run's marks so that the export finds rows to mark again. A row that
            // stood at 10 comes back as 0, which the bare update's condition treats alike.
            dm1->inData.exec(QStringLiteral("update inet set isok=0 where isok=3"));
        }
        // Done before the clock starts, so handing back the heap is not timed.
        const long before = bench::resetPeak(bench::Heap::Trimmed);
        QElapsedTimer t;
        t.start();
        adexport::Outcome o;
        {
            // The rows are released at the end of this block, before the clock is read, so freeing
            // them counts in the export's time.
            std::unique_ptr<SqlRowsModel> all = w->qInet->readAll();
            o = adexport::WriteSheet(*m, *all, period, exportDir + QStringLiteral("sheet.xlsx"), dm1->inData);
        }
        const double full = bench::ms(t);
        // Must be read before the next resetPeak, which starts the high-water mark over.
        const long peak = bench::peakKb();
        if (!marks) {
            bench::resetPeak(bench::Heap::Trimmed);
            bare = bareSheet(w->QueryText(), w->QueryValues(), fields, exportDir + QStringLiteral("bare.xlsx"), false);
            barePeak = bench::peakKb();
        }
        // The last three values are all plain longs: swapped, they would still compile and give
        // wrong columns.
        report({name, o.rows, full, bare, before, peak, barePeak});
    }

    {
        const long before = bench::resetPeak(bench::Heap::Trimmed);
        QElapsedTimer t;
        t.start();
        adexport::Outcome o;
        {
            std::unique_ptr<SqlRowsModel> all = w->qInet->readAll();
            o = adexport::WriteDocument(*all, QStringLiteral("Отчет"), exportDir + QStringLiteral("doc.odt"));
        }
        const double full = bench::ms(t);
        const long peak = bench::peakKb();
        bench::resetPeak(bench::Heap::Trimmed);
        t.restart();
        QStringList names;
        const QList<QVariantList> rows = bareRows(w->QueryText(), w->QueryValues(), &names);
        QTextDocument doc;
        QTextCursor c(&doc);
        const int msg = int(names.indexOf(QStringLiteral("MSG"))), tel = int(names.indexOf(QStringLiteral("TEL1")));
        // Three paragraphs an advertisement: message, phone and a line of 87 dashes. 1000 rows
        // whose texts hold no line breaks give 3000 paragraphs and the empty one the last
        // insertBlock leaves.
        for (const QVariantList &r : rows) {
            for (const QString &text : {r[msg].toString(), r[tel].toString(), QString(87, QLatin1Char('-'))}) {
                c.insertText(text);
                c.insertBlock();
            }
        }
        QTextDocumentWriter(exportDir + QStringLiteral("bare.odt"), "odf").write(&doc);
        const double bare = bench::ms(t);
        report({QStringLiteral("Document"), o.rows, full, bare, before, peak, bench::peakKb()});
    }

    {
        const long before = bench::resetPeak(bench::Heap::Trimmed);
        QElapsedTimer t;
        t.start();
        qsizetype points = 0;
        {
            // the chart window as the browser's "График" opens it, without showing it
            TfInfoAnalizGraph1 g(w);
            // The statement and its values go in before FormShow, which is called by hand because
            // the window is never shown.
            g.QueryText = w->QueryText();
            g.QueryValues = w->QueryValues();
            g.FormShow();
            // Counted into a variable outside the block, since the window and its points are gone
            // when the block ends.
            points = g.Points().size();
        }
        const double full = bench::ms(t);
        const long peak = bench::peakKb();
        bench::resetPeak(bench::Heap::Trimmed);
        t.restart();
        QSqlQuery q(dm1->inData);
        q.setForwardOnly(true);
        // The wrapper adds no placeholders, so the browser's values still bind in their order. The
        // line break keeps the closing bracket out of a comment that might end the inner text.
        Exec(q, QStringLiteral("select CENA, VALUTA from (") + w->QueryText() + QStringLiteral("\n)"), w->QueryValues());
        qint64 sum = 0;
        // Adding up makes the loop fetch and convert both values of every row.
        while (q.next())
            sum += q.value(0).toLongLong() + q.value(1).toString().size();
        const double bare = bench::ms(t);
        report({QStringLiteral("Price chart (first window)"), int(points), full, bare, before, peak, bench::peakKb()});
    }
    const QString loadEnd = bench::loadAverage();
    long highest = 0;
    for (const Row &r : figures)
        highest = std::max(highest, r.peakKb);
    std::printf("Highest peak of an export: %ld MB (goal 500 MB); load average at the end: %s\n", highest / 1024,
                qPrintable(loadEnd));

    // Created before the open below truncates the same file, and declared before out, so it is
    // destroyed after out has closed.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    // When the file cannot be opened the figures remain on standard output only, and the program
    // still returns 0.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Advertisement exports\n\nProduced by `bench_export` (bench/export/) on "
          << QDate::currentDate().toString(Qt::ISODate)
          << " over the 30-day view of bench/adbrowser's database. Each export reads every row of the browser's "
             "statement and writes its file; the bare equivalent reads the same rows through the driver and writes "
             "the same texts plainly (libxlsxwriter without formats; a plain QTextDocument), plus the bare mark "
             "updates for rb3 and a bare read of the prices for the chart. Load average (1, 5, 15 minutes) "
          << loadStart << " at the start, " << loadEnd << " at the end: other work shared the machine, so the "
             "ratios (taken within this one run) hold better than the times.\n\n"
             "Memory is measured for each case on its own: before each export and each bare side freed heap "
             "pages are handed back (malloc_trim) and the process's high-water mark is started over "
             "(`/proc/self/clear_refs`), so a case's peak is the most the process held while that case ran: the "
             "open browser with its grid (\"Before\") plus what the export itself builds. Goals: each ratio at most "
             "2, each export's peak under 500 MB.\n\n"
             "| Case | Rows | Export, ms | Bare, ms | Ratio | Before, MB | Export peak, MB | Bare peak, MB |\n"
             "|---|---:|---:|---:|---:|---:|---:|---:|\n";
        for (const Row &r : figures)
            s << "| " << r.name << " | " << r.rows << " | " << QString::number(r.ms, 'f', 1) << " | "
              << QString::number(r.bareMs, 'f', 1) << " | " << QString::number(r.ms / r.bareMs, 'f', 2) << " | "
              << r.beforeKb / 1024 << " | " << r.peakKb / 1024 << " | " << r.barePeakKb / 1024 << " |\n";
        s << "\nHighest peak of an export: " << highest / 1024 << " MB.\n";
    }
    // The window goes first, as its queries run on dm1's database; both go before the temporary
    // folder and the application object are destroyed on return.
    delete w;
    delete dm1;
    return 0;
}
