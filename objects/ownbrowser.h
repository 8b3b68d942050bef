#pragma once
// The browsers of the agency's own objects: TfProdazhaOP (the sale list; up
// to four windows, fProdazhaOP and fProdazhaOP1..3, told apart by their
// caption) and TfArendaOP (the rent list), one engine (TOwnBrowser) with a
// sale and a rent profile. Their statements are in objects/ownquery.*.
//
// Others reach them through the references below (empty while closed),
// replace the list with SetStatement (the search dialogs), and re-read it
// through the cards' call-back "CardSaved" registered under the window's
// tag in listings/adwindows.*.
#include "objects/ownquery.h"
#include "reports/htmlreport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QWidget>
#include <array>
#include <memory>

class DataGrid;
class SqlRowsModel;
namespace ibreader {
class Cursor;
}
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
struct CellStyle;
struct GridColumn;
namespace cloud {
class CloudPanel;
}

class TOwnBrowser : public QWidget {
    Q_OBJECT
public:
    ~TOwnBrowser() override;

    SqlRowsModel *q2;              // the list
    DataGrid *dxDBGrid1;
    SqlRowsModel *qRing;           // the calls of the current object's numbers
    DataGrid *dxDBGridRing;
    QLineEdit *ceSearch;           // "Быстрый поиск (ID, тел.)"
    QToolButton *ceSearchButton;
    QToolButton *SpeedButton2;     // "Предыдущий запрос"
    QLabel *lAllProdazhaCount;     // the counter
    QLabel *lKontakt;
    QLineEdit *dt1, *dt2, *dt3;
    QLineEdit *eStatus, *eSrc;
    QPlainTextEdit *mKomm, *mKommPrivat;
    QTabWidget *pcInfo;            // "Прозвонка", "Личное"
    QPushButton *BitBtn4;          // "Поиск"
    QToolButton *RxSpeedButton1;   // "Показать"
    QPushButton *BitBtn1, *BitBtn2;   // "Добавить", "Ред-ть"
    QToolButton *RxSpeedButton2;   // "На печать"
    QToolButton *RxSpeedButton3;   // "Утилиты"
    QPushButton *BitBtn5;          // "Закрыть"
    QMenu *PopupMenu1;             // the views
    QMenu *PopupMenu3;             // the grid's context menu
    QMenu *PopupMenu4;             // "Утилиты"
    QMenu *PopupMenu2;             // "На печать"
    QAction *NSINHR;               // "Сделать моим объектом"
    QAction *nSavePhotoPC, *N26, *WebItem, *nDelOne, *miDel, *nDelOblako, *TavoMenu, *SOMMLS1;
    QAction *XLMYandex1 = nullptr;   // "Экспорт в XML формат" (sale)
    QAction *N36 = nullptr;          // "Добавить в СПП" (sale)
    // The agency cloud: "Добавить/Обновить в облаке" (sale N31, rent N30; F5),
    // the selected objects (N32), and its notice panel.
    QAction *N31 = nullptr, *N30 = nullptr, *N32;
    cloud::CloudPanel *pnlOblako;

    ownquery::Kind BrowserKind() const { return m_kind; }
    // The tag of this window: fProdazhaOP, fProdazhaOP1..3 (from the caption) or fArendaOP.
    QString Tag() const;

