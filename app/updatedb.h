#pragma once
// The hidden form of the database structure update. The program update fills
// the two paths, then calls BtnExtractClick, BtnCompareClick and
// BtnUpdateClick in this order; the form is never shown. Its progress goes
// to its own Gauge1 and to the update window's.
#include "app/schemadiff.h"

#include <QWidget>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QPlainTextEdit;

class TFormUpdateDB : public QWidget {
    Q_OBJECT
public:
    explicit TFormUpdateDB(QWidget *parent = nullptr);
    ~TFormUpdateDB() override;

    QLineEdit *fnDatabaseMaster;
    QLineEdit *fnDatabaseTarget;
    QLineEdit *EditMUser;
    QLineEdit *EditMPswd;
    QLineEdit *EditTUser;
    QLineEdit *EditTPswd;
    QRadioButton *rbMasterFromDatabase;
    QRadioButton *rbTargetFromDatabase;
    QPushButton *BtnExtract;
    QPushButton *BtnCompare;
    QPushButton *BtnUpdate;
    QTextEdit *MemoExtr;
    QPlainTextEdit *MemoResult;
    QProgressBar *Gauge1;

    schemadiff::Structure DBStructure1;   // master
    schemadiff::Structure DBStructure2;   // target
    bool MasterRead = false;
    bool TargetRead = false;
    schemadiff::Script Script;            // the result of the comparison

    // Whether a step failed; ErrorText holds the first failure.
    bool Failed = false;
    QString ErrorText;

    void FormCreate();
    void BtnExtractClick();
    void BtnCompareClick();
    // Runs the script on the target; stops at the first statement that fails.
    void BtnUpdateClick();
    void ProgressUpdate(int position, int maximum);
    void LogNextLine(const QString &text);

private:
    void fail(const DbError &error, bool toResult = false);
};

extern TFormUpdateDB *FormUpdateDB;
