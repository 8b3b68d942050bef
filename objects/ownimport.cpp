/*
 * Turns spreadsheet rows into own sale or rent objects, one database object per row. ReadRow fills
 * the boxes from the mapped columns, CleanRow normalises them, EndsRun tells where the data stops,
 * and ObjectValues converts the boxes to typed parameters; the later steps rely on the earlier
 * ones having run. Run makes two passes with a fresh reader each: the first only reads and counts,
 * the second writes and commits row by row, asking DuplicateCounter beforehand when duplicates are
 * to be skipped. RunResult carries the counts and the error through both passes, and Summary words
 * its text from them.
 */
#include "objects/ownimport.h"

#include "app/dm000.h"
#include "objects/ownsave.h"
#include "platform/fbstatement.h"
#include "platform/fbtransaction.h"
#include "platform/inifile.h"
#include "platform/sheetcells.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace ownimport {

namespace {

// Keys whose columns are appended to box 13 after key 13, in this order. BoxOf must send the same
// keys to 13, or the box shown for a key would not be the one its text lands in.
const int kCommentKeys[] = {14, 15, 16, 19, 20, 21};

// Column widths of the texts the import writes.
int widthOf(bool sale, const QString &param)
{
    static const QHash<QString, int> saleWidths = {
        {"GOROD", 35}, {"PLANIROVKA", 10}, {"RAYON", 35}, {"ULICA", 35}, {"DOM", 15}, {"VALUTA", 10},
        {"MATERIAL_DOMA", 10}, {"TEL", 10}, {"KONTAKT", 150}, {"TEL1", 15}, {"TEL2", 15}, {"KOMM", 5000},
        {"STATUS", 100}, {"SRC", 50}, {"D01", 50}, {"D08", 60}};
    static const QHash<QString, int> rentWidths = {
        {"GOROD", 35}, {"PLANIROVKA", 10}, {"RAYON", 60}, {"ULICA", 250}, {"DOM", 100}, {"VALUTA", 10},
        {"KONTAKT", 250}, {"TEL1", 15}, {"TEL2", 15}, {"KOMM", 5000}, {"STATUS", 100}, {"SRC", 50}, {"SOST", 100}};
    return (sale ? saleWidths : rentWidths).value(param, 0);
}

QString fit(bool sale, const QString &param, const QString &text)
{
    const int w = widthOf(sale, param);
    return w > 0 ? text.left(w) : text;
}

// Removes every occurrence of the mark, so the digits can later pass IsPlainNumber. Calls run one
// after another on the same price, and the last mark found decides the currency.
void takeCurrency(QString &price, QString &currency, const QString &mark, const QString &code)
{
    if (price.contains(mark)) {
        currency = code;
        price.remove(mark);
    }
}

QString iniError(const QString &path)
{
    return QStringLiteral("Не найден файл %1 ! Настройки импорта не сохранены и не загружены.").arg(path);
}

} // namespace

// Keys and boxes part at 14, because seven keys share box 13, and meet again at 28. So key 17 is
// box 14 (telephone 1) and key 22 is box 16 (date received). ReadRow stores through this mapping,
// while CleanRow and ObjectValues index by box, never by key.
int BoxOf(int key)
{
    switch (key) {
    case 13: case 14: case 15: case 16: case 19: case 20: case 21:
        return 13;
    case 17: return 14;
    case 18: return 15;
    case 22: return 16;
    case 23: return 17;
    case 24: return 18;
    case 25: return 19;
    case 26: return 20;
    case 27: return 21;
    default: return key;
    }
}

// Cuts only code units up to 0x20. A no-break space (0xA0) stays, unlike with QString::trimmed,
// and then makes a number fail IsPlainNumber.
QString TrimText(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= 0x20)
        ++from;
    while (to > from && text[to - 1].unicode() <= 0x20)
        --to;
    return text.mid(from, to - from);
}

