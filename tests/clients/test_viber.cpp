// The messenger search: the statement on a small messenger database (order,
// time, demand words, chats, keywords taken literally, number, direction,
// the other party), the case-folding "like", the read-only and locked file,
// and the window: details, avatar, files and links, carrying a message over.
#include "app/globals.h"
#include "clients/chatviber.h"
#include "clients/vibersql.h"
#include "companion/store_fixture.h"
#include "companion/storecards.h"
#include "objects/owncards.h"
#include "phones/proverkatel.h"
#include "platform/datagrid.h"
#include "platform/scratch.h"
#include "platform/sqlitedb.h"
#include "support/own_mount.h"
#include "sharing/spprules.h"
#include "tools/messengerdb.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTranslator>

#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Built from local date and time, so the tests stay independent of the machine's time zone: the
// value is stored as milliseconds since the epoch, and the expected text is formatted back in
// local time.
const qint64 kDay0 = QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15)).toMSecsSinceEpoch();

// One row for the messenger database. The body is UTF-8 text from a literal and is decoded by
// WriteMessenger. The status comes last with a default, so most rows can leave it out.
struct Msg {
    qint64 id;
    qint64 contact;
    const char *body;
    qint64 chat;
    // Gives the direction of the message: rows left at 0 are found by the forMe filter, while rows
    // with 1 or 2 are found by the mine filter.
    int status = 0;
};

// Contacts 1 (Иван, +380501234567, avatar "av1"), 2 (Ольга, +380671112233),
// 3 (Петр, +79161234567); chats 10 "Аренда Киев", 20 "Продажа Киев", 30
// "Гаражи"; the messages given, a minute apart.
void WriteMessenger(const QString &file, const QList<Msg> &messages)
{
    // Contact 1 is the one contact given an avatar name here, so the avatar tests that use the
    // sample data look at messages from this contact.
    messengerdb::Writer w(file);
    w.contact(1, QStringLiteral("Иван (мой)"), QStringLiteral("Иван"), QStringLiteral("+380501234567"),
              QStringLiteral("av1"));
    w.contact(2, QStringLiteral("Оля"), QStringLiteral("Ольга"), QStringLiteral("+380671112233"));
    w.contact(3, QStringLiteral("Петя"), QStringLiteral("Петр"), QStringLiteral("+79161234567"));
    w.chat(10, QStringLiteral("Аренда Киев"));
    w.chat(20, QStringLiteral("Продажа Киев"));
    w.chat(30, QStringLiteral("Гаражи"));
    // The id also sets the time: message 5 is stamped five minutes after kDay0, at 09:35:15.
    // Newest first is therefore the same as descending ids, and the id lists expected by the tests
    // depend on that.
    for (const Msg &m : messages)
        w.message(m.id, kDay0 + m.id * 60000, m.contact, QString::fromUtf8(m.body), m.chat, m.status);
    w.finish();
}

// Each row is there for some filter, so changing one shifts the expected ids and counts below.
// Message 1 is never found, because the search starts from id 2; an unfiltered search thus gives 7
// of the 8 rows. Messages 6 and 7 set "50%" against "500", and they are also the two with a status
// other than 0.
const QList<Msg> kSample = {
    {1, 1, "служебное", 10},
    {2, 2, "сниму квартиру на Подоле", 10},
    {3, 1, "Куплю дачу под Киевом", 20},
    {4, 3, "продам гараж", 30},
    {5, 1, "Продам дом и склад", 20},
    {6, 2, "скидка 50% на офис", 10, 2},
    {7, 3, "Квартира за 500 у.е.", 30, 1},
    {8, 2, "гараж_1 под склад", 30},
};

// Runs the search and turns a DbError into a test failure that carries the error's text. The test
// then goes on with whatever the result holds, so a broken statement shows up as a reported
// failure and not as an exception leaving the test.
viber::Result Search(const QSqlDatabase &db, const viber::Filter &f)
{
    viber::Result result;
    try {
        viber::Search(db, f, result);
    } catch (const DbError &e) {
        ADD_FAILURE() << e.text().toStdString();
    }
    return result;
}

// Takes column 0, the message id, from each row and keeps the order of the rows. Comparing the
// list therefore checks the sorting together with the filter.
QList<qint64> Ids(const QSqlDatabase &db, const viber::Filter &f)
{
    const viber::Result result = Search(db, f);
    QList<qint64> out;
    for (int r = 0; r < result.rows.rows; ++r)
        out << result.rows.at(r, 0).toLongLong();
    return out;
}

// Reads a column by its name, so the checks don't depend on the column order of the statement. A
// null value comes out as an empty string, the same as an empty one.
QString Field(const viber::Result &result, int row, const char *field)
{
    return result.value(row, QString::fromLatin1(field)).toString();
}

// Hashes the whole content, so a change inside the file is noticed even when its size and time
// stay the same.
QByteArray FileHash(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Calls the matcher directly, without a database, with the backslash as the escape character. The
// pairs cover case folding beyond ASCII, the two wildcards, and the same wildcards escaped.
TEST(ViberLike, FoldsEveryAlphabetAndTakesEscapedWildcardsLiterally)
{
    // The doubled backslash in a literal is a single one for the matcher: "%50\\%%" arrives as
    // %50\%%, meaning anything, then "50%", then anything. It takes "скидка 50%" and refuses "500
    // у.е.". An underscore stands for exactly one character, so "к_плю" takes "куплю" but not
    // "кплю". A pattern with no closing % must reach the end of the text, so "a%b%c" refuses
    // "aXXbYY".
    const struct { const char *pattern, *text; bool match; } cases[] = {
        {"%куплю%", "Куплю дачу", true},
        {"%КУПЛЮ%", "куплю дачу", true},
        {"%ёлка%", "ЁЛКА", true},
        {"%їжак%", "ЇЖАК", true},
        {"%house%", "Big HOUSE", true},
        {"%куплю%", "продам гараж", false},
        {"к_плю", "куплю", true},
        {"к_плю", "кплю", false},
        {"%50\\%%", "скидка 50%", true},
        {"%50\\%%", "500 у.е.", false},
        {"%гараж\\_1%", "гараж_1", true},
        {"%гараж\\_1%", "гаражи1", false},
        {"%", "", true},
        {"a%b%c", "aXXbYYc", true},
        {"a%b%c", "aXXbYY", false},
    };
    // Decoding from UTF-8 matters for the underscore: a Cyrillic letter is two bytes there but one
    // QChar, and one underscore has to take the whole letter.
    for (const auto &c : cases)
        EXPECT_EQ(sqlitedb::LikeMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text), QLatin1Char('\\')),
                  c.match)
            << c.pattern << " / " << c.text;
}