    void FormShow();
    void FormClose();
    // Runs a view of the "Показать" menu by its handler name.
    void RunView(const QString &handler);
    // "Обновить данные".
    void N25Click();
    void ceSearchButtonClick();
    void SpeedButton2Click();
    // "Поиск": the search window of this browser.
    void BitBtn4Click();
    // Replaces the list (the search dialogs); the counter follows. False
    // when the database refused the statement (the error is shown).
    bool SetStatement(const ownquery::Statement &s);
    ownquery::Statement CurrentStatement() const { return m_statement; }
    int Limit() const { return m_limit; }
    // A status item: only the current row changes.
    void SetStatus(const QString &value);
    void NSINHRClick();
    // "Добавить", "Ред-ть" / double click.
    void BitBtn1Click();
    void BitBtn2Click();
    // The card saved an object opened from here.
    void CardSaved();
    // The current row changed: its fields, its items and its calls follow
    // it, read at once. The grid's moves call its two halves: ShowRow at
    // every move (the row's fields and items; the calls emptied), ReadRow
    // once the row rests (the calls and the source advertisement read), so
    // a key held down the list reads once, where it stops.
    void dxDBGrid1ChangeNodeEx();
    void ShowRow();
    void ReadRow();
    // The cloud items: the current object, the selected objects, taking the
    // current object out. N31Click and N30Click are one handler.
    void N31Click();
    void N30Click() { N31Click(); }
    void N32Click();
    void nDelOblakoClick();
    // The membership list changed: the cloud column is drawn anew.
    void CloudColumnChanged();
    void dxDBGrid1ContextPopup() { UpdateRowItems(); }
    // The context menu opens: "Удалить" follows the selection.
    void PopupMenu3Popup();

    // The commands on the current row, the selection and the list. Where
    // the two browsers name a command apart, the member says what it does
    // (sale / rent handler in the comment).
    // The print table: the records of the last print, every row of the list.
    QList<report::Fields> q1;
    void PrintClick(bool contacts);   // N1Click, N4Click / N5Click, N4Click
    void PriceChartClick();           // N29Click / N28Click
    void miDelClick();
    void nDelOneClick();
    void XLMYandex1Click();           // the realty feed
    void PhoneCheckClick();           // N13Click / N17Click, F1
    void MapClick();                  // yMapClick / N19Click
    void PortfolioClick();            // N18Click / N20Click
    void HistoryClick();              // N24Click / N21Click, F4
    void WebClick();                  // Web1Click / N22Click, F2
    void N26Click();                  // Ctrl+F
    void nSavePhotoPCClick();
    void BasketClick();               // N35Click / N33Click
    void N37Click();                  // sale
    void ShowingClick();              // N38Click / N34Click
    void PosrednikAddClick();         // N7Click / N9Click
    void PosrednikDelClick();         // N9Click / N10Click
    // A field of the current row (null without one).
    QVariant Current(const char *field) const;
    // Delete permission of the delete items (constant 18, the local database file).
    static bool DeleteAllowed();
    // A constant's value, empty when the database does not answer.
    static QString ConstantOrEmpty(int id);
    // The current row's id; 0 without one.
    int CurrentId() const;
    // A command on the current object: true when there is one, else the
    // agent is told to choose one.
    bool ObjectChosen() const;
    // What the commands on the current row offer for it (the items that
    // only some objects have); run before the context menu opens, and on
    // every move to a row (what is read for them once the row rests).
    void UpdateRowItems();
    // The rows selected in the grid.
    QList<int> SelectedRows() const;
    // The layout file: IniFiles/<window name>.ini.
    QString LayoutFile() const;
    // The grid's sort order and column filters (through the statement).
    QList<ownquery::SortKey> SortOrder() const { return m_sort; }
    void SetSortOrder(const QList<ownquery::SortKey> &keys);
    // Clicking a column's header: sorts by it, or adds it with Shift.
    void SortByColumn(const QString &field, bool add);
    QList<ownquery::Filter> Filters() const { return m_filters; }
    // The values the filter drop-down of a column offers (null: empty).
    QVariantList FilterValues(const QString &field);
    // Sets (or with an invalid value clears) a column's filter and re-reads the list.
    void SetFilter(const QString &field, const QVariant &value, bool clear = false);
    void ClearFilters();
    // How a cell is drawn (colour rules).
    void StyleCell(int row, const GridColumn &c, CellStyle &s) const;

protected:
    TOwnBrowser(ownquery::Kind kind, QWidget *parent);
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void BuildActionMenus();
    // UpdateRowItems; what it reads of the source advertisement only with readSourceAd.
    void ShowRowItems(bool readSourceAd);
    void ReadSourceAd();
    SqlRowsModel *m_sourceAd;   // the source advertisement's F (its statement kept)
    // The link of the source advertisement, or empty after telling why not.
    QString SourceAdLink();
    bool Open(const ownquery::Statement &s);
    void UpdateCounter();
    void ReadPhotoFolders();
    QVariant CalcField(int row, int index) const;
    // The fields the colours and calculated fields read for every cell
    // drawn, by index: looked up by name once for each opening of the list.
    enum Ix { ixID, ixSTATUS, ixP00, ixINTERES, ixARC, ixFOTO, ixTEL1, ixTEL2, ixTEL3, ixSNUMID, ixDATE_SVOB,
              ixIsfoto, ixPhotoPC, ixISTRANSFER, ixOblako, ixOsmotr, ixTypeAr, ixCount };
    int FieldIx(Ix which) const;
    mutable std::array<int, ixCount> m_ix{};
    mutable bool m_ixValid = false;
    void ShowCurrent();
    void OpenCard(int id);
    void BuildColumns();
    void ApplySortMarks();
    void HeaderMenu(int section, const QPoint &globalPos);
    bool Sortable(const QString &field) const;

