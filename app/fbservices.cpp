/*
 * Runs the Firebird service manager for backup, restore, validation, shutdown and bringing online,
 * and turns its errors into Russian advice for the user. Each public operation builds a request
 * buffer and hands it to run(), which attaches, starts the service, polls it until nothing more is
 * pending and detaches again. Client library calls go through m_thread, while errors are thrown
 * and callbacks called on the caller's own thread. Free functions beside the class split a
 * connection name into server and file and tell whether that server is this machine.
 */
#include "app/fbservices.h"

#include "app/dm000.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <ibase.h>

#include <optional>

namespace {
// Each fb_interpret call writes one message and moves p to the next, returning 0 after the last,
// so the loop joins the chain with line breaks. A status that yields no message gets a general
// text, so the result is never empty.
QString statusText(const ISC_STATUS *status)
{
    QString text;
    char buf[1024];
    const ISC_STATUS *p = status;
    while (fb_interpret(buf, sizeof buf, &p)) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QString::fromUtf8(buf);
    }
    return text.isEmpty() ? QStringLiteral("Ошибка сервиса базы данных") : text;
}

// The error of a service call that failed just now, on the thread that made
// it: the engine's text, and its fault (what the watch said of it, taken
// there: FaultOfCall).
DbError serviceFailure(const ISC_STATUS *status)
{
    const QString text = statusText(status);
    return DbError(text, FaultOfCall(text));
}


// Writes a tag, a two-byte length with the low byte first, then the UTF-8 bytes. The length counts
// bytes, not characters: "stdout" is written as the tag, 06 00 and six bytes, while a Cyrillic
// letter counts as two.
void addString(QByteArray &b, char tag, const QString &value)
{
    const QByteArray v = value.toUtf8();
    b.append(tag);
    b.append(char(v.size() & 0xFF));
    b.append(char((v.size() >> 8) & 0xFF));
    b.append(v);
}

// Low byte first whatever the machine's byte order: 300 (0x012C) is written as 2C 01.
void add16(QByteArray &b, int value)
{
    b.append(char(value & 0xFF));
    b.append(char((value >> 8) & 0xFF));
}

void add32(QByteArray &b, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((value >> (8 * i)) & 0xFF));
}

// A numeric argument has no length before it; its width follows from the tag. A tag must therefore
// be paired with the right helper, addInt for four bytes or addByte for one, or what follows it
// would be misread.
void addInt(QByteArray &b, char tag, quint32 value)
{
    b.append(tag);
    add32(b, value);
}

void addByte(QByteArray &b, char tag, quint8 value)
{
    b.append(tag);
    b.append(char(value));
}

// The largest block of stdin one query carries (the send buffer's length is
// a 16-bit number, the poll's own items take a few bytes of it).
constexpr int kMaxStdinBlock = 32768;
} // namespace

bool EngineTextHas(const QString &text, std::initializer_list<const char *> parts)
{
    const QString t = text.toLower();
    for (const char *p : parts)
        if (t.contains(QLatin1String(p)))
            return true;
    return false;
}

