// The own-object browsers on a served database whose server goes away while
// the agent works, and comes back.
#include "lost_fixture.h"

#include <QProcess>
#include <QStandardPaths>

#include <QScopeGuard>

namespace {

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


// The server restarted while the agent did nothing: the first action of each
// kind reads again with no box, in the main window and inside a dialog.
TEST_F(LostConnection, TheFirstActionOfEachKindAfterARestartWhileIdleWorks)
{
    PrivateServer &server = *served.server.server;
    ProgramPath = served.dir;
    {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (21, 'Иван', '0507778899', 0)"));
        Exec(q, QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID, KOMM) "
                               "values (22, current_timestamp, 11, 30, 'показ', 'ключи у соседей')"));
    }
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    TOwnBrowser *rent = openBrowser(Kind::Rent);
    auto pokazi = std::make_unique<TfPokaziOP>();
    auto clients = std::make_unique<TfClientOP>();
    RunDispatched([&] {
        sale->show();
        rent->show();
        pokazi->show();
        clients->show();
    });
    ASSERT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(sale->dxDBGrid1->locate(QStringLiteral("ID"), 7));

    int seenPrice = 0;
    int searched = 0;
    const struct {
        const char *name;
        std::function<void()> act;
        std::function<void()> check;
    } cases[] = {
        {"sale: Обновить данные", [&] { ChooseFromMenu(sale->PopupMenu1, "N25Click"); },
         [&] { EXPECT_EQ(sale->q2->rowCount(), 1); }},
        {"rent: Все", [&] { ChooseFromMenu(rent->PopupMenu1, "N1Click"); },
         [&] { EXPECT_EQ(rent->q2->rowCount(), 1); }},
        {"sale: Ред-ть",
         [&] {
             ui->dialogs << [&](QDialog *d) {
                 QTimer::singleShot(1, d, [d, &seenPrice] {
                     if (auto *c = qobject_cast<TOwnObjectCard *>(d); c && d->isVisible())
                         seenPrice = c->cena->value();
                     d->reject();
                 });
                 return d->exec();
             };
             QTest::mouseClick(sale->BitBtn2, Qt::LeftButton);
         },
         [&] { EXPECT_EQ(seenPrice, 70000); }},
        {"showings: Показать → Все", [&] { ChooseFromMenu(pokazi->pmView, "N1"); },
         [&] { EXPECT_EQ(pokazi->q1->rowCount(), 1); }},
        {"clients: Поиск, then its search",
         [&] {
             ui->dialogs << [&](QDialog *d) {
                 QTimer::singleShot(1, d, [d, &server, &searched] {
                     // The dialog is open when the server restarts.
                     EXPECT_TRUE(server.stop());
                     EXPECT_TRUE(server.start());
                     auto *s = qobject_cast<TfClientSearch *>(d);
                     if (s)
                         QTest::mouseClick(s->bbSearch, Qt::LeftButton);
                     searched = d->result() == QDialog::Accepted ? 1 : 0;
                     if (d->isVisible())
                         d->reject();
                 });
                 return d->exec();
             };
             QTest::mouseClick(clients->bbFind, Qt::LeftButton);
         },
         [&] {
             EXPECT_EQ(searched, 1);
             EXPECT_EQ(clients->q1->rowCount(), 1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.stop());
        ASSERT_TRUE(server.start());
        c.act();
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
        ui->messages.clear();
        c.check();
    }
    sale->close();
    rent->close();
}

// A card open while the server restarts saves once "Сохранить" is clicked
// after the server's return: the row written once, the card closed, no box
// (the list it was opened from read again too).
TEST_F(LostConnection, ACardOpenAcrossARestartSavesOnce)
{
    PrivateServer &server = *served.server.server;
    ProgramPath = served.dir;
    {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("insert into CLIENT (ID, FIO, TEL1, EMAIL, ARC) values (31, 'Иван', '0507778899', 'a@b.c', 0)"));
        Exec(q, QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, AR_PR, PL, KOMM) values (32, 31, 'Покупка', 'кв', 'у метро')"));
        Exec(q, QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS, KOMM) "
                               "values (33, 31, 7, current_timestamp, 'новый', 'позвонить')"));
        Exec(q, QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID, KOMM) "
                               "values (34, current_timestamp, 11, 30, 'показ', 'ключи у соседей')"));
    }
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    RunDispatched([sale] { sale->show(); });
    ASSERT_TRUE(sale->dxDBGrid1->locate(QStringLiteral("ID"), 7));
    const auto restart = [&server] {
        EXPECT_TRUE(server.stop());
        EXPECT_TRUE(server.start());
    };
    int price = 70000;
    // The sale list's card of an object (0: a new one).
    const auto ownCardOf = [sale](int id) {
        auto *c = new TfProdazhaAdd;
        c->eSRC->setText(sale->Tag());
        c->seID->setValue(id);
        return static_cast<QDialog *>(c);
    };
    const struct {
        const char *name;
        std::function<QDialog *()> open;
        std::function<void(QDialog *)> edit;   // the agent's edit; the restart and the click follow
        std::function<QPushButton *(QDialog *)> save;
        QString check, expected;                // a statement of one value, and the value
    } cases[] = {
        {"own object, new", [&] { return ownCardOf(0); },
         [](QDialog *d) {
             auto *c = static_cast<TOwnObjectCard *>(d);
             c->Tel1->setText(QStringLiteral("0509990011"));
             c->cena->setValue(55000);
         },
         [](QDialog *d) { return static_cast<TOwnObjectCard *>(d)->bbSave; },
         QStringLiteral("select count(*) from PRODAZHA where TEL1='0509990011'"), QStringLiteral("1")},
        {"own object, edited",
         [&] { return ownCardOf(7); },
         [&price](QDialog *d) { static_cast<TOwnObjectCard *>(d)->cena->setValue(price += 500); },
         [](QDialog *d) { return static_cast<TOwnObjectCard *>(d)->bbSave; },
         QStringLiteral("select CENA from PRODAZHA where ID=7"), QString()},
        {"own object, after a conflict box",
         [&] { return ownCardOf(7); },
         [this, &price](QDialog *d) {
             // A colleague saves another price first: the first click says the
             // conflict, a second one (after the restart) writes the agent's.
             auto *c = static_cast<TOwnObjectCard *>(d);
             Colleague(dm1->inData).sql(QStringLiteral("update PRODAZHA set CENA=? where ID=7"), {price + 7});
             c->cena->setValue(price += 500);
             QTest::mouseClick(c->bbSave, Qt::LeftButton);
             const QStringList said = ui->messageTexts();
             ui->messages.clear();
             EXPECT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
             EXPECT_TRUE(!said.isEmpty() && said.first().contains(QStringLiteral("на другом рабочем месте")));
         },
         [](QDialog *d) { return static_cast<TOwnObjectCard *>(d)->bbSave; },
         QStringLiteral("select CENA from PRODAZHA where ID=7"), QString()},
        {"client",
         [] {
             auto *c = new TfClient;
             c->ID->setValue(31);
             return c;
         },
         [](QDialog *d) { static_cast<TfClient *>(d)->fio->setText(QStringLiteral("Иван Петров")); },
         [](QDialog *d) { return static_cast<TfClient *>(d)->bbSave; },
         QStringLiteral("select FIO from CLIENT where ID=31"), QStringLiteral("Иван Петров")},
        {"requirement",
         [] {
             auto *c = new TfClient1;
             c->ID->setValue(32);
             c->clientid->setValue(31);
             return c;
         },
         [](QDialog *d) { static_cast<TfClient1 *>(d)->komm->setText(QStringLiteral("у парка")); },
         [](QDialog *d) { return static_cast<TfClient1 *>(d)->bbSave; },
         QStringLiteral("select KOMM from CLIENT_ORDER where ID=32"), QStringLiteral("у парка")},
        {"basket entry",
         [] {
             auto *c = new TfClient_basket_add;
             c->id->setValue(33);
             c->IDclient->setValue(31);
             c->idOBJ->setValue(7);
             return c;
         },
         [](QDialog *d) { static_cast<TfClient_basket_add *>(d)->komm->setText(QStringLiteral("перезвонить")); },
         [](QDialog *d) { return static_cast<TfClient_basket_add *>(d)->BitBtn1; },
         QStringLiteral("select KOMM from CLIENT_BASKET where ID=33"), QStringLiteral("перезвонить")},
        {"showing",
         [] {
             auto *c = new TfPokaziADD;
             c->seID->setValue(34);
             return c;
         },
         [](QDialog *d) { static_cast<TfPokaziADD *>(d)->KOMM->setPlainText(QStringLiteral("ключи у консьержа")); },
         [](QDialog *d) { return static_cast<TfPokaziADD *>(d)->bbSave; },
         QStringLiteral("select KOMM from POKAZI where ID=34"), QStringLiteral("ключи у консьержа")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> card(c.open());
        QString said;
        const int result = RunCard(*ui, card.get(), [&](QDialog *d) {
            if (!d->isVisible())
                return;
            c.edit(d);
            restart();
            QTest::mouseClick(c.save(d), Qt::LeftButton);
            said = ui->messageTexts().join(QLatin1Char('|'));
        });
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        ui->messages.clear();
        EXPECT_EQ(result, QDialog::Accepted);
        const QString expected = c.expected.isNull() ? QString::number(price) : c.expected;
        EXPECT_EQ(Stored(dm1->inData, c.check), expected);
        // The list the card came from was read again on the connection made anew.
        EXPECT_GE(sale->q2->rowCount(), 1);
    }
    sale->close();
}

