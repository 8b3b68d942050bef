#include "listings/infoanaliz.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "clients/basketadd.h"
#include "companion/fotomsg.h"
#include "listings/adbrowsers.h"
#include "listings/adtypes.h"
#include "listings/adcardrules.h"
#include "listings/adwindows.h"
#include "listings/markicons.h"
#include "objects/googlemap.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/colors.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/flowlayout.h"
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
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSettings>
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

TfInfoAnaliz *fInfoAnaliz = nullptr;
QString PreviousQueryText;
QVariantList PreviousQueryValues;
QString PreviousCountText;
int PreviousQueryId = 0;

namespace {

const QString kFormName = QStringLiteral("fInfoAnaliz");
const QString kGridSection = QStringLiteral("MsgGrid");
const QString kBandCaption =
    QStringLiteral("Объявления (серым цветом выделены объявления, с телефонов которых уже были объявления)");

// The towns of the home region whose agencies count in roubles.
const QStringList kRoubleTowns = {
    QStringLiteral("Симферополь"), QStringLiteral("Севастополь"), QStringLiteral("Ялта"),
    QStringLiteral("Евпатория"),   QStringLiteral("Феодосия"),    QStringLiteral("Керчь"),
    QStringLiteral("Алушта"),
};

// Lines of a list file (Windows-1251); blank lines are left out.
QStringList readList(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : svc::SplitLines(cp1251::decode(f.readAll())))
        if (!line.trimmed().isEmpty())
            out << line;
    return out;
}

bool writeList(const QString &file, const QStringList &lines)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString text;
    for (const QString &l : lines)
        text += l + QStringLiteral("\r\n");
    return f.write(cp1251::encode(text)) >= 0;
}

QCheckBox *box(const QString &name, const QString &caption, QWidget *parent, const QString &hint = {})
{
    auto *b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

QToolButton *tool(const QString &name, const QString &caption, QWidget *parent, const QString &hint = {})
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint.isEmpty() ? caption : hint);
    b->setAutoRaise(true);
    return b;
}

QSpinBox *spin(const QString &name, int min, int max, int step, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setSingleStep(step);
    return s;
}

QString trimmedText(const QVariant &v)
{
    return v.toString().trimmed();
}

} // namespace

// --- free helpers ------------------------------------------------------------------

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
    return kRoubleTowns.contains(userCity.trimmed()) || serverUrl.contains(QStringLiteral(".ru"));
}

QStringList InetCalcFieldNames()
{
    return {QStringLiteral("op"),     QStringLiteral("OP_REP"),   QStringLiteral("povtor"),
            QStringLiteral("isfoto"), QStringLiteral("Sall"),     QStringLiteral("UlicaDom"),
            QStringLiteral("EE"),     QStringLiteral("Tel1STR")};
}

