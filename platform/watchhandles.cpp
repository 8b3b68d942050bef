#include "platform/watchhandles.h"
#include "platform/watchsocket.h"

#include <chrono>

namespace dbwatch {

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
    std::unordered_map<Handle, Handle> children[3];
};
Maps &M()
{
    static Maps *maps = new Maps;
    return *maps;
}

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

std::mutex &Lock()
{
    return M().mutex;
}

std::shared_ptr<Server> ServerNamed(const std::string &key)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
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

void AddChild(Kind kind, Handle child, Handle db)
{
    if (!child || !db)
        return;
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.attachments.count(db))
        m.children[int(kind)][child] = db;
}

void ForgetChild(Kind kind, Handle child)
{
    Maps &m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.children[int(kind)].erase(child);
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
        for (auto &map : m.children)
            for (auto c = map.begin(); c != map.end();)
                c = c->second == db ? map.erase(c) : std::next(c);
    }
    // Its socket is the attachment's for as long as the duplicate is open.
    std::lock_guard<std::mutex> lock(gone->socketMutex);
    watchsocket::Release(gone->socket);
    gone->socket = -1;
}

} // namespace handles
} // namespace dbwatch
