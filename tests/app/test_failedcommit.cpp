// "Сохранить" of a card whose commit is said to have failed: the commit went
// through and its answer was lost, or the database really refused it. Either
// way the agent's next "Сохранить" leaves every new row of the save written
// once, and the card ends as after a save that succeeded.
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/basketedit.h"
#include "clients/clientcard.h"
#include "clients/clientreq.h"
#include "clients/pokazi.h"
#include "companion/storecards.h"
#include "companion/storephotos.h"
#include "companion/store_fixture.h"
#include "listings/adcard.h"
#include "listings/filter1.h"
#include "listings/portfel.h"
#include "objects/owncards.h"
#include "phones/ring.h"
#include "platform/dbwatch.h"
#include "support/colleague.h"
#include "support/modal.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// While it lives, every commit the client library answered as done is said
// to have failed, as a link cut before the answer says it.
class CommitAnswerLost {
public:
    CommitAnswerLost()
    {
        dbwatch::testing::AfterCommit = [](ISC_STATUS *status, ISC_STATUS result) -> ISC_STATUS {
            if (result != 0)
                return result;
            status[0] = isc_arg_gds;
            status[1] = isc_net_read_err;
            status[2] = isc_arg_end;
            return isc_net_read_err;
        };
    }
    ~CommitAnswerLost() { dbwatch::testing::AfterCommit = {}; }
    CommitAnswerLost(const CommitAnswerLost &) = delete;
    CommitAnswerLost &operator=(const CommitAnswerLost &) = delete;
};

// A card of the table, the save that writes its new row, and where to count it.
struct CardCase {
    const char *name;
    bool store;                                    // the row is in the companion store
    std::function<QDialog *()> open;
    std::function<void(QDialog *)> fill;           // the agent's edit before the first "Сохранить"
    std::function<QPushButton *(QDialog *)> save;
    QString table;                                 // of the new row
    QString rows;                                  // count(*), max(ID) of the new rows
    std::function<qint64(QDialog *)> cardId;       // the card's id after a save, when the new row is its own
    QString linked;                                // count(*) of the rows written beside it, for the id (one)
    std::function<void(QDialog *)> ended = {};     // what else a save leaves, checked after the second
    bool staysOpen = false;                        // the card stays open after a save of a new row
};

