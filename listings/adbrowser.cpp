/*
 * Lists the advertisements of one table, with search controls above the grid and the current row's
 * text, phones, comment and call history around it; a BrowserProfile decides which parts a window
 * has. Control changes meet in peMetkaChange, which turns the controls into a statement and hands
 * it to OpenStatement; what the agent steps through or types waits for SearchRest first. The
 * statement on show is kept in m_sql, m_countSql and m_values, and re-reading, header sorting and
 * the same-phone switch start from these. A row change empties the details at once, and the
 * database is read for them when the row rests. The constructor only builds: the first show event
 * fills the lists and runs the query, and the service is asked after that.
 */
#include "listings/adbrowser.h"

#include "app/application.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/phonekeys.h"
#include "app/mainform.h"
#include "app/safeopen.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "companion/fotomsg.h"
#include "listings/adtypes.h"
#include "listings/adwindows.h"
#include "listings/districtgrid.h"
#include "listings/markicons.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/colors.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/filesave.h"
#include "platform/flowlayout.h"
#include "platform/inifile.h"
#include "platform/rest.h"
#include "platform/seams.h"
#include "platform/stepcontrols.h"
#include "platform/windowfit.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {


// The towns of the home region whose agencies count in roubles.
const QStringList kRoubleTowns = {
    QStringLiteral("Симферополь"), QStringLiteral("Севастополь"), QStringLiteral("Ялта"),
    QStringLiteral("Евпатория"),   QStringLiteral("Феодосия"),    QStringLiteral("Керчь"),
    QStringLiteral("Алушта"),
};


} // namespace

namespace adui {

// Lines of a list file (Windows-1251); blank lines are left out.
QStringList readList(const QString &file)
{
    // A file that cannot be opened gives the same empty list as a file without lines. Lines are
    // trimmed only for the blank test; what is returned keeps its spaces.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : svc::SplitLines(cp1251::decode(f.readAll())))
        if (!line.trimmed().isEmpty())
            out << line;
    return out;
}

QByteArray listBytes(const QStringList &lines)
{
    // Every line gets its own CR LF, the last one too: the lines a and b make six bytes. An empty
    // list makes an empty file.
    QString text;
    for (const QString &l : lines)
        text += l + QStringLiteral("\r\n");
    return cp1251::encode(text);
}

QString writeList(const QString &file, const QStringList &lines)
{
    return filesave::SaveWhole(file, listBytes(lines));
}

void setListRowHeight(DataGrid *grid)
{
    // Room for two lines of text and two pixels more: a line spacing of 16 gives rows 34 pixels
    // high.
    grid->setDefaultRowHeight(2 * QFontMetrics(grid->view()->font()).lineSpacing() + 2);
}

// The object name is more than a label: the type boxes are found by it, both when the profile
// chooses which ones to show and when SearchState collects the ticked ones.
QCheckBox *box(const QString &name, const QString &caption, QWidget *parent, const QString &hint)
{
    auto *b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

QToolButton *tool(const QString &name, const QString &caption, QWidget *parent, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    // A button without a hint of its own repeats its caption as the tooltip.
    b->setToolTip(hint.isEmpty() ? caption : hint);
    b->setAutoRaise(true);
    return b;
}

QSpinBox *spin(const QString &name, int min, int max, int step, QWidget *parent)
{
    auto *s = new StepSpinBox(parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setSingleStep(step);
    return s;
}

} // namespace adui

using adui::box;
using adui::spin;
using adui::tool;

// The wider the list, the more columns. 20 districts give double width in 2 columns and 28 give 3
// columns; 40 give the same 3 columns on a screen of 1200 pixels or less, but triple width in 4
// columns on a wider one. Below 16 the defaults of DistrictLayout stand.
DistrictLayout LayoutForDistricts(int n, int screenWidth)
{
    DistrictLayout l;
    if ((n >= 16 && n <= 30) || (n >= 31 && screenWidth <= 1200)) {
        l.widthFactor = 2;
        l.columns = n < 25 ? 2 : 3;
        l.groupGrowth = 1;
    } else if (n > 30 && screenWidth > 1200) {
        l.widthFactor = 3;
        l.columns = 4;
        l.groupGrowth = 2;
    }
    return l;
}

bool RoubleRegion(const QString &userCity, const QString &serverUrl)
{
    // Either sign is enough. The town must match a name of the list exactly, letter case included,
    // apart from spaces around it; the address needs .ru anywhere in it.
    return kRoubleTowns.contains(userCity.trimmed()) || serverUrl.contains(QStringLiteral(".ru"));
}

// Works out the columns that the table does not have. Any name other than EE, op and OP_REP gives
// an invalid value.
QVariant AdDealField(const SqlRowsModel &m, int row, const QString &name)
{
    auto v = [&](const char *f) { return m.value(row, QString::fromLatin1(f)); };
    if (name == QLatin1String("EE")) {
        // Floor and number of floors are joined as 3/9; only the pair of zeros is shown as blank.
        const QString a = v("E1").toString(), b = v("E2").toString();
        if (a == QLatin1String("0") && b == QLatin1String("0"))
            return QString();
        return a + QLatin1Char('/') + b;
    }
    if (name == QLatin1String("op") || name == QLatin1String("OP_REP")) {
        const bool rep = name == QLatin1String("OP_REP");
        const QVariant ar = v("AR"), pr = v("PR");
        QString op;
        // The sale test comes after the rent test and overwrites it, so an advertisement with both
        // marks counts as a sale.
        if (ar.toInt() == 1)
            op = rep ? QStringLiteral("СДАМ") : QStringLiteral("Ар");
        if (pr.toInt() == 1)
            op = rep ? QStringLiteral("ПРОДАМ") : QStringLiteral("Пр");
        // The third kind needs both marks to be null or 0. A mark with some other value, such as
        // 2, satisfies none of the three tests and leaves the text empty.
        if ((ar.isNull() || ar.toInt() == 0) && (pr.isNull() || pr.toInt() == 0))
            op = rep ? QStringLiteral("ОБМЕН") : QStringLiteral("-");
        return op;
    }
    return {};
}

void AdCellStyle(const SqlRowsModel &m, int row, const QString &field, const QDateTime &now, CellStyle &s)
{
    if (field == QLatin1String("ISOK")) {
        s.icon = markicons::MarkIcon(m.value(row, QStringLiteral("ISOK")).toInt());
        s.hideText = true;
    }
    if (field == QLatin1String("DATEINP")) {
        const QDateTime when = m.value(row, QStringLiteral("DATEINP")).toDateTime();
        if (when.isValid()) {
            // The distance is taken without its sign, so a date slightly ahead of this computer's
            // clock is coloured as fresh. Seconds are dropped by the division: 90 minutes and 59
            // seconds still count as 90 and fall into the first band. The bands end at 90, 180,
            // 360 and 1440 minutes; older rows get no colour for their age.
            const qint64 minutes = qAbs(when.secsTo(now)) / 60;
            if (minutes < 91)
                s.background = ColorFromBgr(255);
            else if (minutes <= 180)
                s.background = ColorFromBgr(32768);
            else if (minutes <= 360)
                s.background = ColorFromBgr(65535);
            else if (minutes <= 1440)
                s.background = ColorFromBgr(14548991);
        }
    }
    // The deal column keeps its own colours even on a bookmarked row. In the other columns the
    // bookmark is painted last and so covers the colour of the date's age.
    if (field == QLatin1String("op")) {
        const QString op = AdDealField(m, row, QStringLiteral("op")).toString();
        if (op == QStringLiteral("Пр"))
            s.background = ColorFromBgr(9093478);
        else if (op == QStringLiteral("Ар"))
            s.background = ColorFromBgr(10902440);
        else if (op == QLatin1String("-"))
            s.background = ColorFromBgr(12615680);
    } else if (m.value(row, QStringLiteral("ISOK")).toInt() == int(adtypes::AdMark::Bookmark)) {
        s.background = ColorFromBgr(128);
        s.foreground = Qt::white;
    }
}

// --- the window ----------------------------------------------------------------------

TAdBrowser::TAdBrowser(const BrowserProfile &profile, QWidget *parent) : QWidget(parent), m_profile(profile)
{
    // The name also serves as the key for the window callbacks and as the name of the settings
    // file, so it must be set before either is used.
    setObjectName(QString::fromLatin1(profile.formName));
    setAttribute(Qt::WA_DeleteOnClose);
    // The order matters: BuildPanel creates the window's layout, and the grid and the detail strip
    // are then appended to it below the panel.
    BuildPanel();
    BuildGridBase();
    BuildDetail();
    pnlAsk = windowwait::MakePanel(this, QStringLiteral("Идет загрузка информации с сервера.\nДождитесь окончания ...."));
    const QString form = objectName();
    // Both registries receive functions that hold this pointer, so they must be emptied through
    // Unregister before the window goes.
    adbrowsers::setRefresher(profile.feed, [this] { ReopenInet(); });
    adwindows::setCallback(form, QStringLiteral("RingChanged"), [this] { RefreshHistory(); });
    adwindows::setCallback(form, QStringLiteral("ReopenInet"), [this] { ReopenInet(); });
}

TAdBrowser::~TAdBrowser() = default;

// Takes back what the constructor registered; afterwards other windows can no longer have this one
// re-read its list or its history.
void TAdBrowser::Unregister()
{
    adbrowsers::setRefresher(m_profile.feed, {});
    adwindows::clearCallbacks(objectName());
}

void TAdBrowser::BuildPanel()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    root->setSpacing(2);

    // The strip above the panel.
    PanelSearch1 = new QFrame(this);
    PanelSearch1->setObjectName(QStringLiteral("PanelSearch1"));
    // The strip wraps onto a second line rather than cut a caption.
    m_strip = new FlowLayout(PanelSearch1);
    m_strip->setContentsMargins(2, 2, 2, 2);
    dInet1 = new StepDateEdit(QDate::currentDate(), PanelSearch1);
    dInet1->setObjectName(QStringLiteral("dInet1"));
    dInet2 = new StepDateEdit(QDate::currentDate(), PanelSearch1);
    dInet2->setObjectName(QStringLiteral("dInet2"));
    for (QDateEdit *d : {dInet1, dInet2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QString::fromLatin1(kShortDateFormat));
    }
    peMetka = new StepComboBox(PanelSearch1);
    peMetka->setObjectName(QStringLiteral("peMetka"));
    for (const QString &v : infoquery::ViewCaptions(*m_profile.query))
        peMetka->addItem(markicons::MarkIcon(infoquery::ViewMark(v, *m_profile.query)), v);
    peSORT = new StepComboBox(PanelSearch1);
    peSORT->setObjectName(QStringLiteral("peSORT"));
    peSORT->addItems(infoquery::SortCaptions(*m_profile.query));
    findtel = new QLineEdit(PanelSearch1);
    findtel->setObjectName(QStringLiteral("findtel"));
    findtel->setMaxLength(12);
    findtel->setFixedWidth(110);
    findtel->setToolTip(QStringLiteral("Поиск по телефону"));
    // The validator holds typing to digits and plus signs; text set by the program does not pass
    // through it.
    findtel->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+0-9]*")), findtel));
    PhoneKeyFilter::Install(this, {findtel});
    installEventFilter(this);   // the search panel folds with the window's height
    SpeedButton8 = tool(QStringLiteral("SpeedButton8"), QStringLiteral("Обновить"), PanelSearch1);
    RxSpeedButton2 = tool(QStringLiteral("RxSpeedButton2"), QStringLiteral("Дополнительно"), PanelSearch1);
    RxSpeedButton2->setPopupMode(QToolButton::InstantPopup);

