/*
 * Reads a messenger's SQLite database and applies the rules for using what it finds. A search
 * first loads contacts, chats and each chat's first two writers into hashes, then fetches the
 * messages with a statement built from the filter; later field requests are answered from memory,
 * without another query. The SQL and the code reading its rows are tied by column position, so the
 * two must change together. The remaining functions are independent rules on texts and paths:
 * links, property types, files to be opened and avatar copies.
 */
#include "clients/vibersql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include "platform/filesave.h"
#include "platform/scratch.h"
#include "platform/sqlitedb.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHash>

namespace viber {

const QStringList &DemandWords()
{
    static const QStringList words = {
        QStringLiteral("куплю"), QStringLiteral("сниму"),   QStringLiteral("ищет"),  QStringLiteral("снимет"),
        QStringLiteral("купит"), QStringLiteral("орендую"), QStringLiteral("спрос"), QStringLiteral("нужна"),
        QStringLiteral("нужен"), QStringLiteral("снять"),   QStringLiteral("запрос"),
    };
    return words;
}

// The result only works in a LIKE that names "\" as its escape character, as the tests in
// SearchStatement do.
QString ContainsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar c : text) {
        // The backslash is escaped too, since a typed one at the end would otherwise take the
        // closing "%" literally. "5%_a" becomes "%5\%\_a%".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Builds the WHERE clause from conditions joined by AND. Each step appends its "?" marks and its
// values together, so the values stay in the order of the marks; a new condition must keep to
// this, or values are bound to the wrong test.
Statement SearchStatement(const Filter &f)
{
    Statement st;
    // TimeStamp is divided by 1000.0, not 1000, so that the fraction survives until round: 1500
    // becomes second 2. Result::value relies on ContactID being column 2 and ChatID column 7,
    // counted from 0.
    st.sql = QStringLiteral(
        "SELECT a.EventID AS EventID,\n"
        "  datetime(round(a.TimeStamp/1000.0), 'unixepoch', 'localtime') AS DT,\n"
        "  a.ContactID AS ContactID, substr(a.Body, 1, 5000) AS Body,\n"
        "  a.ThumbnailPath AS ThumbnailPath, a.PayloadPath AS PayloadPath,\n"
        "  a.MessageStatus AS MessageStatus, a.ChatID AS ChatID\n"
        "FROM MessageInfo AS a\n"
        "WHERE a.EventID>1\n");
    if (f.demand) {
        QStringList tests;
        for (const QString &w : DemandWords()) {
            tests << QStringLiteral("a.Body LIKE ? ESCAPE '\\'");
            st.values << ContainsPattern(w);
        }
        // The parentheses are needed because AND binds tighter than OR; without them one matching
        // word would bypass the other conditions.
        st.sql += QStringLiteral("AND (") + tests.join(QStringLiteral(" OR ")) + QStringLiteral(")\n");
    }
    // An empty list adds no condition and so means every chat. Three ids give "IN (?,?,?)".
    if (!f.chats.isEmpty()) {
        QStringList marks;
        for (const qint64 id : f.chats) {
            marks << QStringLiteral("?");
            st.values << id;
        }
        st.sql += QStringLiteral("AND a.ChatID IN (") + marks.join(QLatin1Char(',')) + QStringLiteral(")\n");
    }
    // Each word gets its own AND, so a message must contain all of them, in whatever order.
    for (const QString &w : f.words) {
        if (w.isEmpty())
            continue;
        st.sql += QStringLiteral("AND a.Body LIKE ? ESCAPE '\\'\n");
        st.values << ContainsPattern(w);
    }
    // The length is taken after trimming: " 1234 " counts as 4 and adds no condition. The number
    // is matched against Contact, so a message without a ContactID drops out once this condition
    // is present.
    const QString tel = f.tel.trimmed();
    if (tel.size() >= 5) {
        st.sql += QStringLiteral("AND a.ContactID IN (SELECT ContactID FROM Contact WHERE Number LIKE ? ESCAPE '\\')\n");
        st.values << ContainsPattern(tel);
    }
    // With both boxes ticked, or neither, no condition is added and both directions are found.
    if (f.forMe && !f.mine)
        st.sql += QStringLiteral("AND a.MessageStatus=0\n");
    else if (f.mine && !f.forMe)
        st.sql += QStringLiteral("AND a.MessageStatus>0\n");
    st.sql += QStringLiteral("ORDER BY a.EventID DESC");
    return st;
}

// The order is a contract with joined, which computes the source of a field from its position
// here.
const QStringList &Lookups::Fields()
{
    static const QStringList fields = {
        QStringLiteral("NCHAT"),          QStringLiteral("NCONTACT"),       QStringLiteral("NCONTACT_MYNIK"),
        QStringLiteral("NUMBERCONTACT"),  QStringLiteral("FOTOCONTACT"),    QStringLiteral("NCONTACT2"),
        QStringLiteral("NCONTACT_MYNIK2"), QStringLiteral("NUMBERCONTACT2"), QStringLiteral("FOTOCONTACT2"),
    };
    return fields;
}

// With first writer 7 and second writer 9, a message from 7 gives 9, and one from 9 or from a
// third contact 12 gives 7. A message without a sender also gives the first writer.
QVariant Lookups::otherParty(const QVariant &contactId, const QVariant &chatId) const
{
    if (chatId.isNull())
        return {};
    const auto it = parties.constFind(chatId.toLongLong());
    if (it == parties.cend())
        return {};
    if (!contactId.isNull() && contactId.toLongLong() == it->first)
        return it->hasSecond ? QVariant(it->second) : QVariant();
    return QVariant(it->first);
}

// Positions 1-4 describe the sender and 5-8 the other party, with the same four fields in the same
// order. A null id or one not in the hashes gives a null value.
QVariant Lookups::joined(int index, const QVariant &contactId, const QVariant &chatId) const
{
    if (index == 0)
        return chatId.isNull() ? QVariant() : chats.value(chatId.toLongLong());
    const QVariant who = index <= 4 ? contactId : otherParty(contactId, chatId);
    if (who.isNull())
        return {};
    const auto it = contacts.constFind(who.toLongLong());
    if (it == contacts.cend())
        return {};
    // Maps both groups onto one set of cases: index 3 and index 7 both give 2, the number.
    switch ((index - 1) % 4) {
    case 0: return it->clientName;
    case 1: return it->name;
    case 2: return it->number;
    default: return it->downloadId;
    }
}

// Replaces whatever an earlier read left. If a query throws, the hashes filled before it stay
// filled, so the object should then not be used as a complete set.
void Lookups::read(const QSqlDatabase &db)
{
    contacts.clear();
    chats.clear();
    parties.clear();
    ibreader::Rows rows;
    sqlitedb::ReadAll(db, QStringLiteral("SELECT ContactID, Name, ClientName, Number, DownloadID FROM Contact"), {}, rows);
    // A null id would convert to 0 and pose as a real contact, so such rows are skipped.
    for (int r = 0; r < rows.rows; ++r)
        if (!rows.at(r, 0).isNull())
            contacts.insert(rows.at(r, 0).toLongLong(),
                            Contact{rows.at(r, 1), rows.at(r, 2), rows.at(r, 3), rows.at(r, 4)});
    sqlitedb::ReadAll(db, QStringLiteral("SELECT ChatID, substr(Name, 1, 100) FROM ChatInfo"), {}, rows);
    for (int r = 0; r < rows.rows; ++r)
        if (!rows.at(r, 0).isNull())
            chats.insert(rows.at(r, 0).toLongLong(), rows.at(r, 1));
    // One pass over the messages in their order: per chat, the first
    // contact who wrote and the first one after him who is not him.
    sqlitedb::ScanIntegers(db,
                           QStringLiteral("SELECT ChatID, ContactID FROM MessageInfo "
                                          "WHERE ChatID IS NOT NULL AND ContactID IS NOT NULL ORDER BY EventID"),
                           [this](const qint64 *v, int) {
                               // Writers 7, 7, 9, 12 in one chat leave first 7 and second 9; later
                               // ones change nothing. This depends on the query's ORDER BY
                               // EventID.
                               auto it = parties.find(v[0]);
                               if (it == parties.end())
                                   parties.insert(v[0], Parties{v[1], 0, false});
                               else if (!it->hasSecond && it->first != v[1]) {
                                   it->second = v[1];
                                   it->hasSecond = true;
                               }
                           });
}

// Looks among the message's own columns first, then among the joined fields. The name is
// upper-cased before the comparison, so callers may use either case; an unknown name gives a null
// value.
QVariant Result::value(int row, const QString &field) const
{
    const qsizetype own = rows.fields.indexOf(field.toUpper());
    if (own >= 0)
        return rows.at(row, int(own));
    const qsizetype j = Lookups::Fields().indexOf(field.toUpper());
    if (j < 0)
        return {};
    return lookups.joined(int(j), rows.at(row, 2), rows.at(row, 7));
}

// The old rows are dropped before anything is read, so a failing query does not leave the previous
// search's messages beside new lookups.
void Search(const QSqlDatabase &db, const Filter &f, Result &out)
{
    out.rows = ibreader::Rows();
    out.lookups.read(db);
    const Statement st = SearchStatement(f);
    sqlitedb::ReadAll(db, st.sql, st.values, out.rows);
}

// The comparison with '' also leaves out chats whose Name is NULL, as it is not true for them.
QString ChatListStatement()
{
    return QStringLiteral("SELECT ChatID, Name FROM ChatInfo WHERE Name<>'' ORDER BY Name");
}

// Works on a copy and removes the text wherever it stands, not just at the start: "+38012345"
// becomes "012345".
QString CarriedNumber(const QString &number)
{
    return QString(number).remove(QStringLiteral("+38"));
}

// The order of the rules decides, not the position in the text: a message that mentions "дом"
// first and "дача" later still gives "дача".
QString GuessPropertyType(const QString &body)
{
    static const struct { const char *word, *type; } rules[] = {
        {"кварти", "кв"}, {"склад", "скл"}, {"дача", "дача"}, {"офис", "оф"}, {"дом", "дом"},
    };
    for (const auto &r : rules)
        if (body.contains(QString::fromUtf8(r.word)))
            return QString::fromUtf8(r.type);
    return {};
}

// The number goes into the address as it stands, so its form is tested first. "+1234" has too few
// digits and gives an empty URL.
QUrl ChatLink(const QString &number)
{
    static const QRegularExpression allowed(QStringLiteral("^\\+[0-9]{5,15}$"));
    if (!allowed.match(number).hasMatch())
        return {};
    return QUrl(QStringLiteral("viber://chat?number=") + number);
}

bool AttachmentOpenable(const QString &path)
{
    static const QStringList kinds = {
        // pictures
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("heic"),
        // documents
        QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("rtf"), QStringLiteral("csv"),
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"), QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("ods"), QStringLiteral("ppt"), QStringLiteral("pptx"),
        QStringLiteral("odp"),
    };
    // Only the last suffix counts, in either letter case: "plan.pdf.exe" is judged as "exe" and
    // refused.
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile() || !kinds.contains(fi.suffix().toLower()))
        return false;
    // A program under a document's name stays closed.
    static const QStringList programs = {
        QStringLiteral("application/x-executable"),  QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-desktop"),     QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-pie-executable"), QStringLiteral("application/x-elf"),
        QStringLiteral("application/x-msi"),         QStringLiteral("text/x-python"),
        QStringLiteral("application/x-perl"),        QStringLiteral("application/javascript"),
    };
    // The type is taken from the content alone, so a shell script renamed to "plan.pdf" is still
    // recognised. inherits also catches types derived from the listed ones.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fi, QMimeDatabase::MatchContent);
    for (const QString &p : programs)
        if (type.inherits(p))
            return false;
    return true;
}