// A server that takes questions and does not answer them (stopped half-way):
// a save that attaches anew ends with the message of the program's limit, the
// clicks and keys meanwhile are handled (a box turned, a digit typed) and none
// waits for the server again; once it answers again, the same "Сохранить"
// writes the row once.
TEST_F(LostConnection, AServerThatDoesNotAnswerIsWaitedForOnce)
{
    PrivateServer &server = *served.server.server;
    ProgramPath = served.dir;
    const int keep = pagecache::ConnectLimitSeconds;
    pagecache::ConnectLimitSeconds = 3;
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    RunDispatched([sale] { sale->show(); });
    const qint64 pid = server.pid();
    ASSERT_GT(pid, 0);
    struct Continue {
        qint64 pid;
        ~Continue() { ::kill(pid_t(pid), SIGCONT); }
    } resume{pid};

    for (const char *kind : {"own object", "showing"}) {
        SCOPED_TRACE(kind);
        const bool own = QLatin1String(kind) == QLatin1String("own object");
        std::unique_ptr<QDialog> card;
        if (own) {
            auto *c = new TfProdazhaAdd;
            c->eSRC->setText(sale->Tag());
            card.reset(c);
        } else {
            card.reset(new TfPokaziADD);
        }
        QStringList whileStopped, afterwards;
        int waits = -1;
        QString typed;     // the field as the keys meanwhile left it
        int turned = 0;    // the clicks meanwhile that turned the box they hit
        const int result = RunCard(*ui, card.get(), [&](QDialog *d) {
            QPlainTextEdit *field = nullptr;
            QList<QAbstractButton *> boxes;   // what each click meanwhile hits
            QPushButton *save = nullptr;
            if (auto *c = qobject_cast<TfProdazhaAdd *>(d)) {
                c->Tel1->setText(QStringLiteral("0508887766"));
                c->cena->setValue(61000);
                field = c->komm;
                boxes = {c->P08, c->P07, c->P13, c->P08};
                save = c->bbSave;
            } else if (auto *p = qobject_cast<TfPokaziADD *>(d)) {
                p->dmy->setValue(QDate::currentDate());
                p->vid->setEditText(QStringLiteral("показ"));
                p->KOMM->setPlainText(QStringLiteral("без ответа"));
                field = p->KOMM;
                boxes = {p->o1, p->o2, p->o3, p->o4};
                save = p->bbSave;
            }
            ASSERT_TRUE(field && save && boxes.size() == 4);
            field->moveCursor(QTextCursor::End);
            ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
            const int before = dbnet::WaitsWithoutAnswer();
            QTest::mouseClick(save, Qt::LeftButton);
            whileStopped = ui->messageTexts();
            ui->messages.clear();
            // The agent goes on clicking and typing, as the program's
            // dispatch delivers it; each click and key does what it does.
            for (int i = 0; i < 4; ++i) {
                const bool was = boxes[i]->isChecked();
                QTest::mouseClick(boxes[i], Qt::LeftButton, {}, QPoint(4, boxes[i]->height() / 2));
                turned += boxes[i]->isChecked() != was;
                QTest::keyClick(field, char('1' + i));
            }
            QCoreApplication::processEvents();
            typed = field->toPlainText();
            waits = dbnet::WaitsWithoutAnswer() - before;
            // The server goes on: the watch's trial finds it within moments
            // (an action before that is answered at once), and the next
            // "Сохранить" saves with no box.
            ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
            for (int i = 0; i < 600 && dbwatch::Silent(dm1->inData.databaseName()); ++i)
                QTest::qWait(100);
            QTest::mouseClick(save, Qt::LeftButton);
            afterwards = ui->messageTexts();
            ui->messages.clear();
        });
        ASSERT_EQ(whileStopped.size(), 1) << whileStopped.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(whileStopped.first().startsWith(QStringLiteral("Сервер базы данных не ответил за 3 с")))
            << whileStopped.first().toStdString();
        EXPECT_EQ(turned, 4);
        EXPECT_TRUE(typed.endsWith(QStringLiteral("1234"))) << typed.toStdString();
        // The click's question waited out once; none of the clicks after it waited again.
        EXPECT_LE(waits, 1);
        EXPECT_TRUE(afterwards.isEmpty()) << afterwards.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(Stored(dm1->inData, own ? QStringLiteral("select count(*) from PRODAZHA where TEL1='0508887766'")
                                          : QStringLiteral("select count(*) from POKAZI where KOMM='без ответа1234'")),
                  QStringLiteral("1"));
    }
    pagecache::ConnectLimitSeconds = keep;
    sale->close();
}

