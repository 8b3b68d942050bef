#pragma once
// The program-update window: downloads the newest release from the
// information service, checks its signature, extracts it, brings the
// database structure up to the release's reference database, puts the new
// program in place of the running one and restarts it. Modal, from the main
// menu, the news window and the start-up (when the structure is behind, with
// a notice in lblIMPORTANT).
#include <QColor>
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

class TfUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfUpdate(QWidget *parent = nullptr);
    ~TfUpdate() override;

    QPushButton *BitBtn1;       // "Начать обновление"
    QPushButton *bbClose;
    QGroupBox *GroupBox3;
    QTextEdit *cbMsg;           // the update's log
    QCheckBox *cbInet;
    QCheckBox *cb1;
    QCheckBox *cbUpdateDB;
    QCheckBox *cbEnd;
    QGroupBox *GroupBox1;
    QProgressBar *Gauge1;       // progress of the structure update
    QProgressBar *RxGIFAnimator1;   // busy indicator while the update runs
    QLabel *Label1;
    QLabel *lblIMPORTANT;
    QStringList sl;             // files taken from the archive

    // The whole update, as the button runs it. The window stays open with the
    // reason in red when a step cannot be done.
    void BitBtn1Click();
    void AddUpdateLogLine(const QString &text, const QColor &colour = Qt::black);

    // Whether the run reached the restart (the program was replaced).
    bool Restarting = false;

    // Path and query of the archive and of its signature for a cache breaker.
    static QString ArchivePath(int rel);
    static QString SignaturePath(int rel);
    // The databases of the structure update for the local database's name in
    // use: by file for the embedded engine, through "127.0.0.1:" when the
    // program reaches its database through a server.
    static void StructureUpdateNames(const QString &connectedName, QString &master, QString &target);

protected:
    void reject() override;

private:
    bool download(const QByteArray &key, const QString &archiveFile, QString &why);
    bool updateStructure();
    bool m_running = false;
};

extern TfUpdate *fUpdate;
