#include "platform/ibreader.h"

#include "platform/fbstatus.h"

#include "platform/cp1251.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QStringDecoder>
#include <QTimeZone>

#include <ibase.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ctime>
#include <memory>
#include <vector>

namespace ibreader {
namespace {

constexpr short kCharsetUtf8 = 4;
constexpr int kJulianOffset = 2400001;   // Firebird's day 0 is 17.11.1858

QString statusText(const ISC_STATUS *status)
{
    return FirebirdStatusText(status, QStringLiteral("Ошибка базы данных"));
}

struct Sqlda {
    XSQLDA *p = nullptr;
    explicit Sqlda(int n)
    {
        n = n < 1 ? 1 : n;
        p = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        p->version = SQLDA_VERSION1;
        p->sqln = short(n);
    }
    ~Sqlda() { std::free(p); }
    Sqlda(const Sqlda &) = delete;
    Sqlda &operator=(const Sqlda &) = delete;
    void resize(int n)
    {
        std::free(p);
        p = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        p->version = SQLDA_VERSION1;
        p->sqln = short(n);
    }
};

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
    [[noreturn]] void fail() { throw DbError(statusText(status)); }
};

bool supportedOutput(const XSQLVAR &v)
{
    switch (v.sqltype & ~1) {
    case SQL_VARYING:
    case SQL_TEXT:
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_BOOLEAN:
        return true;
    default:
        return false;
    }
}

int bufferSize(const XSQLVAR &v)
{
    switch (v.sqltype & ~1) {
    case SQL_VARYING: return v.sqllen + 2;
    case SQL_TEXT: return v.sqllen;
    case SQL_SHORT: return sizeof(short);
    case SQL_LONG: return sizeof(ISC_LONG);
    case SQL_INT64: return sizeof(ISC_INT64);
    case SQL_FLOAT: return sizeof(float);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return sizeof(double);
    case SQL_TIMESTAMP: return sizeof(ISC_TIMESTAMP);
    case SQL_TYPE_DATE: return sizeof(ISC_DATE);
    case SQL_TYPE_TIME: return sizeof(ISC_TIME);
    case SQL_BOOLEAN: return 1;
    default: return v.sqllen > 0 ? v.sqllen : 8;
    }
}

QString text(const char *data, int size, short subtype)
{
    if ((subtype & 0xFF) == kCharsetUtf8)
        return QString::fromUtf8(data, size);
    return cp1251::decode(QByteArray::fromRawData(data, size));
}

// Short texts repeat down a column (districts, streets, types, currencies):
// each distinct one is kept once and shared by the rows that hold it.
class ShortTexts {
public:
    QString get(const char *data, int size, short subtype)
    {
        if (size > kLongest)
            return text(data, size, subtype);
        const QByteArrayView bytes(data, size);
        const size_t h = qHash(bytes);
        auto it = m_seen.constFind(h);
        if (it != m_seen.constEnd() && it->bytes == bytes)
            return it->value;
        QString v = text(data, size, subtype);
        if (m_seen.size() < kMaxKept && it == m_seen.constEnd())
            m_seen.insert(h, Entry{QByteArray(data, size), v});
        return v;
    }

private:
    static constexpr int kLongest = 48;
    static constexpr int kMaxKept = 4096;
    struct Entry {
        QByteArray bytes;
        QString value;
    };
    QHash<size_t, Entry> m_seen;
};

QVariant scaled(qint64 v, short scale, bool wide)
{
    if (scale >= 0)
        return wide ? QVariant(qlonglong(v)) : QVariant(int(v));
    return double(v) / std::pow(10.0, -scale);
}

// Local date-times cost a look-up of the time zone each. Without TZ in the
// environment the C library reads the zone file's status again on every
// look-up; naming the system's zone file in TZ (the same zone) lets it keep
// what it read. Done once, before the first local date-time is made.
void keepTimeZoneRead()
{
    static const bool done = [] {
        if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(QStringLiteral("/etc/localtime"))) {
            qputenv("TZ", ":/etc/localtime");
            tzset();
        }
        return true;
    }();
    (void)done;
}

} // namespace

