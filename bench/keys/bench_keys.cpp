// Keys and clicks in a list window over a slow link to the database server:
// how long each waits for the database, and how many times the program
// talks to the server during a burst of them.
//
//   bench_keys [--rounds N (default 5)] [--keys N (40)] [--clicks N (20)] [--idle-ms MS (6000)]
//              [--delay-ms MS (30, each way)] [--held-rows N (200)] [--repeat-ms MS (33)]
//              [--period-ads N (1000000)] [--period-keys N (7)]
//              [--old OTHER_BENCH_KEYS] [--no-results]
//   bench_keys --side ...   (one side driven by another build's bench_keys --old)
//
// A Firebird server of the benchmark's own (tests/support/fb_server.h, as
// root) serves a program folder's database; the data module opens it through
// a relay on loopback (tests/support/relay.h), whose delay is either
// --delay-ms each way or none. The sale list (TfProdazhaOP) is open with one
// row, the grid focused. Keys and clicks are delivered as the window system
// delivers them: to the window (QTest on its QWindow), through QWidgetWindow
// to the focus widget, as the program's application object sees them.
//
// One configuration: the delay set, a quiet spell (--idle-ms, the event loop
// running), then --keys Key_Down presses and --clicks left clicks on the
// grid's row, each timed from its delivery until the events it posted are
// handled. A round runs both configurations, the slow link and the bare one,
// the order alternating from round to round; a key's wait for the database
// is its time over the slow link less the same key's over the bare one. Per
// round: the first key (after the quiet spell) apart, the median of keys
// 2..N, the median of the clicks, and the reads of the program's side the
// relay passed toward the server during the N keys (a question to the server
// is one at least) and during the clicks. The figures are the medians of the
// rounds.
//
// A key held down a list: two more lists of --held-rows rows with numbers,
// each row with its own calls (and the advertisements with their comments),
// open beside it: the rent list (TfArendaOP) and the private-ads list
// (TfInfoAnaliz). Over the slow link, the list on its first row, --keys
// Key_Down presses come --repeat-ms apart as a held key's repeats do (one
// the program is still busy with waits for it, as the window system queues
// them), and the time from the last press until the panes under the list
// (the calls; the comment and the history) show the row where the key
// stopped is taken, with the reads of the program's side the relay passed
// toward the server during the presses and until the panes show it, beside
// the reads of one row (the list moved on by one row by the program). Per
// round, both lists; the figures are the medians of the rounds.
//
// A period date stepped with a held key: a year of --period-ads private
// advertisements (up to the 15th of December last year, a month's section
// steps within its year) in the private-ads list, its period on that last
// day. Over the slow link, --period-keys Key_Down presses --repeat-ms apart
// on the first date's month, and the time from the last press until the list
// shows the rows of the date where the key stopped (its statement the one
// for the controls as they stand, the date the last one), with the list's
// queries run meanwhile and the reads toward the server, beside one query
// of the list for that period (the list re-run once by the program). The
// figures are the medians of the rounds.
//
// With --old, that build's bench_keys runs as a side of its own (--side: its
// own server, relay and window, driven round by round through its standard
// input) interleaved with this one, the order alternating. It has to be a
// build that has this benchmark; one whose side has no held key (it answers
// "ready" to --held) is compared on the other configurations, and the held
// key is this build's alone; likewise the period (a side that has it answers
// "period" among its words to --period).
#include "app/application.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/singleinstance.h"
#include "app/termination.h"
#include "listings/infoanaliz.h"
#include "listings/infoquery.h"
#include "objects/ownbrowser.h"
#include "platform/datagrid.h"
#include "platform/rest.h"
#include "platform/seams.h"
#include "support/db_fixture.h"
#include "support/dispatched.h"
#include "support/plain_account.h"
#include "support/relay.h"
#include "support/run_folder.h"
#include "support/run_signals.h"

#include "benchsupport.h"
#include "servedrelay.h"

#include <QTableView>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct Options {
    int rounds = 5;
    int keys = 40;
    int clicks = 20;
    int idleMs = 6000;
    int delayMs = 30;
    int heldRows = 200;
    int repeatMs = 33;
    int periodAds = 1000000;
    int periodKeys = 7;
};

// A key held down one list, over the slow link.
struct Held {
    double afterLastMs = 0;    // from the last press until the panes show the row where it stopped
    int keyChunks = 0;         // toward the server during the presses
    int untilShownChunks = 0;  // from the first press until the panes show it
    int oneRowChunks = 0;      // one row read (the program moving the list on by one row)

    QByteArray fields() const
    {
        return QStringLiteral("%1 %2 %3 %4").arg(afterLastMs).arg(keyChunks).arg(untilShownChunks).arg(oneRowChunks).toLatin1();
    }
    static Held parse(const QList<QByteArray> &f, qsizetype at)
    {
        return {f.value(at).toDouble(), f.value(at + 1).toInt(), f.value(at + 2).toInt(), f.value(at + 3).toInt()};
    }
};

// Both lists of a round.
struct HeldRound {
    Held own, ads;
    double load = 0;   // at its start

    QByteArray line() const { return "held-result " + own.fields() + ' ' + ads.fields() + ' ' + QByteArray::number(load) + '\n'; }
    static bool parse(const QByteArray &text, HeldRound *r)
    {
        const QList<QByteArray> f = text.trimmed().split(' ');
        if (f.size() != 10 || f[0] != "held-result")
            return false;
        r->own = Held::parse(f, 1);
        r->ads = Held::parse(f, 5);
        r->load = f[9].toDouble();
        return true;
    }
};

// A period date stepped with a held key, over the slow link.
struct PeriodRound {
    double afterLastMs = 0;    // from the last press until the list shows the rows of the date where it stopped
    int queries = 0;           // the list's queries run meanwhile
    int keyChunks = 0;         // toward the server during the presses
    int untilShownChunks = 0;  // from the first press until the list shows them
    double oneQueryMs = 0;     // the list re-run once by the program for that period
    double load = 0;           // at its start

    QByteArray line() const
    {
        return QStringLiteral("period-result %1 %2 %3 %4 %5 %6\n")
            .arg(afterLastMs)
            .arg(queries)
            .arg(keyChunks)
            .arg(untilShownChunks)
            .arg(oneQueryMs)
            .arg(load)
            .toLatin1();
    }
    static bool parse(const QByteArray &text, PeriodRound *r)
    {
        const QList<QByteArray> f = text.trimmed().split(' ');
        if (f.size() != 7 || f[0] != "period-result")
            return false;
        *r = {f[1].toDouble(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toDouble(), f[6].toDouble()};
        return true;
    }
};

// One configuration's timings (ms) and the relay's counts.
struct Series {
    QList<double> keyMs, clickMs;
    int keyChunks = 0, clickChunks = 0;
};

// One round of one side: the slow link's figures less the bare link's.
struct Round {
    double firstMs = 0;        // the first key after the quiet spell
    double burstMs = 0;        // median of keys 2..N
    double clickMs = 0;        // median of the clicks
    double slowKeyMs = 0;      // median of keys 2..N over the slow link, as timed
    double bareKeyMs = 0;      // the same over the bare link
    int keyChunks = 0;         // toward the server during the N keys, slow link
    int clickChunks = 0;       // during the clicks
    int bareKeyChunks = 0;     // during the N keys, bare link
    double load = 0;           // at the round's start

