#pragma once
// Values that the whole program reads, set at start-up (see TMainForm::FormShow).
#include <QString>

class TMainForm;

extern TMainForm *MainForm;

extern const QString AppTitle;      // "База недвижимости Велмора"
// The title of message boxes: AppTitle, or the agency's title from the branding file.
extern QString ApplicationTitle;

extern QString ProgramFile;         // full path of the program file
extern QString ProgramPath;         // program folder, with a trailing '/'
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

// The ini file: the program file's name with the extension ".ini", in the
// program folder.
QString ProgramIniPath();

// The program folder for a program file: its own folder when writable, else
// the same layout below the user's data folder. Always ends with '/'.
QString ResolveProgramPath(const QString &programFile);

// The local database file of this workstation: ProgramPath + "Data/ZEV_INFO.ZEV".
QString LocalDatabaseFile();
bool HoldsLocalDatabase();

// Short date format of the whole program.
inline const char *kShortDateFormat = "dd.MM.yyyy";
