/*
 * Opens a second connection to the database under test and uses it to probe for held rows. The
 * probe tries a write in a transaction and rolls it back, while the box check runs that probe from
 * the message callback and reports on destruction. Both ways of not waiting change the shared
 * fbtx::LockTimeoutSeconds and put it back afterwards.
 */
#include "support/colleague.h"
#include "support/scripted_seams.h"

#include <gtest/gtest.h>

#include "platform/fbtransaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

Colleague::Colleague(const QSqlDatabase &of)
    : m_name(QStringLiteral("colleague_%1").arg(quintptr(this)))
{
    m_db = QSqlDatabase::cloneDatabase(of, m_name);
    EXPECT_TRUE(m_db.open()) << m_db.lastError().text().toStdString();
}

Colleague::~Colleague()
{
    if (m_db.isOpen())
        m_db.rollback();   // what the test left open
    m_db.close();
    // Qt expects no QSqlDatabase handle to a connection when it is removed, so the member lets go
    // first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void Colleague::sql(const QString &text, const QVariantList &values)
{
    QSqlQuery q(m_db);
    // A failed ASSERT only leaves this function; the calling test runs on.
    ASSERT_TRUE(q.prepare(text)) << q.lastError().text().toStdString() << " in " << text.toStdString();
    for (const QVariant &v : values)
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << text.toStdString();
}

bool Colleague::writesAtOnce(const QString &text, const QVariantList &values)
{
    // The transaction takes its parameters as it starts: no wait for this
    // one alone.
    const int wait = fbtx::LockTimeoutSeconds;
    fbtx::LockTimeoutSeconds = 0;
    const bool started = m_db.transaction();
    fbtx::LockTimeoutSeconds = wait;
    EXPECT_TRUE(started) << m_db.lastError().text().toStdString();
    if (!started)
        return false;
    QSqlQuery q(m_db);
    // Any failure gives false, a bad statement as well as a held row.
    const bool ok = q.prepare(text) && [&] {
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }();
    q.finish();
    m_db.rollback();
    return ok;
}

NoLockWait::NoLockWait() : m_kept(fbtx::LockTimeoutSeconds)
{
    fbtx::LockTimeoutSeconds = 0;
}

NoLockWait::~NoLockWait()
{
    fbtx::LockTimeoutSeconds = m_kept;
}

RowFreeAtEachBox::RowFreeAtEachBox(ScriptedSeams &ui, Colleague &colleague, const QString &text,
                                   const QVariantList &values)
    : m_ui(ui)
{
    // Captured by reference, so the colleague must outlive this object. With three boxes and one
    // refused write, m_held ends at 1.
    m_ui.onMessage = [this, &colleague, text, values](const ShownMessage &) {
        m_held += colleague.writesAtOnce(text, values) ? 0 : 1;
    };
}

RowFreeAtEachBox::~RowFreeAtEachBox()
{
    m_ui.onMessage = nullptr;
    EXPECT_EQ(m_held, 0) << "boxes shown while the program held the row";
}
