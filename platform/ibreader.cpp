#include "platform/ibreader.h"

#include "platform/fbstatus.h"
#include "platform/fbtransaction.h"
#include "platform/fbvalues.h"

#include "platform/cp1251.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimeZone>

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ctime>
#include <memory>
#include <vector>

namespace ibreader {
namespace {

using fbvalues::Sqlda;

// The statement and its transaction, released on every way out.
struct Handles {
    ISC_STATUS_ARRAY status{};
    isc_db_handle *db = nullptr;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    ~Handles()
    {
        ISC_STATUS_ARRAY s;
        if (stmt)
            isc_dsql_free_statement(s, &stmt, DSQL_drop);
        if (tr)
            isc_rollback_transaction(s, &tr);
    }
    [[noreturn]] void fail() { throw FirebirdStatusError(status); }
};

} // namespace

QVariant *Rows::appendRow()
{
    const int cols = int(fields.size());
    const int inBlock = rows & (kBlockRows - 1);
    if (inBlock == 0) {
        // The first block grows with its rows: most reads (a count, the
        // calls of a number, a search by a number) give a few rows, and
        // room for a whole block would cost more to make and give back
        // than reading them. Later blocks follow a long list: whole at once.
        blocks.append(QList<QVariant>());
        blocks.last().resize(qsizetype(blocks.size() == 1 ? kFirstRoom : kBlockRows) * cols);
    } else if (qsizetype(inBlock + 1) * cols > blocks.last().size()) {
        blocks.last().resize(qsizetype(std::min(kBlockRows, inBlock * 2)) * cols);
    }
    ++rows;
    return blocks.last().data() + qsizetype(inBlock) * cols;
}

void Rows::dropLastRow()
{
    if (rows == 0)
        return;
    --rows;
    const int cols = int(fields.size());
    const int inBlock = rows & (kBlockRows - 1);
    QVariant *row = blocks.last().data() + qsizetype(inBlock) * cols;
    for (int c = 0; c < cols; ++c)
        row[c] = QVariant();
    if (inBlock == 0)
        blocks.removeLast();
}

namespace {
// What a long read held is freed from this many values (or kept texts) on.
constexpr qsizetype kFreedAside = 20000;
} // namespace

void Release(Rows &rows)
{
    const QStringList fields = rows.fields;
    if (qsizetype(rows.rows) * fields.size() >= kFreedAside) {
        auto *held = new Rows(std::move(rows));
        QThreadPool::globalInstance()->start([held] { delete held; });
    }
    rows = Rows();
    rows.fields = fields;
}

void Rows::finish()
{
    const int inBlock = rows & (kBlockRows - 1);
    if (!blocks.isEmpty() && inBlock != 0) {
        blocks.last().resize(qsizetype(inBlock) * fields.size());
        blocks.last().squeeze();
    }
}

// --- Cursor ---------------------------------------------------------------------

struct Cursor::Impl {
    Handles hs;
    isc_db_handle dbHandle = 0;
    QString connection;
    std::unique_ptr<Sqlda> o;
    fbvalues::Outputs outputs;
    std::vector<fbvalues::ShortTexts> shortTexts;
    QStringList fields;
    int cols = 0;
    bool open = false;
    bool atEnd = true;

    // A kept statement: prepared once, run again while its text and
    // attachment stay the same.
    bool keep = false;
    QByteArray preparedSql;
    isc_db_handle preparedDb = 0;

