// Client records: the writing procedures, ids, the delete cascade, the
// unique client-object pair and the carry-over of an older database.
#include "app/dm000.h"
#include "clients/clientsql.h"
#include "support/db_fixture.h"

#include <QSqlQuery>

namespace {

// The 24 values stand in the parameter order of CLIENT_IU and are bound by position. An id of 0
// asks for a new client, an existing id for an update. Inserting a value in the middle shifts the
// later ones, including the remark that another test replaces by index.
QVariantList clientValues(qint64 id, const QString &fio, const QString &tel1)
{
    return {id, fio, tel1, QString(), QString(), QString(), QString(), QString(), QStringLiteral("a@b.ua"),
            QStringLiteral("Киев"), QStringLiteral("Лесная 1"), 1, 0, 0, QStringLiteral("примечание"), QString(),
            QStringLiteral("VIP"), QDateTime::currentDateTime(), QStringLiteral("сайт"), QStringLiteral("Реальный"), 0,
            QVariant(), QVariant(), QStringLiteral("agent")};
}

// The number of placeholders has to match the value list built for the procedure: 24 here and 21
// for the requirement below. A new procedure parameter means changing both places.
const QString kClientIU = QStringLiteral("execute procedure CLIENT_IU(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
const QString kOrderIU = QStringLiteral("execute procedure CLIENT_ORDER_IU(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

// The leading 0 asks for a new requirement, so each write with these values adds a row.
QVariantList orderValues(qint64 client)
{
    return {0, client, QDateTime::currentDateTime(), QStringLiteral("Покупка"), QStringLiteral("кв"), QStringLiteral("Киев"),
            QStringLiteral("Центр"), QString(), QStringLiteral("1,2"), 0, 0, 0, 50000, QStringLiteral("дол"), 0, 0,
            QStringLiteral("действует"), QString(), 0, 0, QString()};
}

} // namespace

// Writes through the same stored procedures and basket functions that the application uses, then
// reads the tables back with separate selects, so a test compares what was stored and not only
// what a call returned.
class ClientRecords : public DbTest {
protected:
    // The procedure returns the client's id as a one-column row, for an insert as well as an
    // update. -1 means that no row came back; a database error leaves as a DbError from Exec
    // instead.
    qint64 writeClient(const QVariantList &v)
    {
        QSqlQuery q(dm1->inData);
        Exec(q, kClientIU, v);
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    // Returns the id given to the new requirement, or -1 when the procedure returns no row.
    qint64 writeOrder(qint64 client)
    {
        QSqlQuery q(dm1->inData);
        Exec(q, kOrderIU, orderValues(client));
        return q.next() ? q.value(0).toLongLong() : -1;
    }
};

TEST_F(ClientRecords, ClientIUInsertsWithSharedIdsAndUpdates)
{
    // Moves the shared generator 500 ahead first, so a client numbered from a counter of its own
    // would not match. Reading it later with a step of 0 gives the current value without using up
    // an id.
    scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 500) from rdb$database"));
    const qint64 id = writeClient(clientValues(0, QStringLiteral("Тест"), QStringLiteral("0501112233")));
    // The id comes from the generator of the advertisements and own objects.
    EXPECT_EQ(id, scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 0) from rdb$database")).toLongLong());
    EXPECT_EQ(scalar(QStringLiteral("select FIO from CLIENT where ID=?"), {id}).toString(), QStringLiteral("Тест"));
    EXPECT_EQ(scalar(QStringLiteral("select ZAKAZCHIK from CLIENT where ID=?"), {id}).toInt(), 1);

    // Writing with the id just received has to change that row: the same id comes back and the
    // count stays 1. The name holds both kinds of quotes, which must be stored unchanged because
    // the values are bound.
    EXPECT_EQ(writeClient(clientValues(id, QStringLiteral("О\"Нил 'М'"), QStringLiteral("0672223344"))), id);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select FIO from CLIENT where ID=?"), {id}).toString(), QStringLiteral("О\"Нил 'М'"));
    EXPECT_EQ(scalar(QStringLiteral("select TEL1 from CLIENT where ID=?"), {id}).toString(), QStringLiteral("0672223344"));
}

TEST_F(ClientRecords, OverLongValuesAreRefusedAndNothingIsStored)
{
    QSqlQuery q(dm1->inData);
    // Fourteen characters are too many for the phone. The write has to fail, not shorten the
    // number silently.
    EXPECT_THROW(Exec(q, kClientIU, clientValues(0, QStringLiteral("Тест"), QStringLiteral("05011122334455"))), DbError);
    QVariantList longRemark = clientValues(0, QStringLiteral("Тест"), QStringLiteral("0501112233"));
    // Index 14 is the remark in clientValues; the two have to be kept in step.
    longRemark[14] = QString(251, QLatin1Char('x'));
    EXPECT_THROW(Exec(q, kClientIU, longRemark), DbError);
    // Neither refused call may leave a partly filled client behind.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT")).toInt(), 0);
}

TEST_F(ClientRecords, RequirementIdsRiseForAClient)
{
    const qint64 a = writeClient(clientValues(0, QStringLiteral("А"), QStringLiteral("1")));
    const qint64 b = writeClient(clientValues(0, QStringLiteral("Б"), QStringLiteral("2")));
    const qint64 first = writeOrder(a);
    // A requirement of another client comes in between, so the ids of one client rise but need not
    // be consecutive.
    writeOrder(b);
    const qint64 second = writeOrder(a);
    EXPECT_GT(second, first);
    // The highest id therefore identifies the client's latest requirement.
    EXPECT_EQ(scalar(QStringLiteral("select max(id) from client_order where client_id=?"), {a}).toLongLong(), second);
    // A null ZHK would pass as well, since it reads as an empty string.
    EXPECT_EQ(scalar(QStringLiteral("select ZHK from client_order where id=?"), {second}).toString(), QString());
}

