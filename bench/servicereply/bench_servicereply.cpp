// Peak memory of the service client while a reply grows to its size cap.
//
//   bench_servicereply [--rounds N]
//
// A server process of its own (this program with --serve) sends generated
// feed lines, so none of its buffers is counted. Each measurement runs in a
// fresh client process (this program with --client) that reports its
// high-water mark (VmHWM) and the resident size before the request:
//   feed under its cap   95 MB with its length: by GET taken into memory,
//                        its lines counted; by POST (as the sale feed is
//                        asked for) into a scratch file of the program's
//                        Tmp, as the download takes it;
//   feed past its cap    lines without a length, until the client breaks
//                        the reply off at the cap of 96 MB: by GET and by
//                        POST, in paired rounds (which goes first alternates),
//                        the ratio of their peaks taken within each round;
//   update archive       500 MB with its length, written to a file (cap 512 MB);
//   cloud sale list      the sale browser downloading its list: a reply near
//                        its cap of 256 MB (refused: its rows would pass their
//                        budget), and the largest list whose rows fit (shown).
// Prints the figures and writes them to bench/servicereply/RESULTS.md.
#include "app/globals.h"
#include "app/service.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "sharing/cloudproto.h"
#include "sharing/cloudwindows.h"
#include "listings/adfeed.h"
#include "platform/cp1251.h"
#include "platform/scratch.h"

#include "benchsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>
#include <QUrlQuery>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 kMB = 1024 * 1024;
constexpr qint64 kFeedCap = 96 * kMB;        // the download's cap of a feed
constexpr qint64 kArchiveCap = 512 * kMB;    // the update's cap of its archive

// A block of feed-like lines in Windows-1251.
QByteArray LineBlock()
{
    QByteArray block;
    for (int i = 0; block.size() < 256 * 1024; ++i)
        block += cp1251::encode(QStringLiteral("%1##13.12.2026 10:%2##Киев##Печерский##Крещатик##%3##2##45000##дол##"
                                               "0501%4##Продам квартиру в центре, ремонт, мебель##olx\r\n")
                                    .arg(1000000 + i)
                                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                                    .arg(i % 120)
                                    .arg(i % 1000000, 6, 10, QLatin1Char('0')));
    return block;
}

// A block of cloud sale lines in Windows-1251: 50 fields as the sale list
// sends them. Each block sent is numbered into its lines' ID and TEL1
// (digits at the offsets kept), so that no two lines of a list are alike:
// the numbers are the texts a list cannot share between its rows.
struct CloudBlock {
    QByteArray bytes;
    QList<qsizetype> numberAt;   // where the block's six digits go
    QByteArray numbered(qint64 n) const
    {
        QByteArray b = bytes;
        const QByteArray digits = QByteArray::number(n % 1000000).rightJustified(6, '0');
        for (const qsizetype at : numberAt)
            std::memcpy(b.data() + at, digits.constData(), 6);
        return b;
    }
};

