#pragma once
// The map window: shows the service's map page (/ym.php at the host root)
// for an address. Callers hold it in fGoogleMap, create it only when that is
// empty, show it and write the address into MemoAddress; 700 ms after the
// window is shown its timer goes to the address once. The page is shown
// below the top panel (in the desktop's browser when the browser engine
// cannot start). OpenMap is the one way callers open it.
#include <QWidget>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QTimer;
class WebView;

class TfGoogleMap : public QWidget {
    Q_OBJECT
public:
    explicit TfGoogleMap(QWidget *parent = nullptr);
    ~TfGoogleMap() override;

    QPlainTextEdit *MemoAddress;
    QLineEdit *eLat;                 // "Широта"
    QLineEdit *eLong;                // "Долгота"
    QPushButton *ButtonGotoAddress;  // "Перейти по адресу"
    QPushButton *bbPrint;            // "Распечатать карту "
    QPushButton *bbClose;            // "Закрыть"
    QTimer *tmr1;                    // 700 ms, once
    WebView *WebBrowser1;

    // The address of the map page for the memo and the coordinates.
    QString MapUrl() const;

    void FormShow();
    void tmr1Timer();
    void ButtonGotoAddressClick();
    void bbPrintClick();
    // Where printing goes; empty: the default printer. Tests point it at a file.
    static QString PrintFile;

protected:
    void showEvent(QShowEvent *e) override;

private:
    std::unique_ptr<QPrinter> m_printer;   // while a page goes to the printer
};

extern TfGoogleMap *fGoogleMap;

// Opens (or brings to the front) the one map window and writes the address
// and the coordinates into it. goNow: go to the address at once (besides the
// timer of a new window) and put the window at the top left of the main
// window's work area, as the partner-sales card does; otherwise only a new
// window goes there, when its timer fires.
TfGoogleMap *OpenMap(const QString &address, const QString &lat = QString(), const QString &lon = QString(),
                     bool goNow = false);
