/*
 * Answers HTTP on the loopback address with replies a test has set, and keeps each parsed request
 * for the test to inspect. A worker in its own thread gathers bytes per connection, parses a
 * request once it is complete, logs it, asks FakeService::answer for the reply and writes it out
 * in the manner the reply asks for. finish() then closes the connection or goes on to the next
 * buffered request. Routes, log, pending count and hold state are shared with the test's thread
 * under mutex_, while sockets and their buffers belong to the worker's thread.
 */
#include "support/fake_service.h"

#include "platform/cp1251.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <memory>
#include <stdexcept>

// --- Parsing ------------------------------------------------------------------

namespace fakehttp {

namespace {
// Returns -1 for anything but a hex digit, which the decoders use to tell a real escape from a
// stray sign.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Parameters of a header value such as `form-data; name="x"; filename="y"`.
QByteArray HeaderParam(const QByteArray &value, const QByteArray &key)
{
    // Item 0 is the value itself ("form-data"), so the parameters start at 1. The name is lowered
    // before comparing, so key must be given in lower case.
    const QList<QByteArray> items = value.split(';');
    for (int i = 1; i < items.size(); ++i) {
        const QByteArray item = items[i].trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            continue;
        if (item.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray v = item.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

// Tells filename="" from no filename at all; HeaderParam returns an empty value for both.
bool HasHeaderParam(const QByteArray &value, const QByteArray &key)
{
    const QList<QByteArray> items = value.split(';');
    for (int i = 1; i < items.size(); ++i) {
        const QByteArray item = items[i].trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq >= 0 && item.left(eq).trimmed().toLower() == key)
            return true;
    }
    return false;
}
} // namespace

QString FormDecode(const QByteArray &text)
{
    // Escapes stand for bytes of the code page, so the whole byte string is built before it
    // becomes text: "%CC+1" gives the bytes CC 20 31 and then "М 1".
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // For "%CC" this is 12 * 16 + 12 = 204. A percent sign without two hex digits after it
            // stays as it is.
            bytes += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return cp1251::decode(bytes);
}

QList<QPair<QString, QString>> ParseQuery(const QByteArray &query)
{
    QList<QPair<QString, QString>> items;
    if (query.isEmpty())
        return items;
    // Splitting comes before decoding, so an escaped "&" or "=" stays inside its value. "a=1&&b"
    // gives a with "1" and b with an empty value; repeated names are kept in order.
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            items.append({FormDecode(pair), QString()});
        else
            items.append({FormDecode(pair.left(eq)), FormDecode(pair.mid(eq + 1))});
    }
    return items;
}

QByteArray QuotedPrintableDecode(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // Line breaks are tested before hex digits: "=" at a line's end joins it to the next, with
        // either kind of ending. "=3D" gives 3 * 16 + 13 = 61, the equals sign itself, and any
        // other "=" is kept.
        if (i + 1 < text.size() && text[i + 1] == '\n') {   // soft break
            i += 1;
        } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        } else if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QList<FakePart> ParseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<FakePart> parts;
    // Another content type, or one without a boundary, gives no parts; the body then stays
    // readable as FakeRequest::body.
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return parts;
    const QByteArray boundary = HeaderParam(contentType, "boundary");
    if (boundary.isEmpty())
        return parts;
    const QByteArray delim = "--" + boundary;
    qsizetype pos = body.indexOf(delim);
    while (pos >= 0) {
        pos += delim.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        // The line break before a delimiter belongs to the delimiter, so searching for both keeps
        // it out of the part's content. A part with no delimiter after it is not returned.
        const qsizetype next = body.indexOf("\r\n" + delim, pos);
        if (next < 0)
            break;
        const QByteArray raw = body.mid(pos, next - pos);
        // Skips just that line break, leaving pos on the delimiter as the top of the loop expects.
        // With the boundary "XY" the delimiter is 4 bytes long, so the next round moves on by 4.
        pos = next + 2;

        const qsizetype headEnd = raw.indexOf("\r\n\r\n");
        const QByteArray head = headEnd < 0 ? raw : raw.left(headEnd);
        const QByteArray content = headEnd < 0 ? QByteArray() : raw.mid(headEnd + 4);
        FakePart p;
        QByteArray disposition;
        // Lines are split at the line feed; trimming takes off the carriage return.
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (name == "content-disposition")
                disposition = value;
            else if (name == "content-transfer-encoding")
                p.encoding = QString::fromLatin1(value).toLower();
            else if (name == "content-type")
                p.contentType = QString::fromLatin1(value);
        }
        p.name = cp1251::decode(HeaderParam(disposition, "name"));
        // The presence of the parameter decides, so a file field sent with an empty name still
        // counts as a file.
        p.isFile = HasHeaderParam(disposition, "filename");
        p.fileName = cp1251::decode(HeaderParam(disposition, "filename"));
        if (p.encoding == QLatin1String("quoted-printable"))
            p.bytes = QuotedPrintableDecode(content);
        else if (p.encoding == QLatin1String("base64"))
            p.bytes = QByteArray::fromBase64(content);
        else
            p.bytes = content;
        // Set for files too; their exact content is in bytes.
        p.value = cp1251::decode(p.bytes);
        parts.append(p);
    }
    return parts;
}

} // namespace fakehttp

