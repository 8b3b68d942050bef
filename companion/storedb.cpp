/*
 * Finds the companion database through the alias file, keeps one connection to it in dm1->dbTavo
 * and runs the object cards' statements there. Callers take the connection from Db(), which
 * connects on demand, and pass it to the statement functions, which do not connect by themselves.
 * Statements go through run(), which prepares, binds, executes and turns a driver error into a
 * DbError; the repeated selects can go through KeptSelect instead. The duplicates search comes in
 * two halves, DuplicateCondition for the text and DuplicateValues for the bound values, and both
 * have to be given the same slot mask.
 */
#include "companion/storedb.h"
#include "app/keptread.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/pagecache.h"

#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <limits>
#include <unistd.h>

namespace store {

namespace {

const QString kConnection = QStringLiteral("inTavo");

// The program's error of a failure of the store, right after it
// (DbErrorOfCall); one the mapping does not know names the store.
DbError failure(const QSqlError &e)
{
    // The database's own message goes to the mapping; the driver's text stands in only when that
    // message is blank.
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.text().trimmed();
    return DbErrorOfCall(t, QStringLiteral("Ошибка базы программы Таво недвижимости, последнее действие не выполнено.\n"
                                           "Если ошибка повторяется, передайте её текст в службу поддержки."));
}

// Values bind by position, so their order has to be that of the question marks. The query comes
// back executed but not stepped: the caller's first next() reaches the first row. Being
// forward-only, it can be read once, in order.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw failure(q.lastError());
    // A non-null text passes through DbText. A null text is bound untouched, so it reaches the
    // server as null and not as an empty string.
    for (const QVariant &v : values)
        q.addBindValue(v.typeId() == QMetaType::QString && !v.isNull() ? DbText(v.toString()) : v);
    if (!q.exec())
        throw failure(q.lastError());
    return q;
}

} // namespace

bool Installed(const QString &aliasListText)
{
    return aliasListText.toUpper().contains(QStringLiteral("DU_ZAVO"));
}

bool Installed()
{
    // Without a main window there is no alias list to search, and the program counts as not
    // installed.
    return MainForm && Installed(MainForm->mAliasBDE.Text());
}

QString DatabaseName()
{
    QFile f(ProgramFolder() + QStringLiteral("aliases.ini"));
    // A file that cannot be opened gives the same empty result as a missing alias, and Connect
    // reports both with one message.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    QString exact, partial;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Only the first "=" splits the line, so the value may contain others. Lines without "="
        // or with nothing before it are skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const QString name = line.left(eq).trimmed().toUpper();
        const QString value = line.mid(eq + 1).trimmed();
        // The first non-empty value of each kind is kept, and an exact name outranks a partial one
        // wherever it stands: "my_du_zavo=A" followed by "du_zavo=B" gives B.
        if (name == QLatin1String("DU_ZAVO") && exact.isEmpty())
            exact = value;
        else if (name.contains(QLatin1String("DU_ZAVO")) && partial.isEmpty())
            partial = value;
    }
    return exact.isEmpty() ? partial : exact;
}

// Connect runs on each call, so a lost connection is dealt with before the caller's statement. The
// reference is to dm1's own handle, not to a copy.
QSqlDatabase &Db()
{
    Connect();
    return dm1->dbTavo;
}

