/*
 * Describes the flat card as tables of data, turns the ranges of a parameter table into single
 * parameters, and hands out the cards' descriptors by pointer. The builder functions run once, in
 * the first call of All(), whose static list then owns the results; ByTable() searches that same
 * list, so both give the same pointers. Expand() shares no state with them and works on whichever
 * params list it is passed. The tables refer to components by name, so a name changed in one of
 * them has to change in the others too.
 */
#include "companion/carddescr.h"
#include "companion/carddescr_cards.h"

#include <QRegularExpression>

namespace storecard {

namespace cards {

namespace {

const char *const kStatusKv = "действует|отложили|продана|не продают|занята|свободна|задаток|реклама|недозвон|номер не существует";
const char *const kCurrency = "дол|грн|руб";

} // namespace

// The flat card.
Descriptor flat()
{
    // Descriptor gives formName, caption, table, procedure, telComps, firstTel, dupBand and
    // entryDate no default, so at this point they are indeterminate pointers. Each has to be
    // assigned before the return.
    Descriptor d;
    d.formName = "fKvartiraVidozov";
    d.caption = "Карточка квартиры";
    d.table = "KV";
    d.procedure = "KV_IU";
    const char *top = "";
    const char *addr = "Адрес";
    const char *flatG = "Квартира";
    const char *price = "Цена и условия";
    const char *info = "Информация о квартире (продается/аренда вместе с квартирой) :";
    const char *house = "Информация о доме (в котором находится квартира) : ";
    const char *contact = "Контактная информация";
    const char *obj = "Объект";
    const char *www = "@Для WWW";
    const char *self = "@Для себя";
    // A null caption marks an edit without a label of its own: the label of s1 names three areas,
    // and s2 and s3 follow it. The caption of a box saved by R::Feature is also data, because its
    // text is stored when the box is ticked. Rewording one changes what later saves write, while
    // rows saved before keep the old words.
    d.comps = {
        {"seID", W::Id, "ID", top, nullptr},
        {"DATEINP", W::Date, "Дата +", top, nullptr},
        {"cb33", W::Pick, "Источник", top, nullptr},
        {"Arenda", W::Check, "Аренда", top, nullptr},
        {"PRODAZHA", W::Check, "Продажа", top, nullptr},
        {"posutochno", W::Check, "Сдам посуточно", top, nullptr},
        {"obmen", W::Check, "Обмен", top, nullptr},
        {"vip_obj", W::Check, "VIP", top, nullptr},
        {"EXCLUSIV", W::Check, "Эксклюзив", top, nullptr},
        {"Partner", W::Check, "Партнерство", top, nullptr},
        {"EXCL1", W::Text, "", top, nullptr, 0, "Процент вознаграждения"},
        {"REGION", W::Pick, "Регион", addr, nullptr},
        {"GOROD", W::Pick, "Населенный пункт", addr, nullptr},
        {"ADMRAYON", W::Pick, "Админ. район", addr, nullptr},
        {"obihodrayon", W::Pick, "Обиходный район", addr, nullptr},
        {"STREET", W::Pick, "Улица", addr, nullptr},
        {"dom", W::Text, "№ дома", addr, nullptr, 0,
         "Если нажать рядом кнопку (или Сtrl+Enter), то автоматически заполнятся\n"
         "Ориентир, Этаж, Этажность, Год постройки, Тип дома,\nМатериал стен"},
        {"numkv", W::Text, "№ кв.", addr, nullptr},
        {"komm2", W::Text, "Ориентир", addr, nullptr},
        {"komnat", W::Int, "Комнат ", flatG, nullptr},
        {"cb27", W::Check, "комната в квартире", flatG, nullptr},
        {"komnat_all", W::Int, "Всего комнат в квартире", flatG, nullptr},
        {"RASPKOMNAT", W::Pick, "Тип комнат", flatG,
         "разд. комнаты|смеж. комнаты|с/р комнаты|вертолет|бабочка|1+2|1+3|2+2|2+3"},
        {"SOSTKVART", W::Pick, "Состояние квартиры", flatG,
         "без отделки|идет ремонт|строительная отделка|плохое|удовлетворительное|хорошее|отличное|космет. ремонт|жилое|евро|"
         "требует ремонта|требует кап.ремонта|требует космет.ремонта"},
        {"etazh", W::Int, "Этаж/ Этажность", flatG, nullptr},
        {"etazhnost", W::Int, nullptr, flatG, nullptr},
        {"cb22", W::Check, "цокольный этаж", flatG, nullptr},
        {"cb43", W::Check, "угловая", flatG, nullptr},
        {"s1", W::Float, "Общая    /   жилая  /   кухня  (площадь в кв.м)", flatG, nullptr},
        {"s2", W::Float, nullptr, flatG, nullptr},
        {"s3", W::Float, nullptr, flatG, nullptr},
        {"h", W::Float, "Высота потолка (см)", flatG, nullptr},
        {"l1", W::Pick, "Лоджии      Застекл.", flatG, "нет|1|2|3|4|5", 10},
        {"l2", W::Pick, nullptr, flatG, "нет|застеклена|не заст.|1|2|3", 10},
        {"b1", W::Pick, "Балконы     Застекл.", flatG, "нет|1|2|3|4|5", 10},
        {"b2", W::Pick, nullptr, flatG, "нет|застеклен|не заст.|1|2|3", 10},
        {"sanuzel", W::Pick, "Санузел", flatG, "раздельный|смежный|2"},
        {"pol", W::Pick, "Пол", flatG,
         "доска|паркет|линолеум|бетонная стяжка|ламинат|доска+лак|паркет+лак|ламинат+плитка|плитка|паркет+плитка"},
        {"cena", W::Float, "Цена продажи", price, nullptr},
        {"ed", W::Pick, nullptr, price, kCurrency},
        {"cena_ar", W::Float, "Цена аренды", price, nullptr},
        {"ed_ar", W::Pick, nullptr, price, kCurrency},
        {"cb1", W::Check, "торг", price, nullptr},
        {"cb2", W::Check, "срочно", price, nullptr},
        {"cb3", W::Check, "залоговый объект", price, nullptr},
        {"cb4", W::Check, "документы готовы", price, nullptr},
        {"cb5", W::Check, "без опекунского", price, nullptr},
        {"cb6", W::Check, "переуступка", price, nullptr},
        {"cb7", W::Check, "свободна", price, nullptr},
        {"cb8", W::Check, "телефон", info, nullptr},
        {"cb9", W::Check, "кондиционер(ы)", info, nullptr},
        {"cb10", W::Check, "счетчик воды", info, nullptr},
        {"cb11", W::Check, "кабель-ТВ", info, nullptr},
        {"cb12", W::Check, "видеонаблюдени", info, nullptr},
        {"cb13", W::Check, "стеклопакеты", info, nullptr},
        {"cb14", W::Check, "мет. дверь", info, nullptr},
        {"cb15", W::Check, "газова колонка", info, nullptr},
        {"cb16", W::Check, "бойлер", info, nullptr},
        {"cb17", W::Check, "пл. трубы", info, nullptr},
        {"cb18", W::Check, "интернет", info, nullptr},
        {"cb19", W::Check, "телевизор", info, nullptr},
        {"cb20", W::Check, "кухня-студия", info, nullptr},
        {"cb21", W::Check, "спутник-ТВ", info, nullptr},
        {"cb23", W::Check, "маш.автомат", info, nullptr},
        {"cb24", W::Check, "встр.кухня", info, nullptr},
        {"cb25", W::Check, "холодильник", info, nullptr},
        {"cb26", W::Check, "кафель", info, nullptr},
        {"cb28", W::Check, "нов. сантехника", info, nullptr},
        {"cb29", W::Check, "подогрев полов", info, nullptr},
        {"cb30", W::Check, "перепланировка", info, nullptr},
        {"cb31", W::Check, "мебель", info, nullptr},
        {"cb32", W::Check, "душ.кабина", info, nullptr},
        {"cb36", W::Check, "шкаф-купе", info, nullptr},
        {"cb40", W::Check, "новая столярка", info, nullptr},
        {"cb41", W::Check, "авт.отопл.", info, nullptr, 0, "Автономное отопление"},
        {"drugoe", W::Text, "Другое", info, nullptr},
        {"god", W::Int, "Год постройки:", house, nullptr},
        {"steni", W::Pick, "Материал стен:", house, "Кирпич|Монолит|Дерево|Панель|Шлакоблок"},
        {"ohrana", W::Pick, "Тип дома:", house,
         "Полнометражка|Хрущевка|Высотка|Новостройка|Малосемейка|Гостинка|Брежневка|Сталинка|Екатериновка"},
        {"cb34", W::Check, "Новостройка", house, nullptr},
        {"cb42", W::Check, "Общежитие", house, nullptr},
        {"kontakt", W::Text, "Контакт. лицо   ", contact, nullptr},
        {"Tel1", W::Text, "телефоны", contact, nullptr},
        {"Tel2", W::Text, nullptr, contact, nullptr},
        {"Tel3", W::Text, nullptr, contact, nullptr},
        {"tel4", W::Text, "", contact, nullptr},
        {"tel5", W::Text, nullptr, contact, nullptr},
        {"tel6", W::Text, nullptr, contact, nullptr},
        {"EMAIL", W::Text, "E-mail", contact, nullptr, 60},
        {"status", W::Pick, "Статус", contact, kStatusKv},
        {"DATESTATUS", W::Date, nullptr, contact, nullptr, 0, "Дата статуса"},
        {"feFoto", W::Folder, "Папка с фото:", obj, nullptr},
        {"lbManager", W::Manager, "За кем закреплен объект", obj, nullptr},
        {"DATEPROZV", W::Date, "Дата прозвонки", obj, nullptr},
        {"DATESVOBODEN", W::Date, "Своб. с", obj, nullptr},
        {"cb35", W::Check, "Заключен договор", obj, nullptr},
        {"osmotr", W::Check, "Объект осмотрен", obj, nullptr},
        {"WWW", W::Check, "Размещать на сайт", obj, nullptr},
        {"Flag1", W::Check, "Информация по объекту проверена и уточнена", obj, nullptr},
        {"arc", W::Check, "В архив", obj, nullptr},
        {"Komm", W::Memo, "", www, nullptr},
        {"TOP", W::Int, "Величина рейтинга для позиционирования в списке на сайте", www, nullptr, 0,
         "Параметр сортировки для WWW"},
        {"kommtext", W::Memo, "", self, nullptr},
        {"cb37", W::Check, "Продажа с последующей покупкой", self, nullptr},
        {"cb39", W::Check, "Чистая продажа", self, nullptr},
        {"komm1", W::Text, "", self, nullptr, 250},
    };
    // Null entries such as UPRAVL1 hold their place in the procedure's order. Some values come
    // from a component of another name: UPRAVL from obmen, CB38 from pol, KOMMWWW from Komm, while
    // KOMM itself goes as null. The CB ranges break off at 33 and 38 because those two carry typed
    // text, not a feature's caption. CB41..50 also yields cb44 to cb50, for which comps has no
    // entry.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"REGION", 's', "REGION", R::Trim},
        {"GOROD", 's', "GOROD", R::Trim},
        {"ADMRAYON", 's', "ADMRAYON", R::Trim},
        {"STREET", 's', "STREET", R::Trim},
        {"DOM", 's', "dom", R::Trim},
        {"KOMNAT", 'i', "komnat", R::Whole},
        {"RASPKOMNAT", 's', "RASPKOMNAT", R::Typed},
        {"SOSTKVART", 's', "SOSTKVART", R::Typed},
        {"ETAZH", 'i', "etazh", R::Whole},
        {"ETAZHNOST", 'i', "etazhnost", R::Whole},
        {"S1", 'f', "s1", R::Number},
        {"S2", 'f', "s2", R::Number},
        {"S3", 'f', "s3", R::Number},
        {"H", 'f', "h", R::Number},
        {"SANUZEL", 's', "sanuzel", R::Typed},
        {"L1", 's', "l1", R::Typed},
        {"L2", 's', "l2", R::Typed},
        {"B1", 's', "b1", R::Typed},
        {"B2", 's', "b2", R::Typed},
        {"ARENDA", 'i', "Arenda", R::Flag},
        {"PRODAZHA", 'i', "PRODAZHA", R::Flag},
        {"EXCL", 'i', "EXCLUSIV", R::Flag},
        {"EXCL1", 's', "EXCL1", R::Typed},
        {"UPRAVL", 'i', "obmen", R::Flag},
        {"UPRAVL1", 's', nullptr, R::Null},
        {"PARTNER", 'i', "Partner", R::Flag},
        {"FOTO", 's', "feFoto", R::Typed},
        {"CENA", 'f', "cena", R::Number},
        {"ED", 's', "ed", R::Typed},
        {"KONTAKT", 's', "kontakt", R::Typed},
        {"TEL1", 's', "Tel1", R::Typed},
        {"TEL2", 's', "Tel2", R::Typed},
        {"TEL3", 's', "Tel3", R::Typed},
        {"GOD", 'i', "god", R::Whole},
        {"STENI", 's', "steni", R::Typed},
        {"OHRANA", 's', "ohrana", R::Typed},
        {"DRUGOE", 's', "drugoe", R::Typed},
        {"KOMM", 's', nullptr, R::Null},
        {"DATEINP", 'd', "DATEINP", R::Date0},
        {"DATEPROZV", 'd', "DATEPROZV", R::Date0},
        {"DATESVOBODEN", 'd', "DATESVOBODEN", R::Date0},
        {"KOMM1", 's', "komm1", R::Typed},
        {"KOMM2", 's', "komm2", R::Typed},
        {"CB1..32", 's', "cb", R::Feature},
        {"CB33", 's', "cb33", R::Typed},
        {"CB34..37", 's', "cb", R::Feature},
        {"CB38", 's', "pol", R::Typed},
        {"CB39..40", 's', "cb", R::Feature},
        {"WWW", 'h', "WWW", R::Flag},
        {"FLAG1", 'h', "Flag1", R::Flag},
        {"FLAG2", 'h', nullptr, R::Null},
        {"FLAG3", 'h', nullptr, R::Null},
        {"FLAG4", 'h', "lbManager", R::Manager},
        {"USERLOGIN", 's', nullptr, R::Login},
        {"STATUS", 's', "status", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"POSUTOCHNO", 'h', "posutochno", R::Flag},
        {"DATESTATUS", 'd', "DATESTATUS", R::DateAlways},
        {"NUMKV", 's', "numkv", R::Typed},
        {"KOMNAT_ALL", 'h', "komnat_all", R::Whole},
        {"OSMOTR", 'i', "osmotr", R::Flag},
        {"TEL4..6", 's', "tel", R::Typed},
        {"KOMMWWW", 'b', "Komm", R::Typed},
        {"ARC", 'h', "arc", R::Flag},
        {"TOP", 'h', "TOP", R::Whole},
        {"CB41..50", 's', "cb", R::Feature},
        {"CENA_AR", 'f', "cena_ar", R::Number},
        {"ED_AR", 's', "ed_ar", R::Typed},
        {"OSTANOVKA", 's', nullptr, R::Null},
        {"METRO1..3", 's', nullptr, R::Null},
        {"EMAIL", 's', "EMAIL", R::Typed},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"OBIHODRAYON", 's', "obihodrayon", R::Trim},
    };
    // Covers the six pick lists whose items are null in comps. The statements read the distinct
    // values already in kv, so a place typed into a saved card becomes a choice when the list is
    // next filled.
    d.picks = {
        {"GOROD", "select distinct gorod from kv"},
        {"REGION", "select distinct region from kv"},
        {"cb33", "select distinct cb33 from kv"},
        {"obihodrayon", "select distinct OBIHODRAYON from kv"},
        {"ADMRAYON", "select distinct admrayon from kv"},
        {"STREET", "select distinct street from kv"},
    };
    // telComps is a plain array and can't be assigned from a braced list, hence the copy. The
    // names are spelled as in comps, where the first three have a capital T and the rest don't.
    const char *tels[6] = {"Tel1", "Tel2", "Tel3", "tel4", "tel5", "tel6"};
    std::copy(tels, tels + 6, d.telComps);
    d.firstTel = "Tel1";
    // The save takes a first telephone from 5 characters, but the duplicates search starts at 6:
    // "12345" passes the save's length rule without a search, "123456" meets both.
    d.firstTelMin = 5;
    d.dupLength = DupLength::AtLeast6;
    d.dupOnEmail = true;
    // With this rule cb10 ticked gives CB10 the text "счетчик воды", and unticked gives null.
    d.features = Features::TrimOrNull;
    d.dupBand = "Квартиры";
    d.dupColumns = {{"ID", "ID"},           {"KOMNAT", "Комнат"},     {"GOROD", "Населенный пункт"},
                    {"STREET", "Улица"},     {"DOM", "№ дома"},        {"ETAZH", "Этаж"},
                    {"ETAZHNOST", "Этажность"}, {"S1", "Общая"},        {"S2", "Жилая"},
                    {"S3", "Кухня"},         {"CENA", "Цена"},         {"ED", "Валюта"},
                    {"DATEPROZV", "Дата прозвонки"}};
    d.districtComp = "ADMRAYON";
    d.streetsTable = "kv";
    d.streetComp = "STREET";
    d.entryDate = "DATEINP";
    d.loadOnIdChange = true;
    return d;
}

} // namespace cards

