// The sale browser's two listings on bench_ownbrowser's database.
//
//   bench_ownlisting
//
// Works on a copy of bench_ownbrowser's cached database (run that benchmark
// once first). Lists all 60,000 sale objects in the sale browser, then times
// the document listing and the spreadsheet listing as "На печать" makes them
// (every row of the browser's statement read again, the file written), each
// beside a bare equivalent in the same run: the same rows read bare and the
// same texts written without the layout (plain lines for the document, plain
// string cells through libxlsxwriter for the workbook). Prints the figures and
// the peak memory and writes them to bench/ownbrowser/LISTINGS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "objects/ownbrowser.h"
#include "objects/ownlisting.h"
#include "platform/datagrid.h"
#include "platform/ibreader.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <xlsxwriter.h>

namespace {

// Runs the form's own listing code and a plain counterpart over one captured statement. main sets
// up a private database copy, opens the sale form on it and takes the statement behind its rows; a
// timing lambda then calls a listing and its bare twin in turn and keeps the medians. The bare
// side depends on the global dm1 being open and goes through readBare and fieldColumns, so both
// sides turn field values into text with the same ownlisting::Text.
constexpr int kRuns = 3;

// The fields the listings print, in the workbook's column order.
const char *const kFields[] = {"PLANIROVKA", "DATEINP", "KOMNAT", "RAYON", "ULICA", "DOM", "ETAZH",
                               "ETAZHNOST", "S1", "S2", "S3", "UCHASTOK", "D01", "TEL", "MATERIAL_DOMA",
                               "CENA", "VALUTA", "TEL1", "TEL2", "TEL3", "KONTAKT", "STATUS",
                               "DATE_STATUS", "DATE_RING", "KOMM", "F1"};

// Gives column indexes in kFields order, whatever order the query returned. A name missing from
// the result is skipped and the later ones close up: without DOM, ETAZH moves from index 6 to 5.
QList<int> fieldColumns(const ibreader::Rows &rows)
{
    QList<int> out;
    for (const char *name : kFields) {
        const int i = int(rows.fields.indexOf(QLatin1String(name)));
        if (i >= 0)
            out << i;
    }
    return out;
}

void readBare(const ownquery::Statement &st, ibreader::Rows &rows)
{
    // The where and order parts are joined on with no separator, so each has to bring its own
    // leading space or be empty. st.values fills the placeholders in their order.
    ibreader::ReadAll(dm1->inData, QStringLiteral("select * from PRODAZHA") + st.where + st.order, st.values, rows);
}

// The document's texts as plain lines.
void bareDocument(const ownquery::Statement &st, const QString &file)
{
    ibreader::Rows rows;
    readBare(st, rows);
    const QList<int> cols = fieldColumns(rows);
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Declared after f, so it is destroyed first and flushes its buffer while the file is still
    // open. The caller's timer therefore includes that flush.
    QTextStream out(&f);
    for (int r = 0; r < rows.rows; ++r) {
        for (int c : cols)
            out << ownlisting::Text(rows.at(r, c)) << '\n';
        // Closes each object's block: with all 26 fields found, one object makes 27 writes.
        out << QString(36, QLatin1Char('-')) << '\n';
    }
}

// The workbook's texts as plain string cells.
void bareWorkbook(const ownquery::Statement &st, const QString &file)
{
    ibreader::Rows rows;
    readBare(st, rows);
    const QList<int> cols = fieldColumns(rows);
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps only the current row in memory, so cells must be written in
    // rising row order, as the loop below does.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Sheet1");
    for (int r = 0; r < rows.rows; ++r) {
        int c = 0;
        for (int i : cols)
            worksheet_write_string(ws, lxw_row_t(r + 3), lxw_col_t(c++),
                                   ownlisting::Text(rows.at(r, i)).toUtf8().constData(), nullptr);
    }
    // This call writes the .xlsx file and frees wb; ws belongs to the workbook and is not freed
    // separately.
    workbook_close(wb);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, which chooses its platform plugin while being constructed.
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const QString cache = QStringLiteral(BENCH_CACHE_DIR);
    const QString source = cache + QStringLiteral("/ownbrowser.fdb");
    // Both the marker and the database must exist; either one alone is not accepted.
    if (!QFile::exists(cache + QStringLiteral("/ownbrowser.done")) || !QFile::exists(source)) {
        std::printf("Run bench_ownbrowser once first: it builds the database this benchmark reads.\n");
        return 1;
    }
    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path(), {QStringLiteral("IniFiles"), QStringLiteral("Export")});
    PhotoPath = ProgramPath + QStringLiteral("Photo/");
    const QString dbFile = ProgramPath + QStringLiteral("ownbrowser.fdb");
    // The open is tried only after a successful copy. Later writes go to this copy, leaving the
    // cached database unchanged.
    if (!bench::copyDatabase(source, dbFile) || !bench::openDm1(dbFile))
        return 1;
    // Matching on ID makes this work whether or not row 20 already exists. It runs before the form
    // is created.
    Exec(dm1->qTemp, QStringLiteral("update or insert into CONST (ID, ZN) values (20, ?) matching (ID)"),
         {QStringLiteral("100000")});
    dm1->qTemp.finish();

