#pragma once
// The map window: shows the service's map page (/ym.php at the host root)
// for an address. Callers hold it in fGoogleMap, create it only when that is
// empty, show it and write the address into MemoAddress; 700 ms after the
// window is shown its timer goes to the address once. The page opens in the
// desktop's browser (there is no embedded browser here).
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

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

    // The address of the map page for the memo and the coordinates.
    QString MapUrl() const;

    void FormShow();
    void tmr1Timer();
    void ButtonGotoAddressClick();
    void bbPrintClick();

protected:
    void showEvent(QShowEvent *e) override;
};

extern TfGoogleMap *fGoogleMap;