// The companion store served by the same server: an action on it after the
// server restarted reads on a connection made anew, with no box.
TEST_F(LostConnection, AStoreActionAfterARestartWorks)
{
    PrivateServer &server = *served.server.server;
    serveStore(served.server.host);
    ASSERT_FALSE(HasFatalFailure());
    const auto count = [] {
        QSqlQuery q(store::Db());
        Exec(q, QStringLiteral("select count(*) from KV"));
        return q.next() ? q.value(0).toInt() : -1;
    };
    int before = -1, after = -1;
    RunDispatched([&] { before = count(); });
    ASSERT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_GE(before, 0);
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    RunDispatched([&] { after = count(); });
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(after, before);
}

// With the server away, each action says the loss once, however many of its
// reads meet it: the own list's refresh, the showings' view, the client
// register's search (its dialog's opening and its search, two actions).
TEST_F(LostConnection, EachActionSaysTheLossOnce)
{
    PrivateServer &server = *served.server.server;
    ProgramPath = served.dir;
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    auto pokazi = std::make_unique<TfPokaziOP>();
    auto clients = std::make_unique<TfClientOP>();
    RunDispatched([&] {
        sale->show();
        pokazi->show();
        clients->show();
    });
    ASSERT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(server.stop());
    QStringList opening, search;
    const struct {
        const char *name;
        std::function<void()> act;
    } cases[] = {
        {"sale: Обновить данные", [&] { ChooseFromMenu(sale->PopupMenu1, "N25Click"); }},
        {"showings: Показать → Все", [&] { ChooseFromMenu(pokazi->pmView, "N1"); }},
        {"clients: Поиск",
         [&] {
             ui->dialogs << [&](QDialog *d) {
                 QTimer::singleShot(1, d, [this, d, &opening, &search] {
                     // What its opening said, then what its search says.
                     opening = ui->messageTexts();
                     ui->messages.clear();
                     if (auto *s = qobject_cast<TfClientSearch *>(d))
                         QTest::mouseClick(s->bbSearch, Qt::LeftButton);
                     search = ui->messageTexts();
                     ui->messages.clear();
                     if (d->isVisible())
                         d->reject();
                 });
                 return d->exec();
             };
             QTest::mouseClick(clients->bbFind, Qt::LeftButton);
             // The list read once the dialog closed belongs to its search.
             search += ui->messageTexts();
             ui->messages.clear();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        if (QLatin1String(c.name) == QLatin1String("clients: Поиск")) {
            EXPECT_LE(opening.size(), 1) << opening.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(search.size(), 1) << search.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(!search.isEmpty() && search.first().startsWith(kLost));
        } else {
            saidLostOnce(c.name);
        }
    }
    ASSERT_TRUE(server.start());
    sale->close();
}


// The link held a minute while the agent presses keys and reads the list:
// the first read waits the limit once and says the server did not answer,
// the later ones are answered at once; an action a few seconds after the
// link is back works.
TEST_F(LostConnectionLink, AHeldLinkIsWaitedForOnceAndTheFirstActionAfterItWorks)
{
    pagecache::ConnectLimitSeconds = 3;
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    QElapsedTimer held;
    held.start();
    relay->hold();
    quiet();
    clickAndRefresh(b);
    QStringList said = ui->messageTexts();
    ui->messages.clear();
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Сервер базы данных не ответил за 3 с"))) << said.first().toStdString();
    const quint64 waits = dbwatch::Count().waitsWithoutAnswer;
    // Keys and reads go on while it is held: none waits for the server again.
    while (held.elapsed() < 60000) {
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(b->dxDBGrid1->view()->window()->windowHandle(), Qt::Key_Down);
        clickAndRefresh(b);
        said = ui->messageTexts();
        ui->messages.clear();
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(said.first().startsWith(QStringLiteral("Сервер базы данных не отвечает"))) << said.first().toStdString();
        QTest::qWait(5000);
    }
    EXPECT_EQ(dbwatch::Count().waitsWithoutAnswer, waits);
    relay->release();
    QTest::qWait(5000);
    clickAndRefresh(b);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(b->q2->rowCount(), 1);
    b->close();
}

// The list's connection slow (0.8 s round trip, each call of the read
// waiting past the moment after which the watch tries a new attachment),
// while new connections answer at once: the list is read, slowly, on its own
// connection, which is neither let go nor refused.
TEST_F(LostConnectionLink, ASlowLinkReadsSlowlyAndIsNotRefused)
{
    const int keepMoment = dbwatch::MomentMs;
    dbwatch::MomentMs = 200;
    const auto restore = qScopeGuard([keepMoment] { dbwatch::MomentMs = keepMoment; });
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    relay->slowOpen(400);
    quiet();
    const dbwatch::Counts before = dbwatch::Count();
    clickAndRefresh(b);
    const dbwatch::Counts after = dbwatch::Count();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(b->q2->rowCount(), 1);
    EXPECT_EQ(after.letGo, before.letGo);
    // New attachments were tried beside it, and answered first.
    EXPECT_GT(after.trials, before.trials);
    b->close();
}

// A card's "Сохранить" over a held link: the first press waits the limit,
// the second is answered at once; once the link is back, a save writes once.
TEST_F(LostConnectionLink, ACardsSaveOverAHeldLinkIsAnsweredAtOnceTheSecondTimeAndWritesOnceAfter)
{
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    RunDispatched([sale] { sale->show(); });
    auto *c = new TfProdazhaAdd;
    c->eSRC->setText(sale->Tag());
    std::unique_ptr<QDialog> card(c);
    QStringList first, second, after;
    qint64 secondTook = -1;
    const int result = RunCard(*ui, card.get(), [&](QDialog *d) {
        auto *own = qobject_cast<TOwnObjectCard *>(d);
        ASSERT_NE(own, nullptr);
        own->Tel1->setText(QStringLiteral("0507776655"));
        own->cena->setValue(64000);
        relay->hold();
        quiet();
        QTest::mouseClick(own->bbSave, Qt::LeftButton);
        first = ui->messageTexts();
        ui->messages.clear();
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(own->bbSave, Qt::LeftButton);
        secondTook = took.elapsed();
        second = ui->messageTexts();
        ui->messages.clear();
        relay->release();
        QTest::qWait(3000);
        QTest::mouseClick(own->bbSave, Qt::LeftButton);
        after = ui->messageTexts();
        ui->messages.clear();
    });
    ASSERT_EQ(first.size(), 1) << first.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(first.first().startsWith(QStringLiteral("Сервер базы данных не ответил за 10 с"))) << first.first().toStdString();
    ASSERT_EQ(second.size(), 1) << second.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(second.first().startsWith(QStringLiteral("Сервер базы данных не отвечает"))) << second.first().toStdString();
    // Not the limit again (10 s): answered at once.
    EXPECT_LT(secondTook, 5000);
    EXPECT_TRUE(after.isEmpty()) << after.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Stored(dm1->inData, QStringLiteral("select count(*) from PRODAZHA where TEL1='0507776655'")),
              QStringLiteral("1"));
    sale->close();
}

// A new own object saved (on the card's own connection) while the shared
// connection's question goes unanswered: the save stands, and the one box
// says it was saved and that the list was not read again.
TEST_F(LostConnectionLink, ANewObjectSavedWhileTheSharedQuestionIsUnansweredIsSaidAsSaved)
{
    pagecache::ConnectLimitSeconds = 3;
    TOwnBrowser *sale = openBrowser(Kind::Sale);
    RunDispatched([sale] { sale->show(); });
    auto *c = new TfProdazhaAdd;
    c->eSRC->setText(sale->Tag());
    std::unique_ptr<QDialog> card(c);
    // The card's own connection reaches the server straight, the shared one
    // through the relay.
    QString failed;
    const QString own = OpenCardsOwnConnection(c, &failed, served.server.host + QLatin1Char(':') + served.file);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    QStringList said;
    const int result = RunCard(*ui, card.get(), [&](QDialog *d) {
        auto *o = qobject_cast<TOwnObjectCard *>(d);
        ASSERT_NE(o, nullptr);
        o->Tel1->setText(QStringLiteral("0501212121"));
        o->cena->setValue(52000);
        relay->hold();
        quiet();
        QTest::mouseClick(o->bbSave, Qt::LeftButton);
        said = ui->messageTexts();
        ui->messages.clear();
    });
    relay->release();
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Изменения сохранены, но список не обновлен"))) << said.first().toStdString();
    QTest::qWait(1000);
    EXPECT_EQ(Stored(QSqlDatabase::database(own, false), QStringLiteral("select count(*) from PRODAZHA where TEL1='0501212121'")),
              QStringLiteral("1"));
    sale->close();
}

// The connections open now stall (acknowledged, never answered) while new
// ones pass, a rent list and a new object's card open, the list quiet (its
// next call asks the server first): closing the list, then the card, each
// ends within the program's own limit and a few seconds; nothing waits for
// the stalled connections for good.
TEST_F(LostConnectionLink, ClosingAListAndACardOnAStalledConnectionEndsWithinTheLimit)
{
    TOwnBrowser *b = openBrowser(Kind::Rent);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    constexpr qint64 kBeyondMs = 5000;
    auto *c = new TfArendaAdd;
    c->eSRC->setText(b->Tag());
    std::unique_ptr<QDialog> card(c);
    qint64 listMs = -1;
    bool rescued = false;
    QElapsedTimer clock;
    {
        Rescue rescue([this] { relay->release(); });
        RunCard(*ui, card.get(), [&](QDialog *) {
            quiet();
            relay->holdOpen();
            clock.start();
            // Closed as the agent closes it: its window deleted once closed.
            RunDispatched([b] {
                b->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            });
            listMs = clock.elapsed();
            clock.restart();
        });
        card.reset();
        rescued = rescue.fired();
    }
    const qint64 cardMs = clock.elapsed();
    EXPECT_FALSE(rescued) << "a window's close waited for the stalled connection";
    EXPECT_EQ(fArendaOP, nullptr);
    EXPECT_LE(listMs, dbwatch::LimitMs() + kBeyondMs);
    EXPECT_LE(cardMs, dbwatch::LimitMs() + kBeyondMs);
    relay->release();
}

// The database shut down on its server by its administrator (gfix -shut
// full -force 0) while the agent works: each action names the reason, once,
// and promises no connection made again; once the administrator brings it
// back online, the card's next "Сохранить" writes the object once.
TEST_F(LostConnection, EachActionAfterTheDatabaseShutDownNamesTheReason)
{
    const auto runGfix = [this](const QStringList &what) { return RunGfix(served, what); };
    const auto online = qScopeGuard([&] { runGfix({QStringLiteral("-online")}); });
    const QString shutdown = QStringLiteral("База данных отключена на сервере администратором");
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    auto *c = new TfProdazhaAdd;
    c->eSRC->setText(b->Tag());
    std::unique_ptr<QDialog> card(c);
    const QString tel = QStringLiteral("0508080808");
    QString shut, back, note;
    QStringList saves[2], list, after;
    const int result = RunCard(*ui, card.get(), [&](QDialog *d) {
        auto *o = qobject_cast<TOwnObjectCard *>(d);
        ASSERT_NE(o, nullptr);
        o->Tel1->setText(tel);
        o->cena->setValue(58000);
        shut = ShutDownAndWait(served, dm1->inData);
        const auto take = [this] {
            const QStringList said = ui->messageTexts();
            ui->messages.clear();
            return said;
        };
        for (QStringList &said : saves) {
            QTest::mouseClick(o->bbSave, Qt::LeftButton);
            said = take();
        }
        ClickAndRefresh(b);
        list = take();
        // The list says what the box said.
        note = b->dxDBGrid1->noteText();
        back = runGfix({QStringLiteral("-online")});
        QTest::mouseClick(o->bbSave, Qt::LeftButton);
        after = take();
    });
    EXPECT_TRUE(shut.isEmpty()) << shut.toStdString();
    EXPECT_TRUE(back.isEmpty()) << back.toStdString();
    for (const QStringList &said : {saves[0], saves[1], list}) {
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(said.first().startsWith(shutdown)) << said.first().toStdString();
        EXPECT_FALSE(said.first().contains(QStringLiteral("подключится к базе снова"))) << said.first().toStdString();
    }
    EXPECT_EQ(note, QStringLiteral("Список не прочитан: база данных отключена на сервере администратором."));
    EXPECT_TRUE(after.isEmpty()) << after.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Stored(dm1->inData, QStringLiteral("select count(*) from PRODAZHA where TEL1=?"), {tel}),
              QStringLiteral("1"));
    b->close();
}