// The fault is looked at first, because it is more exact than words in the text. Otherwise the
// text is searched in a fixed order and the first match wins, so a text with both "lock" and
// "cannot open" gets the advice about other users, not the one about folder rights.
QString ServiceFailureAdvice(const DbError &failure, const QString &folder)
{
    // The engine's own text, also of a message the program made of it.
    const QString engineText = EngineTextOf(failure.text());
    switch (failure.fault()) {
    case DbFault::NotAnswering:
    case DbFault::DidNotAnswer:
    case DbFault::NotTaken:
    case DbFault::Shutdown:
        // The watch's word, or the database shut down: said as every action says it.
        return DbErrorMessage(QString(), failure.fault());
    case DbFault::DiskFull:
        return QStringLiteral("На диске закончилось место. Освободите место на диске и повторите.");
    case DbFault::ConnectionLost:
        // A lost connection whose text mentions a shutdown goes on to the text search below, where
        // "shutdown" gives the advice that the database is still in use.
        if (!EngineTextHas(engineText, {"shutdown"}))
            return QStringLiteral("Нет связи с сервером базы данных. Проверьте, что сервер запущен, и повторите.");
        break;
    default:
        break;
    }
    if (EngineTextHas(engineText, {"in use", "shutdown", "lock", "attachment"}))
        return QStringLiteral("Базой данных еще пользуются. Закройте окно загрузки объявлений и другие окна "
                              "программы, попросите пользователей других рабочих мест выйти из программы и повторите.");
    if (EngineTextHas(engineText, {"user name and password", "password"}))
        return QStringLiteral("Сервер базы данных не принял пароль администратора (dbpassword в файле настроек "
                              "программы).");
    if (EngineTextHas(engineText, {"permission denied", "access denied", "cannot open", "error while trying to open",
                            "error while trying to create"}))
        return folder.isEmpty()
            ? QStringLiteral("Сервер базы данных не может открыть или записать нужный ему файл. Проверьте права "
                             "доступа к папкам базы данных (tools/fbserver.sh) и повторите.")
            : QStringLiteral("Сервер базы данных не может записать файл в папку ") + folder
                + QStringLiteral(". Дайте серверу доступ к папке (tools/fbserver.sh) и повторите.");
    return QString();
}

// The whole text is passed on, since the other overload takes the engine's part out of it itself.
QString ServiceFailureAdvice(const QString &text, const QString &folder)
{
    // A message the program made is known by its head; a head of the
    // caller's own above the engine's text says nothing of it.
    DbFault fault = FaultOf(text);
    if (fault == DbFault::Other)
        fault = ClassifyDbError(EngineTextOf(text));
    return ServiceFailureAdvice(DbError(text, fault), folder);
}

FbServiceTarget ServiceTargetFor(const QString &connectionName)
{
    FbServiceTarget t;
    const int colon = connectionName.indexOf(QLatin1Char(':'));
    // A one-letter part before ':' is a drive letter, not a server.
    if (colon > 1)
        t.server = connectionName.left(colon).trimmed();
    return t;
}

// Uses the same colon test as ServiceTargetFor, and the two must stay alike: otherwise one name
// could give a server and still keep it in the file part.
QString DatabaseFileOf(const QString &connectionName)
{
    const int colon = connectionName.indexOf(QLatin1Char(':'));
    return colon > 1 ? connectionName.mid(colon + 1).trimmed() : connectionName.trimmed();
}

QString DatabaseOnTarget(const FbServiceTarget &t, const QString &file)
{
    return t.tcp() ? t.server + QLatin1Char(':') + file : file;
}

