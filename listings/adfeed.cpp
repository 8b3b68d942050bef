/*
 * Turns the text of a feed reply into typed advertisement columns. LineReader delivers the lines,
 * CleanLine tidies one, SplitSlots cuts it into as many cells as SlotCount gives, and ConvertLine
 * checks these by position and fills an AdLine. DecideInsert weighs the limits from FeedSettings
 * against counts that callbacks supply. The feed decides the slot layout, the phone handling and
 * the dates, so a change to one feed's layout must be made in SlotCount, RecordIdSlot and
 * ConvertLine together.
 */
#include "listings/adfeed.h"

#include "app/helpers.h"
#include "platform/cp1251.h"

#include <QBuffer>
#include <QStringDecoder>
#include <limits>

namespace adfeed {

int SlotCount(Feed feed)
{
    switch (feed) {
    case Feed::Inf1: return 21;
    case Feed::Inf2: return 20;
    case Feed::Inf4: return 20;
    case Feed::Inf3: return 11;
    }
    return 0;
}

int RecordIdSlot(Feed feed)
{
    switch (feed) {
    case Feed::Inf1: return 20;
    case Feed::Inf2: return 19;
    case Feed::Inf4: return 19;
    case Feed::Inf3: return 10;
    }
    return 0;
}

QString FeedPath(Feed feed)
{
    switch (feed) {
    case Feed::Inf1: return QStringLiteral("/inet_info/inf_1.php");
    case Feed::Inf2: return QStringLiteral("/inet_info/inf_2.php");
    case Feed::Inf4: return QStringLiteral("/inet_info/inf_4.php");
    case Feed::Inf3: return QStringLiteral("/inet_info/inf_3.php");
    }
    return {};
}

bool HasOldCheck(Feed feed)
{
    return feed != Feed::Inf2;
}

bool RecordsSeenPhones(Feed feed)
{
    return feed == Feed::Inf1 || feed == Feed::Inf4;
}

// --- Lines of a reply ---------------------------------------------------------------

namespace {
// Built once, on first use, and shared by all threads. When the decoder does not give one
// character per byte, bytes from 0x80 up become the replacement character, while plain ASCII still
// reads.
const std::array<char16_t, 256> &Cp1251Table()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
        const QString text = dec.decode(all);
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = i < 0x80 ? char16_t(i)
                           : (text.size() == 256 ? text.at(i).unicode() : char16_t(QChar::ReplacementCharacter));
        return t;
    }();
    return table;
}
} // namespace

QString DecodeCp1251(const char *data, qsizetype size)
{
    const auto &table = Cp1251Table();
    QString out(size, Qt::Uninitialized);
    QChar *dst = out.data();
    // The cast matters where char is signed: byte 0xC0 would otherwise be index -64, before the
    // table's start.
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = QChar(table[static_cast<unsigned char>(data[i])]);
    return out;
}

bool LineReader::next(QString &line)
{
    // LF, CR and CR LF each end one line. A scan that reaches the end of the bytes at hand fetches
    // more and goes on where it stopped, counted from m_pos because fill moves the unread part to
    // the front. If one piece ends in CR and the next starts with LF, waiting for the second
    // avoids an extra empty line.
    qsizetype i = m_pos;
    for (;;) {
        while (i < m_size && m_data[i] != '\n' && m_data[i] != '\r')
            ++i;
        // A CR at the end of what is read may be the first half of CR LF.
        if (m_device && !m_end && (i >= m_size || (m_data[i] == '\r' && i + 1 >= m_size))) {
            const qsizetype scanned = i - m_pos;
            fill();
            i = m_pos + scanned;
            continue;
        }
        break;
    }
    // Reading ends only when no byte is left: a last line without a break is still returned, and a
    // break at the very end adds no empty line.
    if (m_pos >= m_size)
        return false;
    line = DecodeCp1251(m_data + m_pos, i - m_pos);
    if (i < m_size) {
        if (m_data[i] == '\r' && i + 1 < m_size && m_data[i + 1] == '\n')
            ++i;
        ++i;
    }
    m_pos = i;
    ++m_lineNo;
    return true;
}

// Drops the lines already returned, keeps the unfinished one and appends a piece. The buffer
// therefore grows beyond a piece or two only for a line that is longer than a piece.
bool LineReader::fill()
{
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + m_piece);
    const qint64 n = m_device->read(m_buffer.data() + kept, m_piece);
    m_buffer.resize(kept + qMax<qint64>(n, 0));
    if (n <= 0)
        m_end = true;
    // Resizing may move the bytes, so pointer and size must be taken again.
    m_data = m_buffer.constData();
    m_size = m_buffer.size();
    return n > 0;
}

