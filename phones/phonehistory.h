#pragma once
// The service's answers about numbers, as plain functions: the history of
// advertisements (/inet_info/tel_find_post.php) and the complaints
// (/inet_info/bad_tel_find.php), both Base64 text of "##" lines, and the
// date as the history's report shows it.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace phonehistory {

// One stored line of the history.
struct HistoryRow {
    int id = 0;             // from 1, in the order of the reply
    QString msg, link, tel1, tel2, tel3, tel4;
    QDateTime dateinp;
    QString ar, pr, fio, zt;
};

// One stored complaint.
struct ComplaintRow {
    int id = 0;             // from 0, in the order of the reply
    QString msg, tel1, tel2, tel3;
    QDateTime dateinp;
};

// The decoded reply's text cleaned as the service's lines need: tabs to
// blanks, runs of blanks folded, "&quot;" to '"'.
QString CleanText(const QString &text);
// The reply body (Base64) as cleaned lines.
QStringList ReplyLines(const QByteArray &body);
// The 11 slots of a line cut at "##" (missing ones empty; further fields
// are joined to the last slot with "##").
QStringList Slots(const QString &line);
// "dd.MM.yyyy" with an optional time "HH:mm" or "HH:mm:ss"; invalid when
// the text is no such date.
QDateTime ReadDate(const QString &text);

struct HistoryResult {
    QList<HistoryRow> rows;
    int skipped = 0;        // lines with a number or link whose date did not read
};
// The history rows of a reply's lines: a line counts when its first number
// or its link has at least 6 characters.
HistoryResult ParseHistory(const QStringList &lines);

struct ComplaintResult {
    QList<ComplaintRow> rows;
    int skipped = 0;
};
ComplaintResult ParseComplaints(const QStringList &lines);

// "Пр" when pr is "1", else "Ар" when ar is "1", else "-".
QString HistoryOp(const QString &ar, const QString &pr);

// The date as the report shows it: the date, and the time when it is not midnight.
QString ReportDate(const QDateTime &d);

} // namespace phonehistory
