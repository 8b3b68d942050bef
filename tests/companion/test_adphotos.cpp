// The photographs of an advertisement's page: the images of the page, the
// names they are saved under, the folder, and the window that fetches the
// page, saves its images and attaches them to a store object.
#include "companion/adphotos.h"
#include "companion/fotomsg.h"
#include "companion/storephotos.h"
#include "platform/datagrid.h"
#include "platform/webview.h"
#include "store_fixture.h"
#include "support/fake_service.h"
#include "support/process_memory.h"
#include "support/sample_data.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTextEdit>
#include <cstring>

using adphoto::Walk;

TEST(AdPhotoImages, ImagesInDocumentOrderWithAbsoluteAddresses)
{
    // The script, the style and the HTML comment hold text that looks like an image and must not
    // count, nor must the imgx tag. The rest varies what a parser has to accept: upper case,
    // single quotes, no quotes, spaces around the equals sign and inside the value.
    const QString html = QStringLiteral(
        "<html><head><script>var s = '<img src=\"/script.jpg\">';</script>"
        "<style>.a{background:url(x.jpg)}</style></head><body>"
        "<IMG SRC='/abs/one.jpg' alt=x>"
        "<!-- <img src=\"commented.jpg\"> -->"
        "<p><img class=big src=two.jpg?w=1&amp;h=2 />"
        "<img alt=\"no source\">"
        "<img src = \" https://cdn.example.org/3.gif \" >"
        "<imgx src=\"not-an-image.jpg\">"
        "<img src=photo.php?id=5&s=2></p></body></html>");
    // Relative addresses resolve against the page's folder, not the server root: two.jpg becomes
    // /inet_info/two.jpg, while /abs/one.jpg stays at the root. The &amp; entity comes back as a
    // plain &.
    const QStringList got = adphoto::ImageSources(html, QUrl(QStringLiteral("http://svc.test/inet_info/page.php?x=1")));
    EXPECT_EQ(got, (QStringList{
                       QStringLiteral("http://svc.test/abs/one.jpg"),
                       QStringLiteral("http://svc.test/inet_info/two.jpg?w=1&h=2"),
                       QString(),   // counted, never taken
                       QStringLiteral("https://cdn.example.org/3.gif"),
                       QStringLiteral("http://svc.test/inet_info/photo.php?id=5&s=2"),
                   }));

    // The page's own base address wins over the one it was fetched from.
    EXPECT_EQ(adphoto::ImageSources(QStringLiteral("<base href=\"http://img.test/p/\"><img src=\"a.jpg\">"),
                                    QUrl(QStringLiteral("http://svc.test/"))),
              QStringList{QStringLiteral("http://img.test/p/a.jpg")});
    // A tag cut off at the end of the text still counts; no text, no images.
    EXPECT_EQ(adphoto::ImageSources(QStringLiteral("<img src=\"http://a.test/x.jpg"), QUrl()).size(), 1);
    EXPECT_TRUE(adphoto::ImageSources(QString(), QUrl()).isEmpty());
}

