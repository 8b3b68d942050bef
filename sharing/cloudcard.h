#pragma once
// The card of one cloud record ("Подробно"): the service's page of the
// record and the page of the employees' messages about it, in two embedded
// browsers, and a memo to add a message. Opened modally from the cloud
// browsers:
//
//   OpenCloudCard(this, storeId, "prodazha");   // "arenda", "client"
#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QLineEdit;
class WebView;

namespace cloud {

// The addresses of the card page and of the messages page of a record of a
// kind ("prodazha", "arenda", "client"); values URL-encoded.
QString CardPageUrl(qint64 id, const QString &kind);
QString MessagesPageUrl(qint64 id, const QString &kind);
// The page that takes a message about a record of the kind (empty for an unknown kind).
QString MessagePostPath(const QString &kind);

} // namespace cloud

class TfOblakoCard : public QDialog {
    Q_OBJECT
public:
    explicit TfOblakoCard(QWidget *parent = nullptr);
    ~TfOblakoCard() override;

    QSpinBox *seID;         // hidden: the record's id in the store
    QLineEdit *eOP;         // hidden: its kind
    WebView *WebBrowser1;   // the card page
    WebView *WebBrowserMSG; // the messages page
    QPlainTextEdit *mKOMM;  // the message to send
    QPushButton *sbSendMSG; // "Отправить\r\nсообщение"
    QPushButton *BitBtn1;   // "Печать"
    QPushButton *BitBtn2;   // "Закрыть"

    void FormShow();
    // Posts the message; on "success" the messages page is loaded again and
    // the memo emptied, otherwise the reply (or the error) is shown and the
    // memo keeps the text. False when nothing was stored.
    bool sbSendMSGClick();
    // Prints the card page on the default printer, without a dialog.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfOblakoCard *fOblakoCard;

// Creates the card for a record, shows it modally and releases it.
void OpenCloudCard(QWidget *parent, qint64 id, const QString &kind);
