#pragma once
// The own-object search windows: "Поиск продажа" (TfPoisk1, one for each
// sale browser) and "Поиск аренда" (TfPoisk). They read the criteria from
// their controls, compose the statement (objects/ownsearch.*) and hand it to
// the target browser, which shows the result with its own colours, counters
// and menus.
#include "objects/ownsearch.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;
class TOwnBrowser;

class TOwnSearch : public QWidget {
    Q_OBJECT
public:
    // Shared controls (the Part's names).
    QDateEdit *d1, *d2, *dRing1, *dRing2;
    QCheckBox *k1, *k2, *k3, *k4;
    QLineEdit *kontakt, *komm;
    QListWidget *cblPL, *ORIENTIR, *lbRayon, *lbUlica, *clbMetro;
    QSpinBox *cena1, *cena2, *cena3, *cena4;
    QComboBox *valuta, *valuta2;
    QSpinBox *s1, *s2, *s3, *s4;
    QComboBox *src;
    QTabWidget *tabs;
    QPushButton *btnFind, *BitBtn1;
    QLineEdit *eSRC;   // hidden: the calling browser's form name

    // The ticked items of a check list.
    static QStringList Ticked(const QListWidget *list);
    // Ticks the items of a list whose text is one of items.
    static void Tick(QListWidget *list, const QStringList &items, bool on = true);
    // A date edit holds a date only when one was entered.
    static QDate DateOf(const QDateEdit *e);

    void BitBtn1Click();   // "Закрыть"
    // Places the window in the middle of the main window's work area.
    void Centre();
    virtual void Search() = 0;

protected:
    TOwnSearch(ownquery::Kind kind, QWidget *parent);
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    virtual void Forget() = 0;   // clears the reference its browser reaches it by
    // Fills a list from "select distinct <field> ..." of the table (the SQL is fixed text).
    void FillList(QListWidget *list, const QString &sql, bool skipEmpty, bool keepWhenNone = false);
    void FillCombo(QComboBox *combo, const QString &sql, bool skipEmpty);
    // Every list the dialog fills from its table (ownsearch::DialogLists).
    void FillFromTable();
    void RefillStreets(const QString &field, const QStringList &ticked, QListWidget *target);
    QListWidget *MakeList(const QString &name, bool sorted);
    QDateEdit *MakeDate(const QString &name);
    QSpinBox *MakeSpin(const QString &name, int max, int step);
    void ReadPrices(ownsearch::PriceBound &from, ownsearch::PriceBound &to) const;
    void FinishLayout();
    // The lists that depend on the agency's city: the metro stations (the
    // "Транспорт" tab only with some) and the currencies; ticks and choices
    // made stay.
    void FillMetro();
    void FillCurrencies();
    QList<QPair<QComboBox *, bool>> m_currencies;   // a price's currency box, whether of a rent
    int m_metroTab = -1;                             // where the "Транспорт" tab stands
    // Runs the statement in the browser; a database error is shown there.
    static void Show(TOwnBrowser *browser, const ownquery::Statement &s);

    ownquery::Kind m_kind;
    QString m_table;
    QVBoxLayout *m_left, *m_middle;
};

class TfPoisk1 : public TOwnSearch {
    Q_OBJECT
public:
    explicit TfPoisk1(QWidget *parent = nullptr);
    ~TfPoisk1() override;
    QSpinBox *e1, *e2, *et1, *et2;
    QCheckBox *cbKray, *cbFoto, *p05, *p10, *p11, *p12, *P13, *arc, *arc_no, *cbProdano;
    QListWidget *lbGorod, *ZHK, *sostoyanie, *remont, *MATERIAL_DOMA, *d07, *d08, *status;
    QSpinBox *cena1_m2, *cena2_m2, *cena3_m2, *cena4_m2;
    QComboBox *valuta_m2, *valuta2_m2, *D04;
    QSpinBox *SUCH1, *SUCH2;

    void FormShow();
    void btn1Click();
    void lbGorodClickCheck();
    void lbRayonClickCheck();
    ownsearch::SaleCriteria Criteria() const;
    void Search() override { btn1Click(); }
    // The sale browser this dialog fills, by its caption.
    TOwnBrowser *Target();
    // Finds or creates the dialog of a sale browser ("fProdazhaOP", "fProdazhaOP1".."3").
    static TfPoisk1 *ForBrowser(const QString &formName);

protected:
    void Forget() override;
};

class TfPoisk : public TOwnSearch {
    Q_OBJECT
public:
    explicit TfPoisk(QWidget *parent = nullptr);
    ~TfPoisk() override;
    QCheckBox *P20, *P21, *cbSdana, *TEL, *TV, *HOLOD, *MEBEL;
    QCheckBox *p[16];   // p01 .. p16
    QComboBox *status;
    QLineEdit *eTbl;    // hidden

    void FormShow();
    void BitBtn4Click();
    void lbRayonClickCheck();
    void N1Click();   // "Снять все галки с районов"
    void N2Click();   // "Снять все галки с улиц"
    ownsearch::RentCriteria Criteria() const;
    void Search() override { BitBtn4Click(); }

protected:
    void Forget() override;
};

extern TfPoisk1 *fPoisk1;                        // the plain sale browser's dialog
extern TfPoisk1 *fPoisk1Extra[3];                // those of "Продажа №1".."№3"
extern TfPoisk *fPoisk;
