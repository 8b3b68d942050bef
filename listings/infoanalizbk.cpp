/*
 * Sets up one advertisement browser on top of TAdBrowser. The base supplies the grid, the row
 * model qInet, the pop-up menu pmInet and the mark, delete and phone operations; the code here
 * adds columns, menu items and a printed report. The constructor publishes the window in the
 * global fInfoAnalizBK, then builds the grid and the menu. A menu action ends either in a base
 * method such as SetMark or in OpenOther, which asks adwindows for another window by a text key
 * made of class and handler name. Closing or destroying the window clears the global, whichever
 * comes first.
 */
#include "listings/infoanalizbk.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adwindows.h"
#include "platform/colors.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/flowlayout.h"
#include "platform/seams.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>

// Set by the constructor, cleared by FormClose or the destructor. It does not own the window and
// is null before the first one is built and after it closes, so a reader has to test it.
TfInfoAnalizBK *fInfoAnalizBK = nullptr;

namespace {

const QString kFormName = QStringLiteral("fInfoAnalizBK");
// The trailing dot is part of the key: kClass + "N1Click" gives "TfInfoAnalizBK.N1Click", the form
// used both for binding menu items and for opening windows.
const QString kClass = QStringLiteral("TfInfoAnalizBK.");

// The values are positional and follow the member order of BrowserProfile. Neighbouring booleans
// can be swapped without a compile error, so keep the notes beside them in step with the values.
const BrowserProfile kProfile{
    &infoquery::NoCommissionProfile(),
    "fInfoAnalizBK",
    "dxDBGridInetBK",
    "MsgGridBK",
    "Объявления от риелторов \"Без комиссионных\": ",
    adbrowsers::Feed::NoCommission,
    "Период",
    false,   // the phone box on the panel
    true,    // the same-phone switch
    4,       // the district list in four columns
    false,   // no history date colours
    true,    // the call history opens without a row too
    true,    // the headers sort
};

} // namespace

// The base constructor runs first and creates the widgets used here. The rest depends on order:
// the grid alias must be set before BuildGrid, and RxSpeedButton1 must exist before BuildMenu
// attaches pm1 to it.
TfInfoAnalizBK::TfInfoAnalizBK(QWidget *parent) : TAdBrowser(kProfile, parent)
{
    setWindowTitle(
        QStringLiteral("Информация за период (ПРОДАЖА, АРЕНДА) без комиссионных (агентство не требует вознаграждения)"));
    // A later window simply takes the pointer over. The earlier one then fails the comparison in
    // FormClose and in the destructor, and so leaves the newer window's registration alone.
    fInfoAnalizBK = this;
    // A second name for the base's Grid, not another widget; a change made through either name
    // shows in both.
    dxDBGridInetBK = Grid;
    cb2->setText(QStringLiteral("Комната"));
    cb2_1->setText(QStringLiteral("Гостинка"));

    SpeedButton9 = adui::tool(QStringLiteral("SpeedButton9"), QStringLiteral("Печать"), PanelSearch1,
                              QStringLiteral("Распечатать"));
    RxSpeedButton1 = adui::tool(QStringLiteral("RxSpeedButton1"), QStringLiteral("Экспорт"), PanelSearch1);
    // With InstantPopup a press opens the menu at once and the button sends no action of its own,
    // which is why only SpeedButton9 gets a clicked handler below.
    RxSpeedButton1->setPopupMode(QToolButton::InstantPopup);
    m_strip->addWidget(SpeedButton9);
    m_strip->addWidget(RxSpeedButton1);
    // The stretch takes up the free width, pushing RxSpeedButton2, a button the base made, to the
    // far end of the strip.
    m_strip->addStretch();
    m_strip->addWidget(RxSpeedButton2);
    connect(SpeedButton9, &QToolButton::clicked, this, [this] { SpeedButton9Click(); });

    BuildGrid();
    BuildMenu();
    // Lets other windows run these two marks by form tag and handler name without knowing this
    // class. The lambdas hold a bare this, so they are valid only while the window exists.
    adwindows::setCallback(kFormName, QStringLiteral("N11Click"), [this] { N11Click(); });
    adwindows::setCallback(kFormName, QStringLiteral("N15Click"), [this] { N15Click(); });
}