bool IsPlainNumber(const QString &text)
{
    const QString t = TrimText(text);
    if (t.isEmpty() || (t.size() > 1 && t[0] == QLatin1Char('0')))
        return false;
    // The digits are checked on the text as given, not on the trimmed copy, so " 15" is refused.
    // Callers pass boxes that CleanRow has already trimmed.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

Row ReadRow(const std::function<QString(int column)> &cell, const ColumnMap &map)
{
    Row r;
    // An unmapped key leaves its box untouched instead of emptying it. The splits below depend on
    // this: what they put into boxes 8, 9 and 11 survives because those keys are unmapped.
    auto read = [&](int key) {
        if (map.p[key] > 0)
            r.e[BoxOf(key)] = cell(map.p[key]);
    };
    read(1);
    read(2);
    read(3);
    // The currency written in the price; "." groups thousands.
    QString &price = r.e[3];
    QString &currency = r.e[30];
    takeCurrency(price, currency, QStringLiteral("дол"), QStringLiteral("дол"));
    takeCurrency(price, currency, QStringLiteral("$"), QStringLiteral("дол"));
    takeCurrency(price, currency, QStringLiteral("грн"), QStringLiteral("грн"));
    takeCurrency(price, currency, QStringLiteral("руб"), QStringLiteral("руб"));
    // Runs after the currency marks are taken out, so the dot of "дол." goes too: "45.000 дол."
    // becomes "45.000 .", then "45000 ", which CleanRow trims. A blank between thousands stays,
    // and "45 000" is later left out of CENA as not plain.
    price.remove(QLatin1Char('.'));
    for (int k = 4; k <= 9; ++k)
        read(k);
    // Total, living and kitchen area in one cell: 45/30/8.
    if (r.e[7].count(QLatin1Char('/')) == 2 && map.p[8] <= 0 && map.p[9] <= 0) {
        const QStringList parts = TrimText(r.e[7]).split(QLatin1Char('/'));
        r.e[7] = parts[0];
        r.e[8] = parts[1];
        r.e[9] = TrimText(parts[2]);
    }
    read(10);
    // Floor and storeys in one cell: 5/9.
    if (map.p[10] > 0 && r.e[10].contains(QLatin1Char('/')) && map.p[11] <= 0) {
        // Only the first slash divides: 5/9/2 gives floor 5 and storeys "9/2", which ObjectValues
        // then leaves out because it is not a plain number.
        const QString t = TrimText(r.e[10]);
        const qsizetype slash = t.indexOf(QLatin1Char('/'));
        r.e[10] = t.left(slash);
        r.e[11] = t.mid(slash + 1);
    }
    read(11);
    read(12);
    // The comment: the first column as it is, the others trimmed and joined directly.
    if (map.p[13] > 0)
        r.e[13] = cell(map.p[13]);
    for (int k : kCommentKeys)
        if (map.p[k] > 0)
            r.e[13] += TrimText(cell(map.p[k]));
    read(26);
    read(27);
    for (int k : {17, 18}) {
        if (map.p[k] <= 0)
            continue;
        QString t = TrimText(cell(map.p[k]));
        // The length alone decides, after trimming: "501234567" becomes "0501234567". This keeps
        // the number comparable with stored ones that carry the leading zero, since the duplicate
        // check compares whole texts.
        if (t.size() == 9)
            t.prepend(QLatin1Char('0'));
        r.e[BoxOf(k)] = t;
    }
    // Key 30 comes after the price, so a mapped currency column replaces the currency found in the
    // price, even when its cell is empty.
    for (int k : {22, 23, 24, 25, 28, 29, 30, 31})
        read(k);
    return r;
}

void CleanRow(Row &row)
{
    for (int b = 1; b <= 31; ++b) {
        if (b == 30 || b == 31)
            continue;
        QString t = row.e[b];
        // Quotes go before the trimming, so blanks that stood inside them are cut as well.
        t.remove(QLatin1Char('"'));
        row.e[b] = TrimText(t);
    }
    // ObjectValues turns the comma back into a point before converting; the comma form is what the
    // callback in Run gets to show.
    for (int b : {7, 8, 9})
        row.e[b] = TrimText(row.e[b].replace(QLatin1Char('.'), QLatin1Char(',')));
    if (row.e[15].size() < 7)
        row.e[15].clear();
}

// Either one of the two boxes is enough to go on. The test is also what ends both loops in Run,
// because SheetRows keeps delivering empty rows past the end of the sheet.
bool EndsRun(const Row &row)
{
    return TrimText(row.e[1]).isEmpty() && TrimText(row.e[13]).isEmpty();
}

QDate ParseDate(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})$"));
    const auto m = re.match(TrimText(text));
    if (!m.hasMatch())
        return QDate();
    int year = m.captured(3).toInt();
    // Two digits below 50 fall in the 2000s, the rest in the 1900s: 5.3.24 is 5 March 2024 and
    // 5.3.50 is 5 March 1950. A day that does not exist, such as 31.2.2024, passes the pattern but
    // gives an invalid QDate.
    if (m.captured(3).size() == 2)
        year += year < 50 ? 2000 : 1900;
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

