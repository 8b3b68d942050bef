#include "listings/downloadlock.h"

#include "app/dm000.h"
#include "app/mainform.h"
#include "platform/fbstatus.h"

#include <QDebug>
#include <QHostInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <ibase.h>
#include <vector>

namespace adfeed {

static_assert(sizeof(isc_tr_handle) == sizeof(unsigned), "transaction handle kept as unsigned");

namespace {

// The driver starts its transactions waiting for locks; the lock's own are
// started here, read committed and without waiting.
const char kNoWait[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                        isc_tpb_nowait};

// The attachment of the connection (the driver's handle, copied).
isc_db_handle Handle(const QSqlDatabase &db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!db.isOpen() || !h.isValid() || !h.data())
        throw DbError(NoDatabaseText());
    return *static_cast<const isc_db_handle *>(h.data());
}

bool Conflict(const ISC_STATUS *status)
{
    for (const ISC_STATUS *p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds) {
            const ISC_STATUS code = *p++;
            if (code == isc_lock_conflict || code == isc_deadlock || code == isc_update_conflict
                || code == isc_unique_key_violation || code == isc_no_dup)
                return true;
        } else if (kind == isc_arg_cstring) {
            p += 2;
        } else {
            ++p;
        }
    }
    return false;
}

// A value of a statement, given as text (the engine converts it); a null
// QByteArray is NULL.
struct Value {
    QByteArray bytes;
    bool text = false;   // a text column: the bytes are UTF-8
};

// Runs sql in tr. False on a lock conflict; DbError on any other failure.
bool Run(isc_db_handle *db, isc_tr_handle *tr, const char *sql, const QList<Value> &values)
{
    ISC_STATUS_ARRAY status;
    isc_stmt_handle stmt = 0;
    auto fail = [&] { return FirebirdStatusError(status); };
    if (isc_dsql_allocate_statement(status, db, &stmt))
        throw fail();
    struct Free {
        isc_stmt_handle *s;
        ~Free()
        {
            ISC_STATUS_ARRAY st;
            isc_dsql_free_statement(st, s, DSQL_drop);
        }
    } free{&stmt};
    if (isc_dsql_prepare(status, tr, &stmt, 0, sql, 3, nullptr))
        throw fail();
    const int n = int(values.size());
    std::vector<char> area(XSQLDA_LENGTH(qMax(n, 1)));
    auto *in = reinterpret_cast<XSQLDA *>(area.data());
    in->version = SQLDA_VERSION1;
    in->sqln = short(qMax(n, 1));
    in->sqld = 0;
    std::vector<short> nulls(size_t(qMax(n, 1)), 0);
    static char nothing = 0;
    if (n > 0) {
        if (isc_dsql_describe_bind(status, &stmt, 1, in))
            throw fail();
        if (in->sqld != n)
            throw DbError(QStringLiteral("Ошибка базы данных: неверное число параметров"));
        for (int i = 0; i < n; ++i) {
            XSQLVAR &v = in->sqlvar[i];
            const Value &val = values[i];
            v.sqltype = SQL_TEXT | 1;
            // The character set of a text: UTF-8 as the connection speaks.
            v.sqlsubtype = val.text ? 4 : 0;
            v.sqlscale = 0;
            v.sqlind = &nulls[size_t(i)];
            if (val.bytes.isNull()) {
                nulls[size_t(i)] = -1;
                v.sqldata = &nothing;
                v.sqllen = 0;
            } else {
                v.sqldata = const_cast<char *>(val.bytes.constData());
                v.sqllen = short(val.bytes.size());
            }
        }
    }
    if (isc_dsql_execute(status, tr, &stmt, 1, n > 0 ? in : nullptr)) {
        if (Conflict(status))
            return false;
        throw fail();
    }
    return true;
}

isc_tr_handle Start(isc_db_handle *db)
{
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, db, short(sizeof kNoWait), kNoWait))
        throw FirebirdStatusError(status);
    return tr;
}

void Rollback(isc_tr_handle &tr)
{
    if (!tr)
        return;
    ISC_STATUS_ARRAY status;
    if (isc_rollback_transaction(status, &tr))
        tr = 0;
}

void Commit(isc_tr_handle &tr)
{
    ISC_STATUS_ARRAY status;
    if (isc_commit_transaction(status, &tr)) {
        const DbError e = FirebirdStatusError(status);
        Rollback(tr);
        throw e;
    }
}

