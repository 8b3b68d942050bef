#pragma once
// The partner-sales catalogue ("СПП"): what the catalogue card checks before
// it sends, the names of the scaled photographs, the form posted to the
// service and how its reply reads. The card itself is TfSPP_Add
// (sharing/sppadd.h).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace svc {
struct Reply;
}

namespace spp {

// The catalogue's type for an own object's type code ("пом" -> "помещение"),
// empty for a code it does not know.
QString TypeOf(const QString &code);

// The card's values the checks read, as typed.
struct Entry {
    QString pl, gorod, fio, tel1, interes, komm;
    int cenaPr = 0, cenaAr = 0;
    QString edPr, edAr;
};
// The first control that fails a check, in the order they are made (its
// object name: "PL", "gorod", "FIO", "TEL1", "INTERES", "KOMM", "CENA_PR",
// "ED_PR", "ED_AR"); empty when all pass.
QString FirstFailure(const Entry &e);

// "%" becomes "проц." (the catalogue's pages do not take it).
QString NoPercent(const QString &text);
// Blanks and control characters dropped at both ends, nothing else.
QString TrimText(const QString &text);

// The name of a photograph scaled for the catalogue, below the folder (with
// its trailing '/'): ddMMyyyy_h_m_s_ms_600.jpg.
QString ScaledName(const QString &tmpFolder, const QDateTime &now);

// How a reply of the catalogue reads.
enum class Outcome { Placed, Duplicate, Refused };
Outcome OutcomeOf(const svc::Reply &reply);
// The catalogue's id in a "success" reply; 0 when the rest is not a number.
qint64 PlacedId(const QString &reply);

// Empties the program's temporary folder: every file in it and below it
// that is not in use is deleted, the folders stay. In use: the scratch
// files of programs that still run (this one, or one on another
// workstation sharing the folder), and the files their users hold
// (scratch::File: an export being sent, a page being shown). Other
// accounts may write in the folder: no link in it is followed, one put in
// place of a folder meanwhile neither (scratch::EmptyFolder).
// Nothing is touched when the program folder is unknown or the folder is
// not below it. The number of files deleted.
int EmptyTmp(const QString &programPath);
// Called by EmptyTmp between its listing of the folder and its first
// removal (tests let another program make its files there then).
inline std::function<void()> EmptyTmpListed;

// The catalogue's page.
inline constexpr const char *kPath = "/inet_spp/spp_add.php";
// The longest side of a photograph sent.
inline constexpr int kPhotoSide = 600;

} // namespace spp
