/*
 * Answers the two forms from memory, so that a test can post objects and then count what was
 * accepted. Install hands one Partner to both route handlers and to the caller, so the counts read
 * are those Catalogue wrote. The mutex covers the keys, the next id and the picture total
 * together; Relay uses none of them and takes no lock.
 */
#include "support/partner_service.h"

namespace fakepartner {

FakeReply Partner::Catalogue(const FakeRequest &req)
{
    if (req.method != QLatin1String("POST") || req.field(QStringLiteral("SNUM")).isEmpty())
        return FakeReply::text(QStringLiteral("error: no installation code"));
    if (req.field(QStringLiteral("PL")).isEmpty() || req.field(QStringLiteral("KOMM")).size() < 60)
        return FakeReply::text(QStringLiteral("error: type or description missing"));
    QStringList key{req.field(QStringLiteral("SNUM"))};
    // Lower-cased, so "Main" and "MAIN" count as the same street; SNUM above keeps its case.
    for (const char *f : {"PL", "GOROD", "ULICA", "DOM", "CENA_PR", "CENA_AR"})
        key << req.field(QString::fromLatin1(f)).toLower();
    int pictures = 0;
    for (const FakePart &p : req.parts)
        if (p.name == QLatin1String("pictures[]") && p.isFile)
            ++pictures;
    QMutexLocker lock(&m_mutex);
    const QString k = key.join(QLatin1Char('|'));
    // Check and insert stay under one lock: of two equal forms at once, one gets "success 1001",
    // the other "dublicate", which adds neither pictures nor an id.
    if (m_keys.contains(k))
        return FakeReply::text(QStringLiteral("dublicate"));
    m_keys.insert(k);
    m_pictures += pictures;
    return FakeReply::text(QStringLiteral("success ") + QString::number(m_nextId++));
}

FakeReply Partner::Relay(const FakeRequest &req) const
{
    if (req.method != QLatin1String("POST") || req.field(QStringLiteral("SNUM")).isEmpty())
        return FakeReply::text(QStringLiteral("error: no installation code"));
    // Spaces around do not count: " ab " has two characters and is refused.
    if (req.field(QStringLiteral("email")).trimmed().size() < 3 || req.field(QStringLiteral("psw")).trimmed().size() < 3)
        return FakeReply::text(QStringLiteral("error: login refused"));
    return FakeReply::text(QStringLiteral("success"));
}

int Partner::Placed() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_keys.size());
}

int Partner::Pictures() const
{
    QMutexLocker lock(&m_mutex);
    return m_pictures;
}

std::shared_ptr<Partner> Install(FakeService &fake, Trace trace)
{
    auto partner = std::make_shared<Partner>();
    // The captured pointer keeps the partner alive even when the caller drops the returned one.
    fake.handle(QStringLiteral("/inet_spp/spp_add.php"), [partner, trace](const FakeRequest &req) {
        const FakeReply reply = partner->Catalogue(req);
        if (trace)
            trace(req, reply);
        return reply;
    });
    fake.handle(QStringLiteral("/som_est/som_order.php"), [partner, trace](const FakeRequest &req) {
        const FakeReply reply = partner->Relay(req);
        if (trace)
            trace(req, reply);
        return reply;
    });
    return partner;
}

} // namespace fakepartner
