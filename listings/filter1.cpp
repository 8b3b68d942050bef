/*
 * Keeps saved search filters for the private-ads browser: TfFilter1 lists the rows of FILTER_SAVE,
 * TfFilter1_Add edits one, and the filtertpl functions at the end carry settings between the
 * browser and a template. Settings travel as a Search: ReadControls takes it from a window, Apply
 * puts a template into it or Capture makes a template of it, and WriteControls sets the window.
 * The hidden id and eSRC fields tell the editor which template it edits and whether to refresh the
 * list after saving.
 */
#include "listings/filter1.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "listings/adwindows.h"
#include "listings/districtgrid.h"
#include "listings/infoanaliz.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

TfFilter1 *fFilter1 = nullptr;

namespace {

// OpenEditor puts this into the editor's eSRC, and btnSaveClick refreshes the list only when it
// finds it there; an editor opened from the browser leaves eSRC empty.
const QString kListTag = QStringLiteral("fFilter1");
const QString kChooseTemplate = QStringLiteral("Выберите шаблон фильтра в списке");
// Stands for no date. The editor makes it the minimum of both date edits, since Qt shows the
// special text in place of the minimum.
const QDate kNoDate(1900, 1, 1);

// A file that cannot be opened gives an empty list, the same as one with blank lines only. Lines
// that are kept are not trimmed.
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

QCheckBox *box(const char *name, const char *caption, QWidget *parent, const char *hint = nullptr)
{
    auto *b = new QCheckBox(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    if (hint)
        b->setToolTip(QString::fromUtf8(hint));
    return b;
}

QSpinBox *spin(const char *name, int min, int max, int step, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setSingleStep(step);
    return s;
}

// The property holds the state that NameMarked() reads; the style sheet only shows it, so both
// have to change together here.
void setRed(QLineEdit *e, bool red)
{
    e->setProperty("marked", red);
    e->setStyleSheet(red ? QStringLiteral("QLineEdit { background: #ff0000; }") : QString());
}

} // namespace

// --- the editor ----------------------------------------------------------------

TfFilter1_Add::TfFilter1_Add(QWidget *parent) : QDialog(parent)
{
    // The constructor leaves currencies, districts and the template to FormShow, so a caller can
    // set id or fill the lists before the dialog is shown.
    setObjectName(QStringLiteral("fFilter1_Add"));
    setWindowTitle(QStringLiteral("Добавить/Редактировать фильтр"));
    auto *main = new QVBoxLayout(this);
    auto *params = new QGroupBox(QStringLiteral("Параметры фильтра"), this);
    auto *grid = new QGridLayout(params);
    main->addWidget(params);

    auto *period = new QGroupBox(QStringLiteral("Период"), params);
    auto *periodLay = new QHBoxLayout(period);
    dInet1 = new QDateEdit(period);
    dInet1->setObjectName(QStringLiteral("dInet1"));
    dInet2 = new QDateEdit(period);
    dInet2->setObjectName(QStringLiteral("dInet2"));
    for (QDateEdit *d : {dInet1, dInet2}) {
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setCalendarPopup(true);
        d->setMinimumDate(kNoDate);
        // A single space, because an empty special text would turn the feature off and show
        // 01.01.1900.
        d->setSpecialValueText(QStringLiteral(" "));
        d->setDate(kNoDate);
        periodLay->addWidget(d);
    }
    grid->addWidget(period, 0, 0);

    auto *marks = new QGroupBox(QStringLiteral("Метка"), params);
    auto *marksLay = new QHBoxLayout(marks);
    peMetka = new QComboBox(marks);
    peMetka->setObjectName(QStringLiteral("peMetka"));
    peMetka->addItems(filtertpl::EditorMarkViews());
    peMetka->setCurrentText(QStringLiteral("Все"));
    marksLay->addWidget(peMetka);
    grid->addWidget(marks, 0, 1);

    auto *districts = new QGroupBox(QStringLiteral("Районы"), params);
    auto *districtsLay = new QVBoxLayout(districts);
    rayon = new QListWidget(districts);
    rayon->setObjectName(QStringLiteral("rayon"));
    rayon->setMinimumSize(560, 150);
    districtgrid::Lay(rayon, 4);
    districtsLay->addWidget(rayon);
    grid->addWidget(districts, 1, 0, 1, 3);

    auto *words = new QGroupBox(QStringLiteral("Ключевые слова"), params);
    auto *wordsLay = new QGridLayout(words);
    w1 = new QLineEdit(words);
    w2 = new QLineEdit(words);
    w3 = new QLineEdit(words);
    w4 = new QLineEdit(words);
    int wi = 0;
    for (QLineEdit *w : {w1, w2, w3, w4}) {
        w->setObjectName(QStringLiteral("w%1").arg(wi + 1));
        w->setMaxLength(30);
        wordsLay->addWidget(w, wi / 2, wi % 2);
        ++wi;
    }
    rb1 = new QRadioButton(QStringLiteral("и"), words);
    rb1->setObjectName(QStringLiteral("rb1"));
    rb1->setChecked(true);
    rb2 = new QRadioButton(QStringLiteral("или"), words);
    rb2->setObjectName(QStringLiteral("rb2"));
    wordsLay->addWidget(rb1, 2, 0);
    wordsLay->addWidget(rb2, 2, 1);
    grid->addWidget(words, 2, 0);

    auto *price = new QGroupBox(QStringLiteral("Цена"), params);
    auto *priceLay = new QHBoxLayout(price);
    cena1 = spin("cena1", 0, 999999999, 1000, price);
    cena2 = spin("cena2", 0, 999999999, 1000, price);
    valuta = new QComboBox(price);
    valuta->setObjectName(QStringLiteral("valuta"));
    priceLay->addWidget(cena1);
    priceLay->addWidget(cena2);
    priceLay->addWidget(valuta);
    grid->addWidget(price, 2, 1);

    auto *floors = new QGroupBox(QStringLiteral("Этаж"), params);
    auto *floorsLay = new QHBoxLayout(floors);
    e1 = spin("e1", 0, 32, 1, floors);
    e2 = spin("e2", 0, 32, 1, floors);
    floorsLay->addWidget(e1);
    floorsLay->addWidget(e2);
    grid->addWidget(floors, 2, 2);

    auto *kinds = new QGroupBox(QStringLiteral("Тип"), params);
    auto *kindsLay = new QGridLayout(kinds);
    cbFoto = box("cbFoto", "С фото", kinds);
    rbPr = box("rbPr", "Продажа", kinds);
    rbAr = box("rbAr", "Аренда", kinds);
    rbProchee = box("rbProchee", "Прочее", kinds, "Все что не вошло ни в продажу ни в аренду");
    rbGorod = box("rbGorod", "В городе", kinds);
    rbSelo = box("rbSelo", "За городом", kinds, "Объявления , в названии района  есть символ ~");
    cb1 = box("cb1", "Квартира", kinds);
    cb2 = box("cb2", "Комн.", kinds, "Комната");
    cb2_1 = box("cb2_1", "гост", kinds, "Гостинка");
    cb3 = box("cb3", "Дом", kinds);
    cb3_1 = box("cb3_1", "Ч/дома", kinds, "Часть дома");
    cb4 = box("cb4", "Участок", kinds);
    cb5 = box("cb5", "Прочее", kinds);
    cb6_1 = box("cb6_1", "Склад", kinds);
    cb6_2 = box("cb6_2", "Здание", kinds);
    cb6_3 = box("cb6_3", "Офис", kinds);
    cb6_4 = box("cb6_4", "Магазин", kinds);
    cb6_5 = box("cb6_5", "Помещение", kinds);
    cb7 = box("cb7", "Дача", kinds);
    cb8 = box("cb8", "Гараж", kinds);
    // The order here fills the grid downwards, column by column: rbSelo, at index 5, lands in row
    // 5 % 4 = 1 and column 5 / 4 = 1. One more box at the end, index 20, would open a sixth
    // column, while pKV below spans five.
    const QList<QCheckBox *> all{cbFoto, rbPr, rbAr, rbProchee, rbGorod, rbSelo, cb1, cb2, cb2_1, cb3,
                                 cb3_1, cb4, cb5, cb6_1, cb6_2, cb6_3, cb6_4, cb6_5, cb7, cb8};
    // Four rows of five: the dialog fits a 1366x768 screen.
    for (int i = 0; i < all.size(); ++i)
        kindsLay->addWidget(all[i], i % 4, i / 4);
    pKV = new QFrame(kinds);
    pKV->setObjectName(QStringLiteral("pKV"));
    auto *kvLay = new QHBoxLayout(pKV);
    kvLay->setContentsMargins(0, 0, 0, 0);
    k0 = box("k0", "0к", pKV);
    k1 = box("k1", "1к", pKV);
    k2 = box("k2", "2к", pKV);
    k3 = box("k3", "3к", pKV);
    k4 = box("k4", "4к", pKV);
    nn = box("nn", "нн", pKV, "не новостройка");
    for (QCheckBox *k : {k0, k1, k2, k3, k4, nn})
        kvLay->addWidget(k);
    // The room boxes belong to cb1 and start hidden; they take row 4, below the rows 0 to 3 of the
    // other boxes.
    pKV->hide();
    kindsLay->addWidget(pKV, 4, 0, 1, 5);
    grid->addWidget(kinds, 3, 0, 1, 3);
    // clicked comes from the user only, not from setChecked(), so code that writes the boxes has
    // to call cb1Click() or set pKV itself.
    connect(cb1, &QCheckBox::clicked, this, [this] { cb1Click(); });

    auto *nameBox = new QGroupBox(QStringLiteral("Название фильтра"), this);
    auto *nameLay = new QHBoxLayout(nameBox);
    eFilterName = new QLineEdit(nameBox);
    eFilterName->setObjectName(QStringLiteral("eFilterName"));
    eFilterName->setMaxLength(149);
    nameLay->addWidget(eFilterName);
    main->addWidget(nameBox);
    connect(eFilterName, &QLineEdit::textChanged, this, [this] { eFilterNameChange(); });

    id = new QSpinBox(this);
    id->setObjectName(QStringLiteral("id"));
    id->setRange(0, std::numeric_limits<int>::max());
    id->hide();
    eSRC = new QLineEdit(this);
    eSRC->setObjectName(QStringLiteral("eSRC"));
    eSRC->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    bbCancel = new QPushButton(QStringLiteral("Закрыть"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addWidget(btnSave);
    buttons->addWidget(bbCancel);
    main->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
}

void TfFilter1_Add::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A show event comes each time the dialog is shown; filling again would overwrite what the
    // user has entered, so FormShow() runs on the first one only.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Fills the editor in a fixed order: currencies and districts come first, so that the entries
// exist by the time WriteControls picks among them in step 3.
void TfFilter1_Add::FormShow()
{
    m_shown = true;
    // 1. currencies
    const QString kept = valuta->currentText();
    valuta->clear();
    if (RoubleRegion(UserCity, ServerUrl))
        valuta->addItems({QString(), QStringLiteral("руб"), QStringLiteral("дол")});
    else
        valuta->addItems({QString(), QStringLiteral("грн"), QStringLiteral("дол")});
    // Index 0 is the blank entry and -1 means not found, so neither is restored. A currency picked
    // by CaptureFromBrowser survives the rebuild this way: "руб" comes back as index 1 in a rouble
    // region, while "грн" is not in that list and leaves the blank one.
    if (valuta->findText(kept) > 0)
        valuta->setCurrentIndex(valuta->findText(kept));
    // 2. districts, unless a caller filled them
    if (rayon->count() == 0) {
        QStringList districts = readList(ProgramPath + QStringLiteral("rn.txt"));
        const QStringList mine = readList(ProgramPath + QStringLiteral("rn_my.txt"));
        // One non-blank line in rn_my.txt is enough to replace the whole of rn.txt; the two are
        // not merged.
        if (!mine.isEmpty())
            districts = mine;
        for (const QString &d : districts) {
            auto *it = new QListWidgetItem(d, rayon);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    }
    // 3. the template being edited
    if (id->value() > 0) {
        try {
            const filtertpl::Template t = filtertpl::Load(dm1->inData, id->value());
            // Apply works on the state the controls already have, so what it leaves alone keeps
            // the editor's value.
            filtertpl::Search s = filtertpl::ReadControls(this);
            filtertpl::Apply(t, s);
            filtertpl::WriteControls(this, s);
            eFilterName->setText(t.name);
        } catch (const DbError &e) {
            ShowError(e);
        }
        cb1Click();
    } else {
        pKV->setVisible(pKV->isVisible() || cb1->isChecked());
    }
}

// Besides hiding the room boxes, unchecking cb1 clears k1 to k4 and nn, so checking it again does
// not bring those choices back.
void TfFilter1_Add::cb1Click()
{
    pKV->setVisible(cb1->isChecked());
    if (!cb1->isChecked())
        for (QCheckBox *k : {k1, k2, k3, k4, nn})
            k->setChecked(false);   // k0 keeps its state
}

// Runs on text set by code as well as on typing. The first change takes the red away, even if the
// name is still blank; btnSaveClick would then mark it again.
void TfFilter1_Add::eFilterNameChange()
{
    if (NameMarked())
        setRed(eFilterName, false);
}

bool TfFilter1_Add::NameMarked() const { return eFilterName->property("marked").toBool(); }

void TfFilter1_Add::btnSaveClick()
{
    if (eFilterName->text().trimmed().isEmpty()) {
        setRed(eFilterName, true);
        return;
    }
    // A save said to have failed may have gone through all the same: the
    // editor then goes on from it, as an editor of the template it stored.
    try {
        // Comes before id is read below, as settling an earlier save can change it. If it cannot
        // be settled, nothing is saved and the editor stays open.
        m_doubt.Resolve(dm1->inData);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    QString name;
    try {
        filtertpl::Template t = filtertpl::Capture(filtertpl::ReadControls(this), eFilterName->text());
        t.id = id->value();
        name = t.name;
        dm1->IBTransaction.StartTransaction();
        const qint64 saved = filtertpl::Save(dm1->inData, t);
        // Noted between the save and the commit: if the commit fails, it is unclear whether the
        // row was stored, and this is what Resolve() has to go on at the next press. For a new
        // template saved as 57 it gets 57 and true, for an edited one 0 and false; the lambda puts
        // the new number into id, so a further save updates that row and adds no second one.
        m_doubt.Saving(QStringLiteral("FILTER_SAVE"), t.id < 1 ? saved : 0, t.id < 1,
                       [this, saved] { id->setValue(int(saved)); });
        dm1->IBTransaction.CommitRetaining();
        m_doubt.Committed();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    if (eSRC->text() == kListTag && fFilter1)
        fFilter1->ReopenAt(id->value(), name);
    accept();
}

void TfFilter1_Add::bbCancelClick() { reject(); }

// --- the list --------------------------------------------------------------------

TfFilter1::TfFilter1(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fFilter1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Шаблоны фильтров"));
    auto *main = new QVBoxLayout(this);
    qFilter = new SqlRowsModel(this);
    dxDBGridFilter = new DataGrid(this);
    dxDBGridFilter->setObjectName(QStringLiteral("dxDBGridFilter"));
    GridColumn cId = MakeColumn(QStringLiteral("colID"), QStringLiteral("ID"), QStringLiteral("ID"), 40);
    cId.visible = false;
    GridColumn cDate = MakeColumn(QStringLiteral("colDATEINP"), QStringLiteral("DATEINP"), QStringLiteral("Дата"), 120);
    cDate.format = GridColumn::Format::DateTime;
    GridColumn cName = MakeColumn(QStringLiteral("colN"), QStringLiteral("N"), QStringLiteral("Название"), 420);
    cName.bold = true;
    cName.summary = GridColumn::Summary::Count;
    cName.summaryFormat = QStringLiteral("Кол-во %1");
    dxDBGridFilter->setColumns({cId, cDate, cName});
    dxDBGridFilter->setBands({QStringLiteral("Сохраненные шаблоны для быстрого поиска предложений (инф. от частных лиц)")});
    dxDBGridFilter->setFooterVisible(true);
    dxDBGridFilter->setDefaultRowHeight(25);
    dxDBGridFilter->setModel(qFilter);
    // The mark on DATEINP goes with the order by DATEINP desc in ReopenAt; change the two
    // together.
    dxDBGridFilter->setSortMarks({}, {QStringLiteral("DATEINP")});
    main->addWidget(dxDBGridFilter, 1);
    connect(dxDBGridFilter, &DataGrid::rowDoubleClicked, this, [this] { bbEditClick(); });

    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Добавить"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    bbEdit = new QPushButton(QStringLiteral("Ред-ть"), this);
    bbEdit->setObjectName(QStringLiteral("bbEdit"));
    bbDel = new QPushButton(QStringLiteral("Удалить"), this);
    bbDel->setObjectName(QStringLiteral("bbDel"));
    sbSearch = new QToolButton(this);
    sbSearch->setObjectName(QStringLiteral("sbSearch"));
    sbSearch->setText(QStringLiteral("Выполнить поиск по шаблону\nв Информации от частных лиц"));
    sbSearch->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bbCancel = new QPushButton(QStringLiteral("Закрыть"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(bbEdit);
    buttons->addWidget(bbDel);
    buttons->addSpacing(20);
    buttons->addWidget(sbSearch);
    buttons->addStretch(1);
    buttons->addWidget(bbCancel);
    main->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(bbEdit, &QPushButton::clicked, this, [this] { bbEditClick(); });
    connect(bbDel, &QPushButton::clicked, this, [this] { bbDelClick(); });
    connect(sbSearch, &QToolButton::clicked, this, [this] { sbSearchClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
    resize(760, 420);
}

TfFilter1::~TfFilter1()
{
    if (fFilter1 == this)
        fFilter1 = nullptr;
}

void TfFilter1::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfFilter1::closeEvent(QCloseEvent *e)
{
    // Qt deletes a closed widget later, from the event loop. Clearing the pointer already here
    // means that a list asked for in between is a new one, not the dying one; the comparison
    // leaves a newer list's pointer alone, here and in the destructor.
    if (fFilter1 == this)
        fFilter1 = nullptr;
    QWidget::closeEvent(e);
}

void TfFilter1::FormShow()
{
    m_shown = true;
    if (QWidget *frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
        frame->move(0, 0);
    // Deleting is barred on the other workstations when constant 18 says so.
    bbDel->setEnabled(GetConst(18).trimmed() == QLatin1String("0") || QFileInfo::exists(LocalDatabaseFile()));
    ReopenAt(0);
}

// Rereads the list and picks a row: by ID, then by name, then the first, and none when the list is
// empty. After a save with id 57 the row of ID 57 is chosen; if the id is 0 the name decides, and
// with neither, as from FormShow, it is the template with the latest DATEINP, since the query puts
// it first.
void TfFilter1::ReopenAt(qint64 templateId, const QString &name)
{
    try {
        qFilter->open(dm1->inData, QStringLiteral("select * from FILTER_SAVE order by DATEINP desc, ID desc"));
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    int row = templateId > 0 ? qFilter->locate(QStringLiteral("ID"), templateId) : -1;
    if (row < 0 && !name.isEmpty())
        row = qFilter->locate(QStringLiteral("N"), name);
    dxDBGridFilter->setCurrentRow(row >= 0 ? row : (qFilter->rowCount() > 0 ? 0 : -1));
}

qint64 TfFilter1::CurrentId() const
{
    // A value that is missing or not a number converts to 0, which callers take as nothing chosen.
    // OpenEditor takes the same 0 as a new template, so bbEditClick has to check before passing it
    // on.
    return dxDBGridFilter->currentValue(QStringLiteral("ID")).toLongLong();
}

void TfFilter1::OpenEditor(qint64 templateId)
{
    auto *d = new TfFilter1_Add(this);
    // Both fields are set before execDialog, because FormShow reads id on the first show and loads
    // the template from it.
    d->id->setValue(int(templateId));
    d->eSRC->setText(kListTag);
    seams::execDialog(d);
    delete d;
}

void TfFilter1::BitBtn1Click() { OpenEditor(0); }
void TfFilter1::bbEditClick()
{
    // Editing needs a template; "Добавить" makes a new one.
    const qint64 current = CurrentId();
    if (RowChosen(*qFilter, current != 0, kChooseTemplate))
        OpenEditor(current);
}


void TfFilter1::bbDelClick()
{
    const qint64 current = CurrentId();
    // The button is asked as well, so a direct call obeys the bar that FormShow may have put on
    // deleting.
    if (!bbDel->isEnabled() || !RowChosen(*qFilter, current != 0, kChooseTemplate))
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"),
                       QStringLiteral("Удалить шаблон фильтра?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        filtertpl::Delete(dm1->inData, current);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // Reread after a failure too, so the grid shows what the database really holds.
    dxDBGridFilter->reopenKeepPosition();
}

// Loads the template from the database anew, not from the grid's row, and before a browser is
// touched: when loading fails, no window is opened or brought forward.
void TfFilter1::sbSearchClick()
{
    const qint64 current = CurrentId();
    if (!RowChosen(*qFilter, current != 0, kChooseTemplate))
        return;
    filtertpl::Template t;
    try {
        t = filtertpl::Load(dm1->inData, current);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    TfInfoAnaliz *browser = fInfoAnaliz;
    if (MainForm) {
        browser = MainForm->FrontOrCreate(fInfoAnaliz);
    } else if (!browser) {
        browser = fInfoAnaliz = new TfInfoAnaliz;
        browser->show();
    }
    filtertpl::ApplyToBrowser(browser, t);
}

void TfFilter1::bbCancelClick()
{
    // Closing the frame makes Qt close the list in it, so closeEvent runs either way.
    if (QWidget *frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
        frame->close();
    else
        close();
}

// --- the browser's side --------------------------------------------------------------

namespace filtertpl {

// The quiet period spans all the writes, and RadioButton3Click runs once after it has ended, on
// the finished settings. What the template leaves alone keeps the browser's value.
void ApplyToBrowser(TfInfoAnaliz *browser, const Template &t)
{
    browser->SetControlsQuiet(true);
    Search s = ReadControls(browser);
    Apply(t, s);
    WriteControls(browser, s);
    browser->SetControlsQuiet(false);
    browser->RadioButton3Click();
}

// Must run before the editor is shown: FormShow then finds the districts filled and leaves them,
// and puts the chosen currency back after rebuilding its list.
void CaptureFromBrowser(TfInfoAnaliz *browser, TfFilter1_Add *editor)
{
    // the district list is the browser's, with its checks
    editor->rayon->clear();
    for (int i = 0; i < browser->rayon->count(); ++i) {
        auto *it = new QListWidgetItem(browser->rayon->item(i)->text(), editor->rayon);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(browser->rayon->item(i)->checkState());
    }
    // the currencies must be there before the browser's is picked
    editor->valuta->clear();
    for (int i = 0; i < browser->valuta->count(); ++i)
        editor->valuta->addItem(browser->valuta->itemText(i));
    Search s = ReadControls(browser);
    // From here on the mark view is matched against the editor's own list, the one its peMetka was
    // filled with, instead of the browser's.
    s.markViews = EditorMarkViews();
    WriteControls(editor, s);
    // a view the editor does not offer stays as it was ("Все")
    editor->pKV->setVisible(browser->pKV->isVisible() || editor->cb1->isChecked());
}

} // namespace filtertpl

// The browser's items and the main menu's.
namespace {
const bool registered = [] {
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N41Click"), [](QWidget *w) {
        auto *b = qobject_cast<TfInfoAnaliz *>(w);
        if (!b)
            return;
        // The new editor has id 0 and an empty eSRC, so saving adds a template and leaves an open
        // list as it is.
        auto *d = new TfFilter1_Add(b);
        filtertpl::CaptureFromBrowser(b, d);
        seams::execDialog(d);
        delete d;
    });
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N42Click"), [](QWidget *) {
        if (MainForm) {
            MainForm->FrontOrCreate(fFilter1);
            return;
        }
        // Without a main window the list stands alone; an open one is raised again, and a new one
        // is made only while fFilter1 is null, as after closeEvent has cleared it.
        if (!fFilter1)
            fFilter1 = new TfFilter1;
        fFilter1->show();
        fFilter1->raise();
    });
    return true;
}();
}
