// The program's start as an agent sees it: under a virtual X display with the
// xcb platform (the offscreen platform would hide what OpenGL costs), from
// the launch to the main window showing the start-up's caption, and the
// memory the program holds at rest afterwards.
//
//   bench_startup [--old SOURCE] [--rounds N (default 15, at least 5)] [--display :97]
//                 [--delay-ms MS (100, each way)] [--no-served] [--no-results]
//
// This build (the program beside the benchmark) runs from a program folder of
// its own with an empty database; with --old, the build in SOURCE/build (made
// from another commit in a git worktree) runs from a folder laid out by its
// own scripts, the two interleaved in paired rounds (new first, then old
// first). The offline start reaches no service (a closed local port); the
// demonstration start talks to the demonstration service with its sample
// data, started by tools/demo.sh as ./run.sh --demo does. Each figure is the median of
// the rounds; the new/old ratio is the median of the rounds' ratios, given
// with their least and greatest (the spread of single starts is wide). The
// machine's load is printed beside each round. Writes bench/startup/RESULTS.md
// (the old build named by its commit) and, under bench/run_all.sh, the
// headline figures.
// The demonstration start runs tools/demo.sh on a folder of its own, from
// the call to the caption, after one uncounted first run (which builds the
// companion store).
// The served start (as root, unless --no-served) opens a database on a
// Firebird server of the benchmark's own (tests/support/fb_server.h) through
// the tests' relay, which holds what passes --delay-ms each way (an
// agency's network to its server): both builds, paired as above, with what
// each start sent toward the server (the relay's reads from its side and
// the connections it made) beside its time.
//
// The end of the start is seen from outside: the X server is asked, every
// 2 ms, for the program's top-level windows (_NET_WM_PID) and their titles;
// the start-up sets " + облако" into the caption once the database is open
// and the service probed, and the caption reaches the X server when the
// start-up returns to the event loop.
#include "benchsupport.h"
#include "support/db_fixture.h"
#include "support/plain_account.h"
#include "support/relay.h"
#include "support/run_folder.h"
#include "support/run_signals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <xcb/xcb.h>

namespace {

// --- The X server --------------------------------------------------------------------

class XWatch {
public:
    explicit XWatch(const QByteArray &display)
    {
        conn_ = xcb_connect(display.constData(), &screenNo_);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screenNo_; ++i)
            xcb_screen_next(&it);
        root_ = it.data->root;
        pidAtom_ = atom("_NET_WM_PID");
        nameAtom_ = atom("_NET_WM_NAME");
        utf8Atom_ = atom("UTF8_STRING");
    }
    ~XWatch()
    {
        if (conn_)
            xcb_disconnect(conn_);
    }
    bool ok() const { return conn_ != nullptr; }

    struct State {
        bool mapped = false;   // a top-level window of the process is viewable
        qint64 pid = 0;
        QString title;         // the longest title among them
    };
    // The windows of the processes that run exe.
    State of(const QString &exe)
    {
        State st;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
        if (!tree)
            return st;
        const int n = xcb_query_tree_children_length(tree);
        const xcb_window_t *kids = xcb_query_tree_children(tree);
        QList<xcb_get_property_cookie_t> pids;
        for (int i = 0; i < n; ++i)
            pids << xcb_get_property(conn_, 0, kids[i], pidAtom_, XCB_ATOM_CARDINAL, 0, 1);
        QList<xcb_window_t> ours;
        for (int i = 0; i < n; ++i) {
            xcb_get_property_reply_t *r = xcb_get_property_reply(conn_, pids[i], nullptr);
            if (r && xcb_get_property_value_length(r) == 4) {
                const quint32 pid = *static_cast<const quint32 *>(xcb_get_property_value(r));
                if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == exe) {
                    ours << kids[i];
                    st.pid = pid;
                }
            }
            free(r);
        }
        free(tree);
        for (xcb_window_t w : ours) {
            auto attrCookie = xcb_get_window_attributes(conn_, w);
            auto nameCookie = xcb_get_property(conn_, 0, w, nameAtom_, utf8Atom_, 0, 1024);
            if (xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(conn_, attrCookie, nullptr)) {
                st.mapped = st.mapped || a->map_state == XCB_MAP_STATE_VIEWABLE;
                free(a);
            }
            if (xcb_get_property_reply_t *r = xcb_get_property_reply(conn_, nameCookie, nullptr)) {
                const QString t = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r)),
                                                    xcb_get_property_value_length(r));
                if (t.size() > st.title.size())
                    st.title = t;
                free(r);
            }
        }
        return st;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, quint16(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    }
    xcb_connection_t *conn_ = nullptr;
    int screenNo_ = 0;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0, nameAtom_ = 0, utf8Atom_ = 0;
};

