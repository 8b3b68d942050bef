#pragma once
// The small windows of the "О программе" menu that talk to the information
// service: a message to the administrator (or the mobile-application
// request), a new web site to collect from, the program news (which lead to
// the program update) and the account page with the logo upload.
#include "app/service.h"

#include <QDialog>
#include <QWidget>

class QAbstractButton;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTextEdit;
class WebView;

// The text of a message to the administrator: the message, a blank and the
// e-mail, without apostrophes and double quotes, the version last in braces.
QString AdminMessageText(const QString &message, const QString &email, const QString &version);
// The text of the mobile-application request (double quotes removed, the
// version last in braces).
QString MobileRequestText(const QString &email, const QString &name, const QString &patronymic,
                          const QString &phone, const QString &version);
// The e-mail of a mobile-application request: holds "@" and "." and has at
// least 4 characters.
bool MobileEmailValid(const QString &email);
// Sends a text to the administrator for window (its closing breaks the
// request off; none: nobody's), its button showing the wait meanwhile.
svc::Reply SendAdminText(const QString &text, QWidget *window = nullptr, QAbstractButton *button = nullptr);

class TfMsgAdmin : public QDialog {
    Q_OBJECT
public:
    explicit TfMsgAdmin(QWidget *parent = nullptr);
    ~TfMsgAdmin() override;

    QLineEdit *email;
    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton5, *rbMobilka;
    QPushButton *BitBtn1;
    QWidget *pMsg;
    QPlainTextEdit *mAdmin;
    QWidget *pnlMobileLink;
    QLineEdit *eMP1, *eMP2, *eMP3;

    void RadioButton1Click();
    void rbMobilkaClick();
    void BitBtn1Click();
    // Whether an edit is marked red as the field at fault.
    static bool IsMarked(const QWidget *edit);

private:
    void mark(QLineEdit *edit);
    void unmark(QLineEdit *edit);
};

class TfNewWWW : public QWidget {
    Q_OBJECT
public:
    explicit TfNewWWW(QWidget *parent = nullptr);
    ~TfNewWWW() override;
    QLineEdit *www;
    QPushButton *bbSend;
    void bbSendClick();
};

class TfNews : public QDialog {
    Q_OBJECT
public:
    explicit TfNews(QWidget *parent = nullptr);
    ~TfNews() override;
    QTextEdit *reMSG;
    QPushButton *sbPrint, *SpeedButton1, *BitBtn5;
    QFrame *pnlWait;                // the wait panel while the news are asked for
    // Asks for the news once the window is on screen (LoadNews).
    void FormShow();
    // Fetches the news and shows them as plain text; false, with the
    // message, when none came (and for a window closed meanwhile, silently).
    bool LoadNews();
    void sbPrintClick();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

class TfMyRegData : public QWidget {
    Q_OBJECT
public:
    explicit TfMyRegData(QWidget *parent = nullptr);
    ~TfMyRegData() override;
    WebView *WebBrowser1;
    QLineEdit *fLogoSelect;
    QPushButton *sbLogoSelect;    // the file choice of fLogoSelect
    QPushButton *SpeedButton1;    // "Загрузить логотип"
    QLabel *Image1;
    QPushButton *BitBtn5;
    QStatusBar *StatusBar1;
    QLabel *panelStatus;          // the second panel
    QProgressBar *pbDownload;

    // The account page's address and showing it.
    static QString PageAddress();
    void FormShow();
    void fLogoSelectAfterDialog();
    // The logo upload; false when it did not reach the service.
    bool SpeedButton1Click();
    // The progress of the transfer into the status bar.
    void httpWork(qint64 count, qint64 size);
};

extern TfMsgAdmin *fMsgAdmin;
extern TfNewWWW *fNewWWW;
extern TfNews *fNews;
extern TfMyRegData *fMyRegData;