    QByteArray line() const
    {
        return QStringLiteral("round-result %1 %2 %3 %4 %5 %6 %7 %8 %9\n")
            .arg(firstMs)
            .arg(burstMs)
            .arg(clickMs)
            .arg(slowKeyMs)
            .arg(bareKeyMs)
            .arg(keyChunks)
            .arg(clickChunks)
            .arg(bareKeyChunks)
            .arg(load)
            .toLatin1();
    }
    static bool parse(const QByteArray &text, Round *r)
    {
        const QList<QByteArray> f = text.trimmed().split(' ');
        if (f.size() != 10 || f[0] != "round-result")
            return false;
        *r = {f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toDouble(),
              f[6].toInt(),    f[7].toInt(),    f[8].toInt(),    f[9].toDouble()};
        return true;
    }
};

QList<double> differences(const QList<double> &slow, const QList<double> &bare, qsizetype from)
{
    QList<double> d;
    for (qsizetype i = from; i < qMin(slow.size(), bare.size()); ++i)
        d << slow[i] - bare[i];
    return d;
}

// A server of its own, the relay in front of it, dm1 open through the relay,
// and the sale list open on it.
class Rig {
public:
    explicit Rig(const Options &o) : m_o(o) {}
    ~Rig()
    {
        delete m_ads;
        delete fArendaOP;
        fArendaOP = nullptr;
        delete fProdazhaOP;
        fProdazhaOP = nullptr;
        bench::CloseServedThroughRelay();
    }

    // Empty when it is ready; else why not.
    QString setUp()
    {
        if (const QString why = bench::OpenServedThroughRelay(m_served, m_relay, m_said); !why.isEmpty())
            return why;
        try {
            QSqlQuery q(dm1->inData);
            Exec(q,
                 QStringLiteral("insert into PRODAZHA (ID, TEL1, CENA, KONTAKT, ULICA, DATEINP) "
                                "values (?, ?, ?, ?, ?, current_timestamp)"),
                 {7, QStringLiteral("0501112233"), 70000, QStringLiteral("Анна"), QStringLiteral("Садовая")});
        } catch (const DbError &e) {
            return QStringLiteral("the rows of the benchmark could not be written: ") + e.text();
        }
        fProdazhaOP = new TfProdazhaOP;
        TOwnBrowser *w = fProdazhaOP;
        w->resize(1200, 800);
        RunDispatched([w] { w->show(); });
        if (!QTest::qWaitForWindowExposed(w, 60000))
            return QStringLiteral("the sale list was not shown");
        QTableView *view = w->dxDBGrid1->view();
        view->setFocus();
        QCoreApplication::processEvents();
        if (w->q2->rowCount() != 1)
            return QStringLiteral("the sale list shows %1 rows, not the one inserted").arg(w->q2->rowCount());
        // The row's second cell, in the window's coordinates.
        const QRect cell = view->visualRect(view->model()->index(0, qMin(1, view->model()->columnCount() - 1)));
        m_click = view->viewport()->mapTo(w, cell.isValid() ? cell.center() : view->viewport()->rect().center());
        if (!m_said.isEmpty())
            return QStringLiteral("the window said: ") + m_said.join(QLatin1String(" | "));
        if (const QString why = heldLists(); !why.isEmpty())
            return why;
        return periodAds();
    }

    // Both configurations, in the order of round r. Empty said() when all went quietly.
    Round round(int r)
    {
        Round out;
        out.load = bench::loadAverage1();
        Series slow, bare;
        if (r % 2 == 0) {
            slow = measure(m_o.delayMs);
            bare = measure(0);
        } else {
            bare = measure(0);
            slow = measure(m_o.delayMs);
        }
        out.firstMs = slow.keyMs.value(0) - bare.keyMs.value(0);
        out.burstMs = bench::median(differences(slow.keyMs, bare.keyMs, 1));
        out.clickMs = bench::median(differences(slow.clickMs, bare.clickMs, 0));
        out.slowKeyMs = bench::median(slow.keyMs.mid(1));
        out.bareKeyMs = bench::median(bare.keyMs.mid(1));
        out.keyChunks = slow.keyChunks;
        out.clickChunks = slow.clickChunks;
        out.bareKeyChunks = bare.keyChunks;
        return out;
    }

    QStringList takeSaid() { return std::exchange(m_said, {}); }

    // A key held down each list, over the slow link.
    HeldRound heldRound()
    {
        HeldRound out;
        out.load = bench::loadAverage1();
        m_relay->setDelay(m_o.delayMs);
        TOwnBrowser *own = fArendaOP;
        out.own = held(own, own->dxDBGrid1, [own](int row) {
            return own->dxDBGrid1->currentRow() == row && callShown(own->qRing, own->q2->value(row, QStringLiteral("ID")));
        });
        TfInfoAnaliz *ads = m_ads;
        out.ads = held(ads, ads->dxDBGridInet, [ads](int row) {
            const QVariant id = ads->qInet->value(row, QStringLiteral("ID"));
            return ads->dxDBGridInet->currentRow() == row && ads->komm->toPlainText() == comment(id)
                && callShown(ads->qRing, id);
        });
        return out;
    }