void Connect()
{
    if (!dm1)
        throw DbError(QStringLiteral("Нет модуля данных"));
    // Kept open between actions; made again when its server restarted
    // meanwhile (a server that does not answer is said).
    if (dm1->dbTavo.isValid() && dm1->dbTavo.isOpen() && !Tdm1::EnsureAnswers(dm1->dbTavo))
        return;
    // The alias file is read again for each new connection, so a changed path takes effect at the
    // next connect without a restart.
    const QString name = DatabaseName();
    if (name.isEmpty())
        throw DbError(QStringLiteral("Не найден псевдоним du_zavo базы программы Таво недвижимости (aliases.ini)."));
    if (!dm1->dbTavo.isValid()) {
        // A connection already registered under this name is taken up again, unopened. Adding the
        // name a second time would make Qt replace the old connection and invalidate the queries
        // still using it.
        dm1->dbTavo = QSqlDatabase::contains(kConnection) ? QSqlDatabase::database(kConnection, false)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), kConnection);
    }
    QSqlDatabase &db = dm1->dbTavo;
    db.setDatabaseName(name);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(dm1->TavoPassword.isEmpty() ? dm1->Password : dm1->TavoPassword);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (db.open())
        return;
    // Kept now, because the second open() below replaces lastError().
    const DbError direct = failure(db.lastError());
    // A file of this computer that this account's engine cannot open (the
    // administrator's, in a program folder the agents only read; or one the
    // server holds): through this computer's database server, as the main
    // database; where that fails too, both reasons, and for a file this
    // account may not open itself what the administrator does.
    if (!pagecache::IsLocalFile(name))
        throw direct;
    db.setDatabaseName(QStringLiteral("127.0.0.1:") + name);
    if (db.open())
        return;
    const QSqlError e = db.lastError();
    db.setDatabaseName(name);
    QString why = direct.text() + QStringLiteral("\n\nЧерез сервер базы данных этого компьютера (127.0.0.1): ")
        + (e.databaseText().trimmed().isEmpty() ? e.text().trimmed() : e.databaseText().trimmed());
    if (::access(QFile::encodeName(name).constData(), R_OK | W_OK) != 0)
        why += QStringLiteral("\n\nФайл %1 Вам не открыт для записи: программа открывает его через сервер базы данных. "
                              "Попросите администратора отдать его серверу (sudo tools/fbserver.sh --database %1), "
                              "а пароль сервера вписать в ключ tavopassword или dbpassword.")
                   .arg(name);
    // The text carries both reasons, while the kind of fault is that of the direct attempt.
    throw DbError(why, direct.fault());
}

// Each slot adds six marks, the sixth slot seven. With used = 0x21 (first and sixth numbers) the
// text has 6 + 7 = 13 marks, with 0x3F it has 37. The leading id=-1 lets every slot begin with "
// or " and keeps the condition valid when no slot is used.
QString DuplicateCondition(unsigned used)
{
    QString list;
    for (int i = 0; i < 6; ++i) {
        if (!(used & (1u << i)))
            continue;
        list += QStringLiteral(" or (tel1=? or tel2=? or tel3=? or tel4=? or tel5=? or ");
        // The sixth number is matched with "like" in its own column; the
        // part before any wildcard bounds it, so the index serves it too.
        list += i < 5 ? QStringLiteral("tel6=?)") : QStringLiteral("(tel6 starting with ? and tel6 like ?))");
    }
    return QStringLiteral("(id=-1") + list + QLatin1Char(')');
}

QString DuplicateCondition()
{
    return DuplicateCondition(0x3F);
}

namespace {
// A list shorter than six reads as empty texts, so callers need not pad it.
QString slotText(const QStringList &tels, int i)
{
    return i < tels.size() ? tels.at(i).trimmed() : QString();
}
} // namespace

// "123456" qualifies and "12345" does not. The list {"123456", "", "445566"} sets bits 0 and 2,
// which gives 5.
unsigned DuplicateSlots(const QStringList &tels)
{
    unsigned used = 0;
    for (int i = 0; i < 6; ++i)
        if (slotText(tels, i).size() > 5)
            used |= 1u << i;
    return used;
}

// Appends the values in the order of DuplicateCondition's marks for the same mask; a changed mark
// there needs the same change here. A slot in the mask whose text is too short still gets its full
// number of nulls, so the count always fits.
void DuplicateValues(const QStringList &tels, unsigned used, QVariantList &values)
{
    const QVariant none(QMetaType(QMetaType::QString));
    for (int i = 0; i < 6; ++i) {
        if (!(used & (1u << i)))
            continue;
        const QString t = slotText(tels, i);
        const bool use = t.size() > 5;
        for (int k = 0; k < 5; ++k)
            values << (use ? QVariant(t) : none);
        if (i < 5) {
            values << (use ? QVariant(t) : none);
            continue;
        }
        // The sixth number gives its last two marks different values: for "050123%" the prefix
        // "050123" goes to "starting with" and the whole text to "like". Without a wildcard both
        // are the full number.
        int wild = 0;
        while (wild < t.size() && t.at(wild) != QLatin1Char('%') && t.at(wild) != QLatin1Char('_'))
            ++wild;
        values << (use ? QVariant(t.left(wild)) : none) << (use ? QVariant(t) : none);
    }
}

// Pairs with DuplicateCondition() without arguments: it appends 37 values, or leaves the list
// untouched and returns false.
bool DuplicateValues(const QStringList &tels, QVariantList &values)
{
    if (!DuplicateSlots(tels))
        return false;
    DuplicateValues(tels, 0x3F, values);
    return true;
}

ibreader::Rows KeptSelect::run(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    return ReadAgain(db, sql, values);
}

