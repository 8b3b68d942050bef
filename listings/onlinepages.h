#pragma once
// What the online service pages and the minus-word window send: the
// conditions of the realtors' archive search, as the service reads them, and
// the cleaning of typed lists. Plain functions, so they are tested without
// the windows.
#include <QDate>
#include <QString>
#include <QStringList>

namespace onlinepages {

// A typed word or district with double quotes and backslashes removed, so it
// can never close the quotes it is put in.
QString CleanWord(const QString &text);

// The district and date condition of the archive search: the checked
// districts in list order as
//   and (RAYON="a"or RAYON="b")
// then " and DATEFILL>="yyyy-mm-dd 00:00:00"" for a start date and
// " and DATEFILL<="yyyy-mm-dd 23:59:59"" for an end date (each only when
// valid). Empty when nothing is chosen.
QString DistrictCondition(const QStringList &checkedDistricts, const QDate &from, const QDate &to);

// The keyword condition: (KOMM like "%w1%" and KOMM like "%w2%") over the
// non-empty words in order, "or" in place of "and" when any is true. Empty
// when every word is empty.
QString KeywordCondition(const QStringList &words, bool any);

// A minus-word list as it is saved: apostrophes removed, trimmed, double
// quotes removed, trimmed.
QString CleanMinusWords(const QString &text);

// The columns of the district list for its item count and the screen width.
int DistrictColumns(int count, int screenWidth);

} // namespace onlinepages