    // Ends the run: the statement is dropped and the transaction commits; a
    // kept statement only has its cursor closed, and its read-only read
    // committed transaction stays for the next run (each run still sees what
    // is committed by then).
    void release()
    {
        ISC_STATUS_ARRAY s;
        const bool kept = keep && !preparedSql.isEmpty() && hs.stmt;
        if (kept) {
            isc_dsql_free_statement(s, &hs.stmt, DSQL_close);   // an error only says it was closed
        } else {
            drop();
            endTransaction();
        }
        open = false;
        atEnd = true;
    }
    void endTransaction()
    {
        ISC_STATUS_ARRAY s;
        if (hs.tr)
            if (isc_commit_transaction(s, &hs.tr))
                isc_rollback_transaction(s, &hs.tr);
        hs.tr = 0;
    }
    void drop()
    {
        ISC_STATUS_ARRAY s;
        if (hs.stmt)
            isc_dsql_free_statement(s, &hs.stmt, DSQL_drop);
        hs.stmt = 0;
        preparedSql.clear();
        preparedDb = 0;
    }
};

namespace {
// Cursors with a transaction still running, so that a connection can end
// them before it detaches (the server refuses to detach with one running).
QMutex g_cursorsLock;
QList<Cursor *> &openCursors()
{
    static QList<Cursor *> list;
    return list;
}
} // namespace

Cursor::Cursor() : d(new Impl) {}

Cursor::~Cursor()
{
    end();
    // The texts a long read kept (thousands a column) go the way of its rows.
    qsizetype kept = 0;
    for (const fbvalues::ShortTexts &t : d->shortTexts)
        kept += t.size();
    if (kept * 4 >= kFreedAside) {
        auto *texts = new std::vector<fbvalues::ShortTexts>(std::move(d->shortTexts));
        QThreadPool::globalInstance()->start([texts] { delete texts; });
    }
    delete d;
}

void Cursor::setKeepPrepared(bool keep)
{
    d->keep = keep;
    if (!keep && !d->open)
        d->drop();
}

bool Cursor::isOpen() const { return d->open; }
bool Cursor::atEnd() const { return d->atEnd; }
QStringList Cursor::fields() const { return d->fields; }

void Cursor::close()
{
    if (!d->open)
        return;
    d->release();
    if (d->hs.tr)
        return;   // a kept statement's transaction: still listed, for CloseCursors
    QMutexLocker lock(&g_cursorsLock);
    openCursors().removeAll(this);
}

void Cursor::end()
{
    if (d->open)
        d->release();
    d->drop();
    d->endTransaction();
    QMutexLocker lock(&g_cursorsLock);
    openCursors().removeAll(this);
}

namespace {
std::function<void(const QSqlDatabase &db)> &readGate();
} // namespace

Result Cursor::open(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    close();
    if (db.driverName() != QLatin1String("QIBASE") || !db.isOpen()
        || !db.connectOptions().contains(QStringLiteral("LC_CTYPE=UTF8"), Qt::CaseInsensitive))
        return Result::NotHandled;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || !h.data())
        return Result::NotHandled;
    if (readGate())
        readGate()(db);

    Handles &hs = d->hs;
    struct Guard {   // releases the handles when this function leaves early
        Impl *d;
        bool keep = false;
        ~Guard()
        {
            if (!keep) {
                d->release();
                d->drop();
                d->endTransaction();
            }
        }
    } guard{d};
    const isc_db_handle current = *static_cast<const isc_db_handle *>(h.data());
    const QByteArray text8 = sql.toUtf8();
    const bool reuse = d->keep && hs.stmt && d->preparedDb == current && d->preparedSql == text8;
    if (!reuse) {
        d->drop();
        d->endTransaction();
    }
    d->dbHandle = current;
    d->connection = db.connectionName();
    hs.db = &d->dbHandle;
    // Read-only read committed: the server does not hold old record versions
    // for it, so a list may keep it while the user reads.
    static const QByteArray tpb = fbtx::ReadOnlyParameters();
    if (!hs.tr && isc_start_transaction(hs.status, &hs.tr, 1, hs.db, short(tpb.size()), tpb.constData()))
        hs.fail();
    if (!reuse) {
        if (isc_dsql_allocate_statement(hs.status, hs.db, &hs.stmt))
            hs.fail();
        d->o = std::make_unique<Sqlda>(40);
        Sqlda &o = *d->o;
        if (isc_dsql_prepare(hs.status, &hs.tr, &hs.stmt, 0, text8.constData(), 3, o.p))
            hs.fail();
        if (o.p->sqld > o.p->sqln) {
            o.resize(o.p->sqld);
            if (isc_dsql_describe(hs.status, &hs.stmt, 1, o.p))
                hs.fail();
        }
        for (int i = 0; i < o.p->sqld; ++i)
            if (!fbvalues::SupportedOutput(o.p->sqlvar[i]))
                return Result::NotHandled;
        // Output buffers.
        const int cols = o.p->sqld;
        d->cols = cols;
        d->fields.clear();
        d->outputs.setUp(o.p);
        d->shortTexts.assign(cols, fbvalues::ShortTexts());
        for (int i = 0; i < cols; ++i) {
            const XSQLVAR &v = o.p->sqlvar[i];
            d->fields << ColumnName(v.aliasname, v.aliasname_length);
        }
        if (d->keep) {
            d->preparedSql = text8;
            d->preparedDb = current;
        }
    }

    // Parameters.
    Sqlda in(int(values.size()));
    if (isc_dsql_describe_bind(hs.status, &hs.stmt, 1, in.p))
        hs.fail();
    if (in.p->sqld != values.size())
        throw DbError(QStringLiteral("Число параметров запроса (%1) не совпадает с числом значений (%2)")
                          .arg(in.p->sqld)
                          .arg(values.size()));
    const int nin = in.p->sqld;
    fbvalues::Params params;
    params.bind(in.p, values);

    if (isc_dsql_execute(hs.status, &hs.tr, &hs.stmt, 1, nin ? in.p : nullptr))
        hs.fail();
    guard.keep = true;
    d->open = true;
    d->atEnd = false;
    QMutexLocker lock(&g_cursorsLock);
    if (!openCursors().contains(this))
        openCursors().append(this);
    return Result::Done;
}

