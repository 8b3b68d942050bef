#pragma once
// The agency cloud of the information service stand-in, kept in memory:
// uploads stored by (SNUM, SNUMID) and updated when sent again, store ids of
// its own, the three list forms ("##" fields, CR LF lines), deletes by the
// store id or by the uploader's own id, the deletion of all of an
// installation's records of a kind, the membership list, the record card
// and the message pages and posts. Every installation belongs to one agency.
//
//   FakeService fake;
//   fakecloud::AgencyCloud cloudStore;
//   cloudStore.install(fake);
//   ... uploads ...
//   EXPECT_EQ(cloudStore.records(cloud::Kind::Sale).size(), 1);
#include "sharing/cloudproto.h"
#include "support/fake_service.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <functional>

namespace fakecloud {

struct Message {
    QString snum;
    QString text;
    QDateTime when;
};

struct Record {
    qint64 id = 0;               // the store's own id
    QString snum;                // the uploader's installation
    qint64 snumid = 0;           // the uploader's own id
    QMap<QString, QString> fields;   // the upload's fields by name
    QDate dateFill;
    QList<Message> messages;
};

class AgencyCloud {
public:
    explicit AgencyCloud(qint64 firstId = 500001);

    // Routes every path of the cloud on the service; trace, when set, sees
    // every request and its reply.
    using Trace = std::function<void(const FakeRequest &, const FakeReply &)>;
    void install(FakeService &fake, Trace trace = {});

    // Stores an upload as the add pages do; the record's store id.
    qint64 put(cloud::Kind kind, const QString &snum, const QMap<QString, QString> &fields);
    void addMessage(cloud::Kind kind, qint64 storeId, const QString &snum, const QString &text, const QDateTime &when);
    QList<Record> records(cloud::Kind kind) const;
    // The record uploaded by that installation under its own id, or nullptr-like (id 0).
    Record find(cloud::Kind kind, const QString &snum, qint64 snumid) const;

    // The list line of a record (no line break).
    static QString Line(cloud::Kind kind, const Record &r);
    // A whole list reply.
    QString List(cloud::Kind kind) const;

    // The pages, public so that tests can call them without the network.
    FakeReply Add(cloud::Kind kind, const FakeRequest &req);
    FakeReply Delete(cloud::Kind kind, const FakeRequest &req);
    FakeReply Info(cloud::Kind kind, const FakeRequest &req);
    FakeReply Members(const FakeRequest &req) const;
    FakeReply Card(const FakeRequest &req) const;
    FakeReply MessagesPage(cloud::Kind kind, const FakeRequest &req) const;
    FakeReply PostMessage(cloud::Kind kind, const FakeRequest &req);
    FakeReply ClientSearch(const FakeRequest &req) const;

    // The sale search's condition: the clause forms the search window writes
    // (comparisons, like, and/or groups over the sale record's columns). It
    // is read, never run; any other text is refused (false, with the reason).
    static bool Matches(const QString &where, cloud::Kind kind, const Record &r, bool &match, QString &error);

private:
    QList<Record> &of(cloud::Kind kind);
    const QList<Record> &of(cloud::Kind kind) const;

    mutable QMutex mutex_;
    QList<Record> sale_, rent_, client_;
    qint64 next_;
};

// A second installation's records (sale, rent, clients, with messages), so
// that a new user of the demonstration sees a shared base.
inline const QString kPartnerSnum = QStringLiteral("DEMO-PARTNER-0002");
void FillDemo(AgencyCloud &cloudStore);

} // namespace fakecloud
