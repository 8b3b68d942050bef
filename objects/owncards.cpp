#include "objects/owncards.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adtypes.h"
#include "listings/adwindows.h"
#include "listings/infoanaliz.h"
#include "objects/owntypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>

TfProdazhaAdd *fProdazhaAdd = nullptr;
TfArendaAdd *fArendaAdd = nullptr;

namespace {

const QStringList kSaleParams = {
    "ID", "GOROD", "KOMNAT", "PLANIROVKA", "RAYON", "ULICA", "DOM", "NUMKV", "CENA", "VALUTA", "ETAZH",
    "ETAZHNOST", "MATERIAL_DOMA", "TEL", "SANUZEL", "MEBEL", "S1", "S2", "S3", "UCHASTOK", "BALKON", "KONTAKT",
    "TEL1", "TEL2", "TEL3", "KOMM", "DATEINP", "STATUS", "DATE_STATUS", "LINK", "IDINET", "DATE_RING", "FOTO",
    "SNUM", "SNUMID", "METRO1", "METRO2", "METRO3", "P00", "D01", "D02", "D03", "D04", "D05", "D06", "INTERES",
    "SRC", "KOMMPRIVAT", "D07", "D08", "ORIENTIR", "ARC", "ZHK", "F1", "F2", "F3", "F4", "F5", "USERLOGIN",
    "CENA_M2", "VALUTA_M2"};

const QStringList kRentParams = {
    "ID", "KOMNAT", "PLANIROVKA", "GOROD", "RAYON", "ULICA", "DOM", "NUMKV", "CENA", "VALUTA", "ETAZH",
    "ETAZHNOST", "TEL", "TV", "HOLOD", "MEBEL", "S", "S_KUHNYA", "KONTAKT", "TEL1", "TEL2", "TEL3", "STATUS",
    "DATE_STATUS", "KOMM", "LINK", "DATE_RING", "DATE_SVOB", "IDINET", "DATEINP", "FOTO", "P00", "SOST",
    "INTERES", "DLYAKOGO", "SNUM", "SNUMID", "METRO1", "METRO2", "METRO3", "TRANSPORT", "SRC", "KOMMPRIVAT",
    "ORIENTIR", "ZHK", "USERLOGIN", "CENA_M2", "VALUTA_M2"};

QLineEdit *line(const QString &name, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

QSpinBox *number(const QString &name, int max, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(0, max);
    return s;
}

QDoubleSpinBox *area(const QString &name, QWidget *parent)
{
    auto *s = new QDoubleSpinBox(parent);
    s->setObjectName(name);
    s->setRange(0, 1000000);
    s->setDecimals(2);
    return s;
}

QString trimmed(const QLineEdit *e)
{
    return e->text().trimmed();
}

} // namespace

TOwnObjectCard::TOwnObjectCard(const QString &table, QWidget *parent) : QDialog(parent), m_table(table)
{
    const bool sale = table == QLatin1String("PRODAZHA");
    auto *lay = new QVBoxLayout(this);
    form = new QFormLayout;
    seID = number(QStringLiteral("seID"), std::numeric_limits<int>::max(), this);
    seID->hide();
    eSRC = line(QStringLiteral("eSRC"), 50, this);
    eSRC->hide();
    IDINET = number(QStringLiteral("IDINET"), std::numeric_limits<int>::max(), this);
    IDINET->hide();
    gorod = line(QStringLiteral("gorod"), 35, this);
    planirovka = new QComboBox(this);
    planirovka->setObjectName(QStringLiteral("planirovka"));
    planirovka->setEditable(true);
    rayon = line(QStringLiteral("rayon"), sale ? 35 : 60, this);
    ulica = line(QStringLiteral("ulica"), sale ? 35 : 250, this);
    dom = line(QStringLiteral("dom"), sale ? 15 : 100, this);
    etazh = number(QStringLiteral("etazh"), 200, this);
    etazhnost = number(QStringLiteral("etazhnost"), 200, this);
    komnat = number(QStringLiteral("komnat"), 100, this);
    cena = number(QStringLiteral("cena"), std::numeric_limits<int>::max(), this);
    cena->setSingleStep(1000);
    valuta = new QComboBox(this);
    valuta->setObjectName(QStringLiteral("valuta"));
    valuta->setEditable(true);
    status = new QComboBox(this);
    status->setObjectName(QStringLiteral("status"));
    status->setEditable(true);
    Tel1 = line(QStringLiteral("Tel1"), 15, this);
    Tel2 = line(QStringLiteral("Tel2"), 15, this);
    Tel3 = line(QStringLiteral("Tel3"), 15, this);
    sbOwnObjectWarning = new QPushButton(QStringLiteral("Есть в Моих объектах"), this);
    sbOwnObjectWarning->setObjectName(QStringLiteral("sbOwnObjectWarning"));
    sbOwnObjectWarning->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    sbOwnObjectWarning->hide();
    komm = new QPlainTextEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    LINK = line(QStringLiteral("LINK"), 250, this);
    dateinp = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm"));
    dateinp->setCalendarPopup(true);

    form->addRow(QStringLiteral("Город"), gorod);
    form->addRow(QStringLiteral("Тип"), planirovka);
    form->addRow(QStringLiteral("Район"), rayon);
    form->addRow(QStringLiteral("Улица"), ulica);
    form->addRow(QStringLiteral("Дом"), dom);
    auto *floors = new QHBoxLayout;
    floors->addWidget(etazh);
    floors->addWidget(etazhnost);
    form->addRow(QStringLiteral("Этаж / этажность"), floors);
    form->addRow(QStringLiteral("Комнат"), komnat);
    auto *price = new QHBoxLayout;
    price->addWidget(cena, 1);
    price->addWidget(valuta);
    form->addRow(QStringLiteral("Цена"), price);
    form->addRow(QStringLiteral("Статус"), status);
    auto *tels = new QHBoxLayout;
    tels->addWidget(Tel1);
    tels->addWidget(Tel2);
    tels->addWidget(Tel3);
    tels->addWidget(sbOwnObjectWarning);
    form->addRow(QStringLiteral("Телефоны"), tels);
    form->addRow(QStringLiteral("Ссылка"), LINK);
    form->addRow(QStringLiteral("Дата"), dateinp);
    lay->addLayout(form);
    lay->addWidget(komm, 1);
    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbCancel = new QPushButton(QStringLiteral("Закрыть"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);

    // Pick lists.
    const owntypes::OwnTable t = sale ? owntypes::OwnTable::Sale : owntypes::OwnTable::Rent;
    planirovka->addItems(sale ? owntypes::SaleCardTypes() : owntypes::RentCardTypes());
    planirovka->setCurrentIndex(-1);
    valuta->addItems(adtypes::CardCurrencies(RoubleRegion(UserCity, ServerUrl)));
    valuta->setCurrentIndex(-1);
    status->addItems(owntypes::StatusCardList(t));
    status->setCurrentText(QString::fromUtf8(owntypes::kStatusActive));

    for (QLineEdit *e : {Tel1, Tel2, Tel3})
        connect(e, &QLineEdit::textChanged, this, [this, e] { TelChange(e); });
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 620);
}

int TOwnObjectCard::SavedId() const
{
    return seID->value();
}

void TOwnObjectCard::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TOwnObjectCard::FormShow()
{
    if (seID->value() == 0)
        dateinp->setDateTime(QDateTime(QDate::currentDate(), QTime::currentTime()));
}

void TOwnObjectCard::TelChange(QLineEdit *edit)
{
    const QString tel = edit->text().trimmed();
    bool listed = false;
    if (tel.size() >= 6 && dm1) {
        try {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("select count(*) from POSREDNIK where TEL=?"), {tel});
            listed = q.next() && q.value(0).toInt() > 0;
        } catch (const DbError &) {
            // no colour then; the card shows no message while it is filled
        }
    }
    edit->setStyleSheet(listed ? QStringLiteral("background: #FF8080;") : QString());
    bool own = false;
    for (QLineEdit *e : {Tel1, Tel2, Tel3}) {
        const QString t = e->text().trimmed();
        if (t.size() < 6 || !dm1)
            continue;
        try {
            own = own || CountOwnObjectsByPhone(t, QString()) > 0;
        } catch (const DbError &) {
        }
    }
    sbOwnObjectWarning->setVisible(own);
}

