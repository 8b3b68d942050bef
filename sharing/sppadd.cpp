/*
 * Shows the card with which an own object is posted to the partner-sales service. OpenForOwnObject
 * reads a PRODAZHA record, writes it into the controls and runs the window modally; the first show
 * then adds the remembered contacts and the choice lists around those texts. BitBtn1Click checks
 * the card, scales the photographs into temporary files, posts everything as one form and closes
 * the window only when the service reports the object placed. Closing passes through done, which
 * saves the contacts to the ini file. A control that fails the check is painted red and remembers
 * this in a property, so the change signals can give it back its colour.
 */
#include "sharing/sppadd.h"

#include "app/buttonwait.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/phonekeys.h"
#include "app/helpers.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "objects/cardparts.h"
#include "objects/googlemap.h"
#include "objects/ownbrowser.h"
#include "objects/owncards.h"
#include "platform/colors.h"
#include "platform/controls.h"
#include "platform/inifile.h"
#include "platform/scratch.h"
#include "platform/seams.h"
#include "sharing/cloudupload.h"
#include "sharing/spprules.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <list>
#include <stdexcept>

// Set by OpenForOwnObject and cleared by the destructor of the window it points to.
TfSPP_Add *fSPP_Add = nullptr;

namespace spp {
const QString kCoordinatesPage = QStringLiteral("https://www.latlong.net/");
}

namespace {

// A message box with the OK button, titled with the program's title.
void Say(const QString &text)
{
    seams::message(seams::BoxKind::Info, ApplicationTitle, text);
}

// FormShow reads and FormClose writes the same keys of this section, so a key renamed in one must
// be renamed in the other.
const QString kSection = QStringLiteral("SPP");
const QString kPlaced = QStringLiteral("Объект успешно размещен в СПП.");
const QString kDuplicate =
    QStringLiteral("Дубликат! Объект не размещен. У Вас в СПП уже есть объект с данными параметрами.");
const QString kRefused = QStringLiteral("Объект не размещен. Повторите попытку.");
const QString kOnlyExclusives = QStringLiteral("В СПП можно добавлять только Эксклюзивы");

// Windows colour values of the card (0x00BBGGRR).
constexpr int kRed = 255;
constexpr int kSaleGreen = 8454016;
constexpr int kRentYellow = 8454143;
constexpr int kFuchsia = 16711935;
constexpr int kGrey = 8421504;

// Gives the colour as style sheet text with red first: kRentYellow, 8454143, is 0x80FFFF, that is
// blue 80, green FF, red FF, and becomes "#ffff80". Paint recognises red by comparing these texts,
// so colours meant for it should be made here.
QString Css(int bgr)
{
    return ColorFromBgr(bgr).name();
}

// The range also clamps what code sets: an area of 1200 written into S, whose maximum is 999, is
// shown and sent as 999, and a negative number becomes 0. The object name is what ControlByName
// finds the control by.
QSpinBox *Spin(QWidget *parent, const char *name, int max, int step = 1)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, max);
    s->setSingleStep(step);
    return s;
}

// An editable combo box whose list is only a suggestion: typed text is accepted and is not added
// to the list. Adding items to an empty box selects the first one, so the index and the text are
// reset to make the card start blank. A maxLength of 0 sets no limit of its own.
QComboBox *Combo(QWidget *parent, const char *name, const QStringList &items, int maxLength = 0)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setCurrentIndex(-1);
    c->setEditText(QString());
    if (maxLength > 0)
        c->lineEdit()->setMaxLength(maxLength);
    return c;
}

// A maxLength of 0 leaves Qt's own default limit in place.
QLineEdit *Edit(QWidget *parent, const char *name, int maxLength = 0)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// Items replaced, the text the caller wrote kept.
void SetItems(QComboBox *c, const QStringList &items)
{
    // Clearing an editable combo box also wipes its text, so the text is taken first and put back
    // last. That is how the district and currency read from the record survive FormShow, even when
    // the new list does not contain them.
    const QString text = c->currentText();
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(-1);
    c->setEditText(text);
}

// Events are handled on both sides of the pause, so a panel shown just before is painted and what
// arrived during the wait is dealt with. Clicks are delivered as well as repaints.
void Pump(int ms)
{
    QApplication::processEvents();
    cloud::Pause(ms);
    QApplication::processEvents();
}

} // namespace

