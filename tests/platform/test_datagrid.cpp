// The grid of the browsers: its rows as the database holds them (both ways of
// reading), errors, the layout file, summaries, colours and keeping the row.
#include "app/dm000.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "platform/ibreader.h"
#include "support/db_fixture.h"
#include "support/held_keys.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QFile>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>
#include <array>
#include <QTableView>

namespace {

// Every row of a statement through the SQL driver, for comparison.
QList<QVariantList> driverRows(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(dm1->inData);
    Exec(q, sql, values);
    QList<QVariantList> out;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

GridColumn column(const char *name, const char *field, int width = 50)
{
    GridColumn c;
    c.name = QString::fromLatin1(name);
    c.field = QString::fromLatin1(field);
    c.caption = c.field;
    c.width = width;
    return c;
}

} // namespace

class GridTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 100) from rdb$database"));
    }
    int ad(const QString &msg, const QDateTime &when, const QVariant &cena = 1000)
    {
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into INET (ID, MSG, DATEINP, CENA, E1, RAYON) values (?, ?, ?, ?, 3, 'Центр')"),
            {id, msg, when, cena});
        return id;
    }
    // n advertisements "row 1" ... "row n" with the ids from first + 1 on, committed.
    void numberedAds(int first, int n)
    {
        QSqlQuery q(dm1->inData);
        dm1->IBTransaction.StartTransaction();
        q.prepare(QStringLiteral("insert into INET (ID, MSG, DATEINP) values (?, ?, current_timestamp)"));
        for (int i = 1; i <= n; ++i) {
            q.addBindValue(first + i);
            q.addBindValue(QStringLiteral("row %1").arg(i));
            ASSERT_TRUE(q.exec());
        }
        dm1->IBTransaction.Commit();
    }
};

TEST_F(GridTest, ReaderGivesTheValuesTheDriverGives)
{
    const QDateTime when(QDate(2024, 3, 31), QTime(2, 30, 15, 120));
    ad(QStringLiteral("Квартира «у парка», ёж — 100%"), when, 45000);
    ad(QString(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)), QVariant());
    sql(QStringLiteral("insert into PRODAZHA (ID, S1, KOMNAT, DATEINP) values (7, 45.3, 2, ?)"), {when});
    const QString text = QStringLiteral(
        "select i.ID, i.MSG, i.DATEINP, i.CENA, i.E1, i.RAYON, i.DOM, cast(i.DATEINP as date) as D, "
        "(select S1 from PRODAZHA where ID=7) as S1, (select count(*) from RING) as N "
        "from INET i where i.DATEINP>=? and i.RAYON=? and i.ID>? order by i.ID");
    const QVariantList values{QDateTime(QDate(2020, 1, 1), QTime(0, 0)), QStringLiteral("Центр"), 0};
    ibreader::Rows rows;
    ASSERT_EQ(ibreader::ReadAll(dm1->inData, text, values, rows), ibreader::Result::Done);
    const QList<QVariantList> expected = driverRows(text, values);
    ASSERT_EQ(rows.rows, expected.size());
    ASSERT_EQ(rows.rows, 2);
    EXPECT_EQ(rows.fields.first(), QStringLiteral("ID"));
    EXPECT_EQ(rows.fields.at(7), QStringLiteral("D"));
    for (int r = 0; r < rows.rows; ++r)
        for (int f = 0; f < rows.fields.size(); ++f) {
            const QVariant mine = rows.at(r, f), theirs = expected.at(r).at(f);
            EXPECT_EQ(mine.isNull(), theirs.isNull()) << r << " " << rows.fields.at(f).toStdString();
            if (!theirs.isNull())
                EXPECT_EQ(mine.toString(), theirs.toString()) << r << " " << rows.fields.at(f).toStdString();
            if (theirs.typeId() == QMetaType::QDateTime)
                EXPECT_EQ(mine.toDateTime(), theirs.toDateTime());
        }
    EXPECT_EQ(rows.at(0, 1).toString(), QStringLiteral("Квартира «у парка», ёж — 100%"));
    EXPECT_EQ(rows.at(0, 2).toDateTime(), when);
    EXPECT_EQ(rows.at(0, 2).toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")),
              QStringLiteral("31.03.2024 02:30:15.120"));
    EXPECT_DOUBLE_EQ(rows.at(0, 8).toDouble(), 45.3);
}

TEST_F(GridTest, ManyRowsAcrossBlocks)
{
    const int n = ibreader::Rows::kBlockRows * 2 + 17;
    numberedAds(1000, n);
    SqlRowsModel m;
    m.open(dm1->inData, QStringLiteral("select ID, MSG from INET order by ID"));
    ASSERT_EQ(m.rowCount(), n);
    for (int r : {0, ibreader::Rows::kBlockRows - 1, ibreader::Rows::kBlockRows, n - 1})
        EXPECT_EQ(m.value(r, QStringLiteral("MSG")).toString(), QStringLiteral("row %1").arg(r + 1));
    EXPECT_EQ(m.locate(QStringLiteral("ID"), 1000 + n), n - 1);
}