bool TOwnObjectCard::Save(const QStringList &params, const QVariantMap &values)
{
    QVariantList list;
    QStringList marks;
    for (const QString &p : params) {
        list << values.value(p);
        marks << QStringLiteral("?");
    }
    int id = 0;
    try {
        dm1->IBTransaction.StartTransaction();
        QSqlQuery &q = dm1->qTemp;
        Exec(q, QStringLiteral("execute procedure %1_IU(%2)").arg(m_table, marks.join(QLatin1Char(','))), list);
        id = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e.text());
        return false;
    }
    seID->setValue(id);

    // The browser the card was filled from marks its advertisement.
    const QString tag = eSRC->text();
    if (tag == QLatin1String("fInfoAnaliz") || tag == QLatin1String("fInfoAnalizBK"))
        adwindows::callback(tag, QStringLiteral("N11Click"));

    // Price history: a new object always gets its first row.
    const QString price = QString::number(cena->value());
    const QString currency = valuta->currentText().trimmed();
    if (price != m_oldPrice || currency != m_oldCurrency) {
        const QString note =
            (QStringLiteral("Новая: ") + price + currency + QStringLiteral(". Старая: ") + m_oldPrice + m_oldCurrency)
                .trimmed();
        try {
            dm1->IBTransaction.StartTransaction();
            QSqlQuery &q = dm1->qTemp;
            Exec(q, QStringLiteral("execute procedure HISTORYCEN_I(?,?,?,?,?,?,?)"),
                 {m_table, id, QDateTime::currentDateTime(), cena->value(), currency, note, UserLogin});
            q.finish();
            dm1->IBTransaction.CommitRetaining();
            m_oldPrice = price;
            m_oldCurrency = currency;
        } catch (const DbError &e) {
            dm1->IBTransaction.Rollback();
            ShowError(e.text());
        }
    }
    accept();
    return true;
}

