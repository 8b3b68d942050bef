#include "app/service.h"

#include "app/globals.h"
#include "app/helpers.h"
#include "platform/cp1251.h"
#include "platform/filesave.h"
#include "platform/scratch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace svc {

const QString kNoConnection = QStringLiteral("Нет связи с сервером");

namespace {

const QByteArray kAcceptPlain = "text/html, */*";
const QByteArray kAcceptBrowser =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
    "*/*;q=0.8,application/signed-exchange;v=b3;q=0.9";
const QByteArray kAgentPlain =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/103.0.0.0 Safari/537.36";
const QByteArray kAgentBrowser =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/102.0.0.0 Safari/537.36";

// One manager per thread, created on first use. The one of the main thread
// belongs to the application object and goes with it.
QNetworkAccessManager *Manager()
{
    static thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        manager->setProxy(QNetworkProxy::NoProxy);
        QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            manager->setParent(app);
        } else {
            QNetworkAccessManager *m = manager;
            QObject::connect(QThread::currentThread(), &QThread::finished, m, &QObject::deleteLater);
        }
    }
    return manager;
}

// Requests and probes in progress (any thread), for Abort().
struct Active {
    QPointer<QObject> target;   // a request's reply (broken off), a probe's loop (ended)
    bool *aborted;
    const QObject *owner;       // the window it was made for, or nullptr
};
QList<Active> &ActiveList()
{
    static QList<Active> list;
    return list;
}
QMutex &ActiveMutex()
{
    static QMutex m;
    return m;
}
// A request or probe is listed while it runs, by its flag.
void Enlist(QObject *target, bool *aborted, const QObject *owner)
{
    QMutexLocker lock(&ActiveMutex());
    ActiveList().append({target, aborted, owner});
}
void Delist(const bool *aborted)
{
    QMutexLocker lock(&ActiveMutex());
    auto &list = ActiveList();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].aborted == aborted) {
            list.removeAt(i);
            return;
        }
}

// Holds what the network layer keeps of a reply to kSpillBytes. The limit
// reaches the layer's worker for the request only once the request has been
// handed to it: a GET is handed over at once, a request with a body (every
// POST) on the next turn of the event loop. A limit set before then reaches
// nobody, and the worker reads the whole reply as fast as the server sends
// it. So it is set at once, and again once the request has been handed over
// (the hand-over waits in the same queue, ahead of it). A request with a
// body cannot be answered before the worker has asked this thread for the
// body, and that request queues behind the limit: a POST is held from its
// first byte. A GET is handed over and limited in one go here, within
// microseconds; only a reply whose first bytes come sooner than that (a
// server on this machine answering while this thread waits for the
// processor) reaches this thread unlimited, and what came so counts against
// the limit for the rest of the reply.
void HoldReadBuffer(QNetworkReply *reply)
{
    reply->setReadBufferSize(kSpillBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kSpillBytes); }, Qt::QueuedConnection);
}

// Redirections the browser-like profile follows, at most this many.
constexpr int kMaxRedirects = 20;

// Where a redirection reply sends the browser-like profile: an address of
// the web (http, https), never from https back to http; empty when the
// reply is no redirection to follow. The redirections are followed here,
// not by the network layer, so that each next request is made as the first
// one is, with its read buffer held (the layer's own next request would
// read unbounded until the limit caught up with it).
QUrl RedirectTarget(const QUrl &from, int status, const QByteArray &location)
{
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return QUrl();
    const QByteArray where = location.trimmed();
    if (where.isEmpty())
        return QUrl();
    const QUrl to = from.resolved(QUrl::fromEncoded(where));
    const QString scheme = to.scheme().toLower();
    if (!to.isValid() || to.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme == QLatin1String("http"))
        return QUrl();
    return to;
}

// The tests' limit of every time-out (SetTimeLimitForTests); 0: none.
QAtomicInt testTimeLimit(0);
int Limited(int ms)
{
    const int cap = testTimeLimit.loadRelaxed();
    return cap > 0 ? qMin(ms, cap) : ms;
}

QString Seconds(int ms)
{
    return QString::number((ms + 999) / 1000);
}

