#pragma once
// The object cards of the companion program's store, as the advertisement
// browsers fill them: created with no object id into their global, the
// published edits written, shown modally and released.
//
// The save refuses a first telephone number shorter than 5 characters by
// colouring that edit red and storing nothing; otherwise it hands the card's
// values to the store (StoreObjectWriter, the card's _IU procedure), then,
// by the tag in esrc, calls the browser back ("fInfoAnaliz" or
// "fInfoAnalizBK": N15Click, mark "Ознакомлен" on its current advertisement)
// and closes.
#include <QDialog>
#include <QHash>
#include <QVariantMap>
#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// Stores one object in the companion store through the procedure named
// (KV_IU, DOM_IU ...) with the card's values by edit name. Returns an empty
// text on success, else the error to show. Set by the connection to the
// store; while it is empty, saving a card tells that the store is not there.
extern std::function<QString(const QString &procedure, const QVariantMap &values)> StoreObjectWriter;

class TStoreCard : public QDialog {
    Q_OBJECT
public:
    QLineEdit *esrc;               // hidden: the caller's tag
    QPlainTextEdit *kommtext;      // description
    QPushButton *bbSave;           // "Сохранить"
    QPushButton *bbClose;          // "Закрыть"
    int ID = 0;                    // the object's id; 0 = a new object

    QString Procedure() const { return m_procedure; }
    // Every published value by edit name, as the save hands them on.
    QVariantMap Values() const;

    void FormShow();
    void bbSaveClick();

protected:
    TStoreCard(const QString &objectName, const QString &caption, const QString &procedure, QWidget *parent);
    void showEvent(QShowEvent *e) override;

    QLineEdit *text(const char *name, const QString &caption);
    QComboBox *pick(const char *name, const QString &caption, const QStringList &items = {});
    QSpinBox *number(const char *name, const QString &caption);
    QCheckBox *check(const char *name, const QString &caption);
    QLineEdit *firstTel = nullptr;   // the number the save requires

private:
    QFormLayout *m_form;
    QString m_procedure;
    QHash<QString, QWidget *> m_fields;
    QStringList m_order;
    bool m_shown = false;
};

// Flat.
class TfKvartiraVidozov : public TStoreCard {
    Q_OBJECT
public:
    explicit TfKvartiraVidozov(QWidget *parent = nullptr);
    QLineEdit *REGION, *GOROD, *ADMRAYON, *STREET, *dom;
    QComboBox *cb33;
    QCheckBox *Arenda, *PRODAZHA;
    QSpinBox *cena, *cena_ar, *etazh, *etazhnost, *komnat;
    QComboBox *ed, *ed_ar;
    QLineEdit *Tel1, *Tel2, *Tel3, *tel4;
};

// House.
class TfDomAdd : public TStoreCard {
    Q_OBJECT
public:
    explicit TfDomAdd(QWidget *parent = nullptr);
    QLineEdit *REGION, *GOROD, *ADMRAYON;
    QComboBox *cb13;
    QCheckBox *Arenda, *PRODAZHA;
    QSpinBox *cena, *cena_ar;
    QComboBox *ed, *ed_ar;
    QLineEdit *Tel1, *Tel2, *Tel3, *tel4;
};

// Land plot.
class TfUchastokVidozov : public TStoreCard {
    Q_OBJECT
public:
    explicit TfUchastokVidozov(QWidget *parent = nullptr);
    QComboBox *peRegion, *peGorod, *cb13;
    QCheckBox *cbArenda, *cbProdazha;
    QSpinBox *seCenaAll;
    QComboBox *ed;
    QLineEdit *eTel1, *eTel2, *eTel3, *eTel4;
};

// Dacha.
class TfDachiVidozov : public TStoreCard {
    Q_OBJECT
public:
    explicit TfDachiVidozov(QWidget *parent = nullptr);
    QComboBox *peRegion, *peGorod, *cb13;
    QCheckBox *cbArenda, *cbProdazha;
    QSpinBox *cena_pr, *cena_ar;
    QComboBox *ed_pr, *ed_ar;
    QLineEdit *eTel1, *eTel2, *eTel3, *eTel4;
};

// Premises, office, warehouse and shop share the region and the district
// ("берег") pick edits.
class TfPomeshenieVidozov : public TStoreCard {
    Q_OBJECT
public:
    explicit TfPomeshenieVidozov(QWidget *parent = nullptr);
    QComboBox *peGorod, *peBereg, *cb33;
    QCheckBox *cbArenda, *cbProdazha;
    QSpinBox *cenaprod, *cenaarendi, *seS;
    QComboBox *ed_pr, *ed_ar;
    QLineEdit *eTel1, *eTel2, *eTel3, *eTel4;
};

// The office and the warehouse cards carry the same fields.
class TOfficeLikeCard : public TStoreCard {
    Q_OBJECT
public:
    TOfficeLikeCard(const QString &name, const QString &title, const QString &procedure, QWidget *parent);
    QComboBox *peGorod, *peBereg, *istochnik;
    QCheckBox *cbArenda, *cbProdazha;
    QSpinBox *cenaprod, *cenaarendi;
    QComboBox *ed_pr, *ed_ar;
    QLineEdit *eTel1, *eTel2, *eTel3, *eTel4;
};

class TfOfficeVidozov : public TOfficeLikeCard {
    Q_OBJECT
public:
    explicit TfOfficeVidozov(QWidget *parent = nullptr);
};

class TfSkladVidozov : public TOfficeLikeCard {
    Q_OBJECT
public:
    explicit TfSkladVidozov(QWidget *parent = nullptr);
};

class TfMagazinVidozov : public TStoreCard {
    Q_OBJECT
public:
    explicit TfMagazinVidozov(QWidget *parent = nullptr);
    QComboBox *peGorod, *peBereg, *istochnik;
    QCheckBox *cbArenda, *cbProdazha;
    QSpinBox *seCenaprod, *seCenaaremdiall;
    QComboBox *ed_pr, *ed_ar;
    QLineEdit *eTel1, *eTel2, *eTel3, *eTel4;
};

// The café and the car-service cards carry the same fields.
class TServiceLikeCard : public TStoreCard {
    Q_OBJECT
public:
    TServiceLikeCard(const QString &name, const QString &title, const QString &procedure, QWidget *parent);
    QLineEdit *REGION, *GOROD, *ADMRAYON;
    QComboBox *istochnik;
    QCheckBox *Arenda, *PRODAZHA;
    QSpinBox *cenaprod, *cenaarendi;
    QComboBox *ed_pr, *ed_ar;
    QLineEdit *Tel1, *Tel2, *Tel3, *tel4;
};

// Café, bar, restaurant.
class TfKabareVidozov : public TServiceLikeCard {
    Q_OBJECT
public:
    explicit TfKabareVidozov(QWidget *parent = nullptr);
};

class TfAvtoService : public TServiceLikeCard {
    Q_OBJECT
public:
    explicit TfAvtoService(QWidget *parent = nullptr);
};

class TfSalonVidozov : public TStoreCard {
    Q_OBJECT
public:
    explicit TfSalonVidozov(QWidget *parent = nullptr);
    QLineEdit *REGION, *GOROD, *ADMRAYON;
    QComboBox *istochnik;
    QCheckBox *cbArenda, *cbProdazha;
    QSpinBox *cenaprod, *CenaArendi;
    QComboBox *ed_pr, *ed_ar;
    QLineEdit *eTel1, *eTel2, *eTel3, *etel4;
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
