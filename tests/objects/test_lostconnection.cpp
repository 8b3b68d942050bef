// The own-object browsers on a served database whose server goes away while
// the agent works, and comes back.
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/clientcard.h"
#include "clients/clientreq.h"
#include "clients/pokazi.h"
#include "listings/adcard.h"
#include "listings/adcardspros.h"
#include "listings/adcardsutki.h"
#include "listings/adwindows.h"
#include "objects/ownbrowser.h"
#include "objects/owncards.h"
#include "phones/ring.h"
#include "platform/datagrid.h"
#include "support/colleague.h"
#include "support/dispatched.h"
#include "support/db_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

namespace {

const QString kLost = QStringLiteral("Потеряна связь с базой данных");


class LostConnection : public ::testing::Test {
protected:
    using Kind = ownquery::Kind;
    void SetUp() override
    {
        if (served.server.outcome == LocalServer::Outcome::NotStarted)
            GTEST_SKIP() << served.server.reason().toStdString();
        ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
        ClearPreviousQueries();
        ui = std::make_unique<ScriptedSeams>();
        dm1 = new Tdm1;
        dm1->Password = served.server.password;
        try {
            dm1->Open(served.server.host + QLatin1Char(':') + served.file);
        } catch (const DbError &e) {
            FAIL() << e.text().toStdString();
        }
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("insert into PRODAZHA (ID, TEL1, CENA, KONTAKT, ULICA, DATEINP) "
                               "values (7, '0501112233', 70000, 'Анна', 'Садовая', current_timestamp)"));
        Exec(q, QStringLiteral("insert into ARENDA (ID, TEL1, CENA, ULICA, DATEINP) "
                               "values (8, '0504445566', 9000, 'Липовая', current_timestamp)"));
    }
    void TearDown() override
    {
        for (TOwnBrowser *b : std::initializer_list<TOwnBrowser *>{fProdazhaOP, fArendaOP})
            delete b;
        fProdazhaOP = nullptr;
        fArendaOP = nullptr;
        delete dm1;
        dm1 = nullptr;
        ui.reset();
        ResetGlobals();
    }

    // The one box an action said: the lost connection, in Russian, with the
    // engine's text below it. Taken, whatever was said, so that the next
    // action is judged on its own.
    void saidLostOnce(const char *action)
    {
        const QString texts = ui->messageTexts().join(QLatin1Char('|'));
        const QList<ShownMessage> said = std::exchange(ui->messages, {});
        ASSERT_EQ(said.size(), 1) << action << ": " << texts.toStdString();
        const QString &text = said.first().text;
        EXPECT_TRUE(text.startsWith(kLost)) << action << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Текст ошибки для службы поддержки:"))) << action;
    }

    TOwnBrowser *openBrowser(Kind kind)
    {
        if (kind == Kind::Sale)
            return fProdazhaOP = new TfProdazhaOP;
        return fArendaOP = new TfArendaOP;
    }

    ServedProgramFolder served;
    std::unique_ptr<ScriptedSeams> ui;
};

TEST_F(LostConnection, OwnBrowsersSayItOnceForEachActionAndGoOnOnceTheServerIsBack)
{
    PrivateServer &server = *served.server.server;
    for (const Kind kind : {Kind::Sale, Kind::Rent}) {
        const char *name = kind == Kind::Sale ? "sale" : "rent";
        SCOPED_TRACE(name);
        const int id = kind == Kind::Sale ? 7 : 8;
        TOwnBrowser *b = openBrowser(kind);
        RunDispatched([b] { b->show(); });
        ASSERT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(b->q2->rowCount(), 1);
        ASSERT_TRUE(b->dxDBGrid1->locate(QStringLiteral("ID"), id));

        // The server goes away while the agent edits the object's card: the
        // save says so and the card stays open with the edit.
        bool saved = true;
        int price = 0;
        ui->dialogs << [&](QDialog *d) {
            auto *card = qobject_cast<TOwnObjectCard *>(d);
            EXPECT_TRUE(server.stop());
            card->cena->setValue(71000);
            saved = card->bbSaveClick();
            price = card->cena->value();
            return saved ? 1 : 0;
        };
        RunDispatched([b] { b->BitBtn2Click(); });
        EXPECT_FALSE(saved);
        EXPECT_EQ(price, 71000);
        saidLostOnce("the card's save");

        // "Обновить данные" (sale); the rent list's view "Все" reads it again.
        const QString again = QLatin1String(kind == Kind::Sale ? "N25Click" : "N1Click");
        QAction *refresh = b->findChild<QAction *>(again);
        ASSERT_NE(refresh, nullptr);
        RunDispatched([refresh] { refresh->trigger(); });
        saidLostOnce("Обновить данные");

        // The list's reopening after a card's save.
        LastCardSave = {b->Tag(), false, id, {}, {}, {}, {}};
        RunDispatched([b] { adwindows::callback(b->Tag(), QStringLiteral("CardSaved")); });
        saidLostOnce("the reopening after the save");

        // The window opened anew.
        b->close();
        delete b;
        b = openBrowser(kind);
        RunDispatched([b] { b->show(); });
        saidLostOnce("the opening");
        EXPECT_TRUE(b->isVisible());
        EXPECT_GT(b->Limit(), 0);

        // The server is back: the agent's next action connects again.
        ASSERT_TRUE(server.start());
        QTest::keyClick(b->dxDBGrid1->view(), Qt::Key_Down);
        refresh = b->findChild<QAction *>(again);
        ASSERT_NE(refresh, nullptr);
        RunDispatched([refresh] { refresh->trigger(); });
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(b->q2->rowCount(), 1);
        ui->messages.clear();
    }
}

