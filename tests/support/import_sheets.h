#pragma once
// Workbooks for the spreadsheet import tests.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The committed old-format workbook tests/objects/data/ownimport.xls: a
// header row and one object row (see make_ownimport_xls.py beside it).
QString ImportXlsFixture();
// Writes its .xlsx twin: the same cells with the same kinds (numbers,
// texts, a date and a date with a time). False when it could not be written.
bool WriteImportXlsxTwin(const QString &file);
// Writes an .xlsx of text cells, rows[0] being row 1.
bool WriteTextBook(const QString &file, const QList<QStringList> &rows);

// Workbooks built part by part, for the reading layer's refusals: any part
// may be damaged on purpose, and a large sheet is written row by row as it
// is made, never held whole.
namespace sheetgen {

struct Part {
    QString name;
    QByteArray data;
};
// The parts of a one-sheet workbook around the sheet's XML; the workbook's
// relationship to the sheet names sheetTarget.
QList<Part> BookParts(const QByteArray &sheetXml, const QByteArray &sheetTarget = "worksheets/sheet1.xml");
// Writes the parts as a zip package. False when it could not be written.
bool WritePackage(const QString &file, const QList<Part> &parts);
// A sheet's XML of inline-text cells, rows[0] being row 1; without
// references the rows and cells carry no r= attributes.
QByteArray InlineSheet(const QList<QStringList> &rows, bool references = true,
                       const QByteArray &declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)");
// A workbook whose sheet holds rows 1 to `rows`, each row's XML made by
// rowXml(row) while the package is written (row from 1; the text between
// <row> and </row>, cells with their references).
bool WriteGeneratedBook(const QString &file, int rows, const std::function<QByteArray(int row)> &rowXml);
// One inline-text cell's XML.
QByteArray InlineCell(int row, int column, const QByteArray &utf8Text);

} // namespace sheetgen

// Interrupting a run that writes by kill -9. The test program runs itself
// again as a child with only the test `childTest` (which skips itself
// unless VELMORA_IMPORT_CHILD is set) and VELMORA_IMPORT_CHILD set to
// "kind|<the program's database>|more". The child prints "committed N"
// after each commit and "blocked" where it stops to wait; it is then killed
// with SIGKILL. The shared connection is closed while the child runs (the
// embedded engine takes the file for one process) and opened again after:
// a second connection to check what is stored. Returns the last N the
// child printed (-1 when it ended otherwise; its output in *log).
int InterruptChild(const QString &childTest, const QString &kind, const QString &more = QString(),
                   QString *log = nullptr);
// In the child: the arguments after the kind ("more" split at '|'), with
// dm1 opened on the database, when this child run is of that kind; else
// nullopt (the test then skips).
std::optional<QStringList> ChildRun(const QString &kind);
// In the child: tells the parent what is committed, and waits to be killed.
void ReportCommitted(int committed);
[[noreturn]] void BlockUntilKilled();