TEST(ReaderRows, TheFirstBlockGrowsWithItsRowsAndEveryValueStaysInPlace)
{
    // A read of a few rows makes room for a few: a whole block for each
    // count or call history cost milliseconds to make and give back.
    constexpr int cols = 5;
    constexpr int block = ibreader::Rows::kBlockRows;
    for (int n : {1, ibreader::Rows::kFirstRoom, ibreader::Rows::kFirstRoom + 1, 100, block - 1, block, block + 1,
                  2 * block + 3}) {
        SCOPED_TRACE(n);
        ibreader::Rows rows;
        for (int c = 0; c < cols; ++c)
            rows.fields << QStringLiteral("F%1").arg(c);
        for (int r = 0; r < n; ++r) {
            QVariant *row = rows.appendRow();
            for (int c = 0; c < cols; ++c)
                row[c] = QStringLiteral("%1/%2").arg(r).arg(c);
            if (r == 0)
                EXPECT_LE(rows.blocks.first().size(), qsizetype(ibreader::Rows::kFirstRoom) * cols);
        }
        // One more, taken back: the rows before it keep their values.
        rows.appendRow()[0] = QStringLiteral("dropped");
        rows.dropLastRow();
        rows.finish();
        ASSERT_EQ(rows.rows, n);
        EXPECT_EQ(rows.blocks.size(), (n + block - 1) / block);
        EXPECT_EQ(rows.blocks.first().size(), qsizetype(std::min(n, block)) * cols);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < cols; ++c)
                ASSERT_EQ(rows.at(r, c).toString(), QStringLiteral("%1/%2").arg(r).arg(c));
    }
}

TEST_F(GridTest, RowsHandedOnOutliveTheListThatLetsThemGo)
{
    // A long list is given back aside when the model opens another
    // statement; rows it handed on before (a print's copy) stay whole.
    const int n = 9000;
    numberedAds(0, n);
    SqlRowsModel m;
    m.open(dm1->inData, QStringLiteral("select ID, MSG, TEL1, TEL2 from INET order by ID"));
    ASSERT_EQ(m.rowCount(), n);
    const std::unique_ptr<SqlRowsModel> copy = m.readAll();
    m.open(dm1->inData, QStringLiteral("select ID, MSG from INET where ID=?"), {5});
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.value(0, QStringLiteral("MSG")).toString(), QStringLiteral("row 5"));
    m.close();
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_EQ(copy->rowCount(), n);
    for (int r : {0, n / 2, n - 1})
        EXPECT_EQ(copy->value(r, QStringLiteral("MSG")).toString(), QStringLiteral("row %1").arg(r + 1));
}

TEST_F(GridTest, ErrorsLeaveTheModelEmptyAndAreReported)
{
    ad(QStringLiteral("a"), QDateTime::currentDateTime());
    SqlRowsModel m;
    m.open(dm1->inData, QStringLiteral("select * from INET"));
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_THROW(m.open(dm1->inData, QStringLiteral("select * from NO_SUCH_TABLE")), DbError);
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_FALSE(m.isOpen());
    // A value too long for its parameter fails the statement, not the program.
    EXPECT_THROW(m.open(dm1->inData, QStringLiteral("select * from INET where RAYON=?"), {QString(300, 'x')}),
                 DbError);
    EXPECT_THROW(m.open(dm1->inData, QStringLiteral("select * from INET where ID=?"), {}), DbError);
}