    // A caption stays on one line with its control.
    auto labelled = [this](const QString &caption, std::initializer_list<QWidget *> widgets) {
        return LabelledGroup(PanelSearch1, caption, widgets);
    };
    for (QComboBox *c : {peMetka, peSORT})
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *period = labelled(QString::fromUtf8(m_profile.periodCaption), {dInet1});
    // The cast relies on LabelledGroup giving its frame a horizontal box layout.
    static_cast<QHBoxLayout *>(period->layout())->addWidget(new QLabel(QStringLiteral("по"), period));
    period->layout()->addWidget(dInet2);
    m_strip->addWidget(period);
    m_viewGroup = labelled(QStringLiteral("Метка"), {peMetka});
    m_sortGroup = labelled(QStringLiteral("Сортировка"), {peSORT});
    m_strip->addWidget(m_viewGroup);
    m_strip->addWidget(m_sortGroup);
    // Windows with buttons of their own for the views and orders drive the
    // pickers from them.
    m_viewGroup->setVisible(m_profile.viewPicker);
    m_sortGroup->setVisible(m_profile.viewPicker);
    // There is a single phone box with one of three places: here in the strip, in the deal group,
    // or under the keywords. Adding it to the other layouts moves it out of the strip.
    if (m_profile.phoneInStrip)
        m_strip->addWidget(labelled(QStringLiteral("Телефон"), {findtel}));
    m_strip->addWidget(SpeedButton8);
    auto *fold = tool(QStringLiteral("sbFoldSearch"), QStringLiteral("Поиск"), PanelSearch1,
                      QStringLiteral("Скрыть/Показать поиск (Ctrl+A)"));
    m_strip->addWidget(fold);
    connect(fold, &QToolButton::clicked, this, [this] { N27Click(); });
    root->addWidget(PanelSearch1);

    // The search panel.
    PanelSearch = new QFrame(this);
    PanelSearch->setObjectName(QStringLiteral("PanelSearch"));
    PanelSearch->setFrameShape(QFrame::StyledPanel);
    m_panel = new QHBoxLayout(PanelSearch);
    m_panel->setContentsMargins(2, 2, 2, 2);

    auto *deal = new QGroupBox(QStringLiteral("Поиск"), PanelSearch);
    m_deal = new QGridLayout(deal);
    rbPr = box(QStringLiteral("rbPr"), QStringLiteral("Продажа"), deal);
    rbAr = box(QStringLiteral("rbAr"), QStringLiteral("Аренда"), deal);
    rbProchee = box(QStringLiteral("rbProchee"), QStringLiteral("Прочее"), deal,
                    QStringLiteral("Все что не вошло ни в продажу ни в аренду"));
    rbPr->setStyleSheet(QStringLiteral("color: %1;").arg(ColorFromBgr(9093478).name()));
    rbAr->setStyleSheet(QStringLiteral("color: %1;").arg(ColorFromBgr(10902440).name()));
    rbProchee->setStyleSheet(QStringLiteral("color: %1;").arg(ColorFromBgr(12615680).name()));
    rbGorod = box(QStringLiteral("rbGorod"), QStringLiteral("В городе"), deal);
    rbSelo = box(QStringLiteral("rbSelo"), QStringLiteral("За городом"), deal,
                 QStringLiteral("Объявления , в названии района  есть символ ~"));
    valuta = new StepComboBox(deal);
    valuta->setObjectName(QStringLiteral("valuta"));
    // Negative prices can be entered only to be turned back: one step down from 0 gives -1000,
    // which the change handlers replace with 0.
    cena1 = spin(QStringLiteral("cena1"), -999999999, 999999999, 1000, deal);
    cena2 = spin(QStringLiteral("cena2"), -999999999, 999999999, 1000, deal);
    e1 = spin(QStringLiteral("e1"), 0, 32, 1, deal);
    e2 = spin(QStringLiteral("e2"), 0, 32, 1, deal);
    nket = box(QStringLiteral("nket"), QStringLiteral("не кр.эт."), deal, QStringLiteral("Не крайние этажи"));
    m_deal->addWidget(rbPr, 0, 0);
    m_deal->addWidget(rbAr, 1, 0);
    m_deal->addWidget(rbProchee, 2, 0);
    m_deal->addWidget(rbGorod, 0, 1);
    m_deal->addWidget(rbSelo, 1, 1);
    m_deal->addWidget(valuta, 2, 2);
    auto *priceLabel = new QLabel(QStringLiteral("Цена"), deal);
    auto *floorLabel = new QLabel(QStringLiteral("Этаж"), deal);
    // Collected so that a window without price boxes can hide the whole set, labels included. The
    // hidden controls stay in place and are still read by SearchState.
    m_priceParts = {rbGorod, rbSelo, valuta, priceLabel, cena1, cena2, floorLabel, e1, e2, nket};
    m_deal->addWidget(priceLabel, 3, 0);
    m_deal->addWidget(cena1, 3, 1);
    m_deal->addWidget(cena2, 3, 2);
    m_deal->addWidget(floorLabel, 4, 0);
    // The floors and "не кр.эт." share a row.
    auto *floors = new QHBoxLayout;
    floors->setContentsMargins(0, 0, 0, 0);
    floors->addWidget(e1);
    floors->addWidget(e2);
    floors->addWidget(nket);
    m_deal->addLayout(floors, 4, 1, 1, 2);
    if (!m_profile.phoneInStrip && !m_profile.phoneInKeywords) {
        m_deal->addWidget(new QLabel(QStringLiteral("Телефон"), deal), 6, 0);
        m_deal->addWidget(findtel, 6, 1, 1, 2);
    }
    m_dealBox = deal;
    deal->setVisible(m_profile.dealGroup);
    if (!m_profile.priceBoxes)
        for (QWidget *w : m_priceParts)
            w->hide();
    m_panel->addWidget(deal);

    pcTypes = new QTabWidget(PanelSearch);
    pcTypes->setObjectName(QStringLiteral("pcTypes"));
    auto *living = new QWidget(pcTypes);
    auto *livingLay = new QGridLayout(living);
    cb1 = box(QStringLiteral("cb1"), QStringLiteral("Квартира"), living);
    cb2 = box(QStringLiteral("cb2"), QStringLiteral("К"), living, QStringLiteral("Комната"));
    cb2_1 = box(QStringLiteral("cb2_1"), QStringLiteral("гост"), living, QStringLiteral("Гостинка"));
    cb3 = box(QStringLiteral("cb3"), QStringLiteral("Дом"), living);
    cb3_1 = box(QStringLiteral("cb3_1"), QStringLiteral("Ч/дома"), living, QStringLiteral("Часть дома"));
    cb4 = box(QStringLiteral("cb4"), QStringLiteral("Участок"), living);
    cb7 = box(QStringLiteral("cb7"), QStringLiteral("Дача"), living);
    livingLay->addWidget(cb1, 0, 0);
    livingLay->addWidget(cb2, 1, 0);
    livingLay->addWidget(cb2_1, 2, 0);
    livingLay->addWidget(cb3, 0, 1);
    livingLay->addWidget(cb3_1, 1, 1);
    livingLay->addWidget(cb4, 2, 1);
    livingLay->addWidget(cb7, 0, 2);
    pKV = new QFrame(living);
    pKV->setObjectName(QStringLiteral("pKV"));
    auto *kvLay = new QHBoxLayout(pKV);
    kvLay->setContentsMargins(0, 0, 0, 0);
    k0 = box(QStringLiteral("k0"), QStringLiteral("0к"), pKV);
    k1 = box(QStringLiteral("k1"), QStringLiteral("1к"), pKV);
    k2 = box(QStringLiteral("k2"), QStringLiteral("2к"), pKV);
    k3 = box(QStringLiteral("k3"), QStringLiteral("3к"), pKV);
    k4 = box(QStringLiteral("k4"), QStringLiteral("4к"), pKV);
    nn = box(QStringLiteral("nn"), QStringLiteral("нн"), pKV, QStringLiteral("не новостройка"));
    for (QCheckBox *k : {k0, k1, k2, k3, k4, nn})
        kvLay->addWidget(k);
    // Hidden until the flat box is ticked; ShowRoomsPanel brings it up.
    pKV->hide();
    livingLay->addWidget(pKV, 3, 0, 1, 3);
    pcTypes->addTab(living, QStringLiteral("Жилая"));
    auto *business = new QWidget(pcTypes);
    auto *busLay = new QGridLayout(business);
    cb6_1 = box(QStringLiteral("cb6_1"), QStringLiteral("Склад"), business);
    cb6_2 = box(QStringLiteral("cb6_2"), QStringLiteral("Здание"), business);
    cb6_3 = box(QStringLiteral("cb6_3"), QStringLiteral("Офис"), business);
    cb6_4 = box(QStringLiteral("cb6_4"), QStringLiteral("Магазин"), business);
    cb6_5 = box(QStringLiteral("cb6_5"), QStringLiteral("Помещение"), business);
    cb6_6 = box(QStringLiteral("cb6_6"), QStringLiteral("Б/о"), business, QStringLiteral("База отдыха"));
    cb8 = box(QStringLiteral("cb8"), QStringLiteral("Гараж"), business);
    cb5 = box(QStringLiteral("cb5"), QStringLiteral("Прочее"), business);
    const QList<QCheckBox *> bus{cb6_1, cb6_2, cb6_3, cb6_4, cb6_5, cb6_6, cb8, cb5};
    // Filled downwards, four to a column: the sixth box, index 5, lands in row 1 of column 1.
    for (int i = 0; i < bus.size(); ++i)
        busLay->addWidget(bus.at(i), i % 4, i / 4);
    pcTypes->addTab(business, QStringLiteral("Коммерч."));
    // Without a list in the profile all type boxes stay visible.
    if (m_profile.typeBoxes) {
        const QStringList shown = QString::fromLatin1(m_profile.typeBoxes).split(QLatin1Char(','));
        bool anyBusiness = false;
        for (QCheckBox *b : {cb1, cb2, cb2_1, cb3, cb3_1, cb4, cb7, cb6_1, cb6_2, cb6_3, cb6_4, cb6_5, cb6_6, cb8, cb5}) {
            // Hiding a box also takes it out of the search, because SearchState skips the type
            // boxes that are hidden.
            b->setVisible(shown.contains(b->objectName()));
            if (b->parentWidget() == business && shown.contains(b->objectName()))
                anyBusiness = true;
        }
        // The second tab disappears when none of its boxes is on the profile's list.
        pcTypes->setTabVisible(1, anyBusiness);
    }
    if (!m_profile.roomsExtra) {
        k0->hide();
        nn->hide();
    }
    m_panel->addWidget(pcTypes);

