#pragma once
// "Загрузка новой информации": fetches the four advertisement feeds of the
// information service into the local database, sends the service its
// receipts, fetches the administrator's message and the list files, and
// writes a coloured log of what it did.
#include "listings/adfeed.h"

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QToolButton;
class StatusPanels;

namespace svc {
struct Reply;
}

namespace adfeed {
class AdStore;
class DownloadLock;
struct StageTotals;
}

class TfDownloadInfo : public QWidget {
    Q_OBJECT
public:
    explicit TfDownloadInfo(QWidget *parent = nullptr);
    ~TfDownloadInfo() override;

    QPushButton *bbReciveInet;     // "Загрузить"; enabled = not running (the cancel flag)
    QToolButton *sbCancelRecive;   // "Отмена"
    QToolButton *sbClose;          // "Закрыть"
    QTextEdit *cbMsg;              // the log
    QProgressBar *pb1;             // lines handled in the current feed
    QProgressBar *pbDownload;      // bytes of the feed request, in the status bar
    StatusPanels *StatusBar1;
    QFrame *Panel15;               // "Идет загрузка ..." while a download runs
    QProgressBar *RxGIFAnimator2;  // the running indicator on Panel15
    QLabel *Label20;
    QPlainTextEdit *Memo1;         // hidden; holds the street list being fetched

    // Colours of the log.
    static const QColor clRed, clGreen, clBlue, clNavy, clMaroon;

    void FormShow();
    void bbReciveInetClick();
    void sbCancelReciveClick();
    void sbCloseClick();
    void FormClose();
    // One log line in a colour, then black again and a line break.
    void LogLine(const QString &text, const QColor &colour);

    // Whether a download is under way (also while it unwinds after a cancel).
    bool Running() const { return m_running; }
    // The window's messages are pumped at most this often while lines are
    // stored (0: after every line).
    int PumpIntervalMs = 50;
    // Lines that cannot be stored are logged one by one up to this many a
    // feed; the rest are counted.
    int SkippedLinesLogged = 20;
    // Limits of a feed request: the whole reply within FeedTotalMs, at most
    // FeedMaxBytes of it (a feed of a busy day is tens of megabytes).
    int FeedTotalMs = 10 * 60 * 1000;
    qint64 FeedMaxBytes = 96LL * 1024 * 1024;

    // Each line checked and staged by a statement of its own, the look-ups
    // made by the server through the numbers' indexes; false: the numbers
    // of each batch read in a few statements and the lines decided here.
    // Line by line took 0.87 of the batch checks' time on a database of a
    // million advertisements (bench_download --compare-checks). A feed of
    // KnownFrom lines or more is checked in memory either way.
    bool LineByLine = true;
    int KnownFrom = 5000;   // FeedLoader::knownFrom
    // The name by which other workstations are told who downloads.
    QString Workstation;
    // Told to a workstation that finds a download under way elsewhere.
    static const QString kBusyText;

    // State of the last run (reset when a run starts).
    struct RunState {
        bool c1 = false, c2 = false, c4 = false;
        QString lastId1 = QStringLiteral("0"), lastId2 = QStringLiteral("0"), lastId4 = QStringLiteral("0"),
                lastId3 = QStringLiteral("0");
        QString lastDate1, lastDate2, lastDate4;
        int ins1 = 0, ins2 = 0, ins4 = 0, ins3 = 0;
        int photos = 0, dupSale = 0, dupRent = 0;
        bool anyStored = false;
        int receiptRows = 0;
        adfeed::FeedSettings settings;
        QString message;   // the administrator's message, empty when none
    } run;

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void Run();
    bool Cancelled() const;
    void Pump(bool force = false);
    void SetRunning(bool running);
    void EndEarly();
    // The log line of a request that failed: the connection line given, or
    // the reason when the failure is not the connection's.
    void SayFailed(const svc::Reply &r, const QString &noConnection);
    // One feed; false when the run is to end at once.
    bool RunStage(adfeed::Feed feed);
    bool ReceiptAllowed() const;
    void SendReceipts(adfeed::Feed after);
    void ClearMarks(std::initializer_list<adfeed::Feed> feeds);
    void MessageAndLists();
    void CompletionCheck();
    void ClosingSteps();
    bool EnsureStore();
    // Lets the window's own connection go (the next run opens it again).
    void DropStore();
    // The database-wide lock of the run; false when another workstation
    // downloads (and it was said so).
    bool TakeLock();
    void ReleaseLock();
    void TransferProgress(qint64 received, qint64 total);
    void PlacePanel();
    void SetLineBar(int maximum);

    std::unique_ptr<adfeed::AdStore> m_store;
    QString m_connection;
    std::unique_ptr<adfeed::DownloadLock> m_lock;
    QString m_lockConnection;
    bool m_running = false;
    bool m_closeWhenDone = false;
    bool m_placed = false;
    QElapsedTimer m_pumpClock;
    QElapsedTimer m_transferClock;
};

extern TfDownloadInfo *fDownloadInfo;

namespace adfeed {
// Moves the lines a broken download left in the staging table into their
// tables, on connections of its own, unless a download runs on another
// workstation (its own run moves them). Called when the program starts,
// before any window reads the advertisements. stop, asked before every
// batch, ends the move early with what was moved committed (the rest stays
// staged for the next start). Returns the rows moved; -1 when it could not
// be done (the reason goes to the debug log).
int MergeLeftovers(const QString &workstation = QString(), const std::function<bool()> &stop = {});
}
