#pragma once
// Shared helper routines of the whole program that need no database.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace scratch {
class File;
}

// Form-URL encoding of the Windows-1251 bytes of a text: blank -> '+',
// 0-9 A-Z a-z _ * - . kept, every other byte as %XX (upper-case hex).
QString UrlEncode(const QString &text);
// The reverse: '+' -> blank, %XX -> byte (hex digits in either case); a '%'
// with fewer than two characters after it stays '%' and drops the one
// character after it. The bytes are read as Windows-1251.
QString UrlDecode(const QString &text);

// Cyrillic to Latin by the fixed letter table; the text is lower-cased first.
QString Translit(const QString &text);

// Cuts text at each delimiter into items[0], items[1], ...; items beyond the
// ones filled keep their values; never writes beyond items.size().
void SplitString(QStringList &items, const QString &delimiter, const QString &text);

// The word form that goes with a count in Russian: one for 1, 21, 101 ...
// ("объект"), few for 2-4, 22-24 ... ("объекта"), many for 0, 5-20, 25-30,
// 111-114 ... ("объектов").
QString PluralForm(qint64 n, const QString &one, const QString &few, const QString &many);

// Shorter text: blanks in front up to n; longer: same length, every character
// after position n replaced by a blank.
QString PadLeftFixed(const QString &text, int n);
bool IsDigitsOnly(const QString &text);
// The first floor i = 1..20 written as " i/" or ",i/"; 0 when none.
int ParseFloorFromText(const QString &text);
// The first i = 1..20 written as "/i " or "/i,"; 0 when none.
int ParseStoreysFromText(const QString &text);
// The text in the DOS (OEM, code page 866) encoding, for command scripts.
QByteArray AnsiToOemStr(const QString &text);

// Downloaded telephone fields carry each digit as a fixed letter.
QString UnmaskPhone(const QString &text);

// Why a card's "paste a number" button put nothing into its number fields:
// number is what the clipboard gave after cleaning (empty: no number),
// tels the card's fields as they stand. Empty when it would be written.
QString PastedPhoneRefusal(const QString &number, const QStringList &tels);

// Adds the entries of folder matching "*." + extension to list (mode 0: the
// name, mode 1: folder + name). A sub-folder is entered only when its own name
// matches. folder ends with '/'.
void FindFiles(QStringList &list, const QString &folder, const QString &extension, int mode);

// Scales a JPEG so that its longer side is at most maxSide (0 means 162) and
// writes it at quality 90 into target, a file made for its name
// (scratch::File::createFor), then puts it at its name. Throws
// std::runtime_error when the source cannot be read or target not written
// (what bore the name stays as it was then, and what was written of target
// is removed).
void ResizeJpegFile(int maxSide, const QString &source, scratch::File &target);
// Called with the target once ResizeJpegFile has written it (tests do what
// another window may do before the picture is sent).
inline std::function<void(const QString &)> JpegResized;

// Version of the program: the four numbers of the project version.
void GetExeVersion(quint16 &major, quint16 &minor, quint16 &release, quint16 &build);
// The folder where the system's own files live (the root folder here).
QString GetWinDir();
// The login name of the user; "Unknown" when it cannot be found.
QString GetWinUserName();
// There is no such browser here: always false, version empty.
bool GetIEVersion(QString &version);
// The web engine of the program's embedded pages (empty while there is none)
// and the status panel's text naming it.
QString WebEngineName();
QString WebEnginePanelText();
