#include "platform/webview.h"

#include "platform/seams.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

void WebView::prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's sandbox cannot run as root (tests and CI run so).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

bool WebView::engineAvailable()
{
    if (qEnvironmentVariableIntValue("VELMORA_NO_WEBENGINE") != 0)
        return false;
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

WebView::WebView(QWidget *parent)
    : QWidget(parent)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    if (engineAvailable()) {
        engine_ = new QWebEngineView(this);
        lay->addWidget(engine_);
        connect(engine_, &QWebEngineView::loadFinished, this, &WebView::loadFinished);
        // A page the server does not have, or a server that fails, is told
        // in a Russian line in place of the server's own (English) body.
        connect(engine_->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            const QString scheme = info.url().scheme();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                return;
            const QString text = failureText(info);
            if (text.isEmpty())
                return;
            const QString page = QStringLiteral("<html><body style=\"font-family: sans-serif; margin: 24px\"><p>%1</p>"
                                                "<p style=\"color: gray\">%2</p></body></html>")
                                     .arg(text.toHtmlEscaped(), info.url().toString(QUrl::RemoveQuery).toHtmlEscaped());
            QTimer::singleShot(0, this, [this, page] { engine_->setHtml(page); });
        });
    } else {
        fallback_ = new QTextBrowser(this);
        fallback_->setOpenLinks(false);
        lay->addWidget(fallback_);
    }
}

WebView::~WebView() = default;

QString WebView::failureText(const QWebEngineLoadingInfo &info)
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

void WebView::setScriptsEnabled(bool on)
{
    scripts_ = on;
    if (engine_)
        engine_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, on);
}

void WebView::load(const QUrl &url)
{
    url_ = url;
    html_.clear();
    if (engine_) {
        engine_->load(url);
        return;
    }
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
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        // No engine here: the desktop's browser shows the page.
        fallback_->setPlainText(QStringLiteral("Страница открыта в браузере: %1").arg(url.toString()));
        ok = seams::openUrl(url);
    } else {
        fallback_->setPlainText(QStringLiteral("Страница не может быть показана: %1").arg(url.toString()));
    }
    QTimer::singleShot(0, this, [this, ok] { emit loadFinished(ok); });
}

void WebView::setHtml(const QString &html, const QUrl &baseUrl)
{
    url_.clear();
    html_ = html;
    if (engine_) {
        engine_->setHtml(html, baseUrl);
        return;
    }
    fallback_->document()->setBaseUrl(baseUrl);
    fallback_->setHtml(html);
    QTimer::singleShot(0, this, [this] { emit loadFinished(true); });
}

QString WebView::title() const
{
    if (engine_)
        return engine_->title();
    static const QRegularExpression re(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(html_);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}
