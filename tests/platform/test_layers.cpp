// The platform layers stand below the application: they include nothing of
// app/ or of the subsystems, so every window can use them.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(Layers, PlatformIncludesNothingAboveIt)
{
    const QDir dir(QStringLiteral(VELMORA_SOURCE_DIR "/platform"));
    const QStringList files = dir.entryList({QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
    ASSERT_GT(files.size(), 10);
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                     QRegularExpression::MultilineOption);
    QStringList above;
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto it = include.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (target.contains(QLatin1Char('/')) && !target.startsWith(QLatin1String("platform/")))
                above << name + QStringLiteral(": ") + target;
        }
    }
    EXPECT_TRUE(above.isEmpty()) << above.join(QStringLiteral("; ")).toStdString();
}
