#include "platform/fbattach.h"
#include "platform/dbwatch.h"
#include "platform/watchrule.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <cstring>
#include <dlfcn.h>

namespace fbattach {

bool IsServerName(const char *name, int length)
{
    if (!name)
        return false;
    const int n = length > 0 ? length : int(std::strlen(name));
    // "host:file", "host/port:file", "[::1]:file" and "inet://..." name a
    // server; a plain path does not.
    return std::memchr(name, ':', size_t(n)) != nullptr;
}

isc_db_handle HandleOf(const QSqlDatabase &db)
{
    const QVariant h = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    return h.isValid() && h.data() ? *static_cast<const isc_db_handle *>(h.data()) : 0;
}

} // namespace fbattach

namespace {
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
} // namespace

// The service manager's attachment (backup, restore, validation, shut-down)
// gets the same limit: "host:service_mgr" and "host/port:service_mgr" name a
// server, "service_mgr" alone the local engine. Its parameter block begins
// with isc_spb_version and isc_spb_current_version (or isc_spb_version1
// alone); the items after are laid out as an attachment's. A block of
// another version goes as it is.
extern "C" ISC_STATUS ISC_EXPORT isc_service_attach(ISC_STATUS *status, unsigned short nameLength,
                                                     const ISC_SCHAR *name, isc_svc_handle *svc,
                                                     unsigned short spbLength, const ISC_SCHAR *spb)
{
    using ServiceAttachFn = ISC_STATUS (*)(ISC_STATUS *, unsigned short, const ISC_SCHAR *, isc_svc_handle *,
                                           unsigned short, const ISC_SCHAR *);
    static const auto real = reinterpret_cast<ServiceAttachFn>(dlsym(RTLD_NEXT, "isc_service_attach"));
    if (!real) {
        status[0] = isc_arg_gds;
        status[1] = isc_unavailable;
        status[2] = isc_arg_end;
        return status[1];
    }
    int items = 0;   // where the items begin; 0: a block of another version
    if (spbLength == 0 || !spb)
        items = 2;
    else if (spb[0] == isc_spb_version1)
        items = 1;
    else if (spbLength >= 2 && spb[0] == isc_spb_version && spb[1] == isc_spb_current_version)
        items = 2;
    if (!fbattach::IsServerName(name, nameLength))
        return real(status, nameLength, name, svc, spbLength, spb);
    // Its connection attempt waits the limit at most, as an attachment's.
    const dbwatch::rule::Attaching attaching(dbwatch::LimitMs());
    if (items == 0 || Gives(spb, spbLength, char(isc_spb_connect_timeout), items))
        return real(status, nameLength, name, svc, spbLength, spb);
    QByteArray limited = spbLength > 0 && spb ? QByteArray(spb, spbLength)
                                              : QByteArray({char(isc_spb_version), char(isc_spb_current_version)});
    AddLimit(limited, char(isc_spb_connect_timeout));
    if (limited.size() > 65535)
        return real(status, nameLength, name, svc, spbLength, spb);
    return real(status, nameLength, name, svc, static_cast<unsigned short>(limited.size()), limited.constData());
}