int CountLines(const QByteArray &body)
{
    // One count of line breaks for a reply held in memory and one kept in a
    // file (the buffer shares the bytes).
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    return CountLines(buffer);
}

// Must count as LineReader::next splits: a, CR, LF, b gives 2, as the CR ends the first line, the
// LF is skipped and the open b counts at the end. Counting starts at the device's current position
// and goes back there, so the device must be able to seek.
int CountLines(QIODevice &device, qint64 pieceBytes)
{
    const qint64 from = device.pos();
    QByteArray piece(qMax<qint64>(pieceBytes, 1), Qt::Uninitialized);
    int lines = 0;
    bool afterCr = false;   // the byte before was a CR (a LF then ends nothing)
    bool open = false;      // bytes since the last line break
    for (;;) {
        const qint64 n = device.read(piece.data(), piece.size());
        if (n <= 0)
            break;
        const char *data = piece.constData();
        for (qint64 i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\n' || c == '\r') {
                ++lines;
                open = false;
            } else {
                open = true;
            }
        }
    }
    device.seek(from);
    return lines + (open ? 1 : 0);
}

// --- One line ----------------------------------------------------------------------------

QString CleanLine(const QString &line, Feed feed)
{
    QString s = line;
    // Tabs go first so that they count in the runs of blanks. Longer runs are cut before the
    // pairs: 20 blanks become 5, then 3, then 2, then 1.
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (s.contains(QLatin1String("  "))) {
        s.replace(QLatin1String("    "), QLatin1String(" "));
        s.replace(QLatin1String("   "), QLatin1String(" "));
        for (int i = 0; i < 7; ++i)
            s.replace(QLatin1String("  "), QLatin1String(" "));
    }
    if (s.contains(QLatin1String("&quot;")))
        s.replace(QLatin1String("&quot;"), feed == Feed::Inf3 ? QLatin1String(" ") : QLatin1String(""));
    s.remove(QLatin1Char('"'));
    return s;
}

// cells ends up with exactly slotCount entries, whatever the result. For 3 slots, a##b gives a, b,
// an empty cell and TooFew; a##b##c## is Ok, as the surplus field is empty; a##b##c##d is TooMany.
// fieldCount, which may be null, gets the number of all fields, surplus ones included.
SplitOutcome SplitSlots(const QString &line, int slotCount, QStringList &cells, int *fieldCount)
{
    cells.clear();
    cells.reserve(slotCount);
    const QLatin1String sep("##");
    qsizetype from = 0;
    int fields = 0;
    bool surplus = false;
    for (;;) {
        const qsizetype at = line.indexOf(sep, from);
        const qsizetype end = at < 0 ? line.size() : at;
        const QStringView field = QStringView(line).mid(from, end - from).trimmed();
        if (fields < slotCount)
            cells.append(field.toString());
        else if (!field.isEmpty())
            surplus = true;
        ++fields;
        if (at < 0)
            break;
        from = at + sep.size();
    }
    if (fieldCount)
        *fieldCount = fields;
    const int filled = int(cells.size());
    for (int i = filled; i < slotCount; ++i)
        cells.append(QString());
    if (fields < slotCount)
        return SplitOutcome::TooFew;
    return surplus ? SplitOutcome::TooMany : SplitOutcome::Ok;
}

// Closes a gap in the second place, then one in the first: A, empty, C, D becomes A, C, D, empty.
// When the first two are both empty, nothing moves.
void CompactPhones(Phones &tel)
{
    if (!tel[0].isEmpty() && tel[1].isEmpty() && !tel[2].isEmpty()) {
        tel[1] = tel[2];
        tel[2] = tel[3];
        tel[3].clear();
    }
    if (tel[0].isEmpty() && !tel[1].isEmpty()) {
        tel[0] = tel[1];
        tel[1] = tel[2];
        tel[2] = tel[3];
        tel[3].clear();
    }
}

QString RecordId(const QString &slot)
{
    // id123 gives 123; a slot without id, or with anything but digits and outer blanks beside it,
    // gives an empty text.
    if (!slot.contains(QLatin1String("id")))
        return {};
    QString id = slot;
    id.remove(QLatin1String("id"));
    id = id.trimmed();
    return IsDigitsOnly(id) && !id.isEmpty() ? id : QString();
}