    // A period date stepped with a held key, over the slow link.
    PeriodRound periodRound()
    {
        PeriodRound out;
        out.load = bench::loadAverage1();
        m_relay->setDelay(m_o.delayMs);
        TfInfoAnaliz *ads = m_ads;
        // The period on the year's last day, set by the program.
        RunDispatched([this, ads] {
            ads->dInet2->setDate(m_periodEnd);
            ads->dInet1->setDate(m_periodEnd);
        });
        ads->activateWindow();
        ads->dInet1->setFocus();
        ads->dInet1->setCurrentSection(QDateTimeEdit::MonthSection);
        QTest::qWait(300);
        int queries = 0;
        const QMetaObject::Connection counted = QObject::connect(ads->qInet, &SqlRowsModel::opened, [&queries] { ++queries; });
        const QDate last = m_periodEnd.addMonths(-m_o.periodKeys);
        auto shows = [ads, last, &queries](int) {
            if (queries == 0 || ads->dInet1->date() != last)
                return false;
            const infoquery::Statement st = infoquery::Build(*ads->Profile().query, ads->SearchState());
            return ads->QueryText() == st.sql && ads->QueryValues() == st.values;
        };
        QWindow *window = ads->windowHandle();
        m_relay->resetCounters();
        QElapsedTimer clock;
        clock.start();
        for (int k = 0; k < m_o.periodKeys; ++k) {
            // A held key's repeats: a press the program is busy for waits in the queue.
            while (clock.elapsed() < qint64(k) * m_o.repeatMs) {
                QCoreApplication::processEvents();
                QThread::usleep(200);
            }
            QTest::keyPress(window, Qt::Key_Down);
            QCoreApplication::processEvents();
        }
        out.keyChunks = m_relay->chunksToServer();
        QTest::keyRelease(window, Qt::Key_Down);
        const double lastKeyMs = double(m_o.periodKeys - 1) * m_o.repeatMs;
        if (!waitShown(shows, 0, 600000)) {
            m_said << QStringLiteral("(the list did not show the rows of the date where the held key stopped)");
            QObject::disconnect(counted);
            return out;
        }
        out.afterLastMs = clock.nsecsElapsed() / 1e6 - lastKeyMs;
        out.untilShownChunks = m_relay->chunksToServer();
        QTest::qWait(200);   // nothing more comes
        out.queries = queries;
        QObject::disconnect(counted);
        // One query of the list for that period: re-run by the program.
        QElapsedTimer one;
        one.start();
        RunDispatched([ads] { ads->SpeedButton8Click(); });
        out.oneQueryMs = bench::ms(one);
        // Back on the held key's day.
        RunDispatched([this, ads] {
            ads->dInet1->setDate(m_heldDay);
            ads->dInet2->setDate(m_heldDay);
        });
        return out;
    }

private:
    static QString comment(const QVariant &id) { return QStringLiteral("комментарий ") + id.toString(); }
    static QString call(const QVariant &id) { return QStringLiteral("звонок ") + id.toString(); }
    static bool callShown(const SqlRowsModel *ring, const QVariant &id)
    {
        const QString text = call(id);
        for (int r = 0; r < ring->rowCount(); ++r)
            if (ring->value(r, QStringLiteral("KOMM")).toString() == text)
                return true;
        return false;
    }

    // The held key's lists: the rent list and the private-ads list, each of
    // --held-rows rows with their own numbers, calls and comments.
    QString heldLists()
    {
        try {
            QSqlQuery q(dm1->inData);
            dm1->inData.transaction();
            const QDateTime day(QDate::currentDate().addDays(-1), QTime(12, 0));
            m_heldDay = day.date();
            for (int i = 0; i < m_o.heldRows; ++i) {
                const int rent = 100000 + i, ad = 200000 + i;
                const QString rentTel = bench::phone(QStringLiteral("067"), i);
                const QString adTel = bench::phone(QStringLiteral("050"), i);
                Exec(q,
                     QStringLiteral("insert into ARENDA (ID, TEL1, KOMNAT, CENA, STATUS, ULICA, RAYON, DATEINP) "
                                    "values (?, ?, '2', ?, 'свободна', 'Садовая', 'Центр', ?)"),
                     {rent, rentTel, 300 + i, day.addSecs(-60 * i)});
                Exec(q,
                     QStringLiteral("insert into INET (ID, MSG, TEL1, DATEINP, RAYON, ULICA, AR, PR, PL, CENA, VALUTA, "
                                    "ISOK, OLD, LINK, F, KOMNAT, KOMM) values (?, ?, ?, ?, 'Центр', 'Садовая', 0, 1, "
                                    "'кв', ?, 'дол', 0, 0, 'https://www.olx.ua/obyavlenie/1.html', '1', '2', ?)"),
                     {ad, QStringLiteral("Продам квартиру %1").arg(i), adTel, day.addSecs(-60 * i), 50000 + i, comment(ad)});
                Exec(q, QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (?, ?, ?, ?)"),
                     {300000 + 2 * i, rentTel, call(rent), day});
                Exec(q, QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (?, ?, ?, ?)"),
                     {300001 + 2 * i, adTel, call(ad), day});
            }
            dm1->inData.commit();
        } catch (const DbError &e) {
            dm1->inData.rollback();
            return QStringLiteral("the held key's lists could not be written: ") + e.text();
        }
        // The information service is not asked: the lists work on what this computer holds.
        ServerUrl = QStringLiteral("http://127.0.0.1:1");
        fArendaOP = new TfArendaOP;
        m_ads = new TfInfoAnaliz;
        for (QWidget *w : {static_cast<QWidget *>(fArendaOP), static_cast<QWidget *>(m_ads)}) {
            w->resize(1200, 800);
            RunDispatched([w] { w->show(); });
            if (!QTest::qWaitForWindowExposed(w, 60000))
                return QStringLiteral("a held key's list was not shown");
        }
        QTest::qWait(500);   // the ads list asks the service once it is shown
        if (fArendaOP->q2->rowCount() != m_o.heldRows || m_ads->qInet->rowCount() != m_o.heldRows)
            return QStringLiteral("the held key's lists show %1 and %2 rows, not %3")
                .arg(fArendaOP->q2->rowCount())
                .arg(m_ads->qInet->rowCount())
                .arg(m_o.heldRows);
        if (!m_said.isEmpty())
            return QStringLiteral("a held key's list said: ") + m_said.join(QLatin1String(" | "));
        return QString();
    }

    // The period's year of private advertisements, written on the server in
    // one statement a batch (no round trip a row over the relay), then the
    // date index's statistics taken, as a restored database has them.
    QString periodAds()
    {
        m_periodEnd = QDate(QDate::currentDate().year() - 1, 12, 15);
        if (m_o.periodAds <= 0)
            return QString();
        // (On the standard error: a side's standard output is its answers.)
        std::fprintf(stderr, "Writing a year of %d private advertisements...\n", m_o.periodAds);
        QElapsedTimer t;
        t.start();
        const int batch = 100000;
        try {
            for (int from = 0; from < m_o.periodAds; from += batch) {
                dm1->inData.transaction();
                QSqlQuery q(dm1->inData);
                Exec(q,
                     QStringLiteral(
                         "execute block (first_no integer = ?, last_no integer = ?, total integer = ?, last_day timestamp = ?) as\n"
                         "declare i integer;\n"
                         "begin\n"
                         "  i = first_no;\n"
                         "  while (i < last_no) do begin\n"
                         "    insert into INET (ID, MSG, TEL1, DATEINP, RAYON, ULICA, DOM, AR, PR, PL, KOMNAT, CENA, VALUTA, "
                         "ISOK, OLD, LINK, F, E1, E2)\n"
                         "    values (1000000 + :i,\n"
                         "      'Продам ' || (1 + mod(:i, 4)) || '-комнатную квартиру, ' || (30 + mod(:i, 90)) || "
                         "' м2, ремонт, мебель, техника, рядом метро и школа, объявление ' || :i,\n"
                         "      '050' || lpad(mod(:i * 7919, 300000), 7, '0'),\n"
                         "      dateadd(-cast(:i * 31536000.0 / :total as integer) second to :last_day),\n"
                         "      case mod(:i, 3) when 0 then 'Центр' when 1 then 'Подол' else 'Оболонь' end, 'Садовая', "
                         "mod(:i, 120),\n"
                         "      mod(:i, 2), 1 - mod(:i, 2), 'кв', 1 + mod(:i, 4), 20000 + mod(:i * 37, 180000), 'дол', 0, 0,\n"
                         "      'https://www.olx.ua/obyavlenie/' || :i || '.html', '1', 1 + mod(:i, 9), 9);\n"
                         "    i = i + 1;\n"
                         "  end\n"
                         "end"),
                     {from, qMin(from + batch, m_o.periodAds), m_o.periodAds, QDateTime(m_periodEnd, QTime(23, 0))});
                q.finish();
                dm1->inData.commit();
            }
            dm1->ExecDDL(QStringLiteral("SET STATISTICS INDEX INET_DATEINP"));
        } catch (const DbError &e) {
            dm1->inData.rollback();
            return QStringLiteral("the period's advertisements could not be written: ") + e.text();
        }
        std::fprintf(stderr, "  written in %.0f s\n", t.elapsed() / 1000.0);
        return QString();
    }

