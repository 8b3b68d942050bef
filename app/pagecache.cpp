#include "app/pagecache.h"

#include "platform/fbstatus.h"

#include <QByteArray>
#include <QDebug>
#include <ibase.h>

namespace pagecache {

namespace {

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
    if (pages > 0) {
        dpb += char(isc_dpb_set_page_buffers);
        dpb += char(4);
        for (int i = 0; i < 4; ++i)
            dpb += char((pages >> (8 * i)) & 0xFF);
    }
    return dpb;
}

bool Attach(const QString &database, const QByteArray &dpb, isc_db_handle &db)
{
    ISC_STATUS_ARRAY status;
    const QByteArray name = database.toUtf8();
    db = 0;
    if (isc_attach_database(status, short(name.size()), name.constData(), &db, short(dpb.size()), dpb.constData())) {
        qWarning() << "page cache:" << FirebirdStatusText(status, QStringLiteral("attach failed"));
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

int Recorded(const QString &database, const QString &user, const QString &password)
{
    isc_db_handle db = 0;
    if (!Attach(database, Dpb(user, password, 0), db))
        return -1;
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_set_page_buffers, isc_info_end};
    char result[64] = {};
    int pages = -1;
    if (!isc_database_info(status, &db, short(sizeof items), items, short(sizeof result), result)
        && result[0] == isc_info_set_page_buffers) {
        const short len = short(isc_vax_integer(result + 1, 2));
        pages = int(isc_vax_integer(result + 3, len));
    }
    Detach(db);
    return pages;
}

bool Record(const QString &database, const QString &user, const QString &password, int pages)
{
    isc_db_handle db = 0;
    if (!Attach(database, Dpb(user, password, pages), db))
        return false;
    Detach(db);
    return true;
}

void Provide(const QString &database, const QString &user, const QString &password)
{
    if (Recorded(database, user, password) == 0)
        Record(database, user, password);
}

} // namespace pagecache
