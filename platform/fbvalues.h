#pragma once
// Values between Qt and the Firebird client library's descriptors (XSQLDA),
// for the code that talks to the library directly (platform/ibreader.*,
// platform/fbstatement.*).
//
// Bound values go as the SQL driver sends them: text as UTF-8 (fitted to
// what WIN1251 holds), whole numbers as 64-bit integers, QDateTime and QDate
// as a TIMESTAMP of their wall-clock date and time, QTime as TIME, an empty
// QVariant as NULL. Values read come as the SQL driver gives them: text as
// QString, small and whole numbers as int, 64-bit ones as qlonglong, scaled
// numbers and floats as double, TIMESTAMP as a local QDateTime, DATE as
// QDate, TIME as QTime, NULL as an empty QVariant.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <ibase.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace fbvalues {

// A descriptor of n variables, freed with it.
struct Sqlda {
    XSQLDA *p = nullptr;
    explicit Sqlda(int n) { resize(n); }
    ~Sqlda() { std::free(p); }
    Sqlda(const Sqlda &) = delete;
    Sqlda &operator=(const Sqlda &) = delete;
    void resize(int n);
};

// The input of a statement: the values bound into a described input
// descriptor, and the memory they point at (kept until the next bind).
class Params {
public:
    // in->sqld values are bound; values.size() must equal in->sqld. A
    // value that blob(i, id) takes (it wrote the value into a blob of its
    // own) is bound as that blob.
    void bind(XSQLDA *in, const QVariantList &values,
              const std::function<bool(int i, ISC_QUAD &id)> &blob = {});

private:
    std::vector<QByteArray> m_texts;
    std::vector<ISC_INT64> m_ints;
    std::vector<double> m_doubles;
    std::vector<ISC_TIMESTAMP> m_stamps;
    std::vector<ISC_TIME> m_times;
    std::vector<ISC_QUAD> m_blobs;
    std::vector<short> m_null;
};

// Whether a value of this type is bound as a whole number (64 bits).
bool WholeNumber(int typeId);

// Whether Read converts a column of this type (no blobs, no arrays).
bool SupportedOutput(const XSQLVAR &v);
// The buffer a column of this type needs.
int BufferSize(const XSQLVAR &v);

// Short texts repeat down a column (districts, streets, types, currencies):
// each distinct one is kept once and shared by the rows that hold it.
class ShortTexts {
public:
    QString get(const char *data, int size, short subtype);
    qsizetype size() const { return m_seen.size(); }

private:
    static constexpr int kLongest = 48;
    static constexpr int kMaxKept = 4096;
    struct Entry {
        QByteArray bytes;
        QString value;
    };
    QHash<size_t, Entry> m_seen;
};

// The value of a fetched column (its sqldata and sqlind set up with
// BufferSize); texts through the cache when one is given.
QVariant Read(const XSQLVAR &v, ShortTexts *texts = nullptr);

// Output buffers for a described output descriptor.
struct Outputs {
    std::vector<std::unique_ptr<char[]>> bufs;
    std::vector<short> null;
    void setUp(XSQLDA *out);
};

} // namespace fbvalues
