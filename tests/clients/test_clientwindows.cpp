// The register window, its search dialog and the three basket dialogs, driven
// as an agent drives them.
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/basketadd.h"
#include "clients/basketedit.h"
#include "clients/basketop.h"
#include "clients/clientop.h"
#include "clients/clientsearch.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "support/db_fixture.h"
#include "support/held_keys.h"

#include <QAction>
#include <QCheckBox>
#include <QToolButton>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

// Runs the real windows over a test database: a test writes its rows with SQL, opens a window,
// calls its handlers or clicks its buttons, then checks grids, footers, stored rows and the
// messages that ui recorded. Rows go in before open(), because the checks right after it expect
// them to be listed already. Answers and dialog handlers are queued in ui before the call that
// will ask for them. The register under test is held in w, which the helpers read and TearDown
// deletes, so a test that opens it twice deletes the first one itself.
class ClientWindows : public DbTest {
protected:
    TfClientOP *w = nullptr;

    // The window goes before the base class tears the database down, since its queries work on
    // that database. ClientPreviousQuery is global and would outlive the window: without the
    // reset, a later test would start with a saved list to go back to. A test that never called
    // open() deletes a null pointer, which does nothing.
    void TearDown() override
    {
        delete w;
        w = nullptr;
        ClientPreviousQuery = {};
        DbTest::TearDown();
    }
    // The defaults make an active client with no phone and no deadline: arc 0 puts it in the
    // ordinary list, arc 1 in the archive, and the invalid QVariant stores DATEEND as null.
    void client(int id, const QString &fio, const QString &tel1 = {}, int arc = 0, const QVariant &dateend = {})
    {
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC, DATEEND) values (?,?,?,?,?)"), {id, fio, tel1, arc, dateend});
    }
    // Publishes the window through the global fClientOP, as the program has it, before showing it.
    // It overwrites w without deleting what was there.
    void open()
    {
        w = new TfClientOP;
        fClientOP = w;
        w->show();
    }
    // Gives the IDs in list order, so comparing the result checks the sort as well as the content.
    // It sees only rows q1 has read so far, which for a long register is one block and not the
    // whole list.
    QList<int> listed() const
    {
        QList<int> out;
        for (int r = 0; r < w->q1->rowCount(); ++r)
            out << w->q1->value(r, QStringLiteral("ID")).toInt();
        return out;
    }
};

