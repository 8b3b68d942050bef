// The office, shop, warehouse and premises cards. The four share the place,
// deal, price, contact and object components; their check boxes, a few
// parameters and the way each stores a check box differ.
#include "companion/carddescr_cards.h"

namespace storecard::cards {

namespace {

// Fixed choices travel as one string with the items parted by "|". A pick row that has nullptr in
// the choices place gets a select in d.picks instead. Without either source a pick would have no
// values declared for it, so a new W::Pick row needs one of the two.
const char *const kAgree = "думает|отказ|согласен";
const char *const kCentre = "центр|прилегающий|удаленный";
// The first six statuses match kStatus6 in text and order; the last two are extra. Office,
// warehouse and premises use this longer list, while shop uses the shorter one. A status common to
// all four cards therefore has to be changed in both strings.
const char *const kStatus8 = "действует|отложили|продана|не продают|занята|свободна|задаток|реклама";
const char *const kStatus6 = "действует|отложили|продана|не продают|занята|свободна";
const char *const kOwnership3 = "коммунальная|акционерная|частная";
// The three kinds of kOwnership3 plus state ownership at the end. Warehouse and premises use this
// list; office and shop keep to the three.
const char *const kOwnership4 = "коммунальная|акционерная|частная|государственная";

// The deal, exclusive, management and partnership row at the top.
QList<Comp> topRow(const char *source, const char *sourceCaption)
{
    // Each row gives, by position, the component name, the widget kind, the caption, the group,
    // the fixed choices, and then optionally a number and a closing text. The last row has to
    // spell out 0 in the sixth place just to reach the seventh. The source pick's name is passed
    // in because premises keeps it under "cb33" and the other three under "istochnik"; that name
    // must match the one in the card's params and picks.
    return {
        {"seID", W::Id, "ID", "", nullptr},
        {"deDateInp", W::Date, "Дата +", "", nullptr},
        {source, W::Pick, sourceCaption, "", nullptr},
        {"cbArenda", W::Check, "Аренда", "", nullptr},
        {"cbProdazha", W::Check, "Продажа", "", nullptr},
        {"vip_obj", W::Check, "VIP", "", nullptr},
        {"cbExcl", W::Check, "Эксклюзив", "", nullptr},
        {"peExcl", W::Pick, nullptr, "", kAgree},
        {"cbAbonent", W::Check, "Управление", "", nullptr},
        {"cbPartner", W::Check, "Партнерство", "", nullptr},
        {"peAbonent", W::Text, nullptr, "", nullptr, 0, "Процент вознаграждения"},
    };
}

// The contacts, the object's folder, file, manager and dates, and the two pages.
QList<Comp> contactsAndObject(const char *email, const char *status, const char *callDate, const char *fileCaption)
{
    const char *contact = "Контактные данные";
    const char *obj = "Объект";
    // The names of two dates mislead. deDatesvoboden carries the call date, whose caption comes
    // from the caller, while the date the object becomes free is d1. The email name is a parameter
    // because shop spells it "EMAIL" and the others "email"; the same spelling must stand in the
    // card's EMAIL parameter row. The two memos use group names that begin with "@", which sets
    // the two pages apart from the ordinary groups.
    return {
        {"eContactlico", W::Text, "Контакт. лицо", contact, nullptr},
        {"eTel1", W::Text, "Телефоны", contact, nullptr},
        {"eTel2", W::Text, nullptr, contact, nullptr},
        {"eTel3", W::Text, nullptr, contact, nullptr},
        {"eTel4", W::Text, "", contact, nullptr},
        {"eTel5", W::Text, nullptr, contact, nullptr},
        {"eTel6", W::Text, nullptr, contact, nullptr},
        {email, W::Text, "E-mail", contact, nullptr, 60},
        {"status", W::Pick, "Статус", contact, status},
        {"DATESTATUS", W::Date, nullptr, contact, nullptr, 0, "Дата статуса"},
        {"feFoto", W::Folder, "Папка с фото:", obj, nullptr},
        {"podrobno", W::File, fileCaption, obj, nullptr, 0, "Все файлы (*.*), Word (*.doc)"},
        {"lbManager", W::Manager, "За кем закреплен объект", obj, nullptr},
        {"deDatesvoboden", W::Date, callDate, obj, nullptr},
        {"d1", W::Date, "Своб. с", obj, nullptr},
        {"osmotr", W::Check, "Объект осмотрен", obj, nullptr},
        {"cbFlag2", W::Check, "Информация по объекту проверена и уточнена", obj, nullptr},
        {"cbWWW", W::Check, "Размещать на сайт", obj, nullptr},
        {"arc", W::Check, "В архив", obj, nullptr},
        {"mKomm", W::Memo, "", "@Для WWW", nullptr},
        {"kommtext", W::Memo, "", "@Для себя", nullptr},
    };
}

// Settles what the four cards have in common about telephones, entry date and toggles. It assigns
// outright and does not look at what is already in d, so a card that wants another value must set
// it after this call. Shop depends on that order when it clears firstTel.
void sixTelephones(Descriptor &d)
{
    const char *tels[6] = {"eTel1", "eTel2", "eTel3", "eTel4", "eTel5", "eTel6"};
    // Copies exactly six pointers, so telComps must have room for at least six. The names have to
    // be those that contactsAndObject gives the edits, because both sides are plain strings and
    // the compiler will not notice a mismatch.
    std::copy(tels, tels + 6, d.telComps);
    // Names the edit to which firstTelMin applies: 6 in office, 5 in warehouse and premises. Shop
    // replaces this name with nullptr.
    d.firstTel = "eTel1";
    // A separate limit from firstTelMin: this one belongs to the duplicates search, the other to
    // saving. Changing one does not move the other.
    d.dupLength = DupLength::AtLeast6;
    d.entryDate = "deDateInp";
    d.loadOnIdChange = false;
    // Ties the percentage edit to the partnership check box. The name peAbonent suggests the
    // management box cbAbonent, but that box has no toggle here. The assignment replaces the whole
    // list, so a card with toggles of its own must append them after this call.
    d.toggles = {{"cbPartner", "peAbonent"}};
}

// The cross-table duplicates list of the warehouse and premises cards.
const QList<GridCol> kCrossColumns = {{"ID", "ID"},      {"TYPEOBJ", "Тип объекта"}, {"GOROD", "Город"},
                                      {"ADMRAYON", "Админ. район"}, {"STREET", "Улица"}, {"DOM", "Дом"},
                                      {"S", "S"}};

} // namespace

// Builds the office descriptor from scratch on each call and returns it by value, so a caller may
// change its copy without touching later ones. The parts are linked only by component names: a
// name in comps is looked for again in params, and for a queried pick in picks as well. Renaming a
// component means changing all of those places, and the compiler reports none that are missed.
Descriptor office()
{
    // Settings that are not assigned below keep the defaults of Descriptor. For office these
    // include entryDateRule, crossDuplicates, extraMenuItem and saveCaption, which some of the
    // other cards do set.
    Descriptor d;
    d.formName = "fOfficeVidozov";
    d.caption = "ПАСПОРТ ОБЪЕКТА НЕДВИЖИМОСТИ  \"ОФИС\"";
    d.table = "OFFICE";
    d.procedure = "OFFICE_IU";
    const char *addr = "Адрес";
    const char *price = "Площадь и цена";
    const char *more = "Дополнительно";
    // Must come first, because it assigns the list; the two later appends then add the office's
    // own rows and the shared contact rows. An assignment placed after them would throw those rows
    // away.
    d.comps = topRow("istochnik", "Источник");
    // The cb numbers are private to each card. "Действующий бизнес" is cb12 here, cb22 in shop and
    // cb61 in warehouse and premises, so a row copied from another card needs its number checked.
    // The currency picks have no caption and stand directly after the price they belong to: ed_pr
    // after cenaprod, ed_ar after cenaarendi. Moving a price without its currency row would break
    // that pairing on the card.
    d.comps.append({
        {"cb1", W::Check, "10 мин. до метро", "", nullptr},
        {"cb2", W::Check, "Промзона", "", nullptr},
        {"cb12", W::Check, "Действующий бизнес", "", nullptr},
        {"cb13", W::Check, "залоговый объект", "", nullptr},
        {"cb23", W::Check, "жилой фонд", "", nullptr},
        {"cb24", W::Check, "нежилой фонд", "", nullptr},
        {"peGorod", W::Pick, "Регион", addr, nullptr},
        {"peBereg", W::Pick, "Населенный пункт", addr, nullptr},
        {"peAdmrayon", W::Pick, "Админ. район", addr, nullptr},
        {"obihodrayon", W::Pick, "Обиходный район", addr, nullptr},
        {"peBlizcentr", W::Pick, "Близость к центру", addr, kCentre},
        {"peStreet", W::Pick, "Улица", addr, nullptr},
        {"eNumdom", W::Text, "дом", addr, nullptr},
        {"seS", W::Float, "S объекта, м2", price, nullptr},
        {"seSarenda", W::Float, "S в аренду, м2", price, nullptr},
        {"cenaprod", W::Float, "Цена продажи", price, nullptr},
        {"ed_pr", W::Pick, nullptr, price, "дол|руб|грн"},
        {"cenaprod_min", W::Float, "Мин. цена собственника", price, nullptr},
        {"cenaprod_nasha", W::Float, "Наша цена", price, nullptr},
        {"cenaarendi", W::Float, "Аренда за объект", price, nullptr},
        {"ed_ar", W::Pick, nullptr, price, "дол|руб|грн"},
        {"cena_ar_m2", W::Float, "Аренда за м2", price, nullptr},
        {"cena_ar_m2_min", W::Float, "Мин. аренда за м2", price, nullptr},
        {"cena_ar_m2_nasha", W::Float, "Наша аренда за м2", price, nullptr},
        {"cb3", W::Check, "отдельно", "Расположение", nullptr},
        {"cb4", W::Check, "бизнес-центр", "Расположение", nullptr},
        {"cb5", W::Check, "админздание", "Расположение", nullptr},
        {"cb6", W::Check, "прямая", "Вид аренды", nullptr},
        {"cb7", W::Check, "субаренда", "Вид аренды", nullptr},
        {"cb8", W::Check, "аренда с праовм выкупа", "Вид аренды", nullptr},
        {"cb9", W::Check, "в жилом доме", "Тип здания", nullptr},
        {"cb10", W::Check, "отдельно стоящее        ", "Тип здания", nullptr},
        {"cb11", W::Check, "пристройка", "Тип здания", nullptr},
        {"cb14", W::Check, "первый", "Этажность объекта", nullptr},
        {"cb15", W::Check, "выше первого этажа", "Этажность объекта", nullptr},
        {"cb16", W::Check, "полуподвал", "Этажность объекта", nullptr},
        {"cb17", W::Check, "подвал", "Этажность объекта", nullptr},
        {"cb59", W::Check, "цоколь", "Этажность объекта", nullptr},
        {"cb18", W::Check, "отдельный вход", "Характеристики", nullptr},
        {"cb19", W::Check, "фасад", "Характеристики", nullptr},
        {"cb21", W::Check, "решетки", "Характеристики", nullptr},
        {"cb22", W::Check, "ролеты", "Характеристики", nullptr},
        {"cb44", W::Check, "евро", "Состояние объекта", nullptr},
        {"cb28", W::Check, "рабочее", "Состояние объекта", nullptr},
        {"cb29", W::Check, "требует космет. ремонта", "Состояние объекта", nullptr},
        {"cb30", W::Check, "требует кап. ремонта", "Состояние объекта", nullptr},
        {"cb31", W::Check, "после ремонта", "Состояние объекта", nullptr},
        {"cb37", W::Check, "Офисная техника", "Состояние объекта", nullptr},
        {"cb35", W::Check, "вода", "Состояние объекта", nullptr},
        {"cb36", W::Check, "канализация", "Состояние объекта", nullptr},
        {"cb38", W::Check, "туалет", "Состояние объекта", nullptr},
        {"cb39", W::Check, "кухня(миникухня).", "Состояние объекта", nullptr},
        {"cb40", W::Check, "парковка", "Состояние объекта", nullptr},
        {"cb41", W::Check, "охрана ", "Состояние объекта", nullptr},
        {"cb42", W::Check, "сигнализация", "Состояние объекта", nullptr},
        {"cb43", W::Check, "пропускной режим", "Состояние объекта", nullptr},
        {"cb45", W::Check, "городской", "Телефон", nullptr},
        {"cb46", W::Check, "местный", "Телефон", nullptr},
        {"cb47", W::Check, "коммерческие линии", "Телефон", nullptr},
        {"cb48", W::Check, "Интернет", "Телефон", nullptr},
        {"eOfficeTehn", W::Text, "Офисная техника (подробно)", more, nullptr},
        {"eOborudovanie", W::Text, "Оборудование", more, nullptr},
        {"eMebel", W::Text, "Мебель", more, nullptr},
        {"eKolKab", W::Text, "Кол-во кабинетов", more, nullptr},
        {"peFormaSobstv", W::Pick, "Форма собственности", more, kOwnership3},
    });
    // The long status list goes with this card. "email" is in lower case here and has to stay the
    // same as in the EMAIL parameter row below.
    d.comps.append(contactsAndObject("email", kStatus8, "Дата прозвона", "Описание (Word файл)"));
    // Each row is a procedure parameter, a type letter, the component that supplies it and the
    // rule for reading it. A name such as TEL1..3 with "eTel" stands for a run, TEL1 from eTel1 up
    // to TEL3 from eTel3. Several names hide their content: FASAD carries the "place on site" box,
    // SOSTOYANIE the office equipment text, KOMM2 the file from podrobno, and FLAG4 the manager.
    // The facade box itself is cb19 and goes through the CB run. Rows with R::Null have no
    // component behind them.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"GOROD", 's', "peGorod", R::Trim},
        {"ADMRAYON", 's', "peAdmrayon", R::Trim},
        {"OBIHODRAYON", 's', "obihodrayon", R::Trim},
        {"BLIZCENTR", 's', "peBlizcentr", R::Trim},
        {"STREET", 's', "peStreet", R::Trim},
        {"NUMDOM", 's', "eNumdom", R::Trim},
        {"CONTACTLICO", 's', "eContactlico", R::Typed},
        {"TEL1..3", 's', "eTel", R::Trim},
        {"FOND", 's', nullptr, R::Null},
        {"S", 'i', "seS", R::Whole},
        {"ETAZH", 'i', nullptr, R::Null},
        {"OTDVHOD", 'i', nullptr, R::Null},
        {"FASAD", 'i', "cbWWW", R::Flag},
        {"SOSTOYANIE", 's', "eOfficeTehn", R::Typed},
        {"KOLTEL", 'i', nullptr, R::Null},
        {"KOLKAB", 'i', nullptr, R::Null},
        {"VIDELLIN", 'i', nullptr, R::Null},
        {"OHRANA", 'i', nullptr, R::Null},
        {"PARKOVKA", 'i', nullptr, R::Null},
        {"RASPOLOZH", 's', nullptr, R::Null},
        {"CENAAREMDIM2", 'f', "cena_ar_m2", R::Number},
        {"CENAAREMDIALL", 'i', "cenaarendi", R::Whole},
        {"CENAPROD", 'i', "cenaprod", R::Whole},
        {"FOTO", 's', "feFoto", R::Typed},
        {"KOMM", 's', nullptr, R::Null},
        {"DATEINP", 'd', "deDateInp", R::DateAlways},
        {"DATESVOBODEN", 'd', "deDatesvoboden", R::Date2004},
        {"ARENDA", 'i', "cbArenda", R::FlagOrNull},
        {"PRODAZHA", 'i', "cbProdazha", R::FlagOrNull},
        {"ETAZHNOST", 'i', nullptr, R::Null},
        {"CB1..70", 's', "cb", R::Feature},
        {"EMEBEL", 's', "eMebel", R::Typed},
        {"EKOLKAB", 's', "eKolKab", R::Typed},
        {"ABONENT", 'i', "cbAbonent", R::FlagOrNull},
        {"SARENDA", 'f', "seSarenda", R::Whole},
        {"BEREG", 's', "peBereg", R::Trim},
        {"FORMASOBSTV", 's', "peFormaSobstv", R::Typed},
        {"EOBORUDOVANIE", 's', "eOborudovanie", R::Typed},
        {"KOMM1", 's', nullptr, R::Null},
        {"KOMM2", 's', "podrobno", R::Trim},
        {"KOMM3..6", 's', nullptr, R::Null},
        {"FLAG1", 'i', nullptr, R::Null},
        {"FLAG2", 'i', "cbFlag2", R::Flag},
        {"FLAG3", 'i', nullptr, R::Null},
        {"FLAG4", 'i', "lbManager", R::Manager},
        {"FLAG5..6", 'i', nullptr, R::Null},
        {"PODROBNO", 's', nullptr, R::Null},
        {"D1", 'd', "d1", R::Date2004},
        {"PARTNER", 'i', "cbPartner", R::FlagOrNull},
        {"PEEXCL", 's', "peExcl", R::Typed},
        {"PEABONENT", 's', "peAbonent", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Login},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"OSMOTR", 'h', "osmotr", R::Flag},
        {"STATUS", 's', "status", R::Trim},
        {"DATESTATUS", 'd', "DATESTATUS", R::Date0},
        {"TEL4..6", 's', "eTel", R::Trim},
        {"KOMMWWW", 'b', "mKomm", R::Typed},
        {"EXCL", 'h', "cbExcl", R::FlagGt0},
        {"ARC", 'h', "arc", R::Flag},
        {"ED_AR", 's', "ed_ar", R::Typed},
        {"ED_PR", 's', "ed_pr", R::Typed},
        {"ISTOCHNIK", 's', "istochnik", R::Typed},
        {"EMAIL", 's', "email", R::Trim},
        {"CENA_AR_M2_MIN", 'f', "cena_ar_m2_min", R::Number},
        {"CENA_AR_M2_NASHA", 'f', "cena_ar_m2_nasha", R::Number},
        {"CENAPROD_MIN", 'i', "cenaprod_min", R::Whole},
        {"CENAPROD_NASHA", 'i', "cenaprod_nasha", R::Whole},
    };
    // The lists are drawn from values already saved in the office table, so a new spelling becomes
    // a choice of its own once it is stored, and an empty table offers nothing. No row filters its
    // column, so blank or NULL values can be among the results. The mixed case of the unquoted
    // table and column names makes no difference in SQL.
    d.picks = {
        {"istochnik", "select distinct ISTOCHNIK from OFFICE"},
        {"obihodrayon", "select distinct obihodrayon from Office"},
        {"peGorod", "select distinct gorod from Office"},
        {"peAdmrayon", "select distinct ADMRAYON from Office"},
        {"peBereg", "select distinct bereg from Office"},
        {"peStreet", "select distinct street from Office"},
    };
    // Has to stand before the telephone settings that follow, since it writes firstTel and the
    // other shared values.
    sixTelephones(d);
    d.firstTelMin = 6;   // five characters or fewer are refused
    // Applies to the params rows marked R::Feature, here the run CB1..70. The run is wider than
    // the card: cb20, for one, has no check box in the office list. The setting differs between
    // cards, so code that reads these columns across tables cannot expect one form.
    d.features = Features::TypedOrNull;
    d.dupBand = "Офисы";
    // Pairs of column name and heading. The house number is NUMDOM here, as in the table's own
    // parameter, whereas the cross-table list of warehouse and premises calls it DOM. The two
    // lists are not interchangeable.
    d.dupColumns = {{"ID", "ID"}, {"ADMRAYON", "Адм. р-н"}, {"STREET", "Улица"}, {"NUMDOM", "№ дома"}, {"S", "S"}};
    d.dupMenu = DupMenu::DetailsAndDelete;
    d.whiteTags = "";
    return d;
}