    GroupBox8 = new QGroupBox(QStringLiteral("Район города"), PanelSearch);
    GroupBox8->setObjectName(QStringLiteral("GroupBox8"));
    auto *districtLay = new QVBoxLayout(GroupBox8);
    districtLay->setContentsMargins(2, 2, 2, 2);
    rayon = new QListWidget(GroupBox8);
    rayon->setObjectName(QStringLiteral("rayon"));
    rayon->setFixedWidth(m_rayonDesignWidth);
    districtLay->addWidget(rayon);
    // The group shares in the spare width only when the profile fixes the number of district
    // columns; otherwise ApplyDistrictLayout gives it an exact width.
    m_panel->addWidget(GroupBox8, m_profile.districtColumns > 0 ? 1 : 0);
    GroupBox8->setVisible(m_profile.districts);

    Panel2 = new QFrame(PanelSearch);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *kwLay = new QVBoxLayout(Panel2);
    kwLay->setContentsMargins(2, 2, 2, 2);
    kwLay->addWidget(new QLabel(QStringLiteral("Ключевые слова"), Panel2));
    w1 = new QLineEdit(Panel2);
    w2 = new QLineEdit(Panel2);
    w3 = new QLineEdit(Panel2);
    w4 = new QLineEdit(Panel2);
    // Two words a row.
    auto *words = new QGridLayout;
    words->setContentsMargins(0, 0, 0, 0);
    int wi = 0;
    for (QLineEdit *w : {w1, w2, w3, w4}) {
        w->setObjectName(QStringLiteral("w%1").arg(wi + 1));
        w->setMaxLength(100);
        // The running index gives row and column: w3, with index 2, goes to row 1, column 0.
        words->addWidget(w, wi / 2, wi % 2);
        ++wi;
    }
    kwLay->addLayout(words);
    auto *modes = new QHBoxLayout;
    rb1 = new QRadioButton(QStringLiteral("и"), Panel2);
    rb1->setObjectName(QStringLiteral("rb1"));
    rb1->setChecked(true);
    rb2 = new QRadioButton(QStringLiteral("или"), Panel2);
    rb2->setObjectName(QStringLiteral("rb2"));
    modes->addWidget(rb1);
    modes->addWidget(rb2);
    modes->addStretch(1);
    kwLay->addLayout(modes);
    if (!m_profile.keywordModeAtStart) {
        // Neither mode chosen: the words filter nothing until one is.
        rb1->setAutoExclusive(false);
        // An exclusive group does not let its checked button be cleared, so the exclusiveness is
        // lifted for this one call and put back at once.
        rb1->setChecked(false);
        rb1->setAutoExclusive(true);
    }
    if (m_profile.phoneInKeywords) {
        kwLay->addWidget(new QLabel(QStringLiteral("Телефон"), Panel2));
        kwLay->addWidget(findtel);
    }
    kwLay->addStretch(1);
    m_panel->addWidget(Panel2);

    qRing = new SqlRowsModel(this);
    // Read again for each row the agent stops at.
    qRing->setKeepPrepared(true);
    // A model of its own for the stored comment that ReadRow fetches, so that this read disturbs
    // neither the list nor the history.
    m_stored = new SqlRowsModel(this);
    m_stored->setKeepPrepared(true);
    dxDBGridRing = new DataGrid(PanelSearch);
    dxDBGridRing->setObjectName(QStringLiteral("dxDBGridRing"));
    dxDBGridRing->setModel(qRing);
    {
        GridColumn d;
        d.name = QStringLiteral("dxDBGridRingDATEINP");
        d.field = QStringLiteral("DATEINP");
        d.caption = QStringLiteral("Дата +");
        d.width = 60;
        d.fit = QStringLiteral("13.12.2026 12:25");
        d.format = GridColumn::Format::DateTime;
        GridColumn k;
        k.name = QStringLiteral("dxDBGridRingKOMM");
        k.field = QStringLiteral("KOMM");
        k.caption = QStringLiteral("Содержание телефонного  разговора");
        k.width = 250;
        k.multiline = true;
        dxDBGridRing->setColumns({d, k});
    }
    dxDBGridRing->setBands({QStringLiteral("История общения")});
    dxDBGridRing->setFooterVisible(false);
    dxDBGridRing->view()->setStyleSheet(
        QStringLiteral("QTableView { background: %1; }").arg(ColorFromBgr(14614242).name()));
    dxDBGridRing->setMinimumWidth(220);
    m_panel->addWidget(dxDBGridRing, 1);
    dxDBGridRing->setVisible(m_profile.historyPane);
    if (m_profile.historyDateColours)
        dxDBGridRing->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
            if (c.field != QLatin1String("DATEINP"))
                return;
            const QDateTime when = qRing->value(row, QStringLiteral("DATEINP")).toDateTime();
            // The distance counts calendar days, so a call of late last evening is already 1. An
            // unreadable date is given a million days and lands in the last colour, with
            // everything older than three days.
            const qint64 d = when.isValid() ? qAbs(when.daysTo(QDateTime::currentDateTime())) : 1000000;
            s.background = ColorFromBgr(d <= 1 ? 8454016 : d <= 3 ? 8421631 : 12632256);
        });
    root->addWidget(PanelSearch);
    // A window narrower than the groups scrolls them sideways.
    windowfit::SideScroll(PanelSearch);

    // The extra menu.
    pmDop = new QMenu(this);
    pmDop->setObjectName(QStringLiteral("pmDop"));
    auto item = [this](QMenu *menu, const QString &name, const QString &caption, const QKeySequence &keys) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(name);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);   // the shortcut works anywhere in the window
        return a;
    };
    N27 = item(pmDop, QStringLiteral("N27"), QStringLiteral("Скрыть/Показать поиск"), QKeySequence(Qt::CTRL | Qt::Key_A));
    N28 = item(pmDop, QStringLiteral("N28"), QStringLiteral("Снять все метки с \"Район города\""),
               QKeySequence(Qt::CTRL | Qt::Key_Z));
    RxSpeedButton2->setMenu(pmDop);

    // Never shown; DownloadDistricts passes the service's reply through it before cutting it into
    // lines.
    m1 = new QPlainTextEdit(this);
    m1->setObjectName(QStringLiteral("m1"));
    m1->hide();

    // Events. What the agent steps through re-runs the list once it rests,
    // what the program changes at once.
    SearchRest = new RestTimer(this);
    connect(SearchRest, &RestTimer::rested, this, [this] { SearchRested(); });
    // The second argument is this date box's bit in m_earlyDates, so the two boxes can be half
    // typed independently of each other.
    WatchDate(dInet1, 1);
    WatchDate(dInet2, 2);
    for (QComboBox *c : {peMetka, peSORT, valuta})
        WatchPicker(c);
    WatchSpin(cena1, [this] { cena1Change(); });
    WatchSpin(cena2, [this] { cena2Change(); });
    WatchSpin(e1, [this] { e1Change(); });
    WatchSpin(e2, [this] { e2Change(); });
    connect(nket, &QCheckBox::clicked, this, [this] { nketClick(); });
    // These use clicked, which fires for the user only. Boxes that the program sets or clears with
    // setChecked therefore run no query of their own.
    for (QCheckBox *b : {rbPr, rbAr, rbProchee, rbGorod, rbSelo, cb1, cb2, cb2_1, cb3, cb3_1, cb4, cb7, cb6_1, cb6_2,
                         cb6_3, cb6_4, cb6_5, cb6_6, cb8, cb5})
        connect(b, &QCheckBox::clicked, this, [this] { RadioButton3Click(); });
    for (QCheckBox *b : {k0, k1, k2, k3, k4, nn})
        connect(b, &QCheckBox::clicked, this, [this] { w1Change(); });
    for (QRadioButton *b : {rb1, rb2})
        connect(b, &QRadioButton::clicked, this, [this] { w1Change(); });
    // Typed text re-runs the query once the typing pauses, not at every key.
    // (Where typing does not re-run the list, what is typed takes effect
    // at the next re-run.)
    if (m_profile.typingReruns) {
        // textEdited reports typing only, so text put into these boxes by the program does not
        // start the wait.
        for (QLineEdit *w : {w1, w2, w3, w4})
            connect(w, &QLineEdit::textEdited, this, [this] { SearchStep(true, kTypingPauseMs); });
        // The phone is announced without a firm request for a re-run: whether it deserves a query
        // is decided at the rest, by its length.
        connect(findtel, &QLineEdit::textEdited, this, [this] {
            m_typedPhone = true;
            SearchStep(false, kTypingPauseMs);
        });
    }
    // The signal also comes when the program adds entries or changes their ticks, which is why it
    // is ignored while m_quiet is set.
    connect(rayon, &QListWidget::itemChanged, this, [this] {
        if (!m_quiet)
            rayonClickCheck();
    });
    connect(N27, &QAction::triggered, this, [this] { N27Click(); });
    connect(N28, &QAction::triggered, this, [this] { N28Click(); });
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { SpeedButton8Click(); });
}

