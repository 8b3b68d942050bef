// The service's history and complaints replies about numbers.
#include "phones/phonehistory.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace phonehistory;

// Follows one line through decoding, splitting and cleaning. HTML entities are turned back into
// characters, and runs of spaces and tabs shrink to one space.
TEST(PhoneHistory, ReplyIsDecodedCleanedAndCut)
{
    const QString line = QStringLiteral("Продам  &quot;дом&quot;\t        у реки##http://ex.test/a##+79161234567##1234######"
                                        "01.02.2024##0##1##Иван##1");
    // As the service sends it: Windows-1251, Base64, with line breaks inside.
    QStringEncoder enc("windows-1251");
    QByteArray b64 = QByteArray(enc(line)).toBase64();
    // Offset 10 lies inside a group of four Base64 characters, so the decoder has to skip the
    // break rather than decode each piece separately.
    b64.insert(10, "\r\n");
    const QStringList lines = ReplyLines(b64);
    ASSERT_EQ(lines.size(), 1);
    const HistoryResult h = ParseHistory(lines);
    ASSERT_EQ(h.rows.size(), 1);
    const HistoryRow &r = h.rows[0];
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.msg, QStringLiteral("Продам \"дом\" у реки"));
    EXPECT_EQ(r.link, QStringLiteral("http://ex.test/a"));
    EXPECT_EQ(r.tel1, QStringLiteral("+79161234567"));
    EXPECT_EQ(r.tel2, QString());   // shorter than 6: empty
    EXPECT_EQ(r.dateinp, QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    EXPECT_EQ(HistoryOp(r.ar, r.pr), QStringLiteral("Пр"));
    EXPECT_EQ(r.fio, QStringLiteral("Иван"));
    EXPECT_EQ(r.zt, QStringLiteral("1"));
}

TEST(PhoneHistory, BadLinesGiveAShortListNeverACrash)
{
    // 300 Cyrillic letters, more than the 250 characters a message may keep.
    const QString longMsg(300, QChar(0x044F));
    const QStringList lines{
        QStringLiteral("без номера##x##123##"),                                      // no number, no link: dropped
        QStringLiteral("плохая дата##http://ex.test/b##0501234567########xx"),         // date "xx": skipped, counted
        QStringLiteral("только ссылка##http://ex.test/c"),                           // link alone: kept, no date
        QString(),
        longMsg + QStringLiteral("##http://ex.test/d##0501234567########05.03.2024 14:30##1##0##ФИО##0##лишнее##ещё"),
    };
    const HistoryResult h = ParseHistory(lines);
    ASSERT_EQ(h.rows.size(), 2);
    // Only the line with the unreadable date counts as skipped. The line without a usable number
    // or link and the empty line disappear uncounted.
    EXPECT_EQ(h.skipped, 1);
    // Ids follow the rows kept, not the lines received: the fifth line becomes row 2.
    EXPECT_EQ(h.rows[0].id, 1);
    EXPECT_FALSE(h.rows[0].dateinp.isValid());
    EXPECT_EQ(h.rows[1].id, 2);
    EXPECT_EQ(h.rows[1].msg.size(), 250);
    EXPECT_EQ(h.rows[1].dateinp, QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
    EXPECT_EQ(HistoryOp(h.rows[1].ar, h.rows[1].pr), QStringLiteral("Ар"));
    EXPECT_EQ(h.rows[1].zt.size(), 1);   // the further fields stay in the last slot, cut to its width
    EXPECT_EQ(HistoryOp(QString(), QString()), QStringLiteral("-"));

    EXPECT_TRUE(ParseHistory(ReplyLines(QByteArray())).rows.isEmpty());
    EXPECT_TRUE(ParseHistory(ReplyLines("!!!не base64***")).rows.isEmpty());
    // Two fields are padded to the full eleven, so a short line can be read by position without
    // running past its end.
    EXPECT_EQ(Slots(QStringLiteral("a##b")).size(), 11);
}

TEST(PhoneHistory, ComplaintsNumberedFromZero)
{
    // The second line is dropped uncounted because its first number is too short, even though the
    // next one is good. The third is counted as skipped, 31 February being no date. The last has
    // no date at all and is kept.
    const ComplaintResult c = ParseComplaints({
        QStringLiteral("грубят##0501234567##12##0671234567##01.02.2024"),
        QStringLiteral("нет номера##123##0501234567####01.02.2024"),
        QStringLiteral("дата##0501234567######31.02.2024"),
        QStringLiteral("обман##+79161234567"),
    });
    ASSERT_EQ(c.rows.size(), 2);
    EXPECT_EQ(c.skipped, 1);
    EXPECT_EQ(c.rows[0].id, 0);
    EXPECT_EQ(c.rows[0].tel2, QString());
    EXPECT_EQ(c.rows[0].tel3, QStringLiteral("0671234567"));
    EXPECT_EQ(c.rows[1].id, 1);
    EXPECT_EQ(c.rows[1].msg, QStringLiteral("обман"));
}

TEST(PhoneHistory, ReportDate)
{
    // Midnight stands for a date without a time and prints as the date alone. Any other time is
    // printed with seconds, and an invalid date gives an empty text.
    EXPECT_EQ(ReportDate(QDateTime(QDate(2024, 2, 1), QTime(0, 0))), QStringLiteral("01.02.2024"));
    EXPECT_EQ(ReportDate(QDateTime(QDate(2024, 2, 1), QTime(9, 5))), QStringLiteral("01.02.2024 09:05:00"));
    EXPECT_EQ(ReportDate(QDateTime()), QString());
}
