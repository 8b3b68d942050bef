#pragma once
// The task list: calls journal rows marked as tasks whose period includes today.
#include <QWidget>

class QTableView;
class QSqlQueryModel;

class TfRemember : public QWidget {
    Q_OBJECT
public:
    explicit TfRemember(QWidget *parent = nullptr);
    ~TfRemember() override;

    QTableView *grid;
    QSqlQueryModel *qRing;

    void FormShow();
    void Reload();

protected:
    void showEvent(QShowEvent *e) override;
};

extern TfRemember *fRemember;

// Tasks whose period D1..D2 contains today.
int CountDueTasks();
