// The agency cloud: its wire forms, the stand-in, and putting own objects and
// clients into it and out again.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "clients/clientop.h"
#include "objects/ownbrowser.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "sharing/cloudproto.h"
#include "sharing/cloudupload.h"
#include "support/cloud_service.h"
#include "support/db_fixture.h"
#include "support/process_memory.h"

#include <QAction>
#include <QBuffer>
#include <QItemSelectionModel>
#include <QTest>
#include <QLabel>
#include <QSqlField>
#include <QTableView>
#include <malloc.h>

using cloud::Kind;
using Look = cloud::CloudPanel::Look;

namespace {

// Installation number the fixture puts into SNUM. The upload tests expect to find it in the forms
// they receive.
const QString kSnum = QStringLiteral("S-TEST-1");

// A failed reply gets status 0 but keeps its body, so a test can pair the word "success" with a
// failed request.
svc::Reply ReplyOf(const QByteArray &body, bool ok = true)
{
    svc::Reply r;
    r.ok = ok;
    r.status = ok ? 200 : 0;
    r.body = body;
    return r;
}

// Keeps the names in the order they were sent, which lets a test compare the layout of a whole
// form at once.
QStringList Names(const FakeRequest &r)
{
    QStringList out;
    for (const FakePart &p : r.parts)
        out << p.name;
    return out;
}

// The success word is found anywhere in the body but only in lower case, and it counts only when
// the request itself succeeded.
TEST(CloudProtocol, ReplyWordAndMembershipEntries)
{
    EXPECT_TRUE(cloud::Succeeded(ReplyOf("xx success yy")));
    EXPECT_FALSE(cloud::Succeeded(ReplyOf("SUCCESS")));
    EXPECT_FALSE(cloud::Succeeded(ReplyOf("")));
    EXPECT_FALSE(cloud::Succeeded(ReplyOf("success", false)));   // an error page that happens to say it

    HiddenMemo list;
    // Each entry is a number between dots, so 12 is not found inside ".112." and neither is 11.
    list.SetText(QStringLiteral(".112.\r\n.5."));
    EXPECT_FALSE(cloud::IsMember(list.Text(), 12));
    EXPECT_FALSE(cloud::IsMember(list.Text(), 11));
    EXPECT_TRUE(cloud::IsMember(list.Text(), 112));
    EXPECT_TRUE(cloud::AddMember(list, 12));
    // Adding a number that is already listed returns false and leaves the list as it was.
    EXPECT_FALSE(cloud::AddMember(list, 12));
    EXPECT_EQ(list.Lines, (QStringList{".112.", ".5.", ".12."}));
    // A second ".12." is put in by hand, past the check in AddMember. RemoveMember has to take out
    // both, or the number would still count as a member.
    list.Lines << QStringLiteral(".12.");
    cloud::RemoveMember(list, 12);
    EXPECT_FALSE(cloud::IsMember(list.Text(), 12));
    EXPECT_TRUE(cloud::IsMember(list.Text(), 112));
}

// Null values, typed or not, become empty text. A whole double loses its fraction, a midnight time
// is dropped, and the hour has no leading zero, so 9:07:03 stays "9:07:03".
TEST(CloudProtocol, TextFormsOfColumns)
{
    EXPECT_EQ(cloud::TextForm(QVariant()), QString());
    EXPECT_EQ(cloud::TextForm(QVariant(QMetaType(QMetaType::Int))), QString());
    EXPECT_EQ(cloud::TextForm(45.5), QStringLiteral("45.5"));
    EXPECT_EQ(cloud::TextForm(45.0), QStringLiteral("45"));
    EXPECT_EQ(cloud::TextForm(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), QStringLiteral("05.03.2024"));
    EXPECT_EQ(cloud::TextForm(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3))), QStringLiteral("05.03.2024 9:07:03"));
}

// A sale line of 50 fields with the given overrides (1-based).
QString SaleLine(const QMap<int, QString> &set)
{
    QStringList f;
    for (int i = 1; i <= 50; ++i)
        f << QString();
    // Indexes are one less than the field numbers: f[2] is field 3 and f[31] is field 32. The
    // defaults are readable values, so a reading can fail only through a field the test overrides.
    f[0] = QStringLiteral("501");
    f[2] = QStringLiteral("2");
    f[25] = QStringLiteral("01.02.2024");
    f[30] = QStringLiteral("3");
    f[31] = QStringLiteral("10.02.2024");
    // Applied after the defaults, so an override can also empty one of them. Keys must lie between
    // 1 and 50, since each is used as an index after taking 1 away.
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        f[it.key() - 1] = it.value();
    // Fifty fields give 49 separators, so a line whose field 50 is empty ends with "##".
    return f.join(QStringLiteral("##"));
}

