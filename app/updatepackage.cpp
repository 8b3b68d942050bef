/*
 * Checks, unpacks and installs a release, and makes the keys, signatures and archives a release
 * needs. Data flows from the signature check on the archive's bytes, through extraction into a new
 * folder, to the replacement of the program file. These steps do not call one another: extraction
 * does not look at the signature, so the caller must verify first and stop on false. The functions
 * share no state beyond libsodium's one-time initialisation, and report failure through their
 * result and, where there is one, an error text.
 */
#include "app/updatepackage.h"

#include "platform/filesave.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <csignal>
#include <sodium.h>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <utility>

namespace updatepkg {

namespace {

// sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static keeps the
// outcome, so the initialisation is tried once per process.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A fresh, empty folder below parent: "new_<time>", numbered on a clash.
QString freshFolder(const QString &parent)
{
    QDir dir(parent);
    if (!dir.exists() && !QDir().mkpath(parent))
        return {};
    const QString base = QStringLiteral("new_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    // The first try uses the bare time, later ones add _1 to _999. After 1000 clashes, or when the
    // parent cannot be written, the result is empty.
    for (int i = 0; i < 1000; ++i) {
        const QString name = i ? base + QLatin1Char('_') + QString::number(i) : base;
        if (dir.mkdir(name))   // fails when it exists: never reuse a folder
            return dir.absoluteFilePath(name) + QLatin1Char('/');
    }
    return {};
}

} // namespace

QByteArray ParsePublicKey(const QString &setting)
{
    // toLatin1 turns characters outside Latin-1 into '?', which is not Base64, so the strict
    // decoding below refuses them.
    const QByteArray text = setting.trimmed().toLatin1();
    if (text.isEmpty())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return {};
    return decoded.decoded;
}

bool VerifySignature(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    // libsodium gets bare pointers without lengths for the signature and the key, so a short array
    // would be read past its end. The sizes are checked first.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       quint64(data.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

// Gives the answer from a running hash, so memory use does not grow with the file. A file that
// cannot be opened or read counts as not signed.
bool VerifySignatureFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    // The check of the detached signature, with the message hashed as it is
    // read: [S]B - [k]A must be R, k = SHA-512(R || A || message) mod L.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    const auto *sig = reinterpret_cast<const unsigned char *>(signature.constData());
    const auto *pk = reinterpret_cast<const unsigned char *>(publicKey.constData());
    // The 64 signature bytes are R in the first half and S in the second.
    const unsigned char *r = sig;
    const unsigned char *s = sig + 32;
    // S must be below the group order: it is its own reduction.
    unsigned char wide[64] = {};
    // The reduction takes 64 little-endian bytes, so S goes into the low half and the zeros above
    // leave its value unchanged. An S equal to the group order L reduces to 0, differs from itself
    // and is refused; without this, S and S + L would both pass for one message.
    std::memcpy(wide, s, 32);
    unsigned char reduced[32];
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (sodium_memcmp(reduced, s, 32) != 0 || !crypto_core_ed25519_is_valid_point(pk))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    crypto_hash_sha512_state state;
    // The order R, key, message is fixed by Ed25519; another order gives another k, and no genuine
    // signature would match.
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r, 32);
    crypto_hash_sha512_update(&state, pk, 32);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        // A read may return less than the 1 MiB block, so only the n bytes received are hashed.
        // Zero is the end of the file, a negative number an error.
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char *>(block.constData()),
                                  static_cast<unsigned long long>(n));
    }
    unsigned char hash[64];
    crypto_hash_sha512_final(&state, hash);
    unsigned char k[32];
    crypto_core_ed25519_scalar_reduce(k, hash);
    unsigned char sb[32], ka[32], check[32];
    // The noclamp variants are needed because clamping would change bits of S and k and break the
    // equation. A nonzero result means a point or scalar the library refuses, and counts as a bad
    // signature.
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 || crypto_scalarmult_ed25519_noclamp(ka, k, pk) != 0
        || crypto_core_ed25519_sub(check, sb, ka) != 0)
        return false;
    return sodium_memcmp(check, r, 32) == 0;
}

void MakeKeyPair(QByteArray &secretKey, QByteArray &publicKey)
{
    sodiumReady();
    secretKey.resize(crypto_sign_SECRETKEYBYTES);
    publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
}

