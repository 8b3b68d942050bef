#pragma once
// The cards of the agency's own objects for sale (TfProdazhaAdd) and for
// rent (TfArendaAdd), as other windows fill them:
//
//   fProdazhaAdd = new TfProdazhaAdd;
//   fProdazhaAdd->eSRC->setText("fInfoAnaliz");
//   fProdazhaAdd->IDINET->setValue(adId);
//   fProdazhaAdd->ulica->setText(...); ... fProdazhaAdd->Tel1->setText(...);
//   seams::execDialog(fProdazhaAdd);          // or: fProdazhaAdd->bbSaveClick();
//   delete fProdazhaAdd;
//
// seID 0 is a new object. The save writes the object through PRODAZHA_IU /
// ARENDA_IU, gives a new object its first price-history row through
// HISTORYCEN_I, shows no message box, and calls the window named by eSRC
// back: "fInfoAnaliz" or "fInfoAnalizBK" get N11Click (mark "Избранное" on
// their current advertisement).
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TOwnObjectCard : public QDialog {
    Q_OBJECT
public:
    QSpinBox *seID;            // hidden: the object's id, 0 for a new one
    QLineEdit *eSRC;           // hidden: the caller's tag
    QSpinBox *IDINET;          // hidden: the advertisement the object was made from
    QLineEdit *gorod;
    QComboBox *planirovka;     // type code
    QLineEdit *rayon;
    QLineEdit *ulica;
    QLineEdit *dom;
    QSpinBox *etazh;
    QSpinBox *etazhnost;
    QSpinBox *komnat;
    QSpinBox *cena;
    QComboBox *valuta;
    QComboBox *status;
    QLineEdit *Tel1, *Tel2, *Tel3;
    QPushButton *sbOwnObjectWarning;   // shown when an own object has one of the numbers
    QPlainTextEdit *komm;
    QLineEdit *LINK;
    QDateTimeEdit *dateinp;
    QPushButton *bbSave;       // "Сохранить"
    QPushButton *bbCancel;     // "Закрыть"

    // The object's id after the last save (0 before).
    int SavedId() const;

    void FormShow();
    // Writes the object, its price history and the caller's call-back.
    // Throws nothing: a database error is shown and the card stays open.
    virtual void bbSaveClick() = 0;
    // A number edit changed: an intermediary's number is coloured, a number
    // of an own object shows the warning button.
    void TelChange(QLineEdit *edit);

protected:
    TOwnObjectCard(const QString &table, QWidget *parent);
    void showEvent(QShowEvent *e) override;
    QFormLayout *form;
    QString m_table;           // "PRODAZHA" or "ARENDA"
    // Runs the table's _IU procedure with the named values (others null),
    // then the price history and the call-back. Returns false on an error
    // (already shown).
    bool Save(const QStringList &params, const QVariantMap &values);

private:
    bool m_shown = false;
    QString m_oldPrice, m_oldCurrency;
};

class TfProdazhaAdd : public TOwnObjectCard {
    Q_OBJECT
public:
    explicit TfProdazhaAdd(QWidget *parent = nullptr);
    ~TfProdazhaAdd() override;
    QDoubleSpinBox *S1, *S2, *S3;
    QSpinBox *UCHASTOK;
    void bbSaveClick() override;
};

class TfArendaAdd : public TOwnObjectCard {
    Q_OBJECT
public:
    explicit TfArendaAdd(QWidget *parent = nullptr);
    ~TfArendaAdd() override;
    QDoubleSpinBox *s, *s_kuhnya;
    QCheckBox *P21;            // "Посуточно"
    void bbSaveClick() override;
};

extern TfProdazhaAdd *fProdazhaAdd;
extern TfArendaAdd *fArendaAdd;
