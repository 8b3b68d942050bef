/*
 * Provides the cloud's client list window and the dialog that searches it. ClientProfile describes
 * the list to the TCloudBrowser engine, and the window adds a search button and its own cell
 * colours. The dialog collects criteria, posts them and hands the reply to the browser found
 * through fClientOP_Online, whose rows it replaces. Both windows are reached through global
 * pointers that their destructors clear. The search request lets events run, so the dialog checks
 * that it still exists before touching its widgets again.
 */
#include "sharing/cloudclients.h"

#include "app/buttonwait.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/windowwait.h"
#include "platform/colors.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "sharing/cloudupload.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStyle>
#include <QVBoxLayout>

TfClientOP_Online *fClientOP_Online = nullptr;
TfSearchWWWClient *fSearchWWWClient = nullptr;

namespace {

// Builds a column whose name is "col" plus the field, so "FIO" becomes "colFIO". The caption is
// decoded as UTF-8 because it holds Cyrillic text; the field must stay plain Latin. The band is an
// index into the profile's bands, from 0.
GridColumn Col(const char *field, const char *caption, int width, int band = 0)
{
    GridColumn c;
    c.name = QStringLiteral("col") + QLatin1String(field);
    c.field = QLatin1String(field);
    c.caption = QString::fromUtf8(caption);
    c.width = width;
    c.band = band;
    return c;
}

CloudProfile ClientProfile()
{
    CloudProfile p;
    p.kind = cloud::Kind::Client;
    p.formName = QStringLiteral("fClientOP_Online");
    p.caption = QStringLiteral("Агентство (КЛИЕНТЫ)  формируется из \"Мои объекты -> Клиенты\"");
    p.header = QStringLiteral("Online база агентства клиенты");
    p.headerColor = 0x800080;
    p.downloadCaption = QStringLiteral("Загрузить всех\nклиентов");
    p.waitText = QStringLiteral("Идет загрузка информации из облака в Online Клиенты\nДождитесь окончания ....");
    p.infoPage = QStringLiteral("an_client_info.php");
    p.deletePage = QStringLiteral("an_client_del.php");
    p.cardKind = QStringLiteral("client");
    p.mineCaption = QStringLiteral("Мой клиент");
    p.deleteAllCaption = QStringLiteral("Удалить всех моих клиентов");
    p.deleteAllQuestion = QStringLiteral("Удалить из облака агентства всех Ваших клиентов?");
    p.deletedAllNotice = QStringLiteral("Объекты удалены из облака Агентства");
    p.deleteAllQuotedPrintable = true;
    p.layoutSection = QStringLiteral("ClientOP");
    p.bands = {QStringLiteral("Клиент"), QStringLiteral("Бюджет"), QStringLiteral("Тип клиента")};
    // The profile keeps just the address, so the layout must outlive it.
    p.layout = &cloud::ClientLine();
    // All four numbers serve the lookup of calls, although TEL1 alone has a column below.
    p.phoneFields = {QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3"), QStringLiteral("TEL4")};
    p.ringColumns = 4;
    p.ringWithoutNumbers = true;
    GridColumn snumid = Col("SNUMID", "ID партнера", 70);
    // Colours are written blue, green, red: 0x800000 is dark blue, not dark red.
    snumid.color = ColorFromBgr(0x800000);
    GridColumn fio = Col("FIO", "Имя", 180);
    fio.summary = GridColumn::Summary::Count;
    fio.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn gruppa = Col("GRUPPA", "Группа", 80);
    gruppa.color = ColorFromBgr(0x008000);
    GridColumn snum = Col("SNUM", "SNUM", 90);
    snum.visible = false;
    GridColumn smpr = Col("SMPR", "Покупка", 80, 1);
    smpr.format = GridColumn::Format::Number;
    GridColumn smar = Col("SMAR", "Аренда", 80, 1);
    smar.format = GridColumn::Format::Number;
    GridColumn dateinp = Col("DATEINP", "Дата +", 76);
    dateinp.format = GridColumn::Format::Date;
    GridColumn datefill = Col("DATEFILL", "Дата облако", 76);
    datefill.format = GridColumn::Format::Date;
    GridColumn maxDate = Col("MaxDateMSG", "Дата сообщения", 76);
    maxDate.format = GridColumn::Format::Date;
    // The list takes copies, so the columns prepared above must be finished by now; a later change
    // to snumid or fio would not reach the profile. The order here is the order of the columns.
    p.columns = {Col("ID", "ID", 45),   snumid,           fio,
                 Col("GOROD", "Город", 80), gruppa,       dateinp,
                 Col("DATEEND", "Дата -", 76), Col("SRC", "Источник", 80), Col("STATUS", "Статус", 80),
                 datefill,              snum,             Col("TEL1", "Телефон", 90),
                 Col("TotalMSG", "Сообщений по объекту", 70), maxDate, smpr, smar,
                 Col("ZAKAZCHIK", "Заказчик", 60, 2), Col("HOZYAIN", "Хозяин", 56, 2),
                 Col("POSREDNIK", "Посредник", 64, 2), Col("ARC", "Архив", 48, 2)};
    // Runs after the list is filled and changes its own copies. StyleRow shows the columns of band
    // 2 as ticks without text, hence the centring.
    for (GridColumn &c : p.columns)
        if (c.band == 2)
            c.align = Qt::AlignCenter;
    return p;
}

} // namespace

// Builds a fresh profile for each call, so the caller gets its own copy and changing it does not
// touch an open window.
QList<GridColumn> ClientCloudColumns()
{
    return ClientProfile().columns;
}

// --- the browser ----------------------------------------------------------------------

TfClientOP_Online::TfClientOP_Online(QWidget *parent) : TCloudBrowser(ClientProfile(), parent)
{
    // The base class has already made the model, grid and menu item. These are second names for
    // the same objects, not new ones, and setObjectName therefore renames the base's objects too.
    q1 = q2;
    dxDBGridClient = dxDBGrid1;
    dxDBGridClient->setObjectName(QStringLiteral("dxDBGridClient"));
    nClientDet = nDetOblako;
    nClientDet->setObjectName(QStringLiteral("nClientDet"));
    bbSearchWWW = new QPushButton(this);
    bbSearchWWW->setObjectName(QStringLiteral("bbSearchWWW"));
    bbSearchWWW->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    bbSearchWWW->setIconSize(QSize(28, 28));
    bbSearchWWW->setToolTip(QStringLiteral("Поиск клиентов в облаке"));
    // Placed straight after the download button, wherever the base put that in the row.
    m_extraButtons->insertWidget(m_extraButtons->indexOf(bbDownload) + 1, bbSearchWWW);
    connect(bbSearchWWW, &QPushButton::clicked, this, [this] { bbSearchWWWClick(); });
}

TfClientOP_Online::~TfClientOP_Online()
{
    // Runs here rather than in the base destructor, while virtual calls such as StyleRow still
    // reach this class.
    FormClose();
    if (fClientOP_Online == this)
        fClientOP_Online = nullptr;
}

void TfClientOP_Online::bbSearchWWWClick()
{
    // A new dialog for each search, so the criteria start from their defaults. While it is open,
    // its search may replace the rows of this window.
    auto *d = new TfSearchWWWClient(this);
    fSearchWWWClient = d;
    seams::execDialog(d);
    delete d;
}

// Counts the days left including today, so 0 is free to mean no date, an unreadable one or one
// already past. With today 10.03.2024, an end of 10.03.2024 gives 1 and 12.03.2024 gives 3. The
// text must be in the form dd.MM.yyyy.
int TfClientOP_Online::DaysToEnd(const QVariant &dateEnd, const QDate &today)
{
    const QDate end = QDate::fromString(dateEnd.toString().trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (!end.isValid() || end < today)
        return 0;
    return int(today.daysTo(end)) + 1;
}

// Later rules overwrite earlier ones, so their order is their priority: column tints first, then
// the nearness of the end date, and the archive colour over them all. The selected row goes
// without the end date colours but keeps the others.
void TfClientOP_Online::StyleRow(int row, const GridColumn &c, CellStyle &s, bool selected) const
{
    const QString &f = c.field;
    if (c.band == 2) {
        s.hideText = true;
        // The temporary Latin-1 bytes live until the whole condition is evaluated, so the pointer
        // is valid during the call. An empty value converts to 0 and gets no tick.
        if (Value(row, c.field.toLatin1().constData()).toLongLong() == 1)
            s.icon = style()->standardIcon(QStyle::SP_DialogApplyButton);
    }
    if (f == QLatin1String("ARC"))
        s.background = ColorFromBgr(0xF2F2F2);
    if (f == QLatin1String("SMPR"))
        s.background = ColorFromBgr(0xCCFFCC);
    if (f == QLatin1String("SMAR"))
        s.background = ColorFromBgr(0xC4FFFF);
    if (!selected && f == QLatin1String("DATEEND")) {
        const int days = DaysToEnd(Value(row, "DATEEND"), QDate::currentDate());
        // Red for 1 to 3 days, green for 4 and 5, yellow for 6 to 8. With today 10.03, an end of
        // 12.03 is red (3), 14.03 green (5), 17.03 yellow (8), and 18.03 (9) keeps the background
        // it had, as does a result of 0.
        if (days >= 1 && days <= 3)
            s.background = ColorFromBgr(0x0000FF);
        else if (days >= 4 && days <= 5)
            s.background = ColorFromBgr(0x008000);
        else if (days >= 6 && days <= 8)
            s.background = ColorFromBgr(0x00FFFF);
    }
    // Has to stay last: an archived client gets this colour in all its cells, even where a tint or
    // an end date colour was set above.
    if (Value(row, "ARC").toLongLong() == 1)
        s.background = ColorFromBgr(0xCCDDCD);
}

// --- the search dialog ------------------------------------------------------------------

TfSearchWWWClient::TfSearchWWWClient(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSearchWWWClient"));
    setWindowTitle(QStringLiteral("Поиск клиентов в облаке"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto *lay = new QVBoxLayout(this);
    auto *kind = new QHBoxLayout;
    // Radio buttons of one parent exclude each other, so at most one is on. Neither is checked at
    // the start, and a search may be sent that way.
    pr = new QRadioButton(QStringLiteral("Покупка"), this);
    pr->setObjectName(QStringLiteral("pr"));
    ar = new QRadioButton(QStringLiteral("Аренда"), this);
    ar->setObjectName(QStringLiteral("ar"));
    kind->addWidget(pr);
    kind->addWidget(ar);
    kind->addStretch(1);
    lay->addLayout(kind);
    auto *form = new QFormLayout;
    pl = new QComboBox(this);
    pl->setObjectName(QStringLiteral("pl"));
    // The blank first entry is the default and lets a search go out without a property type.
    pl->addItem(QString());
    pl->addItems({QStringLiteral("кв"), QStringLiteral("к"), QStringLiteral("дом"), QStringLiteral("оф"), QStringLiteral("пом"),
                  QStringLiteral("скл"), QStringLiteral("маг"), QStringLiteral("кафе"), QStringLiteral("тпл"),
                  QStringLiteral("сто"), QStringLiteral("уч"), QStringLiteral("дача")});
    form->addRow(QStringLiteral("Тип недвижимости"), pl);
    komnat = new QSpinBox(this);
    komnat->setObjectName(QStringLiteral("komnat"));
    komnat->setRange(0, 10);
    form->addRow(QStringLiteral("Комнат"), komnat);
    auto *budget = new QHBoxLayout;
    cena1 = new QSpinBox(this);
    cena1->setObjectName(QStringLiteral("cena1"));
    cena2 = new QSpinBox(this);
    cena2->setObjectName(QStringLiteral("cena2"));
    for (QSpinBox *s : {cena1, cena2}) {
        // A spin box ends at 99 by default, far too low for a budget.
        s->setRange(0, 999999999);
        s->setSingleStep(1000);
        s->setMinimumWidth(100);
    }
    valuta = new QComboBox(this);
    valuta->setObjectName(QStringLiteral("valuta"));
    valuta->addItems({QStringLiteral("грн"), QStringLiteral("$"), QStringLiteral("руб")});
    budget->addWidget(cena1);
    budget->addWidget(new QLabel(QStringLiteral("-"), this));
    budget->addWidget(cena2);
    budget->addWidget(valuta);
    form->addRow(QStringLiteral("Бюджет"), budget);
    komm = new QLineEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    form->addRow(QStringLiteral("Примечание"), komm);
    lay->addLayout(form);
    auto *msg = new QHBoxLayout;
    cbMsgClient = new QCheckBox(QStringLiteral("Показать клиентов с сообщ. за последние"), this);
    cbMsgClient->setObjectName(QStringLiteral("cbMsgClient"));
    seLastDay = new QSpinBox(this);
    seLastDay->setObjectName(QStringLiteral("seLastDay"));
    seLastDay->setRange(1, 365);
    seLastDay->setValue(7);
    msg->addWidget(cbMsgClient);
    msg->addWidget(seLastDay);
    msg->addWidget(new QLabel(QStringLiteral("дней"), this));
    msg->addStretch(1);
    lay->addLayout(msg);
    lay->addWidget(new QLabel(QStringLiteral("Ищет недвижимость в районах"), this));
    cblRayon = new QListWidget(this);
    cblRayon->setObjectName(QStringLiteral("cblRayon"));
    cblRayon->setMinimumHeight(160);
    lay->addWidget(cblRayon, 1);
    BitBtn1 = new QPushButton(QStringLiteral("Поиск"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    BitBtn1->setStyleSheet(QStringLiteral("QPushButton { color: green; font-weight: bold; }"));
    lay->addWidget(BitBtn1);
    Memo1 = new QPlainTextEdit(this);
    Memo1->hide();
    // Kept out of the layout so that it can float over the controls; BitBtn1Click sizes and
    // centres it before showing it.
    pnlWait = new QFrame(this);
    pnlWait->setObjectName(QStringLiteral("pnlWait"));
    pnlWait->setFrameShape(QFrame::Box);
    pnlWait->setStyleSheet(QStringLiteral("QFrame#pnlWait { background: white; } QLabel { color: red; font-weight: bold; }"));
    auto *wl = new QVBoxLayout(pnlWait);
    wl->addWidget(new QLabel(QStringLiteral("Выполняется запрос.\nДождитесь окончания ...."), pnlWait));
    pnlWait->hide();
    resize(420, 520);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TfSearchWWWClient::~TfSearchWWWClient()
{
    if (fSearchWWWClient == this)
        fSearchWWWClient = nullptr;
}

void TfSearchWWWClient::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Filling the list again on a later show event would clear the districts the user has ticked.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Offers the districts found in the local client orders. When these give none, because there are
// no orders or the query failed at once, the list comes from rn.txt in the program folder. If that
// cannot be opened either, the list stays empty and a search goes out without districts.
void TfSearchWWWClient::FormShow()
{
    cblRayon->clear();
    QStringList districts;
    try {
        QSqlQuery &q = dm1->qTemp;
        Exec(q, QStringLiteral("select distinct rayon as p1 from client_order"));
        while (q.next()) {
            const QString d = q.value(0).toString();
            if (!d.isEmpty())
                districts << d;
        }
        // The query object is shared through dm1, so its result is released as soon as it has been
        // read.
        q.finish();
    } catch (const DbError &e) {
        ShowError(e);
    }
    if (districts.isEmpty()) {
        QFile f(ProgramPath + QStringLiteral("rn.txt"));
        if (f.open(QIODevice::ReadOnly))
            for (const QString &line : svc::SplitLines(cp1251::decodeText(f.readAll())))
                if (!line.trimmed().isEmpty())
                    districts << line;
    }
    for (const QString &d : districts) {
        // Passing the list to the constructor both adds the item and gives the list its ownership.
        auto *it = new QListWidgetItem(d, cblRayon);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // An item shows no check box until a check state is set, so even the unchecked state has
        // to be given.
        it->setCheckState(Qt::Unchecked);
    }
}

// Turns the controls into the fields of the request. The deal type and the message period are left
// out unless chosen; the rest are sent even when empty or zero, so an untouched room count goes as
// KOMNAT "0".
svc::Form TfSearchWWWClient::Fields() const
{
    svc::Form f;
    f.field(QStringLiteral("SNUM"), SNUM);
    if (pr->isChecked())
        f.field(QStringLiteral("PRODAZHA"), QStringLiteral("Продажа"));
    if (ar->isChecked())
        f.field(QStringLiteral("ARENDA"), QStringLiteral("Аренда"));
    f.field(QStringLiteral("PL"), pl->currentText());
    f.field(QStringLiteral("KOMNAT"), komnat->text());
    // The box's text is plain digits without thousands separators, since no prefix, suffix or
    // grouping is set: 1500000 goes as "1500000".
    f.field(QStringLiteral("CENA1"), cena1->text());
    f.field(QStringLiteral("CENA2"), cena2->text());
    f.field(QStringLiteral("VALUTA"), valuta->currentText());
    f.field(QStringLiteral("KOMM"), komm->text());
    if (cbMsgClient->isChecked()) {
        f.field(QStringLiteral("CLIENTMSG"), QStringLiteral("1"));
        f.field(QStringLiteral("CLIENTMSGDAY"), seLastDay->text());
    }
    // Each ticked district is preceded by a comma, the first one too: ticking Центр and Север
    // sends ",Центр,Север". With nothing ticked the field is sent empty.
    QString rayon;
    for (int i = 0; i < cblRayon->count(); ++i)
        if (cblRayon->item(i)->checkState() == Qt::Checked)
            rayon += QLatin1Char(',') + cblRayon->item(i)->text();
    f.field(QStringLiteral("RAYON"), rayon);
    return f;
}

// Returns true when the reply was loaded into the browser. False covers no connection, a failed
// request, a closed dialog, no open browser window and a reply that could not be read.
bool TfSearchWWWClient::BitBtn1Click()
{
    // Leaves the dialog open with its criteria, unlike a failed request, after which it closes.
    if (!IsOnline) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, cloud::kOffline);
        return false;
    }
    pnlWait->adjustSize();
    pnlWait->move((width() - pnlWait->width()) / 2, (height() - pnlWait->height()) / 2);
    pnlWait->show();
    pnlWait->raise();
    // Gets the panel painted before the request starts. User input is held back so that a second
    // click cannot start another search from here.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // An empty reply is no client found. Closing the dialog breaks the
    // search off, and nothing more is said or done for it.
    const QPointer<TfSearchWWWClient> self(this);
    // Declared outside the block below because the reply is read by LoadReply after that block has
    // ended.
    cloud::ListScratch scratch;
    svc::Reply reply;
    {
        const buttonwait::Waiting waiting(BitBtn1, buttonwait::kSearching);
        reply = svc::Post(cloud::Path(QStringLiteral("an_client_search.php")), Fields(),
                          windowwait::For(this, scratch.options()));
    }
    if (windowwait::Gone(self))
        return false;
    bool ok = false;
    // Looked up after the request rather than before it, as the browser's destructor clears the
    // global and an earlier copy could point to a window that has gone.
    auto *browser = fClientOP_Online;
    if (!reply.ok) {
        // A failed search is not "nothing found": the browser keeps its rows.
        seams::message(seams::BoxKind::Warning, QStringLiteral("Поиск клиентов в облаке"),
                       QStringLiteral("Поиск не выполнен: ") + reply.error);
    } else if (browser) {
        // A search reply has its own line layout, so the profile's layout for the full list would
        // not fit it.
        ok = browser->LoadReply(reply, cloud::ClientSearchLine());
    }
    cloud::Pause(200);
    // Checked a second time because the dialog may have been closed during the message or the
    // pause. The rows may already be loaded by then, so the result is ok and not false.
    if (windowwait::Gone(self))
        return ok;
    pnlWait->hide();
    // Reached after a failed search too; callers must go by the returned value, not by the dialog
    // having been accepted.
    accept();
    return ok;
}
