// The price-history window of an own object.
#include "app/dm000.h"
#include "objects/cardparts.h"
#include "objects/owncards.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The open window, or null. The destructor clears it, and only if it still points to the window
// being destroyed.
TfHistoryCen *fHistoryCen = nullptr;

// --- price history -------------------------------------------------------------------------

TfHistoryCen::TfHistoryCen(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fHistoryCen"));
    setWindowTitle(QStringLiteral("История изменения цены"));
    auto *lay = new QVBoxLayout(this);
    // The two hidden edits are the window's parameters: the table name and the object's id. The
    // caller has to fill them before the first show, because FormShow reads them then.
    eTBL = new QLineEdit(this);
    eTBL->setObjectName(QStringLiteral("eTBL"));
    eTBL->setMaxLength(15);
    eTBL->hide();
    idobj = new QSpinBox(this);
    idobj->setObjectName(QStringLiteral("idobj"));
    // The full int range, as the default limit of 99 would change larger ids without notice.
    idobj->setRange(0, std::numeric_limits<int>::max());
    idobj->hide();
    qHistory = new SqlRowsModel(this);
    dxDBGrid1 = new DataGrid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    GridColumn date = MakeColumn(QStringLiteral("colDate"), QStringLiteral("DATEINP"), QStringLiteral("Дата"), 120);
    date.format = GridColumn::Format::DateTime;
    GridColumn price = MakeColumn(QStringLiteral("colCena"), QStringLiteral("CENA"), QStringLiteral("Цена"), 90);
    price.bold = true;
    price.format = GridColumn::Format::Number;
    price.align = Qt::AlignRight | Qt::AlignVCenter;
    GridColumn cur = MakeColumn(QStringLiteral("colEd"), QStringLiteral("ED"), QStringLiteral("Валюта"), 60);
    cur.bold = true;
    cur.align = Qt::AlignCenter;
    GridColumn author = MakeColumn(QStringLiteral("colUser"), QStringLiteral("USERLOGIN"), QStringLiteral("Автор"), 90);
    // Not shown, but it has to stay among the columns: N1Click takes the id of the row to delete
    // from it.
    GridColumn key = MakeColumn(QStringLiteral("colId"), QStringLiteral("ID"), QStringLiteral("ID"), 40);
    key.visible = false;
    dxDBGrid1->setColumns({date, price, cur, author, key});
    dxDBGrid1->setBands({QStringLiteral("Цены")});
    dxDBGrid1->setModel(qHistory);
    // The sorting itself is done by the statement in FormShow; change the mark together with its
    // order by.
    dxDBGrid1->setSortMarks({}, {QStringLiteral("DATEINP")});
    lay->addWidget(dxDBGrid1, 1);
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Удалить"), this, &TfHistoryCen::N1Click);
    // The menu is the context of the connection, so the connection ends with the menu the lambda
    // uses.
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, menu, [menu](const QPoint &p) { menu->popup(p); });
    auto *bottom = new QHBoxLayout;
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bottom->addStretch(1);
    bottom->addWidget(bbClose);
    lay->addLayout(bottom);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(460, 360);
}

TfHistoryCen::~TfHistoryCen()
{
    if (fHistoryCen == this)
        fHistoryCen = nullptr;
}

void TfHistoryCen::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The rows are read at the first show alone; hiding the window and showing it again keeps them
    // as they are, even if the hidden edits were changed in between.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfHistoryCen::FormShow()
{
    // Zero is what the edit holds until the caller sets an id; the list then stays empty and no
    // statement runs.
    if (idobj->value() <= 0)
        return;
    try {
        // The newest change comes first. ID settles equal times: of two changes stamped alike, the
        // one with ID 12 stands above 11.
        qHistory->open(dm1->inData,
                       QStringLiteral("select * from historycen where tbl=? and IDOBJ=? order by DATEINP desc, ID desc"),
                       {eTBL->text(), idobj->value()});
        dxDBGrid1->setCurrentRow(0);
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfHistoryCen::N1Click()
{
    // The id is taken before the question is asked, so the row deleted is the one that was current
    // when the command was chosen.
    const QVariant id = dxDBGrid1->currentValue(QStringLiteral("ID"));
    if (!RowChosen(*qHistory, id.isValid() && !id.isNull(), QStringLiteral("Выберите запись в списке")))
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"),
                       QStringLiteral("Вы точно хотите удалить запись?"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // On failure ExecShared has already shown the error and rolled back, so the list stays as it
    // is.
    if (!cardparts::ExecShared(QStringLiteral("delete from historycen where id=?"), {id}))
        return;
    // The deleted row is still in the model; reading again removes it from view.
    dxDBGrid1->reopenKeepPosition();
}
