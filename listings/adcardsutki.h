#pragma once
// The daily-rent card: one INET_SUTKI advertisement, edited in a modal
// dialog and saved through INET_SUTKI_U in a transaction of its own. Only the
// daily-rent browser opens it; its save always re-reads that browser.
//
//   auto *c = new TfMsgCardSutki(browser);
//   c->id->setValue(adId);
//   seams::execDialog(c); delete c;
#include "platform/rowmerge.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
namespace steps {
class Reads;
}

class TfMsgCardSutki : public QDialog {
    Q_OBJECT
public:
    explicit TfMsgCardSutki(QWidget *parent = nullptr);
    ~TfMsgCardSutki() override;

    QSpinBox *id;                  // hidden: the advertisement's ID
    QLabel *lbl8;                  // the site of the link
    QComboBox *PL, *RAYON, *komnat, *street, *valuta;
    // The district's streets: read at once for a district the program
    // puts in, once the agent's steps rest for one the agent steps or
    // types; the street list and the buttons find them read first.
    steps::Reads *StepReads;
    QLineEdit *S, *SUCH;
    QSpinBox *e1, *e2;
    QLineEdit *cena;
    QPlainTextEdit *msg;
    QLineEdit *TEL1, *TEL2, *TEL3, *TEL4;
    QLineEdit *feFoto;             // "Папка с фото"
    QLineEdit *eWWW;               // hidden: the link
    QPushButton *btnSave;          // "Сохранить"
    QPushButton *bbCancel;         // "Отменить"
    QPushButton *SpeedButton1;     // open the link
    QPushButton *SpeedButton3;     // open the photo folder

    void FormShow();
    void btnSaveClick();
    void bbCancelClick();
    void RAYONChange();
    void SpeedButton1Click();
    void SpeedButton3Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    // The advertisement's columns as the card's controls give them.
    QVariantMap CardValues(int price) const;
    bool m_shown = false;
    rowmerge::HeldRow m_held;   // the advertisement as read, and the card as shown
};

extern TfMsgCardSutki *fMsgCardSutki;

namespace adcardsutki {
// Registers the daily-rent browser's card item.
bool RegisterWindows();
}
