#pragma once
// Windows-1251 is the code page of the database, of the information service
// and of the list files. These helpers convert at the edges.
#include <QByteArray>
#include <QString>

namespace cp1251 {
QByteArray encode(const QString &text);      // characters outside the code page become '?'
QString decode(const QByteArray &bytes);
// The text as the database can store it: every character that Windows-1251
// cannot hold is replaced by '?', so one odd character never fails a write.
QString fit(const QString &text);
bool canHold(const QString &text);
// A text file given in Windows-1251 (the branding file, files edited with a
// Windows editor). A file that is valid UTF-8 (saved by an editor here, or
// with a byte-order mark) is read as UTF-8: Windows-1251 Cyrillic text is
// practically never valid UTF-8.
bool isUtf8(const QByteArray &bytes);
QString decodeText(const QByteArray &bytes);
} // namespace cp1251