QByteArray Sign(const QByteArray &data, const QByteArray &secretKey)
{
    // A key of the wrong size gives an empty signature, which the verifying functions refuse by
    // its length.
    if (!sodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()), quint64(data.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return sig;
}

namespace {
Extracted ExtractOpened(const std::function<int(struct archive *)> &open, const QString &parentFolder,
                        const QStringList &allowedNames, qint64 maxEntryBytes);
} // namespace

Extracted Extract(const QByteArray &archive, const QString &parentFolder, const QStringList &allowedNames,
                  qint64 maxEntryBytes)
{
    // The lambda holds a reference to archive, which is enough because ExtractOpened reads to the
    // end before it returns.
    return ExtractOpened(
        [&archive](struct archive *a) { return archive_read_open_memory(a, archive.constData(), size_t(archive.size())); },
        parentFolder, allowedNames, maxEntryBytes);
}

Extracted ExtractFile(const QString &archiveFile, const QString &parentFolder, const QStringList &allowedNames,
                      qint64 maxEntryBytes)
{
    const QByteArray name = QFile::encodeName(archiveFile);
    return ExtractOpened([&name](struct archive *a) { return archive_read_open_filename(a, name.constData(), 1 << 16); },
                         parentFolder, allowedNames, maxEntryBytes);
}

namespace {
// Does the work for both sources; open only attaches the data to the reader. Entries are checked
// and written one by one, so a bad entry may come after good ones are on disk. That is why
// failures past this point go through fail, which deletes the whole folder.
Extracted ExtractOpened(const std::function<int(struct archive *)> &open, const QString &parentFolder,
                        const QStringList &allowedNames, qint64 maxEntryBytes)
{
    Extracted out;
    out.folder = freshFolder(parentFolder);
    if (out.folder.isEmpty()) {
        out.error = QStringLiteral("Не удалось создать папку для распаковки в ") + parentFolder;
        return out;
    }
    struct archive *a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    auto fail = [&](const QString &why) {
        out.ok = false;
        out.error = why;
        out.files.clear();
        QDir(out.folder).removeRecursively();
        out.folder.clear();
        return out;
    };
    // Frees the reader on every return below. The error texts are copied into a QString before
    // that, as libarchive owns the originals.
    struct Closer {
        struct archive *a;
        ~Closer() { archive_read_free(a); }
    } closer{a};
    if (open(a) != ARCHIVE_OK)
        return fail(QStringLiteral("Архив обновления не читается: ") + QString::fromUtf8(archive_error_string(a)));

    QSet<QString> seen;
    struct archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        // A warning still leaves a usable header; anything worse ends the extraction.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return fail(QStringLiteral("Архив обновления повреждён: ") + QString::fromUtf8(archive_error_string(a)));
        const char *raw = archive_entry_pathname_utf8(entry);
        if (!raw)
            raw = archive_entry_pathname(entry);
        QString name = raw ? QString::fromUtf8(raw) : QString();
        const QString shown = name;
        // Stripped before the checks, so "./VERSION" and "VERSION" count as the same name and the
        // second is refused as a repeat. A bare "./" entry becomes empty and refuses the archive;
        // shown keeps the original text for the message.
        while (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || name.contains(QLatin1String("..")))
            return fail(QStringLiteral("Недопустимое имя в архиве обновления: ") + shown);
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return fail(QStringLiteral("В архиве обновления не обычный файл: ") + shown);
        if (!allowedNames.contains(name))
            return fail(QStringLiteral("Лишний файл в архиве обновления: ") + shown);
        if (seen.contains(name))
            return fail(QStringLiteral("Файл повторяется в архиве обновления: ") + shown);
        seen.insert(name);
        // An early refusal only: a header need not state a size, so the bytes are counted again
        // while writing.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxEntryBytes)
            return fail(QStringLiteral("Файл архива обновления слишком велик: ") + shown);

        // Made new and written through its descriptor: a write that fails
        // (a full disk) keeps the system's reason, and the folder goes.
        const QString path = out.folder + name;
        struct Descriptor {
            int fd = -1;
            ~Descriptor()
            {
                if (fd >= 0)
                    ::close(fd);
            }
        } file;
        auto cannotWrite = [&](int err) {
            return fail(QStringLiteral("Не удалось записать ") + path + QStringLiteral(": ") + filesave::SystemText(err));
        };
        // O_EXCL refuses a path that already exists, a link included. The mode stored in the
        // archive is not applied, so the file is not executable until ReplaceProgram sets its
        // permissions.
        file.fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.fd < 0)
            return cannotWrite(errno);
        qint64 written = 0;
        char buf[65536];
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buf, sizeof buf);
            if (n == 0)
                break;
            // Unlike at the header, a warning is refused here too, as its code is negative.
            if (n < 0)
                return fail(QStringLiteral("Архив обновления повреждён: ") + QString::fromUtf8(archive_error_string(a)));
            // Counted before the write, so no block that crosses the cap reaches the disk. With a
            // cap of 100000, a first block of 65536 is written and a second one, making 131072, is
            // refused.
            written += n;
            if (written > maxEntryBytes)
                return fail(QStringLiteral("Файл архива обновления слишком велик: ") + shown);
            if (const int err = filesave::WriteAll(file.fd, QByteArrayView(buf, n)))
                return cannotWrite(err);
        }
        // A shared folder may tell of a write that failed only at the close.
        const int closed = ::close(std::exchange(file.fd, -1));
        // The exchange has already set fd to -1, so the destructor does not close the descriptor a
        // second time. An interrupted close is not taken as a failed write.
        if (closed != 0 && errno != EINTR)
            return cannotWrite(errno);
        out.files << name;
    }
    // Only an archive without entries is refused here. An allowed name that is missing is no
    // error, so the caller has to look in files for the names it needs.
    if (out.files.isEmpty())
        return fail(QStringLiteral("Архив обновления пуст."));
    out.ok = true;
    return out;
}
} // namespace

