// Carries the data of a database into a database of the current structure.
//   velmora-migrate OLD NEW
// NEW is built from the schema scripts; every table of NEW that OLD has too
// receives OLD's rows in the columns both have (of the basket only the newest
// entry of each client-object pair), and every generator of NEW
// that OLD has takes OLD's value. One transaction: on any error nothing of
// NEW counts and the exit code is not 0 (the caller keeps OLD).
#include "app/dm000.h"
#include "app/singleinstance.h"
#include "clients/clientsql.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <cstdio>

static QStringList names(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    Exec(q, sql, values);
    QStringList out;
    while (q.next())
        out << q.value(0).toString().trimmed();
    return out;
}

int main(int argc, char **argv)
{
    // The engine's lock files where the program keeps them for this account.
    SingleInstance::useEngineLockFolder();
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-migrate OLD NEW\n");
        return 2;
    }
    Tdm1 oldDb(nullptr, QStringLiteral("old"));
    Tdm1 newDb(nullptr, QStringLiteral("new"));
    try {
        oldDb.Open(QString::fromLocal8Bit(argv[1]));
        newDb.Open(QString::fromLocal8Bit(argv[2]));
        const QString tablesSql = QStringLiteral(
            "select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
            "and rdb$view_blr is null order by rdb$relation_name");
        const QStringList oldTables = names(oldDb.inData, tablesSql);
        const QStringList newTables = names(newDb.inData, tablesSql);
        const QString colsSql = QStringLiteral(
            "select rf.rdb$field_name from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
            "where rf.rdb$relation_name = ? and f.rdb$computed_blr is null order by rf.rdb$field_position");

        // The structure stamp of the new database stays.
        QString stamp;
        {
            QSqlQuery q(newDb.inData);
            Exec(q, QStringLiteral("select zn from superconst where id = 2"));
            if (q.next())
                stamp = q.value(0).toString();
        }

        newDb.IBTransaction.StartTransaction();
        qint64 total = 0;
        for (const QString &table : newTables) {
            if (!oldTables.contains(table))
                continue;
            const QStringList newCols = names(newDb.inData, colsSql, {table});
            const QStringList oldCols = names(oldDb.inData, colsSql, {table});
            QStringList cols;
            for (const QString &c : newCols)
                if (oldCols.contains(c))
                    cols << c;
            if (cols.isEmpty())
                continue;
            // Names come from the system tables, not from outside input.
            QStringList quoted;
            for (const QString &c : cols)
                quoted << QLatin1Char('"') + c + QLatin1Char('"');
            QSqlQuery del(newDb.inData);
            Exec(del, QStringLiteral("delete from \"%1\"").arg(table));
            QSqlQuery sel(oldDb.inData);
            sel.setForwardOnly(true);
            // Rows the new structure refuses (a second basket entry of one
            // client-object pair) are left behind.
            const QString keep = clients::CarryOverCondition(table);
            Exec(sel, QStringLiteral("select %1 from \"%2\" T%3")
                          .arg(quoted.join(QLatin1Char(',')), table,
                               keep.isEmpty() ? QString() : QStringLiteral(" where ") + keep));
            QSqlQuery ins(newDb.inData);
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks << QStringLiteral("?");
            if (!ins.prepare(QStringLiteral("insert into \"%1\" (%2) values (%3)")
                                 .arg(table, quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
                throw DbError(ins.lastError().text());
            qint64 rows = 0;
            while (sel.next()) {
                for (int i = 0; i < cols.size(); ++i)
                    ins.bindValue(i, sel.value(i));
                Exec(ins);
                ++rows;
            }
            total += rows;
            std::printf("%s: %lld\n", table.toLocal8Bit().constData(), static_cast<long long>(rows));
        }
        if (!stamp.isEmpty()) {
            QSqlQuery q(newDb.inData);
            Exec(q, QStringLiteral("update superconst set zn = ? where id = 2"), {stamp});
        }
        newDb.IBTransaction.Commit();

        const QString gensSql = QStringLiteral(
            "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0");
        const QStringList oldGens = names(oldDb.inData, gensSql);
        for (const QString &gen : names(newDb.inData, gensSql)) {
            if (!oldGens.contains(gen))
                continue;
            QSqlQuery q(oldDb.inData);
            Exec(q, QStringLiteral("select gen_id(\"%1\", 0) from rdb$database").arg(gen));
            const qint64 value = q.next() ? q.value(0).toLongLong() : 0;
            newDb.ExecDDL(QStringLiteral("SET GENERATOR %1 TO %2").arg(gen).arg(value));   // dialect 1: no quoted names
        }
        // Clients take their ids from the object generator now; those of an
        // older database came from a generator of their own, so the shared
        // one moves past them.
        {
            QSqlQuery q(newDb.inData);
            Exec(q, QStringLiteral("select gen_id(GEN_OBJ_ID, 0), (select max(ID) from CLIENT) from rdb$database"));
            if (q.next() && !q.value(1).isNull() && q.value(1).toLongLong() > q.value(0).toLongLong())
                newDb.ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO %1").arg(q.value(1).toLongLong()));
        }
        std::printf("rows carried over: %lld\n", static_cast<long long>(total));
    } catch (const DbError &e) {
        std::fprintf(stderr, "migration failed: %s\n", e.text().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
