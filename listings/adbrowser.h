#pragma once
// What the advertisement browsers have in common: the search strip and panel
// (period, view, sort, phone box, deal and town boxes, price, currency,
// floors, type pages with the rooms panel, districts, keywords), the grid
// over the browser's query, the call history of the current numbers, the
// detail strip (text, four phones, comment), the same-phone switch, marks,
// delete, and the row actions that open other windows. A browser window is a
// TAdBrowser with a profile (its table, statement profile, names and panel
// parts) and adds its columns, its pop-up menu and what its own Part adds.
//
// Handlers keep the names the windows publish (peMetkaChange,
// RadioButton3Click, sbSAVE_KOMMClick ...); the shared row actions are plain
// members (SetMark, OpenPhoneCheck ...) that the windows' items call.
#include "listings/adbrowsers.h"
#include "platform/dbbase.h"
#include "listings/infoquery.h"
#include "reports/htmlreport.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QWidget>
#include <functional>

struct CellStyle;
class DataGrid;
class FlowLayout;
class SqlRowsModel;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QKeySequence;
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
class RestTimer;


// Typed keywords and phone digits re-run the query after this pause.
constexpr int kTypingPauseMs = 300;

// Whether the currency lists offer roubles: the user's town is one of the
// home region's rouble towns, or the service address contains ".ru".
bool RoubleRegion(const QString &userCity, const QString &serverUrl);

// The calculated fields op, OP_REP and EE of an advertisement row: the deal
// marker ("Пр", "Ар", "-"), its printed word, and "floor/floors".
QVariant AdDealField(const SqlRowsModel &rows, int row, const QString &name);
// The date cell by the ad's freshness, the deal marker's colour and the
// bookmark's maroon row; what every browser's grid shows alike.
void AdCellStyle(const SqlRowsModel &rows, int row, const QString &field, const QDateTime &now, CellStyle &style);

// How the district list is laid out for n districts on a screen of the given
// width: the list's width as a multiple of its design width, the number of
// columns, and by how many list widths the group box grows.
struct DistrictLayout {
    int widthFactor = 1;
    int columns = 1;
    int groupGrowth = 0;
};
DistrictLayout LayoutForDistricts(int count, int screenWidth);

// Small parts the browser windows build their controls from.
namespace adui {
QCheckBox *box(const QString &name, const QString &caption, QWidget *parent, const QString &hint = {});
QToolButton *tool(const QString &name, const QString &caption, QWidget *parent, const QString &hint = {});
QSpinBox *spin(const QString &name, int min, int max, int step, QWidget *parent);
// Rows of the advertisement lists: two lines of the list's text each, so
// that about fifteen show on a 768-pixel screen.
void setListRowHeight(DataGrid *grid);
// Lines of a list file (Windows-1251); blank lines are left out.
QStringList readList(const QString &file);
// A list file's bytes: the lines in Windows-1251, each ended by CR LF.
QByteArray listBytes(const QStringList &lines);
// The list file written whole (filesave::SaveWhole): empty, or why it failed.
QString writeList(const QString &file, const QStringList &lines);
} // namespace adui

