/*
 * Deletes old phones and advertisements in bulk, either by date range or by how few advertisements
 * a phone has, and provides the two small windows that start this. A button click asks for
 * confirmation, then calls DeleteByPeriod or DeletePhonesByCount, and both end in runDeletion,
 * which executes one statement and commits it. The deletion functions ask nothing themselves, so
 * confirmation is the duty of whoever calls them. Database errors leave them as DbError and are
 * shown by the windows.
 */
#include "listings/utildelete.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/seams.h"

#include <QApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Ties the override cursor to a scope. Qt keeps these cursors on a stack, so each set needs its
// restore, and the destructor provides it even when an exception leaves the block.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Runs a deletion on the shared transaction and commits.
int runDeletion(const QString &sql, const QVariantList &values)
{
    // If Exec throws, Commit is never reached and the guard ends the transaction by rolling back.
    TIBTransactionGuard tr(dm1->IBTransaction);
    QSqlQuery &q = dm1->qTemp;
    // The query object is shared through dm1, so a result still open from earlier use is released
    // first. Code that is still reading from qTemp must not call into here.
    q.finish();
    // A failed statement changes nothing (the engine undoes it whole), and
    // the transaction is rolled back with it.
    Exec(q, sql, values);
    // Read while the query still holds this statement's result, before the commit. Qt returns -1
    // when the driver cannot tell the number.
    const int n = q.numRowsAffected();
    tr.Commit();
    return n;
}

// Anything other than an explicit Yes counts as a refusal.
bool askSerious(const QString &text)
{
    return seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"), text,
                          QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// Acts only when the widget sits in an MDI subwindow; with another parent, or none, it does
// nothing. The subwindow is fitted to its content before its size is fixed.
void placeTopLeft(QWidget *w)
{
    // A small window of fixed size (dialog border) at the top left.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget())) {
        sub->adjustSize();
        sub->setFixedSize(sub->sizeHint());
        sub->move(0, 0);
    }
}
} // namespace

// Both days are included in full: for 1 to 31 March the bounds are 1 March 00:00:00 and 31 March
// 23:59:59, so a row from 31 March 18:40 is deleted. If the first date lies after the second, no
// row matches. Returns the count from runDeletion.
int DeleteByPeriod(PeriodTarget target, const QDate &d1, const QDate &d2)
{
    // Stands in for an invalid date. As the start it leaves the range practically open towards the
    // past; as the end it limits the range to that day and before.
    static const QDate earliest(1899, 12, 30);
    const QDate from = d1.isValid() ? d1 : earliest;
    const QDate to = d2.isValid() ? d2 : earliest;
    // A table name cannot be bound as a parameter, so it is joined into the SQL; it comes only
    // from the fixed names below, while the dates are bound.
    QString table;
    switch (target) {
    case PeriodTarget::SeenPhones: table = QStringLiteral("duplicat"); break;
    case PeriodTarget::PrivateAds: table = QStringLiteral("inet"); break;
    case PeriodTarget::NoCommissionAds: table = QStringLiteral("inet_bk"); break;
    }
    return runDeletion(QStringLiteral("delete from ") + table + QStringLiteral(" where dateinp>=? and dateinp<=?"),
                       {QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(23, 59, 59))});
}

// Counts, for each phone, the INET rows that have it as tel1 or tel2; a row with the same phone in
// both counts once. The comparison is strict: with n = 3 phones with 0, 1 or 2 advertisements go
// and those with 3 stay, and with n = 0 nothing is deleted. Advertisements in inet_bk are not
// counted.
int DeletePhonesByCount(int n)
{
    return runDeletion(QStringLiteral("delete from duplicat where (select count(*) from INET where\n"
                                      "tel1=duplicat.tel or tel2=duplicat.tel)<?"),
                       {n});
}

// --- TfUtil1 ---------------------------------------------------------------------

