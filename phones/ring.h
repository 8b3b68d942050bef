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
// On saving, the editor stores one record through RING_IU and re-reads the
// windows it knows by the tag in src: "fRing" (the history), "fRemember"
// (the task list) and "fInfoAnaliz" (the private-ads browser's history
// pane, through its call-back "RingChanged").
#include <QDialog>

class DataGrid;
class SqlRowsModel;
class QCheckBox;
class QDateEdit;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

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
    QPushButton *bbAdd;             // "Добавить"
    QPushButton *bbClose;           // "Закрыть"

    void FormShow();
    // Re-reads the records of the numbers.
    void Reload();
    void bbAddClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

class TfRingAdd : public QDialog {
    Q_OBJECT
public:
    explicit TfRingAdd(QWidget *parent = nullptr);
    ~TfRingAdd() override;

    QLineEdit *t1, *t2, *t3, *t4;
    QLineEdit *idmsg;               // hidden
    QLineEdit *src;                 // hidden: the caller's tag
    QLineEdit *fio;                 // "Контакт"
    QPlainTextEdit *komm;           // "Содержание разговора"
    QDateTimeEdit *dateinp;         // when the call took place
    QCheckBox *rering;              // "Задание": a task with its period
    QDateEdit *d1, *d2;
    QPushButton *bbSave;            // "Сохранить"
    QPushButton *bbCancel;          // "Отмена"
    QPushButton *sbCall1, *sbCall2, *sbCall3, *sbCall4;   // dialling through the softphone

    // The id RING_IU gave the record last saved; 0 before.
    int SavedId = 0;

    void FormShow();
    void bbSaveClick();
    // The softphone named by constant 22 ("...PhonerLite.exe"); empty when
    // that file does not exist.
    static QString SoftphonePath();
    void CallNumber(const QString &number);

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfRing *fRing;
extern TfRingAdd *fRingAdd;
