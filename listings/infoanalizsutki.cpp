/*
 * Builds the daily-rent advertisement window on top of TAdBrowser: radio buttons, grid columns,
 * menus and the handlers behind them. A view button sets the index of the base's peMetka and a
 * sort button that of peSORT, after which the base's change handler is called, so the search
 * itself stays in the base class. Actions that need other windows go through adwindows under the
 * key "TfInfoAnalizSutki." plus the handler name. The district filter keeps the previous statement
 * in file-level variables, from which the return command reopens it. The map command turns a code
 * in the service's information line and the ad's district and street into an address.
 */
#include "listings/infoanalizsutki.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "listings/adwindows.h"
#include "listings/markicons.h"
#include "objects/googlemap.h"
#include "phones/proverkatel.h"
#include "platform/colors.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/flowlayout.h"
#include "platform/inifile.h"
#include "platform/seams.h"
#include "platform/webview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// The open window, or null. The constructor sets it; FormClose and the destructor clear it only
// while it still points at their own object.
TfInfoAnalizSutki *fInfoAnalizSutki = nullptr;

namespace {

const QString kFormName = QStringLiteral("fInfoAnalizSutki");
// Prefix of the keys for adwindows::open and controls::bind. The part after it must equal the
// handler's name, as in "TfInfoAnalizSutki.N24Click", or the menu item and its opener do not meet.
const QString kClass = QStringLiteral("TfInfoAnalizSutki.");

// The list before the district filter, for its return; kept while the
// program runs.
QString SavedText;
// The values bound to SavedText. The two are saved, reopened and cleared together, since a
// statement run with another search's values would give a different list.
QVariantList SavedValues;
QString SavedCount;
// ID of the ad that was current when the filter was set; 0 or less means there is no row to go
// back to.
int SavedId = 0;

// Built once by a lambda, so that the profile can be const and still have its later fields set by
// name.
const BrowserProfile kProfile = [] {
    // These values are matched by position, so their order must follow the fields of
    // BrowserProfile; a field inserted there in the middle would silently shift the booleans here.
    BrowserProfile p{
        &infoquery::DailyRentProfile(),
        "fInfoAnalizSutki",
        "dxDBGridInet",
        "MsgGridSutki",
        "Объявления: ",
        adbrowsers::Feed::DailyRent,
        "Период",
        false,   // the phone box under the keywords
        true,    // the same-phone switch
        0,       // the district list grows with the districts
        false,
        false,
        false,   // no header sorting
    };
    // The views are offered as radio buttons by BuildBars instead; RunView passes their index to
    // peMetka.
    p.viewPicker = false;
    p.phoneInKeywords = true;
    p.dealGroup = false;
    p.typeBoxes = "cb1,cb2,cb3";
    p.roomsExtra = false;
    p.historyPane = false;
    p.keywordModeAtStart = false;
    p.dateRule = true;
    return p;
}();

// The map table: code in the service's information line, region, town.
struct MapRow {
    // Looked for as a plain, case-sensitive substring of the information line. Null marks the
    // place where the home region's rows are tried.
    const char *code;
    const char *region;
    const char *town;
};
// The order matters: DailyRentMapPlace walks the table to its end and a later match replaces an
// earlier one. A line holding both "ZP" and "DZ" therefore gives Днепродзержинск.
const MapRow kMapRows[] = {
    {"ZP", "Украина, Запорожская область", "Запорожье"},
    {"DP", "Украина, Днепропетровская область", "Днепропетровск"},
    {"KI", "Украина, Киевская область", "Киев"},
    {"PL", "Украина, Полтавская область", "Полтава"},
    {"OD", "Украина, Одесская область", "Одесса"},
    {nullptr, nullptr, nullptr},   // the home region's rows stand here
    {"DZ", "Украина, Днепропетровская область", "Днепродзержинск"},
    {"MK", "Украина, Николаевская область", "Николаев"},
    {"NM", "Украина, Днепропетровская область", "Новомосковск"},
    {"IF", "Украина, Ивано-Франковская область", "Ивано-Франковск"},
    {"MR", "Украина, Донецкая область", "Мариуполь"},
    {"SL", "Украина, Донецкая область", "Славянск"},
    {"LG", "Украина, Луганская область", "Луганск"},
    {"HR", "Украина, Херсонская область", "Херсон"},
    {"ZT", "Украина, Житомирская область", "Житомир"},
    {"KT", "Украина, Житомирская область", "Коростень"},
};

// Rows are parted by ";" and the three fields of a row by "|": code, region, town. The
// HomeRegionCodes setting uses the same form.
const char kDefaultHomeRows[] = "SF|Крым|Симферополь;SV|Крым|Севастополь;YA|Крым|Ялта";

} // namespace

