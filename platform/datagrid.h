#pragma once
// The data grid of the browsers: a table over the rows of one query, with
// column bands, a footer row of summaries, cell colours decided by the
// window, header sort marks, and a column layout (order, widths, visibility)
// kept in an ini file.
//
//   auto *rows = new SqlRowsModel(this);
//   rows->setCalcFields({"Sall"}, [](const SqlRowsModel &m, int row, int) { ... });
//   auto *grid = new DataGrid(this);
//   grid->setColumns({{"colDate", "DATEINP", "Дата +", 70}, ...});
//   grid->setModel(rows);
//   rows->setBlockRows(1000);               // large lists: read as the grid scrolls
//   rows->open(connection, sql, values);
//   grid->setCellStyler([](int row, const GridColumn &c, CellStyle &s) { ... });
//   grid->loadLayout(iniFile, "MsgGrid");
//
// Without block rows the rows are read completely when the query opens, so no
// cursor stays open and rowCount() is the statement's count. With them the
// first block is read at open and the next ones as the grid scrolls to them;
// totalRowCount() and sum() answer from aggregate statements, and whatever
// needs every row (prints, exports) takes readAll().
//
// The current row: currentRowChanged at every change, for what the row's
// own fields show; currentRowRested once the row stayed put for the rows'
// rest (platform/rest.h), for what the row shows from the database, so that
// a key held down the list reads once, where it stops:
//
//   connect(grid, &DataGrid::currentRowChanged, this, [this] { ShowRow(); });   // fields, panes emptied
//   connect(grid, &DataGrid::currentRowRested, this, [this] { ReadRow(); });    // comment, history ...
//
// The agent's moves (keys, clicks) rest; a move the program makes
// (setCurrentRow, locate, a re-read putting the row back, the rows gone) is
// where the row stays, so it rests at once. An action on the row (its menu,
// a double click, any key but one that moves) ends a rest under way first,
// and the focus leaving the list ends it soon after.
//
// A list that could not read its rows says so where they would be ("Список
// не прочитан: ..." with the head of the program's message), and its footer
// shows no figure ("Кол-во: —") until a read succeeds; whatever needs the
// whole list (readAll) is refused with the same words. Its statement stays:
// the next read (reopen, a refresh, another filter) puts the rows back.
//
// The caller hands in its connection; this layer knows no data module.
#include "platform/ibreader.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTableView;
class QHeaderView;
class QLabel;
class IniFile;
class RestTimer;

// Rows a long list reads at a time as it scrolls: a few screens ahead of the
// view, while the rest stays in the database until it is scrolled to.
constexpr int kGridBlockRows = 1000;