CloudBlock MakeCloudBlock()
{
    static const QStringList streets = {QStringLiteral("Крещатик"), QStringLiteral("Саксаганского"),
                                        QStringLiteral("Лесная")};
    CloudBlock block;
    for (int i = 0; block.bytes.size() < 256 * 1024; ++i) {
        QStringList f;
        for (int k = 0; k < 50; ++k)
            f << QString();
        const QString line = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        f[0] = QStringLiteral("9000000") + line;
        f[1] = QStringLiteral("Киев");
        f[2] = QString::number(1 + i % 4);
        f[3] = QStringLiteral("кв");
        f[4] = QStringLiteral("Печерский");
        f[5] = streets.at(i % streets.size()) + QLatin1Char(' ') + QString::number(i % 300);
        f[6] = QString::number(i % 120);
        f[7] = QString::number(30000 + i);
        f[8] = QStringLiteral("дол");
        f[9] = QString::number(1 + i % 9);
        f[10] = QStringLiteral("9");
        f[15] = QStringLiteral("45.5");
        f[20] = QStringLiteral("Анна");
        f[21] = QStringLiteral("06000000") + line;
        f[25] = QStringLiteral("01.02.2024");
        f[26] = QStringLiteral("действует");
        f[30] = QStringLiteral("0");
        f[33] = QStringLiteral("P07");
        f[45] = QStringLiteral("0");
        // Every record this installation's own: "Мой объект" then copies the
        // whole list, the most a browser holds.
        f[46] = QStringLiteral("PARTNER-0");
        f[47] = QString::number(i + 1);
        const QByteArray bytes = cp1251::encode(f.join(QStringLiteral("##")) + QStringLiteral("\r\n"));
        block.numberAt << block.bytes.size() + 1;                             // 9BBBBBBLLLL
        block.numberAt << block.bytes.size() + bytes.indexOf("##06000000") + 4;   // 06BBBBBBLLLL
        block.bytes += bytes;
    }
    return block;
}

// --- the server process ---------------------------------------------------------

int Serve(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray feedBlock = LineBlock();
    const CloudBlock cloudBlock = MakeCloudBlock();
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            auto *head = new QByteArray;
            auto *left = new qint64(-1);
            auto *cloud = new qint64(-1);   // the cloud blocks sent; -1: a feed
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, head, left, cloud] {
                delete head;
                delete left;
                delete cloud;
                s->deleteLater();
            });
            auto pump = [s, left, cloud, &feedBlock, &cloudBlock] {
                // A list goes in whole blocks, each numbered anew.
                while (*cloud >= 0 && *left > 0 && s->bytesToWrite() < kMB) {
                    const QByteArray b = cloudBlock.numbered((*cloud)++);
                    s->write(b);
                    *left -= b.size();
                }
                const QByteArray &block = feedBlock;
                // The socket's own buffer stays under a megabyte.
                while (*left > 0 && s->bytesToWrite() < kMB) {
                    const qint64 n = std::min<qint64>(*left, block.size());
                    s->write(block.constData(), n);
                    *left -= n;
                }
                if (*left == 0) {
                    *left = -2;
                    s->disconnectFromHost();
                }
            };
            QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, head, left, cloud, pump, &cloudBlock] {
                if (*left != -1)
                    return;
                *head += s->readAll();
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> first = head->left(head->indexOf("\r\n")).split(' ');
                const QUrl url(QString::fromLatin1(first.value(1)));
                const QUrlQuery q(url);
                qint64 bytes = q.queryItemValue(QStringLiteral("bytes")).toLongLong();
                bool length = q.queryItemValue(QStringLiteral("length")) == QLatin1String("1");
                // "/cloud/<blocks>/...": the cloud's pages under a base address
                // that says how many blocks of list lines to send.
                const QStringList path = url.path().split(QLatin1Char('/'));
                if (path.value(1) == QLatin1String("cloud")) {
                    *cloud = 0;
                    bytes = path.value(2).toLongLong() * cloudBlock.bytes.size();
                    length = true;
                }
                QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=windows-1251\r\n";
                if (length)
                    reply += "Content-Length: " + QByteArray::number(bytes) + "\r\n";
                reply += "Connection: close\r\n\r\n";
                s->write(reply);
                *left = bytes;
                pump();
            });
        }
    });
    std::printf("PORT %d\n", int(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}

// --- the client process ---------------------------------------------------------

// The sale browser taking a list of `blocks` blocks: opened first on a list of
// one block (the window and its grid made), then the peak counted anew and
// the list downloaded again through its button, as an agent does.
int CloudClient(int argc, char **argv, const QString &port, qint64 blocks)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    bench::setProgramFolder(dir.path());
    QStringList messages;
    seams::setMessageHook([&messages](const seams::MessageRequest &m) {
        messages << m.text;
        return QMessageBox::Ok;
    });
    SNUM = QStringLiteral("PARTNER-0");
    const QString base = QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/cloud/");
    ServerUrl = base + QStringLiteral("1");
    auto *w = new TfProdazhaOP_Online;
    w->resize(1500, 900);
    w->show();
    QApplication::processEvents();
    const long baseKb = bench::resetPeak(bench::Heap::Trimmed);
    ServerUrl = base + QString::number(blocks);
    QElapsedTimer t;
    t.start();
    const bool ok = w->bbDownloadClick();
    QApplication::processEvents();
    const double seconds = bench::ms(t) / 1000.0;
    // A list shown is then narrowed to the installation's own records, as
    // "Мой объект" does: the peak counts the list and the copy of its rows.
    if (ok && w->q2->rowCount() > 0) {
        w->cbMyClient->setChecked(true);
        QApplication::processEvents();
    }
    const long peak = bench::peakKb();
    const bool refused = !messages.isEmpty() && messages.last().startsWith(QStringLiteral("Список облака слишком велик"));
    std::printf("RESULT %ld %ld %lld %lld %d %d %.2f\n", peak, baseKb,
                static_cast<long long>(blocks * MakeCloudBlock().bytes.size()), 0LL, ok ? 1 : 0, refused ? 1 : 0,
                seconds);
    std::printf("LINES %d\n", w->q2->rowCount());
    for (const QString &m : messages)
        std::printf("MESSAGE %s\n", qPrintable(m.simplified()));
    std::fflush(stdout);
    delete w;
    return 0;
}

