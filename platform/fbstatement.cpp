/*
 * Runs SQL on the attachment of an open Qt connection by calling the Firebird client library
 * directly. Statement::prepare starts the transaction if needed, describes columns and parameters
 * and sets up the row buffers; execute binds the values, and next moves through the rows that
 * value and blob read. A transaction lists the statements that still have rows to give, and each
 * of them points back to it, so commit and rollback can close them first. The prepared handle
 * outlives a transaction, an open cursor does not.
 */
#include "platform/fbstatement.h"

#include "platform/fbstatus.h"
#include "platform/fbtransaction.h"
#include "platform/fbvalues.h"

#include <QList>

#include <cstring>
#include <QSqlDriver>

#include <ibase.h>

namespace fbsql {

namespace {
// The status must still be that of the failed call, so clean-up calls made before this use a
// status array of their own.
[[noreturn]] void fail(const ISC_STATUS *status)
{
    throw FirebirdStatusError(status);
}
} // namespace

// tr is set only while the statement stands in that transaction's cursors list; closeCursor undoes
// both together.
struct Statement::Impl {
    isc_db_handle db = 0;
    isc_stmt_handle stmt = 0;
    int type = 0;   // isc_info_sql_stmt_*
    fbvalues::Sqlda in{1};
    fbvalues::Sqlda out{1};
    fbvalues::Params params;
    fbvalues::Outputs outputs;
    bool cursor = false;     // a select's rows are being read
    bool singleton = false;  // the one row of an executed procedure waits in out
    // True while out holds a row that value and blob may read.
    bool haveRow = false;
    std::vector<bool> blobIn;   // which inputs are blobs
    struct Transaction::Impl *tr = nullptr;

    void closeCursor();
};

struct Transaction::Impl {
    QSqlDatabase connection;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    QList<Statement::Impl *> cursors;   // statements with rows still to read

    // Reads the handle from the driver anew at each start, so a connection reopened since then
    // gives its new one. The returned address is that of the member db, which lives as long as
    // this object.
    isc_db_handle *attachment()
    {
        db = 0;
        if (connection.isOpen() && connection.driverName() == QLatin1String("QIBASE")) {
            const QVariant h = connection.driver()->handle();
            if (h.isValid() && h.data())
                db = *static_cast<const isc_db_handle *>(h.data());
        }
        if (!db)
            throw DbError(QStringLiteral("Нет соединения с базой данных"));
        return &db;
    }
    void closeCursors()
    {
        // The list is emptied before the walk, because closeCursor removes its statement from
        // cursors and would otherwise change the list under the loop.
        const QList<Statement::Impl *> open = std::exchange(cursors, {});
        for (Statement::Impl *s : open)
            s->closeCursor();
    }
};

// Works in any state: only an opened select has a cursor to close in the client library, while a
// procedure's waiting row is just forgotten. The statement stays prepared.
void Statement::Impl::closeCursor()
{
    if (cursor) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &stmt, DSQL_close);
        cursor = false;
    }
    singleton = false;
    haveRow = false;
    if (tr) {
        tr->cursors.removeAll(this);
        tr = nullptr;
    }
}

// --- Transaction -------------------------------------------------------------------

Transaction::Transaction(const QSqlDatabase &db) : d(std::make_unique<Impl>())
{
    d->connection = db;
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::active() const { return d->tr != 0; }

bool Transaction::connected() const { return d->connection.isOpen(); }

void Transaction::start(const QByteArray &parameters)
{
    // With a transaction already active the call does nothing, and the parameters given are not
    // looked at.
    if (d->tr)
        return;
    isc_db_handle *db = d->attachment();
    const QByteArray tpb = parameters.isEmpty() ? fbtx::DefaultParameters() : parameters;
    ISC_STATUS_ARRAY status;
    if (isc_start_transaction(status, &d->tr, 1, db, short(tpb.size()), tpb.constData())) {
        d->tr = 0;
        fail(status);
    }
}

void Transaction::commit()
{
    if (!d->tr)
        return;
    d->closeCursors();
    ISC_STATUS_ARRAY status;
    if (isc_commit_transaction(status, &d->tr)) {
        // The error is made before the rollback, since its message speaks of the call that failed
        // just now on this thread.
        const DbError why = FirebirdStatusError(status);
        rollback();
        throw why;
    }
    d->tr = 0;
}

void Transaction::rollback()
{
    if (!d->tr)
        return;
    d->closeCursors();
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &d->tr);
    d->tr = 0;   // a lost connection leaves nothing to roll back
}

