#include "app/pagecache.h"

#include "platform/dbmessage.h"
#include "platform/fbstatus.h"

#include <QByteArray>
#include <QDebug>
#include <ibase.h>

namespace pagecache {

namespace {

void Integer(QByteArray &dpb, char tag, int value)
{
    dpb += tag;
    dpb += char(4);
    for (int i = 0; i < 4; ++i)
        dpb += char((value >> (8 * i)) & 0xFF);
}

QByteArray Dpb(const QString &user, const QString &password, int pages)
{
    QByteArray dpb;
    dpb += char(isc_dpb_version1);
    auto text = [&dpb](char tag, const QByteArray &value) {
        dpb += tag;
        dpb += char(qMin<qsizetype>(value.size(), 255));
        dpb += value.left(255);
    };
    text(char(isc_dpb_user_name), user.toUtf8());
    text(char(isc_dpb_password), password.toUtf8());
    if (pages >= 0)   // 0: the engine's default
        Integer(dpb, char(isc_dpb_set_page_buffers), pages);
    Integer(dpb, char(isc_dpb_connect_timeout), qMax(1, ConnectLimitSeconds));
    return dpb;
}

bool Attach(const QString &database, const QByteArray &dpb, isc_db_handle &db,
            std::optional<DbError> *unreached = nullptr)
{
    ISC_STATUS_ARRAY status;
    const QByteArray name = database.toUtf8();
    db = 0;
    if (isc_attach_database(status, short(name.size()), name.constData(), &db, short(dpb.size()), dpb.constData())) {
        const DbError failure = FirebirdStatusError(status);
        qWarning() << "page cache:" << FirebirdStatusText(status, QStringLiteral("attach failed"));
        // The server not reached (silence, nothing serving there, a
        // connection lost on the way), as the watch heard it; a refusal of
        // the database (no file, a wrong password) the caller's own
        // attachment says.
        switch (failure.fault()) {
        case DbFault::NotAnswering:
        case DbFault::DidNotAnswer:
        case DbFault::NotTaken:
        case DbFault::ConnectionLost:
        case DbFault::Shutdown:
            if (unreached)
                *unreached = failure;
            break;
        default:
            break;
        }
        return false;
    }
    return true;
}

void Detach(isc_db_handle &db)
{
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &db);
}

} // namespace

namespace {

int Ask(isc_db_handle db)
{
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_set_page_buffers, isc_info_end};
    char result[64] = {};
    if (!isc_database_info(status, &db, short(sizeof items), items, short(sizeof result), result)
        && result[0] == isc_info_set_page_buffers) {
        const short len = short(isc_vax_integer(result + 1, 2));
        return int(isc_vax_integer(result + 3, len));
    }
    return -1;
}

// keep: the attachment stays open in *keep (when the database could be read).
int ReadRecorded(const QString &database, const QString &user, const QString &password,
                 std::optional<DbError> *unreached, Held *keep = nullptr)
{
    isc_db_handle db = 0;
    if (!Attach(database, Dpb(user, password, -1), db, unreached))
        return -1;
    const int pages = Ask(db);
    if (keep && pages != 0) {
        keep->release();
        keep->db = db;
    } else {
        Detach(db);
    }
    return pages;
}

} // namespace

void Held::release()
{
    if (db)
        Detach(db);
    db = 0;
}

int Recorded(const QString &database, const QString &user, const QString &password)
{
    return ReadRecorded(database, user, password, nullptr);
}

int RecordedOn(isc_db_handle db)
{
    return db ? Ask(db) : -1;
}

bool IsLocalFile(const QString &database)
{
    // "host:file", "host/port:file" and "inet://..." name a server.
    return !database.trimmed().isEmpty() && !database.contains(QLatin1Char(':'));
}

bool Record(const QString &database, const QString &user, const QString &password, int pages)
{
    isc_db_handle db = 0;
    if (!Attach(database, Dpb(user, password, pages), db))
        return false;
    Detach(db);
    return true;
}

std::optional<DbError> Provide(const QString &database, const QString &user, const QString &password, Held *held)
{
    std::optional<DbError> unreached;
    // A database without a cache of its own is closed after recording one,
    // so that the caller's attachment opens it with that cache.
    if (ReadRecorded(database, user, password, &unreached, held) == 0)
        Record(database, user, password);
    return unreached;
}

} // namespace pagecache
