#pragma once
// The statistics of the local database: counts of advertisements, own
// objects, clients, calls, showings and intermediaries' numbers, in total and
// for four periods ending today, as a page in the window "Статистика".
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;

// The first days of the periods ending today: today, three days, seven days
// and one calendar month back.
QList<QDate> StatisticPeriodStarts(const QDate &today);

// Builds the page over db for the day today; tick runs between statements
// (the window keeps painting). Tables or columns the database does not have
// yet give "-". Throws DbError.
QString BuildStatisticsPage(const QSqlDatabase &db, const QDate &today, const QString &title,
                            const std::function<void()> &tick = {});

class TfStatisticBase : public QWidget {
    Q_OBJECT
public:
    explicit TfStatisticBase(QWidget *parent = nullptr);
    ~TfStatisticBase() override;

    QTextBrowser *wb;
    QFrame *Panel15;          // the waiting panel
    QFrame *Panel1;
    QPushButton *sbPrint;
    QPushButton *bbSearch;
    QPushButton *bbLoad;
    QTimer *Timer1;
    QString mSRC;             // the page last built

    void FormShow();
    void Timer1Timer();
    void bbSearchClick();
    void bbLoadClick();
    void sbPrintClick();

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    bool m_shown = false;
};

extern TfStatisticBase *fStatisticBase;
