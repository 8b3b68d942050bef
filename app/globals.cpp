#include "app/globals.h"

#include "platform/filesave.h"
#include "platform/scratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TMainForm *MainForm = nullptr;

const QString AppTitle = QStringLiteral("База недвижимости Велмора");
QString ApplicationTitle = QStringLiteral("База недвижимости Велмора");
const QString DefaultServerUrl = QStringLiteral("http://info.velmora.ru");
const QString DefaultPhotoServerUrl = QStringLiteral("http://foto.velmora.ru");
QString PhotoServerUrl;

QString ProgramFile;
QString ProgramPath;
QString InstallPath;
QString PhotoPath;
QString ServerUrl;
QString SNUM;
QString VersionText;
QString UserCity;
QString UserRegion;
bool IsOnline = false;
QString ViberDbPath;
QString ShowSourceSites;
int UsdRateUah = 26;
int UsdRateRub = 65;
QString UserLogin;
bool ProverkaTelChanged = false;
int idPortfel = 0;
QString PrintInfo;
QString ExportInfo;
QString DeleteTavo;
QString UpdatePublicKey;

// Scratch files go to the program folder's Tmp once the folder is known.
[[maybe_unused]] static const bool kScratchInProgramFolder = [] {
    scratch::SetFolderSource([] { return ProgramPath.isEmpty() ? QString() : ProgramPath + QStringLiteral("Tmp"); });
    return true;
}();

static QString WithSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString ProgramFolder()
{
    if (!InstallPath.isEmpty())
        return InstallPath;
    if (!ProgramPath.isEmpty())
        return ProgramPath;
    return WithSlash(QFileInfo(ProgramFile).absolutePath());
}

QString ResolveProgramPath(const QString &programFile)
{
    const QString dir = WithSlash(QFileInfo(programFile).absolutePath());
    // Whether this account may make files in it, as the system decides
    // (the group's write bit, an access list), not by the mode alone.
    if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0)
        return dir;
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return WithSlash(data + QStringLiteral("/velmora"));
}

static QString IniName()
{
    return QFileInfo(ProgramFile).completeBaseName() + QStringLiteral(".ini");
}

QString ProgramIniPath()
{
    const QString base = ProgramPath.isEmpty() ? ResolveProgramPath(ProgramFile) : ProgramPath;
    return base + IniName();
}

QString ProgramFolderIniPath()
{
    return ProgramFolder() + IniName();
}

namespace {

// The whole of a file the account may read, or the system's error number.
int ReadWhole(const QString &path, QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return err ? err : EINVAL;
    }
    bytes.clear();
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0)
            break;
        bytes.append(block, n);
        if (bytes.size() > 64 * 1024 * 1024) {   // no settings file is that large
            ::close(fd);
            return EFBIG;
        }
    }
    ::close(fd);
    return 0;
}

// A file of the account's own folder made whole with mode 0600: written
// under a name of its own beside it, on the disk, then renamed onto its
// name, so a start killed meanwhile leaves no half a file at the name. The
// system's error number, 0 when it is in place.
int WriteOwnFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray final = QFile::encodeName(path);
    const QByteArray temp = final + ".new-" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int err = ::fchmod(fd, 0600) == 0 ? filesave::WriteAll(fd, bytes) : errno;
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(temp.constData(), final.constData()) != 0)
        err = errno;
    if (err)
        ::unlink(temp.constData());
    return err;
}

} // namespace

QString LayOutAgentFolder()
{
    const QString own = ProgramPath;
    const QString folder = ProgramFolder();
    if (own.isEmpty() || own == folder)
        return QString();
    const QString ownIni = ProgramIniPath();
    struct stat st {};
    if (::lstat(QFile::encodeName(ownIni).constData(), &st) == 0 || errno != ENOENT)
        return QString();   // laid out; one that cannot be read is said when it is read

    // The agency's settings, which the agent's own start from.
    const QString folderIni = ProgramFolderIniPath();
    QByteArray settings;
    if (const int err = ReadWhole(folderIni, settings)) {
        if (err == ENOENT)
            return QStringLiteral("Не найден файл ") + folderIni + QStringLiteral(" ! Аварийный выход");
        return QStringLiteral("Не удалось прочитать файл ") + folderIni + QStringLiteral(": ")
            + filesave::SystemText(err) + QStringLiteral(" ! Аварийный выход");
    }

    const QByteArray ownPath = QFile::encodeName(QDir::cleanPath(own));
    if (!QDir().mkpath(own)) {
        const int err = errno ? errno : EACCES;
        return QStringLiteral("Не удалось создать папку ") + own + QStringLiteral(": ") + filesave::SystemText(err)
            + QStringLiteral(" ! Аварийный выход");
    }
    // The agent's alone: the settings hold the database's password.
    if (::lstat(ownPath.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(ownPath.constData(), 0700);
    for (const char *sub : {"Tmp", "IniFiles", "Export", "Photo"})
        QDir(own).mkdir(QString::fromLatin1(sub));
    // The lists the download keeps beside the program, for the cards and
    // filters until the agent's first download brings them.
    for (const char *list : {"rn.txt", "rn_my.txt", "street.txt", "www.txt"}) {
        QByteArray bytes;
        const QString name = QString::fromLatin1(list);
        if (!QFileInfo::exists(own + name) && ReadWhole(folder + name, bytes) == 0)
            WriteOwnFile(own + name, bytes);
    }
    if (const int err = WriteOwnFile(ownIni, settings))
        return QStringLiteral("Не удалось записать файл ") + ownIni + QStringLiteral(": ") + filesave::SystemText(err)
            + QStringLiteral(" ! Аварийный выход");
    return QString();
}

QString LocalDatabaseFile()
{
    return ProgramFolder() + QStringLiteral("Data/ZEV_INFO.ZEV");
}

bool HoldsLocalDatabase()
{
    return QFileInfo::exists(LocalDatabaseFile());
}