// --- sale ------------------------------------------------------------------------------

TfProdazhaAdd::TfProdazhaAdd(QWidget *parent) : TOwnObjectCard(QStringLiteral("PRODAZHA"), parent)
{
    setObjectName(QStringLiteral("fProdazhaAdd"));
    setWindowTitle(QStringLiteral("Мои объекты - ПРОДАЖА"));
    S1 = area(QStringLiteral("S1"), this);
    S2 = area(QStringLiteral("S2"), this);
    S3 = area(QStringLiteral("S3"), this);
    UCHASTOK = number(QStringLiteral("UCHASTOK"), 1000000, this);
    auto *areas = new QHBoxLayout;
    areas->addWidget(S1);
    areas->addWidget(S2);
    areas->addWidget(S3);
    form->addRow(QStringLiteral("S общ. / жил. / кух."), areas);
    form->addRow(QStringLiteral("Участок, сот."), UCHASTOK);
}

TfProdazhaAdd::~TfProdazhaAdd()
{
    if (fProdazhaAdd == this)
        fProdazhaAdd = nullptr;
}

void TfProdazhaAdd::bbSaveClick()
{
    QVariantMap v;
    v[QStringLiteral("ID")] = seID->value();
    v[QStringLiteral("GOROD")] = trimmed(gorod);
    v[QStringLiteral("KOMNAT")] = komnat->value();
    v[QStringLiteral("PLANIROVKA")] = planirovka->currentText().trimmed();
    v[QStringLiteral("RAYON")] = trimmed(rayon);
    v[QStringLiteral("ULICA")] = trimmed(ulica);
    v[QStringLiteral("DOM")] = trimmed(dom);
    v[QStringLiteral("CENA")] = cena->value();
    v[QStringLiteral("VALUTA")] = valuta->currentText().trimmed();
    v[QStringLiteral("ETAZH")] = etazh->value();
    v[QStringLiteral("ETAZHNOST")] = etazhnost->value();
    v[QStringLiteral("S1")] = S1->value();
    v[QStringLiteral("S2")] = S2->value();
    v[QStringLiteral("S3")] = S3->value();
    v[QStringLiteral("UCHASTOK")] = UCHASTOK->value();
    v[QStringLiteral("TEL1")] = trimmed(Tel1);
    v[QStringLiteral("TEL2")] = trimmed(Tel2);
    v[QStringLiteral("TEL3")] = trimmed(Tel3);
    v[QStringLiteral("KOMM")] = komm->toPlainText().left(5000);
    v[QStringLiteral("DATEINP")] = dateinp->dateTime();
    v[QStringLiteral("STATUS")] = status->currentText().trimmed();
    v[QStringLiteral("LINK")] = trimmed(LINK);
    v[QStringLiteral("IDINET")] = IDINET->value();
    v[QStringLiteral("SNUM")] = QString();
    v[QStringLiteral("SNUMID")] = 0;
    v[QStringLiteral("P00")] = QString();
    v[QStringLiteral("ARC")] = 0;
    v[QStringLiteral("USERLOGIN")] = UserLogin;
    Save(kSaleParams, v);
}