// One continuous session: each step starts from the list, the saved query and the current row that
// the step before left, so the steps cannot be reordered freely.
TEST_F(ClientWindows, RegisterListsSearchesAndGoesBack)
{
    client(12, QStringLiteral("Двенадцать"), QStringLiteral("0501112233"));
    client(15, QStringLiteral("Пятнадцать"));
    client(380, QStringLiteral("Триста"));
    // Archived, so absent from the opening list, but its phone contains 380, which the second
    // quick search relies on.
    client(401, QStringLiteral("В архиве"), QStringLiteral("0380123"), 1);
    // The order belongs to client 12 because that is the first row, the one the register stands on
    // after opening.
    sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, AR_PR, PL, RAYON) values (1, 12, 'Покупка', 'кв', 'Центр')"));
    open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Клиенты"));
    EXPECT_EQ(listed(), (QList<int>{12, 15, 380}));
    EXPECT_EQ(w->dxDBGridClient->footerText(QStringLiteral("dxDBGridClientFIO")), QStringLiteral("Кол-во: 3"));
    // The current client's numbers and requirements.
    EXPECT_EQ(w->dbTEL[0]->text(), QStringLiteral("0501112233"));
    EXPECT_EQ(w->qClientORDER->rowCount(), 1);
    EXPECT_GE(w->qRing->rowCount(), 1);   // the placeholder call is always there

    w->SpeedButton2Click();   // nothing saved yet: nothing happens
    EXPECT_EQ(listed(), (QList<int>{12, 15, 380}));
    // The buttons wait: the search for a text, the previous query for a search.
    QAction *find = w->ceSearch->findChild<QAction *>(QStringLiteral("ceSearchButton"));
    ASSERT_NE(find, nullptr);
    EXPECT_FALSE(find->isEnabled());
    EXPECT_FALSE(w->SpeedButton2->isEnabled());

    // A comma list asks for several numbers at once: 12 and 15 stay, 380 drops out.
    w->ceSearch->setText(QStringLiteral("12,15"));
    EXPECT_TRUE(find->isEnabled());
    find->trigger();
    EXPECT_EQ(listed(), (QList<int>{12, 15}));
    EXPECT_TRUE(w->SpeedButton2->isEnabled());
    w->ceSearch->setText(QStringLiteral("380"));
    w->ceSearchButtonClick();
    // The text 380 matches client 380 by ID and client 401 by the phone 0380123. The quick search
    // therefore looks into the archive too, unlike the opening list.
    EXPECT_EQ(listed(), (QList<int>{380, 401}));
    ASSERT_TRUE(w->dxDBGridClient->locate(QStringLiteral("ID"), 401));
    // The archived client found by the search is told apart by its own background.
    EXPECT_EQ(w->dxDBGridClient->cellStyle(w->dxDBGridClient->currentRow(), QStringLiteral("dxDBGridClientFIO")).background,
              ColorFromBgr(0xCCDDCD));
    // This is not a list of numbers, so the search answers with its hint and does not run. It must
    // also leave the saved query alone, which the step back below depends on.
    w->ceSearch->setText(QStringLiteral("1) or (1=1"));
    w->ceSearchButtonClick();
    EXPECT_EQ(ui->messageTexts().last(), clients::kQuickSearchHint);
    EXPECT_EQ(listed(), (QList<int>{380, 401}));   // the list stays
    // Back to the list before the last quick search, standing on the client.
    w->dxDBGridClient->locate(QStringLiteral("ID"), 380);
    w->SpeedButton2Click();
    // The saved list is the one from before the search for 380. Had the refused search saved its
    // own starting list, this would show 380 and 401 again.
    EXPECT_EQ(listed(), (QList<int>{12, 15}));
    // There is one step back, not a toggle or a longer history: pressing again keeps 12 and 15.
    w->SpeedButton2Click();
    EXPECT_EQ(listed(), (QList<int>{12, 15}));

    // The search dialog replaces the list.
    ui->dialogs << [](QDialog *d) {
        auto *s = qobject_cast<TfClientSearch *>(d);
        EXPECT_NE(s, nullptr);
        if (!s)
            return 0;
        s->show();
        // The single district matches the one RAYON value, 'Центр', stored with the order above.
        EXPECT_EQ(s->cblRayon->count(), 1);
        // The beginning of the name is enough: "Пят" finds "Пятнадцать", client 15.
        s->fio->setText(QStringLiteral("Пят"));
        s->bbSearchClick();
        return s->result();
    };
    w->bbFindClick();
    EXPECT_EQ(listed(), QList<int>{15});
    ui->dialogs << [](QDialog *d) {
        auto *s = qobject_cast<TfClientSearch *>(d);
        // 31 February has the right form but is no real date, so it tests the calendar check and
        // not just the pattern.
        s->d1->setText(QStringLiteral("31.02.2026"));
        s->bbSearchClick();
        EXPECT_EQ(s->result(), 0);   // a date that cannot be read keeps the dialog open
        return s->result();
    };
    w->bbFindClick();
    EXPECT_TRUE(ui->messageTexts().last().startsWith(QStringLiteral("Неверная дата")));
    // A search that was not carried out leaves the list of the earlier one in place.
    EXPECT_EQ(listed(), QList<int>{15});
}