TEST(AdPhotoImages, WhatIsTakenAndItsFileName)
{
    // The number is the image's position on the page. It enters the file name only when the
    // address has no image extension of its own: photo.php?id=5&s=2 at 3 drops .php, turns ?, =
    // and & into underscores and ends in _3.jpg, while a.jpg keeps its name. The two walks differ
    // on purpose for .image_jpeg and for the semicolon. In %2E%2E%2F the percent signs are dropped
    // and nothing is decoded, so no path separator can appear.
    const struct {
        const char *url;
        int number;
        Walk walk;
        bool taken;
        const char *file;
    } cases[] = {
        {"http://a.test/i/a.jpg", 0, Walk::Save, true, "a.jpg"},
        {"http://a.test/i/b.JPEG", 1, Walk::Save, true, "b.JPEG"},
        {"http://a.test/i/c.gif", 1, Walk::Save, true, "c.gif"},
        {"http://a.test/i/b.png", 1, Walk::Save, false, ""},
        {"http://a.test/i/x.jpg?w=1", 2, Walk::Save, false, ""},
        {"http://a.test/i/photo.php?id=5&s=2", 3, Walk::Save, true, "photo_id_5_s_2_3.jpg"},
        {"http://a.test/photos/12345", 7, Walk::Save, true, "12345_7.jpg"},
        {"http://a.test/i/p.image_jpeg", 0, Walk::Save, true, "p.jpg"},
        {"http://a.test/i/p.image_jpeg", 0, Walk::Attach, false, ""},
        {"http://a.test/i/get.php?a=1;b=2", 4, Walk::Save, true, "get_a_1_b_2_4.jpg"},
        // ";" stays in the attaching walk's name, but no name keeps it.
        {"http://a.test/i/get.php?a=1;b=2", 4, Walk::Attach, true, "get_a_1b_2_4.jpg"},
        {"http://a.test/i/%2E%2E%2Fetc.jpg", 0, Walk::Save, true, "2E2E2Fetc.jpg"},
        {"http://a.test/i/..jpg", 0, Walk::Save, true, "jpg"},
        {"http://a.test/i/..gif?", 6, Walk::Save, false, ""},
        {"http://a.test/i/..php", 6, Walk::Save, true, "_6.jpg"},
        {"", 0, Walk::Save, false, ""},
    };
    for (const auto &c : cases) {
        // A refused image must come back with an empty name as well, so both fields are checked in
        // each case.
        const adphoto::Image img = adphoto::Take(QString::fromUtf8(c.url), c.number, c.walk);
        EXPECT_EQ(img.taken, c.taken) << c.url;
        EXPECT_EQ(img.fileName, QString::fromUtf8(c.file)) << c.url;
    }
}