TfUtil1::TfUtil1(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtil1"));
    // Closing destroys the widget, so a pointer kept elsewhere is dangling after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Удаление телефонов за период"));
    auto *title = new QLabel(QStringLiteral("Удаление телефонов бывалых, объявлений,\nкоторые поступили за период"), this);
    title->setAlignment(Qt::AlignCenter);
    // The period starts as the last month up to today. addMonths falls back to the month's last
    // day where needed, so on 31 March the start is the last day of February.
    de1 = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    de2 = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit *d : {de1, de2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QString::fromLatin1(kShortDateFormat));
    }
    de1->setObjectName(QStringLiteral("de1"));
    de2->setObjectName(QStringLiteral("de2"));
    BitBtn1 = new QPushButton(QStringLiteral("Удалить телефоны бывалых"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Удалить объявления АРЕНДА, ПРОДАЖА от частных лиц"), this);
    BitBtn3 = new QPushButton(QStringLiteral("Удалить объявления без комиссионных"), this);
    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Период"), this));
    period->addWidget(de1);
    period->addWidget(new QLabel(QStringLiteral("-"), this));
    period->addWidget(de2);
    period->addStretch();
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(title);
    lay->addLayout(period);
    lay->addWidget(BitBtn1);
    lay->addWidget(BitBtn2);
    lay->addWidget(BitBtn3);
    connect(BitBtn1, &QPushButton::clicked, this, &TfUtil1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfUtil1::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TfUtil1::BitBtn3Click);
}

// Placement is done on showing because the constructor runs before the widget is put into its MDI
// subwindow. It is repeated at each show, which returns a moved window to the corner.
void TfUtil1::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TfUtil1::FormShow()
{
    placeTopLeft(this);
}

// The question text must end with a space, since the period and a question mark are appended
// directly. The row count is not used: done is shown after any deletion that raised no error, even
// if no row matched.
void TfUtil1::run(PeriodTarget target, const QString &question, const QString &done)
{
    const QString f = QString::fromLatin1(kShortDateFormat);
    if (!askSerious(question + de1->date().toString(f) + QStringLiteral("-") + de2->date().toString(f)
                    + QStringLiteral("?")))
        return;
    try {
        // Lives inside the try block, so the normal cursor is back before either the error box or
        // the final message opens.
        WaitCursor wait;
        DeleteByPeriod(target, de1->date(), de2->date());
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    ShowMessageInfo(done);
}

void TfUtil1::BitBtn1Click()
{
    run(PeriodTarget::SeenPhones, QStringLiteral("Вы настаиваете на удалении телефонов добавленные за период "),
        QStringLiteral("Телефоны удалены."));
}

void TfUtil1::BitBtn2Click()
{
    run(PeriodTarget::PrivateAds, QStringLiteral("Вы настаиваете на удалении объявлений добавленных за период "),
        QStringLiteral("Объявления удалены."));
}

void TfUtil1::BitBtn3Click()
{
    run(PeriodTarget::NoCommissionAds,
        QStringLiteral("Вы настаиваете на удалении объявлений без комиссионных добавленных за период "),
        QStringLiteral("Объявления без комиссионных удалены."));
}

// --- TfUtil2 ---------------------------------------------------------------------

TfUtil2::TfUtil2(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtil2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Удаление телефонов по кол-ву объявлений"));
    auto *info = new QLabel(QStringLiteral("Утилита очищает базу телефонов бывалых: удаляются телефоны, с которых "
                                           "давалось меньше указанного количества объявлений, то есть телефоны без "
                                           "массовой рекламы. Пользоваться ею рекомендуется раз в один-два месяца."),
                            this);
    info->setWordWrap(true);
    info->setAutoFillBackground(true);
    info->setStyleSheet(QStringLiteral("background: #bbffb7; padding: 6px;"));   // 7864251
    Label21 = new QLabel(QStringLiteral("Удалить из телефонов бывалых те, с которых давалось меньше"), this);
    seKol = new QSpinBox(this);
    seKol->setObjectName(QStringLiteral("seKol"));
    // A minimum of 0 is harmless, as no phone can have fewer than 0 advertisements. The starting
    // value 3 removes phones with up to two.
    seKol->setRange(0, 100000);
    seKol->setValue(3);
    SpeedButton4 = new QPushButton(QStringLiteral("Удалить"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(Label21);
    row->addWidget(seKol);
    row->addWidget(new QLabel(QStringLiteral("объявлений"), this));
    row->addStretch();
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(info);
    lay->addLayout(row);
    lay->addWidget(SpeedButton4, 0, Qt::AlignLeft);
    // The explanatory label wraps its text, so its height depends on the width; the minimum keeps
    // it from becoming a tall, narrow column.
    setMinimumWidth(560);
    connect(SpeedButton4, &QPushButton::clicked, this, &TfUtil2::SpeedButton4Click);
}

void TfUtil2::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TfUtil2::FormShow()
{
    placeTopLeft(this);
}

void TfUtil2::SpeedButton4Click()
{
    // Read once, so the number shown in the question is the very number the deletion uses.
    const int n = seKol->value();
    if (!askSerious(QStringLiteral("Вы настаиваете на удалении телефонов с которых давалось меньше ") + QString::number(n)
                    + QStringLiteral(" объявлений?")))
        return;
    try {
        WaitCursor wait;
        DeletePhonesByCount(n);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    ShowMessageInfo(QStringLiteral("Телефоны удалены."));
}
