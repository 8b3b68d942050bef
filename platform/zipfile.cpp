/*
 * Reads and writes zip archives through minizip. Entries() and Entry() open the archive for one
 * call and close it through Unz; Entry() holds a whole entry in memory, while EntryReader hands it
 * out in pieces and stops past a size limit. Both report success only once the entry's end is
 * reached and its checksum agrees. Writer takes begin(), write() and end() for an entry, or add()
 * for all three, then close(), which also reports earlier failures.
 */
#include "platform/zipfile.h"

#include <QDateTime>
#include <QFile>

#include <unzip.h>
#include <zip.h>

namespace zipfile {

namespace {

struct Unz {
    unzFile f;
    explicit Unz(const QString &file) : f(unzOpen64(QFile::encodeName(file).constData())) {}
    ~Unz()
    {
        if (f)
            unzClose(f);
    }
};

QString currentName(unzFile f)
{
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(f, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    return QString::fromUtf8(name);
}

} // namespace

QStringList Entries(const QString &file)
{
    QStringList out;
    Unz z(file);
    if (!z.f)
        return out;
    for (int rc = unzGoToFirstFile(z.f); rc == UNZ_OK; rc = unzGoToNextFile(z.f))
        out << currentName(z.f);
    return out;
}

QByteArray Entry(const QString &file, const QString &name, bool *ok)
{
    if (ok)
        *ok = false;
    Unz z(file);
    if (!z.f || unzLocateFile(z.f, name.toUtf8().constData(), 1) != UNZ_OK)
        return {};
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(z.f, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
        || unzOpenCurrentFile(z.f) != UNZ_OK)
        return {};
    QByteArray data;
    // The header's size is only a claim, so at most 512 MB is reserved on its word; append() grows
    // the buffer if the data runs longer.
    data.reserve(qsizetype(qMin<quint64>(info.uncompressed_size, 512u * 1024 * 1024)));
    char buf[65536];
    int n;
    while ((n = unzReadCurrentFile(z.f, buf, sizeof buf)) > 0)
        data.append(buf, n);
    // minizip compares the CRC when an entry read to its end is closed, so the data counts only
    // once that succeeds. An empty entry is good too, and ok tells it from a failure.
    const bool good = n == 0 && unzCloseCurrentFile(z.f) == UNZ_OK;
    if (ok)
        *ok = good;
    return good ? data : QByteArray();
}

EntryReader::EntryReader(const QString &file, const QString &name, qint64 limit) : m_limit(limit)
{
    unzFile z = unzOpen64(QFile::encodeName(file).constData());
    if (!z)
        return;
    // Kept before the lookup, so that the destructor closes the archive after the failures below
    // as well.
    m_zip = z;
    unz_file_info64 info;
    if (unzLocateFile(z, name.toUtf8().constData(), 1) != UNZ_OK) {
        m_status = Status::Missing;
        return;
    }
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
        || unzOpenCurrentFile(z) != UNZ_OK) {
        m_status = Status::Damaged;
        return;
    }
    m_size = qint64(info.uncompressed_size);
    m_status = Status::Reading;
}

EntryReader::~EntryReader()
{
    if (m_zip) {
        if (m_status != Status::Missing && m_status != Status::NotZip)
            unzCloseCurrentFile(static_cast<unzFile>(m_zip));
        unzClose(static_cast<unzFile>(m_zip));
    }
}

// Returns 0 at the end and on failure alike; the status tells them apart. max must be above 0, as
// a read of no bytes is taken for the end.
qint64 EntryReader::read(char *data, qint64 max)
{
    if (m_status != Status::Reading)
        return 0;
    auto *z = static_cast<unzFile>(m_zip);
    const int n = unzReadCurrentFile(z, data, unsigned(qMin<qint64>(max, 1 << 20)));
    if (n < 0) {
        m_status = Status::Damaged;
        return 0;
    }
    if (n == 0) {
        // The end: the checksum of the whole entry must agree.
        const int rc = unzCloseCurrentFile(z);
        m_status = rc == UNZ_OK ? Status::End : Status::Damaged;
        m_zip = nullptr;   // closed either way
        unzClose(z);
        return 0;
    }
    m_done += n;
    // Counts bytes really unpacked, not the header's size. With a limit of 100 and two pieces of
    // 60, the second makes 120 and is refused; exactly 100 passes.
    if (m_done > m_limit) {
        m_status = Status::TooLarge;
        return 0;
    }
    return n;
}

Writer::Writer(const QString &file)
{
    m_zip = zipOpen64(QFile::encodeName(file).constData(), APPEND_STATUS_CREATE);
    m_ok = m_zip != nullptr;
}

Writer::~Writer()
{
    if (m_zip)
        zipClose(static_cast<zipFile>(m_zip), nullptr);
}

bool Writer::isOpen() const { return m_zip != nullptr; }

bool Writer::begin(const QString &name, bool stored)
{
    if (!m_zip)
        return false;
    auto *z = static_cast<zipFile>(m_zip);
    // Each entry carries the time it was written (an all-zero stamp reads as
    // day 0 of January 1980, which some readers reject).
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_sec = unsigned(now.time().second());
    info.tmz_date.tm_min = unsigned(now.time().minute());
    info.tmz_date.tm_hour = unsigned(now.time().hour());
    info.tmz_date.tm_mday = unsigned(now.date().day());
    // tm_mon counts from 0 but month() from 1, so December becomes 11.
    info.tmz_date.tm_mon = unsigned(now.date().month() - 1);
    info.tmz_date.tm_year = unsigned(now.date().year());
    const QByteArray n = name.toUtf8();
    if (zipOpenNewFileInZip64(z, n.constData(), &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                              stored ? 0 : Z_DEFAULT_COMPRESSION, 0)
        != ZIP_OK) {
        m_ok = false;
        return false;
    }
    return true;
}

bool Writer::write(const char *data, qint64 size)
{
    if (!m_zip)
        return false;
    auto *z = static_cast<zipFile>(m_zip);
    // minizip takes at most 4 GB a call
    constexpr qint64 kPiece = qint64(1) << 30;
    // A size of 2.5 GB goes out as 1, 1 and 0.5 GB; size 0 writes nothing and succeeds.
    for (qint64 done = 0; done < size; done += kPiece) {
        const unsigned n = unsigned(qMin(kPiece, size - done));
        if (zipWriteInFileInZip(z, data + done, n) != ZIP_OK) {
            m_ok = false;
            return false;
        }
    }
    return true;
}

bool Writer::end()
{
    if (!m_zip)
        return false;
    if (zipCloseFileInZip(static_cast<zipFile>(m_zip)) != ZIP_OK) {
        m_ok = false;
        return false;
    }
    return true;
}

bool Writer::add(const QString &name, const QByteArray &data, bool stored)
{
    if (!begin(name, stored))
        return false;
    const bool wrote = write(data);
    // Runs even when the write failed, so that the entry is not left open; the two results are
    // joined only afterwards.
    const bool closed = end();
    return wrote && closed;
}

bool Writer::close()
{
    if (!m_zip)
        return false;
    const bool closed = zipClose(static_cast<zipFile>(m_zip), nullptr) == ZIP_OK;
    m_zip = nullptr;
    // m_ok stays false after a failed entry, so the archive counts as failed even when zipClose()
    // succeeds.
    return m_ok && closed;
}

} // namespace zipfile