FeedSettings FeedSettings::FromConstants(const std::function<QString(int)> &getConst)
{
    FeedSettings s;
    bool ok7 = false, ok8 = false;
    s.c7 = getConst(7).trimmed().toInt(&ok7);
    s.c8 = getConst(8).trimmed().toInt(&ok8);
    // The two limits stand or fall together: one unreadable constant sets both to 0, which makes
    // DecideInsert accept every line.
    if (!ok7 || !ok8)
        s.c7 = s.c8 = 0;
    bool ok16 = false, ok17 = false;
    s.saleDays = getConst(16).trimmed().toInt(&ok16);
    s.rentDays = getConst(17).trimmed().toInt(&ok17);
    // Again a pair: 120 with an unreadable partner gives 100 and 60. The two raise values below
    // fall back one by one.
    if (!ok16 || !ok17) {
        s.saleDays = 100;
        s.rentDays = 60;
    }
    bool ok9 = false, ok10 = false;
    s.saleRaiseDays = getConst(9).trimmed().toInt(&ok9);
    if (!ok9)
        s.saleRaiseDays = 32;
    s.rentRaiseDays = getConst(10).trimmed().toInt(&ok10);
    if (!ok10)
        s.rentRaiseDays = 8;
    return s;
}

// The phones are slots 2 to 5. Slots that are not there read as empty, so a line with too few
// cells can be passed too.
Phones LinePhones(Feed feed, const QStringList &cells)
{
    Phones tel;
    for (int i = 0; i < 4; ++i)
        tel[size_t(i)] = 2 + i < cells.size() ? UnmaskPhone(cells[2 + i].trimmed()) : QString();
    if (HasOldCheck(feed))
        CompactPhones(tel);
    return tel;
}

namespace {

// A whole number that fits the column; false when the text is none.
bool WholeNumber(const QString &text, qint64 lo, qint64 hi, qint64 &out)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool SmallInt(const QString &text, int &out)
{
    qint64 v = 0;
    if (!WholeNumber(text, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max(), v))
        return false;
    out = int(v);
    return true;
}

// "dd.mm.yyyy" of a day; the last one asked for is kept, as every line of
// a feed asks for today.
QString ShortDate(const QDate &d)
{
    thread_local QDate cachedDay;
    thread_local QString cachedText;
    if (d != cachedDay) {
        cachedDay = d;
        cachedText = d.toString(QStringLiteral("dd.MM.yyyy"));
    }
    return cachedText;
}

// "d.m.yyyy" with one or two digits for the day and the month; an invalid
// date for anything else.
QDate ParseShortDate(const QString &text)
{
    int part[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int p = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (++p > 2)
                return {};
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            if (++digits[p] > 4)
                return {};
            part[p] = part[p] * 10 + (c.unicode() - '0');
        } else {
            return {};
        }
    }
    if (p != 2 || digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2 || digits[2] != 4)
        return {};
    return QDate(part[2], part[1], part[0]);
}

QString TooLong(const QString &column, int width)
{
    return QStringLiteral("поле %1 длиннее %2 зн.").arg(column).arg(width);
}

QString Fit(const QString &text)
{
    // A non-null empty text, so that an empty field is stored empty, not null.
    const QString t = cp1251::fit(text);
    return t.isNull() ? QStringLiteral("") : t;
}

} // namespace

