#pragma once
// The data module of the database structure update: the two connections of
// the comparison, the reference database of the release (the master) and the
// local database (the target). Neither is connected until the structure
// update reads them; the names, user and password come from the hidden form
// TFormUpdateDB just before each connects.
#include <QObject>

class Tdm1;

class TDataMdIbx : public QObject {
    Q_OBJECT
public:
    explicit TDataMdIbx(QObject *parent = nullptr);
    ~TDataMdIbx() override;

    Tdm1 *IBDatabase1;   // master
    Tdm1 *IBDatabase2;   // target

    // Connect the master / the target with the form's path, user and
    // password. Throw DbError.
    void DBCConnection1BeforeConnect();
    void DBCConnection2BeforeConnect();
};

extern TDataMdIbx *DataMdIbx;