void TAdBrowser::BuildGridBase()
{
    qInet = new SqlRowsModel(this);
    qInet->setObjectName(QStringLiteral("qInet"));
    qInet->setBlockRows(kGridBlockRows);
    Grid = new DataGrid(this);
    Grid->setObjectName(QString::fromLatin1(m_profile.gridName));
    Grid->setModel(qInet);
    layout()->addWidget(Grid);
    // The grid takes all the height the other parts leave, and so shrinks or grows when the search
    // panel is shown or hidden.
    static_cast<QVBoxLayout *>(layout())->setStretchFactor(Grid, 1);
    // The row's own fields at once; its comment and history once it rests.
    connect(Grid, &DataGrid::currentRowChanged, this, [this] { ShowRow(); });
    connect(Grid, &DataGrid::currentRowRested, this, [this] { ReadRow(); });
    connect(Grid, &DataGrid::rowDoubleClicked, this, [this] { OpenCard(); });
    if (m_profile.headerSort) {
        QHeaderView *header = Grid->view()->horizontalHeader();
        header->setSectionsClickable(true);
        connect(header, &QHeaderView::sectionClicked, this, [this, header](int logical) {
            const QList<GridColumn> cols = Grid->columns();
            // The header reports the logical section, while the column list is indexed by position
            // on screen. After the user has moved columns the two differ, and the wrong field
            // would be sorted without this step.
            const int visual = header->visualIndex(logical);
            if (visual >= 0 && visual < cols.size())
                SortByColumn(cols.at(visual).field);
        });
    }
    pmInet = new QMenu(this);
    pmInet->setObjectName(QStringLiteral("pmInet"));
    // BeforePopup runs first, so the window can prepare its items for the current row before they
    // are refreshed and shown.
    connect(Grid, &DataGrid::contextMenuRequested, this, [this](const QPoint &pos) {
        BeforePopup();
        // Items whose windows are not part of the program yet stay disabled.
        controls::refresh(pmInet);
        pmInet->popup(pos);
    });
}

void TAdBrowser::BuildDetail()
{
    Panel16 = new QFrame(this);
    Panel16->setObjectName(QStringLiteral("Panel16"));
    Panel16->setAutoFillBackground(true);
    Panel16->setStyleSheet(QStringLiteral("QFrame#Panel16 { background: white; }"));
    Panel16->setMaximumHeight(80);
    auto *lay = new QHBoxLayout(Panel16);
    lay->setContentsMargins(2, 2, 2, 2);
    DBMemo2 = new QPlainTextEdit(Panel16);
    DBMemo2->setObjectName(QStringLiteral("DBMemo2"));
    DBMemo2->setReadOnly(true);
    DBMemo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont bold = DBMemo2->font();
    bold.setBold(true);
    DBMemo2->setFont(bold);
    lay->addWidget(DBMemo2, 3);
    m_phones = new QHBoxLayout;
    // The four numbers two by two.
    auto *phones = new QGridLayout;
    phones->setSpacing(2);
    dt1 = new QLineEdit(Panel16);
    dt2 = new QLineEdit(Panel16);
    dt3 = new QLineEdit(Panel16);
    dt4 = new QLineEdit(Panel16);
    int i = 1;
    // The counter has already gone up when the position is worked out, hence the minus 2: for dt3
    // it stands at 4, giving row 1 and column 0.
    for (QLineEdit *d : {dt1, dt2, dt3, dt4}) {
        d->setObjectName(QStringLiteral("dt%1").arg(i++));
        d->setReadOnly(true);
        d->setFont(bold);
        d->setFixedWidth(120);
        phones->addWidget(d, (i - 2) / 2, (i - 2) % 2);
    }
    m_phones->addLayout(phones);
    // Stays null in windows without the switch, so code that touches it has to test the pointer
    // first.
    RxSwitch1 = nullptr;
    if (m_profile.samePhoneSwitch) {
        RxSwitch1 = new QCheckBox(QStringLiteral("Все с этого\nтелефона"), Panel16);
        RxSwitch1->setObjectName(QStringLiteral("RxSwitch1"));
        RxSwitch1->setToolTip(QStringLiteral("Показать все объявления с первого телефона объявления"));
        m_phones->addWidget(RxSwitch1);
        connect(RxSwitch1, &QCheckBox::clicked, this, [this](bool on) {
            if (on)
                RxSwitch1On();
            else
                RxSwitch1Off();
        });
    }
    lay->addLayout(m_phones);
    auto *comment = new QVBoxLayout;
    komm = new QPlainTextEdit(Panel16);
    komm->setObjectName(QStringLiteral("komm"));
    komm->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: red; }")
                            .arg(ColorFromBgr(15724527).name()));
    sbSAVE_KOMM = new QPushButton(QStringLiteral("Сохранить комментарий"), Panel16);
    sbSAVE_KOMM->setObjectName(QStringLiteral("sbSAVE_KOMM"));
    comment->addWidget(komm, 1);
    comment->addWidget(sbSAVE_KOMM);
    lay->addLayout(comment, 2);
    layout()->addWidget(Panel16);
    // The comment takes 190 characters. What the agent writes into an empty
    // box before the stored comment is read is the current ad's comment.
    connect(komm, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_fillingKomm && m_kommId <= 0)
            m_kommId = CurrentId();
        const QString t = komm->toPlainText();
        // Pasting 250 characters keeps the first 190 and puts the cursor at their end. The signals
        // of the box are blocked meanwhile, or the replacement would call this handler again.
        if (t.size() > 190) {
            const QSignalBlocker block(komm);
            komm->setPlainText(t.left(190));
            komm->moveCursor(QTextCursor::End);
            // Setting the text marks the document as unchanged. The mark is put back, because
            // otherwise the save button would go dead just when the agent has entered a long
            // comment.
            komm->document()->setModified(true);
        }
    });
    // The button saves what the agent changed; with nothing changed it waits.
    sbSAVE_KOMM->setEnabled(false);
    connect(komm->document(), &QTextDocument::modificationChanged, sbSAVE_KOMM, &QWidget::setEnabled);
    connect(sbSAVE_KOMM, &QPushButton::clicked, this, [this] { sbSAVE_KOMMClick(); });
}

// A mark above 0 also gives the item that mark's icon. Without keys the action lives in the menu
// only and is not added to the grid.
QAction *TAdBrowser::AddItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &keys,
                             int mark)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    if (mark > 0)
        a->setIcon(markicons::MarkIcon(mark));
    if (!keys.isEmpty()) {
        // Shortcuts work while the grid has the focus.
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        Grid->addAction(a);
    }
    return a;
}

QString TAdBrowser::GridIniFile() const
{
    // The file is named after the window's object name, so each kind of window keeps its own
    // layout and sort order.
    return ProgramPath + QStringLiteral("IniFiles/") + objectName() + QStringLiteral(".ini");
}

// --- set-up and close ----------------------------------------------------------------

void TAdBrowser::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The set-up runs once in the window's life, on its first show. FormClose uses the same flag
    // to know that there is a layout to save.
    if (!m_shown) {
        m_shown = true;
        // The window is whole now, the windows' own buttons and menus too.
        steps::SettleBeforeActions(SearchRest, this, {Grid});
        FormShow();
    }
}

void TAdBrowser::FormShow()
{
    m_quiet = true;
    const QString section = QString::fromLatin1(m_profile.gridSection);
    // Size and period.
    QRect screen(0, 0, 1280, 1024);
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screen = sc->availableGeometry();
    // Inside the main window the geometry belongs to the surrounding sub-window; a window standing
    // alone is sized itself.
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    // The size is the free screen area less a margin, but at least 400x300: without a screen to
    // ask, the assumed 1280x1024 gives 1220x844.
    frame->setGeometry(0, 0, qMax(400, screen.width() - 60), qMax(300, screen.height() - 180));
    dInet1->setDate(QDate::currentDate());
    dInet2->setDate(QDate::currentDate());

    // Grid layout.
    const QString ini = GridIniFile();
    bool layoutRestored = false;
    // On first use there is no layout to load. layoutRestored then stays false, which allows the
    // currency column to be moved further down.
    if (!QFileInfo::exists(ini)) {
        MakeSettingsFile(ini, QByteArray(), ApplicationTitle);
    } else {
        layoutRestored = Grid->loadLayout(ini, section);
        // The user's sort order of the last time.
        const QString sort = IniFile(ini).setting(section, QStringLiteral("Sort")).toString();
        // A saved order that this window no longer offers is not found, and the picker stays where
        // it stands.
        if (const int i = peSORT->findText(sort); i >= 0)
            peSORT->setCurrentIndex(i);
    }
    SetUpStrip();
    Grid->clearSortMarks();

    // Districts (and the window's other lists) as this computer keeps them;
    // the service is asked once the window is on screen (AskService).
    if (m_profile.districts) {
        LoadDistricts();
        LoadExtraLists();
    }

    // Columns: the currency right behind the price. The widths are the
    // design's, scaled to the font by the grid; a layout the user saved is
    // kept as it is.
    if (!layoutRestored)
        Grid->moveColumnBehind(QString::fromLatin1(m_profile.gridName) + QStringLiteral("Valuta"),
                               QString::fromLatin1(m_profile.gridName) + QStringLiteral("CENA"));

    // The period opens on the day of the newest advertisement (or on the
    // last days up to today).
    if (m_profile.defaultDays > 0) {
        // Only the start moves; the end stays today. With 3 days a window opened on the 10th
        // starts on the 7th.
        dInet1->setDate(QDate::currentDate().addDays(-m_profile.defaultDays));
    } else {
        try {
            // The maximum of an empty table is null, and the period then stays on today. The query
            // object is shared, so it is finished here to free it for the next user.
            QSqlQuery &q = dm1->qTemp1;
            Exec(q, QStringLiteral("select max(dateinp) as MAXD from ") + QString::fromLatin1(m_profile.query->table));
            if (q.next() && !q.value(0).isNull()) {
                const QDate d = q.value(0).toDateTime().date();
                dInet1->setDate(d);
                dInet2->setDate(d);
            }
            q.finish();
        } catch (const DbError &e) {
            ShowError(e);
        }
    }

    ApplyDistrictLayout();

    // Currencies.
    valuta->clear();
    // The blank first entry lets the agent search without choosing a currency.
    if (RoubleRegion(UserCity, ServerUrl))
        valuta->addItems({QString(), QStringLiteral("руб"), QStringLiteral("дол")});
    else
        valuta->addItems({QString(), QStringLiteral("грн"), QStringLiteral("дол")});

    m_quiet = false;
    // The query runs once, with the final period.
    peMetkaChange();

    windowwait::ShowPanel(pnlAsk, true);
    // Arms AskService for a single run, once the window is on screen. With no districts on this
    // computer the service lists are held until the answer is in.
    m_asking = true;
    if (m_profile.districts && rayon->count() == 0)
        windowwait::Hold(this, ServiceLists());
    windowwait::AfterShown(this, [this] { AskService(); });
}

