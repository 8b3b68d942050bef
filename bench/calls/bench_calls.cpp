// The communication history and the task list on a large database.
//
//   bench_calls [--rebuild]
//
// Builds (once, cached in the build folder) a database of 1,000,000 private
// advertisements and 200,000 call records (one in twenty a task, a fifth of
// those closed), then times the history window of four numbers and the task
// list's default view ("Действующие все"), each beside a bare read of the same
// statement in the same run. Both sides prepare the statement at every call
// through the same client-library reader (ibreader), in a read-only read
// committed transaction of their own, and run from the same warm cache: the
// bare side reads every value and stops there, the window fills its model
// and grid. Prints the figures and writes them to bench/calls/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "phones/callrecords.h"
#include "phones/remember.h"
#include "phones/ring.h"
#include "platform/datagrid.h"
#include "platform/ibreader.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// Also the upper bound of the IDMSG values bound in RING and the value GEN_OBJ_ID is set to, so
// changing it moves all three together.
constexpr int kAds = 1000000;
constexpr int kCalls = 200000;
// Small enough for numbers to repeat: 200,000 records over 60,000 numbers give about 3.3 records
// per number in TEL1 alone. The pick of numbers in main needs at least 3, so raising this far
// above kCalls / 3 would leave few candidates.
constexpr int kPhones = 60000;   // numbers the call records are drawn from
constexpr int kRuns = 15;

// The prefix 067 keeps the numbers of call records apart from those of the advertisements, which
// are built with 050.
QString phone(int n)
{
    return bench::phone(QStringLiteral("067"), n);
}

// Called by bench::cachedDatabase to fill a new database. Both tables go in under one transaction,
// and a failed insert returns false before the commit. Generators and index statistics follow only
// after the rows are committed.
bool fillDatabase(Tdm1 &dm)
{
    // The fixed seed repeats the same draws at every build. Both tables share this one generator,
    // so adding, removing or reordering a draw changes every value drawn after it, and figures
    // from before and after are then taken on different data.
    QRandomGenerator rng(20240601);
    // Dates are counted back from the day of the build, so a cached database keeps the dates of
    // the day it was filled.
    const QDateTime now(QDate::currentDate(), QTime(12, 0));
    dm.IBTransaction.StartTransaction();
    QSqlQuery a(dm.inData);
    a.prepare(QStringLiteral("insert into INET (ID, MSG, TEL1, DATEINP, PR, AR, PL, CENA, VALUTA) "
                             "values (?, ?, ?, ?, 1, 0, 'кв', ?, 'дол')"));
    // The values are bound by position: five binds for the five question marks, in column order.
    // PR, AR, PL and VALUTA are constants in the statement.
    if (!bench::insertAll(a, kAds, [&](int i) {
            a.addBindValue(i);
            a.addBindValue(QStringLiteral("Продам квартиру, объявление %1").arg(i));
            // Padded with zeros to seven digits, so a draw of 1234 gives 0500001234.
            a.addBindValue(QStringLiteral("050%1").arg(int(rng.bounded(400000)), 7, 10, QLatin1Char('0')));
            a.addBindValue(now.addSecs(-qint64(rng.bounded(365 * 86400))));
            a.addBindValue(int(20000 + rng.bounded(200000)));
        }, "advertisements"))
        return false;
    QSqlQuery r(dm.inData);
    r.prepare(QStringLiteral("insert into RING (ID, TEL1, TEL2, TEL3, TEL4, FIO, KOMM, DATEINP, RERING, D1, D2, IDMSG, "
                             "SNUM, SNUMID, STATUS, STATUSDATE, USERLOGIN, COLOR) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', 0, ?, ?, 'agent', ?)"));
    // An entry's share here is its share among tasks. Two of the seven are empty, so about two
    // tasks in seven get no status; each named status gets about one in seven.
    const QStringList statuses = {QString(), QString(), QStringLiteral("Новое"), QStringLiteral("В работе"),
                                  QStringLiteral("Выполнено"), QStringLiteral("Отменено"), QStringLiteral("Отложено")};
    if (!bench::insertAll(r, kCalls, [&](int i) {
            // True for one draw in twenty, about 10,000 of the 200,000 records. It decides RERING,
            // D1, D2 and STATUS together, so a record that is not a task has RERING 0 and nulls in
            // the other three.
            const bool task = rng.bounded(20) == 0;
            const QDateTime when(now.date().addDays(-int(rng.bounded(730))), QTime(0, 0));
            r.addBindValue(i + 1);
            r.addBindValue(phone(int(rng.bounded(kPhones))));
            r.addBindValue(rng.bounded(3) == 0 ? phone(int(rng.bounded(kPhones))) : QString());
            r.addBindValue(QString());
            r.addBindValue(QString());
            r.addBindValue(QStringLiteral("Собеседник %1").arg(i % 977));
            r.addBindValue(QStringLiteral("Разговор о квартире, перезвонить, цена %1 дол").arg(i));
            r.addBindValue(when);
            r.addBindValue(task ? 1 : 0);
            // D1 falls 0 to 9 days after the call and D2 10 to 29 days after it, so D1 is always
            // the earlier. A call on 1 March gets D1 from 1 to 10 March and D2 from 11 to 30
            // March. A QVariant made from a bare QMetaType is a null of that type.
            r.addBindValue(task ? QVariant(when.addDays(int(rng.bounded(10)))) : QVariant(QMetaType(QMetaType::QDateTime)));
            r.addBindValue(task ? QVariant(when.addDays(10 + int(rng.bounded(20)))) : QVariant(QMetaType(QMetaType::QDateTime)));
            r.addBindValue(int(1 + rng.bounded(kAds)));
            const QString st = task ? statuses.at(int(rng.bounded(quint32(statuses.size())))) : QString();
            // An empty status is stored as null, not as an empty string, and STATUSDATE is null in
            // the same rows.
            r.addBindValue(st.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(st));
            r.addBindValue(st.isEmpty() ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(when));
            r.addBindValue(rng.bounded(4) == 0 ? QVariant(255) : QVariant(16777215));
        }, "call records"))
        return false;
    dm.IBTransaction.Commit();
    // The rows above took their IDs from the loop index, so the generators are moved up by hand to
    // keep later generated IDs clear of them.
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO %1").arg(kAds));
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_RING_ID TO %1").arg(kCalls + 1));
    // Firebird does not refresh index selectivity as rows are inserted. Without this the optimizer
    // would plan the measured statements from figures that predate the bulk load.
    for (const char *index : {"RING_TEL1", "RING_TEL2", "RING_TEL3", "RING_TEL4", "RING_TASK", "RING_DATEINP"})
        dm.ExecDDL(QStringLiteral("SET STATISTICS INDEX %1").arg(QLatin1String(index)));
    return true;
}

