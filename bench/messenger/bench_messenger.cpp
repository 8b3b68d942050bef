// The messenger search on a busy agent's messenger database.
//
//   bench_messenger [--rebuild]
//
// Builds (once, cached in the build folder) a messenger database of 200,000
// messages from 5,000 contacts in 300 chats, opens it as the window does
// (read only, the case-folding "like") and times four searches as the window
// runs them (the contacts, chats and other parties read once, the messages,
// the grid model): the default list, "Спрос", a keyword and a number. Beside each, in the same run, a bare select of the same
// messages with the sender's contact joined (SQLite's own "like", on a plain
// connection), read row by row through the same SQLite reader into the same
// model. Prints the figures and the memory
// of the process and writes them to bench/messenger/RESULTS.md.
#include "clients/vibersql.h"
#include "platform/datagrid.h"
#include "platform/sqlitedb.h"
#include "tools/messengerdb.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <cstdio>

namespace {

// Messages are stamped 150 seconds apart, so 200,000 of them cover 30,000,000 seconds, about 347
// days; a larger count lengthens the period rather than making the days busier.
constexpr int kMessages = 200000;
constexpr int kContacts = 5000;
constexpr int kChats = 300;
constexpr int kRuns = 5;

// The capitals matter: SQLite's own "like" folds ASCII letters only, so a lower-case Cyrillic
// pattern finds "сниму" but misses "Куплю", while the case-folding one finds both.
const QStringList kOpen = {"Продам", "Сдам", "Куплю", "сниму", "Ищу", "Срочно продам", "Сдается", "Нужна",
                           "Продается", "Ищет", "Обменяю", "Предлагаю"};
// Three of the twelve entries hold "квартиру", and no other word list does, so the keyword case
// meets about a quarter of the messages, some 50,000.
const QStringList kWhat = {"квартиру", "1-комн. квартиру", "2-комн. квартиру", "дом", "дачу", "участок 6 соток",
                           "офис", "склад", "гараж", "комнату", "помещение под магазин", "таунхаус"};
const QStringList kWhere = {"на Подоле", "в центре", "на Оболони", "возле метро Лукьяновская", "в Печерском районе",
                            "на Троещине", "в Ирпене", "в Буче", "на Позняках", "у парка"};
const QStringList kTail = {"Цена договорная.", "Без посредников!", "Хозяин.", "Звоните в любое время.",
                           "Ремонт, мебель, техника.", "Рассмотрю варианты.", "Документы готовы.", "Торг.",
                           "Фото в личку.", "Только славянам."};

// The fixed seed gives the same program the same draws on each rebuild, so figures stay
// comparable. Contact and chat ids run from 1 without gaps, which lets a message draw its sender
// and chat as 1 + bounded(count) and still hit an existing row.
void buildDatabase(const QString &file)
{
    QRandomGenerator rng(20240301);
    messengerdb::Writer w(file);
    const QStringList names = {"Александр", "Мария", "Сергей", "Ольга", "Дмитрий", "Наталья", "Андрей", "Ирина",
                               "Игорь", "Елена", "Виктор", "Татьяна", "Олег", "Светлана", "Юрий", "Анна"};
    for (int c = 1; c <= kContacts; ++c) {
        const QString name = bench::pick(names, rng);
        // The bound 12 is the length of this list and has to change with it. "67" is one code of
        // twelve, so the "+38067" case meets about 417 contacts and some 16,700 messages.
        const QString op = QStringList{"50", "63", "66", "67", "68", "73", "93", "95", "96", "97", "98", "99"}.at(
            int(rng.bounded(12)));
        // Adding 0 to 8,999,998 to 1,000,000 keeps the last part at seven digits, so the numbers
        // share one length. A third of the contacts get no avatar.
        w.contact(c, name + QStringLiteral(" ") + QString::number(c), name,
                  QStringLiteral("+380%1%2").arg(op).arg(1000000 + int(rng.bounded(8999999))),
                  rng.bounded(3) == 0 ? QString() : QStringLiteral("avatar%1").arg(c));
    }
    for (int c = 1; c <= kChats; ++c)
        w.chat(c, QStringLiteral("Недвижимость %1 %2").arg(bench::pick(kWhere, rng)).arg(c));
    const qint64 start = QDateTime(QDate(2023, 1, 1), QTime(8, 0)).toMSecsSinceEpoch();
    for (int m = 1; m <= kMessages; ++m) {
        const QString body = bench::pick(kOpen, rng) + QLatin1Char(' ') + bench::pick(kWhat, rng) + QLatin1Char(' ')
            + bench::pick(kWhere, rng) + QStringLiteral(". ") + bench::pick(kTail, rng) + QLatin1Char(' ')
            + QString::number(100 + rng.bounded(90000)) + QStringLiteral(" у.е.");
        // Drawn once and used for both paths, so a message has a thumbnail and a photo or neither.
        // The paths are text alone: no such files are made.
        const bool picture = rng.bounded(8) == 0;
        w.message(m, start + qint64(m) * 150000, 1 + rng.bounded(kContacts), body, 1 + rng.bounded(kChats),
                  rng.bounded(5) == 0 ? 2 : 0,
                  picture ? QStringLiteral("C:/Users/agent/Viber/thumb%1.jpg").arg(m) : QString(),
                  picture ? QStringLiteral("C:/Users/agent/Viber/photo%1.jpg").arg(m) : QString());
    }
    w.finish();
}

// Runs sql into the model kRuns times; the median in ms and the row count.
std::pair<double, int> timeOpen(SqlRowsModel &model, const std::function<void(ibreader::Rows &)> &read)
{
    QList<double> times;
    for (int i = 0; i < kRuns; ++i) {
        // Closed before the timer starts, so that letting go of the previous run's rows is not
        // counted.
        model.close();
        QElapsedTimer t;
        t.start();
        ibreader::Rows rows;
        read(rows);
        // Handing the rows to the model is part of the time, for the search and the bare select
        // alike.
        model.setRows(std::move(rows));
        times << double(t.nsecsElapsed()) / 1e6;
    }
    // The model still holds the last run's rows here; the caller closes it after the count is
    // taken.
    return {bench::median(times), model.rowCount()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool rebuild = app.arguments().contains(QStringLiteral("--rebuild"));
    const QString cache = QStringLiteral(BENCH_CACHE_DIR);
    QDir().mkpath(cache);
    const QString dbFile = cache + QStringLiteral("/messenger/viber.db");
    // The database file is looked for as well, so deleting viber.db by itself also asks for a
    // rebuild.
    if (!bench::cachedStep(cache + QStringLiteral("/messenger.done"), rebuild || !QFile::exists(dbFile), [&] {
            // SQLite creates a missing file but not a missing folder.
            QDir().mkpath(QFileInfo(dbFile).absolutePath());
            buildDatabase(dbFile);
            return true;
        }))
        return 1;

    // Declared before the connections, so the folder outlives them.
    QTemporaryDir tmp;
    const long rssStart = bench::rssKb();
    QSqlDatabase db;
    QSqlDatabase plain;
    try {
        db = sqlitedb::OpenReadOnly(QStringLiteral("bench"), dbFile, tmp.path());
    } catch (const DbError &e) {
        std::printf("%s\n", qPrintable(e.text()));
        return 1;
    }
    // A second connection to the same file, without the replaced "like": on the first one the bare
    // select would pay for the case folding too.
    plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
    plain.setDatabaseName(dbFile);
    plain.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!plain.open()) {
        std::printf("%s\n", qPrintable(plain.lastError().text()));
        return 1;
    }

    struct Case {
        QString what;
        viber::Filter filter;
    };
    QList<Case> cases;
    cases << Case{QStringLiteral("Default list"), {}};
    viber::Filter demand;
    demand.demand = true;
    cases << Case{QStringLiteral("\"Спрос\""), demand};
    viber::Filter word;
    word.words = {QStringLiteral("квартиру")};
    cases << Case{QStringLiteral("Keyword \"квартиру\""), word};
    viber::Filter tel;
    tel.tel = QStringLiteral("+38067");
    cases << Case{QStringLiteral("Number \"+38067\""), tel};

    // Ends in a line break because the condition is appended directly, and names the message table
    // "a" because that condition does.
    const QString bareHead = QStringLiteral(
        "SELECT a.EventID, a.TimeStamp, a.ContactID, a.Body, a.ThumbnailPath, a.PayloadPath, a.MessageStatus, "
        "a.ChatID, s.Name, s.ClientName, s.Number, s.DownloadID\n"
        "FROM MessageInfo AS a LEFT JOIN Contact AS s ON s.ContactID=a.ContactID\n");

    QStringList lines;
    double worst = 0;
    long rssDefault = 0;
    SqlRowsModel keep;   // the default list, held as the window holds it
    viber::Lookups lookups;
    for (int ci = 0; ci < cases.size(); ++ci) {
        const Case &c = cases.at(ci);
        const viber::Statement st = viber::SearchStatement(c.filter);
        // The bare text takes over everything from the condition on, and st.values is bound to it
        // unchanged, so the placeholders must stand after the cut. SearchStatement has to keep
        // this exact opening: if it is not found, indexOf gives -1 and mid(-1) returns the whole
        // statement, which cannot follow bareHead.
        const QString bare = bareHead + st.sql.mid(st.sql.indexOf(QStringLiteral("WHERE a.EventID>1")));
        SqlRowsModel model;
        std::pair<double, int> search, baseline;
        try {
            // The lookups Search reads go with the local result when the lambda ends, so both
            // reading and dropping them are in the time.
            search = timeOpen(model, [&](ibreader::Rows &rows) {
                viber::Result result;
                viber::Search(db, c.filter, result);
                rows = std::move(result.rows);
            });
            model.close();
            baseline = timeOpen(model, [&](ibreader::Rows &rows) { sqlitedb::ReadAll(plain, bare, st.values, rows); });
            // Emptied before the memory is read below, so the default list is counted once.
            model.close();
        } catch (const DbError &e) {
            std::printf("%s\n", qPrintable(e.text()));
            return 1;
        }
        // The timed runs have dropped their rows and lookups, so the default list is read once
        // more, untimed, and both are held until the end. The later cases therefore run on top of
        // it, and the peak includes it.
        if (ci == 0) {
            viber::Result result;
            viber::Search(db, c.filter, result);
            keep.setRows(std::move(result.rows));
            lookups = std::move(result.lookups);
            rssDefault = bench::rssKb();
        }
        // The floor of 0.001 ms prevents a division by zero; 300 ms against 150 ms gives 2.00.
        const double ratio = search.first / std::max(baseline.first, 0.001);
        worst = std::max(worst, ratio);
        lines << QStringLiteral("| %1 | %2 | %3 ms | %4 | %5 ms | %6 |")
                     .arg(c.what)
                     .arg(search.second)
                     .arg(search.first, 0, 'f', 0)
                     .arg(baseline.second)
                     .arg(baseline.first, 0, 'f', 0)
                     .arg(ratio, 0, 'f', 2);
        std::printf("%s\n", qPrintable(lines.last()));
        std::fflush(stdout);
    }
    const double peakMb = bench::peakKb() / 1024.0;
    const double heldMb = rssDefault / 1024.0;

    // Constructed before the open below, which truncates the same file, and alive until main
    // returns.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream s(&out);
        s << "# Messenger search\n\n"
          << "`build/bench/messenger/bench_messenger` over a messenger database of " << kMessages << " messages, "
          << kContacts << " contacts and " << kChats << " chats, read only, the case-folding `like`.\n\n"
          << "| What | Rows | Search (median of " << kRuns << ") | Bare rows | Bare select with the sender joined | Ratio |\n"
          << "|---|---|---|---|---|---|\n";
        for (const QString &l : lines)
            s << l << "\n";
        s << "\nThe bare select reads the same messages with SQLite's own `like` (which does not fold Cyrillic "
             "letters, hence fewer rows with \"Спрос\", whose words the generated messages often capitalise).\n"
          << QStringLiteral("Worst ratio: %1. Memory of the process with the default list held: %2 MB "
                            "(at start %3 MB); peak: %4 MB.\n")
                 .arg(worst, 0, 'f', 2)
                 .arg(heldMb, 0, 'f', 0)
                 .arg(rssStart / 1024.0, 0, 'f', 0)
                 .arg(peakMb, 0, 'f', 0);
    }
    std::printf("worst ratio %.2f, memory with the list held %.0f MB, peak %.0f MB\n", worst, heldMb, peakMb);
    bench::summary(QStringLiteral("messenger"), QStringLiteral("worst search, to the bare select"),
                   QString::number(worst, 'f', 2), QStringLiteral("–"));
    bench::summary(QStringLiteral("messenger"), QStringLiteral("peak memory, MB"), QString::number(peakMb, 'f', 0),
                   QStringLiteral("–"));
    keep.close();
    // Qt wants no QSqlDatabase copies left when a connection is removed, so both handles are
    // cleared first.
    db = QSqlDatabase();
    plain = QSqlDatabase();
    sqlitedb::Close(QStringLiteral("bench"));
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    return 0;
}
