// The own-object browsers on a served database whose server goes away while
// the agent works, and comes back.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adwindows.h"
#include "objects/ownbrowser.h"
#include "objects/owncards.h"
#include "platform/datagrid.h"
#include "support/dispatched.h"
#include "support/db_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <functional>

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
    // engine's text below it.
    void saidLostOnce(const char *action)
    {
        ASSERT_EQ(ui->messages.size(), 1) << action << ": " << ui->messageTexts().join(QLatin1Char('|')).toStdString();
        const QString &text = ui->messages.first().text;
        EXPECT_TRUE(text.startsWith(kLost)) << action << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Текст ошибки для службы поддержки:"))) << action;
        ui->messages.clear();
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