QList<QWidget *> TAdBrowser::ServiceLists() const
{
    return {rayon};
}

// Returns false only when the window was closed during a wait. The object is then gone, so the
// caller must return without touching any member.
bool TAdBrowser::AskService()
{
    if (!m_asking)
        return true;
    // Cleared before the first wait: events run during the probe, and a second call arriving then
    // must find nothing left to do.
    m_asking = false;
    // Closing the window breaks off the probe and the lists' requests; a
    // window that is gone does nothing more.
    const QPointer<TAdBrowser> self(this);
    windowwait::ShowPanel(pnlAsk, true);
    // The probe may last, and the agent can close the window meanwhile. The guarded pointer is
    // therefore tested before anything of the window is used again.
    const bool online = windowwait::Probe(this);
    if (windowwait::Gone(self))
        return false;
    IsOnline = online;   // the service is tested again
    QString error;
    // The service is asked for districts only when the local files gave none and the probe
    // succeeded.
    if (m_profile.districts && rayon->count() == 0 && IsOnline) {
        // A failed request is not what ends the method here: DownloadDistricts returns true for it
        // and leaves the reason in error. It returns false for a closed window.
        if (!DownloadDistricts(error) || !DownloadExtraLists())
            return false;
        // The widths depend on the number of districts, so they are worked out again with the
        // downloaded ones.
        ApplyDistrictLayout();
    }
    windowwait::ShowPanel(pnlAsk, false);
    if (error.isEmpty()) {
        // Offline the window works on what it holds.
        windowwait::Loaded(this);
    } else {
        windowwait::Failed(this);
        // The reason is added to the group's title, where the list would have been; the tooltip
        // repeats it for when the title is cut off.
        GroupBox8->setTitle(GroupBox8->title() + QStringLiteral(" (список не получен: ") + error + QLatin1Char(')'));
        GroupBox8->setToolTip(GroupBox8->title());
    }
    ServiceAsked();
    return true;
}

