#pragma once
// Numbers typed into a card as the agent types them, and the look-up of
// the card's numbers (platform/restcall.h, a card's NumbersCheck) waited
// for as the program waits for it: with the event loop running, however
// long the machine takes, never against a clock.
//
//   RestCall *check = NumbersCheckOf(card);
//   QTest::keyClicks(field, "0671234567");    // keys come one by one, no loop between them
//   WaitForRest(check, [&] { seen << shownNow(); });
#include "platform/restcall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>
#include <functional>

// The card's look-up of its numbers.
inline RestCall *NumbersCheckOf(QWidget *card)
{
    return card ? card->findChild<RestCall *>(QStringLiteral("NumbersCheck")) : nullptr;
}

// Runs the event loop until no look-up waits for the rest; after each pass
// of the loop, each (when given) sees what the card shows then. A look-up
// that a rest triggered and the next one always fall in different passes.
inline void WaitForRest(RestCall *check, const std::function<void()> &each = {})
{
    while (check && check->Pending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (each)
            each();
    }
}
