// The client library's entries that the SQL driver and the program's own
// code call (attach, detach, transactions, statements, blobs, the service
// manager's), defined by the program: each is looked up in the library once,
// and each call goes through the watch's rule (platform/watchrule.h), which
// it feeds with the handles it names, the socket an attachment connects and
// how the look-up of its server's name ended.
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "platform/watchmark.h"
#include "platform/watchrule.h"
#include "platform/watchsocket.h"

#include <QByteArray>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>

using namespace dbwatch;
using dbwatch::rule::Call;
using Kind = dbwatch::handles::Kind;

namespace {

template <class Fn>
Fn Real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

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

// --- the look-up of an attachment's server name ------------------------------------

using LookUpFn = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);

LookUpFn RealLookUp()
{
    static const LookUpFn real = Real<LookUpFn>("getaddrinfo");
    return real;
}

// One look-up of a name by the C library, on a thread of its own: its
// resolver cannot be interrupted (a name server that does not answer is
// waited for its timeout, times its attempts, times the servers listed:
// twenty seconds with the defaults and two servers), so the attachment that
// asked gives it up at its bound, and the thread ends it alone and frees
// what it returns.
struct LookUp {
    std::string node, service;
    bool hasService = false, hasHints = false;
    addrinfo hints{};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;   // its asker is gone: what it returns is freed here
    int code = EAI_AGAIN;
    addrinfo *found = nullptr;
};

void RunLookUp(const std::shared_ptr<LookUp> &l)
{
    addrinfo *found = nullptr;
    const int code = RealLookUp()(l->node.c_str(), l->hasService ? l->service.c_str() : nullptr,
                                  l->hasHints ? &l->hints : nullptr, &found);
    std::lock_guard<std::mutex> lock(l->mutex);
    l->done = true;
    l->code = code;
    if (l->givenUp) {
        if (code == 0 && found)
            ::freeaddrinfo(found);
    } else {
        l->found = code == 0 ? found : nullptr;
    }
    l->ended.notify_all();
}

// Whether a node is an address written out (the C library takes it as it
// is, asking no one).
bool IsAddress(const char *node)
{
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, node, address) == 1 || ::inet_pton(AF_INET6, node, address) == 1;
}

