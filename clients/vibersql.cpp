#include "clients/vibersql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include "platform/sqlitedb.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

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

QString ContainsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

Statement SearchStatement(const Filter &f)
{
    Statement st;
    // The other party of each chat is found once: the first two contacts who
    // wrote in it, by their first message; a message's other party is the
    // second of them when the sender is the first, else the first.
    // The other party of each chat was found once, before the search, in
    // temp.ChatParties (PrepareParties): the first two contacts who wrote in
    // it; a message's other party is the second of them when the sender is
    // the first, else the first.
    st.sql = QStringLiteral(
        "SELECT a.EventID AS EventID,\n"
        "  datetime(round(a.TimeStamp/1000.0), 'unixepoch', 'localtime') AS DT,\n"
        "  a.ContactID AS ContactID, substr(a.Body, 1, 5000) AS Body,\n"
        "  a.ThumbnailPath AS ThumbnailPath, a.PayloadPath AS PayloadPath,\n"
        "  a.MessageStatus AS MessageStatus, a.ChatID AS ChatID,\n"
        "  o.Name AS NCONTACT_MYNIK2, o.ClientName AS NCONTACT2, o.Number AS NumberCONTACT2,\n"
        "  o.DownloadID AS FotoCONTACT2, o.ContactID AS ContactID2,\n"
        "  substr(ch.Name, 1, 100) AS NCHAT, s.Name AS NCONTACT_MYNIK, s.ClientName AS NCONTACT,\n"
        "  s.Number AS NumberCONTACT, s.DownloadID AS FotoCONTACT\n"
        "FROM MessageInfo AS a\n"
        "LEFT JOIN Contact AS s ON s.ContactID=a.ContactID\n"
        "LEFT JOIN ChatInfo AS ch ON ch.ChatID=a.ChatID\n"
        "LEFT JOIN temp.ChatParties AS p ON p.ChatID=a.ChatID\n"
        "LEFT JOIN Contact AS o ON o.ContactID=(CASE WHEN a.ContactID=p.C1 THEN p.C2 ELSE p.C1 END)\n"
        "WHERE a.EventID>1\n");
    if (f.demand) {
        QStringList tests;
        for (const QString &w : DemandWords()) {
            tests << QStringLiteral("a.Body LIKE ? ESCAPE '\\'");
            st.values << ContainsPattern(w);
        }
        st.sql += QStringLiteral("AND (") + tests.join(QStringLiteral(" OR ")) + QStringLiteral(")\n");
    }
    if (!f.chats.isEmpty()) {
        QStringList marks;
        for (const qint64 id : f.chats) {
            marks << QStringLiteral("?");
            st.values << id;
        }
        st.sql += QStringLiteral("AND a.ChatID IN (") + marks.join(QLatin1Char(',')) + QStringLiteral(")\n");
    }
    for (const QString &w : f.words) {
        if (w.isEmpty())
            continue;
        st.sql += QStringLiteral("AND a.Body LIKE ? ESCAPE '\\'\n");
        st.values << ContainsPattern(w);
    }
    const QString tel = f.tel.trimmed();
    if (tel.size() >= 5) {
        st.sql += QStringLiteral("AND s.Number LIKE ? ESCAPE '\\'\n");
        st.values << ContainsPattern(tel);
    }
    if (f.forMe && !f.mine)
        st.sql += QStringLiteral("AND a.MessageStatus=0\n");
    else if (f.mine && !f.forMe)
        st.sql += QStringLiteral("AND a.MessageStatus>0\n");
    st.sql += QStringLiteral("ORDER BY a.EventID DESC");
    return st;
}

