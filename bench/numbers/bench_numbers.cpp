// A number typed digit by digit into the client card over a slow link to
// the database server: how long after the last digit the duplicates show,
// and how many times the program talks to the server while the digits come.
//
//   bench_numbers [--rounds N (default 5)] [--delay-ms MS (100, each way)] [--gap-ms MS (120)] [--no-results]
//
// A Firebird server of the benchmark's own (tests/support/fb_server.h, as
// root) serves a program folder's database, which holds a client and a rent
// object with the number; the data module opens it through a relay on
// loopback (tests/support/relay.h) that holds what passes --delay-ms each
// way. In each round a new client's card is shown and the ten digits are
// typed into its first number, --gap-ms apart with the event loop running
// (an agent typing); from the last digit the event loop runs until the
// card's duplicates list shows both. The first round's look-up is the run's
// first of its statement (prepared then); the later rounds' figure is their
// median.
#include "app/application.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/singleinstance.h"
#include "app/termination.h"
#include "clients/clientcard.h"
#include "platform/datagrid.h"
#include "platform/restcall.h"
#include "platform/seams.h"
#include "support/db_fixture.h"
#include "support/dispatched.h"
#include "support/plain_account.h"
#include "support/relay.h"
#include "support/run_folder.h"
#include "support/run_signals.h"

#include "benchsupport.h"
#include "servedrelay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

const QString kNumber = QStringLiteral("0671234567");

struct Options {
    int rounds = 5;
    int delayMs = 100;
    int gapMs = 120;
};

struct Round {
    double shownMs = 0;     // from the last digit until the duplicates show
    double lastKeyMs = 0;   // the last digit's own handling
    int chunks = 0;         // reads toward the server while the digits came
    int lookUpChunks = 0;   // the same from the last digit until the duplicates show
    double load = 0;
};

QString fmt(double v, int prec = 0) { return QString::number(v, 'f', prec); }