// Gives the home region's rows as "code|region|town" strings, not yet checked; DailyRentMapPlace
// drops those without exactly three fields. The ini file is consulted on each call.
QStringList HomeRegionRows()
{
    QString rows = QString::fromUtf8(kDefaultHomeRows);
    const IniFile ini(ProgramIniPath());
    const QString set = ini.value(QStringLiteral("Data"), QStringLiteral("HomeRegionCodes")).trimmed();
    // A setting replaces the built-in rows as a whole and is not added to them. A missing or blank
    // one leaves the defaults.
    if (!set.isEmpty())
        rows = set;
    // Empty parts are skipped, so a closing ";" in the setting adds no row.
    return rows.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The service's information line with its codes (the main window's label shows it without them).
static QString InfoLine()
{
    // MainForm must exist here; both callers test it before they call. The property is preferred
    // because the map needs the codes, and the label's text serves only when the property was
    // never set.
    const QVariant raw = MainForm->user_info_str->property("infoLine");
    return raw.isValid() ? raw.toString() : MainForm->user_info_str->text();
}

// Finds the region and town for the map. With "SF" in the line and the default home rows the
// result is "Крым" and "Симферополь"; a district "Ялта~" then changes the town to "Ялта" and
// leaves the region. With no code found the region stays empty, which the caller must test.
MapPlace DailyRentMapPlace(const QString &infoLine, const QString &district, const QStringList &homeRows)
{
    MapPlace place;
    auto take = [&](const QString &code, const QString &region, const QString &town) {
        // An empty code is refused first, because every string contains the empty string and a
        // home row such as "|Крым|Ялта" would match any line.
        if (!code.isEmpty() && infoLine.contains(code)) {
            place.region = region;
            place.town = town;
        }
    };
    for (const MapRow &row : kMapRows) {
        // Home rows are tried at this point of the table: they override the codes above the
        // placeholder and are overridden by those below it.
        if (!row.code) {
            for (const QString &home : homeRows) {
                const QStringList f = home.split(QLatin1Char('|'));
                // A row from the ini file with too few or too many fields is passed over, which
                // also keeps at(0) to at(2) within the list.
                if (f.size() == 3)
                    take(f.at(0).trimmed(), f.at(1).trimmed(), f.at(2).trimmed());
            }
            continue;
        }
        take(QString::fromLatin1(row.code), QString::fromUtf8(row.region), QString::fromUtf8(row.town));
    }
    // A "~" in the district says that it names a town itself, so it beats the town found by code.
    // The mark is removed wherever it stands.
    if (district.contains(QLatin1Char('~')))
        place.town = QString(district).remove(QLatin1Char('~'));
    return place;
}

// The order of the calls counts: BuildGrid works on dxDBGridInet, which must already point at the
// base's grid, and BuildMenu attaches to RxSpeedButton1 and SpeedButton3, which BuildBars creates.
TfInfoAnalizSutki::TfInfoAnalizSutki(QWidget *parent) : TAdBrowser(kProfile, parent)
{
    setWindowTitle(QStringLiteral("Информация за период (ПОСУТОЧНАЯ АРЕНДА)"));
    fInfoAnalizSutki = this;
    dxDBGridInet = Grid;
    cb2->setText(QStringLiteral("Комната"));
    BuildBars();
    BuildGrid();
    BuildMenu();
    // Lets another window set these two marks here by form and method name, without including this
    // class.
    adwindows::setCallback(kFormName, QStringLiteral("N11Click"), [this] { N11Click(); });
    adwindows::setCallback(kFormName, QStringLiteral("N15Click"), [this] { N15Click(); });
}

TfInfoAnalizSutki::~TfInfoAnalizSutki()
{
    // After FormClose the global is already null, so Unregister is not run a second time. If a
    // newer window has taken the global, its registration is left alone.
    if (fInfoAnalizSutki == this) {
        fInfoAnalizSutki = nullptr;
        Unregister();
    }
}

