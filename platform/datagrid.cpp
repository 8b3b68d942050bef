/*
 * Reads the rows of an SQL statement into a table model and shows them in a grid with band
 * captions, footer figures and a note when a read failed. SqlRowsModel holds the rows, the cursor
 * that still has some to give, and the failure text. DataGrid lays its columns over them through
 * ColumnsModel: the view asks for a cell, and displayText looks up the column's field and formats
 * the value. Resets, inserted rows and failures reach the grid as signals connected in setModel.
 * The bars and the note follow the header's sections and the view's scrolling.
 */
#include "platform/datagrid.h"

#include <optional>

#include "platform/cp1251.h"
#include "platform/dbmessage.h"
#include "platform/ibreader.h"
#include "platform/inifile.h"
#include "platform/rest.h"

#include <QDateTime>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace {
// Held in a function-local static, so it exists at the first call whichever of SetFailureWords and
// Worded comes first. One function serves every model of the process; while none is set, Worded
// shows the error's own text.
std::function<DbError(const DbError &)> &FailureWords()
{
    static std::function<DbError(const DbError &)> words;
    return words;
}

// A failed read's message as the application says it.
QString Worded(const DbError &error)
{
    // A blank message is replaced through DbErrorMessage, because an empty m_failure means to
    // failureNote that nothing failed.
    if (error.text().trimmed().isEmpty())
        return DbErrorMessage(QString());
    return FailureWords() ? FailureWords()(error).text() : error.text();
}
} // namespace

// Applies to failures worded from now on. A model that has already failed keeps the text it stored
// in m_failure.
void SqlRowsModel::SetFailureWords(std::function<DbError(const DbError &error)> words)
{
    FailureWords() = std::move(words);
}

// --- SqlRowsModel ----------------------------------------------------------------

namespace {
// Runs sql through the SQL driver and reads every row; used where the
// client-library reader does not serve (uncommitted changes of the shared
// transaction, column types it does not convert, other drivers). The error
// of the call that failed, if one did.
std::optional<DbError> readThroughDriver(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                                         ibreader::Rows &out)
{
    // Drops whatever an earlier attempt through the client library may have left in out.
    out = ibreader::Rows();
    QSqlQuery q(db);
    // Has to be set before the statement is prepared. The rows are read once from first to last,
    // so the driver need not keep them for going back.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return DbErrorOf(q.lastError());
    // Values are bound by position, in the order of the list. Text goes through cp1251::fit first,
    // so a character that the code page cannot hold becomes '?' and does not make the statement
    // fail.
    for (const QVariant &v : values)
        q.addBindValue(v.typeId() == QMetaType::QString ? QVariant(cp1251::fit(v.toString())) : v);
    if (!q.exec())
        return DbErrorOf(q.lastError());
    const QSqlRecord rec = q.record();
    const int n = int(rec.count());
    for (int i = 0; i < n; ++i)
        out.fields << ibreader::ColumnName(rec.fieldName(i));
    while (q.next()) {
        // Gives the cells of a new row, as many as there are fields. That is why the field names
        // are filled in before the first row is read.
        QVariant *row = out.appendRow();
        for (int i = 0; i < n; ++i)
            if (!q.isNull(i))
                row[i] = q.value(i);   // NULL stays an empty QVariant, as the reader gives it
    }
    out.finish();
    // A failure while reading the rows (a value too long for a parameter
    // shows only then) ends the loop with an error.
    if (q.lastError().type() != QSqlError::NoError)
        return DbErrorOf(q.lastError());
    return {};
}
} // namespace

SqlRowsModel::SqlRowsModel(QObject *parent) : QAbstractTableModel(parent) {}

SqlRowsModel::~SqlRowsModel() = default;

// Replaces the rows by those of sql and emits opened whether the read succeeds or fails. On
// failure it throws as well, but the model is then already whole: no rows, the message in
// m_failure, and sql and values kept so that reopen can try again.
void SqlRowsModel::open(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    beginResetModel();
    // Release leaves the field names in place, as close and fail want it. Here they are cleared
    // too, since another statement may have other fields.
    ibreader::Release(m_data);
    m_data.fields.clear();
    m_cursor.reset();
    m_open = false;
    m_total = -1;
    m_db = db;
    m_sql = sql;
    m_values = values;
    std::optional<DbError> error;
    // Straight through the client library when it can (much cheaper per
    // value); through the SQL driver otherwise, and always while the shared
    // transaction holds uncommitted changes that the list must show.
    bool done = false;
    if (!ibreader::PendingWrites(db)) {
        try {
            // Reading in blocks is only for a list without sort fields. Sorting needs every row:
            // the first 100 rows sorted among themselves would not be the first 100 of the sorted
            // list.
            if (m_blockRows > 0 && m_sortFields.isEmpty()) {
                auto cursor = std::make_unique<ibreader::Cursor>();
                // Any result other than Done leaves done false, and the statement then goes
                // through the SQL driver below.
                if (cursor->open(db, sql, values) == ibreader::Result::Done) {
                    done = true;
                    m_data.fields = cursor->fields();
                    cursor->fetch(m_blockRows, m_data);
                    // The cursor is kept only while it has rows left. A missing cursor means to
                    // allFetched that there is nothing more to read.
                    if (cursor->isOpen())
                        m_cursor = std::move(cursor);
                }
            } else if (m_keepPrepared) {
                // The kept cursor is used again for the same sql, so a list opened many times with
                // other values does not need a new cursor each time.
                done = ibreader::ReadAll(keptCursor(sql), db, sql, values, m_data) == ibreader::Result::Done;
            } else {
                done = ibreader::ReadAll(db, sql, values, m_data) == ibreader::Result::Done;
            }
        } catch (const DbError &e) {
            // An error thrown here is the answer to the statement, so done is set and the driver
            // does not run it a second time.
            error = e;
            done = true;
        }
    }
    if (!done)
        error = readThroughDriver(db, sql, values, m_data);
    if (error) {
        // Not read: the list says so until a read succeeds; the statement
        // stays for the next one.
        m_data = ibreader::Rows();
        m_cursor.reset();
        m_failure = Worded(*error);
        // The reset is ended and opened emitted before the throw; otherwise the views would stay
        // in the middle of a reset that never ends.
        endResetModel();
        emit opened();
        throw *error;
    }
    m_failure.clear();
    m_open = true;
    // Called before sortRows and inside the reset: whatever it prepares is there when the sort
    // reads calculated fields, and no view has seen the new rows yet. With block reading only the
    // first block is present at this point.
    if (m_rowsRead)
        m_rowsRead();
    sortRows();
    endResetModel();
    emit opened();
}