// Walks params in order and appends to out, so the procedure's order survives. A plain name gives
// one entry; a range gives one for each number, both ends included, with the range's type and
// rule. CB1..32, CB33 and CB34..37 thus come out as CB1 to CB37, 37 entries without a gap.
QList<FlatParam> Expand(const QList<Param> &params)
{
    // The prefix may hold capitals and underscores only. CB33 has no ".." and passes as a plain
    // name; so would a range written in lower case or with a digit inside its prefix.
    static const QRegularExpression range(QStringLiteral("^([A-Z_]+?)(\\d+)\\.\\.(\\d+)$"));
    QList<FlatParam> out;
    for (const Param &p : params) {
        const QString name = QString::fromLatin1(p.name);
        const QString comp = p.comp ? QString::fromLatin1(p.comp) : QString();
        const auto m = range.match(name);
        if (!m.hasMatch()) {
            out.append({name, p.type, comp, p.rule});
            continue;
        }
        const QString prefix = m.captured(1);
        // A leading zero in the first number fixes the width for the whole range: P01..04 has
        // width 2 and gives P01 to P04, and P05..12 runs from P05 to P12. CB1..32 starts with 1,
        // so width is 0 and its numbers stay unpadded.
        const int width = m.captured(2).startsWith(QLatin1Char('0')) ? m.captured(2).size() : 0;
        for (int i = m.captured(2).toInt(); i <= m.captured(3).toInt(); ++i) {
            const QString n = width ? QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0')) : QString::number(i);
            // The component gets its number in the same form as the parameter: P05 reads p05, TEL4
            // reads tel4. METRO1..3 has no component, and the test keeps its numbers from becoming
            // names such as "1".
            out.append({prefix + n, p.type, comp.isEmpty() ? QString() : comp + n, p.rule});
        }
    }
    return out;
}

QList<const Descriptor *> All()
{
    using namespace cards;
    // Built on the first call and const from then on, so pointers to its elements stay valid.
    // Appending to it later could move the elements and leave pointers already handed out
    // dangling.
    static const QList<Descriptor> all = {flat(),   house(),  plot(),  dacha(),   office(),     warehouse(),
                                          premises(), shop(), cafe(),  salon(),   carService()};
    QList<const Descriptor *> out;
    // The reference matters: the address taken must be that of the list's own element, as a copy
    // would be gone after each step.
    for (const Descriptor &d : all)
        out << &d;
    return out;
}

// Ignores case, so "kv" finds the card whose table is "KV". The first match in the order of All()
// wins. The result belongs to the static list and must not be deleted, and callers have to allow
// for nullptr.
const Descriptor *ByTable(const QString &table)
{
    for (const Descriptor *d : All())
        if (QString::fromLatin1(d->table).compare(table, Qt::CaseInsensitive) == 0)
            return d;
    return nullptr;
}

} // namespace storecard