    auto *w = new TfProdazhaOP;
    w->resize(1500, 900);
    w->show();
    w->RunView(QStringLiteral("MenuItem1Click"));
    const int listed = w->q2->rowCount();
    // Taken once, after RunView, so every bare run repeats the same condition and order.
    const ownquery::Statement st = w->CurrentStatement();
    std::printf("Sale objects listed: %d\n", listed);

    struct Figure {
        QString name;
        double listingMs = 0, bareMs = 0;
        qint64 bytes = 0;
    };
    QList<Figure> figures;
    // Each run times the listing first, then the bare side. A listing that returns false ends its
    // case early, and no figure is added to the report for it.
    auto time = [&](const QString &name, const std::function<bool(const QString &)> &listing,
                    const std::function<void(const QString &)> &bare, const QString &suffix) {
        Figure fig;
        fig.name = name;
        QList<double> a, b;
        for (int i = 0; i < kRuns; ++i) {
            const QString file = ProgramPath + QStringLiteral("Export/listing%1").arg(i) + suffix;
            QElapsedTimer t;
            t.start();
            if (!listing(file)) {
                std::printf("%s failed\n", qPrintable(name));
                return;
            }
            a << double(t.nsecsElapsed()) / 1e6;
            // The size is read before the file is removed; the last run's value is the one kept.
            fig.bytes = QFileInfo(file).size();
            QFile::remove(file);
            const QString plain = ProgramPath + QStringLiteral("Export/bare%1").arg(i) + suffix;
            // Restarting here keeps the size lookup and the removal out of the bare time.
            t.restart();
            bare(plain);
            b << double(t.nsecsElapsed()) / 1e6;
            QFile::remove(plain);
        }
        fig.listingMs = bench::median(a);
        fig.bareMs = bench::median(b);
        figures << fig;
        std::printf("%-28s listing %9.1f ms  bare %9.1f ms  ratio %.2f  (%lld bytes)\n", qPrintable(name),
                    fig.listingMs, fig.bareMs, fig.listingMs / fig.bareMs, fig.bytes);
        std::fflush(stdout);
        bench::summary(QStringLiteral("ownlisting"), name + QStringLiteral(", to the bare listing"),
                       QString::number(fig.listingMs / fig.bareMs, 'f', 2), QStringLiteral("–"));
    };
    time(QStringLiteral("Документ (.odt)"),
         [&](const QString &file) {
             QString error;
             // Reading inside the lambda puts the database read under the timer, matching readBare
             // on the other side.
             auto all = w->q2->readAll();
             return ownlisting::WriteDocument(ownquery::Kind::Sale, *all, file, &error);
         },
         [&](const QString &file) { bareDocument(st, file); }, QStringLiteral(".odt"));
    time(QStringLiteral("Таблица (.xlsx)"),
         [&](const QString &file) {
             QString error;
             auto all = w->q2->readAll();
             return ownlisting::WriteWorkbook(ownquery::Kind::Sale, *all, file, &error);
         },
         [&](const QString &file) { bareWorkbook(st, file); }, QStringLiteral(".xlsx"));
    // The peak covers the whole process, form and bare runs included, not one listing. It is in
    // KB: 512000 prints as 500 MB.
    const long peak = bench::peakKb();
    std::printf("Peak memory: %.0f MB\n", peak / 1024.0);
    bench::summary(QStringLiteral("ownlisting"), QStringLiteral("peak memory, MB"), QString::number(peak / 1024.0, 'f', 0),
                   QStringLiteral("500"));

    // Must come before the open with Truncate, which discards the previous report. Being declared
    // before out, it is also destroyed after out has closed.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE_LISTINGS));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE_LISTINGS));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Own-object browsers: the two listings\n\n";
        s << "Produced by `bench_ownlisting` (bench/ownbrowser/) on " << QDate::currentDate().toString(Qt::ISODate)
          << " on the database of `bench_ownbrowser`, the sale browser listing all " << listed
          << " sale objects (Firebird 3, embedded).\n\n";
        s << "\"Listing\" is what \"На печать\" does: every row of the browser's statement read again and the "
             "file written with its layout. \"Bare\" reads the same rows with `select *` and writes the same "
             "texts without the layout (plain lines; plain string cells). Median of "
          << kRuns << " runs.\n\n";
        s << "| Case | Listing, ms | Bare, ms | Ratio | File, bytes |\n|---|---:|---:|---:|---:|\n";
        // The 0.1 ms floor prevents division by zero: 5.0 ms against 0.04 ms gives 50.00, not
        // 125.00.
        for (const Figure &f : figures)
            s << "| " << f.name << " | " << QString::number(f.listingMs, 'f', 1) << " | "
              << QString::number(f.bareMs, 'f', 1) << " | "
              << QString::number(f.listingMs / std::max(f.bareMs, 0.1), 'f', 2) << " | " << f.bytes << " |\n";
        s << "\nPeak memory of the process: " << QString::number(peak / 1024.0, 'f', 0)
          << " MB (goal: under 500 MB).\n";
    }
    // The form goes while dm1 still exists, and dm1 goes before programDir, whose destructor
    // removes the folder holding the database copy.
    delete w;
    delete dm1;
    dm1 = nullptr;
    return 0;
}