TEST(CloudProtocol, ListLinesAreReadByTheirLayout)
{
    // Columns are looked up by name, so the checks below do not depend on where a layout places
    // them.
    const QStringList names = cloud::SaleLine().names();
    ASSERT_EQ(cloud::SaleLine().fields.size(), 50);
    ASSERT_EQ(cloud::RentLine().fields.size(), 42);
    ASSERT_EQ(cloud::ClientLine().fields.size(), 29);
    const int maxDate = names.indexOf(QStringLiteral("MaxDateMSG"));
    const int dateFill = names.indexOf(QStringLiteral("DATEFILL"));
    const int gorod = names.indexOf(QStringLiteral("GOROD"));

    // A line ending in "##" has an empty last field; a blank line adds nothing.
    cloud::LineRows rows;
    const QString line = SaleLine({{50, QString()}, {2, QString(40, QLatin1Char('x'))}});
    EXPECT_EQ(line.split(QStringLiteral("##")).size(), 50);
    EXPECT_TRUE(line.endsWith(QStringLiteral("##")));
    // The last line has more than white space in it, but its first field is blank, and it adds no
    // row either.
    EXPECT_EQ(cloud::ReadLines(cloud::SaleLine(), line + QStringLiteral("\r\n\r\n  ##x\r\n"), rows), QString());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].size(), names.size());
    EXPECT_TRUE(rows[0][dateFill].isNull());
    EXPECT_EQ(rows[0][maxDate].toDate(), QDate(2024, 2, 10));
    EXPECT_EQ(rows[0][gorod].toString().size(), 35);   // cut to the width

    // Field 32 that is not a date: no date, the row stays. A short line: empties.
    rows.clear();
    // "502##Киев" has only two of the 50 fields but is closed by a line break, so it counts as a
    // short line and not as a broken-off one.
    EXPECT_EQ(cloud::ReadLines(cloud::SaleLine(), SaleLine({{32, QStringLiteral("xx")}}) + QStringLiteral("\r\n502##Киев\r\n"), rows),
              QString());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0][maxDate].isNull());
    EXPECT_EQ(rows[1][gorod].toString(), QStringLiteral("Киев"));
    EXPECT_TRUE(rows[1][maxDate].isNull());

    // A reply broken off inside its last line: that line is left out, the
    // rows before it stay, and it is no error. Cut anywhere before its last
    // field, also right after a separator.
    const QString whole = SaleLine({{1, QStringLiteral("601")}}) + QStringLiteral("\r\n");
    // Field 50 is filled, so a reading of the complete line can be told from a cut one by its
    // date.
    const QString last = SaleLine({{1, QStringLiteral("602")}, {50, QStringLiteral("03.03.2024")}});
    // The three cuts leave "602" alone, "602##" with the separator just passed, and 49 complete
    // fields with only the last one missing.
    for (const qsizetype cut : {qsizetype(3), last.indexOf(QStringLiteral("##")) + 2, last.lastIndexOf(QStringLiteral("##"))}) {
        SCOPED_TRACE(cut);
        rows.clear();
        EXPECT_EQ(cloud::ReadLines(cloud::SaleLine(), whole + last.left(cut), rows), QString());
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0].toLongLong(), 601);
    }
    // Whole, even without a line break at its end, it is read.
    rows.clear();
    // All 50 fields are there, and that makes the line complete even though no line break follows
    // it.
    EXPECT_EQ(cloud::ReadLines(cloud::SaleLine(), whole + last, rows), QString());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1][dateFill].toDate(), QDate(2024, 3, 3));

    // Field 3 "abc" ends the reading with an error; the rows before it stay.
    rows.clear();
    const QString text = SaleLine({}) + QStringLiteral("\r\n") + SaleLine({{3, QStringLiteral("abc")}}) + QStringLiteral("\r\n")
                         + SaleLine({{1, QStringLiteral("503")}});
    const QString error = cloud::ReadLines(cloud::SaleLine(), text, rows);
    EXPECT_TRUE(error.contains(QStringLiteral("abc"))) << error.toStdString();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toLongLong(), 501);

    // The client search reads field 16 as KOMM2 and budgets that are not numbers as 0.
    QStringList c;
    // Again index and field number differ by one: c[15] is field 16, while c[27] and c[28] are the
    // two budgets. Every one of the 29 fields is present, so the line is complete without a line
    // break.
    for (int i = 1; i <= 29; ++i)
        c << QString();
    c[0] = QStringLiteral("7");
    c[14] = QStringLiteral("nonsense");
    c[15] = QStringLiteral("звонить вечером");
    c[27] = QStringLiteral("abc");
    c[28] = QStringLiteral("300");
    rows.clear();
    EXPECT_EQ(cloud::ReadLines(cloud::ClientSearchLine(), c.join(QStringLiteral("##")), rows), QString());
    ASSERT_EQ(rows.size(), 1);
    const QStringList cn = cloud::ClientSearchLine().names();
    EXPECT_FALSE(cn.contains(QStringLiteral("TotalMSG")));
    EXPECT_EQ(rows[0][cn.indexOf(QStringLiteral("KOMM2"))].toString(), QStringLiteral("звонить вечером"));
    EXPECT_EQ(rows[0][cn.indexOf(QStringLiteral("SMPR"))].toLongLong(), 0);
    EXPECT_EQ(rows[0][cn.indexOf(QStringLiteral("SMAR"))].toLongLong(), 300);
}

// The lines here are short ones closed by a break, so the rows depend on where the breaks are
// seen. "504\n\r505" has an empty line between LF and CR, and that adds no row.
TEST(CloudProtocol, ListLinesEndAtAnyLineBreakAndFieldsMayHoldHashes)
{
    const QStringList names = cloud::SaleLine().names();
    const int gorod = int(names.indexOf(QStringLiteral("GOROD")));
    const int komnat = int(names.indexOf(QStringLiteral("KOMNAT")));
    const struct {
        const char *text;
        QList<qint64> ids;
    } cases[] = {
        {"501\n502\n", {501, 502}},
        {"501\r502\r", {501, 502}},
        {"501\r\n\r\n502\n", {501, 502}},
        {"501\r\n502\r503\n504\n\r505\r\n", {501, 502, 503, 504, 505}},
    };
    for (const auto &c : cases) {
        cloud::LineRows rows;
        EXPECT_EQ(cloud::ReadLines(cloud::SaleLine(), QString::fromLatin1(c.text), rows), QString()) << c.text;
        QList<qint64> ids;
        for (const QVariantList &r : rows)
            ids << r[0].toLongLong();
        EXPECT_EQ(ids, c.ids) << c.text;
    }
    // A single "#" belongs to the field; of "###" the first two part the fields.
    cloud::LineRows rows;
    // Separators are taken from the left: "502###Киев" parts after the second hash, and the third
    // one opens the next field.
    EXPECT_EQ(cloud::ReadLines(cloud::SaleLine(), QStringLiteral("501##кв #2##3\n502###Киев##4\n"), rows), QString());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][gorod].toString(), QStringLiteral("кв #2"));
    EXPECT_EQ(rows[0][komnat].toLongLong(), 3);
    EXPECT_EQ(rows[1][gorod].toString(), QStringLiteral("#Киев"));
    EXPECT_EQ(rows[1][komnat].toLongLong(), 4);
}

