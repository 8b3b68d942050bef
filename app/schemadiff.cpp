/*
 * Works out the DDL that brings a target database up to the structure of a master database, and
 * runs it. Read fills a Structure from the system tables of one database, Compare turns two of
 * them into an ordered Script, and Apply hands its statements to the caller's function one at a
 * time. The script goes from exceptions and generators through tables and indexes to procedures
 * and triggers, so that a statement finds what it names already there. What only the target has is
 * left alone, except for indexes the master marks as retired. Errors travel as DbError.
 */
#include "app/schemadiff.h"
#include "platform/dbmessage.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace schemadiff {

namespace {

// A null becomes an empty string, so callers test isEmpty() and need no separate null check.
// Source texts that arrive as bytes are decoded as UTF-8.
QString text(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// The system tables pad names with blanks; untrimmed, they would not match as map keys or against
// string constants.
QString name(const QVariant &v) { return text(v).trimmed(); }

// Throws on failure, so callers go straight to next(). The forward-only mode has to be set before
// exec(); each result can then be walked once, from first row to last.
QSqlQuery run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(DbErrorWithHead(QStringLiteral("Ошибка чтения структуры базы."), DbErrorMessage(q.lastError())));
    return q;
}

// The type columns of RDB$FIELDS, in this order, after the caller's own.
const char *const kTypeColumns =
    "f.rdb$field_type, coalesce(f.rdb$field_sub_type, 0), f.rdb$field_length, "
    "coalesce(f.rdb$character_length, f.rdb$field_length), coalesce(f.rdb$field_precision, 0), "
    "coalesce(f.rdb$field_scale, 0), coalesce(f.rdb$segment_length, 0), cs.rdb$character_set_name, "
    "f.rdb$computed_source";

// A left join, because numbers and dates have no character set and their rows would otherwise drop
// out. The blanks at both ends separate it from the SQL it is spliced into.
const char *const kCharsetJoin =
    " left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id ";

// Reads the nine values of kTypeColumns by position, so the two must change together. `at` is the
// number of columns the caller selects before them: 4 for table columns, 5 for procedure
// parameters.
void readType(const QSqlQuery &q, int at, Column &c)
{
    c.type = q.value(at).toInt();
    c.subType = q.value(at + 1).toInt();
    c.length = q.value(at + 2).toInt();
    c.charLength = q.value(at + 3).toInt();
    c.precision = q.value(at + 4).toInt();
    c.scale = q.value(at + 5).toInt();
    c.segment = q.value(at + 6).toInt();
    // CHAR (14), VARCHAR (37) and text blobs (261 with subtype 1). TypeText writes a CHARACTER SET
    // clause whenever charset is filled, and the DDL of other types does not accept one.
    const bool isText = c.type == 14 || c.type == 37 || (c.type == 261 && c.subType == 1);
    c.charset = isText ? name(q.value(at + 7)) : QString();
    c.computedSource = text(q.value(at + 8)).trimmed();
}

// Names reach DDL as they are (dialect 1 has no quoted identifiers), so only
// plain identifiers are written.
void checkIdent(const QString &ident)
{
    // One capital letter and up to 62 further characters. A name that does not fit throws, which
    // ends the whole Read or Compare instead of skipping the object.
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]{0,62}$"));
    if (!plain.match(ident).hasMatch())
        throw DbError(QStringLiteral("Недопустимое имя объекта в эталонной базе: ") + ident);
}