void TAdBrowser::LoadDistricts()
{
    m_quiet = true;
    const QString rn = ProgramPath + QStringLiteral("rn.txt");
    const QString rnMy = ProgramPath + QStringLiteral("rn_my.txt");
    // The agent's own list replaces the common one and is not merged with it. An own list that is
    // missing or has no lines leaves the common one in force.
    QStringList districts;
    if (QFileInfo::exists(rn))
        districts = adui::readList(rn);
    if (QFileInfo::exists(rnMy)) {
        const QStringList mine = adui::readList(rnMy);
        if (!mine.isEmpty())
            districts = mine;
    }
    rayon->clear();
    for (const QString &d : districts) {
        auto *it = new QListWidgetItem(d, rayon);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
    m_quiet = false;
}

bool TAdBrowser::DownloadDistricts(QString &error)
{
    const QPointer<TAdBrowser> self(this);
    // The window may be closed while this waits, so nothing of it may be touched before the test
    // that follows.
    const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/utils/rn.php")), windowwait::For(this));
    if (windowwait::Gone(self))
        return false;
    error = r.error;
    // Clearing and refilling the list would otherwise set off a query for each entry through its
    // change signal.
    m_quiet = true;
    rayon->clear();
    if (r.ok) {
        m1->setPlainText(r.text());
        for (const QString &d : svc::SplitLines(m1->toPlainText())) {
            if (d.trimmed().isEmpty())
                continue;
            auto *it = new QListWidgetItem(d, rayon);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
        // Shown again explicitly, since a failed request hides the list.
        rayon->setVisible(true);
    } else {
        rayon->setVisible(false);
    }
    m_quiet = false;
    return true;
}

void TAdBrowser::ApplyDistrictLayout()
{
    if (m_profile.districtColumns > 0) {
        // A fixed number of columns filling the middle of the panel.
        const int columns = m_profile.districtColumns;
        // BuildPanel fixed the width of the list. Both limits have to be replaced here, or it
        // could not stretch across the columns.
        rayon->setMinimumWidth(m_rayonDesignWidth);
        rayon->setMaximumWidth(QWIDGETSIZE_MAX);
        // Room for all columns at the design width and 24 pixels more: at 100 pixels, three
        // columns ask for at least 324.
        GroupBox8->setMinimumWidth(m_rayonDesignWidth * columns + 24);
        districtgrid::Lay(rayon, columns);
        return;
    }
    // The list grows with the districts and the screen.
    int screenWidth = 1280;
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screenWidth = sc->geometry().width();
    m_districtLayout = LayoutForDistricts(int(rayon->count()), screenWidth);
    // List and group are computed from separate factors that must fit together. With 40 districts
    // on a wide screen the list is 3 design widths, and the group is 1 + 2 of them plus 12 pixels
    // for its edges.
    rayon->setFixedWidth(m_rayonDesignWidth * m_districtLayout.widthFactor);
    // The group grows with the list; the keyword panel beside it moves right.
    GroupBox8->setFixedWidth(m_rayonDesignWidth * (1 + m_districtLayout.groupGrowth) + 12);
    districtgrid::Lay(rayon, m_districtLayout.columns);
}

void TAdBrowser::closeEvent(QCloseEvent *e)
{
    // The layout is saved before the event goes on, while the grid is still whole.
    FormClose();
    QWidget::closeEvent(e);
}

void TAdBrowser::FormClose()
{
    // The layout and the sort of the window shown, saved together; a save
    // that cannot be made is said (once a run).
    if (!m_shown)
        return;
    const QString section = QString::fromLatin1(m_profile.gridSection);
    IniFile ini(GridIniFile());
    Grid->saveLayout(ini, section);
    ini.setSetting(section, QStringLiteral("Sort"), peSORT->currentText());
    SaveSettings(ini, ApplicationTitle);
}

// --- the query --------------------------------------------------------------------------

QStringList TAdBrowser::CheckedItems(const QListWidget *list) const
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

// Reads the controls as they stand, whether visible or not; only the type boxes are left out when
// hidden.
infoquery::SearchState TAdBrowser::SearchState() const
{
    infoquery::SearchState s;
    s.from = dInet1->date();
    s.to = dInet2->date();
    s.view = peMetka->currentText();
    s.sort = peSORT->currentText();
    s.currency = valuta->currentText();
    s.priceFrom = cena1->value();
    s.priceTo = cena2->value();
    s.floorFrom = e1->value();
    s.floorTo = e2->value();
    s.notEdgeFloors = nket->isChecked();
    s.sale = rbPr->isChecked();
    s.rent = rbAr->isChecked();
    s.other = rbProchee->isChecked();
    s.notNewBuilding = nn->isChecked();
    // The order gives the index its meaning: entry 0 is the box k0 and entry 4 the box k4.
    const QCheckBox *rooms[5] = {k0, k1, k2, k3, k4};
    for (int i = 0; i < 5; ++i)
        s.rooms[i] = rooms[i]->isChecked();
    s.districts = CheckedItems(rayon);
    s.keywords = {w1->text(), w2->text(), w3->text(), w4->text()};
    s.keywordsAny = rb2->isChecked();
    // There are three states, not two: with neither button chosen the keywords are passed on but
    // marked as switched off.
    s.keywordsOff = !rb1->isChecked() && !rb2->isChecked();
    for (const infoquery::TypeBox &t : infoquery::kTypeBoxes) {
        // Looked up by name, so a box that a window does not have is simply null and is skipped.
        const auto *b = findChild<QCheckBox *>(QString::fromLatin1(t.box));
        // isHidden is true only for a box that was itself hidden. A ticked box on the tab not in
        // front still counts, which isVisible would deny.
        if (b && b->isChecked() && !b->isHidden())
            s.types << QString::fromUtf8(t.code);
    }
    s.inTown = rbGorod->isChecked();
    s.outOfTown = rbSelo->isChecked();
    s.phone = findtel->text();
    return s;
}

// The one way from the controls to a new statement. While m_quiet is set it does nothing, so the
// program can change several controls and call it once at the end.
void TAdBrowser::peMetkaChange()
{
    if (m_quiet)
        return;
    // The controls as they stand: what the search's rest waited for is taken.
    SearchRest->cancel();
    // The waiting steps are part of the statement built now. If their flags stayed, the next rest
    // would run the same query again.
    m_stepReruns = m_typedPhone = false;
    m_earlyDates = 0;
    const infoquery::Statement st = infoquery::Build(*m_profile.query, SearchState());
    // The new statement brings its own order, so the next click on any header starts with
    // ascending again.
    m_headerSortField.clear();
    // A rebuilt statement is never under the switch: it shows off (the
    // statement saved when it went on is not restored).
    if (RxSwitch1 && RxSwitch1->isChecked()) {
        const QSignalBlocker block(RxSwitch1);
        RxSwitch1->setChecked(false);
    }
    Grid->clearSortMarks();
    Grid->setSortMarks(st.upColumns, st.downColumns);
    OpenStatement(st.sql, st.countSql, st.values);
    Grid->setCurrentRow(0);
}

// Makes a statement the one on show. All three parts are remembered before the read, so after a
// failure a later refresh can try the same statement again.
void TAdBrowser::OpenStatement(const QString &sql, const QString &countSql, const QVariantList &values)
{
    m_sql = sql;
    m_countSql = countSql;
    m_values = values;
    try {
        // Set before the read, so that the figure belongs to the same search as the rows.
        qInet->setCountStatement(countSql);
        qInet->open(dm1->inData, sql, values);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // Runs after a failed read as well, so that the caption does not go on showing the count of
    // the list before.
    qInetAfterOpen();
}

void TAdBrowser::qInetAfterOpen()
{
    // The list reads its rows block by block; the count comes from the
    // count statement (or from the rows, when they all fit in one block);
    // a list not read shows no figure.
    if (m_profile.countCaption) {
        // A negative count means that no figure is known, and a placeholder stands in its stead;
        // otherwise the caption ends in the number, as in [125].
        const int count = qInet->totalRowCount();
        Grid->setBandCaption(0, QString::fromUtf8(m_profile.countCaption)
                                    + QStringLiteral("[%1]").arg(count < 0 ? kNoFigure : QString::number(count)));
    }
}

int TAdBrowser::RowCount() const
{
    return qInet->totalRowCount();
}

qint64 TAdBrowser::CurrentId() const
{
    // Without a current row the value converts to 0, which the callers take as no advertisement.
    return Grid->currentValue(QStringLiteral("ID")).toLongLong();
}

QVariant TAdBrowser::Current(const char *field) const
{
    return Grid->currentValue(QString::fromLatin1(field));
}

void TAdBrowser::ReopenInet()
{
    // If a waiting search step has just run its query, the list is fresh already and a second read
    // is spared. If nothing waited, or the step needed no query, the statement on show is read
    // again; before the first query there is none.
    if (SettleSearch() || m_sql.isEmpty())
        return;
    // The read is handed over as a function, so the grid can note its position before it and
    // return to it afterwards.
    Grid->reopenKeepPosition([this] {
        try {
            qInet->open(dm1->inData, m_sql, m_values);
        } catch (const DbError &e) {
            ShowError(e);
        }
        qInetAfterOpen();
    });
}

// --- the same-phone switch ------------------------------------------------------------------

void TAdBrowser::RxSwitch1On()
{
    // The number comes from the detail strip, so it is that of the row shown there.
    const QString tel = dt1->text().trimmed();
    // Without a first number the switch would list every ad with an empty
    // number: it stays off.
    if (tel.isEmpty() || m_sql.isEmpty()) {
        if (RxSwitch1) {
            const QSignalBlocker block(RxSwitch1);
            RxSwitch1->setChecked(false);
        }
        if (HasCurrentAd())
            seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("В объявлении нет телефона."));
        return;
    }
    // The statement, its values, its count and the current advertisement are put aside before the
    // change, because OpenStatement below overwrites the remembered statement. RxSwitch1Off needs
    // all four to bring the list back.
    PhoneSwitchQueryId = int(CurrentId());
    PhoneSwitchQueryText = m_sql;
    m_switchValues = m_values;
    m_switchCount = m_countSql;
    infoquery::Statement st;
    st.sql = m_sql;
    st.countSql = m_countSql;
    st.values = m_values;
    // The condition on the number is worked into the statement and its count together, so the
    // figure in the caption fits the shorter list.
    st = infoquery::SamePhone(st, tel);
    if (RxSwitch1) {
        const QSignalBlocker block(RxSwitch1);
        RxSwitch1->setChecked(true);
    }
    Grid->clearSortMarks();
    OpenStatement(st.sql, st.countSql, st.values);
    Grid->setCurrentRow(0);
}

void TAdBrowser::RxSwitch1Off()
{
    if (RxSwitch1) {
        const QSignalBlocker block(RxSwitch1);
        RxSwitch1->setChecked(false);
    }
    // With no statement put aside there is nothing to go back to, and only the switch itself has
    // been cleared.
    if (PhoneSwitchQueryText.isEmpty())
        return;
    OpenStatement(PhoneSwitchQueryText, m_switchCount, m_switchValues);
    // Goes back to the advertisement from which the switch was turned on, or to the first row when
    // it is no longer in the list.
    if (PhoneSwitchQueryId <= 0 || !Grid->locate(QStringLiteral("ID"), PhoneSwitchQueryId))
        Grid->setCurrentRow(0);
    // Emptied so that a second call does not bring the old statement back over a newer one.
    PhoneSwitchQueryText.clear();
    PhoneSwitchQueryId = 0;
}

// --- sorting by a header ---------------------------------------------------------------------

void TAdBrowser::SortByColumn(const QString &field)
{
    // Only the table's own columns: the names are the grid's, fixed in code,
    // and checked against the columns the query returned.
    static const QStringList calculated = {QStringLiteral("op"), QStringLiteral("OP_REP"), QStringLiteral("EE")};
    // Calculated columns do not exist in the table and cannot be ordered by. A field the query did
    // not return, or the column kol, also leaves the list as it is.
    if (m_sql.isEmpty() || field.isEmpty() || calculated.contains(field) || qInet->fieldIndex(field) < 0
        || field.compare(QLatin1String("kol"), Qt::CaseInsensitive) == 0)
        return;
    // The field name becomes part of the statement's text and cannot be passed as a value. Only
    // ASCII letters, digits and underscores are let through; anything else ends the method.
    for (QChar c : field)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return;
    // The first click on a column sorts upwards and each further click on the same one turns the
    // order round. Another column starts upwards again.
    m_headerSortDesc = m_headerSortField == field ? !m_headerSortDesc : false;
    m_headerSortField = field;
    // Everything from ORDER BY on is cut off and replaced, so repeated clicks do not pile up
    // several orders. A statement without one just gets it added.
    const qsizetype order = m_sql.indexOf(QStringLiteral("ORDER BY"));
    const QString body = (order < 0 ? m_sql : m_sql.left(order)).trimmed();
    const QString sql = body + QStringLiteral("\n ORDER BY ") + QString::fromLatin1(m_profile.query->table)
        + QLatin1Char('.') + field.toUpper() + (m_headerSortDesc ? QStringLiteral(" DESC") : QString());
    // Taken before the list is read anew, so that the same advertisement can be found in its new
    // place.
    const qint64 id = CurrentId();
    Grid->clearSortMarks();
    if (m_headerSortDesc)
        Grid->setSortMarks({}, {field});
    else
        Grid->setSortMarks({field}, {});
    // Only the order has changed, so the count and the values go along as they are. The sorted
    // statement becomes the one on show and is what a refresh repeats.
    OpenStatement(sql, m_countSql, m_values);
    if (!Grid->locate(QStringLiteral("ID"), id))
        Grid->setCurrentRow(0);
}

// --- control handlers ----------------------------------------------------------------------

void TAdBrowser::ShowRoomsPanel()
{
    pKV->setVisible(cb1->isChecked());
}

void TAdBrowser::RadioButton3Click()
{
    // The call history belongs to the row before the search, so it is closed before the list
    // changes.
    ColourBoxes();
    qRing->close();
    // Without "Квартира" no rooms condition stays active behind the hidden panel.
    if (!cb1->isChecked())
        for (QCheckBox *k : {k0, k1, k2, k3, k4, nn})
            k->setChecked(false);
    peMetkaChange();
    ShowRoomsPanel();
    Grid->setCurrentRow(0);
}

void TAdBrowser::SpeedButton8Click()
{
    // Unlike ReopenInet, which repeats the statement on show, this builds one from the controls.
    // That sets the grid to its first row, so the advertisement is looked up again by its id.
    const qint64 id = CurrentId();
    // Painting is held back so that the agent does not see the grid jump to the first row and
    // return.
    Grid->setUpdatesEnabled(false);
    peMetkaChange();
    ShowRoomsPanel();
    if (!Grid->locate(QStringLiteral("ID"), id))
        Grid->setCurrentRow(0);
    Grid->setUpdatesEnabled(true);
}

// Set once the agent has shown or hidden the search panel.
static const char *const kPanelChosen = "panelChosen";

void TAdBrowser::N27Click()
{
    // From now on the agent's choice rules: FoldPanel leaves a panel with this mark alone.
    PanelSearch->setProperty(kPanelChosen, true);
    // isHidden asks about the panel itself, so the answer holds even while the whole window is out
    // of sight.
    PanelSearch->setVisible(PanelSearch->isHidden());
}

void TAdBrowser::SetAllDistricts(bool checked)
{
    // Each tick raises a change signal and would run a query of its own. Callers run one
    // afterwards, as N28Click does.
    m_quiet = true;
    for (int i = 0; i < rayon->count(); ++i)
        rayon->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_quiet = false;
}

void TAdBrowser::N28Click()
{
    SetAllDistricts(false);
    rayonClickCheck();
}

// The phone box searches once it is empty or holds 7 characters or more.
static bool PhoneSearchable(const QLineEdit *findtel)
{
    // Six digits are too few to search for, seven are enough; the empty box must pass as well, or
    // removing a number would not bring the full list back.
    const qsizetype n = findtel->text().size();
    return n == 0 || n >= 7;
}

// The first of January 2012 itself still counts as early. Windows without the date rule accept any
// date at once.
bool TAdBrowser::EarlyDate(const QDate &date) const
{
    // While a date is being typed digit by digit it passes through early
    // dates: those run no query.
    return m_profile.dateRule && (!date.isValid() || date <= QDate(2012, 1, 1));
}

void TAdBrowser::DateChanged(const QDate &date)
{
    // This is the way of dates set by the program; dates typed or stepped by the agent go through
    // SearchStep instead.
    if (EarlyDate(date))
        return;
    peMetkaChange();
}

// --- the search's rest ---------------------------------------------------------------------

void TAdBrowser::SearchStep(bool reruns, int restMs)
{
    // A request for a re-run is kept until the rest: a later step that asks for none, such as a
    // half-typed phone, does not take it back.
    if (reruns)
        m_stepReruns = true;
    SearchRest->setRestMs(restMs);
    // Every step starts the wait anew, so a quick series of steps ends in one query.
    SearchRest->poke();
}

// Tells whether a query was run. A timer's rest ignores the answer; SettleSearch passes it on.
bool TAdBrowser::SearchRested()
{
    // The flags are taken and cleared before any test, so nothing from this rest is left over for
    // the next one.
    const bool reruns = std::exchange(m_stepReruns, false);
    const bool phone = std::exchange(m_typedPhone, false);
    // A date left early is still being typed: the list waits for the whole
    // date (what else was changed goes with it).
    if (std::exchange(m_earlyDates, 0) != 0 || m_quiet)
        return false;
    // When only the phone was typed and it has one to six characters, the list stays as it is.
    if (!reruns && !(phone && PhoneSearchable(findtel)))
        return false;
    peMetkaChange();
    return true;
}

bool TAdBrowser::SettleSearch()
{
    if (!SearchRest->pending())
        return false;
    // The timer is stopped first, because its work is done here and now and must not be done again
    // when the time is up.
    SearchRest->cancel();
    return SearchRested();
}

void TAdBrowser::WatchDate(QDateEdit *edit, int bit)
{
    connect(edit, &QDateEdit::dateChanged, this, [this, edit, bit](const QDate &date) {
        // Changes by the program act at once; changes by the agent wait for the rest.
        if (!steps::ByAgent(edit)) {
            DateChanged(date);
            return;
        }
        const bool early = EarlyDate(date);
        // Each box sets or clears its own bit. With both dates half typed the value is 3; once the
        // first is complete it is 2, and the search still waits for the second.
        m_earlyDates = early ? m_earlyDates | bit : m_earlyDates & ~bit;
        SearchStep(!early, -1);
    });
}

void TAdBrowser::WatchPicker(QComboBox *box)
{
    connect(box, &QComboBox::currentIndexChanged, this, [this, box] {
        // The same division as for the dates: the agent may be stepping through the entries, while
        // the program has already chosen the final one.
        if (steps::ByAgent(box))
            SearchStep(true, -1);
        else
            peMetkaChange();
    });
}

void TAdBrowser::WatchSpin(QSpinBox *box, const std::function<void()> &changed)
{
    // The function is captured by value; the parameter is a reference that no longer exists when
    // the box changes later.
    connect(box, &QSpinBox::valueChanged, this, [this, box, changed] {
        if (!steps::ByAgent(box)) {
            changed();
            return;
        }
        if (box->value() < 0) {
            box->setValue(0);   // the agent's change too: it comes back here with 0
            return;
        }
        SearchStep(true, -1);
    });
}

void TAdBrowser::rayonClickCheck() { peMetkaChange(); }
void TAdBrowser::w1Change() { peMetkaChange(); }
void TAdBrowser::nketClick() { peMetkaChange(); }

void TAdBrowser::findtelChange()
{
    if (PhoneSearchable(findtel))
        w1Change();
}

// The search panel folds away while the window is too short to show about
// fifteen rows of the list beside it, and comes back once there is room,
// until the agent shows or hides it (N27) and so decides.
static constexpr int kRowsKept = 15;

static void FoldPanel(TAdBrowser *b)
{
    QWidget *panel = b->PanelSearch;
    // The panel sits inside a scroll area, so the scroll area is two parents up: the first is its
    // viewport. Without it there is nothing to measure or fold.
    QWidget *area = panel->parentWidget() ? panel->parentWidget()->parentWidget() : nullptr;   // viewport, scroll area
    // (A window of the frame; one standing alone keeps what it was given.)
    if (!area || panel->property(kPanelChosen).toBool() || !b->isVisible()
        || !qobject_cast<QMdiSubWindow *>(b->parentWidget()))
        return;
    // At least 1, because the height is divided by it below.
    const int row = qMax(1, b->Grid->defaultRowHeight());
    const int grid = b->Grid->view()->viewport()->height();
    const bool shown = !area->isHidden();
    // The question is always how many rows fit with the panel open. While it is folded, its height
    // is subtracted: a grid of 600 pixels, a panel of 200, a spacing of 2 and rows of 34 leave
    // 398, or 11 rows, so it stays folded. Judging by the bare 600 would open and fold it in
    // turns.
    const int gridWithPanel = shown ? grid : grid - area->sizeHint().height() - b->layout()->spacing();
    const bool fold = gridWithPanel / row < kRowsKept;
    // Acts only on a difference: a shown panel that should fold, or a folded one that has room
    // again.
    if (fold == shown)
        panel->setVisible(!fold);
}

bool TAdBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // Put off to the next turn of the event loop, when the layout has given the grid its new
        // height. With the window as context, the call is dropped if the window goes first.
        QTimer::singleShot(0, this, [this] { FoldPanel(this); });
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

static void spinChange(QSpinBox *box, const std::function<void()> &run)
{
    if (box->value() < 0) {
        box->setValue(0);   // runs the handler again with 0
        return;
    }
    // Reached only with 0 or more. A negative value returns above, and the query then comes from
    // the change to 0, so it runs once.
    run();
}

void TAdBrowser::cena1Change() { spinChange(cena1, [this] { peMetkaChange(); }); }
void TAdBrowser::cena2Change() { spinChange(cena2, [this] { peMetkaChange(); }); }
void TAdBrowser::e1Change() { spinChange(e1, [this] { peMetkaChange(); }); }
void TAdBrowser::e2Change() { spinChange(e2, [this] { peMetkaChange(); }); }

// --- row change and history --------------------------------------------------------------------

void TAdBrowser::RowChanged()
{
    // Both halves at once, without waiting for the row to rest; the details must be emptied before
    // the new ones are read.
    ShowRow();
    ReadRow();
}

void TAdBrowser::ShowRow()
{
    // What was read for the row before is another row's now.
    qRing->close();
    {
        // Clearing the box raises its change signal. Without this mark the handler would take the
        // clearing for the agent's writing and tie the box to the current advertisement.
        const QScopedValueRollback filling(m_fillingKomm, true);
        komm->clear();
    }
    // 0 means that the box holds no advertisement's comment yet; saving does nothing in this
    // state.
    m_kommId = 0;
    komm->document()->setModified(false);   // nothing to save
    sbSAVE_KOMM->setEnabled(false);
    DBMemo2->setPlainText(Current("MSG").toString());
    dt1->setText(Current("TEL1").toString());
    dt2->setText(Current("TEL2").toString());
    dt3->setText(Current("TEL3").toString());
    dt4->setText(Current("TEL4").toString());
    // Last, so that a window's own additions find the strip already showing the new row.
    AfterRowChange();
}

void TAdBrowser::ReadRow()
{
    const qint64 id = CurrentId();
    if (id <= 0)
        return;
    // Remembered before the read, because showing an error lets other events run and the current
    // row may change meanwhile.
    const quint64 row = Grid->rowSerial();
    // The stored comment, also when the row was read before the last save;
    // unless the agent has begun writing the ad's comment meanwhile.
    if (m_kommId != id) {
        QString stored;
        try {
            // Asked from the table and not taken from the list, whose rows may be older than the
            // last save.
            m_stored->open(dm1->inData,
                           QStringLiteral("select komm from ") + QString::fromLatin1(m_profile.query->table)
                               + QStringLiteral(" where id=?"),
                           {id});
            stored = m_stored->value(0, 0).toString();
            m_stored->close();
        } catch (const DbError &e) {
            ShowError(e);
        }
        // (Another row since, or the agent's own text: the read is dropped.)
        if (Grid->rowSerial() != row)
            return;
        // A positive id here means that the agent began to write during the read; that text is
        // kept and the stored one dropped.
        if (m_kommId <= 0) {
            {
                const QScopedValueRollback filling(m_fillingKomm, true);
                komm->setPlainText(stored);
            }
            m_kommId = id;
            komm->document()->setModified(false);   // as stored: nothing to save
            sbSAVE_KOMM->setEnabled(false);
        }
    }
    // Also reached when the box already held this advertisement's comment, so the history is read
    // in either case.
    RefreshHistory();
}

void TAdBrowser::RefreshHistory()
{
    qRing->close();
    if (CurrentId() <= 0 || !m_profile.historyPane)
        return;
    const quint64 row = Grid->rowSerial();
    // The first line supplies a condition of its own, so that each number can be added in the same
    // way with or. An advertisement with two numbers adds two lines and eight values.
    QStringList lines{QStringLiteral("select * from ring where id=1")};
    QVariantList values;
    for (QLineEdit *d : {dt1, dt2, dt3, dt4}) {
        const QString p = d->text();
        if (p.isEmpty())
            continue;
        lines << QStringLiteral("or (TEL1=? or TEL2=? or TEL3=? or TEL4=?)");
        values << p << p << p << p;
    }
    // Without a number there is nobody to look up, and the pane stays empty.
    if (values.isEmpty())
        return;
    try {
        qRing->open(dm1->inData, lines.join(QLatin1Char('\n')), values);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // While a failure is said, other events run (a re-read of the list may
    // move the row): another row's pane stays empty.
    if (Grid->rowSerial() != row)
        qRing->close();
    else if (qRing->rowCount() > 0)
        dxDBGridRing->setCurrentRow(0);
}

// --- marks, comment, delete -------------------------------------------------------------------

void TAdBrowser::SetMark(int mark)
{
    // The id is taken at the start, so both updates and the re-read concern the advertisement that
    // was current when the mark was chosen.
    const qint64 id = CurrentId();
    if (!HasCurrentAd())
        return;   // no current advertisement: nothing to mark
    const QString table = QString::fromLatin1(m_profile.query->table);
    try {
        // Clearing the old bookmark and setting the new one share one transaction. If the second
        // update fails, the rollback brings the old bookmark back.
        dm1->IBTransaction.StartTransaction();
        QSqlQuery &q = dm1->qTemp;
        // The bookmark is on one advertisement at most: cleared everywhere first.
        if (mark == int(adtypes::AdMark::Bookmark))
            Exec(q, QStringLiteral("update %1 set isok=0 where isok=?").arg(table), {mark});
        Exec(q, QStringLiteral("update %1 set isok=? where id=?").arg(table), {mark, id});
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        // When something was already saved earlier in the same action, the message has to say that
        // it stands and that only the mark is missing.
        const QString saved = adwindows::SavedBefore();
        if (saved.isEmpty())
            ShowError(e);
        else
            SayNotMarkedAfterSave(saved, e);
        return;
    }
    // The list is read again instead of changing the row in place, since a new mark may take the
    // advertisement out of the current view.
    ReopenInet();
}

// A lost connection is noted each time, but a box is shown only for the first loss within an
// action, so that one break does not bring a row of messages.
void TAdBrowser::SayNotMarkedAfterSave(const QString &saved, const DbError &why)
{
    // What was saved stands; this write is what was not done. Said in its
    // own words (ShowError would take any failure after a save in the same
    // action for the list's), a lost connection once an action as always.
    if (dbnet::IsConnectionLost(why.fault())) {
        dbnet::NoteConnectionLost();
        if (!dbnet::FirstLostBoxOfAction())
            return;
    }
    seams::message(seams::BoxKind::Error, ApplicationTitle.isEmpty() ? AppTitle : ApplicationTitle,
                   saved + QStringLiteral(", но объявление не отмечено:\n") + why.text());
}

void TAdBrowser::sbSAVE_KOMMClick()
{
    // The comment goes onto the ad whose comment the box holds (read or
    // written for it; every move to another row empties the box, so it is
    // the current ad). A box that holds none yet (the row's comment still to
    // be read, nothing written) has nothing to save.
    const qint64 id = m_kommId;
    if (id <= 0)
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp1,
             QStringLiteral("update %1 set komm=? where id=?").arg(QString::fromLatin1(m_profile.query->table)),
             {komm->toPlainText(), id});
        // The shared query is released before the commit.
        dm1->qTemp1.finish();
        dm1->IBTransaction.CommitRetaining();
        // Clearing the mark also disables the save button, through the document's signal. After a
        // failure the mark stays, so the text can be saved again.
        komm->document()->setModified(false);
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
    }
}

void TAdBrowser::DeleteCurrentAd()
{
    // Fixed before the question is asked. Events run while the question is open, and the deletion
    // must hit the advertisement it was about.
    const qint64 id = CurrentId();
    if (!HasCurrentAd() || !AskSerious(QStringLiteral("Удалить объявление?")))
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp,
             QStringLiteral("delete from %1 where id=?").arg(QString::fromLatin1(m_profile.query->table)), {id});
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
    }
    // Read again after a failure too, so that the list shows what the table really holds.
    ReopenInet();
}

