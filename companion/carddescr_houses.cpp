// The house, land-plot and dacha cards.
#include "companion/carddescr_cards.h"

namespace storecard::cards {

namespace {

// The house, land-plot and dacha cards all offer this list, so an edit here reaches the three of
// them.
const char *const kStatusHouse = "действует|отложили|продан|не продают|задаток|реклама|номер не существует";
const char *const kCurrency = "дол|грн|руб";
// Some items here and below end in a blank. The parameters fed from these lists use R::Typed,
// which doesn't trim, so a blank that reaches the edit is saved with the text. Removing one makes
// new values differ from those already stored.
const char *const kGas = "в доме|в перспективе |рядом с участком";
const char *const kWater = "колодец|скважина|центральное";
const char *const kSewer = "туалет на участке |местная |центральная";
const char *const kHeating = "печное|котел|центральное";
const char *const kHotWater = "газом|электричеством|центральный";
// The adjacent literals join into one string, so the '|' at the end of a line is what separates
// its last item from the first of the next line. Without it the two would merge into one item. The
// escaped quotes belong to the item's text.
const char *const kWalls = "кирпич красный |кирпич силикатный |пенобетон |монолитный |ракушняк |сруб |дерево |"
                           "сендвич-панель |кирпич облицовочный |\"под шубой\"|сайдинг |с утеплением|обложен кирпичем|"
                           "бутовый камень";
const char *const kRoof = "шифер |железо |металлочерепица |ондулин |битумная черепица |черепица |аллюминий |медь";
const char *const kReady = "100 % - жилой|без внутр. отделки|есть только коробка|только фундамент|не достроен";
const char *const kState = "под снос|без отделки|идет ремонт|строительная отделка|плохое|удовлетворительное|хорошее|"
                           "отличное|евро|требует ремонта|требует кап.ремонта|требует косметического ремонта";
// Offered by peExcl on both plot cards but by peAbonent on the land plot alone, as the dacha card
// makes that component a text edit.
const char *const kAgree = "думает|отказ|согласен";

} // namespace

Descriptor house()
{
    Descriptor d;
    d.formName = "fDomAdd";
    d.caption = "Карточка дома";
    d.table = "DOM";
    d.procedure = "DOM_IU";
    const char *top = "";
    const char *addr = "Адрес";
    const char *obj = "Дом";
    const char *comm = "Коммуникации";
    const char *price = "Цена и условия";
    const char *contact = "Контактная информация";
    const char *more = "Объект";
    const char *www = "@Для WWW";
    const char *self = "@Для себя";
    // Component names have a meaning within one card only. Here cb13 is the source list and cb33 a
    // box for a part of a house, while on the flat card cb33 is the source list and cb13 a feature
    // box.
    d.comps = {
        {"seID", W::Id, "ID", top, nullptr},
        {"DATEINP", W::Date, "Дата +", top, nullptr},
        {"cb13", W::Pick, "Источник", top, nullptr},
        {"Arenda", W::Check, "Аренда", top, nullptr},
        {"PRODAZHA", W::Check, "Продажа", top, nullptr},
        {"obmen", W::Check, "Обмен", top, nullptr},
        {"vip_obj", W::Check, "VIP", top, nullptr},
        {"EXCLUSIV", W::Check, "Эксклюзив", top, nullptr},
        {"Partner", W::Check, "Партнерство", top, nullptr},
        {"EXCL1", W::Text, "", top, nullptr, 0, "Процент вознаграждения"},
        {"REGION", W::Pick, "Регион", addr, nullptr},
        {"GOROD", W::Pick, "Населенный пункт", addr, nullptr},
        {"ADMRAYON", W::Pick, "Админ.район", addr, nullptr},
        {"poselok", W::Pick, "Поселок", addr, nullptr},
        {"STREET", W::Pick, "Улица", addr, nullptr},
        {"dom", W::Text, "№ дома", addr, nullptr},
        {"orientir", W::Text, "Ориентир", addr, nullptr},
        {"typeobj", W::Pick, "Тип объекта", obj, nullptr},
        {"SUchastka", W::Float, "S участка, соток", obj, nullptr},
        {"cb33", W::Check, "Часть дома", obj, nullptr},
        {"komnat", W::Int, "Комнат", obj, nullptr},
        {"etazhnost", W::Int, "Жилых этажей", obj, nullptr},
        {"s", W::Float, "Общая    /   жилая  /   кухня  (площадь в кв.м)", obj, nullptr},
        {"s2", W::Float, nullptr, obj, nullptr},
        {"s3", W::Float, nullptr, obj, nullptr},
        {"god", W::Int, "Год постройки:", obj, nullptr},
        {"p6", W::Pick, "Стены", obj, kWalls},
        {"p7", W::Pick, "Крыша", obj, kRoof},
        {"komm3", W::Pick, "Готовность", obj, kReady},
        {"p8", W::Pick, "Состояние", obj, kState},
        {"p1", W::Pick, "Газ", comm, kGas},
        {"p2", W::Pick, "Водоснабжение", comm, kWater},
        {"p3", W::Pick, "Канализация", comm, kSewer},
        {"p4", W::Pick, "Отопление", comm, kHeating},
        {"p5", W::Pick, "Нагрев воды", comm, kHotWater},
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
        {"cb7", W::Check, "свободен", price, nullptr},
        {"mKontakt", W::Text, "Контакт. лицо   ", contact, nullptr},
        {"Tel1", W::Text, "телефоны", contact, nullptr},
        {"Tel2", W::Text, nullptr, contact, nullptr},
        {"Tel3", W::Text, nullptr, contact, nullptr},
        {"tel4", W::Text, "", contact, nullptr},
        {"tel5", W::Text, nullptr, contact, nullptr},
        {"tel6", W::Text, nullptr, contact, nullptr},
        {"EMAIL", W::Text, "E-mail", contact, nullptr, 60},
        {"status", W::Pick, "Статус", contact, kStatusHouse},
        {"DATESTATUS", W::Date, nullptr, contact, nullptr, 0, "Дата статуса"},
        {"feFoto", W::Folder, "Папка с фото:", more, nullptr},
        {"podrobno", W::File, "Полное описание (Word файл)", more, nullptr},
        {"lbManager", W::Manager, "За кем закреплен объект", more, nullptr},
        {"DATEPROZV", W::Date, "Дата прозвонки", more, nullptr},
        {"DATESVOBODEN", W::Date, "Своб. с", more, nullptr},
        {"cb35", W::Check, "Заключен договор", more, nullptr},
        {"osmotr", W::Check, "Объект осмотрен", more, nullptr},
        {"WWW", W::Check, "Размещать на сайт", more, nullptr},
        {"Flag1", W::Check, "Информация по объекту проверена и уточнена", more, nullptr},
        {"arc", W::Check, "В архив", more, nullptr},
        {"Komm", W::Memo, "", www, nullptr},
        {"TOP", W::Int, "Величина рейтинга для позиционирования в списке на сайте", www, nullptr, 0,
         "Параметр сортировки для WWW"},
        {"kommtext", W::Memo, "", self, nullptr},
        {"cb58", W::Check, "Продажа с последующей покупкой", self, nullptr},
        {"cb38", W::Check, "Чистая продажа", self, nullptr},
        {"komm2", W::Text, "", self, nullptr, 250},
    };
    // Several parameters take their value from a component of another name: KOMM from orientir,
    // SITE from WWW, KOMM3 from the readiness list, and OHRANA from obmen as the text "1" or "0".
    // STENI goes as null, since the walls are saved in P6. The prefixes follow the case used in
    // comps, so TEL1..3 needs "Tel" and TEL4..6 needs "tel". The CB ranges stop around CB13, which
    // holds the typed source and no caption. P9..10 have no component and keep two places filled
    // with null.
    d.params = {
        {"ID", 'i', "seID", R::Whole},
        {"DATEINP", 'd', "DATEINP", R::DateAlways},
        {"GOROD", 's', "GOROD", R::Trim},
        {"TYPEOBJ", 's', "typeobj", R::Trim},
        {"CENA", 'f', "cena", R::Number},
        {"S", 'f', "s", R::Number},
        {"SUCHASTKA", 'f', "SUchastka", R::Number},
        {"KOMM", 's', "orientir", R::Typed},
        {"PODROBNO", 's', "podrobno", R::Typed},
        {"FOTO", 's', "feFoto", R::Typed},
        {"SITE", 'i', "WWW", R::Flag},
        {"KONTAKT", 's', "mKontakt", R::Trim},
        {"DATESVOBODEN", 'd', "DATESVOBODEN", R::Date0},
        {"REGION", 's', "REGION", R::Trim},
        {"ADMRAYON", 's', "ADMRAYON", R::Trim},
        {"STREET", 's', "STREET", R::Trim},
        {"DOM", 's', "dom", R::Trim},
        {"STATUS", 's', "status", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Login},
        {"KOMM2", 's', "komm2", R::Typed},
        {"KOMM3", 's', "komm3", R::Typed},
        {"ETAZHNOST", 'i', "etazhnost", R::Whole},
        {"S2", 'f', "s2", R::Number},
        {"S3", 'f', "s3", R::Number},
        {"ARENDA", 'i', "Arenda", R::Flag},
        {"PRODAZHA", 'i', "PRODAZHA", R::Flag},
        {"EXCL", 'i', "EXCLUSIV", R::Flag},
        {"EXCL1", 's', "EXCL1", R::Typed},
        {"PARTNER", 'i', "Partner", R::FlagOrNull},
        {"ED", 's', "ed", R::Typed},
        {"TEL1..3", 's', "Tel", R::Trim},
        {"GOD", 'i', "god", R::Whole},
        {"STENI", 's', nullptr, R::Null},
        {"OHRANA", 's', "obmen", R::Text10},
        {"DRUGOE", 's', nullptr, R::Null},
        {"DATEPROZV", 'd', "DATEPROZV", R::Date0},
        {"P1..8", 's', "p", R::Typed},
        {"P9..10", 's', nullptr, R::Null},
        {"CB1..12", 's', "cb", R::Feature},
        {"CB13", 's', "cb13", R::Typed},
        {"CB14..58", 's', "cb", R::Feature},
        {"FLAG1", 'h', "Flag1", R::Flag},
        {"FLAG2..3", 'h', nullptr, R::Null},
        {"FLAG4", 'h', "lbManager", R::Manager},
        {"KOMNAT", 'i', "komnat", R::Whole},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"POSELOK", 's', "poselok", R::Typed},
        {"DATESTATUS", 'd', "DATESTATUS", R::DateAlways},
        {"OSMOTR", 'i', "osmotr", R::Flag},
        {"TEL4..6", 's', "tel", R::Trim},
        {"KOMMWWW", 'b', "Komm", R::Typed},
        {"ARC", 'h', "arc", R::Flag},
        {"TOP", 'h', "TOP", R::Whole},
        {"CENA_AR", 'f', "cena_ar", R::Number},
        {"ED_AR", 's', "ed_ar", R::Typed},
        {"OSTANOVKA", 's', nullptr, R::Null},
        {"METRO1..3", 's', nullptr, R::Null},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"EMAIL", 's', "EMAIL", R::Trim},
    };
    // Each pick list with null items in comps has its statement here; one added there without an
    // entry here would have no items.
    d.picks = {
        {"GOROD", "select distinct gorod from DOM"},     {"cb13", "select distinct cb13 from dom"},
        {"REGION", "select distinct region from DOM"},   {"ADMRAYON", "select distinct admrayon from DOM"},
        {"STREET", "select distinct street from DOM"},   {"typeobj", "select distinct typeobj from DOM"},
        {"poselok", "select distinct poselok from DOM"},
    };
    const char *tels[6] = {"Tel1", "Tel2", "Tel3", "tel4", "tel5", "tel6"};
    std::copy(tels, tels + 6, d.telComps);
    d.firstTel = "Tel1";
    d.firstTelMin = 5;
    d.dupLength = DupLength::AtLeast6;
    d.features = Features::TrimOrNull;
    d.dupBand = "Дома, котеджи";
    d.dupColumns = {{"ID", "ID"},         {"DATEINP", "Дата +"}, {"GOROD", "Населенный пункт"},
                    {"TYPEOBJ", "Тип"},   {"STREET", "Улица"},   {"DOM", "№ дома"},
                    {"CENA", "Цена"},     {"S", "S"},            {"SUCHASTKA", "S участка"}};
    d.districtComp = "ADMRAYON";
    d.streetsTable = "dom";
    d.streetComp = "STREET";
    d.entryDate = "DATEINP";
    // Setting seID alone doesn't load the object here, as it does on the flat card; the load waits
    // until the card is shown.
    d.loadOnIdChange = false;
    // EXCL1 appears only while Partner is ticked, and komm2 only while cb58 is. Both targets are
    // text edits, so zero keeps its default: it resets integer components.
    d.toggles = {{"Partner", "EXCL1"}, {"cb58", "komm2"}};
    return d;
}

