/*
 * Opens the two connections of a structure update: each connect method checks that the form
 * exists, then passes its own three fields to one shared helper.
 */
#include "app/datamdibx.h"

#include "app/dm000.h"
#include "app/updatedb.h"

#include <QLineEdit>

TDataMdIbx *DataMdIbx = nullptr;

TDataMdIbx::TDataMdIbx(QObject *parent)
    : QObject(parent),
      IBDatabase1(new Tdm1(this, QStringLiteral("IBDatabase1"))),
      IBDatabase2(new Tdm1(this, QStringLiteral("IBDatabase2")))
{
}

TDataMdIbx::~TDataMdIbx()
{
    // Another instance may have taken the global since; only the one it points to clears it.
    if (DataMdIbx == this)
        DataMdIbx = nullptr;
}

static void connectFrom(Tdm1 *db, QLineEdit *path, QLineEdit *user, QLineEdit *password)
{
    // User and password go in before Open, which is given only the path.
    db->inData.setUserName(user->text());
    db->Password = password->text();
    db->Open(path->text());
}

void TDataMdIbx::DBCConnection1BeforeConnect()
{
    // The fields below are read through this pointer, so a null one must stop here.
    if (!FormUpdateDB)
        throw DbError(QStringLiteral("Обновление структуры базы не подготовлено"));
    connectFrom(IBDatabase1, FormUpdateDB->fnDatabaseMaster, FormUpdateDB->EditMUser, FormUpdateDB->EditMPswd);
}

void TDataMdIbx::DBCConnection2BeforeConnect()
{
    if (!FormUpdateDB)
        throw DbError(QStringLiteral("Обновление структуры базы не подготовлено"));
    connectFrom(IBDatabase2, FormUpdateDB->fnDatabaseTarget, FormUpdateDB->EditTUser, FormUpdateDB->EditTPswd);
}
