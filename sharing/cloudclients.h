#pragma once
// The agency cloud's clients: TfClientOP_Online, the cloud browser over the
// clients that the agency's workstations put into the cloud (main menu
// "Клиенты (облако)", front-or-create), and its search dialog
// TfSearchWWWClient ("Поиск клиентов в облаке"), whose answer replaces the
// browser's list.
#include "sharing/cloudbrowser.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

// The columns of the cloud's client list (cloud::FieldCaptions).
QList<GridColumn> ClientCloudColumns();

class TfClientOP_Online : public TCloudBrowser {
    Q_OBJECT
public:
    explicit TfClientOP_Online(QWidget *parent = nullptr);
    ~TfClientOP_Online() override;

    SqlRowsModel *q1;               // the same rows as q2, by this window's name
    DataGrid *dxDBGridClient;       // the same grid as dxDBGrid1
    QAction *nClientDet;            // "Карточка клиента (подробно)"
    QPushButton *bbSearchWWW;       // the search dialog

    void bbSearchWWWClick();

    // Days from today to the end date, both counted; 0 when not a date or past.
    static int DaysToEnd(const QVariant &dateEnd, const QDate &today);

protected:
    void StyleRow(int row, const GridColumn &c, CellStyle &s, bool selected) const override;
};

class TfSearchWWWClient : public QDialog {
    Q_OBJECT
public:
    explicit TfSearchWWWClient(QWidget *parent = nullptr);
    ~TfSearchWWWClient() override;

    QRadioButton *pr, *ar;          // "Покупка", "Аренда"
    QComboBox *pl;                  // property type
    QSpinBox *komnat, *cena1, *cena2;
    QComboBox *valuta;
    QLineEdit *komm;
    QCheckBox *cbMsgClient;         // clients with messages of the last days
    QSpinBox *seLastDay;
    QListWidget *cblRayon;          // the districts
    QPushButton *BitBtn1;           // "Поиск"
    QFrame *pnlWait;
    QPlainTextEdit *Memo1;          // hidden: the reply

    void FormShow();
    // The fields as they are posted, in their order.
    svc::Form Fields() const;
    // Posts the search (only when IsOnline) and puts the answer into the
    // client browser. False when nothing was asked or read.
    bool BitBtn1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfClientOP_Online *fClientOP_Online;
extern TfSearchWWWClient *fSearchWWWClient;