// Runs viber::Search on a messenger file of its own, with no window. A test calls open() with its
// messages first; until then db is an invalid connection. The file and the folder passed for
// working copies both lie in the temporary directory, which goes away with the fixture.
class ViberStatement : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString file;
    QSqlDatabase db;
    // Writes the file completely before the read-only connection is opened, since nothing can be
    // added through that connection later.
    void open(const QList<Msg> &messages)
    {
        file = tmp.filePath(QStringLiteral("viber.db"));
        WriteMessenger(file, messages);
        db = sqlitedb::OpenReadOnly(QStringLiteral("viber-test"), file, tmp.filePath(QStringLiteral("Tmp")));
    }
    void TearDown() override
    {
        // The handle is let go before the connection is closed by name. Qt expects no QSqlDatabase
        // object to refer to a connection when it is removed, and warns if one still does.
        db = QSqlDatabase();
        sqlitedb::Close(QStringLiteral("viber-test"));
    }
};

// Checks the order, the lower bound on the id and the columns joined from the contacts and chats.
// Of the three messages, 1 is left out and 3 comes before 2.
TEST_F(ViberStatement, NewestFirstFromTwoWithLocalTime)
{
    open({{1, 1, "первое", 10}, {2, 2, "второе", 10}, {3, 1, "третье", 10}});
    EXPECT_EQ(Ids(db, {}), QList<qint64>({3, 2}));
    const viber::Result rows = Search(db, {});
    ASSERT_EQ(rows.rows.rows, 2);
    // Row 0 is message 3, so the expected time is three minutes after kDay0, 09:33:15 local time.
    // A statement that returned UTC would differ on a machine in another zone.
    const QString expected = QDateTime::fromMSecsSinceEpoch(kDay0 + 3 * 60000).toString("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(Field(rows, 0, "DT"), expected);
    EXPECT_EQ(Field(rows, 0, "NCHAT"), "Аренда Киев");
    EXPECT_EQ(Field(rows, 0, "NCONTACT"), "Иван");
    EXPECT_EQ(Field(rows, 0, "NCONTACT_MYNIK"), "Иван (мой)");
    EXPECT_EQ(Field(rows, 0, "NUMBERCONTACT"), "+380501234567");
    EXPECT_EQ(Field(rows, 0, "FOTOCONTACT"), "av1");
    EXPECT_EQ(Field(rows, 1, "NCONTACT"), "Ольга");
    // Message 2 was written by Ольга, so the other party is Иван, who also writes in chat 10.
    EXPECT_EQ(Field(rows, 1, "NCONTACT2"), "Иван");
}

// Each filter is set alone on a fresh object, so an expected list shows the effect of that one
// field. The lists follow from kSample and always lack message 1.
TEST_F(ViberStatement, FiltersNarrowAsThePanelSays)
{
    open(kSample);
    using F = viber::Filter;
    F demand;
    demand.demand = true;
    EXPECT_EQ(Ids(db, demand), QList<qint64>({3, 2}));   // "Куплю" folded; "продам гараж" not
    F twoChats;
    // Several chats widen the choice among themselves: messages from chat 10 or chat 30 pass.
    // Message 1 is in chat 10 too but stays below the first id searched.
    twoChats.chats = {10, 30};
    EXPECT_EQ(Ids(db, twoChats), QList<qint64>({8, 7, 6, 4, 2}));
    F shortTel;
    shortTel.tel = "0501";
    EXPECT_EQ(Ids(db, shortTel).size(), 7);               // 4 characters: no filter
    F tel;
    // Six characters are enough for the filter to apply. The number belongs to contact 1, who
    // wrote messages 1, 3 and 5, and the first of these is never returned.
    tel.tel = "+38050";
    EXPECT_EQ(Ids(db, tel), QList<qint64>({5, 3}));
    F words;
    // Empty entries are passed over and do not count as a word to find. "ПРОДАМ" occurs in
    // messages 4 and 5 when case is folded, "склад" in 5 and 8, so 5 is the one with both.
    words.words = {"ПРОДАМ", "", "склад", ""};            // all must occur
    EXPECT_EQ(Ids(db, words), QList<qint64>({5}));
    F percent;
    percent.words = {"50%"};
    EXPECT_EQ(Ids(db, percent), QList<qint64>({6}));      // not "500"
    F underscore;
    underscore.words = {"гараж_"};
    EXPECT_EQ(Ids(db, underscore), QList<qint64>({8}));   // not "гараж" alone
    F mine, forMe, both;
    mine.mine = true;
    forMe.forMe = true;
    // The two directions together cancel each other as filters: the result is the full 7 messages,
    // not the empty set that joining both conditions with "and" would give.
    both.mine = both.forMe = true;
    EXPECT_EQ(Ids(db, mine), QList<qint64>({7, 6}));
    EXPECT_EQ(Ids(db, forMe), QList<qint64>({8, 5, 4, 3, 2}));
    EXPECT_EQ(Ids(db, both).size(), 7);
}

// Text typed into the panel has to stay data. If a quote in it ended a string in the statement,
// the "or 1=1" would bring rows back or raise an error, and Search reports an error as a failure.
// No message holds these texts, so the right answer is an empty list.
TEST_F(ViberStatement, QuotesInAKeywordFindLiterallyWithoutError)
{
    open(kSample);
    viber::Filter f;
    f.words = {"%\" or 1=1 --"};
    EXPECT_TRUE(Ids(db, f).isEmpty());
    f.words = {"' or ''='"};
    EXPECT_TRUE(Ids(db, f).isEmpty());
    // The filter is reset first, otherwise the keyword above would already empty the list and the
    // number would not be tested. The number is longer than the four characters that are ignored,
    // so its filter does take part.
    f = {};
    f.tel = "\"+380\" or 1=1";
    EXPECT_TRUE(Ids(db, f).isEmpty());
}

// The other party depends on who wrote first in the chat, not on who wrote just before the
// message. Message 5 shows the difference: Петр wrote last before it, yet Иван is expected.
TEST_F(ViberStatement, OtherPartyIsTheFirstOtherWriterOfTheChat)
{
    // Chat 10: Ольга writes first, then Иван, then Петр.
    open({{2, 2, "a", 10}, {3, 1, "b", 10}, {4, 3, "c", 10}, {5, 2, "d", 10}, {6, 3, "alone", 30}});
    // With no filter set the five messages all come back, since their ids start at 2.
    const viber::Result rows = Search(db, {});
    QMap<qint64, QString> other;
    // Kept by message id, so these checks do not depend on the order of the rows.
    for (int r = 0; r < rows.rows.rows; ++r)
        other[rows.rows.at(r, 0).toLongLong()] = Field(rows, r, "NCONTACT2");
    EXPECT_EQ(other[2], "Иван");    // the sender is the first writer: the second one
    EXPECT_EQ(other[5], "Иван");
    EXPECT_EQ(other[3], "Ольга");   // anyone else: the first writer
    EXPECT_EQ(other[4], "Ольга");
    EXPECT_EQ(other[6], "");        // nobody else wrote there
}

// Plain functions of the search, checked without a file or a window: the number carried into a
// card, the property type guessed from the text, the chat link and the name of the avatar's copy.
// For the last three an empty result means there is nothing to use.
TEST(ViberRules, NumbersTypesLinksAndNames)
{
    // A Ukrainian number loses its "+38" and keeps the leading 0, which is the form the cards
    // take. A number of another country is carried unchanged.
    EXPECT_EQ(viber::CarriedNumber("+380501234567"), "0501234567");
    EXPECT_EQ(viber::CarriedNumber("+79161234567"), "+79161234567");
    // A text can name more than one kind of property: "Продам дом и склад" gives the type for
    // "склад", and "сдам квартиру, дом рядом" the one for "квартиру", though "дом" occurs in both.
    // A text that yields no type gives an empty string.
    const struct { const char *body, *type; } types[] = {
        {"Продам дом и склад", "скл"}, {"сдам квартиру, дом рядом", "кв"}, {"дача у реки", "дача"},
        {"офис в центре", "оф"},       {"Квартира в центре", ""},          {"гараж", ""},
    };
    for (const auto &t : types)
        EXPECT_EQ(viber::GuessPropertyType(QString::fromUtf8(t.body)), QString::fromUtf8(t.type)) << t.body;
    EXPECT_EQ(viber::ChatLink("+380501234567").toString(), "viber://chat?number=+380501234567");
    // Each refused text breaks the form in one way: no plus, 4 digits, 16 digits, extra query
    // text, nothing at all, and a space inside. An empty QUrl is the refusal, and callers have to
    // check for it.
    for (const char *bad : {"380501234567", "+1234", "+1234567890123456", "+38050&x=1", "", "+38 050"})
        EXPECT_TRUE(viber::ChatLink(QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_EQ(viber::AvatarCopyName("a1b2"), "a1b2.jpg");
    // The name comes from the messenger's database and becomes part of a path in Tmp. Names with a
    // separator or a parent step, and the empty name, give an empty result, so that no path
    // outside Tmp is built from them.
    for (const char *bad : {"../evil", "x/y", "..", "c:\\x", ""})
        EXPECT_TRUE(viber::AvatarCopyName(QString::fromLatin1(bad)).isEmpty()) << bad;
}

// Whether a file may be opened is decided by its content as well as its name: the cases include a
// program named as a PDF and a script named as a text file, and both are refused.
TEST(ViberRules, OnlyPicturesAndDocumentsAreOpened)
{
    QTemporaryDir tmp;
    // Returns the full path of the file it wrote. The QFile is closed as the lambda returns, so
    // the bytes are on disk before AttachmentOpenable looks at them.
    auto make = [&](const char *name, const QByteArray &bytes) {
        QFile f(tmp.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // A real picture is encoded here, because a file with only the .jpg name would not test
    // recognition by content.
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString jpg = tmp.filePath("photo.jpg");
    img.save(jpg);
    EXPECT_TRUE(viber::AttachmentOpenable(jpg));
    EXPECT_TRUE(viber::AttachmentOpenable(make("offer.pdf", "%PDF-1.4\n%%EOF\n")));
    EXPECT_FALSE(viber::AttachmentOpenable(make("x.sh", "#!/bin/sh\nrm -rf ~\n")));
    EXPECT_FALSE(viber::AttachmentOpenable(make("setup.exe", "MZ\x90\x00")));
    // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
    // of the escape. The length of 7 is given explicitly, and the zeros are appended separately,
    // since a C string would end at the first of them.
    EXPECT_FALSE(viber::AttachmentOpenable(make("fake.pdf", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0'))));
    EXPECT_FALSE(viber::AttachmentOpenable(make("script.txt", "#!/bin/sh\necho hi\n")));
    EXPECT_FALSE(viber::AttachmentOpenable(tmp.filePath("missing.jpg")));
}

// --- the window -------------------------------------------------------------------------

class ViberWindow : public StoreTest {
protected:
    QString messenger;   // the messenger's folder
    QString file;
    // Owned by the fixture, which deletes it in TearDown. A test whose window closes and deletes
    // itself must set this to null, or it would be deleted twice.
    TfChat_Viber *w = nullptr;

    // The base fixture comes first because it provides dir. ViberDbPath is set here and the window
    // is opened later by the test, so a test can still replace the file or the path before
    // openWindow().
    void SetUp() override
    {
        StoreTest::SetUp();
        messenger = dir + "ViberPC/380501234567/";
        QDir().mkpath(messenger + "Avatars");
        file = messenger + "viber.db";
        WriteMessenger(file, kSample);
        ViberDbPath = file;
    }
    // The window goes before the base fixture is taken down, while the folders and the program's
    // globals it works with are still there. Deleting a null pointer does nothing, which covers
    // tests that opened no window.
    void TearDown() override
    {
        delete w;
        w = nullptr;
        StoreTest::TearDown();
    }
    // Sets the global pointer as well as the member. Tests that let the window close check that
    // the global has become null again. The window is shown because several checks concern
    // visibility.
    void openWindow()
    {
        w = new TfChat_Viber;
        fChat_Viber = w;
        w->resize(1400, 800);
        w->show();
    }
    // Makes the message with this id the current one, which the details and the menu follow. It
    // gives false when the id is not among the rows found, so tests assert on it before looking at
    // the details.
    bool select(qint64 id)
    {
        return w->dxDBGrid1->locate("EVENTID", id);
    }
    // The avatar av1 of the messenger's folder, a thumbnail and a picture.
    bool savePictures(const QString &thumb, const QString &payload)
    {
        // The avatar file has no extension, so its format has to be named; the other two take
        // theirs from the file name. The result is false as soon as one of the three is not saved.
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::blue);
        return img.save(messenger + "Avatars/av1", "JPG") && img.save(thumb) && img.save(payload);
    }
};

// Follows one window through a series of changes. The filters add up, so each count depends on
// what the steps before left set, and no search button is pressed in between.
TEST_F(ViberWindow, SearchesAsThePanelChanges)
{
    openWindow();
    ASSERT_TRUE(w->Connected());
    EXPECT_EQ(w->q1->rowCount(), 7);
    EXPECT_EQ(w->chklstChat->count(), 3);
    // The chats are listed by name, not by id: "Аренда Киев" (10), "Гаражи" (30), "Продажа Киев"
    // (20). The item numbers used below rely on this order.
    EXPECT_EQ(w->chklstChat->item(0)->text(), "Аренда Киев");
    w->chkSpros->setChecked(true);
    EXPECT_EQ(w->q1->rowCount(), 2);
    w->chkSpros->setChecked(false);
    w->chklstChat->item(1)->setCheckState(Qt::Checked);   // "Гаражи"
    w->chklstChat->item(2)->setCheckState(Qt::Checked);   // "Продажа Киев"
    // Chat 30 holds messages 4, 7 and 8, chat 20 holds 3 and 5: five in all.
    EXPECT_EQ(w->q1->rowCount(), 5);
    w->findtel->setText("+38050");
    // The chats stay checked, so the number narrows those five to the messages of contact 1, which
    // are 3 and 5.
    EXPECT_EQ(w->q1->rowCount(), 2);
    w->w1->setText("%\" or 1=1 --");
    EXPECT_EQ(w->q1->rowCount(), 0);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
    EXPECT_EQ(w->findtel->maxLength(), 12);
}

// The menu's items act on the current message: each is enabled only while
// there is one.
TEST_F(ViberWindow, MenuItemsFollowTheCurrentMessage)
{
    openWindow();
    const QList<QAction *> items = {w->N4, w->N1, w->N2, w->N3, w->N5, w->N6, w->N7, w->Viber1Item};
    // The steps run in order on the same window. The keyword typed in the second step is what the
    // third one clears, to show that the items come back as well as go.
    struct Step { const char *what; std::function<void()> act; bool enabled; };
    const Step steps[] = {
        {"opened with messages", [] {}, true},
        {"a search that finds nothing", [&] { w->w1->setText("нет такого слова"); }, false},
        {"found again", [&] { w->w1->clear(); }, true},
    };
    for (const Step &s : steps) {
        s.act();
        for (QAction *a : items)
            EXPECT_EQ(a->isEnabled(), s.enabled) << s.what << ' ' << a->objectName().toStdString();
    }
}

// Opens, searches, selects and closes, then compares the content, the time and the neighbouring
// journal file with the state before. The messenger's file belongs to another program, so none of
// this may leave a trace in it.
TEST_F(ViberWindow, MessengerFileIsNeverWritten)
{
    const QByteArray before = FileHash(file);
    const QDateTime mtime = QFileInfo(file).lastModified();
    // Lets the clock move on, so that a write made by the window would get a time different from
    // the one noted above.
    QThread::msleep(20);
    openWindow();
    w->chkSpros->setChecked(true);
    w->w1->setText("дачу");
    select(3);
    w->close();
    // The closed window is deleted through a posted event, and no event loop runs here to deliver
    // it. Without this call the checks on the global pointer and on the connection would come too
    // early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The object is already gone, so the pointer is cleared to keep TearDown from deleting it
    // again.
    w = nullptr;
    EXPECT_EQ(fChat_Viber, nullptr);
    EXPECT_FALSE(QSqlDatabase::contains("fChat_Viber"));
    EXPECT_EQ(FileHash(file), before);
    EXPECT_EQ(QFileInfo(file).lastModified(), mtime);
    EXPECT_FALSE(QFileInfo::exists(file + "-journal"));
}

// Covers the life of the copy: made when the file is locked, private to the user, kept while the
// window reads it, removed with the window, and cleaned up later if a run ended without doing so.
TEST_F(ViberWindow, LockedFileIsReadFromACopy)
{
    // The messenger holds its file locked while it writes.
    {
        // The inner block ends the life of the connection handle and its query before the
        // connection is removed by name below, as Qt requires.
        QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", "messenger");
        writer.setDatabaseName(file);
        ASSERT_TRUE(writer.open());
        QSqlQuery q(writer);
        // An exclusive transaction keeps other connections from reading the file, and it is held
        // while the window opens. The rollback comes after that, so the window had to find its
        // data some other way.
        ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
        openWindow();
        q.exec("ROLLBACK");
    }
    QSqlDatabase::removeDatabase("messenger");
    EXPECT_TRUE(w->Connected());
    // The copy lies in a folder of this run's own in Tmp (0700, where the
    // engine's side files go too), and is the agent's alone (0600).
    const QFileInfo copy(w->ReadFile());
    const QString folder = copy.absolutePath();
    EXPECT_EQ(copy.fileName(), QStringLiteral("viber.db.copy"));
    // The canonical path is used for Tmp because the copy's path has symbolic links resolved; a
    // temporary directory reached through a link would otherwise compare as different.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(dir + "Tmp").canonicalFilePath());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("velmora-") + scratch::RunName() + "-copy-"));
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link, so the mode checked is that of
    // the folder made here, and the S_ISREG check below would fail for a link in place of the
    // copy.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with set-user-id,
    // set-group-id and sticky, so none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(QFile::encodeName(copy.filePath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(w->q1->rowCount(), 7);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
    // the copy is in use while the window reads it: an emptying of Tmp
    // (a placement in the catalogue ends) leaves it, and the window reads on
    spp::EmptyTmp(dir);
    ASSERT_TRUE(copy.exists());
    // Searches again after Tmp was emptied: the same 7 rows show that the connection still works
    // on the copy.
    w->bbSearchClick();
    EXPECT_EQ(w->q1->rowCount(), 7);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
    // the copy of the agent's chats goes with the window, its folder too
    delete w;
    w = nullptr;
    EXPECT_FALSE(QFileInfo::exists(folder));
    // and a copy left by a run that was killed, at the next start
    const QString left = dir + "Tmp/velmora-00000000000000d1-copy-Ab12Cd";
    // The name follows the pattern of a copy folder but carries a run name other than this run's,
    // as one left by an earlier process would.
    ASSERT_TRUE(QDir().mkpath(left));
    QFile leftCopy(left + "/viber.db.copy-wal");
    ASSERT_TRUE(leftCopy.open(QIODevice::WriteOnly));
    leftCopy.close();
    // One leftover is counted for the folder together with the side file in it, so the cleaning
    // has to cope with a folder that is not empty.
    EXPECT_EQ(scratch::RemoveLeftovers(dir + "Tmp"), 1);
    EXPECT_FALSE(QFileInfo::exists(left));
}

// Checks the translation of error texts in both forms: from a single string, and from a QSqlError
// whose driver text, database text and code are separate.
TEST(ViberErrors, EngineErrorsAreToldInRussian)
{
    // Only the start of the answer is compared. The table's name is taken out of the engine's text
    // without the driver's words that follow it, a text already in Russian keeps its wording, and
    // an unknown one gets the general sentence instead of being shown in English.
    const struct { const char *engine, *start; } cases[] = {
        {"database disk image is malformed", "Файл базы сообщений поврежден"},
        // the engine's text joined with a stage of Qt's driver, in Russian
        {"database disk image is malformed Невозможно выполнить выражение", "Файл базы сообщений поврежден"},
        {"no such table: Contact Unable to execute statement", "В файле нет таблицы Contact"},
        {"file is not a database", "Файл не является базой сообщений"},
        {"database is locked", "База сообщений занята"},
        {"Не удалось открыть базу", "Не удалось открыть базу"},
        {"some text the engine has never given", "Ошибка чтения базы сообщений."},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(sqlitedb::UserText(QString::fromUtf8(c.engine)).startsWith(QString::fromUtf8(c.start)))
            << sqlitedb::UserText(QString::fromUtf8(c.engine)).toStdString();

    // A driver's error: its two halves each on its own, then the engine's code.
    const struct { const char *driver, *database, *code, *told; } errors[] = {
        {"Невозможно выполнить выражение", "database disk image is malformed", "11", "Файл базы сообщений поврежден: прочитать его нельзя."},
        {"Unable to execute statement", "database disk image is malformed", "11", "Файл базы сообщений поврежден: прочитать его нельзя."},
        {"Ошибка открытия базы данных", "file is not a database", "26", "Файл не является базой сообщений (или зашифрован)."},
        {"Невозможно выполнить выражение", "", "11", "Файл базы сообщений поврежден: прочитать его нельзя."},
        {"Невозможно выполнить выражение", "something new", "1", "Ошибка чтения базы сообщений."},
    };
    // Here the whole sentence is compared. The fourth entry has no database text, so the code 11
    // alone must lead to the message about damage. In the last one neither the text nor the code
    // is known, and the general sentence is told.
    for (const auto &e : errors) {
        const QSqlError error(QString::fromUtf8(e.driver), QString::fromUtf8(e.database), QSqlError::StatementError,
                              QString::fromUtf8(e.code));
        EXPECT_EQ(sqlitedb::UserText(error), QString::fromUtf8(e.told)) << e.database;
    }
}

// The file is a valid SQLite database, so it opens without trouble and fails later, when the
// messenger's tables are looked for.
TEST_F(ViberWindow, AFileOfAnotherStructureIsToldInRussian)
{
    {
        // The sample file is removed first, so that opening the connection creates an empty
        // database at the same path.
        QFile::remove(file);
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(file);
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec("create table Unrelated (x integer)"));
    }
    QSqlDatabase::removeDatabase("other");
    openWindow();
    // Asserted before the loop, which would otherwise pass without checking anything if no message
    // had been shown.
    ASSERT_FALSE(ui->messages.isEmpty());
    for (const QString &text : ui->messageTexts()) {
        EXPECT_TRUE(text.contains(QStringLiteral("нет таблицы"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("no such"))) << text.toStdString();
    }
}

// A file that cannot be read leaves nothing to search in: the message says
// why, and the window closes with it.
TEST_F(ViberWindow, MissingOrBrokenFileGivesAMessageAndTheWindowCloses)
{
    // Two passes over one fixture, first with a path that does not exist, then with a text file in
    // place of the database. The messages are cleared for each pass, so the counts apply to one
    // window.
    for (const bool broken : {false, true}) {
        ui->messages.clear();
        if (broken) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("not a database at all, just some text\n");
        } else {
            ViberDbPath = dir + "nowhere/viber.db";
        }
        openWindow();
        // The window deletes itself, so the test watches it through a QPointer, which turns null
        // at that moment, and gives up the fixture's pointer at once.
        const QPointer<TfChat_Viber> window(w);
        w = nullptr;
        EXPECT_FALSE(window->Connected());
        ASSERT_EQ(ui->messages.size(), 1);
        // The message has to name the file concerned: the broken file in one pass, the path that
        // does not exist in the other.
        EXPECT_TRUE(ui->messages[0].text.contains(broken ? file : ViberDbPath)) << ui->messages[0].text.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 60000));
        EXPECT_EQ(fChat_Viber, nullptr);
        // Checked again after the window has gone: closing must not add a second message to the
        // first.
        EXPECT_EQ(ui->messages.size(), 1);
        // Set back so that the second pass finds the real path; the first one pointed it at a
        // missing folder.
        ViberDbPath = file;
    }
}

// The file damaged inside, as a disk or a cut copy damages it: with Qt's own
// Russian catalogue loaded (as the program loads it) the message is Russian
// through and through, and no empty window stays behind it.
TEST_F(ViberWindow, DamagedFileIsToldInRussianAndNoEmptyWindowStays)
{
    // Nearly three thousand messages spread evenly over the three contacts and chats, so that the
    // file has many pages and damage in the middle or a cut in half hits real data.
    QList<Msg> many;
    for (qint64 id = 2; id < 3000; ++id)
        many.append({id, 1 + id % 3, "Сдам квартиру на Подоле, звоните в любое время, торг уместен", 10 * (1 + id % 3)});
    WriteMessenger(file, many);
    int pageSize = 0, messagesRoot = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "pages");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("pragma page_size") && q.next());
        pageSize = q.value(0).toInt();
        // The root page says where the b-tree of the messages starts, which the last kind of
        // damage needs. It is read from the file and not assumed, since it depends on how the
        // tables were created.
        ASSERT_TRUE(q.exec("select rootpage from sqlite_master where name='MessageInfo'") && q.next());
        messagesRoot = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase("pages");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The undamaged bytes are kept, and each case is made from a fresh copy of them, so damage
    // does not add up from one case to the next.
    const QByteArray sound = f.readAll();
    f.close();
    const int pages = int(sound.size() / pageSize);
    ASSERT_GT(pages, 20);

    QTranslator qtRussian;
    ASSERT_TRUE(qtRussian.load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&qtRussian);
    // Declared after the translator, so it runs first on leaving the test, also when an assertion
    // ends it early. Later tests then get the untranslated texts they expect.
    const auto uninstall = qScopeGuard([&qtRussian] { QCoreApplication::removeTranslator(&qtRussian); });

    // SQLite numbers its pages from 1, so page n starts at (n - 1) * pageSize; with pages of 4096
    // bytes page 3 starts at 8192. The bytes are taken by value, which leaves the caller's copy as
    // it was.
    auto overwrite = [pageSize](QByteArray b, int page, char fill) {
        b.replace(qsizetype(page - 1) * pageSize, pageSize, QByteArray(pageSize, fill));
        return b;
    };
    // The file header takes the first 100 bytes, so byte 100 is the type of the schema's root
    // page, which shares page 1 with it. Bytes 3 and 4 of a b-tree page hold its number of cells;
    // both set to FF claim 65535 cells, more than a page can hold. In these two cases the header
    // itself stays whole, so the damage shows when the tables are read.
    const struct {
        const char *what;
        std::function<QByteArray(QByteArray)> damage;
    } cases[] = {
        {"pages in the middle overwritten", [&](QByteArray b) { return overwrite(overwrite(b, pages / 2, '\xA5'), pages / 2 + 1, '\0'); }},
        {"the last half cut off", [&](QByteArray b) { return b.left(b.size() / 2); }},
        {"header whole, the schema's b-tree broken", [](QByteArray b) { b[100] = '\x07'; return b; }},
        {"header whole, the messages' b-tree broken", [&](QByteArray b) { b[qsizetype(messagesRoot - 1) * pageSize + 3] = '\xFF'; b[qsizetype(messagesRoot - 1) * pageSize + 4] = '\xFF'; return b; }},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.damage(sound));
        f.close();
        ui->messages.clear();
        // The window is placed in an MDI area here, because the check also concerns the frame
        // around it: an empty subwindow must not remain after the content has closed.
        QMdiArea area;
        area.resize(1200, 800);
        area.show();
        auto *window = new TfChat_Viber;
        fChat_Viber = window;
        const QPointer<TfChat_Viber> guard(window);
        QMdiSubWindow *sub = area.addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->show();
        // Waits with the event loop running, as the closing and the deletion are not finished when
        // show() returns. The wait ends as soon as the window is gone.
        EXPECT_TRUE(QTest::qWaitFor([&guard] { return guard.isNull(); }, 60000)) << c.what;
        EXPECT_TRUE(area.subWindowList().isEmpty()) << c.what;
        ASSERT_EQ(ui->messages.size(), 1) << c.what;
        QString text = ui->messages[0].text;
        EXPECT_TRUE(text.contains(QStringLiteral("поврежден"))) << c.what << ": " << text.toStdString();
        // The path and the name "Viber" contain Latin letters legitimately. They are taken out
        // first, so that a Latin letter still found belongs to an untranslated part of the
        // message.
        text.remove(file).remove(QStringLiteral("Viber"));
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << c.what << ": " << text.toStdString();
    }
}

// Selects a message with its files present, then one without, in the same window. The second
// selection also shows that pictures of the previous message are cleared and do not stay on the
// screen.
TEST_F(ViberWindow, DetailShowsPicturesAndTheAvatarOnTheFirstView)
{
    const QString thumb = messenger + "thumb5.png", payload = messenger + "house.jpg";
    ASSERT_TRUE(savePictures(thumb, payload));
    {
        // Message 6 names files that are never created, and its sender has an avatar name that
        // leads out of the folder. Both messages are in chat 20, which makes each sender the other
        // party of the other's message.
        messengerdb::Writer wr(file);
        wr.contact(1, "Иван (мой)", "Иван", "+380501234567", "av1");
        wr.contact(2, "Оля", "Ольга", "+380671112233", "../../escape");
        wr.chat(20, "Продажа Киев");
        wr.message(5, kDay0, 1, "Продам дом и склад", 20, 0, thumb, payload);
        wr.message(6, kDay0, 2, "план", 20, 0, messenger + "gone.png", messenger + "plan.pdf");
    }
    openWindow();
    ASSERT_TRUE(select(5));
    EXPECT_FALSE(w->imgAvatar->pixmap().isNull());
    EXPECT_EQ(w->gbAvatar->title(), "+380501234567");
    // The messenger keeps avatars without an extension; the copy in Tmp gets .jpg added to its
    // name.
    EXPECT_TRUE(QFileInfo::exists(dir + "Tmp/av1.jpg"));
    EXPECT_FALSE(w->imgThumb->pixmap().isNull());
    EXPECT_FALSE(w->imgFull->pixmap().isNull());
    EXPECT_EQ(w->gbFull->title(), "Оригинал house.jpg");
    EXPECT_EQ(w->gbThumb->title(), "Миниатюра thumb5.png");
    EXPECT_EQ(w->mBody->toPlainText(), "Продам дом и склад");
    EXPECT_EQ(w->eNContact2->text(), "Ольга");

    // Files that are not there leave the pictures empty; a bad avatar name copies nothing.
    ASSERT_TRUE(select(6));
    EXPECT_TRUE(w->imgAvatar->pixmap().isNull());
    EXPECT_EQ(w->gbAvatar->title(), "Аватар ");
    EXPECT_TRUE(w->imgThumb->pixmap().isNull());
    EXPECT_TRUE(w->imgFull->pixmap().isNull());
    // The title still gives the name stored with the message, although there is no such file to
    // show.
    EXPECT_EQ(w->gbFull->title(), "Оригинал plan.pdf");
    // The name "../../escape" would lead above Tmp if it were joined to the path as it is. The
    // program folder and the one above it are both looked at.
    EXPECT_FALSE(QFileInfo::exists(dir + "escape.jpg"));
    EXPECT_FALSE(QFileInfo::exists(dir + "Tmp/../../escape.jpg"));
    // Called directly: the missing plan.pdf must not be handed to the desktop.
    w->SpeedButton3Click();
    EXPECT_TRUE(ui->external.isEmpty());
}

namespace {

// Set by the parent test for the process it starts. Its presence is what tells the child's fixture
// that it may go on to the mounting.
const char *kFullTmpChildVariable = "VELMORA_VIBER_FULL_TMP_CHILD";

// The window of the full-Tmp test below, in a mount namespace of the
// child's own: set up only there.
class ViberFullTmpChild : public ViberWindow {
protected:
    // In an ordinary run the variable is empty, and the skip comes before the window's fixture is
    // set up. A skip in SetUp also keeps the test body from running, so nothing is mounted.
    void SetUp() override
    {
        if (qEnvironmentVariable(kFullTmpChildVariable).isEmpty())
            GTEST_SKIP() << "started by the full-Tmp test only";
        ViberWindow::SetUp();
    }
};

} // namespace

// A small file system over the program's Tmp, full: the avatars of one
// contact's messages are not copied, and the window says why once, however
// many rows of that contact are looked at; with room again the avatar shows.
TEST_F(ViberFullTmpChild, Run)
{
    const QString tmpFolder = dir + "Tmp";
    if (!ownmount::Mount(tmpFolder, QStringLiteral("size=256k,mode=0755")))
        return;
    // Let go before the program folder goes, so that it goes whole.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(tmpFolder).constData(), MNT_DETACH); });
    // The source picture lies in the messenger's folder, outside the small file system, so reading
    // it works and what fails is the writing of the copy.
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(messenger + "Avatars/av1", "JPG"));
    const QString filler = tmpFolder + "/filler";
    // Fills the file system until no room is left. It is done before the window opens, so that the
    // first attempt to copy already fails.
    ASSERT_TRUE(ownmount::LeaveRoom(filler, 0));

    openWindow();
    ASSERT_EQ(w->q1->rowCount(), 7);
    const QString copy = QFileInfo(tmpFolder + "/av1.jpg").absoluteFilePath();
    const QString said = QStringLiteral("Аватар не показан.\nНе удалось записать файл ") + QDir::toNativeSeparators(copy)
                         + QStringLiteral(": Нет свободного места на устройстве");
    // Ivan's messages 5 and 3, each looked at twice.
    for (const qint64 id : {5, 3, 5, 3}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(select(id));
        EXPECT_TRUE(w->imgAvatar->pixmap().isNull());
        EXPECT_EQ(w->gbAvatar->title(), "Аватар ");
        EXPECT_FALSE(w->SpeedButton4->isEnabled());
        // The count stays at 1 through the four views: the first one tells the reason, and the
        // later ones of the same contact add nothing. The picture, the title and the button are
        // checked each time, since they must stay empty and disabled.
        ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join('|').toStdString();
        EXPECT_EQ(ui->messages[0].text, said);
        EXPECT_EQ(ui->messages[0].kind, seams::BoxKind::Warning);
    }
    // Nothing of the copy is left: the filler and this run's mark.
    EXPECT_EQ(QDir(tmpFolder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({"filler", "velmora-" + scratch::RunName() + ".run"}));
    // Opening the avatar asked for: the reason again, nothing handed on.
    ui->messages.clear();
    // The handler is called directly, as the button is disabled. An explicit request is answered
    // even though the same reason was told before; the text differs in saying "не открыт" instead
    // of "не показан".
    w->SpeedButton4Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].text, QString(said).replace(QStringLiteral("не показан"), QStringLiteral("не открыт")));
    EXPECT_TRUE(ui->external.isEmpty());

    // With room again the next view copies and shows it, without a word.
    ui->messages.clear();
    ASSERT_TRUE(QFile::remove(filler));
    // Message 3 was the last one looked at, so going to 5 changes the current row and makes the
    // window try the copy again.
    ASSERT_TRUE(select(5));
    EXPECT_FALSE(w->imgAvatar->pixmap().isNull());
    EXPECT_EQ(w->gbAvatar->title(), "+380501234567");
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

// "Мой Viber" with the program's Tmp full: an avatar that cannot be copied
// there is not dropped without a word. The small file system is mounted in a
// mount namespace of the child's own (unshare -m), gone with it however it
// ends; mounting needs root, as the tests run in CI.
TEST(ViberFullTmp, AnAvatarNotCopiedIsSaidOnce)
{
    // Skipped and not failed for an ordinary user, because the mount needs rights such a user does
    // not have.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    OWNMOUNT_RUN_CHILD(QStringLiteral("ViberFullTmpChild.Run"), kFullTmpChildVariable, QStringLiteral("1"), 300000);
}

// Where no program opens the messenger's links or the files, each detail
// button says what it could not open.
TEST_F(ViberWindow, WhatNothingOpenedIsSaid)
{
    // These pictures exist and can be shown, so the messages below come from the failed opening
    // and not from a missing file.
    const QString thumb = messenger + "thumb5.png", payload = messenger + "house.jpg";
    ASSERT_TRUE(savePictures(thumb, payload));
    {
        messengerdb::Writer wr(file);
        wr.contact(1, "Иван (мой)", "Иван", "+380501234567", "av1");
        wr.contact(2, "Оля", "Ольга", "+380671112233");
        wr.chat(20, "Продажа Киев");
        wr.message(5, kDay0, 1, "Продам дом", 20, 0, thumb, payload);
        // Message 6 is there to give message 5 another writer in its chat; without it there would
        // be no number for the button of the other party.
        wr.message(6, kDay0, 2, "план", 20, 0);
    }
    openWindow();
    ASSERT_TRUE(select(5));
    ui->externalResult = false;
    // Plain calls, not member-function pointers: GCC 12 with the sanitizers
    // loses the fixture's `this` after a call through such a pointer.
    const struct {
        const char *name;
        std::function<void()> click;
        QString said;
    } cases[] = {
        {"Написать в Viber", [&] { w->btn3Click(); }, "Не удалось открыть ссылку viber://chat?number=+380501234567"},
        {"to the other party", [&] { w->SpeedButton1Click(); },
         "Не удалось открыть ссылку viber://chat?number=+380671112233"},
        {"Открыть миниатюру", [&] { w->SpeedButton2Click(); }, "Не удалось открыть файл " + QDir::toNativeSeparators(thumb)},
        {"Открыть файл", [&] { w->SpeedButton3Click(); }, "Не удалось открыть файл " + QDir::toNativeSeparators(payload)},
        {"Открыть аватар", [&] { w->SpeedButton4Click(); },
         "Не удалось открыть файл " + QDir::toNativeSeparators(QFileInfo(dir + "Tmp/av1.jpg").absoluteFilePath())},
    };
    // Both lists are cleared before each click: one recorded target shows that the opening was
    // tried, and one message that its failure was told. Only the start of the text is compared, so
    // more words may follow the link or path.
    for (const auto &c : cases) {
        ui->messages.clear();
        ui->external.clear();
        c.click();
        ASSERT_EQ(ui->external.size(), 1) << c.name;
        ASSERT_EQ(ui->messages.size(), 1) << c.name;
        EXPECT_TRUE(ui->messages[0].text.startsWith(c.said)) << c.name << ": " << ui->messages[0].text.toStdString();
    }
}

TEST_F(ViberWindow, LinksAndFilesGoToTheDesktopOnlyWhenSafe)
{
    const QString script = messenger + "x.sh", doc = messenger + "offer.pdf";
    {
        // The block ends before the window opens, and with it the two files are closed and their
        // content written out.
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        s.write("#!/bin/sh\necho owned\n");
        QFile d(doc);
        d.open(QIODevice::WriteOnly);
        d.write("%PDF-1.4\n%%EOF\n");
    }
    {
        // Message 2 pairs a proper number with a PDF, message 3 a malformed number with a script.
        // Each sender is the other party of the other's message, so message 2 also leads to the
        // malformed number.
        messengerdb::Writer wr(file);
        wr.contact(1, "Иван", "Иван", "+380501234567");
        wr.contact(2, "Хакер", "Хакер", "+380&text=x");
        wr.chat(10, "Чат");
        wr.message(2, kDay0, 1, "документ", 10, 0, QString(), doc);
        wr.message(3, kDay0, 2, "скрипт", 10, 0, QString(), script);
    }
    openWindow();
    ASSERT_TRUE(select(2));
    w->btn3Click();
    w->SpeedButton3Click();
    ASSERT_EQ(ui->external.size(), 2);
    EXPECT_EQ(ui->external[0].target, "viber://chat?number=+380501234567");
    EXPECT_EQ(ui->external[1].target, QUrl::fromLocalFile(doc).toString());
    EXPECT_EQ(w->eNumber2->text(), "+380&text=x");
    // The first of three refusals. After it, message 3 is refused for its sender's number and then
    // for its file, which makes three messages, while the list of opened targets stays at two.
    w->SpeedButton1Click();   // the other party's number is no number
    ASSERT_TRUE(select(3));
    w->btn3Click();
    w->SpeedButton3Click();
    EXPECT_EQ(ui->external.size(), 2);
    EXPECT_EQ(ui->messages.size(), 3);
}

// Checks what a message carries into the cards opened from the menu, using message 5 from contact
// 1.
TEST_F(ViberWindow, SaleCardFromAMessage)
{
    openWindow();
    ASSERT_TRUE(select(5));
    QString tel1, planirovka, gorod, kontakt, komm, src, tag;
    // Queued before the click, because the card is modal: the handler runs while the card is open
    // and copies its fields, which can't be read after the card is gone. For a dialog of another
    // type the strings stay empty and the checks below fail.
    ui->dialogs << [&](QDialog *d) {
        auto *card = qobject_cast<TfProdazhaAdd *>(d);
        if (!card)
            return 0;
        tel1 = card->Tel1->text();
        planirovka = card->planirovka->currentText();
        gorod = card->gorod->text();
        kontakt = card->KONTAKT->text();
        komm = card->komm->toPlainText();
        src = card->src->text();
        tag = card->eSRC->text();
        return 0;
    };
    w->N2Click();
    EXPECT_EQ(tel1, "0501234567");
    // The type comes from the message's text, where "склад" wins over "дом", and the number above
    // from the sender with its "+38" dropped.
    EXPECT_EQ(planirovka, "скл");
    EXPECT_EQ(gorod, UserCity);
    EXPECT_EQ(kontakt, "Иван");
    EXPECT_EQ(komm, "Продам дом и склад");
    EXPECT_EQ(src, "viber");
    EXPECT_EQ(tag, "fChat_Viber");
    // The card's global pointer must be null again once the dialog has ended, so that nothing
    // reaches a card that no longer exists.
    EXPECT_EQ(fProdazhaAdd, nullptr);

    // The rent card and the phone check take the same number.
    ui->dialogs << [&](QDialog *d) {
        auto *card = qobject_cast<TfArendaAdd *>(d);
        // An empty string is stored when the dialog is of another type. Otherwise the number left
        // from the card before would let the check pass.
        tel1 = card ? card->Tel1->text() : QString();
        return 0;
    };
    w->N1Click();
    EXPECT_EQ(tel1, "0501234567");
    ui->dialogs << [&](QDialog *d) {
        auto *check = qobject_cast<TfProverkaTel *>(d);
        tel1 = check ? check->eTel->text() : QString();
        return 0;
    };
    w->N4Click();
    EXPECT_EQ(tel1, "0501234567");
}

// Opens the window twice, with the companion program present and then without it, and compares the
// submenu and what its items do.
TEST_F(ViberWindow, StoreCardsBehindThePresenceGate)
{
    openWindow();
    EXPECT_TRUE(w->Viber1Item->isVisible());
    ASSERT_TRUE(select(5));
    QString tel, contact, source, locality, region, body;
    ui->dialogs << [&](QDialog *d) {
        auto *card = qobject_cast<TStoreCard *>(d);
        if (!card)
            return 0;
        // The fields of this card are read by name through text(), except for the comment, which
        // is a text editor and is read directly.
        tel = card->text("eTel1");
        contact = card->text("eContactlico");
        source = card->text("cb33");
        locality = card->text("peBereg");
        region = card->text("peGorod");
        body = card->kommtext->toPlainText();
        return 0;
    };
    w->N7Click();
    EXPECT_EQ(ui->dialogNames.size(), 1);
    EXPECT_EQ(tel, "0501234567");
    EXPECT_EQ(contact, "Иван");
    EXPECT_EQ(source, "Viber");
    EXPECT_EQ(locality, UserCity);
    EXPECT_EQ(region, UserRegion);
    EXPECT_EQ(body, "Продам дом и склад");

    // Without the companion program: the submenu is hidden, its items only tell so.
    delete w;
    // The window is made anew for the second half, because the state of the submenu is checked
    // right after opening. The pointer is cleared so that it never refers to the deleted window.
    w = nullptr;
    main->mAliasBDE.SetText("IBLOCAL");
    openWindow();
    EXPECT_FALSE(w->Viber1Item->isVisible());
    ASSERT_TRUE(select(5));
    // The handler is called although the submenu is hidden, to check that it makes the test for
    // the companion program itself and does not rely on being out of sight.
    w->N3Click();
    // Still the one dialog from the first half: no card was opened this time, and the message took
    // its place.
    EXPECT_EQ(ui->dialogNames.size(), 1);
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messages.last().text, "У Вас  не установлена программа Таво недвижимости.");
}
