#pragma once
// The portfolio window (TfPortfel, MDI, one at a time in fPortfel): the
// portfolios on the left, the entries of the current one on the right, with
// search, editing, deleting, the phone check, the source page, a print and a
// spreadsheet. TfPortfelOP creates and renames a portfolio, TfMsgPortfel adds
// or edits an entry, TfWWWExplorer shows an entry's source page.
//
// Other windows put an advertisement or an object into a portfolio with
// PortfolioAddRequest; the private-ads browser's "Добавить в Портфель" is
// registered here.
#include "app/cardrow.h"
#include "listings/portfelrules.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class DataGrid;
class SqlRowsModel;
class QAction;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class WebView;

class TfPortfel : public QWidget {
    Q_OBJECT
public:
    explicit TfPortfel(QWidget *parent = nullptr);
    ~TfPortfel() override;

    SqlRowsModel *qPortfel;
    DataGrid *dxDBGridInet;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3;
    SqlRowsModel *qSelMsg;
    DataGrid *dxDBGrid1;
    QPlainTextEdit *DBMemo1;
    QPushButton *BitBtn5, *BitBtn6, *BitBtn10, *BitBtn11, *BitBtn1;
    QLineEdit *eSearchPortfel;
    QMenu *pmInet;
    QAction *N1, *N19, *Web1, *N18;

    void FormShow();
    // The entries of the current portfolio, read at once; the list's moves
    // empty them at once and call this once the row rests.
    void dxDBGridInetChangeNodeEx();
    void eSearchPortfelChange();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void N1Click() { BitBtn6Click(); }
    void BitBtn10Click();
    void N19Click();
    void Web1Click();
    void BitBtn1Click();
    void BitBtn11Click();

    qint64 CurrentPortfolioId() const;
    qint64 CurrentEntryKey() const;
    // The commands on a portfolio or an entry wait for one; printing for a shown list.
    void UpdateCommands();
    // Re-reads the portfolios and stands on that one.
    void ReopenPortfolios(qint64 id);
    // Re-reads the entries and stands on that key (or the first row).
    void ReopenEntries(qint64 aikey = 0);
    // The report of the entry list as printed.
    QString PrintHtml() const;
    // Writes the spreadsheet into the export folder; the file, or empty.
    QString ExportWorkbook();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    bool m_shown = false;
    qint64 m_shownPortfolio = -1;
};

class TfPortfelOP : public QDialog {
    Q_OBJECT
public:
    explicit TfPortfelOP(QWidget *parent = nullptr);
    QLineEdit *eName;
    QSpinBox *id;                 // hidden: 0 creates a portfolio
    QPushButton *btnSave, *bbCancel;
    QPointer<TfPortfel> Owner;    // re-read after a save

    void FormShow();
    void btnSaveClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
};

class TfMsgPortfel : public QDialog {
    Q_OBJECT
public:
    explicit TfMsgPortfel(QWidget *parent = nullptr);
    QPlainTextEdit *MSG;
    QLineEdit *tel1, *tel2;
    QPlainTextEdit *komm1;
    QComboBox *cbPortfel;         // NAME, the id as item data
    QSpinBox *seID;               // hidden: the entry's AIKEY, 0 for a new one
    QSpinBox *IDMSG, *VIPUSK, *RUBRIKA;
    QDateTimeEdit *dateinp;
    QLineEdit *eSRC;              // "fPortfel": the portfolio window is re-read
    QPushButton *btnSave, *bbCancel;

    void FormShow();
    void btnSaveClick();
    // Fills the portfolio picker and stands on the portfolio with that id.
    void LoadPortfolios(qint64 select);
    qint64 ChosenPortfolio() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
};

class TfWWWExplorer : public QDialog {
    Q_OBJECT
public:
    explicit TfWWWExplorer(QWidget *parent = nullptr);
    QLineEdit *eWWW;
    QToolButton *SpeedButton1;    // "Открыть  в браузере"
    QPushButton *BitBtn5;         // "Закрыть"
    WebView *WebBrowser1;
    QTimer *tmr1;

    void FormShow();
    void tmr1Timer();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *e) override;
};

extern TfPortfel *fPortfel;

// Opens the entry dialog for a new entry of the current portfolio; the
// caller's text is cut to the column's 250 characters.
void PortfolioAddRequest(QWidget *parent, qint64 idMsg, const QString &msg, const QString &tel1,
                         const QString &tel2, const QDateTime &dateinp);
