/*
 * Checks how a list keeps its place when its query is run again: the current row is found by id;
 * if it is gone, the next row's id is tried, or the previous one's if the row was last, and
 * failing that the first row is taken. The first test gives RowAfterReopen plain vectors; the
 * others run ReopenKeepPosition on a real model and view over T_ROWS. A database test typically
 * goes fill, open, select, change the table, reopen, compare currentId. The change has to follow
 * select, because the model's old rows are then the only record of the deleted row's neighbours.
 */
#include "app/dm000.h"
#include "support/db_fixture.h"

#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

#include <map>
#include <vector>

// --- the row choice alone ----------------------------------------------------------

TEST(RowAfterReopenTest, PrefersSameThenNextThenPrevious)
{
    struct Case {
        const char *what;
        std::vector<qint64> ids;  // the list after re-reading
        // An id of 0 in prev or next means there was no such neighbour.
        qint64 cur, prev, next;
        int row;
    };
    // The previous id counts only when next is 0. With {10, 20}, cur 30, prev 20 and next 40, both
    // 30 and 40 are missing, so the answer is row 0 although 20 stands at row 1. An empty list
    // gives 0 too, so the result alone does not prove that a row exists.
    const Case cases[] = {
        {"same id, moved", {5, 10, 20, 30}, 20, 10, 30, 2},
        {"gone: next id", {10, 30, 40}, 20, 10, 30, 1},
        {"gone, was last: previous id", {10, 20, 30}, 40, 30, 0, 2},
        {"gone, was first: next id", {20, 30}, 10, 0, 20, 0},
        {"gone with the next: first row, not the previous", {10, 20}, 30, 20, 40, 0},
        {"gone, was last, previous gone too: first row", {10, 20}, 40, 30, 0, 0},
        {"only row gone", {}, 10, 0, 0, 0},
        {"all gone but others came", {50, 60}, 10, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const int row = RowAfterReopen(c.cur, c.prev, c.next, [&](qint64 id) {
            for (size_t i = 0; i < c.ids.size(); ++i)
                if (c.ids[i] == id)
                    return int(i);
            // -1 tells RowAfterReopen that the id is not in the list; 0 would be taken for the
            // first row.
            return -1;
        });
        EXPECT_EQ(row, c.row) << c.what;
    }
}

// --- a list on the database ---------------------------------------------------------

class Reopen : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // table would be created on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        dm1->ExecDDL("CREATE TABLE T_ROWS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
    }
    void fill(const std::vector<int> &ids)
    {
        for (int id : ids)
            sql("insert into T_ROWS (ID, NAME) values (?, ?)", {id, QStringLiteral("строка %1").arg(id)});
    }
    // The where text is glued straight onto the table name, so it must begin with a space. Sorting
    // by ID makes the neighbouring rows the neighbouring ids, whatever order fill inserted them
    // in.
    void open(QSqlQueryModel &model, QTableView &view, const QString &where = QString(),
              const QVariantList &values = {})
    {
        QSqlQuery q(dm1->inData);
        q.prepare("select ID, NAME from T_ROWS" + where + " order by ID");
        for (const QVariant &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        model.setQuery(std::move(q));
        view.setModel(&model);
    }
    // Makes the row with this id current (fetching as far as needed).
    void select(QSqlQueryModel &model, QTableView &view, qint64 id, int column = 0)
    {
        for (int row = 0;; ++row) {
            // rowCount covers only the rows fetched so far, so more are read just until this row
            // exists; the rest of the set stays unread.
            while (row >= model.rowCount() && model.canFetchMore())
                model.fetchMore();
            // Ends the otherwise endless loop once all rows are read and the id was not among
            // them.
            ASSERT_LT(row, model.rowCount()) << "no row " << id;
            if (model.index(row, 0).data().toLongLong() == id) {
                view.setCurrentIndex(model.index(row, column));
                return;
            }
        }
    }
    static qint64 currentId(QSqlQueryModel &model, QTableView &view)
    {
        const QModelIndex i = view.currentIndex();
        // The id is taken from column 0 of the current row, since the cursor may stand in another
        // column.
        return i.isValid() ? model.index(i.row(), 0).data().toLongLong() : -1;
    }
};

TEST_F(Reopen, KeepsOrFindsANeighbour)
{
    struct Case {
        const char *what;
        std::vector<int> rows;
        qint64 current;
        std::vector<int> removed;
        std::vector<int> added;
        qint64 expected;  // -1: no current row
    };
    const Case cases[] = {
        {"unchanged", {10, 20, 30, 40}, 20, {}, {}, 20},
        {"row moved down by a new one", {10, 20, 30, 40}, 20, {}, {15}, 20},
        {"deleted: next row's id", {10, 20, 30, 40}, 20, {20}, {}, 30},
        {"deleted first row", {10, 20, 30, 40}, 10, {10}, {}, 20},
        {"deleted last row: previous row's id", {10, 20, 30, 40}, 40, {40}, {}, 30},
        {"next vanished too: first row, not the previous", {10, 20, 30, 40}, 30, {30, 40}, {}, 10},
        {"last and previous vanished: first row", {10, 20, 30, 40}, 40, {30, 40}, {}, 10},
        {"one-row set deleted: empty", {10}, 10, {10}, {}, -1},
        {"one-row set replaced: first row", {10}, 10, {10}, {70, 80}, 70},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sql("delete from T_ROWS");
        fill(c.rows);
        QSqlQueryModel model;
        QTableView view;
        open(model, view);
        select(model, view, c.current);
        for (int id : c.removed)
            sql("delete from T_ROWS where ID=?", {id});
        fill(c.added);

        ASSERT_NO_THROW(ReopenKeepPosition(&view, &model));
        EXPECT_EQ(currentId(model, view), c.expected);
        // Every removed id is also in rows, so the unsigned subtraction cannot wrap: the replaced
        // single row gives 1 - 1 + 2 = 2.
        EXPECT_EQ(model.rowCount(), int(c.rows.size() - c.removed.size() + c.added.size()));
        EXPECT_TRUE(view.updatesEnabled());
    }
}

