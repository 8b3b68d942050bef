// Reading the advertisement feeds: lines, cleaning, slots, values, the
// duplicate rule, and the statement that stores a line.
#include "app/dm000.h"
#include "app/phonemask.h"
#include "app/service.h"
#include "listings/adfeed.h"
#include "listings/adstore.h"
#include "listings/feed_lines.h"
#include "support/db_fixture.h"

#include <QBuffer>
#include <QSqlQuery>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <climits>

using namespace adfeed;

namespace {

// Takes a raw line through cleaning and splitting in that order. The split's outcome is ignored,
// so a test that cares about too few or too many fields must call SplitSlots() itself.
QStringList Cells(Feed feed, const QString &line)
{
    QStringList cells;
    SplitSlots(CleanLine(line, feed), SlotCount(feed), cells);
    return cells;
}

using feedlines::Inf1;

} // namespace

// svc::SplitLines() is the yardstick: the reader over memory, the reader over a device and both
// CountLines() forms must agree with it on every body.
TEST(AdFeedLines, ReaderSplitsAsTheServiceClientDoes)
{
    // The bodies cover no text at all, a last line with and without a break, lone LF and lone CR,
    // empty lines, and a CR followed by CR LF.
    for (const QByteArray &body : {QByteArray(), QByteArray("a"), QByteArray("a\r\n"), QByteArray("a\r\nb\nc\rd"),
                                   QByteArray("\r\n\r\n"), QByteArray("a\n\nb\r\r\n")}) {
        const QStringList expected = svc::SplitLines(QString::fromLatin1(body));
        QStringList got;
        LineReader r(body);
        QString line;
        // One string is reused for every line, so next() has to replace its content, also for an
        // empty line.
        while (r.next(line))
            got << line;
        EXPECT_EQ(got, expected) << body.toStdString();
        EXPECT_EQ(CountLines(body), expected.size()) << body.toStdString();
        // Read from a device a few bytes at a time: a CR LF split between
        // two pieces is one line break.
        for (qint64 piece : {1, 2, 3, 1024}) {
            QBuffer device;
            device.setData(body);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            EXPECT_EQ(CountLines(device, piece), expected.size()) << body.toStdString() << " piece " << piece;
            // Counting puts the device back at its start; the reader created next on the same
            // device relies on this.
            EXPECT_EQ(device.pos(), 0);
            LineReader pieces(device, piece);
            QStringList read;
            while (pieces.next(line))
                read << line;
            EXPECT_EQ(read, expected) << body.toStdString() << " piece " << piece;
        }
    }
    // Windows-1251 bytes become text as everywhere else in the program; the
    // byte the code page lacks is then replaced before it reaches the database.
    const QByteArray cyr("\xcf\xf0\xee\xe4\xe0\xec \x98");
    // The decoder used for feeds must give the same text as the shared one. fit() then turns the
    // character from byte 0x98 into a question mark.
    EXPECT_EQ(DecodeCp1251(cyr.constData(), cyr.size()), cp1251::decode(cyr));
    EXPECT_EQ(cp1251::fit(DecodeCp1251(cyr.constData(), cyr.size())), QStringLiteral("Продам ?"));
}

TEST(AdFeedLines, CleaningFoldsBlanksAndRemovesQuotes)
{
    // A tab counts as a blank, and a run of blanks becomes one.
    EXPECT_EQ(CleanLine(QStringLiteral("a\tb     c  d"), Feed::Inf1), QStringLiteral("a b c d"));
    // Both the entity and the plain double quote vanish without leaving a blank behind.
    EXPECT_EQ(CleanLine(QStringLiteral("ЖК &quot;Парк&quot; \"тихий\""), Feed::Inf1), QStringLiteral("ЖК Парк тихий"));
    // The demand feed puts a blank in place of "&quot;".
    EXPECT_EQ(CleanLine(QStringLiteral("ЖК&quot;Парк&quot;"), Feed::Inf3), QStringLiteral("ЖК Парк "));
    // Other quotes stay as they are.
    EXPECT_EQ(CleanLine(QStringLiteral("«Дом» 'у' “реки”"), Feed::Inf1), QStringLiteral("«Дом» 'у' “реки”"));
}

TEST(AdFeedLines, SlotsAreClearedBeforeEverySplit)
{
    // The list is shared by all the calls below on purpose: what an earlier line left in it must
    // not show up in a later one.
    QStringList cells;
    EXPECT_EQ(SplitSlots(QStringLiteral("a##b##c"), 3, cells), SplitOutcome::Ok);
    EXPECT_EQ(cells, QStringList({"a", "b", "c"}));
    int fields = 0;
    // The line has two fields for three slots. Both are trimmed, and the third slot is emptied
    // instead of keeping the "c" of the call before.
    EXPECT_EQ(SplitSlots(QStringLiteral(" x ##y"), 3, cells, &fields), SplitOutcome::TooFew);
    EXPECT_EQ(cells, QStringList({"x", "y", ""}));
    // The count tells how many fields the line really had, while the list is filled up to three.
    EXPECT_EQ(fields, 2);
    EXPECT_EQ(SplitSlots(QStringLiteral("a##b##c##d"), 3, cells), SplitOutcome::TooMany);
    // An empty field after the last one is no surplus.
    EXPECT_EQ(SplitSlots(QStringLiteral("a##b##c## "), 3, cells), SplitOutcome::Ok);
    EXPECT_EQ(cells, QStringList({"a", "b", "c"}));
}