// The rows of one query (every one, or block by block), plus calculated fields.
class SqlRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SqlRowsModel(QObject *parent = nullptr);
    ~SqlRowsModel() override;

    // Rows read at open and at each later step; 0 (the default): all at open.
    void setBlockRows(int rows);
    int blockRows() const { return m_blockRows; }
    // Keeps its statements prepared, with a read-only transaction, from one
    // open to the next with the same text (rows read all at open; the last
    // kKeptStatements texts): what a row shows, read again for each row the
    // agent stops at, then costs the server its run alone.
    static constexpr int kKeptStatements = 4;
    void setKeepPrepared(bool keep);

    // Runs sql with the bound values on db and reads every row (or the first
    // block). Throws DbError (the program's message made of the server's
    // text); the model is then empty and not read (failure()), and keeps the
    // statement for reopen().
    void open(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
    // Opens the model over rows held in memory (no statement: reopen() keeps
    // them). Each row gives one value per field.
    void setMemoryRows(const QStringList &fields, const QList<QVariantList> &rows);
    // Runs the last statement again with the same values.
    void reopen();
    // Empties the model (nothing to list, not a failure); the statement is
    // kept for reopen().
    void close();
    // The same over rows already read (a kept statement's result).
    void setRows(ibreader::Rows rows);
    // Takes one row out of the rows read.
    void removeRowAt(int row);
    bool isOpen() const { return m_open; }

    // Why the last read of the rows failed: the program's message of the
    // error (platform/dbmessage.h); empty once a read succeeded, or the model
    // was emptied or given its rows. With no rows the list was not read; with
    // some, the rows after them were not (a later block failed).
    QString failure() const { return m_failure; }
    bool readFailed() const { return !m_failure.isEmpty(); }
    // What the list says of it: "Список не прочитан: ..." (or "Список
    // прочитан не весь: ...") with the head of the failure, in a line; empty
    // when nothing failed.
    QString failureNote() const;
    // The same for a box of an action the list refused, with what to do.
    QString failureMessage() const;
    // For a list whose rows the window reads elsewhere (a service, a file)
    // and hands in: the read failed, the rows go and the list says why.
    void fail(const QString &message);
    void fail(const DbError &error);
    // The rows handed in are only those before a failure: they stay, and the
    // list says the rest was not read.
    void failRest(const QString &message);
    void failRest(const DbError &error);
    // What the application says of a failed read in place of its message,
    // so that a list's note says what the action's box says (the reason the
    // program has no database, for a connection it closed for that reason).
    // Empty: the message itself.
    static void SetFailureWords(std::function<DbError(const DbError &error)> words);
    QString sql() const { return m_sql; }
    QVariantList values() const { return m_values; }
    QSqlDatabase database() const { return m_db; }

    // Orders the rows in memory by these fields (query or calculated), after
    // every open and at once when the model is open; an empty list keeps the
    // statement's order. Nulls come first going up and last going down, as
    // the database orders them; numbers and dates compare as such, text by
    // its characters; rows that tie keep the statement's order. A sorted
    // model reads every row at open (no blocks): sorting the rows of a
    // limited list here spares the database sorting them whole and wide.
    struct SortField {
        QString field;
        bool desc = false;
    };
    void setSortFields(const QList<SortField> &fields);
    QList<SortField> sortFields() const { return m_sortFields; }
    // Called after each open has read its rows and before they are sorted
    // (a window fills there what its calculated fields look up).
    void setRowsReadHandler(std::function<void()> fn) { m_rowsRead = std::move(fn); }

    // Calculated fields come after the query's fields; fn computes one of
    // them (calcIndex counts from 0 in names) for a row when it is read.
    using CalcFn = std::function<QVariant(const SqlRowsModel &model, int row, int calcIndex)>;
    void setCalcFields(const QStringList &names, CalcFn fn);

    // Fields of the query (upper case, as the database names them) and then
    // the calculated ones.
    QStringList fieldNames() const;
    // Index of a field by name, case-insensitive; -1 when absent.
    int fieldIndex(const QString &name) const;
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString &field) const;
    // First row whose field equals value (compared as numbers when both are
    // numbers, else as text); -1 when none. Reads on block by block while
    // the row is not found, up to fetchUpTo rows (-1: to the end).
    int locate(const QString &field, const QVariant &value, int fetchUpTo = -1);

    // Whether every row of the statement has been read.
    bool allFetched() const;
    // Reads the next rows (at most maxRows); returns how many were read.
    int fetchRows(int maxRows);
    void fetchAll();
    // The statement's row count: the rows when all are read, else its count
    // statement (setCountStatement, same bound values; by default a count
    // over the statement), run once per open. -1 when it is not known: the
    // rows or the count could not be read.
    int totalRowCount() const;
    void setCountStatement(const QString &sql);
    // The sum of a field over every row of the statement; none when it is
    // not known (the rows or the sum could not be read).
    std::optional<double> sum(const QString &field) const;
    // Every row of the current statement (its SQL, bound values and order),
    // read anew when not all are here, with the same calculated fields; for
    // prints, exports and anything else that needs the whole list. Throws
    // DbError (failureMessage()) for a list that was not read whole.
    std::unique_ptr<SqlRowsModel> readAll() const;

    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // After every open, reopen or close.
    void opened();
    // The read failed, or a failure was cleared (failure()).
    void failureChanged();

