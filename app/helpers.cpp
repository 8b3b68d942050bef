/*
 * Turns text into other forms (form-URL, Latin letters, DOS bytes, padded or split fields), reads
 * small facts out of free text, and deals with files, pictures and system names. The routines keep
 * no state between calls apart from fixed tables and the JpegResized hook, so they need no order
 * of calls. Most text helpers answer unusable input with a plain value such as 0, false or the
 * text as it came. AnsiToOemStr and ResizeJpegFile throw std::runtime_error instead.
 */
#include "app/helpers.h"

#include "app/phonemask.h"
#include "platform/cp1251.h"
#include "platform/picture.h"
#include "platform/scratch.h"
#include "platform/webview.h"


#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QFile>
#include <QStringDecoder>

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

// --- URL encoding ------------------------------------------------------------

namespace {
// Only the low four bits count, so UrlEncode may pass a whole byte for its second digit: 0xCF
// gives 'C' from b >> 4 and 'F' from b itself.
char hexDigitChar(int v)
{
    return "0123456789ABCDEF"[v & 15];
}

// -1 for a character that is no hexadecimal digit.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}
} // namespace

// One byte becomes at most three characters, which is what the reserve counts on. "А 1" with a
// Cyrillic А has the bytes C0 20 31 and becomes "%C0+1".
QString UrlEncode(const QString &text)
{
    const QByteArray bytes = cp1251::encode(text);
    QString out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b == ' ') {
            out += QLatin1Char('+');
        } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')
                   || b == '_' || b == '*' || b == '-' || b == '.') {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hexDigitChar(b >> 4));
            out += QLatin1Char(hexDigitChar(b));
        }
    }
    return out;
}

// Goes through the text once and never looks at its own output again, so "%2B" ends as '+' and is
// not turned into a blank.
QString UrlDecode(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('+')) {
            out += QLatin1Char(' ');
            ++i;
        } else if (c == QLatin1Char('%')) {
            // Both digits must lie inside the text: "%41" passes (0 + 2 < 3) and gives 'A', while
            // "a%4" stops here and gives "a%".
            if (i + 2 >= n) {
                // Too short for a byte: the '%' stays, the one character after it goes.
                out += QLatin1Char('%');
                break;
            }
            const int hi = hexDigitValue(text.at(i + 1));
            const int lo = hexDigitValue(text.at(i + 2));
            if (hi < 0 || lo < 0) {
                // Not an encoded byte: keep the text as it came rather than
                // inventing a byte from it.
                out += QLatin1Char('%');
                // Only the '%' is passed over, so what follows is still read in its own right:
                // "%%41" gives "%A".
                ++i;
                continue;
            }
            out += cp1251::decode(QByteArray(1, char(hi * 16 + lo)));
            i += 3;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// --- transliteration -----------------------------------------------------------

QString Translit(const QString &text)
{
    // The position in this string is the index into latin, so both must keep the same 33 entries
    // in the same order. "Щука" becomes "shchuka"; a character outside the alphabet passes through
    // lower-cased. The way back is ambiguous, as й and ы both give "y".
    static const QString alphabet = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщьыъэюя");
    static const char *const latin[33] = {
        "a", "b", "v", "g", "d", "e", "yo", "zh", "z", "i", "y",
        "k", "l", "m", "n", "o", "p", "r", "s", "t", "u", "f",
        "h", "ts", "ch", "sh", "shch", "1", "y", "1", "e", "yu", "ya"};
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size() * 2);
    for (QChar c : lower) {
        const qsizetype pos = alphabet.indexOf(c);
        if (pos >= 0)
            out += QLatin1String(latin[pos]);
        else
            out += c;
    }
    return out;
}

// --- splitting and small text helpers ----------------------------------------------

void SplitString(QStringList &items, const QString &delimiter, const QString &text)
{
    // The caller sizes the list beforehand; its size is the number of fields wanted.
    if (items.isEmpty())
        return;
    // An empty delimiter would be found at the same place every time and fill the items with empty
    // texts, so the whole text goes into the first item.
    if (delimiter.isEmpty()) {
        items[0] = text;
        return;
    }
    // from is where the next field starts. With three items, "a;b" cut at ";" stores "a", moves
    // from to 2, stores "b" and returns, leaving items[2] untouched.
    qsizetype from = 0;
    for (int index = 0; index < items.size(); ++index) {
        const qsizetype at = text.indexOf(delimiter, from);
        if (at < 0) {
            // the last item: whatever follows the last delimiter, possibly nothing
            items[index] = text.mid(from);
            return;
        }
        items[index] = text.mid(from, at - from);
        from = at + delimiter.size();
    }
    // More fields than items: the rest is not stored anywhere.
}

