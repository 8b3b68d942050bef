#pragma once
// What the benchmark programs share: the process's memory and the machine's
// load as /proc gives them, the median of a list of timings, the bare
// statements set beside a window's, and the benchmark databases built once
// and kept in the build folder. Each program keeps its own measuring.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QElapsedTimer;
class QRandomGenerator;
class QSqlDatabase;
class QSqlQuery;
class Tdm1;

namespace bench {

// Whether freed heap pages are handed back (malloc_trim) before a memory
// figure is read, so that it is what the process still holds.
enum class Heap { AsItIs, Trimmed };

// A "kB" line of /proc/self/status (key as it stands there, e.g. "VmRSS:"),
// or of another process's; 0 when it cannot be read.
long statusKb(const char *key, qint64 pid = 0);
// The resident memory (VmRSS) and its high-water mark (VmHWM), in kB.
long rssKb(Heap heap = Heap::AsItIs);
long peakKb();
void trimHeap();
// Starts the high-water mark over from what the process holds now; returns
// that (VmRSS).
long resetPeak(Heap heap = Heap::AsItIs);

// The resident pages of the shared libraries mapped into the process (the
// file-backed mappings of /proc/self/smaps whose name holds ".so"), in kB:
// the part of a memory figure that the linked libraries account for.
long librariesKb();
// The database's page cache that the process may hold, in kB: the cache is
// set aside whole when the database is opened (6,144 pages of 16 KB as the
// file records it), and a page becomes resident once read into it, so this
// is the pages read so far (the engine's own count for the database),
// bounded by the cache's size. 0 when it cannot be read.
long pageCacheKb();
// "N MB (of which L MB the shared libraries' pages and C MB the database's
// page cache)" for a resident size in kB (the cache part when dm1 is open).
QString memoryText(long kb);

// The load average over 1, 5 and 15 minutes, joined by separator;
// unreadable when /proc/loadavg cannot be read.
QString loadAverage(const QString &separator = QStringLiteral(" "), const QString &unreadable = QString());
// The load average over the last minute alone; 0 when it cannot be read.
double loadAverage1();

// The middle of the values (the upper of the two middles of an even count);
// 0 of none.
double median(QList<double> v);
double ms(const QElapsedTimer &t);

// Two sides of a comparison timed in paired rounds: each side once untimed
// first (so that both start from the same warm cache), then `rounds` rounds
// of both, the side that goes first alternating from round to round. Each
// side returns its own milliseconds (its untimed set-up left out).
struct Paired {
    QList<double> a, b;    // per round
    double medianA = 0, medianB = 0;
    double load = 0;       // load average over the last minute at the end
    double ratio() const { return medianB > 0 ? medianA / medianB : 0; }
};
Paired pairedRounds(int rounds, const std::function<double()> &a, const std::function<double()> &b);

// The time one synchronous 16 KB write takes on the disk of folder now
// (median of 20, in ms): what every commit with forced writes waits for at
// least. -1 when the probe file cannot be written.
double syncWriteMs(const QString &folder);
// Writes the file's data through to the disk, so that a copy just made is
// not flushed while something is timed. False when it cannot be opened.
bool flushFile(const QString &file);

// The notes of a benchmark's results file: the text between the lines
// kNotesBegin and kNotesEnd of its RESULTS.md, written by hand (how the code
// measured there works and why it is built so), while the benchmark writes
// the rest of the file from its run. Made before the run writes the file, it
// reads the notes; when it goes, the file gets them back at its end (once)
// if the run rewrote it without them. A run that wrote nothing leaves the
// file as it was. A benchmark that keeps sections of the file's earlier runs
// takes them from rest(), never from the file itself: a section cut at the
// next heading would carry the notes' begin marker with it.
inline const QString kNotesBegin = QStringLiteral("<!-- notes: written by hand, kept by the benchmark's runs -->");
inline const QString kNotesEnd = QStringLiteral("<!-- /notes -->");
class KeptNotes {
public:
    explicit KeptNotes(const QString &file);
    ~KeptNotes();
    KeptNotes(const KeptNotes &) = delete;
    KeptNotes &operator=(const KeptNotes &) = delete;
    // The block as read (markers included); empty when the file had none.
    const QString &block() const { return m_block; }
    // The file's text as read, without the notes and their markers.
    const QString &rest() const { return m_rest; }

private:
    QString m_file;
    QString m_block;
    QString m_rest;
};

// One headline figure for the run of every benchmark (bench/run_all.sh):
// appended as a line "benchmark|figure|value|goal|load" to the file named by
// BENCH_SUMMARY, when that is set. load < 0: the load now.
void summary(const QString &benchmark, const QString &figure, const QString &value, const QString &goal,
             double load = -1);

// One of the list, drawn by rng.
QString pick(const QStringList &list, QRandomGenerator &rng);
// A telephone number: prefix, then n in seven digits.
QString phone(const QString &prefix, int n);

// Sets QT_QPA_PLATFORM to "offscreen" unless the caller set it: call before
// the application object is made.
void offscreenByDefault();
// Makes path the program folder (ProgramPath, with a trailing '/') and the
// subfolders below it.
void setProgramFolder(const QString &path, const QStringList &subfolders = {QStringLiteral("IniFiles")});

// Runs the prepared statement; prints "insert failed: <error>" when it fails.
bool exec(QSqlQuery &q);
// Binds (bind(i)) and runs q for i from 1 to n, with a progress line every
// `every` rows ("  <i> <what>, <s> s").
bool insertAll(QSqlQuery &q, int n, const std::function<void(int)> &bind, const char *what, int every = 100000);
// A select read the way the grid reads it: forward only through Qt's SQL
// driver, every value of every row kept. Milliseconds; rows gets the count.
double bareSelect(const QSqlDatabase &db, const QString &sql, const QVariantList &values, int *rows = nullptr);

// An empty database of the program's schema made by db/build.sh over file.
// With announce, the line "Building the benchmark database <file> ..." first.
// sourceDir: the source tree whose db/build.sh makes it (another commit's
// worktree, for a build compared with this one); empty: this tree.
bool emptyDatabase(const QString &file, bool announce = true, const QString &sourceDir = QString());
// Fills a new database; dm is open on it.
using Filler = std::function<bool(Tdm1 &dm)>;
// An empty database made over file, then fill run on it.
bool filledDatabase(const QString &file, const Filler &fill);
// One step of building a cached database: build() runs when the marker file
// done is missing or again is set, and done is written when it succeeded. A
// database error (or any other exception) thrown by build() is printed and
// fails the step.
bool cachedStep(const QString &done, bool again, const std::function<bool()> &build);
// The database <name>.fdb of the cache folder, built (filledDatabase) when
// it or its marker <name>.done is missing or rebuild is set. Empty when it
// cannot be had.
QString cachedDatabase(const QString &cache, const QString &name, bool rebuild, const Filler &fill);
// The database bench_adbrowser builds in cache. When the marker file (of that
// folder) or the database is missing, builder (bench_adbrowser) is run with
// --build-only first. With copyTo, a copy made there is given instead (the
// benchmarks that change the rows). Empty when it cannot be had.
QString adBrowserDatabase(const QString &cache, const QString &builder, const QString &marker,
                          const QString &copyTo = QString());
// target replaced by a copy of source.
bool copyDatabase(const QString &source, const QString &target);
// dm1 made and opened on file; the error printed when it cannot be opened.
bool openDm1(const QString &file);

} // namespace bench