TEST_F(ClientRecords, DeletingAClientTakesItsRequirementsAndBasket)
{
    const qint64 a = writeClient(clientValues(0, QStringLiteral("А"), QStringLiteral("1")));
    // The second client is the control: it has a requirement and the same object 501 in its
    // basket, so a delete that matched on the object or forgot the client condition would show up
    // in the last two counts.
    const qint64 b = writeClient(clientValues(0, QStringLiteral("Б"), QStringLiteral("2")));
    writeOrder(a);
    writeOrder(b);
    QSqlQuery q(dm1->inData);
    // Asserted, because the zero count after the delete would prove nothing if the entry had never
    // been added.
    ASSERT_EQ(clients::AddBasketEntry(q, a, 501, QDateTime::currentDateTime(), {}, {}), clients::BasketAdd::Added);
    ASSERT_EQ(clients::AddBasketEntry(q, b, 501, QDateTime::currentDateTime(), {}, {}), clients::BasketAdd::Added);
    clients::DeleteClient(q, a);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_order where client_id=?"), {a}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_basket where client_id=?"), {a}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_order where client_id=?"), {b}).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_basket where client_id=?"), {b}).toInt(), 1);
}

TEST_F(ClientRecords, OnePairOnceEvenWhenTheCountWasPassed)
{
    // As the dialogs write: in the shared transaction, committed after.
    QSqlQuery &q = dm1->qTemp;
    dm1->IBTransaction.StartTransaction();
    ASSERT_EQ(clients::AddBasketEntry(q, 7, 501, QDateTime::currentDateTime(), QStringLiteral("показ"), {}),
              clients::BasketAdd::Added);
    // The pair is already there, so it is reported as a duplicate and no second row is written,
    // even though the status differs.
    EXPECT_EQ(clients::AddBasketEntry(q, 7, 501, QDateTime::currentDateTime(), {}, {}), clients::BasketAdd::Duplicate);
    // Another workstation's insert between the count and the insert: the
    // database refuses it, and it reads as the same answer.
    EXPECT_EQ(clients::WriteBasketEntry(q, 0, 7, 501, QDateTime::currentDateTime(), {}, {}), clients::BasketAdd::Duplicate);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client_basket where client_id=7 and obj_id=501")).toInt(), 1);
    // The refused insert must not spoil the transaction: the first entry is still committed, and
    // the next select finds it.
    dm1->IBTransaction.Commit();
    // Editing keeps the pair.
    dm1->IBTransaction.StartTransaction();
    // The entry's own id decides between the two uses of WriteBasketEntry: 0 inserts a new row, an
    // existing id updates that row.
    const qint64 entry = scalar(QStringLiteral("select id from client_basket where client_id=7")).toLongLong();
    // An entry does not collide with itself when its pair stays the same. Added is also the answer
    // to a successful edit, so it means written and not necessarily new.
    EXPECT_EQ(clients::WriteBasketEntry(q, entry, 7, 501, QDateTime::currentDateTime(), QStringLiteral("думает"), {}),
              clients::BasketAdd::Added);
    dm1->IBTransaction.Commit();
    EXPECT_EQ(scalar(QStringLiteral("select status from client_basket where id=?"), {entry}).toString(),
              QStringLiteral("думает"));
    // Other errors are errors.
    EXPECT_THROW(clients::WriteBasketEntry(q, 0, 7, 502, QDateTime::currentDateTime(), QString(31, QLatin1Char('x')), {}),
                 DbError);
}

TEST_F(ClientRecords, CarryOverKeepsTheNewestEntryOfAPair)
{
    // An older database without the unique pair.
    dm1->ExecDDL(QStringLiteral("DROP INDEX CLIENT_BASKET_PAIR"));
    // Newest means the highest id within a pair of client and object. Pair 7/501 has rows 1 and 2
    // and keeps 2, pair 7/502 has only row 3, and pair 8/501 has rows 4 and 5 and keeps 5. Sharing
    // just the client or just the object does not make a duplicate.
    const QVariantList rows[] = {{1, 7, 501, QStringLiteral("старая")}, {2, 7, 501, QStringLiteral("новая")},
                                 {3, 7, 502, QStringLiteral("одна")},   {4, 8, 501, QStringLiteral("другой")},
                                 {5, 8, 501, QStringLiteral("новее")}};
    for (const QVariantList &r : rows)
        sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, KOMM) values (?,?,?,?)"), r);
    QSqlQuery q(dm1->inData);
    // The condition is a bare expression without its own where, and the query supplies the table
    // alias T along with it.
    Exec(q, QStringLiteral("select ID from CLIENT_BASKET T where ") + clients::CarryOverCondition(QStringLiteral("CLIENT_BASKET"))
                + QStringLiteral(" order by ID"));
    QList<int> kept;
    while (q.next())
        kept << q.value(0).toInt();
    EXPECT_EQ(kept, (QList<int>{2, 3, 5}));
    // For CLIENT there is nothing to filter. The result is empty, so a caller has to leave out the
    // where as well.
    EXPECT_TRUE(clients::CarryOverCondition(QStringLiteral("CLIENT")).isEmpty());
}
