#pragma once
// The client card "Клиент": contacts with the duplicate check, the
// requirements, and the basket of proposed objects. Modal; its callers
// fill ClientCardRequest:
//
//   auto *c = new TfClient(parent);  fClient = c;
//   c->ID->setValue(id);                    // 0: a new client
//   c->eSrcForm->setText("fClientOP");      // the caller's tag
//   c->Tel1->setText(...); c->zakazchik->setChecked(true); c->komm1->setText(...);   // optional prefill
//   seams::execDialog(c); delete c;
//
// The save writes CLIENT_IU and then, by eSrcForm, re-reads the register
// standing on the saved client ("fClientOP") or marks the demand browser's
// advertisement ("fInfoAnalizSpros", call-back N11Click).
#include "app/cardrow.h"
#include "clients/clientcardsql.h"
#include "platform/restcall.h"
#include "platform/rowmerge.h"

#include <QDialog>
#include <QHash>

class CheckNote;
class DataGrid;
class SqlRowsModel;
class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

class TfClient : public QDialog {
    Q_OBJECT
public:
    explicit TfClient(QWidget *parent = nullptr);
    ~TfClient() override;

    // --- ClientCardRequest ---
    QSpinBox *ID;                  // "ID клиента", read only
    QLineEdit *eSrcForm;           // hidden
    // --- the client ---
    QLineEdit *fio;
    QDateTimeEdit *dateinp;        // "Дата +"
    QComboBox *src;                // "Источник"
    QCheckBox *zakazchik, *hozyain, *posrednik;
    QTabWidget *PageControl1;
    QWidget *tsContacts, *tsOrders, *tsBasket;
    QLineEdit *Tel1, *Tel2, *Tel3, *tel4, *tel5, *tel6;
    QLineEdit *email;
    QComboBox *gruppa, *gorod;
    QLineEdit *address;
    QLineEdit *dateend;            // "Срок выполнения заказа", dd.mm.yyyy or blank
    QLineEdit *komm1;              // at most 249 characters
    QCheckBox *arc;
    QComboBox *status;
    QLineEdit *datestatus;         // dd.mm.yyyy or blank
    QToolButton *SpeedButton2;     // "История общения"
    QToolButton *SpeedButton4;     // "Добавить звонок"
    // --- duplicates ---
    QGroupBox *gbDublInfo;
    SqlRowsModel *mdDubl;
    DataGrid *dxDBGridClientDubl;
    CheckNote *lbDublFailed;       // the check could not be made (the database does not answer)
    // The duplicates check of the numbers: once typing rests, at once for a
    // number the program writes, and before a save.
    RestCall *NumbersCheck;
    // --- requirements ---
    SqlRowsModel *qClientORDER;
    DataGrid *dxDBGridOrder;
    QPushButton *bbAdd, *bbEdit, *bbCopy, *bbDel;
    // --- basket ---
    SqlRowsModel *qBasket;         // the entries; the other fields from m_basket
    DataGrid *dxDBGridBasket;
    QPlainTextEdit *mBasketKomm;   // the current row's komm
    QPushButton *bbEditBasket, *bbDelBasket;
    QToolButton *bbDelBasketall;   // "Очистить всю корзину"
    QPushButton *sbPrintInfo;      // "Печать"
    QToolButton *sbWord;           // documents and e-mail
    QMenu *pmBasket;
    QAction *N1, *N2, *N14, *N8, *N7, *Email2, *Email1, *N9;
    QMenu *pmStatus;               // "Установить  статус"
    QAction *N6, *N4, *N5, *ArrangeAll1, *N12, *N13;
    QPushButton *bbSave, *bbClose;

    // The id the last save wrote (the new one for a new client).
    qint64 SavedId = 0;

    void FormShow();
    void FormClose();
    // The duplicates of the numbers as they stand, looked up now (a number
    // typed is looked up by NumbersCheck once the typing rests).
    void Tel1Change();
    // Drops characters other than "+0123456789" from a number typed or
    // pasted into it, with the message.
    void TelEdited(QLineEdit *edit);
    void bbSaveClick();
    void SpeedButton2Click();
    void SpeedButton4Click();
    void PageControl1Change();
    void bbAddClick();
    void bbEditClick();
    void bbCopyClick();
    void bbDelClick();
    void N1Click();
    void N2Click();
    // "Запланировать показ/встречу": the card's client and the current basket row's object.
    void N14Click();
    void SetBasketStatus(const QString &word);
    void SetBasketFlag(const QString &field, int value);
    void bbEditBasketClick();
    void bbDelBasketClick();
    void bbDelBasketallClick();
    void dxDBGridClientDublDblClick();

    // The basket row of an entry (the in-memory list).
    QVariant BasketValue(int row, const QString &field) const;
    QStringList Phones() const;
    // The basket rows in the grid's order, by the basket's field names.
    QList<QVariantMap> BasketRows() const;
    // "Печать": the printed client card of the rows marked for printing, in
    // the print preview (a card never saved: a message, nothing else).
    void sbPrintInfoClick();
    QList<QVariantMap> qBasketPr;   // the print list of the last printout
    // The document for the client; with the owners' contacts when the
    // caption holds "С контактами". Written into Export and opened.
    void pmBezContactClick(const QString &caption);
    QString LastDocumentFile;
    // "Отправить на E-mail клиенту": the e-mail window with the basket.
    void SendBasketByEmail();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    // The client as the card's controls give it.
    clients::ClientRecord CardRecord() const;
    void OpenRequirements();
    void OpenBasket();
    // The duplicates of these numbers, read; what shows them.
    RestCall::Show ReadDuplicates(const QStringList &tels);
    // The requirement buttons and the basket's commands enabled while they
    // have something to act on.
    void UpdateRequirementButtons();
    void UpdateBasketItems();
    void RequirementEditor(qint64 id, bool copy);
    void OpenOwnCard(const QString &table, qint64 id, const QString &tag);
    QString GridIniFile() const;
    QHash<qint64, clients::BasketRow> m_basket;
    bool m_shown = false;
    bool m_basketOpen = false;
    bool m_savedNew = false;   // a new client saved; the card stayed open
    bool m_closed = false;
    rowmerge::HeldRow m_held;   // the client as read, and the card as shown
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
};

extern TfClient *fClient;

namespace clients {
// Opens the client card modally for a client (0: a new one) with the
// caller's tag; true when it was saved.
bool OpenClientCard(QWidget *parent, qint64 id, const QString &srcForm);
} // namespace clients
