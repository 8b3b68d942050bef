#pragma once
// The demand browser: the advertisements of people who want to buy or rent
// (table SPROS) of one period, the last 30 days when it opens. The shared
// advertisement browser with the demand profile: views as radio buttons, the
// deal boxes "Куплю", "Сниму", "Прочее", six type groups, keywords in the
// text, the phone box narrowing the view, the same-phone switch, ten marks,
// the grid sorted by its headers with the count in its footer, and "Создать
// клиента ".
//
// Opened from the main menu, front-or-create. While it is open the global
// fInfoAnalizSpros holds it and the download re-reads it
// (adbrowsers::refresh(Feed::Demand)); the client card marks its row through
// N11Click, its card re-reads it by the tag "fInfoAnalizSpros".
#include "listings/adbrowser.h"

class QAction;
class QCheckBox;
class QMenu;
class QRadioButton;
class QToolButton;
class WebView;

// The calculated fields op and OP_REP of a demand row: "Пр" / "КУПЛЮ" when
// PR is 1 (also with AR), "Ар" / "СНИМУ" when AR is 1, "-" / "ОБМЕН" else.
QVariant DemandDealField(const SqlRowsModel &rows, int row, const QString &name);

class TfInfoAnalizSpros : public TAdBrowser {
    Q_OBJECT
public:
    explicit TfInfoAnalizSpros(QWidget *parent = nullptr);
    ~TfInfoAnalizSpros() override;

    DataGrid *dxDBGridSpros;         // the shared grid
    QRadioButton *rbInet1, *rbInet6, *rbInet4, *rbInet5, *rbFav;
    QCheckBox *rbNoMetka;
    QCheckBox *cb6;                  // "Коммерческая"
    WebView *WebBrowser1;            // the service's page
    QToolButton *SpeedButton9;       // "Печать"
    QToolButton *RxSpeedButton1;     // "Экспорт", with pm1
    QMenu *pm1;
    QAction *Excell1, *xt1, *N23;

    // The grid's pop-up menu (pmInet), in menu order.
    QAction *N19, *N13, *N4, *N1, *N3, *N15, *N11, *N2, *N5, *N6, *N7, *N9, *N8, *N10, *N16, *N20, *N18, *N12;

    infoquery::SearchState SearchState() const override;

    // --- handlers ---
    void FormClose() override;
    void rbInet1Click();
    void rbInet6Click();
    void rbInet4Click();
    void rbInet5Click();
    void rbFavClick();
    void SpeedButton9Click();
    void dxDBGridSprosChangeNodeEx();

    void N15Click();   // 1 "Ознакомлен"
    void N11Click();   // 2 "Избранное"
    void N2Click();    // 4 "Перезвонить"
    void N5Click();    // 5 "Нет связи"
    void N6Click();    // 6 "Недозвон"
    void N7Click();    // 7 "Купил/Снял"
    void N9Click();    // 8 "Мусор"
    void N10Click();   // 10 "На печать"
    void N8Click();    // 12 "Не работает с риэлторами"
    void N16Click();   // 0

    void N18Click();   // delete the current ad (an ID above 0 only)
    void N19Click();   // phone check
    void N13Click();   // source page
    void N4Click();    // card
    void N1Click();    // call history
    void N3Click();    // a new client from the ad
    void N12Click();   // complaint
    void N20Click();   // its numbers onto the intermediaries' list
    void Excell1Click();
    void xt1Click();
    void N23Click();

    QString ServicePageUrl() const;
    static report::Fields PrintRow(const SqlRowsModel &rows, int row);

protected:
    void OpenCard() override { N4Click(); }
    // The service's page, once the opening has tested the service.
    void ServiceAsked() override;
    void BeforePopup() override;

private:
    void BuildBars();
    void BuildGrid();
    void BuildMenu();
    void RunView(int index);
    void OpenOther(const QString &handler);
    void LoadServicePage();
};

extern TfInfoAnalizSpros *fInfoAnalizSpros;
