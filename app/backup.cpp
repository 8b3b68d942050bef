#include "app/backup.h"

#include "app/dm000.h"
#include "app/fbservices.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "app/mainform.h"
#include "app/service.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "platform/filesave.h"
#include "platform/runthread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

TfBackUpCloseForm *fBackUpCloseForm = nullptr;
TfBackupDB *fBackupDB = nullptr;
TfRestoreDB *fRestoreDB = nullptr;

namespace {
void say(QListWidget *log, const QString &line)
{
    log->addItem(line);
    log->scrollToBottom();
    QCoreApplication::processEvents();
}

// The folder of the archives without its trailing '/'.
QString backupDir()
{
    QString b = BackupFolder();
    b.chop(1);
    return b;
}

// Where the folder of the archives lies (the drive of the original program).
QString backupDrive()
{
    return QFileInfo(backupDir()).absolutePath();
}

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}
} // namespace

// --- the live database and the messages --------------------------------------------

namespace {
const QString kNotChanged = QStringLiteral("Текущая база не изменена.");
const QString kPickAnother = QStringLiteral("Выберите другой архив.");

// The database the program works with: its name as connected, where its
// services run and its file on that side.
struct LiveDatabase {
    QString name;
    FbServiceTarget target;
    QString file;
    bool elsewhere = false;   // on another computer's server
};

LiveDatabase liveDatabase()
{
    LiveDatabase l;
    l.name = dm1 && !dm1->DatabaseName().isEmpty() ? dm1->DatabaseName() : LocalDatabaseFile();
    l.target = ServiceTargetFor(l.name);
    l.file = DatabaseFileOf(l.name);
    l.elsewhere = !TargetIsThisComputer(l.target);
    return l;
}

QString password()
{
    return dm1 ? dm1->Password : QStringLiteral("vinoclept");
}

QString elsewhereText(const LiveDatabase &l)
{
    return QStringLiteral("База данных этого рабочего места хранится на другом компьютере (") + l.target.server
        + QStringLiteral(").\nСоздавайте резервные копии и восстанавливайте базу на основном рабочем месте, "
                         "на компьютере, где хранится база.");
}


} // namespace

std::function<void(const QString &)> BackupStepHook;

static void step(const QString &name)
{
    if (BackupStepHook)
        BackupStepHook(name);
}

QStringList CoreTables()
{
    return {QStringLiteral("CONST"),    QStringLiteral("INET"),     QStringLiteral("INET_BK"),
            QStringLiteral("INET_SUTKI"), QStringLiteral("SPROS"),  QStringLiteral("POSREDNIK"),
            QStringLiteral("PRODAZHA"), QStringLiteral("ARENDA"),   QStringLiteral("CLIENT")};
}

QString ArchiveCheckFile(const QString &archive)
{
    return archive + QStringLiteral(".check");
}

QString TrialFolder(const QString &databaseFile)
{
    return QFileInfo(databaseFile).absolutePath() + QStringLiteral("/Restore/");
}

// --- row counts ----------------------------------------------------------------------

namespace {
using RowCounts = QMap<QString, qint64>;

// A connection of its own to a database, removed when it goes. It is made,
// used (Run) and closed on a thread of its own (platform/runthread.h): the
// window of the run is painted and answers while it waits on its server.
class OwnConnection {
public:
    OwnConnection(const QString &name, const QString &pass)
        : m_conn(QStringLiteral("backup_%1").arg(quintptr(this), 0, 16))
    {
        m_thread.Run([&] {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_conn);
            db.setDatabaseName(name);
            db.setUserName(QStringLiteral("SYSDBA"));
            db.setPassword(pass);
            db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
            if (!db.open()) {
                m_error = db.lastError().text();
                m_fault = FaultOfCall(m_error);
            }
        });
    }
    ~OwnConnection()
    {
        m_thread.Run([this] {
            {
                QSqlDatabase db = QSqlDatabase::database(m_conn, false);
                if (db.isOpen()) {
                    if (m_letGo)
                        dbwatch::LetGo(fbattach::HandleOf(db));
                    db.rollback();
                    db.close();
                }
            }
            QSqlDatabase::removeDatabase(m_conn);
        });
    }
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;
    bool ok() const { return m_error.isEmpty(); }
    // Why it was not made: the engine's text, and the fault it tells of.
    DbError failure() const { return DbError(m_error, m_fault); }
    // Runs work on the connection's thread, where alone db() is used; what
    // work throws is thrown here.
    void Run(const std::function<void()> &work) { m_thread.Run(work); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_conn, false); }
    // Another call of the run met the server's silence or lost its
    // connection: this one is closed without waiting for the server (let
    // go, platform/dbwatch.h), which had its limit once in this run.
    void LetGo() { m_letGo = true; }

private:
    RunThread m_thread;
    QString m_conn;
    QString m_error;
    DbFault m_fault = DbFault::Other;
    bool m_letGo = false;
};

// Whether a failure of a call of a run says that its server gave out: it did
// not answer within the limit (or is held silent), or the connection to it
// was lost on the way. Nothing else of that run waits on that server then.
bool serverGaveOut(DbFault fault)
{
    return fault == DbFault::NotAnswering || fault == DbFault::DidNotAnswer || fault == DbFault::ConnectionLost;
}

// Whether a failure says that the run's server was not reached: it does not
// answer, did not answer within the limit, or did not take the connection.
// What the run would check there says nothing of the archive then.
bool serverNotReached(DbFault fault)
{
    return fault == DbFault::NotAnswering || fault == DbFault::DidNotAnswer || fault == DbFault::NotTaken;
}

// The error of a statement of a run that failed just now, on the thread
// that made it: the engine's text, and its fault (FaultOfCall).
DbError runFailure(const QSqlError &error)
{
    const QString text = error.text();
    return DbError(text, FaultOfCall(text));
}