// The row store grows in blocks of kBlockRows, so a failure on the first line of a new block has
// both a row and a block to undo.
TEST(CloudProtocol, AFailedLineLeavesNoRowBehindAtABlockEdge)
{
    // The failing line would open a new block of rows: none is left behind,
    // and every row read before it keeps its values.
    QString text;
    // Fills the first block exactly, with ids counting from 1. The next line is then the first
    // that needs a second block.
    for (int i = 1; i <= ibreader::Rows::kBlockRows; ++i)
        text += QString::number(i) + QStringLiteral("##Киев##2\r\n");
    // "abc" stands in the numeric third field, so the line fails after its first two fields were
    // already accepted. The good line behind it must stay unread.
    text += QStringLiteral("9999##Киев##abc\r\n10000##Киев##1\r\n");
    ibreader::Rows rows;
    EXPECT_FALSE(cloud::ReadLines(cloud::SaleLine(), QStringView(text), rows).isEmpty());
    ASSERT_EQ(rows.rows, ibreader::Rows::kBlockRows);
    // A second block left behind here would mean that the failed line had been only half undone.
    EXPECT_EQ(rows.blocks.size(), 1);
    EXPECT_EQ(rows.at(rows.rows - 1, 0).toLongLong(), ibreader::Rows::kBlockRows);
    EXPECT_EQ(rows.at(rows.rows - 1, 1).toString(), QStringLiteral("Киев"));
}

// A service may answer with an HTML page where a list is expected. The user then gets a fixed
// sentence with a short piece of the page's text, and no rows.
TEST(CloudProtocol, APageInPlaceOfTheListIsNamedShortWithoutMarkup)
{
    // The 500 letters make the page far longer than the 160 characters allowed for the message, so
    // the check fails if the text is not shortened.
    const QString page = QStringLiteral("<html><body><h1>Service temporarily unavailable</h1>") + QString(500, QLatin1Char('x'))
                         + QStringLiteral("</body></html>");
    ibreader::Rows rows;
    const QString error = cloud::ReadLines(cloud::SaleLine(), QStringView(page), rows);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Сервис облака не вернул список. Попробуйте позже."))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Service temporarily unavailable")));
    EXPECT_FALSE(error.contains(QLatin1Char('<')));
    EXPECT_LT(error.size(), 160);
    EXPECT_EQ(rows.rows, 0);
}

// Every value of the rows, for comparing two readings.
QList<QVariantList> AllValues(const ibreader::Rows &rows)
{
    // Cells are read through at(), so the comparison does not depend on how the rows are spread
    // over blocks.
    QList<QVariantList> out;
    for (int r = 0; r < rows.rows; ++r) {
        QVariantList row;
        for (int c = 0; c < rows.fields.size(); ++c)
            row << rows.at(r, c);
        out << row;
    }
    return out;
}

// Read from the reply's bytes a piece at a time, a list gives the rows and
// the error the whole text gives, wherever the pieces end: inside a line,
// between a CR and its LF, inside a broken-off last line.
TEST(CloudProtocol, ListReadInPiecesGivesWhatTheWholeTextGives)
{
    const QString line = SaleLine({{2, QStringLiteral("Киев")}, {6, QStringLiteral("Крещатик")}});
    const QString cases[] = {
        QStringLiteral("501\r\n502\r\n"),
        QStringLiteral("501\r502\r503##Киев\r"),
        QStringLiteral("501\r\n\r\n502\n504\n\r505\r\n"),
        line + QStringLiteral("\r\n") + line + QStringLiteral("\r\n") + line.left(40),   // cut inside its last line
        line + QStringLiteral("\r\n") + line,                                             // whole without the last break
        QStringLiteral("7##Киев##1\r\n8##Киев##abc\r\n9##Киев##3\r\n"),                    // a field that is no number
    };
    for (const QString &text : cases) {
        // The reading of the whole text is the reference for both the rows and the error, so the
        // cases need no expected values of their own.
        ibreader::Rows whole;
        const QString wholeError = cloud::ReadLines(cloud::SaleLine(), QStringView(text), whole);
        // cp1251 takes one byte for each character, so a piece boundary never falls inside a
        // character. With pieces of one byte, every position in the text becomes a boundary once.
        const QByteArray bytes = cp1251::encode(text);
        // The small sizes move the boundaries through lines, separators and line breaks. The last
        // one is the reader's own piece size.
        for (const qint64 piece : {qint64(1), qint64(2), qint64(3), qint64(7), qint64(64), cloud::kListPieceBytes}) {
            SCOPED_TRACE(text.left(30).toStdString() + " piece " + std::to_string(piece));
            QBuffer in;
            in.setData(bytes);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            ibreader::Rows rows;
            // The rows of these short lists stay far below the budget, so tooLarge must remain
            // false in every round.
            const cloud::ListRead read = cloud::ReadLines(cloud::SaleLine(), in, rows, cloud::kListRowBytes, piece);
            EXPECT_EQ(read.error, wholeError);
            EXPECT_FALSE(read.tooLarge);
            EXPECT_EQ(rows.fields, whole.fields);
            EXPECT_EQ(AllValues(rows), AllValues(whole));
        }
    }
}

