// The service client against the fake service: addresses, forms, replies,
// failures and time-outs.
#include "app/globals.h"
#include "app/service.h"
#include "platform/cp1251.h"
#include "platform/scratch.h"
#include "support/fake_service.h"
#include "support/file_limit.h"
#include "support/process_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

class Service : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedUrl = ServerUrl;
        savedSnum = SNUM;
        savedVersion = VersionText;
        ServerUrl = fake.url();
        SNUM = QStringLiteral("A1B2-77");
        VersionText = QStringLiteral("1.0.0.1");
    }
    void TearDown() override
    {
        ServerUrl = savedUrl;
        SNUM = savedSnum;
        VersionText = savedVersion;
    }

    FakeService fake;
    QString savedUrl, savedSnum, savedVersion;
};

// A port on the loopback that nobody listens on.
quint16 ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// A server that answers every request with a reply of no announced length
// that never ends: pieceBytes every pieceMs, in this thread (the request's
// own event loop drives it).
class EndlessServer {
public:
    EndlessServer(int pieceBytes, int pieceMs) : piece(pieceBytes, 'x'), pieceMs(pieceMs)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    if (s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
                });
                auto *timer = new QTimer(s);
                QObject::connect(timer, &QTimer::timeout, s, [this, s] {
                    if (s->property("answered").toBool() && s->state() == QAbstractSocket::ConnectedState)
                        s->write(piece);
                });
                timer->start(this->pieceMs);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(server.serverPort()); }

    QTcpServer server;
    QByteArray piece;
    int pieceMs;
};

} // namespace

TEST_F(Service, QueryStartsWithSnumAndEncodesFreeText)
{
    const QString q = svc::Query(QStringLiteral("/inet_info/user_msg_add.php"))
                          .v()
                          .add(QStringLiteral("MSG"), QStringLiteral("привет мир"))
                          .add(QStringLiteral("ID"), 42);
    EXPECT_EQ(q, QStringLiteral("/inet_info/user_msg_add.php?SNUM=A1B2-77&v=1.0.0.1"
                                "&MSG=%EF%F0%E8%E2%E5%F2+%EC%E8%F0&ID=42"));

    fake.route(QStringLiteral("/inet_info/user_msg_add.php"), QStringLiteral("ok"));
    const svc::Reply r = svc::Get(q);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const FakeRequest got = fake.last();
    EXPECT_EQ(got.method, QStringLiteral("GET"));
    EXPECT_EQ(got.rawQuery, QStringLiteral("SNUM=A1B2-77&v=1.0.0.1&MSG=%EF%F0%E8%E2%E5%F2+%EC%E8%F0&ID=42"));
    EXPECT_EQ(got.query(QStringLiteral("MSG")), QStringLiteral("привет мир"));
    EXPECT_EQ(got.header("Accept"), QByteArray("text/html, */*"));
    EXPECT_TRUE(got.header("User-Agent").startsWith("Mozilla/5.0"));
}

TEST_F(Service, QueryValuesThatCouldBreakTheAddressAreEncoded)
{
    SNUM = QStringLiteral("a&b=c d");
    const QString q = svc::Query(QStringLiteral("/p.php")).add(QStringLiteral("TEL"), QStringLiteral("+380 50#1"));
    EXPECT_EQ(q, QStringLiteral("/p.php?SNUM=a%26b%3Dc+d&TEL=%2B380+50%231"));

    fake.route(QStringLiteral("/p.php"), QStringLiteral("ok"));
    ASSERT_TRUE(svc::Get(q).ok);
    EXPECT_EQ(fake.last().query(QStringLiteral("SNUM")), QStringLiteral("a&b=c d"));
    EXPECT_EQ(fake.last().query(QStringLiteral("TEL")), QStringLiteral("+380 50#1"));
}

TEST_F(Service, PageQueryCarriesAFreshCacheBreaker)
{
    const QString a = svc::Query::page(QStringLiteral("/inet_info/view.php"));
    const QString b = svc::Query::page(QStringLiteral("/inet_info/view.php"));
    const QRegularExpression form(QStringLiteral("^/inet_info/view\\.php\\?AiKey=(\\d{1,8})&SNUM=A1B2-77&v=1\\.0\\.0\\.1$"));
    const auto ma = form.match(a), mb = form.match(b);
    ASSERT_TRUE(ma.hasMatch()) << a.toStdString();
    ASSERT_TRUE(mb.hasMatch()) << b.toStdString();
    EXPECT_NE(ma.captured(1), mb.captured(1));
    for (int i = 0; i < 1000; ++i) {
        const int k = svc::AiKey();
        ASSERT_GE(k, 0);
        ASSERT_LE(k, 99999999);
    }
}

TEST_F(Service, BaseAddressComesFromServerUrl)
{
    ServerUrl = QStringLiteral("http://example.test:8080/");
    EXPECT_EQ(svc::Url(QStringLiteral("/x.php?SNUM=1")), QStringLiteral("http://example.test:8080/x.php?SNUM=1"));
    ServerUrl.clear();
    EXPECT_EQ(svc::BaseUrl(), DefaultServerUrl);
}

