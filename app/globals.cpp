#include "app/globals.h"

#include "platform/filesave.h"
#include "platform/scratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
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
    return AgentDataFolder();
}

QString AgentDataFolder()
{
    return WithSlash(XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/velmora"));
}

QString HomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home);
    // Not the current folder, nor "/": the account's own.
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return QDir::cleanPath(QFile::decodeName(pw->pw_dir));
    return QDir::cleanPath(QDir::homePath());
}

QString XdgFolder(const char *variable, const QString &belowHome)
{
    const QString given = qEnvironmentVariable(variable);
    if (!given.isEmpty() && QDir::isAbsolutePath(given))
        return QDir::cleanPath(given);
    return HomeFolder() + QLatin1Char('/') + belowHome;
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

// The files a first start copies into the account's own folder, beside its
// settings file.
const char *const kListFiles[] = {"rn.txt", "rn_my.txt", "street.txt", "www.txt"};

// A file of the account's own folder made whole with mode 0600: written
// under a temporary name of its own beside it, locked while it is written,
// on the disk, then renamed onto its name, so a start killed meanwhile
// leaves no half a file at the name, and what it leaves the next start
// removes (RemoveAbandonedSaves). The system's error number, 0 when it is
// in place.
int WriteOwnFile(const QString &path, const QByteArray &bytes)
{
    filesave::LockedSaveFile file(path);
    if (!file.open() || !file.write(bytes) || !file.commit())
        return file.error() ? file.error() : EIO;
    return 0;
}

// What a start killed while it laid the folder out left there: the
// temporary files of the settings and the lists whose writer has gone.
void RemoveAbandonedCopies(const QString &own, const QString &ini)
{
    QStringList names{QRegularExpression::escape(ini)};
    for (const char *list : kListFiles)
        names << QRegularExpression::escape(QString::fromLatin1(list));
    filesave::RemoveAbandonedSaves(own, names.join(QLatin1Char('|')));
}

} // namespace

QString LayOutAgentFolder()
{
    const QString own = ProgramPath;
    const QString folder = ProgramFolder();
    if (own.isEmpty() || own == folder)
        return QString();
    const QString ownIni = ProgramIniPath();
    RemoveAbandonedCopies(own, IniName());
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
    for (const char *list : kListFiles) {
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