// The look-up of an attachment's server name, given up at until (NowMs()):
// EAI_AGAIN then, as for a name server that did not answer.
int LookUpUntil(const char *node, const char *service, const addrinfo *hints, addrinfo **result, qint64 until)
{
    if (until - NowMs() <= 0)
        return EAI_AGAIN;
    auto l = std::make_shared<LookUp>();
    l->node = node;
    l->hasService = service != nullptr;
    if (service)
        l->service = service;
    l->hasHints = hints != nullptr;
    if (hints) {
        l->hints.ai_flags = hints->ai_flags;
        l->hints.ai_family = hints->ai_family;
        l->hints.ai_socktype = hints->ai_socktype;
        l->hints.ai_protocol = hints->ai_protocol;
    }
    try {
        std::thread([l] { RunLookUp(l); }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: looked up here, as it is.
        return RealLookUp()(node, service, hints, result);
    }
    std::unique_lock<std::mutex> lock(l->mutex);
    while (!l->done) {
        const qint64 left = until - NowMs();
        if (left <= 0) {
            l->givenUp = true;
            return EAI_AGAIN;
        }
        l->ended.wait_for(lock, std::chrono::milliseconds(left));
    }
    *result = l->found;
    return l->code;
}

// Whether a parameter block (after its version, `from` bytes: a tag, a
// length byte and the value each) already gives the tag.
bool Gives(const char *dpb, int length, char tag, int from = 1)
{
    if (!dpb || length <= 0)
        return false;
    for (int i = from; i + 1 < length;) {
        if (dpb[i] == tag)
            return true;
        i += 2 + static_cast<unsigned char>(dpb[i + 1]);
    }
    return false;
}

// The limit on the server's answer, as the last item of a parameter block.
void AddLimit(QByteArray &block, char tag)
{
    const int seconds = fbattach::ConnectLimitSeconds > 0 ? fbattach::ConnectLimitSeconds : 1;
    block += tag;
    block += char(4);
    for (int i = 0; i < 4; ++i)
        block += char((seconds >> (8 * i)) & 0xFF);
}

// What makes a program's attachment unique on its server (dbwatch::Mark),
// asked once, in the first transaction the attachment begins (tr, just
// begun on db), through the watch as every call: one exchange with the
// server, as the statement runs in a transaction the program pays for
// anyway. What the watch lets go of may live on there with what its
// transactions hold, and the program ends it there by that mark alone; one
// that never began a transaction holds nothing there. Not known when the
// question fails (the attachment and its transaction go on all the same).
void NoteMark(const AttachmentPtr &a, isc_db_handle *db, isc_tr_handle *tr)
{
    if (!a || a->own || a->service || rule::OwnThread())
        return;
    // Asked once: the first to begin a transaction on it takes the question.
    std::shared_ptr<const Mark> none;
    if (!a->mark.compare_exchange_strong(none, std::make_shared<const Mark>()))
        return;
    auto mark = std::make_shared<Mark>();
    if (!mark::Learn(db, tr, mark.get()))
        return;
    a->serverId.store(mark->id);
    a->mark.store(std::move(mark));
}

// The parameter block of an attachment with the connect limit where it
// brings none.
QByteArray Limited(const char *dpb, int length)
{
    const bool versionOne = length <= 0 || !dpb || dpb[0] == isc_dpb_version1;
    QByteArray block = length > 0 && dpb ? QByteArray(dpb, length) : QByteArray(1, char(isc_dpb_version1));
    if (!versionOne || Gives(dpb, length, char(isc_dpb_connect_timeout)))
        return block;
    AddLimit(block, char(isc_dpb_connect_timeout));
    return block.size() > 32767 ? QByteArray(dpb, length) : block;
}

// The same for the service manager's: its block begins with isc_spb_version
// and isc_spb_current_version (or isc_spb_version1 alone); the items after
// are laid out as an attachment's. A block of another version goes as it is.
QByteArray LimitedService(const char *spb, int length)
{
    int items = 0;   // where the items begin; 0: a block of another version
    if (length == 0 || !spb)
        items = 2;
    else if (spb[0] == isc_spb_version1)
        items = 1;
    else if (length >= 2 && spb[0] == isc_spb_version && spb[1] == isc_spb_current_version)
        items = 2;
    const QByteArray given = length > 0 && spb ? QByteArray(spb, length) : QByteArray();
    if (items == 0 || Gives(spb, length, char(isc_spb_connect_timeout), items))
        return given;
    QByteArray limited = length > 0 && spb ? given : QByteArray({char(isc_spb_version), char(isc_spb_current_version)});
    AddLimit(limited, char(isc_spb_connect_timeout));
    return limited.size() > 65535 ? given : limited;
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
ISC_STATUS Pass(Fn real, const AttachmentPtr &a, WaitKind kind, ISC_STATUS *status, Args... args)
{
    if (!real)
        return Missing(status);
    Call call(a, status, kind);
    if (call.Refused())
        return call.Status();
    return call.Done(real(status, args...));
}

using StatusHandleFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, FB_API_HANDLE *);

// A transaction ended by a rollback (or kept by a retaining call). A
// rollback, and the end of a read-only transaction, is answered at once.
ISC_STATUS EndTransaction(StatusHandleFn real, ISC_STATUS *status, isc_tr_handle *tr, bool retaining, bool commit)
{
    if (!real)
        return Missing(status);
    const Handle handle = tr ? *tr : 0;
    const AttachmentPtr a = handles::OfTransaction(handle);
    const WaitKind kind = commit && !handles::ReadOnly(handle) ? WaitKind::Work : WaitKind::Prompt;
    Call call(a, status, kind, !retaining);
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
    const ISC_STATUS r = Pass(real, a, WaitKind::Prompt, status, db, stmt);
    if (r == 0 && a && stmt)
        handles::AddChild(Kind::Statement, *stmt, a->db);
    return r;
}

using DescribeFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, unsigned short, XSQLDA *);
ISC_STATUS Describe(DescribeFn real, ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                    XSQLDA *sqlda)
{
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), WaitKind::Prompt, status, stmt, dialect, sqlda);
}