// The background of the deadline cell follows the number of calendar days left: 1, 5 and 7 days
// each get a colour of their own, while 9 days ahead and a deadline already past get none.
TEST_F(ClientWindows, DeadlineColours)
{
    // Read once, so that all five deadlines are counted from the same day.
    const QDate today = QDate::currentDate();
    // At 23:00 tomorrow the deadline can be up to 47 hours away by the clock, and it must still
    // count as one day.
    client(1, QStringLiteral("Завтра"), {}, 0, QDateTime(today.addDays(1), QTime(23, 0)));
    client(2, QStringLiteral("Пять"), {}, 0, QDateTime(today.addDays(5), QTime(0, 0)));
    client(3, QStringLiteral("Семь"), {}, 0, QDateTime(today.addDays(7), QTime(12, 0)));
    client(4, QStringLiteral("Девять"), {}, 0, QDateTime(today.addDays(9), QTime(12, 0)));
    client(5, QStringLiteral("Вчера"), {}, 0, QDateTime(today.addDays(-1), QTime(12, 0)));
    open();
    // Indexed by row: row r holds client r + 1, since the register lists them by ID. An invalid
    // QColor means that the cell sets no background.
    const QColor expected[] = {ColorFromBgr(0x0000FF), ColorFromBgr(0x008000), ColorFromBgr(0x00FFFF), QColor(), QColor()};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(w->dxDBGridClient->cellStyle(r, QStringLiteral("dxDBGridClientDATEEND")).background, expected[r]) << r;
}

TEST_F(ClientWindows, LongRegisterReadsABlockAtATime)
{
    // Five rows more than one block, so the list needs exactly one further read to be complete.
    const int n = kGridBlockRows + 5;
    // A loop run inside the server adds the clients in one statement instead of one round trip for
    // each row. The only bound value is n.
    sql(QStringLiteral("execute block (n int = ?) as declare i int = 1; begin while (i <= n) do begin "
                       "insert into CLIENT (ID, FIO, ARC) values (:i, 'Клиент ' || :i, 0); i = i + 1; end end"),
        {n});
    // The archived client would make the total n + 1 if the footer counted the whole table.
    client(n + 1, QStringLiteral("В архиве"), {}, 1);
    open();
    // Only the first block is in memory, yet the footer below shows n. The count therefore comes
    // from the database and not from the loaded rows.
    EXPECT_EQ(w->q1->rowCount(), kGridBlockRows);
    EXPECT_EQ(w->dxDBGridClient->footerText(QStringLiteral("dxDBGridClientFIO")), QStringLiteral("Кол-во: %1").arg(n));
    // Ctrl+End stands on the last client of the whole list.
    auto *view = w->dxDBGridClient->findChild<QTableView *>(QStringLiteral("view"));
    ASSERT_NE(view, nullptr);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(view, &end);
    // Row n is not loaded when the key is pressed, so the grid must read the rest before it can
    // stand there.
    EXPECT_EQ(w->CurrentId(), n);
    // Back to a client beyond the first block after a refresh.
    w->RefreshAndLocate(n - 1);
    EXPECT_EQ(w->CurrentId(), n - 1);
    EXPECT_EQ(w->q1->rowCount(), n);
    // Deleting at the end of the first block stands on the next client.
    delete w;
    open();
    // The last loaded row: the client after it, kGridBlockRows + 1, has not been read yet when
    // this one is deleted.
    ASSERT_TRUE(w->dxDBGridClient->locate(QStringLiteral("ID"), kGridBlockRows));
    ASSERT_TRUE(w->bbDel->isEnabled());
    ui->answers << QMessageBox::Yes;
    w->bbDelClick();
    EXPECT_EQ(w->CurrentId(), kGridBlockRows + 1);
    EXPECT_EQ(w->dxDBGridClient->footerText(QStringLiteral("dxDBGridClientFIO")),
              QStringLiteral("Кол-во: %1").arg(n - 1));
}

