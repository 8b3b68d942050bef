/*
 * Builds the browser for wanted ads (buy, rent, exchange) over TAdBrowser, replacing the base's
 * view picker with radio buttons and adding a web page pane beside the filters. A radio click goes
 * through RunView, which sets the hidden picker and calls peMetkaChange once; SearchState then
 * adds this window's own filters to the base's state. Marks, deletion and phone checks are left to
 * the base, cards and exports are opened through adwindows by key, and a new client card is filled
 * and run here. The global fInfoAnalizSpros points to the window from construction until it
 * closes.
 */
#include "listings/infoanalizspros.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/service.h"
#include "clients/clientcard.h"
#include "listings/adwindows.h"
#include "listings/markicons.h"
#include "phones/proverkatel.h"
#include "platform/colors.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/flowlayout.h"
#include "platform/seams.h"
#include "platform/webview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

// Not an owner, only the way to find the open window; null before construction and after closing.
TfInfoAnalizSpros *fInfoAnalizSpros = nullptr;

namespace {

const QString kFormName = QStringLiteral("fInfoAnalizSpros");
// Prefix of the keys for adwindows, dot included: "TfInfoAnalizSpros." + "N4Click".
const QString kClass = QStringLiteral("TfInfoAnalizSpros.");

// A lambda run once at start-up fills the profile: the leading members by position, the remaining
// ones by name. A new leading member in BrowserProfile would shift the positional values.
const BrowserProfile kProfile = [] {
    BrowserProfile p{
        &infoquery::DemandProfile(),
        "fInfoAnalizSpros",
        "dxDBGridSpros",
        "Spros",
        nullptr,   // the count stands in the footer
        adbrowsers::Feed::Demand,
        "Период",
        false,
        true,    // the same-phone switch
        0,
        false,
        false,
        true,    // the headers sort
    };
    // Switching the picker off does not remove the need for peMetka: RunView still stores the
    // chosen view in it.
    p.viewPicker = false;
    p.phoneInKeywords = true;
    p.priceBoxes = false;
    // cb6 is not listed because BuildBars creates it after the base is constructed, connects it
    // itself, and SearchState reads it separately.
    p.typeBoxes = "cb1,cb2,cb3,cb4,cb5";
    p.historyPane = false;
    p.dateRule = true;
    p.districts = false;
    p.typingReruns = false;
    p.defaultDays = 30;
    return p;
}();

} // namespace

// Turns the PR and AR flags of a row into the deal's text: the long word when name is "OP_REP",
// the short code for any other name. PR = 0 and AR = 1 give "СНИМУ" or "Ар". A null flag counts as
// 0.
QVariant DemandDealField(const SqlRowsModel &m, int row, const QString &name)
{
    const QVariant ar = m.value(row, QStringLiteral("AR")), pr = m.value(row, QStringLiteral("PR"));
    const bool rep = name == QLatin1String("OP_REP");
    // PR is tested first, so a row with both flags set counts as a purchase.
    if (pr.toInt() == 1)
        return rep ? QStringLiteral("КУПЛЮ") : QStringLiteral("Пр");
    if (ar.toInt() == 1)
        return rep ? QStringLiteral("СНИМУ") : QStringLiteral("Ар");
    // Neither flag equal to 1 means an exchange, shown as a dash in the grid and as a full word in
    // the report.
    return rep ? QStringLiteral("ОБМЕН") : QStringLiteral("-");
}