// The user tables of the database and their row counts, read in one
// transaction. Throws DbError.
RowCounts countRows(const QSqlDatabase &db)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    QSqlDatabase d = db;
    if (!d.transaction())
        throw runFailure(d.lastError());
    RowCounts counts;
    QSqlQuery q(d);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select trim(RDB$RELATION_NAME) from RDB$RELATIONS "
                               "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null")))
        throw runFailure(q.lastError());
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    q.finish();
    for (const QString &t : tables) {
        // Names come from the catalogue; only plain ones are counted.
        if (!plainName.match(t).hasMatch())
            continue;
        if (!q.exec(QStringLiteral("select count(*) from ") + t) || !q.next())
            throw runFailure(q.lastError());
        counts.insert(t, q.value(0).toLongLong());
        q.finish();
    }
    d.commit();
    return counts;
}

struct CheckRecord {
    bool present = false;
    QByteArray sha256;   // hex
    qint64 size = -1;
    RowCounts rows;
};

CheckRecord readCheck(const QString &archive)
{
    CheckRecord c;
    QFile f(ArchiveCheckFile(archive));
    if (!f.open(QIODevice::ReadOnly))
        return c;
    c.present = true;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QList<QByteArray> w = raw.simplified().split(' ');
        if (w.size() == 2 && w[0] == "sha256")
            c.sha256 = w[1].toLower();
        else if (w.size() == 2 && w[0] == "size")
            c.size = w[1].toLongLong();
        else if (w.size() == 3 && w[0] == "rows")
            c.rows.insert(QString::fromLatin1(w[1]), w[2].toLongLong());
    }
    return c;
}

// --- the archive file ---------------------------------------------------------------

const QByteArray kHeader(kArchiveHeader);
constexpr char kClosingMark[] = "\nVELMORA ARCHIVE END ";
// The closing line: the mark, the stream's length in 20 digits, a blank, its
// SHA-256 in hex and a line break.
constexpr int kClosingSize = int(sizeof kClosingMark) - 1 + 20 + 1 + 64 + 1;

QByteArray closingLine(qint64 length, const QByteArray &shaHex)
{
    return QByteArray(kClosingMark) + QByteArray::number(length).rightJustified(20, '0') + ' ' + shaHex + '\n';
}

// What one reading of an archive file found.
struct ArchiveScan {
    QString error;         // the file could not be read: the system's text
    QString refusal;       // damaged or incomplete: why, for the user
    bool sealed = false;   // made by this program and proven whole
    qint64 offset = 0;     // the database service's stream within the file
    qint64 length = 0;
    QByteArray streamSha;  // hex
    QByteArray fileSha;    // hex, of the whole file (what a check file records)
    qint64 fileSize = 0;
};

// Why a file that begins as an archive of this program does not end with
// its closing line, from the end of the file: a whole closing line with
// bytes after it, or a closing line changed, is damage; a file that ends
// inside its closing line, or in the stream before it, was cut short.
QString endRefusal(const QByteArray &end)
{
    const QByteArray mark(kClosingMark);
    const qsizetype at = end.lastIndexOf(mark);
    if (at >= 0) {
        // After the mark: 20 digits, a blank, 64 hex digits and a line break.
        const QByteArray rest = end.mid(at + mark.size());
        auto fits = [](char c, int i) {
            if (i < 20)
                return c >= '0' && c <= '9';
            if (i == 20)
                return c == ' ';
            if (i < 85)
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            return c == '\n';
        };
        const int shape = kClosingSize - int(mark.size());
        int good = 0;
        while (good < rest.size() && good < shape && fits(rest.at(good), good))
            ++good;
        if (good == shape)
            return QStringLiteral("Архив поврежден: после окончания, записанного в нем при создании копии, в файле "
                                  "есть лишние данные (%1 байт).")
                .arg(rest.size() - shape);
        if (good < rest.size())
            return QStringLiteral("Архив поврежден: изменено его окончание, записанное при создании копии.");
    } else {
        // The closing line's numbers in place with another mark before them.
        static const QRegularExpression numbers(QStringLiteral(" [0-9]{20} [0-9a-f]{64}\n$"));
        if (numbers.match(QString::fromLatin1(end.right(kClosingSize))).hasMatch())
            return QStringLiteral("Архив поврежден: изменено его окончание, записанное при создании копии.");
    }
    return QStringLiteral("Архив неполон: в нем нет окончания, записанного при создании копии (файл обрезан или "
                          "скопирован не до конца).");
}

// Reads the archive through once, in blocks, and proves an archive of this
// program whole by its own closing line; an archive without header and
// closing line is an earlier version's plain stream.
ArchiveScan scanArchive(const QString &path)
{
    ArchiveScan s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        s.error = f.errorString();
        return s;
    }
    s.fileSize = f.size();
    const bool headed = f.read(kHeader.size()) == kHeader;
    // The end of the file: the closing line, and what may follow it.
    QByteArray end;
    const qint64 endSize = qMin<qint64>(s.fileSize, kClosingSize + (1 << 16));
    if (f.seek(s.fileSize - endSize))
        end = f.read(endSize);
    const QByteArray tail = s.fileSize >= kClosingSize ? end.right(kClosingSize) : QByteArray();
    static const QRegularExpression closing(QStringLiteral("^\nVELMORA ARCHIVE END ([0-9]{20}) ([0-9a-f]{64})\n$"));
    const QRegularExpressionMatch m = closing.match(QString::fromLatin1(tail));
    const bool marked = tail.contains("VELMORA ARCHIVE END");
    QByteArray recordedSha;
    if (headed && m.hasMatch()) {
        s.offset = kHeader.size();
        s.length = s.fileSize - kHeader.size() - kClosingSize;
        if (s.length != m.captured(1).toLongLong()) {
            s.refusal = QStringLiteral("Архив неполон или поврежден: его длина не совпадает с записанной в нем при "
                                       "создании копии.");
            return s;
        }
        recordedSha = m.captured(2).toLatin1();
    } else if (headed) {
        s.refusal = endRefusal(end);
        return s;
    } else if (marked) {
        s.refusal = QStringLiteral("Архив поврежден: изменено его начало.");
        return s;
    } else {
        s.length = s.fileSize;
    }
    if (!f.seek(0)) {
        s.error = f.errorString();
        return s;
    }
    QCryptographicHash whole(QCryptographicHash::Sha256);
    QCryptographicHash stream(QCryptographicHash::Sha256);
    qint64 pos = 0;
    while (pos < s.fileSize) {
        const QByteArray block = f.read(qMin<qint64>(1 << 20, s.fileSize - pos));
        if (block.isEmpty()) {
            s.error = f.error() != QFileDevice::NoError ? f.errorString()
                                                        : QStringLiteral("файл стал короче во время чтения");
            return s;
        }
        whole.addData(block);
        const qint64 from = qMax(pos, s.offset), to = qMin(pos + block.size(), s.offset + s.length);
        if (to > from)
            stream.addData(QByteArrayView(block).sliced(from - pos, to - from));
        pos += block.size();
        QCoreApplication::processEvents();
    }
    s.fileSha = whole.result().toHex();
    s.streamSha = stream.result().toHex();
    if (headed) {
        if (s.streamSha != recordedSha) {
            s.refusal = QStringLiteral("Архив поврежден: его содержимое изменилось после создания копии "
                                       "(контрольная сумма, записанная в архиве, не совпадает).");
            return s;
        }
        s.sealed = true;
    }
    return s;
}

