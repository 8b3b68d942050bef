/*
 * Opens SQLite files as named Qt connections and reads them through the sqlite3 handle underneath.
 * OpenReadOnly() tries the file in place and falls back to a copy, whose folder is held in
 * CopyFolders() until Close() is called for that connection. tryOpen() gives the connection a
 * "like" that ignores case in Latin and Cyrillic, and LikeMatches() offers the same matching
 * outside SQL. ReadAll() and ScanIntegers() prepare and step their statements directly and throw
 * DbError on failure. UserText() turns the engine's errors into Russian sentences.
 */
#include "platform/sqlitedb.h"

#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cstring>
#include <map>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

namespace sqlitedb {
namespace {

// --- the folding "like" ---------------------------------------------------------------

inline char32_t fold(char32_t c)
{
    // One code point always folds to exactly one, so "_" in a pattern still stands for one
    // character.
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0x410 && c <= 0x42F)    // А..Я
        return c + 0x20;
    if (c >= 0x430 && c <= 0x45F)    // а..я, ѐ..џ
        return c;
    // This block lies 0x50 below its small letters: Ё U+0401 becomes ё U+0451.
    if (c >= 0x400 && c <= 0x40F)    // Ѐ..Џ (Ё, Є, І, Ї ...)
        return c + 0x50;
    return QChar::toLower(c);
}

// Appends the code points of UTF-8 text, folded; a malformed byte counts as
// one replacement character.
void decodeFolded(const unsigned char *s, int n, std::vector<char32_t> &out)
{
    // Clearing keeps the capacity, which helps the cache that is refilled row after row. n is
    // enough room, since a code point takes at least one byte.
    out.clear();
    out.reserve(size_t(n));
    int i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        char32_t c;
        int len;
        if (b < 0x80) {
            // The lead byte gives the length and the top bits, and each further byte adds six. For
            // Ж, D0 96: 0x10 shifted by six is 0x400, plus 0x16 is 0x416, folded to 0x436.
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text: only its lead byte is used up, and the bytes
        // after it are looked at on their own.
        if (i + len > n) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const unsigned char cb = s[i + k];
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        // Skipping just the lead byte keeps a good character after it: C3 41 gives the replacement
        // character and then "a".
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(fold(c));
        i += len;
    }
}

enum : unsigned char { Literal, AnyOne, AnyRun };

struct Pattern {
    // chars and kinds have equal length. A wildcard has 0 in chars, so its kind must be read
    // first.
    std::vector<char32_t> chars;
    std::vector<unsigned char> kinds;
    // Held in folded form. Together with hasEscape it tells likeFunction() whether a kept pattern
    // still fits.
    char32_t escape = 0;
    bool hasEscape = false;
};

void compile(const std::vector<char32_t> &folded, bool hasEscape, char32_t escape, Pattern &p)
{
    p.chars.clear();
    p.kinds.clear();
    p.hasEscape = hasEscape;
    p.escape = escape;
    for (size_t i = 0; i < folded.size(); ++i) {
        const char32_t c = folded[i];
        // Tested before the wildcards, so that an escaped "%", "_" or escape character becomes a
        // literal. With escape "!", the pattern "50!%%" is 5, 0, a literal "%" and a run. An
        // escape at the very end stands for itself.
        if (hasEscape && c == escape && i + 1 < folded.size()) {
            p.chars.push_back(folded[++i]);
            p.kinds.push_back(Literal);
        } else if (c == U'%') {
            if (p.kinds.empty() || p.kinds.back() != AnyRun) {   // "%%" is one run
                p.chars.push_back(0);
                p.kinds.push_back(AnyRun);
            }
        } else if (c == U'_') {
            p.chars.push_back(0);
            p.kinds.push_back(AnyOne);
        } else {
            p.chars.push_back(c);
            p.kinds.push_back(Literal);
        }
    }
}

bool match(const Pattern &p, const char32_t *t, size_t n)
{
    const size_t m = p.kinds.size();
    size_t pi = 0, ti = 0;
    // The last run passed and the place in the text where its match ends. Retrying this one is
    // enough: an earlier run that took more could not match anything extra.
    size_t runAt = size_t(-1), runFrom = 0;
    while (ti < n) {
        // Must come before the comparison of characters, since a run's 0 in chars would equal a
        // zero character in the text.
        if (pi < m && p.kinds[pi] == AnyRun) {
            runAt = pi++;
            runFrom = ti;
        } else if (pi < m && (p.kinds[pi] == AnyOne || p.chars[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (runAt != size_t(-1)) {
            // Lets the run take one more character and starts again behind it. "%ab" on "aab"
            // fails at the second "a", moves the start to 1 and then matches.
            pi = runAt + 1;
            ti = ++runFrom;
        } else {
            return false;
        }
    }
    // A run may be empty, so "ab%" matches "ab".
    while (pi < m && p.kinds[pi] == AnyRun)
        ++pi;
    return pi == m;
}

// The last text seen, folded: the several "like" tests of one row read the
// same column, which is then decoded once.
struct TextCache {
    std::string raw;
    std::vector<char32_t> folded;
};

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // SQLite calls like(pattern, text) for "text LIKE pattern". The text is asked for before its
    // length, because that call may convert the value to UTF-8 and so change the length.
    const auto *pat = sqlite3_value_text(argv[0]);
    const int patBytes = sqlite3_value_bytes(argv[0]);
    const auto *str = sqlite3_value_text(argv[1]);
    const int strBytes = sqlite3_value_bytes(argv[1]);
    if (!pat || !str)
        return;   // NULL, as SQLite's own
    bool hasEscape = false;
    char32_t escape = 0;
    if (argc == 3) {
        const auto *e = sqlite3_value_text(argv[2]);
        std::vector<char32_t> ev;
        if (e)
            decodeFolded(e, sqlite3_value_bytes(argv[2]), ev);
        // An empty or NULL escape leaves ev empty and is refused too. The character is folded like
        // the pattern, so the two can be compared.
        if (ev.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        hasEscape = true;
        escape = ev.front();
    }
    // SQLite keeps this data with the statement while the pattern argument is constant. When the
    // pattern comes from a column there is nothing kept, and it is compiled for each row.
    auto *kept = static_cast<Pattern *>(sqlite3_get_auxdata(ctx, 0));
    Pattern *p = kept;
    Pattern fresh;
    // The kept data is tied to the pattern argument alone, so a changed escape has to be noticed
    // here.
    if (!p || p->hasEscape != hasEscape || p->escape != escape) {
        std::vector<char32_t> folded;
        decodeFolded(pat, patBytes, folded);
        compile(folded, hasEscape, escape, fresh);
        p = &fresh;
    }
    // One per thread, so connections used in different threads do not share the buffer.
    thread_local TextCache cache;
    // Comparing the lengths first keeps memcmp() inside both buffers.
    if (size_t(strBytes) != cache.raw.size() || std::memcmp(cache.raw.data(), str, size_t(strBytes)) != 0) {
        cache.raw.assign(reinterpret_cast<const char *>(str), size_t(strBytes));
        decodeFolded(str, strBytes, cache.folded);
    }
    // The match must come before the move below, which empties fresh while p still points to it.
    sqlite3_result_int(ctx, match(*p, cache.folded.data(), cache.folded.size()) ? 1 : 0);
    // Kept for the next rows of the statement (SQLite may drop it at once,
    // so nothing uses it after this).
    if (p == &fresh)
        sqlite3_set_auxdata(ctx, 0, new Pattern(std::move(fresh)), [](void *d) { delete static_cast<Pattern *>(d); });
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    // The type's name is checked before the cast, because another driver's handle would be read as
    // a wrong pointer. The handle still belongs to the Qt connection and must not be closed by the
    // caller.
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// Opens path on the connection and reads its schema; the error (of type
// NoError when the file opened).
QSqlError tryOpen(const QString &connection, const QString &path, bool readOnly)
{
    // Frees the connection name for addDatabase() and lets go of any copy this connection was
    // reading.
    Close(connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=300")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=300"));
    if (!db.open())
        return db.lastError();
    InstallFoldingLike(db);
    QSqlQuery q(db);
    // SQLite opens a file without reading it, so a locked, damaged or foreign file shows itself
    // only at the first query.
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master")))
        return q.lastError();
    return {};
}

// Finalizes a statement however the reading ends.
struct StatementGuard {
    // Stays null when preparing fails. The destructor also runs when DbError or a caller's
    // function throws.
    sqlite3_stmt *st = nullptr;
    ~StatementGuard()
    {
        if (st)
            sqlite3_finalize(st);
    }
};

QVariant columnValue(sqlite3_stmt *st, int i)
{
    // The stored type is asked for before any value is read, since reading as another type can
    // convert it. NULL becomes an invalid QVariant. Text and blobs are copied, because SQLite's
    // buffers last only until the next step.
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        return QVariant(QString::fromUtf8(t, sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
        const auto *b = static_cast<const char *>(sqlite3_column_blob(st, i));
        return QVariant(QByteArray(b, sqlite3_column_bytes(st, i)));
    }
    default:
        return {};
    }
}

} // namespace

void ReadAll(const QSqlDatabase &db, const QString &sql, const QVariantList &values, ibreader::Rows &out,
             const QHash<QString, QString> &shared)
{
    // Emptied first, so that a failure leaves no rows from an earlier call.
    out = ibreader::Rows();
    sqlite3 *h = handleOf(db);
    if (!h)
        throw DbError(QStringLiteral("Нет соединения с базой сообщений."));
    StatementGuard g;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &g.st, nullptr) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(h)));
    // SQLite numbers parameters from 1, the list from 0. Types without a branch of their own are
    // bound as the text toString() gives.
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        int rc;
        if (v.isNull())
            rc = sqlite3_bind_null(g.st, i + 1);
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt
                 || v.typeId() == QMetaType::Bool)
            rc = sqlite3_bind_int64(g.st, i + 1, v.toLongLong());
        else if (v.typeId() == QMetaType::Double)
            rc = sqlite3_bind_double(g.st, i + 1, v.toDouble());
        else {
            const QByteArray u = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy; u is gone at the end of this block.
            rc = sqlite3_bind_text(g.st, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(h)));
    }
    const int n = sqlite3_column_count(g.st);
    for (int i = 0; i < n; ++i)
        out.fields << QString::fromUtf8(sqlite3_column_name(g.st, i)).toUpper();
    // Shared columns: the key column of each, and the values met so far.
    std::vector<int> keyOf(static_cast<size_t>(n), -1);
    for (auto it = shared.cbegin(); it != shared.cend(); ++it) {
        const qsizetype c = out.fields.indexOf(it.key().toUpper());
        const qsizetype k = out.fields.indexOf(it.value().toUpper());
        if (c >= 0 && k >= 0)
            keyOf[size_t(c)] = int(k);
    }
    // One table per column. With "NAME" shared by "ID", rows with the same ID all take the NAME of
    // the first such row, so a column may be shared only if its key really determines it. A long
    // text repeated over many rows is then decoded and stored once.
    std::vector<QHash<qint64, QVariant>> kept(static_cast<size_t>(n));
    for (;;) {
        const int rc = sqlite3_step(g.st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            // The message is copied before the statement is finalized on the way out. The rows
            // read so far are dropped, so the caller does not take a part for the whole.
            const QString error = QString::fromUtf8(sqlite3_errmsg(h));
            out = ibreader::Rows();
            throw DbError(error);
        }
        QVariant *row = out.appendRow();
        for (int i = 0; i < n; ++i) {
            const int k = keyOf[size_t(i)];
            // Only integer keys are looked up; a NULL or text key falls back to reading the cell
            // itself.
            if (k >= 0 && sqlite3_column_type(g.st, k) == SQLITE_INTEGER) {
                const qint64 key = sqlite3_column_int64(g.st, k);
                auto &cache = kept[size_t(i)];
                auto found = cache.constFind(key);
                if (found == cache.cend())
                    found = cache.insert(key, columnValue(g.st, i));
                row[i] = found.value();
            } else {
                row[i] = columnValue(g.st, i);
            }
        }
    }
    out.finish();
}

