// Passing objects to the outside MLS: the fill from an own object or an
// advertisement, the login, the form posted to the relay, and the mark of the
// record the window was opened for.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/infoanalizbk.h"
#include "objects/ownbrowser.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "sharing/cloudupload.h"
#include "sharing/somutil.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/partner_service.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

const QString kPath = QStringLiteral("/som_est/som_order.php");
const QString kNoLogin = QStringLiteral("Укажите Login и Password для SOM API");

// Stands in for a database row. The map is captured by value, so the reader outlives the caller's
// temporaries, and a later edit of the map needs a new Row(). A missing column yields an invalid
// QVariant, which is how a row without some fields is imitated.
mls::FieldFn Row(const QVariantMap &m)
{
    return [m](const QString &f) { return m.value(f); };
}

TEST(MlsFill, OwnObjectsAndAdvertisements)
{
    // The row has no city column; object_city is taken from this global.
    UserCity = QStringLiteral("Ялта");
    QVariantMap sale{{"PLANIROVKA", QStringLiteral("пом")}, {"KOMNAT", 3},       {"CENA", 50000},
                     {"VALUTA", QStringLiteral("руб")},     {"S1", 45.5},        {"S2", 30.0},
                     {"S3", QVariant()},                    {"UCHASTOK", 6},     {"ETAZH", 2},
                     {"ETAZHNOST", 5},                      {"LINK", "http://x"}, {"KOMM", QStringLiteral("Тихо")},
                     {"TEL1", "0501112233"},                {"RAYON", "Центр"},  {"ULICA", "Садовая"},
                     {"DOM", "5а"}};
    // The first argument chooses sale (true) or rent (false). The id and the window name come back
    // unchanged as id and src, so the mark can later find its record.
    MlsTransferRequest r = mls::FromOwnObject(true, Row(sale), 7, QStringLiteral("fProdazhaOP2"));
    EXPECT_EQ(r.object_type, QStringLiteral("помещение свободного назначения"));
    EXPECT_EQ(r.type, QStringLiteral("продажа"));
    EXPECT_EQ(r.rooms, QStringLiteral("3"));
    EXPECT_EQ(r.price, QStringLiteral("50000"));
    EXPECT_EQ(r.currency, QStringLiteral("rub"));
    EXPECT_EQ(r.area, QStringLiteral("45.5"));
    EXPECT_EQ(r.area_living, QStringLiteral("30"));
    // A null column becomes empty text, not "0".
    EXPECT_EQ(r.area_kitchen, QString());
    EXPECT_EQ(r.area_land, QStringLiteral("6"));
    // Two fields checked at once: floor "2" joined with floors "5" gives "25".
    EXPECT_EQ(r.floor + r.floors, QStringLiteral("25"));
    EXPECT_EQ(r.object_city, QStringLiteral("Ялта"));
    EXPECT_EQ(r.photos, QStringLiteral("http://x"));
    EXPECT_EQ(r.house_num, QStringLiteral("5а"));
    EXPECT_EQ(r.src, QStringLiteral("fProdazhaOP2"));
    EXPECT_EQ(r.source, MlsSource::OwnSale);
    EXPECT_EQ(r.id, 7);

    // Rooms only as one character; no price, no currency either.
    sale["KOMNAT"] = 12;
    // VALUTA still holds roubles from the first fill, so the empty currency below follows from the
    // zero price alone.
    sale["CENA"] = 0;
    sale["PLANIROVKA"] = QStringLiteral("кв");
    r = mls::FromOwnObject(true, Row(sale), 7, QStringLiteral("fProdazhaOP"));
    EXPECT_EQ(r.rooms, QString());
    EXPECT_EQ(r.price + r.currency, QString());
    EXPECT_EQ(r.object_type, QStringLiteral("квартира"));

    // Rent: the area is S, no plot, living or kitchen area.
    const QVariantMap rent{{"PLANIROVKA", QStringLiteral("гост")}, {"KOMNAT", 1}, {"CENA", 300},
                           {"VALUTA", QStringLiteral("дол")},      {"S", 33},     {"UCHASTOK", 4}};
    // The row has UCHASTOK 4, yet area_land must stay empty, because a rent fill ignores the plot
    // even when one is present.
    r = mls::FromOwnObject(false, Row(rent), 9, QStringLiteral("fArendaOP"));
    EXPECT_EQ(r.type, QStringLiteral("сдать"));
    // A PLANIROVKA code without a matching object type leaves the field empty instead of passing
    // the raw code on.
    EXPECT_EQ(r.object_type, QString());
    EXPECT_EQ(r.currency, QStringLiteral("usd"));
    EXPECT_EQ(r.area, QStringLiteral("33"));
    EXPECT_EQ(r.area_land, QString());
    EXPECT_EQ(r.source, MlsSource::OwnRent);

    // An advertisement: no roubles; sale and rent at once leave the operation empty.
    const struct {
        // The PR and AR flags of the advertisement: 1,0 gives a sale, 0,1 a rent, and 1,1 no
        // operation.
        int pr, ar;
        const char *valuta, *type, *currency;
    } ads[] = {{1, 0, "руб", "продажа", ""}, {0, 1, "грн", "сдать", "uah"}, {1, 1, "дол", "", "usd"}};
    for (const auto &c : ads) {
        // Advertisements use other column names than own objects: PL for the type, SUCH for the
        // plot, MSG for the notes. Rooms and areas also arrive as text here.
        const QVariantMap ad{{"PR", c.pr},           {"AR", c.ar}, {"VALUTA", QString::fromUtf8(c.valuta)},
                             {"CENA", 1000},         {"PL", "дача"}, {"KOMNAT", "2"},
                             {"SUCH", "6"},          {"S", "80"},  {"MSG", QStringLiteral("Дача у моря")}};
        r = mls::FromNoCommissionAd(Row(ad), 11);
        EXPECT_EQ(r.type, QString::fromUtf8(c.type)) << c.valuta;
        EXPECT_EQ(r.currency, QString::fromUtf8(c.currency)) << c.valuta;
        EXPECT_EQ(r.object_type, QStringLiteral("дача"));
        EXPECT_EQ(r.notes, QStringLiteral("Дача у моря"));
        // Plot "6" joined with area "80" gives "680".
        EXPECT_EQ(r.area_land + r.area, QStringLiteral("680"));
        EXPECT_EQ(r.src, QStringLiteral("fInfoAnalizBK"));
        EXPECT_EQ(r.source, MlsSource::NoCommissionAd);
    }
}