// BuildBars must come before BuildMenu, which hangs the export menu on RxSpeedButton1, and the
// grid alias must be set before BuildGrid and BuildBars use their widgets.
TfInfoAnalizSpros::TfInfoAnalizSpros(QWidget *parent) : TAdBrowser(kProfile, parent)
{
    setWindowTitle(QStringLiteral("Информация за период (КУПЛЮ, СНИМУ)"));
    fInfoAnalizSpros = this;
    dxDBGridSpros = Grid;
    rbPr->setText(QStringLiteral("Куплю"));
    rbAr->setText(QStringLiteral("Сниму"));
    cb2->setText(QStringLiteral("Комната"));
    // The phone box accepts ten characters; longer text is cut by the line edit.
    findtel->setMaxLength(10);
    BuildBars();
    BuildGrid();
    BuildMenu();
    // Other windows can set the "Избранное" mark or delete the current ad by these names. Both
    // lambdas use this and are valid only during the window's life.
    adwindows::setCallback(kFormName, QStringLiteral("N11Click"), [this] { N11Click(); });
    adwindows::setCallback(kFormName, QStringLiteral("N18Click"), [this] { N18Click(); });
}

// Acts only if FormClose has not already cleared the global, or if no newer window has replaced
// it, so Unregister runs once for the window.
TfInfoAnalizSpros::~TfInfoAnalizSpros()
{
    if (fInfoAnalizSpros == this) {
        fInfoAnalizSpros = nullptr;
        Unregister();
    }
}

// Adds the view buttons, the extra filter boxes and the web pane to panels the base has already
// laid out, then rearranges or hides the base's own boxes.
void TfInfoAnalizSpros::BuildBars()
{
    // The buttons share one parent, and Qt makes radio buttons with a common parent exclusive, so
    // no button group is needed.
    auto radio = [this](const QString &name, const QString &caption) {
        auto *r = new QRadioButton(caption, PanelSearch1);
        r->setObjectName(name);
        m_strip->addWidget(r);
        return r;
    };
    rbInet1 = radio(QStringLiteral("rbInet1"), QStringLiteral("Все"));
    rbInet6 = radio(QStringLiteral("rbInet6"), QStringLiteral("Новые объявления"));
    rbInet4 = radio(QStringLiteral("rbInet4"), QStringLiteral("Без посредников"));
    rbInet5 = radio(QStringLiteral("rbInet5"), QStringLiteral("\"Ознакомлен\""));
    rbFav = radio(QStringLiteral("rbFav"), QStringLiteral("\"Избранное\""));
    // Selects the first view without running a search: setChecked does not emit clicked, the
    // signal connected below.
    rbInet1->setChecked(true);
    rbNoMetka = adui::box(QStringLiteral("rbNoMetka"), QStringLiteral("Без меток"), PanelSearch1);
    m_strip->addWidget(rbNoMetka);
    SpeedButton9 = adui::tool(QStringLiteral("SpeedButton9"), QStringLiteral("Печать"), PanelSearch1,
                              QStringLiteral("Распечатать"));
    RxSpeedButton1 = adui::tool(QStringLiteral("RxSpeedButton1"), QStringLiteral("Экспорт"), PanelSearch1);
    RxSpeedButton1->setPopupMode(QToolButton::InstantPopup);
    m_strip->addWidget(SpeedButton9);
    m_strip->addWidget(RxSpeedButton1);
    m_strip->addStretch();
    m_strip->addWidget(RxSpeedButton2);

    // The deal boxes on their coloured ground; "Коммерческая" among the types.
    m_dealBox->setStyleSheet(QStringLiteral("QGroupBox { background: rgb(255, 225, 253); }"));
    rbPr->setStyleSheet(QStringLiteral("color: green;"));
    // The new box has to join the group that holds cb1, so the group is found through cb1's parent
    // instead of by name.
    auto *living = cb1->parentWidget();
    cb6 = adui::box(QStringLiteral("cb6"), QStringLiteral("Коммерческая"), living,
                    QStringLiteral("Здание, офис, склад, помещение, магазин"));
    // The cast is unchecked: cb1's parent must keep a QGridLayout. Row 3 takes cb6 in column 0 and
    // cb5 in column 1.
    static_cast<QGridLayout *>(living->layout())->addWidget(cb6, 3, 0);
    // "Прочее" stands with the living types here, where "Дача" stands elsewhere.
    static_cast<QGridLayout *>(living->layout())->addWidget(cb5, 3, 1);
    cb3_1->hide();
    cb2_1->hide();
    cb7->hide();
    // Tab 1 is hidden, not removed, so the tab indexes and the base's pointers to its widgets stay
    // valid.
    pcTypes->setTabVisible(1, false);
    pKV->hide();

    WebBrowser1 = new WebView(PanelSearch);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setMinimumWidth(240);
    // Places the page just before dxDBGridRing with stretch 1. Were that widget not in the panel,
    // indexOf would give -1 and the page would go to the end.
    m_panel->insertWidget(m_panel->indexOf(dxDBGridRing), WebBrowser1, 1);

    // The position in this list is the view's index in peMetka, so rbInet4 at position 2 runs view
    // 2. The rb...Click methods repeat these numbers and must be changed along with the list.
    const QList<QRadioButton *> views{rbInet1, rbInet6, rbInet4, rbInet5, rbFav};
    // The picker's order: Все, Новые объявления, Без посредников, Ознакомлен, Избранное.
    for (int i = 0; i < views.size(); ++i)
        connect(views.at(i), &QRadioButton::clicked, this, [this, i] { RunView(i); });
    // "Без меток" and "Коммерческая" are unknown to the base, so their clicks are led to the
    // handler that the base has for its own filters.
    for (QCheckBox *b : {rbNoMetka, cb6})
        connect(b, &QCheckBox::clicked, this, [this] { RadioButton3Click(); });
    connect(SpeedButton9, &QToolButton::clicked, this, [this] { SpeedButton9Click(); });
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { LoadServicePage(); });
}

