#pragma once
// The condition of the cloud sale search: the criteria of the search window
// as the text SQL_WHERE that the service applies to the agency's sale
// records. The text is the service's language, so its form is fixed: clause
// lines ended by CR LF, each beginning with "and" (the service supplies the
// condition they follow), list criteria as one OR group seeded with "kuku".
// A typed value never leaves its literal: double quotes and backslashes are
// taken out of it first.
#include <QString>
#include <QStringList>

namespace cloudsearch {

struct SaleCriteria {
    QString d1, d2;                 // "dd.mm.yyyy", or empty
    bool mine = false, notMine = false;
    QString snum;                   // this installation's code
    int e1 = 0, e2 = 0;             // floor from, to
    int et1 = 0, et2 = 0;           // storeys from, to
    bool notEdgeFloors = false;
    bool p05 = false, p11 = false, p12 = false, p13 = false;
    bool k1 = false, k2 = false, k3 = false, k4 = false;
    QString kontakt, komm;
    QStringList pl, orientir, rayon, zhk, ulica;
    qint64 cena1 = 0, cena3 = 0;    // lower price, and in the second currency
    QString valuta, valuta2;
    QStringList sostoyanie, remont, material, d07, d08;
    qint64 cena2 = 0, cena4 = 0;    // upper price, and in the second currency
    bool metroKnown = false;        // the town has metro stations
    QStringList metro;
    QString status;
    qint64 s1 = 0, s2 = 0, s3 = 0, s4 = 0, such1 = 0, such2 = 0;
    QString d04;
};

// A typed value as it may stand between double quotes.
QString Literal(const QString &typed);
// The condition text; empty when no criterion is set.
QString BuildWhere(const SaleCriteria &c);

} // namespace cloudsearch
