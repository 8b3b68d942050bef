/*
 * Implements the browser window for private sale and rent advertisements on top of TAdBrowser. The
 * constructor builds the extra controls, the grid and the row menu in that order, since each step
 * uses what the earlier ones made. Filter controls end in peMetkaChange, and SearchState hands
 * their values to the query. Rows pass through InetCalcField for derived columns and InetCellStyle
 * for icons and colours. Row actions set marks, delete, or open other windows by a registered
 * name. The m_quiet flag silences list signals during bulk changes, and the PreviousQuery globals
 * hold one query to return to.
 */
#include "listings/infoanaliz.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "clients/basketadd.h"
#include "listings/adbrowsers.h"
#include "listings/adtypes.h"
#include "listings/adcardrules.h"
#include "listings/adwindows.h"
#include "listings/markicons.h"
#include "objects/googlemap.h"
#include "phones/proverkatel.h"
#include "platform/colors.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/flowlayout.h"
#include "platform/inifile.h"
#include "app/safeopen.h"
#include "platform/seams.h"
#include "reports/htmlreport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The constructor points this at the newest window; FormClose and the destructor clear it only
// while it still points at their own window.
TfInfoAnaliz *fInfoAnaliz = nullptr;
// These four are saved together by N30Click and used up by N31Click. An empty text means that
// there is nothing to return to, and an id of 0 that there is no row to find again.
QString PreviousQueryText;
QVariantList PreviousQueryValues;
QString PreviousCountText;
int PreviousQueryId = 0;

namespace {

const QString kFormName = QStringLiteral("fInfoAnaliz");
const QString kBandCaption =
    QStringLiteral("Объявления (серым цветом выделены объявления, с телефонов которых уже были объявления)");

// The values are matched to the fields of BrowserProfile by position alone. Several neighbours are
// plain booleans, so a swapped pair would compile without complaint.
const BrowserProfile kProfile{
    &infoquery::PrivateProfile(),
    "fInfoAnaliz",
    "dxDBGridInet",
    "MsgGrid",
    "Объявления: ",
    adbrowsers::Feed::Private,
    "Период с",
    true,    // the phone box on the strip
    false,   // no same-phone switch
    0,       // the district list grows with the districts
    true,    // history dates coloured
    false,   // history needs a row
    false,   // no header sorting
};

using adui::box;
using adui::spin;
using adui::tool;

QString trimmedText(const QVariant &v)
{
    return v.toString().trimmed();
}

} // namespace

// --- free helpers ------------------------------------------------------------------

QStringList InetCalcFieldNames()
{
    // BuildGrid turns the model's calculated-field index into a name through this list. Each name
    // here needs its branch in InetCalcField, otherwise the column gets an invalid value and shows
    // nothing.
    return {QStringLiteral("op"),     QStringLiteral("OP_REP"),   QStringLiteral("povtor"),
            QStringLiteral("isfoto"), QStringLiteral("Sall"),     QStringLiteral("UlicaDom"),
            QStringLiteral("EE"),     QStringLiteral("Tel1STR")};
}

// Works from a model and a row alone, so both the grid and the printed report can use it. A name
// it does not know gives an invalid QVariant.
QVariant InetCalcField(const SqlRowsModel &m, int row, const QString &name)
{
    auto v = [&](const char *f) { return m.value(row, QString::fromLatin1(f)); };
    if (name == QLatin1String("Sall")) {
        const QString s = v("S").toString();
        // Without the first area the cell stays empty, whatever the other two hold.
        if (s.isEmpty())
            return QString();
        const QString s2 = trimmedText(v("S2")), s3 = trimmedText(v("S3"));
        // Both slashes are written as soon as one of the other areas is known, so the place tells
        // which is which: 54, 30 and 9 give "54/30/9", and with the middle one missing "54//9".
        if (!s2.isEmpty() || !s3.isEmpty())
            return s.trimmed() + QLatin1Char('/') + s2 + QLatin1Char('/') + s3;
        return s;
    }
    if (name == QLatin1String("UlicaDom")) {
        const QString u = v("ULICA").toString();
        const QString d = trimmedText(v("DOM"));
        return d.isEmpty() ? u : u + QStringLiteral(", ") + d;
    }
    if (name == QLatin1String("EE") || name == QLatin1String("op") || name == QLatin1String("OP_REP"))
        return AdDealField(m, row, name);
    if (name == QLatin1String("povtor"))
        return v("OLD").toInt() == 1 ? QStringLiteral("#") : QString();
    if (name == QLatin1String("Tel1STR")) {
        // The stored telephone wins. Only without one does the cell name the site to look at,
        // found by a piece of the link.
        const QString t = v("TEL1").toString();
        if (!t.isEmpty())
            return t;
        const QString link = v("LINK").toString();
        QString s;
        // The three tests are independent, so if a link holds more than one of the words the last
        // match decides. A link with none of them leaves the cell empty.
        if (link.contains(QStringLiteral("olx")))
            s = QStringLiteral("См. на OLX");
        if (link.contains(QStringLiteral("avito")))
            s = QStringLiteral("См. на AVITO");
        if (link.contains(QStringLiteral("youla")))
            s = QStringLiteral("См. на YOULA");
        return s;
    }
    if (name == QLatin1String("isfoto")) {
        const QString foto = v("FOTO").toString();
        const QString f = v("F").toString().trimmed();
        // 1 means that FOTO holds more than one character and F is empty, "0" or "1"; 2 means that
        // FOTO is empty but F is "1"; 0 is the rest. InetCellStyle turns the number into a
        // picture.
        int k = 0;
        if (foto.size() > 1 && (f == QLatin1String("0") || f.isEmpty() || f == QLatin1String("1")))
            k = 1;
        if (foto.isEmpty() && f == QLatin1String("1"))
            k = 2;
        return k;
    }
    return {};
}

void InetCellStyle(const SqlRowsModel &m, int row, const QString &field, const QDateTime &now, CellStyle &s)
{
    // The common style is applied first, and the lines below replace parts of it. Called last, it
    // could undo them.
    AdCellStyle(m, row, field, now, s);
    if (field == QLatin1String("kol")) {
        s.icon = markicons::PortfolioIcon(m.value(row, QStringLiteral("KOL")).toInt() >= 1);
        // The cell's value is only the key to the picture, so the number itself is not drawn.
        s.hideText = true;
    } else if (field == QLatin1String("isfoto")) {
        s.icon = markicons::PhotoIcon(m.value(row, QStringLiteral("isfoto")).toInt());
        s.hideText = true;
    }
    // The bookmark's row stays maroon; elsewhere a seen ad's text is grey and
    // a date with a call date set is pink whatever its freshness.
    if (m.value(row, QStringLiteral("ISOK")).toInt() == int(adtypes::AdMark::Bookmark))
        return;
    if (field == QLatin1String("MSG") && m.value(row, QStringLiteral("OLD")).toInt() == 1)
        s.background = ColorFromBgr(14540253);
    if (field == QLatin1String("DATEINP") && !m.value(row, QStringLiteral("DATE_RING")).isNull())
        s.background = ColorFromBgr(14102778);
}