// The database service's stream of a scanned archive, read in the blocks the
// service asks for; it tells at the end whether the bytes read were the
// bytes proven (a file changed after it was proven is not taken).
class StreamReader {
public:
    StreamReader(const QString &path, const ArchiveScan &scan)
        : m_file(path), m_left(scan.length), m_sha(scan.streamSha)
    {
        m_ok = m_file.open(QIODevice::ReadOnly) && m_file.seek(scan.offset);
    }
    QString error() const { return m_file.errorString(); }
    bool opened() const { return m_ok; }
    QByteArray read(int n)
    {
        const QByteArray block = m_file.read(qMin<qint64>(n, m_left));
        m_hash.addData(block);
        m_left -= block.size();
        return block;
    }
    // Reads what the service left unread (it may stop at the stream's last
    // record) and compares.
    bool same()
    {
        while (m_left > 0)
            if (read(1 << 20).isEmpty())
                return false;
        return m_hash.result().toHex() == m_sha;
    }

private:
    QFile m_file;
    qint64 m_left;
    QByteArray m_sha;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    bool m_ok = false;
};

// Whether a write failed for want of space.
bool outOfSpace(int err)
{
    return err == ENOSPC || err == EDQUOT;
}

// The names of today's and earlier archives and their check files, as the
// temporary files of a backup carry them between the program's mark and
// their suffix (".velmora-<name>.XXXXXX"); the agent's own copies beside
// them ("….arc.copy01", "….arc.Ab12Cd") are never taken for those.
const QString kArchiveNames = QStringLiteral("baza_[^/]*\\.arc(\\.check)?");

const QString kDiskFull = QStringLiteral("На диске закончилось место. Освободите место на диске и повторите.");
} // namespace

// --- backup --------------------------------------------------------------------------

