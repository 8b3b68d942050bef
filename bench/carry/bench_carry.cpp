// The bulk carry of no-commission advertisements into own objects.
//
//   bench_carry
//
// On the database of bench/adbrowser (its builder is run first when the
// cache lacks it): the newest 2,000 no-commission advertisements, a tenth of
// them already carried, are carried by the browsers' bulk run (carry::CarryAll,
// the rows collected before it starts) and, in the same run, by the bare
// statements that run needs, written out by hand: the two counts, ARENDA_IU
// or PRODAZHA_IU with HISTORYCEN_I, and the mark, a transaction a row. Between
// runs the new objects are deleted and the marks put back. Prints the figures
// and writes them to bench/carry/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/carry.h"
#include "objects/ownsave.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTextStream>
#include <cstdio>

namespace {

// Caps both selects on INET_BK, so a smaller table simply gives fewer rows. With the full 2,000,
// restore() carries 200 beforehand.
constexpr int kRows = 2000;
constexpr int kRuns = 3;

} // namespace

// The results file is touched only once all the runs are through: a DbError caught on the way, or
// an error reported by CarryAll, ends with 1 and leaves the earlier results standing.
int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed.
    bench::offscreenByDefault();
    QApplication app(argc, argv);

    const QString dbFile = bench::adBrowserDatabase(QStringLiteral(BENCH_CACHE_DIR), QStringLiteral(BENCH_ADBROWSER),
                                                    QStringLiteral("adbrowser.bk.done"));
    // The order of the test matters: an empty path ends here without an attempt to open it. Past
    // this line dm1 is used.
    if (dbFile.isEmpty() || !bench::openDm1(dbFile))
        return 1;
    // Both globals have to be set before the run options and the bare values are made, since both
    // are filled from them.
    UserCity = QStringLiteral("Киев");
    UserLogin = QStringLiteral("bench");
    // Both timed sides and the untimed resets between them work on this one connection, so its
    // transaction calls cover whatever q or runBare() has executed on it.
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("bench_carry"));
    QSqlQuery q(db);

    // The list: the newest no-commission ads, with what the carry reads.
    QList<QVariantMap> rows;
    // Advertisement id to the isok it had before the runs; restore() writes these values back.
    QMap<qint64, int> marks;
    const QStringList cols = carry::AdColumns(carry::Case::NoCommissionAll);
    try {
        // The columns are selected in the order of cols, so field i of a record belongs to
        // cols.at(i). The map keys are those names exactly as spelled there, and the code below
        // looks advertisements up by "ID".
        Exec(q, QStringLiteral("select first %1 %2 from INET_BK order by dateinp desc").arg(kRows).arg(cols.join(',')));
        while (q.next()) {
            QVariantMap ad;
            for (int i = 0; i < cols.size(); ++i)
                ad.insert(cols.at(i), q.value(i));
            rows << ad;
        }
        q.finish();
        Exec(q, QStringLiteral("select first %1 id, isok from INET_BK order by dateinp desc").arg(kRows));
        while (q.next())
            marks.insert(q.value(0).toLongLong(), q.value(1).toInt());
        q.finish();
    } catch (const DbError &e) {
        std::printf("%s\n", qPrintable(e.text()));
        return 1;
    }

    // A run broken off earlier may have left own objects carried from these
    // advertisements: the runs start with none of them carried but the tenth.
    try {
        // One transaction around all the deletions: an error on a late row rolls back the earlier
        // ones too.
        db.transaction();
        for (const QVariantMap &ad : rows) {
            const QVariant id = ad.value(QStringLiteral("ID"));
            for (const QString &table : {QStringLiteral("ARENDA"), QStringLiteral("PRODAZHA")}) {
                // The price history has to go first: its rows are found through the objects, which
                // the next statement deletes. TBL is compared as well because IDOBJ alone does not
                // say which of the two tables it points into.
                Exec(q, QStringLiteral("delete from HISTORYCEN where TBL=? and IDOBJ in (select id from ") + table +
                            QStringLiteral(" where idinet=?)"),
                     {table, id});
                Exec(q, QStringLiteral("delete from ") + table + QStringLiteral(" where idinet=?"), {id});
            }
        }
        q.finish();
        db.commit();
    } catch (const DbError &e) {
        db.rollback();
        std::printf("%s\n", qPrintable(e.text()));
        return 1;
    }

    // First field of the first record, or 0 when there is none. The query is finished before
    // returning, so q is free for the next statement.
    auto scalar = [&](const QString &sql) {
        Exec(q, sql);
        const qint64 v = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        return v;
    };
    // The state before the runs: the own objects there are, a tenth carried.
    const qint64 rentBefore = scalar(QStringLiteral("select coalesce(max(id),0) from ARENDA"));
    const qint64 saleBefore = scalar(QStringLiteral("select coalesce(max(id),0) from PRODAZHA"));
    const qint64 historyBefore = scalar(QStringLiteral("select coalesce(max(id),0) from HISTORYCEN"));
    const int rentParams = int(owncards::ObjectParams(false).size());
    // Zero-based place of IDINET among the rent parameters; restore() builds its argument list
    // around it.
    const int idinet = int(owncards::ObjectParams(false).indexOf(QStringLiteral("IDINET")));
    // Puts the database into the starting state of a timed side, in one transaction: new objects
    // and history deleted, marks put back, the tenth carried again. It has to run before each
    // side, or the second would find the first one's objects and pass the advertisements over.
    auto restore = [&] {
        db.transaction();
        Exec(q, QStringLiteral("delete from ARENDA where id>?"), {rentBefore});
        Exec(q, QStringLiteral("delete from PRODAZHA where id>?"), {saleBefore});
        Exec(q, QStringLiteral("delete from HISTORYCEN where id>?"), {historyBefore});
        q.prepare(QStringLiteral("update INET_BK set isok=? where id=?"));
        // The marks go back for the whole list, whether or not a run changed them. The values are
        // bound by position: isok first, then id.
        for (auto it = marks.begin(); it != marks.end(); ++it) {
            q.addBindValue(it.value());
            q.addBindValue(it.key());
            q.exec();
        }
        q.finish();
        // Rows 0, 10, 20 and so on, spread evenly over the list. The arguments are 0, idinet-1
        // nulls, the advertisement's id and nulls for the rest: with 10 parameters and IDINET at
        // place 4 that makes 1 + 3 + 1 + 5 = 10. An ARENDA row does for a sale advertisement as
        // well, since runBare() looks in both tables.
        for (int i = 0; i < rows.size(); i += 10)
            Exec(q, QStringLiteral("execute procedure ARENDA_IU(0") + QStringLiteral(",null").repeated(idinet - 1)
                        + QStringLiteral(",?") + QStringLiteral(",null").repeated(rentParams - idinet - 1)
                        + QStringLiteral(")"),
                 {rows.at(i).value(QStringLiteral("ID"))});
        q.finish();
        db.commit();
    };

    carry::RunOptions o;
    o.c = carry::Case::NoCommissionAll;
    // The same context goes to FillFor below, so the bare values are worked out from the same
    // settings as the bulk run's.
    o.ctx = {UserCity, QString(), {}};
    o.userLogin = UserLogin;

    // The bare statements, their values made before the clock starts.
    struct Bare {
        // The advertisement's id, not the object's: the two counts and the mark are bound to it.
        // The new object's id is known only once the procedure has run.
        qint64 id;
        bool sale;
        // In the order of ObjectParams(sale), as the procedure takes its arguments by position.
        // Price and currency are held apart as well, for the history row.
        QVariantList values;
        int price;
        QString currency;
    };
    QList<Bare> bare;
    for (const QVariantMap &ad : rows) {
        const carry::Fill f = carry::FillFor(o.c, ad, o.ctx);
        // An advertisement that yields no card has nothing to save, so it is left out here, while
        // CarryAll still receives it. The bare list can therefore be shorter than rows.
        if (f.card == carry::Card::None)
            continue;
        const bool sale = f.card == carry::Card::Sale;
        const QVariantMap v = carry::ObjectValues(f, UserLogin);
        QVariantList values;
        // Strings pass through DbText, other types go as they are. A parameter with no entry in v
        // gives an invalid QVariant, which takes the second branch.
        for (const QString &p : owncards::ObjectParams(sale))
            values << (v.value(p).typeId() == QMetaType::QString ? DbText(v.value(p).toString()) : v.value(p));
        bare << Bare{ad.value(QStringLiteral("ID")).toLongLong(), sale, values, v.value(QStringLiteral("CENA")).toInt(),
                     v.value(QStringLiteral("VALUTA")).toString()};
    }
    // One placeholder per parameter, the last without a comma: three parameters give "?,?,?)".
    const QString saleSql = QStringLiteral("execute procedure PRODAZHA_IU(") + QStringLiteral("?,").repeated(owncards::ObjectParams(true).size() - 1) + QStringLiteral("?)");
    const QString rentSql = QStringLiteral("execute procedure ARENDA_IU(") + QStringLiteral("?,").repeated(owncards::ObjectParams(false).size() - 1) + QStringLiteral("?)");
    // Gives the number of advertisements it carried. With 2,000 in the list and 200 carried
    // beforehand, that is 1,800.
    auto runBare = [&] {
        int carried = 0;
        QSqlQuery b(db);
        for (const Bare &r : bare) {
            Exec(b, QStringLiteral("select count(*) as Total from ARENDA where idinet=?"), {r.id});
            const int rent = b.next() ? b.value(0).toInt() : 0;
            b.finish();
            Exec(b, QStringLiteral("select count(*) as Total from PRODAZHA where idinet=?"), {r.id});
            const int sold = b.next() ? b.value(0).toInt() : 0;
            b.finish();
            // An object in either table is enough to pass the advertisement over, before a
            // transaction has been started for it.
            if (rent || sold)
                continue;
            // Object, history row and mark are committed together, row by row, so the bare side
            // pays for one commit per carried advertisement.
            db.transaction();
            Exec(b, r.sale ? saleSql : rentSql, r.values);
            // The procedure's first output field is used as the object's id. It has to be read
            // before finish() drops the record, because the history row below refers to it.
            const int id = b.next() ? b.value(0).toInt() : 0;
            b.finish();
            Exec(b, QStringLiteral("execute procedure HISTORYCEN_I(?,?,?,?,?,?,?)"),
                 {QLatin1String(r.sale ? "PRODAZHA" : "ARENDA"), id, QDateTime::currentDateTime(), r.price,
                  DbText(r.currency), DbText(QString()), DbText(UserLogin)});
            b.finish();
            Exec(b, QStringLiteral("update INET_BK set isok=2 where id=?"), {r.id});
            b.finish();
            db.commit();
            ++carried;
        }
        return carried;
    };

    QList<double> carryMs, bareMs;
    int carried = 0, refused = 0, skipped = 0, bareCarried = 0;
    // Taken when the advertisements and the bare values are already in memory, so the figure
    // before the runs includes them.
    const long rssStart = bench::rssKb();
    const QString loadStart = bench::loadAverage();
    std::printf("load average at the start: %s\n", qPrintable(loadStart));
    std::fflush(stdout);
    try {
        for (int run = 0; run < kRuns; ++run) {
            // Untimed: the clock starts only after the state has been put back.
            restore();
            QElapsedTimer t;
            t.start();
            const carry::RunResult r = carry::CarryAll(db, rows, o);
            // Nanoseconds to milliseconds with the fraction kept: 2,500,000 ns gives 2.5.
            carryMs << double(t.nsecsElapsed()) / 1e6;
            // A failure can also come back in the result instead of as a DbError, so it is tested
            // apart from the catch below.
            if (!r.error.isEmpty()) {
                std::printf("carry failed: %s\n", qPrintable(r.error));
                return 1;
            }
            // Overwritten by each run: the table shows the last run's counts beside the median
            // times.
            carried = r.carried;
            refused = r.refused;
            skipped = r.skipped;
            restore();
            t.restart();
            bareCarried = runBare();
            bareMs << double(t.nsecsElapsed()) / 1e6;
            std::printf("run %d: carry %.1f ms, bare %.1f ms (load %s)\n", run + 1, carryMs.last(), bareMs.last(),
                        qPrintable(bench::loadAverage()));
            std::fflush(stdout);
        }
        restore();
        // leave the database as it was: the tenth carried for the runs goes too
        db.transaction();
        // The restore() just done has carried the tenth once more. Those rows went into ARENDA
        // only, so this one deletion above the old highest id is enough.
        Exec(q, QStringLiteral("delete from ARENDA where id>?"), {rentBefore});
        db.commit();
    } catch (const DbError &e) {
        std::printf("%s\n", qPrintable(e.text()));
        return 1;
    }
    // Each side's median is taken by itself, so the ratio printed is that of the two medians, not
    // the median of the runs' ratios.
    const double c = bench::median(carryMs), b = bench::median(bareMs);
    const long peak = bench::peakKb();

    QString out;
    QTextStream s(&out);
    s << "# Bulk carry of no-commission advertisements\n\n"
      << "Produced by `bench_carry` (bench/carry/) on " << QDate::currentDate().toString(Qt::ISODate)
      << ", on the database of bench/adbrowser (1,000,000 no-commission advertisements; Firebird 3, embedded).\n\n"
      << "The newest " << rows.size() << " no-commission advertisements, a tenth of them already carried, are "
      << "carried by the browser's bulk run (`carry::CarryAll` over the rows collected before the run: the "
      << "own-object test, the fill, the own card's plain save with its price-history row and the mark, a "
      << "transaction a row). Beside it, in the same run, the bare statements that run needs, their values made "
      << "before the clock starts: the two counts, `ARENDA_IU` or `PRODAZHA_IU` with `HISTORYCEN_I`, the mark. "
      << "Between runs the new objects are deleted and the marks put back. Median of " << kRuns << " runs. "
      << "Load average (1, 5, 15 minutes) " << loadStart << " at the start, " << bench::loadAverage()
      << " at the end: other work shared the machine, so the ratio (taken within this one run) holds better than "
         "the times.\n\n"
      << "| | Carried | Refused | Passed over | ms | Ratio |\n|---|---:|---:|---:|---:|---:|\n"
      << "| Bulk carry | " << carried << " | " << refused << " | " << skipped << " | " << QString::number(c, 'f', 1)
      << " | " << QString::number(c / b, 'f', 2) << " |\n"
      << "| Bare statements | " << bareCarried << " | | | " << QString::number(b, 'f', 1) << " | 1.00 |\n\n"
      << "Peak memory of the process: " << peak / 1024 << " MB (" << rssStart / 1024 << " MB before the runs; "
      << "the shared libraries' pages: " << bench::librariesKb() / 1024 << " MB).\n\n"
      << "Goals: at most 3 times the bare statements; peak memory under 300 MB.\n";
    std::printf("%s", qPrintable(out));
    bench::summary(QStringLiteral("carry"), QStringLiteral("bulk carry of %1, to the bare statements").arg(rows.size()),
                   QString::number(c / b, 'f', 2), QStringLiteral("3"));
    bench::summary(QStringLiteral("carry"), QStringLiteral("peak memory, MB"), QString::number(peak / 1024),
                   QStringLiteral("300"));
    // Constructed before the file is opened below, since Truncate empties it at once.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile f(QStringLiteral(BENCH_RESULTS_FILE));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(out.toUtf8());
    // q outlives this point, so its statement is released before the connection it belongs to is
    // closed.
    q.finish();
    db.close();
    return 0;
}
