// The own-object browsers on a large database.
//
//   bench_ownbrowser [--rebuild] [--feed-only]
//
// --feed-only measures the realty feed alone and replaces only its section
// of RESULTS.md.
//
// Builds (once, cached in the build folder) a database of 100,000 own objects
// (60,000 for sale, 40,000 for rent), 30,000 basket rows, 20,000
// intermediaries' numbers, 200,000 calls, and a photo folder of 3,000 number
// folders. Opens each view of both browsers and the quick search (a number,
// an id, a list of ids) as the window does (the statement, every row read
// with the calculated fields and CB_OBJ, the counter, the grid's reset), with
// constant 20 at 5000 and at 100000, and times beside each the bare
// "select first N *" of the same rows. The search dialogs: opening one (every
// list it fills from the table) beside the same statements read bare, and a
// search with every criterion the data holds beside the bare select of its
// statement. Then the realty feed of all 60,000 sale objects beside reading
// the same rows and writing the same bytes plainly. Prints the figures and
// writes them to bench/ownbrowser/RESULTS.md.
#include "app/dm000.h"
#include "app/globals.h"
#include "objects/ownbrowser.h"
#include "objects/owncards.h"
#include "objects/ownsearch.h"
#include "objects/ownsearchdlg.h"
#include "objects/realtyfeed.h"
#include "platform/datagrid.h"
#include "platform/ibreader.h"
#include "platform/seams.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {

// Sale objects take the ids 1 to 60,000 and rent objects 60,001 to 100,000. The fixed ids used in
// main (12345, 62345 and the id lists) rely on these ranges.
constexpr int kSale = 60000;
constexpr int kRent = 40000;
constexpr int kBasket = 30000;
constexpr int kIntermediaries = 20000;
constexpr int kCalls = 200000;
constexpr int kPhotoFolders = 3000;
// The pool the phone numbers are drawn from, shared by objects, intermediaries and calls so that
// they meet on the same numbers. With 20,000 of 150,000 listed, about 13% of the numbers belong to
// intermediaries, and a number has 1.3 calls on average.
constexpr int kPhones = 150000;
constexpr int kRuns = 5;

const QStringList kDistricts = {"Центр", "Подол", "Печерск", "Оболонь", "Троещина", "Позняки", "Осокорки",
                                "Дарница", "Лесной", "Виноградарь", "Святошин", "Голосеево", "Теремки"};
const QStringList kStreets = {"Крещатик", "Саксаганского", "Антоновича", "Героев Днепра", "Ревуцкого",
                              "Драгоманова", "Григоренко", "Закревского", "Маяковского", "Васильковская"};
// Repeated entries weigh the draw: "кв" fills three places of nine, a third of the sale objects,
// and in the rent list below three of six, half of them.
const QStringList kSaleTypes = {"кв", "кв", "кв", "к", "дом", "ч/д", "уч", "оф", "маг"};
const QStringList kRentTypes = {"кв", "кв", "кв", "к", "дом", "оф"};
// Weighted in the same way: "действует" is three of seven here, "свободна" two of five below. The
// empty entry gives some objects a blank status.
const QStringList kSaleStatus = {"действует", "действует", "действует", "продана", "недозвон", "отложили", ""};
const QStringList kRentStatus = {"свободна", "свободна", "сдана", "недозвон", ""};

// The same n gives the same text, which is what ties the tables to each other and to the photo
// folders: a number written in another form would match nothing.
QString phone(int n)
{
    return bench::phone(QStringLiteral("067"), n);
}

