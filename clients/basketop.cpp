/*
 * Shows which clients hold one object in their basket and lets the user open a client's card, set
 * an entry's status or delete the entry. The caller sets idobj and eSRC before showing the dialog;
 * the first show then runs FormShow, which fills the header fields and loads q2 through OpenList.
 * The menu actions work on the grid's current row. Both writes use the shared dm1 query and
 * transaction, and the grid is reloaded at its old position after a successful write.
 */
#include "clients/basketop.h"

#include "app/dm000.h"
#include "clients/clientlinks.h"
#include "clients/clientcard.h"
#include "clients/clientop.h"
#include "clients/clienttypes.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

// Not assigned in the constructor: whoever creates the window sets it, and the destructor clears
// it.
TfClient_Basket_OP *fClient_Basket_OP = nullptr;

// Builds the widgets and wires the actions but runs no query, because the object's id is only set
// after construction. The widgets are parented to the dialog and are destroyed with it.
TfClient_Basket_OP::TfClient_Basket_OP(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fClient_Basket_OP"));
    setWindowTitle(QStringLiteral("Клиенты, в корзине которых присутствует объект"));
    auto *lay = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    idobj = new QSpinBox(this);
    idobj->setObjectName(QStringLiteral("idobj"));
    // A spin box stops at 99 by default and would clamp larger ids, so the range is opened up to
    // the largest int.
    idobj->setRange(0, std::numeric_limits<int>::max());
    idobj->setReadOnly(true);
    idobj->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Carries the name of the calling window; FormShow compares it to decide whether the header
    // can be read from PRODAZHA.
    eSRC = new QLineEdit(this);
    eSRC->setObjectName(QStringLiteral("eSRC"));
    eSRC->hide();
    auto ro = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        return e;
    };
    eADDRESS = ro("eADDRESS");
    eTEL = ro("eTEL");
    eCENA = ro("eCENA");
    QFont bold = eCENA->font();
    bold.setBold(true);
    eCENA->setFont(bold);
    eCENA->setStyleSheet(QStringLiteral("color: blue;"));
    head->addWidget(new QLabel(QStringLiteral("ID"), this));
    head->addWidget(idobj);
    head->addWidget(new QLabel(QStringLiteral("Адрес"), this));
    head->addWidget(eADDRESS, 3);
    head->addWidget(new QLabel(QStringLiteral("Тел:"), this));
    head->addWidget(eTEL, 2);
    head->addWidget(eCENA, 1);
    lay->addLayout(head);

    q2 = new SqlRowsModel(this);
    dxDBGrid1 = new DataGrid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    auto col = [](const char *name, const char *field, const QString &caption, int width) {
        GridColumn c;
        c.name = QString::fromLatin1(name);
        c.field = QString::fromLatin1(field);
        c.caption = caption;
        c.width = width;
        return c;
    };
    QList<GridColumn> cols;
    GridColumn c = col("dxDBGrid1CLIENT_ID", "CLIENT_ID", QStringLiteral("ID клиента"), 80);
    c.bold = true;
    c.align = Qt::AlignCenter;
    cols << c;
    c = col("dxDBGrid1DATEINP", "DATEINP", QStringLiteral("Дата в корзине"), 100);
    c.align = Qt::AlignCenter;
    c.format = GridColumn::Format::Date;   // day first: dd.mm.yyyy
    cols << c;
    c = col("dxDBGrid1FIO", "FIO", QStringLiteral("Клиент"), 200);
    c.bold = true;
    c.summary = GridColumn::Summary::Count;
    c.summaryFormat = QStringLiteral("Кол-во: %1");
    cols << c;
    c = col("dxDBGrid1STATUS", "STATUS", QStringLiteral("Статус в корзине"), 120);
    c.align = Qt::AlignCenter;
    cols << c;
    cols << col("dxDBGrid1KOMM", "KOMM", QStringLiteral("Примечание в корзине"), 250);
    // ID is the key of the basket entry, not of the client. The click handlers read both fields
    // from the current row, so the columns exist although they are not shown.
    for (const char *hidden : {"ID", "OBJ_ID"}) {
        c = col(hidden, hidden, QString::fromLatin1(hidden), 40);
        c.name = QStringLiteral("dxDBGrid1") + c.name;
        c.visible = false;
        cols << c;
    }
    dxDBGrid1->setColumns(cols);
    dxDBGrid1->setModel(q2);
    // The column argument is ignored, so every cell of a row gets the same background. The status
    // is trimmed before the comparison, as padding blanks would prevent a match; rows with other
    // statuses keep the default look.
    dxDBGrid1->setCellStyler([this](int row, const GridColumn &, CellStyle &s) {
        const QString st = q2->value(row, QStringLiteral("STATUS")).toString().trimmed();
        if (st == clients::kBasketRefused)
            s.background = ColorFromBgr(0xB3ACA2);
        else if (st == clients::kBasketDeal)
            s.background = ColorFromBgr(0x00FF00);
    });
    lay->addWidget(dxDBGrid1, 1);
    auto *buttons = new QHBoxLayout;
    BitBtn5 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    buttons->addStretch(1);
    buttons->addWidget(BitBtn5);
    lay->addLayout(buttons);

    menu = new QMenu(this);
    N1 = menu->addAction(QStringLiteral("Открыть карточку клиента"));
    N1->setObjectName(QStringLiteral("N1"));
    N6 = menu->addMenu(QStringLiteral("Установить  статус"));
    N6->setObjectName(QStringLiteral("N6"));
    // The word is captured by value, because the loop's reference does not outlive the list it
    // runs over.
    for (const QString &w : clients::BasketMenuStatuses()) {
        QAction *a = N6->addAction(w);
        connect(a, &QAction::triggered, this, [this, w] { N6Click(w); });
    }
    N7 = menu->addAction(QStringLiteral("Удалить из корзины клиента"));
    N7->setObjectName(QStringLiteral("N7"));
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N7, &QAction::triggered, this, [this] { N7Click(); });
    connect(dxDBGrid1, &DataGrid::rowDoubleClicked, this, [this] { N1Click(); });
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &pos) {
        menu->popup(pos);
    });
    connect(BitBtn5, &QPushButton::clicked, this, &QDialog::reject);
    resize(820, 420);
}

