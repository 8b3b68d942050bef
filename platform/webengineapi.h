// What the program and its browser-engine module (velmora-webengine.so)
// share. The module links Qt WebEngine; the program does not, so that the
// engine, its libraries and OpenGL are loaded only when a window first shows
// a web page (WebView loads the module then). The module holds nothing of the
// program: every decision about where a link goes is asked of the host.
#pragma once

#include <QtPlugin>
#include <QString>
#include <QUrl>
#include <functional>

class QPrinter;
class QWidget;

namespace webengine {

// Who asked for a page.
enum class Navigation {
    Program,    // the program's load() or setHtml()
    Link,       // a link clicked, a form sent or a script of the page
    Redirect,   // the server answered with another address
    Reload      // reload, back or forward
};

// The view's side, implemented by WebView.
class Host {
public:
    virtual ~Host() = default;
    // Whether the page may go to url in place; the host itself hands what it
    // refuses to the desktop's browser where that is the rule.
    virtual bool navigationRequested(const QUrl &url, Navigation kind, bool mainFrame) = 0;
    // The page asked for a new window (a link with a target, window.open).
    virtual void newWindowRequested(const QUrl &url) = 0;
    virtual void pageLoaded(bool ok) = 0;
};

// One page of the engine, shown by widget().
class Page {
public:
    virtual ~Page() = default;
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void setHtml(const QString &html, const QUrl &baseUrl) = 0;
    virtual void setScriptsEnabled(bool on) = 0;
    // A local page may show pictures from the web.
    virtual void setLocalContentCanAccessRemoteUrls(bool on) = 0;
    virtual QString title() const = 0;
    // Prints the page as it is shown; done(ok) follows.
    virtual void print(QPrinter *printer, std::function<void(bool)> done) = 0;
};

class Factory {
public:
    virtual ~Factory() = default;
    // The page lives as long as parent (its widget is parent's child).
    virtual Page *createPage(QWidget *parent, Host *host) = 0;
    // The engine's own name and version, e.g. "Chromium 102.0.5005.177".
    virtual QString engineName() const = 0;
};

} // namespace webengine

#define VelmoraWebEngineFactory_iid "ua.velmora.WebEngineFactory/1"
Q_DECLARE_INTERFACE(webengine::Factory, VelmoraWebEngineFactory_iid)
