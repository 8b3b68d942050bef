#include "objects/ownimport.h"

#include "app/dm000.h"
#include "objects/ownsave.h"
#include "platform/inifile.h"
#include "platform/sheetcells.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace ownimport {

namespace {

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
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

Row ReadRow(const std::function<QString(int column)> &cell, const ColumnMap &map)
{
    Row r;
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
        if (t.size() == 9)
            t.prepend(QLatin1Char('0'));
        r.e[BoxOf(k)] = t;
    }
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
        t.remove(QLatin1Char('"'));
        row.e[b] = TrimText(t);
    }
    for (int b : {7, 8, 9})
        row.e[b] = TrimText(row.e[b].replace(QLatin1Char('.'), QLatin1Char(',')));
    if (row.e[15].size() < 7)
        row.e[15].clear();
}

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
    if (m.captured(3).size() == 2)
        year += year < 50 ? 2000 : 1900;
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

QVariantMap ObjectValues(const Row &row, bool sale, const QString &source, const QDate &today)
{
    QVariantMap v;
    v[QStringLiteral("ID")] = 0;
    auto text = [&](const char *param, int box) {
        const QString t = TrimText(row.e[box]);
        if (!t.isEmpty())
            v[QLatin1String(param)] = fit(sale, QLatin1String(param), t);
    };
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
    const QDate received = TrimText(row.e[16]).isEmpty() ? QDate() : ParseDate(row.e[16]);
    v[QStringLiteral("DATEINP")] = QDateTime(received.isValid() ? received : today, QTime(0, 0));
    const QDate ring = ParseDate(row.e[18]);
    if (ring.isValid())
        v[QStringLiteral("DATE_RING")] = QDateTime(ring, QTime(0, 0));
    return v;
}

int CountDuplicateObjects(QSqlQuery &q, const QString &number, bool sale, const QString &type)
{
    const QString n = TrimText(number);
    if (n.isEmpty())
        return 0;
    // The values go in bound, cast wide enough that no text is refused for
    // its length; the type is compared as it would be stored.
    static const QString withType = QStringLiteral(
        "select count(*) from %1 where PLANIROVKA=cast(? as varchar(10)) "
        "and (TEL1=cast(? as varchar(250)) or TEL2=cast(? as varchar(250)) or TEL3=cast(? as varchar(250)))");
    static const QString anyType = QStringLiteral(
        "select count(*) from %1 where (TEL1=cast(? as varchar(250)) or TEL2=cast(? as varchar(250)) "
        "or TEL3=cast(? as varchar(250)))");
    const QString table = QLatin1String(sale ? "PRODAZHA" : "ARENDA");
    const QVariant number250 = DbText(n.left(250));
    if (type.isEmpty())
        Exec(q, anyType.arg(table), {number250, number250, number250});
    else
        Exec(q, withType.arg(table), {DbText(type.left(10)), number250, number250, number250});
    const int count = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return count;
}

bool IsDuplicate(QSqlQuery &q, const Row &row, bool sale)
{
    const QString type = TrimText(row.e[31]);
    for (int box : {14, 15}) {
        const QString n = TrimText(row.e[box]);
        if (!n.isEmpty() && CountDuplicateObjects(q, n, sale, type) > 0)
            return true;
    }
    return false;
}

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

RunResult Run(QSqlDatabase db, const sheet::FirstSheet &sheet, const RunOptions &o)
{
    RunResult result;
    if (!sheet.ok()) {
        result.error = sheet.error();
        return result;
    }
    if (o.map.startRow < 1) {
        result.error = QStringLiteral("Номер строки, с которой начинаются данные, должен быть не меньше 1");
        return result;
    }
    QSqlQuery q(db);
    for (int rowNo = o.map.startRow;; ++rowNo) {
        Row row = ReadRow([&](int column) { return sheet.text(rowNo, column); }, o.map);
        ++result.rows;
        CleanRow(row);
        if (o.shown)
            o.shown(row);
        if (EndsRun(row))
            break;
        try {
            if (!db.transaction())
                throw DbError(DbErrorMessage(db.lastError()));
            const bool duplicate = o.checkDuplicates && IsDuplicate(q, row, o.sale);
            if (!duplicate)
                owncards::WriteObject(q, o.sale, ObjectValues(row, o.sale, o.source, o.today));
            if (!db.commit())
                throw DbError(DbErrorMessage(db.lastError()));
            ++(duplicate ? result.skipped : result.written);
        } catch (const DbError &e) {
            q.finish();
            db.rollback();
            result.error = QStringLiteral("Строка %1: %2").arg(rowNo).arg(e.text());
            break;
        }
    }
    return result;
}

} // namespace ownimport
