#pragma once
// The search-filter templates of the private-ads browser: the list
// (TfFilter1, an MDI window, one at a time in fFilter1) and the editor
// (TfFilter1_Add, modal). The editor's controls bear the browser's names, so
// that a template is read from and written into either of them alike
// (filtertpl::ReadControls / WriteControls).
//
// Opened from the main menu ("Шаблоны фильтров поиска в объявлениях") and
// from the browser's "Поиск по шалбону"; the browser's "Сохранить
// поисковый запрос как шаблон" copies its search into a new editor.
#include "app/cardrow.h"
#include "listings/filtertemplate.h"

#include <QDialog>
#include <QWidget>

class DataGrid;
class SqlRowsModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TfInfoAnaliz;

class TfFilter1_Add : public QDialog {
    Q_OBJECT
public:
    explicit TfFilter1_Add(QWidget *parent = nullptr);

    QDateEdit *dInet1, *dInet2;     // the earliest date shows empty: no date
    QListWidget *rayon;
    QComboBox *peMetka;
    QLineEdit *w1, *w2, *w3, *w4;
    QRadioButton *rb1, *rb2;
    QSpinBox *cena1, *cena2;
    QComboBox *valuta;
    QSpinBox *e1, *e2;
    QCheckBox *cbFoto, *rbPr, *rbAr, *rbProchee, *rbGorod, *rbSelo;
    QCheckBox *cb1, *cb2, *cb2_1, *cb3, *cb3_1, *cb4, *cb5;
    QCheckBox *cb6_1, *cb6_2, *cb6_3, *cb6_4, *cb6_5, *cb7, *cb8;
    QFrame *pKV;
    QCheckBox *k0, *k1, *k2, *k3, *k4, *nn;
    QLineEdit *eFilterName;
    QSpinBox *id;                   // hidden: the template edited, 0 for a new one
    QLineEdit *eSRC;                // hidden: "fFilter1" refreshes the list after a save
    QPushButton *btnSave, *bbCancel;

    void FormShow();
    void btnSaveClick();
    void cb1Click();
    void eFilterNameChange();
    void bbCancelClick();
    // Whether the name edit is marked red (a blank name was refused).
    bool NameMarked() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
};

class TfFilter1 : public QWidget {
    Q_OBJECT
public:
    explicit TfFilter1(QWidget *parent = nullptr);
    ~TfFilter1() override;

    SqlRowsModel *qFilter;
    DataGrid *dxDBGridFilter;
    QPushButton *BitBtn1, *bbEdit, *bbDel, *bbCancel;
    QToolButton *sbSearch;

    void FormShow();
    void BitBtn1Click();
    void bbEditClick();
    void bbDelClick();
    void sbSearchClick();
    void bbCancelClick();
    qint64 CurrentId() const;
    // Re-reads the list and stands on the row with that id (or that name
    // when id is 0).
    void ReopenAt(qint64 id, const QString &name = {});

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void OpenEditor(qint64 templateId);
    bool m_shown = false;
};

extern TfFilter1 *fFilter1;

namespace filtertpl {
// Loads a template into the browser's panel (adding to what it has checked)
// and runs its query once.
void ApplyToBrowser(TfInfoAnaliz *browser, const Template &t);
// The browser's search in a new editor (not saved until the user saves).
void CaptureFromBrowser(TfInfoAnaliz *browser, TfFilter1_Add *editor);
}