// A key held down the register reads the requirements and the calls once,
// for the client where it stops; the clients passed show nothing read for
// another.
TEST_F(ClientWindows, AHeldKeyReadsOnlyTheClientWhereItStops)
{
    // The rest has to outlast the twenty key steps, because the empty requirements and calls
    // checked below hold only until the grid counts as rested. It stays in force to the end of the
    // test.
    const RowRestFor rest(1000);
    for (int id = 1; id <= 30; ++id) {
        // Seven digits padded with zeros after 050: client 21 gets 0500000021. Each phone is
        // unique, so a call belongs to one client.
        const QString tel = QStringLiteral("050%1").arg(id, 7, 10, QLatin1Char('0'));
        client(id, QStringLiteral("Клиент %1").arg(id, 2, 10, QLatin1Char('0')), tel);
        sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, AR_PR, PL, KOMM) values (?, ?, 'Покупка', 'кв', ?)"),
            {100 + id, id, QStringLiteral("требование %1").arg(id)});
        // A call carries no client ID. It is tied to the client through the phone number alone.
        sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (?, ?, ?, current_timestamp)"),
            {200 + id, tel, QStringLiteral("звонок %1").arg(id)});
    }
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Lets the work of opening finish first, so that reading the first client does not fall into
    // the count below.
    QCoreApplication::processEvents();
    DataGrid *grid = w->dxDBGridClient;
    const int first = grid->currentRow();
    ASSERT_GE(first, 0);
    // Created after the window has settled; it counts records read on the connection that the
    // window uses.
    RecordReads reads(dm1->inData);
    HoldKey(grid, Qt::Key_Down, 20);
    ASSERT_EQ(grid->currentRow(), first + 20);
    const qint64 id = w->CurrentId();
    // The phone is shown at once for the client reached.
    EXPECT_EQ(w->dbTEL[0]->text(), QStringLiteral("050%1").arg(id, 7, 10, QLatin1Char('0')));
    // Empty and not left over from the client where the key went down: the detail grids must not
    // show one client's rows beside another client's name.
    EXPECT_EQ(w->qClientORDER->rowCount(), 0);
    EXPECT_EQ(w->qRing->rowCount(), 0);
    ASSERT_TRUE(RestedAfterKeys(grid));
    // Everything read since the counter was made: twenty steps and the rest after them. since()
    // also starts a new count, so the next call measures only what follows.
    const qint64 held = reads.since();
    ASSERT_EQ(w->qClientORDER->rowCount(), 1);
    EXPECT_EQ(w->qClientORDER->value(0, QStringLiteral("KOMM")).toString(), QStringLiteral("требование %1").arg(id));
    // Looks for the call by its text because the list also holds the placeholder row, which makes
    // a row count say little. locate gives -1 when nothing matches.
    EXPECT_NE(w->qRing->locate(QStringLiteral("KOMM"), QStringLiteral("звонок %1").arg(id)), -1);
    // What reading that one client costs the database.
    w->ClientChanged();
    const qint64 one = reads.since();
    // Without this, a counter stuck at zero would pass the comparison below as 0 = 0.
    EXPECT_GT(one, 0);
    // Had each client passed been read, held would be many times the cost of one.
    EXPECT_EQ(held, one);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