TEST(AdFeedLines, NumbersMoveForwardOnlyAsTheRuleSays)
{
    // The rule moves numbers less than one might expect. A gap in the second slot is closed by
    // those after it, and a single gap in the first by a shift of one place, which can leave a new
    // gap in the second. Two leading gaps, or a gap in the third slot, stay as they are.
    struct Case {
        Phones in, out;
    } cases[] = {
        {{"A", "", "B", "C"}, {"A", "B", "C", ""}},
        {{"", "A", "", "B"}, {"A", "", "B", ""}},
        {{"", "", "A", ""}, {"", "", "A", ""}},
        {{"A", "B", "", "C"}, {"A", "B", "", "C"}},
    };
    // The case is copied because CompactPhones() changes its argument in place.
    for (Case c : cases) {
        CompactPhones(c.in);
        EXPECT_EQ(c.in, c.out);
    }
    // inf_2 keeps its numbers where they stand; the others unmask and move them.
    const QString line = Inf1({"2", "", "3", phonemask::mask(QStringLiteral("0671234567"))});
    // Inf1() takes pairs of slot number and text that replace parts of a ready-made line. Slot 2
    // is empty here and slot 3 holds the masked number, so it moves to the first place for Inf1,
    // but not for Inf2.
    EXPECT_EQ(LinePhones(Feed::Inf1, Cells(Feed::Inf1, line))[0], QStringLiteral("0671234567"));
    EXPECT_EQ(LinePhones(Feed::Inf2, Cells(Feed::Inf1, line))[0], QString());
}

// An id is "id" followed by nothing but digits, with blanks around it allowed. Anything else gives
// an empty string; "id1&x=2" isn't shortened to 1, so a damaged id can't pass for another
// record's.
TEST(AdFeedLines, RecordIdsAreDigitsOrNothing)
{
    EXPECT_EQ(RecordId(QStringLiteral("id4810001")), QStringLiteral("4810001"));
    EXPECT_EQ(RecordId(QStringLiteral(" id 77")), QStringLiteral("77"));
    EXPECT_EQ(RecordId(QStringLiteral("4810001")), QString());
    EXPECT_EQ(RecordId(QStringLiteral("id48a1")), QString());
    EXPECT_EQ(RecordId(QStringLiteral("id1&x=2")), QString());
    EXPECT_EQ(RecordId(QStringLiteral("id")), QString());
}

TEST(AdFeedLines, ConstantsFallBackAsTheyShould)
{
    // Stands in for the constants table: an id that isn't in the map gives a null string, just as
    // a missing constant would.
    auto from = [](QMap<int, QString> m) {
        return FeedSettings::FromConstants([m](int id) { return m.value(id); });
    };
    // Constants 7 and 8 are the duplicate limits, 9 and 10 the raise days and 16 and 17 the
    // counting windows, with sale before rent in each pair. Blanks around a number are accepted,
    // and the unreadable 10 falls back to 8 without disturbing 9.
    FeedSettings s = from({{7, " 2 "}, {8, "5"}, {9, "30"}, {10, "x"}, {16, "90"}, {17, "45"}});
    EXPECT_EQ(s.c7, 2);
    EXPECT_EQ(s.c8, 5);
    EXPECT_EQ(s.saleRaiseDays, 30);
    EXPECT_EQ(s.rentRaiseDays, 8);
    EXPECT_EQ(s.saleDays, 90);
    EXPECT_EQ(s.rentDays, 45);
    // The limits and the windows are valid only as pairs: the empty constant 8 also sets the good
    // 7 to zero, and the missing 17 turns the good 16 from 90 back to 100. The raise days fall
    // back one by one.
    s = from({{7, "2"}, {8, ""}, {16, "90"}});
    EXPECT_EQ(s.c7, 0);
    EXPECT_EQ(s.c8, 0);
    EXPECT_EQ(s.saleDays, 100);
    EXPECT_EQ(s.rentDays, 60);
    EXPECT_EQ(s.saleRaiseDays, 32);
}

