#pragma once
// Carrying advertisements into the agency's own objects: which card an
// advertisement goes to, what each edit of the card receives (one table of
// cases below, per source and per way of carrying), the own-object test,
// and the bulk run over a list, which saves through the own cards' plain
// save unit instead of a hidden card window.
//
// The windows (carrywindows.cpp) read the browser's rows, call these and
// show the cards; everything here takes its inputs as arguments.
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <stdexcept>

class QSqlQuery;

namespace carry {

// Where an advertisement comes from and how it is carried. The six cases of
// the fill tables: one advertisement with the card shown, or every row of a
// list saved unseen (the private ads' bulk run is the export dialog's).
enum class Case {
    PrivateOne,        // TfInfoAnaliz.N25Click
    NoCommissionOne,   // TfInfoAnalizBK.N34Click
    DailyOne,          // TfInfoAnalizSutki.N25Click
    NoCommissionAll,   // TfInfoAnalizBK.N26Click
    DailyAll,          // TfInfoAnalizSutki.N26Click
    PrivateAll,        // TfExportData.sb6Click
};

enum class Card { None, Sale, Rent };

// The advertisement table of a case ("INET", "INET_BK", "INET_SUTKI").
QString TableOf(Case c);
// The source tag the card receives ("fInfoAnaliz" ...).
QString TagOf(Case c);
bool IsBulk(Case c);
bool IsDaily(Case c);

// Rent first: AR = 1 the rent card, else PR = 1 the sale card, else none.
// Daily-rent advertisements always go to the rent card.
Card ChooseCard(Case c, const QVariantMap &ad);

// What the fill needs besides the advertisement.
struct Context {
    QString userCity;
    QString infoLine;        // the main window's service information line
    QStringList homeRows;    // the home region's "CODE|region|town" rows (three)
};

// A rooms text that is not a whole number.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }
private:
    QString m_text;
};

// The edits of the card and their values, in the order they are written.
// Only the edits the case writes are listed; a passed-over value (an empty
// storey, an area that is not a whole number) is left out.
struct Fill {
    Card card = Card::None;
    QList<QPair<QString, QVariant>> edits;
    QVariant value(const QString &edit) const;
    bool has(const QString &edit) const;
};
// Throws ConversionError for a rooms text that is not a whole number.
Fill FillFor(Case c, const QVariantMap &ad, const Context &ctx);

// The town of the daily-rent card from the service's information line: each
// code of the table found in the line writes its town, so the last one found
// wins; empty when none is found.
QString DailyRentTown(const QString &infoLine, const QStringList &homeRows);

// The street rule of the private ads: an empty house and a first comma of the
// street at position 4 or later (counting from 1) split the street there.
void SplitStreet(QString &street, QString &house);

// The own-object test: the number of rent and sale objects made from the
// advertisement (the daily rent asks only the rent table).
struct OwnCounts {
    int rent = 0;
    int sale = 0;
    bool any() const { return rent > 0 || sale > 0; }
};
OwnCounts CountOwn(QSqlQuery &q, qint64 adId, bool rentOnly);
// The refusal of one advertisement: the first table that holds it.
QString RefusalText(const OwnCounts &counts);

// The export dialog's log line of a refused row.
QString DoubleLine(const QVariantMap &ad);

// The own card's columns from a fill, as a card never shown would save them.
QVariantMap ObjectValues(const Fill &fill, const QString &userLogin);

// The bulk run over rows collected before it starts (the ids cannot move
// under it): each row is tested, carried through the plain save, and marked
// "Избранное" by its id (not the daily rent), each in a transaction of its
// own on db, so the rows before an error stay carried. The export dialog's
// run also refuses an ad whose first number is the first or second number of
// an own object of its type (CountOwnObjectsByPhone).
struct RunOptions {
    Case c = Case::NoCommissionAll;
    Context ctx;
    QString userLogin;
    // The export dialog's log (nullptr: the browsers write none).
    std::function<void(const QString &line, const QColor &colour)> log;
    // Called after each row (the export dialog lets its window paint).
    std::function<void()> afterRow;
};
struct RunResult {
    int carried = 0;
    int refused = 0;
    int skipped = 0;      // rooms not a whole number, or neither rent nor sale
    QString error;        // a database error that ended the run
};
RunResult CarryAll(QSqlDatabase db, const QList<QVariantMap> &rows, const RunOptions &options);

// The columns of the advertisement that the carry reads, per table.
QStringList AdColumns(Case c);

} // namespace carry