// A virtual display: the one named, started here when nothing serves it.
class Display {
public:
    bool start(const QString &name)
    {
        name_ = name;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + name.mid(1);
        if (QFileInfo::exists(socket))
            return true;
        xvfb_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xvfb_.start(QStringLiteral("Xvfb"), {name, QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp")});
        if (!xvfb_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i)
            QThread::msleep(50);
        return QFileInfo::exists(socket);
    }
    ~Display()
    {
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            xvfb_.waitForFinished(3000);
        }
    }

private:
    QString name_;
    QProcess xvfb_;
};

// --- The program's folder -----------------------------------------------------------

struct Build {
    QString name;
    QString source;   // its source folder (db/ builds its database)
    QString program;  // its build's velmora
};

bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("failed: %s %s\n%s\n", qPrintable(program), qPrintable(args.join(' ')), p.readAll().constData());
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The program folder as tools/setup.sh lays it out: the program (and the
// browser engine's module when the build has one), the working folders, an
// ini file and an empty database of the build's own schema; the ini names
// database (with its password) in place of that one when given.
bool makeFolder(const Build &b, const QString &dir, const QString &serverUrl, const QString &database = QString(),
                const QString &password = QString())
{
    for (const char *sub : {"Data", "Update", "Photo", "Tmp", "Export", "IniFiles", "zzz"})
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
    QFile::remove(dir + QStringLiteral("/velmora"));
    if (!QFile::copy(b.program, dir + QStringLiteral("/velmora")))
        return false;
    const QString module = QFileInfo(b.program).absolutePath() + QStringLiteral("/velmora-webengine.so");
    if (QFileInfo::exists(module)) {
        QFile::remove(dir + QStringLiteral("/velmora-webengine.so"));
        QFile::copy(module, dir + QStringLiteral("/velmora-webengine.so"));
    }
    QByteArray ini = "[Data]\npath=" + database.toUtf8() + "\nPrintInfo=\nExportInfo=\nDeleteTavo=\nServerUrl="
                     + serverUrl.toUtf8() + "\n";
    if (!password.isEmpty())
        ini += "dbpassword=" + password.toUtf8() + "\n";
    ini += "\n[Key]\nidPortfel=0\n";
    if (!writeFile(dir + QStringLiteral("/velmora.ini"), ini))
        return false;
    const QString db = dir + QStringLiteral("/Data/ZEV_INFO.ZEV");
    QFile::remove(db);
    return run(b.source + QStringLiteral("/db/build.sh"), {db});
}

// --- One start -------------------------------------------------------------------------

struct Start {
    bool ok = false;
    double shownMs = 0;   // launch → a window of the program is viewable
    double doneMs = 0;    // launch → the start-up's caption
    double restMb = 0;    // resident memory 3 s later
};

// Launches the program of folder (or, with demo, tools/demo.sh on that
// folder, as ./run.sh --demo does once set up) and waits for its caption.
Start startOnce(const QString &folder, const QString &display, XWatch &x, bool demo = false, int timeoutMs = 300000)
{
    Start s;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("VELMORA_OPEN"));
    env.remove(QStringLiteral("VELMORA_NO_WEBENGINE"));
    env.insert(QStringLiteral("VELMORA_PROGRAM_DIR"), folder);
    // A runtime folder of its own: the single-instance lock is per user, and
    // another program of this user (a build of another worktree) would hold it.
    const QString runtime = folder + QStringLiteral("/Tmp/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The agent's own data folder of its own too (the record of what it let
    // go of on its servers): nothing of the account's that runs it.
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/Tmp/data"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(folder + QStringLiteral("/Tmp/bench.log"), QIODevice::Append);
    p.setStandardErrorFile(folder + QStringLiteral("/Tmp/bench.log"), QIODevice::Append);
    QElapsedTimer t;
    t.start();
    const QString exe = folder + QStringLiteral("/velmora");
    if (demo)
        p.start(QStringLiteral(BENCH_SOURCE_DIR "/tools/demo.sh"), {});
    else
        p.start(exe, {});
    if (!p.waitForStarted(10000))
        return s;
    qint64 pid = 0;
    while (t.elapsed() < timeoutMs && p.state() == QProcess::Running) {
        const XWatch::State st = x.of(exe);
        pid = st.pid;
        if (st.mapped && s.shownMs == 0)
            s.shownMs = bench::ms(t);
        if (st.mapped && st.title.contains(QStringLiteral("облако"))) {
            s.doneMs = bench::ms(t);
            s.ok = true;
            break;
        }
        QThread::msleep(2);
    }
    if (s.ok && demo) {
        // The demonstration prepares the update's release beside the
        // program (the first one packs it and keeps it for the later ones):
        // let it finish, so that no run ends one half-made.
        const QString ready = folder + QStringLiteral("/Demo/release.ready");
        for (int i = 0; i < 600 && !QFileInfo::exists(ready); ++i)
            QThread::msleep(200);
    }
    if (s.ok) {
        QThread::msleep(3000);
        s.restMb = bench::statusKb("VmRSS:", pid) / 1024.0;
    } else {
        std::printf("  no start-up caption within %d s (see %s/Tmp/bench.log)\n", timeoutMs / 1000,
                    qPrintable(folder));
    }
    // The orderly end (SIGTERM), then the hard one; the demonstration ends
    // with its program.
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (!demo)
        p.terminate();
    if (!p.waitForFinished(demo ? 60000 : 15000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return s;
}

QString fmt(double v, int prec = 2) { return QString::number(v, 'f', prec); }

} // namespace

int main(int argc, char **argv)
{
    // A run folder of its own (the temporary folders, the server's below
    // it), and the keeper of the server's account: they go with the run.
    UseRunFolder();
    PlainAccount::startKeeper();
    QCoreApplication app(argc, argv);
    runsignals::EndOnSignals();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // progress lines as they come, also into a file
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        const int at = int(args.indexOf(name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
    };
    const int rounds = qMax(5, option(QStringLiteral("--rounds"), QStringLiteral("15")).toInt());
    const int delayMs = option(QStringLiteral("--delay-ms"), QStringLiteral("100")).toInt();
    const QString displayName = option(QStringLiteral("--display"), QStringLiteral(":97"));
    const QString oldSource = option(QStringLiteral("--old"), QString());
    const bool writeResults = !args.contains(QStringLiteral("--no-results"));

    const Build current{QStringLiteral("this build"), QStringLiteral(BENCH_SOURCE_DIR),
                        QStringLiteral(BENCH_BINARY_DIR "/velmora")};
    if (!QFileInfo::exists(current.program)) {
        std::printf("%s is missing: build the program first.\n", qPrintable(current.program));
        return 1;
    }
    Display display;
    if (!display.start(displayName)) {
        std::printf("no X display %s (Xvfb could not be started)\n", qPrintable(displayName));
        return 1;
    }
    XWatch x(displayName.toUtf8());
    if (!x.ok()) {
        std::printf("cannot connect to the X display %s\n", qPrintable(displayName));
        return 1;
    }

    // Offline: a local port where nothing listens.
    QString closedUrl;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velmora-bench-startup-XXXXXX"));
    const QString newOffline = work.path() + QStringLiteral("/new-offline");
    const QString newDemo = work.path() + QStringLiteral("/new-demo");
    const QString oldOffline = work.path() + QStringLiteral("/old-offline");
    std::printf("Laying out the program folders...\n");
    // The demonstration's folder as ./run.sh lays it out (with the reference
    // structure, from which tools/demo.sh makes the update's release).
    if (!makeFolder(current, newOffline, closedUrl) || !makeFolder(current, newDemo, closedUrl)
        || !run(current.source + QStringLiteral("/db/build.sh"), {newDemo + QStringLiteral("/Update/ZEV_SCHEME.FDB")}))
        return 1;
    // The served database, behind the relay.
    std::unique_ptr<ServedProgramFolder> served;
    std::unique_ptr<Relay> relay;
    QString servedName;
    const QString newServed = work.path() + QStringLiteral("/new-served");
    const QString oldServed = work.path() + QStringLiteral("/old-served");
    if (!args.contains(QStringLiteral("--no-served"))) {
        std::printf("Starting a Firebird server of the benchmark's own...\n");
        served = std::make_unique<ServedProgramFolder>();
        if (served->server.outcome != LocalServer::Outcome::Ready) {
            std::printf("no served start: %s\n", qPrintable(served->server.reason()));
            served.reset();
        } else {
            relay = std::make_unique<Relay>(served->server.server->port());
            if (relay->port() == 0) {
                std::printf("the relay could not listen\n");
                return 1;
            }
            relay->setDelay(delayMs);
            servedName = relay->host() + QLatin1Char(':') + served->file;
            if (!makeFolder(current, newServed, closedUrl, servedName, served->server.password))
                return 1;
        }
    }
    Build old;
    QString oldCommit = QStringLiteral("unknown");
    if (!oldSource.isEmpty()) {
        old = {QStringLiteral("old"), oldSource, oldSource + QStringLiteral("/build/velmora")};
        if (!QFileInfo::exists(old.program)) {
            std::printf("%s is missing: build that worktree first.\n", qPrintable(old.program));
            return 1;
        }
        if (!makeFolder(old, oldOffline, closedUrl))
            return 1;
        if (served && !makeFolder(old, oldServed, closedUrl, servedName, served->server.password))
            return 1;
        QString head;
        if (run(QStringLiteral("git"), {QStringLiteral("-C"), oldSource, QStringLiteral("rev-parse"), QStringLiteral("--short"),
                                        QStringLiteral("HEAD")},
                &head))
            oldCommit = head.trimmed();
    }

    // The first start of each folder does the first-run work (constants); not counted.
    std::printf("Warming up...\n");
    for (const QString &f : {newOffline, newDemo, oldOffline, newServed, oldServed})
        if (QFileInfo::exists(f + QStringLiteral("/velmora")) && !startOnce(f, displayName, x, f == newDemo).ok)
            return 1;
    // A served start, with what it sent toward the server.
    struct ServedStart {
        Start start;
        int reads = 0;         // the relay's reads from the program's side
        int connections = 0;   // connections the program made through it
    };
    const auto servedOnce = [&](const QString &folder) {
        ServedStart s;
        relay->resetCounters();
        s.start = startOnce(folder, displayName, x);
        s.reads = relay->chunksToServer();
        s.connections = relay->accepted();
        return s;
    };
    QList<double> newServedDone, oldServedDone, servedRatio, newReads, oldReads, newConnections, oldConnections;

    QList<double> newDone, oldDone, ratio, newRest, oldRest, demoShown, demoDone, offShown, demoRatio, loads;
    for (int r = 0; r < rounds; ++r) {
        loads << bench::loadAverage1();
        // Paired: the order alternates so that neither side always runs warmer.
        const bool newFirst = r % 2 == 0;
        Start n, o, d;
        if (!old.program.isEmpty() && !newFirst)
            o = startOnce(oldOffline, displayName, x);
        n = startOnce(newOffline, displayName, x);
        if (!old.program.isEmpty() && newFirst)
            o = startOnce(oldOffline, displayName, x);
        d = startOnce(newDemo, displayName, x, true);
        if (!n.ok || !d.ok || (!old.program.isEmpty() && !o.ok))
            return 1;
        if (served) {
            ServedStart sn, so;
            if (!old.program.isEmpty() && !newFirst)
                so = servedOnce(oldServed);
            sn = servedOnce(newServed);
            if (!old.program.isEmpty() && newFirst)
                so = servedOnce(oldServed);
            if (!sn.start.ok || (!old.program.isEmpty() && !so.start.ok))
                return 1;
            newServedDone << sn.start.doneMs;
            newReads << sn.reads;
            newConnections << sn.connections;
            std::printf("  served: new %.0f ms (%d reads toward the server, %d connections)", sn.start.doneMs, sn.reads,
                        sn.connections);
            if (so.start.ok) {
                oldServedDone << so.start.doneMs;
                oldReads << so.reads;
                oldConnections << so.connections;
                servedRatio << sn.start.doneMs / so.start.doneMs;
                std::printf(", old %.0f ms (%d reads, %d connections), new/old %.2f", so.start.doneMs, so.reads,
                            so.connections, servedRatio.last());
            }
            std::printf("\n");
        }
        newDone << n.doneMs;
        newRest << n.restMb;
        offShown << n.shownMs;
        demoShown << d.shownMs;
        demoDone << d.doneMs;
        demoRatio << d.doneMs / n.doneMs;
        if (o.ok) {
            oldDone << o.doneMs;
            oldRest << o.restMb;
            ratio << n.doneMs / o.doneMs;
        }
        std::printf("round %d (load %.1f): new %.0f ms %.0f MB", r + 1, loads.last(), n.doneMs, n.restMb);
        if (o.ok)
            std::printf(", old %.0f ms %.0f MB, new/old %.2f", o.doneMs, o.restMb, ratio.last());
        std::printf(", demo %.0f ms (window %.0f ms)\n", d.doneMs, d.shownMs);
    }
    const QString load = bench::loadAverage();
    auto least = [](const QList<double> &v) { return v.isEmpty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
    auto most = [](const QList<double> &v) { return v.isEmpty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    std::printf("\nmedians of %d rounds, load %s (1, 5, 15 min)\n", rounds, qPrintable(load));
    std::printf("  offline start: %.0f ms (window shown %.0f ms), memory at rest %.1f MB\n", bench::median(newDone),
                bench::median(offShown), bench::median(newRest));
    if (!oldDone.isEmpty())
        std::printf("  old build (%s): %.0f ms, memory at rest %.1f MB; new/old %.2f (rounds: least %.2f, greatest %.2f)\n",
                    qPrintable(oldCommit), bench::median(oldDone), bench::median(oldRest), bench::median(ratio),
                    least(ratio), most(ratio));
    std::printf("  demonstration start: %.0f ms (window shown %.0f ms); demo/offline %.2f\n", bench::median(demoDone),
                bench::median(demoShown), bench::median(demoRatio));
    if (!newServedDone.isEmpty()) {
        std::printf("  served start (%d ms each way): %.0f ms, %.0f reads toward the server, %.0f connections", delayMs,
                    bench::median(newServedDone), bench::median(newReads), bench::median(newConnections));
        if (!oldServedDone.isEmpty())
            std::printf("; old build %.0f ms, %.0f reads, %.0f connections; new/old %.2f (rounds: least %.2f, greatest %.2f)",
                        bench::median(oldServedDone), bench::median(oldReads), bench::median(oldConnections),
                        bench::median(servedRatio), least(servedRatio), most(servedRatio));
        std::printf("\n");
    }

    // The headline figures for bench/run_all.sh's table.
    const double endLoad = bench::loadAverage1();
    if (!oldDone.isEmpty())
        bench::summary(QStringLiteral("startup"),
                       QStringLiteral("start, offline, to the build of commit %1 (rounds %2 to %3)")
                           .arg(oldCommit, fmt(least(ratio)), fmt(most(ratio))),
                       fmt(bench::median(ratio)), QStringLiteral("1.1"), endLoad);
    bench::summary(QStringLiteral("startup"), QStringLiteral("memory at rest, MB"), fmt(bench::median(newRest), 1),
                   QStringLiteral("70"), endLoad);
    bench::summary(QStringLiteral("startup"), QStringLiteral("demonstration start, to the offline start"),
                   fmt(bench::median(demoRatio)), QStringLiteral("2"), endLoad);
    if (!servedRatio.isEmpty())
        bench::summary(QStringLiteral("startup"),
                       QStringLiteral("start, served %1 ms each way, to the build of commit %2 (rounds %3 to %4)")
                           .arg(delayMs)
                           .arg(oldCommit, fmt(least(servedRatio)), fmt(most(servedRatio))),
                       fmt(bench::median(servedRatio)), QStringLiteral("1.1"), endLoad);

    if (!writeResults)
        return 0;
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 1;
    QTextStream s(&out);
    s << "# Start-up: time to the working main window, memory at rest\n\n"
      << "Produced by `bench_startup` (bench/startup/) on " << QDate::currentDate().toString(Qt::ISODate)
      << ", under Xvfb (1600x1000, no window manager: the windows are the display's top level) with the xcb "
         "platform, on an 8-core machine. Load average (1, 5, 15 min) at the end: "
      << load << ".\n\n"
      << "\"Start\" is the launch of the program until its main window carries the start-up's caption (the "
         "database open, the service probed; the caption reaches the X server when the start-up returns to the "
         "event loop), with an empty database of each build's own schema after one uncounted first start. "
         "\"Memory at rest\" is the resident memory 3 s later. Offline: the service's address is a local port "
         "where nothing listens. Demonstration: `tools/demo.sh` on a program folder of its own, timed from the "
         "call (as `./run.sh --demo` calls it once set up): the demonstration service with its sample data, the "
         "ini file, then the program. Served: the ini names a database on a Firebird server of the benchmark's "
         "own, reached through the tests' relay, which holds what passes each way (an agency's network to its "
         "server); beside its time, what the start sent toward the server (the relay's reads from the program's "
         "side) and the connections it made. Median of "
      << rounds << " paired rounds (the order of the builds alternates); ratios are medians of the rounds' "
                   "ratios. Goals: new/old at most 1.1, memory at rest at most 70 MB, the demonstration start "
                   "within twice the offline start.\n\n"
      << "| Case | This build | " << (old.program.isEmpty() ? QString() : QStringLiteral("Old build | Ratio |"))
      << "\n|---|---:|" << (old.program.isEmpty() ? QString() : QStringLiteral("---:|---:|")) << "\n";
    s << "| Start, offline, ms | " << fmt(bench::median(newDone), 0) << " | ";
    if (!oldDone.isEmpty())
        s << fmt(bench::median(oldDone), 0) << " | " << fmt(bench::median(ratio)) << " |";
    s << "\n| Memory at rest, MB | " << fmt(bench::median(newRest), 1) << " | ";
    if (!oldDone.isEmpty())
        s << fmt(bench::median(oldRest), 1) << " | " << fmt(bench::median(newRest) / bench::median(oldRest)) << " |";
    s << "\n| Start, demonstration, ms | " << fmt(bench::median(demoDone), 0) << " | ";
    if (!oldDone.isEmpty())
        s << " | " << fmt(bench::median(demoRatio)) << " (to offline) |";
    if (!newServedDone.isEmpty()) {
        s << "\n| Start, served through a link of " << delayMs << " ms each way, ms | "
          << fmt(bench::median(newServedDone), 0) << " | ";
        if (!oldServedDone.isEmpty())
            s << fmt(bench::median(oldServedDone), 0) << " | " << fmt(bench::median(servedRatio)) << " |";
        s << "\n| The same: reads toward the server | " << fmt(bench::median(newReads), 0) << " | ";
        if (!oldServedDone.isEmpty())
            s << fmt(bench::median(oldReads), 0) << " | " << fmt(bench::median(newReads) / bench::median(oldReads)) << " |";
        s << "\n| The same: connections to the server | " << fmt(bench::median(newConnections), 0) << " | ";
        if (!oldServedDone.isEmpty())
            s << fmt(bench::median(oldConnections), 0) << " | |";
    }
    s << "\n\n";
    if (!oldDone.isEmpty()) {
        s << "The old build: commit " << oldCommit
          << ", from a git worktree of its own, built the same way. The new/old ratio of single rounds: least "
          << fmt(least(ratio)) << ", median " << fmt(bench::median(ratio)) << ", greatest " << fmt(most(ratio))
          << ".\n\n";
        s << "| Round | Load (1 min) at its start | This build, ms | Old build, ms | New/old |\n|---:|---:|---:|---:|---:|\n";
        for (int r = 0; r < int(ratio.size()); ++r)
            s << "| " << r + 1 << " | " << fmt(loads.value(r), 1) << " | " << fmt(newDone.value(r), 0) << " | "
              << fmt(oldDone.value(r), 0) << " | " << fmt(ratio.value(r)) << " |\n";
        s << "\n";
        if (!servedRatio.isEmpty()) {
            s << "The served start, through the relay holding what passes " << delayMs
              << " ms each way (a round trip of " << 2 * delayMs
              << " ms), the same rounds. The new/old ratio of single rounds: least " << fmt(least(servedRatio))
              << ", median " << fmt(bench::median(servedRatio)) << ", greatest " << fmt(most(servedRatio)) << ".\n\n";
            s << "| Round | This build, ms | Reads | Old build, ms | Reads | New/old |\n|---:|---:|---:|---:|---:|---:|\n";
            for (int r = 0; r < int(servedRatio.size()); ++r)
                s << "| " << r + 1 << " | " << fmt(newServedDone.value(r), 0) << " | " << fmt(newReads.value(r), 0)
                  << " | " << fmt(oldServedDone.value(r), 0) << " | " << fmt(oldReads.value(r), 0) << " | "
                  << fmt(servedRatio.value(r)) << " |\n";
            s << "\n";
        }
    } else {
        QStringList l;
        for (double v : loads)
            l << fmt(v, 1);
        s << "Load (1 min) at the rounds' starts: " << l.join(QStringLiteral(", ")) << ".\n\n";
    }
    std::printf("written %s\n", BENCH_RESULTS_FILE);
    return 0;
}