    ownquery::Kind m_kind;
    bool m_shown = false;
    bool m_closed = false;
    int m_limit = 5000;
    QString m_limitMessage;
    ownquery::Statement m_statement;
    QList<ownquery::Filter> m_filters;
    QList<ownquery::SortKey> m_sort;
    QStringList m_fields;           // the grid's fields in design order
    QSet<QString> m_photoFolders;   // names below the photo folder
    QString m_photoRead;            // the folder they were read from
    QDateTime m_photoStamp;         // and its modification time then
    QString m_cloudIds;
    // The sale list's basket counts (CB_OBJ) by object id. Read for the rows
    // as they are asked (drawn, sorted by the column, printed), a group of
    // listed ids at a time, and forgotten each time the list is read.
    mutable QHash<int, int> m_basket;
    mutable QSet<int> m_basketRead;   // the ids whose count is read
    mutable std::unique_ptr<ibreader::Cursor> m_basketCursor, m_basketCursorFew;
    void ReadBasketCounts(int row) const;
    // Constant 20, read at every opening through a statement kept prepared,
    // into value; false when it could not be read.
    bool ReadLimitConstant(QString *value);
    std::unique_ptr<ibreader::Cursor> m_constCursor;

    // The table's whole count: a scan of the table, so made when the window
    // opens, after it adds an object, on "Обновить" and once it is older
    // than kTotalMaxAgeMs (other workstations add objects too); -1: to make.
    int m_total = -1;
    QElapsedTimer m_totalAge;

public:
    static constexpr int kTotalMaxAgeMs = 60000;
};

class TfProdazhaOP : public TOwnBrowser {
    Q_OBJECT
public:
    explicit TfProdazhaOP(QWidget *parent = nullptr);
    // "Утилиты": the extra windows "Продажа №1".."№3" (n 1..3).
    static TfProdazhaOP *CreateExtraWindow(int n);
};

class TfArendaOP : public TOwnBrowser {
    Q_OBJECT
public:
    explicit TfArendaOP(QWidget *parent = nullptr);
};

extern TfProdazhaOP *fProdazhaOP;
extern TfProdazhaOP *fProdazhaOP1;
extern TfProdazhaOP *fProdazhaOP2;
extern TfProdazhaOP *fProdazhaOP3;
extern TfArendaOP *fArendaOP;

// The previous query of each kind of browser (one for the four sale windows).
ownquery::Statement &PreviousQuery(ownquery::Kind kind);
bool HasPreviousQuery(ownquery::Kind kind);
void ClearPreviousQueries();
