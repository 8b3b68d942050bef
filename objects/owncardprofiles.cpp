// The sale and rent cards: what each adds to the card engine.
#include "objects/cardparts.h"
#include "objects/owncards.h"
#include "objects/owntypes.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace cardparts;

// --- sale card ---------------------------------------------------------------------------

TfProdazhaAdd::TfProdazhaAdd(QWidget *parent) : TOwnObjectCard(true, parent)
{
    // The base constructor, called with true for a sale, has already built the common fields and
    // their grids. This body fills the cells those grids leave free, so a cell changed here has to
    // be checked against the addWidget calls of TOwnObjectCard.
    setObjectName(QStringLiteral("fProdazhaAdd"));
    // The base makes closeButton without an object name and connects it to reject. The card gives
    // it a second pointer and its own name.
    BitBtn5 = closeButton;
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));

    // Top line.
    P08 = box(QStringLiteral("P08"), this);
    // box finds the code among the sale features and enters the check box in m_features.
    // LoadObject and ComposeP00 work through that map, so a feature box needs no line in LoadExtra
    // or SaveExtra.
    P07 = box(QStringLiteral("P07"), this);
    // The base starts its top line at column 2, which leaves columns 0 and 1 for these two boxes.
    topGrid->addWidget(P08, 0, 0);
    topGrid->addWidget(P07, 0, 1);

    // Object.
    QWidget *g = gbObject;
    // On the sale card TEL is the room layout, kept in the TEL column. The telephones are Tel1 to
    // Tel3 of the base.
    TEL = pick(QStringLiteral("TEL"), owntypes::RoomLayouts(), 10, g);
    TEL->setToolTip(QStringLiteral("Расположение комнат"));
    P13 = box(QStringLiteral("P13"), g);
    auto *p01 = box(QStringLiteral("P01"), g);
    auto *p02 = box(QStringLiteral("P02"), g);
    S1 = area(QStringLiteral("S1"), g);
    S2 = area(QStringLiteral("S2"), g);
    S3 = area(QStringLiteral("S3"), g);
    // Made without items: ShowExtra fills the list with stored values after FormShow has read the
    // table.
    MATERIAL_DOMA = new TPickBox(QStringLiteral("MATERIAL_DOMA"), 10, g);
    auto *p12 = box(QStringLiteral("P12"), g);
    auto *p11 = box(QStringLiteral("P11"), g);
    d08 = pick(QStringLiteral("d08"), owntypes::WallMaterials(), 60, g);
    d07 = pick(QStringLiteral("d07"), owntypes::Heatings(), 50, g);
    SANUZEL = pick(QStringLiteral("SANUZEL"), owntypes::Bathrooms(), 10, g);
    BALKON = pick(QStringLiteral("BALKON"), owntypes::Balconies(), 50, g);
    UCHASTOK = number(QStringLiteral("UCHASTOK"), 1000000, g);
    D04 = pick(QStringLiteral("D04"), owntypes::PlotPurposes(), 50, g);
    // The base uses columns 0 to 3 of rows 0 and 1, so the card takes columns 4 and 5 there and
    // has the rows from 2 on to itself.
    objectGrid->addWidget(TEL, 0, 4);
    objectGrid->addWidget(P13, 0, 5);
    objectGrid->addWidget(p01, 1, 4);
    objectGrid->addWidget(p02, 1, 5);
    objectGrid->addWidget(label(QStringLiteral("О/Ж/К, м2"), g), 2, 0);
    auto *areas = new QHBoxLayout;
    areas->addWidget(S1);
    areas->addWidget(S2);
    areas->addWidget(S3);
    objectGrid->addLayout(areas, 2, 1);
    objectGrid->addWidget(label(QStringLiteral("Тип дома"), g), 2, 2);
    objectGrid->addWidget(MATERIAL_DOMA, 2, 3);
    objectGrid->addWidget(p12, 2, 4);
    objectGrid->addWidget(p11, 2, 5);
    objectGrid->addWidget(label(QStringLiteral("Материал стен"), g), 3, 0);
    objectGrid->addWidget(d08, 3, 1);
    objectGrid->addWidget(label(QStringLiteral("Отопление"), g), 3, 2);
    objectGrid->addWidget(d07, 3, 3, 1, 3);
    objectGrid->addWidget(label(QStringLiteral("Санузел"), g), 4, 0);
    objectGrid->addWidget(SANUZEL, 4, 1);
    objectGrid->addWidget(label(QStringLiteral("Балкон"), g), 4, 2);
    objectGrid->addWidget(BALKON, 4, 3, 1, 3);
    objectGrid->addWidget(label(QStringLiteral("Участок, сот."), g), 5, 0);
    objectGrid->addWidget(UCHASTOK, 5, 1);
    objectGrid->addWidget(label(QStringLiteral("назн. уч."), g), 5, 2);
    objectGrid->addWidget(D04, 5, 3, 1, 3);

    // Tab "Доп.инфо".
    auto *info = new QWidget(tabs);
    auto *ig = new QGridLayout(info);
    d05 = pick(QStringLiteral("d05"), owntypes::SaleKinds(), 50, info);
    d01 = pick(QStringLiteral("d01"), owntypes::Conditions(), 50, info);
    d02 = pick(QStringLiteral("d02"), owntypes::Renovations(), 50, info);
    d03 = pick(QStringLiteral("d03"), owntypes::WindowViews(), 50, info);
    ZHK = new TPickBox(QStringLiteral("ZHK"), 30, info);
    // The two items are suggestions. The value goes to the column F1, which does not share the
    // name of the control.
    cadastr = pick(QStringLiteral("cadastr"), {QStringLiteral("есть"), QStringLiteral("нет")}, 30, info);
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Вид продажи"), d05}, {QStringLiteral("Состояние"), d01},
        {QStringLiteral("Ремонт"), d02},      {QStringLiteral("Вид из окон"), d03},
        {QStringLiteral("ЖК"), ZHK},          {QStringLiteral("Кадастр. №"), cadastr},
    };
    // r is the next free row. The six pairs take rows 0 to 5, the price per metre row 6, the three
    // boxes rows 7 to 9, and the stretch goes to row 10, so the rows above stay together at the
    // top.
    int r = 0;
    for (const auto &[cap, w] : rows) {
        ig->addWidget(label(cap, info), r, 0);
        ig->addWidget(w, r++, 1, 1, 2);
    }
    ig->addWidget(label(QStringLiteral("Цена за 1 кв.м."), info), r, 0);
    // The base made these two controls as children of the dialog and placed them in no layout;
    // each card has to move them to a tab of its own.
    cena_m2->setParent(info);
    valuta_m2->setParent(info);
    ig->addWidget(cena_m2, r, 1);
    ig->addWidget(valuta_m2, r++, 2);
    ig->addWidget(box(QStringLiteral("P09"), info), r++, 0, 1, 3);
    ig->addWidget(box(QStringLiteral("P06"), info), r++, 0, 1, 3);
    ig->addWidget(box(QStringLiteral("P05"), info), r++, 0, 1, 3);
    ig->setRowStretch(r, 1);
    ig->setColumnStretch(1, 1);
    tabs->addTab(info, QStringLiteral("Доп.инфо"));

    // Tab "Транспорт".
    D06 = pick(QStringLiteral("D06"), owntypes::TransportWalks(), 50, tabTransport);
    // The base fills rows 1 to 4 of this grid with the metro lists and stretches row 6. Rows 0 and
    // 5 are left for the card.
    transportGrid->addWidget(label(QStringLiteral("До остановки"), tabTransport), 0, 0);
    transportGrid->addWidget(D06, 0, 1);
    transportGrid->addWidget(box(QStringLiteral("P04"), tabTransport), 5, 0, 1, 2);
    // The base builds this page but does not add it to the tabs, so the card decides its place,
    // here after the page with additional data.
    tabs->addTab(tabTransport, QStringLiteral("Транспорт"));

    // "Личные отметки".
    personalGrid->addWidget(box(QStringLiteral("P03"), gbPersonal), 3, 0, 1, 2);
    // The code must be in the feature table of sales: box returns nullptr for an unknown one, and
    // the pointer is used on the next line.
    p10 = box(QStringLiteral("P10"), gbPersonal);
    // Without this the check box would not paint its own background, and the Window colour set by
    // p10Click would not show.
    p10->setAutoFillBackground(true);
    personalGrid->addWidget(p10, 3, 2, 1, 2);

    arc = new QCheckBox(QStringLiteral("Архив"), this);
    arc->setObjectName(QStringLiteral("arc"));
    // The base adds its bottom line to the layout last, so the last item is that row. Index 3
    // comes after the ID label, the ID and the price history button. If the base adds anything
    // after the bottom line, this cast finds the wrong item or null.
    qobject_cast<QBoxLayout *>(layout()->itemAt(layout()->count() - 1)->layout())->insertWidget(3, arc);

    // The base ran the same loop before this card's lists existed, so it is repeated for them. The
    // width then follows the minimum length and not the longest item.
    for (QComboBox *c : findChildren<QComboBox *>()) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(4);
    }
    // toggled also fires when LoadObject ticks the box, not just on a click, so the colour follows
    // the stored value too.
    connect(p10, &QCheckBox::toggled, this, &TfProdazhaAdd::p10Click);
    connect(planirovka, &QComboBox::currentTextChanged, this, &TfProdazhaAdd::planirovkaChange);
    resize(1300, 700);
}

