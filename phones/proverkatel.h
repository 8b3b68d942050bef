#pragma once
// The phone check: what the database holds for up to four numbers (and an
// advertisement's link). Opened modally by its callers:
//
//   ProverkaTelChanged = false;
//   auto *p = new TfProverkaTel;  fProverkaTel = p;
//   p->eTel->setText(tel1); ... p->eLNK->setText(link);
//   seams::execDialog(p); delete p;
//   if (ProverkaTelChanged) ... re-read the caller's list ...
//
// It lists the private advertisements carrying the numbers (qInet), marks
// them (setting ProverkaTelChanged) and puts the numbers on the
// intermediaries' list.
#include <QDialog>
#include <QStringList>

class DataGrid;
class SqlRowsModel;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

// Puts numbers on the intermediaries' list (POSREDNIK). A number that cannot
// be stored (already listed) is passed over; the numbers that were added are
// appended, trimmed, to MainForm->mTelPosrAdd and returned. Empty numbers are
// skipped. Runs in the shared transaction and commits.
QStringList AddToIntermediaries(const QStringList &numbers);

class TfProverkaTel : public QDialog {
    Q_OBJECT
public:
    explicit TfProverkaTel(QWidget *parent = nullptr);
    ~TfProverkaTel() override;

    QLineEdit *eTel, *eTel2, *eTel3, *eTel4;
    QLineEdit *eLNK;                 // the advertisement's link (disabled)
    QPushButton *sbPoisk;            // "Проверить телефоны"
    QPushButton *SpeedButton1;       // "Добавить в посредники"
    QPushButton *BitBtn5;            // "Закрыть"
    SqlRowsModel *qInet;             // the advertisements found (INET rows)
    DataGrid *dxDBGridInet;
    QMenu *pm1;                      // marks of the current advertisement
    QAction *N1Seen, *N1Favourite, *N1CallBack, *N1Closed, *N1NoMark;
    QMenu *pmTavo;
    QAction *N3DeleteTavo;           // disabled when the ini's DeleteTavo is "No"

    void FormShow();
    // Searches again with the numbers and the link.
    void sbPoiskClick();
    // Sets a mark on the current advertisement (1, 2, 4, 7 or 0).
    void SetMark(int mark);
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfProverkaTel *fProverkaTel;
