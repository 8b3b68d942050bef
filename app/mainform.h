#pragma once
// The main window: an MDI frame whose menus and tool buttons open every other
// window; its start-up (FormShow) and the hidden lists other windows share.
#include <QMainWindow>
#include <QStringList>

class QAction;
class QFrame;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolButton;
class StatusPanels;

// A hidden list of lines that windows read and append to.
struct HiddenMemo {
    QStringList Lines;
    QString Text() const { return Lines.join(QStringLiteral("\r\n")); }
    void SetText(const QString &text);
    void Clear() { Lines.clear(); }
    bool Empty() const { return Lines.isEmpty(); }
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    QMdiArea *mdiArea;
    StatusPanels *StatusBar;
    QLabel *user_info_str;
    QLabel *logo;
    QLabel *lbl1;
    QFrame *Panel18;
    QFrame *Panel2;
    QToolButton *sbQ = nullptr;

    HiddenMemo mAliasBDE;
    HiddenMemo mOblakoID;
    HiddenMemo mMetro;
    HiddenMemo mTelPosrAdd;
    HiddenMemo mEmpty;

    // Menu items by their names (N36, N51, menuViber1 ...).
    QAction *action(const QString &name) const;
    QAction *N1 = nullptr;
    QAction *N24 = nullptr;
    QAction *N36 = nullptr;
    QAction *N51 = nullptr;
    QAction *menuViber1 = nullptr;

    // Start-up; runs once, when the window is first shown.
    void FormShow();
    bool StartupDone() const { return m_started; }
    // Set when the start-up or the login asked the program to end.
    bool TerminateRequested = false;
    // The database could not be opened at start-up.
    bool DatabaseFailed = false;

    // Puts a window into the frame as an MDI child (top level without a frame).
    QMdiSubWindow *AddChild(QWidget *w);

    // Menu handlers.
    void N36Click();
    void N51Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void CreateMenus();
    void CreatePanels();
    void RequestTerminate();
    void ApplyBranding(const QString &file);
    bool m_started = false;
    QList<QAction *> m_actions;
};
