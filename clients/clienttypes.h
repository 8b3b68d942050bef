#pragma once
// The value sets of the clients, their requirements and basket entries. The
// columns are free text: a typed word outside these lists is stored as typed.
#include <QString>
#include <QStringList>

namespace clients {

// CLIENT.STATUS, in the order the card offers them; the search dialog offers
// all but the last.
inline QStringList ClientStatuses()
{
    return {QStringLiteral("Договор"), QStringLiteral("Реальный"), QStringLiteral("Потенциальный"),
            QStringLiteral("Вероятный"), QStringLiteral("Маловероятный"), QStringLiteral("Архив"),
            QStringLiteral("Постоянный")};
}
inline QStringList SearchClientStatuses()
{
    QStringList s = ClientStatuses();
    s.removeLast();
    return s;
}

// CLIENT_ORDER.STATUS.
inline QStringList RequirementStatuses()
{
    return {QStringLiteral("действует"), QStringLiteral("выполнено"), QStringLiteral("не актуально")};
}

// CLIENT_ORDER.AR_PR.
inline const QString kDealRent = QStringLiteral("Аренда");
inline const QString kDealPurchase = QStringLiteral("Покупка");
inline QStringList DealKinds() { return {kDealRent, kDealPurchase}; }

// Property types the requirement editor offers (CLIENT_ORDER.PL).
inline QStringList RequirementPropertyTypes()
{
    return {QStringLiteral("кв"), QStringLiteral("к"), QStringLiteral("дом"), QStringLiteral("ч/д"),
            QStringLiteral("оф"), QStringLiteral("пом"), QStringLiteral("скл"), QStringLiteral("маг"),
            QStringLiteral("кафе"), QStringLiteral("тпл"), QStringLiteral("сто"), QStringLiteral("уч"),
            QStringLiteral("дача")};
}
inline QStringList RequirementRooms()
{
    return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1,2"),
            QStringLiteral("2,3"), QStringLiteral("4")};
}

// CLIENT_BASKET.STATUS: the words, and which of them each window offers.
inline const QString kBasketRefused = QStringLiteral("отказ");
inline const QString kBasketDeal = QStringLiteral("СДЕЛКА");
// The edit dialog.
inline QStringList BasketEditStatuses()
{
    return {QStringLiteral("предложить"), QStringLiteral("показ"), QStringLiteral("думает"), kBasketRefused};
}
// The add dialog.
inline QStringList BasketAddStatuses()
{
    return {QStringLiteral("показ"), QStringLiteral("думает"), kBasketRefused};
}
// The status menus of the clients-of-object window and of the client card.
inline QStringList BasketMenuStatuses()
{
    return {QStringLiteral("показ"), QStringLiteral("думает"), kBasketRefused, QStringLiteral("дорого"),
            QStringLiteral("понравилось"), kBasketDeal};
}

} // namespace clients