// Checks first who may delete, then what a deletion takes with it and where the list stands
// afterwards.
TEST_F(ClientWindows, DeleteByConstant18AndPosition)
{
    client(1, QStringLiteral("А"));
    client(2, QStringLiteral("Б"));
    client(3, QStringLiteral("В"));
    // Client 2 has both an order and a basket entry, to show that they go together with the
    // client.
    sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID) values (1, 2)"));
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (1, 2, 501)"));
    // This constant stays at '1' for both windows below, so the difference between them comes only
    // from the program folder.
    sql(QStringLiteral("insert into const (id, n, zn) values (18, 'Запрет удалять', '1')"));

    // A workstation without the database file.
    const QString home = ProgramPath;
    QTemporaryDir other;
    // The register decides about the delete button while it opens, so the path is changed before
    // open(). This folder holds nothing but an empty IniFiles directory.
    ProgramPath = other.path() + QLatin1Char('/');
    QDir().mkpath(ProgramPath + QStringLiteral("IniFiles"));
    open();
    EXPECT_FALSE(w->bbDel->isEnabled());
    delete w;
    w = nullptr;
    // Restored before the second window opens. It must not stay on the temporary folder, which is
    // removed when the test ends.
    ProgramPath = home;

    open();
    ASSERT_TRUE(w->bbDel->isEnabled());
    ASSERT_TRUE(w->dxDBGridClient->locate(QStringLiteral("ID"), 2));
    // Answers are taken in the order they were queued, one for each question. "No" must leave all
    // three clients in place.
    ui->answers << QMessageBox::No;
    w->bbDelClick();
    EXPECT_EQ(listed(), (QList<int>{1, 2, 3}));
    ui->answers << QMessageBox::Yes;
    w->bbDelClick();
    EXPECT_EQ(ui->messages.last().title, QStringLiteral("Вопрос"));
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Вы точно хотите удалить запись?"));
    EXPECT_EQ(listed(), (QList<int>{1, 3}));
    EXPECT_EQ(w->CurrentId(), 3);   // the next client
    // No order or basket row may stay behind for a client that no longer exists.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_order where client_id=2")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_basket where client_id=2")).toInt(), 0);
    ui->answers << QMessageBox::Yes;
    // Client 3 is the last row and has no next one, so the list falls back to its first row.
    w->bbDelClick();   // the last one: the list stands on its first row
    EXPECT_EQ(listed(), QList<int>{1});
    EXPECT_EQ(w->CurrentId(), 1);
}

// The current client's phone and ID must reach the dialogs opened from the menu. Each handler
// returns 0, as if the user closed the dialog without accepting.
TEST_F(ClientWindows, RegisterOpensPhoneCheckAndHistory)
{
    client(1, QStringLiteral("А"), QStringLiteral("0501112233"));
    open();
    ui->dialogs << [](QDialog *d) {
        auto *p = qobject_cast<TfProverkaTel *>(d);
        EXPECT_NE(p, nullptr);
        if (p)
            EXPECT_EQ(p->eTel->text(), QStringLiteral("0501112233"));
        return 0;
    };
    w->N2Click();
    ui->dialogs << [](QDialog *d) {
        auto *r = qobject_cast<TfRing *>(d);
        EXPECT_NE(r, nullptr);
        if (r) {
            // The history is opened for a client by ID, while its title shows the phone.
            EXPECT_EQ(r->idmsg->text(), QStringLiteral("1"));
            EXPECT_TRUE(r->windowTitle().endsWith(QStringLiteral(" :: 0501112233")));
        }
        return 0;
    };
    w->N4Click();
    // The names are recorded in the order of opening, which also proves that each command opened
    // one dialog.
    EXPECT_EQ(ui->dialogNames, (QStringList{QStringLiteral("fProverkaTel"), QStringLiteral("fRing")}));
    // The matching window is there; windows still to come are disabled.
    EXPECT_TRUE(w->bbPodbor->isEnabled());
    EXPECT_TRUE(w->N1->isEnabled());
    EXPECT_TRUE(w->N6->isEnabled());   // showings
    EXPECT_TRUE(w->N5->isEnabled());   // the cloud
}