// Fills the strip from left to right in the order of the addWidget calls, adds the sort box, title
// and web page to the panel, and connects the signals last, when the widgets they use exist.
void TfInfoAnalizSutki::BuildBars()
{
    // The views, then the quick buttons.
    auto radio = [this](const QString &name, const QString &caption) {
        // The common parent PanelSearch1 makes Qt treat the view buttons as one exclusive set. The
        // sort buttons have the group box as parent and so form a set of their own.
        auto *r = new QRadioButton(caption, PanelSearch1);
        r->setObjectName(name);
        m_strip->addWidget(r);
        return r;
    };
    rbInet1 = radio(QStringLiteral("rbInet1"), QStringLiteral("Все"));
    rbInet6 = radio(QStringLiteral("rbInet6"), QStringLiteral("Новые объекты"));
    rbInet5 = radio(QStringLiteral("rbInet5"), QStringLiteral("\"Ознакомлен\""));
    rbFav = radio(QStringLiteral("rbFav"), QStringLiteral("\"Избранное\""));
    rbReRing = radio(QStringLiteral("rbReRing"), QStringLiteral("\"Перезвонить\""));
    rbInet1->setChecked(true);
    rbNoMetka = adui::box(QStringLiteral("rbNoMetka"), QStringLiteral("Без меток"), PanelSearch1);
    m_strip->addWidget(rbNoMetka);
    SpeedButton9 = adui::tool(QStringLiteral("SpeedButton9"), QStringLiteral("Печать"), PanelSearch1,
                              QStringLiteral("Распечатать"));
    RxSpeedButton1 = adui::tool(QStringLiteral("RxSpeedButton1"), QStringLiteral("Экспорт"), PanelSearch1);
    // The button has no click action of its own: a press opens the export menu at once, which
    // BuildMenu attaches.
    RxSpeedButton1->setPopupMode(QToolButton::InstantPopup);
    m_strip->addWidget(SpeedButton9);
    m_strip->addWidget(RxSpeedButton1);
    m_strip->addStretch();
    SpeedButton1 = adui::tool(QStringLiteral("SpeedButton1"), QStringLiteral("Тел."), PanelSearch1,
                              QStringLiteral("Проверить телефоны рекламодателя"));
    SpeedButton2 = adui::tool(QStringLiteral("SpeedButton2"), QStringLiteral("Web"), PanelSearch1,
                              QStringLiteral("Открыть Web-страничку оригинал"));
    SpeedButton3 = adui::tool(QStringLiteral("SpeedButton3"), QStringLiteral("Карточка"), PanelSearch1,
                              QStringLiteral("Открыть карточку "));
    SpeedButton4 = adui::tool(QStringLiteral("SpeedButton4"), QStringLiteral("Карта"), PanelSearch1,
                              QStringLiteral("Показать на карте (ориентировочно)"));
    for (QToolButton *b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4})
        m_strip->addWidget(b);
    m_strip->addWidget(RxSpeedButton2);

    // The sort buttons, the title and the service's page on the panel.
    auto *sort = new QGroupBox(QStringLiteral("Сортировать"), PanelSearch);
    auto *sl = new QVBoxLayout(sort);
    sl->setContentsMargins(4, 2, 4, 2);
    // The buttons are created with the group box as parent, and their order from top to bottom is
    // the order of the calls below.
    auto order = [&](const QString &name, const QString &caption) {
        auto *r = new QRadioButton(caption, sort);
        r->setObjectName(name);
        sl->addWidget(r);
        return r;
    };
    orderDATEINP = order(QStringLiteral("orderDATEINP"), QStringLiteral("Дата"));
    orderPL = order(QStringLiteral("orderPL"), QStringLiteral("Тип"));
    orderRAYON = order(QStringLiteral("orderRAYON"), QStringLiteral("Район"));
    orderKOMNAT = order(QStringLiteral("orderKOMNAT"), QStringLiteral("Комнат"));
    orderCENA = order(QStringLiteral("orderCENA"), QStringLiteral("Цена"));
    // Setting the check from code does not emit clicked, so the default order is shown without
    // starting a search.
    orderDATEINP->setChecked(true);
    orderDATEINP->setStyleSheet(QStringLiteral("color: red;"));
    sl->addStretch(1);
    // Taken once, before the inserts move the later widgets along; at, at + 1 and at + 2 keep the
    // sort box, the title and the web page next to each other in that order.
    const int at = m_panel->indexOf(dxDBGridRing);
    m_panel->insertWidget(at, sort);
    lblTitle = new QLabel(QStringLiteral("ПОСУТОЧНАЯ АРЕНДА"), PanelSearch);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setStyleSheet(QStringLiteral("color: navy; font-weight: bold; font-size: 12pt;"));
    m_panel->insertWidget(at + 1, lblTitle);
    WebBrowser1 = new WebView(PanelSearch);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setMinimumWidth(240);
    m_panel->insertWidget(at + 2, WebBrowser1, 1);

    // Events.
    const QList<QRadioButton *> views{rbInet1, rbInet6, rbInet5, rbFav, rbReRing};
    for (int i = 0; i < views.size(); ++i)
        connect(views.at(i), &QRadioButton::clicked, this, [this, i] { RunView(i); });
    connect(rbNoMetka, &QCheckBox::clicked, this, [this] { RadioButton3Click(); });
    // The position here becomes the index in peSORT, so the list must keep the order of that combo
    // box: "Цена" is 4.
    const QList<QRadioButton *> orders{orderDATEINP, orderPL, orderRAYON, orderKOMNAT, orderCENA};
    for (int i = 0; i < orders.size(); ++i)
        connect(orders.at(i), &QRadioButton::clicked, this, [this, orders, i] {
            // Repaints the whole group, as the red caption of the previous choice would otherwise
            // stay.
            for (QRadioButton *o : orders)
                o->setStyleSheet(o == orders.at(i) ? QStringLiteral("color: red;") : QString());
            // Keeps peSORT from announcing the new index, so that the refresh comes from the one
            // DateChanged call below, made with the date unchanged.
            const QSignalBlocker block(peSORT);
            peSORT->setCurrentIndex(i);
            DateChanged(dInet1->date());
        });
    connect(SpeedButton9, &QToolButton::clicked, this, [this] { SpeedButton9Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { N19Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { N13Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { N24Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { N32Click(); });
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { LoadServicePage(); });
}

// Sets up the calculated photo field, the columns with their two bands, and the cell styler that
// turns field values into pictures and backgrounds.
void TfInfoAnalizSutki::BuildGrid()
{
    qInet->setCalcFields({QStringLiteral("isfoto")}, [](const SqlRowsModel &m, int row, int) {
        // A text of two or more characters in FOTO counts as a photo. NULL, an empty text and a
        // single character such as "0" all give 0.
        return m.value(row, QStringLiteral("FOTO")).toString().size() > 1 ? 1 : 0;
    });
    auto col = [](const char *name, const char *field, const QString &caption, int width) {
        GridColumn c;
        c.name = QString::fromLatin1(name);
        c.field = QString::fromLatin1(field);
        c.caption = caption;
        c.width = width;
        return c;
    };
    const Qt::Alignment centre = Qt::AlignCenter;
    QList<GridColumn> cols;
    // Each call of col returns a fresh column, so settings made on c for one column, such as
    // visible = false here, do not carry over to the next.
    GridColumn c = col("dxDBGridInetID", "ID", QStringLiteral("ID"), 40);
    c.visible = false;
    cols << c;
    c = col("dxDBGridInetDATEINP", "DATEINP", QStringLiteral("Дата +"), 70);
    c.format = GridColumn::Format::DateTime;
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetpl", "PL", QStringLiteral("Тип"), 30);
    c.align = centre;
    c.color = QColor(0, 128, 128);
    c.bold = true;
    cols << c;
    c = col("dxDBGridInetRAYON", "RAYON", QStringLiteral("Район"), 60);
    c.fit = QStringLiteral("Шевченковский");
    c.color = QColor(0, 0, 128);
    c.bold = true;
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetKOMNAT", "KOMNAT", QStringLiteral("К"), 20);
    c.align = centre;
    c.color = QColor(128, 0, 0);
    c.bold = true;
    cols << c;
    c = col("dxDBGridInetMSG", "MSG", QStringLiteral("Объявление"), 340);
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetULICA", "ULICA", QStringLiteral("Улица"), 60);
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetCENA", "CENA", QStringLiteral("Цена"), 65);
    c.fit = QStringLiteral("5 000 000");
    c.format = GridColumn::Format::Number;
    c.align = Qt::AlignRight | Qt::AlignVCenter;
    c.bold = true;
    cols << c;
    c = col("dxDBGridInetValuta", "VALUTA", QStringLiteral("Валюта"), 25);
    c.fit = QStringLiteral("руб");
    cols << c;
    c = col("dxDBGridInetISOK", "ISOK", QStringLiteral("Метка"), 22);
    c.align = centre;
    cols << c;
    c = col("dxDBGridKol", "kol", QStringLiteral("Портфель"), 22);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetFoto", "isfoto", QStringLiteral("Фото"), 20);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetOLD", "OLD", QStringLiteral("Ознакомлен"), 20);
    c.visible = false;
    cols << c;
    c = col("dxDBGridInetTEL1", "TEL1", QStringLiteral("Тел1"), 75);
    c.align = centre;
    c.bold = true;
    // Puts the phone under the second band, "Телефон"; the columns that leave band unset are not
    // given one here.
    c.band = 1;
    cols << c;
    dxDBGridInet->setColumns(cols);
    QFont gridFont = dxDBGridInet->view()->font();
    gridFont.setPointSize(8);
    dxDBGridInet->view()->setFont(gridFont);
    dxDBGridInet->setBands(
        {QStringLiteral("Объявления (серым цветом выделены объявления, с телефонов которых уже были объявления)"),
         QStringLiteral("Телефон")});
    adui::setListRowHeight(dxDBGridInet);
    dxDBGridInet->setFooterVisible(false);
    // Runs per cell and reads the row from qInet, not from the grid, so it can use fields whose
    // column is hidden, such as OLD. The picture columns return early; the text columns only get a
    // background.
    dxDBGridInet->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        const SqlRowsModel &m = *qInet;
        if (c.field == QLatin1String("ISOK")) {
            // Pictures for the marks this browser sets (0 to 4).
            const int mark = m.value(row, QStringLiteral("ISOK")).toInt();
            // A mark outside the range gets no picture, and since its text is hidden as well the
            // cell stays blank. NULL reads as 0.
            if (mark >= 0 && mark <= 4)
                s.icon = markicons::MarkIcon(mark);
            s.hideText = true;
            return;
        }
        if (c.field == QLatin1String("kol")) {
            s.icon = markicons::PortfolioIcon(m.value(row, QStringLiteral("KOL")).toInt() >= 1);
            s.hideText = true;
            return;
        }
        if (c.field == QLatin1String("isfoto")) {
            s.icon = markicons::PhotoIcon(m.value(row, QStringLiteral("isfoto")).toInt());
            s.hideText = true;
            return;
        }
        // OLD = 1 greys the text of an ad whose phone has advertised before, as the band's caption
        // tells the user.
        if (c.field == QLatin1String("MSG") && m.value(row, QStringLiteral("OLD")).toInt() == 1)
            s.background = ColorFromBgr(0xDDDDDD);
        if (c.field == QLatin1String("DATEINP")) {
            const QDateTime when = m.value(row, QStringLiteral("DATEINP")).toDateTime();
            if (when.isValid()) {
                // Whole minutes, rounded down, so 90 minutes 59 seconds still counts as 90. The
                // absolute value treats an ad dated ahead of this computer's clock like one
                // equally far in the past.
                const qint64 minutes = qAbs(when.secsTo(QDateTime::currentDateTime())) / 60;
                // The age steps, with colours given as blue-green-red: up to 90 minutes red, to
                // 180 green, to 360 yellow, to 1440 (one day) pale yellow. Older ads keep the
                // normal background. An ad of 200 minutes is yellow.
                if (minutes < 91)
                    s.background = ColorFromBgr(255);
                else if (minutes <= 180)
                    s.background = ColorFromBgr(32768);
                else if (minutes <= 360)
                    s.background = ColorFromBgr(65535);
                else if (minutes <= 1440)
                    s.background = ColorFromBgr(0xDDFFFF);
            }
        }
    });
}