ISC_STATUS EndBlob(StatusHandleFn real, ISC_STATUS *status, isc_blob_handle *blob)
{
    if (!real)
        return Missing(status);
    const Handle handle = blob ? *blob : 0;
    Call call(handles::OfBlob(handle), status, WaitKind::Prompt, true);
    if (call.Refused()) {
        handles::ForgetChild(Kind::Blob, handle);
        *blob = 0;
        return call.Status();
    }
    const ISC_STATUS r = call.Done(real(status, blob));
    handles::ForgetChild(Kind::Blob, handle);
    return r;
}

// Whether a transaction parameter block asks for a read-only transaction.
bool ReadOnlyBlock(const char *tpb, int length)
{
    if (!tpb || length <= 0)
        return false;
    // Version, then items of one byte, but for the lock time-out's (a length
    // and the value) and a table reservation's (a name and a mode).
    for (int i = 1; i < length; ++i) {
        const char item = tpb[i];
        if (item == isc_tpb_read)
            return true;
        if ((item == isc_tpb_lock_timeout || item == isc_tpb_lock_read || item == isc_tpb_lock_write)
            && i + 1 < length)
            i += 1 + static_cast<unsigned char>(tpb[i + 1]);
    }
    return false;
}

using library::ServiceAttachFn;
using library::ServiceDetachFn;
using library::ServiceAttach;
using library::ServiceDetach;

} // namespace

