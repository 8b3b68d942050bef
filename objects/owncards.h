#pragma once
// The cards of the agency's own objects for sale (TfProdazhaAdd) and for
// rent (TfArendaAdd): one card engine (TOwnObjectCard) with the rent card
// as its table of differences. Other windows fill and call them:
//
//   fProdazhaAdd = new TfProdazhaAdd;
//   fProdazhaAdd->eSRC->setText("fInfoAnaliz");     // the caller's tag
//   fProdazhaAdd->seID->setValue(id);               // 0: a new object
//   fProdazhaAdd->ulica->setText(...); ... fProdazhaAdd->Tel1->setText(...);
//   seams::execDialog(fProdazhaAdd);          // or: fProdazhaAdd->bbSaveClick();
//   delete fProdazhaAdd;
//
// Showing the card runs FormShow (pick lists, the object when seID > 0, the
// read-only rule, the currency lists). The save writes the object through
// PRODAZHA_IU / ARENDA_IU in a transaction of the card's own connection,
// a price-history row through HISTORYCEN_I when the price, the currency or
// the call date changed, and calls the window named by eSRC back:
// "fProdazhaOP".."fProdazhaOP3" and "fArendaOP" re-read their list
// (handler "CardSaved", reading LastCardSave), "fInfoAnaliz" and
// "fInfoAnalizBK" mark their current advertisement (N11Click). Every other
// tag does nothing. A card saved without being shown works on exactly what
// its caller filled.
#include "app/cardrow.h"
#include "platform/restcall.h"
#include "platform/rowmerge.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <QSqlDatabase>
#include <QVariantMap>

class QCheckBox;
class QDateEdit;
class QDateTimeEdit;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class DataGrid;
class SqlRowsModel;

// An editable pick list that also reads and writes like an edit, so callers
// that fill a card write setText() whichever kind the field is.
class TPickBox : public QComboBox {
    Q_OBJECT
public:
    explicit TPickBox(const QString &name, int maxLength, QWidget *parent);
    void setText(const QString &text) { setEditText(text); }
    QString text() const { return currentText(); }
    // Replaces the items, keeping the text shown.
    void setItems(const QStringList &items);
};

// --- rules of the cards, as plain functions ------------------------------------

namespace owncards {

// The paste button: the digits of the clipboard text as a number, or empty
// when fewer than 9 digits (see SpeedButton5Click).
QString NormalizePastedPhone(const QString &clipboard);
// A memo as stored: double quotes removed, "%" written "проц.", trimmed.
QString CleanMemo(const QString &text);
// Whether "Действ.бизнес" is offered for a property type.
bool BusinessTypeShown(const QString &planirovka);
// Whether a number of this length is looked up among the intermediaries.
bool LooksUpIntermediary(const QString &number);
// The note of a price-history row.
QString PriceHistoryNote(const QString &price, const QString &currency, const QString &oldPrice,
                         const QString &oldCurrency);
// Whether the contacts of an edited object are read-only: constant 19 is
// "1" and this workstation holds no local database file.
bool ContactsReadOnly(const QString &const19, bool holdsLocalDatabase);
// The towns of the home region, where the currency lists offer roubles:
// the ini key [Data] HomeTowns (names separated by commas) or the built-in
// list. The rent card's rule leaves out the last town of the list.
QStringList HomeRegionTowns();
// The currency items of the cards: "руб","дол" in the home region or with
// a ".ru" service address, else "грн","дол".
QStringList CardCurrencyItems(const QString &userCity, const QString &serverUrl, bool rent);
// The captions of the object's columns, as a save's conflict names them.
const QMap<QString, QString> &FieldCaptions(bool sale);

} // namespace owncards

// What the last save stored, for the browser the card calls back.
struct OwnCardSave {
    QString tag;           // eSRC
    bool isNew = false;
    int id = 0;
    QString kontakt, ulica, rayon, tel1;
};
extern OwnCardSave LastCardSave;

class TOwnObjectCard : public QDialog {
    Q_OBJECT
public:
    ~TOwnObjectCard() override;

