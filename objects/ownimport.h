#pragma once
// Importing own objects from a spreadsheet: the column map, reading a row of
// the first sheet into the fields, cleaning and converting them, the
// duplicate check and the writing of one new sale or rent object per row.
// The window (ownimportwindow.*) shows the fields and starts a run.
#include <QDate>
#include <QString>
#include <QVariantMap>
#include <array>
#include <functional>

class QSqlDatabase;
class QSqlQuery;
namespace sheet { class FirstSheet; }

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

// How many own objects of the sale or rent table carry the number in TEL1,
// TEL2 or TEL3 and, when type is not empty, the object type. An empty
// number gives 0 without a query. Throws DbError.
int CountDuplicateObjects(QSqlQuery &q, const QString &number, bool sale, const QString &type);
// Telephone 1 or 2 of the row already stands on an object of its type.
bool IsDuplicate(QSqlQuery &q, const Row &row, bool sale);

// The saved map in the ini file: section "Sale" or "Rent", keys
// seRowArenda and p1 to p31. A missing file: false with the message
// "Не найден файл <path> !".
bool SaveMap(const QString &iniPath, const QString &section, const ColumnMap &map, QString *error);
bool LoadMap(const QString &iniPath, const QString &section, ColumnMap *map, QString *error);

struct RunOptions {
    bool sale = true;
    bool checkDuplicates = false;
    QString source;   // written into SRC of every object
    ColumnMap map;
    QDate today = QDate::currentDate();
    // Called once per row read, after cleaning (the window shows the row and
    // lets the program breathe).
    std::function<void(const Row &)> shown;
};

struct RunResult {
    int rows = 0;      // rows read, the ending one included
    int written = 0;
    int skipped = 0;   // duplicates
    QString error;     // why the run stopped early; empty when it ended on an empty row
};

// One run over the sheet on a connection: each written row is committed on
// its own, so a stop keeps every row written before it.
RunResult Run(QSqlDatabase db, const sheet::FirstSheet &sheet, const RunOptions &options);

} // namespace ownimport