class Rig {
public:
    ~Rig()
    {
        bench::CloseServedThroughRelay();
    }
    QString setUp()
    {
        if (const QString why = bench::OpenServedThroughRelay(m_served, m_relay, m_said); !why.isEmpty())
            return why;
        try {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (7, 'Анна', ?)"), {kNumber});
            Exec(q, QStringLiteral("insert into ARENDA (ID, TEL2, KONTAKT, DATEINP) values (8, ?, 'Пётр', current_timestamp)"),
                 {kNumber});
        } catch (const DbError &e) {
            return QStringLiteral("the rows of the benchmark could not be written: ") + e.text();
        }
        return QString();
    }
    Round round(const Options &o)
    {
        Round out;
        out.load = bench::loadAverage1();
        m_relay->setDelay(o.delayMs);
        auto card = std::make_unique<TfClient>();
        card->ID->setValue(0);
        TfClient *c = card.get();
        RunDispatched([c] { c->show(); });
        (void)QTest::qWaitForWindowExposed(c, 60000);
        c->Tel1->setFocus();
        QTest::qWait(500);   // the card's opening is over
        m_relay->resetCounters();
        QElapsedTimer t;
        for (int k = 0; k < kNumber.size(); ++k) {
            if (k > 0)
                QTest::qWait(o.gapMs);
            t.start();
            QTest::keyClick(c->Tel1, kNumber.at(k).toLatin1());
            out.lastKeyMs = bench::ms(t);
        }
        out.chunks = m_relay->chunksToServer();
        m_relay->resetCounters();
        t.start();
        while (c->mdDubl->rowCount() < 2 && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        out.shownMs = bench::ms(t) + out.lastKeyMs;
        out.lookUpChunks = m_relay->chunksToServer();
        if (c->mdDubl->rowCount() < 2)
            m_said << QStringLiteral("the duplicates were not shown within a minute");
        c->hide();
        m_relay->setDelay(0);
        return out;
    }
    QStringList takeSaid() { return std::exchange(m_said, {}); }

private:
    std::unique_ptr<ServedProgramFolder> m_served;
    std::unique_ptr<Relay> m_relay;
    QStringList m_said;
};

QList<double> field(const QList<Round> &rounds, double Round::*f)
{
    QList<double> v;
    for (const Round &r : rounds)
        v << r.*f;
    return v;
}

int runBench(const Options &o, bool writeResults)
{
    std::printf("Setting up a Firebird server of its own and the relay...\n");
    Rig rig;
    if (const QString why = rig.setUp(); !why.isEmpty()) {
        std::printf("%s\n", qPrintable(why));
        return 1;
    }
    QList<Round> rounds;
    for (int r = 0; r < o.rounds; ++r) {
        const Round n = rig.round(o);
        const QStringList said = rig.takeSaid();
        for (const QString &s : said)
            std::printf("  the card said: %s\n", qPrintable(s));
        if (!said.isEmpty())
            return 1;
        rounds << n;
        std::printf("round %d (load %.1f): duplicates shown %.0f ms after the last digit; the last digit %.1f ms; "
                    "reads toward the server while typing: %d, for the look-up: %d\n",
                    r + 1, n.load, n.shownMs, n.lastKeyMs, n.chunks, n.lookUpChunks);
    }
    QList<double> chunks, lookUp;
    for (const Round &r : rounds) {
        chunks << r.chunks;
        lookUp << r.lookUpChunks;
    }
    const double first = rounds.first().shownMs;
    const QList<double> laterRounds = field(rounds, &Round::shownMs).mid(1);
    const double shown = laterRounds.isEmpty() ? first : bench::median(laterRounds);
    const double lastKey = bench::median(field(rounds, &Round::lastKeyMs));
    const double reads = bench::median(chunks);
    const double endLoad = bench::loadAverage1();
    const QString link = QStringLiteral("%1 ms each way").arg(o.delayMs);
    bench::summary(QStringLiteral("numbers"),
                   QStringLiteral("a typed number's duplicates shown after its last digit, client card, %1, ms").arg(link),
                   fmt(shown), QStringLiteral("600"), endLoad);
    bench::summary(QStringLiteral("numbers"),
                   QStringLiteral("the same, the run's first look-up (its statement prepared then), ms"), fmt(first),
                   QStringLiteral("1000"), endLoad);
    bench::summary(QStringLiteral("numbers"),
                   QStringLiteral("reads sent toward the server while 10 digits are typed %1 ms apart").arg(o.gapMs),
                   fmt(reads), QStringLiteral("0"), endLoad);
    if (!writeResults)
        return 0;
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::printf("cannot write %s\n", BENCH_RESULTS_FILE);
        return 1;
    }
    QTextStream s(&out);
    s << "# A number typed into the client card over a slow link to the database server\n\n"
      << "Produced by `bench_numbers` (bench/numbers/) on " << QDate::currentDate().toString(Qt::ISODate)
      << ", offscreen. Load average (1, 5, 15 min) at the end: " << bench::loadAverage() << ".\n\n"
      << "A Firebird server of the benchmark's own serves the database, which holds a client and a rent object "
         "with the number; the program reaches it through a relay on loopback that holds what passes "
      << o.delayMs << " ms each way. A new client's card is shown and the ten digits of the number are typed into "
      << "its first number field " << o.gapMs << " ms apart, the event loop running between them; from the last "
      << "digit the event loop runs until the duplicates list shows both. The number fields look up once they "
      << "have rested " << restcall::TypingMs << " ms. Median of the " << o.rounds - 1
      << " rounds after the first, whose look-up is the run's first of its statement (prepared then, its "
         "transaction started). Goals: the duplicates within 0.6 s of the last digit (within a second the first "
         "time), nothing sent while typing.\n\n"
      << "| Case | This build |\n|---|---:|\n"
      << "| Duplicates shown after the last digit, ms | " << fmt(shown) << " |\n"
      << "| The same, the run's first look-up, ms | " << fmt(first) << " |\n"
      << "| Reads toward the server for the look-up | " << fmt(bench::median(lookUp)) << " |\n"
      << "| The last digit's own handling, ms | " << fmt(lastKey, 1) << " |\n"
      << "| Reads toward the server while the digits come | " << fmt(reads) << " |\n\n"
      << "| Round | Load (1 min) at its start | Shown after the last digit, ms | Reads while typing | Reads for the look-up |\n"
      << "|---:|---:|---:|---:|---:|\n";
    for (int r = 0; r < rounds.size(); ++r)
        s << "| " << r + 1 << " | " << fmt(rounds[r].load, 1) << " | " << fmt(rounds[r].shownMs) << " | "
          << rounds[r].chunks << " | " << rounds[r].lookUpChunks << " |\n";
    s << "\n";
    std::printf("written %s\n", BENCH_RESULTS_FILE);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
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
    o.delayMs = qMax(1, option(QStringLiteral("--delay-ms"), o.delayMs));
    o.gapMs = qMax(0, option(QStringLiteral("--gap-ms"), o.gapMs));
    const int result = runBench(o, !args.contains(QStringLiteral("--no-results")));
    termination::ShutDownEngine();
    return result;
}