Reply Run(QUrl url, QByteArray verb, QByteArray body, QByteArray contentType, const Options &opt)
{
    Reply out;
    if (!url.isValid() || url.host().isEmpty()) {
        out.error = kNoConnection + QStringLiteral(": неверный адрес сервера \"") + url.toString() + QStringLiteral("\".");
        out.failure = Reply::Failure::Connection;
        return out;
    }
    const bool browser = opt.profile == Profile::Browser;

    // The caller's file is made (or emptied) before anything is asked of
    // the server. sink: where the body goes once it is not kept in memory
    // (the caller's file, or a scratch file of this request's own).
    std::unique_ptr<scratch::File::Io> ownFile;
    std::unique_ptr<scratch::File> spill;
    QFileDevice *sink = nullptr;
    if (opt.toDevice) {
        sink = opt.toDevice;
        if (!sink->isOpen() || !sink->resize(0) || !sink->seek(0)) {
            out.error = QStringLiteral("Не удалось записать временный файл: ") + sink->errorString();
            out.failure = Reply::Failure::Local;
            return out;
        }
    } else if (!opt.toFile.isEmpty()) {
        // Written through its descriptor as the body arrives: a write that
        // fails (a full disk) keeps the system's reason.
        const int fd = ::open(QFile::encodeName(opt.toFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            out.error = QStringLiteral("Не удалось создать файл ") + opt.toFile + QStringLiteral(": ")
                        + filesave::SystemText(errno);
            out.failure = Reply::Failure::Local;
            return out;
        }
        ownFile = std::make_unique<scratch::File::Io>();
        ownFile->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        sink = ownFile.get();
    }
    const bool toFile = sink != nullptr;

    bool aborted = false;
    bool timedOut = false;
    bool overTime = false;
    bool tooLarge = false;
    bool sinkFailed = false;
    QString sinkError;
    const qint64 maxBytes = opt.maxBytes > 0 ? opt.maxBytes : kDefaultMaxBytes;
    const int timeoutMs = Limited(qMax(1, opt.timeoutMs));
    const int totalMs = Limited(opt.totalMs > 0 ? opt.totalMs : kDefaultTotalMs);

    // The overall limit holds however steadily the bytes arrive, across
    // the redirections too.
    QPointer<QNetworkReply> current;
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, [&] {
        // A reply that came whole while a window's own event loop held this
        // one up is a reply, however late its loop ends.
        if (current && current->isFinished())
            return;
        overTime = true;
        if (current)
            current->abort();
    });
    total.start(totalMs);

    QNetworkReply::NetworkError err = QNetworkReply::NoError;
    QString errText;
    QByteArray lengthHeader;
    bool encoded = false;
    for (int hop = 0;; ++hop) {
        QNetworkRequest req(url);
        req.setRawHeader("User-Agent", opt.userAgent.isEmpty() ? (browser ? kAgentBrowser : kAgentPlain)
                                                               : opt.userAgent.toLatin1());
        req.setRawHeader("Accept", browser ? kAcceptBrowser : kAcceptPlain);
        if (browser) {
            req.setRawHeader("Cookie", "charset=windows-1251");
            req.setRawHeader("Accept-Language", "ru");
            req.setRawHeader("Accept-Charset", "windows-1251");
        }
        if (!contentType.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

        // The body is taken as it arrives and the network layer holds no
        // more than kSpillBytes of it, so a reply above the cap is broken off
        // before it is all in memory. A body that passes kSpillBytes goes on
        // into a scratch file (or the caller's file), never into a growing
        // array.
        QNetworkAccessManager *nam = Manager();
        QNetworkReply *reply = verb == "POST" ? nam->post(req, body) : nam->get(req);
        HoldReadBuffer(reply);
        current = reply;
        Enlist(reply, &aborted, opt.owner);
        // A window that goes away takes its request with it.
        QMetaObject::Connection ownerGone;
        if (opt.owner)
            ownerGone = QObject::connect(opt.owner, &QObject::destroyed, reply, [&aborted, reply] {
                aborted = true;
                reply->abort();
            });
        auto take = [&] {
            if (tooLarge || sinkFailed || !reply->isOpen())
                return;
            const qint64 available = reply->bytesAvailable();
            if (available <= 0)
                return;
            if (out.size + available > maxBytes) {
                tooLarge = true;
                reply->abort();
                return;
            }
            const QByteArray piece = reply->read(available);
            out.size += piece.size();
            if (!sink && out.body.size() + piece.size() > kSpillBytes) {
                spill = std::make_unique<scratch::File>();
                if (spill->create(QStringLiteral("reply"))) {
                    sink = &spill->io();
                    if (sink->write(out.body) != out.body.size()) {
                        sinkFailed = true;
                        sinkError = sink->errorString();
                    }
                    out.body = QByteArray();
                }
                // Without a scratch file the body stays in memory.
            }
            if (sink) {
                if (!sinkFailed && sink->write(piece) != piece.size()) {
                    sinkFailed = true;
                    sinkError = sink->errorString();
                }
                if (sinkFailed)
                    reply->abort();
            } else {
                out.body += piece;
            }
        };
        const QMetaObject::Connection takeOnRead = QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
        const QMetaObject::Connection capOnHead =
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
                bool known = false;
                const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
                if (known && announced > maxBytes && !tooLarge) {
                    tooLarge = true;
                    reply->abort();
                }
            });

        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, reply, [&] {
            if (reply->isFinished())
                return;
            timedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The time-out counts from the last sign of life: a long feed that
        // keeps arriving is not cut off, a server that stops answering is.
        QObject::connect(reply, &QNetworkReply::downloadProgress, &timer,
                         [&timer, timeoutMs] { timer.start(timeoutMs); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &timer,
                         [&timer, timeoutMs] { timer.start(timeoutMs); });
        // The caller's progress function is called only while this request
        // runs: the reply outlives the call until its deferred deletion and
        // can still report progress the network thread queued, when the
        // caller (a window) may be gone already.
        QMetaObject::Connection progressOnRead;
        if (opt.progress) {
            auto progress = opt.progress;
            progressOnRead = QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                                              [progress](qint64 got, qint64 all) { progress(got, all); });
        }
        timer.start(timeoutMs);
        if (!reply->isFinished() && !overTime)
            loop.exec();
        timer.stop();
        if (!reply->isFinished()) {
            // The loop was ended from outside (the application is quitting),
            // or the overall limit passed before this hop began: what
            // arrived so far is no reply.
            if (!overTime)
                aborted = true;
            reply->abort();
        }

        Delist(&aborted);

        take();
        QObject::disconnect(ownerGone);
        QObject::disconnect(takeOnRead);
        QObject::disconnect(capOnHead);
        QObject::disconnect(progressOnRead);
        const QVariant st = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        out.status = st.isValid() ? st.toInt() : 0;
        err = reply->error();
        errText = reply->errorString();
        lengthHeader = reply->rawHeader("Content-Length");
        encoded = !reply->rawHeader("Content-Encoding").isEmpty();
        const bool stopped = aborted || timedOut || overTime || tooLarge || sinkFailed;
        const QUrl next = browser && !stopped && hop < kMaxRedirects
                              ? RedirectTarget(url, out.status, reply->rawHeader("Location"))
                              : QUrl();
        current = nullptr;
        reply->deleteLater();
        if (next.isEmpty())
            break;

        // The redirection's own body is no part of the reply.
        out.body = QByteArray();
        out.size = 0;
        if (sink && toFile) {
            sink->resize(0);
            sink->seek(0);
        } else {
            sink = nullptr;
            spill.reset();
        }
        // As a browser does: 307 and 308 ask again the same way, the others
        // by a GET of the new address.
        if (out.status != 307 && out.status != 308) {
            verb = "GET";
            body = QByteArray();
            contentType = QByteArray();
        }
        url = next;
    }
    total.stop();

    // What becomes of the body: kept in the caller's file only when the
    // request succeeds; otherwise in memory as before, read back from the
    // scratch file in one piece of its exact size.
    auto settle = [&](bool success) {
        if (!sink)
            return;
        if (opt.toDevice) {
            if (success) {
                sink->seek(0);
                out.device = sink;
            } else {
                sink->resize(0);
            }
        } else if (toFile) {
            ownFile->close();
            if (success)
                out.file = opt.toFile;
            else
                QFile::remove(opt.toFile);
        } else if (!sinkFailed && !tooLarge) {
            sink->seek(0);
            out.body = sink->read(out.size);
        }
        sink = nullptr;
        ownFile.reset();
        spill.reset();
    };
    using Failure = Reply::Failure;
    auto failed = [&](Failure kind, const QString &why) {
        settle(false);
        out.failure = kind;
        out.error = why;
        return out;
    };
    if (sinkFailed)
        return failed(Failure::Local, QStringLiteral("Ответ сервера не записан на диск: ") + sinkError);
    if (tooLarge) {
        out.tooLarge = true;
        out.body = QByteArray();
        const QString cap = maxBytes >= 1048576 ? QString::number((maxBytes + 1048575) / 1048576) + QStringLiteral(" МБ")
                                                : QString::number((maxBytes + 1023) / 1024) + QStringLiteral(" КБ");
        return failed(Failure::TooLarge,
                      QStringLiteral("Ответ сервера больше допустимых ") + cap + QStringLiteral(": запрос прерван."));
    }
    if (overTime) {
        out.timedOut = true;
        return failed(Failure::Connection, kNoConnection + QStringLiteral(": ответ сервера не получен полностью за ")
                                               + Seconds(totalMs) + QStringLiteral(" с."));
    }
    if (timedOut) {
        out.timedOut = true;
        return failed(Failure::Connection, kNoConnection + QStringLiteral(": сервер не отвечает дольше ")
                                               + Seconds(timeoutMs) + QStringLiteral(" с."));
    }
    if (aborted) {
        out.aborted = true;
        return failed(Failure::Aborted, QStringLiteral("Запрос прерван."));
    }
    if (out.status == 0)
        return failed(Failure::Connection, kNoConnection + QStringLiteral(" (") + errText + QStringLiteral(")."));
    if (out.status < 200 || out.status > 299)
        return failed(Failure::Server,
                      QStringLiteral("Сервер ответил ошибкой ") + QString::number(out.status) + QStringLiteral("."));
    if (err != QNetworkReply::NoError)
        return failed(Failure::Connection,
                      QStringLiteral("Связь с сервером прервалась (") + errText + QStringLiteral(")."));
    bool lengthOk = false;
    const qint64 expected = lengthHeader.trimmed().toLongLong(&lengthOk);
    if (lengthOk && !encoded && out.size < expected)
        return failed(Failure::Connection, QStringLiteral("Связь с сервером прервалась: получено ")
                                               + QString::number(out.size) + QStringLiteral(" из ")
                                               + QString::number(expected) + QStringLiteral(" байт."));
    if (sink && !sink->flush())
        return failed(Failure::Local,
                      QStringLiteral("Ответ сервера не записан на диск: ") + sink->errorString());
    if (out.size == 0 && !opt.allowEmpty)
        return failed(Failure::Server, QStringLiteral("Сервер прислал пустой ответ."));
    settle(true);
    if (!toFile && out.body.size() != out.size) {
        out.body = QByteArray();
        out.error = QStringLiteral("Ответ сервера не прочитан из временного файла.");
        out.failure = Failure::Local;
        return out;
    }
    out.ok = true;
    return out;
}