// The rows are counted as they are read: a list whose rows pass the budget is
// refused whole with its message, one within it is read whole; the count
// follows what the rows take of the heap.
TEST(CloudProtocol, AListOverItsRowBudgetIsRefusedWhole)
{
    QByteArray bytes;
    // Ids, streets and phones differ from row to row. The phone is padded to seven digits after
    // its prefix, so row 5 gets "0670000005".
    for (int i = 0; i < 3000; ++i)
        bytes += cp1251::encode(SaleLine({{1, QString::number(1000 + i)},
                                          {2, QStringLiteral("Киев")},
                                          {6, QStringLiteral("Улица номер %1").arg(i)},
                                          {22, QStringLiteral("067%1").arg(i, 7, 10, QLatin1Char('0'))}})
                                + QStringLiteral("\r\n"));
    // Each call opens a new buffer at its start, so the same bytes can be read again under another
    // budget.
    auto read = [&bytes](qint64 budget, ibreader::Rows &rows) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        return cloud::ReadLines(cloud::SaleLine(), in, rows, budget, 4096);
    };
    // The heap in use: small blocks and those the allocator maps apart.
    auto heap = [] {
        // The counters are unsigned, and turning them into doubles keeps the later subtraction
        // from wrapping around.
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks) + double(m.hblkhd);
    };
    ibreader::Rows rows;
    // Measured directly before the reading, and again while rows is still alive, so the difference
    // is mainly what the rows hold.
    const double heapBefore = heap();
    const cloud::ListRead all = read(cloud::kListRowBytes, rows);
    const double heapTaken = heap() - heapBefore;
    ASSERT_EQ(all.error, QString());
    ASSERT_EQ(rows.rows, 3000);
    // The comparison runs only where the heap can be measured. It leaves room on both sides, from
    // 0.8 to 1.3 times the heap taken, because rowBytes is a count kept by the reader and not a
    // measurement.
    if (memory::kMeasurable) {
        EXPECT_GT(all.rowBytes, heapTaken * 0.8);
        EXPECT_LT(all.rowBytes, heapTaken * 1.3);
    }

    // One byte too little is already refused. A budget of 1 is passed at the very start, and half
    // the size is passed in the middle of the list.
    for (const qint64 budget : {all.rowBytes - 1, all.rowBytes / 2, qint64(1)}) {
        SCOPED_TRACE(budget);
        ibreader::Rows refused;
        const cloud::ListRead over = read(budget, refused);
        EXPECT_TRUE(over.tooLarge);
        EXPECT_TRUE(over.error.startsWith(QStringLiteral("Список облака слишком велик"))) << over.error.toStdString();
        // Unlike a faulty line, which leaves the rows before it in place, an exceeded budget
        // leaves nothing.
        EXPECT_EQ(refused.rows, 0);
    }
    ibreader::Rows within;
    // The limit is inclusive: a budget equal to the count is enough.
    EXPECT_EQ(read(all.rowBytes, within).error, QString());
    EXPECT_EQ(within.rows, 3000);
}

// A line that never ends is no list: the reading stops at the limit of a
// line (the rows before it stay) instead of taking the reply whole.
TEST(CloudProtocol, ALineWithoutEndStopsTheReadingAtItsLimit)
{
    QByteArray bytes = "501##Киев\r\n";
    // The second line runs 1024 bytes past the limit and has no line break, so only the limit can
    // end it.
    bytes += QByteArray(cloud::kLongestListLine + 1024, 'x');
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    ibreader::Rows rows;
    // Called without a budget and a piece size, so the reader's defaults apply.
    const cloud::ListRead read = cloud::ReadLines(cloud::SaleLine(), in, rows);
    EXPECT_TRUE(read.error.startsWith(QStringLiteral("Сервис облака не вернул список."))) << read.error.toStdString();
    // Lines are counted from 1 in the message, and the good first line makes this one the second.
    EXPECT_TRUE(read.error.contains(QStringLiteral("строка 2"))) << read.error.toStdString();
    EXPECT_EQ(rows.rows, 1);
}

// Points the application at a local fake server with an in-memory cloud, and records what the
// notice panel shows. A test can then check one upload from three sides: the request, the stored
// record and the notice.
class CloudUpload : public DbTest {
protected:
    FakeService fake;
    fakecloud::AgencyCloud store;
    // Filled by watch() with one entry for each shown signal, in order. Tests clear it before a
    // click when they want the looks of that click alone.
    QList<QPair<Look, QString>> looks;
    // Whether the label lblStr2 was visible at the latest Waiting look. The other looks do not
    // change it.
    bool contactNotice = false;

    void SetUp() override
    {
        DbTest::SetUp();
        store.install(fake);
        ServerUrl = fake.url();
        SNUM = kSnum;
        IsOnline = true;
        // Zero pauses keep group uploads from waiting after each object. The group test sets its
        // own pauses where it needs the notices one by one.
        cloud::Pauses() = {0, 0};
        cloud::Membership().Clear();
    }
    void TearDown() override
    {
        // The windows go before the base fixture is torn down, and deleting a null pointer does
        // nothing for tests that opened neither.
        delete fProdazhaOP;
        delete fClientOP;
        cloud::Membership().Clear();
        cloud::Pauses() = {};
        DbTest::TearDown();
    }
    // Inserts the constant or replaces it, matched by ID, so a test can change the same constant
    // between two uploads.
    void setConst(int id, const QString &value)
    {
        sql(QStringLiteral("update or insert into CONST (ID, ZN) values (?, ?) matching (ID)"), {id, value});
    }
    void watch(cloud::CloudPanel *panel)
    {
        // The panel is also the context of the connection, which therefore ends with it.
        // isVisibleTo asks whether the label would show inside the panel, regardless of whether
        // the panel itself is on the screen.
        QObject::connect(panel, &cloud::CloudPanel::shown, panel, [this, panel](Look l, const QString &t) {
            looks << qMakePair(l, t);
            if (l == Look::Waiting)
                contactNotice = panel->lblStr2->isVisibleTo(panel);
        });
    }
    // The panel is watched from here on, so looks holds every notice a later click brings up.
    TfProdazhaOP *openSale()
    {
        fProdazhaOP = new TfProdazhaOP;
        fProdazhaOP->show();
        watch(fProdazhaOP->pnlOblako);
        return fProdazhaOP;
    }
    QList<FakeRequest> posts(const char *page) { return fake.requests(cloud::Path(QLatin1String(page))); }
};

