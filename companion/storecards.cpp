#include "companion/storecards.h"

#include "app/dm000.h"
#include "listings/adtypes.h"
#include "listings/adwindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

std::function<QString(const QString &, const QVariantMap &)> StoreObjectWriter;

TfKvartiraVidozov *fKvartiraVidozov = nullptr;
TfDomAdd *fDomAdd = nullptr;
TfUchastokVidozov *fUchastokVidozov = nullptr;
TfDachiVidozov *fDachiVidozov = nullptr;
TfPomeshenieVidozov *fPomeshenieVidozov = nullptr;
TfOfficeVidozov *fOfficeVidozov = nullptr;
TfSkladVidozov *fSkladVidozov = nullptr;
TfMagazinVidozov *fMagazinVidozov = nullptr;
TfKabareVidozov *fKabareVidozov = nullptr;
TfAvtoService *fAvtoService = nullptr;
TfSalonVidozov *fSalonVidozov = nullptr;

namespace {

const QStringList kSources = {QStringLiteral("Ольмарикон"), QStringLiteral("Газета"), QStringLiteral("Интернет"),
                              QStringLiteral("Звонок"), QStringLiteral("Знакомые")};

QStringList currencies()
{
    return adtypes::CurrencyCodes();
}

template <class T> void forget(T *&global, QObject *card)
{
    if (global == card)
        global = nullptr;
}

} // namespace

TStoreCard::TStoreCard(const QString &objectName, const QString &caption, const QString &procedure,
                       QWidget *parent)
    : QDialog(parent), m_procedure(procedure)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    auto *lay = new QVBoxLayout(this);
    m_form = new QFormLayout;
    lay->addLayout(m_form);
    esrc = new QLineEdit(this);
    esrc->setObjectName(QStringLiteral("esrc"));
    esrc->hide();
    kommtext = new QPlainTextEdit(this);
    kommtext->setObjectName(QStringLiteral("kommtext"));
    lay->addWidget(kommtext, 1);
    m_fields.insert(QStringLiteral("kommtext"), kommtext);
    m_order << QStringLiteral("kommtext");
    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 640);
    connect(this, &QObject::destroyed, [](QObject *card) {
        forget(fKvartiraVidozov, card);
        forget(fDomAdd, card);
        forget(fUchastokVidozov, card);
        forget(fDachiVidozov, card);
        forget(fPomeshenieVidozov, card);
        forget(fOfficeVidozov, card);
        forget(fSkladVidozov, card);
        forget(fMagazinVidozov, card);
        forget(fKabareVidozov, card);
        forget(fAvtoService, card);
        forget(fSalonVidozov, card);
    });
}

QLineEdit *TStoreCard::text(const char *name, const QString &caption)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    m_form->addRow(caption, e);
    m_fields.insert(e->objectName(), e);
    m_order << e->objectName();
    return e;
}

QComboBox *TStoreCard::pick(const char *name, const QString &caption, const QStringList &items)
{
    auto *c = new QComboBox(this);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->addItems(items);
    c->setCurrentIndex(-1);
    m_form->addRow(caption, c);
    m_fields.insert(c->objectName(), c);
    m_order << c->objectName();
    return c;
}

QSpinBox *TStoreCard::number(const char *name, const QString &caption)
{
    auto *s = new QSpinBox(this);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, std::numeric_limits<int>::max());
    m_form->addRow(caption, s);
    m_fields.insert(s->objectName(), s);
    m_order << s->objectName();
    return s;
}

