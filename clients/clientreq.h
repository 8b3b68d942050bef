#pragma once
// The requirement editor "Требования клиента": one requirement of a client
// added, edited or copied. Modal; the client card fills it:
//
//   auto *r = new TfClient1(card);  fClient1 = r;
//   r->clientid->setValue(client); r->ID->setValue(id); r->op->setText("copy");
//   if (seams::execDialog(r) == QDialog::Accepted) ... r->SavedId ...
//   delete r;
#include "app/cardrow.h"
#include "clients/clientcardsql.h"
#include "platform/rowmerge.h"

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
namespace steps {
class Reads;
}

class TfClient1 : public QDialog {
    Q_OBJECT
public:
    explicit TfClient1(QWidget *parent = nullptr);
    ~TfClient1() override;

    QSpinBox *clientid;      // hidden
    QSpinBox *ID;            // hidden: 0 adds
    QLineEdit *op;           // hidden: "copy"
    QRadioButton *ar, *pr;   // "Аренда", "Покупка"
    QComboBox *pl;           // "Тип недвижимости"
    QComboBox *gorod, *rayon, *street;
    // The district's streets: read at once for a district the program
    // puts in, once the agent's steps rest for one the agent steps or
    // types; the street list and the buttons find them read first.
    steps::Reads *StepReads;
    QDateTimeEdit *dateinp;
    QComboBox *Komnat;
    QSpinBox *etazh1, *etazh2, *SUCH1, *SUCH2, *s1, *s2, *cena1, *cena2;
    QComboBox *valuta;
    QComboBox *status;
    QLineEdit *komm;
    QLabel *lNoteSale, *lNoteRent;
    QPushButton *bbSave, *bbClose;

    // The id of the saved requirement.
    qint64 SavedId = 0;

    void FormShow();
    void arClick();
    void prClick();
    void rayonChange();
    void bbSaveClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void FillLists(bool rent);
    // The requirement as the editor's controls give it.
    clients::RequirementRecord CardRecord() const;
    bool m_shown = false;
    rowmerge::HeldRow m_held;   // the requirement as read, and the editor as shown
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
};

extern TfClient1 *fClient1;