TEST_F(CloudUpload, OneSaleObjectGoesWithTheAgencyContactsAndIsMarked)
{
    // Both constants carry blanks around their text. The phone arrives below as "0670000000", so
    // it is trimmed on its way into the form.
    setConst(12, QStringLiteral(" Агентство "));
    setConst(13, QStringLiteral(" 0670000000 "));
    sql(QStringLiteral("insert into PRODAZHA (ID, KOMNAT, ULICA, CENA, S1, KONTAKT, TEL1, TEL2, KOMMPRIVAT, DATEINP, ARC) "
                       "values (77, 2, 'Садовая', 50000, 45.5, 'Анна', '0501112233', '0502223344', 'ключи у соседки', "
                       "'2024-03-05 14:30:00', 0)"));
    TfProdazhaOP *w = openSale();
    // The upload takes the current row of the grid, so the object has to be located first.
    ASSERT_TRUE(w->dxDBGrid1->locate(QStringLiteral("ID"), 77));
    EXPECT_EQ(w->dxDBGrid1->currentValue(QStringLiteral("oblako")).toInt(), 0);

    w->N31Click();
    QList<FakeRequest> sent = posts("an_pr_add.php");
    ASSERT_EQ(sent.size(), 1);
    const FakeRequest &r = sent[0];
    // A single upload has 48 parts and ends with the private comment. The group upload sends 47,
    // without that comment.
    ASSERT_EQ(r.parts.size(), 48);
    for (const FakePart &p : r.parts)
        EXPECT_EQ(p.encoding, QStringLiteral("8bit")) << p.name.toStdString();
    // Compared as raw bytes, so the encoding used on the wire is checked and not just the text
    // after decoding.
    EXPECT_EQ(r.part(QStringLiteral("KONTAKT"))->bytes, QByteArray::fromHex("C0E3E5EDF2F1F2E2EE2A"));
    EXPECT_EQ(r.field(QStringLiteral("TEL1")), QStringLiteral("0670000000"));
    // With an agency phone set, the object's second number is sent empty and not beside the
    // agency's. Its own contacts stay out of the form.
    EXPECT_EQ(r.field(QStringLiteral("TEL2")), QString());
    EXPECT_EQ(r.field(QStringLiteral("SNUMID")), QStringLiteral("77"));
    EXPECT_EQ(r.field(QStringLiteral("SNUM")), kSnum);
    EXPECT_EQ(r.field(QStringLiteral("S1")), QStringLiteral("45.5"));
    EXPECT_EQ(r.field(QStringLiteral("DATEINP")), QStringLiteral("05.03.2024 14:30:00"));
    EXPECT_EQ(r.parts.last().name, QStringLiteral("KOMMPRIVAT"));
    EXPECT_EQ(r.parts.last().value, QStringLiteral("ключи у соседки"));
    EXPECT_TRUE(contactNotice);
    // One upload gives exactly two looks, the waiting notice and then the result, so the result is
    // at index 1.
    ASSERT_EQ(looks.size(), 2);
    EXPECT_EQ(looks[1], qMakePair(Look::Success, QStringLiteral("Информация успешно размещена в облаке Вашего агентства")));
    // the success stays until the next key or click
    EXPECT_TRUE(w->pnlOblako->isVisible());
    QTest::keyClick(w->dxDBGrid1, Qt::Key_Shift);
    EXPECT_FALSE(w->pnlOblako->isVisible());
    EXPECT_EQ(cloud::Membership().Lines, QStringList{".77."});
    EXPECT_EQ(w->dxDBGrid1->currentValue(QStringLiteral("oblako")).toInt(), 1);

    // Constant 13 of blanks: the object's own contacts; sent again, the store updates.
    setConst(13, QStringLiteral("   "));
    w->N31Click();
    sent = posts("an_pr_add.php");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].field(QStringLiteral("KONTAKT")), QStringLiteral("Анна"));
    EXPECT_EQ(sent[1].field(QStringLiteral("TEL1")), QStringLiteral("0501112233"));
    EXPECT_EQ(sent[1].field(QStringLiteral("TEL2")), QStringLiteral("0502223344"));
    EXPECT_FALSE(contactNotice);
    // The store keys records by installation and local id, so the repeated upload replaces the
    // first record. The membership list likewise keeps a single entry.
    EXPECT_EQ(store.records(Kind::Sale).size(), 1);
    EXPECT_EQ(store.records(Kind::Sale)[0].fields.value(QStringLiteral("KONTAKT")), QStringLiteral("Анна"));
    EXPECT_EQ(cloud::Membership().Lines, QStringList{".77."});

    // Taken out again: the local id goes as IDDEL, the entry and the picture go.
    w->dxDBGrid1ContextPopup();
    EXPECT_TRUE(w->nDelOblako->isVisible());
    w->nDelOblakoClick();
    ASSERT_EQ(posts("an_pr_del.php").size(), 1);
    EXPECT_EQ(posts("an_pr_del.php")[0].field(QStringLiteral("IDDEL")), QStringLiteral("77"));
    EXPECT_TRUE(store.records(Kind::Sale).isEmpty());
    EXPECT_TRUE(cloud::Membership().Text().isEmpty());
    // The mark in the grid follows the membership list without the window being opened again.
    EXPECT_EQ(w->dxDBGrid1->currentValue(QStringLiteral("oblako")).toInt(), 0);
    EXPECT_EQ(looks.last(), qMakePair(Look::Success, QStringLiteral("Объект удален из облака Агентства")));
    w->nDelOblakoClick();   // not in the cloud any more: nothing is sent
    EXPECT_EQ(posts("an_pr_del.php").size(), 1);
}

// An object may be marked only after a confirmed upload. Each kind of failure must leave the
// membership list and the row's mark untouched, and must show the failure notice.
TEST_F(CloudUpload, FailuresChangeNothing)
{
    sql(QStringLiteral("insert into PRODAZHA (ID, ULICA) values (12, 'Лесная')"));
    TfProdazhaOP *w = openSale();
    ASSERT_TRUE(w->dxDBGrid1->locate(QStringLiteral("ID"), 12));
    // The body would contain the success word twice, but the connection ends after 3 bytes, so
    // neither copy arrives whole.
    FakeReply cut(QByteArray("success success"));
    cut.cutAfter = 3;
    const struct {
        const char *what;
        FakeReply reply;
    } cases[] = {{"no success word", FakeReply(QStringLiteral("error"))},
                 {"empty reply", FakeReply(QByteArray())},
                 {"server error", FakeReply(QByteArray("success"), 500)},
                 {"cut connection", cut}};
    for (const auto &c : cases) {
        // Replaces the store's own answer for this page. As no case marks the object, the next one
        // starts from the same state.
        fake.route(cloud::Path(QStringLiteral("an_pr_add.php")), c.reply);
        looks.clear();
        w->N31Click();
        EXPECT_TRUE(cloud::Membership().Text().isEmpty()) << c.what;
        EXPECT_EQ(w->dxDBGrid1->currentValue(QStringLiteral("oblako")).toInt(), 0) << c.what;
        ASSERT_EQ(looks.size(), 2) << c.what;
        EXPECT_EQ(looks[1], qMakePair(Look::Failure, QStringLiteral("Ошибка. Информация не размещена. Повторите позже.")))
            << c.what;
    }
    // No service at all: the failure look too.
    const int before = fake.count();
    ServerUrl = QStringLiteral("http://127.0.0.1:1");
    looks.clear();
    w->N31Click();
    // value(1) gives a default pair if the look is missing, so the check fails without reading
    // past the end of the list.
    EXPECT_EQ(looks.value(1).first, Look::Failure);
    EXPECT_TRUE(cloud::Membership().Text().isEmpty());
    // Offline, or the record gone meanwhile: nothing empty is sent, nothing marked.
    ServerUrl = fake.url();
    IsOnline = false;
    w->N31Click();
    EXPECT_EQ(fake.count(), before);
    IsOnline = true;
    // Puts the store's working answers back in place of the last failing route. An upload sent by
    // mistake would now succeed and be marked, so the checks below would notice it.
    store.install(fake);
    // Deleted behind the window's back: the grid still has the row as its current one, while the
    // database no longer has the record.
    sql(QStringLiteral("delete from PRODAZHA where ID=12"));
    looks.clear();
    w->N31Click();
    EXPECT_EQ(fake.count(), before);
    EXPECT_EQ(looks.value(1).first, Look::Failure);
    EXPECT_TRUE(cloud::Membership().Text().isEmpty());
}

