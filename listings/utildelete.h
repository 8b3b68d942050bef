#pragma once
// Bulk deletions that keep the local database small: seen numbers and
// advertisements of a period of arrival dates, and seen numbers from which
// few advertisements are stored.
#include <QDate>
#include <QWidget>

class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;

enum class PeriodTarget { SeenPhones, PrivateAds, NoCommissionAds };

// Deletes the rows of the target whose arrival lies in d1 .. d2 (the whole
// last day included). A null d1 reads as the earliest date, a null d2 as
// 30.12.1899. Runs on the shared transaction and commits. Throws DbError.
int DeleteByPeriod(PeriodTarget target, const QDate &d1, const QDate &d2);
// Deletes the seen numbers that fewer than n private advertisements carry as
// TEL1 or TEL2. Throws DbError.
int DeletePhonesByCount(int n);

class TfUtil1 : public QWidget {
    Q_OBJECT
public:
    explicit TfUtil1(QWidget *parent = nullptr);
    QDateEdit *de1;
    QDateEdit *de2;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QPushButton *BitBtn3;
    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
protected:
    void showEvent(QShowEvent *e) override;
private:
    void run(PeriodTarget target, const QString &question, const QString &done);
};

class TfUtil2 : public QWidget {
    Q_OBJECT
public:
    explicit TfUtil2(QWidget *parent = nullptr);
    QLabel *Label21;
    QSpinBox *seKol;
    QPushButton *SpeedButton4;
    void FormShow();
    void SpeedButton4Click();
protected:
    void showEvent(QShowEvent *e) override;
};
