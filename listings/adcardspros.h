#pragma once
// The demand card: one SPROS advertisement, edited in a modal dialog and
// saved through SPROS_IU in a transaction of its own, its mark kept. Opened
// by the demand browser and the phone check:
//
//   auto *c = new TfMsgCardSpros(parent);
//   c->id->setValue(adId);
//   c->eSrc->setText("fInfoAnalizSpros");   // or "fProverkaTel": who is re-read
//   seams::execDialog(c); delete c;
//
// Its delete removes its own advertisement (after the question), whichever
// row the caller stands on, re-reads the caller and closes.
#include "platform/rowmerge.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TfMsgCardSpros : public QDialog {
    Q_OBJECT
public:
    explicit TfMsgCardSpros(QWidget *parent = nullptr);
    ~TfMsgCardSpros() override;

    QSpinBox *id;                  // hidden: the advertisement's ID
    QLineEdit *eSrc;               // hidden: the caller's tag
    QSpinBox *ISOK;                // hidden: the mark, kept through a save
    QLineEdit *eWWW;               // hidden: the link
    QLineEdit *eLINK;              // the link, read only
    QComboBox *PL;
    QCheckBox *rbPr, *rbAr;        // "Куплю", "Сниму"
    QPlainTextEdit *msg;
    QPlainTextEdit *komm;
    QDateEdit *dateinp;
    QLineEdit *TEL1, *TEL2, *TEL3, *TEL4;
    QPushButton *btnSave, *bbCancel, *bbDel;
    QPushButton *SpeedButton1;     // open the link
    QPushButton *SpeedButton2;     // call history
    QPushButton *SpeedButton4;     // a call record

    void FormShow();
    void btnSaveClick();
    void bbCancelClick();
    void bbDelClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton4Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void refreshCaller();
    // The demand's columns as the card's controls give them.
    QVariantMap CardValues() const;
    bool m_shown = false;
    rowmerge::HeldRow m_held;   // the demand as read, and the card as shown
};

extern TfMsgCardSpros *fMsgCardSpros;

namespace adcardspros {
bool RegisterWindows();
}
