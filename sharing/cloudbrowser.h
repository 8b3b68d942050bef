#pragma once
// The browsers of the agency cloud: the list of one kind of record (sale,
// rent, clients) downloaded whole from the service into memory, shown on the
// shared grid, coloured, narrowed to this installation's own records, with
// the calls of the row's numbers below and the row actions in the context
// menu. TCloudBrowser is the engine; each window is a profile (its captions,
// pages, columns) plus what its list adds (calculated fields, colours,
// menu items).
//
// The cloud search windows replace a browser's rows with their reply
// (LoadReply); the record card opens from the menu or a double click.
#include "sharing/cloudproto.h"

#include <QColor>
#include <QDate>
#include <QSet>
#include <QWidget>

class DataGrid;
class SqlRowsModel;
class QAction;
class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
struct CellStyle;
struct GridColumn;

namespace cloud {
class CloudPanel;

// The captions the cloud list of a kind shows over its columns, as pairs of
// field name and caption in column order (hidden and calculated columns left
// out): what a record's fields are called wherever the cloud shows them.
QList<std::pair<QString, QString>> FieldCaptions(Kind kind);
}

struct CloudProfile {
    cloud::Kind kind = cloud::Kind::Sale;
    QString formName;           // "fProdazhaOP_Online": the object name and the layout file's name
    QString caption;            // the window's caption
    QString header;             // the label over the list
    int headerColor = 0;        // BGR
    QString downloadCaption;    // bbDownload
    QString waitText;           // the wait panel
    QString infoPage, deletePage;   // below the cloud's path
    QString cardKind;           // "prodazha", "arenda", "client"
    QString mineCaption;        // cbMyClient
    QString deleteAllCaption;   // delMyClient
    QString deleteAllQuestion;
    QString deletedAllNotice;
    bool deleteAllQuotedPrintable = false;   // ALLdel goes quoted-printable
    QString layoutSection;
    QStringList bands;
    QList<GridColumn> columns;
    const cloud::LineLayout *layout = nullptr;
    QStringList calcNames;
    QStringList phoneFields;    // the row's numbers, in order
    int ringColumns = 3;        // the call records' numbers compared: TEL1..TEL3 (or ..TEL4)
    bool ringWithoutNumbers = false;   // the journal row 1 also for a row without numbers
};

class TCloudBrowser : public QWidget {
    Q_OBJECT
public:
    ~TCloudBrowser() override;

    QLabel *lblHeader;
    QPushButton *bbDownload;    // downloads the list again
    QPushButton *bbClose;
    QToolButton *delMyClient;   // deletes all own records of the kind
    QCheckBox *cbMyClient;      // only this installation's records
    SqlRowsModel *q2;           // the rows in memory
    DataGrid *dxDBGrid1;
    SqlRowsModel *qRing;        // the calls of the row's numbers
    DataGrid *dxDBGridRing;
    QPlainTextEdit *Memo1;      // hidden: the reply being read
    QFrame *Panel15;            // the wait panel
    cloud::CloudPanel *pnlOblako;
    QMenu *PopupMenu1;          // the grid's menu
    // Items every list has.
    QAction *N3;                // "Проверить телефон" (F1)
    QAction *N2;                // "История общения" (F4)
    QAction *nDetOblako;        // the record card
    QAction *N1;                // "Удалить": own records only

    const CloudProfile &Profile() const { return m_profile; }
    QString LayoutFile() const;

    void FormShow();
    void FormClose();
    // Probe, GET the list, read it, under the wait panel. False when nothing
    // was read (no connection, a request error, the window closed meanwhile);
    // the rows are kept then.
    bool bbDownloadClick();
    // The download the window's opening asks for once it is on screen; run
    // at once by whoever needs the full list before its own (the cloud
    // search), and then not again. True when it was run before.
    bool OpeningDownload();
    // Whether the opening download is still to run.
    bool Opening() const { return m_opening; }
    // Replaces the rows with a list reply (read from the file the request
    // wrote it to); a line that cannot be read ends the reading with the
    // standard error message, the rows before it stay; a list too large to
    // hold is refused whole with its message. False on such an error.
    bool LoadReply(const svc::Reply &reply);
    // The same with another layout of the same records (a search reply).
    bool LoadReply(const svc::Reply &reply, const cloud::LineLayout &layout);
    void cbMyClientClick();
    void N3Click();
    void N2Click();
    void nDetOblakoClick();
    void N1Click();
    void delMyClientClick();
    // The current row changed: its items and the calls of its numbers
    // follow it, read at once (the list's moves update the items and empty
    // the calls at once, and read the calls once the row rests).
    void dxDBGrid1ChangeNodeEx();
    void dxDBGrid1ContextPopup();
    // The items of the pop-up menu follow the current row: those that act on
    // a row are enabled while there is one, "Удалить" only for a record of
    // this installation.
    void UpdateRowItems();

    // The current row (-1 without one) and its fields.
    int CurrentRow() const;
    QVariant Current(const QString &field) const;
    qint64 CurrentId() const;
    // Whether a row is one of this installation's.
    bool IsMine(int row) const;
    // Every row of the last download or search (the grid may show fewer).
    int AllRowCount() const { return m_all.rows; }
    // Sorting the rows in memory (a header click; again: the other way).
    void SortBy(const QString &field, bool descending);

    // How a cell is drawn; the rules every list shares, then the window's.
    void StyleCell(int row, const GridColumn &c, CellStyle &s) const;
    // The Windows colour value a cell's background gets (0 when none): for tests.
    int CellColor(int row, const QString &field) const;

protected:
    TCloudBrowser(CloudProfile profile, QWidget *parent);
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

    // What a list adds.
    virtual QVariant CalcField(int row, int index) const;
    virtual void StyleRow(int row, const GridColumn &c, CellStyle &s, bool selected) const;
    // Web page, photographs and the like: the windows' own items.
    virtual void AddMenuItems() {}
    // The windows' own items for the current row (-1 without one).
    virtual void UpdateOwnItems(int row) { Q_UNUSED(row); }

    QVariant Value(int row, const char *field) const;
    QStringList Phones(int row) const;
    // The window's wait panel around a request.
    void ShowWait(bool on);
    // Shows a message box of the window.
    static void Say(const QString &text);

    QHBoxLayout *m_extraButtons;    // the top row, where a window adds its buttons
    QSet<QString> m_photoFolders;   // names below the photo folder, read with each list

private:
    // A deletion of own records starts (false: one runs already) and ends.
    bool DeletionBegins();
    void DeletionEnds(bool deleted);
    // The list's name as the menu shows it ("Продажа (облако)"): what its
    // messages are headed with.
    QString ListName() const;
    void ShowRows(qint64 keepId);
    // The list could not be read: the last one goes, and the grid says why.
    void ListFailed(const QString &why);
    void UpdateRing();
    // The rows in the order of the sort field.
    ibreader::Rows Ordered(ibreader::Rows rows) const;

    CloudProfile m_profile;
    // Every row of the last list, in the sort order; the model shares them
    // while no filter is on.
    ibreader::Rows m_all;
    // Why the last list was not read (whole): said by the grid over the rows.
    QString m_allFailure;
    QStringList m_names;
    int m_snumField = -1;
    int m_idField = -1;
    QString m_sortField = QStringLiteral("ID");
    bool m_sortDesc = true;
    bool m_shown = false;
    bool m_opening = false;
    bool m_closed = false;
};

// Today's date minus the message date, plus one, is 1 to 7.
bool RecentMessage(const QVariant &total, const QVariant &newest, const QDate &today);