// The global pointer is cleared only if it still names this card; one that already points to
// another card must survive.
TfProdazhaAdd::~TfProdazhaAdd()
{
    if (fProdazhaAdd == this)
        fProdazhaAdd = nullptr;
}

// Paints the box green while it is ticked and in the card's ordinary button colour otherwise. The
// colour is derived from the state at each call, so FormShow can call this at any time without
// harm.
void TfProdazhaAdd::p10Click()
{
    QPalette pal = p10->palette();
    pal.setColor(QPalette::Window, p10->isChecked() ? QColor(58, 190, 95) : palette().color(QPalette::Button));
    p10->setPalette(pal);
}

// Shows P13 for the object types that BusinessTypeShown accepts. Hiding alone would not be enough:
// ComposeP00 looks at the tick and not at visibility, so a hidden box left ticked would still go
// into P00. Choosing another type therefore loses the tick, and returning to the first type does
// not restore it.
void TfProdazhaAdd::planirovkaChange()
{
    const bool shown = owncards::BusinessTypeShown(planirovka->currentText());
    P13->setVisible(shown);
    if (!shown)
        P13->setChecked(false);
}

// FormShow adds these columns to the ones it reads in one pass, and ShowExtra then takes their
// values from m_stored. A column used there has to be named here, or its list stays empty.
QStringList TfProdazhaAdd::ExtraListColumns() const
{
    return {QStringLiteral("MATERIAL_DOMA"), QStringLiteral("ZHK")};
}

