#pragma once
// The no-commission browser: the sale and rent offers of table INET_BK,
// placed by agencies that take no fee from the buyer or tenant. The shared
// advertisement browser with the no-commission profile: a smaller search
// panel, the phone box narrowing the current view, nine views without the
// intermediaries' clause, fewer marks, and the same-phone switch beside the
// phone boxes.
//
// Opened from the main menu, front-or-create. While it is open the global
// fInfoAnalizBK holds it, the download re-reads it
// (adbrowsers::refresh(Feed::NoCommission)) and cards call its N15Click and
// N11Click back by the tag "fInfoAnalizBK".
#include "listings/adbrowser.h"

class QAction;
class QMenu;
class QToolButton;

class TfInfoAnalizBK : public TAdBrowser {
    Q_OBJECT
public:
    explicit TfInfoAnalizBK(QWidget *parent = nullptr);
    ~TfInfoAnalizBK() override;

    DataGrid *dxDBGridInetBK;       // the shared grid
    QToolButton *SpeedButton9;      // "Печать"
    QToolButton *RxSpeedButton1;    // "Экспорт", with pm1
    QMenu *pm1;
    QAction *Excell1, *xt1, *N23, *N26;

    // The grid's pop-up menu (pmInet), in menu order.
    QAction *N19, *N13, *N1, *N3, *nGetPhotoInet, *nSavePhotoPC, *N34;
    QAction *N15, *N11, *N2, *N31, *N33, *N5, *N35, *N32, *N16, *N18, *N12;
    QAction *N4;                    // separator before the companion-store submenu
    QAction *N6;                    // "Передать в Таво (источник Ольмарикон)"
    QMenu *pmTavo;
    QAction *N7, *N8, *N9, *N10, *N17, *N20, *N22, *N24, *N25, *N29, *N30;
    QAction *SOMMLS1;               // hand-over to the outside MLS (constant 21 is "1")

    // --- handlers ---
    void FormShow() override;
    void FormClose() override;
    void SpeedButton9Click();       // print
    void dxDBGridInetBKChangeNodeEx();
    void dxDBGridInetBKContextPopup();

    // Marks of the current ad.
    void N15Click();   // 1 "Ознакомлен"
    void N11Click();   // 2 "Избранное"
    void N2Click();    // 4 "Перезвонить"
    void N31Click();   // 5 "Нет связи"
    void N33Click();   // 6 "Недозвон"
    void N5Click();    // 8 "Мусор"
    void N35Click();   // 9 the bookmark
    void N32Click();   // 10 "На печать"
    void N16Click();   // 0, no mark

    void N18Click();   // delete the ad (its INET_BK row alone)
    void N19Click();   // phone check
    void N13Click();   // web page
    void N1Click();    // card
    void N3Click();    // call history
    void N12Click();   // complaint
    void nGetPhotoInetClick();
    void nSavePhotoPCClick();

    // Opened through the windows that carry them (own objects, the outside
    // MLS, the companion store, the exports).
    void N34Click();
    void N26Click();
    void SOMMLS1Click();
    void Excell1Click();
    void xt1Click();
    void N23Click();

    // Shows the report of the current list (the preview is modal).
    void PrintReport();
    // The report's text of one row.
    static report::Fields PrintRow(const SqlRowsModel &rows, int row);

protected:
    void OpenCard() override { N1Click(); }
    void BeforePopup() override { dxDBGridInetBKContextPopup(); }

private:
    void BuildGrid();
    void BuildMenu();
    void OpenOther(const QString &handler);
};

extern TfInfoAnalizBK *fInfoAnalizBK;