// Every command on the current client, pressed where there is none (an empty
// list, or a list without a current row), answers as "Ред-ть" does and goes
// no further: no window, no question, no request.
TEST_F(ClientWindows, EveryClientCommandWithoutAClientAsksForOne)
{
    // The name only labels a failure. The action is stored so that both passes below press the
    // same set of commands.
    struct Command {
        const char *name;
        std::function<void()> press;
    };
    // The lambdas capture this and read w when pressed, so the list still works after the window
    // has been deleted and opened again. They go through click() and trigger(), which also checks
    // that each button and menu item is connected to its handler.
    const QList<Command> commands = {
        {"Ред-ть", [this] { w->BitBtn6->click(); }},
        {"Открыть карточку клиента", [this] { w->N3->trigger(); }},
        {"Удалить", [this] { w->bbDel->click(); }},
        {"Побор объектов под клиента", [this] { w->bbPodbor->click(); }},
        {"Подбор объектов под клиента", [this] { w->N1->trigger(); }},
        {"Проверить телефоны", [this] { w->N2->trigger(); }},
        {"История общения с клиентом", [this] { w->N4->trigger(); }},
        {"Запланировать показ/встречу", [this] { w->N6->trigger(); }},
        {"Добавить/Обновить в облаке", [this] { w->N5->trigger(); }},
        // Hidden unless the client is in the cloud; its handler asks all the same.
        {"Удалить из Облака", [this] { w->nDelOblakoClick(); }},
    };
    // Both records are cleared before each press, so the exact comparison covers that one command:
    // one message and no dialog. The label tells which of the two situations failed.
    auto pressAll = [&](const char *where) {
        for (const Command &c : commands) {
            ui->messages.clear();
            ui->dialogNames.clear();
            c.press();
            EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Выберите клиента в списке")}) << where << ": " << c.name;
            EXPECT_TRUE(ui->dialogNames.isEmpty()) << where << ": " << c.name;
        }
    };

    open();
    ASSERT_EQ(w->q1->rowCount(), 0);
    // click() on a disabled button does nothing, so without this a failure in the loop could be
    // mistaken for a handler that did not ask.
    ASSERT_TRUE(w->bbDel->isEnabled());
    pressAll("empty list");
    EXPECT_EQ(w->dxDBGridClient->footerText(QStringLiteral("dxDBGridClientFIO")), QStringLiteral("Кол-во: 0"));
    EXPECT_TRUE(ui->external.isEmpty());

    delete w;
    client(1, QStringLiteral("А"), QStringLiteral("0501112233"));
    open();
    // An invalid index takes the current row away while the client stays in the list. This is a
    // different case from an empty list, and a check of the row count alone would not catch it.
    w->dxDBGridClient->view()->setCurrentIndex(QModelIndex());
    ASSERT_EQ(w->dxDBGridClient->currentRow(), -1);
    pressAll("no current row");
    EXPECT_EQ(listed(), QList<int>{1});   // nothing deleted
    EXPECT_TRUE(ui->external.isEmpty());
}