// A list whose read fails (a text that is no number, cast to one, stands for
// any failure of its statement) says so where its rows would be, shows no
// figure in its footer and refuses whatever needs the whole list, until a
// read succeeds: its statement is kept, and the next read puts the rows and
// the figures back. Read both ways: every row at open, and block by block.
TEST_F(GridTest, AListThatCouldNotBeReadSaysSoUntilAReadSucceeds)
{
    const QString text = QStringLiteral("select ID, MSG, CENA, cast(MSG as integer) as N from INET order by ID");
    const QString note = QStringLiteral("Список не прочитан: ошибка базы данных.");
    for (const int blockRows : {0, 1000}) {
        SCOPED_TRACE(blockRows);
        sql(QStringLiteral("delete from INET"));
        ad(QStringLiteral("1"), QDateTime::currentDateTime(), 1000);
        ad(QStringLiteral("2"), QDateTime::currentDateTime(), 2500);
        SqlRowsModel m;
        m.setBlockRows(blockRows);
        // On screen in a window, as the lists are.
        QWidget window;
        auto *lay = new QVBoxLayout(&window);
        auto &g = *new DataGrid(&window);
        lay->addWidget(&g);
        GridColumn msg = column("cMSG", "MSG");
        msg.summary = GridColumn::Summary::Count;
        msg.summaryFormat = QStringLiteral("Кол-во: %1");
        GridColumn price = column("cCENA", "CENA");
        price.summary = GridColumn::Summary::Sum;
        g.setColumns({column("cID", "ID"), msg, price});
        g.setModel(&m);
        window.resize(500, 300);
        window.show();
        m.open(dm1->inData, text);
        ASSERT_EQ(m.rowCount(), 2);
        EXPECT_EQ(g.footerText(QStringLiteral("cMSG")), QStringLiteral("Кол-во: 2"));
        EXPECT_TRUE(g.noteText().isEmpty());

        const int bad = ad(QStringLiteral("x"), QDateTime::currentDateTime(), 7);
        EXPECT_THROW(m.reopen(), DbError);
        EXPECT_EQ(m.rowCount(), 0);
        EXPECT_EQ(g.noteText(), note);
        auto *shown = g.view()->viewport()->findChild<QLabel *>(QStringLiteral("listNote"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(g.view()->viewport()->rect().contains(shown->geometry())) << shown->geometry().width();
        EXPECT_EQ(g.footerText(QStringLiteral("cMSG")), QStringLiteral("Кол-во: —"));
        EXPECT_EQ(g.footerText(QStringLiteral("cCENA")), QStringLiteral("—"));
        EXPECT_EQ(m.totalRowCount(), -1);
        try {
            m.readAll();
            ADD_FAILURE() << "a list not read was taken whole";
        } catch (const DbError &e) {
            EXPECT_EQ(e.text(), note + QStringLiteral("\nОбновите список и повторите действие."));
        }

        sql(QStringLiteral("delete from INET where ID=?"), {bad});
        m.reopen();
        EXPECT_EQ(m.rowCount(), 2);
        EXPECT_TRUE(g.noteText().isEmpty());
        EXPECT_FALSE(shown->isVisible());
        EXPECT_EQ(g.footerText(QStringLiteral("cMSG")), QStringLiteral("Кол-во: 2"));
        EXPECT_EQ(g.footerText(QStringLiteral("cCENA")), QStringLiteral("3 500"));
        EXPECT_EQ(m.readAll()->rowCount(), 2);
    }
}

// A block that cannot be read: the rows read before it stay, the list says
// the rest was not read, its count is no figure (however many the count
// statement found) and the whole list is refused; the next read reads anew.
TEST_F(GridTest, ARestThatCouldNotBeReadKeepsTheRowsBeforeItAndSaysSo)
{
    const int n = 2500;
    {
        QSqlQuery q(dm1->inData);
        dm1->IBTransaction.StartTransaction();
        q.prepare(QStringLiteral("insert into INET (ID, MSG, DATEINP) values (?, ?, current_timestamp)"));
        for (int i = 1; i <= n; ++i) {
            q.addBindValue(1000 + i);
            q.addBindValue(i == 1500 ? QStringLiteral("x") : QString::number(i));
            ASSERT_TRUE(q.exec());
        }
        dm1->IBTransaction.Commit();
    }
    SqlRowsModel m;
    m.setBlockRows(1000);
    m.setCountStatement(QStringLiteral("select count(*) from INET where ID>1000"));
    QWidget window;
    auto *lay = new QVBoxLayout(&window);
    auto &g = *new DataGrid(&window);
    lay->addWidget(&g);
    GridColumn msg = column("cMSG", "MSG");
    msg.summary = GridColumn::Summary::Count;
    g.setColumns({column("cID", "ID"), msg});
    g.setModel(&m);
    window.resize(500, 300);
    window.show();
    m.open(dm1->inData, QStringLiteral("select ID, MSG, cast(MSG as integer) as N from INET where ID>1000 order by ID"));
    ASSERT_EQ(m.rowCount(), 1000);
    EXPECT_EQ(g.footerText(QStringLiteral("cMSG")), QString::number(n));

    g.view()->model()->fetchMore(QModelIndex());
    EXPECT_GE(m.rowCount(), 1000);
    EXPECT_LT(m.rowCount(), 1500);
    EXPECT_FALSE(g.view()->model()->canFetchMore(QModelIndex()));
    EXPECT_EQ(g.noteText(), QStringLiteral("Список прочитан не весь: ошибка базы данных."));
    const auto *shown = g.view()->viewport()->findChild<QLabel *>(QStringLiteral("listNote"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(g.view()->viewport()->rect().contains(shown->geometry()));
    EXPECT_EQ(g.footerText(QStringLiteral("cMSG")), kNoFigure);
    EXPECT_EQ(m.totalRowCount(), -1);
    EXPECT_THROW(m.readAll(), DbError);

    sql(QStringLiteral("update INET set MSG='1500' where ID=2500"));
    m.reopen();
    EXPECT_EQ(m.rowCount(), 1000);
    EXPECT_TRUE(g.noteText().isEmpty());
    EXPECT_EQ(g.footerText(QStringLiteral("cMSG")), QString::number(n));
    EXPECT_EQ(m.readAll()->rowCount(), n);
}

TEST_F(GridTest, UncommittedRowsOfTheSharedTransactionAreShown)
{
    dm1->IBTransaction.StartTransaction();
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("insert into INET (ID, MSG, DATEINP) values (5, 'new', current_timestamp)"));
    SqlRowsModel m;
    m.open(dm1->inData, QStringLiteral("select ID from INET"));
    EXPECT_EQ(m.rowCount(), 1);
    dm1->IBTransaction.Rollback();
    m.reopen();
    EXPECT_EQ(m.rowCount(), 0);
}

TEST_F(GridTest, KeepsTheRowAfterReopening)
{
    const QDateTime t = QDateTime::currentDateTime();
    const int a = ad("a", t), b = ad("b", t.addSecs(-1)), c = ad("c", t.addSecs(-2)), d = ad("d", t.addSecs(-3));
    SqlRowsModel m;
    DataGrid g;
    g.setColumns({column("cID", "ID"), column("cMSG", "MSG")});
    g.setModel(&m);
    m.open(dm1->inData, QStringLiteral("select * from INET order by DATEINP desc"));
    ASSERT_TRUE(g.locate(QStringLiteral("ID"), b));
    g.reopenKeepPosition();
    EXPECT_EQ(g.currentValue(QStringLiteral("ID")).toInt(), b);
    // The current row gone: the next one.
    sql(QStringLiteral("delete from INET where ID=?"), {b});
    g.reopenKeepPosition();
    EXPECT_EQ(g.currentValue(QStringLiteral("ID")).toInt(), c);
    // The last row gone: the one before it.
    ASSERT_TRUE(g.locate(QStringLiteral("ID"), d));
    sql(QStringLiteral("delete from INET where ID=?"), {d});
    g.reopenKeepPosition();
    EXPECT_EQ(g.currentValue(QStringLiteral("ID")).toInt(), c);
    EXPECT_TRUE(g.atEnd());
    (void)a;
}

TEST_F(GridTest, LayoutSummariesStylesAndMarks)
{
    ad("a", QDateTime::currentDateTime(), 1500000);
    ad("b", QDateTime::currentDateTime(), 2500);
    SqlRowsModel m;
    DataGrid g;
    GridColumn price = column("cCENA", "CENA", 70);
    price.format = GridColumn::Format::Number;
    price.summary = GridColumn::Summary::Sum;
    GridColumn msg = column("cMSG", "MSG", 200);
    msg.summary = GridColumn::Summary::Count;
    msg.summaryFormat = QStringLiteral("Кол-во: %1");
    g.setColumns({column("cID", "ID"), msg, price});
    g.setModel(&m);
    m.open(dm1->inData, QStringLiteral("select * from INET order by CENA desc"));
    EXPECT_EQ(g.cellText(0, QStringLiteral("cCENA")), QStringLiteral("1 500 000"));
    EXPECT_EQ(g.footerText(QStringLiteral("cMSG")), QStringLiteral("Кол-во: 2"));
    EXPECT_EQ(g.footerText(QStringLiteral("cCENA")), QStringLiteral("1 502 500"));

    g.setCellStyler([](int row, const GridColumn &c, CellStyle &s) {
        if (row == 1 && c.name == QLatin1String("cMSG"))
            s.background = Qt::red;
    });
    EXPECT_EQ(g.cellStyle(1, QStringLiteral("cMSG")).background, QColor(Qt::red));
    EXPECT_FALSE(g.cellStyle(0, QStringLiteral("cMSG")).background.isValid());
    const QModelIndex cell = g.view()->model()->index(1, 1);
    EXPECT_EQ(g.view()->model()->data(cell, Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));

    // The roles a cell is drawn with, asked together as the delegate asks
    // them, are those asked one by one, and the styler runs once for the cell.
    int styled = 0;
    g.setCellStyler([&styled](int row, const GridColumn &c, CellStyle &s) {
        ++styled;
        if (row == 1 && c.name == QLatin1String("cMSG")) {
            s.background = Qt::red;
            s.foreground = Qt::blue;
            s.bold = true;
        }
        if (row == 0 && c.name == QLatin1String("cMSG"))
            s.hideText = true;
    });
    std::array<QModelRoleData, 6> roles{QModelRoleData(Qt::DisplayRole), QModelRoleData(Qt::BackgroundRole),
                                        QModelRoleData(Qt::FontRole),    QModelRoleData(Qt::ForegroundRole),
                                        QModelRoleData(Qt::DecorationRole), QModelRoleData(Qt::TextAlignmentRole)};
    for (const QModelIndex &i : {cell, g.view()->model()->index(0, 1), g.view()->model()->index(1, 2)}) {
        styled = 0;
        g.view()->model()->multiData(i, roles);
        EXPECT_EQ(styled, 1);
        for (const QModelRoleData &r : roles)
            EXPECT_EQ(r.data(), g.view()->model()->data(i, r.role())) << i.row() << " " << i.column() << " " << r.role();
    }
    EXPECT_TRUE(g.view()->model()->data(g.view()->model()->index(0, 1), Qt::DisplayRole).isNull());
    EXPECT_TRUE(g.view()->model()->data(cell, Qt::FontRole).value<QFont>().bold());

    g.setSortMarks({QStringLiteral("CENA")}, {QStringLiteral("MSG")});
    EXPECT_EQ(g.sortMark(QStringLiteral("cCENA")), QStringLiteral("up"));
    EXPECT_EQ(g.sortMark(QStringLiteral("cMSG")), QStringLiteral("down"));
    EXPECT_TRUE(g.view()->model()->headerData(2, Qt::Horizontal).toString().startsWith(QStringLiteral("CENA ")));

    // Layout: order, widths and hidden columns by name; unknown names ignored.
    const QString ini = dir + QStringLiteral("IniFiles/grid.ini");
    g.moveColumnBehind(QStringLiteral("cID"), QStringLiteral("cCENA"));
    g.setColumnWidth(QStringLiteral("cMSG"), 333);
    g.setColumnVisible(QStringLiteral("cCENA"), false);
    {
        IniFile file(ini);
        g.saveLayout(file, QStringLiteral("MsgGrid"));
        ASSERT_TRUE(file.save()) << file.error().toStdString();
    }
    DataGrid h;
    h.setColumns({column("cID", "ID"), column("cMSG", "MSG"), column("cCENA", "CENA"), column("cNEW", "DOM")});
    ASSERT_TRUE(h.loadLayout(ini, QStringLiteral("MsgGrid")));
    EXPECT_EQ(h.visualIndex(QStringLiteral("cMSG")), 0);
    EXPECT_EQ(h.visualIndex(QStringLiteral("cCENA")), 1);
    EXPECT_EQ(h.visualIndex(QStringLiteral("cID")), 2);
    EXPECT_EQ(h.columnWidth(QStringLiteral("cMSG")), 333);
    EXPECT_TRUE(h.view()->horizontalHeader()->isSectionHidden(2));
    EXPECT_FALSE(h.loadLayout(ini, QStringLiteral("OtherGrid")));
}

TEST_F(GridTest, BlocksAreReadAsTheGridScrollsAndTotalsComeFromTheStatement)
{
    QSqlQuery q(dm1->inData);
    dm1->IBTransaction.StartTransaction();
    q.prepare(QStringLiteral("insert into INET (ID, MSG, CENA, DATEINP) values (?, ?, ?, current_timestamp)"));
    const int n = 2500;
    for (int i = 1; i <= n; ++i) {
        q.addBindValue(1000 + i);
        q.addBindValue(QStringLiteral("row %1").arg(i));
        q.addBindValue(i);
        ASSERT_TRUE(q.exec());
    }
    dm1->IBTransaction.Commit();

    SqlRowsModel m;
    m.setBlockRows(1000);
    m.setCalcFields({QStringLiteral("TWICE")}, [](const SqlRowsModel &rows, int row, int) {
        return rows.value(row, QStringLiteral("CENA")).toInt() * 2;
    });
    DataGrid g;
    GridColumn msg = column("cMSG", "MSG");
    msg.summary = GridColumn::Summary::Count;
    GridColumn price = column("cCENA", "CENA");
    price.summary = GridColumn::Summary::Sum;
    g.setColumns({column("cID", "ID"), msg, price});
    g.setModel(&m);
    const QString text = QStringLiteral("select ID, MSG, CENA from INET where ID>? order by ID desc");
    m.open(dm1->inData, text, {1000});

    // The first block only; the count and the sums cover every row.
    EXPECT_EQ(m.rowCount(), 1000);
    EXPECT_FALSE(m.allFetched());
    EXPECT_TRUE(g.view()->model()->canFetchMore(QModelIndex()));
    EXPECT_EQ(m.totalRowCount(), n);
    EXPECT_EQ(g.footerText(QStringLiteral("cMSG")), QStringLiteral("2500"));
    EXPECT_EQ(g.footerText(QStringLiteral("cCENA")), FormatThousands(qint64(n) * (n + 1) / 2));
    EXPECT_FALSE(g.atEnd() && g.currentRow() == 999);

    // The grid asks for the next block when it scrolls to the end.
    g.view()->model()->fetchMore(QModelIndex());
    EXPECT_EQ(m.rowCount(), 2000);
    EXPECT_EQ(g.view()->model()->rowCount(), 2000);
    EXPECT_EQ(m.value(1999, QStringLiteral("ID")).toInt(), 1000 + n - 1999);

    // Keeping the row after a re-read reads as far as the row.
    g.setCurrentRow(1500);
    const int id = g.currentValue(QStringLiteral("ID")).toInt();
    g.reopenKeepPosition();
    EXPECT_EQ(g.currentValue(QStringLiteral("ID")).toInt(), id);
    EXPECT_LT(m.rowCount(), n);   // not every row on the way

    // A row far down (the bookmark) is found by reading on.
    EXPECT_EQ(m.locate(QStringLiteral("ID"), 1001), n - 1);
    EXPECT_TRUE(m.allFetched());

    // Whatever needs every row gets them from the statement, in its order,
    // with the calculated fields, however few were read so far.
    m.reopen();
    ASSERT_EQ(m.rowCount(), 1000);
    const std::unique_ptr<SqlRowsModel> all = m.readAll();
    ASSERT_EQ(all->rowCount(), n);
    EXPECT_EQ(all->value(0, QStringLiteral("ID")).toInt(), 1000 + n);
    EXPECT_EQ(all->value(n - 1, QStringLiteral("ID")).toInt(), 1001);
    EXPECT_EQ(all->value(n - 1, QStringLiteral("TWICE")).toInt(), 2);
    EXPECT_EQ(all->sql(), text);

    // The connection closing ends the cursor; the rows read stay.
    ibreader::CloseCursors(dm1->inData);
    EXPECT_TRUE(m.allFetched());
    EXPECT_EQ(m.rowCount(), 1000);
    EXPECT_EQ(m.totalRowCount(), 1000);
}

TEST_F(GridTest, CyrillicColumnNamesReadWhole)
{
    ad(QStringLiteral("a"), QDateTime::currentDateTime(), 5);
    // Fifteen Cyrillic letters fill the 31 bytes a column name may take.
    const QString text = QStringLiteral("select ID as \"Номер\", CENA as \"Сумма_за_месяцы\" from INET");
    const QStringList expected{QStringLiteral("НОМЕР"), QStringLiteral("СУММА_ЗА_МЕСЯЦЫ")};
    SqlRowsModel m;
    m.open(dm1->inData, text);
    EXPECT_EQ(m.fieldNames(), expected);
    EXPECT_EQ(m.value(0, QStringLiteral("Сумма_за_месяцы")).toInt(), 5);
    // The same through the SQL driver (the shared transaction is open).
    dm1->IBTransaction.StartTransaction();
    m.open(dm1->inData, text);
    EXPECT_EQ(m.fieldNames(), expected);
    dm1->IBTransaction.Rollback();
    // A name cut inside its last character loses that character only.
    const QByteArray cut = QStringLiteral("Сумма").toUtf8().left(9);
    EXPECT_EQ(ibreader::ColumnName(cut.constData(), int(cut.size())), QStringLiteral("СУММ"));
    EXPECT_EQ(ibreader::ColumnName(QStringLiteral("ID")), QStringLiteral("ID"));
}

TEST_F(GridTest, WidthsFitTheFontAndTheUsersLayoutOutlivesReadsAndWindows)
{
    ad(QStringLiteral("a"), QDateTime::currentDateTime(), 5000000);
    auto columns = [] {
        GridColumn price = column("cCENA", "CENA", 30);
        price.format = GridColumn::Format::Number;
        price.bold = true;
        price.fit = QStringLiteral("5 000 000");
        GridColumn valuta = column("cVALUTA", "VALUTA", 10);
        valuta.caption = QStringLiteral("Валюта");
        return QList<GridColumn>{column("cID", "ID", 40), price, valuta};
    };
    const QString ini = dir + QStringLiteral("IniFiles/fit.ini");
    {
        SqlRowsModel m;
        DataGrid g;
        g.setColumns(columns());
        g.setModel(&m);
        QFont f = g.view()->font();
        f.setPointSize(8);
        g.view()->setFont(f);
        m.open(dm1->inData, QStringLiteral("select * from INET"));
        // The price and the caption whole, in the grid's own font.
        QFont bold = g.view()->font();
        bold.setBold(true);
        EXPECT_GE(g.columnWidth(QStringLiteral("cCENA")), QFontMetrics(bold).horizontalAdvance(g.cellText(0, QStringLiteral("cCENA"))));
        EXPECT_GE(g.columnWidth(QStringLiteral("cVALUTA")),
                  g.view()->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Валюта")));
        EXPECT_GE(g.columnWidth(QStringLiteral("cID")), 40);
        // The user widens a column; reading the rows again keeps it.
        g.setColumnWidth(QStringLiteral("cID"), 211);
        g.moveColumnBehind(QStringLiteral("cID"), QStringLiteral("cVALUTA"));
        m.reopen();
        EXPECT_EQ(g.columnWidth(QStringLiteral("cID")), 211);
        EXPECT_EQ(g.visualIndex(QStringLiteral("cID")), 2);
        IniFile file(ini);
        g.saveLayout(file, QStringLiteral("MsgGrid"));
        ASSERT_TRUE(file.save()) << file.error().toStdString();
    }
    // The window opened again: the user's widths, not the design's, also
    // when the window sets its font after restoring the layout.
    SqlRowsModel m;
    DataGrid g;
    g.setColumns(columns());
    g.setModel(&m);
    ASSERT_TRUE(g.loadLayout(ini, QStringLiteral("MsgGrid")));
    QFont f = g.view()->font();
    f.setPointSize(14);
    g.view()->setFont(f);
    m.open(dm1->inData, QStringLiteral("select * from INET"));
    EXPECT_EQ(g.columnWidth(QStringLiteral("cID")), 211);
    EXPECT_EQ(g.visualIndex(QStringLiteral("cID")), 2);
}

// The grid's sort of the rows read must give the order the database's own
// ORDER BY gives: nulls first going up and last going down, numbers, dates,
// Windows-1251 text (Ё and ё included, trailing blanks ignored), ties kept.
TEST_F(GridTest, RowsSortedInMemoryAsTheDatabaseOrdersThem)
{
    struct Obj {
        int id;
        QVariant komnat, planirovka, rayon, s1, dateinp;
    };
    const QVariant none;
    const QDateTime d1(QDate(2026, 3, 1), QTime(10, 0)), d2(QDate(2026, 3, 2), QTime(9, 0));
    const QList<Obj> objs = {
        {1, 2, QStringLiteral("кв"), QStringLiteral("Центр"), 45.5, d1},
        {2, none, QStringLiteral("Кв"), QStringLiteral("Ёлки"), none, d2},
        {3, 3, QStringLiteral("дом"), QStringLiteral("ёлки"), 120.0, none},
        {4, 2, none, QStringLiteral("Центр "), 45.5, d1},
        {5, 1, QStringLiteral("кв"), QStringLiteral("Abc"), 30.25, d2},
        {6, 10, QStringLiteral("уч"), none, 12.0, d1},
        {7, 2, QStringLiteral("кв"), QStringLiteral("абв"), -1.0, none},
        {8, 3, QStringLiteral("Дом"), QStringLiteral("яма"), 120.0, d2},
    };
    for (const Obj &o : objs)
        sql(QStringLiteral("insert into PRODAZHA (ID, KOMNAT, PLANIROVKA, RAYON, S1, DATEINP) values (?, ?, ?, ?, ?, ?)"),
            {o.id, o.komnat, o.planirovka, o.rayon, o.s1, o.dateinp});
    auto ids = [](const SqlRowsModel &m) {
        QList<int> out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.value(r, QStringLiteral("ID")).toInt();
        return out;
    };
    const QString base = QStringLiteral("select ID, KOMNAT, PLANIROVKA, RAYON, S1, DATEINP from PRODAZHA");
    const QList<QList<SqlRowsModel::SortField>> orders = {
        {{QStringLiteral("DATEINP"), false}, {QStringLiteral("KOMNAT"), true}, {QStringLiteral("PLANIROVKA"), true},
         {QStringLiteral("RAYON"), true}},
        {{QStringLiteral("RAYON"), false}},
        {{QStringLiteral("RAYON"), true}},
        {{QStringLiteral("S1"), true}, {QStringLiteral("PLANIROVKA"), false}},
        {{QStringLiteral("KOMNAT"), false}, {QStringLiteral("DATEINP"), true}},
    };
    for (const auto &order : orders) {
        QStringList by;
        for (const SqlRowsModel::SortField &k : order)
            by << k.field + (k.desc ? QStringLiteral(" desc") : QString());
        // The statement's own order (by ID) settles ties on both sides.
        QList<int> expected;
        for (const QVariantList &row : driverRows(base + QStringLiteral(" order by ") + by.join(QStringLiteral(", ")) +
                                                      QStringLiteral(", ID"), {}))
            expected << row.at(0).toInt();
        SqlRowsModel m;
        m.setSortFields(order);
        m.open(dm1->inData, base + QStringLiteral(" order by ID"));
        EXPECT_EQ(ids(m), expected) << by.join(QStringLiteral(", ")).toStdString();
    }

    // Sorting an open model orders the rows read again without a new read;
    // an empty sort keeps the order they came in from then on.
    SqlRowsModel m;
    int opened = 0;
    QObject::connect(&m, &SqlRowsModel::opened, [&] { ++opened; });
    m.open(dm1->inData, base + QStringLiteral(" order by ID"));
    EXPECT_EQ(ids(m), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    sql(QStringLiteral("delete from PRODAZHA where ID=8"));
    m.setSortFields({{QStringLiteral("ID"), true}});
    EXPECT_EQ(ids(m), (QList<int>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(opened, 2);
    m.setSortFields({});
    m.reopen();
    EXPECT_EQ(ids(m), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    // A sorted model that reads in blocks still reads every row to sort them.
    m.setBlockRows(2);
    m.setSortFields({{QStringLiteral("ID"), true}});
    m.reopen();
    EXPECT_TRUE(m.allFetched());
    EXPECT_EQ(ids(m), (QList<int>{7, 6, 5, 4, 3, 2, 1}));
}

// A model that keeps its statements prepared reads each time what is there
// by then: rows committed since its last run, and the shared transaction's
// own changes before they are committed; more texts than it keeps, each
// with its own values.
TEST_F(GridTest, KeptStatementsReadWhatIsThereAtEachRun)
{
    const QDateTime t = QDateTime::currentDateTime();
    const int a = ad("a", t, 100), b = ad("b", t, 200);
    SqlRowsModel m;
    m.setKeepPrepared(true);
    auto msgs = [&m] {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.value(r, QStringLiteral("MSG")).toString();
        return out;
    };
    const QString byPrice = QStringLiteral("select MSG from INET where CENA>=? order by ID");
    m.open(dm1->inData, byPrice, {150});
    EXPECT_EQ(msgs(), QStringList{QStringLiteral("b")});
    sql(QStringLiteral("update INET set CENA=300 where ID=?"), {a});
    m.open(dm1->inData, byPrice, {150});
    EXPECT_EQ(msgs(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Texts that push the first out and bring it back.
    for (int i = 0; i <= SqlRowsModel::kKeptStatements; ++i) {
        m.open(dm1->inData, QStringLiteral("select MSG from INET where ID=? and %1=%1").arg(i), {b});
        EXPECT_EQ(msgs(), QStringList{QStringLiteral("b")}) << i;
    }
    m.open(dm1->inData, byPrice, {250});
    EXPECT_EQ(msgs(), QStringList{QStringLiteral("a")});
    dm1->IBTransaction.StartTransaction();
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("update INET set CENA=50 where ID=?"), {a});
    m.open(dm1->inData, byPrice, {150});
    EXPECT_EQ(msgs(), QStringList{QStringLiteral("b")});
    dm1->IBTransaction.Rollback();
    m.open(dm1->inData, byPrice, {150});
    EXPECT_EQ(msgs(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// The current row's rest: a key held down the list rests once, on the row it
// stops at; the program's moves rest at once; an action on the row (its
// menu, a double click, a key that does not move the row, the focus going
// elsewhere) finds it rested.
TEST(GridRest, AHeldKeyRestsOnceWhereItStopsAndAnActionFindsItRested)
{
    const RowRestFor rest(1000);
    SqlRowsModel m;
    QList<QVariantList> rows;
    for (int i = 0; i < 60; ++i)
        rows << QVariantList{i};
    m.setMemoryRows({QStringLiteral("ID")}, rows);
    QWidget top;
    auto *lay = new QVBoxLayout(&top);
    auto *g = new DataGrid(&top);
    auto *other = new QLineEdit(&top);
    lay->addWidget(g);
    lay->addWidget(other);
    g->setColumns({column("cID", "ID", 80)});
    g->setModel(&m);
    top.resize(300, 400);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QList<int> rested;
    QObject::connect(g, &DataGrid::currentRowRested, [&](int row) { rested << row; });

    g->setCurrentRow(3);
    EXPECT_EQ(rested, QList<int>{3});
    const quint64 serial = g->rowSerial();
    HoldKey(g, Qt::Key_Down, 10);
    EXPECT_EQ(g->currentRow(), 13);
    EXPECT_EQ(g->rowSerial(), serial + 10);
    EXPECT_EQ(rested, QList<int>{3});
    ASSERT_TRUE(RestedAfterKeys(g));
    EXPECT_EQ(rested, (QList<int>{3, 13}));

    QWindow *window = top.windowHandle();
    auto currentCell = [g, &top] {
        QTableView *v = g->view();
        const QRect cell = v->visualRect(v->model()->index(g->currentRow(), 0));
        return v->viewport()->mapTo(&top, cell.center());
    };
    const struct {
        const char *name;
        std::function<void()> act;
    } actions[] = {
        {"the menu", [&] { QTest::mouseClick(window, Qt::RightButton, {}, currentCell()); }},
        {"a double click", [&] { QTest::mouseDClick(window, Qt::LeftButton, {}, currentCell()); }},
        {"a shortcut key", [&] { QTest::keyClick(window, Qt::Key_F4); }},
        {"the focus elsewhere", [&] {
             other->setFocus();
             QCoreApplication::processEvents();
         }},
    };
    for (const auto &a : actions) {
        HoldKey(g, Qt::Key_Down, 1);
        ASSERT_TRUE(g->rowRestPending()) << a.name;
        rested.clear();
        a.act();
        EXPECT_EQ(rested, QList<int>{g->currentRow()}) << a.name;
        EXPECT_FALSE(g->rowRestPending()) << a.name;
    }
}
