#pragma once
// The eleven object cards of the companion store, each the card engine
// (cardengine.h) over its descriptor (carddescr.*), keeping the names its
// callers write. Creating a card stores it in its global; releasing it
// clears the global.
//
// StoreCardRequest: a caller tests the presence of the companion program,
// connects the store, creates the card, writes its published components
// (every write runs the component's change handler), shows it modally and
// releases it (store::RequestNew, store::OpenExisting below).
#include "companion/cardengine.h"

#include <QVariantMap>
#include <functional>

class QComboBox;
class QCheckBox;
class QGroupBox;
class QAction;
class QMenu;
class QDoubleSpinBox;
class QSpinBox;

// Flat.
class TfKvartiraVidozov : public TStoreCard {
    Q_OBJECT
public:
    explicit TfKvartiraVidozov(QWidget *parent = nullptr);
    QComboBox *REGION, *GOROD, *ADMRAYON, *obihodrayon, *STREET, *cb33, *ed, *ed_ar, *pol, *status;
    QLineEdit *dom, *kontakt, *Tel1, *Tel2, *Tel3, *tel4, *tel5, *tel6, *EMAIL, *EXCL1, *komm1, *komm2, *feFoto;
    QComboBox *steni, *ohrana;
    QCheckBox *Arenda, *PRODAZHA, *Partner, *cb1, *cb27, *cb37, *cb39, *WWW;
    QDoubleSpinBox *cena, *cena_ar, *s1, *s2, *s3;
    QSpinBox *etazh, *etazhnost, *komnat, *komnat_all, *god;
    QWidget *komnatAllPanel;

    void domButtonClick();
    void PartnerClick();
    void cb27Click();
    void cb37Change();

protected:
    TStoreCard *NewSameCard() override { return new TfKvartiraVidozov(parentWidget()); }
    void AfterLoad(const QVariantMap &row) override;
};

class QRadioButton;

class TfDomAdd : public TStoreCard {
    Q_OBJECT
public:
    explicit TfDomAdd(QWidget *parent = nullptr);
    QComboBox *REGION, *GOROD, *ADMRAYON, *STREET, *cb13, *ed, *ed_ar, *status;
    QCheckBox *Arenda, *PRODAZHA, *obmen, *Partner, *WWW, *cb1, *cb58;
    QDoubleSpinBox *cena, *cena_ar, *s;
    QLineEdit *mKontakt, *Tel1, *Tel2, *Tel3, *tel4, *tel5, *tel6, *EXCL1, *komm2, *podrobno;
protected:
    TStoreCard *NewSameCard() override { return new TfDomAdd(parentWidget()); }
};

// The land-plot and dacha cards share the place, deal, price and telephone
// components.
class TPlotLikeCard : public TStoreCard {
    Q_OBJECT
public:
    TPlotLikeCard(const storecard::Descriptor &d, QWidget *parent);
    QComboBox *peRegion, *peGorod, *peAdmrayon, *peStreet, *cb13;
    QCheckBox *cbArenda, *cbProdazha, *cbPartner, *cbWWW, *cbExcl;
    QDoubleSpinBox *seS;
    QLineEdit *eContactlico, *eTel1, *eTel2, *eTel3, *eTel4, *eTel5, *eTel6;
    TDateEdit *deDatesvoboden;
};

class TfUchastokVidozov : public TPlotLikeCard {
    Q_OBJECT
public:
    explicit TfUchastokVidozov(QWidget *parent = nullptr);
    QComboBox *ed;
    QDoubleSpinBox *seCenaSotka;
    QSpinBox *seCenaAll;
    // The price of the plot from the price per sotka.
    void seCenaSotkaChange();
protected:
    TStoreCard *NewSameCard() override { return new TfUchastokVidozov(parentWidget()); }
};