// Expects a row that went through CleanRow. A value that is empty or does not convert is mostly
// left out of the map, so one bad cell does not cost the whole row.
QVariantMap ObjectValues(const Row &row, bool sale, const QString &source, const QDate &today)
{
    QVariantMap v;
    v[QStringLiteral("ID")] = 0;
    auto text = [&](const char *param, int box) {
        const QString t = TrimText(row.e[box]);
        if (!t.isEmpty())
            v[QLatin1String(param)] = fit(sale, QLatin1String(param), t);
    };
    // Unlike text, this puts the parameter in even when the value is empty.
    auto always = [&](const char *param, const QString &value) {
        v[QLatin1String(param)] = fit(sale, QLatin1String(param), TrimText(value));
    };
    auto whole = [&](const char *param, int box) {
        const QString &t = row.e[box];
        if (t.isEmpty() || !IsPlainNumber(t))
            return;
        bool ok = false;
        const int n = t.toInt(&ok);   // beyond 32 bits: left out like any text that does not convert
        if (ok)
            v[QLatin1String(param)] = n;
    };
    auto area = [&](const char *param, int box) {
        QString t = TrimText(row.e[box]);
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!t.isEmpty() && ok && std::isfinite(d))
            v[QLatin1String(param)] = d;
    };
    // A number over 13 characters is left out whole, since a cut one would be a different number.
    // An empty box is passed on as empty text.
    auto phone = [&](const char *param, int box) {
        const QString t = TrimText(row.e[box]);
        if (t.size() <= 13)
            v[QLatin1String(param)] = t;
    };

    whole("KOMNAT", 1);
    whole("CENA", 3);
    text("RAYON", 4);
    text("ULICA", 5);
    text("DOM", 6);
    whole("ETAZH", 10);
    whole("ETAZHNOST", 11);
    text("KOMM", 13);
    phone("TEL1", 14);
    phone("TEL2", 15);
    text("STATUS", 17);
    text("KONTAKT", 28);
    always("GOROD", row.e[29]);
    always("VALUTA", row.e[30]);
    always("PLANIROVKA", row.e[31]);
    always("SRC", source);
    if (sale) {
        text("TEL", 2);
        area("S1", 7);
        area("S2", 8);
        area("S3", 9);
        whole("UCHASTOK", 12);
        text("D01", 19);
        text("D08", 20);
        text("MATERIAL_DOMA", 21);
    } else {
        area("S", 7);
        area("S_KUHNYA", 9);
        text("SOST", 19);
    }
    // An empty or unreadable date received falls back to today, so DATEINP is set for every
    // object. The call date below has no such fallback and is simply left out.
    const QDate received = TrimText(row.e[16]).isEmpty() ? QDate() : ParseDate(row.e[16]);
    v[QStringLiteral("DATEINP")] = QDateTime(received.isValid() ? received : today, QTime(0, 0));
    const QDate ring = ParseDate(row.e[18]);
    if (ring.isValid())
        v[QStringLiteral("DATE_RING")] = QDateTime(ring, QTime(0, 0));
    return v;
}

// Members are destroyed in reverse order, so the statements must stay declared after the
// transaction they are prepared in.
struct DuplicateCounter::Impl {
    explicit Impl(const QSqlDatabase &db) : tr(db) {}
    fbsql::Transaction tr;
    fbsql::Statement withType, anyType;   // before the transaction goes
    QString table;
};

DuplicateCounter::DuplicateCounter(const QSqlDatabase &db, bool sale) : d(std::make_unique<Impl>(db))
{
    d->table = QLatin1String(sale ? "PRODAZHA" : "ARENDA");
}

// Both statements are released before the transaction ends. Rolling back loses nothing, as the
// counter only reads.
DuplicateCounter::~DuplicateCounter()
{
    d->withType.free();
    d->anyType.free();
    d->tr.rollback();
}

