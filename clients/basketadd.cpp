/*
 * Lets the user pick a client and puts one object into that client's basket. The opener fills the
 * hidden idOBJ before the dialog is shown, because the first show runs FormShow, and its query
 * lists clients by that id. Each change of the current row passes through ClientChanged, which
 * sets the phone label and enables what acts on a client. Both add buttons go through
 * AddToCurrentClient, which writes within dm1's shared transaction. One then closes the dialog,
 * the other rereads the list for the next client.
 */
#include "clients/basketadd.h"

#include "app/dm000.h"
#include "clients/clientlinks.h"
#include "clients/clientpodbor.h"
#include "clients/clientcard.h"
#include "clients/clientop.h"
#include "clients/clientsql.h"
#include "clients/clienttypes.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>

// Not set by the constructor: the opener stores the new dialog here, and the destructor clears it.
TfClient_Basket_Add1 *fClient_Basket_Add1 = nullptr;

// Builds the widgets and connections without touching the database. The client list has to wait
// for the first show, since the object's id is only set after construction.
TfClient_Basket_Add1::TfClient_Basket_Add1(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fClient_Basket_Add1"));
    setWindowTitle(QStringLiteral("Добавить в корзину клиента"));
    auto *lay = new QHBoxLayout(this);

    auto *clients = new QGroupBox(QStringLiteral("Выберите клиента"), this);
    auto *left = new QVBoxLayout(clients);
    q1 = new SqlRowsModel(this);
    dxDBGrid1 = new DataGrid(clients);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    GridColumn id;
    id.name = QStringLiteral("colID");
    id.field = QStringLiteral("ID");
    id.caption = QStringLiteral("ID");
    id.width = 45;
    GridColumn fio;
    fio.name = QStringLiteral("colFIO");
    fio.field = QStringLiteral("FIO");
    fio.caption = QStringLiteral("Имя");
    fio.width = 200;
    fio.summary = GridColumn::Summary::Count;
    fio.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn date;
    date.name = QStringLiteral("colDATEINP");
    date.field = QStringLiteral("DATEINP");
    date.caption = QStringLiteral("Дата +");
    date.width = 80;
    date.format = GridColumn::Format::Date;
    GridColumn kol;
    kol.name = QStringLiteral("colKOL_BASKET");
    kol.field = QStringLiteral("KOL_BASKET");
    kol.caption = QStringLiteral("Корзина");
    kol.width = 60;
    kol.align = Qt::AlignCenter;
    dxDBGrid1->setColumns({id, fio, date, kol});
    dxDBGrid1->setBands({QStringLiteral("Клиенты, у которых объект не в корзине")});
    dxDBGrid1->setModel(q1);
    left->addWidget(dxDBGrid1, 1);
    lClientInfo = new QLabel(clients);
    lClientInfo->setObjectName(QStringLiteral("lClientInfo"));
    lClientInfo->setWordWrap(true);
    // Rich text is needed for the line break and bold remark that ClientChanged puts in, which is
    // why the data is escaped there.
    lClientInfo->setTextFormat(Qt::RichText);
    left->addWidget(lClientInfo);
    lay->addWidget(clients, 3);

    auto *object = new QGroupBox(QStringLiteral("Объект"), this);
    auto *right = new QVBoxLayout(object);
    idOBJ = new QSpinBox(object);
    idOBJ->setObjectName(QStringLiteral("idOBJ"));
    // A spin box stops at 99 by default, so without this range an object id such as 4512 would be
    // cut to 99.
    idOBJ->setRange(0, std::numeric_limits<int>::max());
    idOBJ->hide();
    eSRC = new QLineEdit(object);
    eSRC->setObjectName(QStringLiteral("eSRC"));
    eSRC->hide();
    mObj = new QPlainTextEdit(object);
    mObj->setObjectName(QStringLiteral("mObj"));
    mObj->setReadOnly(true);
    right->addWidget(mObj, 1);
    auto *form = new QFormLayout;
    komm = new QLineEdit(object);
    komm->setObjectName(QStringLiteral("komm"));
    komm->setMaxLength(250);
    status = new QComboBox(object);
    status->setObjectName(QStringLiteral("status"));
    status->setEditable(true);
    status->addItems(clients::BasketAddStatuses());
    // Filling an empty combo box selects its first item. Clearing the index and the text makes
    // sure no status is stored unless the user gives one.
    status->setCurrentIndex(-1);
    status->setEditText(QString());
    form->addRow(QStringLiteral("Примечание"), komm);
    form->addRow(QStringLiteral("Статус"), status);
    right->addLayout(form);
    BitBtn1 = new QPushButton(QStringLiteral("Добавить в корзину\r\nи закрыть"), object);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    QFont bold = BitBtn1->font();
    bold.setBold(true);
    BitBtn1->setFont(bold);
    BitBtn3 = new QPushButton(QStringLiteral("Добавить в корзину клиенту\r\nи продолжить добавление другим"), object);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn2 = new QPushButton(QStringLiteral("Закрыть"), object);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    right->addWidget(BitBtn1);
    right->addWidget(BitBtn3);
    right->addWidget(BitBtn2);
    lay->addWidget(object, 2);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, [this] { ClientChanged(); });
    // The clients list's menu.
    client = new QMenu(this);
    client->setObjectName(QStringLiteral("client"));
    auto item = [this](const char *name, const QString &caption) {
        QAction *a = client->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N3 = item("N3", QStringLiteral("Открыть карточку клиента"));
    N1 = item("N1", QStringLiteral("Подбор объектов под клиента"));
    N2 = item("N2", QStringLiteral("Проверить телефоны"));
    N4 = item("N4", QStringLiteral("История общения с клиентом"));
    N4->setShortcut(QKeySequence(Qt::Key_F4));
    N4->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The menu is closed most of the time, so the action is also added to the dialog itself.
    // Together with the shortcut context this makes F4 work from whichever child has the focus.
    addAction(N4);
    client->setToolTipsVisible(true);
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    connect(N1, &QAction::triggered, this, [this] { clients::OpenMatching(this, CurrentClientId()); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &pos) {
        client->popup(pos);
    });
    // Sets the starting state of the buttons and menu actions before the grid has sent any signal.
    ClientChanged();
    resize(760, 460);
}