// Builds the controls and their wiring but reads no data; the record comes from OpenForOwnObject
// and the contacts from FormShow. The object names given here matter, because validation refers to
// controls by name.
TfSPP_Add::TfSPP_Add(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSPP_Add"));
    setWindowTitle(QStringLiteral("Карточка объекта для системы партнерских продаж"));
    auto *lay = new QVBoxLayout(this);

    auto *header = new QLabel(QStringLiteral("Ваш объект будет доступен всем пользователям программы. По истечении 60 "
                                             "дней объект перестанет участвовать в поиске,\nпоэтому не забывайте "
                                             "подтверждать актуальность информации."),
                              this);
    header->setObjectName(QStringLiteral("lHeader"));
    header->setAlignment(Qt::AlignCenter);
    header->setAutoFillBackground(true);
    header->setStyleSheet(QStringLiteral("QLabel { color: #800000; background: white; padding: 4px; }"));
    lay->addWidget(header);

    auto *body = new QHBoxLayout;
    lay->addLayout(body, 1);
    auto *left = new QVBoxLayout;
    body->addLayout(left, 3);
    auto *right = new QVBoxLayout;
    body->addLayout(right, 2);

    // The object.
    auto *object = new QGroupBox(QStringLiteral("Объект"), this);
    auto *g = new QGridLayout(object);
    int row = 0;
    auto label = [this](const QString &text) { return new QLabel(text, this); };
    PL = Combo(object, "PL",
               {QStringLiteral("квартира"), QStringLiteral("комната"), QStringLiteral("гостинка"), QStringLiteral("дом"),
                QStringLiteral("часть дома"), QStringLiteral("участок"), QStringLiteral("дача"),
                QStringLiteral("уч.коммерч."), QStringLiteral("склад"), QStringLiteral("офис"),
                QStringLiteral("магазин"), QStringLiteral("помещение"), QStringLiteral("кафе"),
                QStringLiteral("база отдыха"), QStringLiteral("автосервис"), QStringLiteral("гараж")},
               60);
    komnat = Spin(object, "komnat", 99);
    g->addWidget(label(QStringLiteral("Тип")), row, 0);
    g->addWidget(PL, row, 1);
    g->addWidget(label(QStringLiteral("Комнат")), row, 2);
    g->addWidget(komnat, row, 3);
    ++row;
    // The city and district lists start empty. FormShow later loads the districts and puts in a
    // city name only if none was written.
    gorod = Combo(object, "gorod", {}, 60);
    rayon = Combo(object, "rayon", {}, 60);
    g->addWidget(label(QStringLiteral("Город")), row, 0);
    g->addWidget(gorod, row, 1);
    g->addWidget(label(QStringLiteral("Район")), row, 2);
    g->addWidget(rayon, row, 3);
    ++row;
    ulica = Edit(object, "ulica", 60);
    dom = Edit(object, "dom", 10);
    dom->setMaximumWidth(80);
    g->addWidget(label(QStringLiteral("Улица, дом")), row, 0);
    g->addWidget(ulica, row, 1, 1, 2);
    g->addWidget(dom, row, 3);
    ++row;
    ETAZH = Spin(object, "ETAZH", 30);
    ETAZHNOST = Spin(object, "ETAZHNOST", 30);
    auto *floors = new QHBoxLayout;
    floors->addWidget(ETAZH);
    floors->addWidget(label(QStringLiteral("/")));
    floors->addWidget(ETAZHNOST);
    g->addWidget(label(QStringLiteral("Эт/Эт-ть")), row, 0);
    g->addLayout(floors, row, 1);
    SUCH = Spin(object, "SUCH", 5000);
    g->addWidget(label(QStringLiteral("Участок, сот.")), row, 2);
    g->addWidget(SUCH, row, 3);
    ++row;
    S = Spin(object, "S", 999);
    S2 = Spin(object, "S2", 999);
    S3 = Spin(object, "S3", 999);
    auto *areas = new QHBoxLayout;
    areas->addWidget(S);
    areas->addWidget(S2);
    areas->addWidget(S3);
    g->addWidget(label(QStringLiteral("О/Ж/К, м2")), row, 0);
    g->addLayout(areas, row, 1, 1, 3);
    ++row;
    // The maximum of 2000000000 stays below the 2147483647 an int can hold, which is the value
    // type of QSpinBox. The arrows move the price by 1000.
    CENA_PR = Spin(object, "CENA_PR", 2000000000, 1000);
    ED_PR = Combo(object, "ED_PR", {});
    CENA_AR = Spin(object, "CENA_AR", 2000000000, 1000);
    ED_AR = Combo(object, "ED_AR", {});
    // Sale controls are green and rent controls yellow. The change handlers at the end of the
    // constructor must name the same colours, as they restore them after red. The casts give the
    // list one element type, since spin boxes and combo boxes are different classes.
    for (QWidget *w : {static_cast<QWidget *>(CENA_PR), static_cast<QWidget *>(ED_PR)})
        Paint(w, Css(kSaleGreen));
    for (QWidget *w : {static_cast<QWidget *>(CENA_AR), static_cast<QWidget *>(ED_AR)})
        Paint(w, Css(kRentYellow));
    g->addWidget(label(QStringLiteral("Цена продажи")), row, 0);
    g->addWidget(CENA_PR, row, 1);
    g->addWidget(ED_PR, row, 2);
    ++row;
    g->addWidget(label(QStringLiteral("Цена аренды")), row, 0);
    g->addWidget(CENA_AR, row, 1);
    g->addWidget(ED_AR, row, 2);
    ++row;
    g->setColumnStretch(1, 1);
    left->addWidget(object);

    auto *desc = new QGroupBox(QStringLiteral("Описание (минимум 60 символов)"), this);
    auto *dl = new QVBoxLayout(desc);
    KOMM = new QPlainTextEdit(desc);
    KOMM->setObjectName(QStringLiteral("KOMM"));
    KOMM->setTabChangesFocus(true);
    dl->addWidget(KOMM);
    left->addWidget(desc, 1);

    // The contact and the terms.
    auto *contact = new QGroupBox(QStringLiteral("Контакты"), this);
    auto *c = new QGridLayout(contact);
    FIO = Edit(contact, "FIO");
    TEL1 = Edit(contact, "TEL1", 15);
    TEL2 = Edit(contact, "TEL2", 15);
    TEL3 = Edit(contact, "TEL3", 15);
    viber = Edit(contact, "viber", 13);
    EMAIL = Edit(contact, "EMAIL", 60);
    // Numbers and the address whole: the row of three numbers shares the
    // width with the labels of the rows below.
    const int number = TEL1->fontMetrics().horizontalAdvance(QStringLiteral("+380000000000")) + 14;
    for (QLineEdit *e : {TEL1, TEL2, TEL3, viber})
        e->setMinimumWidth(number);
    EMAIL->setMinimumWidth(number + 40);
    c->addWidget(label(QStringLiteral("Имя")), 0, 0);
    c->addWidget(FIO, 0, 1, 1, 3);
    c->addWidget(label(QStringLiteral("Тел.")), 1, 0);
    c->addWidget(TEL1, 1, 1);
    c->addWidget(TEL2, 1, 2);
    c->addWidget(TEL3, 1, 3);
    c->addWidget(label(QStringLiteral("Viber")), 2, 0);
    c->addWidget(viber, 2, 1);
    c->addWidget(label(QStringLiteral("E-mail")), 2, 2);
    c->addWidget(EMAIL, 2, 3);
    INTERES = Combo(contact, "INTERES",
                    {QStringLiteral("наш продавец, ваш покупатель"), QStringLiteral("от продавца 1/2"),
                     QStringLiteral("от покупателя 1/2"), QStringLiteral("договорные"),
                     QStringLiteral("не претендую (аренда)"), QStringLiteral("50/50 (аренда)")});
    c->addWidget(label(QStringLiteral("Условия сотрудничества")), 3, 0);
    c->addWidget(INTERES, 3, 1, 1, 3);
    eLat = Edit(contact, "eLat");
    eLong = Edit(contact, "eLong");
    c->addWidget(label(QStringLiteral("Широта")), 4, 0);
    c->addWidget(eLat, 4, 1);
    c->addWidget(label(QStringLiteral("Долгота")), 4, 2);
    c->addWidget(eLong, 4, 3);
    BitBtn2 = new QPushButton(QStringLiteral("Карта"), contact);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(QStringLiteral("Показать адрес на карте"));
    btnLATLONG = new QPushButton(QStringLiteral("Узнать GPS коорд."), contact);
    btnLATLONG->setObjectName(QStringLiteral("btnLATLONG"));
    btnLATLONG->setToolTip(QStringLiteral("Если Широта Долгота пустые, то программа определит сама координаты"));
    auto *coords = new QHBoxLayout;
    coords->addWidget(BitBtn2);
    coords->addWidget(btnLATLONG);
    coords->addStretch();
    c->addLayout(coords, 5, 1, 1, 3);
    cbActive = new QCheckBox(QStringLiteral("Показывать в СПП"), contact);
    cbActive->setObjectName(QStringLiteral("cbActive"));
    c->addWidget(cbActive, 6, 1, 1, 3);
    c->setColumnStretch(1, 1);
    c->setColumnStretch(3, 1);
    right->addWidget(contact);

    // The photographs.
    auto *photos = new QGroupBox(QStringLiteral("Фотографии"), this);
    auto *pl = new QVBoxLayout(photos);
    auto *pb = new QHBoxLayout;
    auto tool = [photos](const char *name, QStyle::StandardPixmap icon, const QString &hint) {
        auto *b = new QToolButton(photos);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(photos->style()->standardIcon(icon));
        b->setToolTip(hint);
        return b;
    };
    sbFotoAdd = tool("sbFotoAdd", QStyle::SP_FileDialogNewFolder, QStringLiteral("Добавить фото"));
    sbFotoDel = tool("sbFotoDel", QStyle::SP_DialogDiscardButton, QStringLiteral("Удалить выбранные фото из списка"));
    sbFotoClear = tool("sbFotoClear", QStyle::SP_DialogResetButton, QStringLiteral("Очистить список фото"));
    pb->addWidget(sbFotoAdd);
    pb->addWidget(sbFotoDel);
    pb->addWidget(sbFotoClear);
    pb->addStretch();
    pl->addLayout(pb);
    lbFoto = new QListWidget(photos);
    lbFoto->setObjectName(QStringLiteral("lbFoto"));
    lbFoto->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pl->addWidget(lbFoto, 1);
    Image1 = new QLabel(photos);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedHeight(150);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setScaledContents(true);
    pl->addWidget(Image1);
    right->addWidget(photos, 1);

    // Holds the name of the form the card was opened from. It stays hidden and is in no layout.
    eSRC = Edit(this, "eSRC");
    eSRC->hide();

    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Сохранить"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);

    // Belongs to no layout, so it can float over the card; BitBtn1Click sizes, centres and raises
    // it when a placement starts.
    Panel15 = new QLabel(QStringLiteral("Идет загрузка информации в систему партнерских продаж. \nДождитесь окончания ...."),
                         this);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setAlignment(Qt::AlignCenter);
    Panel15->setAutoFillBackground(true);
    Panel15->setStyleSheet(QStringLiteral("QLabel { color: red; font-weight: bold; background: white; "
                                          "border: 1px solid gray; padding: 16px; }"));
    Panel15->hide();

    PhoneKeyFilter::Install(this, {TEL1, TEL2, TEL3, viber});

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(bbClose, &QPushButton::clicked, this, [this] { bbCloseClick(); });
    connect(sbFotoAdd, &QToolButton::clicked, this, [this] { sbFotoAddClick(); });
    connect(sbFotoDel, &QToolButton::clicked, this, [this] { sbFotoDelClick(); });
    connect(sbFotoClear, &QToolButton::clicked, this, [this] { sbFotoClearClick(); });
    connect(lbFoto, &QListWidget::itemClicked, this, [this] { lbFotoClick(); });
    connect(cbActive, &QCheckBox::clicked, this, [this] { cbActiveClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(btnLATLONG, &QPushButton::clicked, this, [this] { btnLATLONGClick(); });
    // A red control goes back to its colour once it is changed.
    connect(PL, &QComboBox::editTextChanged, this, [this] { Unred(PL, QString()); });
    connect(gorod, &QComboBox::editTextChanged, this, [this] { Unred(gorod, QString()); });
    connect(FIO, &QLineEdit::textChanged, this, [this] { Unred(FIO, QString()); });
    connect(TEL1, &QLineEdit::textChanged, this, [this] { Unred(TEL1, QString()); });
    connect(INTERES, &QComboBox::editTextChanged, this, [this] { Unred(INTERES, QString()); });
    // The price controls return to their group's colour, while those above pass an empty colour
    // and so return to the plain look.
    connect(CENA_PR, &QSpinBox::valueChanged, this, [this] { Unred(CENA_PR, Css(kSaleGreen)); });
    connect(ED_PR, &QComboBox::editTextChanged, this, [this] { Unred(ED_PR, Css(kSaleGreen)); });
    connect(CENA_AR, &QSpinBox::valueChanged, this, [this] { Unred(CENA_AR, Css(kRentYellow)); });
    connect(ED_AR, &QComboBox::editTextChanged, this, [this] { Unred(ED_AR, Css(kRentYellow)); });
    // The clicked signal comes only from the user, so the colour of the initial unchecked state
    // has to be set by a direct call.
    cbActiveClick();
    resize(980, 640);
}

TfSPP_Add::~TfSPP_Add()
{
    // The test keeps the pointer of another card opened meanwhile from being cleared by this one.
    if (fSPP_Add == this)
        fSPP_Add = nullptr;
}

// Records in the "red" property whether the colour is red, then sets the background through a rule
// naming the widget's class, such as "QSpinBox { background: #80ff80; }". The class name keeps the
// rule from spreading to child widgets of other classes. An empty colour removes the style sheet
// altogether.
void TfSPP_Add::Paint(QWidget *w, const QString &color)
{
    w->setProperty("red", color == Css(kRed));
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    w->setStyleSheet(color.isEmpty() ? QString()
                                     : QStringLiteral("%1 { background: %2; }").arg(cls, color));
}

// Runs on each change of a watched control, also while the card is being filled, and touches the
// style only when the control is red.
void TfSPP_Add::Unred(QWidget *w, const QString &color)
{
    if (IsRed(w))
        Paint(w, color);
}

// A control that was never painted has no such property, which reads as false; a null pointer
// gives false too.
bool TfSPP_Add::IsRed(QWidget *w) const
{
    return w && w->property("red").toBool();
}

// Searches the whole tree below the window, so controls inside the group boxes are found. Gives
// null for an unknown name, which the caller must test.
QWidget *TfSPP_Add::ControlByName(const QString &name) const
{
    return findChild<QWidget *>(name);
}

// A window can receive this event more than once. The flag lets FormShow run only the first time;
// a second run would replace contacts typed since with those from the ini file.
void TfSPP_Add::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Runs after OpenForOwnObject has filled the card, since the window is shown only then. The
// contact fields are overwritten from the ini file, but the city is set only when empty and the
// lists are changed through SetItems, which keeps the record's texts.
void TfSPP_Add::FormShow()
{
    const IniFile ini(ProgramIniPath());
    FIO->setText(ini.value(kSection, QStringLiteral("fio")));
    TEL1->setText(ini.value(kSection, QStringLiteral("t1")));
    TEL2->setText(ini.value(kSection, QStringLiteral("t2")));
    TEL3->setText(ini.value(kSection, QStringLiteral("t3")));
    EMAIL->setText(ini.value(kSection, QStringLiteral("email")));
    INTERES->setEditText(ini.value(kSection, QStringLiteral("interes")));
    if (gorod->currentText().isEmpty())
        gorod->setEditText(UserCity);
    // Without rn.txt the district list is empty, and the district can still be typed.
    const QString districts = ProgramPath + QStringLiteral("rn.txt");
    SetItems(rayon, QFileInfo::exists(districts) ? cardparts::readListFile(districts) : QStringList());
    const QStringList currencies = owncards::CardCurrencyItems(UserCity, ServerUrl, false);
    SetItems(ED_PR, currencies);
    SetItems(ED_AR, currencies);
}

// QDialog's accept and reject both end here, as does closing by the title bar, so this one
// override saves the contacts however the window is closed.
void TfSPP_Add::done(int r)
{
    FormClose();
    QDialog::done(r);
}

// The flag makes the saving happen once per window even if done is called again. The contacts are
// kept also when the card is closed without placing the object. With no ini path nothing is
// written.
void TfSPP_Add::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    const QString path = ProgramIniPath();
    if (path.isEmpty())
        return;
    IniFile ini(path);
    ini.setValue(kSection, QStringLiteral("fio"), FIO->text());
    ini.setValue(kSection, QStringLiteral("t1"), TEL1->text());
    ini.setValue(kSection, QStringLiteral("t2"), TEL2->text());
    ini.setValue(kSection, QStringLiteral("t3"), TEL3->text());
    ini.setValue(kSection, QStringLiteral("email"), EMAIL->text());
    ini.setValue(kSection, QStringLiteral("interes"), INTERES->currentText());
    SaveSettings(ini, ApplicationTitle, QStringLiteral("контакты"));
}

// Returns true only when the service reports the object placed. After a failed check, an error, a
// duplicate or a refusal it returns false and leaves the card as it is for another try.
bool TfSPP_Add::BitBtn1Click()
{
    // Carries just the values the check needs. FirstFailure gives the name of one control or an
    // empty string, so one click marks at most one control, and its red background is the only
    // sign shown.
    spp::Entry entry;
    entry.pl = PL->currentText();
    entry.gorod = gorod->currentText();
    entry.fio = FIO->text();
    entry.tel1 = TEL1->text();
    entry.interes = INTERES->currentText();
    entry.komm = KOMM->toPlainText();
    entry.cenaPr = CENA_PR->value();
    entry.cenaAr = CENA_AR->value();
    entry.edPr = ED_PR->currentText();
    entry.edAr = ED_AR->currentText();
    const QString failed = spp::FirstFailure(entry);
    if (!failed.isEmpty()) {
        if (QWidget *w = ControlByName(failed))
            Paint(w, Css(kRed));
        return false;
    }

    // The label takes the size of its text before it is centred: in a window 980 wide a label of
    // 380 gets x = (980 - 380) / 2 = 300. The Pump below lets it appear before the longer work
    // starts.
    Panel15->adjustSize();
    Panel15->move((width() - Panel15->width()) / 2, (height() - Panel15->height()) / 2);
    Panel15->show();
    Panel15->raise();
    Pump(20);

    // The changed texts go back into the controls before the form is built, so what the user sees,
    // what is sent and what FormClose saves are the same.
    KOMM->setPlainText(spp::NoPercent(KOMM->toPlainText()));
    INTERES->setEditText(spp::NoPercent(INTERES->currentText()));

    svc::Form form;
    form.field(QStringLiteral("SNUM"), SNUM);
    const auto num = [](QSpinBox *s) { return QString::number(s->value()); };
    // The left names are those the service receives; they mostly match the controls, but eLat and
    // eLong are sent as LAT and LNG. A spin box left at zero is sent as "0", not left out.
    const QList<QPair<const char *, QString>> fields = {
        {"PL", PL->currentText()},        {"KOMNAT", num(komnat)},       {"GOROD", gorod->currentText()},
        {"RAYON", rayon->currentText()},  {"ULICA", ulica->text()},      {"DOM", dom->text()},
        {"ETAZH", num(ETAZH)},            {"ETAZHNOST", num(ETAZHNOST)}, {"S", num(S)},
        {"S2", num(S2)},                  {"S3", num(S3)},               {"SUCH", num(SUCH)},
        {"CENA_PR", num(CENA_PR)},        {"ED_PR", ED_PR->currentText()}, {"CENA_AR", num(CENA_AR)},
        {"ED_AR", ED_AR->currentText()},  {"FIO", FIO->text()},          {"TEL1", TEL1->text()},
        {"TEL2", TEL2->text()},           {"TEL3", TEL3->text()},        {"VIBER", viber->text()},
        {"EMAIL", EMAIL->text()},         {"INTERES", INTERES->currentText()}, {"KOMM", KOMM->toPlainText()},
        {"LAT", eLat->text()},            {"LNG", eLong->text()},
    };
    // TrimText is applied only to the values sent; the controls keep their text as typed.
    for (const auto &[name, value] : fields)
        form.field(QString::fromLatin1(name), spp::TrimText(value));
    form.field(QStringLiteral("ISACTIVE"), cbActive->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));

    // The photographs, each scaled into a file of its own in Tmp (made new,
    // put at its name once whole), held until they are sent: the service is
    // told their names, and an emptying of Tmp meanwhile (another
    // placement's, here or on another workstation) leaves them.
    const QString tmp = ProgramPath + QStringLiteral("Tmp/");
    // A list, because references from emplace_back stay valid as it grows, whereas a vector may
    // move its elements when the next photograph is added.
    std::list<scratch::File> made;
    // The common way out before an answer has come: removes the scaled files made so far, takes
    // the panel away and shows the message. It returns false so that callers can write "return
    // fail(...)". It uses the window's controls, so it must not be called once the window is gone.
    const auto fail = [&](const QString &message) {
        for (scratch::File &f : made)
            f.remove();
        Panel15->hide();
        ShowError(message);
        return false;
    };
    for (int i = 0; i < lbFoto->count(); ++i) {
        QString name = spp::ScaledName(tmp, QDateTime::currentDateTime());
        QApplication::processEvents();
        // The name is built from the current time, so two photographs handled in quick succession
        // could get the same one. While the name is taken, the loop waits 100 ms and builds it
        // again from the new time.
        while (QFileInfo::exists(name)) {
            Pump(100);
            name = spp::ScaledName(tmp, QDateTime::currentDateTime());
        }
        scratch::File &photo = made.emplace_back();
        // The file is already in the list at this point, so fail covers it together with the
        // earlier ones.
        if (!photo.createFor(tmp, QFileInfo(name).fileName()))
            return fail(photo.errorString());
        // An exception for one photograph gives up the whole placement instead of sending the
        // object without it; nothing has been posted yet.
        try {
            ResizeJpegFile(spp::kPhotoSide, lbFoto->item(i)->text(), photo);
        } catch (const std::exception &e) {
            return fail(QString::fromStdString(e.what()));
        }
        form.file(QStringLiteral("pictures[]"), photo, QStringLiteral("image"));
    }

    // Closing the window breaks the request off; nothing is said after it.
    const QPointer<TfSPP_Add> self(this);
    svc::Reply reply;
    {
        // The inner block ends the button's waiting state as soon as Post returns, before the
        // reply is looked at.
        const buttonwait::Waiting waiting(BitBtn1, buttonwait::kSending);
        reply = svc::Post(QString::fromLatin1(spp::kPath), form, windowwait::For(this));
    }
    // This test comes before any use of the window's members, because the window may no longer
    // exist. Only locals are touched here, and the files are removed directly since fail would
    // reach for Panel15.
    if (windowwait::Gone(self)) {
        for (scratch::File &f : made)
            f.remove();
        return false;
    }
    if (reply.status == 0) {
        // No answer at all: the scaled photographs go, the card stays.
        return fail(reply.error);
    }
    // Sent: this placement's photographs go with the rest.
    for (scratch::File &f : made)
        f.release();
    // Comes after the releases, because photographs still held would be left in Tmp by this
    // emptying.
    spp::EmptyTmp(ProgramPath);
    Panel15->hide();
    cloud::Pause(50);
    // An answer came but reports an error. The scaled files are already released, so another click
    // makes new ones from the originals in the list.
    if (!reply.ok) {
        ShowError(reply.error);
        return false;
    }
    switch (spp::OutcomeOf(reply)) {
    case spp::Outcome::Placed:
        // The catalogue's id follows the word; a reply without one still
        // means the object is there.
        Say(kPlaced);
        // Closes the window through done, which also saves the contacts. The window object itself
        // is deleted by OpenForOwnObject.
        accept();
        return true;
    case spp::Outcome::Duplicate:
        Say(kDuplicate);
        return false;
    case spp::Outcome::Refused:
        // Leaves the switch for the message below, which thus also serves an outcome not listed
        // here.
        break;
    }
    Say(kRefused);
    return false;
}