// Runs before LoadObject. setItems keeps the text in the box, so a value filled in beforehand is
// not lost.
void TfProdazhaAdd::ShowExtra()
{
    MATERIAL_DOMA->setItems(m_stored.value(QStringLiteral("MATERIAL_DOMA")));
    ZHK->setItems(m_stored.value(QStringLiteral("ZHK")));
}

// Called by LoadObject with the whole row, after the common fields. A column that is null or
// absent from the row gives an empty text or 0. The columns have to match those of SaveExtra, or a
// field is shown and not written, or the reverse.
void TfProdazhaAdd::LoadExtra(const QVariantMap &row)
{
    auto s = [&](const char *f) { return row.value(QLatin1String(f)).toString(); };
    BALKON->setEditText(s("BALKON"));
    TEL->setEditText(s("TEL"));
    SANUZEL->setEditText(s("SANUZEL"));
    UCHASTOK->setValue(row.value(QStringLiteral("UCHASTOK")).toInt());
    MATERIAL_DOMA->setText(s("MATERIAL_DOMA"));
    S1->setValue(row.value(QStringLiteral("S1")).toDouble());
    S2->setValue(row.value(QStringLiteral("S2")).toDouble());
    S3->setValue(row.value(QStringLiteral("S3")).toDouble());
    ZHK->setText(s("ZHK"));
    // The counterpart of SaveExtra, which writes this control to F1.
    cadastr->setEditText(s("F1"));
    d01->setEditText(s("D01"));
    d02->setEditText(s("D02"));
    d03->setEditText(s("D03"));
    D04->setEditText(s("D04"));
    d05->setEditText(s("D05"));
    D06->setEditText(s("D06"));
    d07->setEditText(s("D07"));
    d08->setEditText(s("D08"));
    // Only the value 1 ticks the box; null and 0 both read as not archived.
    arc->setChecked(row.value(QStringLiteral("ARC")).toInt() == 1);
}