namespace {

// The parts the land-plot and dacha cards share.
void plotCommon(Descriptor &d, bool dacha)
{
    // Sets what the two plot cards have in common and leaves formName, caption, table, procedure,
    // params, picks and streetsTable to the caller. Since comps is assigned and not appended to,
    // components a card adds for itself must come after this call. The flag picks captions, kinds
    // and whole blocks, and the same value has to go to plotParams(), whose entries name the
    // components chosen here.
    const char *top = "";
    const char *addr = "Адрес";
    const char *priceG = dacha ? "Цена собственника" : "Цена";
    const char *far = dacha ? "До насел. пункта" : "Удал-ть от насел. пункта";
    const char *road = dacha ? "До дороги" : "Удаленность от дороги";
    const char *contact = "Контактные данные";
    const char *more = "Объект";
    // peAbonent changes its kind with the card: a list of answers on the land plot, an edit for
    // the percentage on the dacha card. Both feed the same parameter PEABONENT as typed text.
    d.comps = {
        {"seID", W::Id, "ID", top, nullptr},
        {"deDATEINP", W::Date, "Дата +", top, nullptr},
        {"cb13", W::Pick, "Источник", top, nullptr},
        {"cbArenda", W::Check, "Аренда", top, nullptr},
        {"cbProdazha", W::Check, "Продажа", top, nullptr},
        {"vip_obj", W::Check, "VIP", top, nullptr},
        {"cbExcl", W::Check, "Эксклюзив", top, nullptr},
        {"peExcl", W::Pick, nullptr, top, kAgree},
        {"cbAbonent", W::Check, "Управление", top, nullptr},
        {"peAbonent", dacha ? W::Text : W::Pick, nullptr, top, dacha ? nullptr : kAgree, 0,
         dacha ? "Процент вознаграждения" : nullptr},
        {"cbPartner", W::Check, "Партнерство", top, nullptr},
        {"peRegion", W::Pick, "Регион", addr, nullptr},
        {"peGorod", W::Pick, dacha ? "Насел.пункт" : "Населенный пункт", addr, nullptr},
        {"peAdmrayon", W::Pick, "Адм. район", addr, nullptr},
    };
    // Stands between the district and the street, and its text is saved in OBIHODRAYON, which the
    // land plot passes as null.
    if (dacha)
        d.comps.append({"poselok", W::Pick, "Поселок", addr, nullptr});
    // The captions differ but the storage doesn't: a dacha's cooperative is saved in STREET and
    // its plot number in NUMDOM.
    d.comps.append({
        {"peStreet", W::Pick, dacha ? "Кооператив" : "Улица", addr, nullptr},
        {"eNumdom", W::Text, dacha ? "№ уч." : "№ дома", addr, nullptr},
        {"eOrientir", W::Text, "Ориентиры", addr, nullptr},
        {"seS", W::Float, dacha ? "S уч., сот." : "S участка, соток", priceG, nullptr},
    });
    // The sale and rent prices are decimal edits, yet CENAALL and CENA_AR take them by R::Whole,
    // which cuts off the fraction: 1500.75 is saved as 1500. The boxes cb3 and cb51 exist on the
    // land plot too, with other captions, so the same column holds different texts in the two
    // tables.
    if (dacha) {
        d.comps.append({
            {"cena_pr", W::Float, "Продажа", priceG, nullptr},
            {"ed_pr", W::Pick, nullptr, priceG, kCurrency},
            {"cena_ar", W::Float, "Аренда", priceG, nullptr},
            {"ed_ar", W::Pick, nullptr, priceG, kCurrency},
            {"cb3", W::Check, "Жилая дача", priceG, nullptr},
            {"cb51", W::Check, "На участке есть дом", priceG, nullptr},
            {"DATEREKL", W::Date, "Собственник начал рекламу", priceG, nullptr},
            {"DATEARENDA", W::Date, "Своб. с", priceG, nullptr},
        });
    } else {
        d.comps.append({
            {"seCenaSotka", W::Float, "Цена за сотку", priceG, nullptr},
            {"seCenaAll", W::Int, "Цена", priceG, nullptr},
            {"ed", W::Pick, nullptr, priceG, kCurrency},
            {"cb3", W::Check, "залоговый объект", priceG, nullptr},
            {"DATEREKL", W::Date, "Когда хозяин начал \nрекламу участка", priceG, nullptr},
        });
    }
    // These are separate check boxes, not a radio group, so several distances can be ticked
    // together and each is saved in its own column. The blank that ends a caption such as "5 км "
    // isn't stored, as the feature rule trims the text.
    d.comps.append({
        {"cb22", W::Check, "5 км ", far, nullptr},
        {"cb23", W::Check, "10 км ", far, nullptr},
        {"cb24", W::Check, "20 км ", far, nullptr},
        {"cb25", W::Check, "30 км ", far, nullptr},
        {"cb26", W::Check, "40 и более", far, nullptr},
        {"cb11", W::Check, dacha ? "в насел. пункте" : "черта насел. пункта", far, nullptr},
        {"cb27", W::Check, "Фасадный", road, nullptr},
        {"cb28", W::Check, "до 100м", road, nullptr},
        {"cb29", W::Check, "до 1 км", road, nullptr},
        {"cb30", W::Check, "до 5 км", road, nullptr},
        {"cb32", W::Check, "более 5км", road, nullptr},
        {"cb18", W::Check, "вода", "Коммуникации", nullptr},
        {"cb19", W::Check, "газ", "Коммуникации", nullptr},
        {"cb20", W::Check, "электричество", "Коммуникации", nullptr},
        {"cb21", W::Check, "канализация", "Коммуникации", nullptr},
    });
    if (!dacha)
        d.comps.append({"cbZhd", W::Check, "Ж/Д ветка", "Коммуникации", nullptr});
    d.comps.append({
        {"cb33", W::Check, "асфальт", "Подъездные пути", nullptr},
        {"cb34", W::Check, "грунт", "Подъездные пути", nullptr},
        {"cb35", W::Check, "нет   ", "Подъездные пути", nullptr},
        {"cb36", W::Check, "Лес", "Ландшафт", nullptr},
        {"cb37", W::Check, "Озеро", "Ландшафт", nullptr},
        {"cb38", W::Check, "Река", "Ландшафт", nullptr},
        {"cb39", W::Check, "Горы", "Ландшафт", nullptr},
        {"cb40", W::Check, "Море", "Ландшафт", nullptr},
        {"cb54", W::Check, "Поле", "Ландшафт", nullptr},
        {"cb55", W::Check, "Сад", "Ландшафт", nullptr},
        {dacha ? "cb56" : "cbStep", W::Check, "Степь", "Ландшафт", nullptr},
    });
    if (dacha) {
        const char *beach = "До берега";
        // dacha() names this group by its caption in toggles, to show it only while cb51 is
        // ticked. The two texts must stay identical, or the toggle has no target.
        const char *houseG = "Описание дома на участке";
        // The two-digit names p01 to p12 match what Expand() makes of P01..04 and P05..12. The
        // kinds follow that split: the first four are integer edits read by R::Whole, the other
        // eight are lists read by R::Typed.
        d.comps.append({
            {"cb1", W::Check, "до 50м", beach, nullptr},
            {"cb2", W::Check, "100м", beach, nullptr},
            {"cb4", W::Check, "200м", beach, nullptr},
            {"cb5", W::Check, "более 200м", beach, nullptr},
            {"cb6", W::Check, "свой берег", beach, nullptr},
            {"p01", W::Int, "Комнат", houseG, nullptr},
            {"p02", W::Int, "Этажность", houseG, nullptr},
            {"p03", W::Int, "S дома", houseG, nullptr},
            {"p04", W::Int, "Год", houseG, nullptr, 0, "Год постройки"},
            {"p05", W::Pick, "Стены", houseG, kWalls, 60},
            {"p06", W::Pick, "Готов", houseG, kReady, 60},
            {"p07", W::Pick, "Сост.", houseG, kState, 60},
            {"p08", W::Pick, "Газ", houseG, kGas, 60},
            {"p09", W::Pick, "Вода", houseG, "колодец|скважина|центральное|в доме", 60},
            {"p10", W::Pick, "Канализ.", houseG, kSewer, 60},
            {"p11", W::Pick, "Отопл.", houseG, kHeating, 60},
            {"p12", W::Pick, "Нагрев", houseG, kHotWater, 60},
        });
    } else {
        const char *aim = "Целевое назначение (указано в гасакте или договоре аренды)";
        // The number in a name decides the column, not the position in this list, so rows may be
        // moved but not renumbered. Only the first 30 characters of a caption are stored: the one
        // of cb50 has 33 and is saved as "жилищной и общественной застро". A new caption should
        // therefore differ from its neighbours within those 30.
        d.comps.append({
            {"cb51", W::Check, "сельскохозяйственное", aim, nullptr},
            {"cb50", W::Check, "жилищной и общественной застройки", aim, nullptr},
            {"cb49", W::Check, "природно-заповедное и прочее природоохранное", aim, nullptr},
            {"cb48", W::Check, "оздоровительное", aim, nullptr},
            {"cb47", W::Check, "рекреационне", aim, nullptr},
            {"cb42", W::Check, "историко-культурное", aim, nullptr},
            {"cb43", W::Check, "лесного фонда", aim, nullptr},
            {"cb44", W::Check, "водного фонда", aim, nullptr},
            {"cb45", W::Check, "промышленности, транспорта, связи, энергетики, обороны и прочее", aim, nullptr},
        });
    }
    // Some names don't tell what they feed. deDatesvoboden is labelled as the date of the call and
    // goes to DATESVOBODEN, and cbWWW goes to VODA, while the box for water is cb18. The e-mail
    // edit is "email" on the dacha card and "EMAIL" on the land plot, and each card's own EMAIL
    // parameter uses the matching spelling.
    d.comps.append({
        {"eContactlico", W::Text, "Контакт. лицо   ", contact, nullptr},
        {"eTel1", W::Text, "Телефоны", contact, nullptr},
        {"eTel2", W::Text, nullptr, contact, nullptr},
        {"eTel3", W::Text, nullptr, contact, nullptr},
        {"eTel4", W::Text, "", contact, nullptr},
        {"eTel5", W::Text, nullptr, contact, nullptr},
        {"eTel6", W::Text, nullptr, contact, nullptr},
        {dacha ? "email" : "EMAIL", W::Text, "E-mail", contact, nullptr, 60},
        {"status", W::Pick, "Статус", contact, kStatusHouse},
        {"DATESTATUS", W::Date, nullptr, contact, nullptr, 0, "Дата статуса"},
        {"feFoto", W::Folder, "Папка с фото:", more, nullptr},
        {"lbManager", W::Manager, "За кем закреплен объект", more, nullptr},
        {"deDatesvoboden", W::Date, "Дата прозвонки", more, nullptr},
        {"osmotr", W::Check, "Объект осмотрен", more, nullptr},
        {"cbFlag2", W::Check, "Информация по объекту проверена и уточнена", more, nullptr},
        {"cbWWW", W::Check, "Размещать на сайт", more, nullptr},
        {"arc", W::Check, "В архив", more, nullptr},
        {"mKomm", W::Memo, "", "@Для WWW", nullptr},
    });
    // The land plot has no rating edit, which is why plotParams() gives its TOP the null rule.
    if (dacha)
        d.comps.append({"TOP", W::Int, "Величина рейтинга для позиционирования в списке на сайте", "@Для WWW", nullptr, 0,
                        "Параметр сортировки для WWW"});
    d.comps.append({"kommtext", W::Memo, "", "@Для себя", nullptr});

    const char *tels[6] = {"eTel1", "eTel2", "eTel3", "eTel4", "eTel5", "eTel6"};
    std::copy(tels, tels + 6, d.telComps);
    d.firstTel = "eTel1";
    d.firstTelMin = 5;
    // The search wants exactly 6, 7 or 10 characters, so it can be skipped for a number the save
    // accepts. With 5 or 8 characters the card passes the save's minimum of 5 and no search runs;
    // at 7 both apply.
    d.dupLength = DupLength::Exact6710;
    // An unticked box is stored as an empty text here, not as null as on the house card. A
    // condition on these columns has to allow for that difference between the tables.
    d.features = Features::Cut30OrEmpty;
    d.dupBand = dacha ? "Дачи с подозрением на дубликаты" : "Участки с подозрением на дубликаты";
    d.dupColumns = {{"ID", "ID"}, {"GOROD", "Населенный пункт"}, {"ADMRAYON", "Адм. район"},
                    {"STREET", "Улица"}, {"NUMDOM", "№"}, {"S", "S, сот."}};
    // The third part of the street lookup, streetsTable, is set by plot() and dacha(), as each
    // reads the streets of its own table.
    d.districtComp = "peAdmrayon";
    d.streetComp = "peStreet";
    d.entryDate = "deDATEINP";
    d.loadOnIdChange = false;
}

// Parameters 1 to 128 of the two procedures, alike but for a few.
QList<Param> plotParams(bool dacha)
{
    // Builds the list in three steps, because the two procedures differ in one parameter before S
    // and one after ELEKTR. Counted with the ranges expanded, both versions reach exactly 128, and
    // the callers append what is their own from 129 on.
    QList<Param> p = {
        {"ID", 'i', "seID", R::Whole},
        {"REGION", 's', "peRegion", R::Trim},
        {"GOROD", 's', "peGorod", R::Trim},
        {"ADMRAYON", 's', "peAdmrayon", R::Trim},
        {"OBIHODRAYON", 's', dacha ? "poselok" : nullptr, dacha ? R::Trim : R::Null},
        {"BLIZCENTR", 's', nullptr, R::Null},
        {"STREET", 's', "peStreet", R::Trim},
        {"NUMDOM", 's', "eNumdom", R::Trim},
        {"CONTACTLICO", 's', "eContactlico", R::Trim},
        {"TEL1..3", 's', "eTel", R::Trim},
    };
    // LANDSHAFT is the dacha's 13th parameter and moves S to place 14, while on the land plot S is
    // 13th. The land plot makes up for it with CENASOTKA as its 18th, so from CENAALL, the 19th,
    // the places agree again. Adding or dropping either entry shifts everything behind it.
    if (dacha)
        p.append({"LANDSHAFT", 's', nullptr, R::Null});
    // VODA carries the tick for placing the object on the site, not the water supply, which is
    // stored as the feature CB18. GAZ, KANALIZ and ELEKTR go as null, and their boxes are likewise
    // saved as CB19, CB21 and CB20.
    p.append({
        {"S", 'f', "seS", R::Number},
        {"GAZ", 'i', nullptr, R::Null},
        {"KANALIZ", 'i', nullptr, R::Null},
        {"VODA", 'i', "cbWWW", R::Flag},
        {"ELEKTR", 'i', nullptr, R::Null},
    });
    if (!dacha)
        p.append({"CENASOTKA", 'f', "seCenaSotka", R::Number});
    // The date rules differ on purpose of storage: DATESVOBODEN becomes null up to and including
    // 01.01.2004, while an empty DATEINP, DATESTATUS or DATEREKL is passed as day zero and not as
    // null. ARENDA, PRODAZHA, ABONENT and PARTNER are null when unticked, whereas EXCL, VIP and
    // ARC are 0. The CB ranges name more components than either card has; cb1, for one, is missing
    // on the land plot.
    p.append({
        {"CENAALL", 'i', dacha ? "cena_pr" : "seCenaAll", R::Whole},
        {"BLIZGOROD", 's', nullptr, R::Null},
        {"FOTO", 's', "feFoto", R::Typed},
        {"KOMM", 's', nullptr, R::Null},
        {"DATEINP", 'd', "deDATEINP", R::DateAlways},
        {"DATESVOBODEN", 'd', "deDatesvoboden", R::Date2004},
        {"ARENDA", 'i', "cbArenda", R::FlagOrNull},
        {"PRODAZHA", 'i', "cbProdazha", R::FlagOrNull},
        {"CB1..12", 's', "cb", R::Feature},
        {"CB13", 's', "cb13", R::Typed},
        {"CB14..70", 's', "cb", R::Feature},
        {"EORIENTIR", 's', "eOrientir", R::Typed},
        {"ABONENT", 'i', "cbAbonent", R::FlagOrNull},
        {"KOMM1..6", 's', nullptr, R::Null},
        {"FLAG1", 'i', nullptr, R::Null},
        {"FLAG2", 'i', "cbFlag2", R::Flag},
        {"FLAG3", 'i', nullptr, R::Null},
        {"FLAG4", 'i', "lbManager", R::Manager},
        {"FLAG5..6", 'i', nullptr, R::Null},
        {"PARTNER", 'i', "cbPartner", R::FlagOrNull},
        {"PEEXCL", 's', "peExcl", R::Typed},
        {"PEABONENT", 's', "peAbonent", R::Typed},
        {"KOMMTEXT", 'b', "kommtext", R::Typed},
        {"USERLOGIN", 's', nullptr, R::Login},
        {"VIP", 'i', "vip_obj", R::Flag},
        {"DATESTATUS", 'd', "DATESTATUS", R::DateAlways},
        {"STATUS", 's', "status", R::Trim},
        {"DATEREKL", 'd', "DATEREKL", R::DateAlways},
        {"OSMOTR", 'h', "osmotr", R::Flag},
        {"TEL4..6", 's', "eTel", R::Trim},
        {"KOMMWWW", 'b', "mKomm", R::Typed},
        {"EXCL", 'h', "cbExcl", R::FlagGt0},
        {"ARC", 'h', "arc", R::Flag},
        {"TOP", 'h', dacha ? "TOP" : nullptr, dacha ? R::Whole : R::Null},
        {"ED", 's', dacha ? "ed_pr" : "ed", dacha ? R::Typed : R::Trim},
    });
    return p;
}

} // namespace

