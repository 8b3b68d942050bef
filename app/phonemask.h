#pragma once
// The information service masks the digits of telephone numbers in its feeds
// with ten fixed letters; the program turns them back (UnmaskPhone). The
// table is shared by both sides, so it is defined once here.
#include <QString>

namespace phonemask {
// kLetters[d] stands for the digit d.
inline constexpr char kLetters[11] = "KWZRTYUPSX";

inline QString mask(const QString &digits)
{
    QString out = digits;
    for (int d = 0; d < 10; ++d)
        out.replace(QChar(u'0' + d), QChar(QLatin1Char(kLetters[d])));
    return out;
}
} // namespace phonemask
