#include "app/globals.h"

#include "platform/scratch.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

TMainForm *MainForm = nullptr;

const QString AppTitle = QStringLiteral("База недвижимости Велмора");
QString ApplicationTitle = QStringLiteral("База недвижимости Велмора");
const QString DefaultServerUrl = QStringLiteral("http://info.velmora.ru");
const QString DefaultPhotoServerUrl = QStringLiteral("http://foto.velmora.ru");
QString PhotoServerUrl;

QString ProgramFile;
QString ProgramPath;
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

QString ResolveProgramPath(const QString &programFile)
{
    QFileInfo fi(programFile);
    QString dir = fi.absolutePath();
    QFileInfo d(dir);
    if (!d.isWritable()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (dir.isEmpty())
            dir = QDir::homePath() + QStringLiteral("/.local/share/velmora");
        QDir().mkpath(dir);
    }
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString ProgramIniPath()
{
    const QString base = ProgramPath.isEmpty() ? ResolveProgramPath(ProgramFile) : ProgramPath;
    return base + QFileInfo(ProgramFile).completeBaseName() + QStringLiteral(".ini");
}

QString LocalDatabaseFile()
{
    return ProgramPath + QStringLiteral("Data/ZEV_INFO.ZEV");
}

bool HoldsLocalDatabase()
{
    return QFileInfo::exists(LocalDatabaseFile());
}
