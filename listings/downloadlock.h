#pragma once
// One download at a time per database. Two workstations that downloaded
// together would store every advertisement twice (each sees only the
// other's committed rows), so a run holds the row of DOWNLOAD_LOCK for its
// whole length: updated in a no-wait transaction on a connection of its own
// and kept uncommitted until the run ends. A second workstation's update
// meets the held row at once and is refused.
//
// The row also says who holds it: the workstation's name, the start time
// and its attachment are committed first, then the row is locked. When the
// holder's attachment ends (the program closed or crashed) the engine rolls
// its transaction back and the row is free. A holder whose attachment the
// server has not yet noticed to be gone keeps the row; after kStaleMinutes
// the lock may be taken over, which ends that attachment.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace adfeed {

class DownloadLock {
public:
    static constexpr int kStaleMinutes = 30;
    enum class Result { Taken, Busy, Stale };
    struct Holder {
        QString name;
        QDateTime started;
        double attachment = 0;
    };

    // db is a connection of the lock's own, open; it is closed by the
    // caller after the lock is released.
    explicit DownloadLock(const QSqlDatabase &db);
    ~DownloadLock();
    DownloadLock(const DownloadLock &) = delete;
    DownloadLock &operator=(const DownloadLock &) = delete;

    // Takes the lock for the workstation, started at the time given. Busy:
    // another workstation holds it; Stale: it does, since more than
    // kStaleMinutes before now (holder() says who and since when). Throws
    // DbError when the database cannot be asked.
    Result Take(const QString &workstation, const QDateTime &started, const QDateTime &now = QDateTime());
    // Ends the attachment of the holder read by Take and takes the lock.
    Result TakeOver(const QString &workstation, const QDateTime &started);
    // Frees the row (and commits that it is free). Does nothing when not held.
    void Release();
    bool Held() const { return m_tr != 0; }
    const Holder &holder() const { return m_holder; }

    // The name by which other workstations are told who downloads.
    static QString WorkstationName();

private:
    void ReadHolder();

    QSqlDatabase m_db;
    // The held transaction (isc_tr_handle).
    unsigned m_tr = 0;
    Holder m_holder;
};

} // namespace adfeed
