#include "platform/fbtransaction.h"

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <ibase.h>

namespace fbtx {
int LockTimeoutSeconds = 3;
static std::atomic<int> g_defaultStarts{0};

namespace {
// Read committed, the last committed version of a row read.
QByteArray ReadCommitted(char access)
{
    QByteArray tpb;
    tpb += char(isc_tpb_version3);
    tpb += access;
    tpb += char(isc_tpb_read_committed);
    tpb += char(isc_tpb_rec_version);
    return tpb;
}
} // namespace

QByteArray DefaultParameters()
{
    QByteArray tpb = ReadCommitted(char(isc_tpb_write));
    const int wait = LockTimeoutSeconds < 0 ? 0 : LockTimeoutSeconds;
    if (wait == 0) {
        tpb += char(isc_tpb_nowait);
    } else {
        tpb += char(isc_tpb_wait);
        tpb += char(isc_tpb_lock_timeout);
        tpb += char(4);
        for (int i = 0; i < 4; ++i)
            tpb += char((wait >> (8 * i)) & 0xFF);
    }
    return tpb;
}

QByteArray ReadOnlyParameters()
{
    return ReadCommitted(char(isc_tpb_read)) + char(isc_tpb_nowait);
}

int DefaultStarts()
{
    return g_defaultStarts.load();
}
} // namespace fbtx

// The client library's own layout of one database in a multi-database start.
namespace {
struct Teb {
    isc_db_handle *database;
    int tpbLength;
    const char *tpb;
};
} // namespace

extern "C" ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS *status, isc_tr_handle *transaction,
                                                              short count, ...)
{
    if (count <= 0 || count > 16) {
        return isc_start_multiple(status, transaction, count, nullptr);
    }
    static thread_local QByteArray defaults;
    defaults = fbtx::DefaultParameters();
    Teb tebs[16];
    va_list ap;
    va_start(ap, count);
    for (short i = 0; i < count; ++i) {
        tebs[i].database = va_arg(ap, isc_db_handle *);
        tebs[i].tpbLength = va_arg(ap, int);
        tebs[i].tpb = va_arg(ap, const char *);
        if (tebs[i].tpbLength <= 0 || !tebs[i].tpb) {
            tebs[i].tpbLength = int(defaults.size());
            tebs[i].tpb = defaults.constData();
            ++fbtx::g_defaultStarts;
        }
    }
    va_end(ap);
    return isc_start_multiple(status, transaction, count, tebs);
}

// isc_commit_transaction, which ends a refused commit by a rollback, is the
// watch's (platform/watchentries.cpp), as every other entry that names a
// transaction.