Descriptor plot()
{
    Descriptor d;
    d.formName = "fUchastokVidozov";
    d.caption = "ПАСПОРТ ОБЪЕКТА НЕДВИЖИМОСТИ  \"УЧАСТОК\"";
    d.table = "UCHASTOK";
    d.procedure = "UCHASTOK_IU";
    // Has to run before anything is added to comps, and it fills the pointers that have no default
    // and aren't set above: telComps, firstTel, dupBand and entryDate.
    plotCommon(d, false);
    d.params = plotParams(false);
    // These follow the 128 shared parameters as numbers 129 to 131. The two prices have no
    // component, and their null entries complete the procedure's list.
    d.params.append({
        {"EMAIL", 's', "EMAIL", R::Trim},
        {"CENAPROD_MIN", 'i', nullptr, R::Null},
        {"CENAPROD_NASHA", 'i', nullptr, R::Null},
    });
    d.picks = {
        {"cb13", "select distinct cb13 from uchastok"},         {"peRegion", "select distinct region from uchastok"},
        {"peGorod", "select distinct gorod from uchastok"},     {"peAdmrayon", "select distinct ADMRAYON from uchastok"},
        {"peStreet", "select distinct street from uchastok"},
    };
    d.streetsTable = "uchastok";
    // dacha() uses the same section name, and both grids have the columns set in plotCommon(). The
    // land plot writes its layout on closing but leaves layoutLoad at false, so the layout it
    // writes is one that a dacha card reads.
    d.layoutSection = "UchastokDubl";
    d.layoutSave = true;
    return d;
}

