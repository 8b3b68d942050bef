#include "phones/remember.h"

#include "app/dm000.h"

#include <QDate>
#include <QHeaderView>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

TfRemember *fRemember = nullptr;

static QVariantList todayBounds()
{
    const QDate today = QDate::currentDate();
    return {QDateTime(today, QTime(23, 59, 59)), QDateTime(today, QTime(0, 0))};
}

int CountDueTasks()
{
    QSqlQuery &q = dm1->qTemp;
    Exec(q, QStringLiteral("select count(id) as Total from ring where rering=1 and d1<=? and d2>=?"), todayBounds());
    const int n = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return n;
}

TfRemember::TfRemember(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fRemember"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Задания"));
    resize(760, 360);
    qRing = new QSqlQueryModel(this);
    grid = new QTableView(this);
    grid->setModel(qRing);
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->horizontalHeader()->setStretchLastSection(true);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(grid);
}

TfRemember::~TfRemember()
{
    if (fRemember == this)
        fRemember = nullptr;
}

void TfRemember::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TfRemember::FormShow()
{
    if (parentWidget())
        parentWidget()->move(0, 0);
    Reload();
}

void TfRemember::Reload()
{
    QSqlQuery q(dm1->inData);
    try {
        Exec(q, QStringLiteral("select ID, D1 as \"С\", D2 as \"По\", TEL1 as \"Телефон\", KOMM as \"Задание\" "
                               "from ring where rering=1 and d1<=? and d2>=? order by d1"),
             todayBounds());
    } catch (const DbError &e) {
        ShowError(e.text());
        return;
    }
    qRing->setQuery(std::move(q));
    while (qRing->canFetchMore())
        qRing->fetchMore();
    grid->hideColumn(0);
}