QVariant InetCalcField(const SqlRowsModel &m, int row, const QString &name)
{
    auto v = [&](const char *f) { return m.value(row, QString::fromLatin1(f)); };
    if (name == QLatin1String("Sall")) {
        const QString s = v("S").toString();
        if (s.isEmpty())
            return QString();
        const QString s2 = trimmedText(v("S2")), s3 = trimmedText(v("S3"));
        if (!s2.isEmpty() || !s3.isEmpty())
            return s.trimmed() + QLatin1Char('/') + s2 + QLatin1Char('/') + s3;
        return s;
    }
    if (name == QLatin1String("UlicaDom")) {
        const QString u = v("ULICA").toString();
        const QString d = trimmedText(v("DOM"));
        return d.isEmpty() ? u : u + QStringLiteral(", ") + d;
    }
    if (name == QLatin1String("EE")) {
        const QString a = v("E1").toString(), b = v("E2").toString();
        if (a == QLatin1String("0") && b == QLatin1String("0"))
            return QString();
        return a + QLatin1Char('/') + b;
    }
    if (name == QLatin1String("povtor"))
        return v("OLD").toInt() == 1 ? QStringLiteral("#") : QString();
    if (name == QLatin1String("op") || name == QLatin1String("OP_REP")) {
        const bool rep = name == QLatin1String("OP_REP");
        const QVariant ar = v("AR"), pr = v("PR");
        QString op;
        if (ar.toInt() == 1)
            op = rep ? QStringLiteral("СДАМ") : QStringLiteral("Ар");
        if (pr.toInt() == 1)
            op = rep ? QStringLiteral("ПРОДАМ") : QStringLiteral("Пр");
        if ((ar.isNull() || ar.toInt() == 0) && (pr.isNull() || pr.toInt() == 0))
            op = rep ? QStringLiteral("ОБМЕН") : QStringLiteral("-");
        return op;
    }
    if (name == QLatin1String("Tel1STR")) {
        const QString t = v("TEL1").toString();
        if (!t.isEmpty())
            return t;
        const QString link = v("LINK").toString();
        QString s;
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
    if (field == QLatin1String("ISOK")) {
        s.icon = markicons::MarkIcon(m.value(row, QStringLiteral("ISOK")).toInt());
        s.hideText = true;
    } else if (field == QLatin1String("kol")) {
        s.icon = markicons::PortfolioIcon(m.value(row, QStringLiteral("KOL")).toInt() >= 1);
        s.hideText = true;
    } else if (field == QLatin1String("isfoto")) {
        s.icon = markicons::PhotoIcon(m.value(row, QStringLiteral("isfoto")).toInt());
        s.hideText = true;
    }
    // Later rules win over earlier ones on the same cell.
    if (field == QLatin1String("MSG") && m.value(row, QStringLiteral("OLD")).toInt() == 1)
        s.background = ColorFromBgr(14540253);
    if (field == QLatin1String("DATEINP")) {
        const QDateTime when = m.value(row, QStringLiteral("DATEINP")).toDateTime();
        if (when.isValid()) {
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
        if (!m.value(row, QStringLiteral("DATE_RING")).isNull())
            s.background = ColorFromBgr(14102778);
    }
    if (field == QLatin1String("op")) {
        const QString op = InetCalcField(m, row, QStringLiteral("op")).toString();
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

TfInfoAnaliz::TfInfoAnaliz(QWidget *parent) : QWidget(parent)
{
    setObjectName(kFormName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Информация за период (ПРОДАЖА, АРЕНДА)"));
    fInfoAnaliz = this;
    BuildUi();
    BuildGrid();
    BuildDetail();
    BuildMenu();
    adbrowsers::setRefresher(adbrowsers::Feed::Private, [this] { ReopenInet(); });
    // Dialogs filled from this window call it back by its name.
    adwindows::setCallback(kFormName, QStringLiteral("N11Click"), [this] { N11Click(); });
    adwindows::setCallback(kFormName, QStringLiteral("N15Click"), [this] { N15Click(); });
    adwindows::setCallback(kFormName, QStringLiteral("N18Click"), [this] { N18Click(); });
    adwindows::setCallback(kFormName, QStringLiteral("RingChanged"), [this] { RefreshHistory(); });
    adwindows::setCallback(kFormName, QStringLiteral("ReopenInet"), [this] { ReopenInet(); });
}

TfInfoAnaliz::~TfInfoAnaliz()
{
    if (fInfoAnaliz == this) {
        fInfoAnaliz = nullptr;
        adbrowsers::setRefresher(adbrowsers::Feed::Private, {});
        adwindows::clearCallbacks(kFormName);
    }
}

void TfInfoAnaliz::BuildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    root->setSpacing(2);

    // The strip above the panel.
    PanelSearch1 = new QFrame(this);
    PanelSearch1->setObjectName(QStringLiteral("PanelSearch1"));
    // The strip wraps onto a second line rather than cut a caption.
    auto *strip = new FlowLayout(PanelSearch1);
    strip->setContentsMargins(2, 2, 2, 2);
    dInet1 = new QDateEdit(QDate::currentDate(), PanelSearch1);
    dInet1->setObjectName(QStringLiteral("dInet1"));
    dInet2 = new QDateEdit(QDate::currentDate(), PanelSearch1);
    dInet2->setObjectName(QStringLiteral("dInet2"));
    for (QDateEdit *d : {dInet1, dInet2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QString::fromLatin1(kShortDateFormat));
    }
    peMetka = new QComboBox(PanelSearch1);
    peMetka->setObjectName(QStringLiteral("peMetka"));
    for (const QString &v : infoquery::ViewCaptions())
        peMetka->addItem(markicons::MarkIcon(infoquery::ViewMark(v)), v);
    peSORT = new QComboBox(PanelSearch1);
    peSORT->setObjectName(QStringLiteral("peSORT"));
    peSORT->addItems(infoquery::SortCaptions());
    findtel = new QLineEdit(PanelSearch1);
    findtel->setObjectName(QStringLiteral("findtel"));
    findtel->setMaxLength(12);
    findtel->setFixedWidth(110);
    findtel->setToolTip(QStringLiteral("Поиск по телефону"));
    findtel->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+0-9]*")), findtel));
    findtel->installEventFilter(this);
    SpeedButton8 = tool(QStringLiteral("SpeedButton8"), QStringLiteral("Обновить"), PanelSearch1);
    sbPrintInfo = tool(QStringLiteral("sbPrintInfo"), QStringLiteral("Печать"), PanelSearch1, QStringLiteral("Распечатать"));
    sbExportInfo = tool(QStringLiteral("sbExportInfo"), QStringLiteral("Экспорт"), PanelSearch1);
    RxSpeedButton2 = tool(QStringLiteral("RxSpeedButton2"), QStringLiteral("Дополнительно"), PanelSearch1);
    RxSpeedButton2->setPopupMode(QToolButton::InstantPopup);

    // A caption stays on one line with its control.
    auto labelled = [this](const QString &caption, std::initializer_list<QWidget *> widgets) {
        return LabelledGroup(PanelSearch1, caption, widgets);
    };
    for (QComboBox *c : {peMetka, peSORT})
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *period = labelled(QStringLiteral("Период с"), {dInet1});
    static_cast<QHBoxLayout *>(period->layout())->addWidget(new QLabel(QStringLiteral("по"), period));
    period->layout()->addWidget(dInet2);
    strip->addWidget(period);
    strip->addWidget(labelled(QStringLiteral("Метка"), {peMetka}));
    strip->addWidget(labelled(QStringLiteral("Сортировка"), {peSORT}));
    strip->addWidget(labelled(QStringLiteral("Телефон"), {findtel}));
    strip->addWidget(SpeedButton8);
    strip->addWidget(sbPrintInfo);
    strip->addWidget(sbExportInfo);
    strip->addStretch();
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
    sbSavePhotoPC->hide();
    for (QToolButton *b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton5, SpeedButton4, sbGraph, sbSavePhotoPC})
        p3->addWidget(b);
    strip->addWidget(Panel3);
    strip->addWidget(RxSpeedButton2);
    root->addWidget(PanelSearch1);

    // The search panel.
    PanelSearch = new QFrame(this);
    PanelSearch->setObjectName(QStringLiteral("PanelSearch"));
    PanelSearch->setFrameShape(QFrame::StyledPanel);
    auto *panel = new QHBoxLayout(PanelSearch);
    panel->setContentsMargins(2, 2, 2, 2);

    auto *deal = new QGroupBox(QStringLiteral("Поиск"), PanelSearch);
    auto *dealLay = new QGridLayout(deal);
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
    cbFoto = box(QStringLiteral("cbFoto"), QStringLiteral("С фото"), deal, QStringLiteral("Объявления только с Фото"));
    cbRieltor = box(QStringLiteral("cbRieltor"), QStringLiteral("+ риелторы"), deal,
                    QStringLiteral("Объявления все (ваши посредники+собственники)"));
    cbBusines = box(QStringLiteral("cbBusines"), QStringLiteral("- бизнес"), deal, QStringLiteral("Объявления не бизнес"));
    valuta = new QComboBox(deal);
    valuta->setObjectName(QStringLiteral("valuta"));
    cena1 = spin(QStringLiteral("cena1"), -999999999, 999999999, 1000, deal);
    cena2 = spin(QStringLiteral("cena2"), -999999999, 999999999, 1000, deal);
    e1 = spin(QStringLiteral("e1"), 0, 32, 1, deal);
    e2 = spin(QStringLiteral("e2"), 0, 32, 1, deal);
    s1 = spin(QStringLiteral("s1"), 0, 500, 1, deal);
    s2 = spin(QStringLiteral("s2"), 0, 500, 1, deal);
    s1->hide();
    s2->hide();
    nket = box(QStringLiteral("nket"), QStringLiteral("не кр.эт."), deal, QStringLiteral("Не крайние этажи"));
    dealLay->addWidget(rbPr, 0, 0);
    dealLay->addWidget(rbAr, 1, 0);
    dealLay->addWidget(rbProchee, 2, 0);
    dealLay->addWidget(rbGorod, 0, 1);
    dealLay->addWidget(rbSelo, 1, 1);
    dealLay->addWidget(cbFoto, 2, 1);
    dealLay->addWidget(cbRieltor, 0, 2);
    dealLay->addWidget(cbBusines, 1, 2);
    dealLay->addWidget(valuta, 2, 2);
    dealLay->addWidget(new QLabel(QStringLiteral("Цена"), deal), 3, 0);
    dealLay->addWidget(cena1, 3, 1);
    dealLay->addWidget(cena2, 3, 2);
    dealLay->addWidget(new QLabel(QStringLiteral("Этаж"), deal), 4, 0);
    dealLay->addWidget(e1, 4, 1);
    dealLay->addWidget(e2, 4, 2);
    dealLay->addWidget(nket, 5, 0);
    dealLay->addWidget(s1, 5, 1);
    dealLay->addWidget(s2, 5, 2);
    panel->addWidget(deal);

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
    livingLay->addWidget(cb7, 3, 1);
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
    pKV->hide();
    livingLay->addWidget(pKV, 4, 0, 1, 2);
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
    for (int i = 0; i < bus.size(); ++i)
        busLay->addWidget(bus.at(i), i % 4, i / 4);
    pcTypes->addTab(business, QStringLiteral("Коммерч."));
    panel->addWidget(pcTypes);

    GroupBox8 = new QGroupBox(QStringLiteral("Район города"), PanelSearch);
    GroupBox8->setObjectName(QStringLiteral("GroupBox8"));
    auto *districtLay = new QVBoxLayout(GroupBox8);
    districtLay->setContentsMargins(2, 2, 2, 2);
    rayon = new QListWidget(GroupBox8);
    rayon->setObjectName(QStringLiteral("rayon"));
    rayon->setFixedWidth(m_rayonDesignWidth);
    rayon->setContextMenuPolicy(Qt::CustomContextMenu);
    districtLay->addWidget(rayon);
    pmRayoniSelect = new QMenu(rayon);
    pmRayoniSelect->setObjectName(QStringLiteral("pmRayoniSelect"));
    N46 = pmRayoniSelect->addAction(QStringLiteral("Очистить выбор"));
    N46->setObjectName(QStringLiteral("N46"));
    N47 = pmRayoniSelect->addAction(QStringLiteral("Выбрать все"));
    N47->setObjectName(QStringLiteral("N47"));
    panel->addWidget(GroupBox8);

    Panel2 = new QFrame(PanelSearch);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *kwLay = new QVBoxLayout(Panel2);
    kwLay->setContentsMargins(2, 2, 2, 2);
    kwLay->addWidget(new QLabel(QStringLiteral("Ключевые слова"), Panel2));
    w1 = new QLineEdit(Panel2);
    w2 = new QLineEdit(Panel2);
    w3 = new QLineEdit(Panel2);
    w4 = new QLineEdit(Panel2);
    int wi = 1;
    for (QLineEdit *w : {w1, w2, w3, w4}) {
        w->setObjectName(QStringLiteral("w%1").arg(wi++));
        w->setMaxLength(100);
        kwLay->addWidget(w);
    }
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
    kwLay->addStretch(1);
    panel->addWidget(Panel2);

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
    pnlSRC_WWW->hide();
    panel->addWidget(pnlSRC_WWW);

    qRing = new SqlRowsModel(this);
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
    panel->addWidget(dxDBGridRing, 1);
    root->addWidget(PanelSearch);

    // The extra menu.
    pmDop = new QMenu(this);
    pmDop->setObjectName(QStringLiteral("pmDop"));
    auto item = [this](QMenu *menu, const QString &name, const QString &caption, const QKeySequence &keys = {}) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(name);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);   // the shortcut works anywhere in the window
        }
        return a;
    };
    N27 = item(pmDop, QStringLiteral("N27"), QStringLiteral("Скрыть/Показать поиск"), QKeySequence(Qt::CTRL | Qt::Key_A));
    N28 = item(pmDop, QStringLiteral("N28"), QStringLiteral("Снять все метки с \"Район города\""),
               QKeySequence(Qt::CTRL | Qt::Key_Z));
    N41 = item(pmDop, QStringLiteral("N41"), QStringLiteral("Сохранить поисковый запрос как шаблон"));
    N42 = item(pmDop, QStringLiteral("N42"), QStringLiteral("Поиск по шалбону"));
    N45 = item(pmDop, QStringLiteral("N45"), QStringLiteral("Удалить все найденные объявления "));
    RxSpeedButton2->setMenu(pmDop);

    // Hidden.
    seKOLMSG = new QSpinBox(this);
    seKOLMSG->setObjectName(QStringLiteral("seKOLMSG"));
    seKOLMSG->setRange(0, std::numeric_limits<int>::max());
    seKOLMSG->hide();
    m1 = new QPlainTextEdit(this);
    m1->setObjectName(QStringLiteral("m1"));
    m1->hide();

    // Events.
    auto run = [this] { peMetkaChange(); };
    connect(dInet1, &QDateEdit::dateChanged, this, run);
    connect(dInet2, &QDateEdit::dateChanged, this, run);
    connect(peMetka, &QComboBox::currentIndexChanged, this, run);
    connect(peSORT, &QComboBox::currentIndexChanged, this, run);
    connect(valuta, &QComboBox::currentIndexChanged, this, run);
    connect(cena1, &QSpinBox::valueChanged, this, [this] { cena1Change(); });
    connect(cena2, &QSpinBox::valueChanged, this, [this] { cena2Change(); });
    connect(e1, &QSpinBox::valueChanged, this, [this] { e1Change(); });
    connect(e2, &QSpinBox::valueChanged, this, [this] { e2Change(); });
    connect(s1, &QSpinBox::valueChanged, this, [this] { s1Change(); });
    connect(s2, &QSpinBox::valueChanged, this, [this] { s2Change(); });
    connect(nket, &QCheckBox::clicked, this, [this] { nketClick(); });
    for (QCheckBox *b : {rbPr, rbAr, rbProchee, rbGorod, rbSelo, cb1, cb2, cb2_1, cb3, cb3_1, cb4, cb7, cb6_1, cb6_2,
                         cb6_3, cb6_4, cb6_5, cb6_6, cb8, cb5, cbFoto, cbRieltor, cbBusines})
        connect(b, &QCheckBox::clicked, this, [this] { RadioButton3Click(); });
    for (QCheckBox *b : {k0, k1, k2, k3, k4, nn})
        connect(b, &QCheckBox::clicked, this, [this] { w1Change(); });
    for (QRadioButton *b : {rb1, rb2})
        connect(b, &QRadioButton::clicked, this, [this] { w1Change(); });
    // Typed text re-runs the query once the typing pauses, not at every key.
    TypingTimer = new QTimer(this);
    TypingTimer->setSingleShot(true);
    TypingTimer->setInterval(kTypingPauseMs);
    connect(TypingTimer, &QTimer::timeout, this, [this] {
        const bool phone = m_typedPhone;
        m_typedPhone = false;
        if (phone)
            findtelChange();
        else
            w1Change();
    });
    for (QLineEdit *w : {w1, w2, w3, w4})
        connect(w, &QLineEdit::textEdited, this, [this] { TypingTimer->start(); });
    connect(findtel, &QLineEdit::textEdited, this, [this] {
        m_typedPhone = true;
        TypingTimer->start();
    });
    connect(rayon, &QListWidget::itemChanged, this, [this] {
        if (!m_quiet)
            rayonClickCheck();
    });
    connect(rayon, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmRayoniSelect->popup(rayon->viewport()->mapToGlobal(p)); });
    connect(cbWWW, &QListWidget::itemChanged, this, [this] {
        if (!m_quiet)
            cbWWWClickCheck();
    });
    connect(cbNoWWW, &QCheckBox::clicked, this, [this] { cbWWWClickCheck(); });
    connect(btn1, &QToolButton::clicked, this, [this] { btn1Click(); });
    connect(btn2, &QToolButton::clicked, this, [this] { btn2Click(); });
    connect(N46, &QAction::triggered, this, [this] { N46Click(); });
    connect(N47, &QAction::triggered, this, [this] { N47Click(); });
    connect(N27, &QAction::triggered, this, [this] { N27Click(); });
    connect(N28, &QAction::triggered, this, [this] { N28Click(); });
    connect(N41, &QAction::triggered, this, [this] { N41Click(); });
    connect(N42, &QAction::triggered, this, [this] { N42Click(); });
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { SpeedButton8Click(); });
    connect(sbPrintInfo, &QToolButton::clicked, this, [this] { sbPrintInfoClick(); });
    connect(sbExportInfo, &QToolButton::clicked, this, [this] { sbExportInfoClick(); });
}