// Adds the sale columns to the map that CardValues has begun. It runs both when the card is
// opened, for the values to compare with, and at the save, so it should read the controls and
// change nothing in them.
void TfProdazhaAdd::SaveExtra(QVariantMap &v)
{
    v[QStringLiteral("MATERIAL_DOMA")] = text(MATERIAL_DOMA);
    v[QStringLiteral("TEL")] = text(TEL);
    v[QStringLiteral("SANUZEL")] = text(SANUZEL);
    v[QStringLiteral("S1")] = S1->value();
    v[QStringLiteral("S2")] = S2->value();
    v[QStringLiteral("S3")] = S3->value();
    v[QStringLiteral("UCHASTOK")] = UCHASTOK->value();
    v[QStringLiteral("BALKON")] = text(BALKON);
    v[QStringLiteral("D01")] = text(d01);
    v[QStringLiteral("D02")] = text(d02);
    v[QStringLiteral("D03")] = text(d03);
    v[QStringLiteral("D04")] = text(D04);
    v[QStringLiteral("D05")] = text(d05);
    v[QStringLiteral("D06")] = text(D06);
    v[QStringLiteral("D07")] = text(d07);
    v[QStringLiteral("D08")] = text(d08);
    // Written as 1 or 0 and never left null, in the form LoadExtra compares with.
    v[QStringLiteral("ARC")] = arc->isChecked() ? 1 : 0;
    v[QStringLiteral("ZHK")] = text(ZHK);
    v[QStringLiteral("F1")] = text(cadastr);
    // These columns have no control on the card and are always given as empty text.
    for (const char *f : {"F2", "F3", "F4", "F5"})
        v[QLatin1String(f)] = QString();
}

// --- rent card ---------------------------------------------------------------------------

TfArendaAdd::TfArendaAdd(QWidget *parent) : TOwnObjectCard(false, parent)
{
    // false makes the base choose the rent table, its feature codes and its field limits. As on
    // the sale card, the controls below go into cells the base leaves free.
    setObjectName(QStringLiteral("fArendaAdd"));
    bbClose = closeButton;
    bbClose->setObjectName(QStringLiteral("bbClose"));

    QWidget *g = gbObject;
    s = area(QStringLiteral("s"), g);
    s_kuhnya = area(QStringLiteral("s_kuhnya"), g);
    sost = pick(QStringLiteral("sost"), owntypes::RentConditions(), 100, g);
    dlyakogo = new TPickBox(QStringLiteral("dlyakogo"), 50, g);
    // The returned pointer need not be kept: box has entered the check box in m_features, and
    // loading and saving reach it there by its code.
    objectGrid->addWidget(box(QStringLiteral("P17"), g), 1, 4);
    objectGrid->addWidget(box(QStringLiteral("P18"), g), 1, 5);
    objectGrid->addWidget(box(QStringLiteral("P22"), g), 0, 4);
    objectGrid->addWidget(label(QStringLiteral("S общая, кухня"), g), 2, 0);
    auto *areas = new QHBoxLayout;
    areas->addWidget(s);
    areas->addWidget(s_kuhnya);
    objectGrid->addLayout(areas, 2, 1);
    objectGrid->addWidget(label(QStringLiteral("Состояние"), g), 2, 2);
    objectGrid->addWidget(sost, 2, 3, 1, 3);
    objectGrid->addWidget(label(QStringLiteral("Для кого"), g), 3, 0);
    objectGrid->addWidget(dlyakogo, 3, 1);
    P20 = box(QStringLiteral("P20"), g);
    P21 = box(QStringLiteral("P21"), g);
    objectGrid->addWidget(P20, 3, 2);
    objectGrid->addWidget(P21, 3, 3);
    objectGrid->addWidget(box(QStringLiteral("P25"), g), 4, 0, 1, 2);
    objectGrid->addWidget(box(QStringLiteral("P26"), g), 4, 2, 1, 2);

    // Tab "Дополнительно": the appliances and features P01 to P16.
    auto *extra = new QWidget(tabs);
    auto *eg = new QGridLayout(extra);
    // Makes a check box outside m_features. These four do not go into P00; each has a column of
    // its own, handled by LoadExtra and SaveExtra.
    auto check = [&](const QString &name, const QString &caption) {
        auto *b = new QCheckBox(caption, extra);
        b->setObjectName(name);
        return b;
    };
    TEL = check(QStringLiteral("TEL"), QStringLiteral("Холодильник"));
    TV = check(QStringLiteral("TV"), QStringLiteral("Бойлер"));
    MEBEL = check(QStringLiteral("MEBEL"), QStringLiteral("Мебель"));
    HOLOD = check(QStringLiteral("HOLOD"), QStringLiteral("Телевизор"));
    QList<QWidget *> boxes = {TEL, TV, MEBEL, HOLOD};
    for (int i = 1; i <= 16; ++i)
        boxes << box(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')), extra);
    // Two boxes to a row: index 5 goes to row 2, column 1. The 4 boxes above and the 16 features
    // fill rows 0 to 9.
    for (int i = 0; i < boxes.size(); ++i)
        eg->addWidget(boxes[i], i / 2, i % 2);
    // Rounded up, so that a half-filled last row is counted too: 20 boxes give row 10, and 21
    // would give row 11.
    int r = int(boxes.size() + 1) / 2;
    eg->addWidget(label(QStringLiteral("Цена за 1 кв.м."), extra), r, 0);
    auto *m2 = new QHBoxLayout;
    // Taken from the dialog, where the base left them in no layout, to this page.
    cena_m2->setParent(extra);
    valuta_m2->setParent(extra);
    m2->addWidget(cena_m2);
    m2->addWidget(valuta_m2);
    eg->addLayout(m2, r++, 1);
    eg->setRowStretch(r, 1);
    tabs->addTab(extra, QStringLiteral("Дополнительно"));

    // Tab "Транспорт".
    transport = pick(QStringLiteral("transport"), owntypes::TransportWalks(), 50, tabTransport);
    transportGrid->addWidget(label(QStringLiteral("До остановки"), tabTransport), 0, 0);
    transportGrid->addWidget(transport, 0, 1);
    transportGrid->addWidget(box(QStringLiteral("P23"), tabTransport), 5, 0, 1, 2);
    tabs->addTab(tabTransport, QStringLiteral("Транспорт"));

    // "Личные отметки".
    DATE_SVOB = nullableDate(QStringLiteral("DATE_SVOB"), gbPersonal);
    personalGrid->addWidget(label(QStringLiteral("Дата свободно"), gbPersonal), 2, 2);
    personalGrid->addWidget(DATE_SVOB, 2, 3);
    personalGrid->addWidget(box(QStringLiteral("P19"), gbPersonal), 3, 0, 1, 2);
    // Repeated after the base's own pass, for the lists made in this constructor.
    for (QComboBox *c : findChildren<QComboBox *>()) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(4);
    }
    resize(1300, 700);
}

