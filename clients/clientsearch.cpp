/*
 * Gathers search criteria for clients and turns them into a statement for the caller. The first
 * show fills the list of districts, from the stored requirements or, failing that, from a text
 * file. The search button reads the controls into a ClientSearch, builds the statement in
 * m_statement and accepts the dialog; a wrong date stops this and keeps the dialog open. Closing
 * with the other button rejects it and builds nothing.
 */
#include "clients/clientsearch.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "clients/clienttypes.h"
#include "platform/cp1251.h"
#include "platform/seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfClientSearch *fClientSearch = nullptr;

QStringList ClientSearchDistricts(const QSqlDatabase &db, const QString &programPath)
{
    // The file is a fallback, read only when no requirement names a district; a file that cannot
    // be opened gives an empty list. A DbError passes through to the caller.
    QStringList out = clients::DistrictsInRequirements(db);
    if (!out.isEmpty())
        return out;
    // The name is appended without a separator, so programPath has to end with one.
    QFile f(programPath + QStringLiteral("rn.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QString text = cp1251::decode(f.readAll());
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Trimming also takes off the carriage return, since the file is opened without text
        // translation. Blank lines are dropped, duplicates kept.
        const QString d = line.trimmed();
        if (!d.isEmpty())
            out << d;
    }
    return out;
}

namespace {
QLineEdit *dateEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setInputMask(QStringLiteral("99.99.9999;_"));
    e->setMaximumWidth(95);
    return e;
}

// True when the edit is blank or holds a date; the date goes to out.
bool readDate(QLineEdit *e, QDate &out)
{
    // With the input mask an untouched edit still returns its separators, "..", so the dots go
    // before the test for blank. A blank then gives a null date and true, while 31.02.2024 or a
    // half-typed 12.. gives false.
    QString t = e->text();
    t.remove(QLatin1Char('.'));
    if (t.trimmed().isEmpty()) {
        out = QDate();
        return true;
    }
    out = QDate::fromString(e->text(), QStringLiteral("dd.MM.yyyy"));
    return out.isValid();
}
} // namespace

