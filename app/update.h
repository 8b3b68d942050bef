#pragma once
// The program-update window. At start it is shown when the database structure
// is behind, with a notice in lblIMPORTANT.
#include <QDialog>

class QLabel;
class QPushButton;

class TfUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfUpdate(QWidget *parent = nullptr);
    ~TfUpdate() override;
    QLabel *lblIMPORTANT;
    QLabel *lblInfo;
    QPushButton *bbClose;
};

extern TfUpdate *fUpdate;
