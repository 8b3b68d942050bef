// Keys and clicks in a list window over a slow link to the database server:
// how long each waits for the database, and how many times the program
// talks to the server during a burst of them.
//
//   bench_keys [--rounds N (default 5)] [--keys N (40)] [--clicks N (20)] [--idle-ms MS (6000)]
//              [--delay-ms MS (30, each way)] [--old OTHER_BENCH_KEYS] [--no-results]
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
// With --old, that build's bench_keys runs as a side of its own (--side: its
// own server, relay and window, driven round by round through its standard
// input) interleaved with this one, the order alternating. It has to be a
// build that has this benchmark.
#include "app/application.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/singleinstance.h"
#include "app/termination.h"
#include "objects/ownbrowser.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "support/db_fixture.h"
#include "support/dispatched.h"
#include "support/plain_account.h"
#include "support/relay.h"
#include "support/run_folder.h"
#include "support/run_signals.h"

#include "benchsupport.h"

#include <QTableView>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QTextStream>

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
        delete fProdazhaOP;
        fProdazhaOP = nullptr;
        delete dm1;
        dm1 = nullptr;
        seams::setMessageHook({});
        seams::setDialogHook({});
    }

    // Empty when it is ready; else why not.
    QString setUp()
    {
        m_served = std::make_unique<ServedProgramFolder>();
        if (m_served->server.outcome != LocalServer::Outcome::Ready)
            return QStringLiteral("no Firebird server of the benchmark's own: ") + m_served->server.reason();
        m_relay = std::make_unique<Relay>(m_served->server.server->port());
        if (m_relay->port() == 0)
            return QStringLiteral("the relay could not listen");
        // A box or a dialog would stop the keys: each is noted and closed.
        seams::setMessageHook([this](const seams::MessageRequest &m) {
            m_said << m.text;
            return QMessageBox::Ok;
        });
        seams::setDialogHook([this](QDialog *) {
            m_said << QStringLiteral("(a dialog)");
            return int(QDialog::Rejected);
        });
        dm1 = new Tdm1;
        dm1->Password = m_served->server.password;
        try {
            dm1->Open(m_relay->host() + QLatin1Char(':') + m_served->file);
            QSqlQuery q(dm1->inData);
            Exec(q,
                 QStringLiteral("insert into PRODAZHA (ID, TEL1, CENA, KONTAKT, ULICA, DATEINP) "
                                "values (?, ?, ?, ?, ?, current_timestamp)"),
                 {7, QStringLiteral("0501112233"), 70000, QStringLiteral("Анна"), QStringLiteral("Садовая")});
        } catch (const DbError &e) {
            return QStringLiteral("the database could not be opened through the relay: ") + e.text();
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
        return QString();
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

private:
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
                            QString::number(o.idleMs), QStringLiteral("--delay-ms"), QString::number(o.delayMs)});
        if (!m_p.waitForStarted(30000))
            return QStringLiteral("cannot run ") + program;
        const QByteArray first = line();
        return first == "ready" ? QString() : QStringLiteral("the other build's side: ") + QString::fromUtf8(first);
    }
    bool round(int r, Round *out)
    {
        m_p.write(QByteArray("round ") + QByteArray::number(r) + '\n');
        return Round::parse(line(), out);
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
};

// A side for another build's bench_keys: "ready" (or why not) once set up,
// then a "round-result" line for each "round N" read.
int runSide(const Options &o)
{
    Rig rig(o);
    const QString why = rig.setUp();
    std::printf("%s\n", why.isEmpty() ? "ready" : qPrintable(why.simplified()));
    std::fflush(stdout);
    if (!why.isEmpty())
        return 1;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 1;
    for (;;) {
        const QByteArray l = in.readLine().trimmed();
        if (!l.startsWith("round "))
            break;
        const Round r = rig.round(l.mid(6).toInt());
        for (const QString &s : rig.takeSaid())
            std::fprintf(stderr, "the window said: %s\n", qPrintable(s));
        std::fputs(r.line().constData(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

QString fmt(double v, int prec = 1) { return QString::number(v, 'f', prec); }

QList<double> field(const QList<Round> &rounds, double Round::*f)
{
    QList<double> v;
    for (const Round &r : rounds)
        v << r.*f;
    return v;
}
QList<double> field(const QList<Round> &rounds, int Round::*f)
{
    QList<double> v;
    for (const Round &r : rounds)
        v << r.*f;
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

    QList<Round> mine, theirs;
    for (int r = 0; r < o.rounds; ++r) {
        Round n, d;
        // Paired: the order of the builds alternates too.
        if (withOld && r % 2 == 1 && !other.round(r, &d)) {
            std::printf("the other build's side did not answer\n");
            return 1;
        }
        n = rig.round(r);
        if (withOld && r % 2 == 0 && !other.round(r, &d)) {
            std::printf("the other build's side did not answer\n");
            return 1;
        }
        const QStringList said = rig.takeSaid();
        for (const QString &s : said)
            std::printf("  the window said: %s\n", qPrintable(s));
        if (!said.isEmpty())
            return 1;
        mine << n;
        std::printf("round %d (load %.1f): key in a burst %.2f ms (%.2f over %.2f), first key %.1f ms, click %.2f ms; "
                    "reads toward the server: %d in %d keys (%d bare), %d in %d clicks\n",
                    r + 1, n.load, n.burstMs, n.slowKeyMs, n.bareKeyMs, n.firstMs, n.clickMs, n.keyChunks, o.keys,
                    n.bareKeyChunks, n.clickChunks, o.clicks);
        if (withOld) {
            theirs << d;
            std::printf("          other build: key in a burst %.2f ms, first key %.1f ms, click %.2f ms; "
                        "reads: %d in %d keys, %d in %d clicks\n",
                        d.burstMs, d.firstMs, d.clickMs, d.keyChunks, o.keys, d.clickChunks, o.clicks);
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
    if (withOld)
        s << "The build of commit " << oldCommit
          << " ran as a side of its own (its own server, relay and window), its rounds interleaved with these, "
             "the order of the builds alternating.\n\n";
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
    const qsizetype oldAt = args.indexOf(QStringLiteral("--old"));
    const QString old = oldAt >= 0 ? args.value(oldAt + 1) : QString();
    const int result = args.contains(QStringLiteral("--side"))
        ? runSide(o)
        : runBench(o, old, !args.contains(QStringLiteral("--no-results")));
    termination::ShutDownEngine();
    return result;
}