class TfDachiVidozov : public TPlotLikeCard {
    Q_OBJECT
public:
    explicit TfDachiVidozov(QWidget *parent = nullptr);
    QComboBox *ed_pr, *ed_ar, *poselok;
    QCheckBox *cb51;
    QDoubleSpinBox *cena_pr, *cena_ar;
    QLineEdit *peAbonent;
protected:
    TStoreCard *NewSameCard() override { return new TfDachiVidozov(parentWidget()); }
};

// Office, warehouse, premises and shop share the region and locality pick
// edits, the deal flags, the prices and the telephones.
class TOfficeLikeCard : public TStoreCard {
    Q_OBJECT
public:
    TOfficeLikeCard(const storecard::Descriptor &d, QWidget *parent);
    QComboBox *peGorod, *peBereg, *peAdmrayon, *peStreet, *ed_pr, *ed_ar, *status;
    QCheckBox *cbArenda, *cbProdazha, *cbPartner, *cbExcl;
    QLineEdit *eContactlico, *eTel1, *eTel2, *eTel3, *eTel4, *eTel5, *eTel6, *eNumdom, *peAbonent, *podrobno, *feFoto;
    QDoubleSpinBox *seS;
    TDateEdit *deDateInp;
    // The commission percent shows while the partnership is ticked.
    void cbPartnerClick() { ApplyToggles(); }
};

class TfOfficeVidozov : public TOfficeLikeCard {
    Q_OBJECT
public:
    explicit TfOfficeVidozov(QWidget *parent = nullptr);
    QComboBox *istochnik;
    QDoubleSpinBox *cenaprod, *cenaarendi;
protected:
    TStoreCard *NewSameCard() override { return new TfOfficeVidozov(parentWidget()); }
};

class TfSkladVidozov : public TOfficeLikeCard {
    Q_OBJECT
public:
    explicit TfSkladVidozov(QWidget *parent = nullptr);
    QComboBox *istochnik;
    QDoubleSpinBox *cenaprod, *cenaarendi;
    QGroupBox *gbLocation;   // "Локация"
    // The location group shows while the region names "Киевская".
    void peGorodChange();
protected:
    TStoreCard *NewSameCard() override { return new TfSkladVidozov(parentWidget()); }
    void AfterShow() override { peGorodChange(); }
};

class TfPomeshenieVidozov : public TOfficeLikeCard {
    Q_OBJECT
public:
    explicit TfPomeshenieVidozov(QWidget *parent = nullptr);
    QComboBox *cb33;
    QDoubleSpinBox *cenaprod, *cenaarendi;
protected:
    TStoreCard *NewSameCard() override { return new TfPomeshenieVidozov(parentWidget()); }
};

class TfMagazinVidozov : public TOfficeLikeCard {
    Q_OBJECT
public:
    explicit TfMagazinVidozov(QWidget *parent = nullptr);
    QComboBox *istochnik;
    QDoubleSpinBox *seCenaprod, *seCenaaremdiall;
protected:
    TStoreCard *NewSameCard() override { return new TfMagazinVidozov(parentWidget()); }
};

// Café, car service and salon share the place, source, price and telephone
// components (the salon under its own names).
class TServiceLikeCard : public TStoreCard {
    Q_OBJECT
public:
    TServiceLikeCard(const storecard::Descriptor &d, QWidget *parent);
    QComboBox *REGION, *GOROD, *ADMRAYON, *STREET, *istochnik, *ed_pr, *ed_ar, *status;
    QDoubleSpinBox *cenaprod;
};

class TfKabareVidozov : public TServiceLikeCard {
    Q_OBJECT
public:
    explicit TfKabareVidozov(QWidget *parent = nullptr);
    QCheckBox *Arenda, *PRODAZHA, *Partner;
    QDoubleSpinBox *cenaarendi;
    QLineEdit *Tel1, *Tel2, *Tel3, *tel4, *tel5, *tel6, *EXCL1;
protected:
    TStoreCard *NewSameCard() override { return new TfKabareVidozov(parentWidget()); }
};

