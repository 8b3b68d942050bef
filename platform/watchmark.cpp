#include "platform/watchmark.h"

#include "platform/fbvalues.h"

#include <cstring>

namespace dbwatch {

bool operator==(const Mark &a, const Mark &b)
{
    return a.id == b.id && a.started.timestamp_date == b.started.timestamp_date
        && a.started.timestamp_time == b.started.timestamp_time && a.process == b.process && a.address == b.address
        && a.created.timestamp_date == b.created.timestamp_date && a.created.timestamp_time == b.created.timestamp_time;
}

namespace mark {

namespace {

// The longest address the server keeps (MON$REMOTE_ADDRESS is 255 long).
constexpr int kAddressLength = 255;

// A variable of a descriptor pointing at data (with a null indicator at ind
// when given).
void Point(XSQLVAR &v, short type, short length, void *data, short *ind = nullptr)
{
    v.sqltype = short(type | (ind ? 1 : 0));
    v.sqlsubtype = 0;
    v.sqlscale = 0;
    v.sqllen = length;
    v.sqldata = static_cast<ISC_SCHAR *>(data);
    v.sqlind = ind;
}

// The attachment's own row with the database's, and the delete that names
// every part of a mark; an address the server does not know is read and
// compared as empty.
const char kLearn[] =
    "select a.MON$ATTACHMENT_ID, a.MON$TIMESTAMP, a.MON$REMOTE_PID, coalesce(a.MON$REMOTE_ADDRESS, ''), "
    "d.MON$CREATION_DATE from MON$ATTACHMENTS a cross join MON$DATABASE d "
    "where a.MON$ATTACHMENT_ID = CURRENT_CONNECTION";

const char kEnd[] =
    "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ? and MON$TIMESTAMP = ? and MON$REMOTE_PID = ? "
    "and coalesce(MON$REMOTE_ADDRESS, '') = ? "
    "and exists (select 1 from MON$DATABASE where MON$CREATION_DATE = ?) "
    "and MON$ATTACHMENT_ID <> CURRENT_CONNECTION";

} // namespace

bool Learn(isc_db_handle *db, isc_tr_handle *tr, Mark *mark)
{
    ISC_STATUS_ARRAY status;
    ISC_INT64 id = 0, process = 0;
    ISC_TIMESTAMP started{}, created{};
    struct {
        short length;
        char text[kAddressLength];
    } address{};
    short nulls[5] = {};
    fbvalues::Sqlda out(5);
    out.p->sqld = 5;
    Point(out.p->sqlvar[0], SQL_INT64, sizeof id, &id, &nulls[0]);
    Point(out.p->sqlvar[1], SQL_TIMESTAMP, sizeof started, &started, &nulls[1]);
    Point(out.p->sqlvar[2], SQL_INT64, sizeof process, &process, &nulls[2]);
    Point(out.p->sqlvar[3], SQL_VARYING, kAddressLength, &address, &nulls[3]);
    Point(out.p->sqlvar[4], SQL_TIMESTAMP, sizeof created, &created, &nulls[4]);
    if (isc_dsql_exec_immed2(status, db, tr, 0, kLearn, 3, nullptr, out.p))
        return false;
    // A row of its own is always there; a part the server does not know
    // (a process number not given) leaves the mark unknown.
    for (const short n : nulls)
        if (n < 0)
            return false;
    if (id <= 0 || address.length < 0 || address.length > kAddressLength)
        return false;
    mark->id = id;
    mark->started = started;
    mark->process = process;
    mark->address = QByteArray(address.text, address.length);
    mark->created = created;
    return true;
}

bool End(isc_db_handle db, const std::vector<Mark> &marks, ISC_STATUS *status)
{
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_nowait};
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, &db, short(sizeof tpb), tpb))
        return false;
    ISC_INT64 id = 0, process = 0;
    ISC_TIMESTAMP started{}, created{};
    QByteArray address;
    fbvalues::Sqlda in(5);
    in.p->sqld = 5;
    for (const Mark &m : marks) {
        id = m.id;
        started = m.started;
        process = m.process;
        address = m.address.left(kAddressLength);
        created = m.created;
        Point(in.p->sqlvar[0], SQL_INT64, sizeof id, &id);
        Point(in.p->sqlvar[1], SQL_TIMESTAMP, sizeof started, &started);
        Point(in.p->sqlvar[2], SQL_INT64, sizeof process, &process);
        Point(in.p->sqlvar[3], SQL_TEXT, short(address.size()), address.data());
        Point(in.p->sqlvar[4], SQL_TIMESTAMP, sizeof created, &created);
        if (isc_dsql_execute_immediate(status, &db, &tr, 0, kEnd, 3, in.p)) {
            ISC_STATUS_ARRAY ignored;
            isc_rollback_transaction(ignored, &tr);
            return false;
        }
    }
    return isc_commit_transaction(status, &tr) == 0;
}

} // namespace mark
} // namespace dbwatch