void TfInfoAnaliz::BuildGrid()
{
    qInet = new SqlRowsModel(this);
    qInet->setObjectName(QStringLiteral("qInet"));
    qInet->setBlockRows(kGridBlockRows);
    const QStringList calcNames = InetCalcFieldNames();
    qInet->setCalcFields(calcNames, [calcNames](const SqlRowsModel &m, int row, int i) {
        return InetCalcField(m, row, calcNames.at(i));
    });

    dxDBGridInet = new DataGrid(this);
    dxDBGridInet->setObjectName(QStringLiteral("dxDBGridInet"));
    dxDBGridInet->setModel(qInet);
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
    c.band = 1;
    cols << c;
    dxDBGridInet->setColumns(cols);
    QFont gridFont = dxDBGridInet->view()->font();
    gridFont.setPointSize(8);
    dxDBGridInet->view()->setFont(gridFont);
    dxDBGridInet->setBands({kBandCaption, QStringLiteral("Телефон")});
    dxDBGridInet->setBandStyle(ColorFromBgr(12615680), Qt::yellow, true);
    dxDBGridInet->setDefaultRowHeight(42);
    dxDBGridInet->setFooterVisible(false);
    dxDBGridInet->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        InetCellStyle(*qInet, row, c.field, QDateTime::currentDateTime(), s);
    });
    layout()->addWidget(dxDBGridInet);
    static_cast<QVBoxLayout *>(layout())->setStretchFactor(dxDBGridInet, 1);
    connect(dxDBGridInet, &DataGrid::currentRowChanged, this, [this] { dxDBGridInetChangeNodeEx(); });
    connect(dxDBGridInet, &DataGrid::rowDoubleClicked, this, [this] { N24Click(); });

    dxDBGridRing->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        if (c.field != QLatin1String("DATEINP"))
            return;
        const QDateTime when = qRing->value(row, QStringLiteral("DATEINP")).toDateTime();
        const qint64 d = when.isValid() ? qAbs(when.daysTo(QDateTime::currentDateTime())) : 1000000;
        s.background = ColorFromBgr(d <= 1 ? 8454016 : d <= 3 ? 8421631 : 12632256);
    });
}