    // Top line.
    QDateTimeEdit *dateinp;    // hint "Дата поступления в базу"
    TPickBox *src;             // hint "Источник поступления информации"
    // Location.
    TPickBox *gorod, *rayon, *ulica;
    QLineEdit *dom, *numkv;
    TPickBox *orientir;
    // Object.
    QComboBox *planirovka;     // type code
    QSpinBox *komnat;
    QSpinBox *cena;
    QComboBox *valuta;
    QSpinBox *etazh, *etazhnost;
    QDoubleSpinBox *cena_m2;
    QComboBox *valuta_m2;
    // Contacts.
    QLineEdit *KONTAKT;
    QLineEdit *Tel1, *Tel2, *Tel3;
    QToolButton *SpeedButton5;     // paste a number
    QPushButton *lbAttention;      // "В базе уже есть объекты с этих телефонов. Смотреть!"
    QPlainTextEdit *komm;          // description
    // Transport.
    TPickBox *metro1, *metro2, *metro3;
    // Photographs.
    QLineEdit *feFoto;             // "Папка с фото"
    QToolButton *SpeedButton3;     // opens the folder
    // "Личные отметки".
    QComboBox *status;
    QDateEdit *date_status;        // empty: no date
    QDateEdit *DATE_RING;          // empty: no date
    QToolButton *SpeedButton2;     // "История общения"
    QToolButton *SpeedButton4;     // "Добавить звонок"
    QComboBox *interes;
    QPlainTextEdit *KOMMPRIVAT;    // "Личный комментарий"
    // Bottom line.
    QSpinBox *seID;                // "ID объекта", read-only; 0 for a new object
    QPushButton *sbHistoryCen;     // "История изменения цены"
    QPushButton *bbSave;           // "Сохранить"
    QPushButton *closeButton;      // "Закрыть" (BitBtn5 / bbClose)
    // Hidden.
    QLineEdit *eSRC;               // the caller's tag
    QSpinBox *IDINET;              // the advertisement the object was made from
    QLineEdit *LINK;
    QLineEdit *cena_old, *valuta_old, *date_ring_old;   // as loaded
    QLineEdit *eTmp;               // paste buffer

    QTabWidget *tabs;

    // The feature box of a code ("P07"); nullptr when the card has none.
    QCheckBox *featureBox(const QString &code) const { return m_features.value(code); }

    // The object's id after the last save (0 before).
    int SavedId() const;
    bool IsSale() const { return m_sale; }

    void FormShow();
    // Writes the object, its price history and the caller's call-back.
    // A database error is shown and the card stays open (returns false).
    bool bbSaveClick();
    // A number changed: its colour goes back at once, and NumbersCheck looks
    // it up (typed, once the typing rests; written by the program, at once).
    void Tel1Change(QLineEdit *edit);
    void SpeedButton5Click();
    void lbAttentionClick();
    void SpeedButton2Click();
    void SpeedButton4Click();
    void SpeedButton3Click();
    void sbHistoryCenClick();

    QFrame *pnlWait;               // the wait panel while the service's districts are asked for
    // The look-up of the numbers (intermediaries, and the objects that carry
    // them for a new object): once typing rests, at once for a number the
    // program writes, and before a save.
    RestCall *NumbersCheck;

protected:
    TOwnObjectCard(bool sale, QWidget *parent);
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
    // The service's districts for a card with none stored, asked once the
    // card is on screen; a card closed meanwhile does nothing more.
    void DownloadDistricts();
    // The lists that depend on the agency's city (filled again when it comes).
    void FillMetro();
    void FillTowns();
    void FillCurrencies();
    // The city and the metro list for a card opened while the start asks for
    // them.
    void AskCity();

    // Hooks of the two cards.
    virtual void LoadExtra(const QVariantMap &row) = 0;
    virtual void SaveExtra(QVariantMap &v) = 0;
    // The card's own pick lists of stored values, read with the others
    // (m_stored) before ShowExtra fills them.
    virtual QStringList ExtraListColumns() const { return {}; }
    virtual void ShowExtra() {}