TEST(AdPhotoImages, FolderOfTheAdvertisement)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/Photo/");
    QDir().mkpath(root);
    // Cutting the root off the result leaves the chosen subfolder, so an empty string means the
    // root itself. The calls share one root and ChooseFolder creates folders in it, so a later
    // expectation depends on the calls before it.
    auto choose = [&](const QStringList &tels, const QString &id, Walk walk = Walk::Save) {
        return adphoto::ChooseFolder(root, tels, id, walk).mid(root.size());
    };
    // No numbers, no id: the root itself.
    EXPECT_EQ(choose({}, QString()), QString());
    // Only the second number, its folder missing: the advertisement's folder.
    EXPECT_EQ(choose({QString(), QStringLiteral("0672223344")}, QStringLiteral("77")), QStringLiteral("ID_77/"));
    // ChooseFolder has to make the folder it returns, not just name it.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("ID_77")).isDir());
    // The attaching walk never uses it.
    EXPECT_EQ(choose({QString(), QStringLiteral("0672223344")}, QStringLiteral("77"), Walk::Attach), QString());
    // Neither phone folder exists: the first number's is made.
    EXPECT_EQ(choose({QStringLiteral("0501112233"), QStringLiteral("0672223344")}, QStringLiteral("77")),
              QStringLiteral("0501112233/"));
    // Only the second number's folder exists: it is used.
    QDir(root).rmdir(QStringLiteral("0501112233"));
    // The call before this made 0501112233. With that one removed and 0672223344 made by hand, the
    // first number is still given but the existing folder of the second wins.
    QDir().mkpath(root + QStringLiteral("0672223344"));
    EXPECT_EQ(choose({QStringLiteral("0501112233"), QStringLiteral("0672223344")}, QString()),
              QStringLiteral("0672223344/"));
    // Names that try to leave the root stay below it.
    EXPECT_EQ(choose({QStringLiteral("../../zz_escape")}, QString()), QStringLiteral("zz_escape/"));
    // The number .. is reduced to nothing, so the id decides, and ../1 keeps just its 1, giving
    // ID_1/. In the next case / is reduced to nothing too and there is no id, which leaves the
    // root.
    EXPECT_EQ(choose({QStringLiteral("..")}, QStringLiteral("../1")), QStringLiteral("ID_1/"));
    EXPECT_EQ(choose({QStringLiteral("/")}, QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/x")));
    // With no root there is nothing to choose below, even when a number is given.
    EXPECT_TRUE(adphoto::ChooseFolder(QString(), {QStringLiteral("1")}, QString(), Walk::Save).isEmpty());
}

TEST(AdPhotoImages, NamesThatExistGetANumber)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    // A failed ASSERT here leaves the lambda and not the test, and it compiles because the lambda
    // returns nothing.
    auto touch = [&](const QString &name) {
        QFile f(dir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(adphoto::FreeName(dir, QStringLiteral("a.jpg"), Walk::Save), QStringLiteral("a.jpg"));
    touch(QStringLiteral("a.jpg"));
    EXPECT_EQ(adphoto::FreeName(dir, QStringLiteral("a.jpg"), Walk::Save), QStringLiteral("a_1.jpg"));
    touch(QStringLiteral("a_1.jpg"));
    // For .jpg the next number is added to the name just tried, not to the first one: a.jpg, then
    // a_1.jpg, then a_1_2.jpg.
    EXPECT_EQ(adphoto::FreeName(dir, QStringLiteral("a.jpg"), Walk::Save), QStringLiteral("a_1_2.jpg"));
    // Any other extension: the number goes before it, and the loop ends.
    for (const char *name : {"b.gif", "b_1.gif", "c"})
        touch(QString::fromLatin1(name));
    // Here the number is replaced instead: b.gif and b_1.gif are taken, so the result is b_2.gif.
    EXPECT_EQ(adphoto::FreeName(dir, QStringLiteral("b.gif"), Walk::Save), QStringLiteral("b_2.gif"));
    EXPECT_EQ(adphoto::FreeName(dir, QStringLiteral("c"), Walk::Attach), QStringLiteral("c_1"));
}

namespace {

// The same size has to give the same bytes on each call, because a test compares a saved file with
// a freshly made picture.
QByteArray Jpeg(int w, int h)
{
    return sample::DemoPicture(w, h, QColor(30, 90, 160), "JPG");
}

// The photo page of the fake service with the images of the page.
void ServePage(FakeService &fake, const QStringList &srcs)
{
    // Addresses are escaped as a real page would do, so photo.php?id=5&s=2 is served with &amp;
    // and the reader has to decode it. The place of an address in srcs becomes its image number,
    // counted from 0.
    QString html = QStringLiteral("<html><body>");
    for (const QString &s : srcs)
        html += QStringLiteral("<img src=\"%1\">").arg(s.toHtmlEscaped());
    fake.route(QStringLiteral("/inet_info/user_get_photo_html.php"), html + QStringLiteral("</body></html>"));
}

// Paths come back relative to dir, which has to end in a slash or each of them would start with
// one. They are sorted because QDirIterator promises no order. A missing folder gives an empty
// list.
QStringList FilesBelow(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size());
    out.sort();
    return out;
}

} // namespace

// Points the photo folder into the test's own directory and the server address at the fake
// service, then builds the window with a link and one phone number. The window is deleted before
// StoreTest::TearDown takes the main form away, and the service, being a member, outlives both.
class AdPhotoWindow : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        PhotoPath = dir + QStringLiteral("Photo/");
        ServerUrl = fake.url();
        // This value has to turn up as the SNUM parameter of the page request.
        SNUM = QStringLiteral("123456");
        w = new TfFotoMsg;
        w->eURL->setText(QStringLiteral("https://www.olx.ua/obyavlenie/1.html"));
        w->tel1->setText(QStringLiteral("0501112233"));
    }
    void TearDown() override
    {
        delete w;
        StoreTest::TearDown();
    }
    FakeService fake;
    TfFotoMsg *w = nullptr;
};