QString TfInfoAnaliz::GridIniFile() const
{
    return ProgramPath + QStringLiteral("IniFiles/") + kFormName + QStringLiteral(".ini");
}

// --- set-up and close ----------------------------------------------------------------

void TfInfoAnaliz::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfInfoAnaliz::FormShow()
{
    m_quiet = true;
    // 1. Size and period.
    QRect screen(0, 0, 1280, 1024);
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screen = sc->availableGeometry();
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    frame->setGeometry(0, 0, qMax(400, screen.width() - 60), qMax(300, screen.height() - 180));
    dInet1->setDate(QDate::currentDate());
    dInet2->setDate(QDate::currentDate());

    // 2. Grid layout.
    const QString ini = GridIniFile();
    bool layoutRestored = false;
    if (!QFileInfo::exists(ini)) {
        QDir().mkpath(QFileInfo(ini).absolutePath());
        QFile f(ini);
        if (f.open(QIODevice::WriteOnly))
            f.close();
    } else {
        layoutRestored = dxDBGridInet->loadLayout(ini, kGridSection);
        // The user's sort order of the last time.
        const QString sort = QSettings(ini, QSettings::IniFormat).value(kGridSection + QStringLiteral("/Sort")).toString();
        if (const int i = peSORT->findText(sort); i >= 0)
            peSORT->setCurrentIndex(i);
    }
    dxDBGridInet->setDefaultRowHeight(42);
    dxDBGridInet->setFooterVisible(false);

    // 3. Print and export may be switched off by the ini file.
    sbPrintInfo->setEnabled(PrintInfo != QLatin1String("No"));
    controls::refresh(Panel3);
    controls::refresh(PanelSearch1);
    if (ExportInfo == QLatin1String("No"))
        sbExportInfo->setEnabled(false);

    // 4. Sort marks.
    dxDBGridInet->clearSortMarks();

    // 5. The service is tested again.
    IsOnline = svc::ProbeOnline();

    // 6.-7. Districts and sites.
    LoadLists();
    if (rayon->count() == 0 && IsOnline)
        DownloadLists();

    // 9. Columns: the currency right behind the price. The widths are the
    // design's (BuildGrid), scaled to the font by the grid; a layout the
    // user saved is kept as it is.
    if (!layoutRestored)
        dxDBGridInet->moveColumnBehind(QStringLiteral("dxDBGridInetValuta"), QStringLiteral("dxDBGridInetCENA"));

    // 10. The period opens on the day of the newest advertisement.
    try {
        QSqlQuery &q = dm1->qTemp1;
        Exec(q, QStringLiteral("select max(dateinp) as MAXD from INET"));
        if (q.next() && !q.value(0).isNull()) {
            const QDate d = q.value(0).toDateTime().date();
            dInet1->setDate(d);
            dInet2->setDate(d);
        }
        q.finish();
    } catch (const DbError &e) {
        ShowError(e.text());
    }

    // 11.-12. District list layout; history date column.
    ApplyDistrictLayout();

    // 13. Currencies.
    valuta->clear();
    if (RoubleRegion(UserCity, ServerUrl))
        valuta->addItems({QString(), QStringLiteral("руб"), QStringLiteral("дол")});
    else
        valuta->addItems({QString(), QStringLiteral("грн"), QStringLiteral("дол")});

    m_quiet = false;
    // 14. The query. (It runs once, with the final period: a first run with
    // today's period would show nothing that this one does not replace.)
    peMetkaChange();
}