namespace dbwatch {

namespace connecting {
State &Current()
{
    static thread_local State state;
    return state;
}
} // namespace connecting

namespace rule {

bool IsServiceName(const std::string &name)
{
    static const std::string kService = "service_mgr";
    return name.size() >= kService.size() && name.compare(name.size() - kService.size(), kService.size(), kService) == 0
        && fbattach::IsServerName(name.data(), int(name.size()));
}

Heard AttachWatched(const std::string &name, const std::string &dpb, isc_db_handle *db, ISC_STATUS *status)
{
    const bool service = IsServiceName(name);
    const library::AttachFn real = library::Attach();
    const ServiceAttachFn realService = ServiceAttach();
    if ((!service && !real) || (service && !realService)) {
        Missing(status);
        return Heard::NotTaken;
    }
    const std::string server = ServerOf(name);
    NoteAttach();
    if (RefuseAttach(server, name, dpb, status))
        return Heard::Silence;
    ISC_STATUS r = 0;
    Heard heard = Heard::Answer;
    {
        Attaching attaching(server, name, dpb, ConnectMs());
        if (service) {
            isc_svc_handle svc = 0;
            r = realService(status, static_cast<unsigned short>(name.size()), name.data(), &svc,
                            static_cast<unsigned short>(dpb.size()), dpb.data());
            *db = r == 0 ? svc : 0;
        } else {
            r = real(status, short(name.size()), name.data(), db, short(dpb.size()), dpb.data());
        }
        heard = attaching.Ended(r, status);
        if (r != 0) {
            AttachFailed(attaching, heard, status);
            return heard;
        }
        if (service)
            ServiceAttached(attaching, *db);
        else
            Attached(attaching, *db);
    }
    return Heard::Answer;
}

void DetachWatched(const std::string &name, isc_db_handle *db)
{
    ISC_STATUS_ARRAY status;
    if (IsServiceName(name))
        isc_service_detach(status, db);
    else
        isc_detach_database(status, db);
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
ServiceAttachFn ServiceAttach()
{
    static const ServiceAttachFn fn = Real<ServiceAttachFn>("isc_service_attach");
    return fn;
}
ServiceDetachFn ServiceDetach()
{
    static const ServiceDetachFn fn = Real<ServiceDetachFn>("isc_service_detach");
    return fn;
}
} // namespace library

} // namespace dbwatch

extern "C" {

// The program's connect. While an attachment to a server is being made on
// the thread (rule::Attaching), each of its TCP connection attempts waits
// for an answer until the attachment's bound at most: what its name's
// look-up and the attempts before it left (the system's own wait for an
// attempt nobody answers is two minutes and more, and a name's every
// address is tried in turn). How the last one ended is noted: the socket it
// connected becomes the attachment's (the watch keeps a duplicate of it and
// looks at it without sending anything), or why it failed. Every other
// connection (a name server's, of any socket that is not a stream) goes as
// it is.
int connect(int fd, const sockaddr *address, socklen_t length)
{
    using ConnectFn = int (*)(int, const sockaddr *, socklen_t);
    static const ConnectFn real = Real<ConnectFn>("connect");
    connecting::State &state = connecting::Current();
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (state.until <= 0 || !address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)
        || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return real(fd, address, length);
    rule::NoteConnection();
    const auto connected = [fd, &state] {
        state.connected = fd;
        state.connectError = 0;
        if (const AttachmentPtr &a = state.record) {
            std::lock_guard<std::mutex> lock(a->socketMutex);
            watchsocket::Release(a->socket);
            a->socket = watchsocket::Duplicate(fd);
        }
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) {
        // A socket its owner waits on itself.
        const int r = real(fd, address, length);
        if (r == 0)
            connected();
        else if (errno != EINPROGRESS)
            state.connectError = errno;
        return r;
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (real(fd, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS)
            error = AwaitConnection(fd, int(std::max<qint64>(0, state.until - NowMs())));
    }
    ::fcntl(fd, F_SETFL, flags);
    if (error == 0) {
        connected();
        return 0;
    }
    state.connectError = error;
    errno = error;
    return -1;
}

// The program's look-up of a name. While an attachment is being made on
// the thread, the look-up of its server's name ends within the
// attachment's bound (one not ended then is given up: EAI_AGAIN, as a name
// server that did not answer), and how it ended is noted (a name server
// that did not answer is silence; a name that names nothing is not); an
// address written out is taken as it is, asking no one. The look-ups of
// every other thread go as they are.
int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result)
{
    connecting::State &state = connecting::Current();
    if (state.until <= 0 || !node || !result)
        return RealLookUp()(node, service, hints, result);
    const int r = IsAddress(node) ? RealLookUp()(node, service, hints, result)
                                  : LookUpUntil(node, service, hints, result, state.until);
    state.lookupError = r;
    return r;
}

ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS *status, short nameLength, const ISC_SCHAR *name,
                                          isc_db_handle *db, short dpbLength, const ISC_SCHAR *dpb)
{
    const library::AttachFn real = library::Attach();
    if (!real)
        return Missing(status);
    if (!fbattach::IsServerName(name, nameLength))
        return real(status, nameLength, name, db, dpbLength, dpb);
    const std::string dbName(name, nameLength > 0 ? size_t(nameLength) : std::strlen(name));
    const QByteArray block = Limited(dpb, dpbLength);
    rule::AttachWatched(dbName, block.toStdString(), db, status);
    return status[1];
}

ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS *status, isc_db_handle *db)
{
    const library::DetachFn real = library::Detach();
    if (!real)
        return Missing(status);
    const AttachmentPtr a = db ? handles::OfDb(*db) : nullptr;
    if (a && a->letGo.load()) {
        // Let go: its connection is shut, its detach goes on in the background.
        handles::ForgetAttachment(a->db);
        rule::DetachLater(a->db, false);
        *db = 0;
        return rule::Ok(status);
    }
    Call call(a, status, WaitKind::Prompt, true);
    if (call.Refused()) {
        // Its server does not answer: the attachment is let go, not waited for.
        handles::ForgetAttachment(a->db);
        rule::DetachLater(a->db, false);
        *db = 0;
        return call.Status();
    }
    const Handle handle = db ? *db : 0;
    const ISC_STATUS r = call.Done(real(status, db));
    if (a && (r == 0 || rule::NetworkFault(status) || call.Said()))
        handles::ForgetAttachment(handle);
    return r;
}

