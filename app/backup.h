#pragma once
// Backups of the local database: one archive a day and city in the folder
// Backup_TAVO, and the offer to make today's archive when the program closes.
#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;
class QFrame;
class QProgressBar;

// Makes today's archive, writing the progress lines into log: the archive is
// written under a temporary name and replaces today's archive only when the
// service ended without error. Returns false (with the reason in the log and
// a message box) on failure.
bool MakeBackup(QListWidget *log);

// Restores the database from the archive file: first into a temporary
// database beside the live one, which is opened, read and dropped; only when
// that succeeded the archive is restored with replace over the live database
// and the program reconnects. Before the replace nothing of the live database
// changes and the program stays connected. Returns false on failure.
bool RestoreDatabase(const QString &archive, QListWidget *log);

// The file name of the temporary database that a restore is checked in.
QString RestoreCheckFile();

// The backup window.
class TfBackupDB : public QWidget {
    Q_OBJECT
public:
    explicit TfBackupDB(QWidget *parent = nullptr);
    ~TfBackupDB() override;
    QPushButton *BitBtn1;
    QListWidget *lbMsg;
    void BitBtn1Click();
};
extern TfBackupDB *fBackupDB;

// The restore window.
class TfRestoreDB : public QWidget {
    Q_OBJECT
public:
    explicit TfRestoreDB(QWidget *parent = nullptr);
    ~TfRestoreDB() override;
    QLabel *Label1;
    QListWidget *ListBox1;
    QPushButton *BitBtn1;
    QListWidget *lbMsg;
    void FormShow();
    void BitBtn1Click();
};
extern TfRestoreDB *fRestoreDB;

// The folder of the archives, with a trailing '/'. On this system it lies in
// the user's home folder (there is no drive root to write to).
QString BackupFolder();
// Set to use another folder (tests); empty for the home folder.
extern QString BackupFolderOverride;
// "baza_" + Translit of the first three letters of the city + "_" + yyyy-mm-dd + ".arc"
QString BackupArchiveName(const QString &city, const QDate &day);
// Whether the program can make an archive (the offer at exit is shown).
inline constexpr bool kBackupsBuilt = true;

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
    QProgressBar *RxGIFAnimator2;
    // The pause before the dialog closes after a successful backup.
    static inline int CloseDelayMs = 3000;

    void FormShow();
    void bbYesClick();
    void bbNoClick();
};

extern TfBackUpCloseForm *fBackUpCloseForm;
