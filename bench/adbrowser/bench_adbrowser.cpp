// The advertisement browsers on a year of advertisements.
//
//   bench_adbrowser [--rebuild] [--build-only] [--only TEXT] [--rounds N]
//
// --build-only builds the private and no-commission advertisements (for other
// benchmarks) and stops. --only times only the cases whose browser and name
// hold TEXT, with --rounds paired rounds (default 7), prints them and writes
// nothing.
//
// Builds (once, cached in the build folder) a database of 1,000,000 private
// advertisements spread over the last 365 days, 20,000 intermediaries'
// numbers and 1,000,000 no-commission advertisements over the same year
// (their numbers partly shared with the private ones), then opens the
// browser windows on it and times their query (the statement, the first
// block of rows, and the count) for: the default view (the newest date), a
// 30-day view, a keyword search over 30 days, and the private browser's
// telephone search or the no-commission browser's same-phone switch. Each is
// set beside the same work done bare: the window's count statement and the
// first block of its own statement, read through the SQL driver. Prints the
// figures and writes them to bench/adbrowser/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/infoanaliz.h"
#include "listings/infoanalizbk.h"
#include "listings/infoanalizspros.h"
#include "listings/infoanalizsutki.h"
#include "platform/datagrid.h"

#include "benchsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {

// The four ad counts also lay out the IDs: private ads take 1 to 1,000,000, no-commission ads the
// next million, then daily rent, then demand up to 4,000,000. Changing a count does not rebuild a
// cached database, because only the marker files and the database file are looked at; run with
// --rebuild afterwards.
constexpr int kAds = 1000000;
constexpr int kAdsBK = 1000000;
constexpr int kAdsSutki = 1000000;
constexpr int kAdsSpros = 1000000;
// Must stay below kPhones: fillDatabase draws until it holds this many different numbers and would
// never finish otherwise. As it stands, one number in fifteen is an intermediary's.
constexpr int kIntermediaries = 20000;
// With 1,000,000 private ads over 300,000 numbers, a number is the TEL1 of about 3.3 ads on
// average, so main can find one with at least five for the telephone search.
constexpr int kPhones = 300000;      // numbers the ads are drawn from
constexpr int kPortfolioEntries = 5000;
constexpr int kDays = 365;
// Both the default number of rounds and the only one that lets RESULTS.md be written, since the
// report states this count as the number of rounds behind its medians.
constexpr int kRuns = 7;
int g_rounds = kRuns;
// --only TEXT: the cases whose "browser: case" holds TEXT.
QString g_only;

const QStringList kDistricts = {
    "Центр", "Подол", "Печерск", "Оболонь", "Троещина", "Позняки", "Осокорки", "Харьковский", "Дарница",
    "Лесной", "Виноградарь", "Нивки", "Святошин", "Борщаговка", "Соломенка", "Голосеево", "Теремки",
    "Русановка", "Березняки", "Левобережная", "~Бровары", "~Ирпень", "~Буча", "~Вишневое", "~Боярка"};
const QStringList kStreets = {
    "Крещатик", "Саксаганского", "Антоновича", "Лесі Українки", "Героев Днепра", "Оболонский пр.", "Ревуцкого",
    "Драгоманова", "Григоренко", "Закревского", "Маяковского", "Харьковское шоссе", "Победы пр.", "Науки пр.",
    "Голосеевский пр.", "Васильковская", "Кольцова", "Жолудева", "Королева", "Литвиненко-Вольгемут"};
// Repeats act as weights: "кв" fills four of the sixteen places. It is also the value the loads
// test for to add a room count to the message and to KOMNAT. The empty entry gives ads with an
// empty PL.
const QStringList kTypes = {"кв", "кв", "кв", "кв", "к", "гост", "дом", "ч/д", "уч", "дача", "оф", "пом", "маг",
                            "скл", "гар", ""};
// "балкон" has to stay in this list, because the keyword cases search for exactly that word and
// would otherwise time a search that finds nothing.
const QStringList kWords = {"балкон", "ремонт", "мебель", "техника", "метро рядом", "парковка", "лифт",
                            "кирпичный дом", "новостройка", "евроремонт", "без ремонта", "раздельные комнаты",
                            "тихий двор", "школа", "детский сад", "супермаркет"};
const QStringList kSites = {"https://www.olx.ua/obyavlenie/", "https://dom.ria.com/ru/", "https://www.lun.ua/",
                            "https://address.ua/", "https://rieltor.ua/"};

// These numbers begin with 050. The no-commission load makes its agencies' numbers with 067, so
// the two sets cannot meet by chance and main can pick an agency by its prefix.
QString phone(int n)
{
    return bench::phone(QStringLiteral("050"), n);
}