// --- Requests and replies ---------------------------------------------------------

QString FakeRequest::query(const QString &name) const
{
    // The first of several equal names wins. A missing one and an empty one both read as empty
    // here, and hasQuery tells them apart.
    for (const auto &item : queryItems)
        if (item.first == name)
            return item.second;
    return {};
}

bool FakeRequest::hasQuery(const QString &name) const
{
    for (const auto &item : queryItems)
        if (item.first == name)
            return true;
    return false;
}

QByteArray FakeRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

const FakePart *FakeRequest::part(const QString &name) const
{
    // The pointer leads into this request's own list. Keep the request in a variable while using
    // it: one returned by last() is a temporary copy.
    for (const FakePart &p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

QString FakeRequest::field(const QString &name) const
{
    const FakePart *p = part(name);
    return p ? p->value : QString();
}

namespace {
// Windows-1251 bytes of a text. The plain encoder is fast on a large feed;
// it marks a character outside the code page with 0x1A, and only then the
// exact (slower) conversion that writes '?' is used.
QByteArray Encode1251(const QString &text)
{
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
    QByteArray bytes = enc.encode(text);
    // A text that itself contains the 0x1A character also takes the slower way.
    if (enc.hasError() || bytes.contains('\x1A'))
        return cp1251::encode(text);
    return bytes;
}
} // namespace

FakeReply::FakeReply(const QString &text, int st) : body(Encode1251(text)), status(st) {}

// --- The server ------------------------------------------------------------------

namespace {
QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // A status outside the list still makes a valid status line.
    default: return "Status";
    }
}
} // namespace

// Lives in the server's thread; owns the listening socket and the connections.
class FakeServiceWorker : public QObject {
public:
    // The owner is held by plain pointer; its destructor waits until the worker is deleted, so the
    // pointer stays good for the worker's life.
    explicit FakeServiceWorker(FakeService *owner) : owner_(owner) {}

    bool listen(quint16 port)
    {
        // Runs in the worker's thread, so that the server and the sockets it hands out belong to
        // that thread. With port 0 the system picks a free port, which port() reads back.
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, port))
            return false;
        connect(server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *s = server_->nextPendingConnection())
                accept(s);
        });
        return true;
    }
    quint16 port() const { return server_ ? server_->serverPort() : 0; }

    void stop()
    {
        if (server_)
            server_->close();
        // The list is copied and conns_ emptied before any socket is aborted: a sender still tied
        // to bytesWritten then finds its socket gone and stops.
        const QList<QTcpSocket *> sockets = conns_.keys();
        conns_.clear();
        for (QTcpSocket *s : sockets) {
            // Without this, abort() would run the disconnected handler, whose conns_[s] would
            // insert a new entry for a socket about to be deleted.
            s->disconnect(this);
            s->abort();
            delete s;
        }
    }