class TfAvtoService : public TServiceLikeCard {
    Q_OBJECT
public:
    explicit TfAvtoService(QWidget *parent = nullptr);
    QCheckBox *Arenda, *PRODAZHA, *Partner;
    QDoubleSpinBox *cenaarendi;
    QLineEdit *Tel1, *Tel2, *Tel3, *tel4, *tel5, *tel6, *EXCL1;
protected:
    TStoreCard *NewSameCard() override { return new TfAvtoService(parentWidget()); }
    // Writes the description page shown into the program's ini file.
    void FormClose() override;
};

class TfSalonVidozov : public TServiceLikeCard {
    Q_OBJECT
public:
    explicit TfSalonVidozov(QWidget *parent = nullptr);
    QCheckBox *cbArenda, *cbProdazha, *cbPartner;
    QDoubleSpinBox *CenaArendi;
    QLineEdit *eTel1, *eTel2, *eTel3, *etel4, *etel5, *etel6, *peAbonent;
    QRadioButton *k1, *k2;
protected:
    TStoreCard *NewSameCard() override { return new TfSalonVidozov(parentWidget()); }
    void AfterLoad(const QVariantMap &row) override;
};

extern TfKvartiraVidozov *fKvartiraVidozov;
extern TfDomAdd *fDomAdd;
extern TfUchastokVidozov *fUchastokVidozov;
extern TfDachiVidozov *fDachiVidozov;
extern TfPomeshenieVidozov *fPomeshenieVidozov;
extern TfOfficeVidozov *fOfficeVidozov;
extern TfSkladVidozov *fSkladVidozov;
extern TfMagazinVidozov *fMagazinVidozov;
extern TfKabareVidozov *fKabareVidozov;
extern TfAvtoService *fAvtoService;
extern TfSalonVidozov *fSalonVidozov;

namespace store {

// A new card of a table (lower-case name: "kv", "dom", ...), stored in its
// global; nullptr for an unknown table.
TStoreCard *NewCard(const QString &table, QWidget *parent = nullptr);

// What an advertisement gives a new store object (fields of INET/INET_BK:
// AR, PR, CENA, VALUTA, MSG, LINK, TEL1-TEL4, RAYON, KOMNAT, ULICA, DOM, S).
// tag: the browser's form name; privateAd: street, house and area too.
void FillFromAd(TStoreCard *card, const QVariantMap &ad, const QString &tag, bool privateAd);

// StoreCardRequest for a new object: the presence gate (information box and
// nothing else when absent), the connection, the card, fill, show, release.
// Returns whether the card was shown.
bool RequestNew(const QString &table, const std::function<void(TStoreCard *)> &fill, QWidget *parent = nullptr);
// StoreCardRequest for an existing object: the card of the table, seID.
bool OpenExisting(const QString &table, int id, QWidget *parent = nullptr);

// What an own object gives a new store card (Part of the own-object
// browsers' transfer): row holds the object's columns (GOROD, RAYON, ULICA,
// DOM, KOMNAT, ETAZH, ETAZHNOST, S1-S3 or S and S_KUHNYA, UCHASTOK, CENA,
// VALUTA, KOMM, LINK, TEL1-TEL3, KONTAKT); rent: the object is let, not sold.
// The description is KOMM, CR LF, LINK.
void FillFromOwn(TStoreCard *card, const QVariantMap &row, bool rent);
// The transfer items: the gate, the store, a new card of the table filled
// from the row, shown and released. Writes nothing by itself.
bool TransferOwn(const QString &table, const QVariantMap &row, bool rent, QWidget *parent = nullptr);

// The submenu "Передать в Таво (источник Ольмарикон)" of an own-object
// browser's grid menu: in the sale browser N19 with N20-N23 (flats, houses,
// plots, premises), in the rent browser N23 with N24, N25, N27 (no plots).
// currentId gives the browser's current object (0: none, and the card opens
// empty). Returns the submenu's action.
QAction *AddTransferMenu(QMenu *menu, bool rent, const std::function<int()> &currentId, QWidget *parent);

// Registers the advertisement browsers' store items ("TfInfoAnaliz.N3Click" ...).
void RegisterOpeners();

} // namespace store