TEST(AdFeedLines, ValuesOfALine)
{
    // The 250 milliseconds are there to show that the stored date is cut to whole seconds.
    const QDateTime now(QDate(2024, 5, 20), QTime(14, 30, 15, 250));
    FeedSettings s;
    s.saleRaiseDays = 30;
    s.rentRaiseDays = 7;
    // One AdLine serves all the conversions, as it would in a loop over a feed, so every value
    // must be set anew for each line.
    AdLine ad;

    // Today's date with the current time, another day at its last second.
    ASSERT_EQ(ConvertLine(Feed::Inf1, Cells(Feed::Inf1, Inf1({"6", "20.05.2024"})), now, s, ad), QString());
    EXPECT_EQ(ad.dateinp, QDateTime(QDate(2024, 5, 20), QTime(14, 30, 15)));
    ASSERT_EQ(ConvertLine(Feed::Inf1, Cells(Feed::Inf1, Inf1({"6", "19.05.2024"})), now, s, ad), QString());
    EXPECT_EQ(ad.dateinp, QDateTime(QDate(2024, 5, 19), QTime(23, 59, 59)));
    EXPECT_EQ(ad.recordId, QStringLiteral("4810001"));
    EXPECT_EQ(ad.dateText, QStringLiteral("19.05.2024"));
    EXPECT_EQ(ad.tel[0], QStringLiteral("0501112233"));

    // DS: sale decides when both flags are set; neither sets none.
    ASSERT_EQ(ConvertLine(Feed::Inf1, Cells(Feed::Inf1, Inf1({"7", "1", "8", "0"})), now, s, ad), QString());
    // Slot 7 is the rent flag and slot 8 the sale flag. With rent alone the date goes back by
    // rentRaiseDays, 7; with both set, the next check expects the 30 days of sale.
    EXPECT_EQ(ad.ds, now.addDays(-7));
    ASSERT_EQ(ConvertLine(Feed::Inf1, Cells(Feed::Inf1, Inf1({"7", "1", "8", "1"})), now, s, ad), QString());
    EXPECT_EQ(ad.ds, now.addDays(-30));
    ASSERT_EQ(ConvertLine(Feed::Inf1, Cells(Feed::Inf1, Inf1({"7", "0", "8", "0"})), now, s, ad), QString());
    EXPECT_FALSE(ad.ds.isValid());
    // Feed Inf4 has one field fewer: sections 0 to 18 are the first nineteen fields, and the id
    // follows in slot 19 instead of 20.
    ASSERT_EQ(ConvertLine(Feed::Inf4, Cells(Feed::Inf4, Inf1().section(QStringLiteral("##"), 0, 18) +
                                                            QStringLiteral("##id5")),
                          now, s, ad),
              QString());
    // In this feed the date goes back two months, whatever the raise days in the settings are.
    EXPECT_EQ(ad.ds, now.addMonths(-2));
    EXPECT_EQ(ad.recordId, QStringLiteral("5"));

    // "0" rooms are none; a floor that is not a whole number clears both.
    ASSERT_EQ(ConvertLine(Feed::Inf1, Cells(Feed::Inf1, Inf1({"10", "0", "17", "2.5"})), now, s, ad), QString());
    EXPECT_EQ(ad.komnat, QString());
    // Empty but not null: Qt binds a null string as SQL NULL, while this one is stored as an empty
    // text.
    EXPECT_FALSE(ad.komnat.isNull());
    EXPECT_EQ(ad.e1, 0);
    EXPECT_EQ(ad.e2, 0);
    // 99999 is a whole number, yet it is out of range for a floor and is cleared too. The line
    // itself stays fit to be stored.
    ASSERT_EQ(ConvertLine(Feed::Inf1, Cells(Feed::Inf1, Inf1({"17", "99999"})), now, s, ad), QString());
    EXPECT_EQ(ad.e2, 0);

    // Text the code page cannot hold is replaced; long texts are cut.
    ASSERT_EQ(ConvertLine(Feed::Inf1,
                          Cells(Feed::Inf1, Inf1({"0", QStringLiteral("Дом у моря 😀 \uFFFD ") + QString(300, u'ж'),
                                                  "9", QString(70, u'р'), "11", QString(61, u'у')})),
                          now, s, ad),
              QString());
    // The emoji takes two UTF-16 units in a QString but must become one question mark, not two.
    EXPECT_TRUE(ad.msg.startsWith(QStringLiteral("Дом у моря ? ? ")));
    EXPECT_EQ(ad.msg.size(), 250);
    EXPECT_EQ(ad.rayon.size(), 60);
    EXPECT_EQ(ad.ulica.size(), 60);

    // Demand: its own slots.
    const QString demand = QStringLiteral("Куплю квартиру в центре##http://x.example/d##") +
                           phonemask::mask(QStringLiteral("0631234567")) +
                           QStringLiteral("########19.05.2024##0##1##кв##id900");
    // The demand line has eleven fields: text, link, four phones, date, rent flag, sale flag, type
    // and id. The type is therefore in slot 9, not 12, and the id in slot 10, not 20.
    ASSERT_EQ(ConvertLine(Feed::Inf3, Cells(Feed::Inf3, demand), now, s, ad), QString());
    EXPECT_EQ(ad.pl, QStringLiteral("кв"));
    EXPECT_EQ(ad.pr, 1);
    EXPECT_EQ(ad.recordId, QStringLiteral("900"));
}

// ConvertLine() returns the reason why a line can't be stored, or an empty string when it is fit.
// The reason names the field, which is what the table compares.
TEST(AdFeedLines, LinesThatCannotBeStoredSayWhy)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Unlike the message, district and street, which are cut to length, an overlong link, phone,
    // type, currency or area refuses the whole line. 3000000000 is refused because it exceeds the
    // largest 32-bit integer, 2147483647. A date with single digits, a negative price and all
    // sorts of quotes are accepted.
    struct Case {
        QStringList over;
        const char *why;   // part of the reason; nullptr: the line is fit
    } cases[] = {
        {{"6", "31.02.2024"}, "дата"},
        {{"6", "2024-05-01"}, "дата"},
        {{"6", ""}, "дата"},
        {{"13", "45 000"}, "CENA"},
        {{"13", "3000000000"}, "CENA"},
        {{"7", "да"}, "AR"},
        {{"8", ""}, "PR"},
        {{"1", "https://x.example/" + QString(190, 'a')}, "LINK"},
        {{"2", phonemask::mask(QString(21, '5'))}, "TEL1"},
        {{"10", "1-2"}, "KOMNAT"},
        {{"12", "квартира"}, "PL"},
        {{"14", "доллар"}, "VALUTA"},
        {{"15", QString(16, '1')}, "S"},
        {{"19", "10"}, "F"},
        {{"6", "5.1.2024"}, nullptr},
        {{"13", "-1"}, nullptr},
        {{"0", "Кавычки ' ; -- « » “ ” „ &quot;x&quot; \" конец"}, nullptr},
    };
    AdLine ad;
    for (const Case &c : cases) {
        const QString why = ConvertLine(Feed::Inf1, Cells(Feed::Inf1, Inf1(c.over)), now, FeedSettings(), ad);
        if (c.why)
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << c.over.join('|').toStdString() << " -> "
                                                                << why.toStdString();
        else
            EXPECT_EQ(why, QString()) << c.over.join('|').toStdString();
        // The reasons are logged; they must never hold the words that stop a receipt.
        for (const char *word : {"warning", "cpu", "error", "not"})
            EXPECT_FALSE(why.toLower().contains(QLatin1String(word)));
    }
}

