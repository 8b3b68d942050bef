#pragma once
// Two windows on the information service's own pages: the board where the
// program's users post complaints about telephone numbers, and the search of
// a mobile number on the web's classified-advertisement boards.
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WebView;

namespace badtel {
// The board page (shown as it comes).
QString BoardUrl();
// The complaint; the text is cleaned of quotes (adcard::ComplaintText).
QString ComplaintRequest(const QString &t1, const QString &t2, const QString &t3, const QString &text);
// The web search page of a number, with the cache breaker ppp (0..9999).
QString SearchUrl(const QString &number, int ppp);
// A fresh ppp, never the one drawn just before.
int NextPpp();
// Exactly ten digits.
bool IsTenDigits(const QString &number);

enum class AddResult { Added, AlreadyListed };
// Puts the number on the intermediaries' list (with today's date and time)
// in the shared transaction and commits. AlreadyListed when the list holds
// it already. Throws DbError on any other failure.
AddResult AddIntermediary(const QString &number);
} // namespace badtel

class TfBadTelZO : public QWidget {
    Q_OBJECT
public:
    explicit TfBadTelZO(QWidget *parent = nullptr);
    ~TfBadTelZO() override;

    QLineEdit *Tel1, *TEL2, *TEL3;
    QComboBox *msg;
    QCheckBox *cbPravda;
    QPushButton *BitBtn1;      // "Добавить жалобу"
    WebView *WebBrowser1;
    QPushButton *bbClose;      // "Закрыть"

    void FormShow();
    void BitBtn1Click();
    void bbCloseClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

class TfFindTelInet : public QWidget {
    Q_OBJECT
public:
    explicit TfFindTelInet(QWidget *parent = nullptr);
    ~TfFindTelInet() override;

    QLineEdit *kw;
    QPushButton *BitBtn1;      // "Найти объявления"
    QPushButton *SpeedButton1; // "В посредники"
    QLabel *Label1;
    WebView *WebBrowser1;

    void FormShow();
    void BitBtn1Click();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
    bool m_searching = false;
};

extern TfBadTelZO *fBadTelZO;
extern TfFindTelInet *fFindTelInet;