TEST_F(CloudUpload, SelectedObjectsAtMostAHundredAfterTheQuestion)
{
    // One more than the limit of 100. Each object also gets a private comment, which the group
    // upload must leave out.
    for (int i = 1; i <= 101; ++i)
        sql(QStringLiteral("insert into PRODAZHA (ID, ULICA, KOMMPRIVAT) values (?, 'Лесная', 'личное')"), {i});
    TfProdazhaOP *w = openSale();
    // Loads all rows first, since selecting all in the view can cover only rows the model already
    // has.
    w->q2->fetchAll();
    ASSERT_EQ(w->q2->rowCount(), 101);
    w->dxDBGrid1->view()->selectAll();
    w->N32Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("Больше 100 объектов за раз помещать в облако нельзя. Ваш объем 101 записей."));
    EXPECT_EQ(fake.count(), 0);

    // 100 rows: the question, then each one; a row deleted meanwhile fails alone.
    auto *sm = w->dxDBGrid1->view()->selectionModel();
    // Leaves exactly 100 rows selected, which is still allowed.
    sm->select(w->q2->index(0, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    // Row 1 is among the selected ones. Its record is deleted from the database while the list
    // still shows it, so one upload of the group has nothing to send.
    const qint64 gone = w->q2->value(1, QStringLiteral("ID")).toLongLong();
    sql(QStringLiteral("delete from PRODAZHA where ID=?"), {gone});
    ui->messages.clear();
    // Refusing sends nothing and leaves the selection as it is, so the next click asks about the
    // same 100 rows.
    ui->answers = {QMessageBox::No};
    w->N32Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].title, QStringLiteral("Вопрос"));
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("Вы точно хотите передать выбранные объекты в Продажа (облако)?"));
    EXPECT_EQ(fake.count(), 0);

    ui->answers = {QMessageBox::Yes};
    w->N32Click();
    const QList<FakeRequest> sent = posts("an_pr_add.php");
    // One hundred selected rows less the deleted one. The missing record does not stop those after
    // it.
    ASSERT_EQ(sent.size(), 99);
    for (const FakeRequest &r : sent) {
        // KOMMPRIVAT is absent although every object has one, so SNUMID is the last part. The text
        // parts are quoted-printable here, as SNUM shows, while a single upload uses 8bit.
        ASSERT_EQ(r.parts.size(), 47);
        EXPECT_EQ(r.parts.last().name, QStringLiteral("SNUMID"));
        EXPECT_EQ(r.part(QStringLiteral("SNUM"))->encoding, QStringLiteral("quoted-printable"));
        EXPECT_EQ(r.field(QStringLiteral("SNUM")), kSnum);
    }
    EXPECT_EQ(cloud::Membership().Lines.size(), 99);
    EXPECT_FALSE(cloud::IsMember(cloud::Membership().Text(), gone));
    // Without pauses the notice is redrawn now and then; the failure always shows.
    int failures = 0;
    // Not every success has to appear in looks here, so only the form of those that do is checked,
    // whereas the failure must be there exactly once.
    for (const auto &l : looks) {
        failures += l.first == Look::Failure;
        if (l.first == Look::Success)
            EXPECT_TRUE(l.second.startsWith(QStringLiteral("ID:")) && l.second.endsWith(QStringLiteral(" успешно размещен в облаке Вашего агентства")))
                << l.second.toStdString();
    }
    EXPECT_EQ(failures, 1);
    // After a group the panel hides itself, while the success of a single upload stays until a key
    // or a click.
    EXPECT_FALSE(w->pnlOblako->isVisible());

    // With the pauses each object's notice shows for its pause.
    cloud::Pauses() = {1, 1};
    sm->clearSelection();
    // Rows 2 to 4 lie past the deselected row 0 and the deleted row 1, so all three uploads can
    // succeed.
    for (int row = 2; row < 5; ++row)
        sm->select(w->q2->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    looks.clear();
    ui->answers = {QMessageBox::Yes};
    w->N32Click();
    QStringList notices;
    for (const auto &l : looks)
        if (l.first == Look::Success)
            notices << l.second;
    // Compared as a whole list: each object's notice must appear exactly once and in the order of
    // the rows.
    QStringList expected;
    for (int row = 2; row < 5; ++row)
        expected << QStringLiteral("ID:%1 успешно размещен в облаке Вашего агентства").arg(w->q2->value(row, QStringLiteral("ID")).toLongLong());
    EXPECT_EQ(notices, expected);
}

