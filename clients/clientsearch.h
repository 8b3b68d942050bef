#pragma once
// The register's search dialog "Поиск": period, name, number, status, roles,
// remark, archive, status and deadline periods, and the districts a client
// looks in. "Поиск" checks the dates and closes with Accepted; the register
// then opens Statement().
#include "clients/clientsql.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class TfClientSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfClientSearch(QWidget *parent = nullptr);
    ~TfClientSearch() override;

    // Dates as "dd.mm.yyyy"; blank = not set.
    QLineEdit *d1, *d2;
    QLineEdit *fio;
    QLineEdit *eTel1;
    QComboBox *status;
    QCheckBox *zakazchik, *hozyain, *posrednik;
    QLineEdit *komm;
    QCheckBox *arc;
    QLineEdit *dStatus1, *dStatus2;
    QLineEdit *dateend1, *dateend2;
    QListWidget *cblRayon;       // "Ищет недвижимость в районах"
    QPushButton *bbSearch;       // "Поиск"
    QPushButton *bbClose;        // "Закрыть"

    void FormShow();
    // Reads the fields; false (with a message) when a date cannot be read.
    bool ReadFields(clients::ClientSearch &out);
    void bbSearchClick();
    clients::Statement Statement() const { return m_statement; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    clients::Statement m_statement;
    bool m_shown = false;
};

extern TfClientSearch *fClientSearch;

// The district list of the search dialog: the districts named in some
// requirement; without any, the lines of rn.txt beside the program.
QStringList ClientSearchDistricts(const QSqlDatabase &db, const QString &programPath);