class Mls : public DbTest {
protected:
    FakeService fake;

    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
        SNUM = QStringLiteral("S-MLS-1");
        // The session password lives outside the fixture, so it is cleared both here and in
        // TearDown. Otherwise a password typed in one test would fill the window of the next.
        mls::ForgetPassword();
        mls::RegisterOpeners();
        // Moves generated ids far above the small ones the tests insert by hand, such as 1, 2, 501
        // and 502, so the two cannot collide.
        dm1->ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO 100000"));
    }
    void TearDown() override
    {
        // The windows go before the base TearDown because they show rows of its database. Deleting
        // a null pointer does nothing, so a test need not open them all. The list type is spelled
        // out because the pointers are of different classes.
        for (TOwnBrowser *b : std::initializer_list<TOwnBrowser *>{fProdazhaOP, fProdazhaOP1, fProdazhaOP2,
                                                                   fProdazhaOP3, fArendaOP})
            delete b;
        delete bk;
        mls::ForgetPassword();
        DbTest::TearDown();
    }
    // Works whether or not the constant already has a row, since matching (ID) turns the insert
    // into an update.
    void setConst(int id, const QString &value)
    {
        sql(QStringLiteral("update or insert into CONST (ID, ZN) values (?, ?) matching (ID)"), {id, value});
    }
    // Each object starts with the status 'действует'; the tests compare against it to prove that
    // nothing was marked.
    void sale(int id, const QString &type, int rooms, int price, const QString &valuta)
    {
        sql(QStringLiteral("insert into PRODAZHA (ID, TEL1, PLANIROVKA, KOMNAT, CENA, VALUTA, STATUS, KONTAKT, ULICA, "
                           "RAYON, DATEINP) values (?, '0501112233', ?, ?, ?, ?, 'действует', 'Анна', 'Садовая', "
                           "'Центр', current_timestamp)"),
            {id, type, rooms, price, valuta});
    }
    // A table name cannot be a bound parameter, so it is put into the text; the id is bound.
    QString status(const char *table, int id)
    {
        return scalar(QStringLiteral("select STATUS from %1 where id=?").arg(QLatin1String(table)), {id}).toString();
    }
    // The time of day is dropped so the result can be compared with the current date.
    QDate statusDate(const char *table, int id)
    {
        return scalar(QStringLiteral("select DATE_STATUS from %1 where id=?").arg(QLatin1String(table)), {id})
            .toDateTime()
            .date();
    }
    // Returns the raw text, so a search finds a password under any section or key. A file that
    // cannot be opened reads as empty.
    QString ini() const
    {
        QFile f(ProgramIniPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The next window: shown, login typed, sent; the window's outcome.
    void sendNext(const QString &email, const QString &psw, std::function<void(TfSomUtil *)> more = {})
    {
        // This only queues the handler, so sendNext must come before the call that opens the
        // window. The strings and the callback are copied because the handler runs after sendNext
        // has returned; whatever the callback itself holds by reference must still be alive then.
        ui->dialogs << [=](QDialog *d) {
            auto *w = qobject_cast<TfSomUtil *>(d);
            EXPECT_NE(w, nullptr);
            // EXPECT does not stop the handler, and ASSERT cannot be used in a lambda that returns
            // a value. Returning 0 equals QDialog::Rejected.
            if (!w)
                return 0;
            // Must precede the typing, because FormShow fills the login and password with the
            // remembered values.
            w->FormShow();
            w->eEmail->setText(email);
            w->ePsw->setText(psw);
            // Runs with the login typed but nothing sent yet: the place to check the filled fields
            // or to change something behind the open window.
            if (more)
                more(w);
            w->BitBtn1Click();
            return w->result();
        };
    }
    // The window is kept in the global so that TearDown deletes it. A second call overwrites the
    // pointer, so the earlier window has to be deleted first.
    TfProdazhaOP *openSale()
    {
        fProdazhaOP = new TfProdazhaOP;
        fProdazhaOP->show();
        return fProdazhaOP;
    }
    TfInfoAnalizBK *bk = nullptr;
};

// Both windows are closed and created anew after the constant changes; the test does not expect an
// open window to react.
TEST_F(Mls, ItemShownOnlyWhileConstant21IsOne)
{
    sale(1, QStringLiteral("кв"), 2, 1000, QStringLiteral("дол"));
    TfProdazhaOP *s = openSale();
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    EXPECT_FALSE(s->SOMMLS1->isVisible());
    EXPECT_FALSE(fArendaOP->SOMMLS1->isVisible());
    delete fProdazhaOP;
    delete fArendaOP;
    fArendaOP = nullptr;

    setConst(21, QStringLiteral("1"));
    s = openSale();
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    EXPECT_TRUE(s->SOMMLS1->isVisible());
    EXPECT_TRUE(s->SOMMLS1->isEnabled());
    EXPECT_TRUE(fArendaOP->SOMMLS1->isVisible());
    EXPECT_TRUE(fArendaOP->SOMMLS1->isEnabled());
}

// Two windows and two objects are needed here: a mark that followed a grid instead of the id in
// the request would land on object 1.
TEST_F(Mls, SuccessMarksTheObjectItWasOpenedForAndNoOther)
{
    setConst(21, QStringLiteral("1"));
    UserCity = QStringLiteral("Симферополь");
    sale(1, QStringLiteral("кв"), 2, 1000, QStringLiteral("дол"));
    sale(2, QStringLiteral("пом"), 3, 50000, QStringLiteral("руб"));
    fake.route(kPath, QStringLiteral("success"));
    TfProdazhaOP *first = openSale();
    TfProdazhaOP *second = TfProdazhaOP::CreateExtraWindow(2);
    ASSERT_TRUE(second->dxDBGrid1->locate(QStringLiteral("ID"), 2));
    ASSERT_TRUE(first->dxDBGrid1->locate(QStringLiteral("ID"), 1));

    // While the window is open, the other list moves; the mark still goes to object 2.
    sendNext(QStringLiteral("  agent@som.ru "), QStringLiteral("secret"), [&](TfSomUtil *w) {
        EXPECT_EQ(w->eSrc->text(), QStringLiteral("fProdazhaOP2"));
        EXPECT_EQ(w->eObject_type->currentText(), QStringLiteral("помещение свободного назначения"));
        EXPECT_EQ(w->ePrice->text(), QStringLiteral("50000"));
        second->dxDBGrid1->locate(QStringLiteral("ID"), 1);
    });
    second->dxDBGrid1->locate(QStringLiteral("ID"), 2);
    // Opens the window, runs the queued handler and returns after the window has closed, so the
    // results can be checked at once.
    second->SOMMLS1->trigger();

    ASSERT_EQ(fake.count(kPath), 1);
    const FakeRequest req = fake.last(kPath);
    QStringList names;
    for (const FakePart &p : req.parts) {
        names << p.name;
        EXPECT_EQ(p.encoding, QStringLiteral("8bit")) << p.name.toStdString();
    }
    // Comparing whole lists checks presence, count and order together. Fields without a value must
    // be posted too: the inserted row has no area or second phone, yet both names are expected.
    EXPECT_EQ(names, (QStringList{"SNUM",        "email",       "psw",       "object_city", "object_type", "type",
                                  "notes",       "client_fio",  "phone1",    "phone2",      "phone3",      "price",
                                  "currency",    "district",    "street",    "house_num",   "flat_num",    "area",
                                  "area_living", "area_kitchen", "area_land", "rooms",       "floor",       "floors",
                                  "condition",   "headline",    "promo",     "photos",      "agent_email"}));
    EXPECT_EQ(req.field("SNUM"), QStringLiteral("S-MLS-1"));
    EXPECT_EQ(req.field("email"), QStringLiteral("  agent@som.ru "));   // sent as typed
    EXPECT_EQ(req.field("object_type"), QStringLiteral("помещение свободного назначения"));
    EXPECT_EQ(req.field("type"), QStringLiteral("продажа"));
    EXPECT_EQ(req.field("rooms"), QStringLiteral("3"));
    EXPECT_EQ(req.field("price"), QStringLiteral("50000"));
    EXPECT_EQ(req.field("currency"), QStringLiteral("rub"));
    EXPECT_EQ(req.field("object_city"), QStringLiteral("Симферополь"));

    EXPECT_EQ(status("PRODAZHA", 2), QStringLiteral("SOM"));
    EXPECT_EQ(statusDate("PRODAZHA", 2), QDate::currentDate());
    EXPECT_EQ(status("PRODAZHA", 1), QStringLiteral("действует"));
    // The list that opened it was re-read and kept the row it was on.
    EXPECT_EQ(second->dxDBGrid1->currentValue(QStringLiteral("ID")).toInt(), 1);
    // Reads the status from the grid, not from the table, so it proves that the list itself shows
    // the new mark.
    ASSERT_TRUE(second->dxDBGrid1->locate(QStringLiteral("ID"), 2));
    EXPECT_EQ(second->dxDBGrid1->currentValue(QStringLiteral("STATUS")).toString(), QStringLiteral("SOM"));
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fSomUtil")});
    EXPECT_EQ(fSomUtil, nullptr);

    // The login is kept trimmed, the password only in memory.
    IniFile file(ProgramIniPath());
    EXPECT_EQ(file.value(QStringLiteral("SOM"), QStringLiteral("Email")), QStringLiteral("agent@som.ru"));
    EXPECT_FALSE(ini().contains(QStringLiteral("secret")));
    EXPECT_EQ(mls::SessionPassword(), QStringLiteral("secret"));
    // The second window is opened from the other list, so the remembered password is not tied to
    // the window that first used it. The handler returns without pressing the button, so nothing
    // more is sent.
    ui->dialogs << [](QDialog *d) {
        auto *w = qobject_cast<TfSomUtil *>(d);
        w->FormShow();
        EXPECT_EQ(w->ePsw->text(), QStringLiteral("secret"));
        EXPECT_EQ(w->eEmail->text(), QStringLiteral("agent@som.ru"));
        return 0;
    };
    first->SOMMLS1->trigger();
}

TEST_F(Mls, ShortLoginOrPasswordSendsAndStoresNothing)
{
    MlsTransferRequest r;
    // Built by hand: with the login refused, only the source and id are set, enough to name a
    // record that must stay unmarked.
    r.source = MlsSource::OwnSale;
    r.id = 1;
    sale(1, QStringLiteral("кв"), 2, 1000, QStringLiteral("дол"));
    const QString before = ini();
    // One field is long and the other has two characters, then the reverse, so each length has to
    // be checked separately and not their sum.
    sendNext(QStringLiteral("a-very-long-login@som.ru"), QStringLiteral("ab"));
    mls::OpenTransfer(r);
    sendNext(QStringLiteral("ab"), QStringLiteral("long password"));
    mls::OpenTransfer(r);
    EXPECT_EQ(ui->messageTexts(), (QStringList{kNoLogin, kNoLogin}));
    EXPECT_EQ(fake.count(), 0);
    // Even the valid login of the first attempt must not reach the file.
    EXPECT_EQ(ini(), before);
    EXPECT_EQ(mls::SessionPassword(), QString());
    EXPECT_EQ(status("PRODAZHA", 1), QStringLiteral("действует"));
}

TEST_F(Mls, RefusalOrNoAnswerMarksNothingAndKeepsTheWindow)
{
    sale(1, QStringLiteral("кв"), 2, 1000, QStringLiteral("дол"));
    MlsTransferRequest r = mls::ReadOwnObject(true, 1, QStringLiteral("fProdazhaOP"));
    r.notes = QStringLiteral("Описание");
    fake.route(kPath, QStringLiteral("fail"));
    QString panelText;
    sendNext(QStringLiteral("agent@som.ru"), QStringLiteral("secret"), [&](TfSomUtil *w) {
        // Catches the text the panel shows while the window is open, as the window is gone when
        // OpenTransfer returns.
        QObject::connect(w->pnlOblako, &cloud::CloudPanel::shown, [&](cloud::CloudPanel::Look, const QString &t) { panelText = t; });
    });
    mls::OpenTransfer(r);
    EXPECT_EQ(fake.count(kPath), 1);
    EXPECT_EQ(panelText, QStringLiteral("Ошибка. Информация не размещена. Повторите позже."));
    EXPECT_EQ(status("PRODAZHA", 1), QStringLiteral("действует"));
    // A refusal by the relay is told in the panel only; a message box appears only in the case
    // below, where no answer comes.
    EXPECT_TRUE(ui->messages.isEmpty());

    // No service at all: the same, and the reason is shown.
    ServerUrl = QStringLiteral("http://127.0.0.1:1");
    // The -1 is neither dialog result, so it shows whether the handler ran at all.
    int result = -1;
    ui->dialogs << [&](QDialog *d) {
        auto *w = qobject_cast<TfSomUtil *>(d);
        w->FormShow();
        // Nothing is typed this time. Getting past the login check means the login and password of
        // the refused attempt were remembered.
        w->BitBtn1Click();
        result = w->result();
        EXPECT_EQ(w->eNotes->toPlainText(), QStringLiteral("Описание"));
        return result;
    };
    mls::OpenTransfer(r);
    EXPECT_EQ(result, int(QDialog::Rejected));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Ошибка. Информация не размещена.")));
    EXPECT_EQ(status("PRODAZHA", 1), QStringLiteral("действует"));
    EXPECT_FALSE(ini().contains(QStringLiteral("secret")));
}

TEST_F(Mls, AcceptedButNotMarkedIsReportedAndTheWindowCloses)
{
    sale(1, QStringLiteral("кв"), 2, 1000, QStringLiteral("дол"));
    const MlsTransferRequest r = mls::ReadOwnObject(true, 1, QStringLiteral("fProdazhaOP"));
    // The request was read while the row existed; deleting it now leaves the mark with nothing to
    // update after the relay has accepted.
    sql(QStringLiteral("delete from PRODAZHA where id=1"));
    // The reply need not be exactly "success"; a longer one containing it is accepted as well.
    fake.route(kPath, QStringLiteral("ok success"));
    int result = -1;
    sendNext(QStringLiteral("agent@som.ru"), QStringLiteral("secret"),
             [&](TfSomUtil *w) { QObject::connect(w, &QDialog::finished, [&](int r) { result = r; }); });
    mls::OpenTransfer(r);
    EXPECT_EQ(result, int(QDialog::Accepted));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("не удалось")));
}