// The comparison matters when another dialog has been stored in the global since: destroying this
// one must not clear that pointer.
TfClient_Basket_Add1::~TfClient_Basket_Add1()
{
    if (fClient_Basket_Add1 == this)
        fClient_Basket_Add1 = nullptr;
}

// Qt sends a show event every time the window appears again. The flag keeps a later one from
// rereading the list and moving the user back to the first row.
void TfClient_Basket_Add1::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// The order counts: the rows must be loaded before the first can be made current. ClientChanged is
// called directly so that an empty or failed list is also reflected, without relying on the grid
// to signal a change.
void TfClient_Basket_Add1::FormShow()
{
    OpenClients();
    dxDBGrid1->setCurrentRow(0);
    ClientChanged();
}

// Runs from the grid's signal, and also directly wherever the list was loaded or the row number
// may have stayed the same. The close button is left alone, so the dialog can be left even with no
// client.
void TfClient_Basket_Add1::ClientChanged()
{
    // What acts on a client waits for one; an empty list says why.
    const int row = dxDBGrid1->currentRow();
    for (QAction *a : {N3, N1, N2, N4})
        a->setEnabled(row >= 0);
    for (QPushButton *b : {BitBtn1, BitBtn3})
        b->setEnabled(row >= 0);
    if (row < 0) {
        // A list not read says so itself: it is not an empty one.
        lClientInfo->setText(q1->rowCount() == 0 && !q1->readFailed()
                                 ? QStringLiteral("Нет клиентов, у которых этого объекта нет в корзине.").toHtmlEscaped()
                                 : QString());
        return;
    }
    // Reads the model by field name, not the grid's columns: TEL1 to TEL3 and KOMM1 have no
    // column, so they must stay in the select of OpenClients.
    auto v = [&](const char *f) { return q1->value(row, QString::fromLatin1(f)).toString(); };
    // Each value is escaped before the tags are joined to it, so a remark like "2<3" is shown as
    // typed and not read as markup.
    lClientInfo->setText((v("TEL1") + QLatin1Char(' ') + v("TEL2") + QLatin1Char(' ') + v("TEL3")).toHtmlEscaped()
                         + QStringLiteral("<br><b>") + v("KOMM1").toHtmlEscaped() + QStringLiteral("</b>"));
}