bool TargetIsThisComputer(const FbServiceTarget &t)
{
    if (!t.tcp())
        return true;
    // "host/port" names a server on another port of that host.
    const QString host = t.server.toLower().section(QLatin1Char('/'), 0, 0);
    if (host == QLatin1String("localhost"))
        return true;
    // QHostAddress reads only numeric addresses and looks nothing up, so a host name other than
    // localhost counts as another computer, even if it would resolve to this one.
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    // Tolerant comparison lets an IPv4 address match the same address written in its IPv6-mapped
    // form.
    const auto own = QNetworkInterface::allAddresses();
    for (const QHostAddress &a : own)
        if (a.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return false;
}

FbServices::FbServices(FbServiceTarget target, QString user, QString password)
    : m_target(std::move(target)), m_user(std::move(user)), m_password(std::move(password))
{
}

FbServices::~FbServices()
{
    detach();
}

// Any attachment still held is released first, so the object has one at most. m_handle is set only
// after success, so a failed attach leaves it 0 and a later detach does nothing.
void FbServices::attach()
{
    detach();
    QByteArray spb;
    spb.append(char(isc_spb_version));
    spb.append(char(isc_spb_current_version));
    const QByteArray user = m_user.toUtf8(), pass = m_password.toUtf8();
    spb.append(char(isc_spb_user_name));
    // Lengths in this attach buffer are one byte, unlike the two-byte ones addString writes into
    // service requests.
    spb.append(char(user.size()));
    spb.append(user);
    spb.append(char(isc_spb_password));
    spb.append(char(pass.size()));
    spb.append(pass);
    const QByteArray name = (m_target.tcp() ? m_target.server + QStringLiteral(":service_mgr")
                                            : QStringLiteral("service_mgr")).toUtf8();
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = 0;
    ISC_STATUS failed = 0;
    std::optional<DbError> failure;
    // The error text is made inside the same Run call, since it has to be taken on the thread
    // where the call failed. It is only stored there and thrown after Run returns.
    m_thread.Run([&] {
        failed = isc_service_attach(status, 0, name.constData(), &h, static_cast<unsigned short>(spb.size()),
                                    spb.constData());
        if (failed)
            failure = serviceFailure(status);
    });
    if (failed)
        throw *failure;
    m_handle = h;
}

// Does nothing when the handle is 0, so error paths, attach and the destructor may all call it.
// The status of the detach is ignored, so an earlier error stays the one the caller sees.
void FbServices::detach()
{
    if (!m_handle)
        return;
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = m_handle;
    m_thread.Run([&] { isc_service_detach(status, &h); });
    m_handle = 0;
}

// Every way out detaches: a failed start, a failed query, a stop by the sink and the normal end.
// m_output is cleared before attaching, so it holds only this run's text, including what was
// printed before a failure.
void FbServices::run(const QByteArray &request, Reply output, const std::function<bool(const QByteArray &)> &sink,
                     const std::function<QByteArray(int)> &source)
{
    m_output.clear();
    attach();
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = m_handle;
    ISC_STATUS failed = 0;
    std::optional<DbError> failure;
    m_thread.Run([&] {
        failed = isc_service_start(status, &h, nullptr, static_cast<unsigned short>(request.size()),
                                   request.constData());
        if (failed)
            failure = serviceFailure(status);
    });
    if (failed) {
        detach();
        throw *failure;
    }
    // What the poll asks for: the printed lines or the stdout stream, and the
    // size of the stdin block the service wants next.
    QByteArray items;
    if (output == Reply::Data)
        items.append(char(isc_info_svc_to_eof));
    else
        items.append(char(isc_info_svc_line));
    if (source)
        items.append(char(isc_info_svc_stdin));
    // The reply size is passed as an unsigned short, so this buffer must stay below 65536 bytes.
    QByteArray reply(65000, '\0');
    qint64 passed = 0;
    int stdinWanted = 0;
    bool stdinEnded = false;
    for (;;) {
        // Each query waits at most a second for output.
        QByteArray send;
        send.append(char(isc_info_svc_timeout));
        // The timeout item is its tag, the length 4, then the value 1 in four bytes.
        add16(send, 4);
        add32(send, 1);
        if (stdinWanted > 0) {
            // If the service asks for 50000 bytes, source is asked for 32768. With the 7-byte
            // timeout item, 3 bytes of block header and the end mark, the send buffer is then at
            // most 32779 bytes, within 16 bits. Once source returns an empty block it is not
            // called again, and further requests get a zero-length block, which marks the end of
            // the stream.
            QByteArray block = stdinEnded ? QByteArray() : source(qMin(stdinWanted, kMaxStdinBlock));
            if (block.isEmpty())
                stdinEnded = true;
            passed += block.size();
            // The service takes its stdin from the send items' "line".
            send.append(char(isc_info_svc_line));
            add16(send, int(block.size()));
            send.append(block);
            if (progress && !block.isEmpty())
                progress(passed);
        }
        send.append(char(isc_info_end));
        m_thread.Run([&] {
            failed = isc_service_query(status, &h, nullptr, static_cast<unsigned short>(send.size()),
                                       send.constData(), static_cast<unsigned short>(items.size()),
                                       items.constData(), static_cast<unsigned short>(reply.size()), reply.data());
            if (failed)
                failure = serviceFailure(status);
        });
        if (failed) {
            detach();
            throw *failure;
        }
        const char *p = reply.constData();
        const char *end = p + reply.size();
        // more stays false only if the reply brought no output, no request for stdin and no sign
        // that the service is still working; that ends the polling.
        bool more = false;
        // Reset for each reply, so a block is sent only in answer to a request in the latest one.
        stdinWanted = 0;
        while (p < end && *p != isc_info_end) {
            const char tag = *p++;
            if (tag == isc_info_svc_line || tag == isc_info_svc_to_eof) {
                // isc_vax_integer sign-extends, so a length of 40000 comes back as -25536; the
                // cast to quint16 makes it 40000 again. Blocks that long are possible, as the
                // reply buffer holds 65000 bytes.
                const int len = int(quint16(isc_vax_integer(p, 2)));
                p += 2;
                if (len > 0) {
                    more = true;
                    const QByteArray chunk(p, len);
                    if (tag == isc_info_svc_to_eof && output == Reply::Data) {
                        passed += len;
                        if (sink && !sink(chunk)) {
                            // Detach comes before the throw, so the abandoned service does not
                            // keep its attachment until the next call or the destructor.
                            detach();
                            throw DbError(QStringLiteral("Копирование прервано"));
                        }
                        if (progress)
                            progress(passed);
                    } else {
                        m_output += QString::fromUtf8(chunk);
                    }
                }
                p += len;
            } else if (tag == isc_info_svc_stdin) {
                stdinWanted = int(isc_vax_integer(p, 4));
                p += 4;
                if (stdinWanted > 0)
                    more = true;
            } else if (tag == isc_info_truncated || tag == isc_info_svc_timeout || tag == isc_info_data_not_ready) {
                // A quiet second, output not ready yet or a reply cut short does not mean the end,
                // so polling goes on.
                more = true;
            } else {
                // The length of an unknown item is not known, so the rest of this reply cannot be
                // parsed; what was found before it still decides whether to poll again.
                break;
            }
        }
        if (!more)
            break;
    }
    detach();
}

// The archive goes to sink and not into m_output, so its size does not add to the memory used
// here.
void FbServices::Backup(const QString &databaseFile, const std::function<bool(const QByteArray &)> &sink)
{
    QByteArray r;
    r.append(char(isc_action_svc_backup));
    addString(r, isc_spb_dbname, databaseFile);
    addString(r, isc_spb_bkp_file, QStringLiteral("stdout"));
    run(r, Reply::Data, sink);
}

QString FbServices::Restore(const std::function<QByteArray(int)> &source, const QString &databaseFile,
                                bool replace)
{
    QByteArray r;
    r.append(char(isc_action_svc_restore));
    addString(r, isc_spb_bkp_file, QStringLiteral("stdin"));
    addString(r, isc_spb_dbname, databaseFile);
    addInt(r, isc_spb_res_page_size, 8192);
    // Replace and create are alternatives within one options value, and exactly one of them is
    // sent.
    addInt(r, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
    // Verbose output: every step and the normal end are printed, so a
    // restore that stopped early shows by its last line.
    r.append(char(isc_spb_verbose));
    run(r, Reply::Lines, {}, source);
    return m_output;
}

QString FbServices::Validate(const QString &databaseFile)
{
    QByteArray r;
    r.append(char(isc_action_svc_validate));
    addString(r, isc_spb_dbname, databaseFile);
    run(r, Reply::Lines);
    return m_output;
}

// The 0 is the number of seconds to wait for attachments to leave. A refusal arrives as an error
// from the start or a query and is thrown by run(), so callers must be ready for DbError here.
void FbServices::Shutdown(const QString &databaseFile)
{
    QByteArray r;
    r.append(char(isc_action_svc_properties));
    addString(r, isc_spb_dbname, databaseFile);
    addByte(r, isc_spb_prp_shutdown_mode, isc_spb_prp_sm_full);
    addInt(r, isc_spb_prp_attachments_shutdown, 0);
    run(r, Reply::Lines);
}

void FbServices::Online(const QString &databaseFile)
{
    QByteArray r;
    r.append(char(isc_action_svc_properties));
    addString(r, isc_spb_dbname, databaseFile);
    addByte(r, isc_spb_prp_online_mode, isc_spb_prp_sm_normal);
    run(r, Reply::Lines);
}