// Builds the shop descriptor in the same steps as office, but with its own table, a shorter price
// block and a looser telephone rule. It is also the one card of the four that sets an extra menu
// item and a save caption.
Descriptor shop()
{
    Descriptor d;
    d.formName = "fMagazinVidozov";
    d.caption = "ПАСПОРТ ОБЪЕКТА НЕДВИЖИМОСТИ  \"МАГАЗИН\"";
    d.table = "MAGAZIN";
    d.procedure = "MAGAZIN_IU";
    const char *addr = "Адрес";
    const char *price = "Площадь и цена";
    const char *state = "Состояние объекта";
    d.comps = topRow("istochnik", "Источник");
    // Three check boxes are followed by a number without a caption that gives their size: cb18 and
    // seOfisPl, cb32 and seLiftPodem, cb39 and seSklad. Each half is saved through its own
    // parameter, for example CB39 and SESKLAD, and no toggle links them. A number can therefore be
    // stored while its box is clear, and the other way round. The currency choices also run in
    // another order here than on the other three cards.
    d.comps.append({
        {"cb1", W::Check, "залоговый объект", "", nullptr},
        {"cb2", W::Check, "Промзона", "", nullptr},
        {"cb22", W::Check, "Действующий бизнес", "", nullptr},
        {"cb18", W::Check, "офис  площадью", "", nullptr},
        {"seOfisPl", W::Float, nullptr, "", nullptr, 0, "м2"},
        {"peGorod", W::Pick, "Регион", addr, nullptr},
        {"peBereg", W::Pick, "Населенный пункт", addr, nullptr},
        {"peAdmrayon", W::Pick, "Админ. район", addr, nullptr},
        {"obihodrayon", W::Pick, "Обиходный район", addr, nullptr},
        {"peBlizcentr", W::Pick, "Близость к центру", addr, kCentre},
        {"peStreet", W::Pick, "Улица", addr, nullptr},
        {"eNumdom", W::Text, "№ дома", addr, nullptr},
        {"orientir", W::Text, "Ориентир", addr, nullptr},
        {"seS", W::Float, "S общая", price, nullptr},
        {"seSTORGOVAYA", W::Float, "S торговая", price, nullptr},
        {"seHpotolok", W::Float, "H, потолков", price, nullptr},
        {"seCenaprod", W::Float, "Цена продажи", price, nullptr},
        {"ed_pr", W::Pick, nullptr, price, "дол|грн|руб"},
        {"seCenaaremdiall", W::Float, "Цена аренды", price, nullptr},
        {"ed_ar", W::Pick, nullptr, price, "дол|грн|руб"},
        {"seCenaaremdim2", W::Float, "стоимость аренды, м2", price, nullptr},
        {"cb3", W::Check, "прод", "Целевое назначение", nullptr},
        {"cb4", W::Check, "пром", "Целевое назначение", nullptr},
        {"cb5", W::Check, "любое", "Целевое назначение", nullptr},
        {"cb6", W::Check, "прямая", "Вид аренды", nullptr},
        {"cb7", W::Check, "субаренда", "Вид аренды", nullptr},
        {"cb8", W::Check, "аренда с правом выкупа", "Вид аренды", nullptr},
        {"cb9", W::Check, "в жилом доме", "Тип здания", nullptr},
        {"cb10", W::Check, "отдельно стоящее        ", "Тип здания", nullptr},
        {"cb11", W::Check, "пристройка", "Тип здания", nullptr},
        {"cb12", W::Check, "павильон", "Тип здания", nullptr},
        {"cb13", W::Check, "ТЦ", "Тип здания", nullptr},
        {"cb14", W::Check, "отдельный вход", "Характеристики", nullptr},
        {"cb15", W::Check, "фасад", "Характеристики", nullptr},
        {"cb16", W::Check, "витрины", "Характеристики", nullptr},
        {"cb17", W::Check, "подъезд авто", "Характеристики", nullptr},
        {"cb23", W::Check, "киевский", "Телефон", nullptr},
        {"cb24", W::Check, "местный", "Телефон", nullptr},
        {"cb25", W::Check, "коммерческие линии", "Телефон", nullptr},
        {"cb26", W::Check, "Интернет", "Телефон", nullptr},
        {"cb27", W::Check, "первый", "Этажность объекта", nullptr},
        {"cb28", W::Check, "выше первого этажа", "Этажность объекта", nullptr},
        {"cb29", W::Check, "полуподвал", "Этажность объекта", nullptr},
        {"cb30", W::Check, "подвал", "Этажность объекта", nullptr},
        {"cb42", W::Check, "евро", state, nullptr},
        {"cb43", W::Check, "рабочее", state, nullptr},
        {"cb44", W::Check, "требует космет. ремонта", state, nullptr},
        {"cb45", W::Check, "требует кап. ремонта", state, nullptr},
        {"cb31", W::Check, "после ремонта", state, nullptr},
        {"cb32", W::Check, "грузовые лифты", state, nullptr},
        {"seLiftPodem", W::Float, nullptr, state, nullptr, 0, "грузоподъемность, тонн"},
        {"cb33", W::Check, "авторампа", state, nullptr},
        {"cb34", W::Check, "вода", state, nullptr},
        {"cb35", W::Check, "канализация", state, nullptr},
        {"cb36", W::Check, "220v", state, nullptr},
        {"cb37", W::Check, "380v", state, nullptr},
        {"cb38", W::Check, "санузел", state, nullptr},
        {"cb39", W::Check, "склад", state, nullptr},
        {"seSklad", W::Float, nullptr, state, nullptr, 0, "кв.м."},
        {"cb40", W::Check, "охрана", state, nullptr},
        {"cb41", W::Check, "сигнализация", state, nullptr},
        {"eOborudovanie", W::Text, "Оборудование", "Дополнительно", nullptr},
        {"peFormaSobstv", W::Pick, "Форма собственности", "Дополнительно", kOwnership3},
    });
    // Shop differs from the rest in two arguments: "EMAIL" in capitals, matched by the parameter
    // row below, and the six-item status list, which has no deposit or advertising status.
    d.comps.append(contactsAndObject("EMAIL", kStatus6, "Дата прозвонки", "Полное описание (Word файл)"));
    // The row order belongs to this procedure. OBIHODRAYON is last here but fourth in office, so
    // blocks of rows should not be moved between cards unchecked. The "place on site" box goes
    // into RAMPA, while the vehicle ramp is cb33 in the CB run. The minimum and own prices, four
    // rows near the end, are R::Null because this card has no edits for them. NALICHSKLADA and
    // NALICHOFISA are null too; the warehouse and office areas travel in SESKLAD and SEOFISPL.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"GOROD", 's', "peGorod", R::Trim},
        {"ADMRAYON", 's', "peAdmrayon", R::Trim},
        {"BLIZCENTR", 's', "peBlizcentr", R::Trim},
        {"STREET", 's', "peStreet", R::Trim},
        {"NUMDOM", 's', "eNumdom", R::Trim},
        {"CONTACTLICO", 's', "eContactlico", R::Trim},
        {"TEL1..3", 's', "eTel", R::Trim},
        {"S", 'i', "seS", R::Whole},
        {"STORGOVAYA", 'i', "seSTORGOVAYA", R::Number},
        {"RASPOLOZHENIE", 's', nullptr, R::Null},
        {"VITRINI", 'i', nullptr, R::Null},
        {"FASAD", 'i', nullptr, R::Null},
        {"RAMPA", 'i', "cbWWW", R::Flag},
        {"SOSTOYANIE", 's', nullptr, R::Null},
        {"NALICHSKLADA", 'f', nullptr, R::Null},
        {"NALICHOFISA", 'f', nullptr, R::Null},
        {"ETAZH", 'i', nullptr, R::Null},
        {"NALICHTEL", 'i', nullptr, R::Null},
        {"PROFILDEYAT", 's', nullptr, R::Null},
        {"CENAAREMDIM2", 'f', "seCenaaremdim2", R::Number},
        {"CENAAREMDIALL", 'i', "seCenaaremdiall", R::Whole},
        {"CENAPROD", 'i', "seCenaprod", R::Whole},
        {"FOTO", 's', "feFoto", R::Typed},
        {"KOMM", 's', nullptr, R::Null},
        {"DATEINP", 'd', "deDateInp", R::DateAlways},
        {"DATESVOBODEN", 'd', "deDatesvoboden", R::Date2004},
        {"ARENDA", 'i', "cbArenda", R::FlagOrNull},
        {"PRODAZHA", 'i', "cbProdazha", R::FlagOrNull},
        {"ETAZHNOST", 'i', nullptr, R::Null},
        {"CB1..70", 's', "cb", R::Feature},
        {"EOBORUDOVANIE", 's', "eOborudovanie", R::Typed},
        {"SESKLAD", 'f', "seSklad", R::Number},
        {"SEOFISPL", 'f', "seOfisPl", R::Number},
        {"SEARENDAPLATA", 'f', nullptr, R::Null},
        {"ABONENT", 'i', "cbAbonent", R::FlagOrNull},
        {"BEREG", 's', "peBereg", R::Typed},
        {"CLASS", 's', nullptr, R::Null},
        {"FORMASOBSTV", 's', "peFormaSobstv", R::Typed},
        {"LIFTPODEM", 'f', "seLiftPodem", R::Number},
        {"HPOTOLOK", 'f', "seHpotolok", R::Number},
        {"KOMM1", 's', nullptr, R::Null},
        {"KOMM2", 's', "podrobno", R::Trim},
        {"KOMM3..6", 's', nullptr, R::Null},
        {"FLAG1", 'i', nullptr, R::Null},
        {"FLAG2", 'i', "cbFlag2", R::Flag},
        {"FLAG3", 'i', nullptr, R::Null},
        {"FLAG4", 'i', "lbManager", R::Manager},
        {"FLAG5..6", 'i', nullptr, R::Null},
        {"PODROBNO", 's', nullptr, R::Null},
        {"D1", 'd', "d1", R::Date2004},
        {"PARTNER", 'i', "cbPartner", R::FlagOrNull},
        {"PEEXCL", 's', "peExcl", R::Typed},
        {"PEABONENT", 's', "peAbonent", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Login},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"OSMOTR", 'h', "osmotr", R::Flag},
        {"STATUS", 's', "status", R::Trim},
        {"DATESTATUS", 'd', "DATESTATUS", R::Date0},
        {"TEL4..6", 's', "eTel", R::Trim},
        {"KOMMWWW", 'b', "mKomm", R::Typed},
        {"EXCL", 'h', "cbExcl", R::FlagGt0},
        {"ED_PR", 's', "ed_pr", R::Trim},
        {"ED_AR", 's', "ed_ar", R::Trim},
        {"ORIENTIR", 's', "orientir", R::Trim},
        {"ISTOCHNIK", 's', "istochnik", R::Trim},
        {"ARC", 'h', "arc", R::Flag},
        {"EMAIL", 's', "EMAIL", R::Trim},
        {"CENA_AR_M2_MIN", 'f', nullptr, R::Null},
        {"CENA_AR_M2_NASHA", 'f', nullptr, R::Null},
        {"CENAPROD_MIN", 'i', nullptr, R::Null},
        {"CENAPROD_NASHA", 'f', nullptr, R::Null},
        {"OBIHODRAYON", 's', "obihodrayon", R::Trim},
    };
    // One select for each pick above that has no fixed choices. The key must repeat the
    // component's spelling exactly, "obihodrayon" as much as "peGorod"; the order of the rows
    // differs from office and follows nothing in comps.
    d.picks = {
        {"obihodrayon", "select distinct obihodrayon from Magazin"},
        {"peGorod", "select distinct gorod from Magazin"},
        {"istochnik", "select distinct ISTOCHNIK from Magazin"},
        {"peBereg", "select distinct bereg from Magazin"},
        {"peAdmrayon", "select distinct ADMRAYON from Magazin"},
        {"peStreet", "select distinct street from Magazin"},
    };
    sixTelephones(d);
    // Only the first-telephone requirement is lifted. The six names in telComps and the duplicate
    // length set by sixTelephones stay in force. Placed before that call, this line would have no
    // effect.
    d.firstTel = nullptr;   // saves with any telephone, none included
    // Shop and warehouse share this form for the CB run. It differs from office and premises in
    // both respects the names show: the text has a length limit, and a clear box has an empty
    // value where the other two have null. A query that finds clear boxes by IS NULL in one table
    // would not carry over to the other.
    d.features = Features::Cut30OrEmpty;
    d.dupBand = "Магазины";
    // Six columns where office has five: BEREG, the settlement, is added because the district and
    // street alone do not tell towns apart. Its heading reads "Город", though GOROD is a different
    // column, shown on the card as the region.
    d.dupColumns = {{"ID", "ID"},       {"BEREG", "Город"}, {"ADMRAYON", "Адм. район"},
                    {"STREET", "Улица"}, {"NUMDOM", "Дом"},   {"S", "S, м2"}};
    d.dupMenu = DupMenu::DetailsAndDelete;
    // Supplies just the text of the additional menu item. What happens when it is chosen is not
    // decided in this descriptor.
    d.extraMenuItem = "Перенсти данные";
    // Set to a different rule from premises, which uses EntryDate::Always; office and warehouse
    // leave the default. The date edit concerned is the one sixTelephones names in entryDate,
    // deDateInp.
    d.entryDateRule = EntryDate::WhenNew;
    d.saveCaption = "OK";
    d.whiteTags = "";
    return d;
}