bool MakeBackup(QListWidget *log)
{
    if (!HoldsLocalDatabase()) {
        say(log, QStringLiteral("Файл с данными отсутствует. Создание резервной копии не возможно."));
        return false;
    }
    log->clear();
    const QString dir = backupDir();
    say(log, QStringLiteral("Диск с данными ... ") + backupDrive());
    if (QFileInfo(dir).isDir()) {
        say(log, QStringLiteral("Проверка наличия папки ") + dir + QStringLiteral(" ... Ok"));
    } else {
        say(log, QStringLiteral("Проверка наличия папки ") + dir + QStringLiteral(" ... No"));
        say(log, QStringLiteral("Создаем папку ") + dir + QStringLiteral(" ... "));
        QDir().mkpath(dir);
        if (!QFileInfo(dir).isDir()) {
            say(log, QStringLiteral("Ошибка создания папки. Резервная копия не создана."));
            return false;
        }
        say(log, QStringLiteral("Папка создана") + dir + QStringLiteral(" ... Ok"));
    }
    const LiveDatabase live = liveDatabase();
    if (live.target.tcp())
        say(log, QStringLiteral("Сервер:") + live.target.server);
    const QString failed = QStringLiteral("Ошибка. Резервная копия не создана.");
    if (live.elsewhere) {
        say(log, failed);
        ShowError(QStringLiteral("Резервная копия не создана.\n") + elsewhereText(live));
        return false;
    }
    // Made while the start still asks the service for the city: the archive
    // is named by it, asked for here (the start's own answer cannot come
    // while the backup runs).
    if (UserCity.isEmpty() && MainForm && MainForm->CityAwaited()) {
        say(log, QStringLiteral("Ожидание ответа сервера: город ..."));
        svc::Options opt;
        opt.owner = log;
        MainForm->AskCity(opt);
    }
    const QString archive = BackupFileForToday();
    say(log, QStringLiteral("База: ") + live.file);
    say(log, QStringLiteral("Копия: ") + archive);
    say(log, QStringLiteral("Идет содание копии. Ожидайте"));

    WaitCursor wait;
    // What a backup killed while writing left: its temporary files, only
    // those that no writer holds.
    RemoveKilledBackupFiles();
    filesave::LockedSaveFile out(archive);
    QString head;      // what went wrong, for the user
    QString engine;    // the engine's or the system's own text
    RowCounts rows;
    QCryptographicHash fileHash(QCryptographicHash::Sha256);
    qint64 fileSize = 0;
    // The archive's bytes into the file; a failed write keeps the system's
    // text and whether the disk is full.
    QString writeError;
    bool diskFull = false;
    auto put = [&](QByteArrayView bytes) {
        if (!out.write(bytes)) {
            diskFull = outOfSpace(out.error());
            writeError = out.errorString();
            return false;
        }
        fileHash.addData(bytes);
        fileSize += bytes.size();
        return true;
    };
    if (!out.open()) {
        head = QStringLiteral("Не удалось создать файл копии в папке ") + dir
            + QStringLiteral(". Проверьте, что папка доступна для записи и на диске есть место.");
        engine = out.errorString();
    } else {
        // The row counts' connection, open beside the service's stream.
        std::optional<OwnConnection> counter;
        try {
            counter.emplace(live.name, password());
            if (!counter->ok())
                throw counter->failure();
            RowCounts before;
            counter->Run([&] { before = countRows(counter->db()); });
            QCryptographicHash hash(QCryptographicHash::Sha256);
            qint64 length = 0;
            FbServices svc(live.target, QStringLiteral("SYSDBA"), password());
            svc.progress = [](qint64) { step(QStringLiteral("backup")); };
            if (!put(kHeader))
                throw DbError(writeError);
            svc.Backup(live.file, [&](const QByteArray &block) {
                if (!put(block))
                    return false;
                hash.addData(block);
                length += block.size();
                return true;
            });
            if (length == 0)
                throw DbError(QStringLiteral("Сервер базы данных не передал ни одного байта копии."));
            if (!put(closingLine(length, hash.result().toHex())))
                throw DbError(writeError);
            // On the disk before anything of today's earlier archive goes.
            if (!out.sync()) {
                diskFull = outOfSpace(out.error());
                writeError = out.errorString();
                throw DbError(writeError);
            }
            step(QStringLiteral("sealed"));
            // Rows added or removed while the copy ran leave their table
            // uncounted: the archive holds one state of it, the counts another.
            RowCounts after;
            counter->Run([&] { after = countRows(counter->db()); });
            for (auto it = after.cbegin(); it != after.cend(); ++it)
                if (before.value(it.key(), -1) == it.value())
                    rows.insert(it.key(), it.value());
        } catch (const DbError &e) {
            out.cancel();
            // A write that failed stopped the service: its own text says why.
            engine = writeError.isEmpty() ? e.text() : writeError;
            const QString advice = writeError.isEmpty() ? ServiceFailureAdvice(e, dir) : ServiceFailureAdvice(engine, dir);
            if (!writeError.isEmpty())
                head = QStringLiteral("Не удалось записать файл копии в папку ") + dir
                    + QStringLiteral(". Проверьте, что папка доступна для записи, и повторите.");
            else
                head = advice.isEmpty() ? QStringLiteral("Сервер базы данных не смог создать копию.") : advice;
            if (diskFull || ClassifyDbError(engine) == DbFault::DiskFull || EngineTextHas(engine, {"no space"}))
                head = kDiskFull;
            // The stream's server gave out: the counts' connection to it is
            // not waited for again.
            if (counter && writeError.isEmpty() && serverGaveOut(e.fault()))
                counter->LetGo();
        }
        counter.reset();
        if (head.isEmpty()) {
            // The check file of an earlier archive of today goes first: an
            // archive is never beside a check file that is not its own.
            QFile::remove(ArchiveCheckFile(archive));
            if (!out.commit()) {
                head = outOfSpace(out.error())
                    ? kDiskFull
                    : QStringLiteral("Не удалось записать файл копии. Освободите место на диске и повторите.");
                engine = out.errorString();
            }
        }
    }
    if (!head.isEmpty()) {
        say(log, failed);
        ShowError(DbErrorWithHead(QStringLiteral("Резервная копия не создана.\n") + head, engine));
        return false;
    }
    step(QStringLiteral("committed"));
    // The check file: the archive's checksum and length, and the row count of
    // every table. The archive proves itself whole without it.
    filesave::LockedSaveFile check(ArchiveCheckFile(archive));
    QByteArray text = "sha256 " + fileHash.result().toHex() + "\nsize " + QByteArray::number(fileSize) + "\n";
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        text += "rows " + it.key().toLatin1() + ' ' + QByteArray::number(it.value()) + '\n';
    if (!check.open() || !check.write(text) || !check.commit())
        say(log, QStringLiteral("Файл проверки не записан (") + check.errorString()
                     + QStringLiteral("); архив проверяется и без него."));
    say(log, QStringLiteral("Копия успешно создана."));
    say(log, archive);
    return true;
}

// --- restore -------------------------------------------------------------------------

