#pragma once
// The clients whose basket holds one object ("Клиенты, в корзине которых
// присутствует объект"), newest entries first, with the status menu and
// deletion. Opened modally by the sale-object browser:
//
//   auto *w = new TfClient_Basket_OP;  fClient_Basket_OP = w;
//   w->idobj->setValue(id); w->eSRC->setText("fProdazhaOP");
//   seams::execDialog(w); delete w;
#include <QDialog>

class DataGrid;
class SqlRowsModel;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

class TfClient_Basket_OP : public QDialog {
    Q_OBJECT
public:
    explicit TfClient_Basket_OP(QWidget *parent = nullptr);
    ~TfClient_Basket_OP() override;

    QSpinBox *idobj;           // "ID", read only
    QLineEdit *eSRC;           // hidden
    QLineEdit *eADDRESS;       // "Адрес"
    QLineEdit *eTEL;           // "Тел:"
    QLineEdit *eCENA;
    SqlRowsModel *q2;
    DataGrid *dxDBGrid1;
    QPushButton *BitBtn5;      // "Закрыть"
    QMenu *menu;
    QAction *N1;               // "Открыть карточку клиента"
    QMenu *N6;                 // "Установить  статус": the six words
    QAction *N7;               // "Удалить из корзины клиента"

    void FormShow();
    void N1Click();
    // Writes a status word on the current entry.
    void N6Click(const QString &word);
    void N7Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void OpenList();
    bool m_shown = false;
};

extern TfClient_Basket_OP *fClient_Basket_OP;