TEST_F(Service, MultipartTextPartsArriveInWindows1251WithTheirEncodings)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("basket 1.xml"));
    {
        QFile f(xml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<a>\r\n\x00\xff--\r\n</a>", 16));
    }
    const QString longText = QString(120, QChar(u'ж')) + QStringLiteral(" = конец ");

    svc::Form form;   // 8bit by default
    form.field(QStringLiteral("SNUM"), SNUM)
        .field(QStringLiteral("MSG"), QStringLiteral("Продам дом, \"угловой\"\r\nвторая строка"))
        .field(QStringLiteral("TEL"), longText, svc::Encoding::QuotedPrintable)
        .file(QStringLiteral("tavo[]"), xml, QStringLiteral("text"));
    fake.route(QStringLiteral("/inet_info/up.php"), QStringLiteral("success"));
    const svc::Reply r = svc::Post(svc::Query(QStringLiteral("/inet_info/up.php")).v(), form);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.contains(QStringLiteral("success")));

    const FakeRequest got = fake.last();
    EXPECT_EQ(got.method, QStringLiteral("POST"));
    EXPECT_TRUE(got.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(got.query(QStringLiteral("v")), QStringLiteral("1.0.0.1"));
    ASSERT_EQ(got.parts.size(), 4);

    const FakePart *msg = got.part(QStringLiteral("MSG"));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->encoding, QStringLiteral("8bit"));
    EXPECT_EQ(msg->bytes, cp1251::encode(QStringLiteral("Продам дом, \"угловой\"\r\nвторая строка")));
    EXPECT_EQ(msg->value, QStringLiteral("Продам дом, \"угловой\"\r\nвторая строка"));
    EXPECT_EQ(got.field(QStringLiteral("SNUM")), SNUM);

    const FakePart *tel = got.part(QStringLiteral("TEL"));
    ASSERT_NE(tel, nullptr);
    EXPECT_EQ(tel->encoding, QStringLiteral("quoted-printable"));
    EXPECT_EQ(tel->value, longText);

    const FakePart *file = got.part(QStringLiteral("tavo[]"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isFile);
    EXPECT_EQ(file->fileName, QStringLiteral("basket 1.xml"));
    EXPECT_EQ(file->encoding, QStringLiteral("binary"));
    EXPECT_EQ(file->contentType, QStringLiteral("text"));
    EXPECT_EQ(file->bytes, QByteArray("<a>\r\n\x00\xff--\r\n</a>", 16));
}

TEST_F(Service, QuotedPrintableFormsForCodeUploads)
{
    svc::Form form(svc::Encoding::QuotedPrintable);
    form.field(QStringLiteral("SNUM"), SNUM).field(QStringLiteral("TEL"), QStringLiteral("0501234567\r\n0671112233"));
    fake.route(QStringLiteral("/user_exit.php"), QStringLiteral("success"));
    ASSERT_TRUE(svc::Post(QStringLiteral("/user_exit.php"), form).ok);
    const FakeRequest got = fake.last();
    for (const FakePart &p : got.parts)
        EXPECT_EQ(p.encoding, QStringLiteral("quoted-printable")) << p.name.toStdString();
    EXPECT_EQ(got.field(QStringLiteral("TEL")), QStringLiteral("0501234567\r\n0671112233"));

    // Encoder: '=' and bytes above 126 escaped, lines at most 76 characters.
    const QByteArray qp = svc::QuotedPrintable(cp1251::encode(QString(100, QChar(u'я')) + QStringLiteral("a=b ")));
    for (const QByteArray &line : qp.split('\n'))
        EXPECT_LE(line.trimmed().size(), 76);
    EXPECT_TRUE(qp.endsWith("a=3Db=20"));
}

TEST_F(Service, FileThatCannotBeReadSendsNothing)
{
    svc::Form form;
    form.field(QStringLiteral("SNUM"), SNUM).file(QStringLiteral("pictures[]"), QStringLiteral("/no/such/logo.jpg"),
                                                  QStringLiteral("image"));
    const svc::Reply r = svc::Post(QStringLiteral("/inet_info/logo.php"), form);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("logo.jpg")));
    // The computer's failure, not the connection's.
    EXPECT_EQ(r.failure, svc::Reply::Failure::Local);
    EXPECT_EQ(fake.count(), 0);
}

// A file the program made in Tmp is sent as it was made, by the name it was
// given: what is put at that name afterwards (a folder without the sticky
// bit lets another account rename its own file over it) is not what goes.
TEST_F(Service, AFileOfTmpIsSentAsMadeWhateverIsPutAtItsNameAfter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    scratch::File made;
    ASSERT_TRUE(made.createFor(dir.path(), QStringLiteral("mo42.xml"))) << made.errorString().toStdString();
    ASSERT_TRUE(made.write("<info>made</info>\r\n") && made.place()) << made.errorString().toStdString();
    svc::Form form;
    form.file(QStringLiteral("tavo[]"), made, QStringLiteral("text"));
    const QString other = dir.filePath(QStringLiteral("other"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's");
    }
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(dir.filePath(QStringLiteral("mo42.xml"))).constData()), 0);

    fake.route(QStringLiteral("/inet_info/myobj/import_mo.php"), QStringLiteral("success"));
    ASSERT_TRUE(svc::Post(QStringLiteral("/inet_info/myobj/import_mo.php"), form).ok);
    const FakePart *file = fake.last().part(QStringLiteral("tavo[]"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileName, QStringLiteral("mo42.xml"));
    EXPECT_EQ(file->bytes, QByteArray("<info>made</info>\r\n"));
}

