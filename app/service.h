#pragma once
// The one client of the information service. Every request of every window
// goes through here: the address is ServerUrl followed by an absolute path
// and its query, text travels as Windows-1251 both ways, and a request is
// synchronous for its caller (a local event loop keeps the windows painting)
// and always ends: on a reply, on a network failure, or on its time-out.
//
// Usage:
//   svc::Reply r = svc::Get(svc::Query("/inet_info/user_info_gorod.php"));
//   if (r.ok) { ... r.text() ... }
//
//   svc::Form form;                       // text fields go out as "8bit"
//   form.field("SNUM", SNUM).field("v", VersionText);
//   svc::Reply r = svc::Post("/inet_info/some_upload.php", form);
//   if (r.contains("success")) ...
//
// Dialogs that save something tell their caller by the caller's form-variable
// name written into the dialog's hidden tag edit (eSRC, esrc, eSrc, eSrcForm
// or src); that is a naming convention of the windows, nothing of this file.
#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
namespace scratch {
class File;
}

namespace svc {

// How long a request may wait for the server's next sign of life (the
// connection, the head of the reply, the next bytes) before it is given up.
// A long reply that keeps arriving is not cut off by it.
inline constexpr int kDefaultTimeoutMs = 60000;
// How long a request may take as a whole, however steadily its bytes
// arrive: a small request is over in seconds, so a server that trickles a
// reply is given up after this. The feeds of the download set their own,
// longer limit.
inline constexpr int kDefaultTotalMs = 60000;
// The largest reply a request takes; a reply above it is broken off with a
// message saying so (the bytes are never all held in memory).
inline constexpr qint64 kDefaultMaxBytes = 16LL * 1024 * 1024;
// A reply body is written to a scratch file as it arrives once it passes
// this size, and read back in one piece of its exact size at the end; the
// network layer holds no more than this of it either. So a reply at its cap
// costs its own size once, never a growing copy or a queue of pieces.
inline constexpr qint64 kSpillBytes = 1024 * 1024;
// Time the reachability probe waits for the TCP connection.
inline constexpr int kProbeTimeoutMs = 3000;

// Text of the error of a request that got no answer (refused, unreachable,
// timed out, cut off); the details follow it.
extern const QString kNoConnection;   // "Нет связи с сервером"

struct Reply {
    // True only when a complete reply with a 2xx status arrived (and, unless
    // the request allowed it, a non-empty body).
    bool ok = false;
    int status = 0;          // HTTP status; 0 when no answer arrived
    QByteArray body;         // the bytes received (also when ok is false)
    QString error;           // why ok is false, in Russian; empty when ok
    qint64 size = 0;         // bytes of the body received (in body or in the file)
    // Options::toFile: the file that holds the whole body when ok is true
    // (body stays empty then). When ok is false the file is gone.
    QString file;
    // Options::toDevice: that file when it holds the whole body (ok true,
    // body empty), read from its start; null otherwise.
    QFileDevice *device = nullptr;
    bool aborted = false;    // broken off by Abort()
    bool timedOut = false;   // given up after the idle time-out or the overall limit
    bool tooLarge = false;   // broken off because the reply passed the size cap

    // Where a request that failed went wrong. Only Connection and Server
    // are the service's or the network's; the others are not mended by
    // checking the connection, and error names them.
    enum class Failure {
        None,         // ok
        Connection,   // no answer, none in time, cut off, or no server at the address
        Server,       // the server answered with an error status or nothing
        Aborted,      // broken off by Abort()
        TooLarge,     // the reply passed the size cap
        Local,        // this computer: the reply could not be written to its disk
                      // (a full Tmp) or read back, a file to send could not be read
    };
    Failure failure = Failure::None;
    // Whether the failure lies with the service or the way to it, where a
    // window tells its own words of a lost connection.
    bool connectionFault() const { return failure == Failure::Connection || failure == Failure::Server; }
    // What a window says of a failed request: noConnection (its own words
    // for a lost connection) when the failure lies with the service or the
    // network, else the reason itself (the lack of space on the disk, a
    // reply too large). Empty when ok.
    QString told(const QString &noConnection) const;