void ScanIntegers(const QSqlDatabase &db, const QString &sql, const std::function<void(const qint64 *, int)> &row)
{
    sqlite3 *h = handleOf(db);
    if (!h)
        throw DbError(QStringLiteral("Нет соединения с базой сообщений."));
    StatementGuard g;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &g.st, nullptr) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(h)));
    const int n = sqlite3_column_count(g.st);
    // One buffer for all rows: the pointer given to the function is good only during that call.
    // NULL arrives as 0.
    std::vector<qint64> values(static_cast<size_t>(n));
    for (;;) {
        const int rc = sqlite3_step(g.st);
        if (rc == SQLITE_DONE)
            break;
        // Rows passed on before the failure are not taken back, so the caller must discard what it
        // gathered.
        if (rc != SQLITE_ROW)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(h)));
        for (int i = 0; i < n; ++i)
            values[size_t(i)] = sqlite3_column_int64(g.st, i);
        row(values.data(), n);
    }
}

bool LikeMatches(const QString &pattern, const QString &text, QChar escape)
{
    // Goes through the same decoding, compiling and matching as likeFunction(), so both give the
    // same answer. A null escape means there is none; a real one is folded because the pattern is.
    const QByteArray p = pattern.toUtf8(), t = text.toUtf8();
    std::vector<char32_t> pf, tf;
    decodeFolded(reinterpret_cast<const unsigned char *>(p.constData()), int(p.size()), pf);
    decodeFolded(reinterpret_cast<const unsigned char *>(t.constData()), int(t.size()), tf);
    Pattern compiled;
    compile(pf, !escape.isNull(), fold(escape.unicode()), compiled);
    return match(compiled, tf.data(), tf.size());
}

