#pragma once
// The data module of the database structure update: compares the database
// with the reference structure shipped in Update/ and applies the difference.
#include <QObject>

class TDataMdIbx : public QObject {
    Q_OBJECT
public:
    explicit TDataMdIbx(QObject *parent = nullptr) : QObject(parent) {}
    ~TDataMdIbx() override;
};

extern TDataMdIbx *DataMdIbx;
