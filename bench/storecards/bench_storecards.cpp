// The flat card's duplicate search on a large companion store.
//
//   bench_storecards [--rebuild]
//
// Builds (once, cached in the build folder) a store of 100,000 flats, each
// with two to six telephone numbers, and 20,000 black-listed numbers. Then,
// for a set of cards, types six numbers into a flat card the way an agent
// does (every change runs the duplicate search and, from six characters on,
// the black-list count) and times the card's statements against the bare
// indexed selects of the same rows (one per number and column, and the same
// count). Prints the figures and writes them to bench/storecards/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "companion/storecards.h"
#include "companion/storedb.h"
#include "platform/datagrid.h"
#include "platform/fbstatement.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFlats = 100000;
constexpr int kBlack = 20000;
constexpr int kPhones = 150000;
constexpr int kCards = 200;

QString phone(int n)
{
    return bench::phone(QStringLiteral("067"), n);
}

// The count of flats of a finished store; -1 when it cannot be read.
int flatsIn(const QString &file)
{
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("vinoclept"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select count(*) from kv")) && q.next())
                n = q.value(0).toInt();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return n;
}

[[noreturn]] void fail(const QString &part, const QString &why)
{
    QFile::remove(part);
    std::fprintf(stderr, "building the store failed: %s\n", qPrintable(why));
    std::exit(1);
}

// Builds the store under a scratch name and gives it the cache's name only
// when it is complete, so an interrupted or failed fill never leaves a store
// that later runs would take for a finished one.
void build(const QString &file)
{
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    QFile::remove(file);
    if (QProcess::execute(QStringLiteral(BENCH_BUILD_SCRIPT), {QStringLiteral("--store"), part}) != 0)
        fail(part, QStringLiteral("db/build.sh --store"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("fill"));
        db.setDatabaseName(part);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QStringLiteral("vinoclept"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        if (!db.open())
            fail(part, db.lastError().text());
        try {
            // Our own transaction and statements: they stay prepared across
            // the commits of the fill.
            fbsql::Transaction tr(db);
            fbsql::Statement flat, black;
            flat.prepare(tr, QStringLiteral("insert into kv (id, gorod, street, dom, komnat, etazh, etazhnost, s1, cena, ed, "
                                            "tel1, tel2, tel3, tel4, tel5, tel6, dateinp) "
                                            "values (gen_id(gen_obj_id,1), 'Киев', ?, ?, ?, ?, 9, ?, ?, 'дол', ?, ?, ?, ?, ?, ?, 'NOW')"));
            black.prepare(tr, QStringLiteral("insert into black (id, tel1, dateinp) values (gen_id(newclient,1), ?, 'NOW')"));
            QRandomGenerator rng(28);
            const QVariant none(QMetaType(QMetaType::QString));
            for (int i = 0; i < kFlats; ++i) {
                tr.start();
                const int n = 2 + int(rng.bounded(5));
                QVariantList v;
                v << QStringLiteral("Улица %1").arg(rng.bounded(400)) << QString::number(rng.bounded(200))
                  << 1 + int(rng.bounded(4)) << 1 + int(rng.bounded(9)) << 30.0 + rng.bounded(90)
                  << 20000 + int(rng.bounded(150000));
                for (int k = 0; k < 6; ++k)
                    v << (k < n ? QVariant(phone(int(rng.bounded(kPhones)))) : none);
                flat.execute(tr, v);
                if (i % 10000 == 9999)
                    tr.commit();
            }
            tr.start();
            for (int i = 0; i < kBlack; ++i)
                black.execute(tr, {phone(int(rng.bounded(kPhones)))});
            tr.commit();
        } catch (const DbError &e) {
            db.close();
            fail(part, e.text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    if (flatsIn(part) != kFlats)
        fail(part, QStringLiteral("the filled store does not hold every flat"));
    if (!QFile::rename(part, file))
        fail(part, QStringLiteral("cannot rename %1").arg(part));
}

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const QString cache = QStringLiteral(BENCH_CACHE_DIR);
    QDir().mkpath(cache);
    const QString file = cache + QStringLiteral("/store_100k.gdb");
    // A store left by an older, interrupted fill is built again.
    if (app.arguments().contains(QStringLiteral("--rebuild")) || !QFile::exists(file) || flatsIn(file) != kFlats) {
        std::printf("building the store (%d flats, %d black-listed numbers)...\n", kFlats, kBlack);
        build(file);
    }
    ProgramPath = cache + QLatin1Char('/');
    {
        QFile a(ProgramPath + QStringLiteral("aliases.ini"));
        a.open(QIODevice::WriteOnly | QIODevice::Truncate);
        a.write(("du_zavo=" + file + "\n").toUtf8());
    }
    dm1 = new Tdm1;
    store::Connect();
    QSqlDatabase &db = store::Db();

    QRandomGenerator rng(7);
    QList<QStringList> cards;
    for (int c = 0; c < kCards; ++c) {
        QStringList tels;
        for (int k = 0; k < 6; ++k)
            tels << phone(int(rng.bounded(kPhones)));
        cards << tels;
    }
    static const char *names[6] = {"Tel1", "Tel2", "Tel3", "tel4", "tel5", "tel6"};

    // Three rounds of both, alternating, so that neither gains from the
    // pages the other read; the medians are printed.
    QString columns;
    {
        TfKvartiraVidozov card;
        const QString st = card.DuplicateStatement();
        columns = st.mid(7, st.indexOf(QStringLiteral(" from ")) - 7);
    }
    QList<qint64> cardTimes, bareTimes;
    qint64 rowsCard = 0, rowsBare = 0;
    for (int round = 0; round < 3; ++round) {
        rowsCard = 0;
        rowsBare = 0;
        // The card: six numbers written whole, one after another (each write
        // runs the search over every number so far and the black-list count).
        // Only the writes are timed, not building the card.
        qint64 msCard = 0;
        QElapsedTimer t;
        for (const QStringList &tels : cards) {
            TfKvartiraVidozov card;
            t.start();
            for (int k = 0; k < 6; ++k) {
                card.field(QString::fromLatin1(names[k]))->setProperty("text", tels.at(k));
                rowsCard += card.qdubl->rowCount();
            }
            msCard += t.elapsed();
        }

        // The bare selects of the same rows: for each step, each number so far in
        // each of the six columns by its own indexed select, every row read, and
        // the black-list count of the number typed.
        t.restart();
        QSqlQuery black(db);
        black.setForwardOnly(true);
        black.prepare(QStringLiteral("select count(*) from black where tel1=?"));
        QSqlQuery sel[6];
        for (int c = 0; c < 6; ++c) {
            sel[c] = QSqlQuery(db);
            sel[c].setForwardOnly(true);
            sel[c].prepare(QStringLiteral("select %1 from kv where tel%2=?").arg(columns).arg(c + 1));
        }
        for (const QStringList &tels : cards) {
            for (int k = 0; k < 6; ++k) {
                QSet<int> ids;
                for (int j = 0; j <= k; ++j)
                    for (int c = 0; c < 6; ++c) {
                        sel[c].addBindValue(tels.at(j));
                        sel[c].exec();
                        while (sel[c].next()) {
                            for (int f = 0; f < sel[c].record().count(); ++f)
                                sel[c].value(f);
                            ids.insert(sel[c].value(0).toInt());
                        }
                    }
                rowsBare += ids.size();
                black.addBindValue(tels.at(k));
                black.exec();
                black.next();
            }
        }
        const qint64 msBare = t.elapsed();
        cardTimes << msCard;
        bareTimes << msBare;
    }
    std::sort(cardTimes.begin(), cardTimes.end());
    std::sort(bareTimes.begin(), bareTimes.end());
    const qint64 msCard = cardTimes.at(1);
    const qint64 msBare = bareTimes.at(1);
    const double ratio = msBare > 0 ? double(msCard) / double(msBare) : 0;
    const long peak = bench::peakKb();

    QString out;
    QTextStream s(&out);
    s << "# Flat card: duplicate search and black list\n\n"
      << "Store of " << kFlats << " flats (two to six numbers each) and " << kBlack
      << " black-listed numbers, embedded engine. " << kCards
      << " cards, six numbers written into each one after another; every write runs the card's duplicate "
         "search over the numbers so far and the black-list count. Times are the medians of three rounds of "
         "both, alternating; load average at the end: " << bench::loadAverage() << ".\n\n"
      << "| | rows | time, ms |\n|---|---:|---:|\n"
      << "| card (the kept statement of the numbers typed so far in the six columns, its grid's columns read, and the count) | " << rowsCard << " | " << msCard << " |\n"
      << "| bare indexed selects of the same rows and columns (one per number and column, each prepared once) and the count | " << rowsBare << " | "
      << msBare << " |\n\n"
      << "Ratio card / bare: " << QString::number(ratio, 'f', 2) << " (goal: at most 2). Peak memory: "
      << peak / 1024 << " MB (goal: under 200 MB).\n";
    std::printf("%s", out.toUtf8().constData());
    bench::summary(QStringLiteral("storecards"), QStringLiteral("flat card's duplicate search, to the bare selects"),
                   QString::number(ratio, 'f', 2), QStringLiteral("2"));
    bench::summary(QStringLiteral("storecards"), QStringLiteral("peak memory, MB"), QString::number(peak / 1024),
                   QStringLiteral("200"));
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile r(QStringLiteral(BENCH_RESULTS_FILE));
    if (r.open(QIODevice::WriteOnly | QIODevice::Truncate))
        r.write(out.toUtf8());
    delete dm1;
    dm1 = nullptr;
    return 0;
}