    QCheckBox *box(const QString &code, QWidget *parent);
    QString ComposeP00() const;
    // The object seID names, into the card and m_loaded. Throws DbError.
    void LoadObject();
    void ApplyReadOnly();
    // The object's columns as the card's controls give them.
    QVariantMap CardValues();
    QString Table() const { return QLatin1String(m_sale ? "PRODAZHA" : "ARENDA"); }
    QString CallTag() const { return QLatin1String(m_sale ? "fProdazhaAdd" : "fArendaAdd"); }

    // Layout parts the two cards fill.
    QGroupBox *gbObject, *gbPersonal;
    QGridLayout *objectGrid, *personalGrid, *topGrid;
    QWidget *tabTransport;
    QGridLayout *transportGrid;
    QVariantMap m_loaded;          // the row as loaded (columns the card leaves alone)
    QMap<QString, QStringList> m_stored;   // stored values of the pick lists, by column
    QStringList m_otherTowns;              // towns of the other kind of objects

private:
    // The buttons that need the first number, the photo folder or a saved object.
    void UpdateButtons();
    // The look-ups for the numbers changed since the last one made (one that
    // failed leaves them to the next); what shows them.
    RestCall::Show ReadNumbers();
    QList<QLineEdit *> m_telChanged;
    bool m_sale;
    bool m_shown = false;
    QMap<QString, QCheckBox *> m_features;
    QString m_connection;
    rowmerge::HeldRow m_held;      // the object as read, and the card as shown
    cardrow::SaveInDoubt m_doubt;  // a save said to have failed, until a commit is known
};

class TfProdazhaAdd : public TOwnObjectCard {
    Q_OBJECT
public:
    explicit TfProdazhaAdd(QWidget *parent = nullptr);
    ~TfProdazhaAdd() override;

    QCheckBox *P08, *P07;          // "Эксклюзив", "Партнерство"
    QCheckBox *P13;                // "Действ.бизнес"
    QCheckBox *p10;                // "Готов сотрудничать"
    QComboBox *TEL;                // room layout
    QDoubleSpinBox *S1, *S2, *S3;
    TPickBox *MATERIAL_DOMA;
    QComboBox *d08, *d07, *SANUZEL, *BALKON, *D04;
    QSpinBox *UCHASTOK;
    QComboBox *d05, *d01, *d02, *d03;
    TPickBox *ZHK;
    QComboBox *cadastr;
    QComboBox *D06;
    QCheckBox *arc;                // "Архив"
    QPushButton *BitBtn5;          // "Закрыть"

    void BitBtn5Click() { reject(); }
    void p10Click();
    void planirovkaChange();

protected:
    void LoadExtra(const QVariantMap &row) override;
    void SaveExtra(QVariantMap &v) override;
    QStringList ExtraListColumns() const override;
    void ShowExtra() override;
};

class TfArendaAdd : public TOwnObjectCard {
    Q_OBJECT
public:
    explicit TfArendaAdd(QWidget *parent = nullptr);
    ~TfArendaAdd() override;

    QDoubleSpinBox *s, *s_kuhnya;
    QComboBox *sost;               // condition
    TPickBox *dlyakogo;
    QDateEdit *DATE_SVOB;          // "Дата свободно"; empty: no date
    QComboBox *transport;
    QCheckBox *TEL, *TV, *MEBEL, *HOLOD;   // refrigerator, water heater, furniture, television
    QCheckBox *P20, *P21;          // "Долгосрочная аренда", "Посуточно"
    QPushButton *bbClose;          // "Закрыть"

    void bbCloseClick() { reject(); }

protected:
    void LoadExtra(const QVariantMap &row) override;
    void SaveExtra(QVariantMap &v) override;
};

// The price history of one object, newest first.
class TfHistoryCen : public QDialog {
    Q_OBJECT
public:
    explicit TfHistoryCen(QWidget *parent = nullptr);
    ~TfHistoryCen() override;

    QLineEdit *eTBL;               // hidden: "PRODAZHA" or "ARENDA"
    QSpinBox *idobj;               // hidden: the object's id
    SqlRowsModel *qHistory;
    DataGrid *dxDBGrid1;
    QPushButton *bbClose;          // "Закрыть"

    void FormShow();
    // "Удалить": the current row, after the question.
    void N1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfProdazhaAdd *fProdazhaAdd;
extern TfArendaAdd *fArendaAdd;
extern TfHistoryCen *fHistoryCen;
