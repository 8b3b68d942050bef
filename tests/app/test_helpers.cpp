/*
 * Checks text, file, picture and system helpers by comparing their results with values written out
 * by hand. Most text tests walk a table of inputs and expected outputs, and a failing row names
 * its input, so a new case is usually one new row. Encoding, phone and code page tests also
 * convert there and back, which catches errors the tables miss. The file and picture tests work in
 * a temporary folder made anew for each test, so none depends on what another left behind. The
 * picture tests hand the result over through a scratch::File, and check that a failure leaves the
 * folder as it was.
 */
#include "app/helpers.h"
#include "app/phonemask.h"
#include "platform/cp1251.h"
#include "platform/scratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {
struct TextCase {
    QString in;
    QString out;
};
} // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString is. It makes a failed comparison show readable text instead of a list of single
// characters.
static void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// --- URL encoding --------------------------------------------------------------

TEST(UrlEncoding, EncodesWindows1251Bytes)
{
    // One escape per Windows-1251 byte, not per UTF-8 byte: "д" is the single byte E4, so "%E4",
    // where UTF-8 would give two escapes. A blank becomes "+", so a real plus has to go out as
    // "%2B" or it would come back as a blank. "*", "_", "-" and "." pass unchanged, but "~" does
    // not.
    const TextCase cases[] = {
        {QStringLiteral("привет мир"), QStringLiteral("%EF%F0%E8%E2%E5%F2+%EC%E8%F0")},
        {QStringLiteral("a b-c.d"), QStringLiteral("a+b-c.d")},
        {QStringLiteral("~"), QStringLiteral("%7E")},
        {QStringLiteral("д"), QStringLiteral("%E4")},
        {QStringLiteral("AZaz09_*-."), QStringLiteral("AZaz09_*-.")},
        {QStringLiteral("a/b&c=d?e+f%"), QStringLiteral("a%2Fb%26c%3Dd%3Fe%2Bf%25")},
        {QStringLiteral("\"'\n"), QStringLiteral("%22%27%0A")},
        {QStringLiteral("Ёё№€"), QStringLiteral("%A8%B8%B9%88")},
        // no Windows-1251 byte for it: sent as '?'
        {QStringLiteral("中"), QStringLiteral("%3F")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in.toStdString();
}

TEST(UrlEncoding, DecodesBytesAndToleratesShortEscapes)
{
    // Hex digits are taken in either case. An escape cut off by the end of the text is tolerated:
    // "100%" keeps its percent sign, while "5%2" loses the lone digit and gives "5%". After a
    // malformed escape decoding goes on, so in "%4g%41" the first part stays and the second still
    // becomes "A". Cyrillic already in the input passes through.
    const TextCase cases[] = {
        {QStringLiteral("%e4"), QStringLiteral("д")},
        {QStringLiteral("%E4"), QStringLiteral("д")},
        {QStringLiteral("100%"), QStringLiteral("100%")},
        {QStringLiteral("5%2"), QStringLiteral("5%")},
        {QStringLiteral("%"), QStringLiteral("%")},
        {QStringLiteral("a+b++c"), QStringLiteral("a b  c")},
        {QStringLiteral("%EF%F0%E8%E2%E5%F2+%EC%E8%F0"), QStringLiteral("привет мир")},
        {QStringLiteral("%25%2B"), QStringLiteral("%+")},
        {QStringLiteral("уже текст"), QStringLiteral("уже текст")},
        // not an encoded byte: kept as it came, no invented byte
        {QStringLiteral("50%zz off"), QStringLiteral("50%zz off")},
        {QStringLiteral("%4g%41"), QStringLiteral("%4gA")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlDecode(c.in), c.out) << c.in.toStdString();
}

TEST(UrlEncoding, EveryWindows1251CharacterSurvivesTheRoundTrip)
{
    // Each byte value but zero, 255 in all, is the raw material for the text.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    // A byte that has no character, or whose character cannot be turned back into a byte, could
    // not survive the trip and is left out.
    QString text;
    for (QChar c : cp1251::decode(all))
        if (c != QChar::ReplacementCharacter && cp1251::canHold(QString(c)))
            text += c;
    // Guards the filter above: if decoding broke and dropped most characters, the round trip would
    // still succeed on what little was left. At most four of the 255 may go missing.
    ASSERT_GT(text.size(), 250);
    const QString encoded = UrlEncode(text);
    for (QChar c : encoded)
        ASSERT_LT(c.unicode(), 0x80) << "encoded text must be plain ASCII";
    EXPECT_EQ(UrlDecode(encoded), text);
}

// --- transliteration -------------------------------------------------------------

TEST(TranslitTest, LetterTable)
{
    // The result is lower case throughout, and it cannot be turned back: both "ъ" and "ь" become
    // "1", "й" and "ы" both "y", "е" and "э" both "e". Digits, blanks and punctuation are kept.
    const TextCase cases[] = {
        {QStringLiteral("Съезд"), QStringLiteral("s1ezd")},
        {QStringLiteral("Ёлка 1"), QStringLiteral("yolka 1")},
        {QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщьыъэюя"),
         QStringLiteral("abvgdeyozhziyklmnoprstufhtschshshch1y1eyuya")},
        {QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЬЫЪЭЮЯ"),
         QStringLiteral("abvgdeyozhziyklmnoprstufhtschshshch1y1eyuya")},
        {QStringLiteral("Днепр, ул. Щорса 5-Б"), QStringLiteral("dnepr, ul. shchorsa 5-b")},
        {QStringLiteral("Hello World"), QStringLiteral("hello world")},
        // letters outside the table stay (lower-cased)
        {QStringLiteral("Київ ЇЄ"), QStringLiteral("kiїv їє")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Translit(c.in), c.out) << c.in.toStdString();
}

// --- splitting -------------------------------------------------------------------

TEST(SplitStringTest, FillsItemsAndKeepsTheRest)
{
    // The size is how many items the list holds before the call; the list has the same length
    // afterwards.
    struct Case {
        QString delimiter;
        QString text;
        int size;
        QStringList expected;  // "old" marks an item left as it was
    };
    const QString old = QStringLiteral("old");
    // A delimiter at the end opens one more, empty field: "first##second##" fills three of five
    // items and leaves two. Empty text is likewise one empty field, not none. Matching runs from
    // the left, so "a###b" splits after "a" and the third "#" belongs to the next field.
    const Case cases[] = {
        {"##", "first##second##", 5, {"first", "second", "", old, old}},
        {"##", "", 3, {"", old, old}},
        {"##", "one", 2, {"one", old}},
        {"##", "a## b ##c", 4, {"a", " b ", "c", old}},
        {"##", "a###b", 3, {"a", "#b", old}},
        {"##", "####", 4, {"", "", "", old}},
        {";", "x;y;z", 3, {"x", "y", "z"}},
        // more fields than items: the list is not grown
        {";", "1;2;3;4;5", 3, {"1", "2", "3"}},
        {"##", "a##b##c", 1, {"a"}},
        {";", "a;b", 0, {}},
    };
    for (const auto &c : cases) {
        // Each item starts as "old", so one the call never wrote can be told from one it set to
        // empty.
        QStringList items(c.size, old);
        SplitString(items, c.delimiter, c.text);
        EXPECT_EQ(items, c.expected) << c.text.toStdString() << " by " << c.delimiter.toStdString();
    }
}

// --- small text helpers --------------------------------------------------------------

TEST(TextHelpers, PluralFormFollowsTheLastTwoDigits)
{
    const QString one = QStringLiteral("объект"), few = QStringLiteral("объекта"), many = QStringLiteral("объектов");
    // The numbers 11 to 14 take the "many" form although 1 to 4 on their own do not, and the same
    // holds for 111 and 112, hence two digits and not one. 1004 ends in 04 and takes "few". The
    // sign is ignored: -1 counts as 1. The rows refer to the three strings above, which must
    // outlive the table.
    const struct {
        qint64 n;
        const QString &form;
    } cases[] = {
        {0, many},  {1, one},   {2, few},    {4, few},    {5, many},   {11, many},  {12, many},  {14, many},
        {20, many}, {21, one},  {22, few},   {25, many},  {31, one},   {34, few},   {100, many}, {101, one},
        {111, many}, {112, many}, {121, one}, {1004, few}, {-1, one},  {-3, few},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PluralForm(c.n, one, few, many), c.form) << c.n;
}

TEST(TextHelpers, PadLeftFixed)
{
    // The result is as long as the longer of the text and n, so it is not cut to n. "abc" at 5
    // gets two blanks in front; "abcdef" at 3 keeps "abc" and has its other three characters
    // blanked, giving six. A caller that needs exactly n characters must take them itself.
    struct Case {
        QString text;
        int n;
        QString out;
    };
    const Case cases[] = {
        {"abc", 5, "  abc"},
        {"abcdef", 3, "abc   "},
        {"abc", 3, "abc"},
        {"", 2, "  "},
        {"ab", 0, "  "},
        {QStringLiteral("Киев"), 6, QStringLiteral("  Киев")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PadLeftFixed(c.text, c.n), c.out) << c.text.toStdString() << " " << c.n;
        // what the callers do with it: the first n characters
        EXPECT_EQ(PadLeftFixed(c.text, c.n).trimmed(), c.text.left(c.n).trimmed());
    }
}

TEST(TextHelpers, IsDigitsOnly)
{
    // Empty text counts as no number. The rows in other scripts rule out QChar::isDigit, which
    // accepts those digits too.
    const std::pair<QString, bool> cases[] = {
        {"0123456789", true}, {"7", true},     {"", false},      {" 12", false},  {"12 ", false},
        {"+380", false},      {"12a", false},  {"1.5", false},   {"-1", false},
        // digits of other scripts are not 0-9
        {QStringLiteral("١٢٣"), false},        {QStringLiteral("１２"), false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(IsDigitsOnly(text), expected) << text.toStdString();
}

TEST(TextHelpers, FloorAndStoreysFromText)
{
    struct Case {
        QString text;
        int floor;
        int storeys;
    };
    // Zero means nothing was found. The two numbers are judged apart, so one can be found without
    // the other: "3/9 кирпич" has storeys but no floor, "эт 3/9" the reverse. 20 is still taken as
    // a floor and as storeys, while 21/25 gives nothing for either. A comma serves as well as a
    // blank in front of the floor.
    const Case cases[] = {
        // smaller numbers win, whatever their place in the text
        {QStringLiteral("кв. 3/9 эт., или 1/5 эт."), 1, 5},
        {QStringLiteral("этаж 5/16 или 2/9 дом"), 2, 9},
        // at the very start nothing stands in front
        {QStringLiteral("3/9 кирпич"), 0, 9},
        {QStringLiteral("этаж,4/5,"), 4, 5},
        {QStringLiteral("эт 12/16 "), 12, 16},
        {QStringLiteral("эт 20/20 "), 20, 20},
        {QStringLiteral("эт 21/25 "), 0, 0},
        // storeys need a blank or comma after them
        {QStringLiteral("эт 3/9"), 3, 0},
        {QStringLiteral("эт 3/9."), 3, 0},
        {QStringLiteral("без этажа"), 0, 0},
        {QString(), 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ParseFloorFromText(c.text), c.floor) << c.text.toStdString();
        EXPECT_EQ(ParseStoreysFromText(c.text), c.storeys) << c.text.toStdString();
    }
}

TEST(TextHelpers, AnsiToOemUsesCodePage866)
{
    // Expected bytes are spelled out in hex, so the source file's own encoding plays no part.
    // Lower-case Cyrillic lies in two separate ranges of code page 866: in "Тест" the "е" is A5
    // but "с" and "т" are E1 and E2, so a single fixed offset would fail here.
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("copy C:\\a.txt"), QByteArray("copy C:\\a.txt")},
        {QStringLiteral("Тест"), QByteArray("\x92\xA5\xE1\xE2")},
        {QStringLiteral("Ёё"), QByteArray("\xF0\xF1")},
        {QStringLiteral("Яя"), QByteArray("\x9F\xEF")},
        // nothing for it in the DOS code page
        {QStringLiteral("a€b"), QByteArray("a?b")},
        {QString(), QByteArray()},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(AnsiToOemStr(text), bytes) << text.toStdString();

    // A second opinion from a decoder that shares nothing with the table above. This encoding is
    // not one Qt has built in, so the decoder may be invalid where Qt lacks support for it, and
    // that is checked before use.
    QStringDecoder dec("IBM866");
    ASSERT_TRUE(dec.isValid());
    const QString cyr = QStringLiteral("Обновление программы завершено. ЙЦУКЕН йцукен");
    EXPECT_EQ(dec.decode(AnsiToOemStr(cyr)), cyr);
}

TEST(TextHelpers, UnmaskPhone)
{
    // The position of a letter in kLetters is the digit it stands for, so reordering that table
    // changes what masked numbers mean.
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(UnmaskPhone(QString(QLatin1Char(phonemask::kLetters[d]))), QString::number(d));
    const TextCase cases[] = {
        {phonemask::mask(QStringLiteral("0987654321")), QStringLiteral("0987654321")},
        {phonemask::mask(QStringLiteral("+380501112233")), QStringLiteral("+380501112233")},
        // only the ten upper-case letters stand for digits
        {QStringLiteral("kwzr ABC, 12"), QStringLiteral("kwzr ABC, 12")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnmaskPhone(c.in), c.out) << c.in.toStdString();
}

// --- files -------------------------------------------------------------------------

class FindFilesTest : public ::testing::Test {
protected:
    // Five of the nine files are to be found: three at the top, one in "album.jpg" and one in
    // "album.jpg/deep.jpg". The root ends in a slash because the tests and the search append names
    // to it directly. "d.jpg.bak" shows that the ending counts, not "jpg" anywhere in the name.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QLatin1Char('/');
        QDir d(root);
        for (const char *f : {"a.jpg", "B.JPG", "c.png", "d.jpg.bak", "e.Jpg", "plain/inside.jpg",
                              "album.jpg/one.jpg", "album.jpg/two.txt", "album.jpg/deep.jpg/three.JPG"})
            touch(root + QLatin1String(f));
    }
    // Makes the parent folders first, since opening a file for writing does not create them.
    void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir tmp;
    QString root;
};

TEST_F(FindFilesTest, ListsMatchingEntriesInEitherCase)
{
    QStringList names;
    // With 0 as the last argument bare names are added, with 1 full paths. A folder that matches
    // is searched but is not listed itself.
    FindFiles(names, root, QStringLiteral("jpg"), 0);
    // The order in which a folder gives its entries is not fixed, so the names are sorted before
    // they are compared.
    names.sort(Qt::CaseInsensitive);
    // "plain" does not match the pattern and is not entered; "album.jpg" does
    EXPECT_EQ(names, QStringList({"a.jpg", "B.JPG", "e.Jpg", "one.jpg", "three.JPG"}));

    // The call adds to the list and does not clear it: one item already there plus five found make
    // six.
    QStringList paths{"kept"};
    FindFiles(paths, root, QStringLiteral("JPG"), 1);
    EXPECT_EQ(paths.size(), 6);
    EXPECT_EQ(paths.first(), "kept");
    EXPECT_TRUE(paths.contains(root + "a.jpg"));
    EXPECT_TRUE(paths.contains(root + "album.jpg/one.jpg"));
    EXPECT_TRUE(paths.contains(root + "album.jpg/deep.jpg/three.JPG"));
    // Skips the first item, which is not a path.
    for (const QString &p : paths.mid(1))
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
}

TEST_F(FindFilesTest, MissingFolderAndLinkLoops)
{
    QStringList list{"x"};
    // Neither a missing folder nor an empty path is an error; the list simply stays as it was.
    FindFiles(list, root + "nowhere/", QStringLiteral("jpg"), 0);
    FindFiles(list, QString(), QStringLiteral("jpg"), 0);
    EXPECT_EQ(list, QStringList{"x"});

    // a link back up the tree whose name matches must not be followed forever
    ASSERT_TRUE(QFile::link(root, root + "album.jpg/loop.jpg"));
    // Still the five files of the plain tree: the link adds neither itself nor a second copy of
    // what lies behind it.
    QStringList names;
    FindFiles(names, root, QStringLiteral("jpg"), 0);
    EXPECT_EQ(names.size(), 5);
}

// --- JPEG scaling -----------------------------------------------------------------

class ResizeJpeg : public ::testing::Test {
protected:
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    QString makeJpeg(int w, int h, const char *name = "src.jpg")
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString path = tmp.filePath(QLatin1String(name));
        EXPECT_TRUE(img.save(path, "JPG"));
        return path;
    }
    // Scales src into the file name of the folder, made for its name.
    void resize(int limit, const QString &src, const QString &name)
    {
        // The target is local, so it is already destroyed when a test looks at the folder, whether
        // the scaling returned or threw.
        scratch::File target;
        target.createFor(tmp.path(), name);
        ResizeJpegFile(limit, src, target);
    }
    // Checks the format as well, so a result written as another kind of picture under a .jpg name
    // fails.
    static QSize sizeOf(const QString &path)
    {
        QImageReader r(path);
        EXPECT_EQ(r.format(), QByteArray("jpeg"));
        return r.size();
    }
    QTemporaryDir tmp;
};

TEST_F(ResizeJpeg, LongerSideFitsTheLimit)
{
    struct Case {
        int w, h, limit;
        int ew, eh;
    };
    // The longer side is brought to the limit and the other follows in proportion, rounded to
    // nearest: 301x150 at 300 gives 149.5, so 150. 3000x10 at 100 would give 0.33 and round to
    // nothing, hence the floor of one pixel.
    const Case cases[] = {
        {1200, 900, 300, 300, 225},
        {200, 100, 300, 200, 100},   // within the limit: re-encoded at its own size
        {400, 800, 0, 81, 162},      // 0 means 162
        {300, 300, 300, 300, 300},
        {301, 150, 300, 300, 150},
        {900, 1200, 300, 225, 300},
        {3000, 10, 100, 100, 1},     // never narrower than one pixel
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.limit);
        const QString src = makeJpeg(c.w, c.h);
        const QString dst = tmp.filePath("out.jpg");
        resize(c.limit, src, QStringLiteral("out.jpg"));
        EXPECT_EQ(sizeOf(dst), QSize(c.ew, c.eh));
        // The source has to keep its size, since here it is a different file from the target.
        EXPECT_EQ(sizeOf(src), QSize(c.w, c.h));
    }
}

// Source and target are the same file, so the picture must be read in full before its name is
// taken over by the result.
TEST_F(ResizeJpeg, InPlace)
{
    const QString src = makeJpeg(1000, 500);
    resize(100, src, QFileInfo(src).fileName());
    EXPECT_EQ(sizeOf(src), QSize(100, 50));
}

TEST_F(ResizeJpeg, UnreadableSourceThrowsAndWritesNothing)
{
    QFile junk(tmp.filePath("junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no picture");
    junk.close();
    QImage png(50, 50, QImage::Format_RGB32);
    png.fill(Qt::red);
    // A valid picture, but not a JPEG: the content decides, not the ending of the name.
    ASSERT_TRUE(png.save(tmp.filePath("png.jpg"), "PNG"));

    const QString fresh = tmp.filePath("fresh.jpg");
    const QString existing = tmp.filePath("existing.jpg");
    QFile e(existing);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write("earlier photo");
    e.close();

    for (const char *name : {"junk.jpg", "png.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        // Each bad source is tried twice, against a name that does not exist yet and against one
        // that does. The first must not appear, and the second must keep its bytes.
        EXPECT_THROW(resize(300, tmp.filePath(QLatin1String(name)), QFileInfo(fresh).fileName()), std::runtime_error);
        EXPECT_FALSE(QFileInfo::exists(fresh));
        EXPECT_THROW(resize(300, tmp.filePath(QLatin1String(name)), QFileInfo(existing).fileName()), std::runtime_error);
        QFile check(existing);
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), QByteArray("earlier photo"));
        // Nothing of the new picture is left under another name either.
        EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("velmora-*-new-*")}, QDir::Files).isEmpty());
    }
}

