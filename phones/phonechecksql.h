#pragma once
// What the phone check asks of the database, and the small rules of its list,
// as plain functions: the numbers and their forms, the five statements (every
// number and link bound), the matches of the lower grid, the list's computed
// fields and colours, and the checks of links before anything opens them.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace phonecheck {

struct Statement {
    QString sql;            // empty: nothing to run
    QVariantList values;
    bool empty() const { return sql.isEmpty(); }
};

// The text of a number edit with every blank removed (non-breaking ones
// too). A number pasted with brackets, dashes or dots is read as the
// own-object card's paste button reads it ("8 (916) 123-45-67" gives
// "+79161234567"); what cannot be read so keeps its digits and "+".
QString Clean(const QString &text);
// The forms a number is compared in: itself; without "+" when it holds one;
// "+" in front when it has exactly 11 characters and no "+". Leading and
// trailing control characters are dropped first; empty for an empty number.
QStringList Forms(const QString &number);

// The text as a whole number when it is one (blanks around it allowed).
std::optional<int> WholeNumber(const QString &text);

// Whether a search runs: a first number, or a link of at least 6 characters.
bool SearchRuns(const QStringList &numbers, const QString &link);

// The advertisements (INET) carrying the numbers or the link. numbers are the
// four cleaned edits (missing ones empty). A number counts from 6 characters
// on; the link (trimmed) whenever it is given. Empty when nothing counts.
Statement AdStatement(const QStringList &numbers, const QString &link);
// Own objects of table "ARENDA" or "PRODAZHA": any non-empty number in all
// its forms, and the link when it has at least 6 characters.
Statement OwnStatement(const QString &table, const QStringList &numbers, const QString &link);
// Clients (six numbers each): only when the first number is given; every
// non-empty number in all its forms.
Statement ClientStatement(const QStringList &numbers);
// Intermediaries: only when the first number is given; the numbers as they stand.
Statement IntermediaryStatement(const QStringList &numbers);

// One row of the matches grid.
struct Match {
    int key = 0;            // unique within the list (ids of kinds can coincide)
    qint64 id = 0;          // the object's or client's id; 9090 for an intermediary
    QString kind;           // "Аренда", "Продажа", "Клиент", "Посредник"
    qint64 idInet = 0;
    QString tel1, tel2, tel3;
    QString planirovka;
    int komnat = 0;
    QString rayon, gorod, ulica, dom;
    qint64 cena = 0;
    QString valuta, ee, s, komm, link;
};
inline constexpr qint64 kIntermediaryId = 9090;
// Fields of the matches table, in the order MatchRow gives them.
QStringList MatchFields();
QVariantList MatchRow(const Match &m);

// A match from a row (column -> value, names in upper case) of each source.
Match RentMatch(const QVariantMap &row);
Match SaleMatch(const QVariantMap &row);
Match ClientMatch(const QVariantMap &row);
Match IntermediaryMatch(const QVariantMap &row);
// "65м2 6сот." from the floor area and the plot.
QString SaleArea(double s1, double uchastok);

// "Ар", "Пр", "-" or empty from the rent and sale flags (null counts as 0).
QString OpCode(const QVariant &ar, const QVariant &pr);
// 1: photo addresses stored, 2: photographs only on the site, 0: none.
int IsFoto(const QString &foto, const QString &f);
// Background of the date cell by the advertisement's age; invalid: unchanged.
QColor AgeColor(const QDateTime &dateinp, const QDateTime &now);
// Background of the "#" cell; invalid: unchanged.
QColor OpColor(const QString &op);

// Whether a link may be handed to the desktop's browser (http or https only).
bool OpenableLink(const QString &link);
// A link that is only a search string: "?" among the first 20 characters and no "=".
bool SearchStringLink(const QString &link);

// The cloud page of the numbers, every value encoded.
QString CloudUrl(const QString &serverUrl, const QString &snum, const QString &version, const QStringList &numbers);

} // namespace phonecheck