int DuplicateCounter::CountDuplicateObjects(const QString &number, const QString &type)
{
    const QString n = TrimText(number);
    if (n.isEmpty())
        return 0;
    // The values go in bound, cast wide enough that no text is refused for
    // its length; the type is compared as it would be stored. The type's
    // index is kept out of the plan ("||''"): a common type matches a third
    // of the table, while the numbers' indexes find a handful of rows.
    static const QString withType = QStringLiteral(
        "select count(*) from %1 where PLANIROVKA||''=cast(? as varchar(10)) "
        "and (TEL1=cast(? as varchar(250)) or TEL2=cast(? as varchar(250)) or TEL3=cast(? as varchar(250)))");
    static const QString anyType = QStringLiteral(
        "select count(*) from %1 where (TEL1=cast(? as varchar(250)) or TEL2=cast(? as varchar(250)) "
        "or TEL3=cast(? as varchar(250)))");
    d->tr.start(fbtx::ReadOnlyParameters());
    fbsql::Statement &st = type.isEmpty() ? d->anyType : d->withType;
    // Each of the two query forms is prepared on its first use and then reused for later rows;
    // only the bound values change.
    if (!st.prepared())
        st.prepare(d->tr, (type.isEmpty() ? anyType : withType).arg(d->table));
    // The cuts here and for the type match the widths in the casts, 250 and 10; a longer bound
    // text would not fit its cast.
    const QString n250 = n.left(250);
    if (type.isEmpty())
        st.execute(d->tr, {n250, n250, n250});
    else
        st.execute(d->tr, {type.left(10), n250, n250, n250});
    const int count = st.next() ? st.value(0).toInt() : 0;
    st.close();
    return count;
}

// With an empty object type the numbers are looked up across all types. The first number found
// settles it, so the second is queried only when the first is empty or unknown.
bool DuplicateCounter::IsDuplicate(const Row &row)
{
    const QString type = TrimText(row.e[31]);
    for (int box : {14, 15}) {
        const QString n = TrimText(row.e[box]);
        if (!n.isEmpty() && CountDuplicateObjects(n, type) > 0)
            return true;
    }
    return false;
}

// The ini file must already exist and is not created here. All 31 keys are written, unmapped ones
// too, so a column removed from the map does not come back from an older value at the next load.
bool SaveMap(const QString &iniPath, const QString &section, const ColumnMap &map, QString *error)
{
    if (!QFileInfo(iniPath).isFile()) {
        if (error)
            *error = iniError(iniPath);
        return false;
    }
    IniFile ini(iniPath);
    ini.setValue(section, QStringLiteral("seRowArenda"), QString::number(map.startRow));
    for (int k = 1; k <= 31; ++k)
        ini.setValue(section, QStringLiteral("p%1").arg(k), QString::number(map.p[k]));
    if (!ini.save()) {
        if (error)
            *error = ini.error();
        return false;
    }
    return true;
}

// Leaves the map as it was when the file is missing. A value that is not a number becomes 0: for a
// column that means not read, and a start row of 0 is refused by Run.
bool LoadMap(const QString &iniPath, const QString &section, ColumnMap *map, QString *error)
{
    if (!QFileInfo(iniPath).isFile()) {
        if (error)
            *error = iniError(iniPath);
        return false;
    }
    IniFile ini(iniPath);
    map->startRow = ini.value(section, QStringLiteral("seRowArenda")).trimmed().toInt();
    for (int k = 1; k <= 31; ++k)
        map->p[k] = ini.value(section, QStringLiteral("p%1").arg(k)).trimmed().toInt();
    return true;
}

namespace {

// The rows of the sheet from the start row on, each as the import reads it;
// a row the sheet leaves out is empty.
class SheetRows {
public:
    SheetRows(const QString &file, int first) : m_reader(file), m_number(first) {}
    const sheet::RowReader &reader() const { return m_reader; }
    // The next row's cells; false when the file failed.
    bool next(Row *row, const ColumnMap &map)
    {
        // Catches up to the wanted row and stops at the first one not below it. If the sheet holds
        // rows 2 and 4, asking for 3 finds 4 waiting: row 3 is delivered empty and 4 is kept for
        // the next call.
        while (m_have && m_current.number < m_number)
            m_have = m_reader.next(&m_current);
        if (!m_reader.ok())
            return false;
        const bool here = m_have && m_current.number == m_number;
        *row = ReadRow([&](int column) { return here ? m_current.text(column) : QString(); }, map);
        CleanRow(*row);
        ++m_number;
        return true;
    }
    int number() const { return m_number; }
    // Reads to the end of the sheet; false when the file failed or go()
    // said to stop.
    bool drain(const std::function<bool()> &go)
    {
        while (m_have && go())
            m_have = m_reader.next(&m_current);
        // Being stopped by go() leaves m_have true, which tells an interrupted read from a
        // finished one.
        return !m_have && m_reader.ok();
    }

private:
    sheet::RowReader m_reader;
    sheet::Row m_current;
    bool m_have = true;
    int m_number;
};

} // namespace