TEST_F(ResizeJpeg, UnwritableTargetThrows)
{
    const QString src = makeJpeg(400, 400);
    // The source is a good picture, so the exception can only come from the target, which was
    // never created because its folder is missing. That folder must not be made on the way either.
    scratch::File nowhere;
    EXPECT_FALSE(nowhere.createFor(tmp.filePath("no/such"), QStringLiteral("out.jpg")));
    EXPECT_THROW(ResizeJpegFile(100, src, nowhere), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("no")));
}

// --- system ---------------------------------------------------------------------------

TEST(SystemHelpers, VersionUserAndFolders)
{
    // Starting from 9 shows which of the four parts were really written, unless the version itself
    // has a 9 there.
    quint16 a = 9, b = 9, c = 9, d = 9;
    GetExeVersion(a, b, c, d);
    EXPECT_EQ(QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d), QStringLiteral(VELMORA_VERSION));

    EXPECT_EQ(GetWinDir(), QStringLiteral("/"));

    // The name is that of the effective user in the system's account list, not one taken from the
    // environment.
    const passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(GetWinUserName(), QString::fromLocal8Bit(pw->pw_name));

    // The old text must be cleared even though the call reports failure, so a caller that ignores
    // the result does not go on with a stale version.
    QString ie = QStringLiteral("stale");
    EXPECT_FALSE(GetIEVersion(ie));
    EXPECT_TRUE(ie.isEmpty());
}
