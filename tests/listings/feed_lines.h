#pragma once
// Feed lines for the download tests, field by field, and replies made of them.
#include "app/phonemask.h"
#include "listings/adfeed.h"
#include "listings/adstore.h"
#include "platform/cp1251.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace feedlines {

inline QString Day(int back)
{
    return QDate::currentDate().addDays(-back).toString(QStringLiteral("dd.MM.yyyy"));
}

// An inf_1 line (21 fields); `over` gives pairs of slot number and value.
inline QString Inf1(const QStringList &over = {})
{
    QStringList f = {QStringLiteral("Продам 2-комн. квартиру, Садовая 5, 3/9 эт."),
                     QStringLiteral("https://site.example/prodazha/1.html"),
                     phonemask::mask(QStringLiteral("0501112233")),
                     QString(),
                     QString(),
                     QString(),
                     Day(1),
                     QStringLiteral("0"),
                     QStringLiteral("1"),
                     QStringLiteral("Центр"),
                     QStringLiteral("2"),
                     QStringLiteral("Садовая"),
                     QStringLiteral("кв"),
                     QStringLiteral("45000"),
                     QStringLiteral("дол"),
                     QStringLiteral("52"),
                     QString(),
                     QStringLiteral("3"),
                     QStringLiteral("9"),
                     QStringLiteral("1"),
                     QStringLiteral("id4810001")};
    for (int i = 0; i + 1 < over.size(); i += 2)
        f[over[i].toInt()] = over[i + 1];
    return f.join(QStringLiteral("##"));
}

// An inf_2 or inf_4 line (20 fields): inf_1's first 19 and the record id.
inline QString Inf2(const QString &id, const QStringList &over = {})
{
    return Inf1(over).section(QStringLiteral("##"), 0, 18) + QStringLiteral("##") + id;
}

// An inf_3 line (11 fields).
inline QString Inf3(const QString &msg, const QString &tel, const QString &id, int ar = 0, int pr = 1)
{
    return QStringList{msg, QStringLiteral("https://site.example/spros/1.html"), phonemask::mask(tel), QString(),
                       QString(), QString(), Day(1), QString::number(ar), QString::number(pr),
                       QStringLiteral("кв"), id}
        .join(QStringLiteral("##"));
}

// The phone of test line i.
inline QString Phone(int i)
{
    return QStringLiteral("0%1").arg(501000000 + i);
}

// A reply: the lines, then the marker when complete; CR LF; Windows-1251.
inline QByteArray Reply(const QStringList &lines, bool complete = true)
{
    QStringList all = lines;
    if (complete)
        all << QStringLiteral("1234567890");
    return cp1251::encode(all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// The record ids the feed's merges recorded as stored (FEED_DONE), read
// through the connection given.
inline QStringList DoneIds(const QSqlDatabase &db, int feed)
{
    QStringList ids;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select REC_ID, IDS from FEED_DONE where FEED=?"));
    q.addBindValue(feed);
    q.exec();
    while (q.next()) {
        if (!q.value(0).toString().trimmed().isEmpty())
            ids << q.value(0).toString().trimmed();
        ids += adfeed::AdStore::DecodeIds(q.value(1).toByteArray());
    }
    return ids;
}

// One inf_1 line (telephone 0501234567, record id 77) stored and committed
// on a connection of its own as a download does, and left staged as a run
// broken before its merge leaves it; the id it was given (0 when refused).
inline qint64 StageLineOfABrokenRun(const QSqlDatabase &connection)
{
    adfeed::AdLine ad;
    QStringList cells;
    adfeed::SplitSlots(adfeed::CleanLine(Inf1({"0", "Продам дом у реки недорого", "2",
                                               phonemask::mask(QStringLiteral("0501234567")), "12", "дом", "20",
                                               "id77"}),
                                         adfeed::Feed::Inf1),
                       21, cells);
    if (!adfeed::ConvertLine(adfeed::Feed::Inf1, cells, QDateTime::currentDateTime(), adfeed::FeedSettings(), ad)
             .isEmpty())
        return 0;
    adfeed::AdStore store(connection);
    adfeed::AdStore::Plan plan;
    plan.oldSince = QDateTime::currentDateTime().addMonths(-4);
    const qint64 id = store.StoreLine(adfeed::Feed::Inf1, ad, plan, 1).newId;
    store.Commit();
    return id;
}

} // namespace feedlines