// "Передать выделенные объекты в … (облако)" with no object selected (the
// pop-up item and its copy under "Утилиты", in both browsers): the window's
// "Выберите объект в списке" and no question; nothing goes to the cloud and
// the notice panel does not show.
TEST_F(CloudUpload, NothingSelectedSaysChooseAndSendsNothing)
{
    const struct {
        const char *what;
        bool sale;
        bool row;   // a listed object, not selected
    } cases[] = {{"empty sale list", true, false}, {"empty rent list", false, false}, {"sale list, nothing selected", true, true}};
    for (const auto &c : cases) {
        // The object stays in the database for the rest of the test, so the cases with an empty
        // list have to come first. It is inserted before the window opens, which is when the list
        // is read.
        if (c.row)
            sql(QStringLiteral("insert into PRODAZHA (ID, ULICA) values (5, 'Лесная')"));
        // Holds the window of this round through the common base class, so one body serves both
        // browsers, and the window is destroyed at the end of the round.
        std::unique_ptr<TOwnBrowser> w;
        if (c.sale)
            w.reset(fProdazhaOP = new TfProdazhaOP);
        else
            w.reset(fArendaOP = new TfArendaOP);
        w->show();
        watch(w->pnlOblako);
        ASSERT_EQ(w->q2->rowCount(), c.row ? 1 : 0) << c.what;
        // The row may still be the current one of the grid. Being current must not count as being
        // selected.
        w->dxDBGrid1->view()->clearSelection();
        // The items are found by the start of their caption, so the test needs no member names.
        // The contains check keeps an action that turns up twice from being counted twice.
        QList<QAction *> items;
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text().startsWith(QStringLiteral("Передать выделенные")) && !items.contains(a))
                items << a;
        ASSERT_EQ(items.size(), 2) << c.what;
        for (QAction *a : items) {
            ui->messages.clear();
            looks.clear();
            ui->answers = {QMessageBox::Yes};   // were anything asked
            a->trigger();
            ASSERT_EQ(ui->messages.size(), 1) << c.what << ": " << ui->messageTexts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(ui->messages[0].kind, seams::BoxKind::Info) << c.what;
            EXPECT_EQ(ui->messages[0].text, QStringLiteral("Выберите объект в списке")) << c.what;
            EXPECT_TRUE(looks.isEmpty()) << c.what;
            EXPECT_FALSE(w->pnlOblako->isVisible()) << c.what;
        }
        // The answer prepared for a question that never came is removed before the next round.
        ui->answers.clear();
        EXPECT_EQ(fake.count(), 0) << c.what;
        EXPECT_TRUE(cloud::Membership().Text().isEmpty()) << c.what;
    }
}

// A client is sent together with all its requirements: as text, one line for each, and as one
// budget for renting and one for buying.
TEST_F(CloudUpload, ClientGoesWithItsBudgetsAndRequirements)
{
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, TEL2, EMAIL, KOMM2) values (9, 'Петров', '0501', '0502', 'p@x.ua', 'вечером')"));
    // Two purchases and one rental. The larger purchase price (70000 over 50000) has to arrive as
    // SMPR, and the only rental price, 300, as SMAR.
    const struct {
        int id;
        const char *kind;
        int cena2;
    } reqs[] = {{31, "Покупка", 50000}, {32, "Аренда", 300}, {33, "Покупка", 70000}};
    for (const auto &q : reqs)
        sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, AR_PR, PL, CENA2) values (?, 9, ?, 'кв', ?)"),
            {q.id, QString::fromUtf8(q.kind), q.cena2});
    sql(QStringLiteral("insert into CLIENT (ID, FIO) values (10, 'Без требований')"));
    fClientOP = new TfClientOP;
    fClientOP->show();
    watch(fClientOP->pnlOblako);
    ASSERT_TRUE(fClientOP->N5->isEnabled());
    ASSERT_TRUE(fClientOP->dxDBGridClient->locate(QStringLiteral("ID"), 9));
    // Set after the window was opened, and still used by the upload that follows.
    setConst(13, QStringLiteral("0670000000"));
    fClientOP->N5Click();
    QList<FakeRequest> sent = posts("an_client_add.php");
    ASSERT_EQ(sent.size(), 1);
    const FakeRequest &r = sent[0];
    // One comparison covers the number, the names and the order of the fields.
    EXPECT_EQ(Names(r),
              QStringList({"SNUM", "FIO", "TEL1", "TEL2", "TEL3", "TEL4", "TEL5", "TEL6", "EMAIL", "TEL1_ORIG", "TEL2_ORIG",
                           "TEL3_ORIG", "TEL4_ORIG", "TEL5_ORIG", "TEL6_ORIG", "GOROD", "ADDRESS", "ZAKAZCHIK", "HOZYAIN",
                           "POSREDNIK", "KOMM1", "KOMM2", "GRUPPA", "DATEINP", "SRC", "STATUS", "ARC", "DATEEND",
                           "DATESTATUS", "SNUMID", "SMAR", "SMPR", "TREBOVANIYA"}));
    EXPECT_EQ(r.field(QStringLiteral("SMPR")), QStringLiteral("70000"));
    EXPECT_EQ(r.field(QStringLiteral("SMAR")), QStringLiteral("300"));
    // The agency phone takes the place of the client's first number, and the second number and the
    // e-mail go empty. The client's own first number travels in TEL1_ORIG.
    EXPECT_EQ(r.field(QStringLiteral("TEL1")), QStringLiteral("0670000000"));
    EXPECT_EQ(r.field(QStringLiteral("TEL2")), QString());
    EXPECT_EQ(r.field(QStringLiteral("EMAIL")), QString());
    EXPECT_EQ(r.field(QStringLiteral("TEL1_ORIG")), QStringLiteral("0501"));
    EXPECT_EQ(r.field(QStringLiteral("KOMM2")), QStringLiteral("вечером"));
    const QStringList lines = r.field(QStringLiteral("TREBOVANIYA")).split(QStringLiteral("\r\n"));
    // The requirements are joined by "\r\n" with none after the last, so three of them split into
    // exactly three lines.
    ASSERT_EQ(lines.size(), 3);
    // Each column is written as "#NAME value#", which puts two hashes between neighbours. An empty
    // value keeps its name and the blank after it, as DATEINP shows here and S2 at the end of the
    // line.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("#ID 31##CLIENT_ID 9##DATEINP ##AR_PR Покупка##PL кв#")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("##S2 #")));
    EXPECT_EQ(cloud::Membership().Lines, QStringList{".9."});
    EXPECT_EQ(fClientOP->Current(QStringLiteral("oblako")).toInt(), 1);

    // Without requirements: empty text and budgets.
    ASSERT_TRUE(fClientOP->dxDBGridClient->locate(QStringLiteral("ID"), 10));
    fClientOP->N5Click();
    sent = posts("an_client_add.php");
    ASSERT_EQ(sent.size(), 2);
    // The client is still sent, as the second request shows, and no zero stands in for the missing
    // budgets.
    EXPECT_EQ(sent[1].field(QStringLiteral("TREBOVANIYA")), QString());
    EXPECT_EQ(sent[1].field(QStringLiteral("SMPR")), QString());
    EXPECT_EQ(sent[1].field(QStringLiteral("SMAR")), QString());

    // Out again, and the register's row loses its picture.
    ASSERT_TRUE(fClientOP->dxDBGridClient->locate(QStringLiteral("ID"), 9));
    fClientOP->nDelOblakoClick();
    EXPECT_EQ(posts("an_client_del.php").value(0).field(QStringLiteral("IDDEL")), QStringLiteral("9"));
    EXPECT_EQ(fClientOP->Current(QStringLiteral("oblako")).toInt(), 0);
    // Client 10 remains in the store, because the deletion names only the local id 9.
    EXPECT_EQ(store.records(Kind::Client).size(), 1);
}

