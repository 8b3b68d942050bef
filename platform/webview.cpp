#include "platform/webview.h"

#include "platform/seams.h"
#include "platform/webengineapi.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#ifndef VELMORA_CHROMIUM_VERSION
#define VELMORA_CHROMIUM_VERSION ""
#endif

// Qt's own setter of the context that OpenGL users share (exported by Qt GUI,
// declared in its private headers).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

using webengine::Navigation;

namespace {

webengine::Factory *g_factory = nullptr;
bool g_tried = false;

QString modulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-webengine.so");
}

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The engine renders through OpenGL and shares its textures with the window
// by Qt's global share context. Applications made for the engine set that up
// before QApplication exists (and so load OpenGL at every start); here it is
// made when the first page needs it.
void shareOpenGL()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    if (context->create())
        qt_gl_set_global_share_context(context);
    else
        delete context;   // the engine then draws without the GPU
}

webengine::Factory *engineFactory()
{
    if (g_tried)
        return g_factory;
    if (!WebView::engineAvailable())
        return nullptr;
    g_tried = true;
    shareOpenGL();
    QPluginLoader loader(modulePath());
    g_factory = qobject_cast<webengine::Factory *>(loader.instance());
    if (!g_factory)
        qWarning("web pages open in the desktop's browser: the browser engine could not be loaded (%s)",
                 qPrintable(loader.errorString()));
    return g_factory;
}

} // namespace

class WebView::Host : public webengine::Host {
public:
    explicit Host(WebView *view)
        : view_(view)
    {
    }
    bool navigationRequested(const QUrl &url, Navigation kind, bool mainFrame) override
    {
        switch (judge(url, kind, mainFrame, view_->rule_, view_->home_)) {
        case Verdict::Load:
            return true;
        case Verdict::OpenOutside: {
            // Out of the engine's call: a box saying that nothing opened the
            // page must not run inside the navigation request.
            WebView *view = view_;
            QTimer::singleShot(0, view, [url, view] { seams::openOrSay(url, view->window()->windowTitle()); });
            return false;
        }
        case Verdict::Refuse:
            break;
        }
        return false;
    }
    void newWindowRequested(const QUrl &url) override
    {
        // Deferred: the engine is inside its own call here.
        QTimer::singleShot(0, view_, [view = view_, url] { view->linkActivated(url); });
    }
    void pageLoaded(bool ok) override { emit view_->loadFinished(ok); }

private:
    WebView *view_;
};

void WebView::prepareApplication()
{
    // The engine's sandbox cannot run as root (tests and CI run so).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

bool WebView::engineAvailable()
{
    if (g_tried)
        return g_factory != nullptr;
    if (qEnvironmentVariableIntValue("VELMORA_NO_WEBENGINE") != 0)
        return false;
    const QString platform = QGuiApplication::platformName();
    if (platform.isEmpty() || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    return QFileInfo(modulePath()).isFile();
}

QString WebView::engineName()
{
    if (g_factory)
        return g_factory->engineName();
    if (!engineAvailable())
        return {};
    return QStringLiteral("Chromium " VELMORA_CHROMIUM_VERSION).trimmed();
}

bool WebView::engineLoaded()
{
    return g_factory != nullptr;
}

WebView::Verdict WebView::judge(const QUrl &url, Navigation kind, bool mainFrame, LinkRule rule, const QUrl &home)
{
    const QString scheme = url.scheme().toLower();
    switch (kind) {
    case Navigation::Program:
    case Navigation::Reload:
        // What the program itself put into the view (and going back to it).
        if (isWeb(url) || scheme == QLatin1String("file") || scheme == QLatin1String("data")
            || scheme == QLatin1String("about"))
            return Verdict::Load;
        return Verdict::Refuse;
    case Navigation::Redirect:
        return isWeb(url) ? Verdict::Load : Verdict::Refuse;
    case Navigation::Link:
        break;
    }
    if (!mainFrame)   // a frame inside the page
        return isWeb(url) || scheme == QLatin1String("about") ? Verdict::Load : Verdict::Refuse;
    if (!isWeb(url))
        return Verdict::Refuse;
    if (rule == LinkRule::Anywhere)
        return Verdict::Load;
    const QString host = url.host().toLower();
    return !host.isEmpty() && host == home.host().toLower() ? Verdict::Load : Verdict::OpenOutside;
}

WebView::WebView(QWidget *parent)
    : QWidget(parent)
    , host_(std::make_unique<Host>(this))
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    if (!engineAvailable())
        ensurePage();   // the plain view, at once
}

WebView::~WebView()
{
    // The engine's page goes first: it calls back into this view.
    delete page_;
}

bool WebView::ensurePage()
{
    if (page_)
        return true;
    if (fallback_)
        return false;
    if (!triedEngine_) {
        triedEngine_ = true;
        // The program's first page starts the engine: seconds on a slow
        // machine, while nothing else moves. The view says so until its
        // first page is in, the pointer waits while the engine starts.
        const bool starting = !g_tried;
        if (starting && isVisible()) {
            startNote_ = new QLabel(QStringLiteral("Запускается встроенный браузер, подождите..."), this);
            startNote_->setObjectName(QStringLiteral("startNote"));
            startNote_->setAlignment(Qt::AlignCenter);
            startNote_->setAutoFillBackground(true);
            startNote_->setGeometry(rect());
            startNote_->show();
            startNote_->repaint();
        }
        if (starting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        const QPointer<WebView> self(this);
        webengine::Factory *factory = engineFactory();
        webengine::Page *page = factory ? factory->createPage(this, host_.get()) : nullptr;
        if (starting)
            QApplication::restoreOverrideCursor();
        if (!self) {
            delete page;
            return false;
        }
        if (page) {
            page_ = page;
            page_->setScriptsEnabled(scripts_);
            page_->setLocalContentCanAccessRemoteUrls(remoteFromLocal_);
            layout()->addWidget(page_->widget());
            if (startNote_) {
                startNote_->raise();
                connect(this, &WebView::loadFinished, startNote_, &QObject::deleteLater, Qt::SingleShotConnection);
            }
            return true;
        }
        delete startNote_;
    }
    fallback_ = new QTextBrowser(this);
    fallback_->setOpenLinks(false);
    connect(fallback_, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        linkActivated(fallback_->document()->baseUrl().resolved(link));
    });
    layout()->addWidget(fallback_);
    return false;
}

void WebView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (startNote_)
        startNote_->setGeometry(rect());
}

