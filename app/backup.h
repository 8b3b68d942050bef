#pragma once
// Backups of the local database: one archive a day and city in the folder
// Backup_TAVO, and the offer to make today's archive when the program closes.
#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;
class QFrame;

// The folder of the archives, with a trailing '/'. On this system it lies in
// the user's home folder (there is no drive root to write to).
QString BackupFolder();
// Set to use another folder (tests); empty for the home folder.
extern QString BackupFolderOverride;
// "baza_" + Translit of the first three letters of the city + "_" + yyyy-mm-dd + ".arc"
QString BackupArchiveName(const QString &city, const QDate &day);
// Whether the program can make an archive yet. Until it can, the offer at
// exit is not shown (it would ask for something that does not happen).
inline constexpr bool kBackupsBuilt = false;

// BackupFolder() + the archive name for UserCity and today.
QString BackupFileForToday();

class TfBackUpCloseForm : public QDialog {
    Q_OBJECT
public:
    explicit TfBackUpCloseForm(QWidget *parent = nullptr);
    ~TfBackUpCloseForm() override;

    QLabel *Label1;
    QLabel *lBackUp;
    QPushButton *bbYes;
    QPushButton *bbNo;
    QFrame *Panel5;
    QListWidget *lbMsg;
    QLabel *Label2;

    void FormShow();
    void bbYesClick();
    void bbNoClick();
};

extern TfBackUpCloseForm *fBackUpCloseForm;