    // Until the panes show what the row reads; false when not within limitMs.
    static bool waitShown(const std::function<bool(int)> &shows, int row, int limitMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (!shows(row)) {
            if (t.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
        return true;
    }

    Held held(QWidget *w, DataGrid *grid, const std::function<bool(int)> &shows)
    {
        Held h;
        // The list on its first row, read (the program's move).
        RunDispatched([grid] { grid->setCurrentRow(0); });
        if (!waitShown(shows, 0)) {
            m_said << QStringLiteral("(the first row of a list was not shown)");
            return h;
        }
        w->activateWindow();
        grid->view()->setFocus();
        QTest::qWait(200);
        QWindow *window = w->windowHandle();
        const int last = qMin(m_o.keys, grid->model()->rowCount() - 2);
        m_relay->resetCounters();
        QElapsedTimer clock;
        clock.start();
        for (int k = 0; k < last; ++k) {
            // A held key's repeats: a press the program is busy for waits in the queue.
            while (clock.elapsed() < qint64(k) * m_o.repeatMs) {
                QCoreApplication::processEvents();
                QThread::usleep(200);
            }
            QTest::keyPress(window, Qt::Key_Down);
            QCoreApplication::processEvents();
        }
        h.keyChunks = m_relay->chunksToServer();
        QTest::keyRelease(window, Qt::Key_Down);
        const double lastKeyMs = double(last - 1) * m_o.repeatMs;
        if (!waitShown(shows, last)) {
            m_said << QStringLiteral("(the row where a held key stopped was not shown)");
            return h;
        }
        h.afterLastMs = clock.nsecsElapsed() / 1e6 - lastKeyMs;
        h.untilShownChunks = m_relay->chunksToServer();
        // One row's reads: the program moves the list on by one row.
        QTest::qWait(200);
        m_relay->resetCounters();
        RunDispatched([grid, last] { grid->setCurrentRow(last + 1); });
        if (!waitShown(shows, last + 1))
            m_said << QStringLiteral("(the next row of a list was not shown)");
        h.oneRowChunks = m_relay->chunksToServer();
        return h;
    }

    Series measure(int delayMs)
    {
        Series s;
        m_relay->setDelay(delayMs);
        QWindow *window = fProdazhaOP->windowHandle();
        // The quiet spell, with the event loop running as it does while the
        // agent reads the screen.
        QTest::qWait(m_o.idleMs);
        QElapsedTimer t;
        m_relay->resetCounters();
        for (int k = 0; k < m_o.keys; ++k) {
            t.start();
            QTest::keyClick(window, Qt::Key_Down);
            QCoreApplication::processEvents();
            s.keyMs << bench::ms(t);
        }
        s.keyChunks = m_relay->chunksToServer();
        m_relay->resetCounters();
        for (int c = 0; c < m_o.clicks; ++c) {
            t.start();
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, m_click);
            QCoreApplication::processEvents();
            s.clickMs << bench::ms(t);
        }
        s.clickChunks = m_relay->chunksToServer();
        return s;
    }

    Options m_o;
    TfInfoAnaliz *m_ads = nullptr;
    QDate m_heldDay;     // the held key's advertisements' day
    QDate m_periodEnd;   // the last day of the period's year
    std::unique_ptr<ServedProgramFolder> m_served;
    std::unique_ptr<Relay> m_relay;
    QPoint m_click;
    QStringList m_said;
};

// Another build's bench_keys run as a side (--side), round by round.
class OtherSide {
public:
    ~OtherSide()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(120000)) {
            m_p.kill();
            m_p.waitForFinished(10000);
        }
    }
    // Empty when it is ready; else why not.
    QString start(const QString &program, const Options &o)
    {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(program, {QStringLiteral("--side"), QStringLiteral("--keys"), QString::number(o.keys),
                            QStringLiteral("--clicks"), QString::number(o.clicks), QStringLiteral("--idle-ms"),
                            QString::number(o.idleMs), QStringLiteral("--delay-ms"), QString::number(o.delayMs),
                            QStringLiteral("--held"), QStringLiteral("--held-rows"), QString::number(o.heldRows),
                            QStringLiteral("--repeat-ms"), QString::number(o.repeatMs), QStringLiteral("--period"),
                            QStringLiteral("--period-ads"), QString::number(o.periodAds), QStringLiteral("--period-keys"),
                            QString::number(o.periodKeys)});
        if (!m_p.waitForStarted(30000))
            return QStringLiteral("cannot run ") + program;
        // A build whose side has no held key answers "ready" to --held; one
        // without the period leaves "period" out.
        const QByteArray first = line();
        const QList<QByteArray> words = first.split(' ');
        m_held = words.contains("held");
        m_period = m_held && words.contains("period");
        return words.value(0) == "ready" ? QString() : QStringLiteral("the other build's side: ") + QString::fromUtf8(first);
    }
    bool held() const { return m_held; }
    bool period() const { return m_period; }
    // Its round r; with the held key and the period when its side has them.
    bool round(int r, Round *out, HeldRound *held, PeriodRound *period)
    {
        m_p.write(QByteArray("round ") + QByteArray::number(r) + '\n');
        if (!Round::parse(line(), out))
            return false;
        if (!m_held)
            return true;
        m_p.write(QByteArray("held ") + QByteArray::number(r) + '\n');
        if (!HeldRound::parse(line(), held))
            return false;
        if (!m_period)
            return true;
        m_p.write(QByteArray("period ") + QByteArray::number(r) + '\n');
        return PeriodRound::parse(line(), period);
    }

private:
    // Its next line of standard output; it may take a server's set-up, so
    // it is waited for as long as the process runs.
    QByteArray line()
    {
        for (;;) {
            if (const qsizetype end = m_buffer.indexOf('\n'); end >= 0) {
                const QByteArray l = m_buffer.left(end).trimmed();
                m_buffer.remove(0, end + 1);
                return l;
            }
            if (m_p.state() == QProcess::NotRunning)
                return QByteArray("ended (exit ") + QByteArray::number(m_p.exitCode()) + ')';
            m_p.waitForReadyRead(1000);
            m_buffer += m_p.readAllStandardOutput();
        }
    }
    QProcess m_p;
    QByteArray m_buffer;
    bool m_held = false;
    bool m_period = false;
};