void TfInfoAnaliz::LoadLists()
{
    m_quiet = true;
    const QString rn = ProgramPath + QStringLiteral("rn.txt");
    const QString rnMy = ProgramPath + QStringLiteral("rn_my.txt");
    const QString www = ProgramPath + QStringLiteral("www.txt");
    QStringList districts;
    if (QFileInfo::exists(rn))
        districts = readList(rn);
    if (QFileInfo::exists(rnMy)) {
        const QStringList mine = readList(rnMy);
        if (!mine.isEmpty())
            districts = mine;
    }
    rayon->clear();
    for (const QString &d : districts) {
        auto *it = new QListWidgetItem(d, rayon);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
    cbWWW->clear();
    if (QFileInfo::exists(www)) {
        for (const QString &s : readList(www)) {
            auto *it = new QListWidgetItem(s, cbWWW);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    }
    pnlSRC_WWW->setVisible(ShowSourceSites == QLatin1String("1"));
    m_quiet = false;
}

void TfInfoAnaliz::DownloadLists()
{
    m_quiet = true;
    const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/utils/rn.php")));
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
        rayon->setVisible(true);
    } else {
        rayon->setVisible(false);
    }
    if (ShowSourceSites == QLatin1String("1")) {
        cbWWW->clear();
        const svc::Reply w = svc::Get(svc::Query(QStringLiteral("/inet_info/user_www.php")).v());
        if (w.ok) {
            for (const QString &s : w.lines()) {
                if (s.trimmed().isEmpty())
                    continue;
                auto *it = new QListWidgetItem(s, cbWWW);
                it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
                it->setCheckState(Qt::Unchecked);
            }
        } else {
            pnlSRC_WWW->setVisible(false);
        }
    }
    m_quiet = false;
}

void TfInfoAnaliz::ApplyDistrictLayout()
{
    int screenWidth = 1280;
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screenWidth = sc->geometry().width();
    m_districtLayout = LayoutForDistricts(int(rayon->count()), screenWidth);
    const int w = m_rayonDesignWidth * m_districtLayout.widthFactor;
    rayon->setFixedWidth(w);
    // The group grows with the list; the keyword panel beside it moves right.
    GroupBox8->setFixedWidth(m_rayonDesignWidth * (1 + m_districtLayout.groupGrowth) + 12);
    if (m_districtLayout.columns > 1) {
        rayon->setFlow(QListView::LeftToRight);
        rayon->setWrapping(true);
        rayon->setResizeMode(QListView::Adjust);
        rayon->setGridSize(QSize((w - 20) / m_districtLayout.columns, rayon->fontMetrics().height() + 6));
    } else {
        rayon->setFlow(QListView::TopToBottom);
        rayon->setWrapping(false);
        rayon->setGridSize(QSize());
    }
    rayon->setProperty("columns", m_districtLayout.columns);
}

void TfInfoAnaliz::closeEvent(QCloseEvent *e)
{
    FormClose();
    QWidget::closeEvent(e);
}

void TfInfoAnaliz::FormClose()
{
    const QString ini = GridIniFile();
    if (QFileInfo::exists(ini)) {
        dxDBGridInet->saveLayout(ini, kGridSection);
        QSettings(ini, QSettings::IniFormat).setValue(kGridSection + QStringLiteral("/Sort"), peSORT->currentText());
    }
    const QString rn = ProgramPath + QStringLiteral("rn.txt");
    if (!QFileInfo::exists(rn) && rayon->count() >= 3) {
        QStringList lines;
        for (int i = 0; i < rayon->count(); ++i)
            lines << rayon->item(i)->text();
        writeList(rn, lines);
    }
    const QString www = ProgramPath + QStringLiteral("www.txt");
    if (!QFileInfo::exists(www) && cbWWW->count() >= 3) {
        QStringList lines;
        for (int i = 0; i < cbWWW->count(); ++i)
            lines << cbWWW->item(i)->text();
        writeList(www, lines);
    }
    if (fInfoAnaliz == this) {
        fInfoAnaliz = nullptr;
        adbrowsers::setRefresher(adbrowsers::Feed::Private, {});
        adwindows::clearCallbacks(kFormName);
    }
}

// --- the query --------------------------------------------------------------------------

QStringList TfInfoAnaliz::CheckedItems(const QListWidget *list) const
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

infoquery::SearchState TfInfoAnaliz::SearchState() const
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
    s.notBusiness = cbBusines->isChecked();
    s.notNewBuilding = nn->isChecked();
    const QCheckBox *rooms[5] = {k0, k1, k2, k3, k4};
    for (int i = 0; i < 5; ++i)
        s.rooms[i] = rooms[i]->isChecked();
    s.districts = CheckedItems(rayon);
    s.keywords = {w1->text(), w2->text(), w3->text(), w4->text()};
    s.keywordsAny = rb2->isChecked();
    for (const infoquery::TypeBox &t : infoquery::kTypeBoxes) {
        const auto *b = findChild<QCheckBox *>(QString::fromLatin1(t.box));
        if (b && b->isChecked())
            s.types << QString::fromUtf8(t.code);
    }
    s.sites = CheckedItems(cbWWW);
    s.hideSites = cbNoWWW->isChecked();
    s.inTown = rbGorod->isChecked();
    s.outOfTown = rbSelo->isChecked();
    s.withPhoto = cbFoto->isChecked();
    s.withIntermediaries = cbRieltor->isChecked();
    s.phone = findtel->text();
    return s;
}

void TfInfoAnaliz::peMetkaChange()
{
    if (m_quiet)
        return;
    const infoquery::Statement st = infoquery::Build(SearchState());
    dxDBGridInet->clearSortMarks();
    dxDBGridInet->setSortMarks(st.upColumns, st.downColumns);
    OpenStatement(st.sql, st.countSql, st.values);
    dxDBGridInet->setCurrentRow(0);
}

void TfInfoAnaliz::OpenStatement(const QString &sql, const QString &countSql, const QVariantList &values)
{
    m_sql = sql;
    m_countSql = countSql;
    m_values = values;
    try {
        qInet->setCountStatement(countSql);
        qInet->open(dm1->inData, sql, values);
    } catch (const DbError &e) {
        ShowError(e.text());
        return;
    }
    qInetAfterOpen();
}

void TfInfoAnaliz::qInetAfterOpen()
{
    // The list reads its rows block by block; the count comes from the
    // count statement (or from the rows, when they all fit in one block).
    const int count = qInet->totalRowCount();
    dxDBGridInet->setBandCaption(0, QStringLiteral("Объявления: [%1]").arg(count));
    seKOLMSG->setValue(count);
}

int TfInfoAnaliz::RowCount() const
{
    return qInet->totalRowCount();
}

qint64 TfInfoAnaliz::CurrentId() const
{
    return dxDBGridInet->currentValue(QStringLiteral("ID")).toLongLong();
}

void TfInfoAnaliz::ReopenInet()
{
    if (m_sql.isEmpty())
        return;
    dxDBGridInet->reopenKeepPosition([this] {
        try {
            qInet->open(dm1->inData, m_sql, m_values);
        } catch (const DbError &e) {
            ShowError(e.text());
            return;
        }
        qInetAfterOpen();
    });
}

// --- control handlers ----------------------------------------------------------------------

void TfInfoAnaliz::ShowRoomsPanel()
{
    pKV->setVisible(cb1->isChecked());
}

void TfInfoAnaliz::RadioButton3Click()
{
    cbRieltor->setStyleSheet(cbRieltor->isChecked()
                                 ? QStringLiteral("QCheckBox { background: %1; }").arg(ColorFromBgr(255).name())
                                 : QString());
    cbBusines->setStyleSheet(cbBusines->isChecked()
                                 ? QStringLiteral("QCheckBox { background: %1; }").arg(ColorFromBgr(15000781).name())
                                 : QString());
    qRing->close();
    // Without "Квартира" no rooms condition stays active behind the hidden panel.
    if (!cb1->isChecked())
        for (QCheckBox *k : {k0, k1, k2, k3, k4, nn})
            k->setChecked(false);
    peMetkaChange();
    ShowRoomsPanel();
    dxDBGridInet->setCurrentRow(0);
}

