#pragma once
// The export of own objects, clients and recent showings for the service's
// mobile application, without its window: the counts of the period, the
// statements, the value cleaning and the file Tmp/mo<SNUM>.xml (Windows-1251,
// CR LF, one element a line), written as its records are read.
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace scratch {
class File;
}

namespace mobileexport {

enum class Table { Arenda, Prodazha, Client, Pokazi };
inline constexpr Table kTables[] = {Table::Arenda, Table::Prodazha, Table::Client, Table::Pokazi};
QString TableName(Table t);          // "ARENDA", "PRODAZHA", "CLIENT", "POKAZI"
QStringList Fields(Table t);         // the field lines of a block, in order

// The period "Период поступления или прозвона"; an invalid date: no bound.
struct Period {
    QDate d1, d2;
};

struct Statement {
    QString sql;
    QVariantList values;
};
// The count of the records the period selects ("Total").
Statement CountStatement(Table t, const Period &p);
// The records of the export: as the count, and for the showings only those
// of the last 30 days before today.
Statement SelectStatement(Table t, const Period &p, const QDate &today);

// A value cleaned for the file: "&ldquo;", "&rdquo;", "&8372;" removed,
// "&nbsp;" and "&nbsp" a blank, every other "&" removed, "%" as "проц.",
// double quotes removed; then "<" and ">" as "&lt;" and "&gt;" so that the
// file stays well-formed.
QString CleanXmlText(const QString &value);
// A field's value as text: whole numbers in decimal, other numbers in their
// shortest form with ".", dates as dd.mm.yyyy and the time unless midnight.
QString ValueText(const QVariant &v);

// Writes the file into out, made for its name (scratch::File::createFor):
// header, the blocks of the chosen tables in the order rent, sale, clients,
// showings, and "</info>"; then puts it at its name. log gets the progress
// texts ("Подготавливаем АРЕНДА...", counters, "АРЕНДА готова"); the counter
// callback replaces the last log line. Returns the number of blocks written;
// false in *ok with *error when the file or the database failed (what was
// written is removed, the file of the last export stays as it was).
struct Progress {
    std::function<void(const QString &line)> log;
    std::function<void(const QString &line)> replaceLast;
    std::function<void()> pump;   // between records
};
int WriteFile(const QSqlDatabase &db, scratch::File &out, const QString &snum, const QDateTime &now,
              const QList<Table> &tables, const Period &period, const Progress &progress, bool *ok, QString *error);

// The file of an installation: <program>/Tmp/mo<SNUM>.xml.
QString ExportFile(const QString &programPath, const QString &snum);
inline const QString kNothingToExport = QStringLiteral("Нет данных для экспорта в мобильное приложение.");

} // namespace mobileexport