int Client(int argc, char **argv)
{
    const QString port = QString::fromLatin1(argv[2]);
    const QString which = QString::fromLatin1(argv[3]);
    if (which.startsWith(QLatin1String("cloud")))
        return CloudClient(argc, argv, port, which.mid(5).toLongLong());
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Scratch files in the program folder's Tmp, as the program keeps them.
    bench::setProgramFolder(dir.path(), {QStringLiteral("Tmp")});
    ServerUrl = QStringLiteral("http://127.0.0.1:") + port;
    // The network layer set up by a small request first.
    svc::Options small;
    small.allowEmpty = true;
    svc::Get(QStringLiteral("/warm?bytes=100&length=1"), small);
    const long baseKb = bench::resetPeak(bench::Heap::Trimmed);

    svc::Options o;
    o.totalMs = 20 * 60 * 1000;
    QString path;
    // As the download asks for the sale feed: into a scratch file of its own.
    scratch::File feedFile;
    if (which == QLatin1String("feed") || which == QLatin1String("feedpost")) {
        o.maxBytes = kFeedCap;
        path = QStringLiteral("/feed?bytes=%1&length=1").arg(kFeedCap - kMB);
        if (which == QLatin1String("feedpost") && feedFile.create(QStringLiteral("feed")))
            o.toDevice = &feedFile.io();
    } else if (which == QLatin1String("feedover") || which == QLatin1String("feedoverpost")) {
        o.maxBytes = kFeedCap;
        path = QStringLiteral("/feed?bytes=%1&length=0").arg(2 * kFeedCap);
    } else {
        o.maxBytes = kArchiveCap;
        o.toFile = dir.filePath(QStringLiteral("Update.rar"));
        path = QStringLiteral("/archive?bytes=%1&length=1").arg(kArchiveCap - 12 * kMB);
    }
    QElapsedTimer t;
    t.start();
    svc::Reply r;
    if (which.endsWith(QLatin1String("post"))) {
        svc::Form form;
        form.field(QStringLiteral("SNUM"), QStringLiteral("1")).field(QStringLiteral("v"), QStringLiteral("1.0.0.0"));
        r = svc::Post(path, form, o);
    } else {
        r = svc::Get(path, o);
    }
    int lines = 0;
    if (r.ok && which == QLatin1String("feed")) {
        // As the download takes a feed: the body moved out, its lines counted.
        const QByteArray body = std::move(r.body);
        lines = adfeed::CountLines(body);
    } else if (r.ok && r.device && which == QLatin1String("feedpost")) {
        lines = adfeed::CountLines(*r.device);
    }
    const qint64 onDisk = r.device ? r.device->size() : r.file.isEmpty() ? 0 : QFileInfo(r.file).size();
    std::printf("RESULT %ld %ld %lld %lld %d %d %.2f\n", bench::peakKb(), baseKb, static_cast<long long>(r.size),
                static_cast<long long>(onDisk), r.ok ? 1 : 0, r.tooLarge ? 1 : 0, bench::ms(t) / 1000.0);
    std::printf("LINES %d\n", lines);
    return 0;
}

