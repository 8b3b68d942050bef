#pragma once
// Mass corrections and deletions: one statement each over a whole table,
// run on the shared transaction and committed. The windows only read their
// controls and call these.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QWidget>

class NullableDateEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace cleanup {

// The value lists of the replacements, by the name of the "current" list
// (gorod1, gorod11, valuta1, valuta11, rayon1, rayon11, rayon31, street1,
// street11): the distinct values of the column, each once (a null and an
// empty value are the same empty item).
QStringList DistinctValues(const QString &listName);

// One replacement: table and column of the button, every row whose column
// equals `from` gets `to`. An empty `from` matches the empty text only.
struct Replacement {
    const char *button;
    const char *table;
    const char *column;
    const char *current;   // list of current values
    const char *wanted;    // list of new values
};
const QList<Replacement> &Replacements();
int Replace(const Replacement &r, const QString &from, const QString &to);

// The property type of every private advertisement whose text holds the
// phrase (as typed, or in capitals against the text in capitals); % and _
// are matched as themselves.
int SetTypeByPhrase(const QString &type, const QString &phrase);

// Deletions and the mark; a period is from d1 0:00 to d2 23:59:59.
int DeleteForeignCalls();
int DeleteAds(const QDate &d1, const QDate &d2, bool rent, bool sale);
int DeleteGarbage(const QDate &d1, const QDate &d2);
// Without a period (either date missing) every advertisement's mark is cleared.
int ClearPrintMark(const QDate &d1, const QDate &d2);
int DeleteNoCommissionAds(const QDate &d1, const QDate &d2);
int DeleteOpenTasks(const QDate &d1, const QDate &d2);
// The private advertisements whose link holds one of the sites; a missing
// date leaves that end of the period open. No site: nothing.
int DeleteBySites(const QStringList &sites, const QDate &d1, const QDate &d2);

// The lines of www.txt (Windows-1251, or UTF-8), blank ones left out.
QStringList ReadSites(const QString &file);

} // namespace cleanup

class TfUtil6 : public QWidget {
    Q_OBJECT
public:
    explicit TfUtil6(QWidget *parent = nullptr);
    ~TfUtil6() override;

    QTabWidget *PageControl1;
    // The replacement lists, current / new.
    QComboBox *gorod1, *gorod2, *rayon1, *rayon2, *street1, *street2, *valuta1, *valuta2;
    QComboBox *gorod11, *gorod22, *rayon11, *rayon22, *street11, *street22, *valuta11, *valuta22;
    QComboBox *rayon31, *rayon32;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn10;   // rent
    QPushButton *BitBtn4, *BitBtn5, *BitBtn6, *BitBtn11;   // sale
    QPushButton *BitBtn9;                                  // districts of the advertisements
    QComboBox *PL;
    QLineEdit *w1;
    QPushButton *BitBtn8;
    // The cleaning page.
    QPushButton *BitBtn7;
    QCheckBox *cbAR, *cbPR;
    NullableDateEdit *de1, *de2, *de11, *de21, *de12, *de22, *deBK1, *deBK2, *deZ1, *deZ2;
    QPushButton *Button1, *Button2, *SpeedButton1, *Button3, *btnDelZ;

    void FormShow();
    // Runs the replacement of that button ("BitBtn1" ...).
    void ReplaceClick(const QString &button);
    void BitBtn8Click();
    void BitBtn7Click();
    void Button1Click();
    void Button2Click();
    void SpeedButton1Click();
    void Button3Click();
    void btnDelZClick();

    QComboBox *list(const QString &name) const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void fillLists();
    bool m_shown = false;
};

class TfUtil7 : public QWidget {
    Q_OBJECT
public:
    explicit TfUtil7(QWidget *parent = nullptr);
    ~TfUtil7() override;

    NullableDateEdit *de1, *de2;
    QListWidget *cbWWW;
    QPushButton *BitBtn2;

    void FormShow();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfUtil6 *fUtil6;
extern TfUtil7 *fUtil7;