// A browser's window profile.
struct BrowserProfile {
    const infoquery::Profile *query;
    const char *formName;        // the form variable's name: the source tag and the layout file
    const char *gridName;        // the grid's object name
    const char *gridSection;     // section of the layout file
    const char *countCaption;    // band caption before "[count]"; nullptr: the count is elsewhere
    adbrowsers::Feed feed;
    const char *periodCaption;   // "Период с" or "Период"
    bool phoneInStrip;           // the phone box on the strip (else on the panel)
    bool samePhoneSwitch;        // RxSwitch1 beside the phone boxes
    int districtColumns;         // 0: the list grows with the districts and the screen
    bool historyDateColours;     // the call history colours its dates
    bool historyWithoutRow;      // the call history opens without a current row too
    bool headerSort;             // a click on a column's header sorts the list by it
    // Panel parts that differ (the defaults are the private-ads browser's).
    bool viewPicker = true;      // the view and sort pickers on the strip (else the window's own buttons)
    bool phoneInKeywords = false;   // the phone box under the keywords
    bool dealGroup = true;       // deal, town, currency, price and floor boxes
    const char *typeBoxes = nullptr;   // the type boxes shown ("cb1,cb2,cb3"); nullptr: all
    bool roomsExtra = true;      // "0к" and "нн" in the rooms panel
    bool historyPane = true;     // the call history of the current numbers on the panel
    bool keywordModeAtStart = true;    // "и" chosen when the window opens (else neither)
    bool dateRule = false;       // a date re-runs the list only when later than 01.01.2012
    bool districts = true;       // the district list
    bool priceBoxes = true;      // town, currency, price and floor boxes in the deal group
    bool typingReruns = true;    // typed keywords and numbers re-run the list after a pause
    int defaultDays = 0;         // the period at opening: 0 the newest ad's day, else the last n days
};

class TAdBrowser : public QWidget {
    Q_OBJECT
public:
    TAdBrowser(const BrowserProfile &profile, QWidget *parent = nullptr);
    ~TAdBrowser() override;

    const BrowserProfile &Profile() const { return m_profile; }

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
    QFrame *Panel2;
    QLineEdit *w1, *w2, *w3, *w4;
    QRadioButton *rb1, *rb2;
    QLineEdit *findtel;
    QToolButton *SpeedButton8;     // "Обновить"
    QToolButton *RxSpeedButton2;   // "Дополнительно": pmDop
    QMenu *pmDop;
    QAction *N27, *N28;
    // The search's rest: what the agent changes on the panel step by step
    // (keywords and numbers typed, a period date or a number stepped with
    // keys, the wheel or the arrows, a picker walked with the arrow keys)
    // re-runs the list once, when the steps rest: after the typing pause
    // (kTypingPauseMs) or the rows' rest (rest::RowRestMs()) as the last step
    // was. A change the program makes re-runs it at once. Whatever acts on
    // the list (its keys, a click in it, its menu, a button of the window,
    // a menu, a shortcut) finds the rest settled first (platform/stepcontrols.h).
    RestTimer *SearchRest;
    QPlainTextEdit *m1;            // hidden: buffer of downloaded lists

    // --- the list ---
    SqlRowsModel *qInet;
    DataGrid *Grid;                // named by the profile (dxDBGridInet ...)
    QMenu *pmInet;                 // the grid's pop-up menu, filled by the window
    // Call history of the current ad's numbers, on the search panel.
    SqlRowsModel *qRing;
    DataGrid *dxDBGridRing;

    QFrame *pnlAsk;                // the wait panel while the service is asked

    // Detail strip under the grid.
    QFrame *Panel16;
    QPlainTextEdit *DBMemo2;       // the ad's text
    QLineEdit *dt1, *dt2, *dt3, *dt4;
    QCheckBox *RxSwitch1;          // the same-phone switch; nullptr where there is none
    QPlainTextEdit *komm;          // the agent's comment (190 characters)
    QPushButton *sbSAVE_KOMM;      // "Сохранить комментарий"

    // The same-phone switch's saved statement and row.
    QString PhoneSwitchQueryText;
    int PhoneSwitchQueryId = 0;

    // The grid layout's ini file: ProgramPath + "IniFiles/<form>.ini".
    QString GridIniFile() const;

    // The panel's state as the statement builder takes it.
    virtual infoquery::SearchState SearchState() const;
    // The statement now open (text and bound values) and its count.
    QString QueryText() const { return m_sql; }
    QVariantList QueryValues() const { return m_values; }
    QString CountText() const { return m_countSql; }
    int RowCount() const;
    qint64 CurrentId() const;
    // The value of a field of the current row.
    QVariant Current(const char *field) const;

