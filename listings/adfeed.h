#pragma once
// The advertisement feeds of the information service as the download reads
// them. A reply is Windows-1251 text, one advertisement a line, its fields
// separated by "##"; each feed has a fixed number of slots, and a complete
// batch ends with a line holding "1234567890".
//
// Everything here works on plain values, so it is tested without the
// window: reading the lines of a reply, cleaning and splitting a line,
// turning the slots into the values of an advertisement, and the rule that
// decides whether a private advertisement is stored or counted as a repeat.
#include <QByteArray>
#include <QIODevice>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace adfeed {

// The four feeds, in the order the download fetches them.
enum class Feed {
    Inf1,   // private sale and rent -> INET
    Inf2,   // realtors without commission -> INET_BK
    Inf4,   // daily rent -> INET_SUTKI
    Inf3,   // demand "куплю, сниму" -> SPROS
};

inline const QString kBatchMarker = QStringLiteral("1234567890");

int SlotCount(Feed feed);     // 21, 20, 20, 11
int RecordIdSlot(Feed feed);  // 20, 19, 19, 10
QString FeedPath(Feed feed);  // "/inet_info/inf_1.php" ...
// Whether the feed's numbers are moved forward and checked against the
// private advertisements of the last four months (OLD).
bool HasOldCheck(Feed feed);
// Whether the feed's numbers are recorded as seen (DUPLICAT).
bool RecordsSeenPhones(Feed feed);

// --- Lines of a reply -----------------------------------------------------------

// Reads the lines of a reply's bytes one at a time, split as a text box
// splits them (CR LF, LF or CR; a final line break makes no empty last
// line), each decoded from Windows-1251. The reply is not copied, so a feed
// of many megabytes is never held twice as text; read from a file it is
// held a piece at a time.
class LineReader {
public:
    explicit LineReader(const QByteArray &body) : m_data(body.constData()), m_size(body.size()) {}
    // The device from where it stands, piece bytes at a time.
    explicit LineReader(QIODevice &device, qint64 piece = kPiece) : m_device(&device), m_piece(qMax<qint64>(piece, 1)) {}
    bool next(QString &line);
    // Lines read so far.
    int lineNo() const { return m_lineNo; }
    static constexpr qint64 kPiece = 1024 * 1024;

private:
    // More bytes of the device behind what is left; false at its end.
    bool fill();
    const char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_pos = 0;
    QIODevice *m_device = nullptr;
    qint64 m_piece = kPiece;
    QByteArray m_buffer;
    bool m_end = false;
    int m_lineNo = 0;
};

// Number of lines LineReader gives for these bytes.
int CountLines(const QByteArray &body);
// The same for the rest of a device, read a piece at a time; the device is
// put back where it stood.
int CountLines(QIODevice &device, qint64 piece = LineReader::kPiece);
// Windows-1251 bytes as text, as cp1251::decode reads them.
QString DecodeCp1251(const char *data, qsizetype size);

// --- One line ----------------------------------------------------------------------

// The cleaning before the split: tabs become blanks, runs of blanks are
// folded, "&quot;" is removed (the demand feed puts a blank in its place)
// and double quotes are removed.
QString CleanLine(const QString &line, Feed feed);

enum class SplitOutcome { Ok, TooFew, TooMany };
// Splits a cleaned line at "##" into exactly slotCount trimmed slots; the
// slots are cleared first, so nothing of an earlier line remains. A line
// with fewer fields, or with more fields of which a surplus one is not
// empty, says so (its slots are then filled as far as the fields go).
SplitOutcome SplitSlots(const QString &line, int slotCount, QStringList &cells, int *fieldCount = nullptr);

using Phones = std::array<QString, 4>;
// Moves the numbers forward: A, -, B, C -> A, B, C, -; then -, A, ... ->
// A, ...; no other move.
void CompactPhones(Phones &tel);

// The record id of its slot: the text without every "id", trimmed, when
// that is digits; empty otherwise (such an id is never sent back).
QString RecordId(const QString &slot);
// Orders two record ids (digits) as numbers: <0, 0, >0.
int CompareRecordIds(const QString &a, const QString &b);

// Constants the download reads once a run.
struct FeedSettings {
    int c7 = 0;              // most sale advertisements of one number (0: no control)
    int c8 = 0;              // most rent advertisements of one number (0: no control)
    int saleDays = 100;      // constant 16: days the sale count looks back
    int rentDays = 60;       // constant 17: days the rent count looks back
    int saleRaiseDays = 32;  // constant 9
    int rentRaiseDays = 8;   // constant 10
    // getConst(id) returns the text of a constant. Constants 7 and 8 that
    // do not both read as whole numbers are both 0; 16 and 17 likewise fall
    // back together; 9 and 10 each on their own.
    static FeedSettings FromConstants(const std::function<QString(int)> &getConst);
};

// One advertisement line, its values as they are stored.
struct AdLine {
    QString msg, link;
    Phones tel;
    QString dateText;        // slot 6 as sent
    QDateTime dateinp;
    QDateTime ds;            // null: none
    int ar = 0, pr = 0;
    QString rayon, komnat, ulica, pl, valuta, s, such, f;
    qint64 cena = 0;
    int e1 = 0, e2 = 0;
    int old = 0;
    QString recordId;        // digits, or empty
};

// Widths of the text columns that the download fills.
struct Widths {
    static constexpr int msg = 250, tel = 20, link = 200, rayon = 60, komnat = 2, ulica = 60, valuta = 5,
                         s = 15, such = 15, f = 1;
    static int pl(Feed feed) { return feed == Feed::Inf1 ? 6 : 5; }
};

// The phones of a split line: slots 2 to 5 trimmed and unmasked, moved
// forward for the feeds that do so.
Phones LinePhones(Feed feed, const QStringList &cells);

// Turns the slots of a line into its values. Returns an empty text when the
// line can be stored, else why not (for the log). Text that Windows-1251
// cannot hold is replaced; the advertisement's text, district and street
// are cut to their columns; any other field that does not fit, a date or a
// number that does not read makes the line unfit. now is the time of the
// download. OLD is left 0 (the caller looks it up).
QString ConvertLine(Feed feed, const QStringList &cells, const QDateTime &now, const FeedSettings &settings,
                    AdLine &out);

// Whether a private advertisement is stored (duplicate control by
// constants 7 and 8). The counts are asked for only when needed.
enum class Verdict { Insert, DuplicateSale, DuplicateRent, Dropped };
Verdict DecideInsert(int c7, int c8, int pr, int ar, const std::function<int()> &saleCount,
                     const std::function<int()> &rentCount);

} // namespace adfeed