namespace {
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void syncFile(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeTrial(const QString &databaseFile)
{
    QDir(TrialFolder(databaseFile)).removeRecursively();
}

// The trial folder, where the database service can create the trial
// database: a server runs as a user of its own, so the folder gets the group
// of the live file (the server's group) and lets that group write.
bool makeTrialFolder(const LiveDatabase &live, QString &error)
{
    const QString folder = TrialFolder(live.file);
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("не удалось создать папку ") + folder;
        return false;
    }
    syncFolder(QFileInfo(live.file).absolutePath());
    if (live.target.tcp()) {
        struct stat st {};
        const QByteArray f = QFile::encodeName(folder);
        if (::stat(QFile::encodeName(live.file).constData(), &st) == 0 && ::chown(f.constData(), uid_t(-1), st.st_gid) == 0)
            ::chmod(f.constData(), 02770);
        else
            ::chmod(f.constData(), 01777);
    }
    return true;
}

// Whether a restore's output says it went wrong: gbak's error lines, a
// stream that ended early, or a record it could not read.
bool restoreFailed(const QString &output)
{
    return EngineTextHas(output, {"error:", "i/o error", "exiting before completion", "backup incomplete",
                                  "do not recognize", "done with volume", "unexpected end"});
}

bool endedNormally(const QString &output)
{
    return output.contains(QLatin1String("finishing, closing, and going home"));
}

// The lines of a service's output for the text under a message: the last
// few that speak of an error, or else its last few.
QString tail(const QString &output)
{
    static const QRegularExpression lineStart(QStringLiteral("(gbak:|\\d\\d:\\d\\d:\\d\\d\\.\\d\\d )"));
    QString t = output;
    t.replace(lineStart, QStringLiteral("\n\\1"));
    QStringList lines;
    QStringList errors;
    for (const QString &raw : t.split(QLatin1Char('\n'))) {
        const QString l = raw.trimmed();
        if (l.isEmpty())
            continue;
        lines << l;
        if (l.contains(QLatin1String("error"), Qt::CaseInsensitive))
            errors << l;
    }
    const QStringList &shown = errors.isEmpty() ? lines : errors;
    return shown.mid(qMax(0, int(shown.size()) - 4)).join(QLatin1Char('\n'));
}

class Refusal {
public:
    Refusal(QString head, QString engine = QString()) : head(std::move(head)), engine(std::move(engine)) {}
    QString head;
    QString engine;
};

// Proves the trial database whole and of this program. Throws Refusal.
void proveTrial(const LiveDatabase &live, const QString &trial, const CheckRecord &check)
{
    const QString name = DatabaseOnTarget(live.target, trial);
    const QString unreadable = QStringLiteral("Восстановленную из архива базу не удалось прочитать. ") + kPickAnother;
    {
        OwnConnection c(name, password());
        if (!c.ok() && serverNotReached(c.failure().fault()))
            throw Refusal(ServiceFailureAdvice(c.failure()), c.failure().text());
        if (!c.ok())
            throw Refusal(QStringLiteral("Восстановленная из архива база не открывается. ") + kPickAnother,
                          c.failure().text());
        c.Run([&] {
            QSqlQuery q(c.db());
            QStringList missing;
            for (const QString &t : CoreTables()) {
                q.prepare(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = ?"));
                q.addBindValue(t);
                if (!q.exec() || !q.next())
                    throw Refusal(unreadable, q.lastError().text());
                if (q.value(0).toInt() == 0)
                    missing << t;
                q.finish();
            }
            if (!missing.isEmpty())
                throw Refusal(QStringLiteral("Этот архив не является копией базы этой программы: в нем нет таблиц ")
                              + missing.join(QStringLiteral(", ")) + QStringLiteral(". ") + kPickAnother);
            q = QSqlQuery();
            if (!check.rows.isEmpty()) {
                RowCounts found;
                try {
                    found = countRows(c.db());
                } catch (const DbError &e) {
                    throw Refusal(unreadable, e.text());
                }
                for (auto it = check.rows.cbegin(); it != check.rows.cend(); ++it) {
                    const qint64 has = found.value(it.key(), -1);
                    if (has != it.value())
                        throw Refusal(QStringLiteral("Архив поврежден: в таблице ") + it.key()
                                      + QStringLiteral(" восстановлено строк: ") + QString::number(qMax<qint64>(has, 0))
                                      + QStringLiteral(", а при создании копии было ") + QString::number(it.value())
                                      + QStringLiteral(". ") + kPickAnother);
                }
            }
        });
    }
    QString output;
    try {
        FbServices svc(live.target, QStringLiteral("SYSDBA"), password());
        output = svc.Validate(trial);
    } catch (const DbError &e) {
        // A server that stopped answering says nothing of the archive.
        if (serverNotReached(e.fault()))
            throw Refusal(ServiceFailureAdvice(e), e.text());
        throw Refusal(QStringLiteral("Проверка восстановленной из архива базы не выполнена. ") + kPickAnother, e.text());
    }
    if (EngineTextHas(output, {"error:", "errors found"}))
        throw Refusal(QStringLiteral("Восстановленная из архива база не прошла проверку сервера базы данных: "
                                     "архив поврежден. ")
                          + kPickAnother,
                      tail(output));
}
} // namespace

bool RestoreDatabase(const QString &archive, QListWidget *log, const std::function<QString()> &closeWindows)
{
    const LiveDatabase live = liveDatabase();
    if (live.target.tcp())
        say(log, QStringLiteral("Сервер:") + live.target.server);
    auto refuse = [&](const QString &head, const QString &engine = QString()) {
        say(log, QStringLiteral("Восстановление не выполнено. ") + kNotChanged);
        ShowError(DbErrorWithHead(QStringLiteral("Восстановление не выполнено. ") + kNotChanged + QLatin1Char('\n')
                                      + head,
                                  engine));
        return false;
    };
    if (live.elsewhere)
        return refuse(elsewhereText(live));
    const QFileInfo fi(archive);
    if (!fi.isFile())
        return refuse(QStringLiteral("Архив не найден: ") + archive + QStringLiteral(". ") + kPickAnother);
    if (fi.size() == 0)
        return refuse(QStringLiteral("Файл архива пуст: ") + archive + QStringLiteral(". ") + kPickAnother);

    std::optional<WaitCursor> wait;
    wait.emplace();
    say(log, QStringLiteral("Проверка архива ..."));
    const ArchiveScan scan = scanArchive(archive);
    if (!scan.error.isEmpty())
        return refuse(QStringLiteral("Архив не читается. ") + kPickAnother, scan.error);
    if (!scan.refusal.isEmpty())
        return refuse(scan.refusal + QLatin1Char(' ') + kPickAnother);
    const CheckRecord check = readCheck(archive);
    const bool checked = check.present && !check.sha256.isEmpty();
    if (checked && scan.fileSha != check.sha256)
        return refuse(QStringLiteral("Архив поврежден: его контрольная сумма не совпадает с записанной при "
                                     "создании копии. ")
                      + kPickAnother);
    if (!scan.sealed && !checked) {
        // An earlier version's archive copied without its check file: nothing
        // tells whether it is whole.
        wait.reset();
        const QString name = QFileInfo(archive).fileName();
        if (!AskYesNo(QStringLiteral("Архив ") + name + QStringLiteral(" нельзя проверить: в нем нет отметки о "
                                                                     "целостности (так устроены архивы прежних версий "
                                                                     "программы), а рядом с ним нет его файла проверки ")
                          + ArchiveCheckFile(name)
                          + QStringLiteral(".\nЕсли архив поврежден, в восстановленной базе могут оказаться "
                                           "искаженные данные.\n\nВосстановить базу из этого архива?"),
                      true)) {
            say(log, QStringLiteral("Восстановление отменено. ") + kNotChanged);
            return false;
        }
        say(log, QStringLiteral("Целостность архива проверить нельзя: восстановление по ответу «Да»."));
        wait.emplace();
    } else {
        say(log, QStringLiteral("Архив цел: контрольная сумма совпадает ... Ok"));
    }

    // 1. The archive into the trial database, proven whole.
    // A name of its own for every trial: the engine may still be closing the
    // trial of an archive refused a moment ago, and a database it holds open
    // cannot be created again under the same name ("object DATABASE is in use").
    static int trials = 0;
    const QString trial = TrialFolder(live.file) + QFileInfo(live.file).fileName()
                          + QStringLiteral(".%1-%2").arg(QCoreApplication::applicationPid()).arg(++trials);
    QString error;
    if (!makeTrialFolder(live, error))
        return refuse(QStringLiteral("Не удалось подготовить место для проверки архива: ") + error
                      + QStringLiteral(". Освободите место на диске и повторите."));
    say(log, QStringLiteral("Пробное восстановление базы из архива ..."));
    try {
        StreamReader in(archive, scan);
        if (!in.opened())
            throw Refusal(QStringLiteral("Архив не читается. ") + kPickAnother, in.error());
        FbServices svc(live.target, QStringLiteral("SYSDBA"), password());
        svc.progress = [](qint64) { step(QStringLiteral("trial")); };
        QString output;
        try {
            output = svc.Restore([&in](int n) { return in.read(n); }, trial, false);
        } catch (const DbError &e) {
            const QString advice = ServiceFailureAdvice(e, TrialFolder(live.file));
            const QString shown = tail(svc.Output() + QLatin1Char('\n') + e.text());
            if (!advice.isEmpty() && !restoreFailed(e.text()))
                throw Refusal(advice, shown);
            throw Refusal(QStringLiteral("Архив поврежден или неполон: сервер базы данных не смог восстановить "
                                         "его полностью. ")
                              + kPickAnother,
                          shown);
        }
        if (restoreFailed(output) || !endedNormally(output))
            throw Refusal(QStringLiteral("Архив поврежден или неполон: сервер базы данных не смог восстановить "
                                         "его полностью. ")
                              + kPickAnother,
                          tail(output));
        if (!in.same())
            throw Refusal(QStringLiteral("Архив изменился во время восстановления. ") + kPickAnother);
        proveTrial(live, trial, check);
    } catch (const Refusal &r) {
        removeTrial(live.file);
        return refuse(r.head, r.engine);
    }
    say(log, QStringLiteral("Пробная база восстановлена и проверена ... Ok"));

    // The program's other windows show rows of the database being replaced:
    // they close first, the ordinary way (a window with changes asks), so
    // that none shows rows the restored database does not have.
    if (closeWindows) {
        say(log, QStringLiteral("Закрытие окон программы ..."));
        const QString open = closeWindows();
        if (!open.isEmpty()) {
            removeTrial(live.file);
            return refuse(QStringLiteral("Окно «") + open
                          + QStringLiteral("» не закрылось. Закройте его и повторите восстановление."));
        }
    }

    // 2. The trial database in the live file's place.
    say(log, QStringLiteral("Отключение всех от базы ..."));
    say(log, QStringLiteral("База: ") + live.file);
    say(log, QStringLiteral("Архив: ") + archive);
    say(log, QStringLiteral("Ожидайте, идет восстановление ..."));
    syncFile(trial);
    const QString old = live.file + QStringLiteral(".old");
    FbServices svc(live.target, QStringLiteral("SYSDBA"), password());
    auto reopen = [&]() -> QString {
        try {
            if (dm1)
                dm1->Open(live.name);
        } catch (const DbError &e) {
            return e.text();
        }
        return QString();
    };
    if (dm1)
        dm1->Close();
    try {
        svc.Shutdown(live.file);
    } catch (const DbError &e) {
        removeTrial(live.file);
        const QString again = reopen();
        const QString engine = e.text() + (again.isEmpty() ? QString() : QLatin1Char('\n') + again);
        if (serverNotReached(e.fault())) {
            say(log, QStringLiteral("Восстановление не выполнено. ") + kNotChanged);
            ShowError(DbErrorWithHead(QStringLiteral("Восстановление не выполнено. ") + kNotChanged
                                          + QLatin1Char('\n') + ServiceFailureAdvice(e),
                                      engine));
            return false;
        }
        say(log, QStringLiteral("Восстановление не возможно. Не все вышли с программы."));
        ShowError(DbErrorWithHead(
            QStringLiteral("Восстановление не выполнено: базой данных еще пользуются. ") + kNotChanged
                + QStringLiteral("\nЗакройте окно загрузки объявлений и другие окна программы, попросите "
                                 "пользователей других рабочих мест выйти из программы и повторите восстановление."),
            engine));
        return false;
    }
    step(QStringLiteral("shutdown"));
    auto rollBack = [&](const QString &head, const QString &engine) {
        // The old file back under its name, online again.
        if (QFileInfo::exists(old) && !sameFile(old, live.file))
            ::rename(QFile::encodeName(old).constData(), QFile::encodeName(live.file).constData());
        QFile::remove(old);
        syncFolder(QFileInfo(live.file).absolutePath());
        QString more;
        try {
            svc.Online(live.file);
        } catch (const DbError &e) {
            more = e.text();
        }
        removeTrial(live.file);
        const QString again = reopen();
        say(log, QStringLiteral("Ошибка восстановления. ") + kNotChanged);
        ShowError(DbErrorWithHead(QStringLiteral("Восстановление не выполнено. ") + kNotChanged + QLatin1Char('\n')
                                      + head,
                                  engine + (more.isEmpty() ? QString() : QLatin1Char('\n') + more)
                                      + (again.isEmpty() ? QString() : QLatin1Char('\n') + again)));
        return false;
    };
    QFile::remove(old);
    if (::link(QFile::encodeName(live.file).constData(), QFile::encodeName(old).constData()) != 0) {
        // Taken before the message is made: a look at the folder may set another.
        const int err = errno;
        return rollBack(QStringLiteral("Не удалось сохранить прежнюю базу рядом с ней. Проверьте доступ к папке ")
                            + QFileInfo(live.file).absolutePath() + QStringLiteral(" и повторите."),
                        filesave::SystemText(err));
    }
    syncFolder(QFileInfo(live.file).absolutePath());
    step(QStringLiteral("linked"));
    const QFile::Permissions perms = QFile::permissions(old);
    if (::rename(QFile::encodeName(trial).constData(), QFile::encodeName(live.file).constData()) != 0) {
        const int err = errno;
        return rollBack(QStringLiteral("Не удалось поставить восстановленную базу на место прежней."),
                        filesave::SystemText(err));
    }
    syncFolder(QFileInfo(live.file).absolutePath());
    // The old file's permissions; a server's own file keeps what lets the
    // server write it as well.
    QFile::setPermissions(live.file, live.target.tcp() ? perms | QFile::permissions(live.file) : perms);
    step(QStringLiteral("swapped"));
    const QString opened = dm1 ? reopen() : QString();
    if (!opened.isEmpty())
        return rollBack(QStringLiteral("Восстановленная база не открылась; прежняя база возвращена на место."), opened);
    QFile::remove(old);
    removeTrial(live.file);
    syncFolder(QFileInfo(live.file).absolutePath());
    say(log, QStringLiteral("База восстановлена. Можете начинать работу."));
    return true;
}

void FinishInterruptedRestore(const QString &databaseName, const QString &pass)
{
    const QString name = databaseName.trimmed().isEmpty() ? LocalDatabaseFile() : databaseName.trimmed();
    const FbServiceTarget target = ServiceTargetFor(name);
    if (!TargetIsThisComputer(target))
        return;
    const QString file = DatabaseFileOf(name);
    const QString old = file + QStringLiteral(".old");
    const bool trialLeft = QFileInfo::exists(TrialFolder(file));
    const bool oldLeft = QFileInfo::exists(old);
    if (!trialLeft && !oldLeft)
        return;
    if (oldLeft) {
        if (!QFileInfo::exists(file) || sameFile(old, file)) {
            // Killed before the swap: the old file is the database.
            if (!QFileInfo::exists(file))
                ::rename(QFile::encodeName(old).constData(), QFile::encodeName(file).constData());
            else
                QFile::remove(old);
        } else {
            // Killed after the swap: the new database was proven whole before
            // it took the place; it stays when it opens.
            OwnConnection c(name, pass);
            const bool opens = c.ok();
            if (opens)
                QFile::remove(old);
            else
                ::rename(QFile::encodeName(old).constData(), QFile::encodeName(file).constData());
        }
        syncFolder(QFileInfo(file).absolutePath());
    }
    try {
        FbServices(target, QStringLiteral("SYSDBA"), pass).Online(file);
    } catch (const DbError &) {
        // already online
    }
    removeTrial(file);
}

// --- windows -----------------------------------------------------------------------

static QListWidget *progressList(QWidget *parent)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QStringLiteral("lbMsg"));
    l->setStyleSheet(QStringLiteral("QListWidget { background: black; color: #00ff00; }"));
    return l;
}

