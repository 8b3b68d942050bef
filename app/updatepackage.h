#pragma once
// The release archive of the program update: its signature, its safe
// extraction and the replacement of the program file. Plain functions, so
// the update window only calls them in order.
//
// A release is an archive in any format libarchive reads (tar, tar.gz, zip,
// ...) holding the program file and the reference database ZEV_SCHEME.FDB,
// with a detached Ed25519 signature of the archive's bytes beside it
// (tools/velmora-sign-update makes both the key pair and the signature).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace updatepkg {

// Size caps: the download of the archive and each file extracted from it.
inline constexpr qint64 kMaxArchiveBytes = 512LL * 1024 * 1024;
inline constexpr qint64 kMaxEntryBytes = 1024LL * 1024 * 1024;

// The release public key from its setting (Base64 of the 32 key bytes);
// empty when the text is empty or not such a key.
QByteArray ParsePublicKey(const QString &setting);

// Whether signature is a valid Ed25519 signature of data by the key.
bool VerifySignature(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);

// The same for the bytes of a file, read a block at a time (a release
// archive is never held in memory whole).
bool VerifySignatureFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey);

// A new key pair: the secret key (64 bytes) and the public key (32 bytes).
void MakeKeyPair(QByteArray &secretKey, QByteArray &publicKey);
// The detached signature (64 bytes) of data with a secret key of MakeKeyPair.
QByteArray Sign(const QByteArray &data, const QByteArray &secretKey);

struct Extracted {
    bool ok = false;
    QString error;        // in Russian, naming the entry at fault
    QString folder;       // the fresh folder holding the files (ends with '/')
    QStringList files;    // the names extracted
};

// Extracts the archive into a fresh folder below parentFolder. Only plain
// files whose names (a leading "./" aside) are in allowedNames are taken,
// each at most maxEntryBytes; a folder part, "..", a link, a device, a name
// given twice or an unexpected name refuses the whole archive, and nothing
// of it stays on disk then.
Extracted Extract(const QByteArray &archive, const QString &parentFolder, const QStringList &allowedNames,
                  qint64 maxEntryBytes = kMaxEntryBytes);

// The same for an archive in a file, read as it is extracted.
Extracted ExtractFile(const QString &archiveFile, const QString &parentFolder, const QStringList &allowedNames,
                      qint64 maxEntryBytes = kMaxEntryBytes);

// The entry of a release that names its version ("1.0.0.2"): it is inside
// the signed archive, so a signed older release cannot pass for a new one.
inline const char *const kVersionEntry = "VERSION";
// Compares two dotted versions number by number (a missing number is 0):
// negative, zero or positive. A text that is not such a version is older
// than any version.
int CompareVersions(const QString &a, const QString &b);
// Whether the text is a dotted version of one to four whole numbers.
bool IsVersion(const QString &text);

// Puts newFile in place of programFile: copied beside it first, the running
// file kept as programFile + ".old" (an older one replaced), then the copy
// renamed over it. False, with the reason, when it cannot; the program file
// is as before then.
bool ReplaceProgram(const QString &newFile, const QString &programFile, QString &error);

// Moves file over target (target replaced). False with the reason otherwise.
bool MoveOver(const QString &file, const QString &target, QString &error);

// One entry of an archive made by Pack: a plain file, or a symbolic link
// when symlink is not empty.
struct PackEntry {
    QString name;
    QByteArray data;
    QString symlink;
};
// A gzip-compressed tar archive of the entries, written as given (the
// release tool packs the program and the reference database with it).
// Empty when libarchive fails.
QByteArray Pack(const QList<PackEntry> &entries);

// Waits until the process pid has ended, at most timeoutMs. True when it has.
bool WaitForProcessEnd(qint64 pid, int timeoutMs);

} // namespace updatepkg
