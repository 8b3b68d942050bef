#pragma once
// The listings of the own-object browsers: every row of a browser's current
// statement (its SQL, bound values and order) as a running document (.odt)
// or a table (.xlsx), written into the export folder under a new name and
// opened with the desktop's program.
#include "objects/ownquery.h"

#include <QString>

class SqlRowsModel;
class TOwnBrowser;

namespace ownlisting {

// A field's text: empty for null, an integer as its digits, a date and time
// as "dd.MM.yyyy hh:mm:ss" (the date alone at midnight).
QString Text(const QVariant &v);
// The price cell of the table: the price, the currency and the suffixes of
// the feature codes.
QString PriceText(ownquery::Kind kind, const QString &cena, const QString &valuta, const QString &features);
// The rent table's "Наличие": the appliance flags and the feature codes.
QString AvailabilityText(const SqlRowsModel &rows, int row);

// false (and *error) when the file cannot be written; no file is left then.
bool WriteDocument(ownquery::Kind kind, const SqlRowsModel &rows, const QString &file, QString *error);
bool WriteWorkbook(ownquery::Kind kind, const SqlRowsModel &rows, const QString &file, QString *error);

// The browser's whole list into a new file of the export folder, opened
// with the desktop's program; errors in a message box. The file, or empty.
QString Run(TOwnBrowser *browser, bool document);

} // namespace ownlisting