void TfSPP_Add::bbCloseClick()
{
    reject();
}

// Adds one file per call; a cancelled dialog gives an empty name and changes nothing. A path
// already in the list is not added again, with paths compared as exact text.
void TfSPP_Add::sbFotoAddClick()
{
    const QString f = seams::getOpenFileName(this, QStringLiteral("Добавить фото"), PhotoPath,
                                             QStringLiteral("Фото JPEG (*.jpg *.jpeg)"));
    if (f.isEmpty())
        return;
    for (int i = 0; i < lbFoto->count(); ++i)
        if (lbFoto->item(i)->text() == f)
            return;
    lbFoto->addItem(f);
}

void TfSPP_Add::sbFotoDelClick()
{
    // Deleting an item takes it out of the list widget. The loop walks a separate list returned by
    // selectedItems, so the deletions do not disturb it. The photograph on disk stays.
    for (QListWidgetItem *item : lbFoto->selectedItems())
        delete item;
}

void TfSPP_Add::sbFotoClearClick()
{
    // Only the list and the preview are emptied; the files stay on disk.
    lbFoto->clear();
    Image1->clear();
}

void TfSPP_Add::lbFotoClick()
{
    QListWidgetItem *item = lbFoto->currentItem();
    if (!item)
        return;
    // The item's text is the full path, read from disk at each click. A file that cannot be loaded
    // gives a null pixmap and so an empty preview.
    QPixmap p(item->text());
    Image1->setPixmap(p);
}