    // --- handlers ---
    // Sets the window up from what this computer keeps, then asks the
    // service once the window is on screen (AskService).
    virtual void FormShow();
    // The probe (IsOnline) and, when the window has no district list yet,
    // the service's lists, under the wait panel pnlAsk; run once, by the
    // opening or by whoever needs it done now. False when the window was
    // closed meanwhile (nothing more is done for it then).
    bool AskService();
    virtual void FormClose();
    // Rebuilds the statement from the controls and opens it.
    void peMetkaChange();
    virtual void qInetAfterOpen();
    void RadioButton3Click();
    void SpeedButton8Click();
    void N27Click();               // hide / show the search panel
    void N28Click();               // no district checked
    void rayonClickCheck();
    void w1Change();
    void nketClick();
    void findtelChange();
    void cena1Change();
    void cena2Change();
    void e1Change();
    void e2Change();
    void sbSAVE_KOMMClick();
    // The same-phone switch.
    void RxSwitch1On();
    void RxSwitch1Off();
    // Sorts the list by a column of the table (a click on its header; a
    // second click on the same column turns the order round).
    void SortByColumn(const QString &field);

    // The current row changed: text, phones, comment and history follow it,
    // read at once. The grid's moves call its two halves: ShowRow at every
    // move (the row's fields; comment and history emptied), ReadRow once the
    // row rests (comment and history read), so a key held down the list
    // reads once, where it stops.
    void RowChanged();
    void ShowRow();
    void ReadRow();
    // The ad whose comment the box holds (read for it, or written into it
    // before the read); 0 while none.
    qint64 CommentId() const { return m_kommId; }
    // Re-reads the list keeping the current row (the download, the marks);
    // a search still resting is settled instead, which reads it anew.
    void ReopenInet();
    // A rest of the search under way ends now: the list is re-run for the
    // controls as they stand, unless a date is still being typed (the
    // profile's early dates) or only phone digits too few to search by were
    // typed. True when the list was re-run.
    bool SettleSearch();
    // Re-reads the call history of the current ad's numbers.
    void RefreshHistory();
    // While quiet, changing the controls in code runs no query; a caller that
    // writes several controls (a search template) turns it on, writes them,
    // turns it off and runs RadioButton3Click once. Check boxes and typed
    // text run their handlers only when the user changes them anyway.
    void SetControlsQuiet(bool quiet) { m_quiet = quiet; }

    // --- row actions shared by the windows' items ---
    // Whether an ad is current; when none, says so and returns false.
    bool HasCurrentAd();
    // The current ad's numbers into the intermediaries' list, saying what
    // was added; hidesIntermediaries: the view now shown leaves the ads of
    // intermediaries out, so the row goes at once.
    void AddCurrentToIntermediaries(bool hidesIntermediaries);
    // Sets the mark of the current ad (9, the bookmark, on one ad at most).
    // Called back right after a card's save (adwindows::callbackAfterSave),
    // a failure says what was saved and that the ad was not marked.
    void SetMark(int mark);
    // Deletes the current ad's row of the browser's table alone, after the question.
    void DeleteCurrentAd();
    // The phone check with the current numbers (and the link: the private ads).
    void OpenPhoneCheck(bool withLink);
    // The ad's web page; anyQuestionMark: a "?" anywhere (else among the
    // first 20 characters) with no "=" means a source without pages.
    void OpenWebPage(bool anyQuestionMark);
    void OpenCallHistory();
    // Photographs from the site (withId: the dialog gets the ad's id too).
    void OpenSitePhotos(bool withId);
    // The folders of saved photographs of the current ad that exist: the
    // numbers' folders, and with withId its "ID_" folder.
    QStringList SavedPhotoFolders(bool withId) const;
    void OpenSavedPhotos(bool withId);
    // Whether the companion program's store is known (its alias is listed).
    static bool HasCompanion();
    // Shows the report of the current list (the preview is modal): every row
    // of the statement through the window's row text.
    void PrintList(const QString &title, const QString &heading,
                   const std::function<report::Fields(const SqlRowsModel &, int)> &row);

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Hooks of the windows.
    virtual void ColourBoxes() {}           // before a rebuild by a box
    virtual void AfterRowChange() {}        // the detail strip is filled
    virtual void OpenCard() {}              // double click on a row
    virtual void BeforePopup() {}           // the pop-up menu is about to open
    virtual void LoadExtraLists() {}        // after the districts (site lists)
    // The service's lists; false when the window was closed meanwhile.
    virtual bool DownloadExtraLists() { return true; }
    // The lists the service fills while the window waits: nothing is
    // checked in them before they are in.
    virtual QList<QWidget *> ServiceLists() const;
    virtual void ServiceAsked() {}          // AskService is over: IsOnline is fresh
    void ApplyDistrictLayout();
    virtual void SetUpStrip() {}            // FormShow, after the grid layout