    // The body as Windows-1251 text.
    QString text() const;
    // The body as lines, as a text box would hold them: split at CR LF, LF or
    // CR; a final line break does not make an empty last line; an empty body
    // has no lines.
    QStringList lines() const;
    // Status words: whether the body contains the word, case-sensitively
    // ("success" does not match "Success"). Always false when ok is false, so
    // a failed request never reads as a success.
    bool contains(const QString &word) const;
};

// The two settings profiles of the HTTP client. Both send the accept header
// and a browser user agent; Plain follows no redirect, Browser follows them
// and sends the Windows-1251 cookie and the Russian language headers.
enum class Profile { Plain, Browser };

struct Options {
    // Idle time-out: the longest wait for the next sign of life.
    int timeoutMs = kDefaultTimeoutMs;
    // Overall limit of the request, from sending it to the last byte; it
    // holds whatever the idle time-out.
    int totalMs = kDefaultTotalMs;
    // Size cap of the reply's body, in bytes.
    qint64 maxBytes = kDefaultMaxBytes;
    Profile profile = Profile::Plain;
    // An empty 2xx body counts as a reply (feeds with no news, receipts).
    // Otherwise an empty body is an error.
    bool allowEmpty = false;
    // Replaces the profile's user agent when not empty.
    QString userAgent;
    // Writes the body into this file as it arrives, in place of Reply::body
    // (an update archive, a photograph). The file is created or overwritten;
    // it is removed again when the request fails, so a file left is whole.
    QString toFile;
    // Writes the body into this open file as it arrives (from its start,
    // emptied first), in place of Reply::body: a scratch file made new by the
    // caller (scratch::File::io()), written and read through its
    // descriptor. When the request fails it is emptied again.
    QFileDevice *toDevice = nullptr;
    // Called while the reply arrives: bytes so far and the expected total
    // (-1 while unknown). Runs inside the request's event loop.
    std::function<void(qint64 received, qint64 total)> progress;
    // The window the request is made for: Abort(owner) breaks off its
    // requests only, and so does the window's destruction.
    const QObject *owner = nullptr;
};

// --- Addresses ---------------------------------------------------------------

// The base address in use: ServerUrl without a trailing '/', or
// DefaultServerUrl while ServerUrl is empty.
QString BaseUrl();
// The full address of a path (and query): BaseUrl() + pathAndQuery.
QString Url(const QString &pathAndQuery);

// A fresh cache breaker for a page: a pseudo-random whole number from 0 to
// 99999999, never the same as the one drawn just before.
int AiKey();

// A request address: path, then "?SNUM=" + SNUM, then each further parameter
// as "&name=value" in the order added. Every value is form-URL encoded as
// Windows-1251 (UrlEncode); digits, Latin letters, '.', '-', '_' and '*' stay
// as they are, so codes, numbers and dates read unchanged.
class Query {
public:
    // path + "?SNUM=" + SNUM
    explicit Query(const QString &path);
    // path with no parameter yet; the first add() starts the query with '?'.
    static Query bare(const QString &path);
    // A page for the embedded browser: path + "?AiKey=" + AiKey() +
    // "&SNUM=" + SNUM + "&v=" + VersionText.
    static Query page(const QString &path);

    Query &add(const QString &name, const QString &value);
    Query &add(const QString &name, qint64 value);
    Query &add(const QString &name, int value) { return add(name, qint64(value)); }
    // "&v=" + VersionText
    Query &v();

    QString str() const { return text_; }
    operator QString() const { return text_; }   // NOLINT: used where a path is expected

private:
    Query() = default;
    QString text_;
    bool hasParams_ = false;
};

// --- Multipart forms -----------------------------------------------------------

// Transfer encoding of a text field. Most uploads send their text as its
// Windows-1251 bytes ("8bit"); the uploads of codes and numbers only (the
// logo upload, the basket mail, the mobile-application export and clearing,
// the upload at exit) send it "quoted-printable".
enum class Encoding { EightBit, QuotedPrintable };

struct FormPart {
    QString name;
    QString value;           // text fields
    Encoding encoding = Encoding::EightBit;
    bool isFile = false;
    QString filePath;        // file parts: the file sent (its name without the folder goes with it)
    bool taken = false;      // file parts of a scratch::File: its bytes read through its descriptor
    QByteArray bytes;        //   (or, when they could not be, the reason in failure)
    QString failure;
    QString contentType;     // file parts: "text", "image", ...
};

class Form {
public:
    explicit Form(Encoding textEncoding = Encoding::EightBit) : encoding_(textEncoding) {}

