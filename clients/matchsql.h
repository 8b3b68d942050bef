#pragma once
// Matching objects to a client's requirements: one statement per
// requirement and store, and the search over the three stores that fills
// the in-memory hit list of the matching window. Every value is bound.
#include "clients/clientsql.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QSqlQuery;
class TIBTransaction;

namespace clients {

// The columns of a requirement (CLIENT_ORDER) that the matching reads.
struct MatchRequirement {
    QString arPr, pl, komnat, gorod, rayon, street, valuta;
    int etazh1 = 0, etazh2 = 0, cena1 = 0, cena2 = 0, such1 = 0, such2 = 0, s1 = 0, s2 = 0;
};
// From a CLIENT_ORDER row read by name (upper-case field names).
MatchRequirement RequirementFromRow(const QVariantMap &row);
// Whether the matching can search for a requirement: its deal says which
// objects to look for, "Покупка" those for sale and "Аренда" those for rent.
// Any other deal gives no statement.
bool Matchable(const MatchRequirement &r);
// "Начать подбор" for a client with no requirement it can search for.
// Broken into lines that a message box shows whole.
inline const QString kMatchNoRequirements = QStringLiteral(
    "У клиента нет требований для подбора.\n"
    "Добавьте требование в карточке клиента\n"
    "на вкладке \"Требования к объектам\":\n"
    "операцию (\"Покупка\" или \"Аренда\") и тип недвижимости.");

enum class MatchStore { Own, Inet, InetBk };

// The store's label in the hit list ("Мои объекты", "Частные объявления",
// "Без комиссионных").
QString MatchSource(MatchStore store);

// Room counts of a requirement ("1,2"): the tokens between commas, blanks
// trimmed, empty ones dropped. numbersOnly keeps only the tokens that are
// whole numbers (the own objects' KOMNAT is a number); other tokens are
// skipped, so a stray text never fails the search.
QStringList RoomTokens(const QString &komnat, bool numbersOnly);

// The statement of one requirement in one store for a client, reading at
// most limit rows (limit > 0). The objects already in the client's basket
// are left out (a clientId of 0 leaves nothing out). d1/d2 (null: no bound) limit the date of entry; the upper
// bound includes its whole day. An empty sql when the requirement's deal is
// neither "Покупка" nor "Аренда".
Statement MatchStatement(MatchStore store, const MatchRequirement &r, qint64 clientId, const QDate &d1,
                         const QDate &d2, int limit);

// The fields of a hit, in the order of the hit list.
QStringList MatchFieldNames();
inline constexpr int kMatchCap = 100;
inline const QString kMatchTooMany =
    QStringLiteral("Найдено более 100 вариантов. Задайте более строгие условия поиска.");

struct MatchResult {
    QList<QVariantMap> hits;
    bool capped = false;   // the cap was reached (the message is shown once)
    QString error;         // a database error stopped the search; hits so far kept
};
// The search: the own objects (when own), then the private and the
// no-commission advertisements, each over every requirement in order,
// until cap hits are listed.
MatchResult RunMatch(const QSqlDatabase &db, qint64 clientId, const QList<MatchRequirement> &reqs, bool own,
                     bool inet, bool inetBk, const QDate &d1, const QDate &d2, int cap = kMatchCap);

// Puts every hit into the client's basket through CLIENT_BASKET_IU, dated
// today 00:00, committing after each; hits already there are skipped.
// Returns how many were added. Throws DbError (what was committed stays).
int AddAllToBasket(QSqlQuery &q, TIBTransaction &tr, qint64 clientId, const QList<qint64> &objIds,
                   const QDate &today);

// The source page of a hit: the message to show, or an empty text when
// url holds the address to open (http or https only).
QString CheckSourceLink(const QString &link, QUrl *url);

} // namespace clients