QByteArray HeaderSafe(const QString &text)
{
    QByteArray b = cp1251::encode(text);
    b.replace('"', '\'');
    b.replace('\r', ' ');
    b.replace('\n', ' ');
    return b;
}

QString FileNameOnly(const QString &path)
{
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QByteArray NewBoundary()
{
    QByteArray b = "----------Velmora";
    for (int i = 0; i < 6; ++i)
        b += QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    return b;
}

} // namespace

// --- Reply ---------------------------------------------------------------------

QString Reply::text() const
{
    return cp1251::decode(body);
}

QStringList Reply::lines() const
{
    return SplitLines(text());
}

bool Reply::contains(const QString &word) const
{
    return ok && !word.isEmpty() && text().contains(word, Qt::CaseSensitive);
}

QString Reply::told(const QString &noConnection) const
{
    if (ok)
        return QString();
    return connectionFault() || error.isEmpty() ? noConnection : error;
}

// --- Addresses -----------------------------------------------------------------

QString BaseUrl()
{
    QString base = ServerUrl.trimmed();
    if (base.isEmpty())
        base = DefaultServerUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString Url(const QString &pathAndQuery)
{
    return BaseUrl() + pathAndQuery;
}

int AiKey()
{
    static QAtomicInt last(-1);
    int key;
    do {
        key = int(QRandomGenerator::global()->bounded(100000000u));
    } while (key == last.loadRelaxed());
    last.storeRelaxed(key);
    return key;
}

Query::Query(const QString &path) : text_(path)
{
    add(QStringLiteral("SNUM"), SNUM);
}

Query Query::bare(const QString &path)
{
    Query q;
    q.text_ = path;
    return q;
}

Query Query::page(const QString &path)
{
    Query q = bare(path);
    q.add(QStringLiteral("AiKey"), qint64(AiKey()));
    q.add(QStringLiteral("SNUM"), SNUM);
    q.v();
    return q;
}

Query &Query::add(const QString &name, const QString &value)
{
    text_ += hasParams_ ? QLatin1Char('&') : QLatin1Char('?');
    text_ += name;
    text_ += QLatin1Char('=');
    text_ += UrlEncode(value);
    hasParams_ = true;
    return *this;
}

Query &Query::add(const QString &name, qint64 value)
{
    return add(name, QString::number(value));
}

Query &Query::v()
{
    return add(QStringLiteral("v"), VersionText);
}

// --- Forms ---------------------------------------------------------------------

Form &Form::field(const QString &name, const QString &value)
{
    return field(name, value, encoding_);
}

Form &Form::field(const QString &name, const QString &value, Encoding encoding)
{
    FormPart p;
    p.name = name;
    p.value = value;
    p.encoding = encoding;
    parts_.append(p);
    return *this;
}

Form &Form::file(const QString &name, const QString &filePath, const QString &contentType)
{
    FormPart p;
    p.name = name;
    p.isFile = true;
    p.filePath = filePath;
    p.contentType = contentType;
    parts_.append(p);
    return *this;
}

namespace {
// The whole file open as fd, read from its start whatever its offset.
bool ReadWhole(int fd, QByteArray *data)
{
    data->clear();
    char block[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, block, sizeof block, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data->append(block, n);
        at += n;
    }
}
} // namespace

Form &Form::file(const QString &name, const scratch::File &file, const QString &contentType)
{
    FormPart p;
    p.name = name;
    p.isFile = true;
    p.filePath = file.path();
    p.contentType = contentType;
    p.taken = true;
    if (!file.isOpen())
        p.failure = QStringLiteral("файл не создан");
    else if (!ReadWhole(file.handle(), &p.bytes))
        p.failure = filesave::SystemText(errno);
    parts_.append(p);
    return *this;
}

bool Form::build(const QByteArray &boundary, QByteArray &body, QString &error) const
{
    body.clear();
    for (const FormPart &p : parts_) {
        body += "--" + boundary + "\r\n";
        if (p.isFile) {
            QByteArray data = p.bytes;
            QString failure = p.failure;
            if (!p.taken) {
                QFile f(p.filePath);
                if (f.open(QIODevice::ReadOnly))
                    data = f.readAll();
                else
                    failure = f.errorString();
            }
            if (!failure.isEmpty()) {
                error = QStringLiteral("Не удалось прочитать файл ") + p.filePath + QStringLiteral(": ") + failure;
                body.clear();
                return false;
            }
            body += "Content-Disposition: form-data; name=\"" + HeaderSafe(p.name) + "\"; filename=\""
                    + HeaderSafe(FileNameOnly(p.filePath)) + "\"\r\n";
            body += "Content-Type: " + HeaderSafe(p.contentType.isEmpty() ? QStringLiteral("application/octet-stream")
                                                                          : p.contentType)
                    + "\r\n";
            body += "Content-Transfer-Encoding: binary\r\n\r\n";
            body += data;
        } else {
            body += "Content-Disposition: form-data; name=\"" + HeaderSafe(p.name) + "\"\r\n";
            body += "Content-Type: text/plain\r\n";
            const QByteArray bytes = cp1251::encode(p.value);
            if (p.encoding == Encoding::QuotedPrintable) {
                body += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
                body += QuotedPrintable(bytes);
            } else {
                body += "Content-Transfer-Encoding: 8bit\r\n\r\n";
                body += bytes;
            }
        }
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return true;
}

QByteArray QuotedPrintable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3 / 2 + 8);
    int lineLen = 0;
    auto put = [&](const QByteArray &token) {
        if (lineLen + token.size() > 75) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += token;
        lineLen += token.size();
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool last = i == bytes.size() - 1;
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        if (literal) {
            put(QByteArray(1, char(c)));
        } else {
            const char esc[3] = {'=', hex[c >> 4], hex[c & 15]};
            put(QByteArray(esc, 3));
        }
    }
    return out;
}