struct Figure {
    long peakKb = 0;
    long baseKb = 0;
    qint64 size = 0;
    qint64 onDisk = 0;
    bool ok = false;
    bool tooLarge = false;   // the feed broken off at its cap; the list refused
    double seconds = 0;
    int lines = 0;           // the feed's lines; the rows the browser shows
};

bool RunClient(const QString &port, const QString &which, Figure &f)
{
    QProcess p;
    // The cloud list's scratch file goes below the build folder, not /tmp.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QCoreApplication::applicationDirPath());
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client"), port, which});
    if (!p.waitForFinished(30 * 60 * 1000))
        return false;
    const QStringList out = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : out) {
        const QStringList v = line.split(QLatin1Char(' '));
        if (v.value(0) == QLatin1String("RESULT") && v.size() >= 8) {
            f.peakKb = v[1].toLong();
            f.baseKb = v[2].toLong();
            f.size = v[3].toLongLong();
            f.onDisk = v[4].toLongLong();
            f.ok = v[5] == QLatin1String("1");
            f.tooLarge = v[6] == QLatin1String("1");
            f.seconds = v[7].toDouble();
        } else if (v.value(0) == QLatin1String("LINES")) {
            f.lines = v.value(1).toInt();
            return f.peakKb > 0;
        }
    }
    std::fprintf(stderr, "client %s gave no result: %s\n", qPrintable(which), p.readAllStandardError().constData());
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0)
        return Serve(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], "--client") == 0)
        return Client(argc, argv);

    QCoreApplication app(argc, argv);
    int rounds = 3;
    QString only;   // "cloud": the cloud list's cases alone (not written to RESULTS.md)
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, atoi(argv[i + 1]));
        else if (qstrcmp(argv[i], "--only") == 0)
            only = QString::fromLatin1(argv[i + 1]);

    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(20000)) {
        std::fprintf(stderr, "the server process did not start\n");
        return 1;
    }
    const QString port = QString::fromLatin1(server.readLine()).trimmed().section(QLatin1Char(' '), 1);
    const QString loadStart = bench::loadAverage();
    std::printf("load average at the start: %s\n", qPrintable(loadStart));

    // The cloud list: a reply near its cap, and the largest list whose rows
    // fit their budget, counted as the reading counts them (a block read
    // once; a share of the budget left for the blocks' texts that differ).
    const CloudBlock block = MakeCloudBlock();
    qint64 blockRowBytes = 0;
    int blockLines = 0;
    {
        QBuffer in;
        in.setData(block.bytes);
        in.open(QIODevice::ReadOnly);
        ibreader::Rows rows;
        blockRowBytes = cloud::ReadLines(cloud::SaleLine(), in, rows).rowBytes;
        blockLines = rows.rows;
    }
    const qint64 nearCap = (cloud::kListReplyBytes - 2 * kMB) / block.bytes.size();
    const qint64 fits = cloud::kListRowBytes * 97 / 100 / blockRowBytes;
    const QString overGet = QStringLiteral("feedover"), overPost = QStringLiteral("feedoverpost");
    QStringList cases = {QStringLiteral("feed"),    QStringLiteral("feedpost"),
                         overGet,                   overPost,
                         QStringLiteral("archive"), QStringLiteral("cloud%1").arg(nearCap),
                         QStringLiteral("cloud%1").arg(fits)};
    if (only == QLatin1String("cloud"))
        cases = cases.mid(5);
    QMap<QString, QList<Figure>> figures;
    QList<double> loads;   // the load over the last minute after each round
    for (int round = 0; round < rounds; ++round) {
        // The endless feed by GET and by POST side by side, the one that
        // goes first alternating from round to round.
        QStringList order = cases;
        if (round % 2 == 1 && order.contains(overGet))
            order.swapItemsAt(int(order.indexOf(overGet)), int(order.indexOf(overPost)));
        for (const QString &c : std::as_const(order)) {
            Figure f;
            if (!RunClient(port, c, f)) {
                server.kill();
                server.waitForFinished();
                return 1;
            }
            std::printf("round %d %-12s peak %6.1f MB, before %5.1f MB, received %7.1f MB, on disk %7.1f MB, ok %d, "
                        "broken off or refused %d, lines %d, %.1f s\n",
                        round + 1, qPrintable(c), f.peakKb / 1024.0, f.baseKb / 1024.0, f.size / double(kMB),
                        f.onDisk / double(kMB), f.ok, f.tooLarge, f.lines, f.seconds);
            std::fflush(stdout);
            figures[c] << f;
        }
        loads << bench::loadAverage1();
        std::printf("round %d load over the last minute: %.2f\n", round + 1, loads.last());
    }
    server.kill();
    server.waitForFinished();
    const QString loadEnd = bench::loadAverage();
    std::printf("load average at the end: %s\n", qPrintable(loadEnd));

    auto mb = [](double kb) { return QString::number(kb / 1024.0, 'f', 0); };
    auto medianOf = [&](const QString &c, auto field) {
        QList<double> v;
        for (const Figure &f : figures[c])
            v << double(field(f));
        return bench::median(v);
    };
    auto maxPeak = [&](const QString &c) {
        long m = 0;
        for (const Figure &f : figures[c])
            m = std::max(m, f.peakKb);
        return double(m);
    };
    auto listMb = [&](qint64 blocks) { return QString::number(double(blocks * block.bytes.size()) / kMB, 'f', 0); };
    QStringList titles = {QStringLiteral("feed of 95 MB (cap 96 MB) by GET, taken into memory"),
                          QStringLiteral("feed of 95 MB (cap 96 MB) by POST, as the sale feed: into its scratch file "
                                         "in Tmp"),
                          QStringLiteral("feed growing past its cap of 96 MB by GET, broken off"),
                          QStringLiteral("feed growing past its cap of 96 MB by POST (the sale feed), broken off"),
                          QStringLiteral("update archive of 500 MB (cap 512 MB), written to a file"),
                          QStringLiteral("cloud sale list of %1 MB (%2 records; cap 256 MB) in the browser: its rows "
                                         "pass their %3 MB, refused")
                              .arg(listMb(nearCap))
                              .arg(nearCap * blockLines)
                              .arg(cloud::kListRowBytes / kMB),
                          QStringLiteral("cloud sale list of %1 MB (%2 records) in the browser, the largest whose rows "
                                         "fit: shown, then narrowed by \"Мой объект\" (every record the "
                                         "installation's own)")
                              .arg(listMb(fits))
                              .arg(fits * blockLines)};
    if (only == QLatin1String("cloud"))
        titles = titles.mid(5);
    bool allOk = true;
    QString table = QStringLiteral("| reply | peak (VmHWM), MB | highest of the rounds, MB | before the request, MB |"
                                   " received, MB |\n|---|---:|---:|---:|---:|\n");
    for (int i = 0; i < cases.size(); ++i) {
        const QString &c = cases[i];
        const double peak = medianOf(c, [](const Figure &f) { return f.peakKb; });
        allOk = allOk && maxPeak(c) < 300 * 1024;
        table += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                     .arg(titles[i], mb(peak), mb(maxPeak(c)),
                          mb(medianOf(c, [](const Figure &f) { return f.baseKb; })),
                          QString::number(medianOf(c, [](const Figure &f) { return double(f.size); }) / kMB, 'f', 1));
    }
    // The endless feed: POST's peak against GET's, round by round.
    QString paired;
    if (figures.contains(overPost)) {
        QList<double> ratios;
        QStringList perRound;
        for (int r = 0; r < rounds; ++r) {
            ratios << double(figures[overPost][r].peakKb) / double(figures[overGet][r].peakKb);
            perRound << QString::number(ratios.last(), 'f', 2);
        }
        QStringList loadText;
        for (double l : std::as_const(loads))
            loadText << QString::number(l, 'f', 2);
        paired = QStringLiteral("Endless feed, peak by POST / peak by GET in the same round (%1 rounds, which goes "
                                "first alternating): %2; median %3. Load over the last minute after each round: %4.\n")
                     .arg(rounds)
                     .arg(perRound.join(QLatin1Char(' ')), QString::number(bench::median(ratios), 'f', 2),
                          loadText.join(QLatin1Char(' ')));
        bench::summary(QStringLiteral("servicereply"), QStringLiteral("endless feed, peak by POST / by GET"),
                       QString::number(bench::median(ratios), 'f', 2), QStringLiteral("both under 300 MB"));
    }
    std::printf("\n%s\nevery peak under 300 MB: %s\n%s", qPrintable(table), allOk ? "yes" : "no", qPrintable(paired));

    // The cloud cases: the near-cap list refused, the one that fits shown whole.
    const QString refusedCase = QStringLiteral("cloud%1").arg(nearCap), shownCase = QStringLiteral("cloud%1").arg(fits);
    for (const Figure &f : figures[refusedCase])
        allOk = allOk && f.tooLarge && f.lines == 0;
    for (const Figure &f : figures[shownCase])
        allOk = allOk && f.ok && f.lines == fits * blockLines;
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (only.isEmpty() && out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Service reply benchmark\n\n"
          << "`bench_servicereply` (bench/servicereply/): a reply growing to the size cap of its request, "
             "sent by a server process of its own over loopback; each figure is the high-water mark (VmHWM) of "
             "a fresh client process, median of "
          << rounds << " rounds. A feed asked for by GET is taken into memory (its lines counted); the sale feed, "
                       "asked for by a multipart POST, goes into a scratch file of the program's Tmp folder as the "
                       "download takes it. Every request, GET or POST, holds what the network layer keeps of its reply "
                       "to "
          << svc::kSpillBytes / kMB
          << " MB (the read buffer), so a feed that never ends is broken off at its cap with the process grown "
             "by little more than that; the update archive goes to a file as it arrives. The cloud sale list is "
             "downloaded by the "
                       "sale browser (opened before on a small list, which is in the figure before the request): "
                       "the reply goes to a scratch file as it arrives and is read from it in pieces of "
          << cloud::kListPieceBytes / kMB << " MB; its rows may take " << cloud::kListRowBytes / kMB
          << " MB of the heap (each record's 49 values take 1.5 KB whatever its line's length, so a list of a "
             "few tens of megabytes already reaches that), and a list above it is refused whole with its "
             "message.\n\n"
          << table << "\nEvery peak under 300 MB: " << (allOk ? "met" : "not met") << ".\n\n"
          << paired << "\n"
          << "Load average of the machine (1, 5, 15 minutes) at the start: " << loadStart << "; at the end: "
          << loadEnd << ".\n\n"
          << "Machine: " << QSysInfo::prettyProductName() << ", " << QThread::idealThreadCount()
          << " cores; Qt " << qVersion() << ". Date: " << QDate::currentDate().toString(Qt::ISODate) << ".\n";
    }
    return allOk ? 0 : 2;
}
