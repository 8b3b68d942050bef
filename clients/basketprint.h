#pragma once
// A client's basket handed to the client: the printed client card (print
// preview, printer or PDF) and the document for the client, with or without
// the owners' contacts (an .odt file in Export, opened with the desktop's
// program). Both take the client's requirements and the basket rows whose
// PRINT is 1, as plain functions beside the client card.
#include "reports/htmlreport.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QTextDocument;

namespace clients {

// The client as saved, for the printout's client block.
struct PrintedClient {
    QString fio;
    QString tel[6];
    QString komm1;
    QString status;
};
PrintedClient ReadPrintedClient(const QSqlDatabase &db, qint64 id);
// The client's requirements (CLIENT_ORDER rows, field names upper case).
QList<QVariantMap> ReadRequirements(const QSqlDatabase &db, qint64 clientId);

// The print list: the basket rows whose PRINT is 1, in their order, komm
// cut to 200 characters.
QList<QVariantMap> PrintList(const QList<QVariantMap> &basket);

// The printout's line of one requirement and the three lines of one basket
// row.
QString RequirementPrintLine(const QVariantMap &r);
QStringList BasketPrintLines(const QVariantMap &row);
// The printed client card.
report::Report BasketReport(const PrintedClient &client, const QList<QVariantMap> &requirements,
                            const QList<QVariantMap> &printRows);

// One paragraph of the document with its look.
struct DocParagraph {
    QString text;
    int size = 10;       // points
    bool bold = false;
    int colorBgr = 0;    // 0x00BBGGRR
};
// The document's paragraphs in order: title, requirements, the objects
// heading, and a block per printed row (owner lines only withContacts).
QList<DocParagraph> BasketDocumentParagraphs(const QString &fio, const QList<QVariantMap> &requirements,
                                             const QList<QVariantMap> &printRows, bool withContacts);
// The document of those paragraphs in Arial; its title "Корзина " + fio.
QTextDocument *BasketDocument(const QString &fio, const QList<DocParagraph> &paragraphs);
// Where the document goes: Export/basket_<client id>_<yyyy-MM-dd>.odt below
// the program folder (the client's name never names the file).
QString BasketDocumentFile(const QString &programPath, qint64 clientId, const QDate &day);
// Writes the document as .odt; false with a message for the user when the
// file cannot be written.
bool SaveOdt(QTextDocument *doc, const QString &file, QString *error);

} // namespace clients