TEST_F(Service, StatusWordsAreCaseSensitive)
{
    struct Case {
        QByteArray body;
        bool success;
    } cases[] = {
        {"success", true},
        {"upload: success, 3 rows", true},
        {"Success", false},
        {"SUCCESS", false},
        {"error", false},
    };
    for (const Case &c : cases) {
        fake.route(QStringLiteral("/s.php"), c.body);
        const svc::Reply r = svc::Get(QStringLiteral("/s.php"));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.contains(QStringLiteral("success")), c.success) << c.body.constData();
    }
    // A failed request never reads as a success, whatever its body says.
    fake.route(QStringLiteral("/s.php"), QByteArray("success"), 500);
    const svc::Reply bad = svc::Get(QStringLiteral("/s.php"));
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.contains(QStringLiteral("success")));
}

TEST_F(Service, RepliesThatAreNotCompleteAreErrors)
{
    fake.route(QStringLiteral("/empty.php"), QByteArray());
    fake.route(QStringLiteral("/server.php"), QByteArray("oops"), 500);
    FakeReply cut(QByteArray(100000, 'x'));
    cut.cutAfter = 1000;
    fake.route(QStringLiteral("/cut.php"), cut);
    FakeReply cutSmall(QByteArray("success and more"));
    cutSmall.cutAfter = 7;
    fake.route(QStringLiteral("/cut_small.php"), cutSmall);

    using Failure = svc::Reply::Failure;
    const QPair<QString, Failure> paths[] = {
        {QStringLiteral("/empty.php"), Failure::Server},    {QStringLiteral("/missing.php"), Failure::Server},
        {QStringLiteral("/server.php"), Failure::Server},   {QStringLiteral("/cut.php"), Failure::Connection},
        {QStringLiteral("/cut_small.php"), Failure::Connection}};
    for (const auto &[p, failure] : paths) {
        const svc::Reply r = svc::Get(p);
        EXPECT_FALSE(r.ok) << p.toStdString();
        EXPECT_FALSE(r.error.isEmpty()) << p.toStdString();
        EXPECT_FALSE(r.contains(QStringLiteral("success"))) << p.toStdString();
        // Each is the service's: a window says its words of the connection.
        EXPECT_EQ(r.failure, failure) << p.toStdString();
        EXPECT_EQ(r.told(QStringLiteral("нет связи")), QStringLiteral("нет связи")) << p.toStdString();
    }
    EXPECT_EQ(svc::Get(QStringLiteral("/missing.php")).status, 404);

    // An empty body is a reply where the caller allows it (a feed with no news).
    svc::Options allow;
    allow.allowEmpty = true;
    const svc::Reply empty = svc::Get(QStringLiteral("/empty.php"), allow);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.lines().isEmpty());
    // ... but a cut reply still is not.
    EXPECT_FALSE(svc::Get(QStringLiteral("/cut.php"), allow).ok);
}

TEST_F(Service, SlowReplyEndsInTimeOutInBoundedTime)
{
    FakeReply slow(QStringLiteral("поздно"));
    slow.delayMs = 5000;
    fake.route(QStringLiteral("/slow.php"), slow);
    QElapsedTimer t;
    t.start();
    const svc::Reply r = svc::Get(QStringLiteral("/slow.php"), 300);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.error.startsWith(svc::kNoConnection)) << r.error.toStdString();

    // The client goes on working after a time-out.
    fake.route(QStringLiteral("/fast.php"), QStringLiteral("да"));
    const svc::Reply next = svc::Get(QStringLiteral("/fast.php"), 3000);
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.text(), QStringLiteral("да"));
}

TEST_F(Service, ReplyThatKeepsArrivingIsNotCutOffByTheTimeOut)
{
    // The margins are wide, so that a loaded machine does not stretch a
    // pause beyond the time-out: 3 s in all, never 1.5 s without bytes.
    FakeReply steady(QByteArray(6000, 'a'));
    steady.pieceBytes = 600;
    steady.pieceDelayMs = 300;
    fake.route(QStringLiteral("/steady.php"), steady);
    QList<qint64> seen;
    svc::Options o;
    o.timeoutMs = 1500;
    o.progress = [&](qint64 got, qint64) { seen.append(got); };
    const svc::Reply r = svc::Get(QStringLiteral("/steady.php"), o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body.size(), 6000);
    EXPECT_GE(seen.size(), 3);
    EXPECT_EQ(seen.last(), 6000);

    FakeReply stalling(QByteArray(3000, 'a'));
    stalling.pieceBytes = 1000;
    stalling.pieceDelayMs = 4000;
    fake.route(QStringLiteral("/stalling.php"), stalling);
    const svc::Reply stalled = svc::Get(QStringLiteral("/stalling.php"), 1000);
    EXPECT_FALSE(stalled.ok);
    EXPECT_TRUE(stalled.timedOut);
}

