/*
 * Carries out the browsers' database commands and prepares texts, links and folder lists for them.
 * The deleting and listing functions start dm1's shared transaction with begin(), run their
 * statements on dm1->qTemp and commit; a failure that stops the work goes through rollback(). The
 * other functions work on strings and the file system, apart from AdvertisementStored, which reads
 * one count. Because the query object is shared, none of the database functions may be called
 * while a caller is still reading rows from dm1->qTemp.
 */
#include "objects/ownactions.h"

#include "app/dm000.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace ownactions {

namespace {

// Firebird takes at most 1,500 values in one IN list; a selection may be larger.
constexpr int kChunk = 500;

// placeholders(3) gives "?,?,?": 2n-1 characters, so the reserve of 2n is enough. For 0 the result
// is empty and "in ()" is no valid SQL, so callers pass at least one value.
QString placeholders(int n)
{
    QString s;
    s.reserve(n * 2);
    for (int i = 0; i < n; ++i)
        s += i ? QStringLiteral(",?") : QStringLiteral("?");
    return s;
}

// The shared transaction, started afresh: what another command left in it
// is committed first, so a rollback here undoes only this command.
void begin()
{
    if (dm1->IBTransaction.InTransaction())
        dm1->IBTransaction.Commit();
    dm1->IBTransaction.StartTransaction();
}

void rollback()
{
    // The query is finished before the rollback, so that it holds no open result of the
    // transaction being ended.
    dm1->qTemp.finish();
    try {
        dm1->IBTransaction.Rollback();
    } catch (const DbError &) {
        // the connection is gone: nothing was committed
    }
}

} // namespace

bool DeleteObjects(ownquery::Kind kind, const QList<qint64> &ids, QString *error)
{
    if (ids.isEmpty())
        return true;
    const QString table = QLatin1String(kind == ownquery::Kind::Sale ? "prodazha" : "arenda");
    try {
        begin();
        // 1,200 ids run as 500, 500 and 200. The commit stands after the loop, so a failure in the
        // third part also undoes the first two.
        for (qsizetype from = 0; from < ids.size(); from += kChunk) {
            const QList<qint64> part = ids.mid(from, kChunk);
            QVariantList values;
            for (qint64 id : part)
                values << id;
            const QString list = placeholders(int(part.size()));
            Exec(dm1->qTemp, QStringLiteral("delete from %1 where id in (%2)").arg(table, list), values);
            Exec(dm1->qTemp, QStringLiteral("delete from CLIENT_BASKET where OBJ_ID in (%1)").arg(list), values);
        }
        dm1->qTemp.finish();
        dm1->IBTransaction.Commit();
    } catch (const DbError &e) {
        rollback();
        if (error)
            *error = e.text();
        return false;
    }
    return true;
}

bool AdvertisementStored(qint64 id)
{
    if (id <= 0)
        return false;
    try {
        Exec(dm1->qTemp, QStringLiteral("select count(*) as Total from INET where ID=?"), {id});
        const bool found = dm1->qTemp.next() && dm1->qTemp.value(0).toInt() > 0;
        dm1->qTemp.finish();
        return found;
    } catch (const DbError &) {
        dm1->qTemp.finish();
        return false;
    }
}

bool DeleteAdvertisement(qint64 id, QString *error)
{
    try {
        begin();
        Exec(dm1->qTemp, QStringLiteral("delete from INET where id=?"), {id});
        Exec(dm1->qTemp, QStringLiteral("delete from CLIENT_BASKET where OBJ_ID=?"), {id});
        dm1->qTemp.finish();
        dm1->IBTransaction.Commit();
    } catch (const DbError &e) {
        rollback();
        if (error)
            *error = e.text();
        return false;
    }
    return true;
}

QStringList IntermediaryNumbers(const QStringList &numbers)
{
    QStringList out;
    for (const QString &n : numbers) {
        const QString t = n.trimmed();
        // The length counts characters, not digits: "12-34-5" passes with 7, "123456" does not.
        if (t.size() >= 7)
            out << t;
    }
    return out;
}

int AddIntermediaries(const QStringList &numbers)
{
    int added = 0;
    try {
        begin();
    } catch (const DbError &) {
        return 0;
    }
    // Each insert has its own catch, so a refused number does not stop the rest: three numbers
    // with one refused give 2. The count holds only once the commit below succeeds; otherwise 0 is
    // returned.
    for (const QString &n : numbers) {
        try {
            Exec(dm1->qTemp, QStringLiteral("insert into POSREDNIK(TEL) values(?)"), {n});
            ++added;
        } catch (const DbError &) {
            // already listed: passed over (the statement alone is undone)
        }
        dm1->qTemp.finish();
    }
    try {
        dm1->IBTransaction.Commit();
    } catch (const DbError &) {
        rollback();
        return 0;
    }
    return added;
}

bool RemoveIntermediaries(const QStringList &numbers, QString *error)
{
    try {
        begin();
        for (const QString &n : numbers)
            Exec(dm1->qTemp, QStringLiteral("delete from POSREDNIK where TEL=?"), {n});
        dm1->qTemp.finish();
        dm1->IBTransaction.Commit();
    } catch (const DbError &e) {
        rollback();
        if (error)
            *error = e.text();
        return false;
    }
    return true;
}

QString PortfolioText(const QStringList &parts)
{
    return parts.join(QLatin1Char(' ')).left(250);
}

bool MapAddress(const QString &region, const QString &town, const QString &street, const QString &house,
                QString *address)
{
    QString t = town;
    // A town of "~" alone becomes empty here and is refused, leaving *address untouched.
    t.remove(QLatin1Char('~'));
    if (t.isEmpty())
        return false;
    if (address)
        *address = region + QStringLiteral(", ") + t + QStringLiteral(", ") + street + QStringLiteral(", ") + house;
    return true;
}

QString SourceLink(const QString &link, QString *message)
{
    QString m;
    QString out;
    const QString t = link.trimmed();
    // This test comes before parsing: a "?" with no "=" anywhere is refused even when the rest
    // would be a valid http link.
    if (link.contains(QLatin1Char('?')) && !link.contains(QLatin1Char('='))) {
        m = QStringLiteral("Объявление без ссылки с сайта: ") + link;
    } else if (t.isEmpty()) {
        m = QStringLiteral("Объект без ссылки.");
    } else {
        const QUrl url(t, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
            out = t;
        else
            m = QStringLiteral("Объявление без ссылки с сайта: ") + link;
    }
    if (message)
        *message = m;
    return out;
}

QStringList PhotoFolders(const QString &photoPath, const QStringList &numbers, qint64 idinet)
{
    QStringList out;
    if (photoPath.isEmpty())
        return out;
    // The root is resolved through symbolic links, as each folder is below; otherwise the prefix
    // test would compare two spellings of one place. A path that does not exist resolves to an
    // empty string.
    const QString root = QFileInfo(photoPath).canonicalFilePath();
    if (root.isEmpty())
        return out;
    QStringList names;
    for (const QString &n : numbers)
        if (!n.isEmpty())
            names << n;
    if (idinet > 0)
        names << QStringLiteral("ID_") + QString::number(idinet);
    for (const QString &name : names) {
        const QFileInfo fi(QDir(root).filePath(name));
        if (!fi.isDir())
            continue;
        const QString real = fi.canonicalFilePath();
        // A "number" such as "../x" must not lead out of the photo folder.
        if (real.isEmpty() || !real.startsWith(root + QLatin1Char('/')))
            continue;
        // Two equal numbers, or two links to one folder, resolve to the same path and are listed
        // once.
        if (!out.contains(real))
            out << real;
    }
    return out;
}

} // namespace ownactions