TEST_F(Reopen, EmptySetIsNoError)
{
    QSqlQueryModel model;
    QTableView view;
    open(model, view);
    // There is no current row to remember here, so the reopen has to cope with an invalid index.
    ASSERT_NO_THROW(ReopenKeepPosition(&view, &model));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(view.currentIndex().isValid());
    EXPECT_TRUE(view.updatesEnabled());

    // rows that came meanwhile are shown, the cursor on the first
    fill({5, 6});
    ASSERT_NO_THROW(ReopenKeepPosition(&view, &model));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(currentId(model, view), 5);
}

TEST_F(Reopen, BeyondTheFirstFetchedRows)
{
    // Longer than one fetch of the model: the neighbour and the row itself
    // may lie past what the model has read so far.
    std::vector<int> ids;
    for (int i = 1; i <= 600; ++i)
        ids.push_back(i * 10);
    dm1->IBTransaction.StartTransaction();
    fill(ids);
    dm1->IBTransaction.Commit();

    QSqlQueryModel model;
    QTableView view;
    open(model, view);
    const int fetched = model.rowCount();
    ASSERT_LT(fetched, 600) << "the model read everything at once; nothing to check here";

    // the last row read so far is deleted: its next row has not been read yet
    const qint64 lastRead = qint64(fetched) * 10;
    // Row k holds id (k + 1) * 10, so this row is already loaded and select fetches nothing
    // further. With 256 rows read, the id is 2560 and its neighbour 2570 is still unread.
    select(model, view, lastRead);
    sql("delete from T_ROWS where ID=?", {lastRead});
    ReopenKeepPosition(&view, &model);
    EXPECT_EQ(currentId(model, view), lastRead + 10);

    // a row far down keeps its place
    select(model, view, 5500, 1);
    // Ten rows above the current one go, so 5500 has to be found by id at a new row number.
    sql("delete from T_ROWS where ID<=?", {100});
    ReopenKeepPosition(&view, &model);
    EXPECT_EQ(currentId(model, view), 5500);
    EXPECT_EQ(view.currentIndex().column(), 1);
}

TEST_F(Reopen, RerunsTheQueryWithItsBoundValues)
{
    fill({10, 20, 30, 40, 50});
    QSqlQueryModel model;
    QTableView view;
    // 15 leaves out id 10. Were the bound value lost on the re-run, the count below would not stay
    // at 4.
    open(model, view, " where ID>?", {15});
    ASSERT_EQ(model.rowCount(), 4);
    select(model, view, 40, 1);
    sql("delete from T_ROWS where ID=?", {40});
    fill({35});

    ReopenKeepPosition(&view, &model);
    EXPECT_EQ(model.rowCount(), 4);  // 20, 30, 35, 50: the condition still holds
    EXPECT_EQ(currentId(model, view), 50);
    // the user stays in the column he was in
    EXPECT_EQ(view.currentIndex().column(), 1);
}

TEST_F(Reopen, CallersOwnReopen)
{
    fill({10, 20, 30, 40});
    QSqlQueryModel model;
    QTableView view;
    open(model, view);
    select(model, view, 30);

    // the caller re-builds the query (here with a new condition that drops the row)
    ReopenKeepPosition(&view, &model, [&] { open(model, view, " where ID<>?", {30}); });
    // Row 30 is still in the table, but the new condition hides it, which counts as gone: the next
    // id, 40, is taken.
    EXPECT_EQ(currentId(model, view), 40);
}

TEST_F(Reopen, FailedReopenPassesTheErrorAndUnlocksTheView)
{
    fill({10, 20});
    QSqlQueryModel model;
    QTableView view;
    open(model, view);
    select(model, view, 20);

    // The exception leaves from the middle of the reopen, so the view's updates must be switched
    // on again on that path too, or it would stop repainting.
    EXPECT_THROW(ReopenKeepPosition(&view, &model, [] { throw DbError("connection lost"); }), DbError);
    EXPECT_TRUE(view.updatesEnabled());

    // the query itself fails on re-running
    QSqlQueryModel broken;
    QTableView view2;
    open(broken, view2);
    // Closed only after the second list is open, so that the failure comes from the re-run and not
    // from open.
    dm1->Close();
    EXPECT_THROW(ReopenKeepPosition(&view2, &broken), DbError);
    EXPECT_TRUE(view2.updatesEnabled());
}

TEST_F(Reopen, AfterAWriteInTheSharedTransaction)
{
    // how a browser deletes a row: start the transaction, write, commit, re-read
    fill({10, 20, 30});
    QSqlQueryModel model;
    QTableView view;
    dm1->IBTransaction.StartTransaction();
    open(model, view);  // read inside the transaction, as a browser may have been
    select(model, view, 20);
    Exec(dm1->qTemp, "delete from T_ROWS where ID=?", {20});
    dm1->IBTransaction.CommitRetaining();

    ReopenKeepPosition(&view, &model);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(currentId(model, view), 30);

    dm1->IBTransaction.StartTransaction();
    Exec(dm1->qTemp, "delete from T_ROWS where ID=?", {30});
    ReopenKeepPosition(&view, &model);  // before the commit: the own change is seen
    // 30 was the last row and had no next id, so the cursor falls back to the previous one, 10.
    EXPECT_EQ(currentId(model, view), 10);
    dm1->IBTransaction.Commit();
}
