// The checked reading of photographs: JPEG data must be whole, other formats
// read without an error, large pictures scaled as they are decoded or read
// with a raised allocation limit, and refused above the largest size.
#include "platform/picture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>

namespace {

QByteArray Encode(const QImage &img, const char *format, bool progressive = false)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, format);
    w.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(w.write(img)) << w.errorString().toStdString();
    return out;
}

QImage Picture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 255);
    }
    return img;
}

// The allocation limit of the image readers, put back after a test.
struct LimitGuard {
    int old = QImageReader::allocationLimit();
    ~LimitGuard() { QImageReader::setAllocationLimit(old); }
};

} // namespace

TEST(Picture, JpegDataMustReachItsEndAfterTheLastScan)
{
    const QByteArray baseline = Encode(Picture(320, 240), "jpeg");
    const QByteArray progressive = Encode(Picture(320, 240), "jpeg", true);
    ASSERT_TRUE(baseline.endsWith("\xFF\xD9"));
    const qsizetype scan = baseline.indexOf("\xFF\xDA");
    ASSERT_GT(scan, 0);
    QByteArray garbled = baseline;
    garbled[2] = 0x00;   // the first segment's marker gone
    const QString cut = QStringLiteral("изображение JPEG получено не полностью");
    const QString broken = QStringLiteral("изображение JPEG повреждено");
    const struct {
        const char *what;
        QByteArray bytes;
        QString why;   // empty: whole
    } cases[] = {
        {"baseline", baseline, {}},
        {"progressive, many scans", progressive, {}},
        {"bytes after the end", baseline + QByteArray(100, 'x'), {}},
        {"cut in half", baseline.left(baseline.size() / 2), cut},
        {"cut inside the headers", baseline.left(scan / 2), cut},
        {"cut in the last scan of a progressive one", progressive.left(progressive.size() - 40), cut},
        {"end marker half there", baseline.chopped(1), cut},
        {"end marker missing", baseline.chopped(2), cut},
        {"only the start", baseline.left(2), QStringLiteral("файл не является изображением")},
        {"garbled segment", garbled, broken},
        {"no scan at all", baseline.left(scan) + "\xFF\xD9", broken},
        {"not a JPEG", QByteArray("GIF89a........"), QStringLiteral("файл не является изображением")},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_EQ(picture::JpegWhole(c.bytes, &why), c.why.isEmpty()) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        // Whatever the decoder would make of it, only whole data is a picture.
        const picture::Loaded p = picture::Read(c.bytes);
        EXPECT_EQ(p.ok(), c.why.isEmpty()) << c.what << ": " << p.error.toStdString();
    }
    EXPECT_EQ(picture::Read(baseline.left(baseline.size() / 2)).error, cut);
}

TEST(Picture, LargePicturesAreScaledOrReadWithARaisedLimit)
{
    LimitGuard guard;
    // A JPEG scaled while it is decoded, to the size the caller's fit gives.
    const QByteArray jpeg = Encode(Picture(2000, 1500), "jpeg");
    picture::Options fit;
    fit.fit = picture::Within(QSize(500, 500));
    picture::Loaded p = picture::Read(jpeg, fit);
    ASSERT_TRUE(p.ok()) << p.error.toStdString();
    EXPECT_EQ(p.image.size(), QSize(500, 375));
    EXPECT_EQ(p.size, QSize(2000, 1500));
    EXPECT_EQ(p.format, QByteArray("jpeg"));
    // A smaller picture keeps its size.
    EXPECT_EQ(picture::Read(Encode(Picture(300, 200), "png"), fit).image.size(), QSize(300, 200));

    // A PNG above the readers' allowance is read with the allowance raised
    // for that read alone, and then scaled.
    const QByteArray png = Encode(Picture(1200, 1000), "png");
    QImageReader::setAllocationLimit(1);
    QBuffer b;
    b.setData(png);
    EXPECT_TRUE(QImageReader(&b).read().isNull()) << "the allowance alone refuses it";
    p = picture::Read(png, fit);
    ASSERT_TRUE(p.ok()) << p.error.toStdString();
    EXPECT_EQ(p.image.size(), QSize(500, 416));
    EXPECT_EQ(QImageReader::allocationLimit(), 1);
    QImageReader::setAllocationLimit(guard.old);

    // Above the largest picture read at full size: refused with its size.
    QImage huge(8000, 7000, QImage::Format_Mono);
    huge.fill(0);
    p = picture::Read(Encode(huge, "png"));
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(p.error, QStringLiteral("изображение 8000×7000 точек (56 Мп) слишком велико: можно не более 50 Мп"));
}

TEST(Picture, OtherFormatsMustReadWithoutAnError)
{
    const QByteArray png = Encode(Picture(400, 300), "png");
    const struct {
        const char *what;
        QByteArray bytes;
        QByteArray format;
        QString error;   // how it starts; empty: read
    } cases[] = {
        {"whole PNG", png, {}, {}},
        {"PNG cut in half", png.left(png.size() / 2), {}, QStringLiteral("файл не является изображением")},
        {"empty", QByteArray(), {}, QStringLiteral("файл пуст")},
        {"text", QByteArray("this is no picture"), {}, QStringLiteral("файл не является изображением")},
        {"PNG where a JPEG is wanted", png, "jpeg", QStringLiteral("файл не является изображением JPEG")},
    };
    for (const auto &c : cases) {
        picture::Options o;
        o.format = c.format;
        const picture::Loaded p = picture::Read(c.bytes, o);
        EXPECT_EQ(p.ok(), c.error.isEmpty()) << c.what;
        EXPECT_TRUE(p.error.startsWith(c.error)) << c.what << ": " << p.error.toStdString();
    }
}
