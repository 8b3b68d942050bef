#pragma once
// Windows that show the information service's own pages instead of the local
// database: today's offers and today's demand, the search in the realtors'
// archive, and the user's minus words kept by the service.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QSpinBox;
class WebView;

// A page of today's records, loaded anew (with a new cache breaker) on every
// press of "Загрузить".
class TodayPageWindow : public QWidget {
    Q_OBJECT
public:
    TodayPageWindow(const QString &objectName, const QString &caption, const QString &explanation,
                    const QString &path, QWidget *parent);
    QPushButton *btn1;
    QPushButton *BitBtn5;
    WebView *WebBrowser1;
    void FormShow();
    void btn1Click();
    // The page's address with a fresh AiKey.
    QString PageAddress() const;

private:
    QString m_path;
};

class TfALL_INFO : public TodayPageWindow {
    Q_OBJECT
public:
    explicit TfALL_INFO(QWidget *parent = nullptr);
    ~TfALL_INFO() override;
};

class TfALL_INFO_SPROS : public TodayPageWindow {
    Q_OBJECT
public:
    explicit TfALL_INFO_SPROS(QWidget *parent = nullptr);
    ~TfALL_INFO_SPROS() override;
};

class TfInfoAnaliz1 : public QWidget {
    Q_OBJECT
public:
    explicit TfInfoAnaliz1(QWidget *parent = nullptr);
    ~TfInfoAnaliz1() override;

    QCheckBox *rbPr, *rbAr;
    QCheckBox *cb1, *cb2, *cb3, *cb4, *cb5, *cb6;
    QWidget *pKV;
    QCheckBox *k1, *k2, *k3, *k4;
    QLineEdit *dInet1, *dInet2;     // dd.mm.yyyy or empty
    QLineEdit *w1, *w2, *w3, *w4;
    QRadioButton *rb1, *rb2;        // "и", "или"
    QSpinBox *cena1, *cena2, *e1, *e2, *s1, *s2;
    QComboBox *valuta;
    QListWidget *rayon;             // checkable districts
    QPushButton *btn1;
    WebView *WebBrowser1;
    QWidget *Panel15;
    QProgressBar *RxGIFAnimator2;
    QFrame *pnlLoad;                // the wait panel while the districts are asked for

    void FormShow();
    void cb1Click();
    // The archive search; false when the service gave no page.
    bool btn1Click();
    // The search request (path and parameters in the service's order).
    QString SearchRequest() const;
    QStringList CheckedDistricts() const;

private:
    void setDistricts(const QStringList &names);
    QSpacerItem *districtRoom;      // the districts' width with whole names
};

class TfUtil5 : public QWidget {
    Q_OBJECT
public:
    explicit TfUtil5(QWidget *parent = nullptr);
    ~TfUtil5() override;
    QLineEdit *mw;
    QString mwHide;                 // the list as loaded
    QLabel *Label1;
    QLabel *Label3;
    QPushButton *bbSave;
    QPushButton *sbClose;
    QWidget *Panel15;
    QProgressBar *RxGIFAnimator2;
    QFrame *pnlLoad;                // the wait panel while the list is asked for

    // Asks for the list (the window is on screen, under pnlLoad); a window
    // closed meanwhile does nothing more.
    void FormShow();
    void bbSaveClick();
};

extern TfALL_INFO *fALL_INFO;
extern TfALL_INFO_SPROS *fALL_INFO_SPROS;
extern TfInfoAnaliz1 *fInfoAnaliz1;
extern TfUtil5 *fUtil5;
