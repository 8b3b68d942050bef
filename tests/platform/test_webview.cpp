// The embedded page under the offscreen platform: no browser engine is
// started, yet the page is shown, recorded and reported as loaded; and where
// the links of a page may go.
#include "platform/webengineapi.h"
#include "platform/webview.h"
#include "tests/support/scripted_seams.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

using webengine::Navigation;

TEST(WebView, OffscreenShowsHtmlWithoutTheEngine)
{
    ASSERT_FALSE(WebView::engineAvailable());
    EXPECT_TRUE(WebView::engineName().isEmpty());
    WebView w;
    EXPECT_TRUE(w.isFallback());
    QSignalSpy done(&w, &WebView::loadFinished);
    w.setScriptsEnabled(false);
    w.setHtml(QStringLiteral("<html><head><title> Объект 5 </title></head><body><p>Цена 100</p></body></html>"));
    ASSERT_TRUE(done.wait(1000));
    EXPECT_TRUE(done.first().at(0).toBool());
    EXPECT_FALSE(w.scriptsEnabled());
    EXPECT_EQ(w.title(), QStringLiteral("Объект 5"));
    auto *browser = w.findChild<QTextBrowser *>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Цена 100")));
    // Nothing to print through the engine: the caller prints the HTML itself.
    EXPECT_FALSE(w.print(nullptr, [](bool) { ADD_FAILURE() << "no engine, no print"; }));
    // Nothing of the engine came into the process.
    EXPECT_FALSE(WebView::engineLoaded());
}

TEST(WebView, LoadReportsLocalFilesAndMissingOnes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body>Схема проезда</body></html>");
    f.close();

    // Remote pages go to the desktop's browser; other schemes go nowhere.
    struct Case { QUrl url; bool ok; QString shown; bool external; };
    const Case cases[] = {
        {QUrl::fromLocalFile(path), true, QStringLiteral("Схема проезда"), false},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.html"))), false, QStringLiteral("Файл не найден"), false},
        {QUrl(QStringLiteral("https://example.org/map?id=7")), true, QStringLiteral("https://example.org/map?id=7"), true},
        {QUrl(QStringLiteral("javascript:alert(1)")), false, QStringLiteral("не может быть показана"), false},
    };
    for (const Case &c : cases) {
        ScriptedSeams seams;
        WebView w;
        QSignalSpy done(&w, &WebView::loadFinished);
        w.load(c.url);
        ASSERT_TRUE(done.wait(1000)) << c.url.toString().toStdString();
        EXPECT_EQ(done.first().at(0).toBool(), c.ok) << c.url.toString().toStdString();
        EXPECT_EQ(w.url(), c.url);
        EXPECT_TRUE(w.findChild<QTextBrowser *>()->toPlainText().contains(c.shown)) << c.url.toString().toStdString();
        ASSERT_EQ(seams.external.size(), c.external ? 1 : 0) << c.url.toString().toStdString();
        if (c.external) {
            EXPECT_EQ(seams.external[0].target, c.url.toString());
        }
    }
}