TEST_F(Mls, OldPasswordInTheIniIsTakenOutAtTheNextTransfer)
{
    IniFile file(ProgramIniPath());
    file.setValue(QStringLiteral("SOM"), QStringLiteral("Email"), QStringLiteral("agent@som.ru"));
    file.setValue(QStringLiteral("SOM"), QStringLiteral("Psw"), QStringLiteral("oldsecret"));
    // The file has to be written before the window opens, since FormShow reads the old password
    // from it. SetUp has cleared the session password, so the file is the only source.
    ASSERT_TRUE(file.save());
    sale(1, QStringLiteral("кв"), 2, 1000, QStringLiteral("дол"));
    fake.route(kPath, QStringLiteral("success"));
    ui->dialogs << [](QDialog *d) {
        auto *w = qobject_cast<TfSomUtil *>(d);
        w->FormShow();
        EXPECT_EQ(w->ePsw->text(), QStringLiteral("oldsecret"));
        w->BitBtn1Click();
        return w->result();
    };
    mls::OpenTransfer(mls::ReadOwnObject(true, 1, QStringLiteral("fProdazhaOP")));
    EXPECT_EQ(fake.last(kPath).field("psw"), QStringLiteral("oldsecret"));
    // The old password is still used for this transfer, but sending removes it from the file.
    EXPECT_FALSE(ini().contains(QStringLiteral("oldsecret")));
    EXPECT_EQ(status("PRODAZHA", 1), QStringLiteral("SOM"));
}