TEST_F(AdPhotoWindow, TheLinkGoesEncodedAndAPageWithoutAddressesSavesNothing)
{
    w->eURL->setText(QStringLiteral("http://a.b/c d?x=1"));
    fake.route(QStringLiteral("/inet_info/user_get_photo_html.php"), QStringLiteral("Нет фото"));
    w->BitBtn2Click();
    const FakeRequest req = fake.last(QStringLiteral("/inet_info/user_get_photo_html.php"));
    EXPECT_EQ(req.method, QStringLiteral("GET"));
    // The raw query is compared, since a decoded one would hide how the link was encoded: the
    // space becomes + and the characters : / ? = become percent codes. Left plain, the link's own
    // ?x=1 could be mixed up with the request's parameters.
    EXPECT_EQ(req.rawQuery, QStringLiteral("SNUM=123456&LNK=http%3A%2F%2Fa.b%2Fc+d%3Fx%3D1"));
    ASSERT_FALSE(w->LogLines().isEmpty());
    EXPECT_EQ(w->LogLines().last(), QStringLiteral("Нет фотографий в нашей базе. Попробуйте открыть ссылку оригинал."));
    EXPECT_EQ(w->LogLineColor(w->LogLines().size() - 1), QColor(Qt::red));
    EXPECT_FALSE(w->bbSavePhoto->isEnabled());
    // isHidden reads the widget's own flag, so it tells the panels apart even while the window
    // itself is not on the screen, where isVisible would be false for all of them.
    EXPECT_TRUE(w->Panel15->isHidden());

    // A closed port: the network line, still nothing to save.
    QTcpServer probe;
    // Listening lets the system pick a free port, and closing it again leaves an address where the
    // connection is refused at once.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    ServerUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    w->BitBtn2Click();
    EXPECT_TRUE(w->LogLines().contains(
        QStringLiteral("Программа не может соединиться с веб-сервером - проверьте наличие подключения к интернету.")));
    EXPECT_FALSE(w->bbSavePhoto->isEnabled());
    // The fetch button has to be usable again after a failure, so that the user can retry.
    EXPECT_TRUE(w->BitBtn2->isEnabled());
}