// --- Statement ---------------------------------------------------------------------

Statement::Statement() : d(std::make_unique<Impl>()) {}

Statement::~Statement()
{
    // Also takes the statement off its transaction's list, which would otherwise keep a pointer to
    // a destroyed object.
    free();
}

bool Statement::prepared() const { return d->stmt != 0; }

int Statement::columns() const { return d->stmt ? d->out.p->sqld : 0; }

void Statement::free()
{
    d->closeCursor();
    if (d->stmt) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &d->stmt, DSQL_drop);
        d->stmt = 0;
    }
}

void Statement::prepare(Transaction &tr, const QString &sql)
{
    free();
    // The start also fills tr.d->db, which the next line copies.
    tr.start();
    d->db = tr.d->db;
    ISC_STATUS_ARRAY status;
    if (isc_dsql_allocate_statement(status, &d->db, &d->stmt))
        fail(status);
    const QByteArray text = sql.toUtf8();
    // Up to 20 columns are described by the prepare itself. With 25, sqld comes back as 25 against
    // an sqln of 20, and the array is enlarged and described again below.
    d->out.resize(20);
    // Length 0 means the text ends at its null byte; 3 is the SQL dialect.
    if (isc_dsql_prepare(status, &tr.d->tr, &d->stmt, 0, text.constData(), 3, d->out.p)) {
        ISC_STATUS_ARRAY s;
        isc_dsql_free_statement(s, &d->stmt, DSQL_drop);
        d->stmt = 0;
        fail(status);
    }
    auto failFreeing = [this](const ISC_STATUS *st) {
        const DbError why = FirebirdStatusError(st);
        free();
        throw why;
    };
    if (d->out.p->sqld > d->out.p->sqln) {
        d->out.resize(d->out.p->sqld);
        if (isc_dsql_describe(status, &d->stmt, 1, d->out.p))
            failFreeing(status);
    }
    // Blob columns pass although SupportedOutput does not list them: their content is read by
    // blob(), not value(). Masking with ~1 drops the bit that marks a column as nullable.
    for (int i = 0; i < d->out.p->sqld; ++i)
        if (!fbvalues::SupportedOutput(d->out.p->sqlvar[i]) && (d->out.p->sqlvar[i].sqltype & ~1) != SQL_BLOB) {
            free();
            throw DbError(QStringLiteral("Столбец %1 запроса не читается").arg(i + 1));
        }
    // Has to follow the last resize of out, which discards the array holding the buffer pointers.
    d->outputs.setUp(d->out.p);
    if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in.p))
        failFreeing(status);
    if (d->in.p->sqld > d->in.p->sqln) {
        d->in.resize(d->in.p->sqld);
        if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in.p))
            failFreeing(status);
    }
    // Noted now because bind overwrites sqltype in this same array with the types of the values
    // sent.
    d->blobIn.assign(size_t(d->in.p->sqld), false);
    for (int i = 0; i < d->in.p->sqld; ++i)
        d->blobIn[size_t(i)] = (d->in.p->sqlvar[i].sqltype & ~1) == SQL_BLOB;
    // What kind of statement: a select's rows are fetched, a procedure's
    // one row comes with its execution.
    static const char item[] = {isc_info_sql_stmt_type};
    char buffer[16] = {};
    if (isc_dsql_sql_info(status, &d->stmt, sizeof item, item, sizeof buffer, buffer))
        failFreeing(status);
    d->type = 0;
    // The answer is the item byte, a two-byte length with the low byte first, then the value:
    // length 04 00 and value 01 00 00 00 give type 1.
    if (buffer[0] == isc_info_sql_stmt_type) {
        const short len = short(isc_vax_integer(buffer + 1, 2));
        d->type = int(isc_vax_integer(buffer + 3, len));
    }
}

