#pragma once
// Call records and tasks (table RING) without their windows: the row, the
// task statuses, the statements of the history, the journal and the task
// list, the save through RING_IU, single changes, the cell colours, the
// dialling rule and the key filter of the number edits.
//
// Row 1 of RING is reserved: every history statement lists it first, and it
// is never edited or deleted.
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>

// The values of RING.STATUS; a task is open while its status is null or
// neither Done nor Cancelled.
namespace TaskStatus {
inline const QString New = QStringLiteral("Новое");
inline const QString InWork = QStringLiteral("В работе");
inline const QString Done = QStringLiteral("Выполнено");
inline const QString Postponed = QStringLiteral("Отложено");
inline const QString Cancelled = QStringLiteral("Отменено");
// In the order of the task list's menu.
QStringList All();
bool IsOpen(const QString &status);
} // namespace TaskStatus

// One row of RING as RING_IU writes it. Null dates and colour are written as
// null; status and status date left null keep what an edited row holds.
struct CallRecord {
    int id = 0;                    // 0: a new row
    QString tel1, tel2, tel3, tel4;
    QString fio;
    QString komm;
    QDateTime dateinp;
    bool rering = false;
    QDate d1, d2;                  // invalid: not set
    qint64 idmsg = 0;
    QString snum;
    int snumid = 0;
    QString status;                // empty: not given
    QDate statusdate;              // invalid: not given
    QString userlogin;
    QVariant color;                // 0xBBGGRR, or null
};

// Writes the record through RING_IU on db in a transaction of its own and
// commits; returns the row's id. Throws DbError (rolled back, nothing
// written). Refuses row 1. beforeCommit, when given, hears the row's id just
// before the commit (a commit said to fail may have gone through).
int SaveCallRecord(QSqlDatabase db, const CallRecord &r, const std::function<void(int)> &beforeCommit = {});
// The same on a connection of its own, a clone of the shared one.
int SaveCallRecord(const CallRecord &r, const std::function<void(int)> &beforeCommit = {});

// A statement with its bound values.
struct RingQuery {
    QString sql;
    QVariantList values;
};

// The history of a few numbers: row 1 and every row with one of the non-empty
// numbers in TEL1..TEL4, newest first. No number: an empty sql (no rows).
RingQuery RingHistoryQuery(const QStringList &numbers);
// The journal: rows after row 1 of the period (either bound may be invalid:
// no bound), newest first; withoutAuto leaves out the advertisement cards'
// automatic rows (KOMM holding "Было-").
RingQuery RingJournalQuery(const QDate &from, const QDate &to, bool withoutAuto);
// The task list's views.
enum class TaskView { ActiveAll, DueNow, All };
QString TaskViewCaption(TaskView view);   // "Действующие все", ...
RingQuery TaskListQuery(TaskView view, const QDate &today);

// Deletes one row on the shared connection and commits. Rows 1 and below are
// left alone (false). Throws DbError.
bool DeleteCallRecord(int id);
// Sets a task's status and its date (today) and commits; false for rows 1
// and below. Throws DbError.
bool SetTaskStatus(int id, const QString &status, const QDate &today);

// Where a task's linked id lives: the first of PRODAZHA, ARENDA, INET and
// INET_BK holding exactly one row of that id; empty when none (or id <= 0).
QString ProbeLinkedTable(qint64 idmsg);

// Cell colours.
// The journal's date cell: up to 1 whole day old light green, 2-3 light red,
// older silver; invalid for a null date.
QColor JournalDateColor(const QDateTime &dateinp, const QDateTime &now);
struct TaskCellColors {
    QColor period;       // D1 and D2 cells
    QColor periodText;   // their text (yellow on red)
    QColor dateinp;      // the DATEINP cell
};
TaskCellColors TaskColors(const QDate &d1, const QDate &d2, const QDate &dateinp, const QDate &today);

// A colour as RING.COLOR stores it (0xBBGGRR) and back.
int ColorToBgr(const QColor &c);

// Dialling: the softphone of constant 22 (its folder + "PhonerLite.exe"),
// empty when the file does not exist.
QString SoftphoneFile();
// A number the softphone may be given: an optional "+" and 6 to 20 digits.
bool DialableNumber(const QString &number);

