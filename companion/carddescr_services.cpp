// The café, salon and car-service cards.
#include "companion/carddescr_cards.h"

namespace storecard::cards {

namespace {

// A list is one string that makeWidget cuts at '|', so no choice may contain that sign. The pick
// stays editable and its text is what gets stored: renaming a choice here leaves the old wording
// in the rows already saved.
const char *const kStatus8 = "действует|отложили|продана|не продают|занята|свободна|задаток|реклама";
// The eight statuses of kStatus8 with «недозвон» added at the end. Only the salon card takes this
// list, so a change to a common status has to be made in both strings.
const char *const kStatus9 = "действует|отложили|продана|не продают|занята|свободна|задаток|реклама|недозвон";
const char *const kCurrency = "дол|руб|грн";
// Shared by the three cards, though the field it fills is BLIZCENTR in two of them and peBlizcentr
// in the salon.
const char *const kCentre = "центр|прилегающий|удаленный";

// Café and car service: the same components but for the check boxes and a
// few fields.
void serviceCommon(Descriptor &d, bool cafe)
{
    // The group text decides where a component lands: an empty one goes to the strip at the top, a
    // plain one to a group box with that title, one beginning with '@' to a tab page. build
    // compares the texts, so a title spelled in two ways would give two boxes.
    const char *top = "";
    const char *addr = "Адрес";
    const char *price = "Цена";
    const char *contact = "Контактная информация";
    const char *more = "Объект";
    // Some component names differ in spelling between the two cards, and each card's params and
    // picks use its own: "obihodrayon" in cafe(), "OBIHODRAYON" in carService(). A name changed
    // here has to be changed there too.
    const char *obihod = cafe ? "obihodrayon" : "OBIHODRAYON";
    // The order here is the order on the card. A nullptr caption puts a field on the row before
    // it, so it must stay right behind its neighbour; an empty caption starts a new row without a
    // label. Further down, Tel2 and Tel3 stand beside Tel1 in this way, while tel4 opens a second
    // row that tel5 and tel6 join.
    d.comps = {
        {"seID", W::Id, "ID", top, nullptr},
        {"DATEINP", W::Date, "Дата+", top, nullptr},
        {"istochnik", W::Pick, "Источник", top, nullptr},
        {"Arenda", W::Check, "Аренда", top, nullptr},
        {"PRODAZHA", W::Check, "Продажа", top, nullptr},
        {"vip_obj", W::Check, "VIP", top, nullptr},
        {cafe ? "EXCLUSIV" : "cbExcl", W::Check, "Эксклюзив", top, nullptr},
        {"Partner", W::Check, "Партнерство", top, nullptr},
        {"EXCL1", W::Text, "", top, nullptr, 0, "Процент вознаграждения"},
        {"REGION", W::Pick, "Регион", addr, nullptr},
        {"GOROD", W::Pick, "Населенный пункт", addr, nullptr},
        {"ADMRAYON", W::Pick, "Админ. район", addr, nullptr},
        {obihod, W::Pick, "Обиходный район", addr, nullptr},
        {"BLIZCENTR", W::Pick, cafe ? "До центра" : "Близость к центру", addr, kCentre},
        {"STREET", W::Pick, cafe ? "Улица" : "Улица, дом", addr, nullptr},
        {"dom", W::Text, "№ дома", addr, nullptr},
        {"s", W::Float, "S общая, м2", price, nullptr},
    };
    // Appended between the two lists so that the height stands right under the area. Only
    // carService() has a parameter for it, H; the café would show a field that is not stored.
    if (!cafe)
        d.comps.append({"h", W::Float, "H потолков, м", price, nullptr});
    // The currency picks have no caption and join the price just before them: ed_pr sits beside
    // cenaprod, ed_ar beside cenaarendi. A field put between a price and its currency would take
    // the currency over onto its own row.
    d.comps.append({
        {"cenaprod", W::Float, "Цена продажи", price, nullptr},
        {"ed_pr", W::Pick, nullptr, price, kCurrency},
        {cafe ? "cenaprod_min" : "Cenaprod_MIN", W::Float, "Минимальная цена собственника", price, nullptr},
        {"cenaprod_nasha", W::Float, "Наша цена продажи", price, nullptr},
        {"cenaarendi", W::Float, "Аренда за объект", price, nullptr},
        {"ed_ar", W::Pick, nullptr, price, kCurrency},
        {"cena_ar_m2", W::Float, "Аренда за м2", price, nullptr},
        {cafe ? "cena_ar_m2_min" : "cena_ar_m2_MIN", W::Float, "Минимум за м2", price, nullptr},
        {cafe ? "cena_ar_m2_nasha" : "cena_ar_m2_NASHA", W::Float, "Наша аренда за м2", price, nullptr},
        {"kontakt", W::Text, "Контакт. лицо", contact, nullptr},
        {"Tel1", W::Text, "телефоны", contact, nullptr},
        {"Tel2", W::Text, nullptr, contact, nullptr},
        {"Tel3", W::Text, nullptr, contact, nullptr},
        {"tel4", W::Text, "", contact, nullptr},
        {"tel5", W::Text, nullptr, contact, nullptr},
        {"tel6", W::Text, nullptr, contact, nullptr},
        {"email", W::Text, "E-mail", contact, nullptr, 60},
        {"status", W::Pick, "Статус", contact, kStatus8},
        {"DATESTATUS", W::Date, nullptr, contact, nullptr, 0, "Дата статуса"},
        {"feFoto", W::Folder, "Папка с фото", more, nullptr},
    });
    // The name podrobno is what makes build add the button that opens the file. The car-service
    // card has no such component and so gets neither the field nor the button.
    if (cafe)
        d.comps.append({"podrobno", W::File, "Описание (Word файл)", more, nullptr});
    // These join the box that feFoto opened, and so do the check boxes appended with the same
    // group further down. A group's box is made when its first component is met, and later ones
    // find it even when other groups came between.
    d.comps.append({
        {"lbManager", W::Manager, "За кем закреплен объект", more, nullptr},
        {"DATEPROZV", W::Date, "Дата прозвонки", more, nullptr},
        {"DATESVOBODEN", W::Date, "Своб. с", more, nullptr},
        {"osmotr", W::Check, "Объект осмотрен", more, nullptr},
        {"WWW", W::Check, "Размещать на сайт", more, nullptr},
        {"Flag1", W::Check, "Информация по объекту проверена и уточнена", more, nullptr},
        {"arc", W::Check, "В архив", more, nullptr},
    });
    // The caption of a cb box is data, not only a label: with TrimOrNull a checked box stores its
    // trimmed caption and an unchecked one stores null, so a checked cb2 writes «Бар». On loading,
    // any text that is not empty checks the box, so rewording a caption keeps old rows readable
    // but changes what later saves write.
    if (cafe) {
        d.comps.append({
            {"cb2", W::Check, "Бар", "Вид", nullptr},
            {"cb1", W::Check, "Кафе", "Вид", nullptr},
            {"cb7", W::Check, "Ресторан", "Вид", nullptr},
            {"cb27", W::Check, "Летняя площадка", "Вид", nullptr},
            {"cb10", W::Check, "часть магазина", "Тип здания", nullptr},
            {"cb9", W::Check, "ларек", "Тип здания", nullptr},
            {"cb8", W::Check, "капитальное строение", "Тип здания", nullptr},
            {"cb11", W::Check, "торговый центр", "Тип здания", nullptr},
            {"cb16", W::Check, "полуподвал", "Этажность объекта", nullptr},
            {"cb15", W::Check, "выше первого этажа", "Этажность объекта", nullptr},
            {"cb14", W::Check, "первый", "Этажность объекта", nullptr},
            {"cb18", W::Check, "подвал", "Этажность объекта", nullptr},
            {"cb4", W::Check, "наличие торгового оборудования", "Готовность к работе", nullptr},
            {"cb5", W::Check, "наличие разрешительных документов", "Готовность к работе", nullptr},
            {"cb12", W::Check, "наличие разрешительных документов на торговлю спитрным", "Готовность к работе", nullptr},
            {"cb3", W::Check, "наличие разрешительных документов на торговлю табачными изделиями", "Готовность к работе",
             nullptr},
            {"cb13", W::Check, "расположен в месте с большим потоком людей", "Расположение", nullptr},
            {"cb21", W::Check, "парковка", "Расположение", nullptr},
            {"cb22", W::Check, "отдельный вход", "Расположение", nullptr},
            {"cb23", W::Check, "фасад", "Расположение", nullptr},
            {"cb24", W::Check, "витрины", "Расположение", nullptr},
            {"cb25", W::Check, "наличие гостиницы", "Расположение", nullptr},
            {"cb19", W::Check, "Действующий бизнес", more, nullptr},
            {"cb26", W::Check, "залоговый объект", more, nullptr},
        });
    } else {
        // The numbers are used anew here: cb1 is «Кафе» in the café card and «Автосалон» in this
        // one. The cards write to different tables, so they need not agree. Within one card a
        // number must keep its meaning, since loading looks only at whether the column holds a
        // text, not at which text it is.
        d.comps.append({
            {"cb2", W::Check, "Автостоянка", "Целевое назначение", nullptr},
            {"cb1", W::Check, "Автосалон", "Целевое назначение", nullptr},
            {"cb7", W::Check, "Автосервис", "Целевое назначение", nullptr},
            {"cb11", W::Check, "наличие специального оборудования", "Расположение", nullptr},
            {"cb12", W::Check, "расположен в месте с большим потоком людей", "Расположение", nullptr},
            {"cb13", W::Check, "парковка", "Расположение", nullptr},
            {"cb9", W::Check, "ангар", "Тип здания", nullptr},
            {"cb8", W::Check, "капитальное строение", "Тип здания", nullptr},
            {"cb14", W::Check, "гараж", "Тип здания", nullptr},
            {"cb10", W::Check, "Действующий бизнес", more, nullptr},
            {"cb3", W::Check, "залоговый объект", more, nullptr},
        });
    }
    // Pages in this order: "Для себя" 0, "Для WWW" 1 (the car-service card remembers the index).
    d.comps.append({
        {"kommtext", W::Memo, "", "@Для себя", nullptr},
        {"Komm", W::Memo, "", "@Для WWW", nullptr},
    });
    // The spelling follows the components above, the first three with a capital letter. build uses
    // these names to limit the fields to 30 characters and to watch them, and ReadDuplicates
    // collects the numbers in this order.
    const char *tels[6] = {"Tel1", "Tel2", "Tel3", "tel4", "tel5", "tel6"};
    std::copy(tels, tels + 6, d.telComps);
    d.firstTel = "Tel1";
    // A save is refused while Tel1 holds fewer than six characters: with five it is painted red
    // and the card stays open, with six it passes. The characters are counted as typed, spaces and
    // dashes included.
    d.firstTelMin = 6;
    // A number is looked up only at 6, 7 or 10 characters as typed. «1234567» is searched,
    // «123-45-67» with its nine characters is not.
    d.dupLength = DupLength::Exact6710;
    d.features = Features::TrimOrNull;
    d.dupBand = cafe ? "Кафе, бары, рестораны" : "Автосервисы";
    d.dupColumns = {{"ID", "ID"},           {"STREET", "Улица"}, {"NUMDOM", "№ дома"}, {"CONTACTLICO", "Контактное лицо"},
                    {"TEL1", "Тел1"},       {"TEL2", "Тел2"},    {"TEL3", "Тел3"},     {"S", "S"}};
    // ADMRAYON and STREET work as a pair: a change of the first refills the list of the second
    // with the streets read for that district from the kv table, not from the card's own table.
    // The street already typed is kept.
    d.districtComp = "ADMRAYON";
    d.streetsTable = "kv";
    d.streetComp = "STREET";
    d.entryDate = "DATEINP";
    // Setting seID to a stored id loads the object at once through seIDChange, even before the
    // card is shown. FormShow then reads it again only if that load left nothing held.
    d.loadOnIdChange = true;
    // EXCL1 is visible only while Partner is checked. Hiding it does not clear it: a percentage
    // typed before the box was unchecked is still sent with the save.
    d.toggles = {{"Partner", "EXCL1"}};
    // The café list has a menu in which the delete item is seen but disabled. The car-service list
    // has neither menu nor double click, so its duplicates can be read but not opened from there.
    d.dupMenu = cafe ? DupMenu::DeleteDisabled : DupMenu::None;
    // Keeps seIDChange away from the manager pick; whether it can be changed is settled in
    // FormShow, after the object is loaded.
    d.manageManagerOnLoad = false;
}

} // namespace

// Describes the café card: names and table, then the part shared with the car service, then the
// parameters of KABARE_IU and the list queries. serviceCommon assigns comps anew, so a component
// added for this card alone has to be appended after that call.
Descriptor cafe()
{
    Descriptor d;
    d.formName = "fKabareVidozov";
    d.caption = "Кафе, бар, ресторан";
    d.table = "KABARE";
    d.procedure = "KABARE_IU";
    serviceCommon(d, true);
    // The values go to the procedure by position, one for each entry in this order. An entry
    // without a component, such as FORMASOBSTV, still sends a null to hold its place, so nothing
    // may be dropped, swapped or inserted unless the procedure changes with it. The first name is
    // also the column a load looks for in the row. CENAPROD_MIN and CENAPROD_NASHA lose their
    // fraction through R::Whole: 12500.75 typed goes out as 12500.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"REGION", 's', "REGION", R::Trim},
        {"GOROD", 's', "GOROD", R::Trim},
        {"ADMRAYON", 's', "ADMRAYON", R::Trim},
        {"BLIZCENTR", 's', "BLIZCENTR", R::Typed},
        {"FORMASOBSTV", 's', nullptr, R::Null},
        {"STREET", 's', "STREET", R::Trim},
        {"NUMDOM", 's', "dom", R::Trim},
        {"CONTACTLICO", 's', "kontakt", R::Typed},
        {"TEL1..3", 's', "Tel", R::Typed},
        {"S", 'f', "s", R::Number},
        {"CENAARENDI", 'f', "cenaarendi", R::Number},
        {"ED_AR", 's', "ed_ar", R::Typed},
        {"CENAPROD", 'f', "cenaprod", R::Number},
        {"ED_PR", 's', "ed_pr", R::Typed},
        {"FOTO", 's', "feFoto", R::Typed},
        {"KOMM", 's', nullptr, R::Null},
        {"DATEINP", 'd', "DATEINP", R::Date0},
        {"DATEPROZVON", 'd', "DATEPROZV", R::Date0},
        {"DATESVOBODEN", 'd', "DATESVOBODEN", R::Date0},
        {"ARENDA", 'i', "Arenda", R::Flag},
        {"PRODAZHA", 'i', "PRODAZHA", R::Flag},
        {"EXCL", 'i', "EXCLUSIV", R::Flag},
        {"WWW", 'i', "WWW", R::Flag},
        {"CB1..59", 's', "cb", R::Feature},
        {"KOMM1..6", 's', nullptr, R::Null},
        {"FLAG1", 'i', "Flag1", R::Flag},
        {"FLAG2..3", 'i', nullptr, R::Null},
        {"FLAG4", 'i', "lbManager", R::Manager},
        {"FLAG5..6", 'i', nullptr, R::Null},
        {"PODROBNO", 's', "podrobno", R::Typed},
        {"PARTNER", 'i', "Partner", R::Flag},
        {"PEEXCL", 's', "EXCL1", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Login},
        {"STATUS", 's', "status", R::Typed},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"OSMOTR", 'h', "osmotr", R::Flag},
        {"DATESTATUS", 'd', "DATESTATUS", R::Date0},
        {"TEL4..6", 's', "tel", R::Typed},
        {"KOMMWWW", 'b', "Komm", R::Typed},
        {"ARC", 'h', "arc", R::Flag},
        {"EMAIL", 's', "email", R::Trim},
        {"CENA_AR_M2", 'f', "cena_ar_m2", R::Number},
        {"CENA_AR_M2_MIN", 'f', "cena_ar_m2_min", R::Number},
        {"CENA_AR_M2_NASHA", 'f', "cena_ar_m2_nasha", R::Number},
        {"CENAPROD_MIN", 'i', "cenaprod_min", R::Whole},
        {"CENAPROD_NASHA", 'i', "cenaprod_nasha", R::Whole},
        {"ISTOCHNIK", 's', "istochnik", R::Trim},
        {"OBIHODRAYON", 's', "obihodrayon", R::Trim},
    };
    // No entry names a text file, so each list is filled from the values already used in the
    // table, and a value typed and saved once is offered by the next card. STREET also gets a list
    // from ADMRAYONChange; each filling clears the one before, so the last one stands.
    d.picks = {
        {"GOROD", "select distinct gorod from kabare"},       {"obihodrayon", "select distinct obihodrayon from KABARE"},
        {"REGION", "select distinct region from kabare"},     {"ADMRAYON", "select distinct admrayon from kabare"},
        {"STREET", "select distinct street from kabare"},     {"istochnik", "select distinct istochnik from kabare"},
    };
    return d;
}