// An SQL string literal with its inner quotes doubled: it's becomes 'it''s'.
QString quoted(const QString &s)
{
    QString out = s;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString columnDef(const Column &c, bool allowNotNull)
{
    checkIdent(c.name);
    // The engine derives a computed column's type from its expression, so no type, default or NOT
    // NULL is written for it.
    if (!c.computedSource.isEmpty())
        return c.name + QStringLiteral(" COMPUTED BY ") + c.computedSource;
    QString s = c.name + QLatin1Char(' ') + TypeText(c);
    // The stored source begins with the word DEFAULT itself, so it is added as it stands. In a
    // column definition it has to come before NOT NULL.
    if (!c.defaultSource.isEmpty())
        s += QLatin1Char(' ') + c.defaultSource;
    if (c.notNull && allowNotNull)
        s += QStringLiteral(" NOT NULL");
    return s;
}

// Picks the inputs or the outputs out of the one mixed list, keeping the order in which Read
// stored them, which is the order of the parameter numbers.
QString paramList(const QList<Param> &params, bool output)
{
    QStringList parts;
    for (const Param &p : params) {
        if (p.output != output)
            continue;
        checkIdent(p.name);
        QString s = p.name + QLatin1Char(' ') + TypeText(p.type);
        // For parameters the order is the reverse of columnDef's: NOT NULL first, then the
        // default.
        if (p.type.notNull)
            s += QStringLiteral(" NOT NULL");
        if (!p.type.defaultSource.isEmpty())
            s += QLatin1Char(' ') + p.type.defaultSource;
        parts << s;
    }
    return parts.join(QStringLiteral(", "));
}

// Ends with AS and a blank, so the caller appends the body directly. An empty parameter list
// leaves out its parentheses, and RETURNS with them.
QString procedureHead(const Procedure &p, const QString &verb)
{
    checkIdent(p.name);
    QString s = verb + QStringLiteral(" PROCEDURE ") + p.name;
    const QString in = paramList(p.params, false);
    const QString out = paramList(p.params, true);
    if (!in.isEmpty())
        s += QStringLiteral(" (") + in + QLatin1Char(')');
    if (!out.isEmpty())
        s += QStringLiteral(" RETURNS (") + out + QLatin1Char(')');
    return s + QStringLiteral(" AS ");
}

// Used only for comparing. Because it is built from the DDL text, it changes with a parameter's
// name, order, type, NOT NULL or default; the bar keeps inputs and outputs apart, so moving a
// parameter across changes it too.
QString signature(const Procedure &p)
{
    return paramList(p.params, false) + QLatin1Char('|') + paramList(p.params, true);
}

QString triggerPhase(int type)
{
    // Single events: 1..6 (odd before, even after; insert, update, delete).
    // Several events: the slots of (type + 1) >> 1, two bits each.
    static const char *const events[] = {"", "INSERT", "UPDATE", "DELETE"};
    QString s = (type & 1) ? QStringLiteral("BEFORE ") : QStringLiteral("AFTER ");
    // Type 1 gives 1, so BEFORE INSERT. Type 17 gives 9, binary 10 01: the low two bits are 1
    // (INSERT), the next two 2 (UPDATE), so BEFORE INSERT OR UPDATE. Database-wide triggers are
    // coded differently; Read leaves them out by asking for a relation name.
    int events_ = (type + 1) >> 1;
    QStringList names;
    while (events_) {
        names << QString::fromLatin1(events[events_ & 3]);
        events_ >>= 2;
    }
    return s + names.join(QStringLiteral(" OR "));
}

// For comparison only: line endings and outer blanks do not count as a change, while any
// difference inside the text does. The script itself gets the source as it was read.
QString normalized(const QString &source)
{
    QString s = source;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s.trimmed();
}

// Ranks SMALLINT (7), INTEGER (8) and BIGINT (16) as 1, 2 and 3; other types rank 0 and never
// qualify, nor does a number with a scale. INTEGER in the master over SMALLINT in the target is 2
// > 1, so true; the other way round the target keeps its wider type.
bool widerNumber(const Column &m, const Column &t)
{
    auto rank = [](int type) { return type == 7 ? 1 : type == 8 ? 2 : type == 16 ? 3 : 0; };
    return m.scale == 0 && t.scale == 0 && rank(m.type) && rank(t.type) && rank(m.type) > rank(t.type);
}

// Lengths are counted in characters, not bytes, so a different character set alone does not look
// like a longer field. CHAR against VARCHAR is never taken as a widening.
bool longerText(const Column &m, const Column &t)
{
    return (m.type == 37 || m.type == 14) && m.type == t.type && m.charLength > t.charLength;
}

} // namespace

