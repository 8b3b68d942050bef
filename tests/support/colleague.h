#pragma once
// Another workstation on the same database: an attachment of its own to the
// file a connection of the program has open, whose statements commit one by
// one unless the test starts a transaction on db().
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class ScriptedSeams;

class Colleague {
public:
    explicit Colleague(const QSqlDatabase &of);
    ~Colleague();
    Colleague(const Colleague &) = delete;
    Colleague &operator=(const Colleague &) = delete;
    // Runs a statement (bound values); a failure fails the test.
    void sql(const QString &text, const QVariantList &values = {});
    // Whether a write runs at once, in a transaction of its own that waits
    // for no row another transaction holds (then rolled back): false while
    // the program holds the row it writes, e.g. locked by a save.
    bool writesAtOnce(const QString &text, const QVariantList &values = {});
    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// While it lives, a transaction the program starts meets a row a colleague
// holds at once (a lock conflict), not after the lock's wait.
class NoLockWait {
public:
    NoLockWait();
    ~NoLockWait();
    NoLockWait(const NoLockWait &) = delete;
    NoLockWait &operator=(const NoLockWait &) = delete;

private:
    int m_kept;
};

// While it lives, each box the program shows is checked to come once the
// row is free: the colleague can run the write (text, values) at once at
// that moment. A box shown while the program held the row fails the test
// when this ends.
class RowFreeAtEachBox {
public:
    RowFreeAtEachBox(ScriptedSeams &ui, Colleague &colleague, const QString &text, const QVariantList &values = {});
    ~RowFreeAtEachBox();
    RowFreeAtEachBox(const RowFreeAtEachBox &) = delete;
    RowFreeAtEachBox &operator=(const RowFreeAtEachBox &) = delete;

private:
    ScriptedSeams &m_ui;
    int m_held = 0;
};
