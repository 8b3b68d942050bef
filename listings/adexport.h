#pragma once
// Advertisements of a browser's list into a new spreadsheet (seven layouts)
// or a new document, written into the export folder and opened with the
// desktop's program. The layouts and the members that use them are data
// below; the private-ads browser reaches them through its export dialog
// (listings/exportdata.h), the other browsers through their "Экспорт" menus.
//
// Every export takes all rows of the browser's current statement (its SQL,
// bound values and order), read anew, so the browser's grid neither moves
// nor depends on how many rows it has fetched.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class SqlRowsModel;

namespace adexport {

enum class Layout { Twelve, Thirteen, Ten, Seven, Eight, Numbered, Flats };
enum class MarkTable { None, Inet, InetBk, Spros, InetSutki };

// One export: the handler that runs it and what its sheet looks like.
struct Member {
    const char *handler;      // "TfExportData.sb1Click", "TfInfoAnalizBK.N23Click", ...
    Layout layout;
    const char *title;        // B1 before the period
    double rowHeight;
    bool asks;                // the "Напечатано" question first
    MarkTable marks;
    int variant = 0;          // header wording: 1 = the "Excell1" headers where they differ
};
// The member of a handler name; nullptr when there is none.
const Member *FindMember(const QString &handler);
// The question of the asking members.
QString MarkQuestion();

// The text value of an advertisement's date and time: "dd.MM.yyyy", a blank
// and the time, the time left out at midnight.
QString DateText(const QDateTime &dt);
// The price cell of the flats layout by currency.
QString FlatPrice(const QVariant &cena, const QString &valuta);
// The source site of a link: scheme and host ("http://site.ua"); empty when
// the link holds no address.
QString SourceSite(const QString &link);

struct Outcome {
    bool ok = false;
    QString file;
    int rows = 0;             // advertisements written
    int marked = 0;           // marks set (and committed)
    QString error;
};

// Writes the member's sheet of rows into file. period is B1's text after
// the title ("01.05.2024-31.05.2024"). Marks (by the member's table) are set
// through db as each row is written and committed once at the end, or as far
// as they got when the sheet fails half-way.
Outcome WriteSheet(const Member &m, const SqlRowsModel &rows, const QString &period, const QString &file,
                   const QSqlDatabase &db);

// The document of the private-ads list: the heading, then each
// advertisement's paragraphs and a dashed line.
Outcome WriteDocument(const SqlRowsModel &rows, const QString &heading, const QString &file);

// The whole export of one member for a browser: the question, a new file in
// the export folder, the sheet, the desktop's program. list is the browser's
// list, whose statement gives every row. Returns false with no file when the
// question is answered No; a member that asks says "Выберите объявление в
// списке." instead of asking while the list is empty.
Outcome Run(const Member &m, const SqlRowsModel &list, const QString &period, const QSqlDatabase &db,
            const QString &exportFolder);

} // namespace adexport