RunResult Run(QSqlDatabase db, const QString &file, const RunOptions &o)
{
    RunResult result;
    if (o.map.startRow < 1) {
        result.error = QStringLiteral("Номер строки, с которой начинаются данные, должен быть не меньше 1");
        return result;
    }
    // The check: the whole file is read before anything is written. It
    // shows how far it is a few times a second and can be stopped.
    {
        SheetRows check(file, o.map.startRow);
        QElapsedTimer shown;
        shown.start();
        auto go = [&]() {
            if (o.stop && o.stop()) {
                result.stopped = true;
                return false;
            }
            if (o.checking && shown.elapsed() >= 50) {
                o.checking(check.reader().fraction());
                shown.restart();
            }
            return true;
        };
        Row row;
        // go() stands first, so a stop is honoured before another row is read. The ending row is
        // not counted in total.
        while (go() && check.next(&row, o.map) && !EndsRun(row))
            ++result.total;
        // The rest of the sheet after the ending row is read too, so damage further down refuses
        // the file before any row is written.
        if (result.stopped || !check.drain(go)) {
            if (!result.stopped)
                result.error = check.reader().error();
            // Summary takes a zero total together with an error as "nothing was imported", so the
            // partial count must not remain.
            result.total = 0;
            return result;
        }
        if (o.checking)
            o.checking(1.0);
    }
    SheetRows rows(file, o.map.startRow);
    QSqlQuery q(db);
    std::unique_ptr<DuplicateCounter> counter;
    for (;;) {
        if (o.stop && o.stop()) {
            result.stopped = true;
            break;
        }
        // Taken before next(), which moves the number on; the refusal message needs the number of
        // this row.
        const int rowNo = rows.number();
        Row row;
        if (!rows.next(&row, o.map)) {
            result.error = rows.reader().error();
            break;
        }
        ++result.rows;
        // Comes before the end test, so the ending row is shown as well and counted in rows.
        if (o.shown)
            o.shown(row);
        if (EndsRun(row))
            break;
        bool duplicate = false;
        // The counter is also created inside the try, so a database failure while checking
        // duplicates is handled like a failed write.
        try {
            // The counts read in a transaction of the counter's own; a row
            // skipped as a duplicate starts and commits nothing, so that with
            // forced writes on only the written rows wait for the disk.
            if (o.checkDuplicates && !counter)
                counter = std::make_unique<DuplicateCounter>(db, o.sale);
            duplicate = o.checkDuplicates && counter->IsDuplicate(row);
            if (!duplicate) {
                if (!db.transaction())
                    throw DbErrorOf(db.lastError());
                owncards::WriteObject(q, o.sale, ObjectValues(row, o.sale, o.source, o.today));
                if (!db.commit())
                    throw DbErrorOf(db.lastError());
            }
        } catch (const DbError &e) {
            // The query is finished before the rollback, so that no active statement holds on to
            // the transaction. Rows committed earlier stay, and the break makes the first refusal
            // the last row of the run.
            q.finish();
            db.rollback();
            ++result.refused;
            result.reasons << QStringLiteral("Строка %1: %2").arg(rowNo).arg(e.text());
            // Copies the reason exactly; Summary compares the two texts to avoid printing the same
            // message twice.
            result.error = result.reasons.last();
            break;
        }
        ++(duplicate ? result.skipped : result.written);
        if (o.committed)
            o.committed(result);
    }
    return result;
}

QString Summary(const QString &file, const RunResult &r)
{
    const QString name = QFileInfo(file).fileName();
    if (r.total == 0 && r.written == 0 && r.skipped == 0 && !r.error.isEmpty())
        return QStringLiteral("Импорт не выполнен, ничего не записано.\n%1").arg(r.error);
    QString text = r.stopped ? QStringLiteral("Импорт из файла %1 прерван.").arg(name)
                             : QStringLiteral("Импорт из файла %1 завершён.").arg(name);
    text += QStringLiteral("\nЗаписано объектов: %1").arg(r.written);
    text += QStringLiteral("\nПропущено как дубли: %1").arg(r.skipped);
    text += QStringLiteral("\nОтклонено: %1").arg(r.refused);
    for (const QString &why : r.reasons)
        text += QStringLiteral("\n  ") + why;
    // A refused row's error is already listed among the reasons, so this line appears only for
    // other causes, such as a read failure in the second pass.
    if (!r.error.isEmpty() && !r.reasons.contains(r.error))
        text += QStringLiteral("\nИмпорт остановлен: %1").arg(r.error);
    // With 10 rows found, 4 written, 2 skipped and 1 refused, 3 are reported as not processed.
    const int notRead = r.total - r.written - r.skipped - r.refused;
    if (notRead > 0 && (r.stopped || !r.error.isEmpty()))
        text += QStringLiteral("\nНе обработано строк: %1").arg(notRead);
    return text;
}

} // namespace ownimport
