/*
 * Gives each test its own writable copy of the template store, an alias file that points to it, a
 * main form and the user globals. The base SetUp runs first because the paths here start from dir;
 * the form goes before the base TearDown. storeSql and storeScalar work on the connection from
 * store::Db() and turn a DbError into a test failure.
 */
#pragma once
// A program folder with the local database and a companion store of its own
// (a copy of the template store) named by the alias du_zavo in aliases.ini.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "companion/storedb.h"
#include "support/db_fixture.h"

#include <QFile>
#include <QSqlQuery>

class StoreTest : public DbTest {
protected:
    QString storeFile;
    TMainForm *main = nullptr;

    void SetUp() override
    {
        DbTest::SetUp();
        storeFile = dir + QStringLiteral("Data/DU_ZAVO.GDB");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEMPLATE_STORE), storeFile));
        // QFile::copy carries the permissions over, so a read-only template would otherwise give a
        // store that refuses the inserts.
        QFile::setPermissions(storeFile, QFile::ReadOwner | QFile::WriteOwner);
        writeAliases(QStringLiteral("IBLOCAL=/tmp/none.gdb\ndu_zavo=") + storeFile + QLatin1Char('\n'));
        MainForm = main = new TMainForm;
        main->mAliasBDE.SetText(QStringLiteral("IBLOCAL\r\ndu_zavo"));
        UserLogin = QStringLiteral("ivan");
        UserRegion = QStringLiteral("Киевская область");
        UserCity = QStringLiteral("Киев");
    }
    void TearDown() override
    {
        delete main;
        main = nullptr;
        MainForm = nullptr;
        DbTest::TearDown();
    }
    void writeAliases(const QString &text)
    {
        QFile f(dir + QStringLiteral("aliases.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // A statement on the store; fails the test on error.
    void storeSql(const QString &text, const QVariantList &values = {})
    {
        QSqlQuery q(store::Db());
        try {
            Exec(q, text, values);
        } catch (const DbError &e) {
            ADD_FAILURE() << text.toStdString() << ": " << e.text().toStdString();
        }
    }
    QVariant storeScalar(const QString &text, const QVariantList &values = {})
    {
        QSqlQuery q(store::Db());
        try {
            Exec(q, text, values);
        } catch (const DbError &e) {
            ADD_FAILURE() << text.toStdString() << ": " << e.text().toStdString();
            return {};
        }
        // No row gives an invalid QVariant, as a failed statement does, but without failing the
        // test.
        return q.next() ? q.value(0) : QVariant();
    }
};
