#pragma once
// The add-only structure comparer of the program update: reads the structure
// of a database from its system tables and works out the statements that
// give a target database everything a master (the reference database of a
// release) has and the target lacks.
//
// What it does to the target:
//   - creates missing exceptions, generators (at the master's value), tables
//     (with their primary key and unique constraints), columns and indexes;
//   - widens text columns the master holds longer, and whole-number columns
//     the master holds wider (smallint -> integer -> bigint);
//   - creates or alters procedures and triggers to the master's source;
//   - drops an index only when the master lists it as retired
//     (table SCHEME_INDEX_RULE), and before creating an index runs the
//     clean-up the master gives for it there (duplicates under a unique index).
// Nothing is ever narrowed or dropped otherwise: a table, column or object
// only the target has stays with its data.
//
// Usage:
//   schemadiff::Structure master = schemadiff::Read(masterDb);
//   schemadiff::Structure target = schemadiff::Read(targetDb);
//   schemadiff::Script script = schemadiff::Compare(master, target);
//   schemadiff::Apply(script, [&](const QString &sql) { dm.ExecDDL(sql); });
#include "platform/dbbase.h"

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace schemadiff {

struct Column {
    QString name;
    int type = 0;          // RDB$FIELD_TYPE
    int subType = 0;
    int length = 0;        // bytes
    int charLength = 0;    // characters (text columns)
    int precision = 0;
    int scale = 0;
    int segment = 0;       // blobs
    QString charset;       // empty when not text
    bool notNull = false;
    QString defaultSource; // "DEFAULT ..." as stored, or empty
    QString computedSource;
};

struct Constraint {
    QString name;
    QString type;          // "PRIMARY KEY" or "UNIQUE"
    QStringList fields;
};

struct Table {
    QString name;
    QList<Column> columns;
    QList<Constraint> constraints;
    const Column *column(const QString &name) const;
};

struct Index {
    QString name;
    QString table;
    bool unique = false;
    bool descending = false;
    QStringList fields;
    QString expression;    // computed index, else empty
};

struct Param {
    QString name;
    Column type;
    bool output = false;
};

struct Procedure {
    QString name;
    QList<Param> params;   // inputs first, then outputs, each in order
    QString source;        // the body after AS
};

struct Trigger {
    QString name;
    QString table;
    int type = 0;
    int position = 0;
    bool active = true;
    QString source;        // from AS on
};

struct IndexRule {
    bool retired = false;
    QString cleanup;       // statement run before the index is created
};

struct Structure {
    QMap<QString, Table> tables;
    QMap<QString, qint64> generators;        // name -> value
    QMap<QString, QString> exceptions;       // name -> message
    QMap<QString, Index> indexes;            // not those of constraints
    QMap<QString, Procedure> procedures;
    QMap<QString, Trigger> triggers;
    QMap<QString, IndexRule> indexRules;     // the master's SCHEME_INDEX_RULE
};

struct Statement {
    QString sql;
    QString what;          // a short description for the log
};
using Script = QList<Statement>;

// Reads the structure through an open connection. Throws DbError.
Structure Read(QSqlDatabase &db);

// The statements that bring target up to master, in dependency order.
// Throws DbError when the master names an object that cannot be written
// as a plain identifier.
Script Compare(const Structure &master, const Structure &target);

// Runs the statements in order through exec (which throws DbError), reporting
// progress (done, total) before each and after the last. Stops at the first
// error: the DbError thrown names the statement.
void Apply(const Script &script, const std::function<void(const QString &)> &exec,
           const std::function<void(int, int)> &progress = {});

// The text of a column's type as a DDL statement writes it ("VARCHAR(60)
// CHARACTER SET WIN1251", "INTEGER", "NUMERIC(15,2)").
QString TypeText(const Column &c);

// The script as text, one statement a paragraph.
QString ScriptText(const Script &script);

} // namespace schemadiff