// Covers a window destroyed without FormClose. After a normal close the global is already null,
// the test fails and Unregister is not run a second time.
TfInfoAnalizBK::~TfInfoAnalizBK()
{
    if (fInfoAnalizBK == this) {
        fInfoAnalizBK = nullptr;
        Unregister();
    }
}

// Defines the calculated fields, then the columns in display order, then the look of the grid.
// Column fields are matched to the model by name, so "op" and "EE" below rely on the calculated
// fields set first.
void TfInfoAnalizBK::BuildGrid()
{
    // The position in this list is the index i handed to the lambda: 0 is op, 1 is OP_REP, 2 is
    // EE. OP_REP has no grid column; PrintRow asks AdDealField for it directly.
    const QStringList calcNames{QStringLiteral("op"), QStringLiteral("OP_REP"), QStringLiteral("EE")};
    qInet->setCalcFields(calcNames, [calcNames](const SqlRowsModel &m, int row, int i) {
        return AdDealField(m, row, calcNames.at(i));
    });
    // Returns a fresh GridColumn on each call, so the colour, alignment or band given to one
    // column does not leak into the next although the variable c is reused.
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
    GridColumn c = col("dxDBGridInetBKID", "ID", QStringLiteral("ID"), 40);
    // The ID column stays in the set but out of sight.
    c.visible = false;
    cols << c;
    c = col("dxDBGridInetBKop", "op", QString(), 21);
    c.align = centre;
    c.color = Qt::white;
    cols << c;
    c = col("dxDBGridInetBKDATEINP", "DATEINP", QStringLiteral("Дата +"), 70);
    c.format = GridColumn::Format::DateTime;
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetBKpl", "PL", QStringLiteral("Тип"), 30);
    c.fit = QStringLiteral("апарт");
    c.align = centre;
    c.color = QColor(0, 128, 128);
    c.bold = true;
    cols << c;
    c = col("dxDBGridInetBKRAYON", "RAYON", QStringLiteral("Район"), 52);
    c.fit = QStringLiteral("Шевченковский");
    c.color = QColor(0, 0, 128);
    c.bold = true;
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetBKKOMNAT", "KOMNAT", QStringLiteral("К"), 21);
    c.align = centre;
    c.color = QColor(128, 0, 0);
    c.bold = true;
    cols << c;
    c = col("dxDBGridInetBKMSG", "MSG", QStringLiteral("Объявление"), 329);
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetBKULICA", "ULICA", QStringLiteral("Улица"), 46);
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetBKEE", "EE", QStringLiteral("Этаж"), 40);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetBKS", "S", QStringLiteral("S,m2"), 42);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetBKSUCH", "SUCH", QStringLiteral("S, уч."), 43);
    c.align = centre;
    cols << c;
    // The number format works in the grid alone. PrintRow takes the raw CENA value as text, so a
    // change of format here does not reach the report.
    c = col("dxDBGridInetBKCENA", "CENA", QStringLiteral("Цена"), 65);
    c.fit = QStringLiteral("5 000 000");
    c.format = GridColumn::Format::Number;
    c.align = Qt::AlignRight | Qt::AlignVCenter;
    c.color = ColorFromBgr(14117632);
    c.bold = true;
    cols << c;
    c = col("dxDBGridInetBKValuta", "VALUTA", QStringLiteral("Валюта"), 25);
    c.fit = QStringLiteral("руб");
    c.color = ColorFromBgr(14117632);
    cols << c;
    c = col("dxDBGridInetBKTEL1", "TEL1", QStringLiteral("Тел1"), 75);
    c.align = centre;
    c.bold = true;
    // Bands count from zero: 1 is the second caption passed to setBands below, "Телефоны".
    // Reordering those captions would move the phone and mark columns under the wrong heading.
    c.band = 1;
    cols << c;
    c = col("dxDBGridInetBKISOK", "ISOK", QStringLiteral("Метка"), 20);
    c.align = centre;
    c.band = 1;
    cols << c;
    dxDBGridInetBK->setColumns(cols);
    // Starts from the view's present font, so that only the size changes and the family is kept.
    QFont gridFont = dxDBGridInetBK->view()->font();
    gridFont.setPointSize(8);
    dxDBGridInetBK->view()->setFont(gridFont);
    dxDBGridInetBK->setBands({QStringLiteral("Объявления \"Без комиссионных\""), QStringLiteral("Телефоны")});
    dxDBGridInetBK->setBandStyle(Qt::gray, Qt::white, true);
    adui::setListRowHeight(dxDBGridInetBK);
    dxDBGridInetBK->setFooterVisible(false);
    // The clock is read at each call instead of being captured once, so a window left open for
    // hours is still styled by the present time.
    dxDBGridInetBK->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        AdCellStyle(*qInet, row, c.field, QDateTime::currentDateTime(), s);
    });
}