    // A pop-up item with its name, caption, shortcut (live while the grid
    // has the focus) and mark picture.
    QAction *AddItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &keys,
                     int mark = -1);
    bool AskSerious(const QString &question);
    // The mark's write failed (why) right after a card saved what saved says.
    void SayNotMarkedAfterSave(const QString &saved, const DbError &why);
    void OpenStatement(const QString &sql, const QString &countSql, const QVariantList &values);
    void ShowRoomsPanel();
    void SetAllDistricts(bool checked);
    QStringList CheckedItems(const QListWidget *list) const;
    // A date of the period changed (the program's change, or the agent's once it rested).
    void DateChanged(const QDate &date);
    // Whether the profile's date rule takes the date for one still being typed.
    bool EarlyDate(const QDate &date) const;
    // A search control whose every change re-runs the list (a stepped spin
    // box): the program's change runs changed now; the agent's steps re-run
    // the list once they rest (a step below 0 stops at 0).
    void WatchSpin(QSpinBox *box, const std::function<void()> &changed);
    // Removes the refresh and call-backs this window registered.
    void Unregister();

    FlowLayout *m_strip = nullptr;          // the windows add their buttons
    QHBoxLayout *m_panel = nullptr;         // the search panel's groups, left to right
    QGridLayout *m_deal = nullptr;          // the deal group's boxes
    QHBoxLayout *m_phones = nullptr;        // the detail strip's phones and switch
    QWidget *m_viewGroup = nullptr;         // the strip's view picker with its caption
    QWidget *m_sortGroup = nullptr;         // the strip's sort picker with its caption
    QWidget *m_dealBox = nullptr;           // the deal group
    QList<QWidget *> m_priceParts;          // its town, currency, price and floor boxes
    bool m_quiet = false;       // programmatic changes: no re-query
    bool m_stepReruns = false;  // a step under the search's rest re-runs the list
    bool m_typedPhone = false;  // ... phone digits were typed under it
    int m_earlyDates = 0;       // ... the period dates (bits 1, 2) last stepped to an early date
    qint64 m_kommId = 0;        // CommentId()
    SqlRowsModel *m_stored;     // the row's stored comment (its statement kept)
    bool m_fillingKomm = false; // the box is being filled or emptied, not written by the agent
    int m_rayonDesignWidth = 130;
    DistrictLayout m_districtLayout;
    QString m_sql;
    QString m_countSql;
    QVariantList m_values;

private:
    // A step of the agent's on the search: the rest starts again (restMs < 0:
    // the rows' rest); reruns: the step re-runs the list whatever else.
    void SearchStep(bool reruns, int restMs);
    bool SearchRested();
    void WatchDate(QDateEdit *edit, int bit);
    void WatchPicker(QComboBox *box);

    void BuildPanel();
    void BuildGridBase();
    void BuildDetail();
    void LoadDistricts();
    // The service's districts; false when the window was closed meanwhile.
    // error: why none came (empty when they did).
    bool DownloadDistricts(QString &error);

    BrowserProfile m_profile;
    bool m_shown = false;
    bool m_asking = false;      // AskService is still to run
    QVariantList m_switchValues;   // with PhoneSwitchQueryText
    QString m_switchCount;
    QString m_headerSortField;     // the column the header sorted by, "" when none
    bool m_headerSortDesc = false;
};
