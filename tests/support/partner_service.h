#pragma once
// The partner-sales catalogue and the MLS relay of the information service
// stand-in:
// - /inet_spp/spp_add.php takes an object with its photographs and answers
//   "success" and the catalogue id, or "dublicate" when the installation
//   placed an object of the same type, town, street, house and prices before;
//   a form without SNUM, type or description answers an error text.
// - /som_est/som_order.php answers "success" to a form with SNUM, a login
//   and a password, and an error text otherwise.
#include "support/fake_service.h"

#include <QMutex>
#include <QSet>
#include <functional>
#include <memory>

namespace fakepartner {

using Trace = std::function<void(const FakeRequest &, const FakeReply &)>;

// The answers of the two pages (the catalogue remembers what was placed).
class Partner {
public:
    FakeReply Catalogue(const FakeRequest &req);
    FakeReply Relay(const FakeRequest &req) const;
    // Objects placed so far, and the photographs they came with.
    int Placed() const;
    int Pictures() const;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_keys;
    int m_nextId = 1001;
    int m_pictures = 0;
};

// Routes both pages on the service; the partner lives as long as the service.
std::shared_ptr<Partner> Install(FakeService &fake, Trace trace = {});

} // namespace fakepartner