// A side for another build's bench_keys: "ready" (or why not) once set up,
// "ready held" when asked for the held key (--held), "ready held period"
// with the period too (--period), then a "round-result" line for each "round
// N" read, a "held-result" line for each "held N" and a "period-result" line
// for each "period N".
int runSide(const Options &o, bool held, bool period)
{
    Rig rig(o);
    const QString why = rig.setUp();
    const char *ready = held && period ? "ready held period" : held ? "ready held" : "ready";
    std::printf("%s\n", !why.isEmpty() ? qPrintable(why.simplified()) : ready);
    std::fflush(stdout);
    if (!why.isEmpty())
        return 1;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 1;
    for (;;) {
        const QByteArray l = in.readLine().trimmed();
        QByteArray result;
        if (l.startsWith("round "))
            result = rig.round(l.mid(6).toInt()).line();
        else if (l.startsWith("held "))
            result = rig.heldRound().line();
        else if (l.startsWith("period "))
            result = rig.periodRound().line();
        else
            break;
        for (const QString &s : rig.takeSaid())
            std::fprintf(stderr, "the window said: %s\n", qPrintable(s));
        std::fputs(result.constData(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

QString fmt(double v, int prec = 1) { return QString::number(v, 'f', prec); }

// One figure of every round, as a list of numbers for the median.
template <class R, class T>
QList<double> field(const QList<R> &rounds, T R::*f)
{
    QList<double> v;
    for (const R &r : rounds)
        v << double(r.*f);
    return v;
}
template <class T>
QList<double> field(const QList<HeldRound> &rounds, Held HeldRound::*list, T Held::*f)
{
    QList<double> v;
    for (const HeldRound &r : rounds)
        v << double(r.*list.*f);
    return v;
}

QString GitHead(const QString &folder)
{
    QProcess git;
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), folder, QStringLiteral("rev-parse"), QStringLiteral("--short"),
                                      QStringLiteral("HEAD")});
    git.waitForFinished(30000);
    return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
}

int runBench(const Options &o, const QString &oldProgram, bool writeResults)
{
    std::printf("Setting up a Firebird server of its own, the relay and the sale list...\n");
    Rig rig(o);
    if (const QString why = rig.setUp(); !why.isEmpty()) {
        std::printf("%s\n", qPrintable(why));
        return 1;
    }
    OtherSide other;
    QString oldCommit;
    bool withOld = false;
    if (!oldProgram.isEmpty()) {
        if (!QFileInfo(oldProgram).isExecutable()) {
            std::printf("%s is missing (a build of a commit before this benchmark, or not built): this build alone\n",
                        qPrintable(oldProgram));
        } else {
            oldCommit = GitHead(QFileInfo(oldProgram).absolutePath());
            if (oldCommit.isEmpty())
                oldCommit = oldProgram;
            std::printf("The other build, commit %s: setting up its side...\n", qPrintable(oldCommit));
            if (const QString why = other.start(oldProgram, o); !why.isEmpty()) {
                std::printf("%s\n", qPrintable(why));
                return 1;
            }
            withOld = true;
        }
    }

    const bool heldOld = withOld && other.held();
    const bool periodOld = withOld && other.period();
    if (withOld && !heldOld)
        std::printf("The other build's side has no held key: the held key is this build's alone\n");
    if (withOld && !periodOld)
        std::printf("The other build's side has no period: the period is this build's alone\n");
    QList<Round> mine, theirs;
    QList<HeldRound> mineHeld, theirsHeld;
    QList<PeriodRound> minePeriod, theirsPeriod;
    for (int r = 0; r < o.rounds; ++r) {
        Round n, d;
        HeldRound nh, dh;
        PeriodRound np, dp;
        // Paired: the order of the builds alternates too.
        if (withOld && r % 2 == 1 && !other.round(r, &d, &dh, &dp)) {
            std::printf("the other build's side did not answer\n");
            return 1;
        }
        n = rig.round(r);
        nh = rig.heldRound();
        np = rig.periodRound();
        if (withOld && r % 2 == 0 && !other.round(r, &d, &dh, &dp)) {
            std::printf("the other build's side did not answer\n");
            return 1;
        }
        const QStringList said = rig.takeSaid();
        for (const QString &s : said)
            std::printf("  the window said: %s\n", qPrintable(s));
        if (!said.isEmpty())
            return 1;
        mine << n;
        mineHeld << nh;
        minePeriod << np;
        auto periodLine = [&o](const char *who, const PeriodRound &p) {
            std::printf("          %s, %d keys on the period's month: the list shows the last date's rows %.0f ms after "
                        "the last key (one query %.0f ms), %d queries, reads %d in the keys, %d until shown\n",
                        who, o.periodKeys, p.afterLastMs, p.oneQueryMs, p.queries, p.keyChunks, p.untilShownChunks);
        };
        auto heldLine = [&o](const char *who, const HeldRound &h) {
            std::printf("          %s, a key held down %d rows: own objects %.0f ms after the last key, reads %d in "
                        "the keys, %d until shown (one row %d); advertisements %.0f ms, reads %d, %d (one row %d)\n",
                        who, o.heldRows, h.own.afterLastMs, h.own.keyChunks, h.own.untilShownChunks,
                        h.own.oneRowChunks, h.ads.afterLastMs, h.ads.keyChunks, h.ads.untilShownChunks,
                        h.ads.oneRowChunks);
        };
        std::printf("round %d (load %.1f): key in a burst %.2f ms (%.2f over %.2f), first key %.1f ms, click %.2f ms; "
                    "reads toward the server: %d in %d keys (%d bare), %d in %d clicks\n",
                    r + 1, n.load, n.burstMs, n.slowKeyMs, n.bareKeyMs, n.firstMs, n.clickMs, n.keyChunks, o.keys,
                    n.bareKeyChunks, n.clickChunks, o.clicks);
        heldLine("this build", nh);
        periodLine("this build", np);
        if (withOld) {
            theirs << d;
            std::printf("          other build: key in a burst %.2f ms, first key %.1f ms, click %.2f ms; "
                        "reads: %d in %d keys, %d in %d clicks\n",
                        d.burstMs, d.firstMs, d.clickMs, d.keyChunks, o.keys, d.clickChunks, o.clicks);
            if (heldOld) {
                theirsHeld << dh;
                heldLine("other build", dh);
            }
            if (periodOld) {
                theirsPeriod << dp;
                periodLine("other build", dp);
            }
        }
    }

    const QString load = bench::loadAverage();
    const double endLoad = bench::loadAverage1();
    const double burst = bench::median(field(mine, &Round::burstMs));
    const double first = bench::median(field(mine, &Round::firstMs));
    const double click = bench::median(field(mine, &Round::clickMs));
    const double chunks = bench::median(field(mine, &Round::keyChunks));
    const double clickChunks = bench::median(field(mine, &Round::clickChunks));
    std::printf("\nmedians of %d rounds, %d ms each way, load %s (1, 5, 15 min)\n", o.rounds, o.delayMs, qPrintable(load));
    std::printf("  wait for the database per key in a burst (keys 2..%d): %.2f ms\n", o.keys, burst);
    std::printf("  the first key after %.0f s quiet: %.1f ms\n", o.idleMs / 1000.0, first);
    std::printf("  per click in a burst: %.2f ms\n", click);
    std::printf("  reads toward the server: %.0f during %d keys, %.0f during %d clicks\n", chunks, o.keys, clickChunks,
                o.clicks);
    if (withOld)
        std::printf("  the build of commit %s: per key %.2f ms, first key %.1f ms, per click %.2f ms, %.0f reads in %d keys\n",
                    qPrintable(oldCommit), bench::median(field(theirs, &Round::burstMs)),
                    bench::median(field(theirs, &Round::firstMs)), bench::median(field(theirs, &Round::clickMs)),
                    bench::median(field(theirs, &Round::keyChunks)), o.keys);

    auto med = [](const QList<HeldRound> &rounds, Held HeldRound::*list, auto f) {
        return bench::median(field(rounds, list, f));
    };
    for (const auto &[name, list] : {std::pair{"own objects (rent list)", &HeldRound::own},
                                     std::pair{"advertisements (private ads)", &HeldRound::ads}}) {
        std::printf("  a key held down %d %s, %d keys %d ms apart: the panes show the row where it stopped %.0f ms "
                    "after the last key; reads toward the server: %.0f during the keys, %.0f until shown, one row's %.0f\n",
                    o.heldRows, name, o.keys, o.repeatMs, med(mineHeld, list, &Held::afterLastMs),
                    med(mineHeld, list, &Held::keyChunks), med(mineHeld, list, &Held::untilShownChunks),
                    med(mineHeld, list, &Held::oneRowChunks));
        if (heldOld)
            std::printf("    the build of commit %s: %.0f ms after the last key; reads %.0f during the keys, %.0f until "
                        "shown, one row's %.0f\n",
                        qPrintable(oldCommit), med(theirsHeld, list, &Held::afterLastMs),
                        med(theirsHeld, list, &Held::keyChunks), med(theirsHeld, list, &Held::untilShownChunks),
                        med(theirsHeld, list, &Held::oneRowChunks));
    }

    auto pmed = [](const QList<PeriodRound> &rounds, auto f) { return bench::median(field(rounds, f)); };
    // The goal: the list shown one query and the rest after the last key.
    const double periodGoal = pmed(minePeriod, &PeriodRound::oneQueryMs) + rest::RowRestMs();
    std::printf("  %d keys on the period's month over a year of %d private ads: the list shows the last date's rows "
                "%.0f ms after the last key (one query %.0f ms, the goal %.0f ms), %.0f queries; reads toward the "
                "server %.0f during the keys, %.0f until shown\n",
                o.periodKeys, o.periodAds, pmed(minePeriod, &PeriodRound::afterLastMs),
                pmed(minePeriod, &PeriodRound::oneQueryMs), periodGoal, pmed(minePeriod, &PeriodRound::queries),
                pmed(minePeriod, &PeriodRound::keyChunks), pmed(minePeriod, &PeriodRound::untilShownChunks));
    if (periodOld)
        std::printf("    the build of commit %s: %.0f ms after the last key (one query %.0f ms), %.0f queries; reads %.0f "
                    "during the keys, %.0f until shown\n",
                    qPrintable(oldCommit), pmed(theirsPeriod, &PeriodRound::afterLastMs),
                    pmed(theirsPeriod, &PeriodRound::oneQueryMs), pmed(theirsPeriod, &PeriodRound::queries),
                    pmed(theirsPeriod, &PeriodRound::keyChunks), pmed(theirsPeriod, &PeriodRound::untilShownChunks));

    const QString link = QStringLiteral("%1 ms each way").arg(o.delayMs);
    bench::summary(QStringLiteral("keys"),
                   QStringLiteral("a key's wait for the database in a burst (keys 2..%1), %2, ms").arg(o.keys).arg(link),
                   fmt(burst, 2), QStringLiteral("1"), endLoad);
    bench::summary(QStringLiteral("keys"), QStringLiteral("a click's wait for the database in a burst, %1, ms").arg(link),
                   fmt(click, 2), QStringLiteral("1"), endLoad);
    bench::summary(QStringLiteral("keys"),
                   QStringLiteral("the first key's wait after %1 s quiet, %2, ms").arg(o.idleMs / 1000.0).arg(link),
                   fmt(first), QStringLiteral("–"), endLoad);
    bench::summary(QStringLiteral("keys"), QStringLiteral("reads sent toward the server during %1 keys").arg(o.keys),
                   fmt(chunks, 0), QStringLiteral("1"), endLoad);
    if (withOld)
        bench::summary(QStringLiteral("keys"),
                       QStringLiteral("a key's wait in a burst, the build of commit %1, ms").arg(oldCommit),
                       fmt(bench::median(field(theirs, &Round::burstMs)), 2), QStringLiteral("–"), endLoad);

    bench::summary(QStringLiteral("keys"),
                   QStringLiteral("a key held down %1 own objects, %2: from the last key until the calls show the row "
                                  "where it stopped, ms")
                       .arg(o.heldRows)
                       .arg(link),
                   fmt(med(mineHeld, &HeldRound::own, &Held::afterLastMs), 0), QStringLiteral("500"), endLoad);
    bench::summary(QStringLiteral("keys"),
                   QStringLiteral("a key held down %1 advertisements, %2: from the last key until the comment and the "
                                  "history show the row where it stopped, ms")
                       .arg(o.heldRows)
                       .arg(link),
                   fmt(med(mineHeld, &HeldRound::ads, &Held::afterLastMs), 0), QStringLiteral("500"), endLoad);
    // What the held key sent toward the server until the panes showed the
    // row where it stopped; the goal, one row's reads (the list moved on by
    // one row by the program).
    for (const auto &[list, what] : {std::pair{&HeldRound::own, "own objects"}, std::pair{&HeldRound::ads, "advertisements"}})
        bench::summary(QStringLiteral("keys"),
                       QStringLiteral("reads sent toward the server by %1 keys held down %2 %3, until the row is shown")
                           .arg(o.keys)
                           .arg(o.heldRows)
                           .arg(QLatin1String(what)),
                       fmt(med(mineHeld, list, &Held::untilShownChunks), 0),
                       fmt(med(mineHeld, list, &Held::oneRowChunks), 0), endLoad);
    if (!theirsHeld.isEmpty())
        for (const auto &[list, what] :
             {std::pair{&HeldRound::own, "own objects"}, std::pair{&HeldRound::ads, "advertisements"}})
            bench::summary(QStringLiteral("keys"),
                           QStringLiteral("a key held down %1 %2, the build of commit %3: from the last key until the row "
                                          "is shown, ms")
                               .arg(o.heldRows)
                               .arg(QLatin1String(what))
                               .arg(oldCommit),
                           fmt(med(theirsHeld, list, &Held::afterLastMs), 0), QStringLiteral("–"), endLoad);

    const QString periodCase =
        QStringLiteral("%1 × ↓ on the period's month, private ads, a year of %2 ads, %3")
            .arg(o.periodKeys)
            .arg(QLocale(QLocale::English).toString(o.periodAds).replace(QLatin1Char(','), QLatin1Char(' ')))
            .arg(link);
    bench::summary(QStringLiteral("keys"),
                   periodCase + QStringLiteral(": from the last key until the list shows the last date's rows, ms"),
                   fmt(pmed(minePeriod, &PeriodRound::afterLastMs), 0),
                   QStringLiteral("%1 (one query + %2)").arg(fmt(periodGoal, 0)).arg(rest::RowRestMs()), endLoad);
    bench::summary(QStringLiteral("keys"), periodCase + QStringLiteral(": queries the list ran"),
                   fmt(pmed(minePeriod, &PeriodRound::queries), 0), QStringLiteral("1"), endLoad);
    if (periodOld) {
        bench::summary(QStringLiteral("keys"),
                       periodCase
                           + QStringLiteral(", the build of commit %1: from the last key until the list shows the last "
                                            "date's rows, ms")
                                 .arg(oldCommit),
                       fmt(pmed(theirsPeriod, &PeriodRound::afterLastMs), 0), QStringLiteral("–"), endLoad);
        bench::summary(QStringLiteral("keys"),
                       periodCase + QStringLiteral(", the build of commit %1: queries the list ran").arg(oldCommit),
                       fmt(pmed(theirsPeriod, &PeriodRound::queries), 0), QStringLiteral("–"), endLoad);
    }

    if (!writeResults)
        return 0;
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 1;
    QTextStream s(&out);
    s << "# Keys and clicks in a list window over a slow link to the database server\n\n"
      << "Produced by `bench_keys` (bench/keys/) on " << QDate::currentDate().toString(Qt::ISODate)
      << ", offscreen, on an 8-core machine. Load average (1, 5, 15 min) at the end: " << load << ".\n\n"
      << "A Firebird server of the benchmark's own serves the database; the program reaches it through a relay on "
         "loopback that holds what passes "
      << o.delayMs
      << " ms each way (the slow link) or passes it at once (the bare link). The sale list is open with one row "
         "and the grid focused; "
      << o.keys << " Key_Down presses, then " << o.clicks
      << " left clicks on the row, are delivered to its window as the window system delivers them, each timed "
         "until what it posted is handled, after a quiet spell of "
      << fmt(o.idleMs / 1000.0, 0)
      << " s. A key's wait for the database is its time over the slow link less the same key's over the bare "
         "link, in paired rounds (the order of the links alternates). \"Reads toward the server\" are the reads "
         "of the program's side that the relay passed to the server during the keys, over the slow link: a "
         "question to the server is one at least. Median of "
      << o.rounds << " rounds. Goals: at most 1 ms a key or a click in a burst, at most 1 read in the burst.\n\n";
    s << "| Case | This build |" << (withOld ? QStringLiteral(" Build of commit %1 |").arg(oldCommit) : QString())
      << "\n|---|---:|" << (withOld ? "---:|" : "") << "\n";
    auto row = [&](const QString &name, double Round::*f, int prec) {
        s << "| " << name << " | " << fmt(bench::median(field(mine, f)), prec) << " |";
        if (withOld)
            s << " " << fmt(bench::median(field(theirs, f)), prec) << " |";
        s << "\n";
    };
    auto count = [&](const QString &name, int Round::*f) {
        s << "| " << name << " | " << fmt(bench::median(field(mine, f)), 0) << " |";
        if (withOld)
            s << " " << fmt(bench::median(field(theirs, f)), 0) << " |";
        s << "\n";
    };
    row(QStringLiteral("A key's wait in a burst (keys 2..%1), ms").arg(o.keys), &Round::burstMs, 2);
    row(QStringLiteral("The first key's wait after %1 s quiet, ms").arg(fmt(o.idleMs / 1000.0, 0)), &Round::firstMs, 1);
    row(QStringLiteral("A click's wait in a burst, ms"), &Round::clickMs, 2);
    row(QStringLiteral("A key in a burst over the slow link, as timed, ms"), &Round::slowKeyMs, 2);
    row(QStringLiteral("A key in a burst over the bare link, as timed, ms"), &Round::bareKeyMs, 2);
    count(QStringLiteral("Reads toward the server during %1 keys").arg(o.keys), &Round::keyChunks);
    count(QStringLiteral("Reads toward the server during %1 keys, bare link").arg(o.keys), &Round::bareKeyChunks);
    count(QStringLiteral("Reads toward the server during %1 clicks").arg(o.clicks), &Round::clickChunks);
    s << "\n| Round | Load (1 min) at its start | Key in a burst, ms | First key, ms | Click, ms | Reads in "
      << o.keys << " keys |\n|---:|---:|---:|---:|---:|---:|\n";
    for (int r = 0; r < int(mine.size()); ++r)
        s << "| " << r + 1 << " | " << fmt(mine[r].load) << " | " << fmt(mine[r].burstMs, 2) << " | "
          << fmt(mine[r].firstMs) << " | " << fmt(mine[r].clickMs, 2) << " | " << mine[r].keyChunks << " |\n";
    s << "\n";

    s << "## A key held down a list\n\n"
      << "Over the slow link (" << o.delayMs << " ms each way), a list of " << o.heldRows
      << " rows with numbers (each row with its own calls; the advertisements with their comments) on its first "
         "row; "
      << o.keys << " Key_Down presses " << o.repeatMs
      << " ms apart, as a held key's repeats come (a press the program is still busy with waits, as the window "
         "system queues it). \"After the last key\" is the time from the last press until the panes under the list "
         "show the row where the key stopped (the rent list: its calls; the private-ads list: its comment and its "
         "history). Reads are those of the program's side that the relay passed toward the server; \"one row\" is "
         "the list moved on by one row by the program, read at once. Median of "
      << o.rounds << " rounds. Goals: under 500 ms after the last key; one row's reads for the whole key.\n\n";
    s << "| Case | This build |" << (heldOld ? QStringLiteral(" Build of commit %1 |").arg(oldCommit) : QString())
      << "\n|---|---:|" << (heldOld ? "---:|" : "") << "\n";
    auto heldRow = [&](const QString &name, Held HeldRound::*list, auto f) {
        s << "| " << name << " | " << fmt(med(mineHeld, list, f), 0) << " |";
        if (heldOld)
            s << " " << fmt(med(theirsHeld, list, f), 0) << " |";
        s << "\n";
    };
    for (const auto &[name, list] : {std::pair{"Own objects (rent list)", &HeldRound::own},
                                     std::pair{"Advertisements (private ads)", &HeldRound::ads}}) {
        const QString n = QString::fromUtf8(name);
        heldRow(n + QStringLiteral(": after the last key, ms"), list, &Held::afterLastMs);
        heldRow(n + QStringLiteral(": reads toward the server during the %1 keys").arg(o.keys), list, &Held::keyChunks);
        heldRow(n + QStringLiteral(": reads toward the server until the panes show the row"), list,
                &Held::untilShownChunks);
        heldRow(n + QStringLiteral(": one row's reads"), list, &Held::oneRowChunks);
    }
    s << "\n| Round | Load (1 min) at its start | Own objects: after the last key, ms | reads | Advertisements: "
         "after the last key, ms | reads |\n|---:|---:|---:|---:|---:|---:|\n";
    for (int r = 0; r < int(mineHeld.size()); ++r)
        s << "| " << r + 1 << " | " << fmt(mineHeld[r].load) << " | " << fmt(mineHeld[r].own.afterLastMs, 0) << " | "
          << mineHeld[r].own.untilShownChunks << " | " << fmt(mineHeld[r].ads.afterLastMs, 0) << " | "
          << mineHeld[r].ads.untilShownChunks << " |\n";
    s << "\n";

    s << "## A period date stepped with a held key\n\n"
      << "Over the slow link (" << o.delayMs << " ms each way), the private-ads list over a year of " << o.periodAds
      << " advertisements (up to the 15th of December last year; a month's section steps within its year), its "
         "period on that year's last day; "
      << o.periodKeys << " Key_Down presses " << o.repeatMs
      << " ms apart on the first date's month, as a held key's repeats come (a press the program is still busy "
         "with waits, as the window system queues it). \"After the last key\" is the time from the last press "
         "until the list shows the rows of the date where the key stopped (its statement the one for the "
         "controls as they stand); \"one query\" is the list re-run once by the program for that period, in the "
         "same round. Reads are those of the program's side that the relay passed toward the server. Median of "
      << o.rounds << " rounds. Goals: one query and the rows' rest (" << rest::RowRestMs()
      << " ms) after the last key; one query.\n\n";
    s << "| Case | This build |" << (periodOld ? QStringLiteral(" Build of commit %1 |").arg(oldCommit) : QString())
      << "\n|---|---:|" << (periodOld ? "---:|" : "") << "\n";
    auto periodRow = [&](const QString &name, auto f) {
        s << "| " << name << " | " << fmt(pmed(minePeriod, f), 0) << " |";
        if (periodOld)
            s << " " << fmt(pmed(theirsPeriod, f), 0) << " |";
        s << "\n";
    };
    periodRow(QStringLiteral("After the last key, ms"), &PeriodRound::afterLastMs);
    periodRow(QStringLiteral("One query of the list for that period, ms"), &PeriodRound::oneQueryMs);
    periodRow(QStringLiteral("Queries the list ran for the %1 keys").arg(o.periodKeys), &PeriodRound::queries);
    periodRow(QStringLiteral("Reads toward the server during the keys"), &PeriodRound::keyChunks);
    periodRow(QStringLiteral("Reads toward the server until the list shows the rows"), &PeriodRound::untilShownChunks);
    s << "\n| Round | Load (1 min) at its start | After the last key, ms | One query, ms | Queries |"
      << (periodOld ? " Other build: after the last key, ms | Queries |" : "") << "\n|---:|---:|---:|---:|---:|"
      << (periodOld ? "---:|---:|" : "") << "\n";
    for (int r = 0; r < int(minePeriod.size()); ++r) {
        s << "| " << r + 1 << " | " << fmt(minePeriod[r].load) << " | " << fmt(minePeriod[r].afterLastMs, 0) << " | "
          << fmt(minePeriod[r].oneQueryMs, 0) << " | " << minePeriod[r].queries << " |";
        if (periodOld && r < theirsPeriod.size())
            s << " " << fmt(theirsPeriod[r].afterLastMs, 0) << " | " << theirsPeriod[r].queries << " |";
        s << "\n";
    }
    s << "\n";
    if (withOld) {
        QStringList alone;
        if (!heldOld)
            alone << QStringLiteral("held key");
        if (!periodOld)
            alone << QStringLiteral("period");
        s << "The build of commit " << oldCommit
          << " ran as a side of its own (its own server, relay and window), its rounds interleaved with these, "
             "the order of the builds alternating"
          << (alone.isEmpty() ? QStringLiteral(".\n\n")
                              : QStringLiteral("; its benchmark has no %1, this build's alone.\n\n")
                                    .arg(alone.join(QStringLiteral(" and no "))));
    }
    std::printf("written %s\n", BENCH_RESULTS_FILE);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As the test programs start: a run folder of its own (the server's
    // folders and account go with it), the keeper of its accounts.
    UseRunFolder();
    PlainAccount::startKeeper();
    bench::offscreenByDefault();
    SingleInstance::useEngineLockFolder();
    TApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    runsignals::EndOnSignals();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    Options o;
    o.rounds = qMax(1, option(QStringLiteral("--rounds"), o.rounds));
    o.keys = qMax(2, option(QStringLiteral("--keys"), o.keys));
    o.clicks = qMax(1, option(QStringLiteral("--clicks"), o.clicks));
    o.idleMs = qMax(0, option(QStringLiteral("--idle-ms"), o.idleMs));
    o.delayMs = qMax(1, option(QStringLiteral("--delay-ms"), o.delayMs));
    o.heldRows = qMax(o.keys + 2, option(QStringLiteral("--held-rows"), o.heldRows));
    o.repeatMs = qMax(1, option(QStringLiteral("--repeat-ms"), o.repeatMs));
    o.periodAds = qMax(0, option(QStringLiteral("--period-ads"), o.periodAds));
    o.periodKeys = qBound(1, option(QStringLiteral("--period-keys"), o.periodKeys), 11);
    const qsizetype oldAt = args.indexOf(QStringLiteral("--old"));
    const QString old = oldAt >= 0 ? args.value(oldAt + 1) : QString();
    const int result = args.contains(QStringLiteral("--side"))
        ? runSide(o, args.contains(QStringLiteral("--held")), args.contains(QStringLiteral("--period")))
        : runBench(o, old, !args.contains(QStringLiteral("--no-results")));
    termination::ShutDownEngine();
    return result;
}