// Takes the same steps as cafe() for the table AVTOSERVICE. What differs is the spelling of some
// component names, the height H, and the lack of a description file and its parameter.
Descriptor carService()
{
    Descriptor d;
    d.formName = "fAvtoService";
    d.caption = "Автосервис";
    d.table = "AVTOSERVICE";
    d.procedure = "AVTOSERVICE_IU";
    serviceCommon(d, false);
    // By position again, but not in the café's order: at the end ISTOCHNIK comes before the prices
    // and CENAPROD_NASHA before CENAPROD_MIN, so this list cannot be copied from cafe() or the
    // other way round. USERLOGIN goes out as null here, while the café card sends a login.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"REGION", 's', "REGION", R::Trim},
        {"GOROD", 's', "GOROD", R::Trim},
        {"ADMRAYON", 's', "ADMRAYON", R::Trim},
        {"BLIZCENTR", 's', "BLIZCENTR", R::Typed},
        {"FORMASOBSTV", 's', nullptr, R::Null},
        {"STREET", 's', "STREET", R::Trim},
        {"NUMDOM", 's', "dom", R::Trim},
        {"CONTACTLICO", 's', "kontakt", R::Typed},
        {"TEL1..3", 's', "Tel", R::Typed},
        {"S", 'f', "s", R::Number},
        {"H", 'f', "h", R::Number},
        {"CENAARENDI", 'f', "cenaarendi", R::Number},
        {"ED_AR", 's', "ed_ar", R::Typed},
        {"CENAPROD", 'f', "cenaprod", R::Number},
        {"ED_PR", 's', "ed_pr", R::Typed},
        {"FOTO", 's', "feFoto", R::Typed},
        {"KOMM", 's', nullptr, R::Null},
        {"DATEINP", 'd', "DATEINP", R::Date0},
        {"DATEPROZVON", 'd', "DATEPROZV", R::Date0},
        {"DATESVOBODEN", 'd', "DATESVOBODEN", R::Date0},
        {"ARENDA", 'i', "Arenda", R::Flag},
        {"PRODAZHA", 'i', "PRODAZHA", R::Flag},
        {"EXCL", 'i', "cbExcl", R::Flag},
        {"WWW", 'i', "WWW", R::Flag},
        {"CB1..49", 's', "cb", R::Feature},
        {"KOMM1..6", 's', nullptr, R::Null},
        {"FLAG1", 'i', "Flag1", R::Flag},
        {"FLAG2..3", 'i', nullptr, R::Null},
        {"FLAG4", 'i', "lbManager", R::Manager},
        {"FLAG5..6", 'i', nullptr, R::Null},
        {"PARTNER", 'i', "Partner", R::Flag},
        {"PEEXCL", 's', "EXCL1", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Null},
        {"STATUS", 's', "status", R::Typed},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"OSMOTR", 'h', "osmotr", R::Flag},
        {"DATESTATUS", 'd', "DATESTATUS", R::Date0},
        {"TEL4..6", 's', "tel", R::Typed},
        {"KOMMWWW", 'b', "Komm", R::Typed},
        {"ARC", 'h', "arc", R::Flag},
        {"EMAIL", 's', "email", R::Trim},
        {"ISTOCHNIK", 's', "istochnik", R::Trim},
        {"CENAPROD_NASHA", 'i', "cenaprod_nasha", R::Whole},
        {"CENAPROD_MIN", 'i', "Cenaprod_MIN", R::Whole},
        {"CENA_AR_M2_NASHA", 'f', "cena_ar_m2_NASHA", R::Number},
        {"CENA_AR_M2_MIN", 'f', "cena_ar_m2_MIN", R::Number},
        {"CENA_AR_M2", 'f', "cena_ar_m2", R::Number},
        {"OBIHODRAYON", 's', "OBIHODRAYON", R::Trim},
    };
    // The first name of an entry must be that of a pick on this card. FormShow passes over a name
    // with no combo box behind it without any error, and the list would then just stay empty.
    d.picks = {
        {"GOROD", "select distinct gorod from avtoservice"},     {"REGION", "select distinct region from avtoservice"},
        {"OBIHODRAYON", "select distinct OBIHODRAYON from avtoservice"},
        {"ADMRAYON", "select distinct admrayon from avtoservice"}, {"STREET", "select distinct street from avtoservice"},
        {"istochnik", "select distinct istochnik from avtoservice"},
    };
    d.dupColumns = {{"ID", "ID"},     {"STREET", "Улица"}, {"NUMDOM", "№ дома"}, {"CONTACTLICO", "Контактное лицо"},
                    {"TEL1", "Тел1"}, {"TEL2", "Тел2"},    {"TEL3", "Тел3"},     {"S", "S"}};
    return d;
}