// Returns an empty text on success, otherwise the reason for the first slot refused; out is then
// only partly filled. Message, district and street are cut to their width, while other texts that
// are too long refuse the line.
QString ConvertLine(Feed feed, const QStringList &cells, const QDateTime &now, const FeedSettings &settings,
                    AdLine &out)
{
    out = AdLine();
    const int n = SlotCount(feed);
    if (cells.size() < n)
        return QStringLiteral("мало полей");

    out.recordId = RecordId(cells[RecordIdSlot(feed)]);
    out.dateText = cells[6];
    out.msg = Fit(cells[0]).left(Widths::msg);
    out.link = Fit(cells[1]);
    if (out.link.size() > Widths::link)
        return TooLong(QStringLiteral("LINK"), Widths::link);
    out.tel = LinePhones(feed, cells);
    for (int i = 0; i < 4; ++i) {
        QString &t = out.tel[size_t(i)];
        t = Fit(t);
        if (t.size() > Widths::tel)
            return TooLong(QStringLiteral("TEL") + QString::number(i + 1), Widths::tel);
    }

    // The date the advertisement was placed: today's is taken with the
    // current time, any other day at its last second.
    // The times keep the kind of `now`: the loader hands in the wall-clock
    // time as a plain UTC value, which is what the database stores, and so
    // spares a time-zone look-up for every value.
    const QDate today = now.date();
    if (cells[6] == ShortDate(today)) {
        const QTime t = now.time();
        out.dateinp = QDateTime(today, QTime(t.hour(), t.minute(), t.second()), now.timeSpec());
    } else {
        const QDate d = ParseShortDate(cells[6]);
        if (!d.isValid())
            return QStringLiteral("неверная дата размещения");
        out.dateinp = QDateTime(d, QTime(23, 59, 59), now.timeSpec());
    }

    if (feed == Feed::Inf4) {
        out.ds = now.addMonths(-2);
    } else {
        if (!SmallInt(cells[7], out.ar))
            return QStringLiteral("признак аренды (AR) не число");
        if (!SmallInt(cells[8], out.pr))
            return QStringLiteral("признак продажи (PR) не число");
        // With both flags at 1 and settings of 8 days for rent and 32 for sale, ds ends up 32 days
        // back. With neither at 1 it keeps its default.
        if (feed == Feed::Inf1) {
            // Sale decides when both are set.
            if (out.ar == 1)
                out.ds = now.addDays(-settings.rentRaiseDays);
            if (out.pr == 1)
                out.ds = now.addDays(-settings.saleRaiseDays);
        }
    }

    // Slot 10 is already the record ID here and the last one, so Inf3 must leave before the slots
    // further on are read.
    if (feed == Feed::Inf3) {
        out.pl = Fit(cells[9]);
        if (out.pl.size() > Widths::pl(feed))
            return TooLong(QStringLiteral("PL"), Widths::pl(feed));
        return {};
    }

    out.rayon = Fit(cells[9]).left(Widths::rayon);
    out.komnat = cells[10] == QLatin1String("0") ? QStringLiteral("") : Fit(cells[10]);
    if (out.komnat.size() > Widths::komnat)
        return TooLong(QStringLiteral("KOMNAT"), Widths::komnat);
    out.ulica = Fit(cells[11]).left(Widths::ulica);
    out.pl = Fit(cells[12]);
    if (out.pl.size() > Widths::pl(feed))
        return TooLong(QStringLiteral("PL"), Widths::pl(feed));
    // Must be whole and fit 32 bits: 3000000000, 1500.50 and an empty slot each refuse the line.
    if (!WholeNumber(cells[13], std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), out.cena))
        return QStringLiteral("цена (CENA) не целое число");
    out.valuta = Fit(cells[14]);
    if (out.valuta.size() > Widths::valuta)
        return TooLong(QStringLiteral("VALUTA"), Widths::valuta);
    out.s = Fit(cells[15]);
    if (out.s.size() > Widths::s)
        return TooLong(QStringLiteral("S"), Widths::s);
    out.such = Fit(cells[16]);
    if (out.such.size() > Widths::such)
        return TooLong(QStringLiteral("SUCH"), Widths::such);
    // Floor and storeys: both 0 when either does not read.
    if (!SmallInt(cells[17], out.e1) || !SmallInt(cells[18], out.e2)) {
        // The first of the two may have been read already: 5 and an empty slot would otherwise
        // leave the 5 behind.
        out.e1 = 0;
        out.e2 = 0;
    }
    if (feed == Feed::Inf1) {
        out.f = Fit(cells[19]);
        if (out.f.size() > Widths::f)
            return TooLong(QStringLiteral("F"), Widths::f);
    }
    return {};
}

// Limit c7 goes with pr, c8 with ar, and 0 means no limit. The order matters: with both flags at
// 1, a limit of 0 on either side inserts without counting, while two positive limits leave it to
// the sale count alone. With c7 at 2, one counted sale inserts and two give DuplicateSale. At most
// one callback runs.
Verdict DecideInsert(int c7, int c8, int pr, int ar, const std::function<int()> &saleCount,
                     const std::function<int()> &rentCount)
{
    if (c7 == 0 && c8 == 0)
        return Verdict::Insert;
    if (pr == 0 && ar == 0)
        return Verdict::Insert;
    if (c7 == 0 && pr == 1)
        return Verdict::Insert;
    if (c8 == 0 && ar == 1)
        return Verdict::Insert;
    if (c7 > 0 && pr == 1)
        return saleCount() < c7 ? Verdict::Insert : Verdict::DuplicateSale;
    if (c8 > 0 && ar == 1)
        return rentCount() < c8 ? Verdict::Insert : Verdict::DuplicateRent;
    // Reached by flags other than 0 and 1, such as pr 2 with ar 0 while a limit is set.
    return Verdict::Dropped;
}

// Compares as numbers without converting, so the length has no limit: without its leading zeros
// 0099 is shorter than 100 and comes first. Both must hold digits only; an empty ID sorts before
// the rest. Only the sign of the result counts.
int CompareRecordIds(const QString &a, const QString &b)
{
    auto digits = [](const QString &s) {
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == QLatin1Char('0'))
            ++i;
        return QStringView(s).mid(i);
    };
    const QStringView x = digits(a), y = digits(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

} // namespace adfeed