// Fills the private ads, the intermediaries and the portfolio entries in one transaction through
// prepared inserts. Returns false at the first insert that fails, before the commit. The generator
// and index statistics are set only after the commit, when the rows are there to be counted.
bool fillDatabase(Tdm1 &dm)
{
    QElapsedTimer t;
    t.start();
    // The fixed seed makes a rebuild draw the same ads again; only the dates move with the day of
    // the build. One generator feeds the ads, the intermediaries and the portfolio in turn, so an
    // added or removed draw changes everything after it.
    QRandomGenerator rng(20240315);
    const QDateTime newest(QDate::currentDate(), QTime(20, 0));
    dm.IBTransaction.StartTransaction();
    QSqlQuery q(dm.inData);
    // The 25 placeholders are filled by position, so the addBindValue calls below must keep the
    // order of this column list. A new column needs its name, its question mark and its bind at
    // the same place.
    q.prepare(QStringLiteral(
        "insert into INET (ID, MSG, TEL1, TEL2, LINK, ISOK, DATEINP, OLD, AR, PR, RAYON, KOMNAT, ULICA, DOM, PL, "
        "CENA, VALUTA, S, S2, S3, E1, E2, F, FOTO, KOMM) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 1; i <= kAds; ++i) {
        const bool rent = rng.bounded(100) < 45;
        const QString type = bench::pick(kTypes, rng);
        const int rooms = 1 + int(rng.bounded(4));
        const QString district = bench::pick(kDistricts, rng);
        const QString street = bench::pick(kStreets, rng);
        QString msg = (rent ? QStringLiteral("Сдам ") : QStringLiteral("Продам "))
            + (type == QLatin1String("кв") ? QStringLiteral("%1-комнатную квартиру").arg(rooms) : type)
            + QStringLiteral(", ") + district + QStringLiteral(", ул. ") + street + QStringLiteral(". ");
        const int words = 2 + int(rng.bounded(5));
        for (int w = 0; w < words; ++w)
            msg += bench::pick(kWords, rng) + QStringLiteral(", ");
        msg += QStringLiteral("хозяин, звоните в любое время.");
        // E2 is drawn first, from 1 to 25, because E1 is later drawn from 1 to E2. With E2 at
        // least 1 the bound given to that later draw is never zero, and E1 never exceeds E2.
        const int e2 = 1 + int(rng.bounded(25));
        const int price = rent ? 3000 + int(rng.bounded(30000)) : 20000 + int(rng.bounded(300000));
        // Days from 0 (newest) back: as many ads every day.
        const int day = int((qint64(i) * kDays) / (kAds + 1));
        // Ad 1 gets day 0, which is 364 days before the newest date; ad 1,000,000 gets 365,000,000
        // / 1,000,001 = 364, the newest date itself. Dates thus rise with the ID, about 2,740 ads
        // a day. The seconds taken off stay under 20 hours, so from 20:00 an ad keeps its date,
        // clock changes aside.
        const QDateTime when = newest.addDays(-(kDays - 1 - day)).addSecs(-qint64(rng.bounded(20 * 3600)));
        q.addBindValue(i);
        // The longest text the lists can give is about 220 characters, so the cut at 250 starts to
        // matter only when longer phrases or more words are added.
        q.addBindValue(msg.left(250));
        q.addBindValue(phone(int(rng.bounded(kPhones))));
        // A quarter of the ads carry a second number from the same pool, so a search by telephone
        // has matches to find in TEL2 as well as in TEL1.
        q.addBindValue(rng.bounded(4) == 0 ? phone(int(rng.bounded(kPhones))) : QString());
        q.addBindValue(bench::pick(kSites, rng) + QString::number(i) + QStringLiteral(".html"));
        // Nine ads in ten are set to 0 outright, and the tenth draws from 0 to 13, so slightly
        // more than 90% end up with 0.
        q.addBindValue(rng.bounded(10) == 0 ? int(rng.bounded(14)) : 0);
        q.addBindValue(when);
        q.addBindValue(int(rng.bounded(2)));
        q.addBindValue(rent ? 1 : 0);
        q.addBindValue(rent ? 0 : 1);
        q.addBindValue(district);
        q.addBindValue(type == QLatin1String("кв") ? QString::number(rooms) : QString());
        q.addBindValue(street);
        q.addBindValue(QString::number(1 + rng.bounded(150)));
        q.addBindValue(type);
        q.addBindValue(price);
        q.addBindValue(rng.bounded(3) == 0 ? QStringLiteral("грн") : QStringLiteral("дол"));
        q.addBindValue(QString::number(25 + rng.bounded(100)));
        q.addBindValue(QString::number(15 + rng.bounded(50)));
        q.addBindValue(QString::number(6 + rng.bounded(12)));
        q.addBindValue(1 + int(rng.bounded(quint32(e2))));
        q.addBindValue(e2);
        q.addBindValue(rng.bounded(2) ? QStringLiteral("1") : QStringLiteral("0"));
        q.addBindValue(rng.bounded(3) == 0 ? QStringLiteral("https://img.example/%1.jpg").arg(i) : QString());
        q.addBindValue(rng.bounded(50) == 0 ? QStringLiteral("перезвонить вечером") : QString());
        if (!bench::exec(q))
            return false;
        if (i % 100000 == 0) {
            std::printf("  %d advertisements, %.0f s\n", i, t.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    QSqlQuery p(dm.inData);
    p.prepare(QStringLiteral("insert into POSREDNIK (TEL, DATEINP) values (?, ?)"));
    // Numbers already listed are skipped and drawn again, so the table gets exactly
    // kIntermediaries rows with no telephone twice. The set holds the drawn integers, which is
    // enough because the number's text is made from them alone.
    QSet<int> listed;
    while (listed.size() < kIntermediaries) {
        const int n = int(rng.bounded(kPhones));
        if (listed.contains(n))
            continue;
        listed.insert(n);
        p.addBindValue(phone(n));
        p.addBindValue(newest.addDays(-int(rng.bounded(kDays))));
        if (!bench::exec(p))
            return false;
    }
    QSqlQuery m(dm.inData);
    m.prepare(QStringLiteral("insert into MSG_PORTFEL (AIKEY, IDMSG, IDPORTFEL, MSG) values (?, ?, 1, 'x')"));
    for (int i = 1; i <= kPortfolioEntries; ++i) {
        m.addBindValue(i);
        // IDMSG is drawn from 1 to kAds, the IDs just inserted, so an entry always points to an
        // existing private ad. The same ad may be drawn more than once.
        m.addBindValue(1 + int(rng.bounded(kAds)));
        if (!bench::exec(m))
            return false;
    }
    dm.IBTransaction.Commit();
    // The ads were inserted with IDs given here, not by the generator. Moving it to the last one
    // used keeps an ID generated later from colliding with them.
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO %1").arg(kAds));
    // Firebird does not refresh an index's selectivity as rows are inserted. Recomputing it after
    // the bulk load lets the optimizer choose its plans from the filled table instead of the empty
    // one.
    dm.ExecDDL(QStringLiteral("SET STATISTICS INDEX INET_DATEINP"));
    std::printf("Built in %.0f s\n", t.elapsed() / 1000.0);
    return true;
}

// The no-commission advertisements, added to a database built before them.
bool addNoCommission(const QString &file)
{
    std::printf("Adding %d no-commission advertisements ...\n", kAdsBK);
    std::fflush(stdout);
    Tdm1 dm(nullptr, QStringLiteral("bench_build_bk"));
    dm.Open(file);
    QElapsedTimer t;
    t.start();
    // Its own seed makes these rows independent of how many values the private load drew, so this
    // step gives the same ads whether it runs right after that load or on a database cached
    // earlier.
    QRandomGenerator rng(20240316);
    const QDateTime newest(QDate::currentDate(), QTime(20, 0));
    dm.IBTransaction.StartTransaction();
    QSqlQuery del(dm.inData);
    // The rows get fixed IDs, so a repeated run must start from an empty table. The delete is in
    // the same transaction as the inserts: the old rows go for good only when the new ones are
    // committed.
    Exec(del, QStringLiteral("delete from INET_BK"));
    QSqlQuery q(dm.inData);
    q.prepare(QStringLiteral(
        "insert into INET_BK (ID, MSG, TEL1, TEL2, LINK, ISOK, DATEINP, AR, PR, RAYON, KOMNAT, ULICA, PL, CENA, "
        "VALUTA, S, SUCH, E1, E2, KOMM) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 1; i <= kAdsBK; ++i) {
        const bool rent = rng.bounded(100) < 45;
        const QString type = bench::pick(kTypes, rng);
        const int rooms = 1 + int(rng.bounded(4));
        const QString district = bench::pick(kDistricts, rng);
        const QString street = bench::pick(kStreets, rng);
        QString msg = (rent ? QStringLiteral("Сдам ") : QStringLiteral("Продам "))
            + (type == QLatin1String("кв") ? QStringLiteral("%1-комнатную квартиру").arg(rooms) : type)
            + QStringLiteral(", ") + district + QStringLiteral(", ул. ") + street + QStringLiteral(". ");
        const int words = 2 + int(rng.bounded(5));
        for (int w = 0; w < words; ++w)
            msg += bench::pick(kWords, rng) + QStringLiteral(", ");
        msg += QStringLiteral("без комиссии для покупателя.");
        const int e2 = 1 + int(rng.bounded(25));
        const int price = rent ? 3000 + int(rng.bounded(30000)) : 20000 + int(rng.bounded(300000));
        const int day = int((qint64(i) * kDays) / (kAdsBK + 1));
        const QDateTime when = newest.addDays(-(kDays - 1 - day)).addSecs(-qint64(rng.bounded(20 * 3600)));
        // A third of the numbers are among the private ads' ones; the rest
        // are the agencies' own, each with many ads.
        const QString tel = rng.bounded(3) == 0 ? phone(int(rng.bounded(kPhones)))
                                                : QStringLiteral("067%1").arg(int(rng.bounded(20000)), 7, 10, QLatin1Char('0'));
        // IDs go on after the private ads: the first row here is 1,000,001 and the last 2,000,000,
        // so the two tables share no ID.
        q.addBindValue(kAds + i);
        q.addBindValue(msg.left(250));
        q.addBindValue(tel);
        q.addBindValue(rng.bounded(4) == 0 ? phone(int(rng.bounded(kPhones))) : QString());
        // The "bk" before the counter keeps these links apart from the private ads' links, which
        // join the same sites to a bare number. The other two loads use "s" and "d" in the same
        // place.
        q.addBindValue(bench::pick(kSites, rng) + QStringLiteral("bk") + QString::number(i) + QStringLiteral(".html"));
        q.addBindValue(rng.bounded(10) == 0 ? int(rng.bounded(11)) : 0);
        q.addBindValue(when);
        q.addBindValue(rent ? 1 : 0);
        q.addBindValue(rent ? 0 : 1);
        q.addBindValue(district);
        q.addBindValue(type == QLatin1String("кв") ? QString::number(rooms) : QString());
        q.addBindValue(street);
        q.addBindValue(type);
        q.addBindValue(price);
        q.addBindValue(rng.bounded(3) == 0 ? QStringLiteral("грн") : QStringLiteral("дол"));
        q.addBindValue(QString::number(25 + rng.bounded(100)));
        q.addBindValue(QString());
        q.addBindValue(1 + int(rng.bounded(quint32(e2))));
        q.addBindValue(e2);
        q.addBindValue(rng.bounded(50) == 0 ? QStringLiteral("перезвонить вечером") : QString());
        if (!bench::exec(q))
            return false;
        if (i % 100000 == 0) {
            std::printf("  %d no-commission advertisements, %.0f s\n", i, t.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    dm.IBTransaction.Commit();
    // The generator now has to clear both tables, so it goes to 2,000,000, the last ID given here.
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO %1").arg(kAds + kAdsBK));
    dm.ExecDDL(QStringLiteral("SET STATISTICS INDEX INET_BK_DATEINP"));
    std::printf("Added in %.0f s\n", t.elapsed() / 1000.0);
    return true;
}

// The daily-rent and demand advertisements, added to a database built
// before them: 1,000,000 rows each over the same year.
bool addDailyRentAndDemand(const QString &file)
{
    std::printf("Adding %d daily-rent and %d demand advertisements ...\n", kAdsSutki, kAdsSpros);
    std::fflush(stdout);
    Tdm1 dm(nullptr, QStringLiteral("bench_build_more"));
    dm.Open(file);
    QElapsedTimer t;
    t.start();
    QRandomGenerator rng(20240317);
    const QDateTime newest(QDate::currentDate(), QTime(20, 0));
    dm.IBTransaction.StartTransaction();
    QSqlQuery del(dm.inData);
    // Both tables are emptied before either is filled, for the same reason as in the no-commission
    // load: the IDs are fixed, and rows left from an earlier run would be met by the same ones
    // again.
    Exec(del, QStringLiteral("delete from INET_SUTKI"));
    Exec(del, QStringLiteral("delete from SPROS"));
    QSqlQuery q(dm.inData);
    q.prepare(QStringLiteral("insert into INET_SUTKI (ID, MSG, TEL1, TEL2, LINK, ISOK, DATEINP, OLD, RAYON, KOMNAT, "
                             "ULICA, PL, CENA, VALUTA, FOTO) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QStringList sutkiTypes = {"кв", "кв", "кв", "к", "дом"};
    // Starts at 2,000,000, the last no-commission ID, and is raised before each bind: daily rent
    // gets 2,000,001 to 3,000,000 and demand 3,000,001 to 4,000,000.
    qint64 id = kAds + kAdsBK;
    for (int i = 1; i <= kAdsSutki; ++i) {
        const QString type = bench::pick(sutkiTypes, rng);
        const int rooms = 1 + int(rng.bounded(4));
        const QString district = bench::pick(kDistricts, rng);
        QString msg = QStringLiteral("Сдам посуточно ")
            + (type == QLatin1String("кв") ? QStringLiteral("%1-комнатную квартиру").arg(rooms) : type)
            + QStringLiteral(", ") + district + QStringLiteral(". ");
        const int words = 2 + int(rng.bounded(5));
        for (int w = 0; w < words; ++w)
            msg += bench::pick(kWords, rng) + QStringLiteral(", ");
        const int day = int((qint64(i) * kDays) / (kAdsSutki + 1));
        const QDateTime when = newest.addDays(-(kDays - 1 - day)).addSecs(-qint64(rng.bounded(20 * 3600)));
        q.addBindValue(++id);
        q.addBindValue(msg.left(250));
        q.addBindValue(phone(int(rng.bounded(kPhones))));
        q.addBindValue(rng.bounded(4) == 0 ? phone(int(rng.bounded(kPhones))) : QString());
        q.addBindValue(bench::pick(kSites, rng) + QStringLiteral("s") + QString::number(i) + QStringLiteral(".html"));
        q.addBindValue(rng.bounded(10) == 0 ? int(rng.bounded(5)) : 0);
        q.addBindValue(when);
        q.addBindValue(int(rng.bounded(2)));
        q.addBindValue(district);
        q.addBindValue(type == QLatin1String("кв") ? QString::number(rooms) : QString());
        q.addBindValue(bench::pick(kStreets, rng));
        q.addBindValue(type);
        q.addBindValue(300 + int(rng.bounded(3000)));
        q.addBindValue(rng.bounded(3) == 0 ? QStringLiteral("дол") : QStringLiteral("грн"));
        q.addBindValue(QString());
        if (!bench::exec(q))
            return false;
        if (i % 200000 == 0) {
            std::printf("  %d daily-rent advertisements, %.0f s\n", i, t.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    QSqlQuery d(dm.inData);
    // A demand ad has fewer columns: no district, room count, street or price of its own. Its
    // district appears only in the message text, and the eleven binds below follow this shorter
    // list.
    d.prepare(QStringLiteral("insert into SPROS (ID, MSG, TEL1, TEL2, LINK, ISOK, DATEINP, OLD, AR, PR, PL) "
                             "values (?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 1; i <= kAdsSpros; ++i) {
        const bool rent = rng.bounded(100) < 55;
        const QString type = bench::pick(kTypes, rng);
        QString msg = (rent ? QStringLiteral("Сниму ") : QStringLiteral("Куплю ")) + type + QStringLiteral(", ")
            + bench::pick(kDistricts, rng) + QStringLiteral(". ");
        const int words = 1 + int(rng.bounded(4));
        for (int w = 0; w < words; ++w)
            msg += bench::pick(kWords, rng) + QStringLiteral(", ");
        const int day = int((qint64(i) * kDays) / (kAdsSpros + 1));
        const QDateTime when = newest.addDays(-(kDays - 1 - day)).addSecs(-qint64(rng.bounded(20 * 3600)));
        d.addBindValue(++id);
        d.addBindValue(msg.left(250));
        d.addBindValue(phone(int(rng.bounded(kPhones))));
        d.addBindValue(rng.bounded(4) == 0 ? phone(int(rng.bounded(kPhones))) : QString());
        d.addBindValue(bench::pick(kSites, rng) + QStringLiteral("d") + QString::number(i) + QStringLiteral(".html"));
        d.addBindValue(rng.bounded(10) == 0 ? int(rng.bounded(13)) : 0);
        d.addBindValue(when);
        d.addBindValue(int(rng.bounded(2)));
        d.addBindValue(rent ? 1 : 0);
        d.addBindValue(rent ? 0 : 1);
        d.addBindValue(type);
        if (!bench::exec(d))
            return false;
        if (i % 200000 == 0) {
            std::printf("  %d demand advertisements, %.0f s\n", i, t.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    dm.IBTransaction.Commit();
    // id now holds the last value bound, 4,000,000, so the generator follows the loops without
    // adding the four counts again.
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO %1").arg(id));
    dm.ExecDDL(QStringLiteral("SET STATISTICS INDEX INET_SUTKI_DATEINP"));
    dm.ExecDDL(QStringLiteral("SET STATISTICS INDEX SPROS_DATEINP"));
    std::printf("Added in %.0f s\n", t.elapsed() / 1000.0);
    return true;
}

// One timed case, a row of the report. A case left out by --only is still stored with its name and
// zeros, because later code finds figures by position and by figures.last().
struct Figure {
    QString name;
    int rows = 0;
    double browserMs = 0;   // the window's statement, its first block read, and the count
    double countMs = 0;     // the window's count statement, bare
    double firstMs = 0;     // select * of the first block of the same rows, bare
    long rssKb = 0;         // the process with the view open, freed heap handed back first
    double load = 0;        // load average over the last minute when taken
    int heldRows = 0;       // rows the list had read when the timed step began
};

// The count statement of the window, run bare.
double bareCount(const QString &sql, const QVariantList &values)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(dm1->inData);
    q.setForwardOnly(true);
    Exec(q, sql, values);
    q.next();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

// Builds what the cache lacks, then opens the four browsers one after another, each deleted before
// the next is made, and collects their figures in one list. The report is written at the end from
// ranges of that list, so the order in which cases are timed is also the order of its tables.
int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin while it is constructed.
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const bool rebuild = app.arguments().contains(QStringLiteral("--rebuild"));
    // With --only as the last argument, value() returns an empty string, and an empty g_only means
    // no filter, so the full set runs.
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--only")); at >= 0)
        g_only = app.arguments().value(at + 1);
    // A missing or unreadable number converts to 0 and is raised to 1, so at least one round is
    // kept and the medians have a value to work on.
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--rounds")); at >= 0)
        g_rounds = std::max(1, app.arguments().value(at + 1).toInt());

    const QString cache = QStringLiteral(BENCH_CACHE_DIR);
    QDir().mkpath(cache);
    const QString dbFile = cache + QStringLiteral("/adbrowser.fdb");
    const QString done = cache + QStringLiteral("/adbrowser.done");
    const QString doneBK = cache + QStringLiteral("/adbrowser.bk.done");
    const QString doneMore = cache + QStringLiteral("/adbrowser.more.done");
    // The marker alone is not enough: if the database file was deleted while its marker stayed,
    // the build must run again.
    const bool fresh = rebuild || !QFile::exists(done) || !QFile::exists(dbFile);
    // A new database has none of the rows of the later steps. Their markers are removed so that
    // those steps run again instead of being taken as done.
    if (fresh) {
        QFile::remove(doneBK);
        QFile::remove(doneMore);
    }
    // The no-commission load needs the tables and IDs of the first step. The short circuit keeps
    // it from running on a database whose build failed.
    if (!bench::cachedStep(done, fresh, [&] { return bench::filledDatabase(dbFile, fillDatabase); })
        || !bench::cachedStep(doneBK, false, [&] { return addNoCommission(dbFile); }))
        return 1;
    // Other benchmarks run on the private and no-commission ads: built, and
    // nothing timed.
    if (app.arguments().contains(QStringLiteral("--build-only")))
        return 0;
    if (!bench::cachedStep(doneMore, false, [&] { return addDailyRentAndDemand(dbFile); }))
        return 1;

    // Declared ahead of the windows and of dm1's opening, and removed only when main returns, so
    // the folder outlives everything that may use it.
    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path());
    ServerUrl = QStringLiteral("http://127.0.0.1:1");   // no service: the probe fails at once
    if (!bench::openDm1(dbFile))
        return 1;

    QList<Figure> figures;
    const long rssStart = bench::rssKb(bench::Heap::Trimmed);

    // Default view: the window opens on the newest date.
    auto *w = new TfInfoAnaliz;
    // timeView and setPeriod capture b by reference and act on whatever browser it points to at
    // the call. When a browser is deleted, b must be pointed at the next one before either is
    // called again.
    TAdBrowser *b = w;   // the browser being timed
    QElapsedTimer t;
    t.start();
    // The clock covers show() alone; the window was constructed before it started.
    w->show();
    const double openMs = double(t.nsecsElapsed()) / 1e6;
    // Taken from the window rather than from today's date, because a cached database ends on the
    // day it was built, which may lie well back.
    const QDate newest = w->dInet2->date();

    // Times one case on b. set puts the search fields in place once, untimed; run is the timed
    // step, peMetkaChange when none is given; before is run untimed ahead of each timed step, to
    // undo what the last one did. The figure is appended to figures in call order.
    auto timeView = [&](const QString &name, const std::function<void()> &set,
                        const std::function<void()> &run = {}, const std::function<void()> &before = {}) {
        Figure f;
        f.name = name;
        // The text is looked for in "class name: case name", so it can choose a browser, a case,
        // or both. A case left out does not run its set either, so later cases cannot rely on the
        // fields it would have filled.
        if (!g_only.isEmpty()
            && !(QString::fromLatin1(b->metaObject()->className()) + QStringLiteral(": ") + name).contains(g_only)) {
            figures << f;   // left out
            return;
        }
        set();
        QList<double> browser, count, first;
        auto browserSide = [&](bool keep) {
            if (before)
                before();   // untimed: e.g. the switch turned off again
            // Read after before() and ahead of the timer, so it is the size of the list that the
            // timed step is about to replace. The value kept is the one from the last round.
            f.heldRows = b->qInet->rowCount();
            QElapsedTimer timer;
            timer.start();
            // Until the first rows are shown with the count in the caption.
            if (run)
                run();
            else
                b->peMetkaChange();
            const double took = double(timer.nsecsElapsed()) / 1e6;
            if (keep)
                browser << took;
            // Measured after the timer has stopped, so trimming the heap costs the figure nothing.
            // The highest reading counts, the untimed first run included.
            f.rssKb = std::max(f.rssKb, bench::rssKb(bench::Heap::Trimmed));
            f.rows = b->RowCount();
        };
        // The same work bare: the window's count statement and the first
        // block of its own statement (what the window reads before it shows
        // its rows), through Qt's SQL driver.
        auto bareSide = [&](bool keep) {
            // Statement and values are asked from the window as its last run left it. In the
            // switch cases the switch is still on here, because before() turns it off only at the
            // next browser side, so the bare side repeats the switched statement.
            const double c = bareCount(b->CountText(), b->QueryValues());
            // The first block of the window's own statement, read bare.
            const double fb = bench::bareSelect(dm1->inData,
                                                QStringLiteral("select first %1 * from (").arg(kGridBlockRows)
                                                    + b->QueryText() + QStringLiteral("\n)"),
                                                b->QueryValues());
            if (!keep)
                return;
            count << c;
            first << fb;
        };
        // Paired rounds: both sides once untimed (the same warm cache for
        // both), then the side that goes first alternating.
        browserSide(false);
        // The untimed pair runs the browser first: only then does the window stand on the case's
        // own statement, which the bare side reads from it.
        bareSide(false);
        for (int i = 0; i < g_rounds; ++i) {
            // The side that goes second finds the pages warmed by the first, so the lead changes.
            // With seven rounds the browser leads in rounds 0, 2, 4 and 6 and the bare side in the
            // other three.
            if (i % 2 == 0) {
                browserSide(true);
                bareSide(true);
            } else {
                bareSide(true);
                browserSide(true);
            }
        }
        f.load = bench::loadAverage1();
        // The medians are taken separately, so the ratio compares the browser's median with the
        // sum of two medians, not with the median of the bare totals.
        f.browserMs = bench::median(browser);
        f.countMs = bench::median(count);
        f.firstMs = bench::median(first);
        figures << f;
        std::printf("%-28s %7d rows  browser %7.1f ms | bare count + first block %7.1f ms (ratio %.2f)",
                    qPrintable(f.name), f.rows, f.browserMs, f.countMs + f.firstMs,
                    f.browserMs / (f.countMs + f.firstMs));
        std::printf(" | process %.0f MB | load %.1f\n", f.rssKb / 1024.0, f.load);
        std::fflush(stdout);
    };
    auto setPeriod = [&](const QDate &from) {
        // With their signals blocked, the two date fields change without the window reacting to a
        // half-set period. The new period takes effect at the next explicit query. Both objects
        // unblock the fields when the lambda returns.
        const QSignalBlocker b1(b->dInet1), b2(b->dInet2);
        b->dInet1->setDate(from);
        b->dInet2->setDate(newest);
    };

    timeView(QStringLiteral("Default view (newest date)"), [&] { setPeriod(newest); });
    // Memory: the process with the 30-day view open, before anything else
    // has read that many rows.
    const long rssDefault = bench::rssKb(bench::Heap::Trimmed);
    // Minus 29 days gives 30 dates, as the newest date counts too. Setting the period here,
    // outside timeView, also gives the keyword case its 30 days when --only leaves the 30-day case
    // out.
    setPeriod(newest.addDays(-29));
    w->peMetkaChange();
    const long rss30 = bench::rssKb(bench::Heap::Trimmed);
    timeView(QStringLiteral("30-day view"), [&] { setPeriod(newest.addDays(-29)); });
    // Only the word is set; the period is the one already in the fields. The word then stays
    // there, which is why the year and telephone cases clear w1 first.
    timeView(QStringLiteral("Keyword over 30 days"), [&] { w->w1->setText(QStringLiteral("балкон")); });
    // A number with several advertisements that is not an intermediary's.
    QString number;
    {
        QSqlQuery q(dm1->inData);
        // Skips intermediaries' numbers, since the private browser's statement has a clause on
        // them. Five ads or more make sure that the search has several rows to bring back.
        Exec(q, QStringLiteral("select first 1 tel1 from inet where not exists(select tel from posrednik where "
                               "posrednik.tel=inet.tel1) group by tel1 having count(*) >= 5"));
        if (q.next())
            number = q.value(0).toString();
    }
    // A whole year: as many rows as the table holds.
    timeView(QStringLiteral("Year view"), [&] {
        w->w1->clear();
        // The oldest ads lie 364 days before the newest date, so going back 365 takes in the whole
        // table.
        setPeriod(newest.addDays(-kDays));
    });
    // Relies on the year view being the last case added. Another case between the two would put
    // its memory here instead.
    const long rssYear = figures.last().rssKb;
    setPeriod(newest);
    timeView(QStringLiteral("Telephone search"), [&] {
        w->w1->clear();
        w->findtel->setText(number);
    });

    std::printf("Window open with the default view: %.1f ms\n", openMs);
    std::printf("Memory with the 30-day view open: %.0f MB (process), %.0f MB above the default view, "
                "%.0f MB above the process before the window\n",
                rss30 / 1024.0, (rss30 - rssDefault) / 1024.0, (rss30 - rssStart) / 1024.0);
    std::printf("Memory with the year view open: %.0f MB (process)\n", rssYear / 1024.0);
    // Marks where this browser's figures end. With five private cases the range is 0 to 4, and the
    // four no-commission cases that follow take 5 to 8.
    const int privateFigures = int(figures.size());
    // Deleted before the next memory reading, so that the no-commission browser is measured
    // against a process that no longer holds this window's rows.
    delete w;
    w = nullptr;

    // The no-commission browser.
    const long rssBeforeBK = bench::rssKb(bench::Heap::Trimmed);
    auto *bk = new TfInfoAnalizBK;
    b = bk;
    t.restart();
    bk->show();
    const double openBKMs = double(t.nsecsElapsed()) / 1e6;
    const QDate newestBK = bk->dInet2->date();
    timeView(QStringLiteral("Default view (newest date)"), [&] { setPeriod(newestBK); });
    setPeriod(newestBK.addDays(-29));
    bk->peMetkaChange();
    const long rss30BK = bench::rssKb(bench::Heap::Trimmed);
    timeView(QStringLiteral("30-day view"), [&] { setPeriod(newestBK.addDays(-29)); });
    timeView(QStringLiteral("Keyword over 30 days"), [&] { bk->w1->setText(QStringLiteral("балкон")); });
    // The switch within the 30-day view, on an agency's number with many ads.
    QString agency;
    // Clears the keyword and queries again, so that the list shows the plain 30-day view before a
    // row is looked for in it.
    bk->w1->clear();
    setPeriod(newestBK.addDays(-29));
    bk->peMetkaChange();
    {
        QSqlQuery q(dm1->inData);
        // Takes an agency's ad from the newest day, latest first. Agencies have about 33 ads a
        // number, so the switch gets a number with matches, and a row this new lies near the top
        // of a list in date order.
        Exec(q, QStringLiteral("select first 1 id, tel1 from INET_BK where dateinp>=? and tel1 starting with '067' "
                               "order by dateinp desc"),
             {QDateTime(newestBK, QTime(0, 0))});
        if (q.next()) {
            bk->dxDBGridInetBK->locate(QStringLiteral("ID"), q.value(0));
            agency = q.value(1).toString();
        }
    }
    // set is empty because the period and the current row are already in place. Before a timed run
    // the switch is turned off if it is on, so that each run measures turning it on; the very
    // first run finds it off.
    timeView(QStringLiteral("Same-phone switch, 30 days"), [] {}, [&] { bk->RxSwitch1On(); },
             [&] {
                 if (bk->RxSwitch1->isChecked())
                     bk->RxSwitch1Off();
             });
    std::printf("No-commission window open with the default view: %.1f ms\n", openBKMs);
    std::printf("Memory with its 30-day view open: %.0f MB (process), %.0f MB above the process before it\n",
                rss30BK / 1024.0, (rss30BK - rssBeforeBK) / 1024.0);
    const int bkFigures = int(figures.size());
    delete bk;
    bk = nullptr;

    // The daily-rent and demand browsers: the default view, 30 days with a
    // keyword, and the same-phone switch within it.
    struct More {
        QString name;
        long rss30 = 0;
        int from = 0, to = 0;
    };
    QList<More> more;
    // Runs the same three cases on either browser. table goes into the SQL text, as a table name
    // cannot be a bound value. The switch case must stay the last one, because the report takes
    // the figure just before m.to as the switch.
    auto timeBrowser = [&](TAdBrowser *browser, const QString &name, const QString &table, bool keywordsNeedMode,
                           QRadioButton *andMode) {
        More m;
        m.name = name;
        m.from = int(figures.size());
        b = browser;
        browser->show();
        const QDate to = browser->dInet2->date();
        auto setFrom = [&](const QDate &from) {
            const QSignalBlocker b1(browser->dInet1), b2(browser->dInet2);
            browser->dInet1->setDate(from);
            browser->dInet2->setDate(to);
        };
        // The window's own starting date is read before anything changes it, because the two
        // browsers open on periods of different length: one day for daily rent, 30 for demand.
        const QDate from0 = browser->dInet1->date();
        timeView(QStringLiteral("Default view"), [&] { setFrom(from0); });
        // Done once, outside the timing, and not undone: the button stays checked for the cases
        // after it. Only the daily-rent browser passes one.
        if (keywordsNeedMode && andMode)
            andMode->setChecked(true);
        timeView(QStringLiteral("30 days with a keyword"), [&] {
            setFrom(to.addDays(-29));
            browser->w1->setText(QStringLiteral("балкон"));
        });
        // The reading of the keyword case just timed, the highest over its runs. It is zero when
        // --only left that case out, but then no report is written.
        m.rss30 = figures.last().rssKb;
        // Takes the keyword away and runs the 30-day view again, so the switch starts from the
        // full period. The dates are set anew because the keyword case, if left out, has not set
        // them.
        browser->w1->clear();
        setFrom(to.addDays(-29));
        browser->peMetkaChange();
        QString number;
        {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("select first 1 id, tel1 from %1 where dateinp>=? order by dateinp desc").arg(table),
                 {QDateTime(to, QTime(0, 0))});
            if (q.next()) {
                browser->Grid->locate(QStringLiteral("ID"), q.value(0));
                number = q.value(1).toString();
            }
        }
        timeView(QStringLiteral("Same-phone switch, 30 days"), [] {}, [&] { browser->RxSwitch1On(); },
                 [&] {
                     if (browser->RxSwitch1->isChecked())
                         browser->RxSwitch1Off();
                 });
        m.to = int(figures.size());
        more << m;
    };
    {
        auto *sutki = new TfInfoAnalizSutki;
        timeBrowser(sutki, QStringLiteral("Daily-rent browser"), QStringLiteral("INET_SUTKI"), true, sutki->rb1);
        delete sutki;
        auto *spros = new TfInfoAnalizSpros;
        timeBrowser(spros, QStringLiteral("Demand browser"), QStringLiteral("SPROS"), false, nullptr);
        delete spros;
    }

    // RESULTS.md, when every case was timed
    const char *const kHeader = "| Case | Rows | Browser, ms | Count + first block, ms | Ratio | Process, MB | Load |\n"
                                "|---|---:|---:|---:|---:|---:|---:|\n";
    // Made before the file is opened, because opening it with Truncate empties it. Declared ahead
    // of out, it is also destroyed after it, when the new report has been closed.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    // open() stands last on purpose: with --only or another number of rounds the condition fails
    // before it, and the existing report is not truncated.
    if (g_only.isEmpty() && g_rounds == kRuns && out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Advertisement browsers: query times\n\n## Private-ads browser\n\n";
        s << "Produced by `bench_adbrowser` (bench/adbrowser/) on " << QDate::currentDate().toString(Qt::ISODate)
          << ". Database: " << kAds << " advertisements over " << kDays << " days, " << kIntermediaries
          << " intermediaries' numbers, " << kPortfolioEntries << " portfolio entries (Firebird 3, embedded).\n\n";
        s << "\"Browser\" is the window's own query (`peMetkaChange`) until its first rows are shown with the "
             "count in the caption: the statement of the search panel with the intermediaries' clause and the "
             "portfolio count, the first block of " << kGridBlockRows << " rows read into the grid's model (the "
             "rest is read as the grid scrolls), the count statement and the grid's reset. \"Count + first "
             "block\" is the window's count statement run bare plus `select first " << kGridBlockRows
          << " *` over the window's own statement, both through Qt's SQL driver (QSqlQuery, forward only, every "
             "value read): the same work as the window's, done bare, and \"Ratio\" the window's time over it. "
             "Median of " << kRuns
          << " paired rounds, after one untimed run of each side so that both start from the same warm cache, the "
             "side that goes first alternating from round to round; \"Load\" is the machine's load average over "
             "the last minute when the figure was taken (8 cores).\n\n";
        s << kHeader;
        // Writes one table row for each figure in the half-open range and also passes its ratio to
        // bench::summary, with 2 as the goal. browserName goes only into the summary, where cases
        // of the same name from different browsers must be told apart.
        auto table = [&](int from, int to, const QString &browserName) {
        for (int i = from; i < to; ++i) {
            const Figure &f = figures.at(i);
            const double ref = f.countMs + f.firstMs;
            bench::summary(QStringLiteral("adbrowser"), browserName + QStringLiteral(": ") + f.name
                               + QStringLiteral(", to the bare count + first block"),
                           QString::number(f.browserMs / ref, 'f', 2), QStringLiteral("2"), f.load);
            s << "| " << f.name << " | " << f.rows << " | " << QString::number(f.browserMs, 'f', 1) << " | "
              << QString::number(ref, 'f', 1) << " | " << QString::number(f.browserMs / ref, 'f', 2) << " | ";
            s << QString::number(f.rssKb / 1024.0, 'f', 0) << " | " << QString::number(f.load, 'f', 1) << " |\n";
        }
        };
        table(0, privateFigures, QStringLiteral("private ads"));
        // The goals are fixed text and nothing here compares the figures with them. A changed goal
        // also has to be changed in the "2" passed to bench::summary.
        s << "\nGoals: every view at most 2 times its count plus first block read bare; the process under 300 MB "
             "with the year view open, under 150 MB with the 30-day view open.\n\n";
        s << "Window opened with the default view (set-up, lists, the query): " << QString::number(openMs, 'f', 1)
          << " ms.\n\n";
        s << "Memory of the process with the 30-day view open: " << QString::number(rss30 / 1024.0, 'f', 0)
          << " MB (" << QString::number((rss30 - rssDefault) / 1024.0, 'f', 0)
          << " MB above the window with the default view); with the year view open: "
          << QString::number(rssYear / 1024.0, 'f', 0) << " MB.\n\n";
        // Written by hand: no plan is asked from the database. When an index or a browser's
        // statement changes, this paragraph has to be brought up to date with it.
        s << "Plans (indexes of db/02_listings.sql): the period walks INET_DATEINP in date order; the telephone "
             "search uses INET_TEL1 and INET_TEL2; the intermediaries' clause PK_POSREDNIK; the portfolio count "
             "MSG_PORTFEL_IDMSG. No index had to be added for these paths. The telephone search writes its \"ID>0\" "
             "as \"ID+0>0\", so that the primary key is not walked as a third index.\n\n";
        s << "The grid's model reads through the Firebird client library (platform/ibreader) a block at a time, "
             "from a cursor kept open in a read-only transaction of its own, so that a view holds the rows shown "
             "so far, not every row of its period.\n";
        s << "\n## No-commission browser\n\n";
        s << "The same database with " << kAdsBK << " no-commission advertisements (INET_BK) over the same year, a "
             "third of their numbers shared with the private ads. The same columns as above; the same-phone switch "
             "is timed from the 30-day view (turned on each run; turning it off again is not timed) beside the count "
             "and first block of the statement it runs (the period's rows that carry the number in any of their "
             "four phone columns).\n\n";
        s << kHeader;
        table(privateFigures, bkFigures, QStringLiteral("no commission"));
        s << "\nGoals: every ratio at most 2; the process under 300 MB with the 30-day view open.\n\n";
        s << "Window opened with the default view: " << QString::number(openBKMs, 'f', 1) << " ms. Memory of the "
             "process with the 30-day view open: " << QString::number(rss30BK / 1024.0, 'f', 0) << " MB.\n";
        for (const More &m : more) {
            s << "\n## " << m.name << "\n\n";
            // The row count is spelled out here, not taken from kAdsSutki and kAdsSpros, so
            // changing those means changing this sentence.
            s << "1,000,000 rows over the same year. The default view is the newest day (daily rent) or the last 30 "
                 "days (demand); the keyword view adds \"балкон\" to 30 days; the switch is timed as above.\n\n";
            s << kHeader;
            table(m.from, m.to, m.name);
            s << "\nMemory of the process with the 30-day view open: " << QString::number(m.rss30 / 1024.0, 'f', 0)
              << " MB.\n";
            // The switch starts from the list as the search for its row left it.
            const Figure &sw = figures.at(m.to - 1);
            s << "\nWhen the switch went on, the list held " << sw.heldRows << " rows of the 30-day view (the "
                 "benchmark finds the newest advertisement's row by reading on until it is there). The window lets "
                 "go of them, which the bare side does not: a list of more than 20,000 values is freed by a "
                 "worker thread beside the new statement.\n";
        }
    }
    // Comes after the last browser is deleted, as they query through dm1, and while QApplication
    // still exists, which Qt's SQL drivers need in order to close properly.
    delete dm1;
    dm1 = nullptr;
    return 0;
}