// Fills the tables in one transaction and stops with false at the first insert that fails, before
// the commit.
bool fillDatabase(Tdm1 &dm)
{
    QElapsedTimer t;
    t.start();
    QRandomGenerator rng(20261213);
    // The random draws repeat with the fixed seed, but the dates are counted back from the moment
    // of the build. The searches in main count back from the current day, so with an older cached
    // database fewer rows fall into their ninety-day call window.
    const QDateTime now = QDateTime::currentDateTime();
    dm.IBTransaction.StartTransaction();
    QSqlQuery s(dm.inData);
    // The values are bound by position: 27 columns, 27 placeholders and 27 addBindValue calls in
    // the same order. A new column needs its bind at the same place in the sequence, or the values
    // after it shift by one.
    s.prepare(QStringLiteral(
        "insert into PRODAZHA (ID, GOROD, KOMNAT, PLANIROVKA, RAYON, ULICA, DOM, CENA, VALUTA, ETAZH, ETAZHNOST, "
        "S1, S2, S3, KONTAKT, TEL1, TEL2, KOMM, DATEINP, STATUS, DATE_RING, FOTO, SNUMID, P00, INTERES, ARC, "
        "USERLOGIN) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 1; i <= kSale; ++i) {
        // The number of floors is drawn first because it bounds the object's own floor below: with
        // 7 floors the floor falls between 1 and 7.
        const int e2 = 1 + int(rng.bounded(25));
        s.addBindValue(i);
        s.addBindValue(QStringLiteral("Киев"));
        s.addBindValue(1 + int(rng.bounded(5)));
        s.addBindValue(bench::pick(kSaleTypes, rng));
        s.addBindValue(bench::pick(kDistricts, rng));
        s.addBindValue(bench::pick(kStreets, rng));
        s.addBindValue(QString::number(1 + rng.bounded(150)));
        s.addBindValue(20000 + int(rng.bounded(300000)));
        s.addBindValue(QStringLiteral("дол"));
        s.addBindValue(1 + int(rng.bounded(quint32(e2))));
        s.addBindValue(e2);
        s.addBindValue(25.0 + rng.bounded(100));
        s.addBindValue(15.0 + rng.bounded(50));
        s.addBindValue(6.0 + rng.bounded(12));
        s.addBindValue(QStringLiteral("Владелец %1").arg(i));
        // Drawn with repeats, so several objects can share an owner's number, as the search by
        // number needs to find more than one row.
        s.addBindValue(phone(int(rng.bounded(kPhones))));
        s.addBindValue(rng.bounded(4) == 0 ? phone(int(rng.bounded(kPhones))) : QString());
        s.addBindValue(QStringLiteral("Квартира в хорошем состоянии, рядом метро, школа, парковка. Торг."));
        // bounded returns an unsigned number, so it is widened to a signed one before the minus;
        // negated as it stands it would wrap to a large positive value. The range is two years in
        // seconds, 63,072,000.
        s.addBindValue(now.addSecs(-qint64(rng.bounded(2 * 365 * 86400))));
        s.addBindValue(bench::pick(kSaleStatus, rng));
        // An empty QVariant is stored as NULL. A third of the objects get a call date, 0 to 89
        // days back, which the search's ninety days then cover.
        s.addBindValue(rng.bounded(3) == 0 ? QVariant(now.addDays(-int(rng.bounded(90)))) : QVariant());
        s.addBindValue(rng.bounded(3) == 0 ? QStringLiteral("/home/agent/Фото/%1").arg(i) : QString());
        s.addBindValue(rng.bounded(10) == 0 ? int(rng.bounded(50000)) : 0);
        s.addBindValue(rng.bounded(5) == 0 ? QStringLiteral("P01P08") : QStringLiteral("P01"));
        s.addBindValue(QString::number(1 + rng.bounded(5)));
        // About one object in twenty, some 3,000, is marked here, so that the search's archive
        // condition has rows to leave out.
        s.addBindValue(rng.bounded(20) == 0 ? 1 : 0);
        s.addBindValue(QStringLiteral("agent"));
        if (!bench::exec(s))
            return false;
    }
    QSqlQuery r(dm.inData);
    // Bound by position as above, with 22 columns; the order of the addBindValue calls has to
    // follow this list.
    r.prepare(QStringLiteral(
        "insert into ARENDA (ID, KOMNAT, PLANIROVKA, GOROD, RAYON, ULICA, CENA, VALUTA, ETAZH, ETAZHNOST, S, "
        "KONTAKT, TEL1, STATUS, KOMM, DATE_RING, DATE_SVOB, DATEINP, P00, SOST, DLYAKOGO, USERLOGIN) "
        "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // The ids continue where the sale objects end, so an id belongs to one of the two tables and a
    // single generator can serve both.
    for (int i = kSale + 1; i <= kSale + kRent; ++i) {
        r.addBindValue(i);
        r.addBindValue(1 + int(rng.bounded(4)));
        r.addBindValue(bench::pick(kRentTypes, rng));
        r.addBindValue(QStringLiteral("Киев"));
        r.addBindValue(bench::pick(kDistricts, rng));
        r.addBindValue(bench::pick(kStreets, rng));
        r.addBindValue(5000 + int(rng.bounded(30000)));
        r.addBindValue(QStringLiteral("грн"));
        r.addBindValue(1 + int(rng.bounded(9)));
        r.addBindValue(9);
        r.addBindValue(30.0 + rng.bounded(80));
        r.addBindValue(QStringLiteral("Хозяйка %1").arg(i));
        r.addBindValue(phone(int(rng.bounded(kPhones))));
        r.addBindValue(bench::pick(kRentStatus, rng));
        r.addBindValue(QStringLiteral("Сдается на длительный срок, мебель, техника."));
        r.addBindValue(rng.bounded(3) == 0 ? QVariant(now.addDays(-int(rng.bounded(90)))) : QVariant());
        // Half of the objects get a date from 30 days back to 29 days ahead. The draw is made an
        // int before 30 is taken off, since an unsigned difference would wrap below zero.
        r.addBindValue(rng.bounded(2) == 0 ? QVariant(now.addDays(int(rng.bounded(60)) - 30)) : QVariant());
        r.addBindValue(now.addSecs(-qint64(rng.bounded(365 * 86400))));
        r.addBindValue(rng.bounded(2) ? QStringLiteral("P20") : QStringLiteral("P01P21"));
        r.addBindValue(QStringLiteral("хор"));
        r.addBindValue(QStringLiteral("семья"));
        r.addBindValue(QStringLiteral("agent"));
        if (!bench::exec(r))
            return false;
    }
    QSqlQuery b(dm.inData);
    b.prepare(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP) values (?, ?, ?, ?)"));
    for (int i = 1; i <= kBasket; ++i) {
        b.addBindValue(i);
        b.addBindValue(1 + int(rng.bounded(2000)));
        // Basket rows point at sale objects alone, ids 1 to 60,000, so a sale object is in half a
        // basket row on average. The client ids are bare numbers; no client rows are inserted for
        // them.
        b.addBindValue(1 + int(rng.bounded(kSale)));
        b.addBindValue(now);
        if (!bench::exec(b))
            return false;
    }
    QSqlQuery p(dm.inData);
    p.prepare(QStringLiteral("insert into POSREDNIK (TEL) values (?)"));
    // Remembers the indices already inserted, so that a number is listed once; a repeated draw is
    // skipped and does not count. The loop can end only while kIntermediaries is no larger than
    // kPhones, and it slows down as the two come close.
    QSet<int> listed;
    while (listed.size() < kIntermediaries) {
        const int n = int(rng.bounded(kPhones));
        if (listed.contains(n))
            continue;
        listed.insert(n);
        p.addBindValue(phone(n));
        if (!bench::exec(p))
            return false;
    }
    QSqlQuery c(dm.inData);
    c.prepare(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (?, ?, ?, ?)"));
    // The ids run from 2 to 200,001, which still makes kCalls rows.
    for (int i = 2; i <= kCalls + 1; ++i) {
        c.addBindValue(i);
        c.addBindValue(phone(int(rng.bounded(kPhones))));
        c.addBindValue(QStringLiteral("Перезвонить вечером, уточнить цену"));
        c.addBindValue(now.addSecs(-qint64(rng.bounded(365 * 86400))));
        if (!bench::exec(c))
            return false;
    }
    dm.IBTransaction.Commit();
    // Moves the generator to the highest id given out, 100,000, so that the next id drawn from it
    // is 100,001 and does not meet an existing object. It follows the commit, when the rows are
    // already stored.
    dm.ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO %1").arg(kSale + kRent));
    std::printf("Built in %.0f s\n", t.elapsed() / 1000.0);
    return true;
}

// One line of the results table: a case, the value of constant 20 it ran under, and the times of
// both sides. The rows are those of the list, except for the search dialog and the object's card,
// which give the number of streets they offer.
struct Figure {
    QString name;
    int limit = 0;
    int rows = 0;
    double browserMs = 0;
    double bareMs = 0;
    double load = 0;   // the machine's load average (1 minute) when measured
};

void print(const Figure &f)
{
    std::printf("%-58s limit %6d %6d rows  browser %8.1f ms  bare %8.1f ms  ratio %.2f  load %.1f\n",
                qPrintable(f.name), f.limit, f.rows, f.browserMs, f.bareMs, f.browserMs / f.bareMs, f.load);
    std::fflush(stdout);
}

// A figure timed in paired rounds: its medians and the load kept, and printed.
void keep(QList<Figure> &figures, Figure f, const bench::Paired &p)
{
    // Side A is the browser and side B the bare select, so the two lambdas given to pairedRounds
    // have to come in that order; swapped, the ratio would turn over.
    f.browserMs = p.medianA;
    f.bareMs = p.medianB;
    f.load = p.load;
    figures << f;
    print(f);
}

// --only TEXT: the cases whose name holds TEXT, printed and not written.
QString g_only;
// The text is looked for in the full name with its "Продажа: " or "Аренда: " in front, with regard
// to case, so the prefix alone picks one browser. With no text given, each case passes.
bool wanted(const QString &name)
{
    return g_only.isEmpty() || name.contains(g_only);
}

// Times one statement from sending it to having its rows in memory. The result is worked out
// before the rows are released, so freeing them is not counted.
double bareSelect(const QString &sql, const QVariantList &values)
{
    QElapsedTimer t;
    t.start();
    ibreader::Rows rows;
    ibreader::ReadAll(dm1->inData, sql, values, rows);
    return double(t.nsecsElapsed()) / 1e6;
}

void setLimit(int n);

// The realty feed of the whole sale list, as the "Утилиты" item writes it.
struct FeedFigure {
    // The number of rows in the open list, not a count taken from the file.
    int offers = 0;
    // Size of the file the last round made.
    qint64 bytes = 0;
    double feedMs = 0;        // the item, from the open list
    double openFeedMs = 0;    // opening the list and the item
    double plainMs = 0;       // reading the same rows and writing the same bytes
    // Read while the browser is still open, so the list's rows are included.
    long rssKb = 0;
    long peakKb = 0;
};

// In each round the list is opened, the export item is run on it, and the file it wrote is read
// back to supply the bytes for the plain side. Needs dm1 open, and exportDir has to be the folder
// the item itself writes to.
FeedFigure feedFigure(const QString &exportDir)
{
    FeedFigure out;
    // Nobody is there to press a button, so the hooks must be in place before the item first runs,
    // or it would wait at its messages.
    seams::setMessageHook([](const seams::MessageRequest &) { return QMessageBox::Ok; });
    // the closing message is a dialog of its own: answered at once
    seams::setDialogHook([](QDialog *) { return int(QDialog::Accepted); });
    // Above the 60,000 sale objects, so the limit cuts nothing from the list.
    setLimit(100000);
    auto *w = new TfProdazhaOP;
    w->resize(1500, 900);
    w->show();
    QList<double> feed, openFeed, plain;
    const QString file = exportDir + QLatin1Char('/') + realtyfeed::FileName(QDate::currentDate());
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        // Reopened in each round, so that the item starts from a freshly read list. The opening is
        // timed apart and added for the "list + item" figure: 400 ms to open and 300 ms for the
        // item give 700.
        w->RunView(QStringLiteral("MenuItem1Click"));
        const double opened = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        w->XLMYandex1Click();
        feed << double(t.nsecsElapsed()) / 1e6;
        openFeed << opened + feed.last();

        // Plainly: the rows of the same statement, and the file's bytes written as they stand.
        QFile made(file);
        made.open(QIODevice::ReadOnly);
        const QByteArray bytes = made.readAll();
        made.close();
        out.bytes = bytes.size();
        t.restart();
        ibreader::Rows rows;
        // The statement and values come from the open list itself, so both sides work on the same
        // rows.
        ibreader::ReadAll(dm1->inData, w->q2->sql(), w->q2->values(), rows);
        // Written to the same folder as the export, so both files go to the same disk.
        QFile copy(exportDir + QStringLiteral("/plain.xml"));
        copy.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Writes pieces of at most 60,000 bytes: 130,000 bytes go out as 60,000, 60,000 and
        // 10,000.
        for (qsizetype at = 0; at < bytes.size(); at += 60000)
            copy.write(bytes.constData() + at, std::min<qsizetype>(60000, bytes.size() - at));
        // Closing hands over what QFile still buffers, so it comes before the time is read.
        copy.close();
        plain << double(t.nsecsElapsed()) / 1e6;
    }
    // Taken before the window is deleted, since the list goes with it.
    out.offers = w->q2->rowCount();
    out.feedMs = bench::median(feed);
    out.openFeedMs = bench::median(openFeed);
    out.plainMs = bench::median(plain);
    out.rssKb = bench::rssKb();
    out.peakKb = bench::peakKb();
    delete w;
    seams::setMessageHook({});
    std::printf("Realty feed of %d offers (%lld bytes): item %.1f ms, list + item %.1f ms, plain read + write %.1f ms, "
                "ratio %.2f / %.2f; memory %.0f MB (peak %.0f MB)\n",
                out.offers, out.bytes, out.feedMs, out.openFeedMs, out.plainMs, out.feedMs / out.plainMs,
                out.openFeedMs / out.plainMs, out.rssKb / 1024.0, out.peakKb / 1024.0);
    std::fflush(stdout);
    return out;
}

// Stores the row limit the browsers work under, as text, in row 20 of CONST, whether or not that
// row exists yet. Both callers set it before they make the browser window.
void setLimit(int n)
{
    Exec(dm1->qTemp, QStringLiteral("update or insert into CONST (ID, ZN) values (20, ?) matching (ID)"),
         {QString::number(n)});
    // Ends the statement, as qTemp is a query shared through the data module and should not be
    // left active.
    dm1->qTemp.finish();
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, whose constructor picks the platform plugin.
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const bool rebuild = app.arguments().contains(QStringLiteral("--rebuild"));
    const bool feedOnly = app.arguments().contains(QStringLiteral("--feed-only"));
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--only")); at >= 0)
        g_only = app.arguments().value(at + 1);
    const QString dbFile =
        bench::cachedDatabase(QStringLiteral(BENCH_CACHE_DIR), QStringLiteral("ownbrowser"), rebuild, fillDatabase);
    if (dbFile.isEmpty())
        return 1;

    // A throwaway program folder: the photo folders and the export are made under it, and it is
    // removed when main returns. The folder is set before PhotoPath is built from ProgramPath.
    QTemporaryDir programDir;
    bench::setProgramFolder(programDir.path());
    PhotoPath = ProgramPath + QStringLiteral("Photo/");
    // The indices 0, 50, 100 up to 149,950 spread the folders evenly over the 150,000 numbers, so
    // one number in fifty has one. The step is kPhones / kPhotoFolders and has to follow when
    // either changes.
    for (int i = 0; i < kPhotoFolders; ++i)
        QDir(PhotoPath).mkpath(phone(i * 50));
    if (!bench::openDm1(dbFile))
        return 1;
    // The number of some sale object past id 30,000, used for the quick search in both browsers.
    // It is certain to be found among the sale objects; among the rent objects it may match
    // nothing.
    QString number;
    {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select first 1 tel1 from prodazha where id > 30000"));
        if (q.next())
            number = q.value(0).toString();
    }

    QList<Figure> figures;
    // Set while the full sale list is open under the limit of 100,000; it stays 0 when the cases
    // are skipped.
    long rssAll = 0;
    const long rssStart = bench::rssKb();
    // 5,000 cuts both tables, while 100,000 is more than either holds and lists them whole. The
    // limit is stored before the windows of that pass are made.
    for (int limit : {5000, 100000}) {
        if (feedOnly)
            break;
        setLimit(limit);
        for (int sale = 1; sale >= 0; --sale) {
            TOwnBrowser *w = sale ? static_cast<TOwnBrowser *>(new TfProdazhaOP) : new TfArendaOP;
            w->resize(1500, 900);
            w->show();
            // The window shown on the screen (its expose handled), so that a repaint paints.
            QCoreApplication::processEvents();
            const ownquery::Kind kind = sale ? ownquery::Kind::Sale : ownquery::Kind::Rent;
            // Runs one case as a pair and keeps its figure. An unwanted case returns before run()
            // is called, so the window stays as the previous case left it.
            auto time = [&](const QString &name, const std::function<void()> &run) {
                Figure f;
                f.name = (sale ? QStringLiteral("Продажа: ") : QStringLiteral("Аренда: ")) + name;
                if (!wanted(f.name))
                    return;
                f.limit = limit;
                // Paired rounds (bench::pairedRounds): the browser's figure
                // includes painting its rows, so the bare side paints the
                // same rows too (the grid repainted as it stands).
                const bench::Paired p = bench::pairedRounds(
                    kRuns,
                    [&] {
                        QElapsedTimer t;
                        t.start();
                        run();
                        // repaint() paints at once, where update() would only queue the painting
                        // and leave it out of the time.
                        w->dxDBGrid1->view()->viewport()->repaint();
                        return bench::ms(t);
                    },
                    [&] {
                        // Asked for on each call and ahead of the timer: it holds the condition
                        // and order that the last run() left in the window, so the bare side reads
                        // the list now on show.
                        const ownquery::Statement st = w->CurrentStatement();
                        QElapsedTimer t;
                        t.start();
                        ibreader::Rows rows;
                        // The condition is added after both arg() calls, so a percent sign in it
                        // is not taken for a placeholder. Nothing is put between the table name
                        // and st.where, which must bring its own leading space, as st.order must.
                        ibreader::ReadAll(dm1->inData,
                                          QStringLiteral("select first %1 * from %2").arg(limit).arg(
                                              QLatin1String(sale ? "PRODAZHA" : "ARENDA")) +
                                              st.where + st.order,
                                          st.values, rows);
                        w->dxDBGrid1->view()->viewport()->repaint();
                        return bench::ms(t);
                    });
                // Counted after the rounds, from the list the browser's last run left open.
                f.rows = w->q2->rowCount();
                keep(figures, f, p);
            };
            for (const ownquery::View &v : ownquery::Views(kind)) {
                const QString h = QString::fromLatin1(v.handler);
                time(QString::fromUtf8(v.caption), [&] { w->RunView(h); });
                // Read with the whole sale list still in the window; under the lower limit, or for
                // another view, the figure would not stand for all the objects.
                if (sale && limit == 100000 && h == QLatin1String("MenuItem1Click"))
                    rssAll = bench::rssKb();
            }
            auto search = [&](const QString &name, const QString &text) {
                time(name, [&] {
                    w->ceSearch->setText(text);
                    w->ceSearchButtonClick();
                });
            };
            search(QStringLiteral("Быстрый поиск: номер"), number);
            // Each id is chosen from its own table's range: 12,345 is at most 60,000, and 62,345
            // lies above it. The lists of ids in the next search keep to the same ranges.
            search(QStringLiteral("Быстрый поиск: ID"), QString::number(sale ? 12345 : 62345));
            search(QStringLiteral("Быстрый поиск: список ID"),
                   sale ? QStringLiteral("12,345,6789,45000") : QStringLiteral("60012,60345,66789,85000"));

            // The search dialog: opening it (its lists), and a search with
            // every criterion the data holds.
            {
                Figure f;
                f.name = (sale ? QStringLiteral("Продажа: ") : QStringLiteral("Аренда: "))
                         + QStringLiteral("окно поиска, открытие (все списки)");
                f.limit = limit;
                if (wanted(f.name)) {
                QList<double> dialog, bare;
                // Timed by hand, the dialog and then its statements in each round, because the
                // bare side is a sum of separate timings rather than one run.
                for (int i = 0; i < kRuns; ++i) {
                    // As the browser's "Поиск" opens it: made (its lists filled), shown, laid out and painted.
                    QElapsedTimer t;
                    t.start();
                    TOwnSearch *d = sale ? static_cast<TOwnSearch *>(new TfPoisk1) : new TfPoisk;
                    d->show();
                    d->repaint();
                    dialog << double(t.nsecsElapsed()) / 1e6;
                    // The street count and the deletion follow the reading of the timer, so
                    // neither is in the dialog's time.
                    f.rows = d->lbUlica->count();
                    delete d;
                    // The same statements (filters and order as the dialog has them), read bare.
                    double sum = 0;
                    for (const ownsearch::ListSource &l : ownsearch::DialogLists(kind))
                        sum += bareSelect(l.sql, {});
                    bare << sum;
                }
                f.browserMs = bench::median(dialog);
                f.bareMs = bench::median(bare);
                f.load = bench::loadAverage1();
                figures << f;
                print(f);
                }
            }
            // The object's card, opened from the list for an object as the
            // browser's "Редактировать" opens it: made, shown (its pick lists
            // filled, the object loaded), laid out and painted. Beside it its
            // statements read bare: the distinct values of each pick list
            // and the object's row. The card does not depend on the limit.
            if (limit == 5000) {
                Figure f;
                f.name = (sale ? QStringLiteral("Продажа: ") : QStringLiteral("Аренда: "))
                         + QStringLiteral("карточка объекта, открытие");
                f.limit = limit;
                if (wanted(f.name)) {
                    const QString table = QLatin1String(sale ? "PRODAZHA" : "ARENDA");
                    const int id = sale ? 12345 : 62345;
                    // The town list comes from PRODAZHA for both kinds of card, so it does not use
                    // the table name; the sale card has two more lists, added below.
                    QStringList lists = {QStringLiteral("select distinct metro1 from ") + table,
                                         QStringLiteral("select distinct ORIENTIR from ") + table,
                                         QStringLiteral("select distinct SRC from ") + table,
                                         QStringLiteral("select distinct GOROD from PRODAZHA"),
                                         QStringLiteral("select distinct RAYON from ") + table,
                                         QStringLiteral("select distinct ULICA from ") + table};
                    if (sale)
                        lists << QStringLiteral("select distinct MATERIAL_DOMA from PRODAZHA")
                              << QStringLiteral("select distinct ZHK from PRODAZHA");
                    const bench::Paired p = bench::pairedRounds(
                        kRuns,
                        [&] {
                            QElapsedTimer t;
                            t.start();
                            TOwnObjectCard *card = sale ? static_cast<TOwnObjectCard *>(new TfProdazhaAdd(w))
                                                        : new TfArendaAdd(w);
                            card->eSRC->setText(w->objectName());
                            // The id is set before show(), because showing the card is what loads
                            // the object.
                            card->seID->setValue(id);
                            card->show();
                            card->repaint();
                            // The time is taken first, so counting the streets and destroying the
                            // card are not part of it.
                            const double took = bench::ms(t);
                            f.rows = card->ulica->count();
                            delete card;
                            return took;
                        },
                        [&] {
                            QElapsedTimer t;
                            t.start();
                            // This is the shared helper, which takes the connection, not the
                            // function above. Its result is not needed, as one timer covers the
                            // whole series.
                            for (const QString &sql : lists)
                                bench::bareSelect(dm1->inData, sql, {});
                            bench::bareSelect(dm1->inData, QStringLiteral("select * from %1 where ID=?").arg(table), {id});
                            return bench::ms(t);
                        });
                    keep(figures, f, p);
                }
            }
            const QDate today = QDate::currentDate();
            if (sale) {
                // The values follow the generated data, so that the conditions have rows to find.
                // "Владелец" and "метро" stand in each sale row and cost matching without
                // narrowing the list, while six districts of thirteen and six streets of ten leave
                // about 28% of the rows.
                ownsearch::SaleCriteria c;
                c.d1 = today.addYears(-2);
                c.d2 = today;
                c.dRing1 = today.addDays(-90);
                c.dRing2 = today;
                c.e1 = 2;
                c.e2 = 20;
                c.et1 = 5;
                c.et2 = 25;
                c.notEdgeFloors = true;
                c.rooms[0] = c.rooms[1] = c.rooms[2] = true;
                c.kontakt = QStringLiteral("Владелец");
                c.komm = QStringLiteral("метро");
                c.noArchive = true;
                c.types = QStringList{QStringLiteral("кв"), QStringLiteral("к")};
                c.towns = QStringList{QStringLiteral("Киев")};
                c.districts = kDistricts.mid(0, 6);
                c.streets = kStreets.mid(0, 6);
                // The sale objects are priced in "дол" from 20,000 to 319,999, so 30,000 to
                // 250,000 cuts both ends. The second pair adds the other currency to the
                // condition, though no generated sale row uses it.
                c.priceFrom = {30000, QStringLiteral("дол"), 1000000, QStringLiteral("грн")};
                c.priceTo = {250000, QStringLiteral("дол"), 9000000, QStringLiteral("грн")};
                c.status = QStringList{QStringLiteral("действует"), QStringLiteral("недозвон")};
                c.s1 = 30;
                c.s2 = 110;
                c.s3 = 7;
                c.s4 = 16;
                c.notSold = true;
                time(QStringLiteral("поиск по всем условиям"), [&] { w->SetStatement(ownsearch::SaleStatement(c)); });
            } else {
                // Fitted to the rent rows in the same way: "Хозяйка" and "мебель" stand in each of
                // them, and "своб" is the beginning of the status "свободна". The prices run from
                // 5,000 to 34,999 "грн", so 6,000 to 30,000 trims both ends.
                ownsearch::RentCriteria c;
                c.d1 = today.addYears(-1);
                c.d2 = today;
                c.dRing1 = today.addDays(-90);
                c.dRing2 = today;
                c.longTerm = c.daily = true;
                c.rooms[0] = c.rooms[1] = c.rooms[2] = true;
                c.kontakt = QStringLiteral("Хозяйка");
                c.komm = QStringLiteral("мебель");
                c.types = QStringList{QStringLiteral("кв"), QStringLiteral("к")};
                c.districts = kDistricts.mid(0, 6);
                c.streets = kStreets.mid(0, 6);
                c.status = QStringLiteral("своб");
                c.priceFrom = {6000, QStringLiteral("грн"), 150, QStringLiteral("дол")};
                c.priceTo = {30000, QStringLiteral("грн"), 900, QStringLiteral("дол")};
                c.s1 = 35;
                c.s2 = 100;
                c.notLet = true;
                time(QStringLiteral("поиск по всем условиям"), [&] { w->SetStatement(ownsearch::RentStatement(c)); });
            }
            // Deleted before the next window is made, so two browsers' lists are not in memory
            // together.
            delete w;
        }
    }
    // A run with --only ends here, before the feed and before the results file is touched, so a
    // partial run cannot replace the figures of a full one.
    if (!g_only.isEmpty()) {
        delete dm1;
        dm1 = nullptr;
        return 0;
    }
    std::printf("Memory with all %d sale objects listed: %.0f MB (process), %.0f MB above the start\n", kSale,
                rssAll / 1024.0, (rssAll - rssStart) / 1024.0);
    const FeedFigure feed = feedFigure(ProgramPath + QStringLiteral("Export"));

    // Constructed before the file is opened for writing, which empties it, and alive until main
    // returns.
    const bench::KeptNotes notes(QStringLiteral(BENCH_RESULTS_FILE));
    QFile out(QStringLiteral(BENCH_RESULTS_FILE));
    QString kept;   // --feed-only: the list figures of the last full run
    // The old text has to be read before the second open truncates the file. If there is none to
    // read, kept stays empty and the feed's section is written alone.
    if (feedOnly && out.open(QIODevice::ReadOnly)) {
        kept = QString::fromUtf8(out.readAll());
        out.close();
        // The cut falls on the line break just before the heading, and the heading is later
        // written with that break in front, so repeated --feed-only runs do not add blank lines.
        const qsizetype at = kept.indexOf(QStringLiteral("\n## Realty feed"));
        if (at >= 0)
            kept.truncate(at);
        if (!kept.endsWith(QLatin1Char('\n')))
            kept += QLatin1Char('\n');
    }
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&out);
        if (feedOnly)
            s << kept;
        else
            s << "# Own-object browsers: list times\n\n";
        if (!feedOnly) {
        s << "Produced by `bench_ownbrowser` (bench/ownbrowser/) on " << QDate::currentDate().toString(Qt::ISODate)
          << ". Database: " << kSale << " sale and " << kRent << " rent objects, " << kBasket << " basket rows, "
          << kIntermediaries << " intermediaries' numbers, " << kCalls << " calls; a photo folder of "
          << kPhotoFolders << " number folders (Firebird 3, embedded).\n\n";
        s << "\"Browser\" is the window's own opening of the list: the statement and the grid's sort around it, "
             "every row read, the calculated fields (the sale list's `CB_OBJ` among them) as the grid draws them, "
             "the counter, the calls pane of the first row, and the grid's reset and repaint (the window is shown "
             "on the screen, so the repaint paints). \"Bare\" is `select first N *` of the same rows with the same "
             "condition and order, read through the grid's reader, and the grid repainted as it stands (the same rows "
             "painted once: a list on the screen cannot be had for less, and with a few rows the painting is most "
             "of either figure). Each figure is the median of "
          << kRuns << " paired rounds after one untimed run of each side, the side that goes first alternating "
             "from round to round; \"Load\" is the "
             "machine's load average (1 minute, 8 cores) when the figure was taken: other builds and "
             "benchmarks share the machine, so only figures of one row compare.\n\n";
        s << "| Case | Limit | Rows | Browser, ms | Bare, ms | Ratio | Load |\n|---|---:|---:|---:|---:|---:|---:|\n";
        // The bare time counts as at least 0.1 ms, so a tiny reading cannot blow up the ratio: 0.3
        // ms against 0.05 ms gives 3, not 6. The table's ratios use the same floor.
        double worst = 0;
        QString worstName;
        for (const Figure &f : figures)
            if (f.browserMs / std::max(f.bareMs, 0.1) > worst) {
                worst = f.browserMs / std::max(f.bareMs, 0.1);
                worstName = QStringLiteral("%1 (limit %2)").arg(f.name).arg(f.limit);
            }
        bench::summary(QStringLiteral("ownbrowser"), QStringLiteral("worst view: ") + worstName,
                       QString::number(worst, 'f', 2), QStringLiteral("2"));
        bench::summary(QStringLiteral("ownbrowser"), QStringLiteral("memory, all sale objects listed, MB"),
                       QString::number(rssAll / 1024.0, 'f', 0), QStringLiteral("300"));
        for (const Figure &f : figures)
            s << "| " << f.name << " | " << f.limit << " | " << f.rows << " | " << QString::number(f.browserMs, 'f', 1)
              << " | " << QString::number(f.bareMs, 'f', 1) << " | "
              << QString::number(f.browserMs / std::max(f.bareMs, 0.1), 'f', 2) << " | "
              << QString::number(f.load, 'f', 1) << " |\n";
        s << "\nMemory of the process with all " << kSale << " sale objects listed: "
          << QString::number(rssAll / 1024.0, 'f', 0) << " MB (goal: under 300 MB).\n\n";
        s << "The search dialogs: \"окно поиска, открытие\" is opening the dialog as the browser's \"Поиск\" "
             "does (making it, filling every list it fills from the table, showing, laying out and painting it; "
             "its \"rows\" are the streets listed) beside the same statements read bare: the same texts, with "
             "their `<>''` filters and ORDER BY, from `ownsearch::DialogLists`; \"поиск по всем условиям\" is a search with every criterion the benchmark's data "
             "holds (dates, floors, rooms, contact, comment, types, town, districts, streets, prices in two "
             "currencies, status, areas, archive and sold boxes) as the dialog hands it to the browser.\n\n";
        s << "\"карточка объекта, открытие\" is the object's card opened for an object as \"Редактировать\" "
             "opens it (made, shown with its pick lists filled and the object loaded, laid out and painted; its "
             "\"rows\" are the streets listed) beside its statements read bare: the distinct values of each pick "
             "list and the object's row.\n\n";
        s << "The photo folder's names are read once per opening of the list; the calculated field `PhotoPC` "
             "looks the numbers up in that set.\n";
        }
        bench::summary(QStringLiteral("ownbrowser"),
                       QStringLiteral("realty feed of %1 offers from the open list, to the plain read + write").arg(feed.offers),
                       QString::number(feed.feedMs / std::max(feed.plainMs, 0.1), 'f', 2), QStringLiteral("2"));
        bench::summary(QStringLiteral("ownbrowser"),
                       QStringLiteral("realty feed with the list's opening, to the plain read + write"),
                       QString::number(feed.openFeedMs / std::max(feed.plainMs, 0.1), 'f', 2), QStringLiteral("2"));
        bench::summary(QStringLiteral("ownbrowser"), QStringLiteral("memory after the realty feed, MB"),
                       QString::number(feed.rssKb / 1024.0, 'f', 0), QStringLiteral("300"));
        s << "\n## Realty feed\n\n";
        s << "The sale browser's \"Экспорт в XLM формат\" over its whole list (constant 20 at 100000): "
          << feed.offers << " offers, " << feed.bytes << " bytes. \"Item\" is the command from the open list "
             "(the rows the browser holds, every offer formatted, encoded and written as it is built); "
             "\"List + item\" adds opening the list. \"Plain\" reads the same statement's rows through the grid's "
             "reader and writes the same bytes to a file. Median of "
          << kRuns << " runs.\n\n";
        s << "| Case | ms | Ratio to plain |\n|---|---:|---:|\n";
        s << "| Item | " << QString::number(feed.feedMs, 'f', 1) << " | "
          << QString::number(feed.feedMs / std::max(feed.plainMs, 0.1), 'f', 2) << " |\n";
        s << "| List + item | " << QString::number(feed.openFeedMs, 'f', 1) << " | "
          << QString::number(feed.openFeedMs / std::max(feed.plainMs, 0.1), 'f', 2) << " |\n";
        s << "| Plain read + write | " << QString::number(feed.plainMs, 'f', 1) << " | 1.00 |\n\n";
        s << "Goal: at most 2 times the plain figure. Memory of the process after the feed: "
          << QString::number(feed.rssKb / 1024.0, 'f', 0) << " MB (peak of the whole run "
          << QString::number(feed.peakKb / 1024.0, 'f', 0) << " MB; goal: under 300 MB).\n";
    }
    // The data module goes while the application object and the temporary program folder still
    // exist; both are destroyed when main returns.
    delete dm1;
    dm1 = nullptr;
    return 0;
}
