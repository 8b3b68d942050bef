/*
 * Sends key presses to a widget's window and measures what they make the database read.
 * RecordReads counts one attachment's reads through a second connection, and each since() moves
 * the mark the next one starts from. HoldKey delivers the burst, RestedAfterKeys waits out the
 * pause after it, and RowRestFor changes that pause for a scope.
 * ExpectStreetsReadOnceWhereKeysStop joins them: burst, count, wait, count again, then compare
 * with one plain read.
 */
#include "support/held_keys.h"

#include "platform/datagrid.h"
#include "platform/rest.h"
#include "platform/stepcontrols.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

RecordReads::RecordReads(const QSqlDatabase &counted) : m_name(QStringLiteral("record_reads_%1").arg(quintptr(this)))
{
    {
        // The attachment's number must be asked on the counted connection itself; now() runs on
        // the clone, which has a number of its own.
        QSqlQuery q(counted);
        if (q.exec(QStringLiteral("select current_connection from rdb$database")) && q.next())
            m_attachment = q.value(0).toLongLong();
        EXPECT_GT(m_attachment, 0) << q.lastError().text().toStdString();
    }
    QSqlDatabase db = QSqlDatabase::cloneDatabase(counted, m_name);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    m_mark = now();
}

RecordReads::~RecordReads()
{
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

qint64 RecordReads::now() const
{
    // Each statement in a transaction of its own: a fresh look at the
    // monitoring tables.
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select r.MON$RECORD_SEQ_READS + r.MON$RECORD_IDX_READS from MON$ATTACHMENTS a "
                                  "join MON$RECORD_STATS r on r.MON$STAT_ID = a.MON$STAT_ID "
                                  "where a.MON$ATTACHMENT_ID = ?")))
        return -1;
    q.addBindValue(m_attachment);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

qint64 RecordReads::since()
{
    const qint64 n = now();
    const qint64 read = n - m_mark;
    // The mark moves with each call: with a mark of 100 and a count of 130 this returns 30, and
    // the next call counts from 130.
    m_mark = n;
    return read;
}

void HoldKey(DataGrid *grid, Qt::Key key, int times)
{
    HoldKey(grid->view(), key, times);
}

void HoldKey(QWidget *widget, Qt::Key key, int times)
{
    QWidget *top = widget->window();
    if (!top->isActiveWindow())
        top->activateWindow();
    if (!widget->hasFocus())
        widget->setFocus();
    QCoreApplication::processEvents();
    QWindow *window = top->windowHandle();
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < times; ++i) {
        // No release comes between the presses, so the widget sees one key staying down.
        QTest::keyPress(window, key);
        QCoreApplication::processEvents();
    }
    QTest::keyRelease(window, key);
    QCoreApplication::processEvents();
}

void TypeText(QWidget *widget, const QString &text)
{
    // The character travels as the event's text, so letters without a Qt key code arrive too.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

RowRestFor::RowRestFor(int ms) : m_kept(rest::RowRestMs())
{
    rest::SetRowRestMs(ms);
}

RowRestFor::~RowRestFor()
{
    rest::SetRowRestMs(m_kept);
}

bool RestedAfterKeys(DataGrid *grid)
{
    // Asked before the spy is set up: with no rest under way no signal may come, and the wait
    // would last its full 30 seconds.
    if (!grid->rowRestPending())
        return true;
    QSignalSpy rested(grid, &DataGrid::currentRowRested);
    return rested.wait(30000) || rested.count() > 0;
}

bool RestedAfterKeys(RestTimer *rest)
{
    if (!rest->pending())
        return true;
    QSignalSpy rested(rest, &RestTimer::rested);
    return rested.wait(30000) || rested.count() > 0;
}

QStringList HeldKeyDistricts()
{
    return {QStringLiteral("Голосеевский"), QStringLiteral("Дарницкий"), QStringLiteral("Деснянский"),
            QStringLiteral("Оболонский"), QStringLiteral("Печерский")};
}

void ExpectStreetsReadOnceWhereKeysStop(const DistrictBox &box, const QSqlDatabase &db, const QStringList &districts)
{
    const auto streets = [&box] {
        QStringList out;
        for (int i = 0; i < box.street->count(); ++i)
            out << box.street->itemText(i);
        return out;
    };
    const auto street = [](int i) { return QStringList{QStringLiteral("Улица %1").arg(i)}; };
    ASSERT_EQ(box.district->count(), districts.size());
    box.district->setCurrentIndex(0);   // the program's: read at once
    ASSERT_EQ(streets(), street(0));
    RecordReads reads(db);
    // Three steps down from index 0 end at 3, hence districts[3] and street(3) below.
    HoldKey(box.district, Qt::Key_Down, 3);
    EXPECT_EQ(reads.since(), 0);
    ASSERT_TRUE(RestedAfterKeys(box.reads->Rest()));
    // The check before the wait moved the mark, so this holds only what was read from then on.
    const qint64 held = reads.since();
    EXPECT_EQ(box.district->currentText(), districts[3]);
    EXPECT_EQ(streets(), street(3));
    // What reading that one district's streets costs the database.
    box.read();
    const qint64 one = reads.since();
    EXPECT_GT(one, 0);
    // Reading the districts passed on the way as well would make held larger than one.
    EXPECT_EQ(held, one);

    // With ten minutes of rest, only the click can end the wait; two steps up from 3 give
    // street(1).
    const RowRestFor never(600000);   // the rest never ends by itself here
    HoldKey(box.district, Qt::Key_Up, 2);
    ASSERT_TRUE(box.reads->Pending());
    QTest::mouseClick(box.street, Qt::LeftButton);
    EXPECT_FALSE(box.reads->Pending());
    EXPECT_EQ(streets(), street(1));
}
