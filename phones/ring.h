#pragma once
// The communication history of a few numbers (TfRing) and the editor of one
// call or task record (TfRingAdd), as other windows open them:
//
//   auto *r = new TfRing;  fRing = r;
//   r->t1->setText(tel1); ... r->idmsg->setText(QString::number(id));
//   r->setWindowTitle(r->windowTitle() + " :: " + tel1);
//   seams::execDialog(r); delete r;
//
//   auto *e = new TfRingAdd;  fRingAdd = e;
//   e->t1->setText(tel1); ... e->idmsg->setText(id); e->src->setText("fInfoAnaliz");
//   seams::execDialog(e); delete e;
//
// To edit a row the caller fills every field from it (FillFromRow does that
// for the lists of this folder), id included.
//
// On saving, the editor stores one record through RING_IU and re-reads the
// windows it knows by the tag in src: "fRing" (the history), "fRingZO" (the
// journal), "fRemember" (the task list) and "fInfoAnaliz" (the private-ads
// browser's history pane, through its call-back "RingChanged"); an open task
// list is re-read whatever the tag.
#include "app/cardrow.h"
#include "phones/callrecords.h"
#include "platform/stepcontrols.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>

class DataGrid;
class SqlRowsModel;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// A date edit that may hold no date (shown blank). The agent's changes are
// told from the program's (platform/stepcontrols.h), the day put in for a
// key, a click or the focus in an empty edit among them.
class NullableDateEdit : public StepDateEdit {
    Q_OBJECT
public:
    explicit NullableDateEdit(QWidget *parent = nullptr);
    // Invalid when empty.
    QDate value() const;
    void setValue(const QDate &d);   // an invalid date empties it
    void clear() override;
    bool isEmpty() const { return !value().isValid(); }
    // A step (arrow key, Page Up/Down, the wheel) in an empty edit starts
    // from today, as its calendar does, never from the day after "no date".
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
};

// The colour box of the editor: the standard colours with their names, and
// "Другой цвет..." for any colour.
class ColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColorBox(QWidget *parent = nullptr);
    QColor selected() const;
    // Selects the colour, adding it as a custom entry when it is not listed.
    void setSelected(const QColor &c);

signals:
    void colorChanged(const QColor &c);

private:
    int m_last = 0;
};

class TfRingAdd : public QDialog {
    Q_OBJECT
public:
    explicit TfRingAdd(QWidget *parent = nullptr);
    ~TfRingAdd() override;

    QDateEdit *dateinp;             // "Дата"
    QLineEdit *t1, *t2, *t3, *t4;   // "Телефоны"
    QPushButton *sb1, *sb2, *sb3, *sb4;   // "Позвонить"
    QLineEdit *fio;                 // "Имя собеседника"
    QPlainTextEdit *komm;           // "Содержание разговора", its background the colour
    ColorBox *ColorBoxRING;         // "Цвет фона события"
    QCheckBox *rering;              // "Установить напоминание"
    QGroupBox *gbRering;            // "Когда напомнить с..по", shown while rering is ticked
    NullableDateEdit *d1, *d2;
    QSpinBox *id;                   // hidden: the row's id, 0 for a new one
    QLineEdit *idmsg;               // hidden: the linked advertisement, object or client
    QLineEdit *src;                 // hidden: the caller's tag
    QPushButton *btnSave;           // "Сохранить"
    QPushButton *bbCancel;          // "Закрыть"

    // The id RING_IU gave the record last saved; 0 before.
    int SavedId = 0;

    // Fills the edit fields from a row of RING (withColor: the row's COLOR
    // too, when it is not 0).
    void FillFromRow(const SqlRowsModel &rows, int row, bool withColor);

    void FormShow();
    void NumberChanged(int index);   // t1Change .. t4Change
    void Dial(int index);            // sb1Click .. sb4Click
    void reringClick();
    void ColorBoxRINGChange();
    void btnSaveClick();
    void bbSaveClick() { btnSaveClick(); }
    // The record as the dialog's fields give it.
    CallRecord Record() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    QList<QLineEdit *> tels() const { return {t1, t2, t3, t4}; }
    QList<QPushButton *> dials() const { return {sb1, sb2, sb3, sb4}; }
    bool m_shown = false;
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
    // The softphone as the dialog found it when shown (empty: none); the
    // number's keys read nothing.
    QString m_softphone;
};

class TfRing : public QDialog {
    Q_OBJECT
public:
    explicit TfRing(QWidget *parent = nullptr);
    ~TfRing() override;

    QLineEdit *t1, *t2, *t3, *t4;   // hidden: the numbers
    QLineEdit *idmsg;               // hidden: the object's or advertisement's id
    SqlRowsModel *qRing;
    DataGrid *dxDBGridRing;
    QPlainTextEdit *mKomm;          // the current record's text
    QPushButton *BitBtn1;           // "Добавить"
    QPushButton *bbEdit;            // "Ред-ть"
    QPushButton *RxSpeedButton3;    // "Удалить"
    QPushButton *BitBtn5;           // "Закрыть"

    void FormShow();
    // Re-reads the records of the numbers.
    void Reload();
    void BitBtn1Click();
    void bbEditClick();
    void RxSpeedButton3Click();
    int CurrentId() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfRing *fRing;
extern TfRingAdd *fRingAdd;

// The grid columns that every list of RING shares, and their styler parts.
class DataGrid;
struct GridColumn;
// The calculated field "ISTRANSFER" (1 for a row received by synchronisation).
void AddTransferField(SqlRowsModel *rows);
// The "Синхр." column over ISTRANSFER.
GridColumn TransferColumn(const QString &name, int band = 0);
// The mark drawn for ISTRANSFER (1: received, 0: own).
void StyleTransferCell(const SqlRowsModel &rows, int row, struct CellStyle &s);
// The background of a content cell: the row's COLOR when not null.
QColor RowColor(const SqlRowsModel &rows, int row);
// Opens the editor for the current row of a list (edit contract) and tag.
void EditCallRecord(QWidget *parent, const SqlRowsModel &rows, int row, const QString &tag, bool withColor);
// Opens the editor for a new row.
void AddCallRecord(QWidget *parent, const QStringList &numbers, const QString &idmsg, const QString &tag);
// The history of a row's numbers (idmsg "0") and the phone check of them.
void ShowRowHistory(QWidget *parent, const SqlRowsModel &rows, int row);
void CheckRowPhones(QWidget *parent, const SqlRowsModel &rows, int row);
// "Вы точно хотите удалить запись?" (title "Вопрос"); on Yes deletes the row.
// True when a row was deleted.
bool AskDeleteCallRecord(int id);