// Fuchsia when ticked, grey when not. Code that calls setChecked must call this as well, since
// only a user's click triggers it.
void TfSPP_Add::cbActiveClick()
{
    cbActive->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; }").arg(Css(cbActive->isChecked() ? kFuchsia : kGrey)));
}

void TfSPP_Add::BitBtn2Click()
{
    // Joins the three parts with commas, for example "Одесса, Садовая, 5". The coordinates are
    // passed beside the address as typed.
    const QString address = gorod->currentText() + QStringLiteral(", ") + ulica->text() + QStringLiteral(", ") + dom->text();
    OpenMap(address, eLat->text(), eLong->text(), true);
}

// Only opens the page; the latitude and longitude are then entered in the card by hand.
void TfSPP_Add::btnLATLONGClick()
{
    seams::openOrSay(QUrl(spp::kCoordinatesPage), windowTitle());
}

namespace spp {

// Opens the card for one record of PRODAZHA and returns after it is closed. An id of zero or less,
// or one with no record, does nothing; a database error or a record that may not be placed ends
// with a message and no window.
void OpenForOwnObject(qint64 id, QWidget *parent)
{
    if (id <= 0)
        return;
    QSqlRecord rec;
    try {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select * from PRODAZHA where id=?"), {id});
        if (!q.next())
            return;
        // The record is copied out because the query ends with the try block, while the fields are
        // read further below.
        rec = q.record();
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // A null value, like a field the record does not have, becomes an empty string.
    const auto text = [&rec](const char *f) {
        const QVariant v = rec.value(QString::fromLatin1(f));
        return v.isNull() ? QString() : v.toString();
    };
    // Rounds to a whole number for the spin boxes: 54.6 becomes 55, and a null becomes 0.
    const auto number = [&rec](const char *f) { return qRound(rec.value(QString::fromLatin1(f)).toDouble()); };
    // The record passes when P00 contains "P08" at any position. The test stands before the window
    // is created, so there is nothing to release on refusal.
    if (!text("P00").contains(QStringLiteral("P08"))) {
        ShowError(kOnlyExclusives);
        return;
    }
    auto *w = new TfSPP_Add(parent);
    fSPP_Add = w;
    w->eSRC->setText(QStringLiteral("fProdazhaOP"));
    w->PL->setEditText(TypeOf(text("PLANIROVKA")));
    w->komnat->setValue(number("KOMNAT"));
    w->S->setValue(number("S1"));
    w->S2->setValue(number("S2"));
    w->S3->setValue(number("S3"));
    w->SUCH->setValue(number("UCHASTOK"));
    w->gorod->setEditText(text("GOROD"));
    w->rayon->setEditText(text("RAYON"));
    w->ulica->setText(text("ULICA"));
    w->dom->setText(text("DOM"));
    w->KOMM->setPlainText(text("KOMM"));
    w->ETAZH->setValue(number("ETAZH"));
    w->ETAZHNOST->setValue(number("ETAZHNOST"));
    // The record's price and currency go to the sale pair; the rent price is left at 0.
    w->CENA_PR->setValue(number("CENA"));
    w->ED_PR->setEditText(text("VALUTA"));
    // The photo folder and everything below it.
    QString folder = text("FOTO").trimmed();
    // An empty FOTO must be skipped, because the slash added below would turn it into "/", the
    // root folder.
    if (!folder.isEmpty()) {
        // Doubled backslashes are reduced first, then the rest are turned round: D:\\foto\\12
        // becomes D:\foto\12, then D:/foto/12 and finally D:/foto/12/. In the opposite order the
        // doubled ones would end as double slashes.
        folder.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        QStringList files;
        FindFiles(files, folder, QStringLiteral("jpg"), 1);
        w->lbFoto->addItems(files);
    }
    // Blocks until the card is closed. The delete after it runs the destructor, which clears
    // fSPP_Add.
    seams::execDialog(w);
    delete w;
}

void RegisterOpeners()
{
    // Ties the browser's menu item, by its name, to this card. A widget that is not a TOwnBrowser
    // is ignored, and a browser whose CurrentId is not positive is handled by OpenForOwnObject,
    // which then does nothing.
    controls::setOpener(QStringLiteral("TfProdazhaOP.N36Click"), [](QWidget *w) {
        if (auto *b = qobject_cast<TOwnBrowser *>(w))
            OpenForOwnObject(b->CurrentId(), b);
    });
}

} // namespace spp
