/*
 * Defines the browser windows for the sale and rent objects in the agency cloud. Each hands
 * TCloudBrowser a profile with its texts, service pages, calculated fields and grid columns, so
 * much of the difference between the two is data. TCloudObjects sits between and adds the menu
 * items for the web page and the photos. The window classes add row colours, the rent window also
 * its own calculated fields and the sale window a search button. Names tie the parts together: a
 * calculated field must be spelled alike in calcNames, in the columns and in CalcField or
 * StyleRow.
 */
#include "sharing/cloudwindows.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/safeopen.h"
#include "companion/fotomsg.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "sharing/cloudclients.h"
#include "sharing/cloudsearch.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>

TfProdazhaOP_Online *fProdazhaOP_Online = nullptr;
TfArendaOP_Online *fArendaOP_Online = nullptr;

namespace {

using F = GridColumn::Format;

GridColumn Col(const char *field, const char *caption, int width, int band = 0, F format = F::Text)
{
    // The field name serves twice: "CENA" gives the column name colCENA and the field CENA. The
    // band is an index into the profile's bands; both profiles have two, so it is 0 or 1.
    GridColumn c;
    c.name = QStringLiteral("col") + QLatin1String(field);
    c.field = QLatin1String(field);
    c.caption = QString::fromUtf8(caption);
    c.width = width;
    c.band = band;
    c.format = format;
    return c;
}

GridColumn Hidden(GridColumn c)
{
    // These helpers take and return a column by value, so they can be wrapped around Col inside
    // the lists. A hidden column stays in the profile, but FieldCaptions leaves it out.
    c.visible = false;
    return c;
}

GridColumn Counted(GridColumn c)
{
    c.summary = GridColumn::Summary::Count;
    c.summaryFormat = QStringLiteral("Кол-во: %1");
    return c;
}

GridColumn Coloured(GridColumn c, int bgr)
{
    c.color = ColorFromBgr(bgr);
    return c;
}

GridColumn Picture(GridColumn c)
{
    c.align = Qt::AlignCenter;
    return c;
}

CloudProfile SaleProfile()
{
    CloudProfile p;
    p.kind = cloud::Kind::Sale;
    p.formName = QStringLiteral("fProdazhaOP_Online");
    p.caption = QStringLiteral("Агентство (ПРОДАЖА) формируется из \"Мои объекты -> Продажа\"");
    p.header = QStringLiteral("Online база агентства продажа");
    p.headerColor = 0x000080;
    p.downloadCaption = QStringLiteral("Загрузить всю \nинформацию");
    p.waitText = QStringLiteral("Идет загрузка информации из облака в Online Продажа\nДождитесь окончания ....");
    p.infoPage = QStringLiteral("an_pr_info.php");
    // DeletePath in sharing/cloudupload.cpp names the same page for a sale, and the rent page is
    // doubled in the same way, so the two places must change together.
    p.deletePage = QStringLiteral("an_pr_del.php");
    p.cardKind = QStringLiteral("prodazha");
    p.mineCaption = QStringLiteral("Мой объект");
    p.deleteAllCaption = QStringLiteral("Удалить все мои объекты");
    p.deleteAllQuestion = QStringLiteral("Удалить из облака агентства всю Вашу продажу?");
    p.deletedAllNotice = QStringLiteral("Объект удален из облака Агентства");
    p.layoutSection = QStringLiteral("ProdazhaOP");
    p.bands = {QStringLiteral("Объект недвижимости"), QStringLiteral("Контакты")};
    p.layout = &cloud::SaleLine();
    // Positions count: CalcField receives an index into this list, not a name.
    p.calcNames = {QStringLiteral("isfoto"), QStringLiteral("PhotoPC"), QStringLiteral("hidekontakt")};
    p.phoneFields = {QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3")};
    p.columns = {
        Col("ID", "ID", 50),
        Col("SNUMID", "ID партнера", 70),
        Col("KOMNAT", "Комнат", 50),
        Col("PLANIROVKA", "Тип", 40),
        Col("GOROD", "Город", 80),
        Col("RAYON", "Район", 90),
        Counted(Col("ULICA", "Улица", 120)),
        Col("DOM", "Дом", 40),
        Coloured(Col("CENA", "Цена", 70, 0, F::Number), 0xD76B00),
        Coloured(Col("VALUTA", "Валюта", 46), 0xD76B00),
        Col("ETAZH", "Этаж", 40),
        Col("ETAZHNOST", "Эт-сть", 44),
        Col("MATERIAL_DOMA", "Материал дома", 70),
        Col("TEL", "Тел.", 50),
        Col("SANUZEL", "Санузел", 56),
        Col("S1", "S общая,м2", 60),
        Col("S2", "S жилая,м2", 60),
        Col("S3", "S кухня,м2", 60),
        Col("UCHASTOK", "Участок", 56),
        Col("D04", "Назн. уч.", 70),
        Col("STATUS", "Метка", 80),
        Col("DATEINP", "Дата +", 76, 0, F::Date),
        Col("DATE_RING", "Дата звонка", 86, 0, F::DateTime),
        Picture(Col("isfoto", "Фото", 36)),
        Picture(Col("PhotoPC", "Фото ПК", 16)),
        Col("INTERES", "Интерес", 50),
        Col("P00", "P00", 70),
        Hidden(Col("ARC", "Архив", 40)),
        Hidden(Col("SNUM", "SNUM", 90)),
        Col("DATEFILL", "Дата облако", 76, 0, F::Date),
        Col("TotalMSG", "Сообщений по объекту", 70),
        Col("MaxDateMSG", "Дата сообщения", 76, 0, F::Date),
        Col("KONTAKT", "Имя", 100, 1),
        Col("TEL1", "Тел1", 86, 1),
        Col("TEL2", "Тел2", 86, 1),
        Col("TEL3", "Тел3", 86, 1),
        Picture(Col("hidekontakt", "Скрыт контакт", 50, 1)),
    };
    return p;
}

CloudProfile RentProfile()
{
    CloudProfile p;
    p.kind = cloud::Kind::Rent;
    p.formName = QStringLiteral("fArendaOP_Online");
    p.caption = QStringLiteral("Агентство  (АРЕНДА) формируется из \"Мои объекты -> Аренда\"");
    p.header = QStringLiteral("Online база агентства по аренде");
    p.headerColor = 0x008000;
    p.downloadCaption = QStringLiteral("Загрузить\nинформацию");
    p.waitText = QStringLiteral("Идет загрузка информации из облака в Online Аренда\nДождитесь окончания ....");
    p.infoPage = QStringLiteral("an_ar_info.php");
    p.deletePage = QStringLiteral("an_ar_del.php");
    p.cardKind = QStringLiteral("arenda");
    p.mineCaption = QStringLiteral("Мой объект");
    p.deleteAllCaption = QStringLiteral("Удалить все мои объекты");
    p.deleteAllQuestion = QStringLiteral("Удалить из облака агентства всю Вашу аренду?");
    p.deletedAllNotice = QStringLiteral("Объект удален из облака Агентства");
    p.layoutSection = QStringLiteral("ArendaOP");
    p.bands = {QStringLiteral("Объекты недвижимости в аренду"), QStringLiteral("Контактная информация")};
    p.layout = &cloud::RentLine();
    // The first three names stand at the same indexes as in SaleProfile, and the two rent ones
    // follow. TfArendaOP_Online::CalcField answers for those two and passes the others up.
    p.calcNames = {QStringLiteral("isfoto"), QStringLiteral("PhotoPC"), QStringLiteral("hidekontakt"),
                   QStringLiteral("type_ar"), QStringLiteral("osmotr")};
    p.phoneFields = {QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3")};
    p.columns = {
        Col("ID", "ID", 50),
        Col("SNUMID", "ID партнера", 70),
        Picture(Col("type_ar", "Вид", 20)),
        Hidden(Col("INTERES", "Интерес", 50)),
        Col("KOMNAT", "Комнатность", 50),
        Col("PLANIROVKA", "Тип", 40),
        Col("GOROD", "Город", 80),
        Col("RAYON", "Район", 90),
        Counted(Col("ULICA", "Улица", 120)),
        Col("DOM", "Дом", 40),
        Coloured(Col("CENA", "Цена", 66, 0, F::Number), 0xD76B00),
        Coloured(Col("VALUTA", "Валюта", 46), 0xD76B00),
        Col("ETAZH", "Этаж", 40),
        Col("ETAZHNOST", "Эт-сть", 44),
        Col("S", "S общая", 56),
        Col("S_KUHNYA", "S кухня", 56),
        Col("STATUS", "Метка", 80),
        Col("DATE_RING", "Дата прозвона", 86),
        Col("DATEINP", "Дата +", 76, 0, F::Date),
        Picture(Col("isfoto", "Фото", 36)),
        Picture(Col("PhotoPC", "Фото ПК", 16)),
        Picture(Col("osmotr", "Осмотр", 46)),
        Col("SOST", "Состояние", 80),
        Col("DATE_SVOB", "Свободен с", 76),
        Col("DLYAKOGO", "Для кого", 70),
        Col("DATEFILL", "Дата облако", 76, 0, F::Date),
        Hidden(Col("SNUM", "SNUM", 90)),
        Col("TotalMSG", "Сообщений по объекту", 70),
        Col("MaxDateMSG", "Дата сообщения", 76, 0, F::Date),
        Col("KONTAKT", "Контакты", 100, 1),
        Col("TEL1", "Тел1", 86, 1),
        Col("TEL2", "Тел2", 86, 1),
        Col("TEL3", "Тел3", 86, 1),
        Picture(Col("hidekontakt", "Скрыт контакт", 50, 1)),
    };
    return p;
}

void RowColour(CellStyle &s, int bgr)
{
    // This overwrites the background set before it. In the StyleRow methods the last matching rule
    // therefore wins, and moving a check changes its priority.
    s.background = ColorFromBgr(bgr);
}

} // namespace

QList<std::pair<QString, QString>> cloud::FieldCaptions(Kind kind)
{
    const QList<GridColumn> columns = kind == Kind::Sale   ? SaleProfile().columns
                                      : kind == Kind::Rent ? RentProfile().columns
                                                           : ClientCloudColumns();
    // Calculated columns are the list's own, not the record's.
    const QStringList calculated = kind == Kind::Sale   ? SaleProfile().calcNames
                                   : kind == Kind::Rent ? RentProfile().calcNames
                                                        : QStringList();
    QList<std::pair<QString, QString>> out;
    // For a sale 37 columns are defined; the two hidden ones (ARC, SNUM) and the three calculated
    // ones drop out, which leaves 32.
    for (const GridColumn &c : columns)
        if (c.visible && !calculated.contains(c.field))
            out.append({c.field, c.caption});
    return out;
}

bool LinkWithoutPage(const QString &link)
{
    // A question mark among the first 20 characters, with no equals sign anywhere, marks text that
    // is not a page address. "abc?note" has it at index 3 and gives true; "abc?id=5" gives false
    // because of the equals sign. An empty link gives false too, since indexOf returns -1, so
    // callers must test for it themselves.
    const int q = int(link.indexOf(QLatin1Char('?')));
    return q >= 0 && q < 20 && !link.contains(QLatin1Char('='));
}

// --- the shared items -----------------------------------------------------------------

TCloudObjects::TCloudObjects(CloudProfile profile, QWidget *parent) : TCloudBrowser(std::move(profile), parent)
{
    Web1 = new QAction(QStringLiteral("Открыть Web-страничку оригинал"), this);
    Web1->setObjectName(QStringLiteral("Web1"));
    Web1->setShortcut(QKeySequence(Qt::Key_F2));
    // F2 works only while the focus is in this window, so several such windows can be open without
    // competing for the key. For this the action must belong to the widget itself, hence addAction
    // besides the menu.
    Web1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(Web1);
    PopupMenu1->insertAction(N2, Web1);
    N4 = new QAction(QStringLiteral("Фото объекта с интернет"), this);
    N4->setObjectName(QStringLiteral("N4"));
    nSavePhotoPC = new QAction(QStringLiteral("Открыть сохраненные фото на компьютере"), this);
    nSavePhotoPC->setObjectName(QStringLiteral("nSavePhotoPC"));
    const QList<QAction *> items = PopupMenu1->actions();
    // This is the item after nDetOblako, found before the two new ones go in. Both are inserted in
    // front of it, which gives nDetOblako, N4, nSavePhotoPC. If nDetOblako is the last item,
    // value() returns null and insertAction appends them at the end in the same order.
    QAction *after = items.value(items.indexOf(nDetOblako) + 1);
    PopupMenu1->insertAction(after, N4);
    PopupMenu1->insertAction(after, nSavePhotoPC);
    connect(Web1, &QAction::triggered, this, [this] { Web1Click(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(nSavePhotoPC, &QAction::triggered, this, [this] { nSavePhotoPCClick(); });
    // UpdateOwnItems uses all three actions, so the refresh has to wait until they exist.
    UpdateRowItems();
}

void TCloudObjects::Web1Click()
{
    if (CurrentRow() < 0)
        return;
    const QString link = Current(QStringLiteral("LINK")).toString();
    // Such text is not blank, so the next check would let it through to be opened. A blank link
    // passes this one and is caught there.
    if (LinkWithoutPage(link)) {
        Say(QStringLiteral("Объявление без ссылки с сайта: ") + link);
        return;
    }
    if (link.trimmed().isEmpty()) {
        Say(QStringLiteral("Объявление без ссылки."));
        return;
    }
    // Only web pages go to the browser.
    const QString refused = safeopen::OpenWebPage(link.trimmed());
    if (!refused.isEmpty())
        Say(refused);
}

void TCloudObjects::N4Click()
{
    if (CurrentRow() < 0)
        return;
    const QString link = Current(QStringLiteral("LINK")).toString();
    if (LinkWithoutPage(link)) {
        Say(QStringLiteral("Объявление без ссылки и без фото с сайта: ") + link);
        return;
    }
    // A row without a positive id gets no dialog. An empty link does not stop it here, unlike in
    // Web1Click: the dialog then opens with an empty eURL.
    if (CurrentId() <= 0)
        return;
    auto *f = new TfFotoMsg(this);
    fFotoMsg = f;
    f->eURL->setText(link);
    const QStringList phones = Phones(CurrentRow());
    QLineEdit *tels[] = {f->tel1, f->tel2, f->tel3};
    // value() gives an empty string past the end of the list, so with fewer than three phones the
    // remaining fields are left blank.
    for (int i = 0; i < 3; ++i)
        tels[i]->setText(phones.value(i));
    seams::execDialog(f);
    delete f;
}

QStringList TCloudObjects::SavedPhotoFolders() const
{
    QStringList out;
    const int row = CurrentRow();
    if (row < 0)
        return out;
    for (const QString &t : Phones(row)) {
        // Only a number names a folder: digits and an optional "+".
        const QString folder = t.isEmpty() ? QString() : safeopen::PhotoFolder(t);
        // Only folders that exist on this computer are kept, each once: a row with the same number
        // in two phone fields yields one folder.
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !out.contains(folder))
            out << folder;
    }
    return out;
}

void TCloudObjects::nSavePhotoPCClick()
{
    // The folders are looked up again at the click, so one removed since the menu was updated is
    // not opened.
    for (const QString &folder : SavedPhotoFolders())
        safeopen::OpenPhotoFolder(folder);
}

void TCloudObjects::UpdateOwnItems(int row)
{
    Web1->setEnabled(row >= 0);
    N4->setEnabled(row >= 0);
    // The folders come from CurrentRow(), not from the argument, so the two must agree when this
    // is called. The lookup goes to the disk.
    nSavePhotoPC->setVisible(!SavedPhotoFolders().isEmpty());
}

QVariant TCloudObjects::CalcField(int row, int index) const
{
    return TCloudBrowser::CalcField(row, index);
}

// --- sale -------------------------------------------------------------------------------

TfProdazhaOP_Online::TfProdazhaOP_Online(QWidget *parent) : TCloudObjects(SaleProfile(), parent)
{
    BitBtn1 = new QPushButton(QStringLiteral("Поиск по\nпараметрам"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    BitBtn1->setToolTip(QStringLiteral("Облако. Поиск продажа"));
    m_extraButtons->insertWidget(m_extraButtons->indexOf(bbDownload) + 1, BitBtn1);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TfProdazhaOP_Online::~TfProdazhaOP_Online()
{
    // This runs here because in the base destructor virtual calls would no longer reach this
    // class.
    FormClose();
    // The global may point to another window by now, and that pointer must stay.
    if (fProdazhaOP_Online == this)
        fProdazhaOP_Online = nullptr;
}

void TfProdazhaOP_Online::BitBtn1Click()
{
    TfPoisk1_oblako *w = fPoisk1_oblako;
    // With a main form the search window comes from FrontOrCreate. Without one it is created once,
    // as a top-level window with no parent, and later clicks reuse it through fPoisk1_oblako.
    if (MainForm) {
        w = MainForm->FrontOrCreate(fPoisk1_oblako);
    } else if (!w) {
        w = fPoisk1_oblako = new TfPoisk1_oblako;
        w->show();
    }
    // The tag is set on each click, also for a window that was already open and may hold another
    // one.
    w->eSRC->setText(QStringLiteral("fProdazhaOP_Online"));
}

void TfProdazhaOP_Online::StyleRow(int row, const GridColumn &c, CellStyle &s, bool selected) const
{
    const QString status = Value(row, "STATUS").toString();
    static const QList<QPair<QString, int>> statuses = {{QStringLiteral("продана"), 0x757575},
                                                        {QStringLiteral("недозвон"), 0x808040},
                                                        {QStringLiteral("тел. занят"), 0xFF53FF},
                                                        {QStringLiteral("посредник???"), 0xA7A7A7},
                                                        {QStringLiteral("отложили"), 0x00B3B3}};
    // Status colours are left off a selected row, whereas the P08, P07 and ARC rules below apply
    // to it as well. With status "продана", P08 in P00 and ARC equal to 1, the background goes
    // 0x757575, 0x0080FF, 0xCCDDCD, and the last one stays.
    if (!selected)
        for (const auto &[word, colour] : statuses)
            if (status == word)
                RowColour(s, colour);
    const QString p00 = Value(row, "P00").toString();
    if (p00.contains(QLatin1String("P08")))
        RowColour(s, 0x0080FF);
    if (p00.contains(QLatin1String("P07")))
        RowColour(s, 0xFF0080);
    const QString interes = Value(row, "INTERES").toString();
    // INTERES is compared as text and colours this one cell, over the colour the row has so far.
    if (!selected && c.field == QLatin1String("PLANIROVKA")) {
        if (interes == QLatin1String("5"))
            RowColour(s, 0x0000FF);
        else if (interes == QLatin1String("4"))
            RowColour(s, 0xA8A8FF);
    }
    // This check stands last, so a row with ARC equal to 1 loses the other colours, the PLANIROVKA
    // cell included. The column is hidden, but the field can still be read.
    if (Value(row, "ARC").toLongLong() == 1)
        RowColour(s, 0xCCDDCD);
}

// --- rent -------------------------------------------------------------------------------

TfArendaOP_Online::TfArendaOP_Online(QWidget *parent) : TCloudObjects(RentProfile(), parent) {}

TfArendaOP_Online::~TfArendaOP_Online()
{
    FormClose();
    if (fArendaOP_Online == this)
        fArendaOP_Online = nullptr;
}

QVariant TfArendaOP_Online::CalcField(int row, int index) const
{
    const QString name = Profile().calcNames.value(index);
    const QString p00 = Value(row, "P00").toString();
    // P21 is tested first, so a record with both codes gets 3; P20 alone gives 2 and neither gives
    // 1. StyleRow turns these numbers into icons.
    if (name == QLatin1String("type_ar"))
        return p00.contains(QLatin1String("P21")) ? 3 : p00.contains(QLatin1String("P20")) ? 2 : 1;
    if (name == QLatin1String("osmotr"))
        return p00.contains(QLatin1String("P19")) ? 1 : 0;
    return TCloudObjects::CalcField(row, index);
}

void TfArendaOP_Online::StyleRow(int row, const GridColumn &c, CellStyle &s, bool selected) const
{
    // Icons are set before the test for a selected row, so they stay visible on it. The number
    // itself is hidden, and type 1 gets no icon.
    if (c.field == QLatin1String("type_ar")) {
        const int t = Value(row, "type_ar").toInt();
        s.hideText = true;
        if (t == 2)
            s.icon = style()->standardIcon(QStyle::SP_BrowserReload);
        else if (t == 3)
            s.icon = style()->standardIcon(QStyle::SP_MediaPlay);
    } else if (c.field == QLatin1String("osmotr")) {
        s.hideText = true;
        s.icon = style()->standardIcon(Value(row, "osmotr").toInt() == 1 ? QStyle::SP_DialogYesButton
                                                                          : QStyle::SP_DialogNoButton);
    }
    // Only colours follow from here: unlike in the sale list, a selected row gets none of them.
    if (selected)
        return;
    const QString status = Value(row, "STATUS").toString();
    static const QList<QPair<QString, int>> statuses = {{QStringLiteral("сдана"), 0x3737FF},
                                                        {QStringLiteral("недозвон"), 0x808040},
                                                        {QStringLiteral("тел. занят"), 0xFF53FF},
                                                        {QStringLiteral("посредник???"), 0xA7A7A7}};
    for (const auto &[word, colour] : statuses)
        if (status == word)
            RowColour(s, colour);
    // This comes after the status loop, so in this cell an INTERES of 5 or 4 beats the status
    // colour. The INTERES column is hidden in the rent list, yet its field is read all the same.
    if (c.field == QLatin1String("PLANIROVKA")) {
        const QString interes = Value(row, "INTERES").toString();
        if (interes == QLatin1String("5"))
            RowColour(s, 0x0000FF);
        else if (interes == QLatin1String("4"))
            RowColour(s, 0xA8A8FF);
    }
}