namespace {
// The types that sortKey turns into a double. Any other type goes on to its date branch or is
// compared as text.
bool numericType(int t)
{
    switch (t) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The Windows-1251 byte of every UTF-16 unit ('?' where it has none), made
// once: a converter per value would cost more than the whole sort.
const std::array<unsigned char, 65536> &cp1251Bytes()
{
    static const std::array<unsigned char, 65536> table = [] {
        std::array<unsigned char, 65536> t;
        // A unit that no byte stands for keeps this value, so it sorts where '?' sorts.
        t.fill('?');
        for (int c = 0; c < 0x80; ++c)
            t[size_t(c)] = (unsigned char)c;
        // Each upper byte is decoded alone to find the unit it belongs to, and the table is filled
        // the other way round: byte 0xC0 decodes to U+0410, so entry 0x0410 gets 0xC0.
        for (int c = 0x80; c < 0x100; ++c) {
            const QString u = cp1251::decode(QByteArray(1, char(c)));
            if (u.size() == 1 && u.at(0) != QChar::ReplacementCharacter)
                t[u.at(0).unicode()] = (unsigned char)c;
        }
        return t;
    }();
    return table;
}

// A value as it is compared: text as the database holds it (Windows-1251
// bytes, compared byte by byte, trailing blanks ignored), dates as dates.
QVariant sortKey(const QVariant &v)
{
    // An empty key stands for null, which compareKeys puts before every value.
    if (v.isNull())
        return {};
    const int t = v.typeId();
    // All numbers become doubles, so an integer column and a calculated fraction meet in the same
    // branch of compareKeys.
    if (numericType(t))
        return v.toDouble();
    // Dates and times as the database compares them: by their fields, with
    // no time zone to work out at every comparison.
    if (t == QMetaType::QDateTime || t == QMetaType::QDate) {
        const QDateTime d = t == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        // Milliseconds counted from Julian day 0. 1 January 2000 is day 2451545, which gives
        // 211813488000000, and noon on that day adds 43200000. Such values are well below 2^53, so
        // the double holds them exactly and no two moments fall together.
        return double(d.date().toJulianDay()) * 86400000.0 + double(d.time().msecsSinceStartOfDay());
    }
    const QString text = v.toString();
    qsizetype n = text.size();
    // Only blanks at the end are left out: "ab  " and "ab" get the same key, while " ab" keeps its
    // leading blank.
    while (n > 0 && text.at(n - 1) == QLatin1Char(' '))
        --n;
    const auto &bytes = cp1251Bytes();
    QByteArray b(n, Qt::Uninitialized);
    // One byte for each UTF-16 unit, so the key is as long as the trimmed text. A character made
    // of two units counts as two '?'.
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(bytes[text.at(i).unicode()]);
    return b;
}

// -1, 0 or 1 as a is before, with or after b going up; nulls first.
int compareKeys(const QVariant &a, const QVariant &b)
{
    // Two nulls are equal, and a null is before any value. For a descending key sortRows turns the
    // result round, so nulls come last there.
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    // sortKey gives a null, a double or a byte array. The two branches below take equal kinds;
    // what is left is a number against a text, where 10 comes before "9" because the characters
    // are compared.
    const int at = a.typeId(), bt = b.typeId();
    if (at == QMetaType::Double && bt == QMetaType::Double) {
        // Reads the double in place, without a conversion at each of the many comparisons. This is
        // valid only because both type ids were checked just above.
        const double x = *static_cast<const double *>(a.constData()), y = *static_cast<const double *>(b.constData());
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (at == QMetaType::QByteArray && bt == QMetaType::QByteArray) {
        // Byte by byte, unsigned (memcmp's order).
        const int c = a.toByteArray().compare(b.toByteArray());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Mixed kinds (a calculated field): as text.
    const int c = a.toString().compare(b.toString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
} // namespace

// Must run inside a model reset, as open and setSortFields do it, since rows change places without
// any signal of their own. Sort fields that the list does not have are skipped, and if none is
// left the rows stay as they came.
void SqlRowsModel::sortRows()
{
    if (m_sortFields.isEmpty() || m_data.rows < 2)
        return;
    QList<QPair<int, bool>> keys;
    for (const SortField &k : m_sortFields) {
        const int f = fieldIndex(k.field);
        if (f >= 0)
            keys.append({f, k.desc});
    }
    if (keys.isEmpty())
        return;
    // The keys of every row are read once (calculated ones included).
    const int n = m_data.rows;
    const int nk = int(keys.size());
    // One flat list: key k of row r is at r * nk + k. With two keys, the second key of row 2 is at
    // index 5.
    QList<QVariant> kv(qsizetype(n) * nk);
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < nk; ++k)
            kv[qsizetype(r) * nk + k] = sortKey(value(r, keys.at(k).first));
    std::vector<int> order(n);
    for (int r = 0; r < n; ++r)
        order[r] = r;
    // Sorts row numbers, not rows. The sort is stable, so rows equal in every key keep the order
    // in which the statement gave them.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int k = 0; k < nk; ++k) {
            const int c = compareKeys(kv.at(qsizetype(a) * nk + k), kv.at(qsizetype(b) * nk + k));
            // The first key that differs decides, and a descending key turns the test round. Rows
            // equal in all keys give false both ways, as std::stable_sort demands.
            if (c != 0)
                return keys.at(k).second ? c > 0 : c < 0;
        }
        return false;
    });
    // The rows are put in their order in place, cycle by cycle, so that a
    // long list is never held twice.
    const qsizetype cols = m_data.fields.size();
    // Rows lie in blocks: the high bits of the row number choose the block, the low bits the row
    // within it. This needs kBlockRows to be 2 to the power kBlockShift. With a shift of 10, row
    // 1030 would be row 6 of block 1.
    auto rowAt = [&](int r) {
        return m_data.blocks[r >> ibreader::Rows::kBlockShift].data() + qsizetype(r & (ibreader::Rows::kBlockRows - 1)) * cols;
    };
    std::vector<bool> placed(size_t(n), false);
    QList<QVariant> held(cols);
    for (int i = 0; i < n; ++i) {
        // Skips a row that an earlier cycle has already put in place, or that belongs where it is.
        if (placed[size_t(i)] || order[size_t(i)] == i)
            continue;
        QVariant *first = rowAt(i);
        for (qsizetype c = 0; c < cols; ++c)
            held[c].swap(first[c]);
        int j = i;
        // order[j] is the row that belongs at place j. With order {2, 0, 1}, row 0 is held aside,
        // row 2 goes to place 0, row 1 to place 2, and the held row to place 1, which closes the
        // cycle. Cells are swapped, not copied, so one spare row is enough.
        for (;;) {
            placed[size_t(j)] = true;
            const int k = order[size_t(j)];
            QVariant *to = rowAt(j);
            if (k == i) {
                for (qsizetype c = 0; c < cols; ++c)
                    to[c].swap(held[c]);
                break;
            }
            QVariant *from = rowAt(k);
            for (qsizetype c = 0; c < cols; ++c)
                to[c].swap(from[c]);
            j = k;
        }
    }
}

// Remembers the fields for later reads and sorts an open list at once if they changed. An empty
// list of fields does not bring the statement's order back: the rows stay as they are until the
// next open.
void SqlRowsModel::setSortFields(const QList<SortField> &fields)
{
    const bool changed = fields.size() != m_sortFields.size() || [&] {
        for (qsizetype i = 0; i < fields.size(); ++i)
            if (fields.at(i).field != m_sortFields.at(i).field || fields.at(i).desc != m_sortFields.at(i).desc)
                return true;
        return false;
    }();
    m_sortFields = fields;
    if (!changed || !m_open || m_data.rows < 2)
        return;
    // Blocks still to read: the rows are read whole first.
    if (!allFetched()) {
        // Reading the rest announces its own inserted rows, so it has to be over before the reset
        // below begins.
        fetchAll();
    }
    beginResetModel();
    sortRows();
    endResetModel();
    emit opened();
}

// Switching it off destroys the kept cursors; they are made anew if it is switched on again.
void SqlRowsModel::setKeepPrepared(bool keep)
{
    m_keepPrepared = keep;
    if (!keep)
        m_kept.clear();
}

// Keeps up to kKeptStatements cursors, the one used last in front. The reference stays good when
// entries change places, because each cursor is held by pointer, but ends when its entry is
// dropped from the back or setKeepPrepared(false) clears the list.
ibreader::Cursor &SqlRowsModel::keptCursor(const QString &sql)
{
    auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const KeptStatement &k) { return k.sql == sql; });
    if (it == m_kept.end()) {
        if (m_kept.size() >= size_t(kKeptStatements))
            m_kept.pop_back();
        KeptStatement k{sql, std::make_unique<ibreader::Cursor>()};
        k.cursor->setKeepPrepared(true);
        m_kept.insert(m_kept.begin(), std::move(k));
    } else if (it != m_kept.begin()) {
        // Brings the entry that was found to the front and moves those before it one back: A, B, C
        // with C wanted becomes C, A, B. So the last entry is the one unused for longest, and
        // pop_back takes that one.
        std::rotate(m_kept.begin(), it, it + 1);
    }
    return *m_kept.front().cursor;
}