void TfInfoAnaliz::SpeedButton8Click()
{
    const qint64 id = CurrentId();
    dxDBGridInet->setUpdatesEnabled(false);
    peMetkaChange();
    ShowRoomsPanel();
    if (!dxDBGridInet->locate(QStringLiteral("ID"), id))
        dxDBGridInet->setCurrentRow(0);
    dxDBGridInet->setUpdatesEnabled(true);
}

void TfInfoAnaliz::N27Click()
{
    PanelSearch->setVisible(!PanelSearch->isVisible());
}

void TfInfoAnaliz::SetAllDistricts(bool checked)
{
    m_quiet = true;
    for (int i = 0; i < rayon->count(); ++i)
        rayon->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_quiet = false;
}

void TfInfoAnaliz::SetAllSites(bool checked)
{
    m_quiet = true;
    for (int i = 0; i < cbWWW->count(); ++i)
        cbWWW->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_quiet = false;
}

void TfInfoAnaliz::N28Click()
{
    SetAllDistricts(false);
    rayonClickCheck();
}

void TfInfoAnaliz::N46Click()
{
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

void TfInfoAnaliz::cbWWWClickCheck()
{
    qRing->close();
    peMetkaChange();
    ShowRoomsPanel();
    dxDBGridInet->setCurrentRow(0);
}

void TfInfoAnaliz::rayonClickCheck()
{
    peMetkaChange();
}

void TfInfoAnaliz::w1Change()
{
    peMetkaChange();
}

void TfInfoAnaliz::nketClick()
{
    peMetkaChange();
}

void TfInfoAnaliz::findtelChange()
{
    const int n = int(findtel->text().size());
    if (n == 0 || n >= 7)
        w1Change();
}

bool TfInfoAnaliz::findtelKeyPress(QChar key)
{
    if (key == QLatin1Char('\b') || infoquery::IsPhoneChar(key))
        return true;
    seams::message(seams::BoxKind::Info, ApplicationTitle,
                   QStringLiteral("В телефоне доступны только символы +0123456789"));
    return false;
}

bool TfInfoAnaliz::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == findtel && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        const QString t = k->text();
        // Editing and moving keys carry no printable text.
        if (!t.isEmpty() && t.at(0).isPrint() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            if (!findtelKeyPress(t.at(0)))
                return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfInfoAnaliz::spinChange(QSpinBox *box)
{
    if (box->value() < 0) {
        box->setValue(0);   // runs the handler again with 0
        return;
    }
    peMetkaChange();
}

void TfInfoAnaliz::cena1Change() { spinChange(cena1); }
void TfInfoAnaliz::cena2Change() { spinChange(cena2); }
void TfInfoAnaliz::e1Change() { spinChange(e1); }
void TfInfoAnaliz::e2Change() { spinChange(e2); }
void TfInfoAnaliz::s1Change() { spinChange(s1); }
void TfInfoAnaliz::s2Change() { spinChange(s2); }

// --- district shortcut and return -----------------------------------------------------------

void TfInfoAnaliz::N30Click()
{
    PreviousQueryText = m_sql;
    PreviousQueryValues = m_values;
    PreviousCountText = m_countSql;
    PreviousQueryId = int(CurrentId());
    const QString district = dxDBGridInet->currentValue(QStringLiteral("RAYON")).toString();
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
    if (!found)
        w1->setText(district);
    m_quiet = false;
    w1Change();
}

void TfInfoAnaliz::N31Click()
{
    if (PreviousQueryText.isEmpty())
        return;
    for (QLineEdit *w : {w1, w2, w3, w4, findtel})
        w->clear();
    qInet->close();
    OpenStatement(PreviousQueryText, PreviousCountText, PreviousQueryValues);
    if (PreviousQueryId <= 0 || !dxDBGridInet->locate(QStringLiteral("ID"), PreviousQueryId))
        dxDBGridInet->setCurrentRow(0);
    PreviousQueryId = 0;
    PreviousQueryText.clear();
    PreviousQueryValues.clear();
    PreviousCountText.clear();
}

void TfInfoAnaliz::dxDBGridInetContextPopup()
{
    // The companion program's store only where that program is installed.
    const bool tavo = MainForm && MainForm->mAliasBDE.Text().toUpper().contains(QStringLiteral("DU_ZAVO"));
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
    N32->setVisible(!UserRegion.isEmpty() && !UserCity.isEmpty());
    nSavePhotoPC->setVisible(!SavedPhotoFolders().isEmpty());
    nGetPhotoInet->setVisible(Current("F").toString().trimmed() == QLatin1String("1"));
    // Items whose windows are not part of the program yet stay disabled.
    controls::refresh(pmInet);
}

// --- templates, export, print ------------------------------------------------------------------

void TfInfoAnaliz::N41Click()
{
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
    if (!qInet->isOpen())
        return;
    PrintReport();
}

void TfInfoAnaliz::PrintReport()
{
    std::unique_ptr<SqlRowsModel> all;
    try {
        all = qInet->readAll();   // every row of the statement, not only those shown so far
    } catch (const DbError &e) {
        ShowError(e.text());
        return;
    }
    QList<report::Fields> rows;
    rows.reserve(all->rowCount());
    for (int r = 0; r < all->rowCount(); ++r) {
        auto v = [&](const char *f) { return all->value(r, QString::fromLatin1(f)).toString(); };
        report::Fields row;
        row[QStringLiteral("FIRST")] = InetCalcField(*all, r, QStringLiteral("OP_REP")).toString()
            + QLatin1Char(' ') + v("RAYON") + QLatin1Char(' ') + v("PL") + QLatin1Char(' ') + v("KOMNAT")
            + QStringLiteral(", ") + v("CENA") + QLatin1Char(' ') + v("VALUTA");
        row[QStringLiteral("MSG")] = v("MSG");
        row[QStringLiteral("INFO")] =
            all->value(r, QStringLiteral("DATEINP")).toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
            + QStringLiteral(", ") + v("KOMM") + QStringLiteral(", ") + v("LINK").left(100);
        row[QStringLiteral("TEL1")] = v("TEL1");
        row[QStringLiteral("TEL2")] = v("TEL2");
        rows << row;
    }
    report::Report rep;
    rep.title = QStringLiteral("Новые предложения недвижимости ПРОДАЖА, АРЕНДА");
    rep.pageHeader = rep.title;
    rep.html = report::Fill(report::LoadTemplate(QStringLiteral("inet_report.html")), {}, rows);
    report::Preview(rep, this);
}

// --- detail strip and pop-up menu -----------------------------------------------------------

void TfInfoAnaliz::BuildDetail()
{
    Panel16 = new QFrame(this);
    Panel16->setObjectName(QStringLiteral("Panel16"));
    Panel16->setAutoFillBackground(true);
    Panel16->setStyleSheet(QStringLiteral("QFrame#Panel16 { background: white; }"));
    Panel16->setMaximumHeight(110);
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
    auto *phones = new QVBoxLayout;
    dt1 = new QLineEdit(Panel16);
    dt2 = new QLineEdit(Panel16);
    dt3 = new QLineEdit(Panel16);
    dt4 = new QLineEdit(Panel16);
    int i = 1;
    for (QLineEdit *d : {dt1, dt2, dt3, dt4}) {
        d->setObjectName(QStringLiteral("dt%1").arg(i++));
        d->setReadOnly(true);
        d->setFont(bold);
        d->setFixedWidth(120);
        phones->addWidget(d);
    }
    lay->addLayout(phones);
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
    // The comment takes 190 characters.
    connect(komm, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = komm->toPlainText();
        if (t.size() > 190) {
            const QSignalBlocker block(komm);
            komm->setPlainText(t.left(190));
            komm->moveCursor(QTextCursor::End);
            komm->document()->setModified(true);
        }
    });
    // The button saves what the agent changed; with nothing changed it waits.
    sbSAVE_KOMM->setEnabled(false);
    connect(komm->document(), &QTextDocument::modificationChanged, sbSAVE_KOMM, &QWidget::setEnabled);
    connect(sbSAVE_KOMM, &QPushButton::clicked, this, [this] { sbSAVE_KOMMClick(); });
}

void TfInfoAnaliz::BuildMenu()
{
    pmInet = new QMenu(this);
    pmInet->setObjectName(QStringLiteral("pmInet"));
    // Shortcuts work while the grid has the focus.
    auto item = [this](const QString &name, const QString &caption, const QKeySequence &keys = {},
                       int mark = -1) {
        QAction *a = pmInet->addAction(caption);
        a->setObjectName(name);
        if (mark > 0)
            a->setIcon(markicons::MarkIcon(mark));
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            dxDBGridInet->addAction(a);
        }
        return a;
    };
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
    N16 = item(QStringLiteral("N16"), QStringLiteral("Снять метку"));
    N30 = item(QStringLiteral("N30"), QStringLiteral("Установить фильтр по \"Району\""));
    N31 = item(QStringLiteral("N31"), QStringLiteral("Возврат к предыдущему запросу"));
    pmInet->addSeparator();
    N20 = item(QStringLiteral("N20"), QStringLiteral("Присвоить статус \"Посредник\""));
    pmInet->addSeparator();
    N18 = item(QStringLiteral("N18"), QStringLiteral("Удалить объявление"), QKeySequence(Qt::Key_Delete));
    N12 = item(QStringLiteral("N12"), QStringLiteral("Пожаловаться на объявление"));
    N1 = pmInet->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    pmTavo = new QMenu(QStringLiteral("Передать в Таво (источник Ольмарикон)"), pmInet);
    N2 = pmInet->addMenu(pmTavo);
    N2->setObjectName(QStringLiteral("N2"));
    auto tavo = [this](const QString &name, const QString &caption, const QKeySequence &keys = {}) {
        QAction *a = pmTavo->addAction(caption);
        a->setObjectName(name);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            dxDBGridInet->addAction(a);
        }
        return a;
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
    on(N45, &TfInfoAnaliz::N45Click);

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
    for (QAction *a : {N24, N22, N12, N25, N3, N4, N5, N29, N6, N7, N8, N9, N10, N39, N40})
        bindTo(a, (a->objectName() + QStringLiteral("Click")).toLatin1().constData());
    connect(dxDBGridInet, &DataGrid::contextMenuRequested, this, [this](const QPoint &pos) {
        dxDBGridInetContextPopup();
        pmInet->popup(pos);
    });
}

