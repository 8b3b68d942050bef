#pragma once
// Values that the whole program reads, set at start-up (see TMainForm::FormShow).
#include <QString>

class TMainForm;

extern TMainForm *MainForm;

extern const QString AppTitle;      // "База недвижимости Велмора"
// The title of message boxes: AppTitle, or the agency's title from the branding file.
extern QString ApplicationTitle;

extern QString ProgramFile;         // full path of the program file
// The folder the program works in, with a trailing '/': its settings
// (velmora.ini), Tmp, IniFiles, Export, Photo and the list files. The
// program folder itself when the agent may write it, else the agent's own
// data folder laid out like it (see ResolveProgramPath).
extern QString ProgramPath;
// The folder of the program file, with a trailing '/': what the program
// only reads (its browser module, zzz, Update's reference structure, the
// aliases, the agency's templates) and the database Data/ZEV_INFO.ZEV of
// the workstation that holds it. Set at the start; ProgramFolder() gives it.
extern QString InstallPath;
extern QString PhotoPath;           // ProgramPath + "Photo/"
extern QString ServerUrl;           // base URL of the information service, no trailing '/'
extern QString SNUM;                // installation code
extern QString VersionText;         // "major.minor.release.build"
extern QString UserCity;
extern QString UserRegion;
extern bool IsOnline;
extern QString ViberDbPath;
extern QString ShowSourceSites;
extern int UsdRateUah;
extern int UsdRateRub;
extern QString UserLogin;
extern bool ProverkaTelChanged;
extern int idPortfel;
extern QString PrintInfo;
extern QString ExportInfo;
extern QString DeleteTavo;
// Public key of the releases, Base64 (ini key Data/UpdateKey): the program
// update takes only archives signed with its secret key.
extern QString UpdatePublicKey;

// Built-in base URL of the information service; the ini key Data/ServerUrl overrides it.
extern const QString DefaultServerUrl;
// The service's second address for the advertisement photo page, used when
// ServerUrl holds ".ua" (ini key Data/PhotoServerUrl; DefaultPhotoServerUrl otherwise).
extern QString PhotoServerUrl;
extern const QString DefaultPhotoServerUrl;

// The folder of the program file (InstallPath; ProgramPath while that is
// not set). Always ends with '/'.
QString ProgramFolder();

// The ini file: the program file's name with the extension ".ini", in the
// folder the program works in (ProgramPath).
QString ProgramIniPath();
// The same name in the program folder: the agency's settings, which an
// agent's own folder starts from.
QString ProgramFolderIniPath();

// The account's home folder, without a trailing '/': $HOME when it names an
// absolute path, else (unset, empty or relative) the account's own from the
// system's account list.
QString HomeFolder();
// A base folder of the XDG rules, without a trailing '/': the variable's
// value when it is an absolute path (a relative one is ignored, as the rules
// say), else belowHome in the home folder (".local/share", ".cache").
QString XdgFolder(const char *variable, const QString &belowHome);

// The account's own data folder, $XDG_DATA_HOME/velmora or
// ~/.local/share/velmora, with a trailing '/': where the program works when
// the account may not write the program folder, and where it keeps what is
// the agent's alone whatever the program folder is (the record of what it
// let go of on its servers, app/dbnet.h). Nothing is made here.
QString AgentDataFolder();

// The folder the program works in for a program file: its own folder when
// the account may write it, else the account's own data folder
// (AgentDataFolder). Always ends with '/'. Nothing is made here
// (LayOutAgentFolder does that).
QString ResolveProgramPath(const QString &programFile);

// Lays out the account's own folder (ProgramPath, when it is not the program
// folder) on its first use: the folder itself (0700) with Tmp, IniFiles,
// Export and Photo, and the program folder's ini file copied there (the
// copy the account's own, 0600), with the list files beside it. Nothing
// when it is laid out already (its ini file exists). Empty, or the message
// for the agent: the program folder's ini file missing ("Не найден файл
// …"), unreadable or not copied, naming the file and the system's reason.
QString LayOutAgentFolder();

// The local database file of this workstation: the program folder's
// "Data/ZEV_INFO.ZEV".
QString LocalDatabaseFile();
bool HoldsLocalDatabase();

// Short date format of the whole program.
inline const char *kShortDateFormat = "dd.MM.yyyy";
