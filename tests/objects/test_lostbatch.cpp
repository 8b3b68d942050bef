// A list on a server that answers, whose rows come slowly: the client
// library asks for a cursor's rows in batches, and a read returns with the
// first rows of one while the server is still producing the rest, which the
// next call on that connection receives first, whatever that call is. Here
// the first 2,000 advertisements with the keyword come at once, and the
// server takes seconds over a few of the next ones (their computed column
// keeps it at work), longer than the program's limit for the batch after
// the list's second block, while it answers every other connection.
// Closing the list, changing its filter and the next action after a quiet
// spell each wait for the rest of that batch, as a read does: they work,
// later, with no box, on the same connection.
#include "lost_fixture.h"

#include "listings/infoanaliz.h"
#include "platform/fbattach.h"
#include "platform/fbstatement.h"

#include <QPointer>

namespace {

constexpr int kEarly = 2 * kGridBlockRows;   // the newest, with the keyword: two blocks of the list
constexpr int kSlow = 3;                     // some of the next ones, each taking the server kSlowSeconds
constexpr int kSlowSeconds = 6;
constexpr int kLate = 50;                    // the oldest, with the keyword

class LostConnectionBatch : public LostConnection {
protected:
    void SetUp() override
    {
        LostConnection::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // A row marked slow keeps the server at work for its seconds while
        // it is produced, and every row produced is counted (this test's
        // copy of the database only).
        try {
            dm1->ExecDDL(QStringLiteral("create generator ROWS_PRODUCED"));
            dm1->ExecDDL(QStringLiteral("create function WAIT_ROW(SECONDS integer) returns integer as "
                                        "declare variable UNTIL_AT date; "
                                        "begin UNTIL_AT = cast('NOW' as date) + SECONDS / 86400.0; "
                                        "while (cast('NOW' as date) < UNTIL_AT) do begin end "
                                        "return 1; end"));
            dm1->ExecDDL(QStringLiteral("alter table INET add SLOW_ROW computed by "
                                        "(iif(TEL4 = 'slow', WAIT_ROW(%1), 0) + 0 * gen_id(ROWS_PRODUCED, 1))")
                             .arg(kSlowSeconds));
        } catch (const DbError &e) {
            FAIL() << e.text().toStdString();
        }
        batch = BatchRows();
        ASSERT_GE(batch, 1);
        // Today a little before noon, newest first, one apart in the list's
        // order: the list's default period holds them all. The batch with
        // the row after the second block (which the list's read looks
        // ahead to) comes at once; the server produces the next one once it
        // sent that, and there the slow rows are.
        const int fast = (kEarly / batch + 1) * batch;
        Fill(0, kEarly, QStringLiteral("кирпичный дом у парка"));
        Fill(kEarly, fast - kEarly, QStringLiteral("кирпичный дом"));
        Fill(fast, kSlow, QStringLiteral("кирпичный дом"), QStringLiteral("slow"));
        Fill(fast + kSlow, kLate, QStringLiteral("кирпичный дом"));
        total = fast + kSlow + kLate;
    }
    void Fill(int from, int count, const QString &text, const QString &tel4 = {})
    {
        QSqlQuery q(dm1->inData);
        ASSERT_TRUE(q.prepare(QStringLiteral(
            "execute block (MSG varchar(250) = ?, TEL4 varchar(20) = ?) as "
            "declare i integer = %1; begin "
            "while (i < %2) do begin "
            "insert into INET (ID, MSG, TEL1, TEL4, DATEINP, PL, RAYON, ULICA) values "
            "(1000000 + :i, :MSG, '050' || (1000000 + :i), :TEL4, "
            "cast('today' as timestamp) + 0.49 - :i * 0.00000002, '1', 'Центр', 'Садовая'); "
            "i = i + 1; end end")
                               .arg(from)
                               .arg(from + count)))
            << q.lastError().text().toStdString();
        q.addBindValue(text);
        q.addBindValue(tel4);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // How many rows a batch of the list's statement holds (the client
    // library's choice, by the size of a row): its first row read, the
    // server has produced that batch and the next one.
    int BatchRows()
    {
        Fill(0, 3 * kGridBlockRows, QStringLiteral("проба"));
        auto *w = new TfInfoAnaliz;
        std::unique_ptr<TfInfoAnaliz> window(w);
        RunDispatched([w] { w->show(); });
        w->w1->setText(QStringLiteral("проба"));
        RunDispatched([w] { w->SpeedButton8Click(); });
        const QString sql = w->QueryText();
        const QVariantList values = w->QueryValues();
        window.reset();
        const auto produced = [] {
            return Stored(dm1->inData, QStringLiteral("select gen_id(ROWS_PRODUCED, 0) from RDB$DATABASE")).toInt();
        };
        const int before = produced();
        {
            fbsql::Transaction tr(dm1->inData);
            fbsql::Statement st;
            st.prepare(tr, sql);
            st.execute(tr, values);
            st.next();
            st.close();
            tr.commit();
        }
        const int rows = (produced() - before) / 2;
        QSqlQuery q(dm1->inData);
        q.exec(QStringLiteral("delete from INET"));
        return rows;
    }

    int batch = 0;
    int total = 0;

    // The list opened on the keyword, its second block read (as the grid
    // does when scrolled to it): the batch after it, with the slow rows,
    // is under way.
    void openAndScroll(TfInfoAnaliz *&w)
    {
        if (!w) {
            w = new TfInfoAnaliz;
            RunDispatched([w] { w->show(); });
            QCoreApplication::processEvents();
        }
        w->w1->setText(QStringLiteral("кирпичный"));
        RunDispatched([w] { w->SpeedButton8Click(); });
        ASSERT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(w->qInet->rowCount(), kGridBlockRows);
        // What the first row shows is read once it rests: read before the
        // second block, so that nothing else is asked behind its batch.
        QTest::qWait(1000);
        RunDispatched([w] { w->qInet->fetchMore(QModelIndex()); });
        ASSERT_EQ(w->qInet->rowCount(), kEarly);
    }

    // action() right after the second block was read: it waits for the rest
    // of the batch past the limit, and ends with no box, on the same
    // connection.
    void waitsForTheRest(const char *what, const std::function<void()> &action)
    {
        SCOPED_TRACE(what);
        const isc_db_handle before = fbattach::HandleOf(dm1->inData);
        const quint64 letGo = dbwatch::Count().letGo;
        QElapsedTimer clock;
        clock.start();
        action();
        // (Less would say that nothing was under way: the test's own rows.)
        EXPECT_GE(clock.elapsed(), dbwatch::LimitMs()) << "the action did not wait for the rest of the batch";
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
        ui->messages.clear();
        EXPECT_EQ(dbwatch::Count().letGo, letGo) << "a connection was let go";
        EXPECT_EQ(fbattach::HandleOf(dm1->inData), before) << "the list's connection was made anew";
    }
};

TEST_F(LostConnectionBatch, ClosingChangingTheFilterAndTheNextActionWaitForTheRestOfABatch)
{
    // The program's own limit, shorter than the slow rows take.
    ASSERT_EQ(fbattach::ConnectLimitSeconds, 10);
    ASSERT_GT(kSlow * kSlowSeconds, (dbwatch::QuietMs + 1000) / 1000 + fbattach::ConnectLimitSeconds);
    TfInfoAnaliz *w = nullptr;
    openAndScroll(w);
    ASSERT_FALSE(HasFatalFailure());
    const auto rows = [w] { return w->RowCount(); };
    EXPECT_EQ(rows(), total);

    // Another keyword: the list is read again on it.
    waitsForTheRest("the filter changed", [w] {
        w->w1->setText(QStringLiteral("парка"));
        RunDispatched([w] { w->SpeedButton8Click(); });
    });
    EXPECT_EQ(rows(), kEarly);

    // The next action after a quiet spell (the program asks the server
    // first, behind the batch): a click on a row, whose comment and history
    // are read once it rests.
    openAndScroll(w);
    ASSERT_FALSE(HasFatalFailure());
    waitsForTheRest("the next action after a quiet spell", [w] {
        QTest::qWait(dbwatch::QuietMs + 500);
        QTest::mouseClick(w->Grid->view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::qWait(500);
        RunDispatched([w] { w->SpeedButton8Click(); });
    });
    EXPECT_EQ(rows(), total);

    // The window closed as the agent closes it.
    openAndScroll(w);
    ASSERT_FALSE(HasFatalFailure());
    QPointer<TfInfoAnaliz> window(w);
    waitsForTheRest("the list closed", [w] {
        RunDispatched([w] {
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    });
    delete window.data();

    // And the connection works on.
    EXPECT_EQ(Stored(dm1->inData, QStringLiteral("select count(*) from INET where MSG containing ?"), {QStringLiteral("парка")}),
              QString::number(kEarly));
}

} // namespace