// The database shut down on its server (gfix -shut full -force 0) while the
// list's connection is held on its way, so that the program learns nothing
// of it until its next read, which the link then cuts: what that first
// action says is the shut-down, not a lost connection to connect again.
TEST_F(LostConnectionLink, TheFirstActionAfterTheDatabaseShutDownNamesItWhateverItsReadMet)
{
    const auto online = qScopeGuard([this] { RunGfix(served, {QStringLiteral("-online")}); });
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    relay->holdOpen();
    const QString shut = RunGfix(served, {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"),
                                          QStringLiteral("0")});
    ASSERT_TRUE(shut.isEmpty()) << shut.toStdString();
    QStringList said;
    {
        // The read goes out, and its connection is cut under it.
        Rescue cut([this] { relay->cut(); }, std::chrono::seconds(1));
        clickAndRefresh(b);
        said = ui->messageTexts();
        ui->messages.clear();
        EXPECT_TRUE(cut.fired()) << "the read did not wait for the link";
    }
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("База данных отключена на сервере администратором")))
        << said.first().toStdString();
    relay->release();
    const QString back = RunGfix(served, {QStringLiteral("-online")});
    EXPECT_TRUE(back.isEmpty()) << back.toStdString();
    clickAndRefresh(b);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(b->q2->rowCount(), 1);
    b->close();
}