QVariant TfInfoAnaliz::Current(const char *field) const
{
    return dxDBGridInet->currentValue(QString::fromLatin1(field));
}

bool TfInfoAnaliz::AskSerious(const QString &question)
{
    return seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"), question,
                          QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

QStringList TfInfoAnaliz::SavedPhotoFolders() const
{
    QStringList out;
    for (const char *f : {"TEL1", "TEL2", "TEL3", "TEL4"}) {
        const QString folder = safeopen::PhotoFolder(Current(f).toString().trimmed());
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !out.contains(folder))
            out << folder;
    }
    const qint64 id = CurrentId();
    if (id >= 1) {
        const QString folder = safeopen::PhotoFolder(QStringLiteral("ID_%1").arg(id));
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            out << folder;
    }
    return out;
}

// --- row change and history --------------------------------------------------------------------

void TfInfoAnaliz::dxDBGridInetChangeNodeEx()
{
    qRing->close();
    komm->clear();
    DBMemo2->setPlainText(Current("MSG").toString());
    dt1->setText(Current("TEL1").toString());
    dt2->setText(Current("TEL2").toString());
    dt3->setText(Current("TEL3").toString());
    dt4->setText(Current("TEL4").toString());
    const qint64 id = CurrentId();
    if (id > 0) {
        // The stored comment, also when the row was read before the last save.
        try {
            QSqlQuery &q = dm1->qTemp1;
            Exec(q, QStringLiteral("select komm from inet where id=?"), {id});
            if (q.next())
                komm->setPlainText(q.value(0).toString());
            q.finish();
        } catch (const DbError &e) {
            ShowError(e.text());
        }
        RefreshHistory();
    }
    komm->document()->setModified(false);   // as stored: nothing to save
    sbSAVE_KOMM->setEnabled(false);
    // The saved-photographs button: for the numbers' folders.
    bool photos = false;
    for (const char *f : {"TEL1", "TEL2", "TEL3", "TEL4"}) {
        const QString folder = safeopen::PhotoFolder(Current(f).toString().trimmed());
        photos = photos || (!folder.isEmpty() && QFileInfo(folder).isDir());
    }
    sbSavePhotoPC->setVisible(photos);
}

void TfInfoAnaliz::RefreshHistory()
{
    qRing->close();
    if (CurrentId() <= 0)
        return;
    QStringList lines{QStringLiteral("select * from ring where id=1")};
    QVariantList values;
    for (QLineEdit *d : {dt1, dt2, dt3, dt4}) {
        const QString p = d->text();
        if (p.isEmpty())
            continue;
        lines << QStringLiteral("or (TEL1=? or TEL2=? or TEL3=? or TEL4=?)");
        values << p << p << p << p;
    }
    if (values.isEmpty())
        return;
    try {
        qRing->open(dm1->inData, lines.join(QLatin1Char('\n')), values);
        dxDBGridRing->setCurrentRow(0);
    } catch (const DbError &e) {
        ShowError(e.text());
    }
}

// --- marks, comment, deletions, intermediaries ----------------------------------------------------

void TfInfoAnaliz::SetMark(int mark)
{
    const qint64 id = CurrentId();
    if (id <= 0)
        return;   // no current advertisement: nothing to mark
    try {
        dm1->IBTransaction.StartTransaction();
        QSqlQuery &q = dm1->qTemp;
        // The bookmark is on one advertisement at most: cleared everywhere first.
        if (mark == int(adtypes::AdMark::Bookmark))
            Exec(q, QStringLiteral("update inet set isok=0 where isok=?"), {mark});
        Exec(q, QStringLiteral("update inet set isok=? where id=?"), {mark, id});
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e.text());
        return;
    }
    ReopenInet();
}

void TfInfoAnaliz::N15Click() { SetMark(1); }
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
void TfInfoAnaliz::N16Click() { SetMark(0); }

