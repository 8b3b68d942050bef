#include "platform/fbattach.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <cstring>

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