// Shows rows given by the caller in the order given; they are not sorted here. A row shorter than
// fields is filled up with nulls, and values beyond the last field are left out.
void SqlRowsModel::setMemoryRows(const QStringList &fields, const QList<QVariantList> &rows)
{
    beginResetModel();
    ibreader::Release(m_data);
    m_data.fields = fields;
    m_cursor.reset();
    m_failure.clear();
    m_total = -1;
    // Without a statement reopen does nothing, and readAll copies the rows instead of running a
    // query.
    m_sql.clear();
    m_values.clear();
    for (const QVariantList &r : rows) {
        QVariant *row = m_data.appendRow();
        for (int c = 0; c < fields.size(); ++c)
            row[c] = c < r.size() ? r.at(c) : QVariant();
    }
    m_data.finish();
    m_open = true;
    endResetModel();
    emit opened();
}

void SqlRowsModel::reopen()
{
    if (m_sql.isEmpty())
        return;
    // Copies, because open takes its arguments by reference and assigns to these very members.
    const QSqlDatabase db = m_db;
    const QString sql = m_sql;
    const QVariantList values = m_values;
    open(db, sql, values);
}

// The statement and its values are kept, so reopen can fill the list again.
void SqlRowsModel::close()
{
    beginResetModel();
    ibreader::Release(m_data);   // the fields stay
    m_cursor.reset();
    m_failure.clear();
    m_total = -1;
    m_open = false;
    endResetModel();
    emit opened();
}

void SqlRowsModel::fail(const QString &message)
{
    fail(DbError(message));
}

// Puts the list into the failed state without throwing, for an error that the caller already
// holds. The statement is kept, so a later reopen can clear the failure.
void SqlRowsModel::fail(const DbError &error)
{
    beginResetModel();
    ibreader::Release(m_data);   // the fields stay
    m_cursor.reset();
    m_failure = Worded(error);
    m_total = -1;
    m_open = false;
    endResetModel();
    emit opened();
}

void SqlRowsModel::failRest(const QString &message)
{
    failRest(DbError(message));
}

// For an error after the first rows were read. With rows present there is no reset, so the view
// keeps its place and only failureChanged tells of it; with none the whole list counts as failed.
void SqlRowsModel::failRest(const DbError &error)
{
    // Dropped first, so that allFetched turns true and no view asks for more rows of a broken
    // read.
    m_cursor.reset();
    if (m_data.rows == 0) {
        fail(error);
        return;
    }
    m_data.finish();
    setFailure(Worded(error));
}

// For a failure that leaves the rows standing. Where a reset happens, m_failure is set directly,
// since the reset itself makes the grid refresh its note.
void SqlRowsModel::setFailure(const QString &message)
{
    if (m_failure == message)
        return;
    m_failure = message;
    emit failureChanged();
}

namespace {
// The head of a program's message in a line: its first sentence, without
// what it says of the action (the note says what was not done: the list's
// read) and its closing stop; its first letter small, unless it opens an
// abbreviation.
QString FailureHead(const QString &message)
{
    // Worked through: "Нет связи, последнее действие не выполнено." has no ". " inside, loses the
    // phrase about the action and what follows it, and ends as "нет связи". Each cut needs a
    // position above 0, so that a message opening with the sought text is not cut to nothing.
    QString head = message.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (const qsizetype at = head.indexOf(QStringLiteral(". ")); at > 0)
        head.truncate(at);
    static const QString action = QStringLiteral(", последнее действие не выполнено");
    if (const qsizetype at = head.indexOf(action); at > 0)
        head.truncate(at);
    while (!head.isEmpty() && QStringLiteral(".:;,").contains(head.back()))
        head.chop(1);
    // The second letter tells a word from an abbreviation: "Нет связи" gets a small letter, "SQL
    // error" stays as it is.
    if (head.size() > 1 && head.at(0).isUpper() && head.at(1).isLower())
        head[0] = head.at(0).toLower();
    return head;
}
} // namespace

// Empty when there is no failure, which is how the grid knows to hide its note. The rows present
// decide between "not read" and "not read whole"; a message with nothing left after trimming gives
// the sentence with just its stop.
QString SqlRowsModel::failureNote() const
{
    if (m_failure.isEmpty())
        return {};
    const QString head = FailureHead(m_failure);
    return (m_data.rows > 0 ? QStringLiteral("Список прочитан не весь") : QStringLiteral("Список не прочитан"))
           + (head.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + head + QLatin1Char('.'));
}

QString SqlRowsModel::failureMessage() const
{
    if (m_failure.isEmpty())
        return {};
    return failureNote() + QStringLiteral("\nОбновите список и повторите действие.");
}

// Takes over rows read elsewhere. As in setMemoryRows the statement is cleared, so reopen cannot
// replace them, and they keep the order they came in.
void SqlRowsModel::setRows(ibreader::Rows rows)
{
    beginResetModel();
    ibreader::Release(m_data);
    m_data = std::move(rows);
    m_cursor.reset();
    m_failure.clear();
    m_sql.clear();
    m_values.clear();
    m_total = -1;
    m_open = true;
    endResetModel();
    emit opened();
}

// A row is found by computing its place from its number, so no gap can be left: all other rows are
// copied into a new set. The cost grows with the whole list, not with the one row.
void SqlRowsModel::removeRowAt(int row)
{
    if (row < 0 || row >= m_data.rows)
        return;
    beginResetModel();
    ibreader::Rows kept;
    kept.fields = m_data.fields;
    const int cols = int(m_data.fields.size());
    for (int r = 0; r < m_data.rows; ++r) {
        if (r == row)
            continue;
        QVariant *out = kept.appendRow();
        for (int c = 0; c < cols; ++c)
            out[c] = m_data.at(r, c);
    }
    kept.finish();
    m_data = std::move(kept);
    // An unknown total is -1 and stays so; only a counted one goes down by the removed row.
    if (m_total > 0)
        --m_total;
    endResetModel();
}

// Zero, which a negative number also becomes, means that the list is read whole. Whether open
// reads in blocks is decided at its next call; a cursor already open uses the new size from its
// next fetch.
void SqlRowsModel::setBlockRows(int rows)
{
    m_blockRows = qMax(0, rows);
}

// True means only that there is no cursor to read on with. That also holds for a closed list and
// for one whose read failed, so totalRowCount and sum ask readFailed first.
bool SqlRowsModel::allFetched() const
{
    return !m_cursor || !m_cursor->isOpen();
}

bool SqlRowsModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !allFetched();
}

void SqlRowsModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        return;
    // The block size may have been set to 0 while a cursor was open; the rest is then read in one
    // go.
    fetchRows(m_blockRows > 0 ? m_blockRows : std::numeric_limits<int>::max());
}