TEST_F(Service, EveryRequestEndsWithinItsOverallLimitAndSizeCap)
{
    // A reply that trickles bytes forever keeps the idle time-out at bay;
    // the overall limit ends it, with the network message.
    {
        EndlessServer trickle(10, 100);
        ServerUrl = trickle.url();
        svc::Options o;
        o.timeoutMs = 500;
        o.totalMs = 1500;
        QElapsedTimer t;
        t.start();
        const svc::Reply r = svc::Get(QStringLiteral("/inet_info/inf_2.php"), o);
        EXPECT_GE(t.elapsed(), 1400);
        EXPECT_LT(t.elapsed(), 4000);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.timedOut);
        EXPECT_FALSE(r.tooLarge);
        EXPECT_TRUE(r.error.startsWith(svc::kNoConnection)) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QStringLiteral("за 2 с"))) << r.error.toStdString();
        EXPECT_FALSE(svc::Busy());
    }
    // A flood without an announced length is broken off at the cap, and
    // nothing of it is kept.
    {
        EndlessServer flood(64 * 1024, 5);
        ServerUrl = flood.url();
        svc::Options o;
        o.maxBytes = 1024 * 1024;
        QElapsedTimer t;
        t.start();
        const svc::Reply r = svc::Get(QStringLiteral("/inet_info/inf_2.php"), o);
        EXPECT_LT(t.elapsed(), 10000);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.tooLarge);
        EXPECT_TRUE(r.body.isEmpty());
        EXPECT_EQ(r.error, QStringLiteral("Ответ сервера больше допустимых 1 МБ: запрос прерван."));
    }
    // A reply that announces more than the cap is refused before its body.
    ServerUrl = fake.url();
    fake.route(QStringLiteral("/big.php"), QByteArray(300 * 1024, 'a'));
    svc::Options o;
    o.maxBytes = 200 * 1024;
    const svc::Reply big = svc::Get(QStringLiteral("/big.php"), o);
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.tooLarge);
    o.maxBytes = 300 * 1024;
    EXPECT_TRUE(svc::Get(QStringLiteral("/big.php"), o).ok);

    // The cancel button still breaks off a trickle at once.
    EndlessServer trickle(10, 100);
    ServerUrl = trickle.url();
    QTimer::singleShot(300, [] { svc::Abort(); });
    QElapsedTimer t;
    t.start();
    const svc::Reply cancelled = svc::Get(QStringLiteral("/inet_info/inf_2.php"));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(cancelled.aborted);
    EXPECT_FALSE(cancelled.timedOut);
}

// A reply that never ends, sent by the service's own thread as fast as the
// socket takes it, is broken off at the cap whichever way it was asked for:
// by GET, by a POST of text fields (the sale feed) and by one that carries a
// file, directly or redirected. The network layer holds no more of it than
// its read buffer, never the reply: the process grows by a bound that does
// not follow the reply's length. That bound is the read buffer several times
// over (the socket's, the protocol's, the pieces the network thread has
// handed on, the reply's own, the piece being written out) and, on a busy
// machine where the two threads take turns slowly, reached 20 MB; a layer
// that held the reply grew by 50 to 120 MB here. So the check is half the
// cap, after one small request has set the network layer up (its threads
// and tables are no part of any reply). The service answers after 100 ms,
// as one across the internet does at the soonest: a GET's limit reaches the
// network layer's worker a few microseconds after the request, and a server
// on this machine that answered within them could beat it while this test
// waits for a processor.
TEST_F(Service, EndlessReplyIsHeldToTheReadBufferByEveryKindOfRequest)
{
    QByteArray line;
    for (int i = 0; line.size() < 64 * 1024; ++i)
        line += "id" + QByteArray::number(i) + "##Продам квартиру в центре##0501234567##1##0\r\n";
    FakeReply endless = FakeReply::repeatedForever(line);
    endless.delayMs = 100;
    fake.route(QStringLiteral("/inet_info/inf_1.php"), endless);
    fake.route(QStringLiteral("/moved.php"), FakeReply::movedTo("/inet_info/inf_1.php"));
    QTemporaryDir tmp;
    const QString logo = tmp.filePath(QStringLiteral("logo.jpg"));
    {
        QFile f(logo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2000, 'j'));
    }
    constexpr qint64 kCap = 64LL * 1024 * 1024;
    fake.route(QStringLiteral("/small.php"), FakeReply::text(QStringLiteral("ok")));
    ASSERT_TRUE(svc::Get(QStringLiteral("/small.php")).ok);
    const struct {
        const char *name;
        std::function<svc::Reply(const svc::Options &)> ask;
    } cases[] = {
        {"GET", [](const svc::Options &o) { return svc::Get(QStringLiteral("/inet_info/inf_1.php"), o); }},
        {"GET redirected",
         [](svc::Options o) {
             o.profile = svc::Profile::Browser;
             return svc::Get(QStringLiteral("/moved.php"), o);
         }},
        {"POST of text fields",
         [](const svc::Options &o) {
             svc::Form form;
             form.field(QStringLiteral("SNUM"), SNUM).field(QStringLiteral("v"), VersionText);
             return svc::Post(QStringLiteral("/inet_info/inf_1.php"), form, o);
         }},
        {"POST redirected",
         [](svc::Options o) {
             o.profile = svc::Profile::Browser;
             svc::Form form;
             form.field(QStringLiteral("SNUM"), SNUM);
             return svc::Post(QStringLiteral("/moved.php"), form, o);
         }},
        {"POST with a file",
         [&logo](const svc::Options &o) {
             svc::Form form(svc::Encoding::QuotedPrintable);
             form.field(QStringLiteral("SNUM"), SNUM).file(QStringLiteral("pictures[]"), logo, QStringLiteral("image"));
             return svc::Post(QStringLiteral("/inet_info/inf_1.php"), form, o);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        svc::Options o;
        o.maxBytes = kCap;
        o.totalMs = 120000;
        const long before = memory::ResetPeak();
        const svc::Reply r = c.ask(o);
        const long grownKb = memory::PeakKb() - before;
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.tooLarge);
        EXPECT_EQ(r.error, QStringLiteral("Ответ сервера больше допустимых 64 МБ: запрос прерван."));
        EXPECT_TRUE(r.body.isEmpty());
        // Broken off at the cap, not before it: the bytes came in pieces no
        // larger than the read buffer.
        EXPECT_LE(r.size, kCap);
        EXPECT_GT(r.size, kCap - 2 * svc::kSpillBytes);
        if (memory::kMeasurable)
            EXPECT_LT(grownKb, kCap / 2 / 1024) << "kB above the resident size before";
    }
    EXPECT_FALSE(svc::Busy());
}