// Sets the calculated deal fields, the columns and the cell colours. The model is read by field
// name, so the styler can use OLD although its column is hidden.
void TfInfoAnalizSpros::BuildGrid()
{
    // The list order is the index i received by the lambda: 0 asks DemandDealField for the short
    // code, 1 for the long word.
    const QStringList calcNames{QStringLiteral("op"), QStringLiteral("OP_REP")};
    qInet->setCalcFields(calcNames, [calcNames](const SqlRowsModel &m, int row, int i) {
        return DemandDealField(m, row, calcNames.at(i));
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
    GridColumn c = col("dxDBGridSprosID", "ID", QStringLiteral("ID"), 40);
    c.visible = false;
    cols << c;
    c = col("dxDBGridSprosop", "op", QString(), 20);
    c.align = centre;
    c.color = Qt::white;
    cols << c;
    c = col("dxDBGridSprosDATEINP", "DATEINP", QStringLiteral("Дата +"), 68);
    c.format = GridColumn::Format::DateTime;
    c.multiline = true;
    cols << c;
    c = col("dxDBGridSprospl", "PL", QStringLiteral("Тип"), 50);
    c.align = centre;
    c.color = QColor(0, 128, 128);
    c.bold = true;
    cols << c;
    // Wide enough for the band's caption above it.
    c = col("dxDBGridSprosMSG", "MSG", QStringLiteral("Объявление"), 440);
    c.multiline = true;
    // The count appears under the ad text in the footer, with %1 replaced by the number. This is
    // the only summary, so setFooterVisible(true) below is needed for it to be seen.
    c.summary = GridColumn::Summary::Count;
    c.summaryFormat = QStringLiteral("Кол-во: %1");
    cols << c;
    c = col("dxDBGridSprosOLD", "OLD", QStringLiteral("Ознакомлен"), 20);
    c.visible = false;
    cols << c;
    c = col("dxDBGridSprosTEL1", "TEL1", QStringLiteral("Тел1"), 85);
    c.bold = true;
    c.band = 1;
    cols << c;
    c = col("dxDBGridSprosTEL2", "TEL2", QStringLiteral("Тел2"), 83);
    c.bold = true;
    c.band = 1;
    cols << c;
    c = col("dxDBGridSprosISOK", "ISOK", QStringLiteral("Метка"), 36);
    c.align = centre;
    c.band = 1;
    cols << c;
    dxDBGridSpros->setColumns(cols);
    dxDBGridSpros->setBands(
        {QStringLiteral("Объявления (серым цветом выделены объявления, с телефонов которых уже были объявления)"),
         QStringLiteral("Телефоны")});
    dxDBGridSpros->setBandStyle(QColor(0, 128, 0), Qt::white, false);
    adui::setListRowHeight(dxDBGridSpros);
    dxDBGridSpros->setFooterVisible(true);
    // Handles three cases: the mark column becomes an icon, seen ads get a grey text cell, and the
    // date and deal cells are coloured. Other cells keep the style they came with.
    dxDBGridSpros->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        const SqlRowsModel &m = *qInet;
        if (c.field == QLatin1String("ISOK")) {
            // Marks outside the list, such as 9 or 11, get no icon. A null mark reads as 0, which
            // is in the list.
            static const QList<int> shown = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12};
            const int mark = m.value(row, QStringLiteral("ISOK")).toInt();
            if (shown.contains(mark))
                s.icon = markicons::MarkIcon(mark);
            // The number is hidden even when no icon was found, so an unlisted mark shows as a
            // blank cell.
            s.hideText = true;
            return;
        }
        // OLD = 1 greys the ad text alone; the band caption above tells the user that such phones
        // have advertised before.
        if (c.field == QLatin1String("MSG") && m.value(row, QStringLiteral("OLD")).toInt() == 1)
            s.background = ColorFromBgr(0xDDDDDD);
        if (c.field == QLatin1String("DATEINP") || c.field == QLatin1String("op")) {
            // A scratch style: for the date cell only the background is copied out of it, so any
            // other setting made by AdCellStyle does not reach this grid.
            CellStyle dealStyle;
            AdCellStyle(m, row, c.field, QDateTime::currentDateTime(), dealStyle);
            if (c.field == QLatin1String("op")) {
                // The colour is picked by comparing the short codes. Changing "Пр" or "Ар" in
                // DemandDealField without changing them here would send each row to the last
                // colour, the one for exchanges.
                const QString op = DemandDealField(m, row, QStringLiteral("op")).toString();
                s.background = ColorFromBgr(op == QStringLiteral("Пр") ? 9093478
                                            : op == QStringLiteral("Ар") ? 10902440
                                                                          : 12615680);
            } else {
                s.background = dealStyle.background;
            }
        }
    });
}