// Returns how many rows were added; 0 means the end, a read that gave nothing, or a limit that is
// not positive. It does not throw: a DbError is logged and turned into the list's failure.
int SqlRowsModel::fetchRows(int maxRows)
{
    if (allFetched() || maxRows <= 0)
        return 0;
    // The rows go into a set of their own first, because beginInsertRows must name the new row
    // numbers before the model changes. With 100 rows held and 50 read it announces 100 to 149.
    ibreader::Rows more;
    more.fields = m_data.fields;
    std::optional<DbError> error;
    try {
        m_cursor->fetch(maxRows, more);
    } catch (const DbError &e) {
        error = e;   // the rows read so far stay
    }
    // Done before the rows are announced: the grid's rowsInserted handler asks allFetched to
    // decide whether to work out the summaries again.
    if (!m_cursor->isOpen())
        m_cursor.reset();
    if (more.rows > 0) {
        const int cols = int(m_data.fields.size());
        beginInsertRows(QModelIndex(), m_data.rows, m_data.rows + more.rows - 1);
        for (int r = 0; r < more.rows; ++r) {
            QVariant *row = m_data.appendRow();
            for (int c = 0; c < cols; ++c)
                row[c] = more.at(r, c);
        }
        endInsertRows();
    }
    if (allFetched())
        m_data.finish();
    if (error) {
        // The rows read so far stay; the list says the rest was not read.
        qWarning("%s", qPrintable(error->text()));
        // After the insertion, since failRest looks at the row count to choose between a list read
        // in part and one not read at all.
        failRest(*error);
    }
    return more.rows;
}

void SqlRowsModel::fetchAll()
{
    fetchRows(std::numeric_limits<int>::max());
}

// Forgets the count already taken, so totalRowCount asks again with the new statement.
void SqlRowsModel::setCountStatement(const QString &sql)
{
    m_countSql = sql;
    m_total = -1;
}

// The number of rows the statement has, also while only some are read; -1 when it is not known.
// The count query runs once for an opened list, and its answer is kept in m_total until something
// resets it.
int SqlRowsModel::totalRowCount() const
{
    if (readFailed())
        return -1;
    if (allFetched())
        return m_data.rows;
    if (m_total < 0) {
        // The newline before the closing bracket keeps the bracket out of a "--" comment that may
        // end the statement.
        const QString sql = m_countSql.isEmpty()
            ? QStringLiteral("select count(*) from (") + m_sql + QStringLiteral("\n)")
            : m_countSql;
        const QVariantList row = aggregateRow(sql);
        // A count that could not be read is no figure (and is asked again).
        if (row.isEmpty())
            return -1;
        m_total = row.first().toLongLong();
    }
    return int(m_total);
}

// The first row of a query over the list's statement, run with the list's own values, so a count
// statement set by the caller must take the same parameters in the same order. An error is only
// logged: the empty result makes the caller show no figure.
QVariantList SqlRowsModel::aggregateRow(const QString &sql) const
{
    ibreader::Rows out;
    std::optional<DbError> error;
    try {
        if (ibreader::ReadAll(m_db, sql, m_values, out) == ibreader::Result::NotHandled)
            error = readThroughDriver(m_db, sql, m_values, out);
    } catch (const DbError &e) {
        error = e;
    }
    if (error || out.rows == 0) {
        if (error)
            qWarning("%s", qPrintable(error->text()));
        return {};
    }
    QVariantList row;
    for (int c = 0; c < out.fields.size(); ++c)
        row << out.at(0, c);
    return row;
}

// No value means that the sum is not known, which is not the same as 0. A field the list does not
// have gives 0.
std::optional<double> SqlRowsModel::sum(const QString &field) const
{
    if (readFailed())
        return std::nullopt;
    const int f = fieldIndex(field);
    if (f < 0)
        return 0.0;
    if (allFetched() || f >= m_data.fields.size()) {
        // Every row is here (or a calculated field, which only the rows hold).
        double total = 0;
        for (int r = 0; r < m_data.rows; ++r)
            total += value(r, f).toDouble();
        return total;
    }
    // Uses the name as it stands in m_data.fields, not as the caller wrote it: fieldIndex ignores
    // case, but a quoted SQL name does not.
    const QVariantList row = aggregateRow(QStringLiteral("select sum(\"") + m_data.fields.at(f)
                                          + QStringLiteral("\") from (") + m_sql + QStringLiteral("\n)"));
    if (row.isEmpty())
        return std::nullopt;
    return row.first().toDouble();
}

// Gives a separate model with every row, leaving this one and its views untouched. Rows that are
// all here are taken over as they stand, already sorted; a list read in part runs its statement
// again. Throws DbError if this list failed or the new read fails.
std::unique_ptr<SqlRowsModel> SqlRowsModel::readAll() const
{
    // A list not read whole is never taken for the whole list.
    if (readFailed())
        throw DbError(failureMessage());
    auto all = std::make_unique<SqlRowsModel>();
    all->m_calcNames = m_calcNames;
    all->m_calc = m_calc;
    // Set before open, so that the new read is sorted as this list is.
    all->m_sortFields = m_sortFields;
    if (m_sql.isEmpty()) {
        all->m_data = m_data;   // rows held in memory, or none
        all->m_open = m_open;
        return all;
    }
    if (allFetched()) {
        all->m_data = m_data;   // shared until written, which it never is
        all->m_db = m_db;
        all->m_sql = m_sql;
        all->m_values = m_values;
        all->m_open = m_open;
        return all;
    }
    all->open(m_db, m_sql, m_values);
    return all;
}

// Calculated fields change the number of columns, hence the reset. The function gets the model,
// the row and the number of the calculated field counted from 0, not the column number.
void SqlRowsModel::setCalcFields(const QStringList &names, CalcFn fn)
{
    beginResetModel();
    m_calcNames = names;
    m_calc = std::move(fn);
    endResetModel();
}

QStringList SqlRowsModel::fieldNames() const
{
    return m_data.fields + m_calcNames;
}

// Calculated fields are numbered after those of the statement: with five fields read, the second
// calculated one is 6. If both kinds have the same name, the statement's field is found. Case is
// ignored, and -1 means no such field.
int SqlRowsModel::fieldIndex(const QString &name) const
{
    const int stride = int(m_data.fields.size());
    for (int i = 0; i < stride; ++i)
        if (m_data.fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    for (int i = 0; i < m_calcNames.size(); ++i)
        if (m_calcNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return stride + i;
    return -1;
}

// A row or field out of range gives a null value instead of failing. Callers rely on this:
// fieldIndex answers -1 for an unknown name, and DataGrid passes row -1 when there is no current
// row.
QVariant SqlRowsModel::value(int row, int field) const
{
    if (row < 0 || row >= m_data.rows || field < 0)
        return {};
    const int stride = int(m_data.fields.size());
    if (field < stride)
        return m_data.at(row, field);
    const int c = field - stride;
    if (c < m_calcNames.size() && m_calc)
        return m_calc(*this, row, c);
    return {};
}

QVariant SqlRowsModel::value(int row, const QString &field) const
{
    return value(row, fieldIndex(field));
}

// Finds the first row whose field equals v, reading further blocks as needed. fetchUpTo limits how
// many rows may be held for the search, and a negative one sets no limit. Rows read on the way
// stay in the list even if nothing is found.
int SqlRowsModel::locate(const QString &field, const QVariant &v, int fetchUpTo)
{
    const int f = fieldIndex(field);
    if (f < 0)
        return -1;
    bool numeric = false;
    // If v reads as a whole number, the search goes by number, so the text "12" finds a 12.
    // Otherwise the texts must be equal exactly, case included.
    const qint64 n = v.toLongLong(&numeric);
    const QString text = v.toString();
    // Kept outside the loop, so that after each further block only the new rows are looked at.
    int r = 0;
    for (;;) {
        for (; r < m_data.rows; ++r) {
            const QVariant x = value(r, f);
            if (numeric) {
                bool ok = false;
                // The ok flag keeps a null, which converts to 0, from being taken for an id of 0.
                if (x.toLongLong(&ok) == n && ok)
                    return r;
            } else if (x.toString() == text) {
                return r;
            }
        }
        // Not among the rows read so far: read on, as far as the caller lets.
        if (allFetched() || (fetchUpTo >= 0 && m_data.rows >= fetchUpTo))
            return -1;
        const int want = m_blockRows > 0 ? m_blockRows : std::numeric_limits<int>::max();
        // With blocks of 100, a limit of 250 and 200 rows held, only 50 more are read. A read that
        // adds nothing ends the search, or the loop would never stop.
        if (fetchRows(fetchUpTo >= 0 ? qMin(want, fetchUpTo - m_data.rows) : want) == 0)
            return -1;
    }
}

int SqlRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_data.rows;
}

int SqlRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_data.fields.size() + m_calcNames.size());
}