TEST_F(AdPhotoWindow, SavesTheTakenImagesIntoTheNumbersFolder)
{
    const QString base = fake.url() + QStringLiteral("/img/");
    fake.route(QStringLiteral("/img/a.jpg"), Jpeg(40, 30));
    fake.route(QStringLiteral("/img/b.png"), QByteArray("png"));
    fake.route(QStringLiteral("/img/x.jpg"), Jpeg(40, 30));
    fake.route(QStringLiteral("/img/photo.php"), Jpeg(50, 40));
    // Positions run from 0 to 3. Both b.png and x.jpg?w=1 will be refused, but they keep their
    // places, which is why photo.php is saved with the number 3 and not 1.
    ServePage(fake, {base + QStringLiteral("a.jpg"), base + QStringLiteral("b.png"), base + QStringLiteral("x.jpg?w=1"),
                     base + QStringLiteral("photo.php?id=5&s=2")});
    w->FormShow();
    EXPECT_TRUE(w->sbFotoSee->isHidden());
    EXPECT_TRUE(w->lPhotoPath->text().startsWith(QStringLiteral("Фото сохраняются в папку ")));
    w->BitBtn2Click();
    ASSERT_TRUE(w->bbSavePhoto->isEnabled());
    // The fetched page is kept as a file in Tmp, and the browser that shows it must have scripts
    // turned off.
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("Tmp/photo.html")));
    EXPECT_FALSE(w->WebBrowser1->scriptsEnabled());

    w->bbSavePhotoClick();
    EXPECT_EQ(FilesBelow(PhotoPath), (QStringList{QStringLiteral("0501112233/a.jpg"),
                                                  QStringLiteral("0501112233/photo_id_5_s_2_3.jpg")}));
    EXPECT_EQ(w->LogLines().last(), QStringLiteral("Готово. Сохранено 2 фото."));
    EXPECT_TRUE(w->LogLines().contains(QStringLiteral("Сохранено: ") + PhotoPath + QStringLiteral("0501112233/a.jpg")));
    QFile saved(PhotoPath + QStringLiteral("0501112233/a.jpg"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file has to hold the bytes the service sent; a picture decoded and encoded again would
    // differ.
    EXPECT_EQ(saved.readAll(), Jpeg(40, 30));
    EXPECT_FALSE(w->sbFotoSee->isHidden());
    // Refusal is decided from the address alone, so these two images are never requested although
    // the service has them.
    EXPECT_EQ(fake.count(QStringLiteral("/img/b.png")), 0);
    EXPECT_EQ(fake.count(QStringLiteral("/img/x.jpg")), 0);

    // Again: a new name; an image that fails or arrives cut leaves no file.
    fake.route(QStringLiteral("/img/photo.php"), QByteArray("gone"), 404);
    w->bbSavePhotoClick();
    EXPECT_TRUE(QFile::exists(PhotoPath + QStringLiteral("0501112233/a_1.jpg")));
    // The summary is the last line, so the error stands just before it. The name in it ends in
    // _3_1 because the first save already left photo_id_5_s_2_3.jpg in the folder.
    EXPECT_TRUE(w->LogLines().at(w->LogLines().size() - 2).startsWith(
        QStringLiteral("Ошибка: ") + PhotoPath + QStringLiteral("0501112233/photo_id_5_s_2_3_1.jpg")));
    EXPECT_EQ(w->LogLines().last(), QStringLiteral("Готово. Сохранено 1 фото."));
    FakeReply cut(Jpeg(40, 30));
    // The reply breaks off after 10 bytes, so the download begins but does not complete.
    cut.cutAfter = 10;
    fake.route(QStringLiteral("/img/a.jpg"), cut);
    w->bbSavePhotoClick();
    EXPECT_FALSE(QFile::exists(PhotoPath + QStringLiteral("0501112233/a_1_2.jpg")));
    EXPECT_EQ(w->LogLines().last(), QStringLiteral("Готово. Сохранено 0 фото."));
    // The three are a.jpg and photo_id_5_s_2_3.jpg from the first save and a_1.jpg from the
    // second; the third save added nothing.
    EXPECT_EQ(FilesBelow(PhotoPath).size(), 3);

    // Opening the folders: only those that exist, through the file manager.
    w->sbFotoSeeClick();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].kind, QStringLiteral("folder"));
    EXPECT_EQ(w->LogLineColor(w->LogLines().size() - 1), QColor(Qt::blue));
}

TEST_F(AdPhotoWindow, NumbersNeverLeadOutOfThePhotoFolder)
{
    fake.route(QStringLiteral("/img/a.jpg"), Jpeg(40, 30));
    // The file address ends in .jpg, so it is taken by its name and has to fail at the download.
    // The third address is relative and leads to the same image as the first, hence a_1.jpg.
    ServePage(fake, {fake.url() + QStringLiteral("/img/a.jpg"), QStringLiteral("file:///etc/passwd.jpg"),
                     QStringLiteral("/img/a.jpg")});
    w->tel1->setText(QStringLiteral("../../zz_escape"));
    w->BitBtn2Click();
    w->bbSavePhotoClick();
    for (const QString &l : w->LogLines())
        std::printf("%s\n", qPrintable(l));
    // The page's relative address is the service's; a file address is no download.
    EXPECT_EQ(FilesBelow(PhotoPath), (QStringList{QStringLiteral("zz_escape/a.jpg"), QStringLiteral("zz_escape/a_1.jpg")}));
    // These two paths are where the number would lead if it were joined to the photo folder
    // unchanged, or with one of its two steps up removed.
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(PhotoPath + QStringLiteral("../../zz_escape"))));
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(PhotoPath + QStringLiteral("../zz_escape"))));
    // The log ends with the error for the file address, the line for a_1.jpg and the summary, so
    // the error is third from the end.
    EXPECT_TRUE(w->LogLines().at(w->LogLines().size() - 3).startsWith(QStringLiteral("Ошибка: ")));
    EXPECT_EQ(w->LogLines().last(), QStringLiteral("Готово. Сохранено 2 фото."));
}

