// Opening the cloud sale list over a large reply.
//
//   bench_cloudlist
//
// The cloud stand-in on loopback holds 50,000 sale records. Times opening the
// sale browser (probe, request, reading every line into the in-memory rows,
// the model and the grid) beside the bare work of the same run: the same GET
// through the service client and the reply split into lines and fields.
// Prints the figures and writes them to bench/cloudlist/RESULTS.md.
#include "app/globals.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "sharing/cloudproto.h"
#include "sharing/cloudwindows.h"
#include "support/cloud_service.h"

#include "benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr int kRecords = 50000;
constexpr int kRuns = 5;

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    bench::setProgramFolder(dir.path());

    FakeService fake;
    QByteArray reply;
    {
    // The stand-in's list, made once and served as it is.
    fakecloud::AgencyCloud store;
    const QStringList streets = {QStringLiteral("Крещатик"), QStringLiteral("Саксаганского"), QStringLiteral("Лесная")};
    for (int i = 0; i < kRecords; ++i) {
        QMap<QString, QString> f;
        f[QStringLiteral("SNUMID")] = QString::number(i + 1);
        f[QStringLiteral("GOROD")] = QStringLiteral("Киев");
        f[QStringLiteral("KOMNAT")] = QString::number(1 + i % 4);
        f[QStringLiteral("PLANIROVKA")] = QStringLiteral("кв");
        f[QStringLiteral("RAYON")] = QStringLiteral("Печерский");
        f[QStringLiteral("ULICA")] = streets.at(i % streets.size());
        f[QStringLiteral("DOM")] = QString::number(i % 120);
        f[QStringLiteral("CENA")] = QString::number(30000 + i);
        f[QStringLiteral("VALUTA")] = QStringLiteral("дол");
        f[QStringLiteral("ETAZH")] = QString::number(1 + i % 9);
        f[QStringLiteral("ETAZHNOST")] = QStringLiteral("9");
        f[QStringLiteral("S1")] = QStringLiteral("45.5");
        f[QStringLiteral("KONTAKT")] = QStringLiteral("Анна");
        f[QStringLiteral("TEL1")] = QStringLiteral("067%1").arg(i, 7, 10, QLatin1Char('0'));
        f[QStringLiteral("DATEINP")] = QStringLiteral("01.02.2024");
        f[QStringLiteral("STATUS")] = QStringLiteral("действует");
        f[QStringLiteral("P00")] = QStringLiteral("P07");
        f[QStringLiteral("ARC")] = QStringLiteral("0");
        store.put(cloud::Kind::Sale, QStringLiteral("PARTNER-%1").arg(i % 5), f);
    }
    reply = cp1251::encode(store.List(cloud::Kind::Sale));
    }
    fake.route(cloud::Path(QStringLiteral("an_pr_info.php")), reply);
    ServerUrl = fake.url();
    SNUM = QStringLiteral("PARTNER-0");
    const long peakSetUp = bench::peakKb();
    // The peak starts over: the stand-in's records are made and freed before
    // the openings, and its memory is no part of the program's figure.
    const long before = bench::resetPeak(bench::Heap::Trimmed);

    // One round of each side. The browser's rows and the bare side's fields
    // are freed outside the times; the bare side keeps what it read, as the
    // browser keeps its rows: every line's fields, as texts.
    int rows = 0;
    auto openBrowser = [&rows] {
        QElapsedTimer t;
        t.start();
        auto *w = new TfProdazhaOP_Online;
        w->resize(1500, 900);
        w->show();
        QApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        rows = w->q2->rowCount();
        delete w;
        return ms;
    };
    bool bareOk = true;
    auto readBare = [&bareOk] {
        QList<QStringList> kept;
        QElapsedTimer t;
        t.start();
        svc::Options opt;
        opt.maxBytes = 256LL * 1024 * 1024;
        const svc::Reply r = svc::Get(svc::Query(cloud::Path(QStringLiteral("an_pr_info.php"))), opt);
        qint64 fields = 0;
        for (const QString &line : svc::SplitLines(r.text())) {
            kept << line.split(QStringLiteral("##"));
            fields += kept.last().size();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        if (fields < qint64(kRecords) * 50) {
            std::printf("the bare request read %lld fields\n", fields);
            bareOk = false;
        }
        return ms;
    };

    // Cold: each side starts from a trimmed heap, so both pay for the fresh
    // memory they fill (as a first opening does). The peak is the browser's.
    QList<double> window, bare;
    long peak = 0;
    for (int run = 0; run < kRuns && bareOk; ++run) {
        bench::resetPeak(bench::Heap::Trimmed);
        window << openBrowser();
        peak = std::max(peak, bench::peakKb());
        bench::trimHeap();
        bare << readBare();
    }
    // Warm: the allocator keeps what was freed, so both sides reuse memory
    // already in the process and the times are the work itself.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);   // the largest it takes
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    openBrowser();
    readBare();
    QList<double> windowWarm, bareWarm;
    for (int run = 0; run < kRuns && bareOk; ++run) {
        windowWarm << openBrowser();
        bareWarm << readBare();
    }
    if (!bareOk)
        return 1;
    if (rows != kRecords) {
        std::printf("the browser shows %d rows\n", rows);
        return 1;
    }
    const double w = bench::median(window), b = bench::median(bare);
    const double ww = bench::median(windowWarm), bw = bench::median(bareWarm);
    QString report;
    QTextStream out(&report);
    out << "# Cloud sale list\n\n"
        << "`bench_cloudlist`: the cloud sale browser opened over " << kRecords
        << " records from the stand-in on loopback, beside the same GET through the service client with the reply"
        << " split into lines and fields and kept; medians of " << kRuns
        << " alternating rounds. Goal: ratio at most 2, memory under 300 MB.\n\n"
        << "| heap | browser: probe, request, reading, model, grid (ms) | bare: GET, split, kept (ms) | ratio |\n"
        << "|---|---|---|---|\n"
        << "| cold (trimmed before each side) | " << QString::number(w, 'f', 0) << " | " << QString::number(b, 'f', 0)
        << " | " << QString::number(w / b, 'f', 2) << " |\n"
        << "| warm (freed memory kept) | " << QString::number(ww, 'f', 0) << " | " << QString::number(bw, 'f', 0)
        << " | " << QString::number(ww / bw, 'f', 2) << " |\n"
        << "\nPeak memory while the browser opens: " << peak / 1024 << " MB (" << before / 1024
        << " MB before the first opening: Qt and the served reply of " << reply.size() / (1024 * 1024) << " MB)."
        << " The stand-in's own records (" << peakSetUp / 1024
        << " MB at their peak) are made and freed before the openings, and the peak is counted anew from there.\n\n"
        << "Both sides keep what they read until their time is taken (the browser its rows, the bare side every"
        << " line's fields) and start from the same state of the heap: on this machine filling fresh memory costs"
        << " more than the reading itself, so a side handed memory the other just freed would be measured against"
        << " one that is not. All figures come from one run; the machine's load average then (1, 5, 15 min): "
        << bench::loadAverage(QStringLiteral(", "), QStringLiteral("unknown")) << ".\n";
    std::printf("%s", qPrintable(report));
    bench::summary(QStringLiteral("cloudlist"), QStringLiteral("cloud sale list, cold heap, to the bare request"),
                   QString::number(w / b, 'f', 2), QStringLiteral("2"));
    bench::summary(QStringLiteral("cloudlist"), QStringLiteral("cloud sale list, warm heap, to the bare request"),
                   QString::number(ww / bw, 'f', 2), QStringLiteral("2"));
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile f(QStringLiteral(BENCH_RESULTS_FILE));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(report.toUtf8());
    return 0;
}
