#pragma once
// Backups of the local database: one archive a day and city in the folder
// Backup_TAVO, and the offer to make today's archive when the program closes.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QFrame;
class QProgressBar;

// An archive made by this program proves itself whole: it is the database
// service's backup stream between the line kArchiveHeader and the closing
// line "\nVELMORA ARCHIVE END " + the stream's length in 20 digits + " " +
// the stream's SHA-256 in hex + "\n". Archives of earlier versions are the
// plain stream.
inline constexpr char kArchiveHeader[] = "VELMORA ARCHIVE 1\n";

// Makes today's archive, writing the progress lines into log. The database
// is streamed from the database service into a temporary file beside the
// archive (the archive's name + ".XXXXXX", locked while it is written),
// which replaces today's archive only when the service ended without error
// and the archive was written whole; the check file (ArchiveCheckFile)
// beside it records the archive file's SHA-256 and length and the row count
// of every table. Returns false (with the reason in the log and a message
// box) on failure; an earlier archive stays then.
bool MakeBackup(QListWidget *log);

// Removes from the folder of the archives what a backup killed while it
// wrote left there: temporary files of an archive or a check file
// ("baza_….arc.XXXXXX", "baza_….arc.check.XXXXXX") that no writer holds
// locked. Called at the start and before every backup. The number removed.
int RemoveKilledBackupFiles();

// Restores the database from the archive file. The archive is read through
// once and proven whole first: by its own closing line, and by its check file
// when it has one. An archive that neither proves (an earlier version's,
// copied without its check file) is restored only when the agent answers
// "Да" to the question saying so. Then the archive is restored into a trial
// database (TrialFolder) and proven of this program: the service printed its
// normal end and no error, the bytes it read were the bytes proven, the core
// tables are there, the engine's validation finds no fault, and the row
// counts match the check file when there is one. Only then the database is
// shut down and the trial file takes the live file's place, the old file kept
// beside it (".old") until the new one has opened. Anything else leaves the
// live database as it was and connected, with a message saying why. Returns
// false on failure or when the agent declined. closeWindows, when given,
// closes the program's other windows once the archive is proven and before
// the database is shut down (none then shows rows of the replaced database);
// it returns the title of a window that stayed open, which refuses the
// restore.
bool RestoreDatabase(const QString &archive, QListWidget *log, const std::function<QString()> &closeWindows = {});

// The check file written beside an archive.
QString ArchiveCheckFile(const QString &archive);
// The folder of the trial database for a live database file (it also marks a
// restore under way until the restore has ended).
QString TrialFolder(const QString &databaseFile);
// Tables every release of the program has held; an archive without one of
// them is not a copy of this program's database.
QStringList CoreTables();

// Finishes a restore that was interrupted (the program killed during it)
// before the database of the connection name is opened: the live file is the
// old or the new database, whichever was in place, brought back online; the
// trial database and the kept old file are removed. Does nothing when no
// restore was under way.
void FinishInterruptedRestore(const QString &databaseName, const QString &password);

// Called with the name of each step of a backup or restore as it is reached
// ("backup", "sealed", "committed", "trial", "shutdown", "linked", "swapped");
// tests stop a run there.
extern std::function<void(const QString &)> BackupStepHook;

// The backup window.
class TfBackupDB : public QWidget {
    Q_OBJECT
public:
    explicit TfBackupDB(QWidget *parent = nullptr);
    ~TfBackupDB() override;
    QPushButton *BitBtn1;
    QListWidget *lbMsg;
    void BitBtn1Click();

protected:
    // The window stays open while its backup runs.
    void closeEvent(QCloseEvent *e) override;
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

protected:
    // The window stays open while its restore runs.
    void closeEvent(QCloseEvent *e) override;
};
extern TfRestoreDB *fRestoreDB;

// The folder of the archives, with a trailing '/'. On this system it lies in
// the user's home folder (there is no drive root to write to).
QString BackupFolder();
// Set to use another folder (tests); empty for the home folder.
extern QString BackupFolderOverride;
// "baza_" + Translit of the first three characters of the city (its Latin
// letters and digits only) + "_" + yyyy-mm-dd + ".arc" ("baza_" +
// yyyy-mm-dd + ".arc" without a city, or with none of them).
QString BackupArchiveName(const QString &city, const QDate &day);

// The city archives are named by: UserCity, else (the service has not told
// it) the town most own objects are in.
QString BackupCity();
// BackupFolder() + the archive name for BackupCity() and today.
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
    void reject() override;
};

extern TfBackUpCloseForm *fBackUpCloseForm;
