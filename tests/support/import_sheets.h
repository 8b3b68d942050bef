#pragma once
// Workbooks for the spreadsheet import tests.
#include <QList>
#include <QString>
#include <QStringList>

// The committed old-format workbook tests/objects/data/ownimport.xls: a
// header row and one object row (see make_ownimport_xls.py beside it).
QString ImportXlsFixture();
// Writes its .xlsx twin: the same cells with the same kinds (numbers,
// texts, a date and a date with a time). False when it could not be written.
bool WriteImportXlsxTwin(const QString &file);
// Writes an .xlsx of text cells, rows[0] being row 1.
bool WriteTextBook(const QString &file, const QList<QStringList> &rows);