QByteArray Stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}

} // namespace

DownloadLock::DownloadLock(const QSqlDatabase &db) : m_db(db) {}

DownloadLock::~DownloadLock()
{
    try {
        Release();
    } catch (const DbError &e) {
        qWarning() << "download lock not released:" << e.text();
    }
}

QString DownloadLock::WorkstationName()
{
    const QString host = QHostInfo::localHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("?") : host.left(100);
}

void DownloadLock::ReadHolder()
{
    m_holder = Holder();
    QSqlQuery q(m_db);
    Exec(q, QStringLiteral("select HOLDER, STARTED, ATT from DOWNLOAD_LOCK where ID=1"));
    if (q.next()) {
        m_holder.name = q.value(0).toString();
        m_holder.started = q.value(1).toDateTime();
        m_holder.attachment = q.value(2).toDouble();
    }
}

DownloadLock::Result DownloadLock::Take(const QString &workstation, const QDateTime &started, const QDateTime &now)
{
    if (Held())
        return Result::Taken;
    isc_db_handle handle = Handle(m_db);
    isc_db_handle *db = &handle;
    auto busy = [&] {
        ReadHolder();
        const QDateTime at = now.isValid() ? now : QDateTime::currentDateTime();
        if (m_holder.started.isValid() && m_holder.started.secsTo(at) > kStaleMinutes * 60)
            return Result::Stale;
        return Result::Busy;
    };

    // Who and since when, committed so that the others can read it; a held
    // row refuses this at once.
    isc_tr_handle tr = Start(db);
    const QList<Value> who{{workstation.left(100).toUtf8(), true}, {Stamp(started), false}};
    bool ok = false;
    try {
        ok = Run(db, &tr,
                 "UPDATE OR INSERT INTO DOWNLOAD_LOCK (ID, HOLDER, STARTED, ATT) "
                 "VALUES (1, ?, ?, CURRENT_CONNECTION) MATCHING (ID)",
                 who);
    } catch (...) {
        Rollback(tr);
        throw;
    }
    if (!ok) {
        Rollback(tr);
        return busy();
    }
    Commit(tr);

    // Then the row is held, as long as it is still ours: a workstation that
    // wrote itself in between has it.
    isc_tr_handle held = Start(db);
    try {
        ok = Run(db, &held, "UPDATE DOWNLOAD_LOCK SET ATT = ATT WHERE ID = 1 AND ATT = CURRENT_CONNECTION", {});
    } catch (...) {
        Rollback(held);
        throw;
    }
    if (ok) {
        QSqlQuery q(m_db);
        Exec(q, QStringLiteral("select count(*) from DOWNLOAD_LOCK where ID=1 and ATT=CURRENT_CONNECTION"));
        ok = q.next() && q.value(0).toInt() == 1;
    }
    if (!ok) {
        Rollback(held);
        return busy();
    }
    m_tr = unsigned(held);
    m_holder = Holder{workstation, started, 0};
    return Result::Taken;
}

DownloadLock::Result DownloadLock::TakeOver(const QString &workstation, const QDateTime &started)
{
    if (Held())
        return Result::Taken;
    if (m_holder.attachment > 0) {
        // Ending the attachment rolls its transaction back, which frees the
        // row; the server does that shortly after.
        QSqlQuery q(m_db);
        Exec(q, QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ? and "
                               "MON$ATTACHMENT_ID <> CURRENT_CONNECTION"),
             {m_holder.attachment});
    }
    Result r = Result::Busy;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The holder is not stale for this workstation any longer: the
        // question has been answered.
        r = Take(workstation, started, m_holder.started.isValid() ? m_holder.started : QDateTime());
        if (r == Result::Taken)
            return r;
        QThread::msleep(250);
    }
    return Result::Busy;
}

void DownloadLock::Release()
{
    if (!Held())
        return;
    isc_tr_handle tr = isc_tr_handle(m_tr);
    m_tr = 0;
    if (!m_db.isOpen()) {
        return;
    }
    isc_db_handle handle = Handle(m_db);
    isc_db_handle *db = &handle;
    try {
        Run(db, &tr, "UPDATE DOWNLOAD_LOCK SET HOLDER = NULL, STARTED = NULL, ATT = NULL WHERE ID = 1", {});
        Commit(tr);
    } catch (...) {
        Rollback(tr);
        throw;
    }
}

} // namespace adfeed
