#pragma once
// The advertisement cards (TfMsgCard on INET, TfMsgCardBK on INET_BK), the
// full-text window (TfMsgCardFullInfo) and the complaint (TfBadmsg). A
// caller opens a card so:
//
//   fMsgCard = new TfMsgCard;
//   fMsgCard->id->setValue(adId);
//   fMsgCard->eSrc->setText("fInfoAnaliz");      // who is re-read after a save
//   seams::execDialog(fMsgCard); delete fMsgCard;
//
// The card loads the row when id > 0 and saves only then, through its own
// connection and transaction; a price, currency or call-date change of the
// private card also writes a call record (RING_IU) in that transaction. A
// save re-reads the caller named by eSrc: "fInfoAnaliz" (its list, and its
// history pane after a call record), "fProverkaTel" (its list),
// "fInfoAnalizBK"; any other tag nothing. The cards register the browser's
// items that open them ("TfInfoAnaliz.N24Click", "TfInfoAnaliz.N12Click")
// and the task list's cards of INET and INET_BK rows.
#include "app/cardrow.h"
#include "platform/rowmerge.h"
#include <QDialog>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTextBrowser;
class NullableDateEdit;
namespace steps {
class Reads;
}

class TAdCard : public QDialog {
    Q_OBJECT
public:
    // noCommission: the INET_BK card.
    TAdCard(bool noCommission, QWidget *parent);

    QSpinBox *id;                  // hidden: the advertisement's ID
    QLineEdit *eSrc;               // hidden: the caller's tag
    QLabel *lbl8;                  // the site
    QComboBox *PL, *RAYON, *street, *komnat, *valuta;
    // The district's streets: read at once for a district the program
    // puts in, once the agent's steps rest for one the agent steps or
    // types; the street list and the buttons find them read first.
    steps::Reads *StepReads;
    QLineEdit *dom = nullptr;      // private card only
    QLineEdit *S, *SUCH;
    QLabel *lS2 = nullptr, *lS3 = nullptr;
    QDoubleSpinBox *s2 = nullptr, *s3 = nullptr;
    QSpinBox *e1, *e2;
    QLineEdit *cena;
    QPlainTextEdit *msg;
    QCheckBox *rbPr, *rbAr, *rbProchee;
    QLineEdit *TEL1, *TEL2, *TEL3, *TEL4;
    QLineEdit *FIO = nullptr;
    QLineEdit *feFoto = nullptr;
    NullableDateEdit *DATE_RING = nullptr;
    QPlainTextEdit *komm = nullptr;
    QLineEdit *eWWW;               // hidden: LINK
    QLineEdit *cena_old = nullptr, *valuta_old = nullptr, *date_ring_old = nullptr;   // hidden
    QPushButton *SpeedButton1;     // "Открыть ссылку"
    QPushButton *SpeedButton2;     // history
    QPushButton *SpeedButton3 = nullptr;   // the photo folder
    QPushButton *SpeedButton4;     // a call record
    QPushButton *SpeedButton5;     // the number from the clipboard
    QPushButton *SpeedButton6;     // the full text
    QPushButton *bbDel = nullptr;  // "Удалить"
    QPushButton *btnSave;          // "Сохранить"
    QPushButton *bbCancel;         // "Закрыть"

    void FormShow();
    void btnSaveClick();
    void bbCancelClick();
    void RAYONChange();
    void PLChange();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    // Pastes text (the clipboard's when empty) as a number.
    void SpeedButton5Click(const QString &text = QString());
    void SpeedButton6Click();
    void bbDelClick();
    bool Saved() const { return m_saved; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    QString table() const;
    QString tag() const;
    // The buttons that need the advertisement, its number or its folder.
    void UpdateButtons();
    void refreshCaller(bool callRecord);
    const bool m_bk;
    bool m_shown = false;
    bool m_saved = false;
    QVariant m_orientir;   // kept as loaded: the card has no edit for it
    // The advertisement's columns as the card's controls give them.
    QVariantMap CardValues(int price) const;
    rowmerge::HeldRow m_held;   // the advertisement as read, and the card as shown
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
};

class TfMsgCard : public TAdCard {
    Q_OBJECT
public:
    explicit TfMsgCard(QWidget *parent = nullptr);
    ~TfMsgCard() override;
};

class TfMsgCardBK : public TAdCard {
    Q_OBJECT
public:
    explicit TfMsgCardBK(QWidget *parent = nullptr);
    ~TfMsgCardBK() override;
};

class TfMsgCardFullInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfMsgCardFullInfo(QWidget *parent = nullptr);
    QLineEdit *eWWW;
    QPushButton *SpeedButton1;     // "Открыть ссылку"
    QPushButton *bbCancel;         // "Закрыть"
    QTextBrowser *WebBrowser1;     // the page, shown from memory
    QListWidget *cbMsg;            // the log
    QFrame *pnlWait;               // the wait panel while the text is asked for
    // Asks for the text (the window's opening runs it once the window is on
    // screen); a window closed meanwhile does nothing more.
    void FormShow();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void log(const QString &text, const QColor &color);
    bool m_shown = false;
};

class TfBadmsg : public QDialog {
    Q_OBJECT
public:
    explicit TfBadmsg(QWidget *parent = nullptr);
    QLineEdit *t1, *t2, *t3;
    QComboBox *msg;                // "Текст жалобы"
    QPushButton *BitBtn1;          // "Отправить жалобу"
    void BitBtn1Click();
};

extern TfMsgCard *fMsgCard;
extern TfMsgCardBK *fMsgCardBK;
extern TfMsgCardFullInfo *fMsgCardFullInfo;
extern TfBadmsg *fBadmsg;

// Opens the card of an advertisement (INET or INET_BK) with a tag.
void OpenMsgCard(qint64 id, const QString &src, bool noCommission);
namespace adcard {
bool RegisterWindows();
}