TEST(AdFeedLines, DuplicateRuleAsksForACountOnlyWhenItMatters)
{
    // The order is limit for sale, limit for rent, sale flag, rent flag, then the counts the
    // database would give. A line is a duplicate once its count reaches the limit: with c7 = 2, a
    // count of 1 is inserted and 2 is not. If either limit is zero, or neither flag is set,
    // nothing is counted.
    struct Case {
        int c7, c8, pr, ar, sale, rent;
        Verdict verdict;
        bool asksSale, asksRent;
    } cases[] = {
        {0, 0, 1, 0, 9, 9, Verdict::Insert, false, false},
        {3, 3, 0, 0, 9, 9, Verdict::Insert, false, false},
        {0, 5, 1, 1, 9, 9, Verdict::Insert, false, false},   // rule 3, no count
        {5, 0, 0, 1, 9, 9, Verdict::Insert, false, false},   // rule 4
        {2, 3, 1, 0, 1, 9, Verdict::Insert, true, false},
        {2, 3, 1, 0, 2, 0, Verdict::DuplicateSale, true, false},
        {2, 3, 1, 1, 2, 0, Verdict::DuplicateSale, true, false},  // sale is tried first, rent not at all
        {2, 3, 0, 1, 0, 3, Verdict::DuplicateRent, false, true},
        {2, 3, 0, 1, 0, 2, Verdict::Insert, false, true},
        {-1, 4, 1, 0, 0, 0, Verdict::Dropped, false, false},     // a negative constant drops sale lines
    };
    for (const Case &c : cases) {
        bool askedSale = false, askedRent = false;
        // The counts are passed as functions because each one costs a query. The lambdas note
        // whether they were called, so an unneeded count fails the test even when the verdict is
        // right.
        const Verdict v = DecideInsert(
            c.c7, c.c8, c.pr, c.ar, [&] { askedSale = true; return c.sale; },
            [&] { askedRent = true; return c.rent; });
        EXPECT_EQ(v, c.verdict) << c.c7 << ' ' << c.c8 << ' ' << c.pr << ' ' << c.ar;
        EXPECT_EQ(askedSale, c.asksSale);
        EXPECT_EQ(askedRent, c.asksRent);
    }
}

// --- Storing -----------------------------------------------------------------------------

class AdStoreTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The store works on a connection of its own, so that what the tests read through dm1 is
        // what the store has really committed.
        db = dm1->CloneConnection(QStringLiteral("adstore_test"));
        store = std::make_unique<AdStore>(db);
    }
    void TearDown() override
    {
        // The order matters: the store holds the connection, so it goes first, then this handle,
        // and only then can the connection be removed by name.
        store.reset();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("adstore_test"));
        DbTest::TearDown();
    }
    // Puts an existing advertisement straight into INET, past the store, with its age set by
    // placed.
    void ad(const QString &tel1, const QString &tel2, const QString &pl, int pr, int ar, const QDateTime &placed)
    {
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, TEL2, PL, PR, AR, DATEINP, ISOK) "
                           "values (gen_id(GEN_OBJ_ID, 1), 'Старое объявление', ?, ?, ?, ?, ?, ?, 0)"),
            {tel1, tel2, pl, pr, ar, placed});
    }
    // Builds a whole Inf1 feed: each inner list holds the slot and text pairs of one line, and the
    // slots not named keep the ready-made values.
    QByteArray Feed1(const QList<QStringList> &lines)
    {
        QStringList out;
        for (const QStringList &l : lines)
            out << Inf1(l);
        return feedlines::Reply(out);
    }

    QSqlDatabase db;
    std::unique_ptr<AdStore> store;
};