// --- Requests -------------------------------------------------------------------

Reply Get(const QString &pathAndQuery, int timeoutMs)
{
    Options o;
    o.timeoutMs = timeoutMs;
    return Get(pathAndQuery, o);
}

Reply Get(const QString &pathAndQuery, const Options &options)
{
    return Run(QUrl(Url(pathAndQuery)), "GET", QByteArray(), QByteArray(), options);
}

Reply GetUrl(const QUrl &url, const Options &options)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        Reply r;
        r.error = QStringLiteral("Адрес не является веб-адресом: ") + url.toString();
        r.failure = Reply::Failure::Connection;
        return r;
    }
    return Run(url, "GET", QByteArray(), QByteArray(), options);
}

Reply Post(const QString &pathAndQuery, const Form &form, int timeoutMs)
{
    Options o;
    o.timeoutMs = timeoutMs;
    return Post(pathAndQuery, form, o);
}

Reply Post(const QString &pathAndQuery, const Form &form, const Options &options)
{
    QByteArray boundary;
    QByteArray body;
    QString error;
    for (int attempt = 0;; ++attempt) {
        boundary = NewBoundary();
        if (!form.build(boundary, body, error)) {
            Reply r;
            r.error = error;
            r.failure = Reply::Failure::Local;
            return r;
        }
        // The boundary must not occur inside a part; with 192 random bits it
        // practically never does, but a file could be made to hold it.
        const bool clash = body.count(boundary) != form.parts().size() + 1;
        if (!clash || attempt > 8)
            break;
    }
    return Run(QUrl(Url(pathAndQuery)), "POST", body, "multipart/form-data; boundary=" + boundary, options);
}