// Builds the warehouse descriptor. It shares the two-form duplicates arrangement with premises:
// the same band title, the same columns and the same list of form names. A change to any of those
// belongs in both functions.
Descriptor warehouse()
{
    Descriptor d;
    d.formName = "fSkladVidozov";
    d.caption = "ПАСПОРТ ОБЪЕКТА НЕДВИЖИМОСТИ  \"СКЛАД\"";
    d.table = "SKLAD";
    d.procedure = "SKLAD_IU";
    const char *addr = "Адрес";
    const char *price = "Площадь и цена";
    const char *plain = " ";   // the group box without a caption
    // The caption doubles as the key of the group, so the three land rows have to use the same
    // text to stay together. Holding it in one variable keeps the spelling from drifting apart.
    const char *land = "Земельный участок, Га";
    d.comps = topRow("istochnik", "Источник");
    // The CBARENDA radio buttons choose the side of the city or region; despite the name they have
    // nothing to do with rent, which is cbArenda in the top row. Check boxes are listed in the
    // order they should appear within a group, not by number: cb12, cb14, cb6, cb15 under the kind
    // of rent. Renumbering them for tidiness would send the answers to different CB parameters.
    d.comps.append({
        {"cb3", W::Check, "залоговый объект", "", nullptr},
        {"cb61", W::Check, "Действующий бизнес", "", nullptr},
        {"peGorod", W::Pick, "Регион", addr, nullptr},
        {"peBereg", W::Pick, "Населенный пункт", addr, nullptr},
        {"peAdmrayon", W::Pick, "Админ. район", addr, nullptr},
        {"obihodrayon", W::Pick, "Обиходный район", addr, nullptr},
        {"peBlizcentr", W::Pick, "До центра", addr, kCentre},
        {"peStreet", W::Pick, "Улица", addr, nullptr},
        {"eNumdom", W::Text, "№ дома", addr, nullptr},
        {"orientir", W::Text, "Ориентир", addr, nullptr},
        {"CBARENDA1", W::Radio, "Правый", "Локация", nullptr},
        {"CBARENDA2", W::Radio, "Левый", "Локация", nullptr},
        {"CBARENDA3", W::Radio, "Правый обл.", "Локация", nullptr},
        {"CBARENDA4", W::Radio, "Левый обл.", "Локация", nullptr},
        {"seS", W::Float, "S склада, м2", price, nullptr},
        {"seSarenda", W::Float, "S в аренду, м2", price, nullptr},
        {"seHpotolok", W::Float, "H, потолков", price, nullptr},
        {"seHVorot", W::Float, "H, ворот", price, nullptr},
        {"seshVorot", W::Float, "ширина ворот", price, nullptr},
        {"peClass", W::Pick, "Класс", price, "A|B|C|D"},
        {"cenaprod", W::Float, "Цена продажи", price, nullptr},
        {"ed_pr", W::Pick, nullptr, price, "дол|руб|грн"},
        {"cenaprod_min", W::Float, "Мин. цена собственника", price, nullptr},
        {"cenaprod_nasha", W::Float, "Наша цена", price, nullptr},
        {"cenaarendi", W::Float, "Аренда за объект", price, nullptr},
        {"ed_ar", W::Pick, nullptr, price, "дол|руб|грн"},
        {"cena_ar_m2", W::Float, "Аренда за м2", price, nullptr},
        {"cena_ar_m2_min", W::Float, "Мин. аренда за м2", price, nullptr},
        {"cena_ar_m2_nasha", W::Float, "Наша аренда за м2", price, nullptr},
        {"peFormaSobstv", W::Pick, "Собственность", price, kOwnership4},
        {"cb1", W::Check, "Продукты питания", "Целевое назначение", nullptr},
        {"cb2", W::Check, "Пром. товары", "Целевое назначение", nullptr},
        {"cb7", W::Check, "Медикаменты", "Целевое назначение", nullptr},
        {"cb12", W::Check, "прямая ", "Вид аренды", nullptr},
        {"cb14", W::Check, "субаренда", "Вид аренды", nullptr},
        {"cb6", W::Check, "складские услуги   ", "Вид аренды", nullptr},
        {"cb15", W::Check, "аренда с праовм выкупа", "Вид аренды", nullptr},
        {"cb4", W::Check, "до 25км", "Удаленность от города", nullptr},
        {"cb5", W::Check, "свыше 25км", "Удаленность от города", nullptr},
        {"cb17", W::Check, "в городе", "Удаленность от города", nullptr},
        {"cb27", W::Check, "евросклады", "Состояние объекта", nullptr},
        {"cb28", W::Check, "рабочее", "Состояние объекта", nullptr},
        {"cb29", W::Check, "требует космет. ремонта", "Состояние объекта", nullptr},
        {"cb30", W::Check, "требует кап. ремонта", "Состояние объекта", nullptr},
        {"cb31", W::Check, "после ремонта", "Состояние объекта", nullptr},
        {"cb10", W::Check, "отдельно стоящее        ", "Тип здания", nullptr},
        {"cb9", W::Check, "ангар", "Тип здания", nullptr},
        {"cb8", W::Check, "капитальное строение", "Тип здания", nullptr},
        {"cb11", W::Check, "пристройка", "Тип здания", nullptr},
        {"cb13", W::Check, "площадка", "Тип здания", nullptr},
        {"cb51", W::Check, "вода", "Коммуникации", nullptr},
        {"cb52", W::Check, "канализация", "Коммуникации", nullptr},
        {"cb62", W::Check, "газ", "Коммуникации", nullptr},
        {"cb53", W::Check, "220v", "Коммуникации", nullptr},
        {"cb54", W::Check, "380v", "Коммуникации", nullptr},
        {"cb25", W::Check, "интернет", "Коммуникации", nullptr},
        {"cb24", W::Check, "телефон", "Коммуникации", nullptr},
        {"cb23", W::Check, "подстанция", "Коммуникации", nullptr},
        {"cb20", W::Check, "не введен в эксплуатацию", "Объект", nullptr},
        {"cb18", W::Check, "введен в эксплуатацию", "Объект", nullptr},
        {"cb22", W::Check, "недостроен", "Объект", nullptr},
        {"cb26", W::Check, "продажа на стадии проекта", "Объект", nullptr},
        {"cb55", W::Check, "охрана ", "Безопасность", nullptr},
        {"cb56", W::Check, "сигнализация", "Безопасность", nullptr},
        {"cb57", W::Check, "пропускной режим", "Безопасность", nullptr},
        {"cb64", W::Check, "плитка", "Пол", nullptr},
        {"cb65", W::Check, "асфальт", "Пол", nullptr},
        {"cb66", W::Check, "бетоная стяжка", "Пол", nullptr},
        {"cb67", W::Check, "наливной", "Пол", nullptr},
        {"cb68", W::Check, "требует ремонта", "Пол", nullptr},
        {"cb69", W::Check, "беспылевое покрытие", "Пол", nullptr},
        {"cb32", W::Check, "наличие погрузочно-разгрузочной техники", plain, nullptr},
        {"cb34", W::Check, "наличие отопления", plain, nullptr},
        {"cb35", W::Check, "наличие холодильной камеры", plain, nullptr},
        {"cb45", W::Check, "авторампа", plain, nullptr},
        {"cb46", W::Check, "возможна авторампа", plain, nullptr},
        {"cb47", W::Check, "ЖД рампа  ", plain, nullptr},
        {"cb48", W::Check, "ЖД ветка поблизости ", plain, nullptr},
        {"cb49", W::Check, "стеллажи ", plain, nullptr},
        {"cb33", W::Check, "температурный режим", plain, nullptr},
        {"cb50", W::Check, "парковка", plain, nullptr},
        {"cb58", W::Check, "док", plain, nullptr},
        {"cb59", W::Check, "рампа  ", plain, nullptr},
        {"cb60", W::Check, "кран-балка", plain, nullptr},
        {"seUchastok", W::Float, "Площадь", land, nullptr},
        {"cb19", W::Check, "в собствен-ти", land, nullptr},
        {"cb21", W::Check, "в аренде", land, nullptr},
    });
    // Appended last, as on the other cards, so the contact and object rows follow the warehouse's
    // own. The long status list is used, with the lower-case "email".
    d.comps.append(contactsAndObject("email", kStatus8, "Дата прозвонки", "Описание (Word файл)"));
    // The four location buttons are saved as four separate flags, CBARENDA1..4, not as one chosen
    // value; CBARENDA5..6 have no buttons and are null. CB1..70 is followed later by CB71..90,
    // also null, since the highest check box on this card is cb69. D1 uses R::Date0 where the
    // other three cards use R::Date2004, so the free-from date does not follow one rule
    // everywhere. RAMPA again carries the "place on site" box; the ramp is cb59.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"GOROD", 's', "peGorod", R::Trim},
        {"ADMRAYON", 's', "peAdmrayon", R::Trim},
        {"BLIZCENTR", 's', "peBlizcentr", R::Trim},
        {"STREET", 's', "peStreet", R::Trim},
        {"NUMDOM", 's', "eNumdom", R::Trim},
        {"CONTACTLICO", 's', "eContactlico", R::Trim},
        {"TEL1..3", 's', "eTel", R::Trim},
        {"S", 'i', "seS", R::Whole},
        {"SARENDA", 'i', "seSarenda", R::Whole},
        {"OTOPLENIE", 'i', nullptr, R::Null},
        {"RAMPA", 'i', "cbWWW", R::Flag},
        {"LIFT", 'i', nullptr, R::Null},
        {"HPOTOLOK", 'f', "seHpotolok", R::Number},
        {"PODEZDAM", 's', nullptr, R::Null},
        {"NALICHTEL", 'i', nullptr, R::Null},
        {"SOORUZH", 's', nullptr, R::Null},
        {"ETAZH", 'i', nullptr, R::Null},
        {"NALICHOFISA", 'i', nullptr, R::Null},
        {"OHRANA", 'i', nullptr, R::Null},
        {"OTVETHRAN", 'i', nullptr, R::Null},
        {"TYPETOVAR", 's', nullptr, R::Null},
        {"CENAAREMDIM2", 'f', "cena_ar_m2", R::Number},
        {"CENAAREMDIALL", 'i', "cenaarendi", R::Whole},
        {"CENAPROD", 'i', "cenaprod", R::Whole},
        {"FOTO", 's', "feFoto", R::Typed},
        {"DATEINP", 'd', "deDateInp", R::DateAlways},
        {"DATESVOBODEN", 'd', "deDatesvoboden", R::Date2004},
        {"ARENDA", 'i', "cbArenda", R::FlagOrNull},
        {"PRODAZHA", 'i', "cbProdazha", R::FlagOrNull},
        {"ETAZHNOST", 'i', nullptr, R::Null},
        {"HOLOD", 'i', nullptr, R::Null},
        {"ZD", 's', nullptr, R::Null},
        {"POGRUZCHIK", 'i', nullptr, R::Null},
        {"GROUPTOV", 's', nullptr, R::Null},
        {"CBARENDA1..4", 'i', "CBARENDA", R::Flag},
        {"CBARENDA5..6", 'i', nullptr, R::Null},
        {"CB1..70", 's', "cb", R::Feature},
        {"ABONENT", 'i', "cbAbonent", R::FlagOrNull},
        {"BEREG", 's', "peBereg", R::Trim},
        {"CLASS", 's', "peClass", R::Typed},
        {"FORMASOBSTV", 's', "peFormaSobstv", R::Typed},
        {"LIFTPODEM", 'f', nullptr, R::Null},
        {"OFISPL", 'f', nullptr, R::Null},
        {"ARENDAPLATA", 'f', nullptr, R::Null},
        {"UCHASTOK", 'f', "seUchastok", R::Number},
        {"HVOROT", 'f', "seHVorot", R::Number},
        {"SHVOROT", 'f', "seshVorot", R::Number},
        {"SECENAWWW", 'f', nullptr, R::Null},
        {"KOMM1", 's', nullptr, R::Null},
        {"KOMM2", 's', "podrobno", R::Typed},
        {"KOMM3..6", 's', nullptr, R::Null},
        {"FLAG1", 'i', nullptr, R::Null},
        {"FLAG2", 'i', "cbFlag2", R::Flag},
        {"FLAG3", 'i', nullptr, R::Null},
        {"FLAG4", 'i', "lbManager", R::Manager},
        {"FLAG5..6", 'i', nullptr, R::Null},
        {"PODROBNO", 's', nullptr, R::Null},
        {"D1", 'd', "d1", R::Date0},
        {"CB71..90", 's', nullptr, R::Null},
        {"PARTNER", 'i', "cbPartner", R::FlagOrNull},
        {"PEEXCL", 's', "peExcl", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Login},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"OSMOTR", 'h', "osmotr", R::Flag},
        {"STATUS", 's', "status", R::Trim},
        {"DATESTATUS", 'd', "DATESTATUS", R::Date0},
        {"TEL4..6", 's', "eTel", R::Trim},
        {"KOMMWWW", 'b', "mKomm", R::Typed},
        {"EXCL", 'h', "cbExcl", R::FlagGt0},
        {"ED_PR", 's', "ed_pr", R::Trim},
        {"ED_AR", 's', "ed_ar", R::Trim},
        {"ORIENTIR", 's', "orientir", R::Trim},
        {"ISTOCHNIK", 's', "istochnik", R::Trim},
        {"ARC", 'h', "arc", R::Flag},
        {"EMAIL", 's', "email", R::Trim},
        {"PEABONENT", 's', "peAbonent", R::Typed},
        {"CENAPROD_NASHA", 'i', "cenaprod_nasha", R::Whole},
        {"CENAPROD_MIN", 'i', "cenaprod_min", R::Whole},
        {"CENA_AR_M2_NASHA", 'f', "cena_ar_m2_nasha", R::Number},
        {"CENA_AR_M2_MIN", 'f', "cena_ar_m2_min", R::Number},
        {"OBIHODRAYON", 's', "obihodrayon", R::Typed},
    };
    // The fixed picks, such as peClass, peBlizcentr and peFormaSobstv, are left out on purpose:
    // their choices already stand in comps. The keys here are the component names, while the
    // columns inside the selects are those of the table, as with peBereg and bereg.
    d.picks = {
        {"peGorod", "select distinct gorod from sklad"},
        {"peAdmrayon", "select distinct ADMRAYON from sklad"},
        {"istochnik", "select distinct ISTOCHNIK from SKLAD"},
        {"obihodrayon", "select distinct obihodrayon from sklad"},
        {"peBereg", "select distinct bereg from sklad"},
        {"peStreet", "select distinct street from sklad"},
    };
    sixTelephones(d);
    // One less than in office. By the same reckoning, four characters or fewer are refused and
    // five are enough, so "12345" can be saved here but not on the office card. Such a number is
    // still shorter than the six that sixTelephones sets for the duplicates search.
    d.firstTelMin = 5;
    d.features = Features::Cut30OrEmpty;
    d.dupBand = "Офисы, склады, помещения";
    // These columns include TYPEOBJ, which tells the user what kind of object a row is when the
    // list mixes tables. kCrossColumns is an object built during program start-up, so neither this
    // function nor premises() may be called from a static initialiser in another source file,
    // where it might not exist yet.
    d.dupColumns = kCrossColumns;
    d.dupMenu = DupMenu::DetailsAndDelete;
    // Goes together with kCrossColumns and the broader band title above. Switching it off alone
    // would leave a single-table search with the headings and columns of the mixed list.
    d.crossDuplicates = true;
    // Form names parted by "|", this card's own among them. They must equal the formName values
    // set here and in premises(); renaming either form means changing this string in both
    // functions.
    d.whiteTags = "fSkladVidozov|fPomeshenieVidozov";
    return d;
}

