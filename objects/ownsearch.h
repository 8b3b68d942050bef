#pragma once
// The statements of the own-object search dialogs ("Поиск продажа",
// "Поиск аренда"), composed from the criteria the agent filled in. Every
// typed text and list item is a bound value (a double quote or "%" in it
// matches literally); only fixed text is written into the SQL. The result is
// the condition and order of a browser's list: the browser adds its head
// with the limit of constant 20.
#include "objects/ownquery.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace ownsearch {

// A price bound in one currency, or in either of two ("или в другой
// валюте"): value in currency, or other in currency2. A bound of 0 or less
// is not set; an empty currency compares the price alone.
struct PriceBound {
    int value = 0;
    QString currency;
    int other = 0;
    QString currency2;
};

struct SaleCriteria {
    QDate d1, d2;             // "Период поступления"
    QDate dRing1, dRing2;     // "Период прозвона"
    int e1 = 0, e2 = 0;       // "Этаж"
    int et1 = 0, et2 = 0;     // "Этажность"
    bool notEdgeFloors = false;   // cbKray
    bool photoFolder = false;     // cbFoto
    QStringList features;         // ticked codes: "P05", "P10", "P11", "P12", "P13"
    bool rooms[4] = {false, false, false, false};   // "1", "2", "3", "4+"
    QString kontakt, komm;
    bool onlyArchive = false, noArchive = false;    // arc, arc_no
    QStringList types, landmarks, towns, districts, complexes, streets;   // cblPL, ORIENTIR, lbGorod, lbRayon, ZHK, lbUlica
    PriceBound priceFrom, priceTo;                   // cena1/cena3, cena2/cena4
    PriceBound m2From, m2To;                         // per square metre
    QStringList condition, repair, houseType, heating, walls;   // sostoyanie, remont, MATERIAL_DOMA, d07, d08
    QStringList metro;        // ticked stations (only when the main window has a metro list)
    QStringList status;
    int s1 = 0, s2 = 0;       // "S общая"
    int s3 = 0, s4 = 0;       // "S кухни"
    bool notSold = false;     // cbProdano
    QString src;
    int plot1 = 0, plot2 = 0; // SUCH1, SUCH2
    QString purpose;          // D04
};

struct RentCriteria {
    QDate d1, d2, dRing1, dRing2;
    bool longTerm = false, daily = false;   // P20, P21
    bool rooms[4] = {false, false, false, false};
    QString kontakt, komm;
    QStringList types, districts, landmarks, streets;   // cblPL, lbRayon, ORIENTIR, lbUlica
    QStringList metro;
    QString status;           // combo text, matched as a part
    PriceBound priceFrom, priceTo;
    int s1 = 0, s2 = 0;       // S
    int s3 = 0, s4 = 0;       // S_KUHNYA
    bool notLet = false;      // cbSdana
    QString src;
    bool fridge = false, boiler = false, tv = false, furniture = false;   // TEL, TV, HOLOD, MEBEL
    QStringList features;     // ticked codes "P01" to "P16"
};

ownquery::Statement SaleStatement(const SaleCriteria &c);
ownquery::Statement RentStatement(const RentCriteria &c);

// A list a search dialog fills from the distinct values of its table when
// it opens: the control (its object name), the fixed statement, whether
// blank values are left out, and whether the built-in items stay when the
// table holds none.
struct ListSource {
    QString control;
    QString sql;
    bool skipEmpty = true;
    bool keepWhenNone = false;
};
QList<ListSource> DialogLists(ownquery::Kind kind);

} // namespace ownsearch
