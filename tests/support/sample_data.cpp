/*
 * Makes believable property advertisements in Russian from a seeded random generator and serves
 * them through a FakeService as a demonstration service. MakeOffer and DemandText invent a record,
 * FeedLine joins its columns with "##", and FeedText or DemoState gathers the lines into feeds
 * that end with a marker line. InstallDemoService registers handlers that share one DemoState: a
 * feed page gives the records not yet acknowledged, and the receipt pages move that mark forward.
 * The generator is passed by reference through the helpers, so adding, removing or moving one draw
 * changes what follows for the same seed.
 */
#include "support/sample_data.h"

#include "app/phonemask.h"
#include "platform/cp1251.h"
#include "support/fake_service.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QList>
#include <QStringEncoder>
#include <iterator>
#include <memory>

namespace sample {

namespace {

// These names have no leading "~", which is how MakeOffer tells a town district from a suburb. The
// static list is built on the first call and returned by reference, so picking from it copies a
// single string only.
const QStringList &DistrictsInTown()
{
    static const QStringList list = {
        QStringLiteral("Голосеевский"), QStringLiteral("Дарницкий"),   QStringLiteral("Деснянский"),
        QStringLiteral("Днепровский"),  QStringLiteral("Оболонский"),  QStringLiteral("Печерский"),
        QStringLiteral("Подольский"),   QStringLiteral("Святошинский"), QStringLiteral("Соломенский"),
        QStringLiteral("Шевченковский"),
    };
    return list;
}

// Each name starts with "~", the mark of a place outside the town. The mark stays in the district
// column and in Districts(), while the texts cut it with mid(1), so an entry without it would lose
// its first letter there.
const QStringList &Suburbs()
{
    static const QStringList list = {
        QStringLiteral("~Бровары"), QStringLiteral("~Ирпень"),    QStringLiteral("~Буча"),
        QStringLiteral("~Вишневое"), QStringLiteral("~Борисполь"), QStringLiteral("~Гатное"),
    };
    return list;
}

// The kind of street is part of the name, because the texts and the street column take the entry
// as it is.
const QStringList &StreetList()
{
    static const QStringList list = {
        QStringLiteral("ул. Крещатик"),           QStringLiteral("бул. Леси Украинки"),
        QStringLiteral("ул. Большая Васильковская"), QStringLiteral("пр. Победы"),
        QStringLiteral("ул. Саксаганского"),      QStringLiteral("ул. Антоновича"),
        QStringLiteral("пр. Бажана"),             QStringLiteral("ул. Драгомирова"),
        QStringLiteral("Оболонская набережная"),  QStringLiteral("пр. Оболонский"),
        QStringLiteral("ул. Героев Днепра"),      QStringLiteral("ул. Ревуцкого"),
        QStringLiteral("ул. Григоренко"),         QStringLiteral("пр. Отрадный"),
        QStringLiteral("бул. Кольцова"),          QStringLiteral("ул. Якуба Коласа"),
        QStringLiteral("ул. Тимошенко"),          QStringLiteral("ул. Малиновского"),
        QStringLiteral("пр. Маяковского"),        QStringLiteral("ул. Закревского"),
        QStringLiteral("ул. Лаврская"),           QStringLiteral("ул. Старонаводницкая"),
        QStringLiteral("ул. Институтская"),       QStringLiteral("ул. Хорива"),
        QStringLiteral("ул. Межигорская"),        QStringLiteral("ул. Глубочицкая"),
        QStringLiteral("ул. Дегтяревская"),       QStringLiteral("пр. Науки"),
        QStringLiteral("ул. Васильковская"),      QStringLiteral("ул. Ломоносова"),
        QStringLiteral("ул. Стеценко"),           QStringLiteral("ул. Жилянская"),
        QStringLiteral("ул. Кудряшова"),          QStringLiteral("ул. Полевая"),
        QStringLiteral("ул. Милютенко"),          QStringLiteral("ул. Урловская"),
    };
    return list;
}

// A station has no column of its own in a record. It shows up in texts only, and the same list is
// served as the metro list.
const QStringList &Metro()
{
    static const QStringList list = {
        QStringLiteral("Академгородок"),   QStringLiteral("Житомирская"),      QStringLiteral("Святошин"),
        QStringLiteral("Нивки"),           QStringLiteral("Берестейская"),     QStringLiteral("Шулявская"),
        QStringLiteral("Политехнический институт"), QStringLiteral("Вокзальная"), QStringLiteral("Университет"),
        QStringLiteral("Театральная"),     QStringLiteral("Крещатик"),         QStringLiteral("Арсенальная"),
        QStringLiteral("Днепр"),           QStringLiteral("Гидропарк"),        QStringLiteral("Левобережная"),
        QStringLiteral("Дарница"),         QStringLiteral("Черниговская"),     QStringLiteral("Лесная"),
        QStringLiteral("Героев Днепра"),   QStringLiteral("Минская"),          QStringLiteral("Оболонь"),
        QStringLiteral("Почайна"),         QStringLiteral("Тараса Шевченко"),  QStringLiteral("Контрактовая площадь"),
        QStringLiteral("Почтовая площадь"), QStringLiteral("Площадь Независимости"), QStringLiteral("Олимпийская"),
        QStringLiteral("Дворец Украина"),  QStringLiteral("Лыбедская"),        QStringLiteral("Демиевская"),
        QStringLiteral("Голосеевская"),    QStringLiteral("Васильковская"),    QStringLiteral("Выставочный центр"),
        QStringLiteral("Ипподром"),        QStringLiteral("Теремки"),          QStringLiteral("Сырец"),
        QStringLiteral("Дорогожичи"),      QStringLiteral("Лукьяновская"),     QStringLiteral("Золотые ворота"),
        QStringLiteral("Дворец спорта"),   QStringLiteral("Кловская"),         QStringLiteral("Печерская"),
        QStringLiteral("Дружбы народов"),  QStringLiteral("Выдубичи"),         QStringLiteral("Славутич"),
        QStringLiteral("Осокорки"),        QStringLiteral("Позняки"),          QStringLiteral("Харьковская"),
        QStringLiteral("Вырлица"),         QStringLiteral("Бориспольская"),    QStringLiteral("Красный хутор"),
    };
    return list;
}

// The names end in the reserved top-level domain "example", so a link made from them can't lead to
// a real site.
const QStringList &SiteList()
{
    static const QStringList list = {
        QStringLiteral("doska-kiev.example"),  QStringLiteral("kvartiry-ua.example"),
        QStringLiteral("nedvizhka.example"),   QStringLiteral("obyavleniya-ua.example"),
        QStringLiteral("dom-i-dacha.example"),
    };
    return list;
}

// Bare names without quotes: MakeOffer puts the quotes around them as HTML entities.
const QStringList &Complexes()
{
    static const QStringList list = {
        QStringLiteral("Зелёный квартал"), QStringLiteral("Днепровская ривьера"),
        QStringLiteral("Солнечный город"), QStringLiteral("Парковые озёра"), QStringLiteral("Липовая роща"),
    };
    return list;
}

// Unlike the complexes, these carry their own plain quotes, so the generated texts hold quotes in
// both forms.
const QStringList &Cooperatives()
{
    static const QStringList list = {
        QStringLiteral("СТ \"Дружба\""), QStringLiteral("СТ \"Рассвет\""), QStringLiteral("СТ \"Энергетик\""),
        QStringLiteral("СТ \"Ромашка\""),
    };
    return list;
}

// Phrases have no final full stop, since Extras() joins them with ". " and the caller closes the
// sentence. They are picked independently, so two that contradict each other can meet in one text.
const QStringList &FlatExtras()
{
    static const QStringList list = {
        QStringLiteral("Евроремонт"),        QStringLiteral("Косметический ремонт"),
        QStringLiteral("Требует ремонта"),   QStringLiteral("Пластиковые окна"),
        QStringLiteral("Новая сантехника"),  QStringLiteral("Встроенная кухня"),
        QStringLiteral("Балкон застеклён"),  QStringLiteral("Раздельный санузел"),
        QStringLiteral("Совмещённый санузел"), QStringLiteral("Рядом школа и детский сад"),
        QStringLiteral("Тихий зелёный двор"), QStringLiteral("Автономное отопление"),
        QStringLiteral("Подходит под ипотеку"), QStringLiteral("Один собственник"),
        QStringLiteral("Документы готовы"),  QStringLiteral("Небольшой торг"),
        QStringLiteral("Без посредников"),   QStringLiteral("Окна во двор"),
        QStringLiteral("Бронированная дверь"), QStringLiteral("Парковка во дворе"),
    };
    return list;
}

// Used in place of FlatExtras() for rented flats and rooms. It must hold clearly more phrases than
// the four a text may ask for, or Extras() runs out of tries and returns fewer.
const QStringList &RentExtras()
{
    static const QStringList list = {
        QStringLiteral("Вся мебель и техника"), QStringLiteral("Можно с детьми"),
        QStringLiteral("Без животных"),         QStringLiteral("Интернет, кабельное ТВ"),
        QStringLiteral("Залог за последний месяц"), QStringLiteral("Хозяева рядом не живут"),
        QStringLiteral("Чисто и уютно"),        QStringLiteral("Стиральная машина, бойлер"),
        QStringLiteral("Кондиционер"),          QStringLiteral("Свободна сразу"),
    };
    return list;
}

// Each code has two digits, which keeps a mobile number at ten digits. PhoneDigits() draws an
// index below a literal 12, so that bound has to change together with the length of this table.
const char *const kOperators[] = {"50", "63", "66", "67", "68", "73", "93", "95", "96", "97", "98", "99"};

// Takes one draw for an index from 0 to size - 1. The list must not be empty, because at() needs a
// valid index.
QString Pick(QRandomGenerator &rng, const QStringList &list)
{
    return list.at(int(rng.bounded(quint32(list.size()))));
}

// The + 1 makes hi reachable: for 1..3 it draws 0, 1 or 2 and adds 1. lo must not be above hi, or
// the difference turns into a huge unsigned bound.
int Between(QRandomGenerator &rng, int lo, int hi)   // lo..hi inclusive
{
    return lo + int(rng.bounded(quint32(hi - lo + 1)));
}

// The draw is 0..99, so 0 percent never holds and 100 percent always does. One number is used up
// whatever the result.
bool Chance(QRandomGenerator &rng, int percent)
{
    return int(rng.bounded(100u)) < percent;
}

// Picks an item by weight.
QString Weighted(QRandomGenerator &rng, const QList<QPair<QString, int>> &items)
{
    // The weights are summed on each call, so a table need not add up to 100.
    int total = 0;
    for (const auto &i : items)
        total += i.second;
    int r = int(rng.bounded(quint32(total)));
    // Walks the items and takes each weight off r until r falls inside one. With the sale weights
    // 50, 8, 5 and r = 60: 60 is not below 50, leaving 10; 10 is not below 8, leaving 2; 2 is
    // below 5, so the third item is taken.
    for (const auto &i : items) {
        if (r < i.second)
            return i.first;
        r -= i.second;
    }
    // With positive weights r is always below the total, so the loop has returned before this. The
    // line gives the function a result on each path and needs a list that is not empty.
    return items.last().first;
}

QString Money(qint64 value)
{
    QString digits = QString::number(value);
    // Works from the right end, so a blank put in does not shift the places still to come: 1234567
    // becomes "1234 567", then "1 234 567". The test i > 0 keeps a blank from going in front of a
    // three-digit number. The value should not be negative, as a minus sign would be counted as a
    // digit.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(' '));
    return digits;
}

qint64 RoundTo(qint64 value, qint64 step)
{
    // Adding half a step before the whole division rounds to the nearest multiple: 1234 by 100
    // gives 1284 / 100 = 12, so 1200. The result is at least one step, so a small price never
    // becomes 0: 20 by 50 would give 0 and is raised to 50.
    return qMax(step, (value + step / 2) / step * step);
}

QString PhoneDigits(QRandomGenerator &rng)
{
    // About one number in eight is a town line, three digits of area code and seven more. The
    // range starts at 2000000, so the second part always has seven digits.
    if (Chance(rng, 12))
        return QStringLiteral("044") + QString::number(Between(rng, 2000000, 5999999));
    // A mobile number is "0", a two-digit code and seven digits, ten in all like the town line.
    return QStringLiteral("0") + QLatin1String(kOperators[rng.bounded(12u)])
           + QString::number(Between(rng, 1000000, 9999999));
}

// The four telephone slots, masked. Mostly one or two numbers in front; now
// and then with gaps, as sites give them.
QStringList Phones(QRandomGenerator &rng)
{
    // Starts with four empty strings, so that FeedLine always writes four telephone columns,
    // whatever is filled in below. No branch fills the last one.
    QStringList tel(4);
    // One draw decides the pattern: 65 percent one number, 23 two, 4 three, 5 a first and a third
    // with a gap between them, and 3 a second without a first.
    const int r = int(rng.bounded(100u));
    if (r < 65) {
        tel[0] = PhoneDigits(rng);
    } else if (r < 88) {
        tel[0] = PhoneDigits(rng);
        tel[1] = PhoneDigits(rng);
    } else if (r < 92) {
        tel[0] = PhoneDigits(rng);
        tel[1] = PhoneDigits(rng);
        tel[2] = PhoneDigits(rng);
    } else if (r < 97) {
        // The empty second slot is intended: whoever reads the record must not stop at the first
        // empty telephone.
        tel[0] = PhoneDigits(rng);   // A, -, B
        tel[2] = PhoneDigits(rng);
    } else {
        // Here even the first slot is empty, so the first column alone does not tell whether a
        // record has a telephone.
        tel[1] = PhoneDigits(rng);   // -, A
    }
    // Masks the strings in place through the reference, the empty ones included, so the list keeps
    // its four entries.
    for (QString &t : tel)
        t = phonemask::mask(t);
    return tel;
}

QString Link(QRandomGenerator &rng, const QString &section)
{
    // The eight-digit number is drawn at random and has nothing to do with the record's id, so the
    // link can't be used to find the record.
    return QStringLiteral("https://") + Pick(rng, SiteList()) + QLatin1Char('/') + section + QLatin1Char('/')
           + QString::number(Between(rng, 10000000, 99999999)) + QStringLiteral(".html");
}

QString Extras(QRandomGenerator &rng, const QStringList &pool, int n)
{
    QStringList chosen;
    // The count of tries keeps the loop finite when the pool has fewer than n different phrases. A
    // repeated phrase uses up a try, so after 20 the text may hold fewer than n.
    for (int guard = 0; chosen.size() < n && guard < 20; ++guard) {
        const QString e = Pick(rng, pool);
        if (!chosen.contains(e))
            chosen.append(e);
    }
    // There is no full stop after the last phrase; callers add it or go on with another sentence.
    return chosen.join(QStringLiteral(". "));
}

QString RoomsWord(int rooms)
{
    return QString::number(rooms) + QStringLiteral("-комн.");
}

// One offer of a property: the columns and a text that says the same.
struct Offer {
    // At most one of the two is 1: ar for a rent, pr for a sale. Both stay 0 for exchange and
    // daily rent.
    int ar = 0, pr = 0;
    // komnat begins as "0", not empty, and keeps it for kinds without rooms such as land, garages
    // and offices. The other strings stay empty when a kind has no such value, and FeedLine still
    // writes a column for them.
    QString pl, rayon, komnat = QStringLiteral("0"), ulica, valuta, s, such;
    // Stays 0 for an exchange, whose text names no price.
    qint64 cena = 0;
    // The floor and the number of storeys. A house sets only e2, while land and garages leave both
    // at 0.
    int e1 = 0, e2 = 0;
    QString msg;
};

QString Area(QRandomGenerator &rng, int lo, int hi)
{
    const int whole = Between(rng, lo, hi);
    if (Chance(rng, 30))
        return QString::number(whole) + QLatin1Char('.') + QString::number(Between(rng, 1, 9));
    return QString::number(whole);
}

void Floors(QRandomGenerator &rng, Offer &o)
{
    // Repeated entries act as weights: 9 storeys stand three times among the eleven, so they come
    // up in 3 of 11 draws.
    static const int storeys[] = {5, 5, 9, 9, 9, 10, 12, 16, 16, 22, 25};
    o.e2 = storeys[rng.bounded(quint32(std::size(storeys)))];
    // The storeys must be drawn before the floor, since they are its upper limit. This keeps the
    // floor within 1..e2.
    o.e1 = Between(rng, 1, o.e2);
}

// Kind: 0 sale, 1 rent, 2 exchange and the like, 3 daily rent.
Offer MakeOffer(QRandomGenerator &rng, int kind)
{
    // The columns are filled first and the text is put together from them, so the two agree. The
    // special kinds 2 and 3 return early; sale and rent go on to the weighted choice of a property
    // type.
    Offer o;
    o.ar = kind == 1 ? 1 : 0;
    o.pr = kind == 0 ? 1 : 0;
    // Street and district are drawn for each kind. Some branches replace the district with a
    // suburb later, and the street column stays filled even where the text doesn't name the
    // street, as for land.
    o.ulica = Pick(rng, StreetList());
    o.rayon = Pick(rng, DistrictsInTown());

    // An exchange offers one room more than it asks for: with rooms = 2 it gives a three-room flat
    // of 75..100 whole square metres for a two-room one. The price stays 0 though a currency is
    // set.
    if (kind == 2) {
        const int rooms = Between(rng, 1, 3);
        o.pl = QStringLiteral("кв");
        o.komnat = QString::number(rooms + 1);
        o.s = Area(rng, 45 + rooms * 15, 60 + rooms * 20);
        Floors(rng, o);
        o.valuta = QStringLiteral("дол");
        o.msg = QStringLiteral("Меняю ") + RoomsWord(rooms + 1) + QStringLiteral(" квартиру, ") + o.ulica
                + QStringLiteral(", на ") + RoomsWord(rooms) + QStringLiteral(" в этом же районе с доплатой. ")
                + Extras(rng, FlatExtras(), 2) + QLatin1Char('.');
        return o;
    }

    if (kind == 3) {
        o.pl = Chance(rng, 90) ? QStringLiteral("кв") : QStringLiteral("дом");
        // Drawn ahead of the split into house and flat, though only the flat's text names it.
        // Moving it into the flat's part would change the numbers that a house draws after it.
        const QString metro = Pick(rng, Metro());
        if (o.pl == QStringLiteral("дом")) {
            // The town district drawn above gives way to a suburb, which is why mid(1) in the text
            // below can cut the "~" without a test.
            o.rayon = Pick(rng, Suburbs());
            o.komnat = QString::number(Between(rng, 2, 5));
            o.s = Area(rng, 70, 180);
            o.cena = RoundTo(Between(rng, 2500, 6000), 100);
            o.valuta = QStringLiteral("грн");
            o.msg = QStringLiteral("Посуточно дом у леса, ") + o.rayon.mid(1) + QStringLiteral(", до ")
                    + QString::number(Between(rng, 6, 12)) + QStringLiteral(" гостей, мангал, сауна. ")
                    + Money(o.cena) + QStringLiteral(" грн/сутки.");
            return o;
        }
        const int rooms = Between(rng, 1, 3);
        o.komnat = QString::number(rooms);
        // The range grows with the rooms: one room gives 37..53 whole square metres, three give
        // 61..89.
        o.s = Area(rng, 25 + rooms * 12, 35 + rooms * 18);
        Floors(rng, o);
        // A base for the flat plus an amount per room: with two rooms 600..1200 and 2 *
        // (200..500), so 1000..2200 hryvnias a day, in steps of 50.
        o.cena = RoundTo(Between(rng, 600, 1200) + rooms * Between(rng, 200, 500), 50);
        o.valuta = QStringLiteral("грн");
        o.msg = QStringLiteral("Посуточно ") + RoomsWord(rooms) + QStringLiteral(" квартира, ") + o.ulica
                + QStringLiteral(", м. ") + metro + QStringLiteral(". Wi-Fi, чистое бельё, полотенца, бойлер. ")
                + (Chance(rng, 40) ? QStringLiteral("Отчётные документы. ") : QString())
                + Money(o.cena) + QStringLiteral(" грн/сутки.");
        return o;
    }

    // Both tables happen to add up to 100, so a weight reads as a percentage. A type added here
    // needs a branch of its own below, or it falls into the last one and is described as general
    // premises.
    static const QList<QPair<QString, int>> saleTypes = {
        {QStringLiteral("кв"), 50},  {QStringLiteral("к"), 8},    {QStringLiteral("гост"), 5},
        {QStringLiteral("дом"), 10}, {QStringLiteral("ч/д"), 4},  {QStringLiteral("уч"), 8},
        {QStringLiteral("дача"), 5}, {QStringLiteral("гар"), 4},  {QStringLiteral("оф"), 3},
        {QStringLiteral("пом"), 2},  {QStringLiteral("маг"), 1},
    };
    // Land, summer houses, parts of a house and shops are missing here, so they are only ever
    // sold; the warehouse is in this table alone and is only ever rented. Some branches below rely
    // on that and don't ask whether it is a sale.
    static const QList<QPair<QString, int>> rentTypes = {
        {QStringLiteral("кв"), 70}, {QStringLiteral("к"), 12},  {QStringLiteral("гост"), 6},
        {QStringLiteral("дом"), 4}, {QStringLiteral("оф"), 4},  {QStringLiteral("пом"), 2},
        {QStringLiteral("скл"), 1}, {QStringLiteral("гар"), 1},
    };
    const bool sale = kind == 0;
    // Only kinds 0 and 1 get this far, so a kind that is not a sale is a long-term rent.
    o.pl = Weighted(rng, sale ? saleTypes : rentTypes);
    const QString verb = sale ? QStringLiteral("Продам") : QStringLiteral("Сдам");
    const QString pl = o.pl;

    if (pl == QStringLiteral("кв")) {
        const int rooms = Between(rng, 1, 4);
        o.komnat = QString::number(rooms);
        // Two rooms give 18 + 28 = 46 up to 30 + 40 = 70 whole square metres. The ranges of
        // neighbouring room counts overlap, so the area alone does not tell the rooms.
        o.s = Area(rng, 18 + rooms * 14, 30 + rooms * 20);
        Floors(rng, o);
        // The kitchen appears in the text only; a record has no column for it.
        const int kitchen = Between(rng, 6, 16);
        QString extras = Extras(rng, sale ? FlatExtras() : RentExtras(), Between(rng, 2, 4));
        // The quotes are written as HTML entities, so the feed holds texts that need unescaping
        // before they are shown.
        if (Chance(rng, 10))
            extras += QStringLiteral(". Новострой, ЖК &quot;") + Pick(rng, Complexes()) + QStringLiteral("&quot;");
        if (Chance(rng, 25))
            extras += QStringLiteral(". Рядом метро ") + Pick(rng, Metro());
        if (sale) {
            const int perMetre = Between(rng, 900, 2600);
            // The price follows from the area as printed, decimals included: 54.3 m2 at 1000 a
            // metre is 54300, rounded to 54500.
            o.cena = RoundTo(qint64(o.s.toDouble() * perMetre), 500);
            o.valuta = QStringLiteral("дол");
            // A few sales are priced in hryvnias, at 41 to the dollar: 54500 becomes 2234500 and
            // is rounded to 2230000. The currency changes with the amount, so a price means
            // nothing without its currency column.
            if (Chance(rng, 6)) {
                o.cena = RoundTo(o.cena * 41, 10000);
                o.valuta = QStringLiteral("грн");
            }
        } else {
            // Three rooms give 6000 + 3 * (3000..6000), so 15000..24000 hryvnias a month.
            o.cena = RoundTo(6000 + rooms * Between(rng, 3000, 6000), 500);
            o.valuta = QStringLiteral("грн");
            if (Chance(rng, 8)) {
                // The whole division comes before the rounding: 15000 / 40 = 375, which rounds to
                // 400 dollars.
                o.cena = RoundTo(o.cena / 40, 50);
                o.valuta = QStringLiteral("дол");
            }
        }
        // Built last, once price and currency are final, so the text names the same figures as the
        // columns. The rent differs by the words for a long term and "/мес" after the price.
        o.msg = verb + QLatin1Char(' ') + RoomsWord(rooms) + QStringLiteral(" квартиру")
                + (sale ? QString() : QStringLiteral(" на длительный срок")) + QStringLiteral(", ") + o.ulica
                + QStringLiteral(" (") + o.rayon + QStringLiteral(" р-н), ") + QString::number(o.e1) + QLatin1Char('/')
                + QString::number(o.e2) + QStringLiteral(" эт., ") + o.s + QStringLiteral(" м2, кухня ")
                + QString::number(kitchen) + QStringLiteral(" м2. ") + extras + QStringLiteral(". Цена ")
                + Money(o.cena) + QLatin1Char(' ') + o.valuta + (sale ? QString() : QStringLiteral("/мес"))
                + QLatin1Char('.');
    } else if (pl == QStringLiteral("к") || pl == QStringLiteral("гост")) {
        // The room count is 1, the room on offer, though the text says that it lies in a flat of
        // two to four rooms.
        o.komnat = QStringLiteral("1");
        o.s = Area(rng, 11, 24);
        Floors(rng, o);
        // Only the chosen side of the condition draws a number, so sale and rent each take one
        // draw here.
        o.cena = sale ? RoundTo(Between(rng, 9000, 26000), 500) : RoundTo(Between(rng, 3000, 7000), 500);
        o.valuta = sale ? QStringLiteral("дол") : QStringLiteral("грн");
        const QString what = pl == QStringLiteral("к")
                                 ? QStringLiteral("комнату ") + o.s + QStringLiteral(" м2 в ")
                                       + QString::number(Between(rng, 2, 4)) + QStringLiteral("-комн. квартире")
                                 : QStringLiteral("гостинку ") + o.s + QStringLiteral(" м2, санузел и кухня свои");
        o.msg = verb + QLatin1Char(' ') + what + QStringLiteral(", ") + o.ulica + QStringLiteral(", ")
                + QString::number(o.e1) + QLatin1Char('/') + QString::number(o.e2) + QStringLiteral(" эт. ")
                + Extras(rng, sale ? FlatExtras() : RentExtras(), 2) + QStringLiteral(". ") + Money(o.cena)
                + QLatin1Char(' ') + o.valuta + QLatin1Char('.');
    } else if (pl == QStringLiteral("дом") || pl == QStringLiteral("ч/д") || pl == QStringLiteral("дача")) {
        // Six in ten stand in a suburb; the others keep the town district drawn at the start. The
        // district can therefore carry the "~" or not, and the text has to look.
        o.rayon = Chance(rng, 60) ? Pick(rng, Suburbs()) : o.rayon;
        o.komnat = QString::number(Between(rng, 2, 6));
        // A summer house is 20..60 m2, a house or a part of one 60..240.
        o.s = Area(rng, pl == QStringLiteral("дача") ? 20 : 60, pl == QStringLiteral("дача") ? 60 : 240);
        o.such = QString::number(Between(rng, 4, 25));
        // Only the storeys are set: a house has no floor of its own, so e1 stays 0 and readers
        // must not expect a floor whenever storeys are given.
        o.e2 = pl == QStringLiteral("дача") ? 1 : Between(rng, 1, 3);
        // These limits are for a sale. A rent has its own range on the next line.
        const qint64 lo = pl == QStringLiteral("дача") ? 6000 : 45000, hi = pl == QStringLiteral("дача") ? 30000 : 320000;
        o.cena = sale ? RoundTo(Between(rng, int(lo), int(hi)), 1000) : RoundTo(Between(rng, 12000, 45000), 1000);
        o.valuta = sale ? QStringLiteral("дол") : QStringLiteral("грн");
        // "~Буча" becomes "Буча", while "Печерский" becomes "Печерский р-н", as only a town
        // district is called a district.
        const QString place = o.rayon.startsWith(QLatin1Char('~')) ? o.rayon.mid(1) : o.rayon + QStringLiteral(" р-н");
        if (pl == QStringLiteral("дача"))
            o.msg = verb + QStringLiteral(" дачу в ") + Pick(rng, Cooperatives()) + QStringLiteral(" (") + place
                    + QStringLiteral("), домик ") + o.s + QStringLiteral(" м2, ") + o.such
                    + QStringLiteral(" соток, скважина, плодовые деревья. ") + Money(o.cena) + QLatin1Char(' ')
                    + o.valuta + QLatin1Char('.');
        else
            o.msg = verb + (pl == QStringLiteral("дом") ? QStringLiteral(" дом ") : QStringLiteral(" часть дома "))
                    + o.s + QStringLiteral(" м2 на участке ") + o.such + QStringLiteral(" соток, ") + place
                    + QStringLiteral(", ") + o.ulica + QStringLiteral(". ")
                    + (Chance(rng, 50) ? QStringLiteral("Газ, вода, канализация. ") : QStringLiteral("Свет, скважина. "))
                    + (pl == QStringLiteral("ч/д") ? QStringLiteral("Отдельный вход. ") : QString()) + Money(o.cena)
                    + QLatin1Char(' ') + o.valuta + QLatin1Char('.');
    } else if (pl == QStringLiteral("уч")) {
        // Land always lies in a suburb, so the "~" can be cut below without a test. Area and rooms
        // are left at their defaults; the size is in such.
        o.rayon = Pick(rng, Suburbs());
        o.such = QString::number(Between(rng, 6, 30));
        // Sale prices without a test for rent, and a fixed currency in the text, hold because land
        // is in the sale table only. Adding it to the rent table would need a second price here.
        o.cena = RoundTo(Between(rng, 6000, 70000), 500);
        o.valuta = QStringLiteral("дол");
        o.msg = verb + QStringLiteral(" участок ") + o.such + QStringLiteral(" соток под застройку, ") + o.rayon.mid(1)
                + QStringLiteral(", свет и газ по границе, госакт. ") + Money(o.cena) + QStringLiteral(" дол.");
    } else if (pl == QStringLiteral("гар")) {
        // A garage has an area but no rooms and no floors. The text gives the price without "/мес"
        // for a rent too, unlike flats and offices.
        o.s = Area(rng, 18, 30);
        o.cena = sale ? RoundTo(Between(rng, 4000, 16000), 500) : RoundTo(Between(rng, 1500, 3500), 100);
        o.valuta = sale ? QStringLiteral("дол") : QStringLiteral("грн");
        o.msg = verb + QStringLiteral(" гараж в кооперативе, ") + o.ulica + QStringLiteral(", ") + o.s
                + QStringLiteral(" м2, смотровая яма, свет. ") + Money(o.cena) + QLatin1Char(' ') + o.valuta
                + QLatin1Char('.');
    } else {   // оф, пом, маг, скл
        // The last branch takes offices, premises, shops and warehouses, and any type that has no
        // branch above. Only a warehouse gets the large areas, 150..900 instead of 30..250.
        o.s = Area(rng, pl == QStringLiteral("скл") ? 150 : 30, pl == QStringLiteral("скл") ? 900 : 250);
        // Uses its own range of one to nine storeys and not Floors(), whose buildings have at
        // least five. The storeys again come first, as the limit for the floor.
        o.e2 = Between(rng, 1, 9);
        o.e1 = Between(rng, 1, o.e2);
        // A price per metre times the area: 100 m2 rented at 300 a metre is 30000 hryvnias a
        // month.
        o.cena = sale ? RoundTo(qint64(o.s.toDouble() * Between(rng, 800, 2200)), 1000)
                      : RoundTo(qint64(o.s.toDouble() * Between(rng, 200, 600)), 500);
        o.valuta = sale ? QStringLiteral("дол") : QStringLiteral("грн");
        // The last choice is also the name given to a type that none of the tests knows.
        const QString what = pl == QStringLiteral("оф")    ? QStringLiteral(" офис ")
                             : pl == QStringLiteral("маг") ? QStringLiteral(" действующий магазин ")
                             : pl == QStringLiteral("скл") ? QStringLiteral(" склад ")
                                                          : QStringLiteral(" помещение ");
        o.msg = verb + what + o.s + QStringLiteral(" м2, ") + o.ulica + QStringLiteral(", ")
                + (pl == QStringLiteral("скл") ? QStringLiteral("рампа, охрана, подъезд для фур. ")
                                              : QStringLiteral("отдельный вход, первая линия, ремонт. "))
                + Money(o.cena) + QLatin1Char(' ') + o.valuta + (sale ? QString() : QStringLiteral("/мес"))
                + QLatin1Char('.');
    }
    return o;
}

QString DemandText(QRandomGenerator &rng, int &ar, int &pr, QString &pl)
{
    // One draw picks the wish: 35 percent buy a flat, 35 rent a flat, 10 rent a room, 10 buy a
    // house, 5 a garage and 5 land. The text is returned, while ar, pr and pl come back through
    // the references.
    const int r = int(rng.bounded(100u));
    // Drawn before the choice, so it takes a number from the generator even for the wishes that
    // name no rooms.
    const int rooms = Between(rng, 1, 3);
    // Both are cleared first, so whatever the caller passed in, exactly one of them is 1 on
    // return: ar for those who want to rent, pr for those who want to buy.
    ar = 0;
    pr = 0;
    if (r < 35) {
        pr = 1;
        pl = QStringLiteral("кв");
        return QStringLiteral("Куплю ") + RoomsWord(rooms) + QStringLiteral(" квартиру в районе ")
               + Pick(rng, DistrictsInTown()) + QStringLiteral(", рассмотрю варианты до ")
               + Money(RoundTo(Between(rng, 30000, 120000), 1000)) + QStringLiteral(" дол. Без посредников.");
    }
    if (r < 70) {
        ar = 1;
        pl = QStringLiteral("кв");
        return QStringLiteral("Сниму ") + RoomsWord(rooms)
               + QStringLiteral(" квартиру на длительный срок, семья из ") + QString::number(Between(rng, 2, 4))
               + QStringLiteral(" человек, порядок и своевременную оплату гарантируем. Бюджет до ")
               + Money(RoundTo(Between(rng, 8000, 22000), 500)) + QStringLiteral(" грн.");
    }
    if (r < 80) {
        ar = 1;
        pl = QStringLiteral("к");
        return QStringLiteral("Сниму комнату недорого, желательно рядом с метро ") + Pick(rng, Metro())
               + QStringLiteral(". Работаю, без вредных привычек.");
    }
    // The suburb's "~" is cut here too, as it belongs in the district column and not in a
    // sentence.
    if (r < 90) {
        pr = 1;
        pl = QStringLiteral("дом");
        return QStringLiteral("Куплю дом или часть дома в пригороде (") + Pick(rng, Suburbs()).mid(1)
               + QStringLiteral("), до ") + Money(RoundTo(Between(rng, 40000, 150000), 1000))
               + QStringLiteral(" дол. Рассмотрю варианты под ремонт.");
    }
    if (r < 95) {
        pr = 1;
        pl = QStringLiteral("гар");
        return QStringLiteral("Куплю гараж в районе ") + Pick(rng, StreetList()) + QStringLiteral(", недорого.");
    }
    // What is left, r from 95 to 99, needs no test, so each draw ends in a wish.
    pr = 1;
    pl = QStringLiteral("уч");
    return QStringLiteral("Куплю участок под застройку, ") + QString::number(Between(rng, 6, 12))
           + QStringLiteral(" соток, с коммуникациями.");
}

// Blanks and tabs as sites leave them; the download folds them.
QString Untidy(QRandomGenerator &rng, QString text)
{
    // The two changes are drawn independently, so a text can have both, one or none. The text is
    // taken by value: the caller's own string stays as it was. Only blanks and tabs are added, so
    // the "##" between columns is not disturbed.
    if (Chance(rng, 4))
        text.replace(QStringLiteral(", "), QStringLiteral(",  "));
    if (Chance(rng, 2))
        text.replace(QStringLiteral(". "), QStringLiteral(".\t"));
    return text;
}

QString Date(const QDate &d)
{
    // Day and month always have two digits, so the date column is ten characters wide.
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

int SlotCount(Feed feed)
{
    // These are the columns that FeedLine writes, and a column added there must be counted here.
    // Link and text, four telephones, date, the two flags, eight columns from district to land,
    // floor, storeys and id make 2 + 4 + 1 + 2 + 8 + 2 + 1 = 20; Inf1 has one flag more. Inf3 has
    // 2 + 4 + 1 + 2 + 1 + 1 = 11.
    switch (feed) {
    case Feed::Inf1: return 21;
    case Feed::Inf2: return 20;
    case Feed::Inf4: return 20;
    case Feed::Inf3: return 11;
    }
    // Reached only with a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new feed is not handled.
    return 0;
}

QString FeedPath(Feed feed)
{
    // InstallDemoService registers its handlers under the paths from here, so a path changed here
    // changes for the demonstration service too.
    switch (feed) {
    case Feed::Inf1: return QStringLiteral("/inet_info/inf_1.php");
    case Feed::Inf2: return QStringLiteral("/inet_info/inf_2.php");
    case Feed::Inf4: return QStringLiteral("/inet_info/inf_4.php");
    case Feed::Inf3: return QStringLiteral("/inet_info/inf_3.php");
    }
    return {};
}

QString FeedLine(Feed feed, qint64 id, const QDate &date, QRandomGenerator &rng)
{
    // The telephones are drawn before the text although they are written after it. The order of
    // draws, not of columns, decides what a seed gives.
    const QStringList tel = Phones(rng);
    QStringList f;
    f.reserve(SlotCount(feed));
    const QString recordId = QStringLiteral("id") + QString::number(id);

    // Demand records are shorter: the property type is followed by the id at once, with no
    // district, price or area.
    if (feed == Feed::Inf3) {
        int ar = 0, pr = 0;
        QString pl;
        // Must be a statement of its own before the columns are written, because it also sets ar,
        // pr and pl, which the next statement puts out.
        const QString msg = DemandText(rng, ar, pr, pl);
        // Streaming the list tel appends its four strings one by one, so each telephone gets its
        // own column, empty ones included.
        f << Untidy(rng, msg) << Link(rng, QStringLiteral("spros")) << tel << Date(date) << QString::number(ar)
          << QString::number(pr) << pl << recordId;
        return f.join(QStringLiteral("##"));
    }

    int kind;
    if (feed == Feed::Inf4) {
        kind = 3;
    } else {
        const int r = int(rng.bounded(100u));
        // Of Inf1, 58 percent are sales, 37 rents and 5 exchanges. Inf2 has no exchanges: its
        // draws from 95 up count as rents, which makes 42 percent.
        kind = r < 58 ? 0 : (r < 95 || feed == Feed::Inf2 ? 1 : 2);
    }
    Offer o = MakeOffer(rng, kind);
    QString msg = o.msg;
    // The words go in front of the finished text and take no draw, so they don't disturb the
    // sequence.
    if (feed == Feed::Inf2)
        msg = QStringLiteral("Без комиссии! ") + msg;
    // About one text in twelve is made much longer, which gives the readers of the feed some long
    // texts to cope with.
    if (Chance(rng, 8))
        msg += QStringLiteral(" Звоните в любое время, покажу в удобное для вас время. Возможен обмен на меньшую "
                              "площадь с доплатой, рассмотрю все предложения.");
    // The section of the link follows the kind of offer, so the link fits the text. Only sale and
    // rent are left to be told apart by o.pr.
    const QString section = kind == 3 ? QStringLiteral("posutochno")
                          : kind == 2 ? QStringLiteral("obmen")
                          : (o.pr ? QStringLiteral("prodazha") : QStringLiteral("arenda"));

    // The shift operators run from left to right, so the draws of Untidy() come before those of
    // Link(), and the result doesn't depend on the compiler here.
    f << Untidy(rng, msg) << Link(rng, section) << tel << Date(date);
    if (feed == Feed::Inf4)
        f << QStringLiteral("0") << QStringLiteral("0");
    else
        f << QString::number(o.ar) << QString::number(o.pr);
    // An empty value still takes its place: land of 8 sotkas, which has no area, gives
    // "дол####8##0##0". Leaving the empty column out would shift those after it.
    f << o.rayon << o.komnat << o.ulica << o.pl << QString::number(o.cena) << o.valuta << o.s << o.such
      << QString::number(o.e1) << QString::number(o.e2);
    // Only Inf1 has this flag, and it stands before the id so that the id is the last column in
    // each feed.
    if (feed == Feed::Inf1)
        f << (Chance(rng, 60) ? QStringLiteral("1") : QStringLiteral("0"));
    f << recordId;
    return f.join(QStringLiteral("##"));
}

QString FeedText(Feed feed, int count, quint32 seed, qint64 firstId, bool complete)
{
    // The generator lives for this call only, so the same arguments give the same records, apart
    // from the dates, which follow the day of the call.
    QRandomGenerator rng(seed);
    // Read once, so a text made around midnight doesn't count its dates from two different days.
    const QDate today = QDate::currentDate();
    QString out;
    // A rough 330 characters a record, only to save the string from growing again and again; a
    // longer text is still fine.
    out.reserve(qsizetype(count) * 330 + 16);
    // With ten records the days back are 5, 4, 3, 2, 1, 1, 0, 0, 0, 0: for the first, 9 * 9 * 7 /
    // 100 = 5. The squares are below count * count, so the result never reaches 7. The product is
    // taken in 64 bits, as the square of a large count would not fit an int.
    for (int i = 0; i < count; ++i) {
        // Oldest first, over the last week, most of them today and yesterday.
        const int back = count > 1 ? int(qint64(count - 1 - i) * qint64(count - 1 - i) * 7 / (qint64(count) * count)) : 0;
        out += FeedLine(feed, firstId + i, today.addDays(-back), rng);
        out += QLatin1String(kLineBreak);
    }
    // Without the marker the text looks like a part of a feed with more to come, as
    // DemoState::reply() sends it when a batch does not reach the end.
    if (complete) {
        out += kMarker;
        out += QLatin1String(kLineBreak);
    }
    return out;
}

QByteArray FeedBytes(Feed feed, int count, quint32 seed, qint64 firstId, bool complete)
{
    // Every character of the samples is one of the code page's, so the plain
    // encoder will do (and it is much faster on a large feed).
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
    // encode() returns an object that does the work only when it is turned into bytes, which the
    // return type forces here. Kept in an auto variable instead, it would outlive the temporary
    // text it refers to.
    return enc.encode(FeedText(feed, count, seed, firstId, complete));
}

QString Region()
{
    return QStringLiteral("Киевская область");
}

QString City()
{
    return QStringLiteral("Киев");
}

QStringList Districts()
{
    // The town districts come first, then the suburbs with their "~" still on, the same spellings
    // that the district column of the feeds uses.
    return DistrictsInTown() + Suburbs();
}

QStringList Streets()
{
    return StreetList();
}

QStringList MetroStations()
{
    return Metro();
}

QStringList Sites()
{
    return SiteList();
}

QString InfoLine()
{
    // The year is the current one, so the access described never lies in a past year, whenever the
    // demonstration runs. The part in braces is sent as it stands.
    return QStringLiteral("Доступ открыт до 31.12.") + QString::number(QDate::currentDate().year())
           + QStringLiteral(". Регион: {KI} ") + City() + QStringLiteral(". Спасибо, что работаете с нами!");
}

QString AdminMessage()
{
    return QStringLiteral("Уважаемые коллеги!\r\n"
                          "В эту субботу с 02:00 до 04:00 сервер будет недоступен: плановое обновление.\r\n"
                          "Список сайтов-источников пополнен, обновите фильтр по сайтам в окне объявлений.\r\n"
                          "Вопросы и пожелания присылайте через пункт меню \"Написать сообщение\".");
}

QByteArray AdminMessageBase64()
{
    // The text is turned into the code page first and into Base64 after, so a reader has to undo
    // the two in the opposite order.
    const QByteArray b64 = cp1251::encode(AdminMessage()).toBase64();
    QByteArray out;
    // Cuts the Base64 into lines of 76 characters, each ended by a line break, the last one too:
    // 100 characters give lines of 76 and 24. As 76 is a multiple of 4, no group of four is split
    // between lines.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// --- The demonstration service ------------------------------------------------------

namespace {

struct FeedState {
    // lines and ids run side by side: lines[i] is the record with the id ids[i]. Records are only
    // ever appended, with ids rising by one, and acknowledged is the highest id a receipt has
    // named. Delivered records stay in the lists.
    Feed feed;
    QStringList lines;
    QList<qint64> ids;
    qint64 nextId = 0;
    qint64 acknowledged = 0;
};

struct DemoState {
    // What the handlers share for the life of the fake service. One generator serves the four
    // feeds, so what one feed draws affects what the others get next.
    DemoOptions options;
    QRandomGenerator rng;
    FeedState feeds[4];
    int messageRequests = 0;
    qint64 logoBytes = 0;                                   // the last logo uploaded
    int mobileObjects = 0;                                  // records uploaded for the mobile application
    QString minusWords = QStringLiteral("гараж,киоск");    // the user's minus words

    // The value of the enumeration is the index, so the values must stay within 0..3 and a new
    // feed needs a larger array.
    FeedState &state(Feed f) { return feeds[int(f)]; }

    // Appends n records with the next ids, all dated today or spread backwards over the week with
    // the oldest first. The feed and nextId must be set before the first call, since the record is
    // made from them. With n = 0 the loop doesn't run, so the division by n * n is never done.
    void add(FeedState &s, int n, bool today)
    {
        const QDate now = QDate::currentDate();
        for (int i = 0; i < n; ++i) {
            // With n = 5 the records lie 4, 2, 1, 0 and 0 days back.
            const int back = today ? 0 : int(qint64(n - 1 - i) * (n - 1 - i) * 7 / (qint64(n) * n));
            s.lines.append(FeedLine(s.feed, s.nextId, now.addDays(-back), rng));
            // The id goes in beside the line before nextId moves on; the two lists must grow
            // together or reply() would send the wrong line.
            s.ids.append(s.nextId);
            ++s.nextId;
        }
    }

    QByteArray reply(Feed f)
    {
        FeedState &s = state(f);
        // Skips what has been acknowledged. Until a receipt comes, the same request gets the same
        // records again, so a download that broke off loses nothing.
        qsizetype first = 0;
        while (first < s.ids.size() && s.ids[first] <= s.acknowledged)
            ++first;
        // When everything has been acknowledged, 2 to 8 new records dated today are added, the
        // upper bound 9 being excluded. first then points at the first of them, so they go out in
        // this very reply. With the option off the reply is the marker alone.
        if (first == s.ids.size() && options.freshAfterDelivery) {
            add(s, int(rng.bounded(2u, 9u)), true);
        }
        QString out;
        qsizetype i = first;
        // At most one batch goes out. With 250 records and a batch of 100, and a receipt after
        // each reply, the replies hold 100, 100 and 50 records.
        for (; i < s.ids.size() && i - first < options.batch; ++i) {
            out += s.lines[i];
            out += QLatin1String(kLineBreak);
        }
        // The marker says that nothing is left after this reply. It is tested against the whole
        // list and not the batch size, so 200 records in batches of 100 get it with the second
        // reply and need no empty third one.
        if (i == s.ids.size()) {
            out += kMarker;
            out += QLatin1String(kLineBreak);
        }
        return cp1251::encode(out);
    }

    void receipt(Feed f, const QString &value)
    {
        // A value that is empty or not a number is ignored. The mark only moves forward: an older
        // id that comes late does not cause records to be sent again.
        bool ok = false;
        const qint64 id = value.trimmed().toLongLong(&ok);
        if (ok)
            state(f).acknowledged = qMax(state(f).acknowledged, id);
    }
};

QByteArray Lines(const QStringList &lines)
{
    // The last line gets its line break too, so an empty list gives one lone line break.
    return cp1251::encode(lines.join(QLatin1String(kLineBreak)) + QLatin1String(kLineBreak));
}

} // namespace

void InstallDemoService(FakeService &fake, const DemoOptions &options)
{
    // Each handler that needs the state holds a copy of this pointer, so the state lives on after
    // this function returns, as long as a handler does. The handlers change it without a lock and
    // count on being called one at a time.
    auto st = std::make_shared<DemoState>();
    st->options = options;
    // Has to come before the loop below, which already draws the first records.
    st->rng.seed(options.seed);
    // The three arrays go together by index, Inf4 before Inf3 in each of them. A change of order
    // in one must be made in the others.
    const Feed all[] = {Feed::Inf1, Feed::Inf2, Feed::Inf4, Feed::Inf3};
    const int counts[] = {options.inf1, options.inf2, options.inf4, options.inf3};
    // Each feed numbers its records from a base of its own. The closest two are 620000 apart, so
    // the ids of different feeds stay distinct until one has grown by that many.
    const qint64 bases[] = {4810001, 2270001, 930001, 1550001};
    for (int i = 0; i < 4; ++i) {
        FeedState &s = st->state(all[i]);
        s.feed = all[i];
        s.nextId = bases[i];
        // The feeds are filled one after another from one generator, so a different count for Inf1
        // also changes the records of the feeds after it.
        st->add(s, counts[i], false);
    }

    // Wraps a handler so that it keeps the common delay and is reported. The trace runs after the
    // handler and after the delay is set, so it sees the reply as it will be sent.
    auto traced = [st](FakeService::Handler h) {
        return [st, h](const FakeRequest &req) {
            FakeReply r = h(req);
            // The larger of the two counts: a handler that asks for a longer delay of its own
            // keeps it.
            r.delayMs = qMax(r.delayMs, st->options.delayMs);
            if (st->options.trace)
                st->options.trace(req, r);
            return r;
        };
    };
    // The bytes are made once, when the service is installed, and copied into the handler.
    // Anything that must follow later requests or the date needs a handler with traced() instead.
    auto fixed = [traced](const QByteArray &bytes) {
        return traced([bytes](const FakeRequest &) { return FakeReply(bytes); });
    };

    // st->reply() may add records, so asking for a feed can change the state.
    for (Feed f : all)
        fake.handle(FeedPath(f), traced([st, f](const FakeRequest &) { return FakeReply(st->reply(f)); }));

    // One request acknowledges two feeds. Each id is handled by itself, so a value that is not a
    // number leaves its feed's mark where it was.
    fake.handle(QStringLiteral("/inet_info/user_date_recive.php"), traced([st](const FakeRequest &req) {
                    st->receipt(Feed::Inf1, req.query(QStringLiteral("ID_INF1")));
                    st->receipt(Feed::Inf2, req.query(QStringLiteral("ID_INF2")));
                    return FakeReply(QByteArray("ok"));
                }));
    // Daily rent and demand have receipt pages of their own, so acknowledging one feed does not
    // move the mark of another.
    fake.handle(QStringLiteral("/inet_info/user_date_recive_sutki.php"), traced([st](const FakeRequest &req) {
                    st->receipt(Feed::Inf4, req.query(QStringLiteral("ID_INF4")));
                    return FakeReply(QByteArray("ok"));
                }));
    fake.handle(QStringLiteral("/inet_info/user_date_recive_spros.php"), traced([st](const FakeRequest &req) {
                    st->receipt(Feed::Inf3, req.query(QStringLiteral("ID_INF3")));
                    return FakeReply(QByteArray("ok"));
                }));
    // The message comes with the second download, so that the first one
    // also fetches the lists (a run with a message does not).
    fake.handle(QStringLiteral("/inet_info/user_msg.php"), traced([st](const FakeRequest &) {
                    // The count goes up with each request and only the second gets the message, so
                    // it is shown once; later ones get an empty body again.
                    ++st->messageRequests;
                    return FakeReply(st->messageRequests == 2 ? AdminMessageBase64() : QByteArray());
                }));

    fake.handle(QStringLiteral("/inet_info/user_info_str.php"), fixed(cp1251::encode(InfoLine())));
    // Region and town in one line, with a semicolon between them.
    fake.handle(QStringLiteral("/inet_info/user_info_gorod.php"), fixed(cp1251::encode(Region() + ';' + City())));
    fake.handle(QStringLiteral("/inet_info/user_info_metro.php"), fixed(Lines(MetroStations())));
    fake.handle(QStringLiteral("/inet_info/agentstvo/an_user_id_oblako.php"), fixed(QByteArray()));
    // This list keeps the "~" before the suburbs, matching the district column of the records.
    fake.handle(QStringLiteral("/inet_info/utils/rn.php"), fixed(Lines(Districts())));
    fake.handle(QStringLiteral("/inet_info/user_www.php"), fixed(Lines(Sites())));
    fake.handle(QStringLiteral("/inet_info/user_info_street.php"), fixed(Lines(Streets())));
    // The full text of an advertisement and the complaint about one.
    fake.handle(QStringLiteral("/inet_info/user_get_fullmsg.php"), traced([](const FakeRequest &req) {
                    // Escaped because the link goes both into the text and into a quoted
                    // attribute, where a quote sign or "<" would break the page.
                    const QString link = req.query(QStringLiteral("LNK")).toHtmlEscaped();
                    return FakeReply(QStringLiteral(
                                         "<html><body><h3>Полный текст объявления</h3><p>Продается светлая квартира с "
                                         "ремонтом, мебелью и техникой. Рядом метро, школа, детский сад, парк. "
                                         "Собственник, без посредников. Торг уместен.</p><p>Источник: <a href=\"%1\">%1</a>"
                                         "</p></body></html>")
                                         .arg(link));
                }));
    // The complaints board shows the complaints posted so far, newest first;
    // the web search of a number shows what the boards hold for it.
    auto complaints = std::make_shared<QStringList>(QStringList{
        QStringLiteral("<tr><td>0671112233</td><td>развод на деньги</td><td>%1</td></tr>")
            .arg(QDate::currentDate().addDays(-2).toString(QStringLiteral("dd.MM.yyyy")))});
    // The list of rows is shared with the board's handler below, so a complaint posted here is
    // seen on the next view of the board.
    fake.handle(QStringLiteral("/inet_info/bad_msg.php"), traced([complaints](const FakeRequest &req) {
                    QStringList tels;
                    // Empty numbers are left out, so the joined list has no stray commas.
                    for (const char *k : {"TEL1", "TEL2", "TEL3"})
                        if (!req.query(QLatin1String(k)).isEmpty())
                            tels << req.query(QLatin1String(k)).toHtmlEscaped();
                    // All three values go to one call of arg(), which replaces them in a single
                    // pass. With chained calls, a "%2" typed into the complaint's text would be
                    // taken for a place to fill.
                    complaints->prepend(QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                                            .arg(tels.join(QStringLiteral(", ")),
                                                 req.query(QStringLiteral("text")).toHtmlEscaped(),
                                                 QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
                    return FakeReply(QByteArray("ok"));
                }));
    // The page is put together on each request, as its rows change while the service runs. The
    // rows were escaped when they were added and go in as they are.
    fake.handle(QStringLiteral("/inet_info/bad_tel_zo.php"), traced([complaints](const FakeRequest &) {
                    return FakeReply(QStringLiteral(
                                         "<html><head><meta charset=\"windows-1251\"><title>Доска жалоб</title></head>"
                                         "<body style=\"font-family:sans-serif\"><h3>Жалобы пользователей программы на "
                                         "телефоны</h3><table border=\"1\" cellpadding=\"4\" style=\"border-collapse:"
                                         "collapse\"><tr><th>Телефоны</th><th>Жалоба</th><th>Дата</th></tr>%1</table>"
                                         "</body></html>")
                                         .arg(complaints->join(QString())));
                }));
    // The page is the same for any number: three advertisements dated five days back, with the
    // number asked for in the heading.
    fake.handle(QStringLiteral("/inet_info/find_tel.php"), traced([](const FakeRequest &req) {
                    const QString kw = req.query(QStringLiteral("kw")).toHtmlEscaped();
                    const QString d = QDate::currentDate().addDays(-5).toString(QStringLiteral("dd.MM.yyyy"));
                    return FakeReply(QStringLiteral(
                                         "<html><head><meta charset=\"windows-1251\"><title>Поиск телефона</title></head>"
                                         "<body style=\"font-family:sans-serif\"><h3>Объявления с телефоном %1</h3>"
                                         "<ol><li>%2 doska-kiev.example: Сдам 1-комн. квартиру, Оболонь, 9000 грн</li>"
                                         "<li>%2 kvartiry-ua.example: Продам 2-комн. квартиру, 54 м2, 62000 дол</li>"
                                         "<li>%2 obyavleniya-ua.example: Сдам комнату посуточно</li></ol>"
                                         "<p>Найдено объявлений: 3. Похоже на посредника.</p></body></html>")
                                         .arg(kw, d));
                }));
    fake.handle(QStringLiteral("/inet_info/ins09user.php"), fixed(QByteArray("ok")));
    // The service's history of advertisements and the complaints about the
    // numbers of a phone check: Base64 lines that name the number asked for.
    auto base64Lines = [](const QStringList &lines) {
        // Joins the records, encodes them as one block and only then cuts it, so the line breaks
        // between records lie inside the Base64 and those between its lines mean nothing. There is
        // no line break after the last record.
        const QByteArray b64 = cp1251::encode(lines.join(QLatin1String(kLineBreak))).toBase64();
        QByteArray out;
        for (qsizetype i = 0; i < b64.size(); i += 76)
            out += b64.mid(i, 76) + "\r\n";
        return out;
    };
    fake.handle(QStringLiteral("/inet_info/tel_find_post.php"), traced([base64Lines](const FakeRequest &req) {
                    const FakePart *t = req.part(QStringLiteral("TEL1"));
                    // part() can give a null pointer, so that is tested before the value is read.
                    // A missing or blank number is replaced by a fixed one, and the reply always
                    // names a number.
                    const QString tel = t && !t->value.trimmed().isEmpty() ? t->value.trimmed() : QStringLiteral("0501234567");
                    const QDate d = QDate::currentDate();
                    // The number is the first of four telephone slots before the date:
                    // "%1########%2" has four separators and so three empty slots between. The
                    // second record fills two slots. The records are 3, 40 and 200 days old, and
                    // only the first date has a time, so a reader meets both forms.
                    return FakeReply(base64Lines({
                        QStringLiteral("Продам 2-комн. квартиру, 54 м2, 5/9, ремонт, &quot;чистая&quot; продажа##"
                                       "https://doska-kiev.example/kvartiry/kvartira-1.html##%1########%2 10:15##0##1##Ольга##0")
                            .arg(tel, d.addDays(-3).toString(QStringLiteral("dd.MM.yyyy"))),
                        QStringLiteral("Сдам 1-комн. квартиру на длительный срок##https://doska-kiev.example/kvartiry/kvartira-2.html##"
                                       "%1##0671112233######%2##1##0##Ольга##1")
                            .arg(tel, d.addDays(-40).toString(QStringLiteral("dd.MM.yyyy"))),
                        QStringLiteral("Продам дом 120 м2 на участке 10 соток, газ, свет##https://dom-i-dacha.example/doma/3.html##"
                                       "%1########%2##0##1##Ольга Петровна##0")
                            .arg(tel, d.addDays(-200).toString(QStringLiteral("dd.MM.yyyy"))),
                    }));
                }));
    fake.handle(QStringLiteral("/inet_info/bad_tel_find.php"), traced([base64Lines](const FakeRequest &req) {
                    const QString tel = req.query(QStringLiteral("TEL1")).trimmed();
                    // Here only three telephone slots stand before the date: "%1######%2" leaves
                    // two of them empty.
                    return FakeReply(base64Lines({
                        QStringLiteral("Посредник, берет комиссию, выдает себя за хозяина##%1######%2 18:40")
                            .arg(tel, QDate::currentDate().addDays(-12).toString(QStringLiteral("dd.MM.yyyy"))),
                    }));
                }));
    // The agency cloud's page of the phone check: what the cloud holds for the numbers.
    fake.handle(QStringLiteral("/inet_info/agentstvo/s.php"), traced([](const FakeRequest &req) {
                    QStringList tels;
                    // Blank numbers are dropped after trimming; when none is left, the heading
                    // says so instead of ending in nothing.
                    for (const char *k : {"TEL1", "TEL2", "TEL3", "TEL4"})
                        if (!req.query(QLatin1String(k)).trimmed().isEmpty())
                            tels << req.query(QLatin1String(k)).trimmed().toHtmlEscaped();
                    const QString list = tels.isEmpty() ? QStringLiteral("номера не указаны") : tels.join(QStringLiteral(", "));
                    return FakeReply(QStringLiteral(
                                         "<html><head><title>Облако агентства</title></head>"
                                         "<body style=\"font-family:sans-serif\"><h3>Облако агентства: %1</h3>"
                                         "<table border=\"1\" cellpadding=\"4\" style=\"border-collapse:collapse\">"
                                         "<tr><th>Агент</th><th>Объект</th><th>Дата</th></tr>"
                                         "<tr><td>Ольга</td><td>Продажа, 2 комн., ул. Садовая</td><td>12.11.2026</td></tr>"
                                         "</table></body></html>")
                                         .arg(list));
                }));
    // Uploads of the intermediaries' numbers: the import's list file and the
    // numbers sent at exit. The service's reply is not read; it takes them.
    fake.handle(QStringLiteral("/user_upload_phone.php"), fixed(QByteArray("ok")));
    fake.handle(QStringLiteral("/inet_info/user_09post.php"), fixed(QByteArray("ok")));
    // Messages to the administrator, the news, the account page and the logo.
    fake.handle(QStringLiteral("/inet_info/user_msg_for_admin.php"), fixed(QByteArray("ok")));
    fake.handle(QStringLiteral("/update_file/tavo_news.txt"),
                fixed(cp1251::encode(QStringLiteral(
                    "Новости программы\r\n\r\n"
                    "Версия 1.0.0.1\r\n"
                    " - Поиск в предложениях от риелторов за 90 дней.\r\n"
                    " - Минус слова: объявления с ними не загружаются.\r\n"
                    " - Обновление программы проверяет подпись архива.\r\n"))));
    // Built on each request, since the logo row follows the uploads: it reads logoBytes, which the
    // upload handler below sets. The inner "%1" for the size is filled before the text goes into
    // the outer call.
    fake.handle(QStringLiteral("/inet_info/info_user_reg.php"), traced([st](const FakeRequest &req) {
                    return FakeReply(QStringLiteral(
                                         "<html><head><meta charset=\"windows-1251\"><title>Мои регистрационные данные"
                                         "</title></head><body><h2>Мои регистрационные данные</h2><table border=1 "
                                         "cellpadding=4><tr><td>Код установки</td><td>%1</td></tr><tr><td>Версия</td>"
                                         "<td>%2</td></tr><tr><td>Город</td><td>%3</td></tr><tr><td>Оплачено до</td>"
                                         "<td>31.12.2026</td></tr><tr><td>Логотип</td><td>%4</td></tr></table>"
                                         "</body></html>")
                                         .arg(req.query(QStringLiteral("SNUM")).toHtmlEscaped(),
                                              req.query(QStringLiteral("v")).toHtmlEscaped(), City().toHtmlEscaped(),
                                              st->logoBytes ? QStringLiteral("загружен (%1 байт)").arg(st->logoBytes)
                                                            : QStringLiteral("не загружен")));
                }));
    fake.handle(QStringLiteral("/inet_info/user_load_logo.php"), traced([st](const FakeRequest &req) {
                    const FakePart *pic = req.part(QStringLiteral("pictures[]"));
                    // A missing or empty picture is answered with "error" and leaves the size of
                    // the earlier logo as it was.
                    if (!pic || pic->bytes.isEmpty())
                        return FakeReply(QByteArray("error"));
                    // Replaces the earlier size, as there is one logo at a time; the picture
                    // itself is not kept.
                    st->logoBytes = pic->bytes.size();
                    return FakeReply(QByteArray("success"));
                }));
    // The mobile application's list: the uploaded file's records are counted
    // and kept until the list is cleared.
    fake.handle(QStringLiteral("/inet_info/myobj/import_mo.php"), traced([st](const FakeRequest &req) {
                    const FakePart *file = req.part(QStringLiteral("tavo[]"));
                    // The file and the installation code are both needed. A refused upload changes
                    // no count.
                    if (!file || file->bytes.isEmpty() || req.field(QStringLiteral("SNUM")).isEmpty())
                        return FakeReply(cp1251::encode(QStringLiteral("Ошибка: файл не получен")));
                    // Counts the plain "<table>" tags, one for each record. A tag with attributes
                    // would not be counted.
                    const int records = int(file->bytes.count("<table>"));
                    // Uploads add up, so sending the same file twice counts its records twice
                    // until the list is cleared.
                    st->mobileObjects += records;
                    return FakeReply(cp1251::encode(QStringLiteral("Принято записей: %1\r\nВсего в приложении: %2")
                                                        .arg(records)
                                                        .arg(st->mobileObjects)));
                }));
    fake.handle(QStringLiteral("/inet_info/myobj/delete_mo.php"), traced([st](const FakeRequest &req) {
                    if (req.field(QStringLiteral("SNUM")).isEmpty())
                        return FakeReply(cp1251::encode(QStringLiteral("Ошибка: нет кода установки")));
                    // Kept before the count is cleared, because the reply names how many were
                    // removed.
                    const int removed = st->mobileObjects;
                    st->mobileObjects = 0;
                    return FakeReply(cp1251::encode(QStringLiteral("Удалено записей: %1").arg(removed)));
                }));
    // The service's own pages: today's offers and demand, the realtors'
    // archive (the conditions are shown back, never evaluated).
    auto page = [](const QString &title, const QStringList &rows) {
        QString html = QStringLiteral("<html><head><meta charset=\"windows-1251\"><title>") + title
                       + QStringLiteral("</title><style>body, td { font-family: sans-serif; font-size: 13px; }</style></head><body><h3>")
                       + title
                       + QStringLiteral("</h3><table border=1 cellpadding=3>");
        // Each row is escaped first and only then is "##" turned into cell borders. The other way
        // round, the tags of the cells would be escaped and shown as text.
        for (const QString &r : rows)
            html += QStringLiteral("<tr><td>") + r.toHtmlEscaped().replace(QStringLiteral("##"), QStringLiteral("</td><td>"))
                    + QStringLiteral("</td></tr>");
        return html + QStringLiteral("</table></body></html>");
    };
    const QStringList offers = {
        QStringLiteral("Продажа##2к квартира##Центр##ул. Садовая 5##45 000 дол##собственник"),
        QStringLiteral("Аренда##1к квартира##Левый берег##пр. Мира 12##9 000 грн##посредник"),
        QStringLiteral("Продажа##Дом##Пригород##ул. Лесная 3##80 000 дол##собственник"),
        QStringLiteral("Аренда##Комната##Центр##ул. Пушкина 40##3 500 грн##собственник"),
    };
    const QStringList demand = {
        QStringLiteral("Куплю##2к квартира##Центр##до 50 000 дол##частное лицо"),
        QStringLiteral("Сниму##1к квартира##Левый берег##до 8 000 грн##посредник"),
    };
    fake.handle(QStringLiteral("/inet_info/info/info_zev_online_today.php"),
                fixed(cp1251::encode(page(QStringLiteral("Все предложения, поступившие сегодня"), offers))));
    fake.handle(QStringLiteral("/inet_info/info/info_zev_online_today_spros.php"),
                fixed(cp1251::encode(page(QStringLiteral("Весь спрос, поступивший сегодня"), demand))));
    // The pages above the daily-rent and the demand browsers.
    const QStringList daily = {
        QStringLiteral("Посуточно##1к квартира##Центр##ул. Садовая 7##1 500 грн/сутки##собственник"),
        QStringLiteral("Посуточно##2к квартира##Набережная##пр. Мира 3##2 400 грн/сутки##собственник"),
        QStringLiteral("Посуточно##Комната##Левый берег##ул. Лесная 14##700 грн/сутки##посредник"),
    };
    fake.handle(QStringLiteral("/inet_info/info/info_zev_online_sutki.php"),
                fixed(cp1251::encode(page(QStringLiteral("Посуточная аренда: новое за сегодня"), daily))));
    fake.handle(QStringLiteral("/inet_info/info/info_zev_online_spros.php"),
                fixed(cp1251::encode(page(QStringLiteral("Спрос: новое за сегодня"), demand))));
    fake.handle(QStringLiteral("/inet_info/info/info_zev_online_search_rieltor.php"), traced([page, offers](const FakeRequest &req) {
                    // Works on a copy of the offers, so the conditions of one request don't pile
                    // up in the next.
                    QStringList rows = offers;
                    rows << QStringLiteral("Условие районов и дат##") + req.query(QStringLiteral("rn"))
                         << QStringLiteral("Условие слов##") + req.query(QStringLiteral("kw"));
                    return FakeReply(cp1251::encode(page(QStringLiteral("Предложения от риелторов"), rows)));
                }));
    // Gives the words as last saved, starting from the default in DemoState, so it can't be a
    // fixed reply.
    fake.handle(QStringLiteral("/inet_info/minus_word1.php"),
                traced([st](const FakeRequest &) { return FakeReply(cp1251::encode(st->minusWords)); }));
    fake.handle(QStringLiteral("/inet_info/minus_word2.php"), traced([st](const FakeRequest &req) {
                    // The new words replace the whole list; nothing is added to the old one.
                    st->minusWords = req.query(QStringLiteral("p1"));
                    return FakeReply(cp1251::encode(QStringLiteral("Минус слова сохранены.")));
                }));
    // The photo and map handlers are registered without traced(), so they neither get the common
    // delay nor show up in the trace.
    InstallPhotoPage(fake);
    // Answers paths that have no handler. It is traced, so a request to an unknown page can be
    // seen in the trace with its 404.
    fake.setFallback(traced([](const FakeRequest &) { return FakeReply(QByteArray("Not Found"), 404); }));
}

QByteArray DemoPicture(int width, int height, const QColor &color, const char *format)
{
    // A new QImage holds undefined pixels, so the gradient has to cover the whole of it before the
    // house is drawn.
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, color.lighter(160));
    g.setColorAt(1, color.darker(140));
    p.fillRect(img.rect(), g);
    // The line grows with the picture: 8 pixels at a width of 1600, never less than 2 on a small
    // one.
    p.setPen(QPen(Qt::white, qMax(2, width / 200)));
    // A house: walls, roof, a window.
    const int w = width / 3, h = height / 3, x = width / 3, y = height / 2 - h / 4;
    // For 1600 x 1200 the walls are 533 x 400 with the corner at 533, 500, and the roof rises 200
    // above them to 300. All sizes are parts of width and height, so the house keeps its place in
    // any format.
    p.drawRect(x, y, w, h);
    // The roof starts a tenth of the width outside the walls on either side and meets above their
    // middle.
    p.drawLine(x - w / 10, y, x + w / 2, y - h / 2);
    p.drawLine(x + w / 2, y - h / 2, x + w + w / 10, y);
    p.drawRect(x + w / 3, y + h / 4, w / 3, h / 3);
    // Painting is ended before the image is saved, so the picture is complete and no longer in use
    // by the painter.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, which must outlive it; being declared later, it is
    // destroyed first.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The quality of 90 matters for JPEG. The result is not looked at: a format that Qt can't
    // write leaves the array empty.
    img.save(&buffer, format, 90);
    return bytes;
}

void InstallPhotoPage(FakeService &fake)
{
    struct Picture { const char *path; QByteArray bytes; QByteArray type; };
    // The pictures are drawn and encoded on each call, so installing the pages costs some time
    // while a request costs little. The last path ends in .php though it gives a JPEG, so its kind
    // can be told from the content type but not from the name.
    const QList<Picture> pictures = {
        {"/demo_photo/kvartira_1.jpg", DemoPicture(1600, 1200, QColor(70, 110, 160), "JPG"), "image/jpeg"},
        {"/demo_photo/kvartira_2.jpg", DemoPicture(1200, 800, QColor(150, 100, 60), "JPG"), "image/jpeg"},
        {"/demo_photo/plan.png", DemoPicture(640, 480, QColor(90, 140, 90), "PNG"), "image/png"},
        {"/demo_photo/photo.php", DemoPicture(900, 700, QColor(140, 80, 130), "JPG"), "image/jpeg"},
    };
    for (const Picture &pic : pictures) {
        FakeReply r(pic.bytes);
        // Each picture carries its own type, because the list mixes JPEG and PNG.
        r.contentType = pic.type;
        fake.route(QLatin1String(pic.path), r);
    }
    // The map page: what it was asked to show (no map provider here).
    fake.handle(QStringLiteral("/ym.php"), [](const FakeRequest &req) {
        // Shows the address and the coordinates it was given, escaped, so a caller can check what
        // it passed on.
        return FakeReply(QStringLiteral("<html><head><meta charset=\"windows-1251\"><title>Карта</title></head>"
                                        "<body style=\"font-family:sans-serif\"><h3>Карта</h3><p>Адрес: %1</p>"
                                        "<p>Широта: %2, долгота: %3</p><div style=\"width:600px;height:360px;"
                                        "background:#cfe3c8;border:1px solid #777\"></div></body></html>")
                             .arg(req.query(QStringLiteral("address")).toHtmlEscaped(),
                                  req.query(QStringLiteral("lat")).toHtmlEscaped(),
                                  req.query(QStringLiteral("long")).toHtmlEscaped()));
    });
    fake.handle(QStringLiteral("/inet_info/user_get_photo_html.php"), [](const FakeRequest &req) {
        const QString link = req.query(QStringLiteral("LNK")).trimmed();
        // Without a link the reply is a bare sentence and not a page, so a reader has to cope with
        // an answer that has no pictures.
        if (link.isEmpty())
            return FakeReply(QStringLiteral("Нет фото"));
        // The image addresses are built from the request's own Host header, so they lead back to
        // this server on whatever port it runs.
        const QString host = QStringLiteral("http://") + QString::fromLatin1(req.header("Host"));
        QString html = QStringLiteral("<html><head><meta charset=\"windows-1251\"><title>Фото объявления</title></head>"
                                      "<body style=\"font-family:sans-serif\"><h3>Фото объявления</h3><p>%1</p>")
                           .arg(link.toHtmlEscaped());
        // The last address has "&amp;" already written for HTML, and a browser turns it into "&".
        // These strings are put in without escaping, so a new one has to be written the same way.
        for (const char *src : {"/demo_photo/kvartira_1.jpg", "/demo_photo/kvartira_2.jpg", "/demo_photo/plan.png",
                                "/demo_photo/photo.php?id=5&amp;s=2"})
            html += QStringLiteral("<img src=\"%1%2\" width=\"320\" style=\"margin:4px\">").arg(host, QLatin1String(src));
        return FakeReply(html + QStringLiteral("</body></html>"));
    });
}

} // namespace sample
