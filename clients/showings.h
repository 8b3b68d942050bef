#pragma once
// Showings and meetings (table POKAZI) without their windows: the kinds, the
// statuses, the marks and their colours, the time text, the statements of the
// list and of the day's events, the object and client look-ups, the map
// address, the save through POKAZI_IU and the delete.
#include "platform/rowmerge.h"
#include <QColor>
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace showings {

// ShowingKind: what the editor offers; any typed text is accepted too.
QStringList Kinds();   // "показ", "встреча", "сделка", "задаток"

// ShowingStatus (POKAZI.STATUS): 1 planned, 2 held, 3 not held.
enum Status { Planned = 1, Held = 2, NotHeld = 3 };
QString StatusCaption(int status);   // "Запланировано" ...; empty for others
QColor StatusCaptionColor(int status);   // green for held, maroon for not held
// A small picture per status for the grids; null for no status.
QColor StatusImageColor(int status);

// Marks of success (POKAZI.OCENKA) 1-5 and their Windows colour values
// (0x00BBGGRR); -1 for a value that is no mark.
int MarkBgr(int mark);
QColor MarkColor(int mark);   // invalid for no mark

// The time of an event as "HH:MM": each part two digits; an hour 1-23 and a
// minute 1-59 as they are (with a leading 0 below 10), anything else (0,
// NULL, out of range) "00".
QString HHMM(const QVariant &hh, const QVariant &mm);

// A statement with its bound values.
struct Statement {
    QString sql;
    QVariantList values;
};

// The three views of the list.
enum class View { All, Today, Week };
QString ViewCaption(View view);   // "Все", "Текущий день", "До текущего дня и 7 дней после"
// All events; today's up to 23:59:59; or every event from seven days before
// today onward (later ones included). Newest day first, within a day by time.
Statement ViewStatement(View view, const QDate &today);
// The other events of a day (every event of that day but excludeId), by time.
Statement DayEvents(const QDate &day, qint64 excludeId);
// The distinct non-empty values of ISTOCHNIK or OTV, sorted.
QStringList PickList(const QSqlDatabase &db, const QString &field);

// The object's part of an event, as the editor fills it.
struct ObjectInfo {
    bool found = false;
    QString table;     // "PRODAZHA" or "ARENDA"
    QString address;   // PLANIROVKA ULICA DOM CENA+VALUTA
    QString contact;
    QString tel1, tel2, tel3;
};
// The own object of an id: the sale object when there is one with that id,
// else the rent object; not found for ids below 1 and ids of neither.
ObjectInfo LookupObject(const QSqlDatabase &db, qint64 id);

struct ClientInfo {
    bool found = false;
    QString fio;
    QString tel1, tel2, tel3;
};
ClientInfo LookupClient(const QSqlDatabase &db, qint64 id);

// The table ("PRODAZHA", then "ARENDA") holding exactly one row of the id,
// empty when neither does.
QString ObjectTable(const QSqlDatabase &db, qint64 id);
bool ClientExists(const QSqlDatabase &db, qint64 id);

// The address the map is given for an event's object: region, locality,
// street and house joined by ", "; empty when the object is not found or
// has no locality.
QString MapAddress(const QSqlDatabase &db, qint64 objectId, const QString &region);
inline const QString kNoMapData = QStringLiteral("Недостаточно данных для построения карты.");

// One event as POKAZI_IU writes it.
struct Showing {
    qint64 id = 0;            // 0: a new event
    QDate dmr;
    int hh = 0, mm = 0;
    QString vid;
    int color = 0xFFFFFF;     // 0x00BBGGRR
    qint64 idobj = 0;
    QString addressObj, fioObj, tel1Obj, tel2Obj, tel3Obj;
    qint64 idclient = 0;
    QString fioClient, tel1Client, tel2Client, tel3Client;
    QString komm;
    int ocenka = 0;           // 0: not given (NULL)
    QString userlogin;
    int status = 0;           // 0: not given (NULL)
    QString istochnik, otv;
};
// Whether an event's day is given: a valid date after 1900, the year the
// date edits hold for "no date" (a day there is never an event's).
bool DateGiven(const QDate &d);
// The event's POKAZI columns as the save writes them.
QVariantMap ShowingColumns(const Showing &s);
// The captions of the event's columns, as a save's conflict names them.
const QMap<QString, QString> &ShowingCaptions();
// Writes the event through POKAZI_IU on db in a transaction and commits;
// returns its id. Throws DbError (rolled back, nothing written). With held
// (the event as its editor read it), an event saved before is written onto
// its row as it is now, read again and locked: what the editor changed goes
// over it, what another workstation saved meanwhile stays; the same field
// changed on both, or the event deleted meanwhile, is said and nothing is
// written (returns 0). held then holds the event as saved, once the commit
// went through. An event without a day (DateGiven) is refused.
// beforeCommit, when given, hears of the event just before the commit (its
// id and its row as saved), as a save whose commit may be said to fail
// although it went through keeps it; held is then left to it.
using BeforeCommit = std::function<void(qint64 id, const QVariantMap &saved)>;
qint64 SaveShowing(QSqlDatabase db, const Showing &s, rowmerge::HeldRow *held = nullptr,
                   const BeforeCommit &beforeCommit = {});
// The same on a connection of its own, a clone of the shared one.
qint64 SaveShowing(const Showing &s, rowmerge::HeldRow *held = nullptr, const BeforeCommit &beforeCommit = {});
// Deletes one event on the shared connection and commits. Throws DbError.
void DeleteShowing(qint64 id);

// Limits of the editor's controls.
inline constexpr int kNoteLength = 249;
inline constexpr int kMaxHour = 23;
inline constexpr int kMaxMinute = 59;
inline constexpr int kMinuteStep = 5;

} // namespace showings
