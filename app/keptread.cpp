/*
 * Copies all rows of a select into memory, through the kept cursor when nothing is pending and
 * that read completes, else through an ordinary query, so the caller gets the same kind of result
 * either way.
 */
#include "app/keptread.h"

#include "app/dm000.h"

#include <QSqlQuery>
#include <QSqlRecord>

ibreader::Rows ReadAgain(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    ibreader::Rows out;
    if (!ibreader::PendingWrites(db) && ibreader::ReadKept(db, sql, values, out) == ibreader::Result::Done)
        return out;
    QSqlQuery q(db);
    // Each row is copied once, in order, so the driver need not keep rows for going back.
    q.setForwardOnly(true);
    Exec(q, sql, values);
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        out.fields << ibreader::ColumnName(r.fieldName(i));
    while (q.next()) {
        QVariant *row = out.appendRow();
        for (int i = 0; i < r.count(); ++i)
            row[i] = q.value(i);
    }
    out.finish();
    return out;
}
