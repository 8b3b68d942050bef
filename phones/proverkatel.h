#pragma once
// The phone check: what the database holds for up to four numbers (and an
// advertisement's link). Opened modally by its callers:
//
//   ProverkaTelChanged = false;
//   auto *p = new TfProverkaTel;  fProverkaTel = p;
//   p->eTel->setText(tel1); ... p->eLNK->setText(link);
//   seams::execDialog(p); delete p;
//   if (ProverkaTelChanged) ... re-read the caller's list ...
//
// (OpenPhoneCheck does exactly that.) Showing the window runs the search:
// the private advertisements carrying the numbers or the link (qInet), and
// below them the matches among the rent and sale objects, the clients and
// the intermediaries (mtMyObj), kept until a number changes. The menus mark,
// delete and open advertisements, open and delete matches, make an own
// object of an advertisement, and the numbers go on the intermediaries' list.
// The statements are built in phones/phonechecksql.h.
#include <QDialog>
#include <QStringList>

#include "phones/phonechecksql.h"
#include "phones/phonehistory.h"
#include "phones/storesearch.h"

class DataGrid;
class SqlRowsModel;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QFrame;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QWidget;
class WebView;

// Puts numbers on the intermediaries' list (POSREDNIK). A number that cannot
// be stored (already listed) is passed over; the numbers that were added are
// appended, trimmed, to MainForm->mTelPosrAdd and returned. Empty numbers are
// skipped. With blackList, each added number also goes on the companion
// store's blacklist when the store is installed (a failure there is ignored).
// Runs in the shared transaction and commits.
QStringList AddToIntermediaries(const QStringList &numbers, bool blackList = false);

// Opens the phone check modally with up to four numbers and a link, resetting
// ProverkaTelChanged first; true when a mark changed.
bool OpenPhoneCheck(QWidget *parent, const QStringList &numbers, const QString &link = QString());

class TfProverkaTel : public QDialog {
    Q_OBJECT
public:
    explicit TfProverkaTel(QWidget *parent = nullptr);
    ~TfProverkaTel() override;

    QLineEdit *eTel, *eTel2, *eTel3, *eTel4;
    QLineEdit *eLNK;                 // the advertisement's link (disabled)
    QPushButton *sbPoisk;            // "Проверить телефоны"
    QPushButton *SpeedButton1;       // "Добавить в посредники"
    QPushButton *BitBtn5;            // "Закрыть"
    QAction *Action1;                // Enter: the search
    QAction *act1;                   // Esc: close

    QTabWidget *PageControl1;
    QWidget *tbLocal, *tbInet, *tsTavo, *tsBad;
    QSplitter *Splitter1;

    SqlRowsModel *qInet;             // the advertisements found (INET rows, op, isfoto)
    DataGrid *dxDBGridInet;
    QMenu *pm1;
    QAction *N1, *N11, *N7, *nGetPhotoInet;
    QAction *N9, *N8, *N10, *N19;    // marks of the current advertisement
    QMenu *N15;                      // "Установить метку всем объявлениям"
    QAction *N16, *N17, *N18, *N20;
    QAction *N13;                    // "Удалить объявление" (Del)

    QTabWidget *pcMyObj;
    QWidget *TabSheet1, *tsOblako;
    SqlRowsModel *mtMyObj;           // the matches (phonecheck::MatchFields)
    DataGrid *dxDBGridMyObj;
    QMenu *pmMyObj;
    QAction *N6, *Web1, *N14;
    WebView *wbOblako;

    // "Полная история": what the service holds for the numbers or the link.
    SqlRowsModel *mtInet;            // ID, TEL1..TEL4, LINK, DATEINP, MSG, AR, PR, op, FIO, ZT
    DataGrid *dxDBGrid2;
    QMenu *pmFullHistory;
    QAction *N21;                    // "Добавить в \"Мои объекты\""
    QProgressBar *pb1;
    QFrame *Panel15;                 // the waiting panel
    QLabel *Label20;
    QWidget *Panel3;
    QPushButton *sbExcel;            // "Экспорт в Excel"
    QLabel *dxDBHyperLinkEdit1;      // the current row's link
    QLabel *lbInetState;             // an error or the lines passed over

    // "Жалобы": the complaints about the numbers.
    SqlRowsModel *mtBad;
    DataGrid *dxDBGridBad;
    QLabel *lbBadState;

    // "Таво": the companion store's objects with the numbers.
    SqlRowsModel *mtBasket;          // storesearch::Fields
    DataGrid *dxDBGrid3;
    QPlainTextEdit *DBMemo1;         // the current object's comment
    QLabel *lbTavoState;
    QMenu *pmTavo;
    QAction *N2, *N5;
    QAction *N3DeleteTavo;           // disabled when the ini's DeleteTavo is "No"

    void PageControl1Change();
    void N21Click();
    void sbExcelClick();
    void N2Click();
    void N5Click();
    void N3DeleteTavoClick();
    // The spreadsheet report last written (empty before).
    QString LastReport() const { return m_lastReport; }
    const QList<phonehistory::HistoryRow> &History() const { return m_history; }
    const QList<storesearch::StoreRow> &StoreRows() const { return m_store; }

    void FormShow();
    // The search; the button says what to type when there is nothing to
    // search for, the window's first search (no numbers given) stays quiet.
    void sbPoiskClick();
    bool Search();
    void eTelChange();
    void dxDBGridInetContextPopup();
    // The advertisement items are enabled while an advertisement is current,
    // the marks for all while the list has any.
    void UpdateAdItems();

    void N1Click();
    void N11Click();
    void N7Click();
    void nGetPhotoInetClick();
    void N9Click() { SetMark(1); }
    void N8Click() { SetMark(2); }
    void N10Click() { SetMark(4); }
    void N19Click() { SetMark(7); }
    void N16Click() { MarkAll(1); }
    void N17Click() { MarkAll(4); }
    void N18Click() { MarkAll(7); }
    void N20Click() { MarkAll(0); }
    void N13Click();
    void N6Click();
    void Web1Click();
    void N14Click();
    void pcMyObjChange();
    void SpeedButton1Click();
    void BitBtn5Click();
    void act1Execute();

    // Sets a mark on the current advertisement (1, 2, 4, 7 or 0).
    void SetMark(int mark);
    // Sets a mark on every listed advertisement without one (0: clears every mark).
    void MarkAll(int mark);

    // The numbers as the edits hold them, and the matches as filled.
    QStringList Numbers() const;
    const QList<phonecheck::Match> &Matches() const { return m_matches; }
    // The current match; nullptr when there is none.
    const phonecheck::Match *CurrentMatch() const;
    qint64 CurrentAdId() const;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void BuildHistoryTab();
    void BuildComplaintsTab();
    void BuildStoreTab();
    void CloseServiceTabs();
    void LoadHistory();
    void LoadComplaints();
    void SearchStore();
    void ShowHistory();
    void ShowStore();
    const storesearch::StoreRow *CurrentStoreRow() const;
    void UpdateStoreItems();
    void FillMatches();
    void ShowMatches();
    void UpdateMatchItems();
    QVariant CurrentAd(const char *field) const;
    bool Run(const QString &sql, const QVariantList &values);

    bool m_shown = false;
    bool m_matchesOpen = false;
    QList<phonecheck::Match> m_matches;
    QList<phonehistory::HistoryRow> m_history;
    bool m_historyOpen = false;
    bool m_badOpen = false;
    QList<storesearch::StoreRow> m_store;
    QString m_lastReport;
};

extern TfProverkaTel *fProverkaTel;