QVariant *Rows::appendRow()
{
    const int cols = int(fields.size());
    const int inBlock = rows & (kBlockRows - 1);
    if (inBlock == 0) {
        blocks.append(QList<QVariant>());
        blocks.last().resize(qsizetype(kBlockRows) * cols);
    }
    ++rows;
    return blocks.last().data() + qsizetype(inBlock) * cols;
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
    std::vector<std::unique_ptr<char[]>> bufs;
    std::vector<short> outNull;
    std::vector<ShortTexts> shortTexts;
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

Result Cursor::open(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    close();
    if (db.driverName() != QLatin1String("QIBASE") || !db.isOpen()
        || !db.connectOptions().contains(QStringLiteral("LC_CTYPE=UTF8"), Qt::CaseInsensitive))
        return Result::NotHandled;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || !h.data())
        return Result::NotHandled;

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
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_nowait};
    if (!hs.tr && isc_start_transaction(hs.status, &hs.tr, 1, hs.db, short(sizeof tpb), tpb))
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
            if (!supportedOutput(o.p->sqlvar[i]))
                return Result::NotHandled;
        // Output buffers.
        const int cols = o.p->sqld;
        d->cols = cols;
        d->fields.clear();
        d->bufs.clear();
        d->bufs.resize(cols);
        d->outNull.assign(cols, 0);
        d->shortTexts.assign(cols, ShortTexts());
        for (int i = 0; i < cols; ++i) {
            XSQLVAR &v = o.p->sqlvar[i];
            d->bufs[i].reset(new char[bufferSize(v) + 2]);
            v.sqldata = d->bufs[i].get();
            v.sqlind = &d->outNull[i];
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
    std::vector<QByteArray> texts(nin);
    std::vector<ISC_INT64> ints(nin);
    std::vector<double> doubles(nin);
    std::vector<ISC_TIMESTAMP> stamps(nin);
    std::vector<ISC_TIME> times(nin);
    std::vector<short> inNull(nin, 0);
    for (int i = 0; i < nin; ++i) {
        XSQLVAR &v = in.p->sqlvar[i];
        const QVariant &x = values.at(i);
        v.sqlind = &inNull[i];
        v.sqlscale = 0;
        if (x.isNull()) {
            inNull[i] = -1;
            texts[i] = QByteArray(8, '\0');
            v.sqltype = SQL_TEXT + 1;
            v.sqlsubtype = kCharsetUtf8;
            v.sqllen = 0;
            v.sqldata = texts[i].data();
            continue;
        }
        switch (x.typeId()) {
        case QMetaType::QDateTime: {
            const QDateTime d = x.toDateTime();
            stamps[i].timestamp_date = ISC_DATE(d.date().toJulianDay() - kJulianOffset);
            stamps[i].timestamp_time = ISC_TIME(d.time().msecsSinceStartOfDay()) * 10;
            v.sqltype = SQL_TIMESTAMP + 1;
            v.sqllen = sizeof(ISC_TIMESTAMP);
            v.sqldata = reinterpret_cast<char *>(&stamps[i]);
            break;
        }
        case QMetaType::QDate:
            stamps[i].timestamp_date = ISC_DATE(x.toDate().toJulianDay() - kJulianOffset);
            stamps[i].timestamp_time = 0;
            v.sqltype = SQL_TIMESTAMP + 1;
            v.sqllen = sizeof(ISC_TIMESTAMP);
            v.sqldata = reinterpret_cast<char *>(&stamps[i]);
            break;
        case QMetaType::QTime:
            times[i] = ISC_TIME(x.toTime().msecsSinceStartOfDay()) * 10;
            v.sqltype = SQL_TYPE_TIME + 1;
            v.sqllen = sizeof(ISC_TIME);
            v.sqldata = reinterpret_cast<char *>(&times[i]);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            ints[i] = x.toLongLong();
            v.sqltype = SQL_INT64 + 1;
            v.sqllen = sizeof(ISC_INT64);
            v.sqldata = reinterpret_cast<char *>(&ints[i]);
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            doubles[i] = x.toDouble();
            v.sqltype = SQL_DOUBLE + 1;
            v.sqllen = sizeof(double);
            v.sqldata = reinterpret_cast<char *>(&doubles[i]);
            break;
        default:
            // Text as the database can store it (WIN1251), sent as UTF-8.
            texts[i] = cp1251::fit(x.toString()).toUtf8();
            v.sqltype = SQL_TEXT + 1;
            v.sqlsubtype = kCharsetUtf8;
            v.sqllen = short(qMin<qsizetype>(texts[i].size(), 32765));
            v.sqldata = texts[i].data();
            break;
        }
    }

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
    keepTimeZoneRead();
    Handles &hs = d->hs;
    Sqlda &o = *d->o;
    const int cols = d->cols;
    std::vector<short> &outNull = d->outNull;
    std::vector<ShortTexts> &shortTexts = d->shortTexts;
    int n = 0;
    ISC_STATUS fetched = 0;
    while (n < maxRows && (fetched = isc_dsql_fetch(hs.status, &hs.stmt, 1, o.p)) == 0) {
        ++n;
        QVariant *row = out.appendRow();
        for (int i = 0; i < cols; ++i) {
            const XSQLVAR &v = o.p->sqlvar[i];
            if ((v.sqltype & 1) && outNull[i] < 0)
                continue;   // stays null
            const char *d = v.sqldata;
            switch (v.sqltype & ~1) {
            case SQL_VARYING: {
                short len;
                std::memcpy(&len, d, sizeof len);
                row[i] = shortTexts[i].get(d + 2, len, v.sqlsubtype);
                break;
            }
            case SQL_TEXT:
                row[i] = shortTexts[i].get(d, v.sqllen, v.sqlsubtype);
                break;
            case SQL_SHORT: {
                short x;
                std::memcpy(&x, d, sizeof x);
                row[i] = scaled(x, v.sqlscale, false);
                break;
            }
            case SQL_LONG: {
                ISC_LONG x;
                std::memcpy(&x, d, sizeof x);
                row[i] = scaled(x, v.sqlscale, false);
                break;
            }
            case SQL_INT64: {
                ISC_INT64 x;
                std::memcpy(&x, d, sizeof x);
                row[i] = scaled(x, v.sqlscale, true);
                break;
            }
            case SQL_FLOAT: {
                float x;
                std::memcpy(&x, d, sizeof x);
                row[i] = double(x);
                break;
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double x;
                std::memcpy(&x, d, sizeof x);
                row[i] = x;
                break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP t;
                std::memcpy(&t, d, sizeof t);
                const QDate date = QDate::fromJulianDay(qint64(t.timestamp_date) + kJulianOffset);
                const QTime time = QTime::fromMSecsSinceStartOfDay(int(t.timestamp_time / 10));
                row[i] = QDateTime(date, time);
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE t;
                std::memcpy(&t, d, sizeof t);
                row[i] = QDate::fromJulianDay(qint64(t) + kJulianOffset);
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME t;
                std::memcpy(&t, d, sizeof t);
                row[i] = QTime::fromMSecsSinceStartOfDay(int(t / 10));
                break;
            }
            case SQL_BOOLEAN:
                row[i] = bool(*d);
                break;
            default:
                break;
            }
        }
    }
    if (n < maxRows) {
        // The end, or an error: either way the statement is done.
        if (fetched != 100) {
            const QString error = statusText(hs.status);
            close();
            throw DbError(error);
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
    out = Rows();
    Cursor c;
    if (c.open(db, sql, values) == Result::NotHandled)
        return Result::NotHandled;
    out.fields = c.fields();
    c.fetch(std::numeric_limits<int>::max(), out);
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