// The browser-like profile follows a redirection as a browser does (307
// asks again the same way, the others by GET), at most a score of them; the
// plain profile follows none. What the caller gets, in memory or in its
// file, is the last reply's body alone.
TEST_F(Service, BrowserProfileFollowsRedirectionsAsABrowserDoes)
{
    fake.handle(QStringLiteral("/target.php"), [](const FakeRequest &r) {
        return FakeReply::text(r.method + QLatin1Char(' ') + r.field(QStringLiteral("SNUM")));
    });
    fake.route(QStringLiteral("/found.php"), FakeReply::movedTo("/target.php"));
    fake.route(QStringLiteral("/again.php"), FakeReply::movedTo("target.php", 307));
    fake.route(QStringLiteral("/loop.php"), FakeReply::movedTo("/loop.php"));
    QTemporaryDir tmp;
    const struct {
        const char *path;
        svc::Profile profile;
        bool toFile;
        QString text;    // the reply's text, or the error when it fails
        int hops;        // requests the service saw
    } cases[] = {
        {"/found.php", svc::Profile::Plain, false, QStringLiteral("Сервер ответил ошибкой 302."), 1},
        {"/found.php", svc::Profile::Browser, false, QStringLiteral("GET "), 2},
        {"/found.php", svc::Profile::Browser, true, QStringLiteral("GET "), 2},
        {"/again.php", svc::Profile::Browser, false, QStringLiteral("POST A1B2-77"), 2},
        {"/loop.php", svc::Profile::Browser, false, QStringLiteral("Сервер ответил ошибкой 302."), 21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.profile == svc::Profile::Browser ? " browser" : " plain")
                     + (c.toFile ? " to a file" : ""));
        fake.clearLog();
        svc::Options o;
        o.profile = c.profile;
        if (c.toFile)
            o.toFile = tmp.filePath(QStringLiteral("reply.txt"));
        svc::Form form;
        form.field(QStringLiteral("SNUM"), SNUM);
        const svc::Reply r = svc::Post(QString::fromLatin1(c.path), form, o);
        EXPECT_EQ(fake.count(), c.hops);
        if (r.ok) {
            QFile f(r.file);
            const QString got = c.toFile && f.open(QIODevice::ReadOnly) ? cp1251::decode(f.readAll()) : r.text();
            EXPECT_EQ(got, c.text);
            EXPECT_EQ(r.size, cp1251::encode(c.text).size());
        } else {
            EXPECT_EQ(r.error, c.text);
        }
    }
}

