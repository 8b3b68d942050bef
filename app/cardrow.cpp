#include "app/cardrow.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/seams.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace cardrow {

namespace {

QVariantMap readRow(QSqlQuery &q, const QString &sql, const QVariant &key)
{
    QVariantMap row;
    Exec(q, sql, {key});
    if (q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i).toUpper(), q.value(i));
    }
    q.finish();
    return row;
}

} // namespace

QVariantMap ReadRow(QSqlQuery &q, const QString &table, const QString &keyColumn, const QVariant &key)
{
    return readRow(q, QStringLiteral("select * from %1 where %2=?").arg(table, keyColumn), key);
}

QVariantMap ReadRowLocked(QSqlQuery &q, const QString &table, const QString &keyColumn, const QVariant &key)
{
    return readRow(q, QStringLiteral("select * from %1 where %2=? with lock").arg(table, keyColumn), key);
}

void ExecuteProcedure(QSqlQuery &q, const QString &procedure, const QStringList &params, const QVariantMap &values)
{
    QVariantList bound;
    QStringList marks;
    bound.reserve(params.size());
    for (const QString &p : params) {
        const QVariant x = values.value(p);
        bound << (x.typeId() == QMetaType::QString ? DbText(x.toString()) : x);
        marks << QStringLiteral("?");
    }
    Exec(q, QStringLiteral("execute procedure %1(%2)").arg(procedure, marks.join(QLatin1Char(','))), bound);
}

void SayWhyUnsaved(const rowmerge::Outcome &o, const QMap<QString, QString> &captions, const QString &deletedText)
{
    if (o.deleted)
        seams::message(seams::BoxKind::Warning, ApplicationTitle, deletedText);
    else if (!o.conflicts.isEmpty())
        seams::message(seams::BoxKind::Warning, ApplicationTitle, rowmerge::ConflictMessage(o.conflicts, captions));
}

} // namespace cardrow
