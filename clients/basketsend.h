#pragma once
// "Отправка корзины на email клиенту": the addresses and covering texts of
// the letter; the marked basket objects are written into the basket file,
// which goes to the information service; the service composes and sends
// the e-mail. A sent basket is noted in the calls journal. Opened modally
// by the client card, which fills the client's fields and hands over its
// basket rows:
//
//   auto *w = new TfClientBasket_SendEmail(this);  fClientBasket_SendEmail = w;
//   w->EMAIL_TO->setText(..); w->N_CLIENT->setText(..); w->ID->setText(..); w->TEL1->setText(..);
//   w->BasketRows = rows;
//   seams::execDialog(w); delete w;
#include <QDialog>
#include <QList>
#include <QVariantMap>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextEdit;
class QWidget;

class TfClientBasket_SendEmail : public QDialog {
    Q_OBJECT
public:
    explicit TfClientBasket_SendEmail(QWidget *parent = nullptr);
    ~TfClientBasket_SendEmail() override;

    QLineEdit *EMAIL_FROM, *N_FROM, *EMAIL_TO, *N_CLIENT, *ID, *TEL1, *SUBJECT;
    QPlainTextEdit *KOMM_BEGIN, *KOMM_END;
    QCheckBox *cbKOMM, *cbKOMMBASKET;
    QPushButton *bbSendEmail, *bbClose;
    QTextEdit *cbMsg;              // the log
    QLabel *lb30max;
    QWidget *pLoad;                // "Отправка корзины клиенту. Ожидайте ..."
    QStatusBar *StatusBar1;
    QProgressBar *pbDownload;
    QLabel *lbStatus;         // the transfer's state beside the progress

    // The client card's basket rows, in its order.
    QList<QVariantMap> BasketRows;
    // What the last send did: the objects written, and whether the call
    // record was written.
    int SentObjects = 0;
    bool CallWritten = false;

    void FormShow();
    void bbSendEmailClick();
    void Log(const QString &line);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void SetBusy(bool busy);
    // An address holds "@"; otherwise the field turns red and the agent is
    // told what is missing (caption: the field's label).
    bool CheckAddress(QLineEdit *edit, const QString &caption);
    bool m_shown = false;
};

extern TfClientBasket_SendEmail *fClientBasket_SendEmail;