void Statement::execute(Transaction &tr, const QVariantList &values)
{
    if (!d->stmt)
        throw DbError(QStringLiteral("Запрос не подготовлен"));
    d->closeCursor();
    if (values.size() != d->in.p->sqld)
        throw DbError(QStringLiteral("Число параметров запроса (%1) не совпадает с числом значений (%2)")
                          .arg(d->in.p->sqld)
                          .arg(values.size()));
    // After a commit this starts the next transaction, in which the statement runs without a new
    // prepare.
    tr.start();
    // bind asks this for each value that is not null. False leaves the value to be bound by its
    // own type; true means id names a blob already written.
    d->params.bind(d->in.p, values, [&](int i, ISC_QUAD &id) {
        if (!d->blobIn[size_t(i)] || values.at(i).typeId() != QMetaType::QByteArray)
            return false;
        const QByteArray data = values.at(i).toByteArray();
        isc_blob_handle blob = 0;
        ISC_STATUS_ARRAY status;
        if (isc_create_blob2(status, &d->db, &tr.d->tr, &blob, &id, 0, nullptr))
            fail(status);
        // A segment's length is an unsigned short, so 70000 bytes go as 32768, 32768 and 4464.
        for (qsizetype at = 0; at < data.size(); at += 32768) {
            const auto len = static_cast<unsigned short>(qMin<qsizetype>(32768, data.size() - at));
            if (isc_put_segment(status, &blob, len, data.constData() + at)) {
                ISC_STATUS_ARRAY s;
                isc_cancel_blob(s, &blob);
                fail(status);
            }
        }
        if (isc_close_blob(status, &blob))
            fail(status);
        return true;
    });
    XSQLDA *in = d->in.p->sqld ? d->in.p : nullptr;
    ISC_STATUS_ARRAY status;
    const bool select = d->type == isc_info_sql_stmt_select || d->type == isc_info_sql_stmt_select_for_upd;
    if (select) {
        if (isc_dsql_execute(status, &tr.d->tr, &d->stmt, 1, in))
            fail(status);
        d->cursor = true;
    } else {
        XSQLDA *out = d->out.p->sqld ? d->out.p : nullptr;
        if (isc_dsql_execute2(status, &tr.d->tr, &d->stmt, 1, in, out))
            fail(status);
        d->singleton = out != nullptr;
    }
    // Listed only after a successful run, so a failed one leaves nothing to close.
    if (d->cursor || d->singleton) {
        d->tr = tr.d.get();
        tr.d->cursors.append(d.get());
    }
}

bool Statement::next()
{
    // The row came into out with the execution; the following call finds no cursor and ends the
    // reading.
    if (d->singleton) {
        d->singleton = false;
        d->haveRow = true;
        return true;
    }
    if (!d->cursor) {
        d->closeCursor();
        return false;
    }
    ISC_STATUS_ARRAY status;
    const ISC_STATUS fetched = isc_dsql_fetch(status, &d->stmt, 1, d->out.p);
    if (fetched == 0) {
        d->haveRow = true;
        return true;
    }
    // 100 is the end of the rows, any other code an error; the cursor is closed in both cases.
    d->closeCursor();
    if (fetched != 100)
        fail(status);
    return false;
}

QVariant Statement::value(int column) const
{
    if (!d->haveRow || column < 0 || column >= columns())
        return QVariant();
    return fbvalues::Read(d->out.p->sqlvar[column]);
}

QByteArray Statement::blob(int column) const
{
    if (!d->haveRow || column < 0 || column >= columns() || !d->tr)
        return QByteArray();
    const XSQLVAR &v = d->out.p->sqlvar[column];
    if ((v.sqltype & ~1) != SQL_BLOB || ((v.sqltype & 1) && v.sqlind && *v.sqlind < 0))
        return QByteArray();
    ISC_QUAD id;
    // The row buffer holds the blob's id, not its content, which is opened in the transaction the
    // row was read in.
    std::memcpy(&id, v.sqldata, sizeof id);
    isc_blob_handle blob = 0;
    ISC_STATUS_ARRAY status;
    if (isc_open_blob2(status, &d->db, &d->tr->tr, &blob, &id, 0, nullptr))
        fail(status);
    QByteArray data;
    char buffer[32768];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS r = isc_get_segment(status, &blob, &got, sizeof buffer, buffer);
        // isc_segment means the segment was longer than the buffer: this part is kept and the next
        // call brings the rest.
        if (r != 0 && r != isc_segment) {
            if (r == isc_segstr_eof)
                break;
            ISC_STATUS_ARRAY s;
            isc_close_blob(s, &blob);
            fail(status);
        }
        data.append(buffer, got);
    }
    isc_close_blob(status, &blob);
    return data;
}

void Statement::close()
{
    d->closeCursor();
}

} // namespace fbsql