TEST_F(AdPhotoWindow, AttachesThePagesImagesToAStoreObject)
{
    const QString n = QStringLiteral("0501112233");
    // The number is put in tel1 of one table and in tel2 of another, so the two rows expected in
    // the list show that both tables and both columns are searched.
    storeSql(QStringLiteral("insert into sklad (id, tel1) values (42, ?)"), {n});
    storeSql(QStringLiteral("insert into kv (id, tel2) values (43, ?)"), {n});
    const QString base = fake.url() + QStringLiteral("/img/");
    fake.route(QStringLiteral("/img/0.jpg"), Jpeg(1600, 1200));
    fake.route(QStringLiteral("/img/1.jpg"), Jpeg(900, 700));
    fake.route(QStringLiteral("/img/2.png"), sample::DemoPicture(60, 40, Qt::red, "PNG"));
    fake.route(QStringLiteral("/img/3.jpg"), Jpeg(1200, 800));
    fake.route(QStringLiteral("/img/4.jpg"), QByteArray("this is no picture"));
    ServePage(fake, {base + QStringLiteral("0.jpg"), base + QStringLiteral("1.jpg"), base + QStringLiteral("2.png"),
                     base + QStringLiteral("3.jpg"), base + QStringLiteral("4.jpg")});

    // The store list is made when the page arrives.
    w->FormShow();
    EXPECT_TRUE(w->GroupBoxTAVO->isHidden());
    w->BitBtn2Click();
    ASSERT_FALSE(w->GroupBoxTAVO->isHidden());
    ASSERT_EQ(w->mtBasket->rowCount(), 2);
    ASSERT_TRUE(w->SpeedButton2->isEnabled());
    w->dxDBGrid2->setCurrentRow(0);
    // Checked before attaching, because the photographs go to the current row and the queries
    // below rely on that being object 42.
    ASSERT_EQ(w->dxDBGrid2->currentValue(QStringLiteral("id")).toInt(), 42);

    w->SpeedButton2Click();
    QSqlQuery q(store::Db());
    ASSERT_TRUE(q.exec(QStringLiteral("select wwwnum, www, foto from foto where idobj=42 order by wwwnum")));
    QList<int> numbers;
    QList<QSize> sizes;
    while (q.next()) {
        numbers << q.value(0).toInt();
        EXPECT_EQ(q.value(1).toInt(), 1);
        QImage img;
        EXPECT_TRUE(img.loadFromData(q.value(2).toByteArray()));
        sizes << img.size();
    }
    // wwwnum is the position on the page plus one, with gaps left open: the PNG at position 2 is
    // skipped, so 3.jpg is stored as 4 and not as 3.
    EXPECT_EQ(numbers, (QList<int>{1, 2, 4}));
    // 1600 x 1200 shrinks to 1000 x 750 with its proportions kept. A width over 1000 is not enough
    // by itself to cause scaling, as 1200 x 800 is stored unchanged.
    EXPECT_EQ(sizes, (QList<QSize>{{1000, 750}, {900, 700}, {1200, 800}}));
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from foto where idobj=43")).toInt(), 0);
    // The broken picture is named and left out; the last one stored waits in Tmp.
    EXPECT_TRUE(w->LogLines().last().startsWith(QStringLiteral("Ошибка: ") + PhotoPath + n + QStringLiteral("/4.jpg")));
    EXPECT_TRUE(w->LogLines().first().startsWith(QStringLiteral("Сохранено в Таво: ")));
    // Despite its name, foto1.jpg holds the third picture stored and not the first; its size of
    // 1200 x 800 shows which one it is.
    QImage last(dir + QStringLiteral("Tmp/42/foto1.jpg"));
    EXPECT_EQ(last.size(), QSize(1200, 800));
    EXPECT_TRUE(w->GroupBoxTAVO->isHidden());
    // Attaching also leaves the downloaded image in the photo folder, just as saving does.
    EXPECT_TRUE(QFile::exists(PhotoPath + n + QStringLiteral("/0.jpg")));

    // Deleting a warehouse row takes it from its own table only.
    w->BitBtn2Click();
    // Attaching hid the list, so the page was fetched again to bring it back before a row is
    // chosen.
    w->dxDBGrid2->setCurrentRow(0);
    // The answer has to be queued before the click, as N3Click asks for confirmation and waits for
    // it.
    ui->answers = {QMessageBox::Yes};
    w->N3Click();
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from sklad")).toInt(), 0);
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from kv")).toInt(), 1);
    // Deleting the object leaves its three photographs in the store.
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from foto where idobj=42")).toInt(), 3);
}