// Follows object 501 through the dialog: who is offered, what happens when the list is out of
// date, adding without closing, and a list with nobody left.
TEST_F(ClientWindows, AddDialogOffersOnlyFreeClientsAndRefusesAPairAddedMeanwhile)
{
    client(1, QStringLiteral("Свободный"));
    client(2, QStringLiteral("Держит 501"));
    client(3, QStringLiteral("Архивный"), {}, 1);
    client(4, QStringLiteral("Ещё один"));
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (1001, 2, 501)"));
    auto *b = new TfClient_Basket_Add1;
    // The object is set before show(), since the list depends on whose basket already holds it.
    b->idOBJ->setValue(501);
    b->show();
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Добавить в корзину клиента"));
    // Clients 1 and 4: client 2 has 501 already and client 3 is archived.
    EXPECT_EQ(b->q1->rowCount(), 2);
    for (int r = 0; r < b->q1->rowCount(); ++r) {
        EXPECT_NE(b->q1->value(r, QStringLiteral("ID")).toInt(), 2);
        EXPECT_NE(b->q1->value(r, QStringLiteral("ID")).toInt(), 3);
    }
    ASSERT_TRUE(b->dxDBGrid1->locate(QStringLiteral("ID"), 1));
    // Another workstation puts 501 into client 1's basket meanwhile.
    {
        // A second connection with its own transaction acts as the other workstation. The dialog
        // keeps its old list, in which client 1 is still free.
        QSqlDatabase other = dm1->CloneConnection(QStringLiteral("other"));
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.transaction());
        {
            // The query lives in an inner block so that it is gone before its connection is
            // closed.
            QSqlQuery q(other);
            Exec(q, QStringLiteral("execute procedure CLIENT_BASKET_IU(0, 1, 501, current_timestamp, '', '')"));
        }
        // Until the commit, other transactions cannot see the new entry.
        ASSERT_TRUE(other.commit());
        other.close();
    }
    // Runs after the block has destroyed the QSqlDatabase object, because Qt wants no copy of a
    // connection in use when its name is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    b->BitBtn1Click();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Объект уже в корзине клиента."));
    EXPECT_TRUE(b->isVisible());
    // The refused attempt added no second entry: the one counted is the other workstation's.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_basket where client_id=1 and obj_id=501")).toInt(), 1);

    // Add and stay: the client leaves the list, note and status stay; the
    // open register counts the entry at once, on the client it stood on.
    open();
    // The register is opened beside the dialog and stands on the very client about to get the
    // entry, whose basket count is still 0.
    ASSERT_TRUE(w->dxDBGridClient->locate(QStringLiteral("ID"), 4));
    EXPECT_EQ(w->Current(QStringLiteral("KOL_BASKET")).toInt(), 0);
    ASSERT_TRUE(b->dxDBGrid1->locate(QStringLiteral("ID"), 4));
    b->komm->setText(QStringLiteral("в субботу"));
    b->status->setEditText(QStringLiteral("показ"));
    // Unlike BitBtn1, this leaves the dialog working, so the next client can be given the same
    // note and status.
    b->BitBtn3Click();
    EXPECT_EQ(scalar(QStringLiteral("select status from client_basket where client_id=4 and obj_id=501")).toString(),
              QStringLiteral("показ"));
    EXPECT_EQ(b->dxDBGrid1->locate(QStringLiteral("ID"), 4), false);
    EXPECT_EQ(b->komm->text(), QStringLiteral("в субботу"));
    EXPECT_EQ(w->CurrentId(), 4);
    // The count has gone from 0 to 1 without the register losing its place.
    EXPECT_EQ(w->Current(QStringLiteral("KOL_BASKET")).toInt(), 1);
    delete b;

    // Every client holds the object: the list is empty, the commands on a
    // client wait, and the dialog says why.
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (1002, 3, 501)"));
    // Takes client 3 out of the archive, so that the list is empty because of the baskets alone.
    sql(QStringLiteral("update CLIENT set ARC=0"));
    b = new TfClient_Basket_Add1;
    b->idOBJ->setValue(501);
    b->show();
    EXPECT_EQ(b->q1->rowCount(), 0);
    for (QWidget *x : std::initializer_list<QWidget *>{b->BitBtn1, b->BitBtn3})
        EXPECT_FALSE(x->isEnabled()) << x->objectName().toStdString();
    for (QAction *a : {b->N3, b->N1, b->N2, b->N4})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_EQ(b->lClientInfo->text(), QStringLiteral("Нет клиентов, у которых этого объекта нет в корзине."));
    delete b;
}

