/*
 * Reads process and machine figures from /proc, runs timed comparisons, and builds the databases
 * they run on. Figures are read afresh at each call, and one that can't be had comes back as 0,
 * -1, an empty text or false. Databases pass through three layers: an outside script makes the
 * empty file, a caller's function fills it, and a marker file written last records that the whole
 * step succeeded, which is what a later run goes by. The global dm1 and ProgramPath are the state
 * shared with the program's own code, so they must be set before code that relies on them runs.
 */
#include "benchsupport.h"

#include "app/dm000.h"
#include "app/globals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace bench {

long statusKb(const char *key, qint64 pid)
{
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The key must include its colon, since what follows it is taken as the value: "VmRSS:
    // 51200 kB" leaves "51200 kB" after trimming, and its first word gives 51200.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

long rssKb(Heap heap)
{
    // The trim has to come before the reading, or pages already freed would still count as
    // resident.
    if (heap == Heap::Trimmed)
        trimHeap();
    return statusKb("VmRSS:");
}

long peakKb()
{
    return statusKb("VmHWM:");
}

void trimHeap()
{
    malloc_trim(0);
}

long resetPeak(Heap heap)
{
    if (heap == Heap::Trimmed)
        trimHeap();
    // Writing 5 to clear_refs makes the kernel set VmHWM back to the current resident size. If the
    // file can't be opened, the old peak stays and the return value doesn't show it.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    return statusKb("VmRSS:");
}

long librariesKb()
{
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    long kb = 0;
    // Whether the mapping being read is a shared library. It is set at a header line and holds for
    // the field lines below it, up to the next header.
    bool library = false;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // A mapping's header line starts with its address range "a-b ".
        const int space = line.indexOf(' ');
        // Field lines start with a word such as "Rss:" that has no dash, so a dash in the first
        // word tells a header from a field.
        if (space > 0 && line.left(space).contains('-') && !line.startsWith("Rss:")) {
            const QByteArray name = line.mid(line.lastIndexOf(' ') + 1);
            // The leading slash leaves out mappings without a file, such as [heap] and [stack].
            library = name.startsWith('/') && (name.contains(".so") || name.contains(".so."));
            continue;
        }
        if (library && line.startsWith("Rss:"))
            kb += line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    return kb;
}

long pageCacheKb()
{
    if (!dm1 || !dm1->inData.isOpen())
        return 0;
    QSqlQuery q(dm1->inData);
    if (!q.exec(QStringLiteral("select d.MON$PAGE_BUFFERS, d.MON$PAGE_SIZE, r.MON$PAGE_READS from MON$DATABASE d "
                               "cross join MON$IO_STATS r where r.MON$STAT_GROUP=0"))
        || !q.next())
        return 0;
    // Reads go on counting after the cache is full, so the smaller figure is taken. With 6,144
    // buffers of 16,384 bytes, 1,000 reads give 16,000 kB, while 10,000 reads give the full 98,304
    // kB.
    const qint64 pages = std::min(q.value(0).toLongLong(), q.value(2).toLongLong());
    return long(pages * q.value(1).toLongLong() / 1024);
}

QString memoryText(long kb)
{
    // The cache and library parts are read now, whatever moment kb was taken at; for a peak figure
    // they describe the process as it is at this call.
    const long cache = pageCacheKb();
    QString text = QStringLiteral("%1 MB (of which %2 MB the shared libraries' pages")
                       .arg(kb / 1024.0, 0, 'f', 0)
                       .arg(librariesKb() / 1024.0, 0, 'f', 0);
    if (cache > 0)
        text += QStringLiteral(" and up to %1 MB the database's page cache").arg(cache / 1024.0, 0, 'f', 0);
    return text + QLatin1Char(')');
}

QString loadAverage(const QString &separator, const QString &unreadable)
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return unreadable;
    // The line reads like "0.52 0.58 0.59 1/467 12345"; the first three fields are the averages,
    // and the rest is cut off.
    return QString::fromLatin1(f.readAll()).split(QLatin1Char(' ')).mid(0, 3).join(separator);
}

double loadAverage1()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toDouble();
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    // v is a copy, so sorting leaves the caller's list in the order of the rounds. For 4, 1, 3, 2
    // the index is 4 / 2 = 2 and the result 3.
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

Paired pairedRounds(int rounds, const std::function<double()> &a, const std::function<double()> &b)
{
    Paired p;
    // Both warm-up results are dropped; only the calls in the loop enter the lists.
    a();
    b();
    for (int i = 0; i < rounds; ++i) {
        // With 5 rounds a goes first in rounds 0, 2 and 4, b in 1 and 3. Whichever goes first,
        // entry i of both lists belongs to round i.
        if (i % 2 == 0) {
            p.a << a();
            p.b << b();
        } else {
            p.b << b();
            p.a << a();
        }
    }
    // Each side gets its own median, so ratio() is a ratio of medians and not the median of the
    // rounds' ratios.
    p.medianA = median(p.a);
    p.medianB = median(p.b);
    p.load = loadAverage1();
    return p;
}

