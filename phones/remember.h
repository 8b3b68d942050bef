#pragma once
// The task list: the call records marked as tasks (RERING 1) with their
// status, in three views ("Действующие все" at first). An MDI window; the
// main menu and the start-up bring an open one to the front.
#include "phones/callrecords.h"

#include <QWidget>
#include <functional>

class DataGrid;
class SqlRowsModel;
class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QToolButton;

// Cards that "Открыть карточку объекта" opens, by the table the task's linked
// id was found in ("PRODAZHA", "ARENDA", "INET", "INET_BK"). The unit of a
// card registers it once the card loads an object by id; until then the item
// stays disabled for such tasks. The opener shows the card modally with the
// caller's tag ("fRemember").
using ObjectCardOpener = std::function<void(qint64 id, const QString &src)>;
void SetObjectCardOpener(const QString &table, ObjectCardOpener opener);
bool HasObjectCardOpener(const QString &table);

class TfRemember : public QWidget {
    Q_OBJECT
public:
    explicit TfRemember(QWidget *parent = nullptr);
    ~TfRemember() override;

    SqlRowsModel *qRing;
    DataGrid *dxDBGrid1;
    QComboBox *cbStatusFilter;     // the status column's filter
    QPushButton *SpeedButton1;     // "Проверить телефон"
    QPushButton *SpeedButton2;     // "История общения"
    QPushButton *SpeedButton3;     // "Открыть карточку"
    QPushButton *sbAdd;            // "Добавить задание"
    QToolButton *sbSearch;         // "Показать", with the views
    QPushButton *BitBtn5;          // "Закрыть"
    QMenu *pmViews;
    QMenu *PopupMenu1;
    QAction *N1, *N2, *N3, *N4;    // phone check, history, task card, object card
    QMenu *N5;                     // "Статус задания"
    QList<QAction *> StatusItems;  // "Новое" .. "Отменено"

    void FormShow();
    void ShowView(TaskView view);
    TaskView View() const { return m_view; }
    // Reload keeping the position (the editor and the start-up call it).
    void Reload() { Refresh(0); }
    // Re-reads the rows: onto the row of locateId when above 0, else keeping
    // the position.
    void Refresh(int locateId);
    int CurrentId() const;
    void N6Click(const QString &status);   // the status items
    void N4Click();                        // the object's card
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void sbAddClick();
    // The table of the current task's object whose card can be opened;
    // empty when none.
    QString CurrentObjectTable() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void applyStatusFilter();
    // Moving to a row: the commands on the task at once, the card's item
    // (which looks the task's object up) once the row rests.
    void rowChanged();
    void ReadRowItems();
    bool m_shown = false;
    TaskView m_view = TaskView::ActiveAll;
};

extern TfRemember *fRemember;

// Tasks due today (D1 <= today <= D2, any status), as the start-up counts them.
int CountDueTasks();
