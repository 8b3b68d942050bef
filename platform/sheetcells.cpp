/*
 * Reads the first sheet of an .xlsx or .xls workbook row by row and turns its cells into text in
 * Russian form. The RowReader constructor tells the kind by the file's first bytes and leaves
 * behind either a source or an error text; next(), error() and fraction() then rely on that
 * source. Both sources write fractional numbers with NumberText(). For .xlsx the cell's style
 * decides whether a number is a date, while for .xls libfreexl gives the type itself. An .xls file
 * has to pass CompoundFileIsWhole() before the library opens it.
 */
#include "platform/sheetcells.h"

#include "platform/xlsxreader.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QVector>
#include <cmath>
#include <freexl.h>

namespace sheet {

QString NumberText(double value)
{
    // Infinity and NaN become empty text, which the sources treat as an empty cell.
    if (!std::isfinite(value))
        return QString();
    // Fifteen digits hide binary noise: 0.1 + 0.2 gives "0,3". From 1e15 up, and below 0.0001,
    // this format switches to an exponent, as in "1e+15".
    QString s = QString::number(value, 'g', 15);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

QString SerialDateText(double serial)
{
    // Rounding to whole seconds comes before the split, so that a time just short of midnight
    // carries into the next day: 45000.999999 becomes 45001 days and 0 seconds, "16.03.2023".
    const qint64 secs = std::llround(serial * 86400.0);
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    // Division truncates towards zero, so a negative serial needs a borrowed day: -0.25 is -21600
    // seconds, which becomes day -1 and 64800 seconds, "29.12.1899 18:00:00".
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counting from this day matches Excel from 01.03.1900 (serial 61) on, because Excel also
    // counts a 29.02.1900 that did not exist.
    const QString date = QDate(1899, 12, 30).addDays(days).toString(QStringLiteral("dd.MM.yyyy"));
    if (rest == 0)
        return date;
    return date + QLatin1Char(' ') + QTime(0, 0).addSecs(int(rest)).toString(QStringLiteral("hh:mm:ss"));
}

bool IsDateFormat(int id, const QString &code)
{
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return true;
    // Letters in quotes or brackets are not date fields: "[Red]0.00" is a number despite its "d",
    // whereas "[h]:mm" is still found by its "mm".
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // The quote test comes first, so brackets, backslashes and semicolons inside quotes have
        // no effect.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
            ++i;   // the next character stands for itself (or a padding)
        else if (c == QLatin1Char('['))
            ++bracket;
        else if (c == QLatin1Char(']'))
            bracket = qMax(0, bracket - 1);
        else if (bracket > 0)
            continue;
        else if (c == QLatin1Char(';'))
            break;   // the first section decides
        else if (QStringLiteral("dmyhsDMYHS").contains(c))
            return true;
    }
    return false;
}

namespace {

// Numbers arrive here as text with a style index. Dates are not marked as such and are recognised
// through the style.
class XlsxSource : public RowReader::Source {
public:
    explicit XlsxSource(const QString &file) : m_stream(file, 0)
    {
        // The verdict is worked out once per style, at the same index as the style, so text() only
        // has to look it up.
        m_dates.reserve(m_stream.styles().size());
        for (const xlsx::ReadStyle &s : m_stream.styles())
            m_dates << IsDateFormat(s.numberFormatId, s.numberFormat);
    }
    bool next(Row *row) override
    {
        if (!m_stream.next(&m_row))
            return false;
        // The stream counts rows and columns from 0, Row from 1. The caller may pass the same Row
        // again, so its old cells are cleared. Cells with empty text are left out.
        row->number = m_row.row + 1;
        row->cells.clear();
        for (const auto &[column, cell] : m_row.cells) {
            const QString t = text(cell);
            if (!t.isEmpty())
                row->cells.append({column + 1, t});
        }
        return true;
    }
    QString error() const override { return m_stream.error(); }
    double fraction() const override { return m_stream.fraction(); }

private:
    QString text(const xlsx::ReadCell &c) const
    {
        if (!c.isNumber)
            return c.text;
        bool ok = false;
        const double v = c.text.toDouble(&ok);
        if (!ok)
            return c.text;
        // value() gives false for a style index outside the list, so such a cell is shown as a
        // plain number.
        if (m_dates.value(c.style))
            return SerialDateText(v);
        return NumberText(v);
    }
    xlsx::SheetStream m_stream;
    xlsx::StreamRow m_row;
    QVector<bool> m_dates;
};

// Takes over the open freexl handle and closes it in the destructor; nobody else may close it
// after construction.
class XlsSource : public RowReader::Source {
public:
    XlsSource(const void *handle, unsigned rows, unsigned short columns)
        : m_handle(handle), m_rows(rows), m_columns(columns)
    {
    }
    ~XlsSource() override { freexl_close(m_handle); }
    bool next(Row *row) override
    {
        // Goes through all rows of the sheet's dimensions. A row without any text is still
        // returned, with no cells.
        if (m_next >= m_rows)
            return false;
        row->number = int(m_next) + 1;
        row->cells.clear();
        for (int c = 0; c < int(m_columns); ++c) {
            const QString t = text(m_next, c);
            if (!t.isEmpty())
                row->cells.append({c + 1, t});
        }
        ++m_next;
        return true;
    }
    QString error() const override { return QString(); }
    // A sheet with no rows counts as read, which also avoids dividing by zero.
    double fraction() const override { return m_rows ? double(m_next) / m_rows : 1.0; }

private:
    QString text(unsigned row, int column) const
    {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(m_handle, row, static_cast<unsigned short>(column), &v) != FREEXL_OK)
            return QString();
        switch (v.type) {
        case FREEXL_CELL_INT:
            return QString::number(v.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return NumberText(v.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_TIME:
            return QString::fromUtf8(v.value.text_value);
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: {
            // "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss"
            const QString s = QString::fromUtf8(v.value.text_value);
            // The date is the first ten characters and the time starts at index 11: "2023-03-15
            // 14:30:00" gives "15.03.2023 14:30:00". Midnight is dropped, as in SerialDateText(),
            // and a date that does not parse is returned unchanged.
            const QDate d = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
            if (!d.isValid())
                return s;
            QString out = d.toString(QStringLiteral("dd.MM.yyyy"));
            const QString time = s.mid(11).trimmed();
            if (!time.isEmpty() && time != QLatin1String("00:00:00"))
                out += QLatin1Char(' ') + time;
            return out;
        }
        default:
            return QString();
        }
    }

    const void *m_handle;
    unsigned m_rows;
    unsigned short m_columns;
    unsigned m_next = 0;
};

// Whether an .xls container (a compound file) is whole: every sector its
// header, allocation table and directory name lies in the file, the chains
// of the directory, the small-stream table and the workbook stream end as
// they should, and the workbook stream is there at its length. The reading
// library trusts these and reads past its own buffers on a damaged file, so
// such a file is refused before it is handed over.
bool CompoundFileIsWhole(const QByteArray &b)
{
    // The mark that ends a chain. u32() also gives it for a read past the end of the data, and as
    // a sector number it fails the range checks below.
    constexpr quint32 kEnd = 0xFFFFFFFEu;
    // Little-endian. Without the cast to uchar, bytes from 0x80 up could be sign-extended and
    // spoil the result.
    auto u16 = [&](qsizetype at) -> quint32 {
        return at + 2 <= b.size() ? quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 : 0u;
    };
    auto u32 = [&](qsizetype at) -> quint32 { return at + 4 <= b.size() ? u16(at) | u16(at + 2) << 16 : kEnd; };
    if (b.size() < 512)
        return false;
    // The sector size as a power of two: 9 is 512 bytes, 12 is 4096.
    const quint32 shift = u16(0x1E);
    if (shift != 9 && shift != 12)
        return false;
    const qsizetype sector = qsizetype(1) << shift;
    // The header takes up the first sector's worth of bytes and is not counted. With 512-byte
    // sectors a file of 2000 bytes has 1488 left, which is 3 sectors.
    const qsizetype sectors = (b.size() - sector + sector - 1) / sector;   // a short last one counts
    if (sectors <= 0)
        return false;
    // Sector 0 starts right after the header, hence the + 1: with 512-byte sectors, sector 3
    // starts at 2048.
    auto at = [&](quint32 s) { return (qsizetype(s) + 1) * sector; };
    const qsizetype perSector = sector / 4;

    // The allocation table: its sectors listed in the header, then in the
    // chain of extra list sectors.
    const quint32 fatSectors = u32(0x2C);
    // Bounding the count by the file's own size also bounds the lists built from it.
    if (fatSectors == 0 || fatSectors > quint32(sectors))
        return false;
    QList<quint32> fatAt;
    // The header has room for 109 sector numbers; the rest are in the list sectors that start at
    // 0x44.
    for (int i = 0; i < 109 && quint32(fatAt.size()) < fatSectors; ++i)
        fatAt << u32(0x4C + 4 * i);
    quint32 extra = u32(0x44);
    // The last slot of a list sector names the next list sector: 512 bytes hold 127 table sectors
    // and one link.
    for (qsizetype guard = 0; quint32(fatAt.size()) < fatSectors; ++guard) {
        if (extra >= quint32(sectors) || guard > sectors)
            return false;
        for (qsizetype i = 0; i < perSector - 1 && quint32(fatAt.size()) < fatSectors; ++i)
            fatAt << u32(at(extra) + 4 * i);
        extra = u32(at(extra) + 4 * (perSector - 1));
    }
    QList<quint32> fat;
    fat.reserve(fatAt.size() * perSector);
    // Once joined, fat[s] is the sector that follows s in its chain.
    for (quint32 s : fatAt) {
        if (s >= quint32(sectors))
            return false;
        for (qsizetype i = 0; i < perSector; ++i)
            fat << u32(at(s) + 4 * i);
    }
    // A chain's sectors, or nothing when it leaves the file, runs into a
    // free sector or goes round.
    auto chain = [](const QList<quint32> &table, quint32 start, qsizetype count, QList<quint32> *out) {
        // With table {1, 2, kEnd}, start 0 collects 0, 1, 2. A chain longer than count must have
        // visited a sector twice. A start of kEnd succeeds with an empty list, so callers that
        // need a sector check for that themselves.
        for (quint32 s = start; s != kEnd; s = table[s]) {
            if (s >= quint32(count) || s >= quint32(table.size()) || out->size() > count)
                return false;
            out->append(s);
        }
        return true;
    };
    QList<quint32> dir;
    if (!chain(fat, u32(0x30), sectors, &dir) || dir.isEmpty())
        return false;
    // The directory's sectors can lie anywhere, so an entry is found through dir: with 512-byte
    // sectors, entry 5 (byte 640) is 128 bytes into the sector dir[1].
    auto entry = [&](qsizetype i) { return at(dir[i * 128 / sector]) + (i * 128) % sector; };
    const qsizetype entries = dir.size() * sector / 128;
    // The small streams live in the root entry's stream, in 64-byte pieces.
    const qsizetype root = entry(0);
    if (root + 128 > b.size())
        return false;
    QList<quint32> rootChain;
    // With a size of 0 the start sector is not followed.
    if (u32(root + 0x78) > 0 && !chain(fat, u32(root + 0x74), sectors, &rootChain))
        return false;
    const qsizetype smallPieces = rootChain.size() * sector / 64;
    QList<quint32> miniFat;
    // The same kind of table as fat, but its numbers count 64-byte pieces of the root entry's
    // stream.
    if (u32(0x40) > 0) {
        QList<quint32> miniAt;
        if (!chain(fat, u32(0x3C), sectors, &miniAt))
            return false;
        for (quint32 s : miniAt)
            for (qsizetype i = 0; i < perSector; ++i)
                miniFat << u32(at(s) + 4 * i);
    }
    // Streams shorter than this are kept in small pieces, the others in whole sectors.
    const quint32 cutoff = u32(0x38);
    for (qsizetype i = 1; i < entries; ++i) {
        const qsizetype e = entry(i);
        if (e + 128 > b.size())
            break;
        // The type is the low byte; the high byte belongs to another field.
        if (u16(e + 0x42) % 256 != 2)   // a stream
            continue;
        // The length is in bytes and includes the closing zero: "Workbook" is stored as 18, giving
        // 9 - 1 = 8 characters.
        const quint32 nameBytes = u16(e + 0x40);
        const QString name = nameBytes >= 2 && nameBytes <= 64
                                 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData() + e),
                                                      qsizetype(nameBytes / 2 - 1))
                                 : QString();
        if (name != QLatin1String("Workbook") && name != QLatin1String("Book"))
            continue;
        const quint32 size = u32(e + 0x78);
        QList<quint32> pieces;
        // The first stream with a matching name decides. 5000 bytes need at least 10 sectors of
        // 512.
        if (size >= cutoff)
            return chain(fat, u32(e + 0x74), sectors, &pieces) && qsizetype(pieces.size()) * sector >= qsizetype(size);
        return chain(miniFat, u32(e + 0x74), smallPieces, &pieces) && qsizetype(pieces.size()) * 64 >= qsizetype(size);
    }
    // A compound file of another kind, such as an old Word document, has no workbook stream and
    // ends here.
    return false;
}

QString xlsError(const QString &file, int code)
{
    return QStringLiteral("Файл %1 повреждён или не является книгой Excel (.xls): ошибка чтения %2")
        .arg(QFileInfo(file).fileName())
        .arg(code);
}

} // namespace

