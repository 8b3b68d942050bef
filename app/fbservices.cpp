#include "app/fbservices.h"

#include "app/dm000.h"

#include <QCoreApplication>
#include <ibase.h>

namespace {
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

void addString(QByteArray &b, char tag, const QString &value)
{
    const QByteArray v = value.toUtf8();
    b.append(tag);
    b.append(char(v.size() & 0xFF));
    b.append(char((v.size() >> 8) & 0xFF));
    b.append(v);
}

void addInt(QByteArray &b, char tag, quint32 value)
{
    b.append(tag);
    for (int i = 0; i < 4; ++i)
        b.append(char((value >> (8 * i)) & 0xFF));
}

void addByte(QByteArray &b, char tag, quint8 value)
{
    b.append(tag);
    b.append(char(value));
}
} // namespace

FbServiceTarget ServiceTargetFor(const QString &connectionName)
{
    FbServiceTarget t;
    const int colon = connectionName.indexOf(QLatin1Char(':'));
    // A one-letter part before ':' is a drive letter, not a server.
    if (colon > 1)
        t.server = connectionName.left(colon).trimmed();
    return t;
}

QString DatabaseOnTarget(const FbServiceTarget &t, const QString &file)
{
    return t.tcp() ? t.server + QLatin1Char(':') + file : file;
}

FbServices::FbServices(FbServiceTarget target, QString user, QString password)
    : m_target(std::move(target)), m_user(std::move(user)), m_password(std::move(password))
{
}

FbServices::~FbServices()
{
    detach();
}

void FbServices::attach()
{
    detach();
    QByteArray spb;
    spb.append(char(isc_spb_version));
    spb.append(char(isc_spb_current_version));
    const QByteArray user = m_user.toUtf8(), pass = m_password.toUtf8();
    spb.append(char(isc_spb_user_name));
    spb.append(char(user.size()));
    spb.append(user);
    spb.append(char(isc_spb_password));
    spb.append(char(pass.size()));
    spb.append(pass);
    const QByteArray name = (m_target.tcp() ? m_target.server + QStringLiteral(":service_mgr")
                                            : QStringLiteral("service_mgr")).toUtf8();
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = 0;
    if (isc_service_attach(status, 0, name.constData(), &h, static_cast<unsigned short>(spb.size()), spb.constData()))
        throw DbError(statusText(status));
    m_handle = h;
}

void FbServices::detach()
{
    if (!m_handle)
        return;
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = m_handle;
    isc_service_detach(status, &h);
    m_handle = 0;
}

void FbServices::run(const QByteArray &request)
{
    attach();
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = m_handle;
    if (isc_service_start(status, &h, nullptr, static_cast<unsigned short>(request.size()), request.constData())) {
        const QString text = statusText(status);
        detach();
        throw DbError(text);
    }
    // Poll the service's output until it has ended; a failure of the service
    // comes back in the status of the query.
    const char sendTimeout[] = {isc_info_svc_timeout, 1, 0, 0, 0};
    const char items[] = {isc_info_svc_line};
    char reply[4096];
    for (;;) {
        if (idle)
            idle();
        QCoreApplication::processEvents();
        if (isc_service_query(status, &h, nullptr, sizeof sendTimeout, sendTimeout, sizeof items, items,
                              sizeof reply, reply)) {
            const QString text = statusText(status);
            detach();
            throw DbError(text);
        }
        const char *p = reply;
        bool more = false;
        bool timedOut = false;
        while (p < reply + sizeof reply && *p != isc_info_end) {
            const char tag = *p++;
            if (tag == isc_info_svc_line) {
                const int len = isc_vax_integer(p, 2);
                p += 2 + len;
                if (len > 0)
                    more = true;
            } else if (tag == isc_info_svc_timeout || tag == isc_info_data_not_ready) {
                timedOut = true;
            } else if (tag == isc_info_truncated) {
                more = true;
                break;
            } else {
                break;
            }
        }
        if (!more && !timedOut)
            break;
    }
    detach();
}

void FbServices::Backup(const QString &databaseFile, const QString &archive)
{
    QByteArray r;
    r.append(char(isc_action_svc_backup));
    addString(r, isc_spb_dbname, databaseFile);
    addString(r, isc_spb_bkp_file, archive);
    // Verbose output keeps the poll going until the service has ended.
    r.append(char(isc_spb_verbose));
    run(r);
}

void FbServices::Restore(const QString &archive, const QString &databaseFile, bool replace)
{
    QByteArray r;
    r.append(char(isc_action_svc_restore));
    addString(r, isc_spb_bkp_file, archive);
    addString(r, isc_spb_dbname, databaseFile);
    addInt(r, isc_spb_res_page_size, 8192);
    addInt(r, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
    r.append(char(isc_spb_verbose));
    run(r);
}

void FbServices::Shutdown(const QString &databaseFile)
{
    QByteArray r;
    r.append(char(isc_action_svc_properties));
    addString(r, isc_spb_dbname, databaseFile);
    addByte(r, isc_spb_prp_shutdown_mode, isc_spb_prp_sm_single);
    addInt(r, isc_spb_prp_force_shutdown, 0);
    run(r);
}

void FbServices::Online(const QString &databaseFile)
{
    QByteArray r;
    r.append(char(isc_action_svc_properties));
    addString(r, isc_spb_dbname, databaseFile);
    addByte(r, isc_spb_prp_online_mode, isc_spb_prp_sm_normal);
    run(r);
}

void FbServices::DropDatabase(const QString &databaseFile)
{
    const QString name = DatabaseOnTarget(m_target, databaseFile);
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    const QByteArray user = m_user.toUtf8(), pass = m_password.toUtf8();
    dpb.append(char(isc_dpb_user_name));
    dpb.append(char(user.size()));
    dpb.append(user);
    dpb.append(char(isc_dpb_password));
    dpb.append(char(pass.size()));
    dpb.append(pass);
    const QByteArray n = name.toUtf8();
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    if (isc_attach_database(status, 0, n.constData(), &db, static_cast<short>(dpb.size()), dpb.constData()))
        throw DbError(statusText(status));
    if (isc_drop_database(status, &db)) {
        const QString text = statusText(status);
        ISC_STATUS_ARRAY s2;
        isc_detach_database(s2, &db);
        throw DbError(text);
    }
}