void TfInfoAnalizSutki::BuildMenu()
{
    // The mark passed for some items is the number their handler gives to SetMark: 1 for N15, 2
    // for N11, 4 for N33. The two must stay equal. The default -1 means the item stands for no
    // mark.
    auto item = [this](const QString &name, const QString &caption, const QKeySequence &keys = {}, int mark = -1) {
        return AddItem(pmInet, name, caption, keys, mark);
    };
    N19 = item(QStringLiteral("N19"), QStringLiteral("Проверить телефоны рекламодателя"), QKeySequence(Qt::Key_F1));
    N13 = item(QStringLiteral("N13"), QStringLiteral("Открыть Web-страничку оригинал"), QKeySequence(Qt::Key_F2));
    N24 = item(QStringLiteral("N24"), QStringLiteral("Открыть карточку "), QKeySequence(Qt::Key_F3));
    N1 = item(QStringLiteral("N1"), QStringLiteral("История общения с клиентом"), QKeySequence(Qt::Key_F4));
    N32 = item(QStringLiteral("N32"), QStringLiteral("Показать на карте (ориентировочно)"));
    pmInet->addSeparator();
    N25 = item(QStringLiteral("N25"), QStringLiteral("Добавить в \"Мои объекты\""));
    N22 = item(QStringLiteral("N22"), QStringLiteral("Добавить в \"Портфель\""));
    N15 = item(QStringLiteral("N15"), QStringLiteral("Установить метку \"Ознакомлен\""), QKeySequence(Qt::Key_F6), 1);
    N11 = item(QStringLiteral("N11"), QStringLiteral("Установить метку  \"Избранное\""), QKeySequence(Qt::Key_F7), 2);
    N33 = item(QStringLiteral("N33"), QStringLiteral("Установить метку \"Перезвонить\""), QKeySequence(Qt::Key_F8), 4);
    N16 = item(QStringLiteral("N16"), QStringLiteral("Снять все метки"));
    N30 = item(QStringLiteral("N30"), QStringLiteral("Установить фильтр по \"Району\""));
    N31 = item(QStringLiteral("N31"), QStringLiteral("Возврат к предыдущему запросу"));
    pmInet->addSeparator();
    N20 = item(QStringLiteral("N20"), QStringLiteral("Присвоить статус \"Посредник\""));
    pmInet->addSeparator();
    N18 = item(QStringLiteral("N18"), QStringLiteral("Удалить объявление"), QKeySequence(Qt::Key_Delete));
    N12 = item(QStringLiteral("N12"), QStringLiteral("Пожаловаться на объявление"));

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    auto exportItem = [this](const QString &name, const QString &caption) {
        QAction *a = pm1->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    Excell1 = exportItem(QStringLiteral("Excell1"), QStringLiteral("Excel (с переносом строк)"));
    xt1 = exportItem(QStringLiteral("xt1"), QStringLiteral("Excel (в одну строку)"));
    N23 = exportItem(QStringLiteral("N23"), QStringLiteral("Excel (с переносом строк) + метка \"напечатано\""));
    N29 = exportItem(QStringLiteral("N29"), QStringLiteral("Excel (в одну строку) + метка \"напечатано\""));
    N26 = exportItem(QStringLiteral("N26"), QStringLiteral("Все выбранное поместить в \"Мои объекты\""));
    RxSpeedButton1->setMenu(pm1);

    // Takes a pointer to a member function, so a handler name that does not exist fails at compile
    // time. Passing this as context ends the connection together with the window.
    auto on = [this](QAction *a, void (TfInfoAnalizSutki::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(N19, &TfInfoAnalizSutki::N19Click);
    on(N13, &TfInfoAnalizSutki::N13Click);
    on(N24, &TfInfoAnalizSutki::N24Click);
    on(N1, &TfInfoAnalizSutki::N1Click);
    on(N32, &TfInfoAnalizSutki::N32Click);
    on(N25, &TfInfoAnalizSutki::N25Click);
    on(N22, &TfInfoAnalizSutki::N22Click);
    on(N15, &TfInfoAnalizSutki::N15Click);
    on(N11, &TfInfoAnalizSutki::N11Click);
    on(N33, &TfInfoAnalizSutki::N33Click);
    on(N16, &TfInfoAnalizSutki::N16Click);
    on(N30, &TfInfoAnalizSutki::N30Click);
    on(N31, &TfInfoAnalizSutki::N31Click);
    on(N20, &TfInfoAnalizSutki::N20Click);
    on(N18, &TfInfoAnalizSutki::N18Click);
    on(N12, &TfInfoAnalizSutki::N12Click);
    on(Excell1, &TfInfoAnalizSutki::Excell1Click);
    on(xt1, &TfInfoAnalizSutki::xt1Click);
    on(N23, &TfInfoAnalizSutki::N23Click);
    on(N29, &TfInfoAnalizSutki::N29Click);
    on(N26, &TfInfoAnalizSutki::N26Click);
    // Items whose windows come with other parts are live once those windows
    // register their openers; until then they are disabled with a hint.
    for (QAction *a : {N24, N12, N22, N25, Excell1, xt1, N23, N29, N26})
        controls::bind(a, kClass + a->objectName() + QStringLiteral("Click"));
    // Bound by hand to the card's key, because the key built from its own object name would be
    // "SpeedButton3Click", which is not the handler it runs.
    controls::bind(SpeedButton3, kClass + QStringLiteral("N24Click"));
}

// --- set-up and close ----------------------------------------------------------------

void TfInfoAnalizSutki::ServiceAsked()
{
    LoadServicePage();
}

QString TfInfoAnalizSutki::ServicePageUrl() const
{
    // The empty string is the offline answer, and LoadServicePage tests for it before loading.
    if (!IsOnline)
        return {};
    return svc::Url(svc::Query::page(QStringLiteral("/inet_info/info/info_zev_online_sutki.php")));
}

void TfInfoAnalizSutki::LoadServicePage()
{
    // Offline the page is not opened; the list works as usual.
    const QString url = ServicePageUrl();
    if (!url.isEmpty())
        WebBrowser1->load(QUrl(url));
}

void TfInfoAnalizSutki::FormClose()
{
    TAdBrowser::FormClose();
    // Clears the global already at closing, since the object may live on until it is deleted; the
    // destructor then finds nothing left to undo.
    if (fInfoAnalizSutki == this) {
        fInfoAnalizSutki = nullptr;
        Unregister();
    }
}

// --- views ----------------------------------------------------------------------------------

infoquery::SearchState TfInfoAnalizSutki::SearchState() const
{
    // The base collects the common search fields; only the "Без меток" box belongs to this window
    // and is added on top.
    infoquery::SearchState s = TAdBrowser::SearchState();
    s.noMarks = rbNoMetka->isChecked();
    return s;
}

// The common path of the view buttons. The explicit call runs the view once, and also when the
// index has not changed, where the combo box would send no signal.
void TfInfoAnalizSutki::RunView(int index)
{
    {
        // The inner braces end the blocking before peMetkaChange runs, so peMetka can signal again
        // by then.
        const QSignalBlocker block(peMetka);
        peMetka->setCurrentIndex(index);
    }
    peMetkaChange();
}

// For calls from code: setChecked does not emit clicked, so the view has to be run explicitly.
void TfInfoAnalizSutki::rbInet1Click() { rbInet1->setChecked(true); RunView(0); }
void TfInfoAnalizSutki::rbInet6Click() { rbInet6->setChecked(true); RunView(1); }
void TfInfoAnalizSutki::rbInet5Click() { rbInet5->setChecked(true); RunView(2); }
void TfInfoAnalizSutki::rbFavClick() { rbFav->setChecked(true); RunView(3); }
void TfInfoAnalizSutki::rbReRingClick() { rbReRing->setChecked(true); RunView(4); }

// --- rows -----------------------------------------------------------------------------------

void TfInfoAnalizSutki::dxDBGridInetChangeNodeEx() { RowChanged(); }

void TfInfoAnalizSutki::dxDBGridInetContextPopup()
{
    // The return is offered only while a list from before the district filter is kept.
    N31->setVisible(!SavedText.isEmpty());
    // The map item needs an information line with its codes, recognised by the opening brace.
    N32->setVisible(MainForm && InfoLine().contains(QLatin1Char('{')));
    const QString district = Current("RAYON").toString();
    if (!district.isEmpty() && !N30->text().contains(district)) {
        N30->setVisible(true);
        N30->setText(QStringLiteral("Установить фильтр \"Район=") + district + QLatin1Char('"'));
    } else {
        N30->setVisible(false);
    }
    controls::refresh(pmInet);
}

void TfInfoAnalizSutki::N15Click() { SetMark(1); }
void TfInfoAnalizSutki::N11Click() { SetMark(2); }
void TfInfoAnalizSutki::N33Click() { SetMark(4); }
void TfInfoAnalizSutki::N16Click() { SetMark(0); }
void TfInfoAnalizSutki::N18Click() { DeleteCurrentAd(); }
void TfInfoAnalizSutki::N19Click() { OpenPhoneCheck(false); }
void TfInfoAnalizSutki::N13Click() { OpenWebPage(true); }
void TfInfoAnalizSutki::N1Click() { OpenCallHistory(); }

void TfInfoAnalizSutki::OpenOther(const QString &handler)
{
    adwindows::open(kClass + handler, this);
}

void TfInfoAnalizSutki::N24Click()
{
    if (HasCurrentAd())
        OpenOther(QStringLiteral("N24Click"));
}

void TfInfoAnalizSutki::N12Click()
{
    if (HasCurrentAd())
        OpenOther(QStringLiteral("N12Click"));
}

void TfInfoAnalizSutki::N22Click()
{
    // The list is read again only when the opener reports success, so a cancelled or unavailable
    // window costs no query.
    if (HasCurrentAd() && adwindows::open(kClass + QStringLiteral("N22Click"), this))
        ReopenInet();   // the portfolio picture follows
}

// Unlike the card and the complaint, this group is opened without testing for a current ad.
void TfInfoAnalizSutki::N25Click() { OpenOther(QStringLiteral("N25Click")); }
void TfInfoAnalizSutki::N26Click() { OpenOther(QStringLiteral("N26Click")); }
void TfInfoAnalizSutki::Excell1Click() { OpenOther(QStringLiteral("Excell1Click")); }
void TfInfoAnalizSutki::xt1Click() { OpenOther(QStringLiteral("xt1Click")); }
void TfInfoAnalizSutki::N23Click() { OpenOther(QStringLiteral("N23Click")); }
void TfInfoAnalizSutki::N29Click() { OpenOther(QStringLiteral("N29Click")); }

void TfInfoAnalizSutki::N20Click()
{
    // Only the new ads' view loses the row at once.
    AddCurrentToIntermediaries(rbInet6->isChecked());
}

// Narrows the list to the current ad's district. The statement, its values, its count query and
// the current ID are saved first, because the new search replaces them. Only one step is kept:
// filtering again overwrites the saved list with the one then shown.
void TfInfoAnalizSutki::N30Click()
{
    SavedText = m_sql;
    SavedValues = m_values;
    SavedCount = m_countSql;
    SavedId = int(CurrentId());
    const QString district = Current("RAYON").toString();
    // Raised while boxes are changed one by one, and lowered before w1Change, which then starts a
    // single search with the finished settings.
    m_quiet = true;
    bool found = false;
    for (int i = 0; i < rayon->count(); ++i) {
        const bool match = rayon->item(i)->text() == district;
        // Ticks the exact match and clears the other districts, so an earlier choice does not
        // widen the filter.
        rayon->item(i)->setCheckState(match ? Qt::Checked : Qt::Unchecked);
        found = found || match;
    }
    for (QLineEdit *w : {w1, w2, w3, w4})
        w->clear();
    // A district that is not in the list cannot be ticked, so its name is searched for as the
    // first keyword instead.
    if (!found)
        w1->setText(district);
    m_quiet = false;
    w1Change();
}

void TfInfoAnalizSutki::N31Click()
{
    if (SavedText.isEmpty())
        return;
    for (QLineEdit *w : {w1, w2, w3, w4, findtel})
        w->clear();
    // Opens the saved text with its own values and does not rebuild the query from the controls,
    // so the result follows the earlier search even if the controls have changed since.
    OpenStatement(SavedText, SavedCount, SavedValues);
    // The old row may be gone from the list, for example after a deletion; then the first row
    // becomes current.
    if (SavedId <= 0 || !Grid->locate(QStringLiteral("ID"), SavedId))
        Grid->setCurrentRow(0);
    SavedId = 0;
    // The return works once: the empty text makes a second call do nothing and hides the menu item
    // at the next pop-up.
    SavedText.clear();
    SavedValues.clear();
    SavedCount.clear();
}

void TfInfoAnalizSutki::N32Click()
{
    const MapPlace place = DailyRentMapPlace(MainForm ? InfoLine() : QString(),
                                             Current("RAYON").toString(), HomeRegionRows());
    // Both parts are required. A district with "~" supplies a town but no region, so without a
    // known code in the line the map is refused even then.
    if (place.region.isEmpty() || place.town.isEmpty()) {
        ShowError(QStringLiteral("Недостаточно данных для построения карты"));
        return;
    }
    // With the code "ZP" and the street "Садовая 5" this gives "Украина, Запорожская область,
    // Запорожье, Садовая 5". An empty street leaves the address ending in a comma and a space.
    const QString address = place.region + QStringLiteral(", ") + place.town + QStringLiteral(", ")
        + Current("ULICA").toString();
    OpenMap(address);
}

// --- print --------------------------------------------------------------------------------------

void TfInfoAnalizSutki::SpeedButton9Click()
{
    PrintList(QStringLiteral("Новые предложения недвижимости ПОСУТОЧНО"),
              QStringLiteral("Объявление (#- не новое объявление)"), &PrintRow);
}

// Static and fed by its arguments alone, so PrintList can call it for each row without touching
// the grid's current one.
report::Fields TfInfoAnalizSutki::PrintRow(const SqlRowsModel &all, int r)
{
    auto v = [&](const char *f) { return all.value(r, QString::fromLatin1(f)).toString(); };
    report::Fields row;
    // The price with the ad's own currency.
    row[QStringLiteral("FIRST")] = v("RAYON") + QLatin1Char(' ') + v("PL") + QLatin1Char(' ') + v("KOMNAT")
        + QStringLiteral(", ") + v("CENA") + QLatin1Char(' ') + v("VALUTA");
    row[QStringLiteral("MSG")] = v("MSG");
    row[QStringLiteral("INFO")] =
        all.value(r, QStringLiteral("DATEINP")).toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
        + QStringLiteral(", ") + v("LINK").left(30);
    row[QStringLiteral("TEL1")] = v("TEL1");
    row[QStringLiteral("TEL2")] = v("TEL2");
    return row;
}