ISC_STATUS ISC_EXPORT isc_database_info(ISC_STATUS *status, isc_db_handle *db, short itemLength,
                                        const ISC_SCHAR *items, short bufferLength, ISC_SCHAR *buffer)
{
    return Pass(library::Info(), db ? handles::OfDb(*db) : nullptr, WaitKind::Prompt, status, db, itemLength, items,
                bufferLength, buffer);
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
    const ISC_STATUS r = Pass(real, a, WaitKind::Prompt, status, tr, count, vector);
    if (r == 0 && a && tr) {
        handles::AddChild(Kind::Transaction, *tr, a->db);
        if (ReadOnlyBlock(tebs[0].tpb, tebs[0].tpbLength))
            handles::NoteReadOnly(*tr);
        NoteMark(a, tebs[0].database, tr);
    }
    return r;
}

// A commit the database refuses (a commit trigger's exception, a write it
// cannot finish) leaves the transaction open, and the SQL driver forgets it
// all the same: it would hold its rows locked, and its connection could not
// be closed, until the program ends. The program's own commit ends such a
// transaction by a rollback and reports the commit's error. The commit of a
// read-only transaction is answered at once; a commit that writes is waited
// for while its server answers.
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
        Call call(a, status, handles::ReadOnly(handle) ? WaitKind::Prompt : WaitKind::Work);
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
    return EndTransaction(real, status, tr, false, false);
}

ISC_STATUS ISC_EXPORT isc_commit_retaining(ISC_STATUS *status, isc_tr_handle *tr)
{
    static const StatusHandleFn real = Real<StatusHandleFn>("isc_commit_retaining");
    return EndTransaction(real, status, tr, true, true);
}

ISC_STATUS ISC_EXPORT isc_rollback_retaining(ISC_STATUS *status, isc_tr_handle *tr)
{
    static const StatusHandleFn real = Real<StatusHandleFn>("isc_rollback_retaining");
    return EndTransaction(real, status, tr, true, false);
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
    Call call(handles::OfStatement(handle), status, WaitKind::Prompt, true);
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
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), WaitKind::Work, status, tr, stmt, length, sql, dialect,
                sqlda);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS *status, isc_tr_handle *tr, isc_stmt_handle *stmt,
                                       unsigned short dialect, const XSQLDA *in)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short,
                                        const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_execute");
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), WaitKind::Work, status, tr, stmt, dialect, in);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS *status, isc_tr_handle *tr, isc_stmt_handle *stmt,
                                        unsigned short dialect, const XSQLDA *in, const XSQLDA *out)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short,
                                        const XSQLDA *, const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_execute2");
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), WaitKind::Work, status, tr, stmt, dialect, in, out);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute_immediate(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                                 unsigned short length, const ISC_SCHAR *sql,
                                                 unsigned short dialect, const XSQLDA *in)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, unsigned short,
                                        const ISC_SCHAR *, unsigned short, const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_execute_immediate");
    return Pass(real, db ? handles::OfDb(*db) : nullptr, WaitKind::Work, status, db, tr, length, sql, dialect, in);
}

ISC_STATUS ISC_EXPORT isc_dsql_exec_immed2(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                           unsigned short length, const ISC_SCHAR *sql, unsigned short dialect,
                                           const XSQLDA *in, const XSQLDA *out)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, unsigned short,
                                        const ISC_SCHAR *, unsigned short, const XSQLDA *, const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_exec_immed2");
    return Pass(real, db ? handles::OfDb(*db) : nullptr, WaitKind::Work, status, db, tr, length, sql, dialect, in,
                out);
}

ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                                     const XSQLDA *out)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, unsigned short, const XSQLDA *);
    static const Fn real = Real<Fn>("isc_dsql_fetch");
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), WaitKind::Work, status, stmt, dialect, out);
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
    return Pass(real, handles::OfStatement(stmt ? *stmt : 0), WaitKind::Prompt, status, stmt, itemLength, items,
                bufferLength, buffer);
}

ISC_STATUS ISC_EXPORT isc_open_blob2(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                     isc_blob_handle *blob, ISC_QUAD *id, ISC_USHORT length, const ISC_UCHAR *bpb)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, isc_blob_handle *,
                                        ISC_QUAD *, ISC_USHORT, const ISC_UCHAR *);
    static const Fn real = Real<Fn>("isc_open_blob2");
    const AttachmentPtr a = db ? handles::OfDb(*db) : nullptr;
    const ISC_STATUS r = Pass(real, a, WaitKind::Prompt, status, db, tr, blob, id, length, bpb);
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
    const ISC_STATUS r = Pass(real, a, WaitKind::Prompt, status, db, tr, blob, id, length, bpb);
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
    return Pass(real, handles::OfBlob(blob ? *blob : 0), WaitKind::Work, status, blob, length, bufferLength, buffer);
}