TEST_F(Service, LargeRepliesPassThroughAScratchFileWholeOrNotAtAll)
{
    // Above the spill size the body goes through a scratch file and comes
    // back byte for byte; into the caller's file it stays there, and a
    // request that fails leaves no file behind.
    QByteArray bytes(3 * svc::kSpillBytes + 123, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    fake.route(QStringLiteral("/big.php"), bytes);
    FakeReply cut(bytes);
    cut.cutAfter = bytes.size() / 2;
    fake.route(QStringLiteral("/cut.php"), cut);
    fake.route(QStringLiteral("/error.php"), bytes, 500);
    FakeReply slow(bytes);
    slow.pieceBytes = 256 * 1024;
    slow.pieceDelayMs = 20;
    fake.route(QStringLiteral("/slow.php"), slow);

    const svc::Reply inMemory = svc::Get(QStringLiteral("/big.php"));
    ASSERT_TRUE(inMemory.ok) << inMemory.error.toStdString();
    EXPECT_EQ(inMemory.body, bytes);
    EXPECT_EQ(inMemory.size, bytes.size());
    EXPECT_TRUE(inMemory.file.isEmpty());
    // A failed request keeps the error page for its caller, as before.
    const svc::Reply errorPage = svc::Get(QStringLiteral("/error.php"));
    EXPECT_FALSE(errorPage.ok);
    EXPECT_EQ(errorPage.body, bytes);

    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("reply.bin"));
    svc::Options o;
    o.toFile = target;
    const svc::Reply toFile = svc::Get(QStringLiteral("/big.php"), o);
    ASSERT_TRUE(toFile.ok) << toFile.error.toStdString();
    EXPECT_TRUE(toFile.body.isEmpty());
    EXPECT_EQ(toFile.file, target);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    f.close();

    using Failure = svc::Reply::Failure;
    struct Case {
        const char *what;
        QString path;
        std::function<void(svc::Options &)> set;
        Failure failure;
    };
    const QList<Case> failures = {
        {"cut reply", QStringLiteral("/cut.php"), {}, Failure::Connection},
        {"error status", QStringLiteral("/error.php"), {}, Failure::Server},
        {"above the cap", QStringLiteral("/big.php"), [](svc::Options &x) { x.maxBytes = svc::kSpillBytes * 2; },
         Failure::TooLarge},
        {"cancelled halfway", QStringLiteral("/slow.php"),
         [](svc::Options &x) {
             x.progress = [](qint64 got, qint64) {
                 if (got > qint64(svc::kSpillBytes))
                     svc::Abort();
             };
         },
         Failure::Aborted},
    };
    for (const Case &c : failures) {
        svc::Options co;
        co.toFile = target;
        if (c.set)
            c.set(co);
        const svc::Reply r = svc::Get(c.path, co);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_EQ(r.failure, c.failure) << c.what;
        EXPECT_TRUE(r.file.isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(target)) << c.what;
    }

    // A write that fails on the way (here the process may make no file
    // larger than twice the spill size, as a full disk stops it), into the
    // caller's file or into the scratch file: the system's reason in
    // Russian, and no file left.
    for (const bool intoFile : {true, false}) {
        SCOPED_TRACE(intoFile ? "into the caller's file" : "through a scratch file");
        svc::Options lo;
        if (intoFile)
            lo.toFile = target;
        svc::Reply r;
        {
            FileSizeLimit small(2 * svc::kSpillBytes);
            ASSERT_TRUE(small.set());
            r = svc::Get(QStringLiteral("/big.php"), lo);
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, QStringLiteral("Ответ сервера не записан на диск: Файл слишком велик"));
        // Not the connection's fault: a window tells the reason, not its
        // words of a lost connection.
        EXPECT_EQ(r.failure, svc::Reply::Failure::Local);
        EXPECT_FALSE(r.connectionFault());
        EXPECT_EQ(r.told(QStringLiteral("нет связи")), r.error);
        EXPECT_TRUE(r.body.isEmpty());
        EXPECT_TRUE(r.file.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(target));
    }

    // A file that cannot be made: nothing is asked of the server.
    fake.clearLog();
    svc::Options nowhere;
    nowhere.toFile = tmp.filePath(QStringLiteral("no/such/folder/reply.bin"));
    const svc::Reply r = svc::Get(QStringLiteral("/big.php"), nowhere);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Не удалось создать файл ") + nowhere.toFile
                           + QStringLiteral(": Нет такого файла или папки"));
    EXPECT_EQ(r.failure, svc::Reply::Failure::Local);
    EXPECT_EQ(fake.count(), 0);
}

// A reply that came whole while a window's own event loop held the
// request's loop up (a modal card opened meanwhile) is the reply, not a
// time-out, however long that window stayed.
TEST_F(Service, ReplyHeldUpPastItsTimeOutsByAnotherLoopIsStillTheReply)
{
    fake.route(QStringLiteral("/quick.php"), QStringLiteral("да"));
    bool held = false;
    QTimer::singleShot(0, [&] {
        QTest::qWait(1000);
        held = true;
    });
    svc::Options opt;
    opt.timeoutMs = 300;
    opt.totalMs = 500;
    const svc::Reply r = svc::Get(QStringLiteral("/quick.php"), opt);
    EXPECT_TRUE(held);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.text(), QStringLiteral("да"));
}

TEST_F(Service, AbortBreaksOffARequest)
{
    FakeReply slow(QStringLiteral("поздно"));
    slow.delayMs = 5000;
    fake.route(QStringLiteral("/slow.php"), slow);
    QTimer::singleShot(100, [] { svc::Abort(); });
    QElapsedTimer t;
    t.start();
    const svc::Reply r = svc::Get(QStringLiteral("/slow.php"));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(svc::Busy());
}