QString PluralForm(qint64 n, const QString &one, const QString &few, const QString &many)
{
    const qint64 a = n < 0 ? -n : n;
    const qint64 tens = a % 100, units = a % 10;
    // The teens are tested before the last digit: 12 ends in 2 and would otherwise take few. 22
    // gets past this test and does take few.
    if (tens >= 11 && tens <= 14)
        return many;
    if (units == 1)
        return one;
    if (units >= 2 && units <= 4)
        return few;
    return many;
}

QString PadLeftFixed(const QString &text, int n)
{
    if (n < 0)
        n = 0;
    // "7" with n = 3 becomes two blanks and "7".
    if (text.size() < n)
        return QString(n - text.size(), QLatin1Char(' ')) + text;
    QString out = text;
    // The tail is blanked and not cut off, so the length stays: "12345" with n = 3 becomes "123"
    // and two blanks.
    for (qsizetype i = n; i < out.size(); ++i)
        out[i] = QLatin1Char(' ');
    return out;
}

// Only ASCII digits pass; a sign, a blank, a decimal point or an empty text gives false.
bool IsDigitsOnly(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The blank or comma in front keeps the "2/" inside " 12/16" from being read as floor 2. Numbers
// are tried upwards, so the lowest one present wins, not the leftmost: " 7/9, 3/5" gives 3.
int ParseFloorFromText(const QString &text)
{
    for (int i = 1; i <= 20; ++i) {
        const QString n = QString::number(i) + QLatin1Char('/');
        if (text.contains(QLatin1Char(' ') + n) || text.contains(QLatin1Char(',') + n))
            return i;
    }
    return 0;
}

// The blank or comma behind ends the number, so "/16 " is not taken for 1. Here too the lowest
// match wins.
int ParseStoreysFromText(const QString &text)
{
    for (int i = 1; i <= 20; ++i) {
        const QString n = QLatin1Char('/') + QString::number(i);
        if (text.contains(n + QLatin1Char(' ')) || text.contains(n + QLatin1Char(',')))
            return i;
    }
    return 0;
}

// Encodes by searching a decoded table: the place of a character in upper plus 0x80 is its byte.
// Cyrillic 'А' stands first there and becomes 0x80. If building the table throws, the next call
// tries again.
QByteArray AnsiToOemStr(const QString &text)
{
    // The upper half of the DOS code page, read once; a character the code
    // page lacks becomes '?', as the system's own conversion does.
    static const QString upper = [] {
        QByteArray all;
        for (int b = 0x80; b < 0x100; ++b)
            all.append(char(b));
        QStringDecoder dec("IBM866", QStringConverter::Flag::Stateless);
        if (!dec.isValid())
            throw std::runtime_error("code page 866 is not available");
        const QString t = dec.decode(all);
        // Exactly one character per byte is required, else a place in the table would no longer
        // tell the byte.
        if (t.size() != 0x80)
            throw std::runtime_error("code page 866 is not a single-byte code page here");
        return t;
    }();
    QByteArray out;
    out.reserve(text.size());
    // Walking by code points makes a character outside the basic plane one '?' and not two.
    for (char32_t c : text.toUcs4()) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        const qsizetype pos = c <= 0xFFFF ? upper.indexOf(QChar(char16_t(c))) : -1;
        out += pos >= 0 ? char(0x80 + pos) : '?';
    }
    return out;
}

// Replaces one letter per pass, in the whole text; characters that are not in the table stay as
// they are.
QString UnmaskPhone(const QString &text)
{
    QString out = text;
    for (int d = 0; d < 10; ++d)
        out.replace(QLatin1Char(phonemask::kLetters[d]), QChar(u'0' + d));
    return out;
}

// Duplicates are looked for in all fields before a free one is sought, so a number already on the
// card is refused even when there is room. Fields are compared trimmed, as plain text, so number
// must be in the same notation as they are.
QString PastedPhoneRefusal(const QString &number, const QStringList &tels)
{
    if (number.isEmpty())
        return QStringLiteral("В буфере обмена нет номера телефона: скопируйте номер (не меньше 9 цифр).");
    for (const QString &t : tels)
        if (t.trimmed() == number)
            return QStringLiteral("Номер ") + number + QStringLiteral(" уже есть в карточке.");
    for (const QString &t : tels)
        if (t.trimmed().isEmpty())
            return {};
    return QStringLiteral("Все поля телефонов заняты: номер ") + number + QStringLiteral(" не вставлен.");
}