// For each mix of type, number and deal, the OLD flag and the count from the store's own statement
// must equal those of the helpers used elsewhere in the program.
TEST_F(AdStoreTest, OldAndCountsAgreeWithTheSharedHelpers)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The helpers take their windows from these constants. The plan below uses the same 100 and 60
    // days, and the comparison is fair only while they match.
    sql(QStringLiteral("insert into CONST (ID, N, ZN) values (16, 'с', '100')"));
    sql(QStringLiteral("insert into CONST (ID, N, ZN) values (17, 'а', '60')"));
    ad(QStringLiteral("0501112233"), QString(), QStringLiteral("кв"), 1, 0, now.addDays(-10));
    // The ages lie on both sides of the limits: 99 and 101 days around the sale window, 59 days
    // just inside the one for rent. The advertisement three months old is past the rent window but
    // still within OLD's four months. This one also carries the number in its second phone.
    ad(QStringLiteral("0990000000"), QStringLiteral("0501112233"), QStringLiteral("кв"), 1, 0, now.addDays(-99));
    ad(QStringLiteral("0501112233"), QString(), QStringLiteral("кв"), 1, 0, now.addDays(-101));
    ad(QStringLiteral("0501112233"), QString(), QStringLiteral("дом"), 1, 0, now.addDays(-5));
    ad(QStringLiteral("0672223344"), QString(), QStringLiteral("кв"), 0, 1, now.addDays(-59));
    ad(QStringLiteral("0672223344"), QString(), QStringLiteral("кв"), 0, 1, now.addMonths(-5));
    ad(QStringLiteral("0935556677"), QString(), QStringLiteral("к"), 0, 1, now.addMonths(-3));

    const QStringList numbers = {"0501112233", "0990000000", "0672223344", "0935556677", "0441234567", "12345"};
    FeedSettings s;
    s.c7 = 1000;   // every sale line is counted, none held back
    s.c8 = 1000;
    for (const QString &pl : {QStringLiteral("кв"), QStringLiteral("дом"), QStringLiteral("к"), QString()}) {
        for (const QString &tel : numbers) {
            for (int pr : {0, 1}) {
                SCOPED_TRACE((pl + ' ' + tel + ' ' + QString::number(pr)).toStdString());
                AdLine line;
                // The flags are opposite, so each line is either for sale or for rent. Its second
                // number is in none of the stored advertisements, which leaves the first one to
                // decide OLD.
                ASSERT_EQ(ConvertLine(Feed::Inf1,
                                      Cells(Feed::Inf1, Inf1({"2", phonemask::mask(tel), "3",
                                                              phonemask::mask(QStringLiteral("0970001122")), "12", pl,
                                                              "7", QString::number(1 - pr), "8", QString::number(pr)})),
                                      now, s, line),
                          QString());
                AdStore::Plan plan;
                // Four months back from midnight today, not from the present moment, so that the
                // limit doesn't depend on the time of the run.
                plan.oldSince = QDateTime(QDate::currentDate().addMonths(-4), QTime(0, 0));
                // With insert at 0 the statement still works out OLD and the count but stores
                // nothing; newId stays 0, and the table must still hold its seven rows at the end.
                plan.insert = 0;   // look only
                plan.count = pr ? AdStore::CountKind::Sale : AdStore::CountKind::Rent;
                plan.countSince = QDateTime(QDate::currentDate().addDays(pr ? -100 : -60), QTime(0, 0));
                const AdStore::Outcome out = store->StoreLine(Feed::Inf1, line, plan);
                store->Commit();
                EXPECT_EQ(out.newId, 0);
                const bool old = dm1->bivaliy_tel(tel) || dm1->bivaliy_tel(QStringLiteral("0970001122"));
                EXPECT_EQ(out.old, old ? 1 : 0);
                // The count is compared only where there is a type and a number of at least six
                // characters; for "12345" and for the empty type OLD alone is checked.
                if (!pl.isEmpty() && tel.size() >= 6)
                    EXPECT_EQ(out.ads, CountAdsByPhoneAndType(pl, tel, pr, 1 - pr));
            }
        }
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET")).toInt(), 7);
}

