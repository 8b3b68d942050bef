#pragma once
// "Мой Viber": the messages of the desktop messenger's own database, newest
// first, narrowed by chat, keywords, number, direction and the demand words,
// with the pictures and the sender's avatar of the current message; a message
// is carried into the phone check, a new own rent or sale card, or a new card
// of the companion store. An MDI child opened front-or-create from the main
// menu; the messenger's file is read only (a copy in Tmp while the messenger
// holds it locked) and never written. The statement is viber::SearchStatement.
#include "clients/vibersql.h"

#include <QWidget>
#include <memory>

class DataGrid;
class SqlRowsModel;
class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class TfChat_Viber : public QWidget {
    Q_OBJECT
public:
    explicit TfChat_Viber(QWidget *parent = nullptr);
    ~TfChat_Viber() override;

    // The search panel: every change runs the search.
    QLineEdit *w1, *w2, *w3, *w4;      // "Ключевые слова"
    QLineEdit *findtel;                // "Телефон", 12 characters at most
    QCheckBox *chk1;                   // "Мои сообщения"
    QCheckBox *chk2;                   // "Сообщения для меня"
    QCheckBox *chkSpros;               // "Спрос"
    QListWidget *chklstChat;           // the chats, a check box each (ChatID in Qt::UserRole)
    QPushButton *bbSearch;             // "Обновить"
    QFrame *pnlWait;                   // "Идет загрузка и обработка информации ..."

    SqlRowsModel *q1;                  // the messages found, with the joined fields
    DataGrid *dxDBGrid1;

    // The detail pane of the current message.
    QGroupBox *gbFull, *gbThumb, *gbAvatar;
    QLabel *imgFull, *imgThumb, *imgAvatar;
    QPlainTextEdit *mBody;
    QLineEdit *eNContact, *eNContactMyNik, *eNumber;        // the sender
    QLineEdit *eNContact2, *eNContactMyNik2, *eNumber2;     // the other party
    QToolButton *btn3;                 // chat with the sender
    QToolButton *SpeedButton1;         // chat with the other party
    QToolButton *SpeedButton2;         // open the preview file
    QToolButton *SpeedButton3;         // open the attached file
    QToolButton *SpeedButton4;         // open the avatar's copy

    // The grid's menu.
    QMenu *pm1;
    QAction *N4;                       // "Проверить телефон"
    QAction *N1;                       // "Передать в МО - Аренда"
    QAction *N2;                       // "Передать в МО - Продажа"
    QMenu *Viber1;                     // "Передать в Таво (источник Viber)"
    QAction *Viber1Item = nullptr;     // its item in pm1
    QAction *N3, *N5, *N6, *N7;        // "Квартира", "Дом", "Участок", "Коммерция"

    void FormShow();
    void FormClose();
    // Connects to ViberDbPath; a failure is shown. True when connected.
    // Opening closes the window again when the file cannot be connected,
    // its chats or its messages not read: the message says why.
    bool Connect();
    bool Connected() const { return m_connected; }
    // The file being read: ViberDbPath, or its copy in Tmp.
    QString ReadFile() const { return m_readFile; }
    // False, with the message, when the chat list cannot be read.
    bool FillChats();
    // What the search panel holds now.
    viber::Filter CurrentFilter() const;
    // The search; false, with the message, when the messages cannot be read.
    bool bbSearchClick();
    void dxDBGrid1ChangeNodeEx();
    // The menu's items are enabled while a message is current.
    void UpdateRowItems();

    void btn3Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();

    void N4Click();
    void N1Click();
    void N2Click();
    void N3Click();
    void N5Click();
    void N6Click();
    void N7Click();

    QVariant Current(const QString &field) const;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void OpenChat(const QString &number);
    void OpenFile(const QString &path);
    void ToStore(const QString &table);
    void ToOwnCard(bool sale);
    // Says once in the window's life why an avatar is not shown (its copy
    // could not be made, a full disk under Tmp among the reasons).
    void AvatarNotCopied(const QString &why);
    bool m_avatarSaid = false;
    QString m_connection;
    std::shared_ptr<const viber::Lookups> m_lookups;   // of the rows shown
    QString m_readFile;
    bool m_connected = false;
    bool m_shown = false;
    bool m_filling = false;
};

extern TfChat_Viber *fChat_Viber;