bool InstallFoldingLike(const QSqlDatabase &db)
{
    sqlite3 *h = handleOf(db);
    if (!h)
        return false;
    // Replaces the built-in function for this connection only. The form with ESCAPE has three
    // arguments and is registered separately; without it that form would keep SQLite's own
    // matching.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    return sqlite3_create_function_v2(h, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(h, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool IsLockError(const QString &errorText)
{
    // Looks for the engine's English words, as in "database is locked", so a translated text is
    // not recognised.
    return errorText.contains(QLatin1String("locked"), Qt::CaseInsensitive)
        || errorText.contains(QLatin1String("busy"), Qt::CaseInsensitive);
}

namespace {

bool HasCyrillic(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

// An engine's text in Russian; empty for a text the engine does not give
// (a stage of Qt's driver, in English or translated, or the program's own).
QString EngineTold(const QString &t)
{
    static const QRegularExpression noTable(QStringLiteral("no such table: *([A-Za-z0-9_.]+)"));
    static const QRegularExpression noColumn(QStringLiteral("no such column: *([A-Za-z0-9_.]+)"));
    auto has = [&t](const char *words) { return t.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // Damage is tested before the missing names: "malformed database schema (...) - no such table:
    // ..." has to be told as a damaged file.
    if (has("malformed") || has("corrupt"))
        return QStringLiteral("Файл базы сообщений поврежден: прочитать его нельзя.");
    // The captured name may carry its schema, as in "main.t".
    if (const auto m = noTable.match(t); m.hasMatch())
        return QStringLiteral("В файле нет таблицы %1: это не база сообщений Viber или ее версия не поддерживается.")
            .arg(m.captured(1));
    if (const auto m = noColumn.match(t); m.hasMatch())
        return QStringLiteral("В базе сообщений нет поля %1: ее версия не поддерживается.").arg(m.captured(1));
    if (has("not a database"))
        return QStringLiteral("Файл не является базой сообщений (или зашифрован).");
    if (has("unsupported file format"))
        return QStringLiteral("Файл базы сообщений записан в неизвестном формате или поврежден.");
    if (IsLockError(t))
        return QStringLiteral("База сообщений занята другой программой: повторите позже.");
    if (has("unable to open"))
        return QStringLiteral("Файл базы сообщений не открывается.");
    if (has("disk I/O"))
        return QStringLiteral("Ошибка чтения файла базы сообщений с диска.");
    if (has("disk is full"))
        return QStringLiteral("На диске не хватает места для чтения базы сообщений.");
    if (has("out of memory"))
        return QStringLiteral("Не хватает памяти для чтения базы сообщений.");
    if (has("permission denied") || has("readonly"))
        return QStringLiteral("Нет доступа к файлу базы сообщений.");
    return {};
}

// The last resort of both UserText() forms, so an unknown engine text is not shown as it is.
const QString kReadFailed = QStringLiteral("Ошибка чтения базы сообщений.");

} // namespace

QString UserText(const QString &errorText)
{
    const QString t = errorText.trimmed();
    if (const QString told = EngineTold(t); !told.isEmpty())
        return told;
    // The program's own texts are Russian already; an engine text not known
    // here is not shown in English.
    if (HasCyrillic(t))
        return t;
    return kReadFailed;
}

QString UserText(const QSqlError &error)
{
    // The engine's text may stand in either half: each is read on its own,
    // whatever language Qt's catalogue gave the driver's half.
    for (const QString &half : {error.databaseText(), error.driverText()})
        if (const QString told = EngineTold(half); !told.isEmpty())
            return told;
    // The engine's code says what its text did not.
    bool ok = false;
    // Qt gives the code as text. sqlite3_errstr() turns it into the engine's wording, which
    // EngineTold() can read: 5 gives "database is locked" and so the text about another program.
    // Codes of 0 or less name no error.
    const int code = error.nativeErrorCode().toInt(&ok);
    if (ok && code > 0)
        if (const QString told = EngineTold(QString::fromUtf8(sqlite3_errstr(code))); !told.isEmpty())
            return told;
    return kReadFailed;
}

namespace {
// The copies each connection reads, kept until it is closed; an emptying of
// the folder they are in leaves a folder of a running program's.
std::map<QString, std::unique_ptr<scratch::RunFolder>> &CopyFolders()
{
    static std::map<QString, std::unique_ptr<scratch::RunFolder>> held;
    return held;
}

// Copies from into the new file name of folder, written through its
// descriptor. A missing from is no copy (false).
bool CopyInto(const QString &from, const scratch::RunFolder &folder, const QString &name)
{
    QFile in(from);
    scratch::File out;
    if (!in.open(QIODevice::ReadOnly) || !out.createIn(folder, name))
        return false;
    while (!in.atEnd()) {
        // Blocks of 1 MiB keep memory use small. An empty block before the end means that reading
        // failed.
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() || !out.write(block))
            return false;
    }
    // The copy is next opened by its path, so buffered bytes must reach the file first; a full
    // disk may show only here.
    return out.io().flush();
}
} // namespace

std::unique_ptr<scratch::RunFolder> CopyForReading(const QString &file, const QString &copyFolder, QString *copy)
{
    // The returned folder owns the copy, so the caller has to keep it for as long as the copy is
    // read. Null means that there is no usable copy.
    auto folder = std::make_unique<scratch::RunFolder>();
    if (!QDir().mkpath(copyFolder) || !folder->create(QStringLiteral("copy"), copyFolder))
        return nullptr;
    const QString name = QFileInfo(file).fileName() + QStringLiteral(".copy");
    if (!CopyInto(file, *folder, name))
        return nullptr;
    // What the writer has not moved into the file yet. A log that cannot be
    // copied whole is left out (and removed with the folder otherwise).
    const QString wal = file + QStringLiteral("-wal");
    if (QFileInfo(wal).isFile() && !CopyInto(wal, *folder, name + QStringLiteral("-wal")))
        ::unlinkat(folder->fd(), QFile::encodeName(name + QStringLiteral("-wal")).constData(), 0);
    if (copy)
        *copy = folder->filePath(name);
    return folder;
}

QSqlDatabase OpenReadOnly(const QString &connection, const QString &file, const QString &copyFolder, QString *usedFile)
{
    const QFileInfo fi(file);
    if (!fi.isFile())
        throw DbError(QStringLiteral("Не найден файл базы сообщений Viber: ") + file);
    if (!fi.isReadable())
        throw DbError(QStringLiteral("Нет доступа на чтение к файлу базы сообщений Viber: ") + file);
    // Kept for the final message, which tells why the file itself did not open, not why the copy
    // failed.
    const QSqlError error = tryOpen(connection, file, true);
    if (error.type() == QSqlError::NoError) {
        if (usedFile)
            *usedFile = file;
        // false asks for the connection as it is, without opening it again.
        return QSqlDatabase::database(connection, false);
    }
    // Held by the messenger (or not readable in place): read a copy.
    QString copy;
    std::unique_ptr<scratch::RunFolder> folder = CopyForReading(file, copyFolder, &copy);
    // The copy is opened for writing, because SQLite may need to create its shared-memory file to
    // read the copied log.
    if (folder && tryOpen(connection, copy, false).type() == QSqlError::NoError) {
        if (usedFile)
            *usedFile = copy;
        // Stored only after tryOpen(), which calls Close() and would erase the entry, and with it
        // the folder, before the copy is opened.
        CopyFolders()[connection] = std::move(folder);
        return QSqlDatabase::database(connection, false);
    }
    Close(connection);
    throw DbError(QStringLiteral("Не удалось открыть базу сообщений Viber ") + file + QStringLiteral(":\n") + UserText(error));
}

void Close(const QString &connection)
{
    if (QSqlDatabase::contains(connection)) {
        {
            // The inner block ends this handle before removeDatabase(), which warns of a
            // connection still in use if one is left. Callers must have let go of theirs as well.
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    // The copy it read is no longer in use: it goes with its folder.
    CopyFolders().erase(connection);
}

} // namespace sqlitedb