// Each kind of line goes through conversion, staging and merging into a table of its own.
TEST_F(AdStoreTest, EveryFeedStoresItsRowUnmarked)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString yesterday = now.date().addDays(-1).toString(QStringLiteral("dd.MM.yyyy"));
    const QString tel = phonemask::mask(QStringLiteral("0501112233"));
    struct Case {
        Feed feed;
        QString line;
        const char *table;
    } cases[] = {
        {Feed::Inf1, Inf1({"10", "0"}), "INET"},
        {Feed::Inf2, Inf1().section(QStringLiteral("##"), 0, 18) + QStringLiteral("##id7"), "INET_BK"},
        {Feed::Inf4, Inf1().section(QStringLiteral("##"), 0, 18) + QStringLiteral("##id8"), "INET_SUTKI"},
        {Feed::Inf3, QStringLiteral("Сниму квартиру надолго##http://x.example/d##") + tel + QStringLiteral("########") +
                         yesterday + QStringLiteral("##1##0##кв##id9"),
         "SPROS"},
    };
    // The order of the cases matters: the Inf1 row must be merged into INET before the later feeds
    // are stored, or their OLD flags checked at the end would not be 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        AdLine line;
        ASSERT_EQ(ConvertLine(c.feed, Cells(c.feed, c.line), now, FeedSettings(), line), QString());
        AdStore::Plan plan;
        plan.oldSince = now.addMonths(-4);
        const AdStore::Outcome out = store->StoreLine(c.feed, line, plan);
        store->Commit();
        // The id is already final while the row is staged, so the row can be found by it after the
        // merge.
        EXPECT_GT(out.newId, 0);
        // Staged first; the merge moves the row with its id.
        EXPECT_EQ(store->MergeStaged(c.feed), 1);
        const QString table = QLatin1String(c.table);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from ") + table + QStringLiteral(" where ID=? and ISOK=0 "
                                                                                          "and TEL1='0501112233'"),
                         {out.newId})
                      .toInt(),
                  1);
    }
    // The new ids come from the one sequence.
    EXPECT_EQ(scalar(QStringLiteral("select count(distinct ID) from (select ID from INET union all select ID from "
                                    "INET_BK union all select ID from INET_SUTKI union all select ID from SPROS)"))
                  .toInt(),
              4);
    EXPECT_EQ(scalar(QStringLiteral("select KOMNAT from INET")).toString(), QString());
    // OLD: the later rows saw the private advertisement of the same number.
    EXPECT_EQ(scalar(QStringLiteral("select OLD from INET_SUTKI")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select OLD from SPROS")).toInt(), 1);
}

// Every phone number here differs, so no line is held back as a duplicate and the number of rows
// equals the number of lines stored.
TEST_F(AdStoreTest, LoaderCommitsInBatchesAndKeepsWhatItStoredWhenCancelled)
{
    QList<QStringList> lines;
    for (int i = 0; i < 2500; ++i)
        lines << QStringList{"2", phonemask::mask(QStringLiteral("05%1").arg(10000000 + i)), "20",
                             QStringLiteral("id%1").arg(100 + i)};
    const QByteArray body = Feed1(lines);
    FeedLoader loader(Feed::Inf1, *store, FeedSettings());
    int commitsSeen = 0;
    loader.lineDone = [&](int n) {
        // Another connection sees the staged rows as each batch is
        // committed; they reach INET when the feed ends.
        if (n == 1000 || n == 2000) {
            ++commitsSeen;
            // At 1000 and 2000 lines the batch table already accounts for all of them on another
            // connection, while INET is still empty.
            EXPECT_EQ(scalar(QStringLiteral("select coalesce(sum(LINES), 0) from INET_STAGE_BATCH")).toInt(), n);
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET")).toInt(), 0);
        }
    };
    // cancelled is asked once per line. The counter is lowered before the test, so the first 2200
    // calls answer no and the next one stops the feed, in the middle of the third batch.
    int stopAt = 2200;
    loader.cancelled = [&] { return --stopAt < 0; };
    EXPECT_EQ(loader.Load(body), FeedLoader::End::Cancelled);
    EXPECT_EQ(commitsSeen, 2);
    // What was stored before the cancel is committed, and the numbers seen.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET")).toInt(), 2200);
    // Nothing may be left staged: the unfinished batch of 200 lines is moved to INET together with
    // the two full ones.
    EXPECT_EQ(scalar(QStringLiteral("select coalesce(sum(LINES), 0) from INET_STAGE_BATCH")).toInt(), 0);
    // The ids are recorded for the stored lines only, so that a later run takes up the rest.
    EXPECT_EQ(feedlines::DoneIds(dm1->inData, 1).size(), 2200);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DUPLICAT")).toInt(), 2200);
    EXPECT_FALSE(store->Active());
    // The ids start at 100, so the last stored line is 2299. lastId is 2300, the line at which the
    // cancel was noticed, and must not be read as the last one stored.
    EXPECT_EQ(loader.totals().lastId, QStringLiteral("2300"));
}

// The line-by-line mode is the reference. The batch mode, and both modes with the numbers read
// beforehand, must give the same totals and the same rows in the same order.
TEST_F(AdStoreTest, BatchChecksStoreExactlyWhatLineByLineChecksStore)
{
    // Existing advertisements of a small pool of numbers, inside and outside
    // the windows of constants 16 and 17 and of OLD's four months; a feed of
    // three batches drawing on the same pool, so that numbers repeat within
    // a batch, across batches and against the stored rows.
    const QDateTime now(QDate::currentDate(), QTime(12, 0), Qt::UTC);
    // Sixty numbers for 2600 lines make repeats certain. The step spreads them out while keeping
    // them all at ten digits.
    QStringList pool;
    for (int i = 0; i < 60; ++i)
        pool << QStringLiteral("05%1").arg(20000000 + i * 7919);
    const QStringList types = {QStringLiteral("кв"), QStringLiteral("дом"), QStringLiteral("к")};
    // The seed is fixed, so each run of the test sees the same data and a failure can be repeated.
    QRandomGenerator rng(77);
    for (int i = 0; i < 150; ++i) {
        const int pr = int(rng.bounded(2u));
        // About a quarter of the rows get a second phone from the same pool. Ages run from 0 to
        // 149 days, past the windows of 60 and 100 days and past four months.
        ad(pool[rng.bounded(60u)], rng.bounded(4u) == 0 ? pool[rng.bounded(60u)] : QString(), types[rng.bounded(3u)],
           pr, 1 - pr, QDateTime::currentDateTime().addDays(-int(rng.bounded(150u))));
    }
    QList<QStringList> lines;
    for (int i = 0; i < 2600; ++i) {
        // One draw sets both flags, so each line is for sale or for rent, never both.
        const int pr = int(rng.bounded(2u));
        QStringList f = {"2", phonemask::mask(pool[rng.bounded(60u)]), "6", feedlines::Day(int(rng.bounded(140u))), "12",
                         types[rng.bounded(3u)], "7", QString::number(1 - pr), "8", QString::number(pr), "20",
                         QStringLiteral("id%1").arg(1000 + i)};
        // About a third of the lines get a second phone and a fifth a third one, so that matches
        // come through the other slots as well.
        if (rng.bounded(3u) == 0)
            f << "3" << phonemask::mask(pool[rng.bounded(60u)]);
        if (rng.bounded(5u) == 0)
            f << "4" << phonemask::mask(pool[rng.bounded(60u)]);
        lines << f;
    }
    const QByteArray body = Feed1(lines);
    FeedSettings s;
    // Small limits, so that the pool soon reaches them and later lines depend on what earlier ones
    // stored.
    s.c7 = 2;
    s.c8 = 3;
    // The highest ID of the prepared rows. Each run reads and deletes only what lies above it, so
    // all the runs start from the same table.
    const int before = scalar(QStringLiteral("select max(ID) from INET")).toInt();

    struct Result {
        StageTotals totals;
        QStringList rows;
        int seen = 0;
    };
    // known: the feed's numbers looked up in the advertisements read when
    // it starts, as a large feed does.
    auto run = [&](bool lineByLine, bool known = false) {
        FeedLoader loader(Feed::Inf1, *store, s);
        loader.lineByLine = lineByLine;
        // The setting is a threshold: 0 makes every feed large enough for reading the numbers
        // beforehand, INT_MAX none.
        loader.knownFrom = known ? 0 : INT_MAX;
        // A fixed clock, because the dates derived from the present moment would otherwise differ
        // between the runs.
        loader.clock = [&] { return now; };
        EXPECT_EQ(loader.Load(body), FeedLoader::End::Done);
        Result r;
        r.totals = loader.totals();
        QSqlQuery q(dm1->inData);
        // Ordered by ID to compare the order of storing as well. The ID itself isn't selected,
        // since the sequence runs on and gives each run other numbers.
        Exec(q, QStringLiteral("select TEL1, TEL2, TEL3, PL, PR, AR, OLD, DATEINP from INET where ID > ? order by ID"),
             {before});
        while (q.next())
            r.rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                  q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                                  q.value(6).toString(), q.value(7).toDateTime().toString(Qt::ISODate)}
                          .join(QLatin1Char('|'));
        // Releases the statement on INET before rows are deleted from it.
        q = QSqlQuery();
        r.seen = scalar(QStringLiteral("select count(*) from DUPLICAT")).toInt();
        sql(QStringLiteral("delete from INET where ID > ?"), {before});
        sql(QStringLiteral("delete from DUPLICAT"));
        // Without this the next run would find the ids of this feed already done and pass over its
        // lines.
        sql(QStringLiteral("delete from FEED_DONE"));
        return r;
    };
    const Result reference = run(true);
    const Result batch = run(false);
    // These bounds guard the test itself: two runs would also agree if the data held no duplicates
    // at all.
    EXPECT_GT(reference.totals.dupSale, 50);
    EXPECT_GT(reference.totals.dupRent, 50);
    EXPECT_GT(reference.totals.inserted, 100);
    int old = 0;
    // Field 6 of the joined row is OLD. The checks after the loop want both values among the rows,
    // so that a flag stuck at 0 or 1 is noticed.
    for (const QString &row : reference.rows)
        old += row.section(QLatin1Char('|'), 6, 6) == QLatin1String("1");
    EXPECT_GT(old, 100);
    EXPECT_LT(old, reference.rows.size());
    EXPECT_EQ(batch.totals.inserted, reference.totals.inserted);
    EXPECT_EQ(batch.totals.dupSale, reference.totals.dupSale);
    EXPECT_EQ(batch.totals.dupRent, reference.totals.dupRent);
    EXPECT_EQ(batch.totals.skipped, reference.totals.skipped);
    EXPECT_EQ(batch.totals.photos, reference.totals.photos);
    EXPECT_EQ(batch.seen, reference.seen);
    EXPECT_EQ(batch.rows, reference.rows);
    for (bool lineByLine : {true, false}) {
        SCOPED_TRACE(lineByLine ? "read when the feed starts, asked line by line" : "read when the feed starts");
        const Result known = run(lineByLine, true);
        EXPECT_EQ(known.totals.inserted, reference.totals.inserted);
        EXPECT_EQ(known.totals.dupSale, reference.totals.dupSale);
        EXPECT_EQ(known.totals.dupRent, reference.totals.dupRent);
        EXPECT_EQ(known.seen, reference.seen);
        EXPECT_EQ(known.rows, reference.rows);
    }
}

