// The browser-engine module: pages of Qt WebEngine behind the small interface
// of platform/webengineapi.h. Loaded by WebView when a window first shows a
// web page; it decides nothing itself, the view it serves does.
#include "platform/webengineapi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <memory>

namespace {

using webengine::Host;
using webengine::Navigation;

// The page asked for a new window: this one only catches the address the
// window was to show and hands it to the view.
class WindowCatcher : public QWebEnginePage {
public:
    WindowCatcher(Host *host, QObject *parent)
        : QWebEnginePage(parent)
        , host_(host)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // A window opened empty first (window.open()) gets its address next.
        if (isMainFrame && !done_ && url.scheme() != QLatin1String("about")) {
            done_ = true;
            host_->newWindowRequested(url);
            deleteLater();
        }
        return false;
    }

private:
    Host *host_;
    bool done_ = false;
};

class EnginePage : public QWebEnginePage {
public:
    EnginePage(Host *host, QObject *parent)
        : QWebEnginePage(parent)
        , host_(host)
    {
    }
    // The next main-frame request is the program's own (load or setHtml).
    bool programPending = false;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        Navigation kind = Navigation::Link;
        if (isMainFrame && (programPending || type == NavigationTypeTyped)) {
            kind = Navigation::Program;
            programPending = false;
        } else if (type == NavigationTypeRedirect) {
            kind = Navigation::Redirect;
        } else if (type == NavigationTypeReload || type == NavigationTypeBackForward) {
            kind = Navigation::Reload;
        }
        return host_->navigationRequested(url, kind, isMainFrame);
    }
    QWebEnginePage *createWindow(WebWindowType) override { return new WindowCatcher(host_, this); }

private:
    Host *host_;
};

// The Russian line for a page that failed (an HTTP error status, no
// connection); empty when the page loaded.
QString failureText(const QWebEngineLoadingInfo &info)
{
    if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus
        && info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return {};
    const int code = info.errorCode();
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        if (code == 404)
            return QStringLiteral("Сервис не предоставляет эту страницу (ошибка 404). Попробуйте позже.");
        if (code >= 400)
            return QStringLiteral("Сервис не смог показать страницу (ошибка %1). Попробуйте позже.").arg(code);
        return {};
    }
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus
        && info.errorDomain() != QWebEngineLoadingInfo::NoErrorDomain && code != -3 /* aborted by a new load */)
        return QStringLiteral("Страница сервиса не загрузилась: нет связи с сервером. Проверьте подключение к интернету.");
    return {};
}

// Runs events (not the user's) until done() holds, two seconds at most.
template<typename Done>
void waitFor(Done done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
}

// The engine's view draws through OpenGL, and a window that holds one is
// composed through OpenGL as a whole: a window already on screen is made anew
// for it (its native window destroyed and created again, then placed again
// by the window manager), and it shows black until it is painted again. Left
// to the engine, that happens when the page first draws, while the engine is
// still starting on this same thread: the whole main window stayed black for
// seconds. Here the window is made anew first, by a hidden OpenGL widget of
// its own, under a picture of itself as it was; the picture stays while the
// engine starts (nothing moves then anyway) and goes once the window can
// paint itself again.
class OpenGLReady {
public:
    explicit OpenGLReady(QWidget *window)
        : window_(window)
    {
        const auto ready = [](const QWidget *w) {
            return w->windowHandle() && w->windowHandle()->surfaceType() == QSurface::OpenGLSurface
                   && w->windowHandle()->isExposed();
        };
        // A window not yet on screen is made for OpenGL when it is shown.
        if (!window || !window->isVisible() || !window->windowHandle() || ready(window))
            return;
        if (QScreen *screen = window->screen()) {
            const QRect frame = window->frameGeometry();
            const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            if (!shot.isNull()) {
                curtain_ = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
                curtain_->setObjectName(QStringLiteral("openGLCurtain"));
                curtain_->setPixmap(shot);
                curtain_->setGeometry(frame);
                curtain_->show();
                waitFor([this] { return curtain_->windowHandle() && curtain_->windowHandle()->isExposed(); });
                curtain_->repaint();
            }
        }
        auto *gl = new QOpenGLWidget(window);
        gl->setObjectName(QStringLiteral("openGLComposition"));
        gl->setGeometry(0, 0, 1, 1);
        gl->hide();
        waitFor([this, ready] { return !window_ || ready(window_); });
    }
    ~OpenGLReady()
    {
        if (!curtain_)
            return;
        curtain_.reset();
        // The window's own events (placed, shown, uncovered) are done now,
        // while the picture was up they waited for the engine's start.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 500);
        if (window_)
            window_->repaint();
    }
    OpenGLReady(const OpenGLReady &) = delete;
    OpenGLReady &operator=(const OpenGLReady &) = delete;

private:
    QPointer<QWidget> window_;
    std::unique_ptr<QLabel> curtain_;
};

class Page : public webengine::Page {
public:
    Page(QWidget *parent, Host *host)
        : view_(new QWebEngineView(parent))
        , page_(new EnginePage(host, view_))
    {
        view_->setPage(page_);
        QObject::connect(view_, &QWebEngineView::loadFinished, view_, [host](bool ok) { host->pageLoaded(ok); });
        // A page the server does not have, or a server that fails, is told
        // in a Russian line in place of the server's own (English) body.
        QObject::connect(page_, &QWebEnginePage::loadingChanged, view_, [this](const QWebEngineLoadingInfo &info) {
            const QString scheme = info.url().scheme();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                return;
            const QString text = failureText(info);
            if (text.isEmpty())
                return;
            const QString html = QStringLiteral("<html><body style=\"font-family: sans-serif; margin: 24px\"><p>%1</p>"
                                                "<p style=\"color: gray\">%2</p></body></html>")
                                     .arg(text.toHtmlEscaped(), info.url().toString(QUrl::RemoveQuery).toHtmlEscaped());
            QTimer::singleShot(0, view_, [this, html] { setHtml(html, QUrl()); });
        });
    }
    ~Page() override { delete view_.data(); }
    QWidget *widget() override { return view_.data(); }
    void load(const QUrl &url) override
    {
        page_->programPending = true;
        view_->load(url);
    }
    void setHtml(const QString &html, const QUrl &baseUrl) override
    {
        page_->programPending = true;
        view_->setHtml(html, baseUrl);
    }
    void setScriptsEnabled(bool on) override
    {
        view_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, on);
    }
    void setLocalContentCanAccessRemoteUrls(bool on) override
    {
        view_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, on);
    }
    QString title() const override { return view_->title(); }
    void print(QPrinter *printer, std::function<void(bool)> done) override
    {
        QObject::connect(view_, &QWebEngineView::printFinished, view_, [done](bool ok) {
            if (done)
                done(ok);
        }, Qt::SingleShotConnection);
        view_->print(printer);
    }

private:
    QPointer<QWebEngineView> view_;   // a child of the view's widget
    EnginePage *page_;       // owned by the view
};

} // namespace

class WebEnginePlugin : public QObject, public webengine::Factory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VelmoraWebEngineFactory_iid)
    Q_INTERFACES(webengine::Factory)
public:
    webengine::Page *createPage(QWidget *parent, Host *host) override
    {
        const QPointer<QWidget> alive(parent);
        const OpenGLReady ready(parent->window());   // runs events: the view may go meanwhile
        return alive ? new Page(parent, host) : nullptr;
    }
    QString engineName() const override
    {
        return QStringLiteral("Chromium ") + QString::fromLatin1(qWebEngineChromiumVersion());
    }
};

#include "webengineplugin.moc"