// The text may stand anywhere in the file name, so "a.JPG.tmp" counts too, but a folder named that
// way does not.
bool ShownWhole(const QString &path)
{
    return QFileInfo(path).fileName().contains(QLatin1String(".jpg"), Qt::CaseInsensitive);
}

QString MessengerFolder(const QString &dbPath)
{
    QString folder = QFileInfo(dbPath).absolutePath();
    // absolutePath ends without a slash except for the root folder, where adding one would double
    // it.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// CopyAvatar joins the same name to the Avatars folder as well, so this test guards the path read
// from as well as the one written to.
QString AvatarCopyName(const QString &downloadId)
{
    if (downloadId.isEmpty() || downloadId == QLatin1String(".") || downloadId == QLatin1String("..")
        || downloadId.contains(QLatin1Char('/')) || downloadId.contains(QLatin1Char('\\'))
        || downloadId.contains(QChar(0)) || downloadId.contains(QLatin1Char(':')))
        return {};
    return downloadId + QStringLiteral(".jpg");
}

namespace {
// The whole file at path into bytes: 0, or the system's error number.
int ReadWhole(const QString &path, QByteArray *bytes)
{
    // The buffer may hold part of the file when an error is returned, so callers must look at the
    // result first.
    bytes->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        // A read interrupted by a signal has not failed and is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The error number is saved before close, which may overwrite errno.
            const int err = n < 0 ? errno : 0;
            ::close(fd);
            return err;
        }
        bytes->append(block, n);
    }
}
} // namespace

