#pragma once
// The object card of the companion store: one engine that builds a card
// from its descriptor (carddescr.h) and runs what every card does: fill the
// pick lists and the manager lookup when shown, load an object by id, search
// duplicates by telephone and colour a black-listed number, refill the
// streets of a district, save through the card's procedure and mark the
// source advertisement, open a duplicate in a second card, open the photo
// folder. A card class adds only what its card does beyond that.
#include "app/cardrow.h"
#include "companion/carddescr.h"
#include "platform/restcall.h"
#include "platform/rowmerge.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QHash>
#include <QVariantMap>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSqlDatabase;
class QDoubleSpinBox;
class QTabWidget;
class DataGrid;
class CheckNote;
class SqlRowsModel;
namespace store { class KeptSelect; }
namespace steps { class Reads; }

// A date edit that can be empty (the value 0, 30.12.1899, shows as blank).
class TDateEdit : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit TDateEdit(QWidget *parent = nullptr);
    bool isEmpty() const;
    void clearDate();
    // A null or invalid value empties the edit.
    void setValue(const QVariant &v);
    static QDateTime dayZero();
};

class TStoreCard : public QDialog {
    Q_OBJECT
public:
    const storecard::Descriptor &D;

    QSpinBox *seID;
    QLineEdit *esrc;              // hidden: the caller's tag
    QPlainTextEdit *kommtext;
    QComboBox *lbManager = nullptr;
    QGroupBox *gbDubl;            // "Дубликаты"
    DataGrid *dxDBGrid1;
    SqlRowsModel *qdubl;
    CheckNote *lbDublFailed;      // the duplicates could not be looked up (the store does not answer)
    // The duplicates and black-list look-up of the numbers: once typing
    // rests, at once for a number the program writes, and before a save.
    RestCall *NumbersCheck;
    // The streets of the district (and of the settlement, on the cards
    // that have one): read at once for what the program puts in, once the
    // agent's steps rest for what the agent steps or types; the street list
    // and the card's buttons and menus find them read first.
    steps::Reads *StepReads;
    QAction *N1;                  // "Подробно"
    QAction *N2;                  // "Удалить" (cards that delete a duplicate)
    QAction *N3 = nullptr;        // the descriptor's extra item, disabled
    QTabWidget *pcKomm = nullptr; // the pages "Для WWW" / "Для себя"
    QPushButton *bbSave;          // "Сохранить"
    QPushButton *BitBtn2;         // "Закрыть"
    QString LoadedLogin;          // USERLOGIN of the loaded object

    // A component by name; nullptr when the card has none.
    QWidget *field(const QString &name) const { return m_fields.value(name); }
    template <class T> T *get(const char *name) const { return qobject_cast<T *>(field(QString::fromLatin1(name))); }
    // Text of a text-like component (edit, pick, memo, folder, file).
    QString text(const QString &name) const;
    // Writes a component as a caller does (its change handler runs).
    void setValue(const QString &name, const QVariant &value);
    bool isRed(const QString &name) const;

    // The procedure's parameter values in order, as the save passes them.
    QVariantList ParameterValues() const;
    // The same by parameter name (upper case).
    QVariantMap ParameterMap() const;

    void FormShow();
    void seIDChange();
    // A number (or the e-mail, on cards that search by it) changed: its
    // colour goes back at once, and NumbersCheck looks it up (typed, once
    // the typing rests; written by the program, at once).
    void Tel1Change(QWidget *changed);
    void ADMRAYONChange();
    void bbSaveClick();
    void N1Click();
    void N2Click();
    // "Подробно" and "Удалить" enabled while a duplicate is current.
    void UpdateDuplicateItems();
    void SpeedButton3Click();   // the photo folder
    // Loads the object seID names. Throws DbError.
    void LoadObject();
    // Opens the file named in podrobno with its program, when it is there and
    // is not a program itself.
    void OpenDescriptionFile();
    // Shows or hides what the card's check boxes govern.
    void ApplyToggles();

    void done(int r) override;

    ~TStoreCard() override;
    // The statement of the duplicates search over the six numbers (its
    // values: the card's id, then DuplicateValues); for the office,
    // warehouse and premises list, the statement of one of the three tables.
    QString DuplicateStatement(const QString &crossTable = QString()) const;
    // The same over the slots of store::DuplicateSlots only.
    QString DuplicateStatement(const QString &crossTable, unsigned used) const;

protected:
    TStoreCard(const storecard::Descriptor &d, QWidget *parent);
    void showEvent(QShowEvent *e) override;
    // A new card of the same class (the duplicate's details).
    virtual TStoreCard *NewSameCard() = 0;
    // Hooks around the common steps.
    virtual void AfterLoad(const QVariantMap &row) { Q_UNUSED(row); }
    virtual void AfterShow() {}
    // Before the card closes (saved or not).
    virtual void FormClose() {}
    void paintRed(QWidget *w, bool red);

private:
    void build();
    QWidget *makeWidget(const storecard::Comp &c);
    QVariant valueOf(const storecard::FlatParam &p) const;
    void loadValue(const storecard::FlatParam &p, const QVariant &v);
    bool featureTicked(QCheckBox *b, const QVariant &v) const;

    // The fields the look-up watches, as they stand.
    QStringList WatchedTexts() const;
    // The duplicates and black-list counts for the fields changed since the
    // last look-up made (one that failed leaves them to the next); what
    // shows them.
    RestCall::Show ReadDuplicates();
    QList<QVariantList> searchCross(const QSqlDatabase &db, const QVariantList &values, unsigned used);

    QList<QLineEdit *> m_telChanged;   // changed since the last look-up made, in order

    QHash<QString, QWidget *> m_fields;

    // The parameters' captions, as a save's conflict names them.
    QMap<QString, QString> Captions() const;

    QList<storecard::FlatParam> m_params;
    rowmerge::HeldRow m_held;     // the object as read, and the card as shown
    cardrow::SaveInDoubt m_doubt; // a save said to have failed, until a commit is known
    bool m_shown = false;
    bool m_loading = false;
};