ISC_STATUS ISC_EXPORT isc_put_segment(ISC_STATUS *status, isc_blob_handle *blob, unsigned short length,
                                      const ISC_SCHAR *buffer)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_blob_handle *, unsigned short, const ISC_SCHAR *);
    static const Fn real = Real<Fn>("isc_put_segment");
    return Pass(real, handles::OfBlob(blob ? *blob : 0), WaitKind::Work, status, blob, length, buffer);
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

// The service manager's attachment (backup, restore, validation, shut-down)
// is watched as a database's: refused at once while its server is held
// silent, its connection attempt waits the limit at most, and so does what
// it hears after; "host:service_mgr" and "host/port:service_mgr" name a
// server, "service_mgr" alone the local engine, which goes as it is.
ISC_STATUS ISC_EXPORT isc_service_attach(ISC_STATUS *status, unsigned short nameLength, const ISC_SCHAR *name,
                                         isc_svc_handle *svc, unsigned short spbLength, const ISC_SCHAR *spb)
{
    const ServiceAttachFn real = ServiceAttach();
    if (!real)
        return Missing(status);
    if (!fbattach::IsServerName(name, nameLength))
        return real(status, nameLength, name, svc, spbLength, spb);
    const std::string serviceName(name, nameLength > 0 ? size_t(nameLength) : std::strlen(name));
    const QByteArray block = LimitedService(spb, spbLength);
    isc_db_handle handle = 0;
    rule::AttachWatched(serviceName, block.toStdString(), &handle, status);
    *svc = status[1] == 0 ? handle : 0;
    return status[1];
}

ISC_STATUS ISC_EXPORT isc_service_detach(ISC_STATUS *status, isc_svc_handle *svc)
{
    const ServiceDetachFn real = ServiceDetach();
    if (!real)
        return Missing(status);
    const AttachmentPtr a = svc ? handles::OfService(*svc) : nullptr;
    Call call(a, status, WaitKind::Prompt, true);
    if (call.Refused()) {
        // Let go: its connection is shut, its detach goes on in the background.
        handles::ForgetService(a->db);
        rule::DetachLater(a->db, true);
        *svc = 0;
        return rule::Ok(status);
    }
    const Handle handle = svc ? *svc : 0;
    const ISC_STATUS r = call.Done(real(status, svc));
    if (a)
        handles::ForgetService(handle);
    return r;
}

ISC_STATUS ISC_EXPORT isc_service_start(ISC_STATUS *status, isc_svc_handle *svc, isc_resv_handle *reserved,
                                        unsigned short length, const ISC_SCHAR *spb)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_svc_handle *, isc_resv_handle *, unsigned short,
                                        const ISC_SCHAR *);
    static const Fn real = Real<Fn>("isc_service_start");
    return Pass(real, svc ? handles::OfService(*svc) : nullptr, WaitKind::Prompt, status, svc, reserved, length, spb);
}

ISC_STATUS ISC_EXPORT isc_service_query(ISC_STATUS *status, isc_svc_handle *svc, isc_resv_handle *reserved,
                                        unsigned short sendLength, const ISC_SCHAR *send, unsigned short requestLength,
                                        const ISC_SCHAR *request, unsigned short bufferLength, ISC_SCHAR *buffer)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_svc_handle *, isc_resv_handle *, unsigned short,
                                        const ISC_SCHAR *, unsigned short, const ISC_SCHAR *, unsigned short,
                                        ISC_SCHAR *);
    static const Fn real = Real<Fn>("isc_service_query");
    return Pass(real, svc ? handles::OfService(*svc) : nullptr, WaitKind::Prompt, status, svc, reserved, sendLength,
                send, requestLength, request, bufferLength, buffer);
}

} // extern "C"
