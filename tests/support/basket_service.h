#pragma once
// The basket-mail page of the information service stand-in
// (/inet_info/send_basket/sbc.php): it checks the form (SNUM and one file
// part "tavo[]"), reads the basket file and answers "success"; the
// demonstration service also writes the letter it would send as an .eml
// file (RFC 5322), so that it can be opened in a mail program.
#include "support/fake_service.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace fakemail {

struct BasketLetter {
    QString snum, date;
    QString emailTo, emailFrom, nFrom, nClient, subject, kommBegin, kommEnd;
    QList<QList<QPair<QString, QString>>> objects;   // element name, text
};
// Reads a basket file (Windows-1251 bytes). False with the reason when it
// is not well-formed or lacks the <info> and <client> elements.
bool ParseBasketXml(const QByteArray &bytes, BasketLetter &out, QString &error);
// The letter as an RFC 5322 message (UTF-8 text, CR LF lines).
QByteArray BasketEml(const BasketLetter &letter, const QDateTime &now);
// The page's reply; when emlDir is not empty the letter is written there as
// basket_<SNUM>_<time>.eml.
FakeReply BasketReply(const FakeRequest &req, const QString &emlDir = QString());

} // namespace fakemail
