/*
 * Converts between QVariant values and the descriptors (XSQLDA) and raw buffers the Firebird
 * client library works with. Params::bind stores each input in a vector of its C type and points
 * the descriptor there, so the Params object must live until the statement has been executed.
 * Outputs::setUp gives each column a buffer once, sized by BufferSize; every fetch refills it, and
 * Read decodes it. Blob content does not pass through here, only blob ids.
 */
#include "platform/fbvalues.h"

#include "platform/cp1251.h"

#include <QDateTime>
#include <QFile>

#include <cmath>
#include <cstring>
#include <ctime>

namespace fbvalues {
namespace {

constexpr short kCharsetUtf8 = 4;
// For example, 1.1.2000 is Julian day 2451545 and is stored as 51544.
constexpr int kJulianOffset = 2400001;   // Firebird's day 0 is 17.11.1858

// The low byte of the subtype is the character set, the rest the collation. Anything but UTF-8 is
// decoded as Windows-1251.
QString text(const char *data, int size, short subtype)
{
    if ((subtype & 0xFF) == kCharsetUtf8)
        return QString::fromUtf8(data, size);
    return cp1251::decode(QByteArray::fromRawData(data, size));
}

// A negative scale counts decimal places: 12345 with scale -2 gives 123.45 as a double. Without
// one the number stays whole, and wide keeps all 64 bits.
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

// Old contents are not carried over, so the caller has to describe or prepare into the array
// again. sqln is the room there is, which the client library compares with the columns it finds.
void Sqlda::resize(int n)
{
    n = n < 1 ? 1 : n;
    std::free(p);
    p = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
    p->version = SQLDA_VERSION1;
    p->sqln = short(n);
}

void Params::bind(XSQLDA *in, const QVariantList &values, const std::function<bool(int i, ISC_QUAD &id)> &blob)
{
    const int n = in->sqld;
    // All vectors get their full size before the loop, since the descriptors keep addresses of
    // elements and later growth would move them.
    m_texts.assign(n, QByteArray());
    m_ints.assign(n, 0);
    m_doubles.assign(n, 0);
    m_stamps.assign(n, ISC_TIMESTAMP{});
    m_times.assign(n, 0);
    m_blobs.assign(n, ISC_QUAD{});
    m_null.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR &v = in->sqlvar[i];
        const QVariant &x = values.at(i);
        v.sqlind = &m_null[i];
        // The scale described for a NUMERIC parameter must not stay: with -2 a plain 5 would be
        // taken as 0.05.
        v.sqlscale = 0;
        if (x.isNull()) {
            m_null[i] = -1;
            m_texts[i] = QByteArray(8, '\0');
            // A null goes as empty text whatever the parameter's type, with the indicator at -1.
            // The added 1 in each sqltype tells the client library to look at the indicator.
            v.sqltype = SQL_TEXT + 1;
            v.sqlsubtype = kCharsetUtf8;
            v.sqllen = 0;
            v.sqldata = m_texts[i].data();
            continue;
        }
        // The callback writes the id straight into m_blobs[i], whose address is then bound.
        if (blob && blob(i, m_blobs[i])) {
            v.sqltype = SQL_BLOB + 1;
            v.sqlsubtype = 0;
            v.sqllen = sizeof(ISC_QUAD);
            v.sqldata = reinterpret_cast<char *>(&m_blobs[i]);
            continue;
        }
        if (WholeNumber(x.typeId())) {
            m_ints[i] = x.toLongLong();
            v.sqltype = SQL_INT64 + 1;
            v.sqllen = sizeof(ISC_INT64);
            v.sqldata = reinterpret_cast<char *>(&m_ints[i]);
            continue;
        }
        switch (x.typeId()) {
        case QMetaType::QDateTime: {
            const QDateTime d = x.toDateTime();
            m_stamps[i].timestamp_date = ISC_DATE(d.date().toJulianDay() - kJulianOffset);
            // Firebird counts time in tenths of a millisecond: 12:00 is 43200000 ms, stored as
            // 432000000.
            m_stamps[i].timestamp_time = ISC_TIME(d.time().msecsSinceStartOfDay()) * 10;
            v.sqltype = SQL_TIMESTAMP + 1;
            v.sqllen = sizeof(ISC_TIMESTAMP);
            v.sqldata = reinterpret_cast<char *>(&m_stamps[i]);
            break;
        }
        case QMetaType::QDate:
            m_stamps[i].timestamp_date = ISC_DATE(x.toDate().toJulianDay() - kJulianOffset);
            // A date alone is sent as a timestamp at midnight.
            m_stamps[i].timestamp_time = 0;
            v.sqltype = SQL_TIMESTAMP + 1;
            v.sqllen = sizeof(ISC_TIMESTAMP);
            v.sqldata = reinterpret_cast<char *>(&m_stamps[i]);
            break;
        case QMetaType::QTime:
            m_times[i] = ISC_TIME(x.toTime().msecsSinceStartOfDay()) * 10;
            v.sqltype = SQL_TYPE_TIME + 1;
            v.sqllen = sizeof(ISC_TIME);
            v.sqldata = reinterpret_cast<char *>(&m_times[i]);
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            m_doubles[i] = x.toDouble();
            v.sqltype = SQL_DOUBLE + 1;
            v.sqllen = sizeof(double);
            v.sqldata = reinterpret_cast<char *>(&m_doubles[i]);
            break;
        default:
            // Text as the database can store it (WIN1251), sent as UTF-8.
            m_texts[i] = cp1251::fit(x.toString()).toUtf8();
            v.sqltype = SQL_TEXT + 1;
            v.sqlsubtype = kCharsetUtf8;
            v.sqllen = short(qMin<qsizetype>(m_texts[i].size(), 32765));
            v.sqldata = m_texts[i].data();
            break;
        }
    }
}

bool WholeNumber(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Has to agree with the cases of Read, which gives a null value for a type it does not know.
// prepare refuses a column that is neither listed here nor a blob.
bool SupportedOutput(const XSQLVAR &v)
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

int BufferSize(const XSQLVAR &v)
{
    switch (v.sqltype & ~1) {
    // Two bytes of length come before the characters: with an sqllen of 40 the buffer needs 42.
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
    // A blob column comes here; its buffer takes the 8-byte id.
    default: return v.sqllen > 0 ? v.sqllen : 8;
    }
}

// Keeps decoded texts by the hash of their raw bytes, so values repeated over many rows are
// decoded once.
QString ShortTexts::get(const char *data, int size, short subtype)
{
    if (size > kLongest)
        return text(data, size, subtype);
    const QByteArrayView bytes(data, size);
    const size_t h = qHash(bytes);
    auto it = m_seen.constFind(h);
    // The bytes are compared too, because different texts can share a hash. Such a text is decoded
    // each time, and the entry stored first stays.
    if (it != m_seen.constEnd() && it->bytes == bytes)
        return it->value;
    QString v = text(data, size, subtype);
    // Once kMaxKept texts are held no more are added, which bounds the memory; later ones are
    // simply decoded.
    if (m_seen.size() < kMaxKept && it == m_seen.constEnd())
        m_seen.insert(h, Entry{QByteArray(data, size), v});
    return v;
}

QVariant Read(const XSQLVAR &v, ShortTexts *texts)
{
    // The indicator has a meaning only when the nullable bit is set; a negative one is null, and
    // the buffer is then not read.
    if ((v.sqltype & 1) && v.sqlind && *v.sqlind < 0)
        return QVariant();
    const char *d = v.sqldata;
    switch (v.sqltype & ~1) {
    case SQL_VARYING: {
        short len;
        // Numbers are copied out with memcpy because a char buffer need not be read through a
        // pointer of another type.
        std::memcpy(&len, d, sizeof len);
        return texts ? texts->get(d + 2, len, v.sqlsubtype) : text(d + 2, len, v.sqlsubtype);
    }
    case SQL_TEXT:
        // CHAR values come padded with blanks to the column's length, and the padding is kept.
        return texts ? texts->get(d, v.sqllen, v.sqlsubtype) : text(d, v.sqllen, v.sqlsubtype);
    case SQL_SHORT: {
        short x;
        std::memcpy(&x, d, sizeof x);
        return scaled(x, v.sqlscale, false);
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, d, sizeof x);
        return scaled(x, v.sqlscale, false);
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, d, sizeof x);
        return scaled(x, v.sqlscale, true);
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, d, sizeof x);
        return double(x);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, d, sizeof x);
        return x;
    }
    case SQL_TIMESTAMP: {
        keepTimeZoneRead();
        ISC_TIMESTAMP t;
        std::memcpy(&t, d, sizeof t);
        const QDate date = QDate::fromJulianDay(qint64(t.timestamp_date) + kJulianOffset);
        // Division drops the tenths of a millisecond, which QTime cannot hold: 432000005 becomes
        // 43200000 ms, 12:00.
        const QTime time = QTime::fromMSecsSinceStartOfDay(int(t.timestamp_time / 10));
        return QDateTime(date, time);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE t;
        std::memcpy(&t, d, sizeof t);
        return QDate::fromJulianDay(qint64(t) + kJulianOffset);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, d, sizeof t);
        return QTime::fromMSecsSinceStartOfDay(int(t / 10));
    }
    case SQL_BOOLEAN:
        return bool(*d);
    default:
        return QVariant();
    }
}

// Points each descriptor at its buffer and indicator. null gets its full size first so that the
// addresses stay valid, and a repeated call releases the former buffers.
void Outputs::setUp(XSQLDA *out)
{
    const int cols = out->sqld;
    bufs.clear();
    bufs.resize(cols);
    null.assign(cols, 0);
    for (int i = 0; i < cols; ++i) {
        XSQLVAR &v = out->sqlvar[i];
        bufs[i].reset(new char[BufferSize(v) + 2]);
        v.sqldata = bufs[i].get();
        v.sqlind = &null[i];
    }
}

} // namespace fbvalues