// --- the window ----------------------------------------------------------------------

TfInfoAnaliz::TfInfoAnaliz(QWidget *parent) : TAdBrowser(kProfile, parent)
{
    setWindowTitle(QStringLiteral("Информация за период (ПРОДАЖА, АРЕНДА)"));
    fInfoAnaliz = this;
    // The base class made the grid; this second name for it must be set before BuildExtras,
    // BuildGrid and BuildMenu, as the last two work through it.
    dxDBGridInet = Grid;
    // Goes before BuildMenu, which connects and binds controls made here, among them SpeedButton1
    // to SpeedButton5, sbGraph, N41, N42 and N45.
    BuildExtras();
    BuildGrid();
    BuildMenu();
    // Dialogs filled from this window call it back by its name.
    adwindows::setCallback(kFormName, QStringLiteral("N11Click"), [this] { N11Click(); });
    adwindows::setCallback(kFormName, QStringLiteral("N15Click"), [this] { N15Click(); });
    adwindows::setCallback(kFormName, QStringLiteral("N18Click"), [this] { N18Click(); });
}

TfInfoAnaliz::~TfInfoAnaliz()
{
    // If another window has taken over the global, its registration and its saved query are left
    // alone.
    if (fInfoAnaliz == this) {
        fInfoAnaliz = nullptr;
        Unregister();
        // The query to return to belongs to this window: a browser opened
        // later must not offer to return to it.
        PreviousQueryText.clear();
        PreviousQueryValues.clear();
        PreviousCountText.clear();
        PreviousQueryId = 0;
    }
}

void TfInfoAnaliz::BuildExtras()
{
    // The strip: print, export, the row buttons, the extra menu.
    sbPrintInfo = tool(QStringLiteral("sbPrintInfo"), QStringLiteral("Печать"), PanelSearch1, QStringLiteral("Распечатать"));
    sbExportInfo = tool(QStringLiteral("sbExportInfo"), QStringLiteral("Экспорт"), PanelSearch1);
    m_strip->addWidget(sbPrintInfo);
    m_strip->addWidget(sbExportInfo);
    m_strip->addStretch();
    // The row buttons share one frame, so SetUpStrip can refresh them as a group.
    Panel3 = new QFrame(PanelSearch1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *p3 = new QHBoxLayout(Panel3);
    p3->setContentsMargins(0, 0, 0, 0);
    SpeedButton1 = tool(QStringLiteral("SpeedButton1"), QStringLiteral("Тел."), Panel3,
                        QStringLiteral("Проверить телефоны рекламодателя"));
    SpeedButton2 = tool(QStringLiteral("SpeedButton2"), QStringLiteral("Web"), Panel3,
                        QStringLiteral("Открыть Web-страничку оригинал"));
    SpeedButton3 = tool(QStringLiteral("SpeedButton3"), QStringLiteral("Карточка"), Panel3,
                        QStringLiteral("Открыть карточку "));
    SpeedButton5 = tool(QStringLiteral("SpeedButton5"), QStringLiteral("История"), Panel3,
                        QStringLiteral("История общения с клиентом"));
    SpeedButton4 = tool(QStringLiteral("SpeedButton4"), QStringLiteral("Карта"), Panel3,
                        QStringLiteral("Показать на карте (ориентировочно)"));
    sbGraph = tool(QStringLiteral("sbGraph"), QStringLiteral("График"), Panel3, QStringLiteral("График"));
    sbSavePhotoPC = tool(QStringLiteral("sbSavePhotoPC"), QStringLiteral("Фото"), Panel3,
                         QStringLiteral("Открыть фото объекта на компьютере"));
    // Stays hidden until AfterRowChange finds saved photographs for the current row.
    sbSavePhotoPC->hide();
    for (QToolButton *b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton5, SpeedButton4, sbGraph, sbSavePhotoPC})
        p3->addWidget(b);
    m_strip->addWidget(Panel3);
    m_strip->addWidget(RxSpeedButton2);

    // The deal group's boxes of this window.
    QWidget *deal = rbPr->parentWidget();
    cbFoto = box(QStringLiteral("cbFoto"), QStringLiteral("С фото"), deal, QStringLiteral("Объявления только с Фото"));
    cbRieltor = box(QStringLiteral("cbRieltor"), QStringLiteral("+ риелторы"), deal,
                    QStringLiteral("Объявления все (ваши посредники+собственники)"));
    cbBusines = box(QStringLiteral("cbBusines"), QStringLiteral("- бизнес"), deal, QStringLiteral("Объявления не бизнес"));
    s1 = spin(QStringLiteral("s1"), 0, 500, 1, deal);
    s2 = spin(QStringLiteral("s2"), 0, 500, 1, deal);
    s1->hide();
    s2->hide();
    m_deal->addWidget(cbFoto, 2, 1);
    m_deal->addWidget(cbRieltor, 0, 2);
    m_deal->addWidget(cbBusines, 1, 2);
    m_deal->addWidget(s1, 5, 1);
    m_deal->addWidget(s2, 5, 2);

    // The district list's own menu.
    rayon->setContextMenuPolicy(Qt::CustomContextMenu);
    pmRayoniSelect = new QMenu(rayon);
    pmRayoniSelect->setObjectName(QStringLiteral("pmRayoniSelect"));
    N46 = pmRayoniSelect->addAction(QStringLiteral("Очистить выбор"));
    N46->setObjectName(QStringLiteral("N46"));
    N47 = pmRayoniSelect->addAction(QStringLiteral("Выбрать все"));
    N47->setObjectName(QStringLiteral("N47"));

    pnlSRC_WWW = new QFrame(PanelSearch);
    pnlSRC_WWW->setObjectName(QStringLiteral("pnlSRC_WWW"));
    auto *wwwLay = new QVBoxLayout(pnlSRC_WWW);
    wwwLay->setContentsMargins(2, 2, 2, 2);
    cbWWW = new QListWidget(pnlSRC_WWW);
    cbWWW->setObjectName(QStringLiteral("cbWWW"));
    cbWWW->setFixedWidth(150);
    wwwLay->addWidget(cbWWW);
    auto *wwwButtons = new QHBoxLayout;
    btn1 = tool(QStringLiteral("btn1"), QStringLiteral("+"), pnlSRC_WWW, QStringLiteral("Отметить все"));
    btn2 = tool(QStringLiteral("btn2"), QStringLiteral("-"), pnlSRC_WWW, QStringLiteral("Снять отметки"));
    cbNoWWW = box(QStringLiteral("cbNoWWW"), QStringLiteral("Не показ."), pnlSRC_WWW,
                  QStringLiteral("Не показывать информацию с выбранных сайтов"));
    wwwButtons->addWidget(btn1);
    wwwButtons->addWidget(btn2);
    wwwButtons->addWidget(cbNoWWW);
    wwwLay->addLayout(wwwButtons);
    // Hidden from the start; LoadExtraLists shows it when the ShowSourceSites setting is "1".
    pnlSRC_WWW->hide();
    // Between the keywords and the call history.
    m_panel->insertWidget(m_panel->indexOf(dxDBGridRing), pnlSRC_WWW);

    // The extra menu's items of this window.
    auto item = [this](const QString &name, const QString &caption) {
        QAction *a = pmDop->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    N41 = item(QStringLiteral("N41"), QStringLiteral("Сохранить поисковый запрос как шаблон"));
    N42 = item(QStringLiteral("N42"), QStringLiteral("Поиск по шалбону"));
    // Made here but connected in BuildMenu, together with the other actions that work on
    // advertisements.
    N45 = item(QStringLiteral("N45"), QStringLiteral("Удалить все найденные объявления "));

    // Hidden.
    seKOLMSG = new QSpinBox(this);
    seKOLMSG->setObjectName(QStringLiteral("seKOLMSG"));
    seKOLMSG->setRange(0, std::numeric_limits<int>::max());
    seKOLMSG->hide();

    WatchSpin(s1, [this] { s1Change(); });
    WatchSpin(s2, [this] { s2Change(); });
    // The clicked signal comes only from the user, so setting a box from code does not start a
    // search; toggled would do so.
    for (QCheckBox *b : {cbFoto, cbRieltor, cbBusines})
        connect(b, &QCheckBox::clicked, this, [this] { RadioButton3Click(); });
    connect(rayon, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmRayoniSelect->popup(rayon->viewport()->mapToGlobal(p)); });
    connect(cbWWW, &QListWidget::itemChanged, this, [this] {
        // Filling the list or checking all its items emits this signal for each item. With m_quiet
        // set those are ignored, and the caller starts one search afterwards.
        if (!m_quiet)
            cbWWWClickCheck();
    });
    connect(cbNoWWW, &QCheckBox::clicked, this, [this] { cbWWWClickCheck(); });
    connect(btn1, &QToolButton::clicked, this, [this] { btn1Click(); });
    connect(btn2, &QToolButton::clicked, this, [this] { btn2Click(); });
    connect(N46, &QAction::triggered, this, [this] { N46Click(); });
    connect(N47, &QAction::triggered, this, [this] { N47Click(); });
    connect(N41, &QAction::triggered, this, [this] { N41Click(); });
    connect(N42, &QAction::triggered, this, [this] { N42Click(); });
    connect(sbPrintInfo, &QToolButton::clicked, this, [this] { sbPrintInfoClick(); });
    connect(sbExportInfo, &QToolButton::clicked, this, [this] { sbExportInfoClick(); });
}

