// The client library's entries that the SQL driver and the program's own
// code call (attach, detach, transactions, statements, blobs), defined by
// the program: each is looked up in the library once, and each call goes
// through the watch's rule (platform/watchrule.h), which it feeds with the
// handles it names and the socket an attachment connects.
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "platform/watchrule.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

using namespace dbwatch;
using dbwatch::rule::Call;
using Kind = dbwatch::handles::Kind;

namespace {

template <class Fn>
Fn Real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// An attachment under way on this thread (rule::Attaching): how long a
// connection attempt of its waits for its answer (0: none under way), the
// socket it connected, and how the last attempt that failed ended (its
// errno; 0: none failed).
thread_local int t_connectBoundMs = 0;
thread_local const std::function<void(int)> *t_onConnected = nullptr;
thread_local int t_connected = -1;
thread_local int t_connectError = 0;
thread_local qint64 t_lastAttachMs = 0;
thread_local bool t_lastAttachRefused = false;
thread_local bool t_lastAttachUnanswered = false;

// A connection attempt under way on a non-blocking socket: its answer, or
// ETIMEDOUT when none came within ms.
int AwaitConnection(int fd, int ms)
{
    const qint64 deadline = NowMs() + ms;
    for (;;) {
        const qint64 left = deadline - NowMs();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

// Whether a parameter block (version 1: a tag, a length byte and the value
// each) already gives the tag.
bool Gives(const char *dpb, int length, char tag)
{
    if (!dpb || length <= 0)
        return false;
    for (int i = 1; i + 1 < length;) {
        if (dpb[i] == tag)
            return true;
        i += 2 + static_cast<unsigned char>(dpb[i + 1]);
    }
    return false;
}

// The parameter block with the connect limit where it brings none.
// The attachment's number on its server (MON$ATTACHMENT_ID), asked once
// as it is made, through the watch as every call: what the watch lets go of
// may live on there, and the program ends it by that number. Not known when
// the question fails (the attachment goes on all the same).
void NoteServerId(isc_db_handle *db)
{
    const ISC_SCHAR items[] = {isc_info_attachment_id, isc_info_end};
    ISC_SCHAR answer[32] = {};
    ISC_STATUS_ARRAY status = {};
    if (isc_database_info(status, db, short(sizeof items), items, short(sizeof answer), answer) != 0
        || answer[0] != isc_info_attachment_id)
        return;
    // The item, its length in two bytes and its value, low byte first.
    const int length = int(quint8(answer[1])) | (int(quint8(answer[2])) << 8);
    if (length < 1 || length > 8 || 3 + length > int(sizeof answer))
        return;
    qint64 id = 0;
    for (int i = length - 1; i >= 0; --i)
        id = (id << 8) | quint8(answer[3 + i]);
    if (const AttachmentPtr a = handles::OfDb(*db))
        a->serverId.store(id);
}

QByteArray Limited(const char *dpb, int length)
{
    const bool versionOne = length <= 0 || !dpb || dpb[0] == isc_dpb_version1;
    QByteArray block = length > 0 && dpb ? QByteArray(dpb, length) : QByteArray(1, char(isc_dpb_version1));
    if (!versionOne || Gives(dpb, length, char(isc_dpb_connect_timeout)))
        return block;
    const int seconds = fbattach::ConnectLimitSeconds > 0 ? fbattach::ConnectLimitSeconds : 1;
    block += char(isc_dpb_connect_timeout);
    block += char(4);
    for (int i = 0; i < 4; ++i)
        block += char((seconds >> (8 * i)) & 0xFF);
    return block.size() > 32767 ? QByteArray(dpb, length) : block;
}

ISC_STATUS Missing(ISC_STATUS *status)
{
    status[0] = isc_arg_gds;
    status[1] = isc_unavailable;
    status[2] = isc_arg_end;
    return status[1];
}

// A call on an attachment that frees nothing: through the watch.
template <class Fn, class... Args>
ISC_STATUS Pass(Fn real, const AttachmentPtr &a, ISC_STATUS *status, Args... args)
{
    if (!real)
        return Missing(status);
    Call call(a, status, false);
    if (call.Refused())
        return call.Status();
    return call.Done(real(status, args...));
}

using StatusHandleFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, FB_API_HANDLE *);

// A transaction ended by a rollback (or kept by a retaining call).
ISC_STATUS EndTransaction(StatusHandleFn real, ISC_STATUS *status, isc_tr_handle *tr, bool retaining)
{
    if (!real)
        return Missing(status);
    const Handle handle = tr ? *tr : 0;
    const AttachmentPtr a = handles::OfTransaction(handle);
    Call call(a, status, !retaining);
    if (call.Refused()) {
        rule::LetGo(a, GoneFor::Asked);
        if (!retaining) {
            handles::ForgetChild(Kind::Transaction, handle);
            *tr = 0;
        }
        return call.Status();
    }
    const ISC_STATUS r = call.Done(real(status, tr));
    if (!tr || !*tr)
        handles::ForgetChild(Kind::Transaction, handle);
    return r;
}

using AllocateFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_stmt_handle *);
ISC_STATUS Allocate(AllocateFn real, ISC_STATUS *status, isc_db_handle *db, isc_stmt_handle *stmt)
{
    const AttachmentPtr a = db ? handles::OfDb(*db) : nullptr;
    const ISC_STATUS r = Pass(real, a, status, db, stmt);
    if (r == 0 && a && stmt)
        handles::AddChild(Kind::Statement, *stmt, a->db);
    return r;
}

using DescribeFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, unsigned short, XSQLDA *);
ISC_STATUS Describe(DescribeFn real, ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                    XSQLDA *sqlda)
{
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), status, stmt, dialect, sqlda);
}

