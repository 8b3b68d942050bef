#pragma once
// The realty feed of the sale browsers ("Экспорт в XML формат"): every
// listed sale object as an <offer> of an XML file for realty portals,
// Export/sale_<dd.mm.yyyy>.xml, in Windows-1251 with CRLF lines and the
// nesting given by leading blanks.
//
// Values are escaped (& < > ") and a description holding "]]>" is split
// across two CDATA sections, so the file is always well-formed; characters
// the code page cannot hold become '?', control characters are dropped.
// The file is written as it is built, into a temporary file that replaces
// the day's file only when complete.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

class SqlRowsModel;

namespace realtyfeed {

// A value of an element: text escaped for XML.
QString Escape(const QString &text);
// A description as one or more CDATA sections ("<![CDATA[...]]>"), its line
// breaks as CRLF.
QString Cdata(const QString &text);
// A field's text: null gives empty, a date "dd.MM.yyyy" (withTime: and
// " hh:mm:ss" unless it is midnight), a fractional number in its shortest
// form with "." as the decimal separator.
QString Value(const QVariant &v, bool withTime = false);

// Lines 1-3 of the file and the closing line, each ending in CRLF.
QString Head(const QDateTime &now);
QString Tail();
// One object's offer block; field gives a column of the object by name.
QString Offer(const std::function<QVariant(const char *field)> &field);

// The file name of a day: "sale_dd.MM.yyyy.xml".
QString FileName(const QDate &day);

struct Result {
    bool ok = false;
    int count = 0;      // offers written
    QString file;       // the full path
    QString error;      // why not, for the user
};
// Writes the feed of every row of rows, in their order, into the folder
// exportDir (created when missing, one level).
Result Write(const SqlRowsModel &rows, const QString &exportDir, const QDateTime &now);

} // namespace realtyfeed