namespace {

// Breaks off the requests (and probes) in progress that match.
void AbortWhere(const std::function<bool(const Active &)> &match)
{
    QList<QPointer<QObject>> targets;
    {
        QMutexLocker lock(&ActiveMutex());
        for (const Active &a : ActiveList())
            if (match(a)) {
                *a.aborted = true;
                targets.append(a.target);
            }
    }
    for (const QPointer<QObject> &t : targets) {
        if (!t)
            continue;
        auto stop = [t] {
            if (auto *reply = qobject_cast<QNetworkReply *>(t.data()))
                reply->abort();
            else if (auto *loop = qobject_cast<QEventLoop *>(t.data()))
                loop->quit();
        };
        if (t->thread() == QThread::currentThread())
            stop();
        else
            QMetaObject::invokeMethod(t, stop, Qt::QueuedConnection);
    }
}

} // namespace

void Abort()
{
    AbortWhere([](const Active &) { return true; });
}

void Abort(const QObject *owner)
{
    if (owner)
        AbortWhere([owner](const Active &a) { return a.owner == owner; });
}

bool Busy()
{
    QMutexLocker lock(&ActiveMutex());
    return !ActiveList().isEmpty();
}

bool Busy(const QObject *owner)
{
    QMutexLocker lock(&ActiveMutex());
    for (const Active &a : ActiveList())
        if (a.owner == owner && !*a.aborted)
            return true;
    return false;
}

