/*
 * Asks for a user name and the start password and lets the dialog end only by a match or by the
 * exit button. A press of the entry button checks the name, then reads the stored password and
 * compares; success puts the name into the global UserLogin and accepts. Failures set one of two
 * flags, which paintColours turns into red marks. Each attempt to reject passes through done,
 * which refuses it unless ExitRequested is set.
 */
#include "app/login.h"

#include "app/constants.h"
#include "app/dm000.h"
#include "app/globals.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

TfLoginForm *fLoginForm = nullptr;

TfLoginForm::TfLoginForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fLoginForm"));
    setWindowTitle(QStringLiteral("Авторизация"));
    // With the customised hints only the title is asked for, so the window gets no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(325, 210);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    {
        QPixmap pm(146, 148);
        pm.fill(QColor(0x80, 0x00, 0x00));
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 6));
        p.setBrush(Qt::NoBrush);
        // Angles are given in sixteenths of a degree: 180 * 16 is the upper half circle.
        p.drawArc(QRectF(43, 22, 60, 60), 0, 180 * 16);
        p.drawLine(43, 52, 43, 70);
        p.drawLine(103, 52, 103, 70);
        p.setBrush(QColor(0xF0, 0xC0, 0x40));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(30, 68, 86, 60), 8, 8);
        p.setBrush(QColor(0x80, 0x00, 0x00));
        p.drawEllipse(QRectF(66, 86, 14, 14));
        p.drawRect(QRectF(70, 96, 6, 18));
        Image1->setPixmap(pm);
    }
    Image1->setFixedSize(146, 148);

    Label3 = new QLabel(QStringLiteral("<b>Ваше имя</b>"), this);
    eUSERLOGIN = new QLineEdit(this);
    eUSERLOGIN->setObjectName(QStringLiteral("eUSERLOGIN"));
    // Only the upper bound is kept here; BitBtn1Click checks the lower one on the trimmed name.
    eUSERLOGIN->setMaxLength(15);
    eUSERLOGIN->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold; font-size: 16px;"));
    eUSERLOGIN->setToolTip(QStringLiteral("Ваше имя, под которым будут фиксироваться все ваши операции \n"
                                          "(любое слово от 3-х до 15 символов)"));
    Label1 = new QLabel(QStringLiteral("<b>Пароль в программу</b>"), this);
    meConst23 = new QLineEdit(this);
    meConst23->setObjectName(QStringLiteral("meConst23"));
    meConst23->setEchoMode(QLineEdit::Password);
    meConst23->setToolTip(QStringLiteral("Пароль указанный в константе 23"));
    BitBtn1 = new QPushButton(QStringLiteral("Вход"), this);
    // Enter in either field presses this button.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Выход"), this);
    Label2 = new QLabel(QStringLiteral("Вход в программу под паролем (константа 23)\n"
                                       "Ваше имя - любое слово от 3 до 15 символов."), this);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setStyleSheet(QStringLiteral("color: white; background: #404040;"));

    auto *grid = new QGridLayout;
    grid->addWidget(Image1, 0, 0, 5, 1);
    grid->addWidget(Label3, 0, 1, 1, 2);
    grid->addWidget(eUSERLOGIN, 1, 1, 1, 2);
    grid->addWidget(Label1, 2, 1, 1, 2);
    grid->addWidget(meConst23, 3, 1, 1, 2);
    grid->addWidget(BitBtn1, 4, 1);
    grid->addWidget(BitBtn2, 4, 2);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 0);
    lay->addLayout(grid);
    lay->addWidget(Label2);

    connect(BitBtn1, &QPushButton::clicked, this, &TfLoginForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfLoginForm::BitBtn2Click);
    connect(eUSERLOGIN, &QLineEdit::textChanged, this, &TfLoginForm::eUSERLOGINChange);
    paintColours();
}

TfLoginForm::~TfLoginForm()
{
    // Clears the global pointer only if it still names this window, so the end of one window
    // leaves a pointer to another alone.
    if (fLoginForm == this)
        fLoginForm = nullptr;
}

// Rebuilds the look from the two flags, so it must be called after each change of them. A new
// style sheet replaces the old one whole, which is why the font and colour are repeated with the
// red background.
void TfLoginForm::paintColours()
{
    // The '#' mask and the red marks of a wrong name or password.
    meConst23->setStyleSheet(QStringLiteral("color: navy; font-weight: bold; font-size: 16px; lineedit-password-character: 35;"));
    eUSERLOGIN->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold; font-size: 16px;%1")
                                  .arg(m_nameRed ? QStringLiteral(" background: red;") : QString()));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_windowRed ? QColor(Qt::red) : QApplication::palette().color(QPalette::Window));
    setPalette(pal);
}

void TfLoginForm::BitBtn1Click()
{
    // Blanks at the ends do not count: " ab " has two characters left and is refused, before the
    // database is asked.
    const QString name = eUSERLOGIN->text().trimmed();
    if (name.size() < 3) {
        m_nameRed = true;
        paintColours();
        return;
    }
    QString stored;
    // The constant is read anew at each press. A database error is shown and the window stays open
    // for another try.
    try {
        stored = GetConst(23);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    if (CheckStartPassword(meConst23->text(), stored)) {
        // A value of an earlier version is stored again in the current form.
        if (StartPasswordNeedsRehash(stored)) {
            try {
                RestoreStartPassword(meConst23->text());
            } catch (const DbError &e) {
                qWarning("start password not re-stored: %s", qPrintable(e.text()));
            }
        }
        // Set before accept, so the name is in place when the dialog's caller goes on.
        UserLogin = name;
        accept();
    } else {
        m_windowRed = true;
        paintColours();
    }
}

void TfLoginForm::BitBtn2Click()
{
    // Must come before reject, which ends in done and would be ignored there without the flag.
    ExitRequested = true;
    reject();
}

void TfLoginForm::eUSERLOGINChange()
{
    // The mark goes at the first change of the text, whatever its length; the length is checked
    // again at the next press.
    if (m_nameRed) {
        m_nameRed = false;
        paintColours();
    }
}

void TfLoginForm::done(int r)
{
    // Escape arrives here as a rejection too and is dropped, so the window stays.
    if (r == QDialog::Rejected && !ExitRequested)
        return;
    QDialog::done(r);
}
