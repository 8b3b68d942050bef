#pragma once
// One basket entry of a known client and object, added (id 0) or edited:
// date, status and note. Opened modally by the client card and the matching
// window:
//
//   auto *e = new TfClient_basket_add;  fClient_basket_add = e;
//   e->IDclient->setValue(client); e->idOBJ->setValue(obj); e->id->setValue(entry);
//   e->eSRC->setText("fClient"); e->onSaved = [..](date, status, komm) { ... };
//   seams::execDialog(e); delete e;
//
// When eSRC is "fClient", the card's hook onSaved receives the values as
// written (a colleague's saved meanwhile among them, see the save) so that it
// changes its basket row in place. An entry is written onto the row as it is
// now, as the other cards write theirs (app/cardrow.h).
#include "app/cardrow.h"
#include "platform/rowmerge.h"

#include <QDateTime>
#include <QDialog>
#include <QVariantMap>
#include <functional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfClient_basket_add : public QDialog {
    Q_OBJECT
public:
    explicit TfClient_basket_add(QWidget *parent = nullptr);
    ~TfClient_basket_add() override;

    QSpinBox *IDclient;     // hidden
    QSpinBox *idOBJ;        // hidden
    QSpinBox *id;           // hidden: the entry; 0 adds one
    QLineEdit *eSRC;        // hidden: "fClient" from the client card
    QDateEdit *dateinp;     // "Дата"
    QLineEdit *komm;        // "Примечание"
    QComboBox *status;      // "Статус"
    QPushButton *BitBtn1;   // "Сохранить"
    QPushButton *BitBtn2;   // "Закрыть"

    std::function<void(const QDateTime &date, const QString &status, const QString &komm)> onSaved;
    // The entry's id after a save (the new one when it was added).
    qint64 SavedId = 0;

    void FormShow();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
    QVariantMap CardValues() const;   // the entry's columns as the editor gives them
    rowmerge::HeldRow m_held;   // the entry as read, and the editor as shown
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
};

extern TfClient_basket_add *fClient_basket_add;