double syncWriteMs(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/sync.probe"));
    // O_DSYNC makes each write return only once its data has reached the disk, so no separate
    // flush is needed inside the timing.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_DSYNC, 0600);
    if (fd < 0)
        return -1;
    const QByteArray block(16384, 'x');
    QList<double> times;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        // Each block goes behind the last one, so the probe grows to 20 x 16 KB = 320 KB. A failed
        // or short write ends the loop, and the timings taken before it still count.
        if (::pwrite(fd, block.constData(), size_t(block.size()), off_t(i) * block.size()) != block.size())
            break;
        times << double(t.nsecsElapsed()) / 1e6;
    }
    ::close(fd);
    ::unlink(path.constData());
    return times.isEmpty() ? -1 : median(times);
}

bool flushFile(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    // fsync flushes the file's pages whichever descriptor wrote them, so a read-only one is enough
    // here.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {
QString readText(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The notes block of text and text without it. The block is one begin
// marker, the hand-written notes and the end marker. A marker without its
// notes (a section cut out of the file at the next heading takes the begin
// marker standing before the notes' own heading) is no part of either: the
// rest keeps no marker, and the notes are what follows the last begin marker
// before the first end marker after a begin marker.
QString notesBlock(const QString &text, QString *rest = nullptr)
{
    const qsizetype first = text.indexOf(kNotesBegin);
    const qsizetype end = first < 0 ? -1 : text.indexOf(kNotesEnd, first);
    // Searching backwards from the end marker skips stray begin markers: in "begin, heading,
    // begin, notes, end" the second begin is chosen, and the first stays in the rest, to be
    // removed below.
    const qsizetype at = end < 0 ? -1 : text.lastIndexOf(kNotesBegin, end);
    QString others = text;
    QString block;
    if (at >= 0) {
        const qsizetype stop = end + kNotesEnd.size();
        // The notes are trimmed and set between fixed line breaks, so that the same notes read
        // twice give equal blocks whatever blank lines stood around them. The destructor's
        // comparison relies on this.
        block = kNotesBegin + QLatin1Char('\n') + text.mid(at + kNotesBegin.size(), end - at - kNotesBegin.size()).trimmed()
                + QLatin1Char('\n') + kNotesEnd;
        others = text.left(at) + text.mid(stop);
    }
    if (rest) {
        others.remove(kNotesBegin);
        others.remove(kNotesEnd);
        // Cutting out the block or a marker can leave a run of line breaks; three or more become
        // one blank line.
        static const QRegularExpression blankLines(QStringLiteral("\n{3,}"));
        others.replace(blankLines, QStringLiteral("\n\n"));
        *rest = others;
    }
    return block;
}
} // namespace

KeptNotes::KeptNotes(const QString &file) : m_file(file)
{
    m_block = notesBlock(readText(file), &m_rest);
}

KeptNotes::~KeptNotes()
{
    if (m_block.isEmpty())
        return;
    // The file is read again because the run may have rewritten it since the constructor. Whatever
    // writes it must have closed it by now, or this sees an incomplete text.
    const QString text = readText(m_file);
    QString rest;
    const QString now = notesBlock(text, &rest);
    // An equal block alone is not enough: a second begin marker means a stray one is left, and the
    // file is then written anew without it.
    if (now == m_block && text.count(kNotesBegin) == 1)
        return;   // not rewritten, or rewritten with them
    QFile f(m_file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write((rest.trimmed() + QStringLiteral("\n\n") + m_block + QLatin1Char('\n')).toUtf8());
}

void summary(const QString &benchmark, const QString &figure, const QString &value, const QString &goal, double load)
{
    const QString file = qEnvironmentVariable("BENCH_SUMMARY");
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // The fields are joined as they come, so none of them may contain the separator '|'.
    const QString line = QStringList{benchmark, figure, value, goal,
                                     QString::number(load < 0 ? loadAverage1() : load, 'f', 1)}
                             .join(QLatin1Char('|'));
    f.write(line.toUtf8() + '\n');
}

QString pick(const QStringList &list, QRandomGenerator &rng)
{
    // bounded() gives 0 to size - 1, so every entry can be drawn. The list must not be empty.
    return list.at(int(rng.bounded(quint32(list.size()))));
}

QString phone(const QString &prefix, int n)
{
    // Seven is the least width, filled with zeros: prefix "050" and 42 give "0500000042". An n
    // above 9,999,999 makes the number longer.
    return prefix + QStringLiteral("%1").arg(n, 7, 10, QLatin1Char('0'));
}

void offscreenByDefault()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void setProgramFolder(const QString &path, const QStringList &subfolders)
{
    // The slash is added here, so path should come without one. Missing parent folders are made
    // along with each subfolder.
    ProgramPath = path + QLatin1Char('/');
    for (const QString &sub : subfolders)
        QDir(ProgramPath).mkpath(sub);
}

bool exec(QSqlQuery &q)
{
    if (q.exec())
        return true;
    std::printf("insert failed: %s\n", qPrintable(q.lastError().text()));
    return false;
}

bool insertAll(QSqlQuery &q, int n, const std::function<void(int)> &bind, const char *what, int every)
{
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= n; ++i) {
        bind(i);
        if (!exec(q))
            return false;
        // every is a divisor and must not be 0. The flush below shows the progress at once even
        // when the output goes to a pipe or a file.
        if (i % every == 0) {
            std::printf("  %d %s, %.0f s\n", i, what, t.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    return true;
}

double bareSelect(const QSqlDatabase &db, const QString &sql, const QVariantList &values, int *rows)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    Exec(q, sql, values);
    const int n = q.record().count();
    // Keeping the values puts the cost of storing them into the time. They are freed only after
    // the time has been taken.
    QList<QVariant> keep;
    int r = 0;
    while (q.next()) {
        for (int i = 0; i < n; ++i)
            keep.append(q.value(i));
        ++r;
    }
    if (rows)
        *rows = r;
    return ms(t);
}

bool emptyDatabase(const QString &file, bool announce, const QString &sourceDir)
{
    if (announce) {
        std::printf("Building the benchmark database %s ...\n", qPrintable(file));
        std::fflush(stdout);
    }
    QFile::remove(file);
    QProcess build;
    build.setProcessChannelMode(QProcess::ForwardedChannels);
    build.start((sourceDir.isEmpty() ? QStringLiteral(VELMORA_SOURCE_DIR) : sourceDir) + QStringLiteral("/db/build.sh"),
                {file});
    // The script has five minutes. One that can't be started, runs over the time, crashes or
    // returns a code other than 0 counts as failed.
    if (!build.waitForFinished(300000) || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0) {
        std::printf("db/build.sh failed\n");
        return false;
    }
    return true;
}

bool filledDatabase(const QString &file, const Filler &fill)
{
    if (!emptyDatabase(file))
        return false;
    Tdm1 dm(nullptr, QStringLiteral("bench_build"));
    dm.Open(file);
    return fill(dm);
}

bool cachedStep(const QString &done, bool again, const std::function<bool()> &build)
{
    if (!again && QFile::exists(done))
        return true;
    // The old marker goes before the build starts, so a build that fails or is broken off leaves
    // none and the next run builds again.
    QFile::remove(done);
    try {
        if (!build())
            return false;
    } catch (const std::exception &e) {
        // DbError carries its text as what()
        std::printf("%s\n", e.what());
        return false;
    }
    // The marker is an empty file; only its existence counts.
    QFile marker(done);
    if (!marker.open(QIODevice::WriteOnly)) {
        std::printf("cannot write %s\n", qPrintable(done));
        return false;
    }
    return true;
}

QString cachedDatabase(const QString &cache, const QString &name, bool rebuild, const Filler &fill)
{
    QDir().mkpath(cache);
    const QString file = cache + QLatin1Char('/') + name + QStringLiteral(".fdb");
    const QString done = cache + QLatin1Char('/') + name + QStringLiteral(".done");
    // A marker without its database would otherwise pass for a finished build, so a missing file
    // forces one.
    if (!cachedStep(done, rebuild || !QFile::exists(file), [&] { return filledDatabase(file, fill); }))
        return {};
    return file;
}

QString adBrowserDatabase(const QString &cache, const QString &builder, const QString &marker, const QString &copyTo)
{
    const QString dbFile = cache + QStringLiteral("/adbrowser.fdb");
    const QString done = cache + QLatin1Char('/') + marker;
    if (!QFile::exists(done) || !QFile::exists(dbFile)) {
        std::printf("Building the private-ads browser's benchmark database (bench_adbrowser --build-only) ...\n");
        std::fflush(stdout);
        QProcess build;
        build.setProcessChannelMode(QProcess::ForwardedChannels);
        build.start(builder, {QStringLiteral("--build-only")});
        // There is no time limit here. The builder gets neither the folder nor the marker's name,
        // so after a good exit both files are still looked for where this function expects them.
        if (!build.waitForFinished(-1) || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0
            || !QFile::exists(done) || !QFile::exists(dbFile)) {
            std::printf("bench_adbrowser --build-only failed\n");
            return {};
        }
    }
    if (copyTo.isEmpty())
        return dbFile;
    return copyDatabase(dbFile, copyTo) ? copyTo : QString();
}

bool copyDatabase(const QString &source, const QString &target)
{
    // QFile::copy does not overwrite, so an existing target has to go first.
    QFile::remove(target);
    if (QFile::copy(source, target))
        return true;
    std::printf("cannot copy %s\n", qPrintable(source));
    return false;
}

bool openDm1(const QString &file)
{
    // dm1 stays set when the open fails, and deleting it is left to the caller. Exceptions other
    // than DbError pass through.
    dm1 = new Tdm1;
    try {
        dm1->Open(file);
    } catch (const DbError &e) {
        std::printf("%s\n", qPrintable(e.text()));
        return false;
    }
    return true;
}

} // namespace bench
