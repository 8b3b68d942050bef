#pragma once
// Putting an object or an advertisement into a client's basket: the clients
// who are not archived and do not hold it yet, the object's description, a
// note and a status. A pair is added once: the count before the insert, and
// the database's unique pair for another workstation's insert meanwhile.
// Opened modally by the browsers:
//
//   auto *b = new TfClient_Basket_Add1;  fClient_Basket_Add1 = b;
//   b->idOBJ->setValue(id); b->eSRC->setText("fInfoAnaliz"); b->mObj->setPlainText(msg);
//   seams::execDialog(b); delete b;
#include <QDialog>
#include <QStringList>

class DataGrid;
class SqlRowsModel;
class QComboBox;
class QLabel;
class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TfClient_Basket_Add1 : public QDialog {
    Q_OBJECT
public:
    explicit TfClient_Basket_Add1(QWidget *parent = nullptr);
    ~TfClient_Basket_Add1() override;

    QSpinBox *idOBJ;             // the object's bare id
    QLineEdit *eSRC;             // hidden: the caller's tag (kept, not used)
    QPlainTextEdit *mObj;        // the object's description
    QLineEdit *komm;             // "Примечание"
    QComboBox *status;           // "Статус"
    SqlRowsModel *q1;            // clients without the object in their basket
    DataGrid *dxDBGrid1;
    QLabel *lClientInfo;         // numbers and remark of the current client
    QPushButton *BitBtn1;        // add and close
    QPushButton *BitBtn3;        // add and stay for another client
    QPushButton *BitBtn2;        // "Закрыть"
    QMenu *client;               // the clients list's menu
    QAction *N3, *N1, *N2, *N4;  // card, matching, phone check, history (F4)

    void FormShow();
    // Adds the object to the current client's basket; false when nothing was
    // added (no client, already there, an error).
    bool AddToCurrentClient();
    void BitBtn1Click();
    void BitBtn3Click();
    void N3Click();
    void N2Click();
    void N4Click();
    qint64 CurrentClientId() const;
    QStringList CurrentPhones() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void OpenClients();
    // The current client's numbers and remark; the commands on a client
    // enabled while there is one.
    void ClientChanged();
    bool m_shown = false;
};

extern TfClient_Basket_Add1 *fClient_Basket_Add1;