bool WebView::isFallback() const
{
    return !page_ && (fallback_ || !engineAvailable());
}

void WebView::linkActivated(const QUrl &url)
{
    switch (judge(url, Navigation::Link, true, rule_, home_)) {
    case Verdict::Load:
        if (page_) {
            page_->load(url);
            return;
        }
        load(url);   // the plain view hands it to the desktop's browser
        return;
    case Verdict::OpenOutside:
        seams::openOrSay(url, window()->windowTitle());
        return;
    case Verdict::Refuse:
        return;
    }
}

void WebView::setScriptsEnabled(bool on)
{
    scripts_ = on;
    if (page_)
        page_->setScriptsEnabled(on);
}

void WebView::setLocalContentCanAccessRemoteUrls(bool on)
{
    remoteFromLocal_ = on;
    if (page_)
        page_->setLocalContentCanAccessRemoteUrls(on);
}

void WebView::load(const QUrl &url)
{
    url_ = url;
    home_ = url;
    html_.clear();
    const QPointer<WebView> self(this);
    if (ensurePage()) {
        page_->load(url);
        return;
    }
    if (!self)
        return;   // closed while the engine started
    bool ok = false;
    if (url.isLocalFile()) {
        QFile f(url.toLocalFile());
        if (f.open(QIODevice::ReadOnly)) {
            html_ = QString::fromUtf8(f.readAll());
            fallback_->document()->setBaseUrl(url);
            fallback_->setHtml(html_);
            ok = true;
        } else {
            fallback_->setPlainText(QStringLiteral("Файл не найден: %1").arg(url.toLocalFile()));
        }
    } else if (isWeb(url)) {
        // No engine here: the desktop's browser shows the page.
        fallback_->document()->setBaseUrl(url);
        fallback_->setPlainText(QStringLiteral("Страница открыта в браузере: %1").arg(url.toString()));
        ok = seams::openUrl(url);
        if (!ok)
            fallback_->setPlainText(seams::notOpenedText(url));
    } else {
        fallback_->setPlainText(QStringLiteral("Страница не может быть показана: %1").arg(url.toString()));
    }
    QTimer::singleShot(0, this, [this, ok] { emit loadFinished(ok); });
}

void WebView::setHtml(const QString &html, const QUrl &baseUrl)
{
    url_.clear();
    home_ = baseUrl;
    html_ = html;
    const QPointer<WebView> self(this);
    if (ensurePage()) {
        page_->setHtml(html, baseUrl);
        return;
    }
    if (!self)
        return;   // closed while the engine started
    fallback_->document()->setBaseUrl(baseUrl);
    fallback_->setHtml(html);
    QTimer::singleShot(0, this, [this] { emit loadFinished(true); });
}

QString WebView::title() const
{
    if (page_)
        return page_->title();
    static const QRegularExpression re(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(html_);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

bool WebView::print(QPrinter *printer, std::function<void(bool)> done)
{
    if (!page_)
        return false;
    page_->print(printer, std::move(done));
    return true;
}
