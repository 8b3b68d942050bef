#pragma once
// The shared data module: the one connection to the local database, its
// transaction, the scratch queries, and the helpers that read the database.
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <stdexcept>

class QAbstractItemView;
class QSqlQueryModel;
class SqlRowsModel;
namespace fbsql {
class Statement;
class Transaction;
} // namespace fbsql

// DbError and RowAfterReopen live below the application, for the grids.
#include "platform/dbbase.h"

// The one mapping from the engine's text to what the user is told
// (ClassifyDbError, DbErrorMessage, DbErrorWithHead) lives below the
// application, for the layers that read without it.
#include "platform/dbmessage.h"

// Runs a prepared (or plain) query, throwing DbError on failure.
void Exec(QSqlQuery &q);
void Exec(QSqlQuery &q, const QString &sql);
// Prepares sql on q and binds the values in order, then runs it.
void Exec(QSqlQuery &q, const QString &sql, const QVariantList &values);
// A text value as the WIN1251 database stores it (unmappable characters -> '?').
QVariant DbText(const QString &text);

// The connection's transaction. Without StartTransaction every statement
// commits on its own. What the original program called commit-retaining is a
// plain commit here: no cursor is held across it.
class TIBTransaction {
public:
    explicit TIBTransaction(QSqlDatabase *db) : m_db(db) {}
    bool InTransaction() const { return m_active; }
    // Throws DbError, also when the work of the transaction before was lost
    // (NoteLost): said by the action that starts the next one, which is then
    // not done.
    void StartTransaction();
    void Commit();
    void CommitRetaining() { Commit(); }
    void Rollback();
    // Forget the state after the connection was closed.
    void Reset() { m_active = false; }
    // The connection was made anew while this transaction held the agent's
    // work: that work is gone with the old attachment. The next Commit, or
    // the next StartTransaction, says so, naming the window whose action
    // began it (nothing is taken for saved that was not, nor passed over).
    // Its transaction on the old attachment is ended there at once (the
    // attachment was let go: nothing waits for its server).
    void NoteLost()
    {
        if (m_active)
            m_db->rollback();
        m_active = false;
        m_lost = true;
    }
    // What it says then.
    QString LostWorkText() const;
private:
    QSqlDatabase *m_db;
    bool m_active = false;
    bool m_lost = false;
    // The window whose action began the transaction (its caption).
    QString m_window;
};

class Tdm1 : public QObject {
    Q_OBJECT
public:
    // connectionName names the connection (the program has one, "inData").
    explicit Tdm1(QObject *parent = nullptr, const QString &connectionName = QStringLiteral("inData"));
    ~Tdm1() override;

    QSqlDatabase inData;
    TIBTransaction IBTransaction{&inData};
    QSqlQuery qTemp;
    QSqlQuery qTemp1;
    QSqlQuery qTemp3;

    // Administrator password of the database server (ini key Data/dbpassword).
    QString Password = QStringLiteral("vinoclept");

    // The companion program's store ("inTavo"), connected on demand by
    // companion/storedb; its password is TavoPassword (ini key
    // Data/tavopassword) or, when that is empty, Password.
    QSqlDatabase dbTavo;
    QString TavoPassword;

    // Connects inData to a database name: a file path (embedded engine) or
    // "host:file" (a Firebird server). Disconnects first. Throws DbError.
    void Open(const QString &databaseName);
    void Close();
    bool Connected() const { return inData.isOpen(); }
    QString DatabaseName() const { return inData.databaseName(); }

    // A second connection to the same database, for the windows that write in
    // a transaction of their own. The caller removes it with
    // QSqlDatabase::removeDatabase(name) when done.
    QSqlDatabase CloneConnection(const QString &connectionName) const;
    // The connection of that name, kept by a window between its saves: as
    // it is while its server answers, made again (a clone of inData) when
    // it is gone or was never made. Throws DbError: a server that does not
    // answer (kServerNotAnswering), or the new attachment's failure.
    QSqlDatabase OwnConnection(const QString &connectionName) const;
    // The watch's look at a connection of the program's own before an
    // action uses it (platform/dbwatch.h): one that is gone or was let go is
    // closed (true: the caller opens it again); one that answers (or may:
    // the first statement waits for the question), one of a local file, and
    // a closed one give false. Throws DbError(kServerNotAnswering) at once
    // while its server is held silent (nothing is made again meanwhile).
    static bool EnsureAnswers(QSqlDatabase &db);

    // Data-definition statements (CREATE TABLE ...) in SQL dialect 1, on the
    // same attachment, committed at once. Throws DbError.
    void ExecDDL(const QString &sql);