// Errors are shown here and not passed on, so callers carry on to ClientChanged, which uses
// readFailed to tell a failed read from an empty list.
void TfClient_Basket_Add1::OpenClients()
{
    try {
        // The first subquery counts the whole basket for display, the second keeps only clients
        // without this object. For object 57, a client holding 12 and 40 is listed with a count of
        // 2, while one holding 57 is left out.
        q1->open(dm1->inData,
                 QStringLiteral("select ID,DATEINP,FIO,TEL1,TEL2,TEL3,KOMM1,(select count(*) from client_basket where "
                                "client_basket.client_id=CLIENT.id) as KOL_BASKET from CLIENT where ARC=0 and (select "
                                "count(*) from client_basket where client_basket.client_id=CLIENT.id and obj_id=?)=0 "
                                "order by FIO"),
                 {idOBJ->value()});
    } catch (const DbError &e) {
        ShowError(e);
    }
}

// An empty value converts to 0, which the callers treat as no client.
qint64 TfClient_Basket_Add1::CurrentClientId() const
{
    return dxDBGrid1->currentValue(QStringLiteral("ID")).toLongLong();
}

// Gives three entries in the order TEL1, TEL2, TEL3. Blank numbers stay in as empty strings, so a
// position still tells the field.
QStringList TfClient_Basket_Add1::CurrentPhones() const
{
    QStringList out;
    for (const char *f : {"TEL1", "TEL2", "TEL3"})
        out << dxDBGrid1->currentValue(QString::fromLatin1(f)).toString().trimmed();
    return out;
}

bool TfClient_Basket_Add1::AddToCurrentClient()
{
    // This local hides the dialog's menu member of the same name for the rest of the method.
    const qint64 client = CurrentClientId();
    if (client == 0)
        return false;
    clients::BasketAdd result;
    try {
        dm1->IBTransaction.StartTransaction();
        result = clients::AddBasketEntry(dm1->qTemp, client, idOBJ->value(), QDateTime::currentDateTime(),
                                         status->currentText().trimmed(), komm->text().trimmed());
        // Committed before the result is looked at, so the duplicate message does not hold up
        // uncommitted work while it waits for the user. The rollback below precedes its error box
        // likewise.
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return false;
    }
    if (result == clients::BasketAdd::Duplicate) {
        seams::message(seams::BoxKind::Info, windowTitle(), clients::kBasketDuplicate);
        return false;
    }
    // Reached only when the entry was written: errors and duplicates have returned by now.
    clients::RegisterChanged();
    return true;
}

void TfClient_Basket_Add1::N3Click()
{
    const qint64 id = CurrentClientId();
    // The list is reread only when the card call returns true, as the card may have changed the
    // name, numbers or archive mark that the query uses.
    if (id >= 1 && clients::OpenClientCard(this, id, QStringLiteral("fClient_Basket_Add1")))
        dxDBGrid1->reopenKeepPosition([this] { OpenClients(); });
}

void TfClient_Basket_Add1::N2Click()
{
    if (dxDBGrid1->currentRow() >= 0)
        clients::CheckPhones(this, CurrentPhones());
}

void TfClient_Basket_Add1::N4Click()
{
    const qint64 id = CurrentClientId();
    if (id >= 1)
        clients::ShowCallHistory(this, id, CurrentPhones());
}

// When nothing was added the dialog stays open, so another client can be chosen.
void TfClient_Basket_Add1::BitBtn1Click()
{
    if (AddToCurrentClient())
        accept();
}

void TfClient_Basket_Add1::BitBtn3Click()
{
    if (AddToCurrentClient()) {
        // The client just served no longer passes the query and drops out of the list. If it was
        // in row 4, the next client may now stand in row 4, so the label is refreshed directly
        // even if the row number did not change. Note and status are not cleared and serve for the
        // next client too.
        dxDBGrid1->reopenKeepPosition([this] { OpenClients(); });
        ClientChanged();
    }
}
