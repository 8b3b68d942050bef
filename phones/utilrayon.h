#pragma once
// The agent's own district list (rn_my.txt beside the program), composed
// from the service's list and the agent's own names.
#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace districts {
// The agent's list file: ProgramPath + "rn_my.txt".
QString MyListFile();
// The service's list; empty when the service cannot be reached (error: why).
// window: the window it is asked for, whose closing breaks the request off.
QStringList ServiceList(QWidget *window = nullptr, QString *error = nullptr);
// The lines of the agent's list (Windows-1251, or UTF-8), blank ones left out.
QStringList ReadMyList();
// Writes the list as Windows-1251 lines, or deletes the file when the list is
// empty. False, with the system's reason in Russian in *error, when the file
// could not be written (the list of before stays) or deleted.
bool SaveMyList(const QStringList &list, QString *error = nullptr);
// The names of `from` that `list` does not hold exactly (letter case counts),
// in their order, each once.
QStringList Missing(const QStringList &list, const QStringList &from);
} // namespace districts

class TfUtilRayon : public QWidget {
    Q_OBJECT
public:
    explicit TfUtilRayon(QWidget *parent = nullptr);
    ~TfUtilRayon() override;

    QListWidget *lbRayon;
    QLabel *Label1;
    QToolButton *SpeedButton1;   // ">>"
    QToolButton *SpeedButton2;   // ">"
    QListWidget *lbRayonMy;
    QLabel *Label2;
    QLineEdit *eRayonAdd;
    QToolButton *SpeedButton5, *SpeedButton6, *SpeedButton7, *SpeedButton8, *SpeedButton3, *SpeedButton4;
    QPushButton *btnSave;
    QPushButton *bbCancel;
    QFrame *pnlWait;             // the wait panel while the service's list is asked for

    // Fills both lists (the window's opening runs it once the window is on
    // screen): the agent's at once, the service's when it has answered; a
    // window closed while the service is asked does nothing more. Until the
    // answer nothing can be taken, changed or saved; without it the agent's
    // list works and Label1 says why the service's is empty.
    void FormShow();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton5Click();
    void SpeedButton6Click() { MoveRayonItem(-1); }
    void SpeedButton7Click() { MoveRayonItem(+1); }
    void SpeedButton8Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void btnSaveClick();
    void bbCancelClick();
    void MoveRayonItem(int delta);
    QStringList MyItems() const;

protected:
    void showEvent(QShowEvent *e) override;

    // The buttons that act on a list or its chosen name are enabled while
    // there is one.
    void UpdateButtons();

private:
    void BeginWait();
    void counts();
    bool m_shown = false;
};

extern TfUtilRayon *fUtilRayon;
