#pragma once
// Showings and meetings: the list "Показы, встречи" (TfPokaziOP, an MDI
// child opened front-or-create from the main menu) and the editor of one
// event (TfPokaziADD, modal). Callers fill the editor's ShowingRequest:
//
//   auto *e = new TfPokaziADD(parent);  fPokaziADD = e;
//   e->src->setText("fClientOP");       // the caller's tag; "fPokaziOP" refreshes the list
//   e->IDCLIENT->setValue(clientId);    // loads the client's name and numbers
//   e->IDOBJ->setValue(objectId);       // loads the object's address, contact and numbers
//   e->seID->setValue(eventId);         // an event to edit; 0 for a new one
//   seams::execDialog(e); delete e;
//
// (clients::PlanShowing does exactly that.)
#include "app/cardrow.h"
#include "clients/showings.h"

#include <QDialog>
#include <QWidget>

class ColorBox;
class DataGrid;
namespace steps {
class Reads;
}
class NullableDateEdit;
class SqlRowsModel;
class QAction;
class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;

class TfPokaziOP : public QWidget {
    Q_OBJECT
public:
    explicit TfPokaziOP(QWidget *parent = nullptr);
    ~TfPokaziOP() override;

    SqlRowsModel *q1;              // the events of the view, with HHMM
    DataGrid *dxDBGrid1;
    QPlainTextEdit *DBMemo1;       // the current event's note
    QLabel *lblClock;              // the current time
    QTimer *Timer1;
    QPushButton *BitBtn1;          // "Добавить"
    QPushButton *bbEdit;           // "Ред-ть"
    QPushButton *bbShow;           // "Показать", the view menu
    QPushButton *BitBtn5;          // "Закрыть"
    QMenu *pmView;
    QAction *N1, *N3, *N2;         // "Все", "Текущий день", "До текущего дня и 7 дней после"
    QMenu *PopupMenu1;             // the grid's menu
    QAction *N6, *N4, *N5;         // "Копировать", "Удалить", "Показать  объект на карте"

    showings::View CurrentView = showings::View::All;

    void FormShow();
    void FormClose();
    void N1Click();
    void N3Click();
    void N2Click();
    void ShowView(showings::View view);
    void BitBtn1Click();
    void bbEditClick();
    void N4Click();
    void N5Click();
    void N6Click();

    // Re-reads the view and stands on an event (the first row when absent).
    void RefreshAndLocate(qint64 id);
    // Re-reads the view keeping the current row.
    void ReopenKeepPosition();
    qint64 CurrentId() const;
    QVariant Current(const QString &field) const;
    // Moving to a row: its note.
    void RowChanged();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void OpenEditor(const std::function<void(class TfPokaziADD *)> &fill);
    bool m_shown = false;
};

class TfPokaziADD : public QDialog {
    Q_OBJECT
public:
    explicit TfPokaziADD(QWidget *parent = nullptr);
    ~TfPokaziADD() override;

    // --- ShowingRequest ---
    QLineEdit *src;                // hidden: the caller's tag
    QSpinBox *seID;                // hidden: the event to edit, 0 for a new one
    QSpinBox *IDOBJ;               // setting it loads the object
    QSpinBox *IDCLIENT;            // setting it loads the client
    // What the date, IDOBJ and IDCLIENT read (the day's events, the object,
    // the client): at once when the program sets them, once the agent's
    // steps rest when the agent steps them; a button pressed and the save
    // find it read first.
    steps::Reads *StepReads;
    // --- the event ---
    NullableDateEdit *dmy;         // "Дата"
    QSpinBox *HH, *MM;             // hour 0-23, minute 0-59 by 5
    QComboBox *vid;                // "Вид", painted with the chosen colour
    ColorBox *ColorBoxPOKAZ;
    QLineEdit *ADDRESS_OBJ, *FIO_OBJ, *TEL1_OBJ, *TEL2_OBJ, *TEL3_OBJ;
    QLineEdit *FIO_CLIENT, *TEL1_CLIENT, *TEL2_CLIENT, *TEL3_CLIENT;
    QComboBox *ISTOCHNIK;          // "Источник"
    QComboBox *otv;                // "Ответственный"
    QPlainTextEdit *KOMM;          // at most 249 characters
    QGroupBox *gbStatus;
    QRadioButton *st1, *st2, *st3;   // "Запланировано", "Состоялось", "Не состоялось"
    QGroupBox *gbOcenka;           // "Оценка успешности"
    QRadioButton *o1, *o2, *o3, *o4, *o5;
    QFrame *pnlOcenka;             // painted with the mark's colour
    QToolButton *SpeedButton1;     // the object's card
    QToolButton *SpeedButton2;     // the client's card
    QToolButton *SpeedButton3;     // "Проверка телефонов по объекту"
    QToolButton *SpeedButton4;     // "Проверка телефонов клиента"
    QGroupBox *gbDay;              // "События на дату ..."
    SqlRowsModel *q1;              // the day's other events
    DataGrid *dxDBGrid1;
    QPushButton *bbSave;           // "Сохранить"
    QPushButton *BitBtn5;          // "Закрыть"

    // The id the last save wrote.
    qint64 SavedId = 0;

    void FormShow();
    void bbSaveClick();
    // Read the day's events, the object, the client for what the controls hold.
    void dmyChange();
    void IDOBJChange();
    void IDCLIENTChange();
    void ColorBoxPOKAZChange();
    void o1Click() { MarkClick(1); }
    void o2Click() { MarkClick(2); }
    void o3Click() { MarkClick(3); }
    void o4Click() { MarkClick(4); }
    void o5Click() { MarkClick(5); }
    void MarkClick(int mark);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();

    // The chosen status and mark, 0 when none.
    int Status() const;
    int Mark() const;
    void SetStatus(int status);
    void SetMark(int mark);
    // Whether the date field is painted as missing.
    bool DateMarked() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    // What a changed control read before goes at once: another value's data
    // never shows beside it.
    void DayUnread();
    void ObjectUnread();
    void ClientUnread();
    // The event as the editor's controls give it.
    showings::Showing CardShowing() const;
    QButtonGroup *m_status;
    QButtonGroup *m_marks;
    bool m_shown = false;
    rowmerge::HeldRow m_held;      // the event as read, and the editor as shown
    cardrow::SaveInDoubt m_doubt;  // a save said to have failed, until a commit is known
};

extern TfPokaziOP *fPokaziOP;
extern TfPokaziADD *fPokaziADD;

namespace clients {
// Opens the editor for a new event with the caller's tag and the client and
// object it is about (0: none).
void PlanShowing(QWidget *parent, const QString &srcForm, qint64 clientId, qint64 objectId);
} // namespace clients
