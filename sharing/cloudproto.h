#pragma once
// The agency cloud: the shared store of the information service where the
// agency's workstations put their own sale objects, rent objects and clients.
// This file holds its wire forms: the paths, the upload bodies built from a
// local record, the reader of the three list-line layouts, the reply word and
// the membership list ("." + id + "." per line) by which the own-object
// windows know which of their records are in the store.
//
//   svc::Form body = cloud::SaleUpload(record, cloud::ReadAgencyContacts(), true);
//   if (cloud::Succeeded(svc::Post(cloud::Path("an_pr_add.php"), body))) ...
//
//   cloud::LineTable rows;
//   QString error = cloud::ReadLines(cloud::SaleLine(), reply.text(), rows);
#include "app/service.h"
#include "platform/ibreader.h"
#include "platform/scratch.h"

#include <QIODevice>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

struct HiddenMemo;

namespace cloud {

enum class Kind { Sale, Rent, Client };

// "/inet_info/agentstvo/" + name
QString Path(const QString &name);

// --- Upload bodies ---------------------------------------------------------

// Constants 12 to 15: the contact name and numbers the agency puts in place
// of the owner's. They apply when constant 13, trimmed, is not empty.
struct AgencyContacts {
    QString name, tel1, tel2, tel3;   // trimmed
    bool active() const { return !tel1.isEmpty(); }
};
AgencyContacts AgencyContactsOf(const QString &c12, const QString &c13, const QString &c14, const QString &c15);
AgencyContacts ReadAgencyContacts();

// A column's text as the store takes it: integers in decimal, decimals with
// '.', dates "dd.MM.yyyy" (and " H:mm:ss" when the time is not midnight),
// an empty text for NULL.
QString TextForm(const QVariant &value);

// The bodies, from a whole row of PRODAZHA, ARENDA or the client query.
// withPrivate adds KOMMPRIVAT (the one-object upload); snumEncoding is the
// transfer encoding of the SNUM part.
svc::Form SaleUpload(const QSqlRecord &r, const QString &snum, const AgencyContacts &c, bool withPrivate,
                     svc::Encoding snumEncoding = svc::Encoding::EightBit);
svc::Form RentUpload(const QSqlRecord &r, const QString &snum, const AgencyContacts &c, bool withPrivate);
svc::Form ClientUpload(const QSqlRecord &r, const QString &snum, const AgencyContacts &c,
                       const QString &requirements);

// The requirement text of a client: one line per requirement, each field
// as "#NAME text#"; lines of 10 characters or fewer are left out.
QString RequirementsText(const QList<QSqlRecord> &requirements);

// Reads the record afresh from the local database (the client with SMPR and
// SMAR, its highest purchase and rent budgets). False when it is not there.
bool ReadRecord(Kind kind, qint64 id, QSqlRecord &out);
// The client's requirements in the order the register lists them.
QList<QSqlRecord> ReadRequirements(qint64 clientId);

// --- Replies -----------------------------------------------------------------

// A POST succeeded: a reply arrived and its text contains "success".
bool Succeeded(const svc::Reply &reply);

// How a field of a list line is read.
enum class FieldKind {
    Int,            // must be a whole number (empty: null)
    IntOrZero,      // 0 when not a whole number
    Dec,            // must be a number with '.' (empty: null)
    Date,           // must be dd.mm.yyyy (empty: null)
    DateOrEmpty,    // null when not dd.mm.yyyy
    DateTime,       // dd.mm.yyyy with an optional time, or empty
    Text,           // cut to the width
    Skip            // not read
};
struct FieldSpec {
    QString name;
    FieldKind kind;
    int width = 0;      // Text: the longest kept
};
struct LineLayout {
    QList<FieldSpec> fields;   // in line order; the line's field count is fields.size()
    QStringList names() const; // every field but the skipped ones, in order
};
const LineLayout &SaleLine();          // 50 fields, an_pr_info.php
const LineLayout &RentLine();          // 42 fields, an_ar_info.php
const LineLayout &ClientLine();        // 29 fields, an_client_info.php
const LineLayout &ClientSearchLine();  // 29 fields, an_client_search.php (KOMM2 in place of the message date)

// Rows of a list reply; each row holds the layout's names() in order.
using LineRows = QList<QVariantList>;

// Reads a list reply into rows (appending). Lines are cut at "##"; a line
// whose first field is blank is skipped; missing fields are empty, extra ones
// ignored. A last line without its line break and with fewer fields than the
// layout is a reply broken off inside it: it is left out, with a line in the
// program's log, and the rows before it stay. On a field that cannot be read
// the reading stops with the error text; the rows read before stay.
QString ReadLines(const LineLayout &layout, const QString &text, LineRows &rows);
// The same straight into rows a model shows (SqlRowsModel::setRows): each
// value converted once, as it is read. rows.fields is set to names() when empty.
QString ReadLines(const LineLayout &layout, QStringView text, ibreader::Rows &rows);

// A list reply is read from the file the request wrote it to, a piece of
// this size at a time: the whole text is never in memory beside its rows.
inline constexpr qint64 kListPieceBytes = 1024 * 1024;
// A line longer than this is no list line (a list line is a few hundred
// bytes); the reading stops there.
inline constexpr qint64 kLongestListLine = 16LL * 1024 * 1024;
// The most heap the rows of one list may take (their values and texts, as
// the reading counts them). The lines are short and every record holds a
// value for each field, so a reply of a few tens of megabytes already comes
// near it; a list above it is refused whole. A browser may hold its list
// twice over: "Мой объект" shows the installation's own records as a copy of
// their values beside the list, and a list of only own records is copied
// whole. With both, the program stays under 300 MB.
inline constexpr qint64 kListRowBytes = 110LL * 1024 * 1024;
// The largest list reply taken from the service.
inline constexpr qint64 kListReplyBytes = 256LL * 1024 * 1024;

// The budget the browsers read their lists with (kListRowBytes; a test
// sets a smaller one).
qint64 &ListRowBudget();

struct ListRead {
    QString error;         // empty when every line was read
    bool tooLarge = false; // the rows passed the budget: none are kept
    qint64 rowBytes = 0;   // the heap the rows read take, as counted
};
// ReadLines from a device, read in pieces. The rules of the text form hold,
// and two more: a list whose rows would take more than budget bytes is
// refused whole (tooLarge, no row kept, a Russian message), and so is a
// device that cannot be read to its end.
// pieceBytes: how much is read at a time.
ListRead ReadLines(const LineLayout &layout, QIODevice &in, ibreader::Rows &rows, qint64 budget = kListRowBytes,
                   qint64 pieceBytes = kListPieceBytes);

// Where a list reply goes as it arrives: a scratch file (made new, written
// and read through its descriptor), removed with this object. The request
// takes options() (an empty list allowed, the cap of a list), and the
// reply's file is then read by ReadLines in pieces.
class ListScratch {
public:
    ListScratch();
    svc::Options options(svc::Options base = svc::Options());

private:
    scratch::File m_file;
};
// The rows of a list reply: read from the reply's file (emptied once read),
// or from its body when it came into memory (no scratch file could be made).
ListRead ReadReply(const LineLayout &layout, const svc::Reply &reply, ibreader::Rows &rows,
                   qint64 budget = ListRowBudget());

// --- Membership list -------------------------------------------------------------

// "." + id + "."
QString Entry(qint64 id);
bool IsMember(const QString &text, qint64 id);
// Adds the entry as a line of its own when missing; true when it was added.
bool AddMember(HiddenMemo &list, qint64 id);
// Removes every occurrence of the entry.
void RemoveMember(HiddenMemo &list, qint64 id);
// The main window's list; a list of its own while no main window exists.
HiddenMemo &Membership();

// --- Reachability ------------------------------------------------------------------

// The message of a failed probe (windowwait::Probe, made for the window).
extern const QString kNoServer;   // "Отсутствует связь с сервером. Повторите позже."

} // namespace cloud
