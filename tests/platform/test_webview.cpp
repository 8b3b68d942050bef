// The embedded page under the offscreen platform: no browser engine is
// started, yet the page is shown, recorded and reported as loaded.
#include "platform/webview.h"
#include "tests/support/scripted_seams.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

TEST(WebView, OffscreenShowsHtmlWithoutTheEngine)
{
    ASSERT_FALSE(WebView::engineAvailable());
    WebView w;
    EXPECT_TRUE(w.isFallback());
    EXPECT_EQ(w.engineView(), nullptr);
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