TEST_F(Service, UnreachableServiceIsAnErrorAndProbeSaysOffline)
{
    EXPECT_TRUE(svc::ProbeOnline(2000));

    ServerUrl = QStringLiteral("http://127.0.0.1:") + QString::number(ClosedPort());
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(svc::ProbeOnline(1000));
    const svc::Reply r = svc::Get(QStringLiteral("/inet_info/user_info_gorod.php?SNUM=1"), 2000);
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.error.startsWith(svc::kNoConnection)) << r.error.toStdString();
    EXPECT_EQ(r.failure, svc::Reply::Failure::Connection);

}

TEST_F(Service, RepliesAreWindows1251Text)
{
    fake.route(QStringLiteral("/gorod.php"), QStringLiteral("Новосибирская область;Новосибирск\r\nвторая\r\n"));
    const svc::Reply r = svc::Get(QStringLiteral("/gorod.php"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.body, cp1251::encode(QStringLiteral("Новосибирская область;Новосибирск\r\nвторая\r\n")));
    EXPECT_EQ(r.lines(), QStringList({QStringLiteral("Новосибирская область;Новосибирск"), QStringLiteral("вторая")}));
    EXPECT_EQ(svc::SplitLines(QStringLiteral("a\nb\r\rc")), QStringList({"a", "b", "", "c"}));
    EXPECT_TRUE(svc::SplitLines(QString()).isEmpty());
    // Text of a fake reply outside the code page goes out as '?'.
    EXPECT_EQ(FakeReply(QStringLiteral("я\u2713\u001a")).body, QByteArray("\xFF?\x1A"));
}

TEST_F(Service, Base64RepliesDecodeInMemory)
{
    const QString message = QStringLiteral("Уважаемые коллеги!\r\nСервер будет недоступен с 02:00 до 03:00.");
    const QByteArray b64 = cp1251::encode(message).toBase64();
    // Broken into lines of 20 characters, with blanks and a trailing line break.
    QByteArray wrapped;
    for (qsizetype i = 0; i < b64.size(); i += 20)
        wrapped += b64.mid(i, 20) + "\r\n ";
    fake.route(QStringLiteral("/inet_info/user_msg.php"), wrapped);
    const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/user_msg.php")));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(svc::DecodeBase64Text(r.body), message);
    EXPECT_EQ(svc::DecodeBase64Lines(r.body),
              QStringList({QStringLiteral("Уважаемые коллеги!"),
                           QStringLiteral("Сервер будет недоступен с 02:00 до 03:00.")}));
    // Every padding length.
    for (const QByteArray s : {QByteArray("a"), QByteArray("ab"), QByteArray("abc"), QByteArray("abcd")})
        EXPECT_EQ(svc::DecodeBase64(s.toBase64()), s);
    EXPECT_TRUE(svc::DecodeBase64Text("").isEmpty());
}

TEST_F(Service, FakeServiceServesALargeFeedQuickly)
{
    QByteArray feed;
    for (int i = 0; i < 100000; ++i)
        feed += "Продам квартиру##http://x/" + QByteArray::number(i) + "##KWZ##########id" + QByteArray::number(i) + "\r\n";
    fake.route(QStringLiteral("/inet_info/inf_2.php"), feed);
    qint64 lastSeen = 0;
    svc::Options o;
    o.progress = [&](qint64 got, qint64) { lastSeen = got; };
    QElapsedTimer t;
    t.start();
    const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/inf_2.php")).v(), o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body.size(), feed.size());
    EXPECT_EQ(lastSeen, feed.size());
    EXPECT_EQ(r.lines().size(), 100000);
    EXPECT_LT(t.elapsed(), 10000);
}

TEST_F(Service, DynamicHandlersAndKeepAlive)
{
    int calls = 0;
    fake.handle(QStringLiteral("/n.php"), [&calls](const FakeRequest &req) {
        ++calls;
        return FakeReply::text(QStringLiteral("номер ") + req.query(QStringLiteral("n")));
    });
    for (int i = 0; i < 20; ++i) {
        const svc::Reply r = svc::Get(svc::Query::bare(QStringLiteral("/n.php")).add(QStringLiteral("n"), i));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.text(), QStringLiteral("номер ") + QString::number(i));
    }
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(fake.requests(QStringLiteral("/n.php")).size(), 20);
    EXPECT_EQ(fake.pending(), 0);
}

// --- The sample data of the demonstration service ------------------------------------

#include "app/phonemask.h"
#include "support/sample_data.h"