void TfInfoAnaliz::BuildGrid()
{
    const QStringList calcNames = InetCalcFieldNames();
    // The list of names is captured by value because the model keeps the function after BuildGrid
    // has returned.
    qInet->setCalcFields(calcNames, [calcNames](const SqlRowsModel &m, int row, int i) {
        return InetCalcField(m, row, calcNames.at(i));
    });

    // Makes a column with the four values every column needs. Each call replaces c as a whole, so
    // a colour, alignment or flag set for one column does not carry over to the next.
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
    GridColumn c = col("dxDBGridInetID", "ID", QStringLiteral("ID"), 40);
    c.visible = false;
    cols << c;
    // This and the columns with the fields UlicaDom, EE, Sall, isfoto and Tel1STR show calculated
    // values. Their field names must be spelt as in InetCalcFieldNames.
    c = col("dxDBGridInetop", "op", QString(), 20);
    c.align = centre;
    c.color = Qt::white;
    cols << c;
    c = col("dxDBGridInetDATEINP", "DATEINP", QStringLiteral("Дата +"), 70);
    c.format = GridColumn::Format::DateTime;
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetpl", "PL", QStringLiteral("Тип"), 30);
    c.fit = QStringLiteral("апарт");
    c.align = centre;
    c.color = QColor(0, 128, 128);
    c.bold = true;
    cols << c;
    c = col("dxDBGridInetRAYON", "RAYON", QStringLiteral("Район"), 49);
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
    c = col("dxDBGridInetMSG", "MSG", QStringLiteral("Объявление"), 328);
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetColumn16", "UlicaDom", QStringLiteral("Улица"), 39);
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetEE", "EE", QStringLiteral("Этаж"), 38);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetS", "Sall", QStringLiteral("S, м2"), 36);
    c.align = centre;
    c.multiline = true;
    cols << c;
    c = col("dxDBGridInetSUCH", "SUCH", QStringLiteral("S, уч."), 37);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetCENA", "CENA", QStringLiteral("Цена"), 65);
    c.fit = QStringLiteral("5 000 000");
    c.format = GridColumn::Format::Number;
    c.align = Qt::AlignRight | Qt::AlignVCenter;
    c.color = ColorFromBgr(14117632);
    c.bold = true;
    cols << c;
    c = col("dxDBGridInetValuta", "VALUTA", QStringLiteral("Валюта"), 25);
    c.fit = QStringLiteral("руб");
    c.color = ColorFromBgr(14117632);
    cols << c;
    c = col("dxDBGridInetISOK", "ISOK", QStringLiteral("Метка"), 22);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetOLD", "OLD", QStringLiteral("Ознакомлен"), 20);
    c.visible = false;
    cols << c;
    // The field is in lower case because InetCellStyle compares it with "kol" letter by letter.
    // Written "KOL" the column would show the number instead of the picture.
    c = col("dxDBGridKol", "kol", QStringLiteral("Портфель"), 22);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetFoto", "isfoto", QStringLiteral("Фото"), 20);
    c.align = centre;
    cols << c;
    c = col("dxDBGridInetDATE_RING", "DATE_RING", QStringLiteral("Дата звонка"), 70);
    c.visible = false;
    cols << c;
    // The second band, "Телефон", stands right of the first one.
    c = col("dxDBGridInetTEL1", "Tel1STR", QStringLiteral("Тел1"), 90);
    c.align = centre;
    c.bold = true;
    // An index into the list given to setBands below: 0 is the band of the advertisements, 1 is
    // "Телефон". Columns that do not set it stay in the first band.
    c.band = 1;
    cols << c;
    dxDBGridInet->setColumns(cols);
    // The view's own font is copied and changed in size only, so family and style stay as they
    // were.
    QFont gridFont = dxDBGridInet->view()->font();
    gridFont.setPointSize(8);
    dxDBGridInet->view()->setFont(gridFont);
    dxDBGridInet->setBands({kBandCaption, QStringLiteral("Телефон")});
    dxDBGridInet->setBandStyle(ColorFromBgr(12615680), Qt::yellow, true);
    adui::setListRowHeight(dxDBGridInet);
    dxDBGridInet->setFooterVisible(false);
    dxDBGridInet->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        // The style goes by the field and not by the column's name: the column dxDBGridInetFoto
        // arrives there as "isfoto". The time is read at each call, so freshness is judged at the
        // moment of drawing and not of loading.
        InetCellStyle(*qInet, row, c.field, QDateTime::currentDateTime(), s);
    });
}