ISC_STATUS EndBlob(StatusHandleFn real, ISC_STATUS *status, isc_blob_handle *blob)
{
    if (!real)
        return Missing(status);
    const Handle handle = blob ? *blob : 0;
    Call call(handles::OfBlob(handle), status, true);
    if (call.Refused()) {
        handles::ForgetChild(Kind::Blob, handle);
        *blob = 0;
        return call.Status();
    }
    const ISC_STATUS r = call.Done(real(status, blob));
    handles::ForgetChild(Kind::Blob, handle);
    return r;
}

} // namespace

namespace dbwatch {

qint64 LastAttachMs()
{
    return t_lastAttachMs;
}

bool LastAttachRefused()
{
    return t_lastAttachRefused;
}

bool LastAttachUnanswered()
{
    return t_lastAttachUnanswered;
}

namespace rule {

Attaching::Attaching(int boundMs, std::function<void(int fd)> connected) : m_connected(std::move(connected))
{
    t_connectBoundMs = boundMs > 0 ? boundMs : 1;
    t_onConnected = m_connected ? &m_connected : nullptr;
    t_connected = -1;
    t_connectError = 0;
}

Attaching::~Attaching()
{
    t_connectBoundMs = 0;
    t_onConnected = nullptr;
}

int Attaching::Connected() const
{
    return t_connected;
}

Heard Attaching::Ended(ISC_STATUS result, const ISC_STATUS *status, qint64 ms) const
{
    if (result == 0)
        return Heard::Answer;
    const bool waitedTheLimit = ms >= LimitMs() - 500;
    if (t_connected < 0) {
        switch (t_connectError) {
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
        case ENETDOWN:
            return Heard::Silence;
        case 0:
            // No attempt failed: the name was not found (a look-up that
            // waited the limit had no answer either).
            return waitedTheLimit ? Heard::Silence : Heard::Away;
        default:
            return Heard::Away;   // refused: nothing serves there
        }
    }
    // Connected: what came back over the connection is the server's, but
    // for its end.
    if (!NetworkFault(status) || status[1] == isc_shutdown)
        return Heard::Answer;
    return waitedTheLimit ? Heard::Silence : Heard::Away;
}

} // namespace rule

namespace testing {
std::function<void()> BeforeCommit;
std::function<ISC_STATUS(ISC_STATUS *status, ISC_STATUS result)> AfterCommit;
} // namespace testing

namespace library {
AttachFn Attach()
{
    static const AttachFn fn = Real<AttachFn>("isc_attach_database");
    return fn;
}
DetachFn Detach()
{
    static const DetachFn fn = Real<DetachFn>("isc_detach_database");
    return fn;
}
InfoFn Info()
{
    static const InfoFn fn = Real<InfoFn>("isc_database_info");
    return fn;
}
} // namespace library

} // namespace dbwatch