// The global is cleared only while it still points here, so destroying an older window does not
// lose a newer one.
TfClient_Basket_OP::~TfClient_Basket_OP()
{
    if (fClient_Basket_OP == this)
        fClient_Basket_OP = nullptr;
}

// A dialog can receive several show events in its life; the flag keeps the loading to the first
// one.
void TfClient_Basket_OP::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Without a positive id nothing is loaded. The header is read only for the caller "fProdazhaOP";
// for another caller it stays blank, but the list is still opened. A database error while reading
// the header is reported and does not stop the list either.
void TfClient_Basket_OP::FormShow()
{
    if (idobj->value() <= 0)
        return;
    try {
        if (eSRC->text() == QLatin1String("fProdazhaOP")) {
            QSqlQuery &q = dm1->qTemp;
            Exec(q, QStringLiteral("select * from PRODAZHA where ID=?"), {idobj->value()});
            if (q.next()) {
                // NULL becomes empty text while the joining blanks stay, so an object with only
                // TEL1 shows that number followed by two blanks.
                auto v = [&](const char *f) { return q.value(QString::fromLatin1(f)).toString().trimmed(); };
                eADDRESS->setText(v("PLANIROVKA") + QLatin1Char(' ') + v("GOROD") + QLatin1Char(' ') + v("ULICA"));
                eTEL->setText(v("TEL1") + QLatin1Char(' ') + v("TEL2") + QLatin1Char(' ') + v("TEL3"));
                eCENA->setText(v("CENA") + QLatin1Char(' ') + v("VALUTA"));
            }
            // Releases the shared query before other code runs a statement on it.
            q.finish();
        }
    } catch (const DbError &e) {
        ShowError(e);
    }
    OpenList();
    dxDBGrid1->setCurrentRow(0);
}

// Runs on the first show and again as the reload callback of the actions. The client's name comes
// from a subselect rather than a join, so an entry whose client record is gone still appears, with
// an empty name. Errors are shown here and do not reach the callers.
void TfClient_Basket_OP::OpenList()
{
    try {
        q2->open(dm1->inData,
                 QStringLiteral("select CLIENT_BASKET.*,\n"
                                "(select FIO from CLIENT where CLIENT.ID=CLIENT_BASKET.CLIENT_ID)  as FIO\n"
                                "from CLIENT_BASKET where OBJ_ID=? ORDER BY DATEINP DESC"),
                 {idobj->value()});
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfClient_Basket_OP::N1Click()
{
    if (!RowChosen(*q2, dxDBGrid1->currentValue(QStringLiteral("ID")).toLongLong() >= 1, kChooseClient))
        return;
    // The check above used the entry's ID, but the card is opened by CLIENT_ID; the two must not
    // be swapped.
    const qint64 client = dxDBGrid1->currentValue(QStringLiteral("CLIENT_ID")).toLongLong();
    // The list is reloaded only when OpenClientCard returns true.
    if (clients::OpenClientCard(this, client, QStringLiteral("fClient_Basket_OP")))
        dxDBGrid1->reopenKeepPosition([this] { OpenList(); });
}

// The word is stored exactly as passed, and the row colouring compares the stored text with the
// status constants, so the menu words and those constants must agree. A failed update is rolled
// back and reported, and the list is then left as it was.
void TfClient_Basket_OP::N6Click(const QString &word)
{
    const qint64 entry = dxDBGrid1->currentValue(QStringLiteral("ID")).toLongLong();
    if (!RowChosen(*q2, entry > 0, kChooseClient))
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("update client_basket set status=? where id=?"), {word, entry});
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    dxDBGrid1->reopenKeepPosition([this] { OpenList(); });
}

void TfClient_Basket_OP::N7Click()
{
    // Taken before the question is asked, so the entry deleted is the one that was current when
    // the user chose the command.
    const qint64 entry = dxDBGrid1->currentValue(QStringLiteral("ID")).toLongLong();
    if (!RowChosen(*q2, dxDBGrid1->currentRow() >= 0 && entry > 0, kChooseClient))
        return;
    const QString text = QStringLiteral("Удалить объект ID ") + dxDBGrid1->currentValue(QStringLiteral("OBJ_ID")).toString()
                         + QStringLiteral(" из корзины клиента № ")
                         + dxDBGrid1->currentValue(QStringLiteral("CLIENT_ID")).toString() + QStringLiteral("?");
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"), text, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (entry <= 0)
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        // Removes only the link between client and object; the client and the object themselves
        // stay.
        Exec(dm1->qTemp, QStringLiteral("delete from client_basket where id=?"), {entry});
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    dxDBGrid1->reopenKeepPosition([this] { OpenList(); });
    // Reached only after a committed deletion; a refusal, a "no" or a database error returns
    // earlier.
    clients::RegisterChanged();
}