int Cursor::fetch(int maxRows, Rows &out)
{
    if (!d->open)
        return 0;
    if (out.fields.isEmpty())
        out.fields = d->fields;
    Handles &hs = d->hs;
    Sqlda &o = *d->o;
    const int cols = d->cols;
    std::vector<fbvalues::ShortTexts> &shortTexts = d->shortTexts;
    int n = 0;
    ISC_STATUS fetched = 0;
    while (n < maxRows && (fetched = isc_dsql_fetch(hs.status, &hs.stmt, 1, o.p)) == 0) {
        ++n;
        QVariant *row = out.appendRow();
        for (int i = 0; i < cols; ++i) {
            const XSQLVAR &v = o.p->sqlvar[i];
            if ((v.sqltype & 1) && *v.sqlind < 0)
                continue;   // stays null
            row[i] = fbvalues::Read(v, &shortTexts[i]);
        }
    }
    if (n < maxRows) {
        // The end, or an error: either way the statement is done.
        if (fetched != 100) {
            const DbError error = FirebirdStatusError(hs.status);
            close();
            throw error;
        }
        d->atEnd = true;
        close();
    }
    return n;
}

void CloseCursors(const QSqlDatabase &db)
{
    QList<Cursor *> mine;
    {
        QMutexLocker lock(&g_cursorsLock);
        for (Cursor *c : openCursors())
            if (c->d->connection == db.connectionName())
                mine << c;
    }
    for (Cursor *c : mine)
        c->end();
}

Result ReadAll(const QSqlDatabase &db, const QString &sql, const QVariantList &values, Rows &out)
{
    Cursor c;
    return ReadAll(c, db, sql, values, out);
}

Result ReadAll(Cursor &c, const QSqlDatabase &db, const QString &sql, const QVariantList &values, Rows &out)
{
    out = Rows();
    if (c.open(db, sql, values) == Result::NotHandled)
        return Result::NotHandled;
    out.fields = c.fields();
    c.fetch(std::numeric_limits<int>::max(), out);
    out.finish();
    return Result::Done;
}

Result ReadKept(const QSqlDatabase &db, const QString &sql, const QVariantList &values, Rows &out)
{
    // Never destroyed: a connection ends its cursors before it closes
    // (CloseCursors), and the program's exit needs nothing more of them.
    static auto *kept = new QHash<QString, Cursor *>;
    Cursor *&c = (*kept)[sql];
    if (!c) {
        c = new Cursor;
        c->setKeepPrepared(true);
    }
    out = Rows();
    if (c->open(db, sql, values) == Result::NotHandled)
        return Result::NotHandled;
    out.fields = c->fields();
    c->fetch(std::numeric_limits<int>::max(), out);
    c->close();
    out.finish();
    return Result::Done;
}

namespace {
std::function<bool(const QSqlDatabase &)> &pendingCheck()
{
    static std::function<bool(const QSqlDatabase &)> f;
    return f;
}
} // namespace

namespace {
// bytes as UTF-8; when they end inside a character (a name cut to the
// descriptor's length), without it. Null when they are not UTF-8.
QString utf8Name(const QByteArray &bytes)
{
    for (int chop = 0; chop <= 3 && chop < bytes.size(); ++chop) {
        QStringDecoder dec(QStringDecoder::Utf8);
        const QString s = dec.decode(bytes.left(bytes.size() - chop));
        if (!dec.hasError())
            return s.trimmed().toUpper();
        if (bytes.size() < 30)
            break;   // not a cut name
    }
    return {};
}
} // namespace

QString ColumnName(const QString &driverName)
{
    for (const QChar c : driverName)
        if (c.unicode() > 0xFF)
            return driverName.trimmed().toUpper();   // decoded already
    const QString s = utf8Name(driverName.toLatin1());
    return s.isNull() ? driverName.trimmed().toUpper() : s;
}

namespace {
std::function<void(const QSqlDatabase &db)> &readGate()
{
    static std::function<void(const QSqlDatabase &db)> gate;
    return gate;
}
} // namespace

void SetReadGate(std::function<void(const QSqlDatabase &db)> gate)
{
    readGate() = std::move(gate);
}

void SetPendingWritesCheck(std::function<bool(const QSqlDatabase &db)> check)
{
    pendingCheck() = std::move(check);
}

bool PendingWrites(const QSqlDatabase &db)
{
    return pendingCheck() && pendingCheck()(db);
}

QString ColumnName(const char *bytes, int size)
{
    // The names come in the connection's character set (UTF-8), cut to the
    // descriptor's 31 bytes, which can split the last character: it is
    // dropped rather than shown as a replacement mark.
    const QByteArray raw(bytes, size);
    const QString s = utf8Name(raw);
    return s.isNull() ? QString::fromLatin1(raw).trimmed().toUpper() : s;
}

} // namespace ibreader
