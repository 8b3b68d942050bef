#pragma once
// The statements of the client register, its search dialog and the basket
// entries, as plain functions: the windows read their controls and call
// these. Every typed value is bound; only fixed text is put together.
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlQuery;

namespace clients {

struct Statement {
    QString sql;
    QVariantList values;
};

// --- the register's list -------------------------------------------------------------

// The register list up to and including "where ": every CLIENT column, the
// counts KOL_BASKET and KOL_ORDER, and T0..T3 (PL, RAYON, CENA2, VALUTA of
// the client's first requirement, empty without one), all in one statement.
// Conditions that follow name the client's columns as CLIENT.<column>.
QString ClientListSelect();
// The count of the clients a register list (ClientListSelect and its
// conditions, ordered or not) holds, with the same bound values and without
// its per-client counts; empty for any other statement.
QString ClientListCount(const QString &listSql);
// The default list: clients not in the archive.
Statement DefaultClientList();

// Quick search of the register. t is trimmed; an empty text gives an empty
// statement and no error.
//   "12,15"  the clients with those ids (blanks around the numbers allowed);
//   "380"    client 380 and every client with 380 in one of its numbers;
//   other    the clients with the text in one of their numbers.
// A list with anything but numbers, or a text mixing digits with characters
// a number cannot hold, gives error (a message for the agent) and no
// statement. Archived clients are not excluded.
struct QuickSearch {
    Statement statement;
    QString error;
};
QuickSearch QuickSearchStatement(const QString &text);
inline const QString kQuickSearchHint =
    QStringLiteral("Быстрый поиск: введите ID клиента, номер телефона (или его часть) "
                   "или несколько ID через запятую, например 12,15.");

// The fields of the search dialog. Empty texts, null dates and false flags
// add nothing; an upper date bound includes that whole day.
struct ClientSearch {
    QDate d1, d2;
    QString fio;
    QString tel;
    QString status;
    bool zakazchik = false, hozyain = false, posrednik = false;
    QString komm;
    bool arc = false;
    QDate dStatus1, dStatus2;
    QDate dateEnd1, dateEnd2;
    QStringList districts;
};
Statement SearchStatement(const ClientSearch &s);

// "%text%" for a "like ? escape '\'" comparison: %, _ and \ in text match
// themselves.
QString LikeContains(const QString &text);

// The requirements of a client (no ordering beyond the ids).
Statement RequirementsOf(qint64 clientId);
// Calls and tasks of up to four numbers; always includes the placeholder
// row 1; newest first. Empty numbers are skipped.
Statement HistoryOf(const QStringList &numbers);
// The districts named in some requirement, sorted; empty values skipped.
QStringList DistrictsInRequirements(const QSqlDatabase &db);

// "Удалить" of the register: constant 18 "0", or the workstation holds the
// database file.
bool ClientDeleteAllowed(const QString &const18, bool holdsDatabase);
// Deletes a client; the database removes its requirements and basket entries.
void DeleteClient(QSqlQuery &q, qint64 id);

// Colour of the deadline cell by the whole days from today to the deadline.
enum class Deadline { Plain, Red, Green, Yellow };
Deadline DeadlineFor(const QDate &today, const QDateTime &dateEnd);

// --- basket entries ------------------------------------------------------------------

inline const QString kBasketDuplicate = QStringLiteral("Объект уже в корзине клиента.");

// Whether a database message is the refusal of a second entry for one pair.
bool IsBasketPairViolation(const QString &error);
// The entries of a pair.
int CountBasketPair(QSqlQuery &q, qint64 clientId, qint64 objId);
enum class BasketAdd { Added, Duplicate };
// Writes one entry through CLIENT_BASKET_IU (entry id 0 inserts). A second
// entry for a pair comes back as Duplicate and writes nothing; other errors
// throw DbError. newId receives the entry's id when given.
BasketAdd WriteBasketEntry(QSqlQuery &q, qint64 entryId, qint64 clientId, qint64 objId, const QDateTime &date,
                           const QString &status, const QString &komm, qint64 *newId = nullptr);
// The add dialog's rule: counts the pair first, then inserts.
BasketAdd AddBasketEntry(QSqlQuery &q, qint64 clientId, qint64 objId, const QDateTime &date, const QString &status,
                         const QString &komm);

// --- carrying rows into a database of a new structure ---------------------------------

// A condition on the rows of an old table (alias T) that the new structure
// can take; empty when every row is carried. CLIENT_BASKET keeps the newest
// row (the largest id) of each client-object pair.
QString CarryOverCondition(const QString &table);

} // namespace clients