namespace {

// A colour JPEG of 40 megapixels (7300 x 5480), made from a picture of one
// byte a pixel so that making it stays small; once per run.
const QByteArray &FortyMegapixelJpeg()
{
    // A local static is filled on the first call, so tests that don't need this picture don't pay
    // for it.
    static const QByteArray bytes = [] {
        QImage img(7300, 5480, QImage::Format_Indexed8);
        img.setColorTable({qRgb(200, 40, 40), qRgb(30, 90, 160)});
        // The rows form bands 64 high: y from 0 to 63 gives colour 0, y from 64 to 127 gives
        // colour 1, and so on. One byte a pixel needs about 40 MB, against 160 MB at four bytes.
        for (int y = 0; y < img.height(); ++y)
            std::memset(img.scanLine(y), (y / 64) & 1, size_t(img.width()));
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(40);
        // This has to be an EXPECT, because an ASSERT returns without a value and would not
        // compile in a lambda that returns bytes. The caller checks for an empty result instead.
        EXPECT_TRUE(writer.write(img)) << writer.errorString().toStdString();
        return out;
    }();
    return bytes;
}

} // namespace

TEST_F(AdPhotoWindow, OnlyPicturesThatDecodeWholeAreAttachedOrSaved)
{
    const QString n = QStringLiteral("0501112233");
    storeSql(QStringLiteral("insert into sklad (id, tel1) values (42, ?)"), {n});
    const QByteArray whole = Jpeg(1600, 1200);
    const QByteArray &big = FortyMegapixelJpeg();
    ASSERT_FALSE(big.isEmpty());
    // The good picture comes last, so a refusal has to let the walk go on to the images after it.
    const struct {
        const char *file;
        QByteArray bytes;
        QString message;   // empty: taken
    } cases[] = {
        {"half.jpg", whole.left(whole.size() / 2), QStringLiteral("изображение JPEG получено не полностью")},
        {"empty.jpg", QByteArray(), QStringLiteral("файл пуст")},
        {"junk.jpg", QByteArray("this is no picture"), QStringLiteral("файл не является изображением")},
        {"big.jpg", big, QString()},
    };
    QStringList srcs;
    for (const auto &c : cases) {
        fake.route(QStringLiteral("/img/") + QLatin1String(c.file), c.bytes);
        srcs << fake.url() + QStringLiteral("/img/") + QLatin1String(c.file);
    }
    ServePage(fake, srcs);
    w->BitBtn2Click();
    ASSERT_EQ(w->mtBasket->rowCount(), 1);
    w->dxDBGrid2->setCurrentRow(0);

    // Attaching: the whole one only, scaled to its stored size while it was
    // decoded (at full size it would need 160 MB).
    const QString folder = PhotoPath + n + QLatin1Char('/');
    // The peak is reset after the large JPEG has been made and the page fetched, so that the
    // memory those steps used does not count against attaching.
    const long before = memory::ResetPeak();
    w->SpeedButton2Click();
    // The limit of 100 MB lies well below the 160 MB of a full decode, so a change that decodes
    // first and scales afterwards fails here.
    EXPECT_LT(memory::PeakKb() - before, 100 * 1024) << "kB above the resident size before";
    QSqlQuery q(store::Db());
    ASSERT_TRUE(q.exec(QStringLiteral("select wwwnum, foto from foto where idobj=42")));
    ASSERT_TRUE(q.next());
    // big.jpg is at position 3, which gives 4; the three refused images before it keep their
    // numbers.
    EXPECT_EQ(q.value(0).toInt(), 4);
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(q.value(1).toByteArray()));
    // 7300 comes down to 1000, and 5480 * 1000 / 7300 is about 750.7, rounded to 751.
    EXPECT_EQ(stored.size(), QSize(1000, 751));
    EXPECT_FALSE(q.next());
    const QStringList log = w->LogLines();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folder + QLatin1String(c.file);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(log.contains(QStringLiteral("Сохранено в Таво: ") + path)) << log.join('\n').toStdString();
            // The file on disk keeps the full downloaded bytes; the scaled picture goes to the
            // store.
            EXPECT_EQ(QFileInfo(path).size(), big.size());
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("Ошибка: ") + path + QStringLiteral(" (") + c.message + QLatin1Char(')')))
                << log.join('\n').toStdString();
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }

    // Saving on the computer: the same ones refused, nothing of them left.
    w->bbSavePhotoClick();
    // big.jpg was left by attaching, so saving has to take the next free name, big_1.jpg.
    EXPECT_EQ(FilesBelow(folder), (QStringList{QStringLiteral("big.jpg"), QStringLiteral("big_1.jpg")}));
    for (const auto &c : cases)
        if (!c.message.isEmpty())
            EXPECT_TRUE(w->LogLines().contains(QStringLiteral("Ошибка: ") + folder + QLatin1String(c.file)
                                               + QStringLiteral(" (") + c.message + QLatin1Char(')')))
                << c.file;
}