// An empty result with an empty error means there is no avatar to show; an empty result with a
// text in error means that reading or writing failed.
QString CopyAvatar(const QString &dbPath, const QString &downloadId, const QString &tmpFolder, QString *error)
{
    if (error)
        error->clear();
    const QString name = AvatarCopyName(downloadId);
    if (name.isEmpty())
        return {};
    const QString avatar = MessengerFolder(dbPath) + QStringLiteral("Avatars/") + downloadId;
    if (!QFileInfo(avatar).isFile())
        return {};
    QDir().mkpath(tmpFolder);
    const QString copy = QDir(tmpFolder).filePath(name);
    // Kept for later views: copied once. Only a file of this account's own
    // at the name is the copy; anything else there (another account's file,
    // a link) is replaced by a new copy, or no avatar is shown.
    struct stat st {};
    // lstat looks at the entry itself, so a link is seen as a link and does not pass as a regular
    // file. A copy that passes is returned without comparing it with the source, so a changed
    // avatar under the same name is not copied again.
    if (::lstat(QFile::encodeName(copy).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        return copy;
    QByteArray bytes;
    if (const int err = ReadWhole(avatar, &bytes)) {
        if (error)
            *error = QStringLiteral("Не удалось прочитать файл ") + QDir::toNativeSeparators(avatar)
                     + QStringLiteral(": ") + filesave::SystemText(err);
        return QString();
    }
    scratch::File out;
    // The steps run in this order and stop at the first failure, whose reason errorString then
    // gives.
    if (!out.createFor(tmpFolder, name) || !out.write(bytes) || !out.place()) {
        if (error)
            *error = out.errorString();
        return QString();
    }
    return copy;
}

} // namespace viber