class FailedCommit : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        sql(QStringLiteral("insert into PRODAZHA (ID, TEL1, CENA, VALUTA, KONTAKT, ULICA, DATEINP) "
                           "values (7, '0501112233', 70000, 'дол', 'Анна', 'Садовая', current_timestamp)"));
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (31, 'Иван', '0507778899', 0)"));
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, PL, ULICA, CENA, VALUTA, DATEINP, PR, AR, RAYON) "
                           "values (41, 'Продам', '0504443322', 'кв', 'Ленина', 50000, 'дол', current_timestamp, "
                           "1, 0, 'Центр')"));
        sql(QStringLiteral("insert into PORTFEL (ID, NAME) values (51, 'Мой')"));
    }
    void TearDown() override
    {
        dbwatch::testing::AfterCommit = {};
        StoreTest::TearDown();
    }

    static std::vector<CardCase> Cases()
    {
        const auto own = [](QDialog *d) { return static_cast<TOwnObjectCard *>(d); };
        return {
            {"own object, new", false, [] { return new TfProdazhaAdd; },
             [own](QDialog *d) {
                 own(d)->Tel1->setText(QStringLiteral("0509990011"));
                 own(d)->cena->setValue(55000);
                 own(d)->valuta->setCurrentText(QStringLiteral("дол"));
             },
             [own](QDialog *d) { return own(d)->bbSave; }, QStringLiteral("PRODAZHA"),
             QStringLiteral("select count(*), max(ID) from PRODAZHA where TEL1='0509990011'"),
             [own](QDialog *d) { return qint64(own(d)->SavedId()); },
             QStringLiteral("select count(*) from HISTORYCEN where TBL='PRODAZHA' and IDOBJ=?"),
             // The list it came from is told of a new object.
             [](QDialog *) { EXPECT_TRUE(LastCardSave.isNew); }},
            {"own object, its price changed",
             false,
             [] {
                 auto *c = new TfProdazhaAdd;
                 c->seID->setValue(7);
                 return c;
             },
             [own](QDialog *d) { own(d)->cena->setValue(68000); }, [own](QDialog *d) { return own(d)->bbSave; },
             QStringLiteral("HISTORYCEN"), QStringLiteral("select count(*), max(ID) from HISTORYCEN where IDOBJ=7"),
             {}, {}},
            {"client, new", false, [] { return new TfClient; },
             [](QDialog *d) {
                 auto *c = static_cast<TfClient *>(d);
                 c->fio->setText(QStringLiteral("Пётр"));
                 c->Tel1->setText(QStringLiteral("0507770011"));
             },
             [](QDialog *d) { return static_cast<TfClient *>(d)->bbSave; }, QStringLiteral("CLIENT"),
             QStringLiteral("select count(*), max(ID) from CLIENT where TEL1='0507770011'"),
             [](QDialog *d) { return qint64(static_cast<TfClient *>(d)->ID->value()); }, {},
             // It stays open as a new client saved, its requirements and basket offered.
             [](QDialog *d) {
                 auto *c = static_cast<TfClient *>(d);
                 EXPECT_GE(c->PageControl1->indexOf(c->tsOrders), 0);
                 EXPECT_GE(c->PageControl1->indexOf(c->tsBasket), 0);
             },
             true},
            {"requirement, new", false,
             [] {
                 auto *r = new TfClient1;
                 r->clientid->setValue(31);
                 return r;
             },
             [](QDialog *d) {
                 auto *r = static_cast<TfClient1 *>(d);
                 r->pr->click();
                 r->pl->setCurrentText(QStringLiteral("кв"));
                 r->komm->setText(QStringLiteral("у парка"));
             },
             [](QDialog *d) { return static_cast<TfClient1 *>(d)->bbSave; }, QStringLiteral("CLIENT_ORDER"),
             QStringLiteral("select count(*), max(ID) from CLIENT_ORDER where CLIENT_ID=31"),
             [](QDialog *d) { return static_cast<TfClient1 *>(d)->SavedId; }, {}},
            {"basket entry, new", false,
             [] {
                 auto *e = new TfClient_basket_add;
                 e->IDclient->setValue(31);
                 e->idOBJ->setValue(7);
                 return e;
             },
             [](QDialog *d) { static_cast<TfClient_basket_add *>(d)->komm->setText(QStringLiteral("позвонить")); },
             [](QDialog *d) { return static_cast<TfClient_basket_add *>(d)->BitBtn1; },
             QStringLiteral("CLIENT_BASKET"),
             QStringLiteral("select count(*), max(ID) from CLIENT_BASKET where CLIENT_ID=31 and OBJ_ID=7"),
             [](QDialog *d) { return static_cast<TfClient_basket_add *>(d)->SavedId; }, {}},
            {"showing, new", false, [] { return new TfPokaziADD; },
             [](QDialog *d) {
                 auto *p = static_cast<TfPokaziADD *>(d);
                 p->dmy->setValue(QDate::currentDate());
                 p->vid->setEditText(QStringLiteral("показ"));
                 p->KOMM->setPlainText(QStringLiteral("ключи у соседей"));
             },
             [](QDialog *d) { return static_cast<TfPokaziADD *>(d)->bbSave; }, QStringLiteral("POKAZI"),
             QStringLiteral("select count(*), max(ID) from POKAZI"),
             [](QDialog *d) { return static_cast<TfPokaziADD *>(d)->SavedId; }, {}},
            {"advertisement, its call record", false,
             [] {
                 auto *c = new TfMsgCard;
                 c->id->setValue(41);
                 return c;
             },
             [](QDialog *d) {
                 auto *c = static_cast<TfMsgCard *>(d);
                 c->cena->setText(QStringLiteral("48000"));
                 c->DATE_RING->setValue(QDate::currentDate());
             },
             [](QDialog *d) { return static_cast<TfMsgCard *>(d)->btnSave; }, QStringLiteral("RING"),
             QStringLiteral("select count(*), max(ID) from RING where IDMSG=41"), {}, {}},
            {"call record, new", false, [] { return new TfRingAdd; },
             [](QDialog *d) {
                 auto *r = static_cast<TfRingAdd *>(d);
                 r->t1->setText(QStringLiteral("0506665544"));
                 r->komm->setPlainText(QStringLiteral("перезвонить вечером"));
             },
             [](QDialog *d) { return static_cast<TfRingAdd *>(d)->btnSave; }, QStringLiteral("RING"),
             QStringLiteral("select count(*), max(ID) from RING where TEL1='0506665544'"),
             [](QDialog *d) { return qint64(static_cast<TfRingAdd *>(d)->SavedId); }, {}},
            {"store object, new", true, [] { return new TfKvartiraVidozov; },
             [](QDialog *d) {
                 static_cast<TStoreCard *>(d)->get<QLineEdit>("Tel1")->setText(QStringLiteral("0503332211"));
             },
             [](QDialog *d) { return static_cast<TStoreCard *>(d)->bbSave; }, QStringLiteral("KV"),
             QStringLiteral("select count(*), max(ID) from KV where TEL1='0503332211'"),
             [](QDialog *d) { return qint64(static_cast<TStoreCard *>(d)->seID->value()); }, {}},
            {"store photograph, new", true,
             [] {
                 auto *f = new TfFOTOADD;
                 f->idobj->setValue(77);
                 return f;
             },
             [](QDialog *d) {
                 QImage picture(8, 8, QImage::Format_RGB32);
                 picture.fill(Qt::darkGreen);
                 static_cast<TfFOTOADD *>(d)->SetPicture(picture);
             },
             [](QDialog *d) { return static_cast<TfFOTOADD *>(d)->bbSave; }, QStringLiteral("FOTO"),
             QStringLiteral("select count(*), max(ID) from FOTO where IDOBJ=77"),
             [](QDialog *d) { return qint64(static_cast<TfFOTOADD *>(d)->id->value()); }, {}},
            {"filter template, new", false, [] { return new TfFilter1_Add; },
             [](QDialog *d) {
                 static_cast<TfFilter1_Add *>(d)->eFilterName->setText(QStringLiteral("Центр до 50 000"));
             },
             [](QDialog *d) { return static_cast<TfFilter1_Add *>(d)->btnSave; }, QStringLiteral("FILTER_SAVE"),
             QStringLiteral("select count(*), max(ID) from FILTER_SAVE"),
             [](QDialog *d) { return qint64(static_cast<TfFilter1_Add *>(d)->id->value()); }, {}},
            {"portfolio, new", false, [] { return new TfPortfelOP; },
             [](QDialog *d) { static_cast<TfPortfelOP *>(d)->eName->setText(QStringLiteral("Срочные")); },
             [](QDialog *d) { return static_cast<TfPortfelOP *>(d)->btnSave; }, QStringLiteral("PORTFEL"),
             QStringLiteral("select count(*), max(ID) from PORTFEL where NAME='Срочные'"),
             [](QDialog *d) { return qint64(static_cast<TfPortfelOP *>(d)->id->value()); }, {}},
            {"portfolio entry, new", false, [] { return new TfMsgPortfel; },
             [](QDialog *d) {
                 auto *m = static_cast<TfMsgPortfel *>(d);
                 m->MSG->setPlainText(QStringLiteral("Продам 2к у парка"));
                 m->tel1->setText(QStringLiteral("0502221100"));
             },
             [](QDialog *d) { return static_cast<TfMsgPortfel *>(d)->btnSave; }, QStringLiteral("MSG_PORTFEL"),
             QStringLiteral("select count(*), max(AIKEY) from MSG_PORTFEL where IDPORTFEL=51"),
             [](QDialog *d) { return qint64(static_cast<TfMsgPortfel *>(d)->seID->value()); }, {}},
        };
    }

    // The new rows of a case as another workstation counts them, and the
    // last one's id.
    std::pair<int, qint64> rows(const CardCase &c)
    {
        Colleague colleague(c.store ? store::Db() : dm1->inData);
        QSqlQuery q(colleague.db());
        Exec(q, c.rows);
        return q.next() ? std::pair{q.value(0).toInt(), q.value(1).toLongLong()} : std::pair{-1, qint64(-1)};
    }
    int linked(const CardCase &c, qint64 id)
    {
        Colleague colleague(dm1->inData);
        QSqlQuery q(colleague.db());
        Exec(q, c.linked, {id});
        return q.next() ? q.value(0).toInt() : -1;
    }

    // What each "Сохранить" of a case left: the boxes it said, whether the
    // card stayed open, and the new rows counted right after it.
    struct Click {
        QStringList said;
        bool open = false;
        std::pair<int, qint64> rows;
    };
    struct Run {
        Click first, second;
        qint64 cardId = 0;
        int result = -1;
    };
    // Runs the card of a case by exec() as the program does: the agent's
    // edit, "Сохранить" with what before() set up around it (after() runs
    // once it has ended), and "Сохранить" again.
    Run run(const CardCase &c, const std::function<void()> &before, const std::function<void()> &after)
    {
        Run out;
        std::unique_ptr<QDialog> card(c.open());
        const auto click = [&](QDialog *d, Click &into) {
            QTest::mouseClick(c.save(d), Qt::LeftButton);
            into.said = ui->messageTexts();
            ui->messages.clear();
            into.open = d->isVisible();
        };
        RunModal(*ui, [&](QDialog *d) {
            c.fill(d);
            before();
            click(d, out.first);
            after();
            out.first.rows = rows(c);
            click(d, out.second);
            out.second.rows = rows(c);
            if (c.cardId)
                out.cardId = c.cardId(d);
            if (c.ended)
                c.ended(d);
        });
        out.result = seams::execDialog(card.get());
        return out;
    }

    // The second "Сохранить" wrote nothing twice and ended as a save that
    // succeeded: no box, the card closed (a new client stays open to take its
    // requirements), one row, the card standing on it.
    void endedAsSaved(const CardCase &c, const Run &r)
    {
        EXPECT_TRUE(r.second.said.isEmpty()) << r.second.said.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(r.second.rows.first, 1);
        EXPECT_EQ(r.second.open, c.staysOpen);
        EXPECT_EQ(r.result, QDialog::Accepted);
        if (c.cardId)
            EXPECT_EQ(r.cardId, r.second.rows.second);
        if (!c.linked.isEmpty())
            EXPECT_EQ(linked(c, r.second.rows.second), 1);
    }
};

