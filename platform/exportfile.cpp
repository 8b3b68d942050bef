#include "platform/exportfile.h"

#include "platform/seams.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace exportfile {

QString NewFile(const QString &folder, const QString &stem, const QString &suffix, QString *error)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    const QString base = stem + QLatin1Char('_')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString lastError;
    for (int n = 0; n < 1000; ++n) {
        const QString name = n == 0 ? base + suffix : QStringLiteral("%1_%2%3").arg(base).arg(n).arg(suffix);
        QFile f(dir.filePath(name));
        if (f.exists())
            continue;
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            f.close();
            return f.fileName();
        }
        lastError = f.errorString();
        if (f.error() != QFileDevice::OpenError || !f.exists())
            break;   // not a name clash: the folder cannot be written
    }
    if (error)
        *error = QStringLiteral("Не удалось создать файл в папке %1: %2")
                     .arg(QDir::toNativeSeparators(folder), lastError);
    return {};
}

bool Open(const QString &file)
{
    return seams::openUrl(QUrl::fromLocalFile(file));
}

} // namespace exportfile