TEST_F(AdStoreTest, LineTheDatabaseRefusesIsLoggedAndTheRestOfItsBatchIsStored)
{
    // The table refuses the line when it moves there: at the feed's end (a
    // short feed), or while the feed is read (the second batch of a longer
    // one, moved as soon as it is committed).
    dm1->ExecDDL(QStringLiteral("CREATE TRIGGER INET_TEST_REFUSE FOR INET BEFORE INSERT AS BEGIN "
                                "IF (NEW.MSG STARTING WITH 'Отказ') THEN NEW.ID = NULL; END"));
    struct Case {
        int lines, refused;
    };
    for (const Case c : {Case{40, 16}, Case{2500, 1616}}) {
        SCOPED_TRACE(c.lines);
        QList<QStringList> lines;
        for (int i = 0; i < c.lines; ++i)
            lines << QStringList{"0", i == c.refused ? QStringLiteral("Отказ: эту строку база данных не примет")
                                                     : QStringLiteral("Объявление номер %1 о продаже").arg(i),
                                 "2", phonemask::mask(QStringLiteral("05%1").arg(30000000 + i)), "20",
                                 QStringLiteral("id%1").arg(500 + i)};
        FeedLoader loader(Feed::Inf1, *store, FeedSettings());
        QList<QPair<int, QString>> logged;
        // Collects the line numbers and reasons, so that the test can demand exactly one entry and
        // not merely look for the right one.
        loader.skipped = [&](int lineNo, const QString &why) { logged.append({lineNo, why}); };
        EXPECT_EQ(loader.Load(Feed1(lines)), FeedLoader::End::Done);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET")).toInt(), c.lines - 1);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET where MSG starting with 'Отказ'")).toInt(), 0);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET_STAGE_BATCH")).toInt(), 0);
        // The line had been staged before the table refused it, so the total has to be corrected
        // afterwards: 39 of 40, or 2499 of 2500.
        EXPECT_EQ(loader.totals().inserted, c.lines - 1);
        EXPECT_EQ(loader.totals().merged, c.lines - 1);
        EXPECT_EQ(loader.totals().skipped, 1);
        EXPECT_EQ(logged, (QList<QPair<int, QString>>{{c.refused + 1, QStringLiteral("база данных не приняла запись")}}));
        // A re-run passes over the lines stored, not the refused one.
        const QStringList done = feedlines::DoneIds(dm1->inData, 1);
        EXPECT_EQ(done.size(), c.lines - 1);
        // The refused id stays out of the done list, so a re-run tries that line again.
        EXPECT_FALSE(done.contains(QString::number(500 + c.refused)));
        // All three tables are emptied because the second case uses the same ids and phones again.
        sql(QStringLiteral("delete from INET"));
        sql(QStringLiteral("delete from FEED_DONE"));
        sql(QStringLiteral("delete from DUPLICAT"));
    }
}