// --- rent ------------------------------------------------------------------------------

TfArendaAdd::TfArendaAdd(QWidget *parent) : TOwnObjectCard(QStringLiteral("ARENDA"), parent)
{
    setObjectName(QStringLiteral("fArendaAdd"));
    setWindowTitle(QStringLiteral("Мои объекты - АРЕНДА"));
    s = area(QStringLiteral("s"), this);
    s_kuhnya = area(QStringLiteral("s_kuhnya"), this);
    P21 = new QCheckBox(QStringLiteral("Посуточно"), this);
    P21->setObjectName(QStringLiteral("P21"));
    auto *areas = new QHBoxLayout;
    areas->addWidget(s);
    areas->addWidget(s_kuhnya);
    form->addRow(QStringLiteral("S общ. / кух."), areas);
    form->addRow(QString(), P21);
}

TfArendaAdd::~TfArendaAdd()
{
    if (fArendaAdd == this)
        fArendaAdd = nullptr;
}

void TfArendaAdd::bbSaveClick()
{
    QVariantMap v;
    v[QStringLiteral("ID")] = seID->value();
    v[QStringLiteral("KOMNAT")] = komnat->value();
    v[QStringLiteral("PLANIROVKA")] = planirovka->currentText().trimmed();
    v[QStringLiteral("GOROD")] = trimmed(gorod);
    v[QStringLiteral("RAYON")] = trimmed(rayon);
    v[QStringLiteral("ULICA")] = trimmed(ulica);
    v[QStringLiteral("DOM")] = trimmed(dom);
    v[QStringLiteral("CENA")] = cena->value();
    v[QStringLiteral("VALUTA")] = valuta->currentText().trimmed();
    v[QStringLiteral("ETAZH")] = etazh->value();
    v[QStringLiteral("ETAZHNOST")] = etazhnost->value();
    v[QStringLiteral("S")] = s->value();
    v[QStringLiteral("S_KUHNYA")] = s_kuhnya->value();
    v[QStringLiteral("TEL1")] = trimmed(Tel1);
    v[QStringLiteral("TEL2")] = trimmed(Tel2);
    v[QStringLiteral("TEL3")] = trimmed(Tel3);
    v[QStringLiteral("STATUS")] = status->currentText().trimmed();
    v[QStringLiteral("KOMM")] = komm->toPlainText().left(5000);
    v[QStringLiteral("LINK")] = trimmed(LINK);
    v[QStringLiteral("IDINET")] = IDINET->value();
    v[QStringLiteral("DATEINP")] = dateinp->dateTime();
    v[QStringLiteral("P00")] = owntypes::ComposeP00(owntypes::OwnTable::Rent,
                                                    P21->isChecked() ? QStringList{QStringLiteral("P21")} : QStringList());
    v[QStringLiteral("SNUM")] = QString();
    v[QStringLiteral("SNUMID")] = 0;
    v[QStringLiteral("USERLOGIN")] = UserLogin;
    Save(kRentParams, v);
}