QVariant SqlRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), index.column());
}

QVariant SqlRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        const QStringList names = fieldNames();
        if (section >= 0 && section < names.size())
            return names.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- the grid's own model: its columns over the rows ---------------------------------

class DataGrid::ColumnsModel : public QAbstractTableModel {
public:
    explicit ColumnsModel(DataGrid *grid) : QAbstractTableModel(grid), g(grid) {}

    // The begin and end calls of the base class are protected; these wrappers open them to
    // DataGrid. They must be called in pairs around each change of m_rows or m_columns, because
    // this model keeps no data of its own and its counts change at once.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void headersChanged()
    {
        // Without columns the last section would be -1, which is not a valid range.
        if (!g->m_columns.isEmpty())
            emit headerDataChanged(Qt::Horizontal, 0, int(g->m_columns.size()) - 1);
    }
    void cellsChanged()
    {
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() || !g->m_rows ? 0 : g->m_rows->rowCount();
    }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return !parent.isValid() && g->m_rows && g->m_rows->canFetchMore(QModelIndex());
    }
    // Only passes the request on. The new rows come back through the row model's insertion
    // signals, which setModel turns into beginInsert and endInsert here.
    void fetchMore(const QModelIndex &parent) override
    {
        if (!parent.isValid() && g->m_rows)
            g->m_rows->fetchMore(QModelIndex());
    }
    void beginInsert(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
    void endInsert() { endInsertRows(); }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(g->m_columns.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        std::optional<CellStyle> style;
        return roleData(index, role, style);
    }

    // The roles a cell is drawn with, asked together: the window's styler
    // runs once for the cell, not once for each role.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override
    {
        std::optional<CellStyle> style;
        for (QModelRoleData &rd : roleDataSpan)
            rd.setData(index.isValid() ? roleData(index, rd.role(), style) : QVariant());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= g->m_columns.size())
            return QAbstractTableModel::headerData(section, orientation, role);
        const GridColumn &c = g->m_columns.at(section);
        if (role == Qt::DisplayRole) {
            const QString mark = g->sortMark(c.name);
            if (mark == QLatin1String("up"))
                return c.caption + QStringLiteral(" \u25B2");
            if (mark == QLatin1String("down"))
                return c.caption + QStringLiteral(" \u25BC");
            return c.caption;
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }

    CellStyle styleOf(int row, const GridColumn &c) const
    {
        CellStyle s;
        if (g->m_styler)
            g->m_styler(row, c, s);
        return s;
    }

private:
    // One role of a cell; the cell's style is made when a role first needs it.
    QVariant roleData(const QModelIndex &index, int role, std::optional<CellStyle> &style) const
    {
        const int row = index.row(), col = index.column();
        const GridColumn &c = g->m_columns.at(col);
        // Makes the style at first need and keeps it in the caller's optional, so all roles asked
        // for in one multiData call share it.
        auto styled = [&]() -> const CellStyle & {
            if (!style)
                style = styleOf(row, c);
            return *style;
        };
        switch (role) {
        case Qt::DisplayRole: {
            // The styler is tested first, so a grid without one makes no style just to show text.
            if (g->m_styler && styled().hideText)
                return {};
            return g->displayText(row, col);
        }
        case Qt::ToolTipRole:
            return c.multiline ? QVariant(g->displayText(row, col)) : QVariant();
        case Qt::TextAlignmentRole:
            return int(c.align);
        case Qt::ForegroundRole: {
            // The styler's colour goes before the column's own; with neither the view uses its
            // palette.
            const CellStyle &s = styled();
            if (s.foreground.isValid())
                return s.foreground;
            return c.color.isValid() ? QVariant(c.color) : QVariant();
        }
        case Qt::BackgroundRole: {
            const CellStyle &s = styled();
            return s.background.isValid() ? QVariant(s.background) : QVariant();
        }
        case Qt::FontRole: {
            const bool bold = c.bold || (g->m_styler && styled().bold);
            if (!bold)
                return {};
            QFont f = g->m_view->font();
            f.setBold(true);
            return f;
        }
        case Qt::DecorationRole: {
            if (!g->m_styler)
                return {};
            const CellStyle &s = styled();
            return s.icon.isNull() ? QVariant() : QVariant(s.icon);
        }
        default:
            return {};
        }
    }

private:
    DataGrid *g;
};

// --- band captions above the header, summaries below the rows -------------------------

class DataGrid::BandBar : public QWidget {
public:
    explicit BandBar(DataGrid *grid) : QWidget(grid), g(grid)
    {
        setFixedHeight(fontMetrics().height() + 8);
    }

protected:
    // Walks the columns as they are shown and joins neighbours of the same band into one box.
    // Bands 0, 0, 1 with widths 50, 70 and 40 give boxes of 120 and 40. A column that the user
    // moved between two of one band splits it, and its caption is then drawn twice.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QHeaderView *h = g->m_view->horizontalHeader();
        // Section positions are counted from the rows' area, while this bar starts at the grid's
        // left edge; the offset brings the two into line.
        const int x0 = g->m_view->viewport()->x();
        QFont f = font();
        f.setBold(g->m_bandBold);
        p.setFont(f);
        int runBand = -1, runX = 0, runW = 0;
        auto flush = [&]() {
            // Columns with a negative band get no box, and the start value of -1 makes the first
            // call draw nothing.
            if (runBand < 0 || runW <= 0)
                return;
            const QRect r(x0 + runX, 0, runW, height());
            p.fillRect(r, g->m_bandBg);
            p.setPen(g->m_bandBg.darker(130));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(g->m_bandFg);
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter, g->bandCaption(runBand));
        };
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (h->isSectionHidden(logical))
                continue;
            const int band = g->m_columns.at(logical).band;
            const int x = h->sectionViewportPosition(logical);
            const int w = h->sectionSize(logical);
            // Hidden columns are skipped and take no width, so the columns on either side of one
            // still touch and stay in one box.
            if (band == runBand && x == runX + runW) {
                runW += w;
            } else {
                flush();
                runBand = band;
                runX = x;
                runW = w;
            }
        }
        // The loop draws a run only when the next one begins; the last run is drawn here.
        flush();
    }

private:
    DataGrid *g;
};

class DataGrid::FooterBar : public QWidget {
public:
    explicit FooterBar(DataGrid *grid) : QWidget(grid), g(grid)
    {
        setFixedHeight(fontMetrics().height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        QHeaderView *h = g->m_view->horizontalHeader();
        const int x0 = g->m_view->viewport()->x();
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            // Summaries are kept by logical index, so a figure moves with its column. The size
            // test covers a paint that comes before recomputeSummaries has filled the list for new
            // columns.
            if (h->isSectionHidden(logical) || logical >= g->m_summaries.size())
                continue;
            const QRect r(x0 + h->sectionViewportPosition(logical), 0, h->sectionSize(logical), height());
            p.setPen(palette().mid().color());
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(palette().buttonText().color());
            p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignRight, g->m_summaries.at(logical));
        }
    }