void TfInfoAnaliz::SetUpStrip()
{
    adui::setListRowHeight(dxDBGridInet);
    dxDBGridInet->setFooterVisible(false);
    // Print and export may be switched off by the ini file.
    sbPrintInfo->setEnabled(PrintInfo != QLatin1String("No"));
    controls::refresh(Panel3);
    controls::refresh(PanelSearch1);
    // Applied after the refresh, because the button is bound to an opener in BuildMenu and the
    // refresh may enable it. The ini switch must have the last word, and it only disables.
    if (ExportInfo == QLatin1String("No"))
        sbExportInfo->setEnabled(false);
}

void TfInfoAnaliz::LoadExtraLists()
{
    // The check state below is set on items already in the list, which emits itemChanged for each;
    // the flag keeps that from starting searches.
    m_quiet = true;
    const QString www = ProgramPath + QStringLiteral("www.txt");
    cbWWW->clear();
    // A missing file is no error: the list just stays empty, and DownloadExtraLists may fill it
    // later.
    if (QFileInfo::exists(www)) {
        for (const QString &s : adui::readList(www)) {
            auto *it = new QListWidgetItem(s, cbWWW);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            // The flag alone draws no box; an item shows one once it has a check state.
            it->setCheckState(Qt::Unchecked);
        }
    }
    pnlSRC_WWW->setVisible(ShowSourceSites == QLatin1String("1"));
    m_quiet = false;
}

QList<QWidget *> TfInfoAnaliz::ServiceLists() const
{
    return TAdBrowser::ServiceLists() << cbWWW;
}