// Sets everything itself, without serviceCommon: its component names (deDateInp, cbArenda, eTel1),
// its rules for dates and flags and its lists are its own. A change made in serviceCommon does not
// reach this card.
Descriptor salon()
{
    Descriptor d;
    d.formName = "fSalonVidozov";
    d.caption = "ПАСПОРТ ОБЪЕКТА НЕДВИЖИМОСТИ  \"САЛОН\"";
    d.table = "SALON";
    d.procedure = "SALON_IU";
    const char *top = "";
    const char *addr = "Адрес";
    const char *price = "Цена";
    const char *contact = "Контактная информация";
    const char *more = "Объект";
    // The top strip takes up to eight check boxes to a row, and captionless fields do not count.
    // So cbArenda, cbProdazha, obmen, vip_obj, cbExcl, the pick peExcl, then cbAbonent and
    // cbPartner as sixth and seventh box, and peAbonent share one row. The radio buttons k1 and k2
    // exclude each other because the box «Комиссионные» is the parent of both.
    d.comps = {
        {"seID", W::Id, "ID", top, nullptr},
        {"deDateInp", W::Date, "Дата +", top, nullptr},
        {"istochnik", W::Pick, "Источник", top, nullptr},
        {"cbArenda", W::Check, "Аренда", top, nullptr},
        {"cbProdazha", W::Check, "Продажа", top, nullptr},
        {"obmen", W::Check, "Обмен", top, nullptr},
        {"vip_obj", W::Check, "VIP", top, nullptr},
        {"cbExcl", W::Check, "Эксклюзив", top, nullptr},
        {"peExcl", W::Pick, nullptr, top, "думает|отказ|согласен"},
        {"cbAbonent", W::Check, "В одни руки", top, nullptr},
        {"cbPartner", W::Check, "Партнерство", top, nullptr},
        {"peAbonent", W::Text, nullptr, top, nullptr, 0, "Процент вознаграждения"},
        {"REGION", W::Pick, "Регион", addr, nullptr},
        {"GOROD", W::Pick, "Населенный пункт", addr, nullptr},
        {"ADMRAYON", W::Pick, "Админ. район", addr, nullptr},
        {"OBIHODRAYON", W::Pick, "Обиходный район", addr, nullptr},
        {"peBlizcentr", W::Pick, "Близость к центру", addr, kCentre},
        {"STREET", W::Pick, "Улица", addr, nullptr},
        {"dom", W::Text, "№ дома", addr, nullptr},
        {"orientir", W::Text, "Ориентир", addr, nullptr},
        {"peFormaSobstv", W::Pick, "Форма собственности", addr, "коммунальная|акционерная|частная|государственная"},
        {"S1", W::Float, "S общая", price, nullptr},
        {"S2", W::Float, "S полезная", price, nullptr},
        {"etazh", W::Int, "Этаж", price, nullptr},
        {"kabinet", W::Int, "Кабинетов", price, nullptr},
        {"cenaprod", W::Float, "Цена продажи", price, nullptr},
        {"ed_pr", W::Pick, nullptr, price, kCurrency},
        {"cenaprod_min", W::Float, "Минимальная цена собственника", price, nullptr},
        {"cenaprod_nasha", W::Float, "Наша цена продажи", price, nullptr},
        {"CenaArendi", W::Float, "Аренда за объект", price, nullptr},
        {"ed_ar", W::Pick, nullptr, price, kCurrency},
        {"cena_ar_m2", W::Float, "Аренда за м2", price, nullptr},
        {"cena_ar_m2_min", W::Float, "Минимум за м2", price, nullptr},
        {"cena_ar_m2_nasha", W::Float, "Наша аренда за м2", price, nullptr},
        {"eOborudovanie", W::Text, "Оборудование", price, nullptr},
        {"k1", W::Radio, "Платит", "Комиссионные", nullptr},
        {"k2", W::Radio, "Не платит", "Комиссионные", nullptr},
        {"eContactlico", W::Text, "Контакт. лицо", contact, nullptr},
        {"eTel1", W::Text, "телефоны", contact, nullptr},
        {"eTel2", W::Text, nullptr, contact, nullptr},
        {"eTel3", W::Text, nullptr, contact, nullptr},
        {"etel4", W::Text, "", contact, nullptr},
        {"etel5", W::Text, nullptr, contact, nullptr},
        {"etel6", W::Text, nullptr, contact, nullptr},
        {"email", W::Text, "E-mail", contact, nullptr, 60},
        {"status", W::Pick, "Статус", contact, kStatus9},
        {"DATESTATUS", W::Date, nullptr, contact, nullptr, 0, "Дата статуса"},
        {"feFoto", W::Folder, "Папка с фото", more, nullptr},
        {"podrobno", W::File, "Полное описание (Word файл)", more, nullptr},
        {"lbManager", W::Manager, "За кем закреплен объект", more, nullptr},
        {"deDatesvoboden", W::Date, "Дата прозвонки", more, nullptr},
        {"d1", W::Date, "Своб. с", more, nullptr},
        {"osmotr", W::Check, "Объект осмотрен", more, nullptr},
        {"cbWWW", W::Check, "Размещать на сайт", more, nullptr},
        {"cbFlag2", W::Check, "Информация по объекту проверена и уточнена", more, nullptr},
        {"arc", W::Check, "В архив", more, nullptr},
        {"cb22", W::Check, "Действующий бизнес", more, nullptr},
        {"cb1", W::Check, "залоговый объект", more, nullptr},
        {"cb29", W::Check, "полуподвал", more, nullptr},
        {"cb30", W::Check, "подвал", more, nullptr},
        {"cb6", W::Check, "прямая ", "Вид аренды", nullptr},
        {"cb8", W::Check, "аренда с правом выкупа", "Вид аренды", nullptr},
        {"cb7", W::Check, "субаренда", "Вид аренды", nullptr},
        {"cb10", W::Check, "отдельно стоящее        ", "Тип здания", nullptr},
        {"cb9", W::Check, "в жилом доме", "Тип здания", nullptr},
        {"cb11", W::Check, "в мед. учреждении", "Тип здания", nullptr},
        {"cb13", W::Check, "ТЦ,БЦ", "Тип здания", nullptr},
        {"cb18", W::Check, "Админ.здание", "Тип здания", nullptr},
        {"cb14", W::Check, "отдельный вход", "Характеристики", nullptr},
        {"cb16", W::Check, "витрины", "Характеристики", nullptr},
        {"cb15", W::Check, "фасад", "Характеристики", nullptr},
        {"cb17", W::Check, "парковка", "Характеристики", nullptr},
        {"cb12", W::Check, "проходимость людей", "Характеристики", nullptr},
        {"cb42", W::Check, "евро", "Состояние объекта", nullptr},
        {"cb43", W::Check, "рабочее", "Состояние объекта", nullptr},
        {"cb44", W::Check, "требует космет. ремонта", "Состояние объекта", nullptr},
        {"cb45", W::Check, "требует кап. ремонта", "Состояние объекта", nullptr},
        {"cb31", W::Check, "после ремонта", "Состояние объекта", nullptr},
        {"cb32", W::Check, "подвод, отвод воды в комнаты", "Состояние объекта", nullptr},
        {"cb34", W::Check, "вода", "Состояние объекта", nullptr},
        {"cb35", W::Check, "канализация", "Состояние объекта", nullptr},
        {"cb36", W::Check, "220v", "Состояние объекта", nullptr},
        {"cb37", W::Check, "380v", "Состояние объекта", nullptr},
        {"cb40", W::Check, "охрана ", "Состояние объекта", nullptr},
        {"cb41", W::Check, "сигнализация", "Состояние объекта", nullptr},
        {"cb38", W::Check, "санузел", "Состояние объекта", nullptr},
        {"cb26", W::Check, "Интернет", "Состояние объекта", nullptr},
        {"mKomm", W::Memo, "", "@Для WWW", nullptr},
        {"kommtext", W::Memo, "", "@Для себя", nullptr},
    };
    // Sent to SALON_IU by position. Columns and fields part ways in places: KOMM2 holds the file
    // named in podrobno while PODROBNO goes out null, FLAG3 holds cbWWW, DATESVOBODEN takes the
    // field captioned «Дата прозвонки», and D1 the one captioned «Своб. с». S1 and S2 are cut to
    // whole numbers, 45.50 becoming 45. R::Date2004 sends null for a date up to midnight of 1
    // January 2004, R::DateAlways sends day zero for an empty one, and R::FlagOrNull sends null,
    // not 0, for an unchecked box.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"GOROD", 's', "GOROD", R::Trim},
        {"ADMRAYON", 's', "ADMRAYON", R::Trim},
        {"BLIZCENTR", 's', "peBlizcentr", R::Trim},
        {"STREET", 's', "STREET", R::Trim},
        {"NUMDOM", 's', "dom", R::Trim},
        {"CONTACTLICO", 's', "eContactlico", R::Trim},
        {"TEL1..3", 's', "eTel", R::Trim},
        {"S1", 'i', "S1", R::Whole},
        {"S2", 'i', "S2", R::Whole},
        {"E1", 'i', "etazh", R::Whole},
        {"E2", 'i', nullptr, R::Null},
        {"KABINET", 'i', "kabinet", R::Whole},
        {"RASPOLOZHENIE", 's', nullptr, R::Null},
        {"CENAAREMDIM2", 'f', "cena_ar_m2", R::Number},
        {"CENAAREMDIALL", 'i', "CenaArendi", R::Whole},
        {"CENAPROD", 'i', "cenaprod", R::Whole},
        {"KOMM", 's', nullptr, R::Null},
        {"DATEINP", 'd', "deDateInp", R::DateAlways},
        {"DATESVOBODEN", 'd', "deDatesvoboden", R::Date2004},
        {"ARENDA", 'i', "cbArenda", R::FlagOrNull},
        {"PRODAZHA", 'i', "cbProdazha", R::FlagOrNull},
        {"CB1..70", 's', "cb", R::Feature},
        {"EOBORUDOVANIE", 's', "eOborudovanie", R::Typed},
        {"ABONENT", 'i', "cbAbonent", R::FlagOrNull},
        {"FORMASOBSTV", 's', "peFormaSobstv", R::Typed},
        {"KOMM1", 's', nullptr, R::Null},
        {"KOMM2", 's', "podrobno", R::Trim},
        {"KOMM3..6", 's', nullptr, R::Null},
        {"FLAG1", 'i', nullptr, R::Null},
        {"FLAG2", 'i', "cbFlag2", R::Flag},
        {"FLAG3", 'i', "cbWWW", R::Flag},
        {"FLAG4", 'i', "lbManager", R::Manager},
        {"FLAG5..6", 'i', nullptr, R::Null},
        {"PODROBNO", 's', nullptr, R::Null},
        {"D1", 'd', "d1", R::Date2004},
        {"PARTNER", 'i', "cbPartner", R::FlagOrNull},
        {"PEEXCL", 's', "peExcl", R::Typed},
        {"PEABONENT", 's', "peAbonent", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Null},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"OSMOTR", 'h', "osmotr", R::Flag},
        {"STATUS", 's', "status", R::Trim},
        {"DATESTATUS", 'd', "DATESTATUS", R::Date0},
        {"TEL4..6", 's', "etel", R::Trim},
        {"KOMMWWW", 'b', "mKomm", R::Typed},
        {"EXCL", 'h', "cbExcl", R::FlagGt0},
        {"ED_PR", 's', "ed_pr", R::Trim},
        {"ED_AR", 's', "ed_ar", R::Trim},
        {"ORIENTIR", 's', "orientir", R::Trim},
        {"ISTOCHNIK", 's', "istochnik", R::Trim},
        {"ARC", 'h', "arc", R::Flag},
        {"EMAIL", 's', "email", R::Trim},
        {"CENA_AR_M2_MIN", 'f', "cena_ar_m2_min", R::Number},
        {"CENA_AR_M2_NASHA", 'f', "cena_ar_m2_nasha", R::Number},
        {"CENAPROD_MIN", 'i', "cenaprod_min", R::Whole},
        {"CENAPROD_NASHA", 'f', "cenaprod_nasha", R::Whole},
        {"OBIHODRAYON", 's', "OBIHODRAYON", R::Trim},
        {"REGION", 's', "REGION", R::Trim},
        {"FOTO", 's', "feFoto", R::Typed},
        {"OBMEN", 'h', "obmen", R::FlagOrNull},
        {"KOMIS", 'h', nullptr, R::Komis},
    };
    // The lists come from TxtFiles/*_salon.txt when present (the card's hook).
    d.picks = {
        {"REGION", "select distinct region from salon", "region_salon.txt"},
        {"OBIHODRAYON", "select distinct OBIHODRAYON from salon", "obihodrayon_salon.txt"},
        {"ADMRAYON", "select distinct ADMRAYON from salon", "rayon_salon.txt"},
        {"istochnik", "select distinct ISTOCHNIK from salon", "src_salon.txt"},
        {"GOROD", "select distinct gorod from salon", "gorod_salon.txt"},
        {"STREET", "select distinct street from salon", "street_salon.txt"},
    };
    const char *tels[6] = {"eTel1", "eTel2", "eTel3", "etel4", "etel5", "etel6"};
    std::copy(tels, tels + 6, d.telComps);
    d.firstTel = "eTel1";
    // One less than the search asks for: a number of five characters can be saved, but it is
    // looked up neither among the duplicates nor on the black list.
    d.firstTelMin = 5;
    // Any length from six up is searched, so «123-45-67» with its nine characters is looked up
    // here, though not in the two service cards.
    d.dupLength = DupLength::AtLeast6;
    // A checked box stores the first 30 characters of its caption, trimmed, and an unchecked one
    // an empty text instead of null. The trimming drops the spaces that end «отдельно стоящее» and
    // «прямая». The longest cb caption, «подвод, отвод воды в комнаты», has 28 characters, so
    // nothing is cut so far.
    d.features = Features::Cut30OrEmpty;
    d.dupBand = "Салоны";
    // These are the columns of the search as well as of the grid: the statement becomes "select
    // ID,ADMRAYON,STREET,NUMDOM,S1,E1,KABINET from SALON where ...". A name that is no column of
    // the table would make the whole search fail.
    d.dupColumns = {{"ID", "ID"},   {"ADMRAYON", "Район"}, {"STREET", "Улица"}, {"NUMDOM", "Дом"},
                    {"S1", "S,м2"}, {"E1", "Этаж"},        {"KABINET", "Кабинетов"}};
    d.districtComp = "ADMRAYON";
    d.streetsTable = "salon";
    d.streetComp = "STREET";
    d.entryDate = "deDateInp";
    // Setting the id alone loads nothing here: seIDChange returns at once, and FormShow reads the
    // object when the card is shown.
    d.loadOnIdChange = false;
    d.toggles = {{"cbPartner", "peAbonent"}};
    // The only one of these three cards whose duplicates can be deleted from the list; N2Click
    // asks before it does so.
    d.dupMenu = DupMenu::DetailsAndDelete;
    // The section of zedude.ini under which the duplicates grid's layout is kept. With layoutSave
    // it is written each time the card closes, whether the object was saved or not.
    d.layoutSection = "SalonDubl";
    d.layoutSave = true;
    return d;
}

} // namespace storecard::cards