bool TAdBrowser::AskSerious(const QString &question)
{
    return seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"), question,
                          QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// --- windows opened from a row --------------------------------------------------------------------

bool TAdBrowser::HasCompanion()
{
    // Without a main window the answer is no. The alias text is put into upper case, so its
    // spelling there does not matter.
    return MainForm && MainForm->mAliasBDE.Text().toUpper().contains(QStringLiteral("DU_ZAVO"));
}

void TAdBrowser::OpenPhoneCheck(bool withLink)
{
    // Reset before the dialog opens, so that a change left over from an earlier check does not
    // cause a re-read here.
    ProverkaTelChanged = false;
    auto *p = new TfProverkaTel(this);
    fProverkaTel = p;
    p->eTel->setText(Current("TEL1").toString());
    p->eTel2->setText(Current("TEL2").toString());
    p->eTel3->setText(Current("TEL3").toString());
    p->eTel4->setText(Current("TEL4").toString());
    if (withLink)
        p->eLNK->setText(Current("LINK").toString());
    seams::execDialog(p);
    delete p;
    if (withLink && ProverkaTelChanged)
        ReopenInet();
}

// A link with "?" (among its first 20 characters, or anywhere) and no "="
// comes from a source without pages of its own.
static bool LinkWithoutPage(const QString &link, bool anyQuestionMark)
{
    // For example source?15 counts as having no page, while source?id=15 does because of its
    // equals sign. Unless anyQuestionMark is set, a question mark from the 21st character on is
    // disregarded.
    const qsizetype q = link.indexOf(QLatin1Char('?'));
    return q >= 0 && (anyQuestionMark || q < 20) && !link.contains(QLatin1Char('='));
}

void TAdBrowser::OpenWebPage(bool anyQuestionMark)
{
    const QString link = Current("LINK").toString();
    // This test comes before the one for an empty link because its message quotes the link; an
    // empty link has no question mark and falls through to the next.
    if (LinkWithoutPage(link, anyQuestionMark)) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление без ссылки с сайта: ") + link);
        return;
    }
    if (link.trimmed().isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление без ссылки."));
        return;
    }
    const QString error = safeopen::OpenWebPage(link);
    if (!error.isEmpty())
        ShowError(error);
}