Descriptor dacha()
{
    Descriptor d;
    d.formName = "fDachiVidozov";
    d.caption = "ПАСПОРТ ОБЪЕКТА НЕДВИЖИМОСТИ  \"ДАЧНЫЙ УЧАСТОК\"";
    d.table = "DACHI";
    d.procedure = "DACHI_IU";
    plotCommon(d, true);
    // The flag must be the one given to plotCommon(). With false here the list would name
    // seCenaAll and ed, which the dacha card doesn't have, and leave out cena_pr and ed_pr.
    d.params = plotParams(true);
    // Follows the shared 128: the two P ranges take places 129 to 140, and DATEARENDA ends the
    // list as the 144th. The leading zeros are needed, since P1..4 would expand to p1 to p4, which
    // comps doesn't have.
    d.params.append({
        {"P01..04", 'h', "p", R::Whole},
        {"P05..12", 's', "p", R::Typed},
        {"EMAIL", 's', "email", R::Trim},
        {"CENA_AR", 'i', "cena_ar", R::Whole},
        {"ED_AR", 's', "ed_ar", R::Typed},
        {"DATEARENDA", 'd', "DATEARENDA", R::Date0},
    });
    // poselok is filled from the column obihodrayon because that is where the card saves it.
    d.picks = {
        {"cb13", "select distinct cb13 from Dachi"},         {"peRegion", "select distinct region from Dachi"},
        {"peGorod", "select distinct gorod from Dachi"},     {"peAdmrayon", "select distinct ADMRAYON from Dachi"},
        {"peStreet", "select distinct street from Dachi"},   {"poselok", "select distinct obihodrayon from Dachi"},
    };
    d.streetsTable = "Dachi";
    // The first target is a component, the second a whole group given by its caption. So ticking
    // cbPartner brings up the percentage edit, and ticking cb51 brings up the description of the
    // house with p01 to p12.
    d.toggles = {{"cbPartner", "peAbonent"}, {"cb51", "Описание дома на участке"}};
    d.dupMenu = DupMenu::DetailsAndDelete;
    d.layoutSection = "UchastokDubl";
    d.layoutLoad = true;
    d.layoutSave = true;
    return d;
}

} // namespace storecard::cards
