/*
 * Decides whether a stored link or folder name may be opened outside the program, then passes it
 * to the seams. Each opening function runs the matching check itself, so callers need no check
 * beforehand.
 */
#include "app/safeopen.h"

#include "app/globals.h"
#include "platform/seams.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace safeopen {

bool IsWebPage(const QString &link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QString OpenWebPage(const QString &link)
{
    if (!IsWebPage(link))
        return QStringLiteral("Ссылка объявления не является адресом веб-страницы: ") + link;
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!seams::openUrl(url))
        return seams::notOpenedText(url);
    return {};
}

QString PhotoFolder(const QString &name)
{
    static const QRegularExpression valid(QStringLiteral("^(\\+?[0-9]+|ID_[0-9]+)$"));
    if (PhotoPath.isEmpty() || !valid.match(name).hasMatch())
        return {};
    // No separator is put between the two, so PhotoPath must already end in one.
    return PhotoPath + name;
}

bool OpenPhotoFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || PhotoFolder(info.fileName()).isEmpty())
        return false;
    // Both paths have their links resolved before they are compared: a link below PhotoPath that
    // leads elsewhere shows another parent and is refused.
    const QString root = QFileInfo(PhotoPath).canonicalFilePath();
    const QString parent = QFileInfo(info.canonicalFilePath()).absolutePath();
    if (root.isEmpty() || parent != root)
        return false;
    return seams::openFolderOrSay(info.canonicalFilePath(), ApplicationTitle);
}

} // namespace safeopen
