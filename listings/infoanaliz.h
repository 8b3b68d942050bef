#pragma once
// The private-ads browser: the sale and rent advertisements of table INET,
// narrowed by a search panel (period, mark view, deal, type, rooms, price,
// floors, districts, keywords, sites, town, photo, intermediaries, phone),
// in a grid with the row count in its band caption. The statement comes from
// infoquery::Build; the grid is the shared DataGrid.
//
// Opened from the main menu, front-or-create (MainForm->FrontOrCreate(fInfoAnaliz)). While it is
// open the global fInfoAnaliz holds it, the download can re-read it
// (adbrowsers::refresh(Feed::Private)) and dialogs call its mark and delete
// handlers back by the tag "fInfoAnaliz" (adwindows::callback).
#include "listings/adbrowser.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QWidget>

class QAction;
class QCheckBox;
class QFrame;
class QListWidget;
class QMenu;
class QSpinBox;
class QToolButton;

// The statement saved by "Установить фильтр по "Району"" for "Возврат к
// предыдущему запросу"; kept while the program runs, across closing and
// reopening the window. Empty text and 0 when nothing is saved.
extern QString PreviousQueryText;
extern QVariantList PreviousQueryValues;
extern QString PreviousCountText;
extern int PreviousQueryId;


// The calculated fields of an advertisement row (op, OP_REP, povtor, isfoto,
// Sall, UlicaDom, EE, Tel1STR), computed from its stored fields.
QStringList InetCalcFieldNames();
QVariant InetCalcField(const SqlRowsModel &rows, int row, const QString &name);
// How a cell of the list is drawn at the time now: the mark, portfolio and
// photo pictures; the grey text of a number seen before; the date by the
// ad's freshness (under 91 minutes red, to 180 green, to 360 yellow, to a day
// pale yellow) or pink when a call date is set; the deal marker's colour; the
// bookmark's maroon row with white letters.
void InetCellStyle(const SqlRowsModel &rows, int row, const QString &field, const QDateTime &now, CellStyle &style);

class TfInfoAnaliz : public TAdBrowser {
    Q_OBJECT
public:
    explicit TfInfoAnaliz(QWidget *parent = nullptr);
    ~TfInfoAnaliz() override;

    // --- search strip and panel: what the shared browser does not have ---
    QSpinBox *s1;
    QSpinBox *s2;
    QMenu *pmRayoniSelect;
    QAction *N46;
    QAction *N47;
    QFrame *pnlSRC_WWW;
    QListWidget *cbWWW;
    QToolButton *btn1;
    QToolButton *btn2;
    QCheckBox *cbNoWWW;
    QCheckBox *cbFoto;
    QCheckBox *cbRieltor;
    QCheckBox *cbBusines;
    QToolButton *sbPrintInfo;
    QToolButton *sbExportInfo;
    QAction *N41, *N42, *N45;

    // Buttons at the right end of the strip (Panel3).
    QFrame *Panel3;
    QToolButton *SpeedButton1;    // phone check
    QToolButton *SpeedButton2;    // web page
    QToolButton *SpeedButton3;    // card
    QToolButton *SpeedButton5;    // call history
    QToolButton *SpeedButton4;    // map
    QToolButton *sbGraph;         // price chart
    QToolButton *sbSavePhotoPC;   // saved photographs

    // --- the list ---
    DataGrid *dxDBGridInet;       // the shared grid
    // The grid's pop-up menu (pmInet), in menu order.
    QAction *N19, *N13, *N24, *N34, *N32, *nGetPhotoInet, *nSavePhotoPC, *N44, *N25, *N22;
    QAction *N15, *N11, *N33, *N23, *N26, *N35, *N48, *N36, *N43, *N38, *N37, *N16;
    QAction *N30, *N31, *N20, *N18, *N12;
    QAction *N1;                  // separator before the companion-store submenu
    QAction *N2;                  // "Передать в Таво (источник Ольмарикон)"
    QMenu *pmTavo;                // its eleven items
    QAction *N3, *N4, *N5, *N29, *N6, *N7, *N8, *N9, *N10, *N39, *N40;

    QSpinBox *seKOLMSG;      // hidden: rows of the last query

    infoquery::SearchState SearchState() const override;

    // --- handlers ---
    void FormClose() override;
    void qInetAfterOpen() override;
    void N30Click();
    void N31Click();
    void N41Click();
    void N42Click();
    void N46Click();
    void N47Click();
    void btn1Click();
    void btn2Click();
    void cbWWWClickCheck();
    void s1Change();
    void s2Change();
    void sbPrintInfoClick();
    void sbExportInfoClick();
    // Before the grid's pop-up menu opens.
    void dxDBGridInetContextPopup();

    // Marks of the current ad (see AdMark).
    void N15Click();   // 1 "Ознакомлен"
    void N11Click();   // 2 "Избранное"
    void N33Click();   // 4 "Перезвонить"
    void N23Click();   // 5 "Нет связи"
    void N26Click();   // 6 "Недозвон"
    void N35Click();   // 7 "Сдана/Продана"
    void N36Click();   // 8 "Мусор"
    void N37Click();   // 9 the bookmark, on one ad of the table at most
    void N38Click();   // 10 "На печать"
    void N43Click();   // 12 "Не работают с риэлторами"
    void N48Click();   // 13 "Общение через сайт"
    void N16Click();   // 0, no mark

    void N18Click();   // delete the current ad
    void N45Click();   // delete every ad of the query
    void N20Click();   // its numbers onto the intermediaries' list
    // After numbers were put on the intermediaries' list (here or by the
    // phone check): the focus moves on and the list is read again.
    void RepositionAfterIntermediaries();

    // Row actions that open other windows.
    void N19Click();            // phone check
    void N13Click();            // the ad's web page
    void N24Click();            // advertisement card
    void N12Click();            // complaint
    void N34Click();            // call history
    void N32Click();            // map
    void nGetPhotoInetClick();  // photographs from the site
    void nSavePhotoPCClick();   // saved photographs
    void N44Click();            // client basket
    void N22Click();            // portfolio
    void N25Click();            // into own objects
    void sbGraphClick();        // price chart
    void N3Click(), N4Click(), N5Click(), N29Click(), N6Click(), N7Click(), N8Click(), N9Click(), N10Click(),
        N39Click(), N40Click();   // into the companion store

    // Grid events.
    void dxDBGridInetChangeNodeEx();
    // The folders of saved photographs of the current ad that exist.
    QStringList SavedPhotoFolders() const { return TAdBrowser::SavedPhotoFolders(true); }
    // Shows the report of the current list (the preview is modal).
    void PrintReport();

protected:
    void ColourBoxes() override;
    void AfterRowChange() override;
    void OpenCard() override { N24Click(); }
    void BeforePopup() override { dxDBGridInetContextPopup(); }
    void LoadExtraLists() override;
    bool DownloadExtraLists() override;
    QList<QWidget *> ServiceLists() const override;
    void SetUpStrip() override;

private:
    void BuildExtras();
    void BuildGrid();
    void BuildMenu();
    void OpenOther(const char *handler);
    void SetAllSites(bool checked);
};

extern TfInfoAnaliz *fInfoAnaliz;
