#pragma once
// A stand-in for the information service: an HTTP/1.1 server on 127.0.0.1
// (a free port unless one is given), running in a thread of its own so that
// the program's synchronous requests in the test thread get their answers.
// A test sets the replies per path and reads back every request received.
//
//   FakeService fake;
//   ServerUrl = fake.url();
//   fake.route("/inet_info/user_info_gorod.php", QStringLiteral("Область;Город"));
//   ... svc::Get(...) ...
//   EXPECT_EQ(fake.last("/inet_info/user_info_gorod.php").query("SNUM"), SNUM);
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QWaitCondition>
#include <QString>
#include <functional>
#include <memory>

// One part of a multipart body as the service sees it.
struct FakePart {
    QString name;
    QString encoding;        // Content-Transfer-Encoding as sent, lower case ("8bit", "quoted-printable", "binary")
    QString contentType;     // the part's Content-Type
    bool isFile = false;     // the part named a file name
    QString fileName;        // as sent (Windows-1251)
    QByteArray bytes;        // the content after undoing the transfer encoding
    QString value;           // bytes read as Windows-1251
};

struct FakeRequest {
    QString method;                          // "GET", "POST"
    QString path;                            // without the query
    QString rawQuery;                        // as sent, without '?'
    QList<QPair<QString, QString>> queryItems;   // decoded ('+', %XX) as Windows-1251, in order
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent
    QByteArray body;
    QList<FakePart> parts;                   // when the body is multipart/form-data

    // The value of the first query parameter of that name; empty when absent.
    QString query(const QString &name) const;
    bool hasQuery(const QString &name) const;
    // The first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The first part of that name, or nullptr.
    const FakePart *part(const QString &name) const;
    // The value of the first part of that name; empty when absent.
    QString field(const QString &name) const;
};

struct FakeReply {
    QByteArray body;
    int status = 200;
    int delayMs = 0;                 // wait this long before answering
    qint64 cutAfter = -1;            // >= 0: send the full Content-Length, then only this many body bytes, then close
    qint64 pieceBytes = 0;           // > 0: send the body in pieces of this size ...
    int pieceDelayMs = 0;            // ... with this pause before each piece
    QByteArray contentType = "text/html; charset=windows-1251";
    // Not empty: a "Location" header (a redirection: status 301, 302, 307 ...).
    QByteArray location;
    // Not empty: the body is this file's content, read as it is sent (a
    // large reply is then not held by the service's process).
    QString file;
    // A reply that never ends: no length announced, the body sent again and
    // again as fast as the socket takes it, until the client goes.
    bool endless = false;

    FakeReply() = default;
    FakeReply(const QByteArray &bytes, int st = 200) : body(bytes), status(st) {}
    // Text goes out as its Windows-1251 bytes.
    FakeReply(const QString &text, int st = 200);
    static FakeReply text(const QString &text, int status = 200) { return FakeReply(text, status); }
    static FakeReply bytes(const QByteArray &bytes, int status = 200) { return FakeReply(bytes, status); }
    static FakeReply fromFile(const QString &path)
    {
        FakeReply r;
        r.file = path;
        return r;
    }
    static FakeReply movedTo(const QByteArray &where, int status = 302)
    {
        FakeReply r(QByteArray("moved"), status);
        r.location = where;
        return r;
    }
    static FakeReply repeatedForever(const QByteArray &piece)
    {
        FakeReply r(piece);
        r.endless = true;
        return r;
    }
};

class FakeService {
public:
    using Handler = std::function<FakeReply(const FakeRequest &)>;

    // Listens on 127.0.0.1:port (0 = a free port) and starts serving.
    // Throws std::runtime_error when the port cannot be had.
    explicit FakeService(quint16 port = 0);
    ~FakeService();
    FakeService(const FakeService &) = delete;
    FakeService &operator=(const FakeService &) = delete;

    QString url() const;      // "http://127.0.0.1:PORT"
    quint16 port() const;

    // Fixed replies by path (the query is not part of the match).
    void route(const QString &path, const FakeReply &reply);
    void route(const QString &path, const QString &text, int status = 200);
    void route(const QString &path, const QByteArray &bytes, int status = 200);
    // The start's requests answered (the city Москва, its metro, the
    // cloud's ids), as a program's start asks them.
    void routeTheStart();
    // Dynamic replies. The handler runs in the server's thread.
    void handle(const QString &path, Handler handler);
    // The reply for paths without a route; without it they get 404.
    void setFallback(Handler handler);
    void removeRoute(const QString &path);
    void clearRoutes();

    // Every complete request received, in order of arrival. A request is
    // logged before its reply is sent.
    QList<FakeRequest> requests() const;
    QList<FakeRequest> requests(const QString &path) const;
    int count(const QString &path = QString()) const;
    // The last request (of that path); an empty request when none.
    FakeRequest last(const QString &path = QString()) const;
    void clearLog();
    // Whether some request is still open (arrived, not yet answered).
    int pending() const;

    // Holds the answers until release(): a request that arrives meanwhile
    // waits for it (kHoldLimitMs at most, then it gets what the routes give
    // by then). A service can so tell its address before its routes and
    // their data are all in place.
    static constexpr int kHoldLimitMs = 30000;
    void hold();
    void release();

private:
    friend class FakeServiceWorker;
    struct Route {
        FakeReply reply;
        Handler handler;
    };
    FakeReply answer(const FakeRequest &req);
    void log(const FakeRequest &req);

    mutable QMutex mutex_;
    QList<QPair<QString, Route>> routes_;
    Handler fallback_;
    QList<FakeRequest> log_;
    int pending_ = 0;
    bool held_ = false;
    QWaitCondition released_;

    struct Impl;
    std::unique_ptr<Impl> d;
};

// Parsing that the fake service uses, public for reuse.
namespace fakehttp {
// '+' -> blank, %XX -> byte; the bytes read as Windows-1251.
QString FormDecode(const QByteArray &text);
QList<QPair<QString, QString>> ParseQuery(const QByteArray &query);
// Parts of a multipart/form-data body; empty when it is not one.
QList<FakePart> ParseMultipart(const QByteArray &contentType, const QByteArray &body);
QByteArray QuotedPrintableDecode(const QByteArray &text);
} // namespace fakehttp