private:
    DataGrid *g;
};

// --- DataGrid ---------------------------------------------------------------------------

DataGrid::DataGrid(QWidget *parent) : QWidget(parent)
{
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("view"));
    // Stays the view's model as long as the grid lives. setModel changes only the rows beneath it,
    // so the selection model connected further down remains the right one.
    m_columnsModel = new ColumnsModel(this);
    m_view->setModel(m_columnsModel);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(true);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setSectionsMovable(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setStretchLastSection(false);
    m_view->installEventFilter(this);

    m_bandBar = new BandBar(this);
    m_footer = new FooterBar(this);
    // The note of a list not read, on the rows' area: plain text on the
    // list's own background, in bold, wrapped to the area's width.
    m_note = new QLabel(m_view->viewport());
    m_note->setObjectName(QStringLiteral("listNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setMargin(4);
    m_note->setAutoFillBackground(true);
    m_note->setBackgroundRole(QPalette::Base);
    m_note->setForegroundRole(QPalette::Text);
    QFont noteFont = m_note->font();
    noteFont.setBold(true);
    m_note->setFont(noteFont);
    m_note->hide();
    m_view->viewport()->installEventFilter(this);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_bandBar);
    lay->addWidget(m_view, 1);
    lay->addWidget(m_footer);

    QHeaderView *h = m_view->horizontalHeader();
    connect(h, &QHeaderView::sectionResized, this, [this] { syncBars(); });
    connect(h, &QHeaderView::sectionMoved, this, [this] { syncBars(); });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        syncBars();
        placeNote();
    });
    // The rows' area scrolls its children with the rows: the note is put
    // back in place.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeNote(); });
    m_rest = new RestTimer(this);
    connect(m_rest, &RestTimer::rested, this, [this] { emit currentRowRested(currentRow()); });
    // The view gets this selection model from setModel above, so the connection has to come after
    // it. m_programMoves is above 0 only while setCurrentRow is at work, which tells a program's
    // move from the user's.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur, const QModelIndex &) {
                rowMoved(cur.isValid() ? cur.row() : -1, m_programMoves > 0);
            });
    // An action on the row finds it rested.
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        settleRow();
        if (i.isValid())
            emit rowDoubleClicked(i.row());
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        settleRow();
        emit contextMenuRequested(m_view->viewport()->mapToGlobal(pos));
    });
}

// Each move is announced at once by currentRowChanged. After a user's move currentRowRested waits
// for the timer; a program's move cancels a wait under way and sends it directly.
void DataGrid::rowMoved(int row, bool programMove)
{
    ++m_rowSerial;
    emit currentRowChanged(row);
    if (!programMove) {
        m_rest->poke();
        return;
    }
    m_rest->cancel();
    emit currentRowRested(currentRow());
}

bool DataGrid::rowRestPending() const
{
    return m_rest->pending();
}

bool DataGrid::settleRow()
{
    return m_rest->settle();
}

DataGrid::~DataGrid() = default;

void DataGrid::setModel(SqlRowsModel *model)
{
    // Cuts all connections from the old model to this grid, so its later resets no longer touch
    // the columns model.
    if (m_rows)
        disconnect(m_rows, nullptr, this, nullptr);
    m_columnsModel->beginReset();
    m_rows = model;
    m_fieldOf.clear();
    m_columnsModel->endReset();
    if (!m_rows) {
        showNote();
        return;
    }
    // New rows keep the columns as the user left them: a reset of the model
    // would put the header's order, widths and hidden columns back.
    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Saved before the reset begins and put back by the modelReset handler after it ends; in
        // between the header has lost the user's layout.
        m_headerState = m_view->horizontalHeader()->saveState();
        m_columnsModel->beginReset();
    });
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] {
        // Cleared before the reset ends, because the view may ask for cells as soon as it does,
        // and the old field numbers may not fit the new statement.
        m_fieldOf.clear();
        m_columnsModel->endReset();
        m_view->horizontalHeader()->restoreState(m_headerState);
        recomputeSummaries();
        showNote();
        // The focus is lost with the rows.
        rowMoved(-1, true);
    });
    // The rest of a list that could not be read.
    connect(m_rows, &SqlRowsModel::failureChanged, this, [this] {
        recomputeSummaries();
        showNote();
    });
    // Passed on before the row model grows, and ended after it has grown: ColumnsModel::rowCount
    // reads the row model directly, so both must be seen to change together.
    connect(m_rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { m_columnsModel->beginInsert(first, last); });
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, [this] {
        m_columnsModel->endInsert();
        // Sums over calculated fields grow with the rows read.
        if (m_rows->allFetched())
            recomputeSummaries();
        placeNote();
    });
    recomputeSummaries();
    showNote();
}

QString DataGrid::noteText() const
{
    // isHidden tells whether the note itself was hidden. isVisible would also be false while the
    // window is not yet shown.
    return m_note->isHidden() ? QString() : m_note->text();
}

void DataGrid::showNote()
{
    const QString note = m_rows ? m_rows->failureNote() : QString();
    m_note->setText(note);
    // The whole message, for the support service, on the note.
    m_note->setToolTip(note.isEmpty() ? QString() : m_rows->failure());
    m_note->setVisible(!note.isEmpty());
    placeNote();
}

void DataGrid::placeNote()
{
    if (m_note->isHidden())
        return;
    // Where the rows would be: at the top of their area when none was read,
    // below those read (or at the foot of the area they fill) otherwise.
    QWidget *area = m_view->viewport();
    const int margin = 6;
    const int width = qMax(40, area->width() - 2 * margin);
    const int height = m_note->heightForWidth(width) > 0 ? m_note->heightForWidth(width) : m_note->sizeHint().height();
    int top = margin;
    if (m_rows && m_rows->rowCount() > 0) {
        const int last = m_view->rowViewportPosition(m_rows->rowCount() - 1);
        // With an area 300 high, a note of 40 and a last row at 80 that is 20 high, the note goes
        // to 106. A last row at 290 would put it at 316, and the bound brings it back to 254. A
        // negative position puts it at the foot.
        const int below = last < 0 ? area->height() : last + m_view->rowHeight(m_rows->rowCount() - 1) + margin;
        top = qBound(margin, below, qMax(margin, area->height() - height - margin));
    }
    m_note->setGeometry(margin, top, width, height);
    m_note->raise();
}

void DataGrid::setColumns(const QList<GridColumn> &columns)
{
    m_columnsModel->beginReset();
    m_columns = columns;
    m_fieldOf.clear();
    m_columnsModel->endReset();
    QHeaderView *h = m_view->horizontalHeader();
    // Design order: visual order equals logical order again.
    for (int i = 0; i < m_columns.size(); ++i) {
        // Sections before i are already in place, so moving section i to place i does not disturb
        // them, and one pass restores the design order.
        const int v = h->visualIndex(i);
        if (v != i)
            h->moveSection(v, i);
        h->setSectionHidden(i, !m_columns.at(i).visible);
    }
    // From here on a change of font scales the design widths again, until loadLayout brings in the
    // user's own.
    m_userLayout = false;
    applyDesignWidths();
    recomputeSummaries();
}