// The bare side: the statement read through the reader the window's model
// uses, prepared now as the window prepares it, every value kept; ms.
double bareRead(const RingQuery &q, int *rows)
{
    QElapsedTimer t;
    t.start();
    ibreader::Rows data;
    // Any result other than Done throws, so a statement the reader cannot run never passes for a
    // very quick read.
    if (ibreader::ReadAll(dm1->inData, q.sql, q.values, data) != ibreader::Result::Done)
        throw DbError(QStringLiteral("the reader does not take: ") + q.sql);
    *rows = data.rows;
    // The time is taken before data goes out of scope, so freeing the rows is not counted.
    return bench::ms(t);
}

// Both row counts are kept so that the console line can show whether the two sides read the same
// number of rows.
struct Figure {
    QString name;
    int rows = 0, bareRows = 0;
    double windowMs = 0, bareMs = 0;
    double load = 0;
};

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, whose constructor loads the platform plugin.
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const bool rebuild = app.arguments().contains(QStringLiteral("--rebuild"));
    const QString dbFile =
        bench::cachedDatabase(QStringLiteral(BENCH_CACHE_DIR), QStringLiteral("calls"), rebuild, fillDatabase);
    if (dbFile.isEmpty())
        return 1;

    // The folder is removed when this object is destroyed at the end of main, so it outlasts both
    // windows and dm1.
    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path());
    if (!bench::openDm1(dbFile))
        return 1;
    const long rssStart = bench::rssKb();
    QList<Figure> figures;

    // Four numbers with several records each.
    QStringList numbers;
    {
        QSqlQuery q(dm1->inData);
        // There is no ORDER BY, so which four numbers come back is up to the server's plan. Both
        // sides use the same list, so the comparison holds either way.
        Exec(q, QStringLiteral("select first 4 tel1 from ring where id>1 group by tel1 having count(*) >= 3"));
        while (q.next())
            numbers << q.value(0).toString();
    }
    // The statements the windows run (the bare side reads the same).
    const RingQuery history = RingHistoryQuery(numbers);
    const RingQuery tasks = TaskListQuery(TaskView::ActiveAll, QDate::currentDate());
    {
        Figure f;
        f.name = QStringLiteral("History of 4 numbers");
        const bench::Paired p = bench::pairedRounds(
            kRuns,
            [&] {
                // Each round gets a new window. Creating it, filling the four fields and deleting
                // it stay outside the timer; only Reload is measured. With fewer than four numbers
                // found, value() gives an empty string where at() would be out of range.
                auto *h = new TfRing;
                h->t1->setText(numbers.value(0));
                h->t2->setText(numbers.value(1));
                h->t3->setText(numbers.value(2));
                h->t4->setText(numbers.value(3));
                QElapsedTimer t;
                t.start();
                h->Reload();
                const double took = bench::ms(t);
                f.rows = h->qRing->rowCount();
                delete h;
                return took;
            },
            [&] { return bareRead(history, &f.bareRows); });
        f.windowMs = p.medianA;
        f.bareMs = p.medianB;
        f.load = p.load;
        figures << f;
    }
    {
        Figure f;
        f.name = QStringLiteral("Task list, \"Действующие все\"");
        // Unlike the history, one window serves all rounds, so from the second call on ShowView
        // replaces a list that is already loaded, and that is part of the time.
        auto *list = new TfRemember;
        const bench::Paired p = bench::pairedRounds(
            kRuns,
            [&] {
                QElapsedTimer t;
                t.start();
                list->ShowView(TaskView::ActiveAll);
                const double took = bench::ms(t);
                f.rows = list->qRing->rowCount();
                return took;
            },
            [&] { return bareRead(tasks, &f.bareRows); });
        delete list;
        f.windowMs = p.medianA;
        f.bareMs = p.medianB;
        f.load = p.load;
        figures << f;
    }
    // Read after both windows are deleted, so this is what the process still holds and not its
    // peak.
    const long rssEnd = bench::rssKb();
    for (const Figure &f : figures) {
        std::printf("%-32s %6d rows  window %7.1f ms | bare read %6d rows %7.1f ms | ratio %.2f | load %.1f\n",
                    qPrintable(f.name), f.rows, f.windowMs, f.bareRows, f.bareMs, f.windowMs / f.bareMs, f.load);
        // The ratio is window time over bare time: 30 ms against 20 ms gives 1.50, within the goal
        // of 2.
        bench::summary(QStringLiteral("calls"), f.name, QString::number(f.windowMs / f.bareMs, 'f', 2),
                       QStringLiteral("2"), f.load);
    }
    bench::summary(QStringLiteral("calls"), QStringLiteral("memory at the end, MB"),
                   QString::number(rssEnd / 1024.0, 'f', 0), QStringLiteral("200"));
    std::printf("Memory: %.0f MB (process at the end), %.0f MB before the windows\n", rssEnd / 1024.0,
                rssStart / 1024.0);

    // Must be constructed before the file is opened below, because Truncate drops the old contents
    // at once. Being declared before out, it is also destroyed after out has closed.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        s << "# Call history and task list: query times\n\n";
        s << "Produced by `bench_calls` (bench/calls/) on " << QDate::currentDate().toString(Qt::ISODate)
          << ". Database: " << kAds << " advertisements and " << kCalls
          << " call records (one in twenty a task), Firebird 3, embedded.\n\n";
        s << "\"Window\" is the window's own query (the history's `Reload`, the task list's view): the statement, "
             "every row read into the grid's model and the grid's reset. \"Bare read\" is the same statement (the "
             "program's own text and values) read by itself in the same run through the same client-library reader, "
             "every value kept, no model and no grid. Both sides prepare the statement at every call and run it in a "
             "read-only read committed transaction of their own, as the window does. Medians of "
          << kRuns << " paired rounds after one untimed run of each side (so both start from the same warm "
             "cache), the side that goes first alternating; \"Load\" is the machine's load average over the last "
             "minute when the figure was taken (8 cores). Goal: ratio at most 2, memory under 200 MB.\n\n";
        s << "| Case | Rows | Window, ms | Bare read, ms | Ratio | Load |\n|---|---:|---:|---:|---:|---:|\n";
        for (const Figure &f : figures)
            s << "| " << f.name << " | " << f.rows << " | " << QString::number(f.windowMs, 'f', 1) << " | "
              << QString::number(f.bareMs, 'f', 1) << " | " << QString::number(f.windowMs / f.bareMs, 'f', 2)
              << " | " << QString::number(f.load, 'f', 1) << " |\n";
        s << "\nMemory of the process at the end: " << bench::memoryText(rssEnd) << "; "
          << QString::number(rssStart / 1024.0, 'f', 0) << " MB with the database open, before the windows.\n";
    }
    // Deleted by hand while the QApplication object still exists; leaving it to the end of the
    // process would be too late for that.
    delete dm1;
    dm1 = nullptr;
    return 0;
}