TEST_F(Mls, MissingIniClosesTheWindowNotTheProgram)
{
    sale(1, QStringLiteral("кв"), 2, 1000, QStringLiteral("дол"));
    ASSERT_TRUE(QFile::remove(ProgramIniPath()));
    fake.route(kPath, QStringLiteral("success"));
    // Both values are long enough and the relay would answer with success, so only the absent file
    // can stop the sending.
    sendNext(QStringLiteral("agent@som.ru"), QStringLiteral("secret"));
    mls::OpenTransfer(mls::ReadOwnObject(true, 1, QStringLiteral("fProdazhaOP")));
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Не найден файл ")));
    EXPECT_EQ(fake.count(), 0);
    // The file must not be created again as a side effect of trying to store the login.
    EXPECT_FALSE(QFile::exists(ProgramIniPath()));
    EXPECT_EQ(status("PRODAZHA", 1), QStringLiteral("действует"));
}

TEST_F(Mls, NoCommissionAdvertisementGetsMark11)
{
    setConst(21, QStringLiteral("1"));
    const QDateTime when(QDate::currentDate().addDays(-1), QTime(12, 0));
    // The two advertisements differ only in ID, so a mark set by any other column would hit both.
    for (int id : {501, 502})
        sql(QStringLiteral("insert into INET_BK (ID, MSG, TEL1, DATEINP, RAYON, AR, PR, PL, CENA, VALUTA, ISOK, LINK, "
                           "KOMNAT, S) values (?, 'Квартира', '0501112233', ?, 'Центр', 0, 1, 'кв', 40000, 'руб', 0, "
                           "'http://site/1', '2', '54')"),
            {id, when});
    fake.route(kPath, QStringLiteral("success"));
    bk = new TfInfoAnalizBK;
    bk->show();
    ASSERT_TRUE(bk->SOMMLS1->isVisible());
    ASSERT_TRUE(bk->SOMMLS1->isEnabled());
    ASSERT_TRUE(bk->dxDBGridInetBK->locate(QStringLiteral("ID"), 502));
    sendNext(QStringLiteral("agent@som.ru"), QStringLiteral("secret"), [](TfSomUtil *w) {
        EXPECT_EQ(w->eSrc->text(), QStringLiteral("fInfoAnalizBK"));
        // Roubles give no currency for an advertisement, yet the price is still posted, as the
        // check of "40000" shows.
        EXPECT_EQ(w->eCurrency->currentText(), QString());
        EXPECT_EQ(w->eArea->text(), QStringLiteral("54"));
    });
    bk->SOMMLS1->trigger();
    EXPECT_EQ(fake.last(kPath).field("price"), QStringLiteral("40000"));
    EXPECT_EQ(scalar(QStringLiteral("select ISOK from INET_BK where id=502")).toInt(), 11);
    EXPECT_EQ(scalar(QStringLiteral("select ISOK from INET_BK where id=501")).toInt(), 0);
    // The list must still stand on the same advertisement after the mark.
    EXPECT_EQ(bk->CurrentId(), 502);
}

TEST(MlsService, RelayTakesAFilledForm)
{
    FakeService fake;
    fakepartner::Install(fake);
    svc::Form form;
    ServerUrl = fake.url();
    MlsTransferRequest r;
    r.object_type = QStringLiteral("квартира");
    mls::BuildForm(form, mls::Parts(QStringLiteral("S1"), QStringLiteral("a@b.c"), QStringLiteral("pwd"), r));
    EXPECT_TRUE(mls::Accepted(svc::Post(kPath, form)));
    svc::Form empty;
    // Going round the window lets an empty login reach the relay, so here the refusal comes from
    // the reply and not from the length check.
    mls::BuildForm(empty, mls::Parts(QStringLiteral("S1"), QString(), QString(), r));
    EXPECT_FALSE(mls::Accepted(svc::Post(kPath, empty)));
    // The global would otherwise keep the address of a service that is destroyed at the end of
    // this test.
    ServerUrl.clear();
}

} // namespace