// The pointer leads into `columns` and holds only as long as that list is not changed; nullptr
// when there is no such column.
const Column *Table::column(const QString &n) const
{
    for (const Column &c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

QString TypeText(const Column &c)
{
    auto numeric = [&](int defPrecision) {
        // The scale is stored as a negative number: type 8 with scale -2 and no recorded precision
        // gives NUMERIC(9,2).
        return QStringLiteral("NUMERIC(%1,%2)").arg(c.precision ? c.precision : defPrecision).arg(-c.scale);
    };
    auto cs = [&]() { return c.charset.isEmpty() ? QString() : QStringLiteral(" CHARACTER SET ") + c.charset; };
    switch (c.type) {
    case 7: return c.scale < 0 ? numeric(4) : QStringLiteral("SMALLINT");
    case 8: return c.scale < 0 ? numeric(9) : QStringLiteral("INTEGER");
    case 16: return c.scale < 0 ? numeric(18) : QStringLiteral("BIGINT");
    // Dialect 1 stores a NUMERIC of more than nine digits as a double; the negative scale is what
    // tells it from a true DOUBLE PRECISION.
    case 27: return c.scale < 0 ? numeric(15) : QStringLiteral("DOUBLE PRECISION");
    case 10: return QStringLiteral("FLOAT");
    case 12: return QStringLiteral("DATE");
    case 13: return QStringLiteral("TIME");
    case 35: return QStringLiteral("TIMESTAMP");
    case 23: return QStringLiteral("BOOLEAN");
    case 14: return QStringLiteral("CHAR(%1)").arg(c.charLength) + cs();
    case 37: return QStringLiteral("VARCHAR(%1)").arg(c.charLength) + cs();
    case 261:
        return QStringLiteral("BLOB SUB_TYPE %1 SEGMENT SIZE %2").arg(c.subType).arg(c.segment ? c.segment : 80) + cs();
    default:
        // A type not listed stops the work here, before any statement with a guessed type can
        // reach the script.
        throw DbError(QStringLiteral("Неизвестный тип поля %1 (%2)").arg(c.name).arg(c.type));
    }
}

// The order of the blocks matters: tables come before their columns and constraints, index
// segments before the constraints and indexes that look them up, constraint indexes before the
// index pass, and procedures before their parameters. A row whose owner was not stored earlier is
// skipped.
Structure Read(QSqlDatabase &db)
{
    Structure s;
    {
        // The flag may be null for a user's own object, hence the coalesce. A relation with
        // view_blr is a view and is not taken.
        QSqlQuery q = run(db, QStringLiteral(
            "select r.rdb$relation_name from rdb$relations r "
            "where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null"));
        while (q.next()) {
            Table t;
            t.name = name(q.value(0));
            s.tables.insert(t.name, t);
        }
    }
    {
        // The type comes from the domain behind the column, so a column made on a named domain is
        // later written with the plain type. The column's own default wins over the domain's.
        QSqlQuery q = run(db, QStringLiteral(
            "select rf.rdb$relation_name, rf.rdb$field_name, coalesce(rf.rdb$null_flag, 0), "
            "coalesce(rf.rdb$default_source, f.rdb$default_source), ") + QLatin1String(kTypeColumns)
            + QStringLiteral(" from rdb$relation_fields rf "
            "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source") + QLatin1String(kCharsetJoin)
            + QStringLiteral("order by rf.rdb$relation_name, rf.rdb$field_position"));
        while (q.next()) {
            auto it = s.tables.find(name(q.value(0)));
            if (it == s.tables.end())
                continue;   // a view's or a system table's column
            Column c;
            c.name = name(q.value(1));
            c.notNull = q.value(2).toInt() != 0;
            c.defaultSource = text(q.value(3)).trimmed();
            readType(q, 4, c);
            it->columns << c;
        }
    }
    QMap<QString, QStringList> segments;
    {
        // Ordered by position because the order of fields is part of a key: an index on (A, B) is
        // not one on (B, A).
        QSqlQuery q = run(db, QStringLiteral(
            "select rdb$index_name, rdb$field_name from rdb$index_segments order by rdb$index_name, rdb$field_position"));
        while (q.next())
            segments[name(q.value(0))] << name(q.value(1));
    }
    QSet<QString> constraintIndexes;
    {
        QSqlQuery q = run(db, QStringLiteral(
            "select c.rdb$constraint_name, c.rdb$relation_name, c.rdb$constraint_type, c.rdb$index_name "
            "from rdb$relation_constraints c where c.rdb$index_name is not null"));
        while (q.next()) {
            const QString index = name(q.value(3));
            // Noted before the constraint type is looked at, so that foreign keys count as well:
            // the engine creates these indexes together with the constraint, and the index pass
            // below must not list them as separate ones.
            constraintIndexes.insert(index);
            const QString type = name(q.value(2));
            auto it = s.tables.find(name(q.value(1)));
            if (it == s.tables.end() || (type != QLatin1String("PRIMARY KEY") && type != QLatin1String("UNIQUE")))
                continue;
            it->constraints << Constraint{name(q.value(0)), type, segments.value(index)};
        }
    }
    {
        QSqlQuery q = run(db, QStringLiteral(
            "select rdb$index_name, rdb$relation_name, coalesce(rdb$unique_flag, 0), coalesce(rdb$index_type, 0), "
            "rdb$expression_source from rdb$indices where coalesce(rdb$system_flag, 0) = 0"));
        while (q.next()) {
            Index i;
            i.name = name(q.value(0));
            if (constraintIndexes.contains(i.name))
                continue;
            i.table = name(q.value(1));
            i.unique = q.value(2).toInt() != 0;
            i.descending = q.value(3).toInt() != 0;
            // An index on an expression has no segments: its expression is filled and its fields
            // are empty. Compare chooses the form of CREATE INDEX by this.
            i.expression = text(q.value(4)).trimmed();
            i.fields = segments.value(i.name);
            s.indexes.insert(i.name, i);
        }
    }
    {
        QSqlQuery q = run(db, QStringLiteral(
            "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0"));
        QStringList names;
        while (q.next())
            names << name(q.value(0));
        for (const QString &g : names) {
            checkIdent(g);   // the value is read by a statement naming it
            // Adding 0 returns the current value without moving the generator, and rdb$database
            // has a single row, so this is evaluated once.
            QSqlQuery v = run(db, QStringLiteral("select gen_id(") + g + QStringLiteral(", 0) from rdb$database"));
            s.generators.insert(g, v.next() ? v.value(0).toLongLong() : 0);
        }
    }
    {
        QSqlQuery q = run(db, QStringLiteral(
            "select rdb$exception_name, rdb$message from rdb$exceptions where coalesce(rdb$system_flag, 0) = 0"));
        while (q.next())
            s.exceptions.insert(name(q.value(0)), text(q.value(1)));
    }
    {
        QSqlQuery q = run(db, QStringLiteral(
            "select rdb$procedure_name, rdb$procedure_source from rdb$procedures "
            "where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null"));
        while (q.next()) {
            Procedure p;
            p.name = name(q.value(0));
            p.source = text(q.value(1));
            s.procedures.insert(p.name, p);
        }
    }
    {
        QSqlQuery q = run(db, QStringLiteral(
            "select pp.rdb$procedure_name, pp.rdb$parameter_name, pp.rdb$parameter_type, coalesce(pp.rdb$null_flag, 0), "
            "pp.rdb$default_source, ") + QLatin1String(kTypeColumns)
            + QStringLiteral(" from rdb$procedure_parameters pp "
            "join rdb$fields f on f.rdb$field_name = pp.rdb$field_source") + QLatin1String(kCharsetJoin)
            + QStringLiteral("where pp.rdb$package_name is null "
            "order by pp.rdb$procedure_name, pp.rdb$parameter_type, pp.rdb$parameter_number"));
        while (q.next()) {
            auto it = s.procedures.find(name(q.value(0)));
            if (it == s.procedures.end())
                continue;
            Param p;
            p.name = name(q.value(1));
            p.output = q.value(2).toInt() == 1;
            // Repeated in the type so that TypeText can name the parameter when it throws on an
            // unknown type.
            p.type.name = p.name;
            p.type.notNull = q.value(3).toInt() != 0;
            p.type.defaultSource = text(q.value(4)).trimmed();
            readType(q, 5, p.type);
            it->params << p;
        }
    }
    {
        // The triggers the engine keeps for CHECK constraints are left out; they belong to the
        // constraint and are not created by hand.
        QSqlQuery q = run(db, QStringLiteral(
            "select t.rdb$trigger_name, t.rdb$relation_name, t.rdb$trigger_type, coalesce(t.rdb$trigger_sequence, 0), "
            "coalesce(t.rdb$trigger_inactive, 0), t.rdb$trigger_source from rdb$triggers t "
            "where coalesce(t.rdb$system_flag, 0) = 0 and t.rdb$relation_name is not null "
            "and not exists (select 1 from rdb$check_constraints c where c.rdb$trigger_name = t.rdb$trigger_name)"));
        while (q.next()) {
            Trigger t;
            t.name = name(q.value(0));
            t.table = name(q.value(1));
            t.type = q.value(2).toInt();
            t.position = q.value(3).toInt();
            // The column holds an inactive flag, so 0 means the trigger fires.
            t.active = q.value(4).toInt() == 0;
            t.source = text(q.value(5));
            s.triggers.insert(t.name, t);
        }
    }
    // A database without this table simply gets no rules; selecting from it unasked would throw
    // and end the reading.
    if (s.tables.contains(QStringLiteral("SCHEME_INDEX_RULE"))) {
        QSqlQuery q = run(db, QStringLiteral("select INDEX_NAME, RETIRED, CLEANUP from SCHEME_INDEX_RULE"));
        while (q.next())
            s.indexRules.insert(name(q.value(0)), IndexRule{q.value(1).toInt() != 0, text(q.value(2)).trimmed()});
    }
    return s;
}

// Works on the two structures alone and touches no database. The script is empty when nothing has
// to change; a master name that is not a plain identifier throws as soon as a statement needs it.
Script Compare(const Structure &master, const Structure &target)
{
    Script out;
    auto add = [&](const QString &sql, const QString &what) { out << Statement{sql, what}; };

    // Matched by name alone: an exception present on both sides keeps the target's message.
    for (auto it = master.exceptions.begin(); it != master.exceptions.end(); ++it) {
        if (target.exceptions.contains(it.key()))
            continue;
        checkIdent(it.key());
        add(QStringLiteral("CREATE EXCEPTION ") + it.key() + QLatin1Char(' ') + quoted(it.value()),
            QStringLiteral("исключение ") + it.key());
    }
    // Only missing generators are handled. One the target already has keeps its value, since
    // setting it to the master's could hand out numbers already in use.
    for (auto it = master.generators.begin(); it != master.generators.end(); ++it) {
        if (target.generators.contains(it.key()))
            continue;
        checkIdent(it.key());
        add(QStringLiteral("CREATE GENERATOR ") + it.key(), QStringLiteral("генератор ") + it.key());
        // A new generator starts at 0, so only another value needs a statement.
        if (it.value() != 0)
            add(QStringLiteral("SET GENERATOR %1 TO %2").arg(it.key()).arg(it.value()),
                QStringLiteral("значение генератора ") + it.key());
    }
    for (const Table &m : master.tables) {
        checkIdent(m.name);
        auto t = target.tables.find(m.name);
        if (t == target.tables.end()) {
            QStringList defs;
            for (const Column &c : m.columns)
                defs << columnDef(c, true);
            // Keys are written only as part of a new table; for a table the target already has,
            // just the columns are compared below.
            for (const Constraint &k : m.constraints) {
                for (const QString &f : k.fields)
                    checkIdent(f);
                QString def;
                // Names starting with INTEG_ or RDB$ were given by the engine. They are left out
                // so that the target's engine picks its own, as the same number may already be
                // taken there.
                if (!k.name.startsWith(QLatin1String("INTEG_")) && !k.name.startsWith(QLatin1String("RDB$"))) {
                    checkIdent(k.name);
                    def = QStringLiteral("CONSTRAINT ") + k.name + QLatin1Char(' ');
                }
                defs << def + k.type + QStringLiteral(" (") + k.fields.join(QStringLiteral(", ")) + QLatin1Char(')');
            }
            add(QStringLiteral("CREATE TABLE ") + m.name + QStringLiteral(" (") + defs.join(QStringLiteral(", ")) + QLatin1Char(')'),
                QStringLiteral("таблица ") + m.name);
            continue;
        }
        // An existing column is changed only to a longer text or a wider whole number, which its
        // stored values still fit. Other differences, such as a shorter length or another default,
        // stay as they are in the target, and so does a column computed on either side.
        for (const Column &mc : m.columns) {
            const Column *tc = t->column(mc.name);
            if (!tc) {
                // A NOT NULL column without a default cannot be added to a
                // table holding rows; it comes without the constraint then.
                add(QStringLiteral("ALTER TABLE ") + m.name + QStringLiteral(" ADD ")
                        + columnDef(mc, !mc.defaultSource.isEmpty()),
                    QStringLiteral("поле ") + m.name + QLatin1Char('.') + mc.name);
            } else if (mc.computedSource.isEmpty() && tc->computedSource.isEmpty()
                       && (longerText(mc, *tc) || widerNumber(mc, *tc))) {
                checkIdent(mc.name);
                Column widened = mc;
                if (longerText(mc, *tc) && !tc->charset.isEmpty())
                    widened.charset = tc->charset;   // the stored text keeps its code page
                add(QStringLiteral("ALTER TABLE ") + m.name + QStringLiteral(" ALTER COLUMN ") + mc.name
                        + QStringLiteral(" TYPE ") + TypeText(widened),
                    QStringLiteral("расширение поля ") + m.name + QLatin1Char('.') + mc.name);
            }
        }
    }
    // Retired indexes go before new ones are built. The rules come from the master; the target's
    // own are not consulted.
    for (auto it = master.indexRules.begin(); it != master.indexRules.end(); ++it) {
        if (!it->retired || !target.indexes.contains(it.key()))
            continue;
        checkIdent(it.key());
        add(QStringLiteral("DROP INDEX ") + it.key(), QStringLiteral("удаление индекса ") + it.key());
    }
    for (const Index &i : master.indexes) {
        // A retired index may still exist in the master. Creating it here would only have the next
        // comparison drop it again.
        if (target.indexes.contains(i.name) || master.indexRules.value(i.name).retired)
            continue;
        checkIdent(i.name);
        checkIdent(i.table);
        // The rule's own statement, sent as written just before the index is created, because
        // building can fail on the rows present, as a unique index does on duplicates. It is not
        // run when the target already has the index.
        const QString cleanup = master.indexRules.value(i.name).cleanup;
        if (!cleanup.isEmpty())
            add(cleanup, QStringLiteral("подготовка индекса ") + i.name);
        QString sql = QStringLiteral("CREATE ");
        if (i.unique)
            sql += QStringLiteral("UNIQUE ");
        if (i.descending)
            sql += QStringLiteral("DESCENDING ");
        sql += QStringLiteral("INDEX ") + i.name + QStringLiteral(" ON ") + i.table;
        if (!i.expression.isEmpty()) {
            sql += QStringLiteral(" COMPUTED BY ") + i.expression;
        } else {
            for (const QString &f : i.fields)
                checkIdent(f);
            sql += QStringLiteral(" (") + i.fields.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        add(sql, QStringLiteral("индекс ") + i.name);
    }
    // Procedures may call each other: the missing ones are declared first
    // with an empty body, then every new or changed one gets its source.
    QList<const Procedure *> changed;
    for (const Procedure &p : master.procedures) {
        auto t = target.procedures.find(p.name);
        if (t == target.procedures.end()) {
            // The stub already carries the full parameter lists, so procedures that call it can be
            // compiled before it has its real body.
            add(procedureHead(p, QStringLiteral("CREATE")) + QStringLiteral("BEGIN EXIT; END"),
                QStringLiteral("процедура ") + p.name);
            changed << &p;
        } else if (normalized(t->source) != normalized(p.source) || signature(*t) != signature(p)) {
            changed << &p;
        }
    }
    // CREATE OR ALTER serves both the stubs made above and the procedures the target had before.
    // The pointers lead into master, which stays unchanged during the call.
    for (const Procedure *p : changed)
        add(procedureHead(*p, QStringLiteral("CREATE OR ALTER")) + p->source,
            QStringLiteral("текст процедуры ") + p->name);
    for (const Trigger &m : master.triggers) {
        // One difference in text, event, state, position or table is enough to write the whole
        // trigger anew.
        auto t = target.triggers.find(m.name);
        if (t != target.triggers.end() && normalized(t->source) == normalized(m.source) && t->type == m.type
            && t->active == m.active && t->position == m.position && t->table == m.table)
            continue;
        checkIdent(m.name);
        checkIdent(m.table);
        // The stored source of a trigger begins with its own AS, unlike that of a procedure, so
        // none is added. It is appended after the arg() calls, so a percent sign in it is not
        // taken for a placeholder.
        add(QStringLiteral("CREATE OR ALTER TRIGGER %1 FOR %2 %3 %4 POSITION %5 ")
                .arg(m.name, m.table, m.active ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE"),
                     triggerPhase(m.type))
                .arg(m.position)
                + m.source,
            QStringLiteral("триггер ") + m.name);
    }
    return out;
}

// Runs the statements in order and stops at the first that throws; whether the earlier ones remain
// depends on how exec handles transactions. progress may be empty, exec may not.
void Apply(const Script &script, const std::function<void(const QString &)> &exec,
           const std::function<void(int, int)> &progress)
{
    const int total = int(script.size());
    for (int i = 0; i < total; ++i) {
        // Reports the statements already done, so three statements give 0, 1 and 2 of 3 and, after
        // the loop, 3 of 3. An empty script reports 0 of 0 once.
        if (progress)
            progress(i, total);
        try {
            exec(script[i].sql);
        } catch (const DbError &e) {
            // Adds the description of the failed step to the error text. Exceptions other than
            // DbError pass through without it.
            throw DbError(e.text() + QStringLiteral("\n(") + script[i].what + QLatin1Char(')'));
        }
    }
    if (progress)
        progress(total, total);
}

// Procedure and trigger bodies contain semicolons of their own, so the text cannot be split back
// into statements at them; Apply works from the Script instead.
QString ScriptText(const Script &script)
{
    QStringList parts;
    for (const Statement &s : script)
        parts << s.sql + QLatin1Char(';');
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace schemadiff
