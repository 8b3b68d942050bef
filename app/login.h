#pragma once
// The login window, shown at start when constant 23 (the start password) is set.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TfLoginForm(QWidget *parent = nullptr);
    ~TfLoginForm() override;

    QLabel *Image1;
    QLabel *Label1, *Label2, *Label3;
    QLineEdit *eUSERLOGIN;
    QLineEdit *meConst23;
    QPushButton *BitBtn1;   // "Вход"
    QPushButton *BitBtn2;   // "Выход"

    // True after "Выход": the program ends.
    bool ExitRequested = false;

    void BitBtn1Click();
    void BitBtn2Click();
    void eUSERLOGINChange();

    bool nameIsRed() const { return m_nameRed; }
    bool windowIsRed() const { return m_windowRed; }

    // The window stays until the password matches or the user leaves with "Выход".
    void done(int r) override;

private:
    void paintColours();
    bool m_nameRed = false;
    bool m_windowRed = false;
};

extern TfLoginForm *fLoginForm;
