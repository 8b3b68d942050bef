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
#include "listings/infoquery.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QWidget>

class DataGrid;
class SqlRowsModel;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;

// Rows the list reads at a time as it scrolls.
constexpr int kGridBlockRows = 1000;
// Typed keywords and phone digits re-run the query after this pause.
constexpr int kTypingPauseMs = 300;

// The statement saved by "Установить фильтр по "Району"" for "Возврат к
// предыдущему запросу"; kept while the program runs, across closing and
// reopening the window. Empty text and 0 when nothing is saved.
extern QString PreviousQueryText;
extern QVariantList PreviousQueryValues;
extern QString PreviousCountText;
extern int PreviousQueryId;

// How the district list is laid out for n districts on a screen of the given
// width: the list's width as a multiple of its design width, the number of
// columns, and by how many list widths the group box grows.
struct DistrictLayout {
    int widthFactor = 1;
    int columns = 1;
    int groupGrowth = 0;
};
DistrictLayout LayoutForDistricts(int count, int screenWidth);

// Whether the currency lists offer roubles: the user's town is one of the
// home region's rouble towns, or the service address contains ".ru".
bool RoubleRegion(const QString &userCity, const QString &serverUrl);

// The calculated fields of an advertisement row (op, OP_REP, povtor, isfoto,
// Sall, UlicaDom, EE, Tel1STR), computed from its stored fields.
QStringList InetCalcFieldNames();
QVariant InetCalcField(const SqlRowsModel &rows, int row, const QString &name);
// How a cell of the list is drawn at the time now: the mark, portfolio and
// photo pictures; the grey text of a number seen before; the date by the
// ad's freshness (under 91 minutes red, to 180 green, to 360 yellow, to a day
// pale yellow) or pink when a call date is set; the deal marker's colour; the
// bookmark's maroon row with white letters.
struct CellStyle;
void InetCellStyle(const SqlRowsModel &rows, int row, const QString &field, const QDateTime &now, CellStyle &style);

class TfInfoAnaliz : public QWidget {
    Q_OBJECT
public:
    explicit TfInfoAnaliz(QWidget *parent = nullptr);
    ~TfInfoAnaliz() override;

    // --- search strip and panel ---
    QFrame *PanelSearch1;
    QFrame *PanelSearch;
    QDateEdit *dInet1;
    QDateEdit *dInet2;
    QComboBox *peMetka;
    QComboBox *peSORT;
    QComboBox *valuta;
    QSpinBox *cena1;
    QSpinBox *cena2;
    QSpinBox *e1;
    QSpinBox *e2;
    QSpinBox *s1;
    QSpinBox *s2;
    QCheckBox *nket;
    QCheckBox *rbPr;
    QCheckBox *rbAr;
    QCheckBox *rbProchee;
    QCheckBox *rbGorod;
    QCheckBox *rbSelo;
    QTabWidget *pcTypes;
    QCheckBox *cb1, *cb2, *cb2_1, *cb3, *cb3_1, *cb4, *cb7;
    QCheckBox *cb6_1, *cb6_2, *cb6_3, *cb6_4, *cb6_5, *cb6_6, *cb8, *cb5;
    QFrame *pKV;
    QCheckBox *k0, *k1, *k2, *k3, *k4, *nn;
    QGroupBox *GroupBox8;
    QListWidget *rayon;
    QMenu *pmRayoniSelect;
    QAction *N46;
    QAction *N47;
    QFrame *Panel2;
    QLineEdit *w1, *w2, *w3, *w4;
    QRadioButton *rb1, *rb2;
    QLineEdit *findtel;
    QFrame *pnlSRC_WWW;
    QListWidget *cbWWW;
    QToolButton *btn1;
    QToolButton *btn2;
    QCheckBox *cbNoWWW;
    QCheckBox *cbFoto;
    QCheckBox *cbRieltor;
    QCheckBox *cbBusines;
    QToolButton *SpeedButton8;
    QToolButton *sbPrintInfo;
    QToolButton *sbExportInfo;
    QToolButton *RxSpeedButton2;
    QMenu *pmDop;
    QAction *N27, *N28, *N41, *N42, *N45;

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
    SqlRowsModel *qInet;
    DataGrid *dxDBGridInet;
    // The grid's pop-up menu, in menu order.
    QMenu *pmInet;
    QAction *N19, *N13, *N24, *N34, *N32, *nGetPhotoInet, *nSavePhotoPC, *N44, *N25, *N22;
    QAction *N15, *N11, *N33, *N23, *N26, *N35, *N48, *N36, *N43, *N38, *N37, *N16;
    QAction *N30, *N31, *N20, *N18, *N12;
    QAction *N1;                  // separator before the companion-store submenu
    QAction *N2;                  // "Передать в Таво (источник Ольмарикон)"
    QMenu *pmTavo;                // its eleven items
    QAction *N3, *N4, *N5, *N29, *N6, *N7, *N8, *N9, *N10, *N39, *N40;

