#pragma once
// Portfolios: named folders of saved advertisements (PORTFEL) and their
// entries (MSG_PORTFEL). The statements, the type guessed from an entry's
// text, and the entry list's print and spreadsheet; the windows are in
// listings/portfel.h.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class SqlRowsModel;

namespace portfel {

// The property type code guessed from an advertisement's text ("кв", "д",
// "гар", …; empty when nothing matches).
QString AdTypeClassifier(const QString &msg);

// The entry list of a portfolio, searched in MSG, TEL1 and TEL2 for the text
// as typed (case-sensitive; '%', '_' and quotes stand for themselves).
struct Statement {
    QString sql;
    QVariantList values;
};
Statement EntryQuery(qint64 portfolioId, const QString &search);

// Throw DbError.
// A new portfolio; returns its id (from a generator, past every id taken).
qint64 CreatePortfolio(const QSqlDatabase &db, const QString &name);
void RenamePortfolio(const QSqlDatabase &db, qint64 id, const QString &name);
// Deletes the portfolio and its entries in one transaction.
void DeletePortfolio(const QSqlDatabase &db, qint64 id);
QString PortfolioName(const QSqlDatabase &db, qint64 id);

struct Entry {
    qint64 aikey = 0;          // 0: a new entry
    qint64 idMsg = 0;          // source record
    QString msg, tel1, tel2, komm1;
    QDateTime dateinp;
    qint64 portfolioId = 0;
};
// Whether the source record is already in the portfolio.
bool InPortfolio(const QSqlDatabase &db, qint64 portfolioId, qint64 idMsg);
// Saves through MSG_PORTFEL_IU; returns the entry's key.
qint64 SaveEntry(const QSqlDatabase &db, const Entry &e);
void DeleteEntry(const QSqlDatabase &db, qint64 aikey);
// The source link of an INET advertisement (trimmed; empty when none).
QString SourceLink(const QSqlDatabase &db, qint64 idMsg);
// Only web addresses are opened.
bool IsWebLink(const QString &link);

// The print of the entry list: one row per entry, every other one pale
// green, the portfolio's name in the page header.
QString PrintHtml(const SqlRowsModel &rows);
// The spreadsheet of the entry list into file; false (and *error) when it
// cannot be written.
bool WriteWorkbook(const QString &file, const QString &portfolioName, const SqlRowsModel &rows, QString *error);

} // namespace portfel