int DataGrid::scaledWidth(const GridColumn &c) const
{
    // The design font shows the ten digits in 60 pixels.
    const QFontMetrics fm(m_view->font());
    const double factor = qMax(1.0, fm.horizontalAdvance(QStringLiteral("0123456789")) / 60.0);
    // With digits 75 pixels wide the factor is 1.25, and a width of 50 gives 62.5, rounded to 63.
    // The factor is never below 1, so a small font does not narrow a column. The caption and the
    // sample text in fit, each with some room around it, can only widen the result.
    int w = int(c.width * factor + 0.5);
    QFont bold = m_view->font();
    bold.setBold(true);
    const QFontMetrics hm(m_view->horizontalHeader()->font());
    if (!c.caption.isEmpty())
        w = qMax(w, hm.horizontalAdvance(c.caption) + 12);
    if (!c.fit.isEmpty())
        w = qMax(w, QFontMetrics(c.bold ? bold : m_view->font()).horizontalAdvance(c.fit) + 10);
    return w;
}

void DataGrid::applyDesignWidths()
{
    QHeaderView *h = m_view->horizontalHeader();
    for (int i = 0; i < m_columns.size(); ++i)
        h->resizeSection(i, scaledWidth(m_columns.at(i)));
}

// Keys that move the current row (or only the column, or are a chord's
// modifier): a rest under way goes on through them.
static bool MovingKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Any other key may be an action on the row (a shortcut of its menu
    // comes here first): the row rests before it. The focus leaving the list
    // for another control (the comment box) lets it rest as soon as the
    // click or key that moved the focus is handled.
    if (watched == m_view && event->type() == QEvent::ShortcutOverride
        && !MovingKey(static_cast<const QKeyEvent *>(event)->key()))
        settleRow();
    if (watched == m_view && event->type() == QEvent::FocusOut)
        m_rest->settleSoon();
    // A new font scales the design widths again, never the user's own.
    if (watched == m_view && event->type() == QEvent::FontChange && !m_userLayout)
        applyDesignWidths();
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        placeNote();
    // Ctrl+End goes to the list's last row also when only its first blocks
    // are read: the rest is read first.
    if (watched == m_view && event->type() == QEvent::KeyPress && m_rows && !m_rows->allFetched()) {
        const auto *k = static_cast<const QKeyEvent *>(event);
        // Runs before the view handles the same key press, so the view's own Ctrl+End then goes to
        // the true last row.
        if (k->key() == Qt::Key_End && (k->modifiers() & Qt::ControlModifier))
            m_rows->fetchAll();
    }
    // The filter only looks on: no event is stopped here, and each goes on to the view.
    return QWidget::eventFilter(watched, event);
}

// Gives the columns in the order shown, with their present widths, so the list can be handed to
// setColumns to get the same layout. A hidden section reports the size 0, so such a column keeps
// the width it had in m_columns.
QList<GridColumn> DataGrid::columns() const
{
    QList<GridColumn> out;
    QHeaderView *h = m_view->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        GridColumn c = m_columns.at(logical);
        c.visible = !h->isSectionHidden(logical);
        if (c.visible)
            c.width = h->sectionSize(logical);
        out << c;
    }
    return out;
}

int DataGrid::logicalIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).name == name)
            return i;
    return -1;
}

int DataGrid::visualIndex(const QString &name) const
{
    const int l = logicalIndex(name);
    return l < 0 ? -1 : m_view->horizontalHeader()->visualIndex(l);
}

// Points into m_columns, so it is good only until the next setColumns; null for an unknown name.
const GridColumn *DataGrid::column(const QString &name) const
{
    const int l = logicalIndex(name);
    return l < 0 ? nullptr : &m_columns.at(l);
}

void DataGrid::setColumnWidth(const QString &name, int width)
{
    const int l = logicalIndex(name);
    if (l >= 0)
        m_view->horizontalHeader()->resizeSection(l, width);
}

int DataGrid::columnWidth(const QString &name) const
{
    const int l = logicalIndex(name);
    return l < 0 ? 0 : m_view->horizontalHeader()->sectionSize(l);
}

void DataGrid::setColumnVisible(const QString &name, bool visible)
{
    const int l = logicalIndex(name);
    if (l >= 0)
        m_view->horizontalHeader()->setSectionHidden(l, !visible);
}

// From the order A, B, C, D, moving D behind A goes from 3 to 0 + 1, which gives A, D, B, C.
// Moving A behind C goes to 2 unchanged, because taking A out shifts C one to the left: B, C, A,
// D.
void DataGrid::moveColumnBehind(const QString &name, const QString &after)
{
    const int l = logicalIndex(name), a = logicalIndex(after);
    if (l < 0 || a < 0 || l == a)
        return;
    QHeaderView *h = m_view->horizontalHeader();
    const int from = h->visualIndex(l);
    int to = h->visualIndex(a);
    if (from > to)
        ++to;
    h->moveSection(from, to);
}

void DataGrid::setBands(const QStringList &captions)
{
    m_bands = captions;
    m_bandBar->update();
}

void DataGrid::setBandCaption(int band, const QString &caption)
{
    // Bands up to the wanted one get empty captions. The number must not be negative.
    while (m_bands.size() <= band)
        m_bands << QString();
    m_bands[band] = caption;
    m_bandBar->update();
}

QString DataGrid::bandCaption(int band) const
{
    return band >= 0 && band < m_bands.size() ? m_bands.at(band) : QString();
}

void DataGrid::setBandStyle(const QColor &background, const QColor &foreground, bool bold)
{
    m_bandBg = background;
    m_bandFg = foreground;
    m_bandBold = bold;
    m_bandBar->update();
}

void DataGrid::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

bool DataGrid::footerVisible() const
{
    return !m_footer->isHidden();
}

QString DataGrid::footerText(const QString &name) const
{
    const int l = logicalIndex(name);
    return l < 0 || l >= m_summaries.size() ? QString() : m_summaries.at(l);
}

void DataGrid::setDefaultRowHeight(int height)
{
    // Keeps the smallest allowed size from exceeding the default height: a height of 20 allows 8,
    // a height of 6 allows 6.
    m_view->verticalHeader()->setMinimumSectionSize(qMin(height, 8));
    m_view->verticalHeader()->setDefaultSectionSize(height);
}

int DataGrid::defaultRowHeight() const
{
    return m_view->verticalHeader()->defaultSectionSize();
}

void DataGrid::setCellStyler(CellStyler styler)
{
    m_styler = std::move(styler);
    refreshCells();
}

CellStyle DataGrid::cellStyle(int row, const QString &columnName) const
{
    const int l = logicalIndex(columnName);
    if (l < 0)
        return {};
    return m_columnsModel->styleOf(row, m_columns.at(l));
}

QString DataGrid::cellText(int row, const QString &columnName) const
{
    const int l = logicalIndex(columnName);
    return l < 0 ? QString() : displayText(row, l);
}

QString DataGrid::displayText(int row, int logical) const
{
    if (!m_rows)
        return {};
    // Field numbers are looked up once for all columns, not by name for each cell drawn. A size
    // that differs from the columns means that the list was cleared by a new model, a reset or new
    // columns. A column whose field is not found holds -1 and shows nothing.
    if (m_fieldOf.size() != m_columns.size()) {
        auto *self = const_cast<DataGrid *>(this);
        self->m_fieldOf.clear();
        for (const GridColumn &c : m_columns)
            self->m_fieldOf << m_rows->fieldIndex(c.field);
    }
    const GridColumn &c = m_columns.at(logical);
    const QVariant v = m_rows->value(row, m_fieldOf.at(logical));
    if (v.isNull())
        return {};
    switch (c.format) {
    case GridColumn::Format::Number:
        return FormatThousands(v.toLongLong());
    case GridColumn::Format::DateTime:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    case GridColumn::Format::Date:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case GridColumn::Format::Text:
        break;
    }
    return v.toString();
}