// The first "Сохранить" is said to have failed although its commit went
// through: one box, the card open with the agent's edit, the row there. The
// second writes no second row (nor a second price-history row of the new
// object) and ends as after a save.
TEST_F(FailedCommit, ASaveThatWentThroughIsNotWrittenAgain)
{
    UserLogin = QStringLiteral("agent");
    for (const CardCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CommitAnswerLost> lost;
        const Run r = run(c, [&] { lost = std::make_unique<CommitAnswerLost>(); }, [&] { lost.reset(); });
        EXPECT_EQ(r.first.said.size(), 1) << r.first.said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(r.first.open);
        EXPECT_EQ(r.first.rows.first, 1);
        endedAsSaved(c, r);
    }
}

// The database refuses the first commit (a commit trigger's exception): one
// box, nothing of the save stays; the second "Сохранить" writes it once.
TEST_F(FailedCommit, ASaveRefusedIsWrittenOnceByTheNext)
{
    UserLogin = QStringLiteral("agent");
    // While the gate holds a row, a commit of a transaction that wrote a row
    // of the case's table is refused.
    for (QSqlDatabase db : {dm1->inData, store::Db()}) {
        QSqlQuery q(db);
        Exec(q, QStringLiteral("create exception COMMIT_REFUSED 'refused'"));
        Exec(q, QStringLiteral("create table COMMIT_GATE (N integer)"));
    }
    for (const CardCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        QSqlDatabase db = c.store ? store::Db() : dm1->inData;
        {
            QSqlQuery q(db);
            Exec(q, QStringLiteral("create or alter trigger REFUSE_COMMIT on transaction commit as begin "
                                   "if (exists(select 1 from COMMIT_GATE) and exists(select 1 from %1 "
                                   "where rdb$record_version = current_transaction)) then exception COMMIT_REFUSED; "
                                   "end")
                        .arg(c.table));
        }
        const auto gate = [db](const QString &sql) {
            QSqlQuery q(db);
            Exec(q, sql);
        };
        const Run r = run(
            c, [&] { gate(QStringLiteral("insert into COMMIT_GATE values (1)")); },
            [&] { gate(QStringLiteral("delete from COMMIT_GATE")); });
        EXPECT_EQ(r.first.said.size(), 1) << r.first.said.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(r.first.said.join(QLatin1Char('|')).contains(QStringLiteral("refused")));
        EXPECT_TRUE(r.first.open);
        EXPECT_EQ(r.first.rows.first, 0);
        endedAsSaved(c, r);
    }
}

} // namespace