TfBackupDB::TfBackupDB(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fBackupDB"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Создание резервной копии базы данных"));
    BitBtn1 = new QPushButton(QStringLiteral("Создать резервную копию базы данных"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    lbMsg = progressList(this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(BitBtn1);
    lay->addWidget(lbMsg, 1);
    resize(640, 360);
    connect(BitBtn1, &QPushButton::clicked, this, &TfBackupDB::BitBtn1Click);
}

TfBackupDB::~TfBackupDB()
{
    if (fBackupDB == this)
        fBackupDB = nullptr;
}

void TfBackupDB::closeEvent(QCloseEvent *e)
{
    if (!BitBtn1->isEnabled())
        e->ignore();
    else
        QWidget::closeEvent(e);
}

void TfBackupDB::BitBtn1Click()
{
    if (!BitBtn1->isEnabled())
        return;
    BitBtn1->setEnabled(false);
    MakeBackup(lbMsg);
    BitBtn1->setEnabled(true);
}

TfRestoreDB::TfRestoreDB(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fRestoreDB"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Восстановление базы данных из резервной копии"));
    Label1 = new QLabel(QStringLiteral("БУДЬТЕ ВНИМАТЕЛЬНЫ, ПРОЦЕДУРА БЕЗВОЗВРАТНАЯ!\n"
                                       "1. Проконтролируйте чтобы все пользователи вышли с прогаммы\n"
                                       "2.После востановления текущие данные будут полностью \n"
                                       "   заменены на архивную копию!\n"
                                       "3. Выберите нужный Вам архив\n"
                                       "4. Нажмите кнопку и ожидайте."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    auto *group = new QGroupBox(QStringLiteral("Архивные копии"), this);
    ListBox1 = new QListWidget(group);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    auto *gl = new QVBoxLayout(group);
    gl->addWidget(ListBox1);
    BitBtn1 = new QPushButton(QStringLiteral("Восстановить базу данных из архивной копии"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    lbMsg = progressList(this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(Label1);
    lay->addWidget(group, 1);
    lay->addWidget(BitBtn1);
    lay->addWidget(lbMsg, 1);
    resize(640, 520);
    connect(BitBtn1, &QPushButton::clicked, this, &TfRestoreDB::BitBtn1Click);
    FormShow();
}

TfRestoreDB::~TfRestoreDB()
{
    if (fRestoreDB == this)
        fRestoreDB = nullptr;
}

void TfRestoreDB::FormShow()
{
    ListBox1->clear();
    const QStringList names = QDir(BackupFolder()).entryList({QStringLiteral("*.arc")}, QDir::Files, QDir::Name);
    ListBox1->addItems(names);
}

void TfRestoreDB::closeEvent(QCloseEvent *e)
{
    if (!BitBtn1->isEnabled())
        e->ignore();
    else
        QWidget::closeEvent(e);
}

void TfRestoreDB::BitBtn1Click()
{
    if (!BitBtn1->isEnabled())
        return;
    const auto sel = ListBox1->selectedItems();
    if (sel.isEmpty()) {
        say(lbMsg, QStringLiteral("Выберите архив для восстановления."));
        return;
    }
    const QString archive = BackupFolder() + sel.last()->text();
    lbMsg->clear();
    BitBtn1->setEnabled(false);
    RestoreDatabase(archive, lbMsg, [this]() -> QString {
        if (!MainForm)
            return QString();
        for (QMdiSubWindow *sub : MainForm->mdiArea->subWindowList(QMdiArea::CreationOrder)) {
            if (sub->widget() == this)
                continue;
            const QString title = sub->windowTitle();
            if (!sub->close())
                return title;
        }
        // The closed windows let their own connections go now, not later:
        // the database is shut down next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return QString();
    });
    BitBtn1->setEnabled(true);
}

QString BackupFolderOverride;

QString BackupFolder()
{
    if (!BackupFolderOverride.isEmpty())
        return BackupFolderOverride.endsWith(QLatin1Char('/')) ? BackupFolderOverride : BackupFolderOverride + QLatin1Char('/');
    return HomeFolder() + QStringLiteral("/Backup_TAVO/");
}

QString BackupArchiveName(const QString &city, const QDate &day)
{
    // Only Latin letters and digits of the transliteration name the place:
    // a town such as "с/т Заря" gives no '/' (a folder) nor anything else a
    // file name should not carry.
    QString place;
    for (const QChar c : Translit(city.left(3)))
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            place += c;
    return QStringLiteral("baza_") + (place.isEmpty() ? QString() : place + QLatin1Char('_'))
        + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".arc");
}

QString BackupCity()
{
    if (!UserCity.isEmpty())
        return UserCity;
    // The town most own objects are in: the agency's city as its database
    // knows it.
    if (!dm1 || !dm1->Connected())
        return QString();
    try {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select first 1 t.g from (select GOROD as g from PRODAZHA"
                               " union all select GOROD from ARENDA) t"
                               " where trim(t.g) <> '' group by t.g order by count(*) desc, t.g"));
        return q.next() ? q.value(0).toString().trimmed() : QString();
    } catch (const DbError &) {
        return QString();
    }
}

int RemoveKilledBackupFiles()
{
    return filesave::RemoveAbandonedSaves(BackupFolder(), kArchiveNames);
}

QString BackupFileForToday()
{
    return BackupFolder() + BackupArchiveName(BackupCity(), QDate::currentDate());
}

TfBackUpCloseForm::TfBackUpCloseForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fBackUpCloseForm"));
    setWindowTitle(QStringLiteral("Запрос создания архива"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setStyleSheet(QStringLiteral("QDialog { background: #EAEAFF; }"));   // 16771818
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    lBackUp = new QLabel(this);
    lBackUp->setObjectName(QStringLiteral("lBackUp"));
    bbYes = new QPushButton(QStringLiteral("Да"), this);
    bbNo = new QPushButton(QStringLiteral("Нет"), this);
    Panel5 = new QFrame(this);
    Panel5->setVisible(false);
    lbMsg = new QListWidget(this);
    lbMsg->setObjectName(QStringLiteral("lbMsg"));
    lbMsg->setFixedHeight(90);
    RxGIFAnimator2 = new QProgressBar(Panel5);
    RxGIFAnimator2->setRange(0, 0);
    auto *pl = new QHBoxLayout(Panel5);
    pl->addWidget(RxGIFAnimator2);
    Label2 = new QLabel(QStringLiteral("Запрос на создание архива согласно константе 11 (1-Да/0-Нет)"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbYes);
    buttons->addWidget(bbNo);
    buttons->addStretch();
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(Label1);
    lay->addWidget(lBackUp);
    lay->addLayout(buttons);
    lay->addWidget(Panel5);
    lay->addWidget(lbMsg);
    lay->addWidget(Label2);
    connect(bbYes, &QPushButton::clicked, this, &TfBackUpCloseForm::bbYesClick);
    connect(bbNo, &QPushButton::clicked, this, &TfBackUpCloseForm::bbNoClick);
    FormShow();
}

TfBackUpCloseForm::~TfBackUpCloseForm()
{
    if (fBackUpCloseForm == this)
        fBackUpCloseForm = nullptr;
}

void TfBackUpCloseForm::FormShow()
{
    lBackUp->setText(BackupFileForToday());
    Label1->setText(QStringLiteral("Архивной копии за ") + QDate::currentDate().toString(QString::fromLatin1(kShortDateFormat))
                    + QStringLiteral(" нет.\nСоздать архив данных перед закрытием программы?"));
}

void TfBackUpCloseForm::bbYesClick()
{
    if (!HoldsLocalDatabase()) {
        lbMsg->addItem(QStringLiteral("Файл с данными отсутствует. Создание резервной копии не возможно."));
        return;
    }
    bbYes->setEnabled(false);
    bbNo->setEnabled(false);
    Panel5->setVisible(true);
    QCoreApplication::processEvents();
    const bool ok = MakeBackup(lbMsg);
    QCoreApplication::processEvents();
    if (!ok) {
        // The program can still close without the archive.
        Panel5->setVisible(false);
        bbNo->setEnabled(true);
        return;
    }
    say(lbMsg, QStringLiteral("Через 3 секунды прграмма закроется."));
    Panel5->setVisible(false);
    pause(CloseDelayMs);
    accept();
}

void TfBackUpCloseForm::reject()
{
    // Not while the backup runs (Esc would close the dialog under it).
    if (Panel5->isVisible())
        return;
    QDialog::reject();
}

void TfBackUpCloseForm::bbNoClick()
{
    reject();
}