void DataGrid::setSortMarks(const QStringList &upFields, const QStringList &downFields)
{
    m_sortUp = upFields;
    m_sortDown = downFields;
    m_columnsModel->headersChanged();
}

void DataGrid::clearSortMarks()
{
    setSortMarks({}, {});
}

// Marks are given by field while columns are asked for by name, so the column's field is looked up
// first. A field in both lists counts as up.
QString DataGrid::sortMark(const QString &name) const
{
    const GridColumn *c = column(name);
    if (!c)
        return {};
    for (const QString &f : m_sortUp)
        if (f.compare(c->field, Qt::CaseInsensitive) == 0)
            return QStringLiteral("up");
    for (const QString &f : m_sortDown)
        if (f.compare(c->field, Qt::CaseInsensitive) == 0)
            return QStringLiteral("down");
    return {};
}

int DataGrid::currentRow() const
{
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Keeps the current column if it can, so the view does not scroll sideways. A row out of range is
// ignored.
void DataGrid::setCurrentRow(int row)
{
    if (!m_rows || row < 0 || row >= m_rows->rowCount())
        return;
    int col = m_view->currentIndex().isValid() ? m_view->currentIndex().column() : 0;
    QHeaderView *h = m_view->horizontalHeader();
    // The current column may be hidden or gone; the first one shown, from the left, takes its
    // place.
    if (col >= m_columns.size() || h->isSectionHidden(col)) {
        col = 0;
        for (int v = 0; v < h->count(); ++v)
            if (!h->isSectionHidden(h->logicalIndex(v))) {
                col = h->logicalIndex(v);
                break;
            }
    }
    const QModelIndex idx = m_columnsModel->index(row, col);
    // A counter, not a flag: a handler of currentRowChanged may itself call setCurrentRow, and the
    // outer move still counts as the program's when the inner one is over.
    ++m_programMoves;
    m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    --m_programMoves;
    m_view->scrollTo(idx);
}

// The last row read is the end only when no more are to come. Without a model or a current row the
// answer is also true.
bool DataGrid::atEnd() const
{
    const int r = currentRow();
    return !m_rows || r < 0 || (r + 1 >= m_rows->rowCount() && m_rows->allFetched());
}

QVariant DataGrid::currentValue(const QString &field) const
{
    return m_rows ? m_rows->value(currentRow(), field) : QVariant();
}

bool DataGrid::locate(const QString &field, const QVariant &value)
{
    if (!m_rows)
        return false;
    const int r = m_rows->locate(field, value);
    if (r < 0)
        return false;
    setCurrentRow(r);
    return true;
}

// Notes the keys of the current row and its two neighbours, reads the list again and lets
// RowAfterReopen choose the row from them; a key of 0 stands for no such row. An error thrown by
// the read passes through to the caller, and no row is then chosen.
void DataGrid::reopenKeepPosition(const std::function<void()> &reopen)
{
    if (!m_rows)
        return;
    const int r = currentRow();
    qint64 cur = 0, prev = 0, next = 0;
    const int rows = m_rows->rowCount();
    if (r >= 0 && r < rows) {
        cur = m_rows->value(r, m_keyField).toLongLong();
        prev = r > 0 ? m_rows->value(r - 1, m_keyField).toLongLong() : 0;
        next = r + 1 < rows ? m_rows->value(r + 1, m_keyField).toLongLong() : 0;
    }
    if (reopen)
        reopen();
    else
        m_rows->reopen();
    if (m_rows->rowCount() == 0)
        return;
    // The row stays near where it was: read on only a little past it.
    const int upTo = r < 0 ? 0 : r + 2 + qMax(m_rows->blockRows(), 1);
    // From row 40 with blocks of 100 the search may read up to 142 rows, so a deleted row does not
    // cause the whole list to be read. For a list that is not read in blocks there is no limit.
    const int row = RowAfterReopen(cur, prev, next, [this, upTo](qint64 id) {
        return m_rows->locate(m_keyField, id, m_rows->blockRows() > 0 ? upTo : -1);
    });
    setCurrentRow(row);
}

// Returns false, leaving the columns as they are, when no order was saved for the section.
bool DataGrid::loadLayout(const QString &iniFile, const QString &section)
{
    const IniFile s(iniFile);
    const QStringList order = s.setting(section, QStringLiteral("Columns")).toStringList();
    if (order.isEmpty())
        return false;
    QHeaderView *h = m_view->horizontalHeader();
    int target = 0;
    for (const QString &name : order) {
        const int l = logicalIndex(name);
        if (l < 0)
            continue;
        // A saved name that no longer exists is skipped without using up a place, and columns
        // missing from the saved order end up behind the others. With columns A, B, C and a saved
        // order of C, X, A the result is C, A, B.
        h->moveSection(h->visualIndex(l), target++);
        const int w = s.setting(section, name + QStringLiteral("/Width"), -1).toInt();
        // saveLayout writes no width for a hidden column, so -1 comes back and the present width
        // stays.
        if (w > 0)
            h->resizeSection(l, w);
        h->setSectionHidden(l, !s.setting(section, name + QStringLiteral("/Visible"), true).toBool());
    }
    m_userLayout = true;
    syncBars();
    return true;
}

void DataGrid::saveLayout(IniFile &ini, const QString &section) const
{
    // The keys as QSettings wrote them in earlier versions.
    QStringList order;
    QHeaderView *h = m_view->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int l = h->logicalIndex(v);
        const QString &name = m_columns.at(l).name;
        order << name;
        if (!h->isSectionHidden(l))
            ini.setSetting(section, name + QStringLiteral("/Width"), h->sectionSize(l));
        ini.setSetting(section, name + QStringLiteral("/Visible"), !h->isSectionHidden(l));
    }
    ini.setSetting(section, QStringLiteral("Columns"), order);
}

void DataGrid::refreshCells()
{
    m_columnsModel->cellsChanged();
    m_view->viewport()->update();
}

// Makes one entry for each column, an empty one where there is no summary, so that the footer can
// go by logical index. While blocks are still unread, this may run queries on the database.
void DataGrid::recomputeSummaries()
{
    m_summaries.clear();
    for (const GridColumn &c : m_columns) {
        QString text;
        if (c.summary != GridColumn::Summary::None) {
            // Over every row of the statement, not only those read so far;
            // a figure that is not known (the list or its count not read)
            // is none, never 0.
            if (c.summary == GridColumn::Summary::Count) {
                const int count = m_rows ? m_rows->totalRowCount() : 0;
                text = c.summaryFormat.arg(count < 0 ? kNoFigure : QString::number(count));
            } else {
                const std::optional<double> sum = m_rows ? m_rows->sum(c.field) : std::optional<double>(0.0);
                // The cast drops the fraction: 1234.9 is shown as 1 234.
                text = c.summaryFormat.arg(sum ? FormatThousands(qint64(*sum)) : kNoFigure);
            }
        }
        m_summaries << text;
    }
    m_footer->update();
}

void DataGrid::syncBars()
{
    m_bandBar->update();
    m_footer->update();
}

const QString kNoFigure = QStringLiteral("—");

// The sign is taken off first: counted as a digit it would turn -123 into "- 123".
QString FormatThousands(qint64 value)
{
    const bool neg = value < 0;
    QString digits = QString::number(neg ? -value : value);
    // Goes from right to left, so a blank put in does not shift the places still to come. 1234567
    // gets one at 4, then at 1, and becomes 1 234 567.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(' '));
    return neg ? QLatin1Char('-') + digits : digits;
}
