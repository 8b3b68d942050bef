#pragma once
// The photographs of an advertisement's page as the service returns it: the
// images of the page in document order, which of them are taken, the file
// names they are saved under, the folder of the advertisement below the
// photo root and the download of one image into a file.
//
// Two walks use this: saving the images on the computer, and attaching them
// to a store object's photographs. They differ in what they take and how
// they name files (Walk).
#include "platform/picture.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QObject;

namespace adphoto {

enum class Walk { Save, Attach };

// The <img> elements of an HTML text in document order, each with its src
// resolved against baseUrl (or the page's <base href>) to an absolute
// address. Every element counts: an image without src gives an empty entry.
// Comments and the text of scripts and style sheets hold no images.
QStringList ImageSources(const QString &html, const QUrl &baseUrl);

struct Image {
    bool taken = false;
    QString fileName;   // safe for a folder (SafeName)
};
// Whether the walk takes the image with this number (from 0, counting every
// image) and the file name it is saved under.
Image Take(const QString &url, int number, Walk walk);

// What is left of a text as one folder or file name: digits, letters, "+",
// "_", "." and "-" only, without leading dots (never hidden, "." or "..").
QString SafeName(const QString &text);

// The folder the images of an advertisement go into: its own folder
// "ID_<id>" when it has no first number (saving only), else the folder of
// its first number whose folder exists, else that of the first number, else
// the photo root itself. The folder is created; it is always below root.
// tels are the four numbers, adId empty when the advertisement has none.
QString ChooseFolder(const QString &root, const QStringList &tels, const QString &adId, Walk walk);

// A name not yet taken in folder: while the file exists, every ".jpg" (and
// ".image_jpeg" when saving) becomes "_<n>.jpg", n counting from 1, so the
// suffixes add up (a.jpg, a_1.jpg, a_1_2.jpg); other names get "_<n>"
// before their extension (a.gif, a_1.gif, a_2.gif).
QString FreeName(const QString &folder, const QString &fileName, Walk walk);

// The largest photograph downloaded.
inline constexpr qint64 kMaxPhotoBytes = 64LL * 1024 * 1024;

// Downloads an http or https address into path through the service client.
// The file is kept only after a complete reply with a success status that
// holds a picture decoding whole (picture::Read), or not at all; false with
// the reason otherwise. image, when given, receives the picture decoded to
// the size fit gives. owner: the window the download is made for
// (svc::Options::owner).
bool Download(const QString &url, const QString &path, QString *error = nullptr, QImage *image = nullptr,
              const picture::Fit &fit = {}, const QObject *owner = nullptr);

} // namespace adphoto
