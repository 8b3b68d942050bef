// The agent's district list and the logo on photographs.
#include "app/dm000.h"
#include "app/globals.h"
#include "phones/imglogo.h"
#include "phones/utilrayon.h"
#include "platform/cp1251.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/file_limit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>

namespace {

// Returns the texts from top to bottom, so a comparison with a QStringList checks order and
// duplicates as well as content.
QStringList items(QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Points the program's global ServerUrl at a local fake service. The address is set after the base
// SetUp, so it is the one in force when a test opens its window. GoogleTest builds a new fixture
// for each test, so no route carries over from one test to the next.
class Districts : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
    }
    FakeService fake;
};

} // namespace

TEST_F(Districts, ServiceListBesideTheAgentsAndSavedAsWindows1251)
{
    fake.route(QStringLiteral("/inet_info/utils/rn.php"), QStringLiteral("Центр\r\nПодол\r\nОболонь\r\n"));
    TfUtilRayon w;
    w.FormShow();
    // The reply ends with a line break, yet three items are expected: the end of the last line
    // must not become an empty district.
    EXPECT_EQ(items(w.lbRayon), (QStringList{QStringLiteral("Центр"), QStringLiteral("Подол"), QStringLiteral("Оболонь")}));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("3"));
    EXPECT_TRUE(w.lbRayonMy->count() == 0);

    w.lbRayonMy->addItem(QStringLiteral("центр"));   // differs in case only
    w.SpeedButton1Click();
    w.SpeedButton1Click();   // the second time adds nothing
    // Duplicates are recognised by exact text. "центр" does not stop "Центр" from being added, so
    // 1 own name and 3 offered ones make 4, and the second press finds all three already there.
    EXPECT_EQ(items(w.lbRayonMy), (QStringList{QStringLiteral("центр"), QStringLiteral("Центр"), QStringLiteral("Подол"),
                                                QStringLiteral("Оболонь")}));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("4"));

    // ">" adds the selected one only when it is not there yet.
    w.lbRayon->setCurrentRow(1);
    // Row 1 is "Подол", which the previous step already copied, so the count stays at 4.
    w.SpeedButton2Click();
    EXPECT_EQ(w.lbRayonMy->count(), 4);

    // Own name: an empty one turns the edit red and adds nothing.
    w.eRayonAdd->setText(QStringLiteral("  "));
    // Two spaces count as an empty name, so the text is judged after trimming.
    w.SpeedButton5Click();
    EXPECT_FALSE(w.eRayonAdd->styleSheet().isEmpty());
    w.eRayonAdd->setText(QStringLiteral(" Березняки "));
    // The red mark goes as soon as the text changes, before the button is pressed again. Pressing
    // it then adds the name without its outer spaces and empties the edit.
    EXPECT_TRUE(w.eRayonAdd->styleSheet().isEmpty());
    w.SpeedButton5Click();
    EXPECT_EQ(items(w.lbRayonMy).last(), QStringLiteral("Березняки"));
    EXPECT_TRUE(w.eRayonAdd->text().isEmpty());

    // Moves at the ends do nothing; sorting ignores case.
    w.lbRayonMy->setCurrentRow(0);
    // The list now has five rows, 0 to 4, so -1 from row 0 and +1 from row 4 would both leave it.
    w.MoveRayonItem(-1);
    w.lbRayonMy->setCurrentRow(4);
    w.MoveRayonItem(+1);
    EXPECT_EQ(items(w.lbRayonMy).first(), QStringLiteral("центр"));
    EXPECT_EQ(items(w.lbRayonMy).last(), QStringLiteral("Березняки"));
    // This relies on the refused move having left row 4 current: "Березняки" goes from row 4 to
    // row 3 and "Оболонь" takes its place at the end.
    w.MoveRayonItem(-1);
    EXPECT_EQ(items(w.lbRayonMy)[3], QStringLiteral("Березняки"));
    // "центр" and "Центр" are equal when case is ignored; the expected result keeps them in the
    // order they had before the sort.
    w.SpeedButton8Click();
    EXPECT_EQ(items(w.lbRayonMy), (QStringList{QStringLiteral("Березняки"), QStringLiteral("Оболонь"), QStringLiteral("Подол"),
                                                QStringLiteral("центр"), QStringLiteral("Центр")}));

    w.btnSaveClick();
    QFile f(dir + QStringLiteral("rn_my.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Raw bytes are compared, so the encoding, the CRLF after every name including the last, and
    // the order must all match.
    EXPECT_EQ(f.readAll(), cp1251::encode(QStringLiteral("Березняки\r\nОболонь\r\nПодол\r\nцентр\r\nЦентр\r\n")));
}

TEST_F(Districts, ServiceDownLeavesItsListEmptyAndAnEmptyListDeletesTheFile)
{
    // The status is the failure here. The body "err" must not turn up as a district, which the
    // count of 0 below checks.
    fake.route(QStringLiteral("/inet_info/utils/rn.php"), QStringLiteral("err"), 500);
    // The file has to exist before FormShow, which fills the agent's list from it. It also gives
    // meaning to the last check, where saving an emptied list must remove it.
    QFile f(dir + QStringLiteral("rn_my.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cp1251::encode(QStringLiteral("Мой район\r\nДругой\r\n")));
    f.close();
    TfUtilRayon w;
    w.FormShow();
    EXPECT_EQ(w.lbRayon->count(), 0);
    // No message box; the window says why the service's list is empty.
    EXPECT_TRUE(w.Label1->text().startsWith(QStringLiteral("Список районов программы не получен: ")));
    EXPECT_TRUE(w.Label1->text().contains(QStringLiteral("500"))) << w.Label1->text().toStdString();
    EXPECT_EQ(items(w.lbRayonMy), (QStringList{QStringLiteral("Мой район"), QStringLiteral("Другой")}));
    EXPECT_TRUE(ui->messages.isEmpty());
    // The agent's own list still works.
    EXPECT_TRUE(w.btnSave->isEnabled());
    EXPECT_FALSE(w.SpeedButton1->isEnabled());

    w.lbRayonMy->setCurrentRow(0);
    w.SpeedButton3Click();
    EXPECT_EQ(items(w.lbRayonMy), QStringList{QStringLiteral("Другой")});
    w.SpeedButton4Click();
    w.btnSaveClick();
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("rn_my.txt")));
}

// The buttons that act on a list or on its chosen name are enabled only while
// there is one to act on.
TEST_F(Districts, ButtonsFollowTheListsAndTheChosenNames)
{
    fake.route(QStringLiteral("/inet_info/utils/rn.php"), QStringLiteral("Центр\r\nПодол\r\n"));
    TfUtilRayon w;
    // One step of a running scenario: an action and the expected state of seven buttons after it.
    // The steps are not independent, since each starts from the lists and selections the one
    // before left, so reordering them changes the expected values.
    struct Step {
        const char *what;
        std::function<void()> act;
        bool all, one, up, down, remove, sort, clear;
    };
    // The flags follow the order of the Step fields. With two own names, row 0 can only go down
    // and row 1 only up; with one left neither move is possible and there is nothing to sort, but
    // it can still be removed. Clearing the own list leaves the first two flags true, because the
    // offered list and its chosen row are untouched.
    const Step steps[] = {
        {"nothing loaded", [] {}, false, false, false, false, false, false, false},
        {"offered, none chosen", [&] { w.FormShow(); }, true, false, false, false, false, false, false},
        {"an offered one chosen", [&] { w.lbRayon->setCurrentRow(1); }, true, true, false, false, false, false, false},
        {"all taken, none chosen", [&] { w.SpeedButton1Click(); }, true, true, false, false, false, true, true},
        {"the first own one", [&] { w.lbRayonMy->setCurrentRow(0); }, true, true, false, true, true, true, true},
        {"the last own one", [&] { w.lbRayonMy->setCurrentRow(1); }, true, true, true, false, true, true, true},
        {"one left", [&] { w.SpeedButton3Click(); w.lbRayonMy->setCurrentRow(0); }, true, true, false, false, true, false, true},
        {"cleared", [&] { w.SpeedButton4Click(); }, true, true, false, false, false, false, false},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(w.SpeedButton1->isEnabled(), s.all) << s.what;
        EXPECT_EQ(w.SpeedButton2->isEnabled(), s.one) << s.what;
        EXPECT_EQ(w.SpeedButton6->isEnabled(), s.up) << s.what;
        EXPECT_EQ(w.SpeedButton7->isEnabled(), s.down) << s.what;
        EXPECT_EQ(w.SpeedButton3->isEnabled(), s.remove) << s.what;
        EXPECT_EQ(w.SpeedButton8->isEnabled(), s.sort) << s.what;
        EXPECT_EQ(w.SpeedButton4->isEnabled(), s.clear) << s.what;
    }
}

// The agent's list that cannot be written whole (here the process may make
// no file larger than 4 KB, as a full disk stops it): not saved, with the
// system's reason in Russian, and the list of before stays byte for byte,
// with nothing left beside it.
TEST(DistrictsFile, AWriteThatFailsKeepsTheListOfBefore)
{
    QTemporaryDir tmp;
    const QString savedPath = ProgramPath;
    ProgramPath = tmp.path() + QLatin1Char('/');
    // ProgramPath is global, so it is put back even when an ASSERT leaves the test early. The
    // guard is declared after tmp and therefore runs before the temporary folder is deleted.
    const auto restore = qScopeGuard([&] { ProgramPath = savedPath; });
    ASSERT_TRUE(districts::SaveMyList({QStringLiteral("Центр"), QStringLiteral("Подол")}));
    const QByteArray before = cp1251::encode(QStringLiteral("Центр\r\nПодол\r\n"));
    QStringList many;
    // In Windows-1251 with CRLF these names take 10 * 9 + 90 * 10 + 400 * 11 = 5390 bytes, which
    // is over the 4096 allowed below. A much shorter list would fit and the save would succeed.
    for (int i = 0; i < 500; ++i)
        many << QStringLiteral("Район %1").arg(i);
    {
        FileSizeLimit small(4096);
        // Without the limit in force the save would go through, so the test stops here if it
        // cannot be set.
        ASSERT_TRUE(small.set());
        QString why;
        EXPECT_FALSE(districts::SaveMyList(many, &why));
        EXPECT_EQ(why, QStringLiteral("Файл слишком велик"));
    }
    QFile f(districts::MyListFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Hidden files are listed too, so a temporary file whose name starts with a dot would also be
    // noticed.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rn_my.txt"});
}

// --- the logo ---------------------------------------------------------------------

TEST(LogoRules, PositionsOutputPathAndPathLength)
{
    using imglogo::Place;
    // The corners keep a margin of 10 pixels: the right edge gives x = 1000 - 200 - 10 = 790 and
    // the bottom gives y = 800 - 100 - 10 = 690. The centre is half the free space, (800 / 2, 700
    // / 2) = (400, 350).
    const QSize photo(1000, 800), logo(200, 100);
    struct Case { Place place; QPoint at; } cases[] = {
        {Place::TopLeft, {10, 10}},     {Place::BottomLeft, {10, 690}}, {Place::TopRight, {790, 10}},
        {Place::BottomRight, {790, 690}}, {Place::Centre, {400, 350}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(imglogo::Position(c.place, photo, logo), c.at) << int(c.place);
    // Exact halves go to the even neighbour, also below zero.
    EXPECT_EQ(imglogo::Position(Place::Centre, QSize(1000, 800), QSize(201, 103)), QPoint(400, 348));
    // The argument is the doubled value: -3 stands for -1.5 and gives -2, -1 for -0.5 gives 0, 7
    // for 3.5 gives 4. In the centre case above, 799 / 2 = 399.5 becomes 400 while 697 / 2 = 348.5
    // becomes 348.
    EXPECT_EQ(imglogo::HalfToEven(-3), -2);
    EXPECT_EQ(imglogo::HalfToEven(-1), 0);
    EXPECT_EQ(imglogo::HalfToEven(7), 4);

    // Only the name changes, not a folder that reads the same.
    EXPECT_EQ(imglogo::OutputPath(QStringLiteral("/p/a.jpg/a.jpg")), QStringLiteral("/p/a.jpg/_logo_a.jpg"));

    // The limit is inclusive: 100 characters pass, shown by an empty message, and 101 is the first
    // length refused.
    EXPECT_TRUE(imglogo::PathTooLong(QString(100, QLatin1Char('x'))).isEmpty());
    EXPECT_EQ(imglogo::PathTooLong(QString(101, QLatin1Char('x'))),
              QStringLiteral("Слишком длинный путь к логотипу. Максимум 100 символов. Сейчас 101 символов. "
                             "Сохраните логотип в другую папку."));
}

// A result that cannot be written whole (here the process may make no file
// larger than 4 KB, as a full disk stops it): the system's reason in
// Russian below the file's name, the result of an earlier run byte for
// byte, nothing left beside it.
TEST(LogoStamp, AWriteThatFailsKeepsTheEarlierResultAndSaysWhy)
{
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("a.jpg"));
    QImage photo(1000, 800, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    ASSERT_TRUE(photo.save(source, "JPEG", 95));
    const QString out = imglogo::OutputPath(source);
    const QByteArray earlier = "the result of an earlier run";
    {
        // The inner block closes the file before Stamp runs, so the earlier result is completely
        // on disk by then.
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    QImage logo(200, 100, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    QString written, error;
    {
        FileSizeLimit small(4096);
        // The limit comes after the photograph and the earlier result are written, so it affects
        // only what Stamp writes.
        ASSERT_TRUE(small.set());
        EXPECT_FALSE(imglogo::Stamp(source, logo, imglogo::Place::Centre, &written, &error));
    }
    EXPECT_EQ(error, QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(out)
                         + QStringLiteral("\nФайл слишком велик"));
    // On failure the output path is not reported, so a caller cannot take the old file for a new
    // result.
    EXPECT_TRUE(written.isEmpty());
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({QStringLiteral("_logo_a.jpg"), QStringLiteral("a.jpg")}));
}

namespace {
class Logo : public DbTest {
protected:
    // The format is passed explicitly instead of being taken from the extension, which lets a test
    // store PNG data under a .jpg name.
    QString photo(const QString &name, const QColor &c, const char *format = "JPEG")
    {
        QImage img(1000, 800, QImage::Format_RGB32);
        img.fill(c);
        const QString path = dir + name;
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(img.save(path, format, 95));
        return path;
    }
    QString logoFile(const QString &name = QStringLiteral("logo.png"))
    {
        // A red 200x100 logo whose right half is transparent.
        QImage img(200, 100, QImage::Format_ARGB32);
        // A new QImage has uninitialised pixels, so the transparent half must be filled
        // explicitly. The temporary QPainter on the next line is destroyed at the end of its
        // statement, so painting is finished before the image is saved.
        img.fill(Qt::transparent);
        QPainter(&img).fillRect(0, 0, 100, 100, Qt::red);
        const QString path = dir + name;
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }
    // JPEG compression shifts colours slightly, so a pixel matches when each channel differs by
    // less than 30.
    static bool near(QRgb a, QColor b) { return qAbs(qRed(a) - b.red()) < 30 && qAbs(qGreen(a) - b.green()) < 30 && qAbs(qBlue(a) - b.blue()) < 30; }
};
} // namespace

TEST_F(Logo, StampsBesideTheSourceKeepingTransparencyAndTheSource)
{
    const QString src = photo(QStringLiteral("a.jpg"), Qt::blue);
    const QByteArray before = [&] { QFile f(src); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // ui->files supplies the answers to the file dialogs in the order they are asked: the logo for
    // SpeedButton4 here, the photograph for SpeedButton2 later.
    ui->files << logoFile();
    TfUtilsImgLogo w;
    w.FormShow();
    // The pixel checks at the end depend on this default: r4 puts the logo at the bottom right,
    // with its corner at (790, 690).
    EXPECT_TRUE(w.r4->isChecked());
    w.SpeedButton4Click();
    EXPECT_EQ(GetConst(24), dir + QStringLiteral("logo.png"));
    EXPECT_FALSE(dm1->IBTransaction.InTransaction());   // committed

    ui->files << src;
    w.SpeedButton2Click();
    w.SpeedButton1Click();
    ASSERT_EQ(w.ListBox2->count(), 1);
    EXPECT_EQ(w.ListBox2->item(0)->text(), dir + QStringLiteral("_logo_a.jpg"));
    EXPECT_EQ(w.ProgressBar1->value(), 1);
    EXPECT_TRUE(w.SpeedButton1->isEnabled());
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    const QImage out(dir + QStringLiteral("_logo_a.jpg"));
    ASSERT_EQ(out.size(), QSize(1000, 800));
    EXPECT_TRUE(out.isGrayscale() == false);
    EXPECT_TRUE(near(out.pixel(840, 740), Qt::red));     // the logo's opaque half at 790..889, 690..789
    EXPECT_TRUE(near(out.pixel(940, 740), Qt::blue));    // its transparent half shows the photograph
    EXPECT_TRUE(near(out.pixel(780, 740), Qt::blue));    // left of the logo
}

TEST_F(Logo, ANonJpegStopsTheRunKeepingEarlierOutputsAndStartUsableAgain)
{
    const QString a = photo(QStringLiteral("a.jpg"), Qt::blue);
    const QString png = photo(QStringLiteral("b.jpg"), Qt::green, "PNG");   // a PNG named .jpg
    const QString c = photo(QStringLiteral("c.jpg"), Qt::blue);
    // The second answer is a multiple selection: one string with the three paths separated by line
    // breaks.
    ui->files << logoFile() << (a + QLatin1Char('\n') + png + QLatin1Char('\n') + c);
    TfUtilsImgLogo w;
    w.SpeedButton4Click();
    w.SpeedButton2Click();
    ASSERT_EQ(w.ListBox1->count(), 3);
    w.SpeedButton1Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.first().kind, seams::BoxKind::Error);
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("_logo_a.jpg")));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("_logo_b.jpg")));
    // c.jpg is a valid JPEG, so its missing output shows that the run ends at the bad file and
    // does not skip over it.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("_logo_c.jpg")));
    EXPECT_EQ(w.ListBox2->count(), 1);
    EXPECT_TRUE(w.SpeedButton1->isEnabled());
}

TEST_F(Logo, LongLogoPathIsRefusedAndNothingStored)
{
    QString sub = dir;
    // Adds 11 characters at a time until the folder path has at least 95. The 18 characters of the
    // file name then bring the total to 113 or more, past the limit of 100 however short dir is.
    while (sub.size() < 95)
        sub += QStringLiteral("dddddddddd/");
    ASSERT_TRUE(QDir().mkpath(sub));
    // logoFile puts dir in front of the name it gets, so that part is cut from sub first.
    const QString path = logoFile(sub.mid(dir.size()) + QStringLiteral("logo_long_name.png"));
    ASSERT_GT(path.size(), 100);
    ui->files << path;
    TfUtilsImgLogo w;
    w.SpeedButton4Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages.first().text.contains(QStringLiteral("Сейчас %1 символов").arg(path.size())));
    // The refusal comes before anything is kept: neither the stored path nor the window's logo
    // image is set.
    EXPECT_TRUE(GetConst(24).isEmpty());
    EXPECT_TRUE(w.Logo().isNull());
}
