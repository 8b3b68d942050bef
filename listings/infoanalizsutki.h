#pragma once
// The daily-rent browser: the advertisements of table INET_SUTKI of one
// period. The shared advertisement browser with the daily-rent profile: its
// views and sort orders are radio buttons, three type boxes, rooms, districts,
// keywords (neither "и" nor "или" chosen at first), the phone box narrowing
// the view, the same-phone switch, the service's page beside the panel; a
// date re-runs the list only when it is later than 01.01.2012.
//
// Opened from the main menu, front-or-create. While it is open the global
// fInfoAnalizSutki holds it and the download re-reads it
// (adbrowsers::refresh(Feed::DailyRent)); its card re-reads it after a save.
#include "listings/adbrowser.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QRadioButton;
class QToolButton;
class WebView;

// The place a daily-rent advertisement's map shows: the region's text and
// the town, from the service's information line (its codes, the last one
// found wins; homeRows adds the home region's rows, "CODE|region|town" each)
// and the ad's district (a "~" district is a town of its own).
struct MapPlace {
    QString region;
    QString town;
};
MapPlace DailyRentMapPlace(const QString &infoLine, const QString &district, const QStringList &homeRows);
// The home region's rows of the map table: the ini key [Data] HomeRegionCodes
// ("CODE|region|town" separated by ";"), else the built-in three.
QStringList HomeRegionRows();

class TfInfoAnalizSutki : public TAdBrowser {
    Q_OBJECT
public:
    explicit TfInfoAnalizSutki(QWidget *parent = nullptr);
    ~TfInfoAnalizSutki() override;

    DataGrid *dxDBGridInet;          // the shared grid
    // The view bar.
    QRadioButton *rbInet1, *rbInet6, *rbInet5, *rbFav, *rbReRing;
    QCheckBox *rbNoMetka;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4;
    // The sort buttons.
    QRadioButton *orderDATEINP, *orderPL, *orderRAYON, *orderKOMNAT, *orderCENA;
    QLabel *lblTitle;                // "ПОСУТОЧНАЯ АРЕНДА"
    WebView *WebBrowser1;            // the service's page
    QToolButton *SpeedButton9;       // "Печать"
    QToolButton *RxSpeedButton1;     // "Экспорт", with pm1
    QMenu *pm1;
    QAction *Excell1, *xt1, *N23, *N29, *N26;

    // The grid's pop-up menu (pmInet), in menu order.
    QAction *N19, *N13, *N24, *N1, *N32, *N25, *N22, *N15, *N11, *N33, *N16, *N30, *N31, *N20, *N18, *N12;

    infoquery::SearchState SearchState() const override;

    // --- handlers ---
    void FormClose() override;
    void rbInet1Click();
    void rbInet6Click();
    void rbInet5Click();
    void rbFavClick();
    void rbReRingClick();
    void SpeedButton9Click();        // print
    void dxDBGridInetChangeNodeEx();
    void dxDBGridInetContextPopup();

    void N15Click();   // 1 "Ознакомлен"
    void N11Click();   // 2 "Избранное"
    void N33Click();   // 4 "Перезвонить"
    void N16Click();   // 0

    void N18Click();   // delete the ad (its INET_SUTKI row alone)
    void N19Click();   // phone check
    void N13Click();   // source page
    void N24Click();   // card
    void N1Click();    // call history
    void N32Click();   // map
    void N12Click();   // complaint
    void N20Click();   // its numbers onto the intermediaries' list
    void N30Click();   // filter by the row's district
    void N31Click();   // back to the list before it
    // Opened through the windows that carry them (portfolio, own objects, exports).
    void N22Click();
    void N25Click();
    void N26Click();
    void Excell1Click();
    void xt1Click();
    void N23Click();
    void N29Click();

    // The service's page for this window; empty offline.
    QString ServicePageUrl() const;
    // The report's text of one row.
    static report::Fields PrintRow(const SqlRowsModel &rows, int row);

protected:
    void OpenCard() override { N24Click(); }
    // The service's page, once the opening has tested the service.
    void ServiceAsked() override;
    void BeforePopup() override { dxDBGridInetContextPopup(); }

private:
    void BuildBars();
    void BuildGrid();
    void BuildMenu();
    void RunView(int index);
    void OpenOther(const QString &handler);
    void LoadServicePage();
};

extern TfInfoAnalizSutki *fInfoAnalizSutki;
