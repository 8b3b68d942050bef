#pragma once
// The basket letter: the XML file the information service composes the
// e-mail from, its name, the text cleaning, and the calls-journal note of
// a sent basket. The service sends the letter; the program sends no mail.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QSqlQuery;

namespace clients {

// At most this many objects go out in one letter.
inline constexpr int kBasketMailMax = 30;
inline const QString kBasketMailPath = QStringLiteral("/inet_info/send_basket/sbc.php");

// A text of the letter as the file carries it: "&ldquo;", "&rdquo;" and
// "&8372;" dropped, "&nbsp;" and "&nbsp" made blanks, every other "&"
// dropped; then "<" and ">" written as "&lt;" and "&gt;" so that the file
// stays well-formed.
QString CleanBasketText(const QString &text);
// "basket" + SNUM + "_" + client id + ".xml"; of SNUM only letters, digits,
// "_" and "-" are kept, so the name stays inside the folder.
QString BasketFileName(const QString &snum, qint64 clientId);

struct BasketLetter {
    QString emailTo, emailFrom, nFrom, nClient, subject;
    QString kommBegin, kommEnd;   // the covering texts
    bool withKomm = true;         // the object's description ("komm")
    bool withKommBasket = false;  // the basket note ("KOMMBASKET")
};

// The agency's signature: the non-empty texts, one a line.
QString BasketSignature(const QStringList &lines);

// The file as Windows-1251 bytes with CR LF line ends. rows are the basket
// rows in the card's order, keyed by the card's field names
// (BasketFieldNames); only those whose EMAIL is 1 are written. objects
// receives the number of objects written.
QByteArray BasketXml(const QString &snum, const QDateTime &now, const BasketLetter &letter,
                     const QList<QVariantMap> &rows, int *objects);

// The calls-journal text of a sent basket.
QString BasketCallText(const QString &emailTo, int objects);
// Writes the call record through RING_IU (a call of the number, now).
// Throws DbError.
void WriteBasketCall(QSqlQuery &q, const QString &tel1, const QString &komm, const QDateTime &now);

} // namespace clients