    // A text field with the form's transfer encoding, or the one given.
    Form &field(const QString &name, const QString &value);
    Form &field(const QString &name, const QString &value, Encoding encoding);
    // A file part: field name ("tavo[]", "pictures[]"), the file, its content
    // type ("text", "image"). The part carries the file's name without its
    // folder and the transfer encoding "binary".
    Form &file(const QString &name, const QString &filePath, const QString &contentType);
    // The same for a file the program made in Tmp, written whole: its bytes
    // are read now through its own descriptor, never through the name
    // another account could put something else at before it is sent.
    Form &file(const QString &name, const scratch::File &file, const QString &contentType);

    const QList<FormPart> &parts() const { return parts_; }

    // The body with the given boundary. False, with the reason, when a file
    // cannot be read (nothing is to be sent then).
    bool build(const QByteArray &boundary, QByteArray &body, QString &error) const;

private:
    Encoding encoding_;
    QList<FormPart> parts_;
};

// Quoted-printable form of bytes (RFC 2045): printable ASCII but '=' kept,
// every other byte as '=' and two upper-case hex digits, blanks before a line
// end encoded, soft line breaks keep lines at most 76 characters.
QByteArray QuotedPrintable(const QByteArray &bytes);

// --- Requests --------------------------------------------------------------------

// GET BaseUrl() + pathAndQuery.
Reply Get(const QString &pathAndQuery, int timeoutMs = kDefaultTimeoutMs);
Reply Get(const QString &pathAndQuery, const Options &options);
// GET of a whole address (a picture a page names, a second endpoint of the
// service): http and https only, with the same conventions and limits.
Reply GetUrl(const QUrl &url, const Options &options = Options());

// Multipart POST of form to BaseUrl() + pathAndQuery.
Reply Post(const QString &pathAndQuery, const Form &form, int timeoutMs = kDefaultTimeoutMs);
Reply Post(const QString &pathAndQuery, const Form &form, const Options &options);

// Breaks off every request in progress, of every window; each then returns
// ok = false, aborted = true ("Запрос прерван."), and a probe in progress
// false. Only for the end of the whole program: a window breaks off its own
// requests (Abort(owner)), never those of the others.
void Abort();
// Breaks off only the requests and probes made for owner (Options::owner),
// as a window does when it is closed while it waits or its cancel button is
// pressed.
void Abort(const QObject *owner);
// Whether a request or a probe is in progress (the caller is inside Get,
// Post or ProbeOnline).
bool Busy();
// Whether a request or a probe made for owner is in progress and has not
// been broken off.
bool Busy(const QObject *owner);

// For tests: every request and probe gives up after at most ms (its idle
// time-out and its overall limit both), so what a window does once a request
// has timed out is seen without waiting out the real time-out. 0 (the
// default) leaves every time-out as the request sets it.
void SetTimeLimitForTests(int ms);

// Reachability: whether the host of the service accepts a TCP connection on
// its port (80 when the address names none) within timeoutMs. The caller
// stores the answer in IsOnline. A probe made for owner ends (false) when
// Abort(owner) is called or the owner goes away.
bool ProbeOnline(int timeoutMs = kProbeTimeoutMs, const QObject *owner = nullptr);

// --- Reply forms -------------------------------------------------------------------

// Standard Base64 decoding that skips every character outside the alphabet
// (line breaks, blanks) and stops at the padding.
QByteArray DecodeBase64(const QByteArray &text);
// Base64 reply decoded and read as Windows-1251 text.
QString DecodeBase64Text(const QByteArray &text);
// ... and as lines (as Reply::lines).
QStringList DecodeBase64Lines(const QByteArray &text);
// Lines of a text as a text box holds them (see Reply::lines).
QStringList SplitLines(const QString &text);

} // namespace svc
