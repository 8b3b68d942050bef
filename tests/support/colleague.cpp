#include "support/colleague.h"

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
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void Colleague::sql(const QString &text, const QVariantList &values)
{
    QSqlQuery q(m_db);
    ASSERT_TRUE(q.prepare(text)) << q.lastError().text().toStdString() << " in " << text.toStdString();
    for (const QVariant &v : values)
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << text.toStdString();
}
