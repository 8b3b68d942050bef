#pragma once
// Passing an object to the outside MLS ("SOM MLS"): what the hand-over window
// is filled with, the form it posts and the mark its source record gets.
// The window itself is TfSomUtil (sharing/somutil.h); these plain parts are
// used by it and by its openers (the own-object browsers, the no-commission
// advertisements browser), and are tested without it.
//
//   MlsTransferRequest r = mls::FromOwnObject(ownquery::Kind::Sale, row, "fProdazhaOP2");
//   mls::OpenTransfer(r, browser);
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace svc {
class Form;
struct Reply;
}

// The record a hand-over comes from; it gets the mark when the MLS took it.
enum class MlsSource {
    None,             // nothing is marked
    OwnSale,          // PRODAZHA: status "SOM" and today's date
    OwnRent,          // ARENDA: the same
    NoCommissionAd,   // INET_BK: mark 11
    PrivateAd,        // INET: mark 11
};

// What the opener writes into the hand-over window: the edits' texts (named
// after the parts they feed), and the record they come from.
struct MlsTransferRequest {
    QString object_city, object_type, type, notes, client_fio;
    QString phone1, phone2, phone3;
    QString price, currency;
    QString district, street, house_num, flat_num;
    QString area, area_living, area_kitchen, area_land;
    QString rooms, floor, floors, condition, headline, promo;
    QString photos;        // the hidden link edit: the source page
    QString agent_email;

    // The source record: its kind, its id, and the opener's form-variable
    // name ("fProdazhaOP", "fProdazhaOP2", "fArendaOP", "fInfoAnalizBK"),
    // whose list is re-read keeping its row once the record is marked.
    MlsSource source = MlsSource::None;
    qint64 id = 0;
    QString src;
};

namespace mls {

// Reads a column of the source record (upper-case name); invalid when absent.
using FieldFn = std::function<QVariant(const QString &field)>;

// The type of the MLS for a property-type code ("кв" -> "квартира"), empty
// for a code it does not know.
QString ObjectType(const QString &code);
// The MLS's currency for a currency code ("дол" -> "usd"); empty for any
// other. The advertisements' map has no roubles.
QString Currency(const QString &code, bool withRoubles = true);
// The window filled from an own object for sale (sale true) or rent, read
// through field; src is the opening window's tag.
MlsTransferRequest FromOwnObject(bool sale, const FieldFn &field, qint64 id, const QString &src);
// The same from a no-commission advertisement (tag "fInfoAnalizBK").
MlsTransferRequest FromNoCommissionAd(const FieldFn &field, qint64 id);

// The parts of the transfer, in the order the service reads them: name and
// the text exactly as typed.
struct Part {
    QString name, value;
};
QList<Part> Parts(const QString &snum, const QString &email, const QString &psw, const MlsTransferRequest &r);
// The same as the multipart form (8bit text parts).
void BuildForm(svc::Form &form, const QList<Part> &parts);

// Whether a reply means the MLS took the object: a complete reply holding
// "success".
bool Accepted(const svc::Reply &reply);

// Marks the source record as passed to the MLS (in its own transaction on
// the shared connection). False, with the reason, when it could not be
// marked (the record is gone, the database refused); nothing is marked for
// MlsSource::None.
bool MarkSource(MlsSource source, qint64 id, QString *error);

// The relay path of the service.
inline constexpr const char *kPath = "/som_est/som_order.php";

} // namespace mls
