#pragma once
// The advertisement cards' rules without their windows: loading and saving
// values, the call-record text, the number from the clipboard, the requests
// of the full text and the complaint, and the deletion of one private
// advertisement with the questions about the own objects made from it.
#include <QMap>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace adcard {

// The site of a link: without "http://" and "https://", up to the first
// "/", with "http://" in front.
QString SiteOf(const QString &link);

// Street and house as the private card loads them: when the house is empty
// and the street holds a comma after its first character, the text before
// the first comma is the street and the text after it the house.
void SplitStreet(QString &street, QString &house);

// The number a pasted text gives: blanks and "+38" removed, digits only;
// fewer than 9 digits give nothing; a leading "38" goes; 11 digits that begin
// with 7 get "+", 11 digits that begin with 8 become "+7...". The 11-digit
// tests count the two dropped positions, as the agents' numbers are written.
QString ClipboardPhone(const QString &text);
// Where that number goes: the index (0..3) of the first empty of the four
// numbers when it equals none of them, else -1.
int ClipboardTarget(const QString &number, const QStringList &tels);

// The text of the call record a price change writes:
// "48000дол. Было-50000дол 01.02.2024 кв Ленина 5".
QString CallRecordText(const QString &price, const QString &currency, const QString &oldPrice,
                       const QString &oldCurrency, const QString &oldCallDate, const QString &type,
                       const QString &street, const QString &house);
// Whether the save writes that record: the price, the currency or the call
// date changed, the call date is set and phone 1 is not empty.
bool CallRecordDue(const QString &price, const QString &oldPrice, const QString &currency,
                   const QString &oldCurrency, const QString &callDateText, const QString &oldCallDateText,
                   const QDate &callDate, const QString &tel1);

// A price text as the cards store it: empty gives 0 (the private card); a
// text that is no whole number gives false.
bool ParsePrice(const QString &text, bool emptyIsZero, int &price);
// The captions of an advertisement's columns, as a save's conflict names them.
const QMap<QString, QString> &FieldCaptions();
// A living or kitchen area as stored: "" for 0, else the text without ",0".
QString AreaText(double value, const QString &text);

// The currency items: "руб","дол" when the user's town is one of the home
// region's towns (the private card: eight, the no-commission card: four, or
// the service address has ".ru"), else "грн","дол".
QStringList CurrencyItems(const QString &userCity, const QString &serverUrl, bool noCommission);

// Requests: the full text of a link and the complaint (every value encoded).
QString FullTextRequest(const QString &link);
QString ComplaintText(const QString &complaint);
QString ComplaintRequest(const QString &t1, const QString &t2, const QString &t3, const QString &complaint);

// Deletes one private advertisement: asks "Удалить объявление?", deletes it
// and its basket entries, then asks about each own object made from it
// (rent, then sale) and deletes those asked for. ask answers a question
// (titled "Серьезный вопрос"). False when nothing was deleted (no, id <= 0).
// Throws DbError (the shared transaction rolled back).
bool DeletePrivateAd(qint64 id, const std::function<bool(const QString &)> &ask);

// Registers the cards' openers (listings/adcard.cpp); done once at start by
// this unit, which the private-ads browser always links in.
bool RegisterWindows();

} // namespace adcard