// The own object's card of a row, and the agent's new price saved.
template <class Card>
QDialog *ownCard(int id)
{
    auto *c = new Card;
    c->seID->setValue(id);
    return c;
}
void typePriceAndSave(QDialog *d)
{
    auto *c = static_cast<TOwnObjectCard *>(d);
    c->cena->setValue(c->cena->value() + 500);
    c->bbSaveClick();
}
// An advertisement's card of a row, and the agent's text saved.
template <class Card>
QDialog *adCard(int id)
{
    auto *c = new Card;
    c->id->setValue(id);
    return c;
}
template <class Card>
void typeTextAndSave(QDialog *d)
{
    auto *c = static_cast<Card *>(d);
    c->msg->setPlainText(QStringLiteral("Мой текст"));
    c->btnSaveClick();
}

// A card of a stored row opened while the server is away: it says so once and
// closes, and a save it is still asked for (after the server is back, with
// what the agent typed into its empty fields) writes nothing over the row.
TEST_F(LostConnection, ACardWhoseRowCouldNotBeReadClosesAndNeverWritesOverIt)
{
    PrivateServer &server = *served.server.server;
    const struct {
        const char *name;
        const char *insert;   // the stored row, its ID bound
        const char *table, *column, *stored;
        std::function<QDialog *(int)> open;             // the card of the row, not shown yet
        std::function<void(QDialog *)> typeAndSave;     // the agent's edit, then "Сохранить"
    } cases[] = {
        {"own object for sale", "insert into PRODAZHA (ID, TEL1, CENA, ULICA) values (?, '0501112233', 70000, 'Садовая')",
         "PRODAZHA", "ULICA", "Садовая",
         ownCard<TfProdazhaAdd>, typePriceAndSave},
        {"own object for rent", "insert into ARENDA (ID, TEL1, CENA, ULICA) values (?, '0504445566', 9000, 'Липовая')",
         "ARENDA", "ULICA", "Липовая",
         ownCard<TfArendaAdd>, typePriceAndSave},
        {"client", "insert into CLIENT (ID, FIO, TEL1, EMAIL, ARC) values (?, 'Иван', '0507778899', 'ivan@example.com', 0)",
         "CLIENT", "EMAIL", "ivan@example.com",
         [](int id) { auto *c = new TfClient; c->ID->setValue(id); return c; },
         [](QDialog *d) {
             auto *c = static_cast<TfClient *>(d);
             c->fio->setText(QStringLiteral("Иван Петров"));
             c->Tel1->setText(QStringLiteral("0507778899"));
             c->bbSaveClick();
         }},
        {"client's requirement", "insert into CLIENT_ORDER (ID, CLIENT_ID, AR_PR, PL, KOMM) values (?, 1, 'Покупка', 'кв', 'у метро')",
         "CLIENT_ORDER", "KOMM", "у метро",
         [](int id) { auto *c = new TfClient1; c->ID->setValue(id); return c; },
         [](QDialog *d) {
             auto *c = static_cast<TfClient1 *>(d);
             c->pr->setChecked(true);
             c->pl->setCurrentIndex(1);
             c->bbSaveClick();
         }},
        {"showing", "insert into POKAZI (ID, DMR, HH, MM, VID, KOMM) values (?, current_timestamp, 11, 30, 'показ', 'ключи у соседей')",
         "POKAZI", "KOMM", "ключи у соседей",
         [](int id) { auto *c = new TfPokaziADD; c->seID->setValue(id); return c; },
         [](QDialog *d) {
             auto *c = static_cast<TfPokaziADD *>(d);
             c->dmy->setValue(QDate::currentDate());
             c->vid->setEditText(QStringLiteral("показ"));
             c->bbSaveClick();
         }},
        {"private advertisement", "insert into INET (ID, MSG, TEL1, DATEINP) values (?, 'Квартира у метро', '0501112233', current_timestamp)",
         "INET", "TEL1", "0501112233",
         adCard<TfMsgCard>, typeTextAndSave<TfMsgCard>},
        {"daily-rent advertisement", "insert into INET_SUTKI (ID, MSG, TEL1, DATEINP) values (?, 'Посуточно', '0502223344', current_timestamp)",
         "INET_SUTKI", "TEL1", "0502223344",
         adCard<TfMsgCardSutki>, typeTextAndSave<TfMsgCardSutki>},
        {"demand", "insert into SPROS (ID, MSG, TEL1, DATEINP) values (?, 'Куплю квартиру', '0503334455', current_timestamp)",
         "SPROS", "TEL1", "0503334455",
         adCard<TfMsgCardSpros>, typeTextAndSave<TfMsgCardSpros>},
    };
    ProgramPath = served.dir;   // where a card keeps its layout
    int id = 100;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        ++id;
        {
            QSqlQuery q(dm1->inData);
            Exec(q, QString::fromUtf8(t.insert), {id});
        }
        ASSERT_TRUE(server.stop());
        std::unique_ptr<QDialog> card(t.open(id));
        RunDispatched([&card] { card->show(); });
        saidLostOnce("the card's opening");
        // Closed once its showing is over (the loop of its exec() runs then).
        QCoreApplication::sendPostedEvents(card.get(), 0);
        EXPECT_FALSE(card->isVisible());
        EXPECT_EQ(card->result(), QDialog::Rejected);

        // The server is back and the agent's next key press connects again;
        // a save the card is still asked for writes nothing.
        ASSERT_TRUE(server.start());
        QTest::keyClick(card.get(), Qt::Key_Shift);
        t.typeAndSave(card.get());
        const QStringList said = ui->messageTexts();
        ui->messages.clear();
        EXPECT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(!said.isEmpty() && said.first().startsWith(QStringLiteral("Карточка не прочитана из базы данных")))
            << said.join(QLatin1Char('|')).toStdString();
        Colleague colleague(dm1->inData);
        QSqlQuery q(colleague.db());
        ASSERT_TRUE(q.prepare(QStringLiteral("select %1 from %2 where ID=?").arg(QLatin1String(t.column),
                                                                                    QLatin1String(t.table))));
        q.addBindValue(id);
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toString().trimmed(), QString::fromUtf8(t.stored));
    }
}

