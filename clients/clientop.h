#pragma once
// The client register "Клиенты": every client in a banded grid with the
// counts of requirements and basket entries, the first requirement in short,
// the numbers and remark of the current client, its requirements and its
// calls. Opened from the main menu, front-or-create
// (MainForm->FrontOrCreate(fClientOP)); one instance at a time.
//
// The client card re-reads it after a save (RefreshAndLocate).
#include "clients/clientsql.h"

#include <QWidget>

class DataGrid;
class SqlRowsModel;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
namespace cloud {
class CloudPanel;
}

class TfClientOP : public QWidget {
    Q_OBJECT
public:
    explicit TfClientOP(QWidget *parent = nullptr);
    ~TfClientOP() override;

    SqlRowsModel *q1;              // the clients
    DataGrid *dxDBGridClient;
    QLineEdit *dbTEL[6];           // the current client's numbers
    QLabel *dbKOMM1;               // and remark
    SqlRowsModel *qClientORDER;    // its requirements
    DataGrid *dxDBGridOrder;
    SqlRowsModel *qRing;           // its calls and tasks
    DataGrid *dxDBGridRing;
    cloud::CloudPanel *pnlOblako;  // hidden: notice of the cloud actions

    QPushButton *BitBtn4;          // "Добавить"
    QPushButton *BitBtn6;          // "Ред-ть"
    QPushButton *bbDel;            // "Удалить"
    QPushButton *bbPodbor;         // "Побор объектов под клиента"
    QPushButton *bbFind;           // "Поиск"
    QLineEdit *ceSearch;           // "Быстрый поиск (ID, тел.)"
    QToolButton *SpeedButton2;     // "Предыдущий запрос"
    QPushButton *BitBtn5;          // "Закрыть"

    QMenu *client;                 // the grid's menu
    QAction *N3, *N1, *N2, *N4, *N6, *N5, *nDelOblako;

    void FormShow();
    void FormClose();
    // Opens the list with a statement; a database error is shown.
    void OpenList(const clients::Statement &st);
    // Re-reads the list and stands on a client (the first row when absent).
    void RefreshAndLocate(qint64 id);
    // Re-reads the list keeping the current row, with the current client's
    // requirements and calls: the counts and the short requirement follow
    // what another window wrote.
    void ReopenKeepPosition();
    qint64 CurrentId() const;
    // Every command on the current client asks this first: true when a
    // client is current, else the agent is told to choose one ("Выберите
    // клиента в списке") and false. An empty list has no current client.
    bool ClientChosen() const;
    QVariant Current(const QString &field) const;
    QStringList CurrentPhones(int count = 4) const;

    void BitBtn4Click();
    void BitBtn6Click();
    void bbDelClick();
    void bbPodborClick();
    void bbFindClick();
    void ceSearchButtonClick();
    void SpeedButton2Click();
    void N2Click();
    void N4Click();
    // "Добавить/Обновить в облаке" (F5) and "Удалить из Облака".
    void N5Click();
    void nDelOblakoClick();
    // "Запланировать показ/встречу" for the current client.
    void N6Click();
    // Moving to a row: the numbers, requirements and calls of the client,
    // read at once. The grid's moves call its two halves: ShowClient at
    // every move (the row's fields; requirements and calls emptied),
    // ReadClient once the row rests.
    void ClientChanged();
    void ShowClient();
    void ReadClient();

    QString GridIniFile() const;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void BuildGrids();
    bool m_shown = false;
    bool m_closed = false;
};

extern TfClientOP *fClientOP;

namespace clients {
// A client's requirements or basket entries were written: the register,
// when it is open, shows the new counts and requirements at once.
void RegisterChanged();
} // namespace clients

// The list statement saved by the quick search for "Предыдущий запрос"; kept
// while the program runs. Empty sql when nothing is saved.
extern clients::Statement ClientPreviousQuery;
