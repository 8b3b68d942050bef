#pragma once
#include <QColor>
// Sample replies of the information service: advertisement feeds in their
// line forms, the lists, the city, the administrator's message. Used by the
// demonstration service (tools/), the download tests and the benchmarks.
//
// Feed line forms, fields separated by "##":
//   inf_1 (21): MSG LINK TEL1 TEL2 TEL3 TEL4 date AR PR RAYON KOMNAT ULICA PL CENA VALUTA S SUCH E1 E2 F id
//   inf_2 (20): MSG LINK TEL1..TEL4 date AR PR RAYON KOMNAT ULICA PL CENA VALUTA S SUCH E1 E2 id
//   inf_4 (20): as inf_2, AR and PR unused ("0")
//   inf_3 (11): MSG LINK TEL1..TEL4 date AR PR PL id
// Telephone digits are masked (phonemask::mask), dates are "dd.MM.yyyy", the
// record id is "id" and digits, and a complete batch ends with "1234567890".
#include <QByteArray>
#include <QDate>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <functional>

class FakeService;
struct FakeRequest;
struct FakeReply;

namespace sample {

enum class Feed { Inf1, Inf2, Inf4, Inf3 };

inline const QString kMarker = QStringLiteral("1234567890");
inline constexpr char kLineBreak[] = "\r\n";

// Number of "##" fields of a feed's line.
int SlotCount(Feed feed);
// The feed's path: "/inet_info/inf_1.php" ...
QString FeedPath(Feed feed);

// One advertisement line (no line break) with the record id "id" + id,
// placed on date. Deterministic for a given generator state.
QString FeedLine(Feed feed, qint64 id, const QDate &date, QRandomGenerator &rng);

// A whole feed reply: count lines with ids firstId, firstId + 1, ..., dated
// today and the days before, then the marker line when complete. Lines end
// with CR LF. The text and its Windows-1251 bytes.
QString FeedText(Feed feed, int count, quint32 seed, qint64 firstId = 4810001, bool complete = true);
QByteArray FeedBytes(Feed feed, int count, quint32 seed, qint64 firstId = 4810001, bool complete = true);

// The town of the samples and its lists.
QString Region();                 // "Киевская область"
QString City();                   // "Киев"
QStringList Districts();          // rn.txt; "~" marks places outside the town
QStringList Streets();            // street.txt
QStringList MetroStations();
QStringList Sites();              // www.txt: the source sites of the LINK fields
QString InfoLine();               // the installation's information line
QString AdminMessage();           // plain text
QByteArray AdminMessageBase64();  // as the service sends it: Windows-1251, Base64, 76-character lines

// The demonstration service: every request path of the download and the
// start-up with sample data. The feeds hold `perFeed` advertisements each
// (inf_1 the most); a feed reply carries at most `batch` lines, ends with the
// marker when nothing is left, and the receipts move each feed on. Once a
// feed is delivered, each later request brings a few fresh advertisements.
// trace, when set, sees every request and its reply (in the server's thread).
struct DemoOptions {
    int inf1 = 400;
    int inf2 = 150;
    int inf4 = 90;
    int inf3 = 120;
    int batch = 1000;
    quint32 seed = 20240501;
    bool freshAfterDelivery = true;
    int delayMs = 0;   // every reply waits this long (a slow service)
    std::function<void(const FakeRequest &, const FakeReply &)> trace;
};
void InstallDemoService(FakeService &fake, const DemoOptions &options = DemoOptions());

// The page of an advertisement's photographs (/inet_info/user_get_photo_html.php)
// and the pictures it shows, served by the same service: two JPEG photographs
// (1600x1200 and 1200x800), a PNG plan and a picture from a script address
// (/demo_photo/photo.php?id=5&s=2, 900x700). The page names them by absolute
// addresses on the host the request came to. A request without a link gets a
// reply without any address.
void InstallPhotoPage(FakeService &fake);
// A generated picture in the format ("JPG", "PNG").
QByteArray DemoPicture(int width, int height, const QColor &color, const char *format);

} // namespace sample
