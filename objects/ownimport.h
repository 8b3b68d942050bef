#pragma once
// Importing own objects from a spreadsheet: the column map, reading a row of
// the first sheet into the fields, cleaning and converting them, the
// duplicate check and the writing of one new sale or rent object per row.
// The window (ownimportwindow.*) shows the fields and starts a run.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

namespace ownimport {

// The column of each field, p1 to p31 (index 0 unused); 0 or less: not read.
struct ColumnMap {
    int startRow = 2;              // seRowArenda
    std::array<int, 32> p{};
    bool operator==(const ColumnMap &) const = default;
};

// The row being imported: the boxes e1 to e31 (index 0 unused; e22 to e27
// never hold anything). e13 is the joined comment, e14/e15 the telephones,
// e16 the date received, e17 the status, e18 the call date, e19 the
// condition, e20 the wall material, e21 the house type, e28 the contact,
// e29 the town, e30 the currency, e31 the object type.
struct Row {
    std::array<QString, 32> e;
};

// The box that shows key pN (1 to 31).
int BoxOf(int key);

// Leading and trailing blanks and control characters removed.
QString TrimText(const QString &text);
// A plain decimal number: digits only, not empty, no leading "0" unless it
// is "0" itself ("0", "15"; not "07", "1 200", "1,5", "-3").
bool IsPlainNumber(const QString &text);

// Reads one row: cell(column) gives the text of the row's cell in a column
// (from 1). The price's currency, the split of three areas in one cell, of
// floor and storeys in one cell, the comment joined from its columns and the
// nine-digit telephone are applied here.
Row ReadRow(const std::function<QString(int column)> &cell, const ColumnMap &map);
// Double quotes and outer blanks removed from every box but the currency and
// the object type; areas with "," for "."; telephone 2 under 7 characters emptied.
void CleanRow(Row &row);
// A row with neither a room count nor a comment ends the run.
bool EndsRun(const Row &row);

// The parameters of PRODAZHA_IU (sale) or ARENDA_IU (rent) for a cleaned
// row; a parameter left out is null. Texts are cut to their column's width.
QVariantMap ObjectValues(const Row &row, bool sale, const QString &source, const QDate &today);
// A date in the program's format (d.m.yyyy, or a two-digit year), else invalid.
QDate ParseDate(const QString &text);

// The duplicate counts of a run: two statements prepared once, run in a
// read-only read-committed transaction of their own on the connection (which
// holds back no garbage collection however long the run), so that every
// row the run has committed is counted.
class DuplicateCounter {
public:
    DuplicateCounter(const QSqlDatabase &db, bool sale);
    ~DuplicateCounter();
    // How many own objects of the table carry the number in TEL1, TEL2 or
    // TEL3 and, when type is not empty, the object type. An empty number
    // gives 0 without a query. Throws DbError.
    int CountDuplicateObjects(const QString &number, const QString &type);
    // Telephone 1 or 2 of the row already stands on an object of its type.
    bool IsDuplicate(const Row &row);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The saved map in the ini file: section "Sale" or "Rent", keys
// seRowArenda and p1 to p31. A missing file: false with the message
// "Не найден файл <path> !".
bool SaveMap(const QString &iniPath, const QString &section, const ColumnMap &map, QString *error);
bool LoadMap(const QString &iniPath, const QString &section, ColumnMap *map, QString *error);

struct RunResult {
    int rows = 0;      // rows read in the writing pass, the ending one included
    int total = 0;     // rows the check found to go through (up to the ending row)
    int written = 0;   // each committed as it was written
    int skipped = 0;   // duplicates
    int refused = 0;   // rows the database refused
    QStringList reasons;   // "Строка N: why" for each refused row
    bool stopped = false;  // stopped on request before the ending row
    QString error;     // why nothing was written (a file refused) or the run stopped early
};

struct RunOptions {
    bool sale = true;
    bool checkDuplicates = false;
    QString source;   // written into SRC of every object
    ColumnMap map;
    QDate today = QDate::currentDate();
    // Called once per row read, after cleaning (the window shows the row and
    // lets the program breathe).
    std::function<void(const Row &)> shown;
    // While the whole file is checked before anything is written: how far,
    // from 0 to 1.
    std::function<void(double fraction)> checking;
    // After each row written or skipped, once it is committed.
    std::function<void(const RunResult &)> committed;
    // Asked before each row; true stops the run there.
    std::function<bool()> stop;
};

// One run over the first sheet of the file on a connection. The file is
// first read whole (row by row, in little memory): a file that cannot be
// read whole is refused with its message and nothing is written. Then its
// rows are read again and each is written and committed on its own, in a
// transaction started before its statement is prepared, so a stop keeps
// every row written before it.
RunResult Run(QSqlDatabase db, const QString &file, const RunOptions &options);

// The summary of a run for the agent: rows written, skipped as duplicates
// and refused, with the reasons.
QString Summary(const QString &file, const RunResult &result);

} // namespace ownimport