// Builds the row menu, its submenu and the export menu, then connects handlers and binds the items
// that need another window. Connecting and binding come last because they use the finished actions
// and their object names.
void TfInfoAnalizBK::BuildMenu()
{
    // A mark of -1 stands for an item without one. Zero could not serve as the default, since
    // N16Click uses 0 as a real value for SetMark.
    auto item = [this](const QString &name, const QString &caption, const QKeySequence &keys = {}, int mark = -1) {
        return AddItem(pmInet, name, caption, keys, mark);
    };
    N19 = item(QStringLiteral("N19"), QStringLiteral("Посмотреть другие объявления с телефонов"), QKeySequence(Qt::Key_F1));
    N13 = item(QStringLiteral("N13"), QStringLiteral("Открыть Web-страничку оригинал"), QKeySequence(Qt::Key_F2));
    N1 = item(QStringLiteral("N1"), QStringLiteral("Открыть карточку"), QKeySequence(Qt::Key_F3));
    N3 = item(QStringLiteral("N3"), QStringLiteral("История общения с клиентом"), QKeySequence(Qt::Key_F4));
    nGetPhotoInet = item(QStringLiteral("nGetPhotoInet"), QStringLiteral("Фото объекта с интернет"),
                         QKeySequence(Qt::CTRL | Qt::Key_F));
    nSavePhotoPC = item(QStringLiteral("nSavePhotoPC"), QStringLiteral("Открыть сохраненные фото на компьютере"));
    pmInet->addSeparator();
    N34 = item(QStringLiteral("N34"), QStringLiteral("Добавить в \"Мои объекты\""), QKeySequence(Qt::Key_F5));
    // The last argument repeats the number the item's handler passes to SetMark, here 1 in both
    // places. Nothing ties the two together, so change them as a pair.
    N15 = item(QStringLiteral("N15"), QStringLiteral("метка \"Ознакомлен\""), QKeySequence(Qt::Key_F6), 1);
    N11 = item(QStringLiteral("N11"), QStringLiteral("метка  \"Избранное\""), QKeySequence(Qt::Key_F7), 2);
    N2 = item(QStringLiteral("N2"), QStringLiteral("метка \"Перезвонить\""), QKeySequence(Qt::Key_F8), 4);
    N31 = item(QStringLiteral("N31"), QStringLiteral("метка \"Нет связи\""), {}, 5);
    N33 = item(QStringLiteral("N33"), QStringLiteral("метка \"Недозвон\""), {}, 6);
    N5 = item(QStringLiteral("N5"), QStringLiteral("Установить метку \"Мусор\""), QKeySequence(Qt::Key_F12), 8);
    N35 = item(QStringLiteral("N35"), QStringLiteral("Отметка \"Здесь закончил работу с базой\""), {}, 9);
    N32 = item(QStringLiteral("N32"), QStringLiteral("На печать"), {}, 10);
    N16 = item(QStringLiteral("N16"), QStringLiteral("Снять все метки"));
    pmInet->addSeparator();
    N18 = item(QStringLiteral("N18"), QStringLiteral("Удалить объявление"), QKeySequence(Qt::Key_Delete));
    N12 = item(QStringLiteral("N12"), QStringLiteral("Пожаловаться на объявление"));
    // The separator is kept in a member because the context pop-up hides it together with the
    // submenu; otherwise a stray line would remain.
    N4 = pmInet->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    // Owned by pmInet, so the submenu is deleted with the menu that shows it.
    pmTavo = new QMenu(QStringLiteral("Передать в Таво (источник Ольмарикон)"), pmInet);
    N6 = pmInet->addMenu(pmTavo);
    N6->setObjectName(QStringLiteral("N6"));
    auto tavo = [this](const QString &name, const QString &caption, const QKeySequence &keys = {}) {
        return AddItem(pmTavo, name, caption, keys);
    };
    N7 = tavo(QStringLiteral("N7"), QStringLiteral("Квартиры"), QKeySequence(Qt::CTRL | Qt::Key_1));
    N8 = tavo(QStringLiteral("N8"), QStringLiteral("Дома"), QKeySequence(Qt::CTRL | Qt::Key_2));
    N9 = tavo(QStringLiteral("N9"), QStringLiteral("Участки"), QKeySequence(Qt::CTRL | Qt::Key_3));
    N10 = tavo(QStringLiteral("N10"), QStringLiteral("Дачи"), QKeySequence(Qt::CTRL | Qt::Key_4));
    N17 = tavo(QStringLiteral("N17"), QStringLiteral("Помещения"), QKeySequence(Qt::CTRL | Qt::Key_5));
    N20 = tavo(QStringLiteral("N20"), QStringLiteral("Офис"), QKeySequence(Qt::CTRL | Qt::Key_6));
    N22 = tavo(QStringLiteral("N22"), QStringLiteral("Склад"), QKeySequence(Qt::CTRL | Qt::Key_7));
    N24 = tavo(QStringLiteral("N24"), QStringLiteral("Магазин"), QKeySequence(Qt::CTRL | Qt::Key_8));
    N25 = tavo(QStringLiteral("N25"), QStringLiteral("КаБаРе"), QKeySequence(Qt::CTRL | Qt::Key_9));
    N29 = tavo(QStringLiteral("N29"), QStringLiteral("Автосервис"));
    N30 = tavo(QStringLiteral("N30"), QStringLiteral("Салон"));
    SOMMLS1 = item(QStringLiteral("SOMMLS1"), QStringLiteral("Передать в \"SOM MLS\""));
    // Hidden until FormShow has read the constant that decides about it.
    SOMMLS1->setVisible(false);

    // The export button's menu.
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    auto exportItem = [this](const QString &name, const QString &caption) {
        QAction *a = pm1->addAction(caption);
        // The name is more than a label: the binding loop at the end turns "xt1" into the key
        // "TfInfoAnalizBK.xt1Click".
        a->setObjectName(name);
        return a;
    };
    Excell1 = exportItem(QStringLiteral("Excell1"), QStringLiteral("Excel (с переносом строк)"));
    xt1 = exportItem(QStringLiteral("xt1"), QStringLiteral("Excel (в одну строку)"));
    N23 = exportItem(QStringLiteral("N23"), QStringLiteral("Excel (с переносом строк) + метка \"напечатано\""));
    N26 = exportItem(QStringLiteral("N26"), QStringLiteral("Все выбранное поместить в \"Мои объекты\""));
    RxSpeedButton1->setMenu(pm1);

    // Wraps a member function in a lambda that drops the checked flag of triggered. With this as
    // context object, Qt removes the connection when the window is destroyed.
    auto on = [this](QAction *a, void (TfInfoAnalizBK::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(N19, &TfInfoAnalizBK::N19Click);
    on(N13, &TfInfoAnalizBK::N13Click);
    on(N1, &TfInfoAnalizBK::N1Click);
    on(N3, &TfInfoAnalizBK::N3Click);
    on(nGetPhotoInet, &TfInfoAnalizBK::nGetPhotoInetClick);
    on(nSavePhotoPC, &TfInfoAnalizBK::nSavePhotoPCClick);
    on(N34, &TfInfoAnalizBK::N34Click);
    on(N15, &TfInfoAnalizBK::N15Click);
    on(N11, &TfInfoAnalizBK::N11Click);
    on(N2, &TfInfoAnalizBK::N2Click);
    on(N31, &TfInfoAnalizBK::N31Click);
    on(N33, &TfInfoAnalizBK::N33Click);
    on(N5, &TfInfoAnalizBK::N5Click);
    on(N35, &TfInfoAnalizBK::N35Click);
    on(N32, &TfInfoAnalizBK::N32Click);
    on(N16, &TfInfoAnalizBK::N16Click);
    on(N18, &TfInfoAnalizBK::N18Click);
    on(N12, &TfInfoAnalizBK::N12Click);
    on(SOMMLS1, &TfInfoAnalizBK::SOMMLS1Click);
    on(Excell1, &TfInfoAnalizBK::Excell1Click);
    on(xt1, &TfInfoAnalizBK::xt1Click);
    on(N23, &TfInfoAnalizBK::N23Click);
    on(N26, &TfInfoAnalizBK::N26Click);
    // The companion-store items open the card their unit registers under
    // "TfInfoAnalizBK.<item>Click".
    for (QAction *a : {N7, N8, N9, N10, N17, N20, N22, N24, N25, N29, N30}) {
        // For N7 this yields "N7Click", and OpenOther adds the class prefix to make
        // "TfInfoAnalizBK.N7Click". The string is captured by value because the loop variable is
        // gone by the time the item is chosen.
        const QString handler = a->objectName() + QStringLiteral("Click");
        connect(a, &QAction::triggered, this, [this, handler] { OpenOther(handler); });
    }
    // Items whose windows come with other parts are live once those windows
    // register their openers; until then they are disabled with a hint.
    for (QAction *a : {N1, N12, N34, SOMMLS1, Excell1, xt1, N23, N26, N7, N8, N9, N10, N17, N20, N22, N24, N25, N29, N30})
        controls::bind(a, kClass + a->objectName() + QStringLiteral("Click"));
}

void TfInfoAnalizBK::FormShow()
{
    TAdBrowser::FormShow();
    // The hand-over to the outside MLS only where the agency works with it.
    QString mls;
    // A database error is shown and then treated like an unset constant: mls stays empty, the item
    // stays hidden and the window still opens.
    try {
        mls = GetConst(21);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // Surrounding blanks are ignored, so " 1 " shows the item, while "0", "01" or an empty value
    // hides it.
    SOMMLS1->setVisible(mls.trimmed() == QLatin1String("1"));
}

// The base closes first, while the window is still registered. Clearing the global here makes the
// destructor skip its own clean-up later.
void TfInfoAnalizBK::FormClose()
{
    TAdBrowser::FormClose();
    if (fInfoAnalizBK == this) {
        fInfoAnalizBK = nullptr;
        Unregister();
    }
}

void TfInfoAnalizBK::dxDBGridInetBKChangeNodeEx()
{
    RowChanged();
}

// Reached through BeforePopup, so the visibility is worked out anew at each opening of the menu
// and follows the current row and the state of this computer.
void TfInfoAnalizBK::dxDBGridInetBKContextPopup()
{
    // The companion program's store only where that program is installed.
    const bool tavo = HasCompanion();
    N6->setVisible(tavo);
    N4->setVisible(tavo);
    // Offered only when SavedPhotoFolders returns at least one folder; an empty list hides the
    // item.
    nSavePhotoPC->setVisible(!SavedPhotoFolders(false).isEmpty());
    nGetPhotoInet->setVisible(true);
    // Runs at each opening because the windows bound in BuildMenu may register their openers long
    // after the menu was built.
    controls::refresh(pmInet);
}

// The mark handlers differ only in the number. N15Click and N11Click also serve as the callbacks
// registered in the constructor, so renaming them means changing the strings there too.
void TfInfoAnalizBK::N15Click() { SetMark(1); }
void TfInfoAnalizBK::N11Click() { SetMark(2); }
void TfInfoAnalizBK::N2Click() { SetMark(4); }
void TfInfoAnalizBK::N31Click() { SetMark(5); }
void TfInfoAnalizBK::N33Click() { SetMark(6); }
void TfInfoAnalizBK::N5Click() { SetMark(8); }
void TfInfoAnalizBK::N35Click() { SetMark(9); }
void TfInfoAnalizBK::N32Click() { SetMark(10); }
void TfInfoAnalizBK::N16Click() { SetMark(0); }

void TfInfoAnalizBK::N18Click() { DeleteCurrentAd(); }
void TfInfoAnalizBK::N19Click() { OpenPhoneCheck(false); }
void TfInfoAnalizBK::N13Click() { OpenWebPage(true); }
void TfInfoAnalizBK::N3Click() { OpenCallHistory(); }
void TfInfoAnalizBK::nGetPhotoInetClick() { OpenSitePhotos(false); }
void TfInfoAnalizBK::nSavePhotoPCClick() { OpenSavedPhotos(false); }

// The handler name must equal the action's object name plus "Click"; otherwise the item would be
// enabled by one key and opened by another.
void TfInfoAnalizBK::OpenOther(const QString &handler)
{
    adwindows::open(kClass + handler, this);
}

// Also the target of the OpenCard override. With no current ad it does nothing, so the card's
// opener is not called for an empty list.
void TfInfoAnalizBK::N1Click()
{
    if (HasCurrentAd())
        OpenOther(QStringLiteral("N1Click"));
}

void TfInfoAnalizBK::N12Click()
{
    if (HasCurrentAd())
        OpenOther(QStringLiteral("N12Click"));
}

// Unlike N1Click and N12Click, these go to the opener without asking for a current ad, so an
// opener may be called while the list is empty.
void TfInfoAnalizBK::N34Click() { OpenOther(QStringLiteral("N34Click")); }
void TfInfoAnalizBK::N26Click() { OpenOther(QStringLiteral("N26Click")); }
void TfInfoAnalizBK::SOMMLS1Click() { OpenOther(QStringLiteral("SOMMLS1Click")); }
void TfInfoAnalizBK::Excell1Click() { OpenOther(QStringLiteral("Excell1Click")); }
void TfInfoAnalizBK::xt1Click() { OpenOther(QStringLiteral("xt1Click")); }
void TfInfoAnalizBK::N23Click() { OpenOther(QStringLiteral("N23Click")); }

void TfInfoAnalizBK::SpeedButton9Click()
{
    PrintReport();
}

// PrintRow is handed over as a function that PrintList can apply to a row. It is static and reads
// only the model passed in, so it needs no window state.
void TfInfoAnalizBK::PrintReport()
{
    PrintList(QStringLiteral("Новые предложения БЕЗ КОМИССИОННЫХ"), QStringLiteral("Объявление"), &PrintRow);
}

// FIRST joins deal, district, type, rooms, price and currency. Район "Шевченковский", type "кв", 2
// rooms, 5000000 and "руб" give the deal word followed by "Шевченковский кв 2, 5000000 руб".
// Separators are fixed, so an empty room count leaves "кв , 5000000".
report::Fields TfInfoAnalizBK::PrintRow(const SqlRowsModel &all, int r)
{
    auto v = [&](const char *f) { return all.value(r, QString::fromLatin1(f)).toString(); };
    report::Fields row;
    // The price with the ad's own currency.
    row[QStringLiteral("FIRST")] = AdDealField(all, r, QStringLiteral("OP_REP")).toString() + QLatin1Char(' ')
        + v("RAYON") + QLatin1Char(' ') + v("PL") + QLatin1Char(' ') + v("KOMNAT") + QStringLiteral(", ") + v("CENA")
        + QLatin1Char(' ') + v("VALUTA");
    row[QStringLiteral("MSG")] = v("MSG");
    // A missing date formats to an empty string, so the text then starts with the comma. The link
    // is cut to its first 30 characters.
    row[QStringLiteral("INFO")] =
        all.value(r, QStringLiteral("DATEINP")).toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
        + QStringLiteral(", ") + v("LINK").left(30);
    row[QStringLiteral("TEL1")] = v("TEL1");
    row[QStringLiteral("TEL2")] = v("TEL2");
    return row;
}