// --- files ---------------------------------------------------------------------------

void FindFiles(QStringList &list, const QString &folder, const QString &extension, int mode)
{
    QDir dir(folder);
    // An empty path would make QDir search the current directory, hence the test; a missing folder
    // adds nothing to the list.
    if (folder.isEmpty() || !dir.exists())
        return;
    // Without QDir::CaseSensitive the pattern matches in either case, as the
    // file names of the system it came from do.
    const QFileInfoList entries = dir.entryInfoList(
        {QStringLiteral("*.") + extension},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : entries) {
        if (fi.isDir()) {
            // A link to a folder could lead back up the tree: not followed.
            if (!fi.isSymLink())
                FindFiles(list, folder + fi.fileName() + QLatin1Char('/'), extension, mode);
            continue;
        }
        // The name is joined on without a separator, which is why folder must end with '/'. In
        // mode 0 a file from a sub-folder is listed without a trace of where it lies.
        list << (mode == 1 ? folder + fi.fileName() : fi.fileName());
    }
}

// The picture is decoded and scaled, encoded in memory, written to target and only then put at its
// name. Each failure removes target before throwing.
void ResizeJpegFile(int maxSide, const QString &source, scratch::File &target)
{
    // A negative maxSide stays as it is and switches scaling off in the fit below.
    const int limit = maxSide == 0 ? 162 : maxSide;
    // Decoded whole or refused; scaled while it is decoded.
    picture::Options o;
    o.format = "jpeg";
    // Pictures are only ever made smaller, by one factor taken from the longer side. With a limit
    // of 162, 810 x 405 has the factor 0.2 and becomes 162 x 81; 4 x 2000 would round to a width
    // of 0 and is kept at 1.
    o.fit = [limit](const QSize &s) {
        const int w = s.width();
        const int h = s.height();
        if (limit <= 0 || (w <= limit && h <= limit))
            return s;
        const double factor = double(limit) / double(h <= w ? w : h);
        // A very narrow picture must keep at least one pixel across.
        return QSize(qMax(1, qRound(w * factor)), qMax(1, qRound(h * factor)));
    };
    const picture::Loaded read = picture::ReadFile(source, o);
    if (!read.ok()) {
        target.remove();
        throw std::runtime_error(
            QStringLiteral("Не удалось прочитать изображение JPEG %1: %2").arg(source, read.error).toStdString());
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The steps stop at the first failure, so target is placed only after the whole JPEG has been
    // written.
    if (!target.isOpen() || !read.image.save(&buffer, "JPG", 90) || !target.write(jpeg) || !target.place()) {
        // The reason is taken before target is removed, so it tells of the failed step. Where
        // target reports no error, as when the encoding failed, a general text names its path.
        const QString why = target.error() ? target.errorString()
                                           : QStringLiteral("Не удалось записать изображение %1").arg(target.path());
        target.remove();
        throw std::runtime_error(why.toStdString());
    }
    if (JpegResized)
        JpegResized(target.path());
}

// --- system --------------------------------------------------------------------------

void GetExeVersion(quint16 &major, quint16 &minor, quint16 &release, quint16 &build)
{
    quint16 parts[4] = {0, 0, 0, 0};
    const QStringList numbers = QStringLiteral(VELMORA_VERSION).split(QLatin1Char('.'));
    // Missing or non-numeric parts stay 0 and parts after the fourth are ignored: "2.7" gives 2,
    // 7, 0, 0.
    for (int i = 0; i < 4 && i < numbers.size(); ++i)
        parts[i] = numbers.at(i).toUShort();
    major = parts[0];
    minor = parts[1];
    release = parts[2];
    build = parts[3];
}

QString GetWinDir()
{
    return QStringLiteral("/");
}

QString GetWinUserName()
{
    // The account of the effective user id comes first; the USER variable, which can be set to
    // anything, serves only when the system has no name for it.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("Unknown") : user;
}

bool GetIEVersion(QString &version)
{
    version.clear();
    return false;
}

QString WebEngineName()
{
    // Without the engine (offscreen, switched off, or its module missing)
    // pages open in the desktop's browser. The engine itself is not loaded
    // to tell its name.
    return WebView::engineName();
}

QString WebEnginePanelText()
{
    const QString name = WebEngineName();
    return name.isEmpty() ? QStringLiteral("Веб-движок: нет") : QStringLiteral("Веб-движок: ") + name;
}