extern "C" {

// The program's connect. While an attachment to a server is being made on
// the thread (rule::Attaching), its connection attempt waits at most the
// attachment's bound for an answer (the system's own wait for an attempt
// nobody answers is two minutes and more), and how it ended is noted: the
// socket it connected, for the watch (which keeps a duplicate of it and
// looks at it without sending anything), or why it failed. Every other
// connection goes as it is.
int connect(int fd, const sockaddr *address, socklen_t length)
{
    using ConnectFn = int (*)(int, const sockaddr *, socklen_t);
    static const ConnectFn real = Real<ConnectFn>("connect");
    if (t_connectBoundMs <= 0 || !address || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        return real(fd, address, length);
    rule::NoteConnection();
    const auto connected = [fd] {
        t_connected = fd;
        if (t_onConnected)
            (*t_onConnected)(fd);
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) {
        // A socket its owner waits on itself.
        const int r = real(fd, address, length);
        if (r == 0)
            connected();
        else if (errno != EINPROGRESS)
            t_connectError = errno;
        return r;
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (real(fd, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS)
            error = AwaitConnection(fd, t_connectBoundMs);
    }
    ::fcntl(fd, F_SETFL, flags);
    if (error == 0) {
        connected();
        return 0;
    }
    t_connectError = error;
    errno = error;
    return -1;
}

ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS *status, short nameLength, const ISC_SCHAR *name,
                                          isc_db_handle *db, short dpbLength, const ISC_SCHAR *dpb)
{
    const library::AttachFn real = library::Attach();
    if (!real)
        return Missing(status);
    t_lastAttachRefused = false;
    t_lastAttachUnanswered = false;
    t_lastAttachMs = 0;
    if (!fbattach::IsServerName(name, nameLength))
        return real(status, nameLength, name, db, dpbLength, dpb);
    const std::string dbName(name, nameLength > 0 ? size_t(nameLength) : std::strlen(name));
    const std::string server = rule::ServerOf(dbName);
    const QByteArray block = Limited(dpb, dpbLength);
    const std::string blockText = block.toStdString();
    if (rule::RefuseAttach(server, dbName, blockText, status)) {
        t_lastAttachRefused = true;
        t_lastAttachUnanswered = true;
        return status[1];
    }
    ISC_STATUS r = 0;
    rule::Heard heard = rule::Heard::Answer;
    int connected = -1;
    {
        const rule::Attaching attaching(LimitMs());
        const qint64 start = NowMs();
        r = real(status, nameLength, name, db, short(block.size()), block.constData());
        t_lastAttachMs = NowMs() - start;
        heard = attaching.Ended(r, status, t_lastAttachMs);
        connected = attaching.Connected();
    }
    t_lastAttachUnanswered = heard == rule::Heard::Silence;
    if (rule::OwnThread())
        return r;
    if (r != 0) {
        rule::AttachFailed(server, dbName, blockText, heard);
    } else {
        rule::Attached(*db, dbName, server, blockText, connected);
        NoteServerId(db);
    }
    return r;
}

ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS *status, isc_db_handle *db)
{
    const library::DetachFn real = library::Detach();
    if (!real)
        return Missing(status);
    const AttachmentPtr a = db ? handles::OfDb(*db) : nullptr;
    if (a && a->letGo.load() && !rule::OwnThread()) {
        handles::ForgetAttachment(a->db);
        rule::DetachLater(a->db);
        *db = 0;
        return rule::Ok(status);
    }
    {
        Call call(a, status, true);
        if (call.Refused()) {
            // Its server does not answer: the attachment is let go, not waited for.
            handles::ForgetAttachment(a->db);
            rule::DetachLater(a->db);
            *db = 0;
            return call.Status();
        }
        const Handle handle = db ? *db : 0;
        const ISC_STATUS r = call.Done(real(status, db));
        if (a && (r == 0 || rule::NetworkFault(status)))
            handles::ForgetAttachment(handle);
        return r;
    }
}

ISC_STATUS ISC_EXPORT isc_database_info(ISC_STATUS *status, isc_db_handle *db, short itemLength,
                                        const ISC_SCHAR *items, short bufferLength, ISC_SCHAR *buffer)
{
    return Pass(library::Info(), db ? handles::OfDb(*db) : nullptr, status, db, itemLength, items, bufferLength,
                buffer);
}

ISC_STATUS ISC_EXPORT isc_start_multiple(ISC_STATUS *status, isc_tr_handle *tr, short count, void *vector)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, short, void *);
    static const Fn real = Real<Fn>("isc_start_multiple");
    struct Teb {
        isc_db_handle *database;
        int tpbLength;
        const char *tpb;
    };
    const Teb *tebs = static_cast<const Teb *>(vector);
    const AttachmentPtr a = count == 1 && tebs && tebs[0].database ? handles::OfDb(*tebs[0].database) : nullptr;
    const ISC_STATUS r = Pass(real, a, status, tr, count, vector);
    if (r == 0 && a && tr)
        handles::AddChild(Kind::Transaction, *tr, a->db);
    return r;
}

