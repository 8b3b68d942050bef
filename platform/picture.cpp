/*
 * Turns picture bytes into a decoded image or a Russian message saying why not. ReadFile checks
 * the size of the file and hands its bytes to Read, which looks at the header, checks a JPEG for
 * wholeness with JpegWhole, works out the target size and only then decodes. The cheap checks come
 * first, so a refused picture costs little memory. Every refusal leaves the image null, though
 * size and format may already be filled in.
 */
#include "platform/picture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <cstring>

namespace picture {

namespace {

const QString kNotPicture = QStringLiteral("файл не является изображением");

// One decimal below ten megapixels, none from there on: 2000×1500 gives "3.0" and 9000×6000 gives
// "54".
QString Megapixels(const QSize &s)
{
    const double mp = double(s.width()) * double(s.height()) / 1e6;
    return QString::number(mp, 'f', mp < 10 ? 1 : 0);
}

// Raises the image allocation limit of the readers for one read, and puts
// it back afterwards.
class RaisedLimit {
public:
    // The limit is in megabytes and shared by all readers, so the object should live only as long
    // as the read. Bytes are rounded up and one more added: 8000×6000 at four bytes is 192,000,000
    // bytes, which gives 184 + 1 = 185.
    explicit RaisedLimit(qint64 bytes) : m_old(QImageReader::allocationLimit())
    {
        const int mb = int((bytes + (1 << 20) - 1) >> 20) + 1;
        // Zero means no limit in Qt, and raising it to mb would set one. When nothing is changed,
        // -1 tells the destructor to leave the limit alone.
        if (m_old != 0 && mb > m_old)
            QImageReader::setAllocationLimit(mb);
        else
            m_old = -1;
    }
    ~RaisedLimit()
    {
        if (m_old >= 0)
            QImageReader::setAllocationLimit(m_old);
    }
    RaisedLimit(const RaisedLimit &) = delete;
    RaisedLimit &operator=(const RaisedLimit &) = delete;

private:
    int m_old;
};

} // namespace

// Walks the segments by their lengths without decoding anything. It ends at the first end-of-image
// marker outside a segment, so bytes after that do not matter; why is written only on failure and
// may be null.
bool JpegWhole(const QByteArray &bytes, QString *why)
{
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const QString cut = QStringLiteral("изображение JPEG получено не полностью");
    const QString broken = QStringLiteral("изображение JPEG повреждено");
    const auto *d = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return fail(kNotPicture);
    qsizetype pos = 2;
    bool scanSeen = false;
    for (;;) {
        // Fill bytes may stand before a marker.
        while (pos + 1 < n && d[pos] == 0xFF && d[pos + 1] == 0xFF)
            ++pos;
        if (pos + 1 >= n)
            return fail(cut);
        if (d[pos] != 0xFF)
            return fail(broken);
        const unsigned char marker = d[pos + 1];
        pos += 2;
        if (marker == 0xD9)
            return scanSeen ? true : fail(broken);
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;   // markers without a length
        if (marker == 0xD8 || marker == 0x00)
            return fail(broken);
        if (pos + 2 > n)
            return fail(cut);
        // Big-endian, and it counts its own two bytes: 00 10 is 16, the length and 14 bytes of
        // content. Anything under 2 is therefore impossible.
        const qsizetype length = (qsizetype(d[pos]) << 8) | d[pos + 1];
        if (length < 2)
            return fail(broken);
        if (pos + length > n)
            return fail(cut);
        pos += length;
        if (marker != 0xDA)
            continue;
        // The entropy-coded data of a scan runs to the next marker: a 0xFF
        // followed by neither a stuffed zero nor a restart marker.
        scanSeen = true;
        for (;;) {
            const void *ff = pos < n ? std::memchr(d + pos, 0xFF, size_t(n - pos)) : nullptr;
            if (!ff)
                return fail(cut);
            pos = static_cast<const unsigned char *>(ff) - d;
            if (pos + 1 >= n)
                return fail(cut);
            const unsigned char next = d[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                // After 0xFF 0xFF only one byte is passed, since the second may itself begin a
                // marker; a stuffed zero or restart marker is passed whole.
                pos += next == 0xFF ? 1 : 2;
                continue;
            }
            // pos is left on the marker's 0xFF, where the outer loop goes on, so files with
            // several scans are followed to their end.
            break;
        }
    }
}

Fit Within(const QSize &box)
{
    return [box](const QSize &s) {
        if (s.width() <= box.width() && s.height() <= box.height())
            return s;
        QSize t = s.scaled(box, Qt::KeepAspectRatio);
        // A very long picture can scale to nothing: 10000×10 in a box of 100×100 gives 100×0. Read
        // would take that empty size as a wish for the original one, so each side is kept at 1 or
        // more.
        return QSize(qMax(1, t.width()), qMax(1, t.height()));
    };
}

Loaded Read(const QByteArray &bytes, const Options &options)
{
    Loaded out;
    if (bytes.isEmpty()) {
        out.error = QStringLiteral("файл пуст");
        return out;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(options.autoTransform);
    out.format = reader.format().toLower();
    // One name for the format, as the tests further down compare with "jpeg".
    if (out.format == "jpg")
        out.format = "jpeg";
    out.size = reader.size();
    if (out.format.isEmpty() || !out.size.isValid() || out.size.isEmpty()) {
        out.error = kNotPicture;
        return out;
    }
    if (!options.format.isEmpty() && out.format != options.format.toLower()) {
        out.error = QStringLiteral("файл не является изображением ") + QString::fromLatin1(options.format.toUpper());
        return out;
    }
    // Must come before decoding, because the decoder may report success for a file cut short.
    if (out.format == "jpeg" && !JpegWhole(bytes, &out.error))
        return out;

    QSize target = options.fit ? options.fit(out.size) : out.size;
    // target is a usable size from here on, whatever fit answered.
    if (!target.isValid() || target.isEmpty())
        target = out.size;
    const bool scaledWhileDecoding = target != out.size && reader.supportsOption(QImageIOHandler::ScaledSize)
                                  && out.format == "jpeg";
    if (scaledWhileDecoding) {
        reader.setScaledSize(target);
    } else {
        // Counted in 64 bits, as the product of two large sides can pass the range of int.
        // 8000×6000 is 48 million and passes; 9000×6000 is 54 million and is refused.
        const qint64 pixels = qint64(out.size.width()) * out.size.height();
        if (pixels > kMaxPixels) {
            out.error = QStringLiteral("изображение %1×%2 точек (%3 Мп) слишком велико: можно не более %4 Мп")
                            .arg(out.size.width())
                            .arg(out.size.height())
                            .arg(Megapixels(out.size))
                            .arg(kMaxPixels / 1000000);
            return out;
        }
    }
    QImage image;
    bool read;
    {
        // A full-size read of a large picture needs more than the readers'
        // default allowance; a read scaled while decoding stays small.
        const QSize decoded = scaledWhileDecoding ? target : out.size;
        RaisedLimit limit(qint64(decoded.width()) * decoded.height() * 4);
        read = reader.read(&image);
    }
    if (!read || image.isNull()) {
        out.error = kNotPicture + QStringLiteral(" или повреждён");
        const QString detail = reader.errorString();
        if (!detail.isEmpty() && reader.error() != QImageReader::UnknownError)
            out.error += QStringLiteral(" (") + detail + QLatin1Char(')');
        return out;
    }
    // With autoTransform a picture turned by a quarter comes out with its sides swapped: 750×1000
    // for a target of 1000×750. That is the size asked for, and scaling it would squash it.
    if (image.size() != target && !(options.autoTransform && image.size() == target.transposed()))
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.image = std::move(image);
    return out;
}

Loaded ReadFile(const QString &path, const Options &options)
{
    Loaded out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("файл не открывается: ") + file.errorString();
        return out;
    }
    // Checked before readAll, so a file that is too large is not brought into memory.
    if (file.size() > kMaxFileBytes) {
        out.error = QStringLiteral("файл больше %1 МБ").arg(kMaxFileBytes >> 20);
        return out;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so only the error state tells.
    if (file.error() != QFileDevice::NoError) {
        out.error = QStringLiteral("файл не читается: ") + file.errorString();
        return out;
    }
    return Read(bytes, options);
}

} // namespace picture
