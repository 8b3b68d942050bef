// Makes and signs the release archive of the program update.
//   velmora-sign-update keygen SECRET          a new key pair: the secret key
//                                             into SECRET (owner-only), the
//                                             public key (the ini key
//                                             Data/UpdateKey) printed
//   velmora-sign-update pack [--version V] ARCHIVE FILE...
//                                             a tar.gz of the files, each
//                                             under its own name, and the
//                                             entry VERSION: V, or the
//                                             version of this build
//   velmora-sign-update sign SECRET ARCHIVE    writes ARCHIVE.sig
// Keep SECRET outside the repository and outside the program folder.
#include "app/updatepackage.h"
#include "platform/filesave.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

static int usage()
{
    std::fprintf(stderr,
                 "usage: velmora-sign-update keygen SECRET\n"
                 "       velmora-sign-update pack [--version V] ARCHIVE FILE...\n"
                 "       velmora-sign-update sign SECRET ARCHIVE\n");
    return 2;
}

static bool save(const QString &path, const QByteArray &bytes, bool secret)
{
    // Replaced whole: whatever fails (a full disk), the system's reason, and
    // the file of before stays. A secret key made new is the owner's alone
    // from its making on.
    if (const QString failed = filesave::SaveWhole(path, bytes, secret ? filesave::NewFile::Private
                                                                        : filesave::NewFile::AsFolder);
        !failed.isEmpty()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), failed.toUtf8().constData());
        return false;
    }
    if (secret)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

static bool load(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    bytes = f.readAll();
    return true;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("keygen")) {
        QByteArray secret, pub;
        updatepkg::MakeKeyPair(secret, pub);
        if (!save(args[2], secret.toBase64() + '\n', true))
            return 1;
        std::printf("%s\n", pub.toBase64().constData());
        return 0;
    }
    if (args.size() >= 4 && args[1] == QLatin1String("pack")) {
        int first = 2;
        QString version = QStringLiteral(VELMORA_VERSION);
        if (args[2] == QLatin1String("--version")) {
            version = args[3];
            first = 4;
        }
        if (args.size() < first + 2)
            return usage();
        if (!updatepkg::IsVersion(version)) {
            std::fprintf(stderr, "%s is not a version such as 1.0.0.2\n", qPrintable(version));
            return 2;
        }
        // The version goes inside the signed archive: the program refuses an
        // older release even when it is signed.
        QList<updatepkg::PackEntry> entries{
            updatepkg::PackEntry{QString::fromLatin1(updatepkg::kVersionEntry), version.toUtf8(), {}}};
        for (int i = first + 1; i < args.size(); ++i) {
            QByteArray data;
            if (!load(args[i], data))
                return 1;
            entries << updatepkg::PackEntry{QFileInfo(args[i]).fileName(), data, {}};
        }
        const QByteArray archive = updatepkg::Pack(entries);
        if (archive.isEmpty()) {
            std::fprintf(stderr, "cannot pack the archive\n");
            return 1;
        }
        return save(args[first], archive, false) ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == QLatin1String("sign")) {
        QByteArray secretText, archive;
        if (!load(args[2], secretText) || !load(args[3], archive))
            return 1;
        const QByteArray sig = updatepkg::Sign(archive, QByteArray::fromBase64(secretText.trimmed()));
        if (sig.isEmpty()) {
            std::fprintf(stderr, "%s is not a secret key of keygen\n", qPrintable(args[2]));
            return 1;
        }
        return save(args[3] + QStringLiteral(".sig"), sig, false) ? 0 : 1;
    }
    return usage();
}