// One rule for every view, whatever shows the page: the program may load
// web pages, local files and its own HTML; a page goes only to web pages; in
// the service's own pages a link to another host goes to the desktop's
// browser, in the source-page window it is followed in place.
TEST(WebView, WhereALinkGoes)
{
    using V = WebView::Verdict;
    using R = WebView::LinkRule;
    const QUrl service(QStringLiteral("http://service.example/inet_info/agentstvo/page.php?SNUM=1"));
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/photos.html"));
    struct Case { const char *url; Navigation kind; bool mainFrame; R rule; QUrl home; V verdict; };
    const Case cases[] = {
        // The program's own requests.
        {"https://maps.example/ym.php?address=x", Navigation::Program, true, R::OwnSite, service, V::Load},
        {"file:///tmp/photos.html", Navigation::Program, true, R::OwnSite, QUrl(), V::Load},
        {"data:text/html;charset=UTF-8,%3Cp%3E1", Navigation::Program, true, R::OwnSite, service, V::Load},
        {"javascript:alert(1)", Navigation::Program, true, R::Anywhere, QUrl(), V::Refuse},
        // Links of a service page.
        {"http://service.example/inet_info/other.php", Navigation::Link, true, R::OwnSite, service, V::Load},
        {"HTTP://SERVICE.example/x", Navigation::Link, true, R::OwnSite, service, V::Load},
        {"https://board.example/ad/5", Navigation::Link, true, R::OwnSite, service, V::OpenOutside},
        {"https://board.example/ad/5", Navigation::Link, true, R::OwnSite, local, V::OpenOutside},
        {"file:///etc/passwd", Navigation::Link, true, R::OwnSite, service, V::Refuse},
        {"ftp://service.example/f", Navigation::Link, true, R::OwnSite, service, V::Refuse},
        {"mailto:a@b.example", Navigation::Link, true, R::OwnSite, service, V::Refuse},
        {"data:text/html,%3Cscript%3E", Navigation::Link, true, R::OwnSite, service, V::Refuse},
        // The source-page window browses on.
        {"https://board.example/ad/5", Navigation::Link, true, R::Anywhere, service, V::Load},
        {"file:///etc/passwd", Navigation::Link, true, R::Anywhere, service, V::Refuse},
        // Frames inside a page, redirects, going back.
        {"https://ads.example/frame", Navigation::Link, false, R::OwnSite, service, V::Load},
        {"about:blank", Navigation::Link, false, R::OwnSite, service, V::Load},
        {"file:///etc/passwd", Navigation::Link, false, R::OwnSite, service, V::Refuse},
        {"https://login.example/", Navigation::Redirect, true, R::OwnSite, service, V::Load},
        {"file:///etc/passwd", Navigation::Redirect, true, R::OwnSite, service, V::Refuse},
        {"file:///tmp/photos.html", Navigation::Reload, true, R::OwnSite, local, V::Load},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebView::judge(QUrl(QString::fromLatin1(c.url)), c.kind, c.mainFrame, c.rule, c.home), c.verdict)
            << c.url << " kind " << int(c.kind) << " main " << c.mainFrame << " rule " << int(c.rule);
}

// The plain view follows the same rule when a link of its page is clicked.
TEST(WebView, LinksOfThePlainViewFollowTheRule)
{
    const QString html = QStringLiteral("<a href=\"/inet_info/next.php\">далее</a>"
                                        "<a href=\"https://board.example/ad/5\">объявление</a>"
                                        "<a href=\"file:///etc/passwd\">файл</a>");
    const QUrl base(QStringLiteral("http://service.example/inet_info/"));
    struct Case { WebView::LinkRule rule; const char *link; QString opened; bool moved; };
    const Case cases[] = {
        // Its own site: the page moves on (the plain view hands it to the browser).
        {WebView::LinkRule::OwnSite, "/inet_info/next.php", QStringLiteral("http://service.example/inet_info/next.php"), true},
        // Another host: the desktop's browser, the page stays.
        {WebView::LinkRule::OwnSite, "https://board.example/ad/5", QStringLiteral("https://board.example/ad/5"), false},
        {WebView::LinkRule::Anywhere, "https://board.example/ad/5", QStringLiteral("https://board.example/ad/5"), true},
        // Not a web page: nothing.
        {WebView::LinkRule::Anywhere, "file:///etc/passwd", QString(), false},
    };
    for (const Case &c : cases) {
        ScriptedSeams seams;
        WebView w;
        w.setLinkRule(c.rule);
        w.setHtml(html, base);
        auto *browser = w.findChild<QTextBrowser *>();
        ASSERT_NE(browser, nullptr);
        emit browser->anchorClicked(QUrl(QString::fromLatin1(c.link)));
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(seams.external.isEmpty()) << c.link;
        } else {
            ASSERT_EQ(seams.external.size(), 1) << c.link;
            EXPECT_EQ(seams.external[0].target, c.opened) << c.link;
        }
        EXPECT_EQ(w.url(), c.moved ? QUrl(c.opened) : QUrl()) << c.link;
        EXPECT_EQ(w.html().isEmpty(), c.moved) << c.link;
    }
}