TEST(CloudRequirements, ShortLinesAreLeftOut)
{
    QSqlRecord shortOne;
    shortOne.append(QSqlField(QStringLiteral("ID"), QMetaType(QMetaType::Int)));
    shortOne.setValue(0, 1);                        // "#ID 1#": 6 characters
    QSqlRecord longer;
    longer.append(QSqlField(QStringLiteral("AR_PR"), QMetaType(QMetaType::QString)));
    longer.setValue(0, QStringLiteral("Аренда"));   // "#AR_PR Аренда#": 14
    // The 6-character line is dropped on both sides of the 14-character one. No line break is left
    // behind where a line was dropped.
    EXPECT_EQ(cloud::RequirementsText({shortOne, longer, shortOne}), QStringLiteral("#AR_PR Аренда#"));
}

TEST(CloudStandIn, KeepsRecordsByInstallationAndDeletesOnlyOwnOnes)
{
    fakecloud::AgencyCloud store;
    // Builds a request by hand from names and values, enough for the store's handlers to read its
    // fields.
    auto form = [](const QList<QPair<QString, QString>> &fields) {
        FakeRequest r;
        r.method = QStringLiteral("POST");
        for (const auto &[n, v] : fields) {
            FakePart p;
            p.name = n;
            p.value = v;
            r.parts << p;
        }
        return r;
    };
    auto body = [](const FakeReply &r) { return QString::fromLatin1(r.body); };
    // The second form repeats installation A and local id 12 and overwrites the first, so ULICA
    // ends as "y". The same local id under B is a separate record, and a form without SNUMID is
    // refused, which leaves three records.
    EXPECT_EQ(body(store.Add(Kind::Sale, form({{"SNUM", "A"}, {"SNUMID", "12"}, {"ULICA", "x"}}))), "success");
    EXPECT_EQ(body(store.Add(Kind::Sale, form({{"SNUM", "A"}, {"SNUMID", "12"}, {"ULICA", "y"}}))), "success");
    EXPECT_EQ(body(store.Add(Kind::Sale, form({{"SNUM", "B"}, {"SNUMID", "12"}}))), "success");
    EXPECT_EQ(body(store.Add(Kind::Sale, form({{"SNUM", "A"}, {"SNUMID", "13"}}))), "success");
    EXPECT_NE(body(store.Add(Kind::Sale, form({{"SNUM", "A"}}))), "success");
    const QList<fakecloud::Record> recs = store.records(Kind::Sale);
    ASSERT_EQ(recs.size(), 3);
    EXPECT_EQ(recs[0].fields.value("ULICA"), "y");
    // The list: every installation's records, 50 fields each.
    const QStringList lines = store.List(Kind::Sale).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].split("##").size(), 50);
    cloud::LineRows rows;
    EXPECT_EQ(cloud::ReadLines(cloud::SaleLine(), store.List(Kind::Sale), rows), QString());
    EXPECT_EQ(rows.size(), 3);
    FakeRequest members;
    members.rawQuery = "SNUM=A";
    members.queryItems = {{"SNUM", "A"}};
    // The entries have the same dotted form as the membership list, one on each line, and B's
    // record is not among them.
    EXPECT_EQ(QString::fromLatin1(store.Members(members).body), ".12.\r\n.13.\r\n");

    // B cannot take A's record out; A can by the store's id or by its own.
    EXPECT_NE(body(store.Delete(Kind::Sale, form({{"SNUM", "B"}, {"IDDEL", QString::number(recs[0].id)}}))), "success");
    // Here IDDEL is the store's id and on the next deletion the local id 13. Together they take
    // out both of A's records, so the one left is B's.
    EXPECT_EQ(body(store.Delete(Kind::Sale, form({{"SNUM", "A"}, {"IDDEL", QString::number(recs[0].id)}}))), "success");
    EXPECT_EQ(body(store.Delete(Kind::Sale, form({{"SNUM", "A"}, {"IDDEL", "13"}}))), "success");
    EXPECT_EQ(store.records(Kind::Sale).size(), 1);
    store.Add(Kind::Rent, form({{"SNUM", "A"}, {"SNUMID", "40"}}));
    store.Add(Kind::Rent, form({{"SNUM", "A"}, {"SNUMID", "41"}}));
    store.Add(Kind::Rent, form({{"SNUM", "B"}, {"SNUMID", "40"}}));
    // ALLdel removes every rental record of the asking installation, whatever IDDEL says. B's
    // record 40 survives although A had the same local id, and the sale records are a separate
    // list.
    EXPECT_EQ(body(store.Delete(Kind::Rent, form({{"SNUM", "A"}, {"IDDEL", "0"}, {"ALLdel", "ALL"}}))), "success");
    ASSERT_EQ(store.records(Kind::Rent).size(), 1);
    EXPECT_EQ(store.records(Kind::Rent)[0].snum, "B");
    EXPECT_EQ(store.records(Kind::Sale).size(), 1);
}

} // namespace
