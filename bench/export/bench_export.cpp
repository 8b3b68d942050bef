// The private-ads exports over the 30-day view of bench/adbrowser's database.
//
//   bench_export
//
// Works on a copy of bench_adbrowser's cached database (run that benchmark
// once first). Times the twelve-column sheet, the ten-column sheet with the
// "printed" marks, the document and the first price chart, each beside a bare
// equivalent in the same run: the same rows read bare and the same cell texts
// written plainly with libxlsxwriter; the same plus the bare mark updates;
// the same paragraphs as a plain document; a bare read of the prices. Prints
// the figures and the peak memory and writes them to bench/export/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adexport.h"
#include "listings/infoanaliz.h"
#include "listings/pricechart.h"
#include "platform/datagrid.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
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

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Every row of the statement, every value read, through the driver.
QList<QVariantList> bareRows(const QString &sql, const QVariantList &values, QStringList *names)
{
    QSqlQuery q(dm1->inData);
    q.setForwardOnly(true);
    Exec(q, sql, values);
    const QSqlRecord rec = q.record();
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

double bareSheet(const QString &sql, const QVariantList &values, const QStringList &fields, const QString &file,
                 bool marks)
{
    QElapsedTimer t;
    t.start();
    QStringList names;
    const QList<QVariantList> rows = bareRows(sql, values, &names);
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Otchet");
    QList<int> idx;
    for (const QString &f : fields)
        idx << int(names.indexOf(f));
    const int idIdx = int(names.indexOf(QStringLiteral("ID")));
    QSqlQuery mark(dm1->inData);
    if (marks) {
        dm1->inData.transaction();
        mark.prepare(QStringLiteral("update inet set isok=3 where (isok=0 or isok=10) and id=?"));
    }
    for (int r = 0; r < rows.size(); ++r) {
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
    workbook_close(wb);
    return ms(t);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString cached = QStringLiteral(BENCH_CACHE_DIR "/adbrowser.fdb");
    if (!QFile::exists(cached)) {
        std::printf("Run bench_adbrowser first: it builds the database (%s).\n", qPrintable(cached));
        return 1;
    }
    QTemporaryDir programDir;
    ProgramPath = programDir.path() + QLatin1Char('/');
    QDir(ProgramPath).mkpath(QStringLiteral("IniFiles"));
    QDir(ProgramPath).mkpath(QStringLiteral("Export"));
    const QString dbFile = ProgramPath + QStringLiteral("export.fdb");   // the marks change it
    if (!QFile::copy(cached, dbFile)) {
        std::printf("Cannot copy %s\n", qPrintable(cached));
        return 1;
    }
    ServerUrl = QStringLiteral("http://127.0.0.1:1");
    dm1 = new Tdm1;
    try {
        dm1->Open(dbFile);
    } catch (const DbError &e) {
        std::printf("%s\n", qPrintable(e.text()));
        return 1;
    }
    auto *w = new TfInfoAnaliz;
    w->show();
    const QDate newest = w->dInet2->date();
    {
        const QSignalBlocker b1(w->dInet1), b2(w->dInet2);
        w->dInet1->setDate(newest.addDays(-29));
    }
    w->peMetkaChange();
    const QString period = w->dInet1->text() + QLatin1Char('-') + w->dInet2->text();
    const QString exportDir = ProgramPath + QStringLiteral("Export/");
    struct Row {
        QString name;
        int rows;
        double ms, bareMs;
    };
    QList<Row> figures;
    const auto report = [&](const Row &r) {
        figures << r;
        std::printf("%-34s %7d rows  %9.1f ms | bare %9.1f ms | ratio %.2f\n", qPrintable(r.name), r.rows, r.ms,
                    r.bareMs, r.ms / r.bareMs);
        std::fflush(stdout);
    };

    const QStringList twelve = {"PL", "KOMNAT", "MSG", "TEL1", "TEL2", "RAYON", "ULICA", "DATEINP", "S", "SUCH",
                                "CENA", "VALUTA", "LINK"};
    const QStringList ten = {"PL", "MSG", "TEL1", "TEL2", "TEL3", "TEL4", "DATEINP", "S", "SUCH", "CENA"};
    for (const auto &[handler, fields, name] :
         QList<std::tuple<const char *, QStringList, QString>>{
             {"TfExportData.sb1Click", twelve, QStringLiteral("rb1: twelve columns")},
             {"TfExportData.sb3Click", ten, QStringLiteral("rb3: ten columns + marks")}}) {
        const adexport::Member *m = adexport::FindMember(QString::fromLatin1(handler));
        const bool marks = m->marks != adexport::MarkTable::None;
        // the bare run first when it marks, so that both mark the same rows
        double bare = 0;
        if (marks)
            bare = bareSheet(w->QueryText(), w->QueryValues(), fields, exportDir + QStringLiteral("bare.xlsx"), true);
        if (marks)
            dm1->inData.exec(QStringLiteral("update inet set isok=0 where isok=3"));
        QElapsedTimer t;
        t.start();
        std::unique_ptr<SqlRowsModel> all = w->qInet->readAll();
        const adexport::Outcome o = adexport::WriteSheet(*m, *all, period, exportDir + QStringLiteral("sheet.xlsx"),
                                                         dm1->inData);
        const double full = ms(t);
        if (!marks)
            bare = bareSheet(w->QueryText(), w->QueryValues(), fields, exportDir + QStringLiteral("bare.xlsx"), false);
        report({name, o.rows, full, bare});
    }

    {
        QElapsedTimer t;
        t.start();
        std::unique_ptr<SqlRowsModel> all = w->qInet->readAll();
        const adexport::Outcome o =
            adexport::WriteDocument(*all, QStringLiteral("Отчет"), exportDir + QStringLiteral("doc.odt"));
        const double full = ms(t);
        t.restart();
        QStringList names;
        const QList<QVariantList> rows = bareRows(w->QueryText(), w->QueryValues(), &names);
        QTextDocument doc;
        QTextCursor c(&doc);
        const int msg = int(names.indexOf(QStringLiteral("MSG"))), tel = int(names.indexOf(QStringLiteral("TEL1")));
        for (const QVariantList &r : rows) {
            for (const QString &text : {r[msg].toString(), r[tel].toString(), QString(87, QLatin1Char('-'))}) {
                c.insertText(text);
                c.insertBlock();
            }
        }
        QTextDocumentWriter(exportDir + QStringLiteral("bare.odt"), "odf").write(&doc);
        report({QStringLiteral("Document"), o.rows, full, ms(t)});
    }

    {
        QElapsedTimer t;
        t.start();
        SqlRowsModel q1;
        q1.open(dm1->inData, w->QueryText(), w->QueryValues());
        QList<pricechart::Price> prices;
        for (int r = 0; r < q1.rowCount(); ++r)
            prices << pricechart::Price{q1.value(r, QStringLiteral("CENA")), q1.value(r, QStringLiteral("VALUTA")).toString()};
        const auto points = pricechart::FirstPoints(prices, ServerUrl, 26, 65);
        const double full = ms(t);
        t.restart();
        QSqlQuery q(dm1->inData);
        q.setForwardOnly(true);
        Exec(q, QStringLiteral("select CENA, VALUTA from (") + w->QueryText() + QStringLiteral("\n)"), w->QueryValues());
        qint64 sum = 0;
        while (q.next())
            sum += q.value(0).toLongLong() + q.value(1).toString().size();
        report({QStringLiteral("Price chart (first window)"), int(points.size()), full, ms(t)});
    }
    const long peak = peakKb();
    std::printf("Peak memory of the process: %.0f MB\n", peak / 1024.0);

    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Advertisement exports\n\nProduced by `bench_export` (bench/export/) on "
          << QDate::currentDate().toString(Qt::ISODate)
          << " over the 30-day view of bench/adbrowser's database. Each export reads every row of the browser's "
             "statement and writes its file; the bare equivalent reads the same rows through the driver and writes "
             "the same texts plainly (libxlsxwriter without formats; a plain QTextDocument), plus the bare mark "
             "updates for rb3 and a bare read of the prices for the chart.\n\n"
             "| Case | Rows | Export, ms | Bare, ms | Ratio |\n|---|---:|---:|---:|---:|\n";
        for (const Row &r : figures)
            s << "| " << r.name << " | " << r.rows << " | " << QString::number(r.ms, 'f', 1) << " | "
              << QString::number(r.bareMs, 'f', 1) << " | " << QString::number(r.ms / r.bareMs, 'f', 2) << " |\n";
        s << "\nPeak memory of the process: " << QString::number(peak / 1024.0, 'f', 0) << " MB.\n";
    }
    delete w;
    delete dm1;
    return 0;
}