// Builds the premises descriptor. It departs from the other three in keeping the source under
// cb33, a name inside the check-box run, and that one choice shapes the top row, the split CB
// parameters and the picks query alike.
Descriptor premises()
{
    Descriptor d;
    d.formName = "fPomeshenieVidozov";
    d.caption = "ПАСПОРТ ОБЪЕКТА НЕДВИЖИМОСТИ \"ПОМЕЩЕНИЕ\"";
    d.table = "POMESHENIE";
    d.procedure = "POMESHENIE_IU";
    const char *addr = "Адрес";
    const char *price = "Площадь и цена";
    // The same one-space group name as in the warehouse card, gathering here the heating, rail
    // siding and industrial zone boxes.
    const char *plain = " ";
    // The source pick is called "cb33" because its value is stored in column CB33. No check box
    // may take that number on this card, and the list below duly goes from cb31 to cb34 without
    // it.
    d.comps = topRow("cb33", "Источник");
    // OBORUDOVANIE is the type of object here, a pick with its own query, not the equipment text
    // that eOborudovanie holds in office and shop. peBereg has both fixed choices and a select in
    // picks, which no other pick in these four cards has. The area seUchastok comes directly after
    // cb60 because it has no caption of its own and relies on that box's text.
    d.comps.append({
        {"cb3", W::Check, "залоговый объект", "", nullptr},
        {"cb61", W::Check, "Действующий бизнес", "", nullptr},
        {"cb60", W::Check, "прилегающий участок (ГА):", "", nullptr},
        {"seUchastok", W::Float, nullptr, "", nullptr, 0, "Площадь прилегающего участка, Га"},
        {"peGorod", W::Pick, "Регион", addr, nullptr},
        {"peBereg", W::Pick, "Населенный пункт", addr, "Киев левый|Киев правый"},
        {"peAdmrayon", W::Pick, "Админ. район", addr, nullptr},
        {"OBIHODRN", W::Pick, "Обиходный район", addr, nullptr},
        {"peBlizcentr", W::Pick, "Близость к центру", addr, kCentre},
        {"peStreet", W::Pick, "Улица", addr, nullptr},
        {"eNumdom", W::Text, "№ дома", addr, nullptr},
        {"orientir", W::Text, "Ориентир", addr, nullptr},
        {"OBORUDOVANIE", W::Pick, "Тип объекта", price, nullptr},
        {"seS", W::Float, "S объекта, м2", price, nullptr},
        {"seSarenda", W::Float, "S в аренду, м2", price, nullptr},
        {"seHpotolok", W::Float, "Потолки, м", price, nullptr},
        {"cenaprod", W::Float, "Цена продажи", price, nullptr},
        {"ed_pr", W::Pick, nullptr, price, "дол|руб|грн"},
        {"cenaprod_min", W::Float, "Мин. цена собственника", price, nullptr},
        {"cenaprod_nasha", W::Float, "Наша цена", price, nullptr},
        {"cenaarendi", W::Float, "Аренда за объект", price, nullptr},
        {"ed_ar", W::Pick, nullptr, price, "дол|руб|грн"},
        {"cena_ar_m2", W::Float, "Аренда за м2", price, nullptr},
        {"cena_ar_m2_min", W::Float, "Мин. аренда за м2", price, nullptr},
        {"cena_ar_m2_nasha", W::Float, "Наша аренда за м2", price, nullptr},
        {"peFormaSobstv", W::Pick, "Собственность", price, kOwnership4},
        {"cb6", W::Check, "произв. пром", "Целевое назначение", nullptr},
        {"cb5", W::Check, "произв. прод", "Целевое назначение", nullptr},
        {"cb8", W::Check, "маг,кафе,рест-н, услуги", "Целевое назначение", nullptr},
        {"cb35", W::Check, "автосервис    ", "Целевое назначение", nullptr},
        {"cb36", W::Check, "рекреационный объект", "Целевое назначение", nullptr},
        {"cb37", W::Check, "аптеки, медицина", "Целевое назначение", nullptr},
        {"cb10", W::Check, "отдельно стоящее        ", "Тип здания", nullptr},
        {"cb9", W::Check, "в жилом доме", "Тип здания", nullptr},
        {"cb11", W::Check, "пристройка", "Тип здания", nullptr},
        {"cb12", W::Check, "павильон", "Тип здания", nullptr},
        {"cb16", W::Check, "полуподвал", "Этажность объекта", nullptr},
        {"cb15", W::Check, "выше первого этажа", "Этажность объекта", nullptr},
        {"cb14", W::Check, "первый", "Этажность объекта", nullptr},
        {"cb17", W::Check, "подвал", "Этажность объекта", nullptr},
        {"cb59", W::Check, "цоколь", "Этажность объекта", nullptr},
        {"cb27", W::Check, "евро", "Состояние объекта", nullptr},
        {"cb28", W::Check, "рабочее", "Состояние объекта", nullptr},
        {"cb29", W::Check, "требует космет. ремонта", "Состояние объекта", nullptr},
        {"cb30", W::Check, "требует кап. ремонта", "Состояние объекта", nullptr},
        {"cb31", W::Check, "после ремонта", "Состояние объекта", nullptr},
        {"cb64", W::Check, "плитка", "Пол", nullptr},
        {"cb65", W::Check, "асфальт", "Пол", nullptr},
        {"cb66", W::Check, "бетоная стяжка", "Пол", nullptr},
        {"cb67", W::Check, "наливной", "Пол", nullptr},
        {"cb68", W::Check, "требует ремонта", "Пол", nullptr},
        {"cb69", W::Check, "беспылевое покрытие", "Пол", nullptr},
        {"cb34", W::Check, "наличие отопления", plain, nullptr},
        {"cb48", W::Check, "ЖД ветка", plain, nullptr},
        {"cb2", W::Check, "Промзона", plain, nullptr},
        {"cb20", W::Check, "газель", "Подъезд машин", nullptr},
        {"cb19", W::Check, "камаз", "Подъезд машин", nullptr},
        {"cb18", W::Check, "фура", "Подъезд машин", nullptr},
        {"cb21", W::Check, "парковка", "Подъезд машин", nullptr},
        {"cb22", W::Check, "отстой", "Подъезд машин", nullptr},
    });
    // Same arguments as for warehouse. The rows it adds supply eTel1 to eTel6, which sixTelephones
    // names further down.
    d.comps.append(contactsAndObject("email", kStatus8, "Дата прозвонки", "Описание (Word файл)"));
    // The check-box run is cut in three so that CB33 can be read as typed text from the source
    // pick, while CB1..32 and CB34..70 follow the feature rule. Joining them again would treat the
    // source as a check box. The plot area goes to UCHASTOKS; the similar UCHASTOK is null. VODA
    // carries the "place on site" box. Prices per square metre use R::Number and prices for the
    // whole object R::Whole, as on the other cards, so only the former are meant to keep a
    // fraction.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"GOROD", 's', "peGorod", R::Trim},
        {"ADMRAYON", 's', "peAdmrayon", R::Trim},
        // No edit of its own: the everyday district goes here too.
        {"OBIHODRAYON", 's', "OBIHODRN", R::Trim},
        {"BLIZCENTR", 's', "peBlizcentr", R::Trim},
        {"STREET", 's', "peStreet", R::Trim},
        {"NUMDOM", 's', "eNumdom", R::Trim},
        {"CONTACTLICO", 's', "eContactlico", R::Trim},
        {"TEL1..3", 's', "eTel", R::Trim},
        {"CELNAZN", 's', nullptr, R::Null},
        {"S", 'i', "seS", R::Whole},
        {"ETAZH", 'i', nullptr, R::Null},
        {"HPOTOLOK", 'f', "seHpotolok", R::Number},
        {"PODEZDAM", 's', nullptr, R::Null},
        {"OTOPL", 'i', nullptr, R::Null},
        {"OTDVHOD", 'i', nullptr, R::Null},
        {"VITRINA", 'i', nullptr, R::Null},
        {"FASAD", 'i', nullptr, R::Null},
        {"NALICHTEL", 'i', nullptr, R::Null},
        {"SOSTOYANIE", 's', nullptr, R::Null},
        {"CENAAREMDIM2", 'f', "cena_ar_m2", R::Number},
        {"CENAAREMDIALL", 'i', "cenaarendi", R::Whole},
        {"CENAPROD", 'i', "cenaprod", R::Whole},
        {"FOTO", 's', "feFoto", R::Typed},
        {"KOMM", 's', nullptr, R::Null},
        {"DATEINP", 'd', "deDateInp", R::DateAlways},
        {"DATESVOBODEN", 'd', "deDatesvoboden", R::Date2004},
        {"ARENDA", 'i', "cbArenda", R::FlagOrNull},
        {"PRODAZHA", 'i', "cbProdazha", R::FlagOrNull},
        {"SOORUZHENIE", 's', nullptr, R::Null},
        {"ETAZHNOST", 'i', nullptr, R::Null},
        {"UCHASTOK", 's', nullptr, R::Null},
        {"VODA", 'i', "cbWWW", R::Flag},
        {"KANALIZ", 'i', nullptr, R::Null},
        {"V380", 'i', nullptr, R::Null},
        {"ZD", 'i', nullptr, R::Null},
        {"SARENDA", 'f', "seSarenda", R::Number},
        {"CB1..32", 's', "cb", R::Feature},
        {"CB33", 's', "cb33", R::Typed},
        {"CB34..70", 's', "cb", R::Feature},
        {"ABONENT", 'i', "cbAbonent", R::FlagOrNull},
        {"BEREG", 's', "peBereg", R::Typed},
        {"CLASS", 's', nullptr, R::Null},
        {"FORMASOBSTV", 's', "peFormaSobstv", R::Typed},
        {"LIFTPODEM", 'f', nullptr, R::Null},
        {"OFISPL", 'f', nullptr, R::Null},
        {"ARENDAPLATA", 'f', nullptr, R::Null},
        {"UCHASTOKS", 'f', "seUchastok", R::Number},
        {"HVOROT", 'f', nullptr, R::Null},
        {"SHVOROT", 'f', nullptr, R::Null},
        {"SECENAWWW", 'f', nullptr, R::Null},
        {"OBORUDOVANIE", 's', "OBORUDOVANIE", R::Typed},
        {"KOMM1", 's', nullptr, R::Null},
        {"KOMM2", 's', "podrobno", R::Typed},
        {"KOMM3..6", 's', nullptr, R::Null},
        {"FLAG1", 'i', nullptr, R::Null},
        {"FLAG2", 'i', "cbFlag2", R::Flag},
        {"FLAG3", 'i', nullptr, R::Null},
        {"FLAG4", 'i', "lbManager", R::Manager},
        {"FLAG5..6", 'i', nullptr, R::Null},
        {"PODROBNO", 's', nullptr, R::Null},
        {"D1", 'd', "d1", R::Date2004},
        {"KW", 'h', nullptr, R::Null},
        {"PARTNER", 'i', "cbPartner", R::FlagOrNull},
        {"PEEXCL", 's', "peExcl", R::Typed},
        {"PEABONENT", 's', "peAbonent", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Login},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"OSMOTR", 'h', "osmotr", R::Flag},
        {"STATUS", 's', "status", R::Trim},
        {"DATESTATUS", 'd', "DATESTATUS", R::Date0},
        {"TEL4..6", 's', "eTel", R::Trim},
        {"KOMMWWW", 'b', "mKomm", R::Typed},
        {"EXCL", 'h', "cbExcl", R::FlagGt0},
        {"ED_AR", 's', "ed_ar", R::Trim},
        {"ED_PR", 's', "ed_pr", R::Trim},
        {"ORIENTIR", 's', "orientir", R::Trim},
        {"ARC", 'h', "arc", R::Flag},
        {"EMAIL", 's', "email", R::Trim},
        {"CENA_AR_M2_MIN", 'f', "cena_ar_m2_min", R::Number},
        {"CENA_AR_M2_NASHA", 'f', "cena_ar_m2_nasha", R::Number},
        {"CENAPROD_MIN", 'i', "cenaprod_min", R::Whole},
        {"CENAPROD_NASHA", 'i', "cenaprod_nasha", R::Whole},
        {"OBIHODRN", 's', "OBIHODRN", R::Trim},
    };
    // The OBIHODRN select drops empty values, and NULL as well, because in SQL a comparison with
    // NULL is not true. The column is filled by the last parameter row above, so the list grows
    // from this card's own saves. The peBereg row alone sets the two further fields; it has to
    // live beside the fixed "Киев левый|Киев правый" choices in comps.
    d.picks = {
        {"OBORUDOVANIE", "select distinct oborudovanie from pomeshenie"},
        {"cb33", "select distinct cb33 from pomeshenie"},
        {"OBIHODRN", "select distinct OBIHODRN from pomeshenie where OBIHODRN<>''"},
        {"peGorod", "select distinct gorod from pomeshenie"},
        {"peAdmrayon", "select distinct admrayon from pomeshenie"},
        {"peBereg", "select distinct bereg from pomeshenie", nullptr, true},
        {"peStreet", "select distinct street from pomeshenie"},
    };
    sixTelephones(d);
    // Same limit as warehouse: a first telephone of four characters is refused and one of five is
    // accepted.
    d.firstTelMin = 5;
    // A third form for the check boxes, besides those of office and of shop and warehouse. It
    // covers the two R::Feature runs only; CB33 between them is read by R::Typed and does not
    // follow this setting.
    d.features = Features::TrimOrNull;
    d.dupBand = "Офисы, склады, помещения";
    d.dupColumns = kCrossColumns;
    // The other three cards use DetailsAndDelete, so this is the one place where the duplicates
    // menu differs, even though the list itself is shared with warehouse.
    d.dupMenu = DupMenu::DeleteDisabled;
    d.crossDuplicates = true;
    // Warehouse leaves this at the default, so the two cards with a common duplicates list still
    // treat the entry date by different settings.
    d.entryDateRule = EntryDate::Always;
    // Repeats the warehouse string letter for letter, with both form names in the same order. Keep
    // the two copies equal, so that each card names the other as well as itself.
    d.whiteTags = "fSkladVidozov|fPomeshenieVidozov";
    return d;
}

} // namespace storecard::cards
