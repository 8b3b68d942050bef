// An embedded web page.
//
//   WebView *w = new WebView(parent);
//   w->setScriptsEnabled(false);          // before the page is loaded
//   w->load(QUrl("https://..."));         // or w->setHtml(html, baseUrl)
//   connect(w, &WebView::loadFinished, ...);
//
// The browser engine (Qt WebEngine, and with it OpenGL) is not part of the
// program: it is the module velmora-webengine.so beside the program, loaded
// when the first page is loaded or set, so a start that shows no web page
// costs nothing of it.
//
// Under the offscreen or minimal platform (tests, CI), or when the module is
// missing, the engine is not started: the widget shows HTML and local files
// in a QTextBrowser instead (no scripts) and hands http/https addresses to the
// desktop's browser through seams::openUrl (where tests read them); it
// records what it was asked to show, so windows that embed a page are built,
// filled and read the same way. VELMORA_NO_WEBENGINE=1 forces that fallback.
//
// Where a page may go: the program loads http, https and local files; a page
// itself goes only to http and https addresses. With the rule OwnSite (the
// default: the service's own pages) a link to another host opens in the
// desktop's browser; with Anywhere the view keeps browsing in place.
//
// WebView::prepareApplication() runs before the QApplication is made: when
// the program runs as root it turns the engine's sandbox off (the engine
// refuses to start otherwise). It sets up nothing of OpenGL.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPrinter;
class QTextBrowser;
class QUrl;

namespace webengine {
class Page;
enum class Navigation;
}

class WebView : public QWidget {
    Q_OBJECT
public:
    enum class LinkRule { OwnSite, Anywhere };
    enum class Verdict { Load, OpenOutside, Refuse };

    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    // Before QApplication exists.
    static void prepareApplication();
    // Whether pages can be shown by the browser engine here (the platform is
    // a real display and the engine's module is in place). Loads nothing.
    static bool engineAvailable();
    // "Chromium <version>", or empty where the engine is not available.
    static QString engineName();
    // Whether the engine's module has been loaded into this process.
    static bool engineLoaded();

    // Where a request for url goes. home is the address (or the base of the
    // HTML) the program last gave the view.
    static Verdict judge(const QUrl &url, webengine::Navigation kind, bool mainFrame, LinkRule rule,
                         const QUrl &home);

    void setLinkRule(LinkRule rule) { rule_ = rule; }
    LinkRule linkRule() const { return rule_; }

    // Load a page by address (http, https, file). In the fallback an http(s)
    // address opens in the desktop's browser; other schemes are refused.
    void load(const QUrl &url);
    // Show the given HTML; relative links resolve against baseUrl.
    void setHtml(const QString &html, const QUrl &baseUrl = QUrl());

    // JavaScript on (the default) or off, for this view's pages.
    void setScriptsEnabled(bool on);
    bool scriptsEnabled() const { return scripts_; }
    // A local page may show pictures from the web (off by default).
    void setLocalContentCanAccessRemoteUrls(bool on);

    // The address last loaded (empty after setHtml), and the HTML last given.
    QUrl url() const { return url_; }
    QString html() const { return html_; }
    // The page's title as far as known (the fallback: the <title> of the HTML).
    QString title() const;
    // Whether this view shows its pages without the engine.
    bool isFallback() const;

    // Prints the page as the engine shows it and calls done(ok) when the
    // printer has it. False (and done is not called) without the engine.
    bool print(QPrinter *printer, std::function<void(bool)> done);

signals:
    void loadFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Host;
    bool ensurePage();
    void linkActivated(const QUrl &url);

    std::unique_ptr<Host> host_;
    webengine::Page *page_ = nullptr;
    QTextBrowser *fallback_ = nullptr;
    // "Запускается встроенный браузер" over the view until its first page.
    QPointer<QLabel> startNote_;
    bool triedEngine_ = false;
    LinkRule rule_ = LinkRule::OwnSite;
    bool scripts_ = true;
    bool remoteFromLocal_ = false;
    QUrl url_;
    QUrl home_;
    QString html_;
};
