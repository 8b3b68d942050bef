/*
 * Keeps the process-wide maps by which a handle of the client library is traced to its attachment
 * record, and the server records kept by key. A transaction, statement or blob is looked up in two
 * steps, first to its database handle and then to the record, under one lock. Records are shared
 * pointers, so one handed out stays usable after its entry is erased. An attachment has to be
 * added before what it holds, and a transaction before its read-only mark, or the addition is
 * dropped.
 */
#include "platform/watchhandles.h"
#include "platform/watchsocket.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace dbwatch {

// Steady time, so a change of the system's clock cannot stretch or shrink a measured wait; the
// value is no calendar date.
qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace handles {

namespace {
// Made once and never destroyed: the watch's threads may still look at them
// while the process ends.
struct Maps {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Server>> servers;
    std::unordered_map<Handle, AttachmentPtr> attachments;
    std::unordered_map<Handle, AttachmentPtr> services;
    // A plain list, since an attachment being made has no handle to be found by.
    std::vector<AttachmentPtr> pending;
    // Indexed by Kind (0 transaction, 1 statement, 2 blob), each from child handle to database
    // handle.
    std::unordered_map<Handle, Handle> children[3];
    std::unordered_set<Handle> readOnly;
};
Maps &M()
{
    static Maps *maps = new Maps;
    return *maps;
}

// A negative kind means h is itself a database handle. With statement 7 on database 3,
// children[1][7] gives 3, and attachments[3] the record; a miss at either step gives null.
AttachmentPtr Find(int kind, Handle h)
{
    if (!h)
        return {};
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    Handle db = h;
    if (kind >= 0) {
        const auto it = m.children[kind].find(h);
        if (it == m.children[kind].end())
            return {};
        db = it->second;
    }
    const auto at = m.attachments.find(db);
    return at == m.attachments.end() ? nullptr : at->second;
}
} // namespace

void ReleaseSocket(Attachment &a)
{
    // Its socket is the attachment's for as long as the duplicate is open.
    std::lock_guard<std::mutex> lock(a.socketMutex);
    watchsocket::Release(a.socket);
    a.socket = -1;
}

// Not recursive: a thread holding it must not call the lookups or changes here, which lock it
// themselves.
std::mutex &Lock()
{
    return M().mutex;
}

std::shared_ptr<Server> ServerNamed(const std::string &key)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    // The empty entry made here is filled under the same lock, so threads asking first for one key
    // share one record.
    std::shared_ptr<Server> &s = m.servers[key];
    if (!s) {
        s = std::make_shared<Server>();
        s->key = key;
    }
    return s;
}

std::shared_ptr<Server> FindServer(const std::string &key)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    const auto it = m.servers.find(key);
    return it == m.servers.end() ? nullptr : it->second;
}

void AddAttachment(const AttachmentPtr &a)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.attachments[a->db] = a;
}

AttachmentPtr OfDb(Handle db) { return Find(-1, db); }
AttachmentPtr OfTransaction(Handle tr) { return Find(int(Kind::Transaction), tr); }
AttachmentPtr OfStatement(Handle stmt) { return Find(int(Kind::Statement), stmt); }
AttachmentPtr OfBlob(Handle blob) { return Find(int(Kind::Blob), blob); }

std::vector<AttachmentPtr> All()
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    std::vector<AttachmentPtr> all;
    all.reserve(m.attachments.size());
    for (const auto &[db, a] : m.attachments)
        all.push_back(a);
    return all;
}

// A record standing in two of the containers at once comes out twice.
std::vector<AttachmentPtr> Looked()
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    std::vector<AttachmentPtr> all(m.pending);
    for (const auto &[db, a] : m.attachments)
        all.push_back(a);
    for (const auto &[svc, a] : m.services)
        all.push_back(a);
    return all;
}

void AddPending(const AttachmentPtr &a)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.pending.push_back(a);
}

void ForgetPending(const AttachmentPtr &a)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.pending.erase(std::remove(m.pending.begin(), m.pending.end(), a), m.pending.end());
}

void AddService(Handle svc, const AttachmentPtr &a)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.services[svc] = a;
}

AttachmentPtr OfService(Handle svc)
{
    if (!svc)
        return {};
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    const auto it = m.services.find(svc);
    return it == m.services.end() ? nullptr : it->second;
}

void ForgetService(Handle svc)
{
    // Keeps the record alive past the erase, so its socket is released without the maps' lock
    // held.
    AttachmentPtr gone;
    {
        Maps &m = M();
        std::lock_guard<std::mutex> lock(m.mutex);
        const auto it = m.services.find(svc);
        if (it == m.services.end())
            return;
        gone = it->second;
        m.services.erase(it);
    }
    ReleaseSocket(*gone);
}

void AddChild(Kind kind, Handle child, Handle db)
{
    if (!child || !db)
        return;
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Checked under the lock that inserts, so a child arriving after its attachment was forgotten
    // leaves no stale entry.
    if (m.attachments.count(db))
        m.children[int(kind)][child] = db;
}

void ForgetChild(Kind kind, Handle child)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.children[int(kind)].erase(child);
    // Otherwise a later transaction given the same handle would pass for read-only.
    if (kind == Kind::Transaction)
        m.readOnly.erase(child);
}

void NoteReadOnly(Handle tr)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.children[int(Kind::Transaction)].count(tr))
        m.readOnly.insert(tr);
}

bool ReadOnly(Handle tr)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.readOnly.count(tr) != 0;
}

void ForgetAttachment(Handle db)
{
    AttachmentPtr gone;
    {
        Maps &m = M();
        std::lock_guard<std::mutex> lock(m.mutex);
        const auto it = m.attachments.find(db);
        if (it == m.attachments.end())
            return;
        gone = it->second;
        m.attachments.erase(it);
        // Walks the children of every attachment: forgetting database 3 drops transaction 5 of 3
        // with its mark, and keeps 6 of 4.
        for (int kind = 0; kind < 3; ++kind) {
            auto &map = m.children[kind];
            for (auto c = map.begin(); c != map.end();) {
                if (c->second == db) {
                    // Before the erase below, which ends the entry the handle is read from.
                    if (kind == int(Kind::Transaction))
                        m.readOnly.erase(c->first);
                    c = map.erase(c);
                } else {
                    c = std::next(c);
                }
            }
        }
    }
    ReleaseSocket(*gone);
}

} // namespace handles
} // namespace dbwatch