void TfInfoAnaliz::sbSAVE_KOMMClick()
{
    const qint64 id = CurrentId();
    if (id <= 0)
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp1, QStringLiteral("update inet set komm=? where id=?"), {komm->toPlainText(), id});
        dm1->qTemp1.finish();
        dm1->IBTransaction.CommitRetaining();
        komm->document()->setModified(false);
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e.text());
    }
}

void TfInfoAnaliz::N18Click()
{
    // The card deletes its own advertisement through the same unit.
    try {
        adcard::DeletePrivateAd(CurrentId(), [this](const QString &q) { return AskSerious(q); });
    } catch (const DbError &e) {
        ShowError(e.text());
    }
    ReopenInet();
}

void TfInfoAnaliz::N45Click()
{
    if (!QFileInfo::exists(LocalDatabaseFile()))
        return;
    if (!AskSerious(QStringLiteral("Удалить ВСЕ найденные объявления?")))
        return;
    dxDBGridInet->setUpdatesEnabled(false);
    QList<qint64> ids;
    try {
        const std::unique_ptr<SqlRowsModel> all = qInet->readAll();
        for (int r = 0; r < all->rowCount(); ++r)
            ids << all->value(r, QStringLiteral("ID")).toLongLong();
    } catch (const DbError &e) {
        dxDBGridInet->setUpdatesEnabled(true);
        ShowError(e.text());
        return;
    }
    try {
        dm1->IBTransaction.StartTransaction();
        QSqlQuery &q = dm1->qTemp;
        if (!q.prepare(QStringLiteral("DELETE FROM inet where id=?")))
            throw DbError(q.lastError().text());
        for (qint64 id : ids) {
            q.bindValue(0, id);
            Exec(q);
        }
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e.text());
    }
    ReopenInet();
    dxDBGridInet->setUpdatesEnabled(true);
}

void TfInfoAnaliz::N20Click()
{
    if (CurrentId() <= 0)
        return;
    const QString tel1 = Current("TEL1").toString();
    if (!AskSerious(tel1 + QStringLiteral(" добавить в посредниики?")))
        return;
    try {
        AddToIntermediaries({tel1, Current("TEL2").toString(), Current("TEL3").toString(), Current("TEL4").toString()});
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e.text());
        return;
    }
    RepositionAfterIntermediaries();
}

void TfInfoAnaliz::RepositionAfterIntermediaries()
{
    const int row = dxDBGridInet->currentRow();
    if (peMetka->currentText() == QStringLiteral("Новые объекты")) {
        if (row + 1 < qInet->rowCount())
            dxDBGridInet->setCurrentRow(row + 1);
        else if (row > 0)
            dxDBGridInet->setCurrentRow(row - 1);
        ReopenInet();
    } else if (!dxDBGridInet->atEnd()) {
        dxDBGridInet->setCurrentRow(row + 1);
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
    adwindows::open(QStringLiteral("TfInfoAnaliz.") + QString::fromLatin1(handler), this);
}

void TfInfoAnaliz::N19Click()
{
    ProverkaTelChanged = false;
    auto *p = new TfProverkaTel(this);
    fProverkaTel = p;
    p->eTel->setText(Current("TEL1").toString());
    p->eTel2->setText(Current("TEL2").toString());
    p->eTel3->setText(Current("TEL3").toString());
    p->eTel4->setText(Current("TEL4").toString());
    p->eLNK->setText(Current("LINK").toString());
    seams::execDialog(p);
    delete p;
    if (ProverkaTelChanged)
        ReopenInet();
}

// A link with "?" among its first 20 characters and no "=" comes from a
// source without pages of its own.
static bool LinkWithoutPage(const QString &link)
{
    const qsizetype q = link.indexOf(QLatin1Char('?'));
    return q >= 0 && q < 20 && !link.contains(QLatin1Char('='));
}

void TfInfoAnaliz::N13Click()
{
    const QString link = Current("LINK").toString();
    if (LinkWithoutPage(link)) {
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

void TfInfoAnaliz::N24Click()
{
    if (CurrentId() <= 0)
        return;
    // A double click on a row says so while the card is not built yet.
    if (!adwindows::hasOpener(QStringLiteral("TfInfoAnaliz.N24Click"))) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Карточка объявления: ") + controls::LaterHint().toLower() + QLatin1Char('.'));
        return;
    }
    OpenOther("N24Click");
}

void TfInfoAnaliz::N12Click()
{
    OpenOther("N12Click");
}

void TfInfoAnaliz::N34Click()
{
    const qint64 id = CurrentId();
    if (id <= 0)
        return;
    auto *r = new TfRing(this);
    fRing = r;
    r->t1->setText(Current("TEL1").toString());
    r->t2->setText(Current("TEL2").toString());
    r->t3->setText(Current("TEL3").toString());
    r->t4->setText(Current("TEL4").toString());
    r->idmsg->setText(QString::number(id));
    r->setWindowTitle(r->windowTitle() + QStringLiteral(" :: ") + Current("TEL1").toString());
    seams::execDialog(r);
    delete r;
}

void TfInfoAnaliz::N32Click()
{
    QString city = UserCity;
    const QString region = UserRegion;
    const QString district = Current("RAYON").toString();
    if (district.contains(QLatin1Char('~')))
        city = QString(district).remove(QLatin1Char('~'));
    QString address = region + QStringLiteral(", ") + city + QStringLiteral(", ") + Current("ULICA").toString();
    const QString house = Current("DOM").toString();
    if (!house.isEmpty())
        address += QStringLiteral(", ") + house;
    if (region.isEmpty() || city.isEmpty()) {
        ShowError(QStringLiteral("Недостаточно данных для построения карты"));
        return;
    }
    if (!fGoogleMap) {
        fGoogleMap = new TfGoogleMap;
        if (MainForm)
            MainForm->AddChild(fGoogleMap);
    }
    if (MainForm)
        MainForm->ShowChild(fGoogleMap);
    else
        fGoogleMap->show();
    fGoogleMap->MemoAddress->setPlainText(address);
}

void TfInfoAnaliz::nGetPhotoInetClick()
{
    const QString link = Current("LINK").toString();
    if (LinkWithoutPage(link)) {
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
    f->idMSGinet->setValue(int(id));
    seams::execDialog(f);
    delete f;
}

void TfInfoAnaliz::nSavePhotoPCClick()
{
    for (const QString &folder : SavedPhotoFolders())
        safeopen::OpenPhotoFolder(folder);
}

void TfInfoAnaliz::N44Click()
{
    const qint64 id = CurrentId();
    if (id <= 0)
        return;
    auto *b = new TfClient_Basket_Add1(this);
    fClient_Basket_Add1 = b;
    b->idOBJ->setValue(int(id));
    b->eSRC->setText(kFormName);
    b->mObj->setPlainText(Current("MSG").toString());
    seams::execDialog(b);
    delete b;
}

void TfInfoAnaliz::N22Click()
{
    if (CurrentId() <= 0)
        return;
    if (adwindows::open(QStringLiteral("TfInfoAnaliz.N22Click"), this))
        ReopenInet();   // the portfolio picture follows
}

void TfInfoAnaliz::N25Click() { OpenOther("N25Click"); }
void TfInfoAnaliz::sbGraphClick() { OpenOther("sbGraphClick"); }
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
