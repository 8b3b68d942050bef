#pragma once
// The prints of the own-object browsers ("На печать"): every row of the list,
// in the list's order, with contacts (comment, status, link, contact and
// numbers) or without them. The records are the list's rows as text (the
// print table); the layouts are report templates (reports/own_*.html). The
// rent print with contacts takes the template file frf/acs1a.html below the
// program folder in place of its own when that file exists.
#include "objects/ownquery.h"
#include "reports/htmlreport.h"

#include <QDateTime>
#include <QList>

class SqlRowsModel;

namespace ownprint {

// One record per row: every field of the list (calculated ones too) as text.
QList<report::Fields> Records(const SqlRowsModel &rows);

// The template of a print: the kept one, or for the rent print with
// contacts the file below the program folder when it exists and can be read.
QString Template(ownquery::Kind kind, bool contacts, const QString &programPath);

// The report of the records: landscape with contacts, portrait without; the
// footer with the printing time and the page of pages.
report::Report Make(ownquery::Kind kind, bool contacts, const QList<report::Fields> &records,
                    const QString &programPath, const QDateTime &now);

} // namespace ownprint