bool IsVersion(const QString &text)
{
    // At most nine digits a part, so the conversion to a 64-bit number in CompareVersions cannot
    // overflow.
    static const QRegularExpression version(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));
    return version.match(text).hasMatch();
}

int CompareVersions(const QString &a, const QString &b)
{
    const bool va = IsVersion(a), vb = IsVersion(b);
    // A valid version against an invalid text gives 1, the reverse -1, and two invalid texts 0.
    if (!va || !vb)
        return int(va) - int(vb);
    const QStringList pa = a.split(QLatin1Char('.')), pb = b.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const qlonglong x = i < pa.size() ? pa[i].toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool MoveOver(const QString &file, const QString &target, QString &error)
{
    // QFile::rename does not overwrite an existing file, so the target has to go first.
    if (QFile::exists(target) && !QFile::remove(target)) {
        error = QStringLiteral("Не удалось заменить ") + target;
        return false;
    }
    if (QFile::rename(file, target))
        return true;
    // Another file system: copy, then remove the source.
    if (QFile::copy(file, target)) {
        QFile::remove(file);
        return true;
    }
    error = QStringLiteral("Не удалось перенести ") + file + QStringLiteral(" в ") + target;
    return false;
}

// For a program "app" the copy is made as "app.new" while "app" is untouched, then "app" becomes
// "app.old" and "app.new" becomes "app". The slow step that can run out of space thus comes before
// the program's own name is touched, leaving only renames within one folder.
bool ReplaceProgram(const QString &newFile, const QString &programFile, QString &error)
{
    const QString fresh = programFile + QStringLiteral(".new");
    const QString old = programFile + QStringLiteral(".old");
    // A copy left by an interrupted run would make QFile::copy fail, as it does not overwrite.
    QFile::remove(fresh);
    if (!QFile::copy(newFile, fresh)) {
        error = QStringLiteral("Не удалось записать новую программу в ") + fresh;
        return false;
    }
    // Read and execute for everyone, write for the owner (0755); extracted files come without the
    // execute bit.
    QFile::setPermissions(fresh, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                     | QFileDevice::ExeOther);
    if (QFile::exists(old) && !QFile::remove(old)) {
        QFile::remove(fresh);
        error = QStringLiteral("Не удалось удалить прежнюю копию ") + old;
        return false;
    }
    // The running program's file keeps its contents under the new name.
    if (QFile::exists(programFile) && !QFile::rename(programFile, old)) {
        QFile::remove(fresh);
        error = QStringLiteral("Не удалось сохранить прежнюю программу как ") + old;
        return false;
    }
    if (!QFile::rename(fresh, programFile)) {
        // Gives the former program its name back, so the path does not stay empty.
        QFile::rename(old, programFile);
        QFile::remove(fresh);
        error = QStringLiteral("Не удалось поставить новую программу на место ") + programFile;
        return false;
    }
    return true;
}

QByteArray Pack(const QList<PackEntry> &entries)
{
    QByteArray out;
    struct archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // Turns off the padding of the last block, so the output ends with the compressed data.
    archive_write_set_bytes_in_last_block(a, 1);
    // libarchive hands over finished blocks through this callback; client is the address of out.
    // Returning the full length reports that everything was taken.
    auto write = [](struct archive *, void *client, const void *buffer, size_t length) -> la_ssize_t {
        static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
        return la_ssize_t(length);
    };
    bool ok = archive_write_open(a, &out, nullptr, write, nullptr) == ARCHIVE_OK;
    for (const PackEntry &e : entries) {
        if (!ok)
            break;
        struct archive_entry *entry = archive_entry_new();
        const QByteArray name = e.name.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
        // A link entry has no content: its data is ignored and its size is 0. Extract refuses an
        // archive with such an entry.
        if (e.symlink.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0755);
            archive_entry_set_size(entry, e.data.size());
        } else {
            const QByteArray target = e.symlink.toUtf8();
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, target.constData());
            archive_entry_set_size(entry, 0);
        }
        archive_entry_set_mtime(entry, QDateTime::currentSecsSinceEpoch(), 0);
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        // The header must come first and announces the size, so a count of written bytes that
        // differs from it is a failure.
        if (ok && e.symlink.isEmpty() && !e.data.isEmpty())
            ok = archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and of the gzip stream into out, so out is complete
    // only after it, and a failure here spoils the result.
    if (archive_write_close(a) != ARCHIVE_OK)
        ok = false;
    archive_write_free(a);
    return ok ? out : QByteArray();
}

bool WaitForProcessEnd(qint64 pid, int timeoutMs)
{
    // To kill, 0 and negative numbers mean process groups, so they are not passed on and count as
    // ended.
    if (pid <= 0)
        return true;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means it is
        // gone; a refusal for lack of rights means it still runs. The test comes before the
        // deadline, so a timeout of 0 still checks once.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

} // namespace updatepkg