bool TfInfoAnaliz::DownloadExtraLists()
{
    // True means that the caller may go on, here with nothing to download. False is returned in
    // one case only, when the window has gone during the wait.
    if (ShowSourceSites != QLatin1String("1"))
        return true;
    // The request waits with a window on show, and this browser may be closed and destroyed
    // meanwhile. The guarded pointer tells so afterwards; past that point no member may be touched
    // unless the window still exists.
    const QPointer<TfInfoAnaliz> self(this);
    const svc::Reply w = svc::Get(svc::Query(QStringLiteral("/inet_info/user_www.php")).v(), windowwait::For(this));
    if (windowwait::Gone(self))
        return false;
    m_quiet = true;
    // The old sites go even if the request failed. In that case the whole panel is hidden, so no
    // empty list is left on view.
    cbWWW->clear();
    if (w.ok) {
        for (const QString &s : w.lines()) {
            // Blank lines of the reply would otherwise become sites without a name.
            if (s.trimmed().isEmpty())
                continue;
            auto *it = new QListWidgetItem(s, cbWWW);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    } else {
        pnlSRC_WWW->setVisible(false);
    }
    m_quiet = false;
    return true;
}

void TfInfoAnaliz::FormClose()
{
    TAdBrowser::FormClose();
    const QString rn = ProgramPath + QStringLiteral("rn.txt");
    // The list is saved only when there is no file yet and it has at least three entries. An
    // existing file is thus not overwritten here, and a list of one or two names is not kept.
    if (!QFileInfo::exists(rn) && rayon->count() >= 3) {
        QStringList lines;
        for (int i = 0; i < rayon->count(); ++i)
            lines << rayon->item(i)->text();
        MakeSettingsFile(rn, adui::listBytes(lines), ApplicationTitle, QStringLiteral("список районов"));
    }
    const QString www = ProgramPath + QStringLiteral("www.txt");
    // The same rule for the sites. LoadExtraLists reads this file when the lists are loaded again.
    if (!QFileInfo::exists(www) && cbWWW->count() >= 3) {
        QStringList lines;
        for (int i = 0; i < cbWWW->count(); ++i)
            lines << cbWWW->item(i)->text();
        MakeSettingsFile(www, adui::listBytes(lines), ApplicationTitle, QStringLiteral("список сайтов"));
    }
    // The window gives up its place at closing, before it is destroyed, so one opened in between
    // can register itself. The destructor then finds the global changed and leaves it alone.
    if (fInfoAnaliz == this) {
        fInfoAnaliz = nullptr;
        Unregister();
    }
}

// --- the query --------------------------------------------------------------------------

infoquery::SearchState TfInfoAnaliz::SearchState() const
{
    // The base class fills in the common conditions, and only those of this window's own boxes are
    // added. A new filter control has to be copied here to reach the query.
    infoquery::SearchState s = TAdBrowser::SearchState();
    s.notBusiness = cbBusines->isChecked();
    s.sites = CheckedItems(cbWWW);
    // Turns the meaning of the checked sites round: with the box set they are the ones to leave
    // out.
    s.hideSites = cbNoWWW->isChecked();
    s.withPhoto = cbFoto->isChecked();
    s.withIntermediaries = cbRieltor->isChecked();
    return s;
}

void TfInfoAnaliz::qInetAfterOpen()
{
    TAdBrowser::qInetAfterOpen();
    // A total below zero is stored as 0.
    seKOLMSG->setValue(qMax(0, qInet->totalRowCount()));   // a list not read is refused by the export itself
}

void TfInfoAnaliz::ColourBoxes()
{
    // An empty style sheet gives the box its normal look back, so each call sets the right state
    // whatever the one before was.
    cbRieltor->setStyleSheet(cbRieltor->isChecked()
                                 ? QStringLiteral("QCheckBox { background: %1; }").arg(ColorFromBgr(255).name())
                                 : QString());
    cbBusines->setStyleSheet(cbBusines->isChecked()
                                 ? QStringLiteral("QCheckBox { background: %1; }").arg(ColorFromBgr(15000781).name())
                                 : QString());
}

void TfInfoAnaliz::SetAllSites(bool checked)
{
    // Silences itemChanged for the loop. Otherwise checking 40 sites would run cbWWWClickCheck 40
    // times; the two buttons call it once afterwards instead.
    m_quiet = true;
    for (int i = 0; i < cbWWW->count(); ++i)
        cbWWW->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_quiet = false;
}

void TfInfoAnaliz::N46Click()
{
    // The whole list is changed first and the search is started once after it.
    SetAllDistricts(false);
    peMetkaChange();
}

void TfInfoAnaliz::N47Click()
{
    SetAllDistricts(true);
    peMetkaChange();
}

void TfInfoAnaliz::btn1Click()
{
    SetAllSites(true);
    cbWWWClickCheck();
}

void TfInfoAnaliz::btn2Click()
{
    SetAllSites(false);
    cbWWWClickCheck();
}

// The common end of each change to the sites: a single item, the box that inverts the choice, or
// one of the two buttons. The call history is closed first, as it belongs to a row of the old
// list, and the new list starts at its first row.
void TfInfoAnaliz::cbWWWClickCheck()
{
    qRing->close();
    peMetkaChange();
    ShowRoomsPanel();
    dxDBGridInet->setCurrentRow(0);
}

void TfInfoAnaliz::s1Change()
{
    if (s1->value() < 0)
        s1->setValue(0);   // runs the handler again with 0
    else
        peMetkaChange();
}

void TfInfoAnaliz::s2Change()
{
    if (s2->value() < 0)
        s2->setValue(0);
    else
        peMetkaChange();
}

// --- district shortcut and return -----------------------------------------------------------

void TfInfoAnaliz::N30Click()
{
    // Saved before a filter is touched, because the search started at the end replaces these
    // members. The row's id is kept too, so that the return can find the same advertisement.
    PreviousQueryText = m_sql;
    PreviousQueryValues = m_values;
    PreviousCountText = m_countSql;
    PreviousQueryId = int(CurrentId());
    // Read now, while the row is still current; the search below changes the list it comes from.
    const QString district = dxDBGridInet->currentValue(QStringLiteral("RAYON")).toString();
    // Changing the checks would otherwise start searches with half-set filters. The flag is
    // dropped before w1Change, which then runs the one search that is wanted.
    m_quiet = true;
    for (int i = 0; i < rayon->count(); ++i)
        rayon->item(i)->setCheckState(Qt::Unchecked);
    for (QLineEdit *w : {w1, w2, w3, w4})
        w->clear();
    bool found = false;
    for (int i = 0; i < rayon->count(); ++i)
        if (rayon->item(i)->text() == district) {
            rayon->item(i)->setCheckState(Qt::Checked);
            found = true;
        }
    // A district is checked only if its text equals a list entry exactly. One that the list does
    // not hold is searched for as a keyword instead, so the shortcut still works.
    if (!found)
        w1->setText(district);
    m_quiet = false;
    w1Change();
}

void TfInfoAnaliz::N31Click()
{
    // Nothing saved, or the return already made.
    if (PreviousQueryText.isEmpty())
        return;
    for (QLineEdit *w : {w1, w2, w3, w4, findtel})
        w->clear();
    qInet->close();
    // Opens the saved statement with its own values instead of building a new one from the
    // controls.
    OpenStatement(PreviousQueryText, PreviousCountText, PreviousQueryValues);
    // The advertisement may have left the list since, and then the first row becomes current.
    if (PreviousQueryId <= 0 || !dxDBGridInet->locate(QStringLiteral("ID"), PreviousQueryId))
        dxDBGridInet->setCurrentRow(0);
    // The return works once. With the text cleared the menu hides N31 until N30Click saves another
    // query.
    PreviousQueryId = 0;
    PreviousQueryText.clear();
    PreviousQueryValues.clear();
    PreviousCountText.clear();
}

void TfInfoAnaliz::dxDBGridInetContextPopup()
{
    // The companion program's store only where that program is installed.
    const bool tavo = HasCompanion();
    // The submenu and the separator above it go together, so no stray line is left at the foot of
    // the menu.
    N2->setVisible(tavo);
    N1->setVisible(tavo);
    // District shortcut and return.
    const QString district = Current("RAYON").toString();
    if (!district.isEmpty() && !N30->text().contains(district)) {
        N30->setVisible(true);
        N30->setText(QStringLiteral("Установить фильтр \"Район=") + district + QLatin1Char('"'));
    } else {
        N30->setVisible(false);
    }
    N31->setVisible(!PreviousQueryText.isEmpty());
    // The address for the map starts with the region and the city, so without them the item has
    // nothing to offer.
    N32->setVisible(!UserRegion.isEmpty() && !UserCity.isEmpty());
    nSavePhotoPC->setVisible(!SavedPhotoFolders().isEmpty());
    // The same value of F lets the photo column show that pictures exist when none are stored in
    // the row.
    nGetPhotoInet->setVisible(Current("F").toString().trimmed() == QLatin1String("1"));
    // Items whose windows are not part of the program yet stay disabled.
    controls::refresh(pmInet);
}

// --- templates, export, print ------------------------------------------------------------------

void TfInfoAnaliz::N41Click()
{
    // The window is found by this text. BuildMenu binds the menu item to the same text, so the two
    // must be spelt alike for the item to become live and open it.
    adwindows::open(QStringLiteral("TfInfoAnaliz.N41Click"), this);
}

void TfInfoAnaliz::N42Click()
{
    adwindows::open(QStringLiteral("TfInfoAnaliz.N42Click"), this);
}

void TfInfoAnaliz::sbExportInfoClick()
{
    adwindows::open(QStringLiteral("TfInfoAnaliz.sbExportInfoClick"), this);
}

void TfInfoAnaliz::sbPrintInfoClick()
{
    PrintReport();
}

void TfInfoAnaliz::PrintReport()
{
    // The function is called for a row of the model it is handed, not of the grid's own, and it
    // returns the named texts of one report entry.
    PrintList(QStringLiteral("Новые предложения недвижимости ПРОДАЖА, АРЕНДА"),
              QStringLiteral("Объявление (#- не новое объявление)"), [](const SqlRowsModel &all, int r) {
                  auto v = [&](const char *f) { return all.value(r, QString::fromLatin1(f)).toString(); };
                  report::Fields row;
                  // Calls InetCalcField directly, so the report does not rely on calculated fields
                  // being set up on the model it reads.
                  row[QStringLiteral("FIRST")] = InetCalcField(all, r, QStringLiteral("OP_REP")).toString()
                      + QLatin1Char(' ') + v("RAYON") + QLatin1Char(' ') + v("PL") + QLatin1Char(' ') + v("KOMNAT")
                      + QStringLiteral(", ") + v("CENA") + QLatin1Char(' ') + v("VALUTA");
                  row[QStringLiteral("MSG")] = v("MSG");
                  // Date, comment and link are joined by commas, and the separators stay when a
                  // part is empty. The link is cut at 100 characters, which limits the length of
                  // the line.
                  row[QStringLiteral("INFO")] =
                      all.value(r, QStringLiteral("DATEINP")).toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                      + QStringLiteral(", ") + v("KOMM") + QStringLiteral(", ") + v("LINK").left(100);
                  row[QStringLiteral("TEL1")] = v("TEL1");
                  row[QStringLiteral("TEL2")] = v("TEL2");
                  return row;
              });
}

void TfInfoAnaliz::BuildMenu()
{
    // The last number is the mark the item stands for and must equal the one its handler passes to
    // SetMark: N33 carries 4, and N33Click sets 4. The default of -1 is for items without a mark
    // of their own.
    auto item = [this](const QString &name, const QString &caption, const QKeySequence &keys = {},
                       int mark = -1) { return AddItem(pmInet, name, caption, keys, mark); };
    N19 = item(QStringLiteral("N19"), QStringLiteral("Проверить телефоны, ссылку объявления"), QKeySequence(Qt::Key_F1));
    N13 = item(QStringLiteral("N13"), QStringLiteral("Открыть Web-страничку оригинал"), QKeySequence(Qt::Key_F2));
    N24 = item(QStringLiteral("N24"), QStringLiteral("Открыть карточку "), QKeySequence(Qt::Key_F3));
    N34 = item(QStringLiteral("N34"), QStringLiteral("История общения с клиентом"), QKeySequence(Qt::Key_F4));
    N32 = item(QStringLiteral("N32"), QStringLiteral("Показать на карте (ориентировочно)"));
    nGetPhotoInet = item(QStringLiteral("nGetPhotoInet"), QStringLiteral("Фото объекта с интернет"),
                         QKeySequence(Qt::CTRL | Qt::Key_F));
    nSavePhotoPC = item(QStringLiteral("nSavePhotoPC"), QStringLiteral("Открыть сохраненные фото на компьютере"));
    N44 = item(QStringLiteral("N44"), QStringLiteral("Добавить в корзину клиенту"));
    pmInet->addSeparator();
    N25 = item(QStringLiteral("N25"), QStringLiteral("Добавить в \"Мои объекты\""), QKeySequence(Qt::Key_F5));
    N22 = item(QStringLiteral("N22"), QStringLiteral("Добавить в \"Портфель\""));
    N15 = item(QStringLiteral("N15"), QStringLiteral("Метка \"Ознакомлен\""), QKeySequence(Qt::Key_F6), 1);
    N11 = item(QStringLiteral("N11"), QStringLiteral("Метка  \"Избранное\""), QKeySequence(Qt::Key_F7), 2);
    N33 = item(QStringLiteral("N33"), QStringLiteral("Метка \"Перезвонить\""), QKeySequence(Qt::Key_F8), 4);
    N23 = item(QStringLiteral("N23"), QStringLiteral("Метка \"Нет связи\""), QKeySequence(Qt::Key_F9), 5);
    N26 = item(QStringLiteral("N26"), QStringLiteral("Метка \"Недозвон\""), QKeySequence(Qt::Key_F10), 6);
    N35 = item(QStringLiteral("N35"), QStringLiteral("Метка \"Сдана/Продана\""), QKeySequence(Qt::Key_F11), 7);
    N48 = item(QStringLiteral("N48"), QStringLiteral("Метка \"Общение через сайт\""), {}, 13);
    N36 = item(QStringLiteral("N36"), QStringLiteral("Метка \"Мусор\""), {}, 8);
    N43 = item(QStringLiteral("N43"), QStringLiteral("Не работают с риэлторами"), {}, 12);
    N38 = item(QStringLiteral("N38"), QStringLiteral("На печать"), QKeySequence(Qt::Key_F12), 10);
    N37 = item(QStringLiteral("N37"), QStringLiteral("Отметка \"Здесь закончил работу с базой\""), {}, 9);
    // Has no mark number although its handler calls SetMark: it sets 0, which removes a mark.
    N16 = item(QStringLiteral("N16"), QStringLiteral("Снять метку"));
    N30 = item(QStringLiteral("N30"), QStringLiteral("Установить фильтр по \"Району\""));
    N31 = item(QStringLiteral("N31"), QStringLiteral("Возврат к предыдущему запросу"));
    pmInet->addSeparator();
    N20 = item(QStringLiteral("N20"), QStringLiteral("Присвоить статус \"Посредник\""));
    pmInet->addSeparator();
    N18 = item(QStringLiteral("N18"), QStringLiteral("Удалить объявление"), QKeySequence(Qt::Key_Delete));
    N12 = item(QStringLiteral("N12"), QStringLiteral("Пожаловаться на объявление"));
    // The separator is kept in a member because dxDBGridInetContextPopup hides it along with the
    // submenu below.
    N1 = pmInet->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    pmTavo = new QMenu(QStringLiteral("Передать в Таво (источник Ольмарикон)"), pmInet);
    N2 = pmInet->addMenu(pmTavo);
    N2->setObjectName(QStringLiteral("N2"));
    auto tavo = [this](const QString &name, const QString &caption, const QKeySequence &keys = {}) {
        return AddItem(pmTavo, name, caption, keys);
    };
    N3 = tavo(QStringLiteral("N3"), QStringLiteral("Квартиры"), QKeySequence(Qt::CTRL | Qt::Key_1));
    N4 = tavo(QStringLiteral("N4"), QStringLiteral("Дома"), QKeySequence(Qt::CTRL | Qt::Key_2));
    N5 = tavo(QStringLiteral("N5"), QStringLiteral("Участки"), QKeySequence(Qt::CTRL | Qt::Key_3));
    N29 = tavo(QStringLiteral("N29"), QStringLiteral("Дачи"), QKeySequence(Qt::CTRL | Qt::Key_4));
    N6 = tavo(QStringLiteral("N6"), QStringLiteral("Помещения"), QKeySequence(Qt::CTRL | Qt::Key_5));
    N7 = tavo(QStringLiteral("N7"), QStringLiteral("Офис"), QKeySequence(Qt::CTRL | Qt::Key_6));
    N8 = tavo(QStringLiteral("N8"), QStringLiteral("Склад"), QKeySequence(Qt::CTRL | Qt::Key_7));
    N9 = tavo(QStringLiteral("N9"), QStringLiteral("Магазин"), QKeySequence(Qt::CTRL | Qt::Key_8));
    N10 = tavo(QStringLiteral("N10"), QStringLiteral("КаБаРе"), QKeySequence(Qt::CTRL | Qt::Key_9));
    N39 = tavo(QStringLiteral("N39"), QStringLiteral("Автосервис"));
    N40 = tavo(QStringLiteral("N40"), QStringLiteral("Салон"));

    // Ties an action to a handler of this window and drops the signal's checked argument, which
    // the handlers do not take.
    auto on = [this](QAction *a, void (TfInfoAnaliz::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(N19, &TfInfoAnaliz::N19Click);
    on(N13, &TfInfoAnaliz::N13Click);
    on(N24, &TfInfoAnaliz::N24Click);
    on(N34, &TfInfoAnaliz::N34Click);
    on(N32, &TfInfoAnaliz::N32Click);
    on(nGetPhotoInet, &TfInfoAnaliz::nGetPhotoInetClick);
    on(nSavePhotoPC, &TfInfoAnaliz::nSavePhotoPCClick);
    on(N44, &TfInfoAnaliz::N44Click);
    on(N25, &TfInfoAnaliz::N25Click);
    on(N22, &TfInfoAnaliz::N22Click);
    on(N15, &TfInfoAnaliz::N15Click);
    on(N11, &TfInfoAnaliz::N11Click);
    on(N33, &TfInfoAnaliz::N33Click);
    on(N23, &TfInfoAnaliz::N23Click);
    on(N26, &TfInfoAnaliz::N26Click);
    on(N35, &TfInfoAnaliz::N35Click);
    on(N48, &TfInfoAnaliz::N48Click);
    on(N36, &TfInfoAnaliz::N36Click);
    on(N43, &TfInfoAnaliz::N43Click);
    on(N38, &TfInfoAnaliz::N38Click);
    on(N37, &TfInfoAnaliz::N37Click);
    on(N16, &TfInfoAnaliz::N16Click);
    on(N30, &TfInfoAnaliz::N30Click);
    on(N31, &TfInfoAnaliz::N31Click);
    on(N20, &TfInfoAnaliz::N20Click);
    on(N18, &TfInfoAnaliz::N18Click);
    on(N12, &TfInfoAnaliz::N12Click);
    on(N3, &TfInfoAnaliz::N3Click);
    on(N4, &TfInfoAnaliz::N4Click);
    on(N5, &TfInfoAnaliz::N5Click);
    on(N29, &TfInfoAnaliz::N29Click);
    on(N6, &TfInfoAnaliz::N6Click);
    on(N7, &TfInfoAnaliz::N7Click);
    on(N8, &TfInfoAnaliz::N8Click);
    on(N9, &TfInfoAnaliz::N9Click);
    on(N10, &TfInfoAnaliz::N10Click);
    on(N39, &TfInfoAnaliz::N39Click);
    on(N40, &TfInfoAnaliz::N40Click);
    // This action comes from BuildExtras, so that must have run by now.
    on(N45, &TfInfoAnaliz::N45Click);

    // The buttons call the same handlers as the menu items, so a change to one of those actions
    // holds for both ways in.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { N19Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { N13Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { N24Click(); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { N34Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { N32Click(); });
    connect(sbGraph, &QToolButton::clicked, this, [this] { sbGraphClick(); });
    connect(sbSavePhotoPC, &QToolButton::clicked, this, [this] { nSavePhotoPCClick(); });
    // Controls that open windows of other parts are live once those windows
    // register their openers; until then they are disabled with a hint.
    auto bindTo = [](auto *control, const char *handler) {
        controls::bind(control, QStringLiteral("TfInfoAnaliz.") + QString::fromLatin1(handler));
    };
    bindTo(SpeedButton3, "N24Click");
    bindTo(sbGraph, "sbGraphClick");
    bindTo(sbExportInfo, "sbExportInfoClick");
    bindTo(N41, "N41Click");
    bindTo(N42, "N42Click");
    // The handler's name is built from the object's name: N24 gives "TfInfoAnaliz.N24Click".
    // Renaming one of these objects would bind it to an opener that does not exist.
    for (QAction *a : {N24, N22, N12, N25, N3, N4, N5, N29, N6, N7, N8, N9, N10, N39, N40})
        bindTo(a, (a->objectName() + QStringLiteral("Click")).toLatin1().constData());
}

// --- row change ---------------------------------------------------------------------------------

void TfInfoAnaliz::dxDBGridInetChangeNodeEx()
{
    RowChanged();
}

// Decides anew for each row, so the button comes and goes with the current advertisement. The menu
// item for the same photographs is decided separately, when the menu opens.
void TfInfoAnaliz::AfterRowChange()
{
    // The saved-photographs button: for the numbers' folders.
    sbSavePhotoPC->setVisible(!TAdBrowser::SavedPhotoFolders(false).isEmpty());
}

// --- marks, deletions, intermediaries ----------------------------------------------------

void TfInfoAnaliz::N15Click() { SetMark(1); }
// N11Click and N15Click are also registered in the constructor as callbacks, so they can run on
// behalf of a dialog as well as from the menu.
void TfInfoAnaliz::N11Click() { SetMark(2); }
void TfInfoAnaliz::N33Click() { SetMark(4); }
void TfInfoAnaliz::N23Click() { SetMark(5); }
void TfInfoAnaliz::N26Click() { SetMark(6); }
void TfInfoAnaliz::N35Click() { SetMark(7); }
void TfInfoAnaliz::N36Click() { SetMark(8); }
void TfInfoAnaliz::N37Click() { SetMark(9); }
void TfInfoAnaliz::N38Click() { SetMark(10); }
void TfInfoAnaliz::N43Click() { SetMark(12); }
void TfInfoAnaliz::N48Click() { SetMark(13); }
// Mark 0 stands for no mark.
void TfInfoAnaliz::N16Click() { SetMark(0); }

void TfInfoAnaliz::N18Click()
{
    if (!HasCurrentAd())
        return;
    // The card deletes its own advertisement through the same unit.
    try {
        // The question is handed over as a function, so the deletion rules stay in one place while
        // the question is asked over this window.
        adcard::DeletePrivateAd(CurrentId(), [this](const QString &q) { return AskSerious(q); });
    } catch (const DbError &e) {
        ShowError(e);
    }
    // Runs after a failure or a refusal too, so the list again shows what the database holds.
    ReopenInet();
}

void TfInfoAnaliz::N45Click()
{
    if (!QFileInfo::exists(LocalDatabaseFile()))
        return;
    // Nothing found: nothing to ask about.
    if (!RowChosen(*qInet, qInet->rowCount() > 0, kChooseAd))
        return;
    if (!AskSerious(QStringLiteral("Удалить ВСЕ найденные объявления?")))
        return;
    // Spares the repaints while the rows are read, deleted and read again. The failing exit below
    // and the end of the method must both switch updates back on.
    dxDBGridInet->setUpdatesEnabled(false);
    QList<qint64> ids;
    try {
        // The ids are gathered from a full reading before the first deletion, so all found
        // advertisements are covered and nothing is deleted from a list still being read.
        const std::unique_ptr<SqlRowsModel> all = qInet->readAll();
        for (int r = 0; r < all->rowCount(); ++r)
            ids << all->value(r, QStringLiteral("ID")).toLongLong();
    } catch (const DbError &e) {
        dxDBGridInet->setUpdatesEnabled(true);
        ShowError(e);
        return;
    }
    try {
        // All the deletions share one transaction: if one fails, the rollback brings back the
        // earlier ones, and the advertisements are either all gone or all still there.
        dm1->IBTransaction.StartTransaction();
        QSqlQuery &q = dm1->qTemp;
        // Prepared once and run for each id with a new value, instead of preparing a statement for
        // every row.
        if (!q.prepare(QStringLiteral("DELETE FROM inet where id=?")))
            throw DbErrorOf(q.lastError());
        for (qint64 id : ids) {
            q.bindValue(0, id);
            Exec(q);
        }
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
    }
    // Reached after success and after a rollback alike, and before painting resumes, so the user
    // sees only the finished list.
    ReopenInet();
    dxDBGridInet->setUpdatesEnabled(true);
}

void TfInfoAnaliz::N20Click()
{
    if (!HasCurrentAd())
        return;
    const QString tel1 = Current("TEL1").toString();
    if (!AskSerious(tel1 + QStringLiteral(" добавить в посредниики?")))
        return;
    try {
        // All four telephones of the advertisement are passed on, though the question names only
        // the first.
        AddToIntermediaries({tel1, Current("TEL2").toString(), Current("TEL3").toString(), Current("TEL4").toString()});
    } catch (const DbError &e) {
        // After a failure the list is left as it is: the return skips the move to another row,
        // which is meant for an advertisement that has just been dealt with.
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    RepositionAfterIntermediaries();
}

// The advertisement just dealt with is likely to leave the list, so a neighbour is made current
// before the list is read again.
void TfInfoAnaliz::RepositionAfterIntermediaries()
{
    const int row = dxDBGridInet->currentRow();
    // Compared by its visible caption, so this text has to change together with the entry in
    // peMetka.
    if (peMetka->currentText() == QStringLiteral("Новые объекты")) {
        // The next row is preferred and the previous one serves only at the end. A list of one row
        // has no neighbour, and the row is left as it is.
        if (row + 1 < qInet->rowCount())
            dxDBGridInet->setCurrentRow(row + 1);
        else if (row > 0)
            dxDBGridInet->setCurrentRow(row - 1);
        ReopenInet();
    } else if (!dxDBGridInet->atEnd()) {
        dxDBGridInet->setCurrentRow(row + 1);
        // Read after the move and before the reopening, so it names the row to come back to. That
        // row may belong to the same intermediary and be gone, and then the first row is taken.
        const qint64 id = CurrentId();
        OpenStatement(m_sql, m_countSql, m_values);
        if (!dxDBGridInet->locate(QStringLiteral("ID"), id))
            dxDBGridInet->setCurrentRow(0);
    } else {
        // At the end of the list it is read again as well, so that the ads
        // of the new intermediary leave it.
        ReopenInet();
    }
}

// --- windows opened from a row --------------------------------------------------------------------

void TfInfoAnaliz::OpenOther(const char *handler)
{
    // A handler named "N24Click" asks for the opener "TfInfoAnaliz.N24Click"; the prefix is the
    // same for each window opened this way.
    adwindows::open(QStringLiteral("TfInfoAnaliz.") + QString::fromLatin1(handler), this);
}

void TfInfoAnaliz::N19Click() { OpenPhoneCheck(true); }
void TfInfoAnaliz::N13Click() { OpenWebPage(false); }

void TfInfoAnaliz::N24Click()
{
    // The check stands here so that the card is not opened without an advertisement to show.
    if (!HasCurrentAd())
        return;
    OpenOther("N24Click");
}

void TfInfoAnaliz::N12Click()
{
    OpenOther("N12Click");
}

void TfInfoAnaliz::N34Click() { OpenCallHistory(); }

void TfInfoAnaliz::N32Click()
{
    QString city = UserCity;
    const QString region = UserRegion;
    const QString district = Current("RAYON").toString();
    // A district with a tilde stands for a town of its own and replaces the user's city in the
    // address: "~Сочи" gives "Сочи". The copy is needed because remove changes the string it is
    // called on.
    if (district.contains(QLatin1Char('~')))
        city = QString(district).remove(QLatin1Char('~'));
    QString address = region + QStringLiteral(", ") + city + QStringLiteral(", ") + Current("ULICA").toString();
    const QString house = Current("DOM").toString();
    if (!house.isEmpty())
        address += QStringLiteral(", ") + house;
    // Tested after the replacement, so a town taken from the district makes up for an empty
    // UserCity. The menu hides its item without a region and a city, but SpeedButton4 leads here
    // too.
    if (region.isEmpty() || city.isEmpty()) {
        ShowError(QStringLiteral("Недостаточно данных для построения карты"));
        return;
    }
    OpenMap(address);
}

void TfInfoAnaliz::nGetPhotoInetClick() { OpenSitePhotos(true); }
void TfInfoAnaliz::nSavePhotoPCClick() { OpenSavedPhotos(true); }

void TfInfoAnaliz::N44Click()
{
    const qint64 id = CurrentId();
    if (!HasCurrentAd())
        return;
    auto *b = new TfClient_Basket_Add1(this);
    // The global points at the dialog while it runs, so that code which knows it by that name
    // reaches this one.
    fClient_Basket_Add1 = b;
    b->idOBJ->setValue(int(id));
    b->eSRC->setText(kFormName);
    b->mObj->setPlainText(Current("MSG").toString());
    // The dialog must be finished before the delete below, so it has to run to its end inside this
    // call.
    seams::execDialog(b);
    delete b;
}

void TfInfoAnaliz::N22Click()
{
    if (!HasCurrentAd())
        return;
    // The list is read again only if the call reports success; otherwise the present rows stay.
    if (adwindows::open(QStringLiteral("TfInfoAnaliz.N22Click"), this))
        ReopenInet();   // the portfolio picture follows
}

void TfInfoAnaliz::N25Click() { OpenOther("N25Click"); }
void TfInfoAnaliz::sbGraphClick() { OpenOther("sbGraphClick"); }
// From here down the handlers only pass on their own names. The names must match those bound in
// BuildMenu, where the same actions stay disabled until their openers are registered.
void TfInfoAnaliz::N3Click() { OpenOther("N3Click"); }
void TfInfoAnaliz::N4Click() { OpenOther("N4Click"); }
void TfInfoAnaliz::N5Click() { OpenOther("N5Click"); }
void TfInfoAnaliz::N29Click() { OpenOther("N29Click"); }
void TfInfoAnaliz::N6Click() { OpenOther("N6Click"); }
void TfInfoAnaliz::N7Click() { OpenOther("N7Click"); }
void TfInfoAnaliz::N8Click() { OpenOther("N8Click"); }
void TfInfoAnaliz::N9Click() { OpenOther("N9Click"); }
void TfInfoAnaliz::N10Click() { OpenOther("N10Click"); }
void TfInfoAnaliz::N39Click() { OpenOther("N39Click"); }
void TfInfoAnaliz::N40Click() { OpenOther("N40Click"); }