// A connection that stalls while new ones pass (its far end held open: the
// server never learns that the program let it go), its transaction holding a
// change of an object: once the program lets it go, it ends it on the
// server at once, and another workstation writes the object without
// waiting.
TEST_F(LostConnectionLink, WhatALetGoConnectionHeldIsEndedOnTheServer)
{
    pagecache::ConnectLimitSeconds = 3;
    TOwnBrowser *b = openBrowser(Kind::Sale);
    RunDispatched([b] { b->show(); });
    ASSERT_EQ(b->q2->rowCount(), 1);
    const qint64 id = ConnectionNumber(dm1->inData);
    ASSERT_GT(id, 0);
    dm1->IBTransaction.StartTransaction();
    Exec(dm1->qTemp, QStringLiteral("update PRODAZHA set CENA = 71000 where ID = 7"));
    dm1->qTemp.finish();
    const QString name = dm1->inData.databaseName();
    quiet();
    relay->holdOpen();
    const dbwatch::Counts before = dbwatch::Count();
    clickAndRefresh(b);
    ui->messages.clear();
    EXPECT_TRUE(NotedAsLeft(name, id, before)) << "the connection let go was not noted by its number";
    // Straight to the server, not through the relay.
    QSqlDatabase direct = QSqlDatabase::cloneDatabase(dm1->inData, QStringLiteral("heldDirect"));
    direct.setDatabaseName(served.server.host + QLatin1Char(':') + served.file);
    const auto forget = qScopeGuard([&direct] {
        direct = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("heldDirect"));
    });
    Colleague colleague(direct);
    bool writes = false;
    for (int i = 0; i < 50 && !writes; ++i) {
        writes = colleague.writesAtOnce(QStringLiteral("update PRODAZHA set CENA = 72000 where ID = 7"));
        if (!writes)
            QTest::qWait(100);
    }
    EXPECT_TRUE(writes) << "another workstation waited for what the program let go";
    EXPECT_EQ(Stored(direct, QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID=?"), {id}),
              QStringLiteral("0"))
        << id;
    relay->release();
    b->close();
}