private:
    struct Conn {
        QByteArray buf;
        // Where the search for the end of the head resumes, so that a head arriving in many reads
        // is not scanned from its start each time.
        qsizetype scanFrom = 0;
        bool busy = false;   // a reply of this connection is still to be sent
    };

    void accept(QTcpSocket *s)
    {
        conns_.insert(s, Conn());
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            Conn &c = conns_[s];
            // The client left before its reply was finished. finish() will not run for it, so the
            // pending count is lowered here.
            if (c.busy) {
                QMutexLocker lock(&owner_->mutex_);
                --owner_->pending_;
            }
            conns_.remove(s);
            // The socket is still emitting its signal, so it cannot be deleted on the spot.
            s->deleteLater();
        });
    }

    void onRead(QTcpSocket *s)
    {
        // Indexing conns_ would create an entry for a socket already dropped, hence the check
        // first.
        if (!conns_.contains(s))
            return;
        conns_[s].buf += s->readAll();
        processBuffer(s);
    }

    void processBuffer(QTcpSocket *s)
    {
        // A client may send several requests without waiting. They are answered one at a time in
        // order: while a reply is under way the rest stays in buf, and finish() comes back for it.
        while (conns_.contains(s)) {
            Conn &c = conns_[s];
            if (c.busy)
                return;
            // The four-byte end mark may be split between reads, so the search steps back three
            // bytes. If 100 bytes came, ending in the first three of the mark, it resumes at 97,
            // where the mark starts.
            const qsizetype headEnd = c.buf.indexOf("\r\n\r\n", qMax<qsizetype>(0, c.scanFrom - 3));
            if (headEnd < 0) {
                c.scanFrom = c.buf.size();
                return;
            }
            const QByteArray head = c.buf.left(headEnd);
            const QList<QByteArray> lines = head.split('\n');
            FakeRequest req;
            // value() gives an empty string for a missing word, so a malformed first line does not
            // index past the list.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = QString::fromLatin1(first.value(0));
            const QByteArray target = first.value(1);
            qint64 length = 0;
            // HTTP/1.0 closes after the reply by default and HTTP/1.1 keeps the connection; a
            // Connection header overrides either.
            bool close = first.value(2).trimmed() == "HTTP/1.0";
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray l = lines[i].trimmed();
                const qsizetype colon = l.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = l.left(colon).trimmed();
                const QByteArray value = l.mid(colon + 1).trimmed();
                req.headers.append({name, value});
                const QByteArray lname = name.toLower();
                if (lname == "content-length")
                    length = value.toLongLong();
                else if (lname == "connection")
                    close = value.toLower() == "close" ? true : (value.toLower() == "keep-alive" ? false : close);
            }
            // A head of 120 bytes with a 30-byte body needs 120 + 4 + 30 = 154 bytes. Without a
            // Content-Length the body counts as empty.
            const qsizetype total = headEnd + 4 + length;
            if (c.buf.size() < total) {
                c.scanFrom = headEnd;   // the head is complete; wait for the body
                return;
            }
            req.body = c.buf.mid(headEnd + 4, length);
            // Takes off this request alone; what follows it is the start of the next one.
            c.buf.remove(0, total);
            c.scanFrom = 0;

            const qsizetype q = target.indexOf('?');
            const QByteArray path = q < 0 ? target : target.left(q);
            // The path is compared with the routes in decoded form and without its query, so
            // routes are registered as plain text.
            req.path = fakehttp::FormDecode(path);
            req.rawQuery = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
            req.queryItems = fakehttp::ParseQuery(q < 0 ? QByteArray() : target.mid(q + 1));
            req.parts = fakehttp::ParseMultipart(req.header("Content-Type"), req.body);

            // Logged before the answer is sought, so a test can see a request arrive while hold()
            // keeps it waiting.
            owner_->log(req);
            {
                QMutexLocker lock(&owner_->mutex_);
                ++owner_->pending_;
            }
            // Has to be set before send(), which may finish at once and clear it again.
            c.busy = true;
            // Handlers run right here in the server's thread, so a slow or held one keeps the
            // other connections waiting too.
            const FakeReply reply = owner_->answer(req);
            if (reply.delayMs > 0) {
                QPointer<QTcpSocket> ps(s);
                // A delayed reply blocks just its own connection. The timer has the socket as its
                // context, so it dies with it.
                QTimer::singleShot(reply.delayMs, s, [this, ps, reply, close] {
                    if (ps)
                        send(ps, reply, close);
                });
                return;
            }
            send(s, reply, close);
        }
    }

    void send(QTcpSocket *s, const FakeReply &reply, bool close)
    {
        if (!conns_.contains(s))
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + ReasonPhrase(reply.status) + "\r\n";
        if (!reply.contentType.isEmpty())
            head += "Content-Type: " + reply.contentType + "\r\n";
        if (!reply.location.isEmpty())
            head += "Location: " + reply.location + "\r\n";
        // No length is announced, since the body ends when the client closes the connection. An
        // endless reply goes before a file, and a file before a body.
        if (reply.endless && !reply.body.isEmpty()) {
            head += "Connection: close\r\n\r\n";
            s->write(head);
            sendForever(s, reply.body);
            return;
        }
        if (!reply.file.isEmpty()) {
            // A missing file is announced as 0 bytes, and sendFile then closes the connection.
            head += "Content-Length: " + QByteArray::number(QFileInfo(reply.file).size()) + "\r\n";
            head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
            s->write(head);
            sendFile(s, reply.file, close);
            return;
        }
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        // The length above names the full body while fewer bytes follow, so the client sees a
        // broken transfer: with 1000 bytes and cutAfter 400 it is promised 1000 and gets 400. A
        // negative value, or one not below the size, cuts nothing.
        const bool cut = reply.cutAfter >= 0 && reply.cutAfter < reply.body.size();
        head += (close || cut) ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        head += "\r\n";
        s->write(head);
        const QByteArray body = cut ? reply.body.left(reply.cutAfter) : reply.body;
        // A body no larger than one piece goes out without the pause between pieces.
        if (reply.pieceBytes > 0 && body.size() > reply.pieceBytes) {
            sendPieces(s, body, 0, reply.pieceBytes, reply.pieceDelayMs, close || cut);
            return;
        }
        if (body.size() > kPacedPiece) {
            sendPaced(s, body, close || cut);
            return;
        }
        s->write(body);
        finish(s, close || cut);
    }

    // A large body goes out as fast as the socket takes it, never more than
    // a piece ahead: written whole it would be copied into the socket's
    // buffer, and a feed of tens of megabytes held twice by this process.
    static constexpr qint64 kPacedPiece = 256 * 1024;
    void sendPaced(QTcpSocket *s, const QByteArray &body, bool close)
    {
        // The lambda is copied into the connection, so the position and the connection handle are
        // shared; the direct call and the later signals must advance the same position.
        auto from = std::make_shared<qsizetype>(0);
        auto done = std::make_shared<QMetaObject::Connection>();
        auto more = [this, s, body, from, done, close] {
            // A late signal must not reach finish() twice, which would lower the pending count
            // twice.
            if (*from >= body.size())
                return;
            if (!conns_.contains(s)) {
                QObject::disconnect(*done);
                return;
            }
            while (*from < body.size() && s->bytesToWrite() < kPacedPiece) {
                // A body of 600 KiB leaves in pieces of 256, 256 and 88 KiB.
                const qint64 n = qMin<qint64>(kPacedPiece, body.size() - *from);
                s->write(body.constData() + *from, n);
                *from += n;
            }
            if (*from >= body.size()) {
                // Detached before finish(), because that may start the next reply on this socket,
                // and its bytesWritten signals are not meant for this body.
                QObject::disconnect(*done);
                finish(s, close);
            }
        };
        *done = QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        // Starts the flow, as bytesWritten does not come until something was written. The handle
        // is stored by now, in case this first call already reaches the end.
        more();
    }

    // A file's content, as fast as the socket takes it, a piece ahead.
    void sendFile(QTcpSocket *s, const QString &path, bool close)
    {
        // Shared by the copies of the lambda; the file closes when the last of them goes.
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            finish(s, true);
            return;
        }
        auto done = std::make_shared<QMetaObject::Connection>();
        auto more = [this, s, file, done, close] {
            if (!conns_.contains(s)) {
                QObject::disconnect(*done);
                return;
            }
            while (!file->atEnd() && s->bytesToWrite() < kPacedPiece)
                s->write(file->read(kPacedPiece));
            if (file->atEnd()) {
                QObject::disconnect(*done);
                finish(s, close);
            }
        };
        *done = QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    }

    // The piece again and again, as fast as the socket takes it, a paced
    // piece ahead at most, until the client closes the connection.
    void sendForever(QTcpSocket *s, const QByteArray &piece)
    {
        // finish() is not called from here: the request stays pending until the disconnected
        // handler takes it off.
        auto more = [this, s, piece] {
            if (!conns_.contains(s))
                return;
            while (s->bytesToWrite() < kPacedPiece)
                s->write(piece);
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    }

    // Writes the body piece by piece, pausing before each.
    void sendPieces(QTcpSocket *s, const QByteArray &body, qsizetype from, qint64 size, int delayMs, bool close)
    {
        QPointer<QTcpSocket> ps(s);
        // Each piece schedules the next through the event loop, so other connections are served in
        // between. With 10 bytes and size 4 the pieces start at 0, 4 and 8; the last has 2 bytes,
        // and 8 + 4 >= 10 ends it.
        QTimer::singleShot(delayMs, s, [this, ps, body, from, size, delayMs, close] {
            if (!ps || !conns_.contains(ps))
                return;
            ps->write(body.mid(from, size));
            if (from + size >= body.size())
                finish(ps, close);
            else
                sendPieces(ps, body, from + size, size, delayMs, close);
        });
    }

    // Must run once for each reply counted in pending_, on whichever path sent it.
    void finish(QTcpSocket *s, bool close)
    {
        {
            QMutexLocker lock(&owner_->mutex_);
            --owner_->pending_;
        }
        // Cleared before processBuffer(), which returns at once on a busy connection.
        conns_[s].busy = false;
        if (close) {
            s->disconnectFromHost();   // after the buffered bytes are written
            return;
        }
        // Bytes already read raise no further readyRead, so a request waiting in the buffer has to
        // be picked up here.
        if (!conns_[s].buf.isEmpty())
            processBuffer(s);
    }

    FakeService *owner_;
    QTcpServer *server_ = nullptr;
    // Touched in the worker's thread alone, so it needs no lock.
    QHash<QTcpSocket *, Conn> conns_;
};