private:
    QSqlDatabase m_db;
    QString m_sql;
    QVariantList m_values;
    bool m_open = false;
    QString m_failure;
    void setFailure(const QString &message);
    int m_blockRows = 0;
    std::unique_ptr<ibreader::Cursor> m_cursor;   // while rows remain to be read
    // setKeepPrepared: the statements kept, the one run last first.
    struct KeptStatement {
        QString sql;
        std::unique_ptr<ibreader::Cursor> cursor;
    };
    std::vector<KeptStatement> m_kept;
    bool m_keepPrepared = false;
    ibreader::Cursor &keptCursor(const QString &sql);
    QString m_countSql;
    mutable qint64 m_total = -1;
    QVariantList aggregateRow(const QString &sql) const;
    ibreader::Rows m_data;      // the query's fields (upper case) and rows
    QStringList m_calcNames;
    CalcFn m_calc;
    QList<SortField> m_sortFields;
    std::function<void()> m_rowsRead;
    void sortRows();
};

// One column of a grid.
struct GridColumn {
    enum class Format { Text, Number, DateTime, Date };
    enum class Summary { None, Count, Sum };

    QString name;        // the column's own name, the key of the saved layout
    QString field;       // field of the model (query or calculated)
    QString caption;
    // Width in pixels of the design font (8-point MS Sans Serif); the grid
    // scales it by its own font and widens it to hold the caption and fit.
    int width = 64;
    QString fit;         // a value the column must show whole on one line
    bool visible = true;
    int band = 0;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QColor color;        // font colour; invalid = the grid's
    bool bold = false;
    Format format = Format::Text;   // Number: thousands separated by blanks
    bool multiline = false;
    Summary summary = Summary::None;
    QString summaryFormat = QStringLiteral("%1");   // "%1" is the value
};

// A column with its name, field, caption and design width; the rest as
// GridColumn's defaults.
inline GridColumn MakeColumn(const QString &name, const QString &field, const QString &caption, int width)
{
    GridColumn c;
    c.name = name;
    c.field = field;
    c.caption = caption;
    c.width = width;
    return c;
}

// How one cell is drawn; the window's styler changes what it needs.
struct CellStyle {
    QColor background;   // invalid = the grid's
    QColor foreground;   // invalid = the column's or the grid's
    bool bold = false;
    QIcon icon;          // shown in place of or beside the text
    bool hideText = false;
};