KeptSelect &Kept(const QString &sql)
{
    // The cursors are kept by their text (ibreader::ReadKept).
    Q_UNUSED(sql);
    // KeptSelect holds no state of its own, so one instance serves every statement text.
    static KeptSelect kept;
    return kept;
}

int BlackCount(const QSqlDatabase &db, const QString &tel, KeptSelect *kept)
{
    const QString sql = QStringLiteral("select count(*) as kol from black where tel1=?");
    if (kept) {
        const ibreader::Rows rows = kept->run(db, sql, {tel});
        return rows.rows > 0 ? rows.at(0, 0).toInt() : 0;
    }
    QSqlQuery q = run(db, sql, {tel});
    return q.next() ? q.value(0).toInt() : 0;
}

bool DeleteDuplicate(const QSqlDatabase &db, const QString &tbl, int id)
{
    static const char *const tables[] = {"office", "sklad", "pomeshenie"};
    // The name put into the SQL is the one from this list, never the caller's text. True means the
    // table was recognised, even when no row had the id.
    for (const char *t : tables)
        if (tbl.trimmed().compare(QLatin1String(t), Qt::CaseInsensitive) == 0) {
            DeleteObject(db, QString::fromLatin1(t), id);
            return true;
        }
    return false;
}

QStringList Column(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q = run(db, sql, values);
    QStringList out;
    while (q.next())
        out << (q.value(0).isNull() ? QString() : q.value(0).toString());
    return out;
}

// The district is bound, but the table name goes into the text, so it has to be one chosen by the
// code.
QStringList Streets(const QSqlDatabase &db, const QString &table, const QString &district)
{
    if (district.isEmpty())
        return Column(db, QStringLiteral("select distinct street from ") + table);
    return Column(db, QStringLiteral("select distinct street from ") + table + QStringLiteral(" where Admrayon=?"),
                  {district});
}

QList<QPair<int, QString>> Managers(const QSqlDatabase &db)
{
    QSqlQuery q = run(db, QStringLiteral("select id, name from manager order by name"), {});
    QList<QPair<int, QString>> out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

// A null column is present in the map with a null value; only an empty map tells that the object
// was not found.
QVariantMap LoadObject(const QSqlDatabase &db, const QString &table, int id)
{
    QSqlQuery q = run(db, QStringLiteral("select * from ") + table + QStringLiteral(" where id=?"), {id});
    QVariantMap out;
    if (!q.next())
        return out;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        out.insert(r.fieldName(i).toUpper(), q.value(i));
    return out;
}

// The marks stand in the order house, street, the reverse of the parameters. Comparing a null with
// <> or > is not true in SQL, so flats with null walls, storeys or security are left out too; GOD
// and KOMM2 are not tested and may be null.
QVariantMap HouseData(const QSqlDatabase &db, const QString &street, const QString &dom)
{
    QSqlQuery q = run(db,
                      QStringLiteral("select steni,ohrana,etazhnost,god,komm2 from kv where dom=? and street=? "
                                     "and steni<>'' and etazhnost>0 and ohrana<>''"),
                      {dom, street});
    QVariantMap out;
    if (q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            out.insert(r.fieldName(i).toUpper(), q.value(i));
    }
    return out;
}

// One mark is written per value, so three values give "(?,?,?)". They have to follow the order
// that ProcedureParameters returns.
void Execute(const QSqlDatabase &db, const QString &procedure, const QVariantList &values)
{
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    run(db, QStringLiteral("execute procedure ") + procedure + QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
        values);
}

// The aggregate returns one row even when nothing matches; its null then becomes 0. The select
// sees only rows written by the transaction it runs in, and of several it gives the highest id.
int InsertedId(const QSqlDatabase &db, const QString &table)
{
    // A record version names the transaction that wrote it.
    QSqlQuery q = run(db, QStringLiteral("select max(ID) from ") + table
                              + QStringLiteral(" where rdb$record_version = current_transaction"),
                      {});
    return q.next() ? q.value(0).toInt() : 0;
}

void DeleteObject(const QSqlDatabase &db, const QString &table, int id)
{
    run(db, QStringLiteral("delete from ") + table + QStringLiteral(" where id=?"), {id});
}

// System tables hold unquoted names in upper case, hence toUpper(), and pad them with blanks,
// hence trim().
QStringList ProcedureParameters(const QSqlDatabase &db, const QString &procedure)
{
    return Column(db,
                  QStringLiteral("select trim(rdb$parameter_name) from rdb$procedure_parameters "
                                 "where rdb$procedure_name=? and rdb$parameter_type=0 order by rdb$parameter_number"),
                  {procedure.toUpper()});
}

} // namespace store