// A commit the database refuses (a commit trigger's exception, a write it
// cannot finish) leaves the transaction open, and the SQL driver forgets it
// all the same: it would hold its rows locked, and its connection could not
// be closed, until the program ends. The program's own commit ends such a
// transaction by a rollback and reports the commit's error.
ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS *status, isc_tr_handle *tr)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *);
    static const Fn real = Real<Fn>("isc_commit_transaction");
    if (!real) {
        status[0] = isc_arg_gds;
        status[1] = isc_bad_trans_handle;
        status[2] = isc_arg_end;
        return status[1];
    }
    const Handle handle = tr ? *tr : 0;
    const AttachmentPtr a = handles::OfTransaction(handle);
    ISC_STATUS r = 0;
    {
        Call call(a, status, false);
        if (call.Refused()) {
            // Not committed: what it held goes with the attachment, let go.
            rule::LetGo(a, GoneFor::Asked);
            handles::ForgetChild(Kind::Transaction, handle);
            *tr = 0;
            return call.Status();
        }
        if (testing::BeforeCommit)
            testing::BeforeCommit();
        r = real(status, tr);
        if (testing::AfterCommit)
            r = testing::AfterCommit(status, r);
        r = call.Done(r);
    }
    if (r && tr && *tr) {
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, tr);
    }
    if (!tr || !*tr)
        handles::ForgetChild(Kind::Transaction, handle);
    return r;
}

ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS *status, isc_tr_handle *tr)
{
    static const StatusHandleFn real = Real<StatusHandleFn>("isc_rollback_transaction");
    return EndTransaction(real, status, tr, false);
}

ISC_STATUS ISC_EXPORT isc_commit_retaining(ISC_STATUS *status, isc_tr_handle *tr)
{
    static const StatusHandleFn real = Real<StatusHandleFn>("isc_commit_retaining");
    return EndTransaction(real, status, tr, true);
}

ISC_STATUS ISC_EXPORT isc_rollback_retaining(ISC_STATUS *status, isc_tr_handle *tr)
{
    static const StatusHandleFn real = Real<StatusHandleFn>("isc_rollback_retaining");
    return EndTransaction(real, status, tr, true);
}

ISC_STATUS ISC_EXPORT isc_dsql_allocate_statement(ISC_STATUS *status, isc_db_handle *db, isc_stmt_handle *stmt)
{
    static const AllocateFn real = Real<AllocateFn>("isc_dsql_allocate_statement");
    return Allocate(real, status, db, stmt);
}