QString Row::text(int column) const
{
    for (const auto &[c, t] : cells)
        if (c == column)
            return t;
    return QString();
}

RowReader::RowReader(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    QFile f(file);
    if (!QFileInfo(file).isFile()) {
        m_error = QStringLiteral("Файл не найден: %1").arg(file);
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Файл %1 не открывается: %2").arg(file, f.errorString());
        return;
    }
    // Enough for both signatures, four bytes for .xlsx and eight for .xls. A shorter file matches
    // neither and gets the last error below.
    const QByteArray head = f.read(8);
    f.close();
    if (head.startsWith("PK\x03\x04")) {
        auto source = std::make_unique<XlsxSource>(file);
        // A source with an error is dropped here, so its text is copied into m_error first.
        if (source->error().isEmpty())
            m_source = std::move(source);
        else
            m_error = source->error();
        return;
    }
    if (head == QByteArray::fromHex("D0CF11E0A1B11AE1")) {
        // The file was closed above, so this opening reads from the start again. The whole file is
        // in memory only while it is checked.
        if (!f.open(QIODevice::ReadOnly) || !CompoundFileIsWhole(f.readAll())) {
            m_error = QStringLiteral("Файл %1 повреждён или не является книгой Excel (.xls)").arg(name);
            return;
        }
        f.close();
        const void *handle = nullptr;
        const QByteArray path = QFile::encodeName(file);
        // Each step runs only if the one before gave FREEXL_OK, so rc keeps the first failure.
        int rc = freexl_open(path.constData(), &handle);
        unsigned rows = 0;
        unsigned short columns = 0;
        if (rc == FREEXL_OK)
            rc = freexl_select_active_worksheet(handle, 0);
        if (rc == FREEXL_OK)
            rc = freexl_worksheet_dimensions(handle, &rows, &columns);
        if (rc != FREEXL_OK) {
            // No XlsSource owns the handle yet, so it has to be closed here.
            if (handle)
                freexl_close(handle);
            m_error = xlsError(file, rc);
            return;
        }
        m_source = std::make_unique<XlsSource>(handle, rows, columns);
        return;
    }
    m_error = QStringLiteral("Файл %1 не является книгой Excel (.xls или .xlsx)").arg(name);
}

RowReader::~RowReader() = default;

bool RowReader::ok() const
{
    // Can turn false in the middle of reading, when the source meets a fault.
    return m_error.isEmpty() && (!m_source || m_source->error().isEmpty());
}

QString RowReader::error() const
{
    return m_error.isEmpty() && m_source ? m_source->error() : m_error;
}

bool RowReader::next(Row *row)
{
    // False stands for the end and for a fault alike; the caller tells them apart with ok().
    return m_source && m_error.isEmpty() && m_source->next(row);
}

double RowReader::fraction() const
{
    return m_source ? m_source->fraction() : 1.0;
}

} // namespace sheet
