// An embedded web page: a QWidget wrapping QWebEngineView.
//
//   WebView *w = new WebView(parent);
//   w->setScriptsEnabled(false);          // before the page is loaded
//   w->load(QUrl("https://..."));         // or w->setHtml(html, baseUrl)
//   connect(w, &WebView::loadFinished, ...);
//
// Under the offscreen or minimal platform (tests, CI) the browser engine is
// not started: the widget shows HTML and local files in a QTextBrowser instead
// (no scripts) and hands http/https addresses to the desktop's browser through
// seams::openUrl (where tests read them); it records what it was asked to show,
// so windows that embed a page are built, filled and read the same way.
// VELMORA_NO_WEBENGINE=1 forces that fallback anywhere.
//
// WebView::prepareApplication() must run before the QApplication is made: it
// shares OpenGL contexts (which the engine needs) and, when the program runs
// as root, turns the engine's sandbox off (it refuses to start otherwise).
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QWebEngineLoadingInfo;
class QWebEngineView;

class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    // Before QApplication exists.
    static void prepareApplication();
    // Whether pages are shown by the real browser engine in this process.
    static bool engineAvailable();

    // Load a page by address (http, https, file). In the fallback an http(s)
    // address opens in the desktop's browser; other schemes are refused.
    void load(const QUrl &url);
    // Show the given HTML; relative links resolve against baseUrl.
    void setHtml(const QString &html, const QUrl &baseUrl = QUrl());

    // JavaScript on (the default) or off, for this view's pages.
    void setScriptsEnabled(bool on);
    bool scriptsEnabled() const { return scripts_; }

    // The address last loaded (empty after setHtml), and the HTML last given.
    QUrl url() const { return url_; }
    QString html() const { return html_; }
    // The page's title as far as known (the fallback: the <title> of the HTML).
    QString title() const;
    bool isFallback() const { return !engine_; }

    // The engine view itself (nullptr in the fallback), for what this API
    // does not cover.
    QWebEngineView *engineView() const { return engine_; }

signals:
    void loadFinished(bool ok);

private:
    // The Russian line for a page that failed (an HTTP error status, no
    // connection); empty when the page loaded.
    static QString failureText(const QWebEngineLoadingInfo &info);
    QWebEngineView *engine_ = nullptr;
    QTextBrowser *fallback_ = nullptr;
    bool scripts_ = true;
    QUrl url_;
    QString html_;
};
