// Uploading the selected sale objects to the agency cloud.
//
//   bench_cloudupload
//
// Builds a small database of 100 sale objects, starts the cloud stand-in on
// loopback and, with the notice pauses at 0, times the sale browser's
// "Передать выделенные объекты" over all 100 rows (each record read afresh,
// its body built, posted, the reply read, the membership list kept) beside
// the bare work of the same run: the same 100 records read and their
// prebuilt bodies posted through the service client. Prints the figures and
// writes them to bench/cloudupload/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "objects/ownbrowser.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "sharing/cloudproto.h"
#include "sharing/cloudupload.h"
#include "support/cloud_service.h"

#include "benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// Runs the browser and the cloud it talks to in one process and alternates seven rounds of both
// sides over the same 100 records. The globals for the database, the server address, the agency
// number and the online flag are set before the browser is created. Each round clears the
// membership list, runs the browser's upload and uses that list to check that everything arrived,
// then posts the same records directly. A round that falls short ends the program with code 1, so
// no medians are reported from partial uploads.
constexpr int kObjects = 100;
// Odd, so the median is a time that was really measured: the fourth of the seven when sorted.
constexpr int kRuns = 7;

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    bench::setProgramFolder(dir.path());
    // The name is joined without a separator, so ProgramPath has to end in one for the database to
    // land in the temporary folder.
    const QString dbFile = ProgramPath + QStringLiteral("bench.fdb");
    if (!bench::emptyDatabase(dbFile, false))
        return 1;
    dm1 = new Tdm1;
    try {
        dm1->Open(dbFile);
        QSqlQuery q(dm1->inData);
        // Nine marks among literal values; the list in the loop below must keep their order.
        // Object 5, for example, gets 2 rooms, house 5, price 40500, floor 6, areas 45.5 and 35.0
        // and phone 0670000005. The floor runs from 1 to 9 and so never exceeds the fixed 9
        // storeys.
        q.prepare(QStringLiteral("insert into PRODAZHA (ID, GOROD, KOMNAT, PLANIROVKA, RAYON, ULICA, DOM, CENA, VALUTA, ETAZH,"
                                 " ETAZHNOST, S1, S2, S3, KONTAKT, TEL1, KOMM, DATEINP, STATUS, P00, KOMMPRIVAT, ARC)"
                                 " values (?, 'Киев', ?, 'кв', 'Печерский', 'Крещатик', ?, ?, 'дол', ?, 9, ?, ?, 8.5, 'Анна',"
                                 " ?, ?, current_timestamp, 'действует', 'P07P08', 'личное', 0)"));
        for (int i = 1; i <= kObjects; ++i) {
            for (const QVariant &v : {QVariant(i), QVariant(1 + i % 4), QVariant(QString::number(i)), QVariant(40000 + i * 100),
                                      QVariant(1 + i % 9), QVariant(40.5 + i), QVariant(30.0 + i),
                                      QVariant(QStringLiteral("067%1").arg(i, 7, 10, QLatin1Char('0'))),
                                      QVariant(QStringLiteral("Светлая квартира с ремонтом, рядом парк и метро. ").repeated(4))})
                q.addBindValue(v);
            Exec(q);
        }
    } catch (const DbError &e) {
        std::printf("%s\n", qPrintable(e.text()));
        return 1;
    }

    FakeService fake;
    fakecloud::AgencyCloud store;
    store.install(fake);
    ServerUrl = fake.url();
    SNUM = QStringLiteral("BENCH-SNUM-0001");
    IsOnline = true;
    // With pauses left in, the browser's time would be mostly waiting, which the bare side does
    // not have.
    cloud::Pauses() = {0, 0};
    // Answers Yes to every message that reaches the hook, since nobody is there to press a button
    // and a waiting dialog would stop the run.
    seams::setMessageHook([](const seams::MessageRequest &) { return QMessageBox::Yes; });

    fProdazhaOP = new TfProdazhaOP;
    fProdazhaOP->resize(1500, 900);
    fProdazhaOP->show();
    // Every row has to be in the grid before the ids are collected and selectAll() is called,
    // because both see only the rows already read.
    fProdazhaOP->q2->fetchAll();
    QList<qint64> ids;
    for (int r = 0; r < fProdazhaOP->q2->rowCount(); ++r)
        ids << fProdazhaOP->q2->value(r, QStringLiteral("ID")).toLongLong();
    // Read with the window open and its rows loaded, but before the first upload, so the report
    // can set the later peak against it.
    const long peakStart = bench::peakKb();

    QList<double> window, bare;
    for (int run = 0; run < kRuns; ++run) {
        // Without this the lines left by the previous round could satisfy the count check below
        // even if the new upload failed.
        cloud::Membership().Clear();
        fProdazhaOP->dxDBGrid1->view()->selectAll();
        QElapsedTimer t;
        t.start();
        // The handler is called directly, and the membership lines are counted as soon as it
        // returns, so the upload has to be finished by then.
        fProdazhaOP->N32Click();
        window << t.nsecsElapsed() / 1e6;
        if (cloud::Membership().Lines.size() != kObjects) {
            std::printf("only %lld objects were uploaded\n", qint64(cloud::Membership().Lines.size()));
            return 1;
        }
        // Bare: the bodies built beforehand; the records read and the bodies posted.
        QList<svc::Form> bodies;
        // Building the bodies needs a read of each record too, but all of it happens before the
        // timer is restarted. The bodies follow the order of ids, which lets the loop below pair
        // them by index.
        for (qint64 id : ids) {
            QSqlRecord r;
            cloud::ReadRecord(cloud::Kind::Sale, id, r);
            bodies << cloud::SaleUpload(r, SNUM, cloud::AgencyContacts{}, false, svc::Encoding::QuotedPrintable);
        }
        t.restart();
        int ok = 0;
        for (int i = 0; i < ids.size(); ++i) {
            QSqlRecord r;
            // The record is not used afterwards. It is read because the browser also reads each
            // one afresh, so both sides carry that cost.
            cloud::ReadRecord(cloud::Kind::Sale, ids[i], r);
            // Each success adds 1, so ok reaches kObjects only if all the posts were accepted.
            ok += cloud::Succeeded(svc::Post(cloud::Path(QStringLiteral("an_pr_add.php")), bodies[i]));
        }
        bare << t.nsecsElapsed() / 1e6;
        if (ok != kObjects) {
            std::printf("bare posts failed\n");
            return 1;
        }
    }
    const double w = bench::median(window), b = bench::median(bare);
    // Whole megabytes, rounded down: 204799 KB is reported as 199. The peak covers both sides of
    // every round, not the browser alone.
    const long peakMb = bench::peakKb() / 1024;
    QString report;
    QTextStream out(&report);
    out << "# Cloud upload of selected sale objects\n\n"
        << "`bench_cloudupload`: " << kObjects << " selected sale objects posted to the cloud stand-in on loopback, "
        << "notice pauses 0, median of " << kRuns << " runs. Goal: ratio at most 1.5, memory under 200 MB.\n\n"
        << "| what | ms |\n|---|---|\n"
        << "| browser, \"Передать выделенные объекты\" | " << QString::number(w, 'f', 1) << " |\n"
        << "| bare: records read, prebuilt bodies posted | " << QString::number(b, 'f', 1) << " |\n"
        << "| ratio | " << QString::number(w / b, 'f', 2) << " |\n"
        << "| peak memory | " << peakMb << " MB (at start " << peakStart / 1024 << " MB) |\n"
        << "\nBoth figures come from the same run; the machine's load average then (1, 5, 15 min): "
        << bench::loadAverage(QStringLiteral(", "), QStringLiteral("unknown"))
        << ".\n";
    std::printf("%s", qPrintable(report));
    bench::summary(QStringLiteral("cloudupload"), QStringLiteral("upload of %1 sale objects, to the bare posts").arg(kObjects),
                   QString::number(w / b, 'f', 2), QStringLiteral("1.5"));
    // Stands above the open with Truncate, which empties this same file, and outlives the QFile
    // declared after it.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile f(QStringLiteral(BENCH_RESULTS_FILE));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(report.toUtf8());
    // The browser goes first, while the database object it shows rows from still exists.
    delete fProdazhaOP;
    delete dm1;
    dm1 = nullptr;
    return 0;
}
