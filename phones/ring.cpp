#include "phones/ring.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adwindows.h"
#include "phones/remember.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

TfRing *fRing = nullptr;
TfRingAdd *fRingAdd = nullptr;

namespace {

QLineEdit *edit(const QString &name, QWidget *parent, int maxLength = 20)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

QStringList numbers(const QList<QLineEdit *> &edits)
{
    QStringList out;
    for (QLineEdit *e : edits) {
        const QString t = e->text().trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

} // namespace

// --- the history -----------------------------------------------------------------

TfRing::TfRing(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fRing"));
    setWindowTitle(QStringLiteral("История общения с клиентом"));
    auto *lay = new QVBoxLayout(this);
    t1 = edit(QStringLiteral("t1"), this);
    t2 = edit(QStringLiteral("t2"), this);
    t3 = edit(QStringLiteral("t3"), this);
    t4 = edit(QStringLiteral("t4"), this);
    idmsg = edit(QStringLiteral("idmsg"), this);
    for (QLineEdit *e : {t1, t2, t3, t4, idmsg})
        e->hide();
    qRing = new SqlRowsModel(this);
    dxDBGridRing = new DataGrid(this);
    dxDBGridRing->setObjectName(QStringLiteral("dxDBGridRing"));
    GridColumn d;
    d.name = QStringLiteral("colDATEINP");
    d.field = QStringLiteral("DATEINP");
    d.caption = QStringLiteral("Дата +");
    d.width = 110;
    d.format = GridColumn::Format::DateTime;
    GridColumn k;
    k.name = QStringLiteral("colKOMM");
    k.field = QStringLiteral("KOMM");
    k.caption = QStringLiteral("Содержание телефонного  разговора");
    k.width = 420;
    k.multiline = true;
    GridColumn t;
    t.name = QStringLiteral("colTEL1");
    t.field = QStringLiteral("TEL1");
    t.caption = QStringLiteral("Телефон");
    t.width = 100;
    dxDBGridRing->setColumns({d, k, t});
    dxDBGridRing->setBands({QStringLiteral("Звонки и задания")});
    dxDBGridRing->setModel(qRing);
    dxDBGridRing->setDefaultRowHeight(36);
    lay->addWidget(dxDBGridRing, 1);
    mKomm = new QPlainTextEdit(this);
    mKomm->setObjectName(QStringLiteral("mKomm"));
    mKomm->setReadOnly(true);
    mKomm->setMaximumHeight(90);
    lay->addWidget(mKomm);
    auto *buttons = new QHBoxLayout;
    bbAdd = new QPushButton(QStringLiteral("Добавить"), this);
    bbAdd->setObjectName(QStringLiteral("bbAdd"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbAdd);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    resize(700, 420);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbAdd, &QPushButton::clicked, this, [this] { bbAddClick(); });
    connect(dxDBGridRing, &DataGrid::currentRowChanged, this, [this](int row) {
        mKomm->setPlainText(qRing->value(row, QStringLiteral("KOMM")).toString());
    });
}

TfRing::~TfRing()
{
    if (fRing == this)
        fRing = nullptr;
}

void TfRing::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfRing::FormShow()
{
    Reload();
}

void TfRing::Reload()
{
    const QStringList tels = numbers({t1, t2, t3, t4});
    const qint64 id = idmsg->text().trimmed().toLongLong();
    QStringList alternatives;
    QVariantList values;
    for (const QString &t : tels) {
        alternatives << QStringLiteral("(TEL1=? or TEL2=? or TEL3=? or TEL4=?)");
        values << t << t << t << t;
    }
    if (id > 0) {
        alternatives << QStringLiteral("IDMSG=?");
        values << id;
    }
    if (alternatives.isEmpty()) {
        qRing->close();
        return;
    }
    try {
        dxDBGridRing->reopenKeepPosition([&] {
            qRing->open(dm1->inData,
                        QStringLiteral("select * from RING where ID<>1 and (") + alternatives.join(QStringLiteral(" or "))
                            + QStringLiteral(") order by DATEINP desc"),
                        values);
        });
        if (dxDBGridRing->currentRow() < 0)
            dxDBGridRing->setCurrentRow(0);
    } catch (const DbError &e) {
        ShowError(e.text());
    }
}

void TfRing::bbAddClick()
{
    auto *e = new TfRingAdd(this);
    fRingAdd = e;
    e->t1->setText(t1->text());
    e->t2->setText(t2->text());
    e->t3->setText(t3->text());
    e->t4->setText(t4->text());
    e->idmsg->setText(idmsg->text());
    e->src->setText(QStringLiteral("fRing"));
    seams::execDialog(e);
    delete e;
}

// --- the editor ---------------------------------------------------------------------

TfRingAdd::TfRingAdd(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fRingAdd"));
    setWindowTitle(QStringLiteral("Звонок / задание"));
    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    t1 = edit(QStringLiteral("t1"), this);
    t2 = edit(QStringLiteral("t2"), this);
    t3 = edit(QStringLiteral("t3"), this);
    t4 = edit(QStringLiteral("t4"), this);
    idmsg = edit(QStringLiteral("idmsg"), this);
    src = edit(QStringLiteral("src"), this, 50);
    idmsg->hide();
    src->hide();
    sbCall1 = new QPushButton(QStringLiteral("Позвонить"), this);
    sbCall2 = new QPushButton(QStringLiteral("Позвонить"), this);
    sbCall3 = new QPushButton(QStringLiteral("Позвонить"), this);
    sbCall4 = new QPushButton(QStringLiteral("Позвонить"), this);
    const QList<QLineEdit *> tels{t1, t2, t3, t4};
    const QList<QPushButton *> calls{sbCall1, sbCall2, sbCall3, sbCall4};
    for (int i = 0; i < 4; ++i) {
        calls.at(i)->setObjectName(QStringLiteral("sbCall%1").arg(i + 1));
        auto *row = new QHBoxLayout;
        row->addWidget(tels.at(i), 1);
        row->addWidget(calls.at(i));
        form->addRow(QStringLiteral("Телефон %1").arg(i + 1), row);
        QLineEdit *tel = tels.at(i);
        connect(calls.at(i), &QPushButton::clicked, this, [this, tel] { CallNumber(tel->text().trimmed()); });
    }
    fio = edit(QStringLiteral("fio"), this, 100);
    form->addRow(QStringLiteral("Контакт"), fio);
    dateinp = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm"));
    dateinp->setCalendarPopup(true);
    form->addRow(QStringLiteral("Дата"), dateinp);
    rering = new QCheckBox(QStringLiteral("Задание"), this);
    rering->setObjectName(QStringLiteral("rering"));
    d1 = new QDateEdit(QDate::currentDate(), this);
    d1->setObjectName(QStringLiteral("d1"));
    d2 = new QDateEdit(QDate::currentDate(), this);
    d2->setObjectName(QStringLiteral("d2"));
    for (QDateEdit *d : {d1, d2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QString::fromLatin1(kShortDateFormat));
        d->setEnabled(false);
    }
    auto *task = new QHBoxLayout;
    task->addWidget(rering);
    task->addWidget(new QLabel(QStringLiteral("с"), this));
    task->addWidget(d1);
    task->addWidget(new QLabel(QStringLiteral("по"), this));
    task->addWidget(d2);
    form->addRow(QString(), task);
    lay->addLayout(form);
    komm = new QPlainTextEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    lay->addWidget(new QLabel(QStringLiteral("Содержание разговора"), this));
    lay->addWidget(komm, 1);
    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);
    resize(520, 460);
    connect(rering, &QCheckBox::toggled, this, [this](bool on) {
        d1->setEnabled(on);
        d2->setEnabled(on);
    });
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfRingAdd::~TfRingAdd()
{
    if (fRingAdd == this)
        fRingAdd = nullptr;
}

void TfRingAdd::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfRingAdd::FormShow()
{
    const bool phone = !SoftphonePath().isEmpty();
    for (QPushButton *b : {sbCall1, sbCall2, sbCall3, sbCall4})
        b->setEnabled(phone);
}

QString TfRingAdd::SoftphonePath()
{
    const QString path = GetConst(22).trimmed() + QStringLiteral("PhonerLite.exe");
    return QFileInfo::exists(path) && QFileInfo(path).isFile() ? path : QString();
}

void TfRingAdd::CallNumber(const QString &number)
{
    const QString phone = SoftphonePath();
    if (phone.isEmpty() || number.isEmpty())
        return;
    seams::startProgram(phone, {number});
}

void TfRingAdd::bbSaveClick()
{
    const bool task = rering->isChecked();
    const qint64 id = idmsg->text().trimmed().toLongLong();
    try {
        dm1->IBTransaction.StartTransaction();
        QSqlQuery &q = dm1->qTemp;
        Exec(q, QStringLiteral("execute procedure RING_IU(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {0, t1->text().trimmed(), t2->text().trimmed(), t3->text().trimmed(), t4->text().trimmed(),
              fio->text().trimmed(), komm->toPlainText(), dateinp->dateTime(), task ? 1 : 0,
              task ? QVariant(QDateTime(d1->date(), QTime(0, 0))) : QVariant(),
              task ? QVariant(QDateTime(d2->date(), QTime(0, 0))) : QVariant(), id, QString(), 0});
        SavedId = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e.text());
        return;
    }
    const QString tag = src->text();
    if (tag == QLatin1String("fRing") && fRing)
        fRing->Reload();
    else if (tag == QLatin1String("fRemember") && fRemember)
        fRemember->Reload();
    else if (tag == QLatin1String("fInfoAnaliz"))
        adwindows::callback(tag, QStringLiteral("RingChanged"));
    accept();
}