void SetTimeLimitForTests(int ms)
{
    testTimeLimit.storeRelaxed(qMax(0, ms));
}

bool ProbeOnline(int timeoutMs, const QObject *owner)
{
    const QUrl url(BaseUrl());
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    const int port = url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);

    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    timer.start(Limited(qMax(1, timeoutMs)));
    bool aborted = false;
    Enlist(&loop, &aborted, owner);
    QMetaObject::Connection ownerGone;
    if (owner)
        ownerGone = QObject::connect(owner, &QObject::destroyed, &loop, [&aborted, &loop] {
            aborted = true;
            loop.quit();
        });
    socket.connectToHost(host, quint16(port));
    if (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState)
        loop.exec();
    QObject::disconnect(ownerGone);
    Delist(&aborted);
    const bool online = !aborted && socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    return online;
}

// --- Reply forms --------------------------------------------------------------------

QByteArray DecodeBase64(const QByteArray &text)
{
    auto value = [](unsigned char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    QByteArray out;
    out.reserve(text.size() * 3 / 4 + 3);
    quint32 acc = 0;
    int bits = 0;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '=')
            break;
        const int v = value(c);
        if (v < 0)
            continue;
        acc = (acc << 6) | quint32(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

QString DecodeBase64Text(const QByteArray &text)
{
    return cp1251::decode(DecodeBase64(text));
}

QStringList DecodeBase64Lines(const QByteArray &text)
{
    return SplitLines(DecodeBase64Text(text));
}

QStringList SplitLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace svc