ISC_STATUS ISC_EXPORT isc_dsql_alloc_statement2(ISC_STATUS *status, isc_db_handle *db, isc_stmt_handle *stmt)
{
    static const AllocateFn real = Real<AllocateFn>("isc_dsql_alloc_statement2");
    return Allocate(real, status, db, stmt);
}

ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short option)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, unsigned short);
    static const Fn real = Real<Fn>("isc_dsql_free_statement");
    if (!real)
        return Missing(status);
    const Handle handle = stmt ? *stmt : 0;
    Call call(handles::OfStatement(handle), status, true);
    if (call.Refused()) {
        if (option == DSQL_drop) {
            handles::ForgetChild(Kind::Statement, handle);
            *stmt = 0;
        }
        return call.Status();
    }
    const ISC_STATUS r = call.Done(real(status, stmt, option));
    if (option == DSQL_drop)
        handles::ForgetChild(Kind::Statement, handle);
    return r;
}

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS *status, isc_tr_handle *tr, isc_stmt_handle *stmt,
                                       unsigned short length, const ISC_SCHAR *sql, unsigned short dialect,
                                       XSQLDA *sqlda)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short,
                                        const ISC_SCHAR *, unsigned short, XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_prepare");
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), status, tr, stmt, length, sql, dialect, sqlda);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS *status, isc_tr_handle *tr, isc_stmt_handle *stmt,
                                       unsigned short dialect, const XSQLDA *in)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short,
                                        const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_execute");
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), status, tr, stmt, dialect, in);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS *status, isc_tr_handle *tr, isc_stmt_handle *stmt,
                                        unsigned short dialect, const XSQLDA *in, const XSQLDA *out)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short,
                                        const XSQLDA *, const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_execute2");
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), status, tr, stmt, dialect, in, out);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute_immediate(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                                 unsigned short length, const ISC_SCHAR *sql,
                                                 unsigned short dialect, const XSQLDA *in)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, unsigned short,
                                        const ISC_SCHAR *, unsigned short, const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_execute_immediate");
    return Pass(real, db ? handles::OfDb(*db) : nullptr, status, db, tr, length, sql, dialect, in);
}

ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                                     const XSQLDA *out)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, unsigned short, const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_fetch");
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), status, stmt, dialect, out);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                                        XSQLDA *sqlda)
{
    static const DescribeFn real = Real<DescribeFn>("isc_dsql_describe");
    return Describe(real, status, stmt, dialect, sqlda);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe_bind(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                                             XSQLDA *sqlda)
{
    static const DescribeFn real = Real<DescribeFn>("isc_dsql_describe_bind");
    return Describe(real, status, stmt, dialect, sqlda);
}

ISC_STATUS ISC_EXPORT isc_dsql_sql_info(ISC_STATUS *status, isc_stmt_handle *stmt, short itemLength,
                                        const ISC_SCHAR *items, short bufferLength, ISC_SCHAR *buffer)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, short, const ISC_SCHAR *, short,
                                        ISC_SCHAR *);
    static const Fn real = Real<Fn>("isc_dsql_sql_info");
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), status, stmt, itemLength, items, bufferLength,
                buffer);
}

ISC_STATUS ISC_EXPORT isc_open_blob2(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                     isc_blob_handle *blob, ISC_QUAD *id, ISC_USHORT length, const ISC_UCHAR *bpb)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, isc_blob_handle *,
                                        ISC_QUAD *, ISC_USHORT, const ISC_UCHAR *);
    static const Fn real = Real<Fn>("isc_open_blob2");
    const AttachmentPtr a = db ? handles::OfDb(*db) : nullptr;
    const ISC_STATUS r = Pass(real, a, status, db, tr, blob, id, length, bpb);
    if (r == 0 && a && blob)
        handles::AddChild(Kind::Blob, *blob, a->db);
    return r;
}

ISC_STATUS ISC_EXPORT isc_create_blob2(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                       isc_blob_handle *blob, ISC_QUAD *id, short length, const ISC_SCHAR *bpb)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, isc_blob_handle *,
                                        ISC_QUAD *, short, const ISC_SCHAR *);
    static const Fn real = Real<Fn>("isc_create_blob2");
    const AttachmentPtr a = db ? handles::OfDb(*db) : nullptr;
    const ISC_STATUS r = Pass(real, a, status, db, tr, blob, id, length, bpb);
    if (r == 0 && a && blob)
        handles::AddChild(Kind::Blob, *blob, a->db);
    return r;
}

ISC_STATUS ISC_EXPORT isc_get_segment(ISC_STATUS *status, isc_blob_handle *blob, unsigned short *length,
                                      unsigned short bufferLength, ISC_SCHAR *buffer)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_blob_handle *, unsigned short *, unsigned short,
                                        ISC_SCHAR *);
    static const Fn real = Real<Fn>("isc_get_segment");
    return Pass(real, handles::OfBlob(blob ? *blob : 0), status, blob, length, bufferLength, buffer);
}

ISC_STATUS ISC_EXPORT isc_put_segment(ISC_STATUS *status, isc_blob_handle *blob, unsigned short length,
                                      const ISC_SCHAR *buffer)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_blob_handle *, unsigned short, const ISC_SCHAR *);
    static const Fn real = Real<Fn>("isc_put_segment");
    return Pass(real, handles::OfBlob(blob ? *blob : 0), status, blob, length, buffer);
}

ISC_STATUS ISC_EXPORT isc_close_blob(ISC_STATUS *status, isc_blob_handle *blob)
{
    static const StatusHandleFn real = Real<StatusHandleFn>("isc_close_blob");
    return EndBlob(real, status, blob);
}

ISC_STATUS ISC_EXPORT isc_cancel_blob(ISC_STATUS *status, isc_blob_handle *blob)
{
    static const StatusHandleFn real = Real<StatusHandleFn>("isc_cancel_blob");
    return EndBlob(real, status, blob);
}

} // extern "C"