struct FakeService::Impl {
    QThread thread;
    FakeServiceWorker *worker = nullptr;
    // Copied from the worker once it listens, so url() and port() need not reach into its thread.
    quint16 port = 0;
};

FakeService::FakeService(quint16 port) : d(std::make_unique<Impl>())
{
    d->thread.setObjectName(QStringLiteral("FakeService"));
    d->thread.start();
    // Has no parent, because an object with a parent cannot be moved to another thread.
    d->worker = new FakeServiceWorker(this);
    d->worker->moveToThread(&d->thread);
    bool ok = false;
    // Waits for the result, which also keeps the captured locals alive. Such a call from the
    // server's own thread would deadlock, so a handler must not create or destroy the service it
    // runs in.
    QMetaObject::invokeMethod(
        d->worker,
        [&] {
            ok = d->worker->listen(port);
            d->port = d->worker->port();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        // The destructor does not run when a constructor throws, so the worker and the thread are
        // taken down here; destroying a running QThread aborts the program.
        QMetaObject::invokeMethod(d->worker, [w = d->worker] { delete w; }, Qt::BlockingQueuedConnection);
        d->thread.quit();
        d->thread.wait();
        throw std::runtime_error("FakeService: cannot listen on 127.0.0.1:" + std::to_string(port));
    }
}

FakeService::~FakeService()
{
    // Sockets must be closed and deleted in their own thread. A request still held keeps that
    // thread waiting, so release() should come first, or this blocks until the hold limit.
    QMetaObject::invokeMethod(
        d->worker,
        [w = d->worker] {
            w->stop();
            delete w;
        },
        Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

QString FakeService::url() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(d->port);
}

quint16 FakeService::port() const
{
    return d->port;
}

void FakeService::route(const QString &path, const FakeReply &reply)
{
    QMutexLocker lock(&mutex_);
    for (auto &r : routes_)
        if (r.first == path) {
            // Replaces both halves of the route: a handler left in place would win over the new
            // reply in answer().
            r.second = Route{reply, nullptr};
            return;
        }
    routes_.append({path, Route{reply, nullptr}});
}

void FakeService::route(const QString &path, const QString &text, int status)
{
    route(path, FakeReply(text, status));
}

void FakeService::routeTheStart()
{
    // Sets fixed answers for three paths; a test can replace one by routing the same path again.
    route(QStringLiteral("/inet_info/user_info_gorod.php"), QStringLiteral("Московская обл.;Москва"));
    route(QStringLiteral("/inet_info/user_info_metro.php"), QStringLiteral("Арбатская\r\n"));
    route(QStringLiteral("/inet_info/agentstvo/an_user_id_oblako.php"), QStringLiteral("101"));
}

void FakeService::route(const QString &path, const QByteArray &bytes, int status)
{
    route(path, FakeReply(bytes, status));
}

void FakeService::handle(const QString &path, Handler handler)
{
    // The handler will run in the server's thread, so what it shares with the test needs its own
    // guard.
    QMutexLocker lock(&mutex_);
    for (auto &r : routes_)
        if (r.first == path) {
            r.second = Route{FakeReply(), std::move(handler)};
            return;
        }
    routes_.append({path, Route{FakeReply(), std::move(handler)}});
}

void FakeService::setFallback(Handler handler)
{
    QMutexLocker lock(&mutex_);
    // Asked for paths without a route; while it is empty, such paths get a 404.
    fallback_ = std::move(handler);
}

void FakeService::removeRoute(const QString &path)
{
    QMutexLocker lock(&mutex_);
    for (int i = 0; i < routes_.size(); ++i)
        if (routes_[i].first == path) {
            routes_.removeAt(i);
            return;
        }
}

void FakeService::clearRoutes()
{
    QMutexLocker lock(&mutex_);
    // The log, the pending count and a hold stay as they are.
    routes_.clear();
    fallback_ = nullptr;
}

void FakeService::hold()
{
    QMutexLocker lock(&mutex_);
    held_ = true;
}

void FakeService::release()
{
    QMutexLocker lock(&mutex_);
    // The waiting request checks this flag again when woken, so waking it without clearing the
    // flag would leave it waiting.
    held_ = false;
    released_.wakeAll();
}

FakeReply FakeService::answer(const FakeRequest &req)
{
    Handler handler;
    {
        QMutexLocker lock(&mutex_);
        if (held_) {
            // One deadline for the whole wait, so an early wake-up does not extend it. Once it
            // passes, the request is answered although the hold is still on.
            const QDeadlineTimer limit(kHoldLimitMs);
            // The wait gives up mutex_ meanwhile, which lets the test read the log or call
            // release().
            while (held_ && released_.wait(&mutex_, limit)) {
            }
        }
        bool found = false;
        for (const auto &r : routes_)
            if (r.first == req.path) {
                if (!r.second.handler)
                    return r.second.reply;
                // Copied so that it can be called after the lock is gone: a handler may itself
                // call route() or requests(), which take the same mutex.
                handler = r.second.handler;
                found = true;
                break;
            }
        if (!found)
            handler = fallback_;
    }
    if (!handler)
        return FakeReply(QByteArray("Not Found"), 404);
    // An exception must not leave the thread's event loop, so it becomes a 500 reply with its text
    // as the body.
    try {
        return handler(req);
    } catch (const std::exception &e) {
        return FakeReply(QByteArray("handler failed: ") + e.what(), 500);
    } catch (...) {
        return FakeReply(QByteArray("handler failed"), 500);
    }
}

void FakeService::log(const FakeRequest &req)
{
    QMutexLocker lock(&mutex_);
    log_.append(req);
}

QList<FakeRequest> FakeService::requests() const
{
    QMutexLocker lock(&mutex_);
    // A copy, so the test can go through it while further requests arrive.
    return log_;
}

QList<FakeRequest> FakeService::requests(const QString &path) const
{
    QMutexLocker lock(&mutex_);
    QList<FakeRequest> out;
    for (const FakeRequest &r : log_)
        if (r.path == path)
            out.append(r);
    return out;
}

int FakeService::count(const QString &path) const
{
    QMutexLocker lock(&mutex_);
    // An empty path counts all requests, whereas requests() with an empty path looks for exactly
    // that.
    if (path.isEmpty())
        return int(log_.size());
    int n = 0;
    for (const FakeRequest &r : log_)
        if (r.path == path)
            ++n;
    return n;
}

FakeRequest FakeService::last(const QString &path) const
{
    QMutexLocker lock(&mutex_);
    // Goes from the newest back. With no match the result is a default request, whose method and
    // path are empty.
    for (qsizetype i = log_.size() - 1; i >= 0; --i)
        if (path.isEmpty() || log_[i].path == path)
            return log_[i];
    return {};
}

void FakeService::clearLog()
{
    QMutexLocker lock(&mutex_);
    log_.clear();
}

int FakeService::pending() const
{
    QMutexLocker lock(&mutex_);
    // Falls once a reply has been handed to the socket, which can be before the client has read
    // it. A request is logged just before it is counted here, so zero alone does not prove that
    // none has come in.
    return pending_;
}
