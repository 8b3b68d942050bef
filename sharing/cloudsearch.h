#pragma once
// "Облако. Поиск продажа" (TfPoisk1_oblako): the detailed search over the
// agency cloud's sale records. Its pick lists come from the agency's own sale
// objects; "Найти (Enter)" sends the criteria as the condition text (see
// sharing/cloudsearchsql.h) and the answer replaces the cloud sale browser's
// list (the browser is opened first when it is not).
#include "sharing/cloudsearchsql.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TfPoisk1_oblako : public QWidget {
    Q_OBJECT
public:
    explicit TfPoisk1_oblako(QWidget *parent = nullptr);
    ~TfPoisk1_oblako() override;

    QLineEdit *d1, *d2;                     // "дд.мм.гггг"
    QCheckBox *cbMyClient, *cbNotMyClient;
    QListWidget *cblPL, *d08, *MATERIAL_DOMA, *sostoyanie, *d07, *remont;
    QCheckBox *k1, *k2, *k3, *k4;
    QSpinBox *s1, *s2, *s3, *s4, *e1, *e2, *et1, *et2, *SUCH1, *SUCH2;
    QCheckBox *cbKray;
    QComboBox *D04;
    QSpinBox *cena1, *cena2, *cena3, *cena4;
    QComboBox *valuta, *valuta2;
    QLineEdit *kontakt, *komm;
    QComboBox *status;
    QCheckBox *p05, *p12, *p11, *p13;
    QTabWidget *pages;
    QListWidget *lbRayon, *lbUlica, *ORIENTIR, *clbMetro, *ZHK;
    QPlainTextEdit *mSQL;                   // hidden: the condition text
    QLineEdit *eSRC;                        // hidden: the caller's tag
    QPushButton *btn1;                      // "Найти (Enter)"
    QPushButton *BitBtn1;                   // "Закрыть"
    QAction *act1;                          // Enter

    void FormShow();
    // The criteria as the controls hold them.
    cloudsearch::SaleCriteria Criteria() const;
    // The search. False when nothing was read into the browser.
    bool btn1Click();
    // A district ticked or unticked: the streets of the ticked districts.
    void lbRayonClickCheck();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
    bool m_filling = false;
};

extern TfPoisk1_oblako *fPoisk1_oblako;