// The item names do not carry over from the neighbouring browser: here N4 is the card and N1 the
// call history, while there N1 is the card and N3 the history. Check the handler before copying an
// item.
void TfInfoAnalizSpros::BuildMenu()
{
    auto item = [this](const QString &name, const QString &caption, const QKeySequence &keys = {}, int mark = -1) {
        return AddItem(pmInet, name, caption, keys, mark);
    };
    N19 = item(QStringLiteral("N19"), QStringLiteral("Посмотреть объявления с телефонов"), QKeySequence(Qt::Key_F1));
    N13 = item(QStringLiteral("N13"), QStringLiteral("Открыть оригинал"), QKeySequence(Qt::Key_F2));
    N4 = item(QStringLiteral("N4"), QStringLiteral("Карточка объявления"), QKeySequence(Qt::Key_F3));
    N1 = item(QStringLiteral("N1"), QStringLiteral("История общения с клиентом"), QKeySequence(Qt::Key_F4));
    N3 = item(QStringLiteral("N3"), QStringLiteral("Создать клиента "));
    pmInet->addSeparator();
    N15 = item(QStringLiteral("N15"), QStringLiteral("Метка \"Ознакомлен\""), QKeySequence(Qt::Key_F6), 1);
    N11 = item(QStringLiteral("N11"), QStringLiteral("Метка  \"Избранное\""), QKeySequence(Qt::Key_F7), 2);
    N2 = item(QStringLiteral("N2"), QStringLiteral("Метка \"Перезвонить\""), QKeySequence(Qt::Key_F8), 4);
    N5 = item(QStringLiteral("N5"), QStringLiteral("Метка \"Нет связи\""), {}, 5);
    N6 = item(QStringLiteral("N6"), QStringLiteral("Метка \"Недозвон\""), {}, 6);
    N7 = item(QStringLiteral("N7"), QStringLiteral("Метка \"Купил/Снял\""), {}, 7);
    // Names and marks do not run in parallel: N9 carries mark 8 and N8 mark 12. The numbers must
    // equal those in N9Click and N8Click.
    N9 = item(QStringLiteral("N9"), QStringLiteral("Метка \"Мусор\""), {}, 8);
    N8 = item(QStringLiteral("N8"), QStringLiteral("Не работает с риэлторами"), {}, 12);
    N10 = item(QStringLiteral("N10"), QStringLiteral("На печать"), {}, 10);
    // No mark number is given, so the default -1 applies, although its handler calls SetMark(0).
    N16 = item(QStringLiteral("N16"), QStringLiteral("Снять все метки"));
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
    RxSpeedButton1->setMenu(pm1);

    // The lambda takes no argument, so the checked flag of triggered is dropped, and the
    // connection ends with the window.
    auto on = [this](QAction *a, void (TfInfoAnalizSpros::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(N19, &TfInfoAnalizSpros::N19Click);
    on(N13, &TfInfoAnalizSpros::N13Click);
    on(N4, &TfInfoAnalizSpros::N4Click);
    on(N1, &TfInfoAnalizSpros::N1Click);
    on(N3, &TfInfoAnalizSpros::N3Click);
    on(N15, &TfInfoAnalizSpros::N15Click);
    on(N11, &TfInfoAnalizSpros::N11Click);
    on(N2, &TfInfoAnalizSpros::N2Click);
    on(N5, &TfInfoAnalizSpros::N5Click);
    on(N6, &TfInfoAnalizSpros::N6Click);
    on(N7, &TfInfoAnalizSpros::N7Click);
    on(N9, &TfInfoAnalizSpros::N9Click);
    on(N8, &TfInfoAnalizSpros::N8Click);
    on(N10, &TfInfoAnalizSpros::N10Click);
    on(N16, &TfInfoAnalizSpros::N16Click);
    on(N20, &TfInfoAnalizSpros::N20Click);
    on(N18, &TfInfoAnalizSpros::N18Click);
    on(N12, &TfInfoAnalizSpros::N12Click);
    on(Excell1, &TfInfoAnalizSpros::Excell1Click);
    on(xt1, &TfInfoAnalizSpros::xt1Click);
    on(N23, &TfInfoAnalizSpros::N23Click);
    for (QAction *a : {N4, N12, Excell1, xt1, N23})
        controls::bind(a, kClass + a->objectName() + QStringLiteral("Click"));
}

void TfInfoAnalizSpros::ServiceAsked()
{
    LoadServicePage();
}

// Returns an empty string when offline; LoadServicePage takes that as a sign to do nothing.
QString TfInfoAnalizSpros::ServicePageUrl() const
{
    if (!IsOnline)
        return {};
    return svc::Url(svc::Query::page(QStringLiteral("/inet_info/info/info_zev_online_spros.php")));
}

// Called both from SpeedButton8 and from ServiceAsked. Offline, the pane keeps whatever it showed
// before.
void TfInfoAnalizSpros::LoadServicePage()
{
    const QString url = ServicePageUrl();
    if (!url.isEmpty())
        WebBrowser1->load(QUrl(url));
}

// Clears the global after the base has closed, and only if it still points here, so a newer window
// is not unregistered by an older one.
void TfInfoAnalizSpros::FormClose()
{
    TAdBrowser::FormClose();
    if (fInfoAnalizSpros == this) {
        fInfoAnalizSpros = nullptr;
        Unregister();
    }
}

// Takes the base's state and overrides two parts of it, the no-marks flag and the type list; all
// other filters pass through unchanged.
infoquery::SearchState TfInfoAnalizSpros::SearchState() const
{
    infoquery::SearchState s = TAdBrowser::SearchState();
    s.noMarks = rbNoMetka->isChecked();
    // The six type groups.
    s.types.clear();
    // Each ticked box adds its whole list of codes. With cb1 and cb6 ticked the result is "кв",
    // "зд", "оф", "скл", "пом", "маг"; with no box ticked the list stays empty.
    const std::pair<QCheckBox *, QStringList> groups[] = {
        {cb1, {QStringLiteral("кв")}},
        {cb2, {QStringLiteral("к")}},
        {cb3, {QStringLiteral("дом")}},
        {cb4, {QStringLiteral("уч")}},
        {cb6, {QStringLiteral("зд"), QStringLiteral("оф"), QStringLiteral("скл"), QStringLiteral("пом"),
               QStringLiteral("маг")}},
        {cb5, {QString(), QStringLiteral("гар"), QStringLiteral("дача")}},
    };
    for (const auto &[box, codes] : groups)
        if (box->isChecked())
            s.types << codes;
    return s;
}

// Shared by the radio clicks and the rb...Click methods. It does not touch the radio buttons, so a
// caller from code has to check the right one first.
void TfInfoAnalizSpros::RunView(int index)
{
    {
        // Blocks the picker's change signal while the index is set, so that listeners do not start
        // a run of their own. The inner scope ends the block before peMetkaChange is called.
        const QSignalBlocker block(peMetka);
        peMetka->setCurrentIndex(index);
    }
    // Called directly so that the view runs exactly once, even when the index was already the
    // chosen one and no signal would have come.
    peMetkaChange();
}

// For calls from code: setChecked moves the button without emitting clicked, so RunView has to be
// called explicitly and is not run twice.
void TfInfoAnalizSpros::rbInet1Click() { rbInet1->setChecked(true); RunView(0); }
void TfInfoAnalizSpros::rbInet6Click() { rbInet6->setChecked(true); RunView(1); }
void TfInfoAnalizSpros::rbInet4Click() { rbInet4->setChecked(true); RunView(2); }
void TfInfoAnalizSpros::rbInet5Click() { rbInet5->setChecked(true); RunView(3); }
void TfInfoAnalizSpros::rbFavClick() { rbFav->setChecked(true); RunView(4); }

void TfInfoAnalizSpros::dxDBGridSprosChangeNodeEx() { RowChanged(); }

void TfInfoAnalizSpros::BeforePopup()
{
    // Brings the bound items up to date at each opening, as their windows may register after
    // BuildMenu has run.
    controls::refresh(pmInet);
}

// Each number must match the mark given to the same item in BuildMenu; 0 in N16Click takes the
// mark off. N11Click is also called by name through the callback set in the constructor.
void TfInfoAnalizSpros::N15Click() { SetMark(1); }
void TfInfoAnalizSpros::N11Click() { SetMark(2); }
void TfInfoAnalizSpros::N2Click() { SetMark(4); }
void TfInfoAnalizSpros::N5Click() { SetMark(5); }
void TfInfoAnalizSpros::N6Click() { SetMark(6); }
void TfInfoAnalizSpros::N7Click() { SetMark(7); }
void TfInfoAnalizSpros::N9Click() { SetMark(8); }
void TfInfoAnalizSpros::N10Click() { SetMark(10); }
void TfInfoAnalizSpros::N8Click() { SetMark(12); }
void TfInfoAnalizSpros::N16Click() { SetMark(0); }

void TfInfoAnalizSpros::N18Click()
{
    // Only a real row: with none, nothing is asked or deleted (it says so).
    DeleteCurrentAd();
}

void TfInfoAnalizSpros::N19Click() { OpenPhoneCheck(false); }

// Checks the link before the base is asked to open it, so an ad with a null or blank link gives a
// message instead of a page.
void TfInfoAnalizSpros::N13Click()
{
    const QString link = Current("LINK").toString().trimmed();
    if (link.isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление без ссылки."));
        return;
    }
    OpenWebPage(true);
}

void TfInfoAnalizSpros::N1Click() { OpenCallHistory(); }

// The key built here has to equal the one bound in BuildMenu, for example
// "TfInfoAnalizSpros.N12Click".
void TfInfoAnalizSpros::OpenOther(const QString &handler)
{
    adwindows::open(kClass + handler, this);
}

// The check keeps the card's opener from being called when no row is selected; N12Click does the
// same for the complaint.
void TfInfoAnalizSpros::N4Click()
{
    if (HasCurrentAd())
        OpenOther(QStringLiteral("N4Click"));
}

void TfInfoAnalizSpros::N12Click()
{
    if (HasCurrentAd())
        OpenOther(QStringLiteral("N12Click"));
}

// The exports are passed on without asking for a current row, unlike the card and the complaint.
void TfInfoAnalizSpros::Excell1Click() { OpenOther(QStringLiteral("Excell1Click")); }
void TfInfoAnalizSpros::xt1Click() { OpenOther(QStringLiteral("xt1Click")); }
void TfInfoAnalizSpros::N23Click() { OpenOther(QStringLiteral("N23Click")); }

// Opens a client card filled from the current ad: all four phones, the customer box ticked and the
// ad text as a comment. Without a current ad no card is created.
void TfInfoAnalizSpros::N3Click()
{
    if (!HasCurrentAd())
        return;
    auto *c = new TfClient(this);
    fClient = c;
    c->ID->setValue(0);
    // Tells the card which window it was opened from, using the same tag as the callbacks.
    c->eSrcForm->setText(kFormName);
    c->Tel1->setText(Current("TEL1").toString());
    c->Tel2->setText(Current("TEL2").toString());
    c->Tel3->setText(Current("TEL3").toString());
    c->tel4->setText(Current("TEL4").toString());
    c->zakazchik->setChecked(true);
    // Only the first 249 characters of the ad go into the comment; shorter text is taken whole.
    c->komm1->setText(Current("MSG").toString().left(249));
    seams::execDialog(c);
    // The card is a child of this window and would otherwise live until the window is destroyed,
    // so one would pile up for each use. Its fields must not be read after this.
    delete c;
}

// The flag comes from the radio buttons, not from peMetka: true for "Новые объявления" and "Без
// посредников", false for the other three views. This is why the buttons and the picker have to
// stay in step.
void TfInfoAnalizSpros::N20Click()
{
    // The views that hide intermediaries lose the row at once.
    AddCurrentToIntermediaries(rbInet6->isChecked() || rbInet4->isChecked());
}

// Hands PrintList the title, the column caption and PrintRow, which turns one row into the
// report's fields.
void TfInfoAnalizSpros::SpeedButton9Click()
{
    PrintList(QStringLiteral("Новые предложения недвижимости КУПЛЮ, СНИМУ"), QStringLiteral("Объявление"), &PrintRow);
}

// Static and dependent on the model alone. FIRST holds just the deal word, such as "КУПЛЮ",
// without price or district, and of the phones only TEL1 and TEL2 are printed.
report::Fields TfInfoAnalizSpros::PrintRow(const SqlRowsModel &all, int r)
{
    auto v = [&](const char *f) { return all.value(r, QString::fromLatin1(f)).toString(); };
    report::Fields row;
    row[QStringLiteral("FIRST")] = DemandDealField(all, r, QStringLiteral("OP_REP")).toString();
    row[QStringLiteral("MSG")] = v("MSG");
    // Date and link form one line, for example "05.03.2020 14:07:00, " followed by up to 30
    // characters of the link. An invalid date leaves the part before the comma empty.
    row[QStringLiteral("INFO")] =
        all.value(r, QStringLiteral("DATEINP")).toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
        + QStringLiteral(", ") + v("LINK").left(30);
    row[QStringLiteral("TEL1")] = v("TEL1");
    row[QStringLiteral("TEL2")] = v("TEL2");
    return row;
}