// Lists those who have object 501 in their basket, then changes the status of one entry and
// removes it.
TEST_F(ClientWindows, ClientsOfAnObject)
{
    client(1, QStringLiteral("Первый"));
    client(2, QStringLiteral("Второй"));
    // The older entry, with a status that has its own colour. The dates are fixed so that the
    // order and the date text can be compared exactly.
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS) values (1, 1, 501, ?, 'отказ')"),
        {QDateTime(QDate(2026, 3, 4), QTime(10, 0))});
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP) values (2, 2, 501, ?)"),
        {QDateTime(QDate(2026, 3, 9), QTime(10, 0))});
    auto *o = new TfClient_Basket_OP;
    o->idobj->setValue(501);
    o->eSRC->setText(QStringLiteral("fInfoAnaliz"));
    o->show();
    // The test stores no object 501, so there is no address to show, and the clients are listed
    // all the same.
    EXPECT_TRUE(o->eADDRESS->text().isEmpty());
    ASSERT_EQ(o->q2->rowCount(), 2);
    EXPECT_EQ(o->q2->value(0, QStringLiteral("FIO")).toString(), QStringLiteral("Второй"));   // newest first
    // Row 1 is the entry of 4 March; its time, 10:00, is not shown.
    EXPECT_EQ(o->dxDBGrid1->cellText(1, QStringLiteral("dxDBGrid1DATEINP")), QStringLiteral("04.03.2026"));
    EXPECT_EQ(o->dxDBGrid1->cellStyle(1, QStringLiteral("dxDBGrid1FIO")).background, ColorFromBgr(0xB3ACA2));
    // Row 0 is entry 2, of client 2. The status and the deletion below both act on the current
    // row.
    o->dxDBGrid1->setCurrentRow(0);
    o->N6Click(QStringLiteral("СДЕЛКА"));
    EXPECT_EQ(scalar(QStringLiteral("select status from client_basket where id=2")).toString(), QStringLiteral("СДЕЛКА"));
    // The new colour shows that the grid took up the changed status without being opened again.
    EXPECT_EQ(o->dxDBGrid1->cellStyle(0, QStringLiteral("dxDBGrid1KOMM")).background, ColorFromBgr(0x00FF00));
    ui->answers << QMessageBox::Yes;
    o->N7Click();
    EXPECT_EQ(ui->messages.last().title, QStringLiteral("Серьезный вопрос"));
    // The question names the client of the current row, here 2, which happens to equal the entry's
    // ID as well.
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Удалить объект ID 501 из корзины клиента № 2?"));
    EXPECT_EQ(o->q2->rowCount(), 1);
    delete o;
}

// Covers both uses of the dialog: with an entry ID it changes that entry, without one it adds a
// new entry.
TEST_F(ClientWindows, EditDialogWritesAndHandsTheRowBack)
{
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS, KOMM) values (5, 1, 501, ?, 'показ', 'старое')"),
        {QDateTime(QDate(2026, 3, 4), QTime(10, 0))});
    auto *e = new TfClient_basket_add;
    e->IDclient->setValue(1);
    e->idOBJ->setValue(501);
    // The ID of the stored entry is what makes this an edit. It is set before show(), which fills
    // the fields from the database.
    e->id->setValue(5);
    e->eSRC->setText(QStringLiteral("fClient"));
    QString got;
    // The caller gets the saved values through this callback and can update its own row. It writes
    // to got by reference, so got has to outlive the dialog's use of it.
    e->onSaved = [&](const QDateTime &d, const QString &st, const QString &k) {
        got = d.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char('|') + st + QLatin1Char('|') + k;
    };
    e->show();
    EXPECT_EQ(e->komm->text(), QStringLiteral("старое"));
    EXPECT_EQ(e->status->currentText(), QStringLiteral("показ"));
    EXPECT_EQ(e->dateinp->date(), QDate(2026, 3, 4));
    e->status->setEditText(QStringLiteral("думает"));
    e->BitBtn1Click();
    // The date and note were not touched and come back as loaded; only the status is new.
    EXPECT_EQ(got, QStringLiteral("04.03.2026|думает|старое"));
    // Still one row: saving changed entry 5 and did not add another.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_basket")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select status from client_basket where id=5")).toString(), QStringLiteral("думает"));
    delete e;

    // A new entry carries the date of the editor (today at midnight).
    e = new TfClient_basket_add;
    e->IDclient->setValue(1);
    e->idOBJ->setValue(502);
    e->show();
    e->BitBtn1Click();
    // The time is midnight and not the moment of saving, because a date editor carries no time of
    // day.
    EXPECT_EQ(scalar(QStringLiteral("select dateinp from client_basket where obj_id=502")).toDateTime(),
              QDateTime(QDate::currentDate(), QTime(0, 0)));
    delete e;
}