TEST_F(AdStoreTest, StagedLinesCountForTheChecksWhateverTheirNumbersLookLike)
{
    // Each number four times for sale in a feed of three batches, nowhere
    // in INET before: the first staged not OLD, the next two OLD, the
    // fourth held back by constant 7 = 3. Numbers that differ only by a
    // leading zero, one longer than 18 digits and one that is not all
    // digits must neither meet nor miss each other.
    const QDateTime now(QDate::currentDate(), QTime(12, 0), Qt::UTC);
    const QStringList numbers = {QStringLiteral("0501234567"), QStringLiteral("501234567"),
                                 QStringLiteral("98765432109876543210"), QStringLiteral("050-123-45")};
    // Positions of the four appearances: one in the first batch, one in the second and two in the
    // third, so a number is matched both against earlier batches and within its own.
    const QList<int> at = {10, 1200, 2100, 2300};
    QList<QStringList> lines;
    for (int i = 0; i < 2500; ++i) {
        QString tel = QStringLiteral("07%1").arg(10000000 + i);
        for (int n = 0; n < numbers.size(); ++n)
            if (at.contains(i - n))
                tel = numbers[n];
        lines << QStringList{"2", phonemask::mask(tel), "6", feedlines::Day(1), "12", QStringLiteral("кв"),
                             "7", "0", "8", "1", "20", QStringLiteral("id%1").arg(1000 + i)};
    }
    const QByteArray body = Feed1(lines);
    FeedSettings s;
    // With a limit of 3, the counts found for the four appearances are 0, 1, 2 and 3, and only the
    // last reaches it.
    s.c7 = 3;
    s.c8 = 3;
    // INET may be empty here, where max() gives NULL; coalesce turns that into 0.
    const int before = scalar(QStringLiteral("select coalesce(max(ID), 0) from INET")).toInt();
    for (int mode : {0, 1, 2}) {
        const bool lineByLine = mode == 0;
        SCOPED_TRACE(mode == 0 ? "line by line" : mode == 1 ? "batch checks" : "read when the feed starts");
        FeedLoader loader(Feed::Inf1, *store, s);
        loader.lineByLine = lineByLine;
        // Mode 2 reads the known numbers at the start, when INET has none of these, so the repeats
        // have to be found among the lines of the feed itself.
        loader.knownFrom = mode == 2 ? 0 : INT_MAX;
        loader.clock = [&] { return now; };
        ASSERT_EQ(loader.Load(body), FeedLoader::End::Done);
        // One line is held back for each of the four numbers, which leaves 2496 inserted.
        EXPECT_EQ(loader.totals().dupSale, numbers.size());
        EXPECT_EQ(loader.totals().inserted, 2500 - numbers.size());
        QSqlQuery q(dm1->inData);
        // Numbers stored once are filtered out, so only the four repeated ones come back, each
        // with its count and how many of its rows are OLD.
        Exec(q, QStringLiteral("select TEL1, count(*), sum(OLD) from INET where ID > ? group by TEL1 "
                               "having count(*) > 1 order by TEL1"),
             {before});
        QStringList repeated;
        while (q.next())
            repeated << QStringLiteral("%1 %2 %3").arg(q.value(0).toString().trimmed(), q.value(1).toString(),
                                                       q.value(2).toString());
        q = QSqlQuery();
        // The size is checked first, since the loop below would pass on an empty list. It also
        // shows that the number with a leading zero and the one without were not merged into one
        // group.
        EXPECT_EQ(repeated.size(), numbers.size()) << repeated.join(QLatin1String("; ")).toStdString();
        // Three rows are stored and two of them are OLD, as the first met no earlier
        // advertisement.
        for (const QString &r : repeated)
            EXPECT_TRUE(r.endsWith(QLatin1String(" 3 2"))) << r.toStdString();
        // Each mode must start without the rows, duplicate notes and done ids of the one before,
        // or its lines would be passed over or counted twice.
        sql(QStringLiteral("delete from INET where ID > ?"), {before});
        sql(QStringLiteral("delete from DUPLICAT"));
        sql(QStringLiteral("delete from FEED_DONE"));
    }
}