TEST_F(AdPhotoWindow, TheDemonstrationServiceServesItsPhotoPage)
{
    sample::InstallPhotoPage(fake);
    // Without the companion program no store objects are looked for.
    storeSql(QStringLiteral("insert into kv (id, tel1) values (5, '0501112233')"));
    // With du_zavo gone from the alias list the program counts as absent. The kv row above matches
    // the phone number, so the list stays hidden for that reason and not for lack of a match.
    main->mAliasBDE.SetText(QStringLiteral("IBLOCAL"));
    w->BitBtn2Click();
    EXPECT_TRUE(w->GroupBoxTAVO->isHidden());
    ASSERT_TRUE(w->bbSavePhoto->isEnabled());
    w->bbSavePhotoClick();
    EXPECT_EQ(FilesBelow(PhotoPath + QStringLiteral("0501112233/")),
              (QStringList{QStringLiteral("kvartira_1.jpg"), QStringLiteral("kvartira_2.jpg"),
                           QStringLiteral("photo_id_5_s_2_3.jpg")}));
    EXPECT_EQ(w->LogLines().last(), QStringLiteral("Готово. Сохранено 3 фото."));
    // the page shows four pictures: the one not kept is named with its reason
    EXPECT_TRUE(w->LogLines().contains(QStringLiteral("Не сохранено: plan.png (сохраняются только фото JPG и GIF)")));
    // Without a link the demonstration has no photographs.
    w->eURL->clear();
    w->BitBtn2Click();
    EXPECT_FALSE(w->bbSavePhoto->isEnabled());
}

TEST_F(AdPhotoWindow, TheOriginalLinkOpensOnlyWhenItIsOne)
{
    const struct { const char *link; const char *message; bool opened; } cases[] = {
        {"https://www.olx.ua/obyavlenie/1.html", "", true},
        {"http://site.test/page?", "Объявление без ссылки с сайта: http://site.test/page?", false},
        {"  ", "Объявление без ссылки.", false},
    };
    for (const auto &c : cases) {
        // The recorder keeps adding entries, so both lists are emptied or the counts would include
        // the case before.
        ui->messages.clear();
        ui->external.clear();
        w->eURL->setText(QString::fromUtf8(c.link));
        w->SpeedButton1Click();
        EXPECT_EQ(ui->external.size(), c.opened ? 1 : 0) << c.link;
        // value(0) gives an empty string when no message was shown, which matches the empty text
        // of the first case.
        EXPECT_EQ(ui->messageTexts().value(0), QString::fromUtf8(c.message)) << c.link;
    }
}