// "Ред-ть" while the server is away says so; a click into the list meanwhile
// says nothing; once the server is back, "Ред-ть" opens the object's card
// with the object as stored, and says nothing.
TEST_F(LostConnection, EditOpensTheStoredObjectOnceTheServerIsBack)
{
    PrivateServer &server = *served.server.server;
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_TRUE(b->dxDBGrid1->locate(QStringLiteral("ID"), 7));
    // The card run by exec(), as the program runs it: what it shows is read
    // once its loop runs, and it is closed then, unless it closed itself.
    struct Seen {
        bool open = false;
        int price = 0;
        QString street;
    };
    const auto card = [this](Seen &seen) {
        ui->dialogs << [&seen](QDialog *d) {
            QTimer::singleShot(1, d, [d, &seen] {
                auto *c = qobject_cast<TOwnObjectCard *>(d);
                seen = {d->isVisible(), c ? c->cena->value() : 0, c ? c->ulica->currentText() : QString()};
                d->reject();
            });
            return d->exec();
        };
    };

    ASSERT_TRUE(server.stop());
    Seen first;
    card(first);
    QTest::mouseClick(b->BitBtn2, Qt::LeftButton);
    saidLostOnce("Ред-ть");
    EXPECT_FALSE(first.open);
    // The agent clicks into the list while the server is still away: the
    // click finds it away and reads nothing.
    QTest::mouseClick(b->dxDBGrid1->view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(server.start());
    Seen second;
    card(second);
    QTest::mouseClick(b->BitBtn2, Qt::LeftButton);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(second.open);
    EXPECT_EQ(second.price, 70000);
    EXPECT_EQ(second.street, QStringLiteral("Садовая"));
}

// The limit of constant 20 is kept when the constant cannot be read.
TEST_F(LostConnection, TheListLimitStaysWhenTheConstantDoesNotAnswer)
{
    {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("update or insert into CONST (ID, N, ZN) values (20, 'max', '3') matching (ID)"));
    }
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->Limit(), 3);
    ASSERT_TRUE(served.server.server->stop());
    RunDispatched([b] { b->N25Click(); });
    saidLostOnce("Обновить данные");
    EXPECT_EQ(b->Limit(), 3);
}

} // namespace