void TAdBrowser::OpenCallHistory()
{
    const qint64 id = CurrentId();
    // Windows that allow the history without a row pass straight on. In the others HasCurrentAd is
    // asked, and the method ends when it says no.
    if (id <= 0 && !m_profile.historyWithoutRow && !HasCurrentAd())
        return;
    auto *r = new TfRing(this);
    fRing = r;
    r->t1->setText(Current("TEL1").toString());
    r->t2->setText(Current("TEL2").toString());
    r->t3->setText(Current("TEL3").toString());
    r->t4->setText(Current("TEL4").toString());
    // With no current advertisement the field is left as the window made it, so that no call is
    // tied to the id 0.
    if (id > 0)
        r->idmsg->setText(QString::number(id));
    r->setWindowTitle(r->windowTitle() + QStringLiteral(" :: ") + Current("TEL1").toString());
    seams::execDialog(r);
    delete r;
}

void TAdBrowser::OpenSitePhotos(bool withId)
{
    if (!HasCurrentAd())
        return;
    const QString link = Current("LINK").toString();
    // The argument is turned round: with the id the question mark counts only near the start of
    // the link, without it anywhere.
    if (LinkWithoutPage(link, !withId)) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Объявление без ссылки и без фото с сайта: ") + link);
        return;
    }
    const qint64 id = CurrentId();
    if (id <= 0)
        return;
    auto *f = new TfFotoMsg(this);
    fFotoMsg = f;
    f->eURL->setText(link);
    f->tel1->setText(Current("TEL1").toString());
    f->tel2->setText(Current("TEL2").toString());
    f->tel3->setText(Current("TEL3").toString());
    f->tel4->setText(Current("TEL4").toString());
    if (withId)
        f->idMSGinet->setValue(int(id));
    seams::execDialog(f);
    delete f;
}

// Collects only folders that exist on this computer. An advertisement may have one for each number
// and, when asked for, one under its own id, such as ID_123.
QStringList TAdBrowser::SavedPhotoFolders(bool withId) const
{
    QStringList out;
    for (const char *f : {"TEL1", "TEL2", "TEL3", "TEL4"}) {
        const QString folder = safeopen::PhotoFolder(Current(f).toString().trimmed());
        // Two fields can hold the same number; the last test keeps its folder from being opened
        // twice.
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !out.contains(folder))
            out << folder;
    }
    const qint64 id = CurrentId();
    if (withId && id >= 1) {
        const QString folder = safeopen::PhotoFolder(QStringLiteral("ID_%1").arg(id));
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            out << folder;
    }
    return out;
}

void TAdBrowser::OpenSavedPhotos(bool withId)
{
    if (!HasCurrentAd())
        return;
    const QStringList folders = SavedPhotoFolders(withId);
    if (folders.isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("На этом компьютере нет сохраненных фото этого объявления."));
        return;
    }
    for (const QString &folder : folders)
        safeopen::OpenPhotoFolder(folder);
}

bool TAdBrowser::HasCurrentAd()
{
    return RowChosen(*qInet, CurrentId() > 0, kChooseAd);
}

void TAdBrowser::AddCurrentToIntermediaries(bool hidesIntermediaries)
{
    // Asked before any number is read, since without a row all four would be empty.
    if (!HasCurrentAd())
        return;
    QStringList added;
    try {
        // What comes back are the numbers that were new. An empty result is no failure: it means
        // that all of them were known already, and the message at the end says so.
        added = AddToIntermediaries({Current("TEL1").toString(), Current("TEL2").toString(),
                                     Current("TEL3").toString(), Current("TEL4").toString()});
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    if (hidesIntermediaries) {
        // The advertisement is about to drop out of the list. Moving to its neighbour first gives
        // the re-read a row that can still be found: the next one, or the one before when it was
        // the last. A single row has no neighbour and stays.
        const int row = Grid->currentRow();
        if (row + 1 < qInet->rowCount())
            Grid->setCurrentRow(row + 1);
        else if (row > 0)
            Grid->setCurrentRow(row - 1);
        ReopenInet();
    }
    seams::message(seams::BoxKind::Info, ApplicationTitle,
                   added.isEmpty() ? QStringLiteral("Эти телефоны уже есть в базе \"посредников\".")
                                   : QStringLiteral("Телефоны добавлены в \"посредники\": ") + added.join(QStringLiteral(", ")));
}

// Prints the whole result of the statement on show. The caller's function turns each row into the
// fields of the template, so every window decides its own wording.
void TAdBrowser::PrintList(const QString &title, const QString &heading,
                           const std::function<report::Fields(const SqlRowsModel &, int)> &rowText)
{
    // Ends without a preview when the list could not be read or is not open, so an empty report is
    // not mistaken for an empty result.
    if (!ListRead(*qInet) || !qInet->isOpen())
        return;
    std::unique_ptr<SqlRowsModel> all;
    try {
        all = qInet->readAll();   // every row of the statement, not only those shown so far
    } catch (const DbError &e) {
        // A failure part of the way prints nothing, rather than a list that ends early without
        // saying so.
        ShowError(e);
        return;
    }
    QList<report::Fields> rows;
    rows.reserve(all->rowCount());
    // The function is given the complete copy, not the grid's model, so its row numbers are those
    // of the copy.
    for (int r = 0; r < all->rowCount(); ++r)
        rows << rowText(*all, r);
    report::Report rep;
    rep.title = title;
    rep.pageHeader = title;
    // The heading is filled in once for the page, the rows one after another in the order of the
    // list.
    rep.html = report::Fill(report::LoadTemplate(QStringLiteral("inet_report.html")),
                            {{QStringLiteral("HEAD_MSG"), heading}}, rows);
    report::Preview(rep, this);
}