class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    QTableView *view() const { return m_view; }

    void setModel(SqlRowsModel *model);
    SqlRowsModel *model() const { return m_rows; }

    // Columns in their design order. Replaces the layout.
    void setColumns(const QList<GridColumn> &columns);
    // The columns in their current order, with the current widths.
    QList<GridColumn> columns() const;
    // Position of a column in the current order; -1 when unknown.
    int visualIndex(const QString &name) const;
    const GridColumn *column(const QString &name) const;
    void setColumnWidth(const QString &name, int width);
    int columnWidth(const QString &name) const;
    void setColumnVisible(const QString &name, bool visible);
    // Moves a column directly behind another one.
    void moveColumnBehind(const QString &name, const QString &after);

    // Bands: captions over groups of columns (GridColumn::band).
    void setBands(const QStringList &captions);
    void setBandCaption(int band, const QString &caption);
    QString bandCaption(int band) const;
    void setBandStyle(const QColor &background, const QColor &foreground, bool bold);

    void setFooterVisible(bool visible);
    bool footerVisible() const;
    // The summary of a column as the footer shows it; empty without one.
    QString footerText(const QString &name) const;
    // What the list says in place of its rows (SqlRowsModel::failureNote),
    // as shown; empty while it says nothing.
    QString noteText() const;

    void setDefaultRowHeight(int height);
    int defaultRowHeight() const;

    using CellStyler = std::function<void(int row, const GridColumn &column, CellStyle &style)>;
    void setCellStyler(CellStyler styler);
    // Style of a cell as it would be drawn (for the window's tests).
    CellStyle cellStyle(int row, const QString &columnName) const;
    // Text of a cell as shown.
    QString cellText(int row, const QString &columnName) const;

    // Sort marks on the headers: columns named by field.
    void setSortMarks(const QStringList &upFields, const QStringList &downFields);
    void clearSortMarks();
    // "up", "down" or empty for a column.
    QString sortMark(const QString &name) const;

    // The key field of the rows (for keeping the position), "ID" by default.
    void setKeyField(const QString &field) { m_keyField = field; }

    // The focused row; -1 when there is none.
    int currentRow() const;
    // A move of the program's: the row rests at once.
    void setCurrentRow(int row);
    // Whether the current row's rest is under way (currentRowRested to come).
    bool rowRestPending() const;
    // Ends a rest under way now (currentRowRested at once); false when none was.
    bool settleRow();
    // Counts the changes of the current row: a read begun for the row at one
    // count is another row's once the count moved on.
    quint64 rowSerial() const { return m_rowSerial; }
    bool atEnd() const;            // no row after the current one
    QVariant currentValue(const QString &field) const;
    bool locate(const QString &field, const QVariant &value);

    // Re-reads the rows (reopen, or the model's last statement) and puts the
    // focus back: the same key; else the next row's key when there was a
    // next row; else the previous row's; else the first row.
    void reopenKeepPosition(const std::function<void()> &reopen = {});

    // The width a column is given on this grid's font (see GridColumn::width).
    int scaledWidth(const GridColumn &column) const;

    // Column layout in an ini file, section given by the window: the user's
    // order, widths and visibility, restored in place of the design widths
    // (also when the grid's font changes later). In the form QSettings gave
    // them (the layouts of earlier versions are read too: IniFile::setting);
    // saveLayout sets the keys in ini for the window to save (SaveSettings,
    // with what else it keeps there).
    bool loadLayout(const QString &iniFile, const QString &section);
    void saveLayout(IniFile &ini, const QString &section) const;

    // Repaints the cells (after something the styler reads changed).
    void refreshCells();

signals:
    void currentRowChanged(int row);
    // The current row stayed put for the rows' rest (see above); row is the
    // current row then.
    void currentRowRested(int row);
    void rowDoubleClicked(int row);
    void contextMenuRequested(const QPoint &globalPos);

private:
    class ColumnsModel;
    class BandBar;
    class FooterBar;
    friend class ColumnsModel;
    friend class BandBar;
    friend class FooterBar;

    int logicalIndex(const QString &name) const;
    void recomputeSummaries();
    void syncBars();
    // The note of a list not read, shown or hidden as the rows' model says,
    // and laid out on the rows' area.
    void showNote();
    void placeNote();
    QString displayText(int row, int logical) const;
    void applyDesignWidths();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The current row changed (row); by the program's move when programMove.
    void rowMoved(int row, bool programMove);

    QTableView *m_view;
    ColumnsModel *m_columnsModel;
    BandBar *m_bandBar;
    FooterBar *m_footer;
    QLabel *m_note;                    // over the rows' area: the list not read
    SqlRowsModel *m_rows = nullptr;
    QList<GridColumn> m_columns;       // logical order (as set)
    QList<int> m_fieldOf;              // model field of each logical column
    QStringList m_bands;
    QColor m_bandBg = QColor(0, 128, 0);
    QColor m_bandFg = Qt::white;
    bool m_bandBold = false;
    QStringList m_sortUp, m_sortDown;
    QStringList m_summaries;           // per logical column
    CellStyler m_styler;
    QString m_keyField = QStringLiteral("ID");
    bool m_userLayout = false;         // widths restored from a saved layout
    RestTimer *m_rest;                 // the current row's rest
    int m_programMoves = 0;            // moves of the program's under way
    quint64 m_rowSerial = 0;
    QByteArray m_headerState;          // kept across a reset of the rows
};

// The number with its thousands separated by blanks ("### ### ##0").
QString FormatThousands(qint64 value);

// What a footer shows in place of a figure that is not known.
extern const QString kNoFigure;
