#pragma once
// What the benchmarks over a slow link share: a Firebird server of the
// benchmark's own serving a program folder (tests/support/db_fixture.h), the
// tests' relay in front of it (tests/support/relay.h), every box and dialog
// noted and closed (one would stop the keys), and dm1 open through the relay.
#include "app/dm000.h"
#include "platform/seams.h"
#include "support/db_fixture.h"
#include "support/relay.h"

#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <memory>

namespace bench {

// Empty when it is ready; else why not. said gets what a box or a dialog
// would have shown.
inline QString OpenServedThroughRelay(std::unique_ptr<ServedProgramFolder> &served, std::unique_ptr<Relay> &relay,
                                      QStringList &said)
{
    served = std::make_unique<ServedProgramFolder>();
    if (served->server.outcome != LocalServer::Outcome::Ready)
        return QStringLiteral("no Firebird server of the benchmark's own: ") + served->server.reason();
    relay = std::make_unique<Relay>(served->server.server->port());
    if (relay->port() == 0)
        return QStringLiteral("the relay could not listen");
    seams::setMessageHook([&said](const seams::MessageRequest &m) {
        said << m.text;
        return QMessageBox::Ok;
    });
    seams::setDialogHook([&said](QDialog *) {
        said << QStringLiteral("(a dialog)");
        return int(QDialog::Rejected);
    });
    dm1 = new Tdm1;
    dm1->Password = served->server.password;
    try {
        dm1->Open(relay->host() + QLatin1Char(':') + served->file);
    } catch (const DbError &e) {
        return QStringLiteral("the database could not be opened through the relay: ") + e.text();
    }
    return QString();
}

// The data module closed and the hooks taken back (before the server goes).
inline void CloseServedThroughRelay()
{
    delete dm1;
    dm1 = nullptr;
    seams::setMessageHook({});
    seams::setDialogHook({});
}

} // namespace bench