    // Detail strip under the grid.
    QFrame *Panel16;
    QPlainTextEdit *DBMemo2;      // the ad's text
    QLineEdit *dt1, *dt2, *dt3, *dt4;
    QPlainTextEdit *komm;         // the agent's comment (190 characters)
    QPushButton *sbSAVE_KOMM;     // "Сохранить комментарий"
    // Call history of the current ad's numbers, on the search panel.
    SqlRowsModel *qRing;
    DataGrid *dxDBGridRing;
    QSpinBox *seKOLMSG;      // hidden: rows of the last query
    QTimer *TypingTimer;     // the pause after typing in a keyword or phone box
    QPlainTextEdit *m1;      // hidden: buffer of downloaded lists

    // The grid layout's ini file: ProgramPath + "IniFiles/fInfoAnaliz.ini".
    QString GridIniFile() const;

    // The panel's state as the statement builder takes it.
    infoquery::SearchState SearchState() const;
    // The statement now open (text and bound values) and its count.
    QString QueryText() const { return m_sql; }
    QVariantList QueryValues() const { return m_values; }
    QString CountText() const { return m_countSql; }
    int RowCount() const;
    qint64 CurrentId() const;

    // --- handlers ---
    void FormShow();
    void FormClose();
    void peMetkaChange();
    void qInetAfterOpen();
    void RadioButton3Click();
    void SpeedButton8Click();
    void N27Click();
    void N28Click();
    void N30Click();
    void N31Click();
    void N41Click();
    void N42Click();
    void N46Click();
    void N47Click();
    void btn1Click();
    void btn2Click();
    void cbWWWClickCheck();
    void rayonClickCheck();
    void w1Change();
    void nketClick();
    void findtelChange();
    // Whether a typed character is taken; others are refused with a message.
    bool findtelKeyPress(QChar key);
    void cena1Change();
    void cena2Change();
    void e1Change();
    void e2Change();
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
    void SetMark(int mark);

    void sbSAVE_KOMMClick();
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
    // Re-reads the call history of the current ad's numbers.
    void RefreshHistory();
    // The folders of saved photographs of the current ad that exist.
    QStringList SavedPhotoFolders() const;
    // The value of a field of the current row.
    QVariant Current(const char *field) const;

    // Re-reads the list keeping the current row (the download, the marks).
    void ReopenInet();
    // While quiet, changing the controls in code runs no query; a caller that
    // writes several controls (a search template) turns it on, writes them,
    // turns it off and runs RadioButton3Click once. Check boxes and typed
    // text run their handlers only when the user changes them anyway.
    void SetControlsQuiet(bool quiet) { m_quiet = quiet; }
    // Shows the report of the current list (the preview is modal).
    void PrintReport();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildUi();
    void BuildGrid();
    void LoadLists();
    void DownloadLists();
    void ApplyDistrictLayout();
    void OpenStatement(const QString &sql, const QString &countSql, const QVariantList &values);
    void ShowRoomsPanel();
    void SetAllDistricts(bool checked);
    void SetAllSites(bool checked);
    void spinChange(QSpinBox *box);
    void BuildDetail();
    void BuildMenu();
    void OpenOther(const char *handler);
    bool AskSerious(const QString &question);
    QStringList CheckedItems(const QListWidget *list) const;

    bool m_shown = false;
    bool m_quiet = false;       // programmatic changes: no re-query
    bool m_typedPhone = false;  // the pending pause follows typing in the phone box
    QString m_sql;
    QString m_countSql;
    QVariantList m_values;
    int m_rayonDesignWidth = 130;
    DistrictLayout m_districtLayout;
};

extern TfInfoAnaliz *fInfoAnaliz;
