#include "app/cardrow.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "platform/seams.h"

#include <QCoreApplication>
#include <QDialog>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace cardrow {

namespace {

QVariantMap readRow(QSqlQuery &q, const QString &sql, const QVariant &key)
{
    QVariantMap row;
    Exec(q, sql, {key});
    if (q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i).toUpper(), q.value(i));
    } else if (q.lastError().isValid()) {
        // The row is fetched (and locked) only now: a fetch that failed (a
        // row another transaction holds past the lock time-out) is an error,
        // never a row that is not there.
        const DbError e = DbErrorOf(q.lastError());
        q.finish();
        throw e;
    }
    q.finish();
    return row;
}

} // namespace

QVariantMap ReadRow(QSqlQuery &q, const QString &table, const QString &keyColumn, const QVariant &key)
{
    return readRow(q, QStringLiteral("select * from %1 where %2=?").arg(table, keyColumn), key);
}

QVariantMap ReadRowLocked(QSqlQuery &q, const QString &table, const QString &keyColumn, const QVariant &key)
{
    return readRow(q, QStringLiteral("select * from %1 where %2=? with lock").arg(table, keyColumn), key);
}

bool MergeOntoRow(QSqlQuery &q, rowmerge::HeldRow &held, const QString &table, const QVariant &id,
                  const QVariantMap &mine, const QMap<QString, QString> &captions, const QString &deletedText,
                  rowmerge::Outcome &out, QVariantMap *now, const std::function<void()> &rollback)
{
    const QVariantMap row = ReadRowLocked(q, table, QStringLiteral("ID"), id);
    if (now)
        *now = row;
    out = held.Merge(mine, row);
    if (out.ok())
        return true;
    held.Acknowledge(out, row);
    q.finish();
    if (rollback)
        rollback();
    else if (QSqlDriver *driver = const_cast<QSqlDriver *>(q.driver()))
        driver->rollbackTransaction();
    SayWhyUnsaved(out, captions, deletedText);
    return false;
}

QVariantList ParameterValues(const QStringList &params, const QVariantMap &values)
{
    QVariantList bound;
    bound.reserve(params.size());
    for (const QString &p : params) {
        const QVariant x = values.value(p);
        bound << (x.typeId() == QMetaType::QString ? DbText(x.toString()) : x);
    }
    return bound;
}

void ExecuteProcedure(QSqlQuery &q, const QString &procedure, const QStringList &params, const QVariantMap &values)
{
    const QString marks = QStringList(params.size(), QStringLiteral("?")).join(QLatin1Char(','));
    Exec(q, QStringLiteral("execute procedure %1(%2)").arg(procedure, marks), ParameterValues(params, values));
}

void ShowCard(QDialog *card, rowmerge::HeldRow &held, qint64 id, const std::function<void()> &show)
{
    if (id > 0)
        held.Expect();
    try {
        show();
        if (id <= 0 || !held.Unread())
            return;
        // Read, and no row: deleted on another workstation since the list
        // the card was opened from was read.
        seams::message(seams::BoxKind::Warning, ApplicationTitle, GoneText(id));
    } catch (const DbError &e) {
        ShowError(e);
        if (id <= 0)
            return;
    }
    // Not from here: the card is being shown, and a dialog run by exec()
    // that closed before its loop started would leave that loop running
    // with nothing on screen.
    QMetaObject::invokeMethod(card, [card] { card->reject(); }, Qt::QueuedConnection);
}

QString GoneText(qint64 id)
{
    return QStringLiteral("Запись ID %1 не найдена: она удалена на другом рабочем месте. Карточка не открыта, "
                          "обновите список.")
        .arg(id);
}

void PickListUnread(qint64 id, const DbError &e)
{
    if (id > 0)
        throw e;
    ShowError(e);
}

void SaveInDoubt::Saving(const QString &table, qint64 id, bool news, std::function<void()> takeOn,
                         const QString &keyColumn)
{
    m_table = table;
    m_key = keyColumn;
    m_id = id;
    m_news = news && id > 0;
    m_takeOn = std::move(takeOn);
}

std::function<void()> SaveInDoubt::Forget()
{
    std::function<void()> takeOn = std::move(m_takeOn);
    m_takeOn = nullptr;
    m_table.clear();
    m_key.clear();
    m_id = 0;
    m_news = false;
    return takeOn;
}

bool SaveInDoubt::Committed()
{
    const bool news = m_news || m_foundNews;
    m_foundNews = false;
    if (const std::function<void()> takeOn = Forget())
        takeOn();
    return news;
}

void SaveInDoubt::Resolve(const QSqlDatabase &db)
{
    if (!Pending()) {
        // What a save that wrote no new row would have taken on stays undone.
        Forget();
        return;
    }
    // The attachment that sent the save in doubt may live on on its server
    // (a link held, a path found dead), with the save's commit still to
    // arrive there and be carried out after this question has found no row:
    // the row would then be written twice. What the watch let go of on this
    // database is ended there first (at once: a request of it that comes
    // later is refused); what a commit already made there stays.
    if (QString failure; !dbwatch::EndLeftOnServer(fbattach::HandleOf(db), &failure))
        throw DbError(failure);
    bool there = false;
    {
        // The table and its key are the card's own, fixed text; the id is bound.
        QSqlQuery q(db);
        Exec(q, QStringLiteral("select 1 from %1 where %2=?").arg(m_table, m_key), {m_id});
        there = q.next();
        if (!there && q.lastError().isValid()) {
            // A fetch that failed is no answer: the save stays in doubt.
            const DbError e = DbErrorOf(q.lastError());
            q.finish();
            throw e;
        }
        q.finish();
    }
    const bool news = m_news;
    const std::function<void()> takeOn = Forget();
    if (!there)
        return;   // nothing of that save stayed: this one writes anew
    m_foundNews = m_foundNews || news;
    if (takeOn)
        takeOn();
}

namespace {
const QString kUnreadText = QStringLiteral("Карточка не прочитана из базы данных, когда открывалась: ничего не "
                                           "сохранено.\nЗакройте её и откройте снова.");
} // namespace

void SayWhyUnsaved(const rowmerge::Outcome &o, const QMap<QString, QString> &captions, const QString &deletedText)
{
    if (o.deleted)
        seams::message(seams::BoxKind::Warning, ApplicationTitle, deletedText);
    else if (o.unread)
        seams::message(seams::BoxKind::Warning, ApplicationTitle, kUnreadText);
    else if (!o.conflicts.isEmpty())
        seams::message(seams::BoxKind::Warning, ApplicationTitle, rowmerge::ConflictMessage(o.conflicts, captions));
}

} // namespace cardrow
