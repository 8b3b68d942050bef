#pragma once
// The one checked way photographs are read: a picture is taken only when it
// decodes whole, without the decoder filling in what is missing.
//
// - A JPEG must reach its end-of-image marker after its last scan: a file
//   cut short (a download broken off) is refused, although the JPEG decoder
//   would fill the missing part with grey and report success.
// - Any other format must be read by its reader without an error.
// - A large picture is scaled while it is decoded where its format allows it
//   (JPEG), so a 40-megapixel photograph costs a few megabytes; a picture of
//   another format is decoded at full size up to kMaxPixels (the image
//   allocation limit is raised for that read) and refused above it with a
//   message giving its size.
//
//   picture::Loaded p = picture::ReadFile(path, [](QSize s) { return s.scaled(1000, 1000, Qt::KeepAspectRatio); });
//   if (!p.ok()) Log(path + " (" + p.error + ")");
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

namespace picture {

// The largest picture decoded at full size, in pixels (at four bytes a
// pixel, 200 MB).
inline constexpr qint64 kMaxPixels = 50'000'000;
// The largest picture file read at all.
inline constexpr qint64 kMaxFileBytes = 128LL * 1024 * 1024;

struct Loaded {
    QImage image;        // null when refused
    QSize size;          // the size the file declares (before any scaling)
    QByteArray format;   // "jpeg", "png", "gif", ... as the reader names it
    QString error;       // why it was refused, in Russian, to follow a file name
    bool ok() const { return !image.isNull(); }
};

// The size wanted for a picture of the given size; the picture is decoded
// to it (scaled while decoding where the format allows). An empty or
// invalid answer keeps the picture's own size.
using Fit = std::function<QSize(const QSize &original)>;

struct Options {
    Fit fit;
    // Turns the picture as its EXIF orientation says.
    bool autoTransform = false;
    // Only this format is accepted ("jpeg"); empty: any format.
    QByteArray format;
};

Loaded Read(const QByteArray &bytes, const Options &options = {});
Loaded ReadFile(const QString &path, const Options &options = {});

// Whether JPEG data is whole: a start-of-image marker, segments whose
// lengths stay inside the data, at least one scan, and the end-of-image
// marker after the last scan. why (Russian) says what is wrong otherwise.
bool JpegWhole(const QByteArray &bytes, QString *why = nullptr);

// A fit that keeps the aspect ratio and makes the picture no larger than
// box (a smaller picture keeps its size).
Fit Within(const QSize &box);

} // namespace picture