    // Whether the number occurs in a private advertisement of the last four
    // months.
    bool bivaliy_tel(const QString &phone);

private:
    void resetQueries();
    void attach(const QString &databaseName);
};

extern Tdm1 *dm1;

// Constants (table CONST) and super constants; empty when the row is absent.
QString GetConst(int id);
QString GetSuperConst(int id);

// Counts and seen numbers.
int CountOwnObjectsByPhone(const QString &phone, const QString &type);
int CountAdsByPhoneAndType(const QString &type, const QString &phone, int sale, int rent);
void AddDuplicatPhone(const QString &phone);
// A number's advertisements of the last four months (bivaliy_tel), and a
// seen number's record (AddDuplicatPhone): the statements, and their runs on
// statements of a run's own (platform/fbstatement.h), prepared once and run
// in the run's transactions. A run of many lines goes this way: the SQL
// driver closes a statement's cursor before every run, and for an insert,
// which has none, the client library raises and formats an error each time.
// An empty or short number is passed over; since: the start of the four
// months; a seen number the table cannot hold is passed over (false).
inline constexpr const char *kRecentPhoneSql =
    "select count(*) from INET where (tel1=? or tel2=?) and DATEINP+0>=?";
inline constexpr const char *kSeenPhoneSql = "insert into duplicat(tel,dateinp) values(?, 'now')";
bool PhoneAdvertisedRecently(fbsql::Statement &prepared, fbsql::Transaction &tr, const QString &phone,
                             const QDateTime &since);
bool RecordSeenPhone(fbsql::Statement &prepared, fbsql::Transaction &tr, const QString &phone);
// The start of the four months the look-up goes back from today.
QDateTime RecentPhoneSince();
int CountPosrednik();
int CountOwnObjects();

// Message boxes titled with the application title. A database error is said
// by its fault (a lost connection or a server that does not answer once an
// action); a text alone by the fault it tells of (FaultOf).
void ShowError(const DbError &error);
void ShowError(const QString &text);
// A question with "Да" and "Нет"; with defaultNo "Нет" is the default
// button (a question whose "Да" puts what is stored at risk).
bool AskYesNo(const QString &text, bool defaultNo = false);
void ShowMessageInfo(const QString &text);
// A command on the current row of a list: true when there is one; else the
// agent is told what to choose (an information box) and false. A command on
// the chosen rows (or the whole list) asks its question only after this.
extern const QString kChooseObject;   // "Выберите объект в списке"
extern const QString kChooseAd;       // "Выберите объявление в списке." (the advertisement lists)
extern const QString kChooseClient;   // "Выберите клиента в списке" (the lists of clients)
bool RowChosen(bool present, const QString &text = kChooseObject);
// The same for a row of a list: a list that could not read its rows says
// that (SqlRowsModel::failureMessage) in place of what to choose.
bool RowChosen(const SqlRowsModel &list, bool present, const QString &text = kChooseObject);
// A command on the whole list (a print, an export, a chart, a search made of
// its rows): true when the list was read whole; else it says it was not, as
// RowChosen says what to choose, and false.
bool ListRead(const SqlRowsModel &list);


// Re-reads a list and puts its current row back (see RowAfterReopen). The
// model must have a column "ID". reopen re-runs the model's query; without it
// the model's own query is run again with the same bound values.
void ReopenKeepPosition(QAbstractItemView *view, QSqlQueryModel *model,
                        const std::function<void()> &reopen = {});

// One change on a TIBTransaction (the shared one), ended here whatever
// happens: the transaction is started when the guard is made (unless it runs
// already), Commit() commits it, and a guard that goes out of scope without a
// commit (a statement threw) rolls it back, with whatever it held. A failed
// statement so never leaves the transaction open: holding what it changed,
// and keeping the connection from being made again after the server's
// restart. The caller says the failure after the guard has gone.
class TIBTransactionGuard {
public:
    explicit TIBTransactionGuard(TIBTransaction &tr) : m_tr(tr) { m_tr.StartTransaction(); }
    ~TIBTransactionGuard()
    {
        if (!m_ended)
            m_tr.Rollback();
    }
    TIBTransactionGuard(const TIBTransactionGuard &) = delete;
    TIBTransactionGuard &operator=(const TIBTransactionGuard &) = delete;
    // Throws DbError; a refused commit ends the transaction all the same.
    void Commit()
    {
        m_ended = true;
        m_tr.CommitRetaining();
    }

private:
    TIBTransaction &m_tr;
    bool m_ended = false;
};