void PrepareParties(const QSqlDatabase &db)
{
    // One pass over the messages in their order: per chat, the first
    // contact who wrote and the first one after him who is not him.
    struct Two {
        qint64 first = 0, second = 0;
        bool hasSecond = false;
    };
    QHash<qint64, Two> parties;
    sqlitedb::ScanIntegers(db,
                           QStringLiteral("SELECT ChatID, ContactID FROM MessageInfo "
                                          "WHERE ChatID IS NOT NULL AND ContactID IS NOT NULL ORDER BY EventID"),
                           [&](const qint64 *v, int) {
                               auto it = parties.find(v[0]);
                               if (it == parties.end())
                                   parties.insert(v[0], Two{v[1], 0, false});
                               else if (!it->hasSecond && it->first != v[1]) {
                                   it->second = v[1];
                                   it->hasSecond = true;
                               }
                           });
    // Kept in the connection's own temporary database, never in the file.
    QSqlDatabase conn = db;
    QSqlQuery q(conn);
    auto run = [&q](const QString &sql) {
        if (!q.exec(sql))
            throw DbError(q.lastError().text());
    };
    run(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS ChatParties "
                       "(ChatID INTEGER PRIMARY KEY, C1 INTEGER, C2 INTEGER)"));
    conn.transaction();
    try {
        run(QStringLiteral("DELETE FROM temp.ChatParties"));
        if (!q.prepare(QStringLiteral("INSERT INTO temp.ChatParties VALUES (?, ?, ?)")))
            throw DbError(q.lastError().text());
        for (auto it = parties.cbegin(); it != parties.cend(); ++it) {
            q.bindValue(0, it.key());
            q.bindValue(1, it->first);
            q.bindValue(2, it->hasSecond ? QVariant(it->second) : QVariant());
            if (!q.exec())
                throw DbError(q.lastError().text());
        }
    } catch (const DbError &) {
        conn.rollback();
        throw;
    }
    conn.commit();
}

void ReadSearch(const QSqlDatabase &db, const Statement &st, ibreader::Rows &out)
{
    PrepareParties(db);
    static const QHash<QString, QString> shared = {
        {QStringLiteral("NCONTACT_MYNIK"), QStringLiteral("CONTACTID")},
        {QStringLiteral("NCONTACT"), QStringLiteral("CONTACTID")},
        {QStringLiteral("NUMBERCONTACT"), QStringLiteral("CONTACTID")},
        {QStringLiteral("FOTOCONTACT"), QStringLiteral("CONTACTID")},
        {QStringLiteral("NCONTACT_MYNIK2"), QStringLiteral("CONTACTID2")},
        {QStringLiteral("NCONTACT2"), QStringLiteral("CONTACTID2")},
        {QStringLiteral("NUMBERCONTACT2"), QStringLiteral("CONTACTID2")},
        {QStringLiteral("FOTOCONTACT2"), QStringLiteral("CONTACTID2")},
        {QStringLiteral("NCHAT"), QStringLiteral("CHATID")},
    };
    sqlitedb::ReadAll(db, st.sql, st.values, out, shared);
}

QString ChatListStatement()
{
    return QStringLiteral("SELECT ChatID, Name FROM ChatInfo WHERE Name<>'' ORDER BY Name");
}

QString CarriedNumber(const QString &number)
{
    return QString(number).remove(QStringLiteral("+38"));
}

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
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fi, QMimeDatabase::MatchContent);
    for (const QString &p : programs)
        if (type.inherits(p))
            return false;
    return true;
}

bool ShownWhole(const QString &path)
{
    return QFileInfo(path).fileName().contains(QLatin1String(".jpg"), Qt::CaseInsensitive);
}

QString MessengerFolder(const QString &dbPath)
{
    QString folder = QFileInfo(dbPath).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString AvatarCopyName(const QString &downloadId)
{
    if (downloadId.isEmpty() || downloadId == QLatin1String(".") || downloadId == QLatin1String("..")
        || downloadId.contains(QLatin1Char('/')) || downloadId.contains(QLatin1Char('\\'))
        || downloadId.contains(QChar(0)) || downloadId.contains(QLatin1Char(':')))
        return {};
    return downloadId + QStringLiteral(".jpg");
}

QString CopyAvatar(const QString &dbPath, const QString &downloadId, const QString &tmpFolder)
{
    const QString name = AvatarCopyName(downloadId);
    if (name.isEmpty())
        return {};
    const QString avatar = MessengerFolder(dbPath) + QStringLiteral("Avatars/") + downloadId;
    if (!QFileInfo(avatar).isFile())
        return {};
    QDir().mkpath(tmpFolder);
    const QString copy = QDir(tmpFolder).filePath(name);
    // Kept for later views: copied once.
    if (!QFileInfo::exists(copy))
        QFile::copy(avatar, copy);
    return QFileInfo(copy).isFile() ? copy : QString();
}

} // namespace viber