TfClientSearch::TfClientSearch(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fClientSearch"));
    setWindowTitle(QStringLiteral("Поиск"));
    auto *lay = new QHBoxLayout(this);
    auto *form = new QFormLayout;
    auto period = [this](QLineEdit *&a, const char *an, QLineEdit *&b, const char *bn) {
        a = dateEdit(this, an);
        b = dateEdit(this, bn);
        auto *h = new QHBoxLayout;
        h->addWidget(new QLabel(QStringLiteral("с"), this));
        h->addWidget(a);
        h->addWidget(new QLabel(QStringLiteral("по"), this));
        h->addWidget(b);
        h->addStretch(1);
        return h;
    };
    form->addRow(QStringLiteral("Период поступления"), period(d1, "d1", d2, "d2"));
    fio = new QLineEdit(this);
    fio->setObjectName(QStringLiteral("fio"));
    form->addRow(QStringLiteral("Имя"), fio);
    eTel1 = new QLineEdit(this);
    eTel1->setObjectName(QStringLiteral("eTel1"));
    form->addRow(QStringLiteral("Телефон"), eTel1);
    status = new QComboBox(this);
    status->setObjectName(QStringLiteral("status"));
    status->setEditable(true);
    status->addItems(clients::SearchClientStatuses());
    // Clears the first item that addItems selected; left in place, it would go into the search as
    // a status nobody chose.
    status->setCurrentIndex(-1);
    status->setEditText(QString());
    form->addRow(QStringLiteral("Статус"), status);
    auto *roles = new QHBoxLayout;
    zakazchik = new QCheckBox(QStringLiteral("Заказчик"), this);
    zakazchik->setObjectName(QStringLiteral("zakazchik"));
    hozyain = new QCheckBox(QStringLiteral("Хозяин"), this);
    hozyain->setObjectName(QStringLiteral("hozyain"));
    posrednik = new QCheckBox(QStringLiteral("Посредник"), this);
    posrednik->setObjectName(QStringLiteral("posrednik"));
    roles->addWidget(zakazchik);
    roles->addWidget(hozyain);
    roles->addWidget(posrednik);
    roles->addStretch(1);
    form->addRow(QString(), roles);
    komm = new QLineEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    form->addRow(QStringLiteral("Примечание"), komm);
    arc = new QCheckBox(QStringLiteral("Архив"), this);
    arc->setObjectName(QStringLiteral("arc"));
    form->addRow(QString(), arc);
    form->addRow(QStringLiteral("Период статуса"), period(dStatus1, "dStatus1", dStatus2, "dStatus2"));
    form->addRow(QStringLiteral("Период окончания заказа"), period(dateend1, "dateend1", dateend2, "dateend2"));
    auto *buttons = new QHBoxLayout;
    bbSearch = new QPushButton(QStringLiteral("Поиск"), this);
    bbSearch->setObjectName(QStringLiteral("bbSearch"));
    bbSearch->setDefault(true);
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addStretch(1);
    buttons->addWidget(bbSearch);
    buttons->addWidget(bbClose);
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addStretch(1);
    left->addLayout(buttons);
    lay->addLayout(left, 3);
    auto *districts = new QGroupBox(QStringLiteral("Ищет недвижимость в районах"), this);
    auto *dl = new QVBoxLayout(districts);
    cblRayon = new QListWidget(districts);
    cblRayon->setObjectName(QStringLiteral("cblRayon"));
    dl->addWidget(cblRayon);
    lay->addWidget(districts, 2);

    connect(bbSearch, &QPushButton::clicked, this, [this] { bbSearchClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(720, 420);
}

TfClientSearch::~TfClientSearch()
{
    // Leaves the global alone when it already points to another search dialog.
    if (fClientSearch == this)
        fClientSearch = nullptr;
}

void TfClientSearch::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // FormShow rebuilds the districts unchecked, so running it on a repeated show would lose the
    // agent's ticks.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfClientSearch::FormShow()
{
    cblRayon->clear();
    QStringList districts;
    // A failed read leaves the list empty after the error is shown; the other fields can still be
    // searched by.
    try {
        districts = ClientSearchDistricts(dm1->inData, ProgramPath);
    } catch (const DbError &e) {
        ShowError(e);
    }
    for (const QString &d : districts) {
        // The list passed as parent takes the item in and owns it. Setting a check state is what
        // makes the box appear; the flag alone only allows it to be changed.
        auto *it = new QListWidgetItem(d, cblRayon);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
}

bool TfClientSearch::ReadFields(clients::ClientSearch &s)
{
    // Pairs each edit with the field it fills, so that one loop checks all six dates in the same
    // way. The first wrong one ends the reading with s filled only in part, so a caller must not
    // use s after false.
    const std::pair<QLineEdit *, QDate *> dates[] = {{d1, &s.d1},           {d2, &s.d2},
                                                     {dStatus1, &s.dStatus1}, {dStatus2, &s.dStatus2},
                                                     {dateend1, &s.dateEnd1}, {dateend2, &s.dateEnd2}};
    for (const auto &[edit, date] : dates) {
        if (!readDate(edit, *date)) {
            seams::message(seams::BoxKind::Warning, windowTitle(),
                           QStringLiteral("Неверная дата: ") + edit->text() + QStringLiteral(" (нужно дд.мм.гггг)"));
            edit->setFocus();
            return false;
        }
    }
    s.fio = fio->text();
    s.tel = eTel1->text();
    s.status = status->currentText();
    s.zakazchik = zakazchik->isChecked();
    s.hozyain = hozyain->isChecked();
    s.posrednik = posrednik->isChecked();
    s.komm = komm->text();
    s.arc = arc->isChecked();
    // Emptied first so that a reused s does not gather districts from an earlier reading; with
    // nothing ticked the list stays empty.
    s.districts.clear();
    for (int i = 0; i < cblRayon->count(); ++i)
        if (cblRayon->item(i)->checkState() == Qt::Checked)
            s.districts << cblRayon->item(i)->text();
    return true;
}

void TfClientSearch::bbSearchClick()
{
    clients::ClientSearch s;
    if (!ReadFields(s))
        return;
    // Built before accept(), which ends the modal run, so the statement is ready when the caller
    // goes on.
    m_statement = clients::SearchStatement(s);
    accept();
}