QCheckBox *TStoreCard::check(const char *name, const QString &caption)
{
    auto *b = new QCheckBox(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    m_form->addRow(QString(), b);
    m_fields.insert(b->objectName(), b);
    m_order << b->objectName();
    return b;
}

QVariantMap TStoreCard::Values() const
{
    QVariantMap out;
    out[QStringLiteral("ID")] = ID;
    for (const QString &name : m_order) {
        QWidget *w = m_fields.value(name);
        if (auto *e = qobject_cast<QLineEdit *>(w))
            out[name] = e->text().trimmed();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            out[name] = c->currentText().trimmed();
        else if (auto *s = qobject_cast<QSpinBox *>(w))
            out[name] = s->value();
        else if (auto *b = qobject_cast<QCheckBox *>(w))
            out[name] = b->isChecked() ? 1 : 0;
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            out[name] = m->toPlainText();
    }
    return out;
}

void TStoreCard::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TStoreCard::FormShow()
{
    // Pick lists are filled when the card is built; a new object keeps what
    // its caller wrote.
}

void TStoreCard::bbSaveClick()
{
    if (firstTel && firstTel->text().trimmed().size() < 5) {
        firstTel->setStyleSheet(QStringLiteral("background: red;"));
        firstTel->setFocus();
        return;
    }
    if (firstTel)
        firstTel->setStyleSheet(QString());
    if (!StoreObjectWriter) {
        ShowError(QStringLiteral("Нет соединения с базой программы Таво недвижимости. Объект не сохранен."));
        return;
    }
    const QString error = StoreObjectWriter(m_procedure, Values());
    if (!error.isEmpty()) {
        ShowError(error);
        return;
    }
    const QString tag = esrc->text();
    if (tag == QLatin1String("fInfoAnaliz") || tag == QLatin1String("fInfoAnalizBK"))
        adwindows::callback(tag, QStringLiteral("N15Click"));
    accept();
}

// --- the eleven cards ----------------------------------------------------------------

TfKvartiraVidozov::TfKvartiraVidozov(QWidget *parent)
    : TStoreCard(QStringLiteral("fKvartiraVidozov"), QStringLiteral("Карточка квартиры"), QStringLiteral("KV_IU"), parent)
{
    REGION = text("REGION", QStringLiteral("Область"));
    GOROD = text("GOROD", QStringLiteral("Город"));
    ADMRAYON = text("ADMRAYON", QStringLiteral("Админ. район"));
    STREET = text("STREET", QStringLiteral("Улица"));
    dom = text("dom", QStringLiteral("Дом"));
    komnat = number("komnat", QStringLiteral("Комнат"));
    etazh = number("etazh", QStringLiteral("Этаж"));
    etazhnost = number("etazhnost", QStringLiteral("Этажность"));
    cb33 = pick("cb33", QStringLiteral("Источник"), kSources);
    Arenda = check("Arenda", QStringLiteral("Аренда"));
    PRODAZHA = check("PRODAZHA", QStringLiteral("Продажа"));
    cena = number("cena", QStringLiteral("Цена продажи"));
    ed = pick("ed", QStringLiteral("Валюта"), currencies());
    cena_ar = number("cena_ar", QStringLiteral("Цена аренды"));
    ed_ar = pick("ed_ar", QStringLiteral("Валюта аренды"), currencies());
    Tel1 = text("Tel1", QStringLiteral("Тел. 1"));
    Tel2 = text("Tel2", QStringLiteral("Тел. 2"));
    Tel3 = text("Tel3", QStringLiteral("Тел. 3"));
    tel4 = text("tel4", QStringLiteral("Тел. 4"));
    firstTel = Tel1;
}

TfDomAdd::TfDomAdd(QWidget *parent)
    : TStoreCard(QStringLiteral("fDomAdd"), QStringLiteral("Карточка дома"), QStringLiteral("DOM_IU"), parent)
{
    REGION = text("REGION", QStringLiteral("Область"));
    GOROD = text("GOROD", QStringLiteral("Город"));
    ADMRAYON = text("ADMRAYON", QStringLiteral("Админ. район"));
    cb13 = pick("cb13", QStringLiteral("Источник"), kSources);
    Arenda = check("Arenda", QStringLiteral("Аренда"));
    PRODAZHA = check("PRODAZHA", QStringLiteral("Продажа"));
    cena = number("cena", QStringLiteral("Цена продажи"));
    ed = pick("ed", QStringLiteral("Валюта"), currencies());
    cena_ar = number("cena_ar", QStringLiteral("Цена аренды"));
    ed_ar = pick("ed_ar", QStringLiteral("Валюта аренды"), currencies());
    Tel1 = text("Tel1", QStringLiteral("Тел. 1"));
    Tel2 = text("Tel2", QStringLiteral("Тел. 2"));
    Tel3 = text("Tel3", QStringLiteral("Тел. 3"));
    tel4 = text("tel4", QStringLiteral("Тел. 4"));
    firstTel = Tel1;
}

TfUchastokVidozov::TfUchastokVidozov(QWidget *parent)
    : TStoreCard(QStringLiteral("fUchastokVidozov"), QStringLiteral("Карточка участка"), QStringLiteral("UCHASTOK_IU"),
                 parent)
{
    peRegion = pick("peRegion", QStringLiteral("Область"));
    peGorod = pick("peGorod", QStringLiteral("Город"));
    cb13 = pick("cb13", QStringLiteral("Источник"), kSources);
    cbArenda = check("cbArenda", QStringLiteral("Аренда"));
    cbProdazha = check("cbProdazha", QStringLiteral("Продажа"));
    seCenaAll = number("seCenaAll", QStringLiteral("Цена"));
    ed = pick("ed", QStringLiteral("Валюта"), currencies());
    eTel1 = text("eTel1", QStringLiteral("Тел. 1"));
    eTel2 = text("eTel2", QStringLiteral("Тел. 2"));
    eTel3 = text("eTel3", QStringLiteral("Тел. 3"));
    eTel4 = text("eTel4", QStringLiteral("Тел. 4"));
    firstTel = eTel1;
}

TfDachiVidozov::TfDachiVidozov(QWidget *parent)
    : TStoreCard(QStringLiteral("fDachiVidozov"), QStringLiteral("Карточка дачи"), QStringLiteral("DACHI_IU"), parent)
{
    peRegion = pick("peRegion", QStringLiteral("Область"));
    peGorod = pick("peGorod", QStringLiteral("Город"));
    cb13 = pick("cb13", QStringLiteral("Источник"), kSources);
    cbArenda = check("cbArenda", QStringLiteral("Аренда"));
    cbProdazha = check("cbProdazha", QStringLiteral("Продажа"));
    cena_pr = number("cena_pr", QStringLiteral("Цена продажи"));
    ed_pr = pick("ed_pr", QStringLiteral("Валюта"), currencies());
    cena_ar = number("cena_ar", QStringLiteral("Цена аренды"));
    ed_ar = pick("ed_ar", QStringLiteral("Валюта аренды"), currencies());
    eTel1 = text("eTel1", QStringLiteral("Тел. 1"));
    eTel2 = text("eTel2", QStringLiteral("Тел. 2"));
    eTel3 = text("eTel3", QStringLiteral("Тел. 3"));
    eTel4 = text("eTel4", QStringLiteral("Тел. 4"));
    firstTel = eTel1;
}

TfPomeshenieVidozov::TfPomeshenieVidozov(QWidget *parent)
    : TStoreCard(QStringLiteral("fPomeshenieVidozov"), QStringLiteral("Карточка помещения"),
                 QStringLiteral("POMESHENIE_IU"), parent)
{
    peGorod = pick("peGorod", QStringLiteral("Область"));
    peBereg = pick("peBereg", QStringLiteral("Город"));
    cb33 = pick("cb33", QStringLiteral("Источник"), kSources);
    cbArenda = check("cbArenda", QStringLiteral("Аренда"));
    cbProdazha = check("cbProdazha", QStringLiteral("Продажа"));
    seS = number("seS", QStringLiteral("Площадь"));
    cenaprod = number("cenaprod", QStringLiteral("Цена продажи"));
    ed_pr = pick("ed_pr", QStringLiteral("Валюта"), currencies());
    cenaarendi = number("cenaarendi", QStringLiteral("Цена аренды"));
    ed_ar = pick("ed_ar", QStringLiteral("Валюта аренды"), currencies());
    eTel1 = text("eTel1", QStringLiteral("Тел. 1"));
    eTel2 = text("eTel2", QStringLiteral("Тел. 2"));
    eTel3 = text("eTel3", QStringLiteral("Тел. 3"));
    eTel4 = text("eTel4", QStringLiteral("Тел. 4"));
    firstTel = eTel1;
}

TOfficeLikeCard::TOfficeLikeCard(const QString &name, const QString &title, const QString &procedure, QWidget *parent)
    : TStoreCard(name, title, procedure, parent)
{
    peGorod = pick("peGorod", QStringLiteral("Область"));
    peBereg = pick("peBereg", QStringLiteral("Город"));
    istochnik = pick("istochnik", QStringLiteral("Источник"), kSources);
    cbArenda = check("cbArenda", QStringLiteral("Аренда"));
    cbProdazha = check("cbProdazha", QStringLiteral("Продажа"));
    cenaprod = number("cenaprod", QStringLiteral("Цена продажи"));
    ed_pr = pick("ed_pr", QStringLiteral("Валюта"), currencies());
    cenaarendi = number("cenaarendi", QStringLiteral("Цена аренды"));
    ed_ar = pick("ed_ar", QStringLiteral("Валюта аренды"), currencies());
    eTel1 = text("eTel1", QStringLiteral("Тел. 1"));
    eTel2 = text("eTel2", QStringLiteral("Тел. 2"));
    eTel3 = text("eTel3", QStringLiteral("Тел. 3"));
    eTel4 = text("eTel4", QStringLiteral("Тел. 4"));
    firstTel = eTel1;
}

TfOfficeVidozov::TfOfficeVidozov(QWidget *parent)
    : TOfficeLikeCard(QStringLiteral("fOfficeVidozov"), QStringLiteral("Карточка офиса"), QStringLiteral("OFFICE_IU"), parent)
{
}

TfSkladVidozov::TfSkladVidozov(QWidget *parent)
    : TOfficeLikeCard(QStringLiteral("fSkladVidozov"), QStringLiteral("Карточка склада"), QStringLiteral("SKLAD_IU"), parent)
{
}

TfMagazinVidozov::TfMagazinVidozov(QWidget *parent)
    : TStoreCard(QStringLiteral("fMagazinVidozov"), QStringLiteral("Карточка магазина"), QStringLiteral("MAGAZIN_IU"),
                 parent)
{
    peGorod = pick("peGorod", QStringLiteral("Область"));
    peBereg = pick("peBereg", QStringLiteral("Город"));
    istochnik = pick("istochnik", QStringLiteral("Источник"), kSources);
    cbArenda = check("cbArenda", QStringLiteral("Аренда"));
    cbProdazha = check("cbProdazha", QStringLiteral("Продажа"));
    seCenaprod = number("seCenaprod", QStringLiteral("Цена продажи"));
    ed_pr = pick("ed_pr", QStringLiteral("Валюта"), currencies());
    seCenaaremdiall = number("seCenaaremdiall", QStringLiteral("Цена аренды"));
    ed_ar = pick("ed_ar", QStringLiteral("Валюта аренды"), currencies());
    eTel1 = text("eTel1", QStringLiteral("Тел. 1"));
    eTel2 = text("eTel2", QStringLiteral("Тел. 2"));
    eTel3 = text("eTel3", QStringLiteral("Тел. 3"));
    eTel4 = text("eTel4", QStringLiteral("Тел. 4"));
    firstTel = eTel1;
}

TServiceLikeCard::TServiceLikeCard(const QString &name, const QString &title, const QString &procedure, QWidget *parent)
    : TStoreCard(name, title, procedure, parent)
{
    REGION = text("REGION", QStringLiteral("Область"));
    GOROD = text("GOROD", QStringLiteral("Город"));
    ADMRAYON = text("ADMRAYON", QStringLiteral("Админ. район"));
    istochnik = pick("istochnik", QStringLiteral("Источник"), kSources);
    Arenda = check("Arenda", QStringLiteral("Аренда"));
    PRODAZHA = check("PRODAZHA", QStringLiteral("Продажа"));
    cenaprod = number("cenaprod", QStringLiteral("Цена продажи"));
    ed_pr = pick("ed_pr", QStringLiteral("Валюта"), currencies());
    cenaarendi = number("cenaarendi", QStringLiteral("Цена аренды"));
    ed_ar = pick("ed_ar", QStringLiteral("Валюта аренды"), currencies());
    Tel1 = text("Tel1", QStringLiteral("Тел. 1"));
    Tel2 = text("Tel2", QStringLiteral("Тел. 2"));
    Tel3 = text("Tel3", QStringLiteral("Тел. 3"));
    tel4 = text("tel4", QStringLiteral("Тел. 4"));
    firstTel = Tel1;
}

TfKabareVidozov::TfKabareVidozov(QWidget *parent)
    : TServiceLikeCard(QStringLiteral("fKabareVidozov"), QStringLiteral("Карточка кафе, бара, ресторана"),
                       QStringLiteral("KABARE_IU"), parent)
{
}

TfAvtoService::TfAvtoService(QWidget *parent)
    : TServiceLikeCard(QStringLiteral("fAvtoService"), QStringLiteral("Карточка автосервиса"),
                       QStringLiteral("AVTOSERVICE_IU"), parent)
{
}

TfSalonVidozov::TfSalonVidozov(QWidget *parent)
    : TStoreCard(QStringLiteral("fSalonVidozov"), QStringLiteral("Карточка салона"), QStringLiteral("SALON_IU"), parent)
{
    REGION = text("REGION", QStringLiteral("Область"));
    GOROD = text("GOROD", QStringLiteral("Город"));
    ADMRAYON = text("ADMRAYON", QStringLiteral("Админ. район"));
    istochnik = pick("istochnik", QStringLiteral("Источник"), kSources);
    cbArenda = check("cbArenda", QStringLiteral("Аренда"));
    cbProdazha = check("cbProdazha", QStringLiteral("Продажа"));
    cenaprod = number("cenaprod", QStringLiteral("Цена продажи"));
    ed_pr = pick("ed_pr", QStringLiteral("Валюта"), currencies());
    CenaArendi = number("CenaArendi", QStringLiteral("Цена аренды"));
    ed_ar = pick("ed_ar", QStringLiteral("Валюта аренды"), currencies());
    eTel1 = text("eTel1", QStringLiteral("Тел. 1"));
    eTel2 = text("eTel2", QStringLiteral("Тел. 2"));
    eTel3 = text("eTel3", QStringLiteral("Тел. 3"));
    etel4 = text("etel4", QStringLiteral("Тел. 4"));
    firstTel = eTel1;
}
