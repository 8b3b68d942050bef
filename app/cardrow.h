#pragma once
// The save of a card whose row another workstation may have saved since the
// card read it (platform/rowmerge.h): the row read again, locked, in the
// save's own transaction, and what the user is told when nothing could be
// written.
#include "platform/rowmerge.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

class DbError;
class QDialog;
class QSqlDatabase;
class QSqlQuery;

namespace cardrow {

// The row of table whose keyColumn holds key, columns by upper-case name;
// an empty map when there is none. Throws DbError.
QVariantMap ReadRow(QSqlQuery &q, const QString &table, const QString &keyColumn, const QVariant &key);
// The same row read again in q's transaction and locked until it ends: a row
// another workstation is writing is waited for at most the lock time-out,
// then a DbError says so.
QVariantMap ReadRowLocked(QSqlQuery &q, const QString &table, const QString &keyColumn, const QVariant &key);

// The save's merge: the row read again, locked, in q's transaction, and the
// card's values (mine) merged onto it. When the merge is not ok() it ends
// the save's transaction, which frees the row, and only then says why
// (deletedText for a row deleted meanwhile): a colleague's save is never
// kept waiting on the row while the agent reads the box. It takes the
// conflicting fields as read and returns false: the caller writes nothing
// (its own rollback then finds nothing left to end). The transaction is
// ended by rollback, when given (the shared transaction of dm1), else on
// q's connection, a card's own. now, when given, receives the row as it is now.
bool MergeOntoRow(QSqlQuery &q, rowmerge::HeldRow &held, const QString &table, const QVariant &id,
                  const QVariantMap &mine, const QMap<QString, QString> &captions, const QString &deletedText,
                  rowmerge::Outcome &out, QVariantMap *now = nullptr, const std::function<void()> &rollback = {});

// The values of params in their order, taken by name from values (a missing
// one is null; text as the database stores it).
QVariantList ParameterValues(const QStringList &params, const QVariantMap &values);
// Runs "execute procedure <procedure>(?,...)" with the values of params in
// their order, taken by name from values (a missing one is null; text goes
// in as the database stores it). q stands on the procedure's returned row,
// if any. Throws DbError.
void ExecuteProcedure(QSqlQuery &q, const QString &procedure, const QStringList &params, const QVariantMap &values);

// Shows a card: show() fills it, reading what it shows (a DbError escapes
// it). A card of a stored row (id > 0) expects its row (HeldRow::Expect);
// when a read fails it says why, once, and closes as soon as its showing
// has ended: it never stays on screen empty, to be saved over the row. A new
// card says why and stays. A card of a stored row that read no row (another
// workstation deleted it since the list was read) says so and closes the
// same way.
void ShowCard(QDialog *card, rowmerge::HeldRow &held, qint64 id, const std::function<void()> &show);
// A pick list a card reads when shown could not be read: for a card of a
// stored row the error goes on (its showing ends there and ShowCard says
// it); a new card says it and goes on with the list empty.
void PickListUnread(qint64 id, const DbError &e);

// What a card opened on a row deleted meanwhile says.
QString GoneText(qint64 id);

// A save said to have failed whose commit went through all the same: the
// commit reached the server and its answer was lost (the server given up at
// the program's limit, the link cut). A card keeps, until one of its saves
// is known to have committed, the new row its last save wrote and what the
// card takes on from that save. Its next save asks first whether that row is
// there (what the watch let go of on that database ended on the server
// before, so a commit still on its way arrives to nothing): if it is, the earlier save went through, and the card takes it on
// exactly as after a save that succeeded (its id, its values as stored, its
// row as held), so it goes on as a card of that stored row and writes
// nothing twice; if it is not, nothing of that save stayed, and the rows are
// written anew. A card closed meanwhile forgets it.
class SaveInDoubt {
public:
    // Just before a save's commit: the new row it wrote (its table's key
    // column holds id; id 0 when it wrote none, and nothing can be written
    // twice), whether that row is news to the card's caller (the card's own
    // new row, a call record), and what the card takes on from the save once
    // it has gone through.
    void Saving(const QString &table, qint64 id, bool news, std::function<void()> takeOn,
                const QString &keyColumn = QStringLiteral("ID"));
    // The save committed: the card takes it on, and nothing is in doubt.
    // Whether what the card saved is news to its caller: this save's new row,
    // or that of a save found to have gone through since the card's last
    // commit.
    bool Committed();
    // Asked by a save before anything else, on db (a transaction of its own):
    // whether the save in doubt went through; if it did, the card takes it
    // on. Nothing is in doubt afterwards, unless the question fails (DbError,
    // still in doubt).
    void Resolve(const QSqlDatabase &db);
    bool Pending() const { return m_id > 0; }

private:
    // Nothing in doubt any more; what the card would have taken on.
    std::function<void()> Forget();
    QString m_table, m_key;
    qint64 m_id = 0;
    bool m_news = false;
    std::function<void()> m_takeOn;
    bool m_foundNews = false;   // a save found to have gone through wrote news
};

// Says why a merge that is not ok() writes nothing: the row deleted
// meanwhile (deletedText), the row never read by the card, or the fields
// changed here and on another workstation, with both values.
void SayWhyUnsaved(const rowmerge::Outcome &o, const QMap<QString, QString> &captions, const QString &deletedText);

} // namespace cardrow