// Leaves the global pointer alone when it already names another card.
TfArendaAdd::~TfArendaAdd()
{
    if (fArendaAdd == this)
        fArendaAdd = nullptr;
}

// Reads back what SaveExtra of this card writes. The common columns and the P00 boxes are already
// set when LoadObject calls it.
void TfArendaAdd::LoadExtra(const QVariantMap &row)
{
    auto str = [&](const char *f) { return row.value(QLatin1String(f)).toString(); };
    dlyakogo->setText(str("DLYAKOGO"));
    transport->setEditText(str("TRANSPORT"));
    sost->setEditText(str("SOST"));
    s->setValue(row.value(QStringLiteral("S")).toDouble());
    s_kuhnya->setValue(row.value(QStringLiteral("S_KUHNYA")).toDouble());
    setDate(DATE_SVOB, row.value(QStringLiteral("DATE_SVOB")));
    // A plus means present. Spaces around it are ignored, and null or any other text leaves the
    // box unticked.
    TEL->setChecked(str("TEL").trimmed() == QLatin1String("+"));
    TV->setChecked(str("TV").trimmed() == QLatin1String("+"));
    HOLOD->setChecked(str("HOLOD").trimmed() == QLatin1String("+"));
    MEBEL->setChecked(str("MEBEL").trimmed() == QLatin1String("+"));
}

void TfArendaAdd::SaveExtra(QVariantMap &v)
{
    // A null of the string type, which is not the same as an empty text: an unticked box gives
    // null and not a minus or a zero.
    const QVariant none{QMetaType(QMetaType::QString)};
    v[QStringLiteral("TEL")] = TEL->isChecked() ? QVariant(QStringLiteral("+")) : none;
    v[QStringLiteral("TV")] = TV->isChecked() ? QVariant(QStringLiteral("+")) : none;
    v[QStringLiteral("HOLOD")] = HOLOD->isChecked() ? QVariant(QStringLiteral("+")) : none;
    v[QStringLiteral("MEBEL")] = MEBEL->isChecked() ? QVariant(QStringLiteral("+")) : none;
    v[QStringLiteral("S")] = s->value();
    v[QStringLiteral("S_KUHNYA")] = s_kuhnya->value();
    v[QStringLiteral("SOST")] = text(sost);
    v[QStringLiteral("DLYAKOGO")] = text(dlyakogo);
    v[QStringLiteral("TRANSPORT")] = text(transport);
    v[QStringLiteral("DATE_SVOB")] = dateValue(DATE_SVOB);
}