TEST(SampleFeeds, LinesHaveTheSlotsOfTheirFeed)
{
    const QDate today = QDate::currentDate();
    for (sample::Feed feed : {sample::Feed::Inf1, sample::Feed::Inf2, sample::Feed::Inf4, sample::Feed::Inf3}) {
        const QStringList lines = svc::SplitLines(sample::FeedText(feed, 300, 7, 500001));
        ASSERT_EQ(lines.size(), 301);
        EXPECT_EQ(lines.last(), sample::kMarker);
        const int slotCount = sample::SlotCount(feed);
        for (int i = 0; i < 300; ++i) {
            const QStringList f = lines[i].split(QStringLiteral("##"));
            ASSERT_EQ(f.size(), slotCount) << lines[i].toStdString();
            EXPECT_GT(f[0].trimmed().size(), 10);
            EXPECT_TRUE(f[1].startsWith(QStringLiteral("https://")));
            for (int t = 2; t <= 5; ++t)
                for (QChar c : f[t])
                    ASSERT_TRUE(QByteArray(phonemask::kLetters).contains(char(c.unicode()))) << f[t].toStdString();
            EXPECT_FALSE((f[2] + f[3]).isEmpty());
            const QDate placed = QDate::fromString(f[6], QStringLiteral("dd.MM.yyyy"));
            ASSERT_TRUE(placed.isValid()) << f[6].toStdString();
            EXPECT_LE(placed, today);
            EXPECT_GE(placed, today.addDays(-7));
            EXPECT_EQ(f[slotCount - 1], QStringLiteral("id") + QString::number(500001 + i));
            if (feed == sample::Feed::Inf3)
                continue;
            bool number = false;
            f[13].toLongLong(&number);
            EXPECT_TRUE(number) << f[13].toStdString();
            EXPECT_TRUE(f[14] == QStringLiteral("дол") || f[14] == QStringLiteral("грн")) << f[14].toStdString();
            f[17].toInt(&number);
            EXPECT_TRUE(number);
            f[18].toInt(&number);
            EXPECT_TRUE(number);
        }
    }
    EXPECT_EQ(sample::FeedBytes(sample::Feed::Inf2, 20, 3), cp1251::encode(sample::FeedText(sample::Feed::Inf2, 20, 3)));
    EXPECT_FALSE(svc::SplitLines(sample::FeedText(sample::Feed::Inf2, 5, 3, 1, false)).contains(sample::kMarker));
}

TEST_F(Service, DemoServiceMovesOnWithTheReceipts)
{
    sample::DemoOptions o;
    o.inf1 = 30;
    o.batch = 20;
    sample::InstallDemoService(fake, o);

    svc::Form form;
    form.field(QStringLiteral("SNUM"), SNUM).field(QStringLiteral("v"), VersionText);
    const QStringList first = svc::Post(QStringLiteral("/inet_info/inf_1.php"), form).lines();
    ASSERT_EQ(first.size(), 20);   // a batch, not complete
    const QString lastId = first.last().split(QStringLiteral("##")).last().mid(2);

    // Without a receipt the same lines come again.
    EXPECT_EQ(svc::Post(QStringLiteral("/inet_info/inf_1.php"), form).lines(), first);

    ASSERT_TRUE(svc::Get(svc::Query(QStringLiteral("/inet_info/user_date_recive.php"))
                             .add(QStringLiteral("ID_INF1"), lastId)
                             .add(QStringLiteral("ID_INF2"), QStringLiteral("0"))
                             .v())
                    .ok);
    const QStringList rest = svc::Post(QStringLiteral("/inet_info/inf_1.php"), form).lines();
    ASSERT_EQ(rest.size(), 11);
    EXPECT_EQ(rest.last(), sample::kMarker);

    EXPECT_EQ(svc::Get(svc::Query(QStringLiteral("/inet_info/user_info_gorod.php"))).text(),
              sample::Region() + QLatin1Char(';') + sample::City());
    EXPECT_GT(svc::Get(svc::Query(QStringLiteral("/inet_info/user_info_street.php"))).lines().size(), 10);
    svc::Options allow;
    allow.allowEmpty = true;
    EXPECT_TRUE(svc::Get(svc::Query(QStringLiteral("/inet_info/user_msg.php")), allow).body.isEmpty());
    EXPECT_EQ(svc::DecodeBase64Text(svc::Get(svc::Query(QStringLiteral("/inet_info/user_msg.php"))).body),
              sample::AdminMessage());
    // the pages above the daily-rent and the demand browsers
    for (const char *page : {"/inet_info/info/info_zev_online_sutki.php", "/inet_info/info/info_zev_online_spros.php"}) {
        const svc::Reply r = svc::Get(svc::Query::page(QString::fromLatin1(page)));
        ASSERT_TRUE(r.ok) << page << ' ' << r.error.toStdString();
        EXPECT_TRUE(r.text().contains(QStringLiteral("<table"))) << page;
    }
}

TEST_F(Service, ProgressIsNotReportedOnceTheRequestHasReturned)
{
    // The reply lives on until its deferred deletion; progress it still
    // reports then must not reach a caller that may be gone (a closed window).
    fake.route(QStringLiteral("/p.php"), QStringLiteral("ответ"));
    int calls = 0;
    bool returned = false;
    svc::Options o;
    o.progress = [&](qint64, qint64) {
        EXPECT_FALSE(returned) << "progress after the request returned";
        ++calls;
    };
    const svc::Reply r = svc::Get(QStringLiteral("/p.php"), o);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    returned = true;
    const int before = calls;
    const QList<QNetworkReply *> replies = QCoreApplication::instance()->findChildren<QNetworkReply *>();
    ASSERT_FALSE(replies.isEmpty());
    for (QNetworkReply *reply : replies)
        emit reply->downloadProgress(1, 1);
    EXPECT_EQ(calls, before);
}
