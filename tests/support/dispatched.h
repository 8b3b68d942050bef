#pragma once
// Runs a piece of a test as the program runs its handlers: from the event
// loop, so that what it lets escape goes where the application dispatches
// its events (TApplication::notify), not into the test.
#include <functional>

void RunDispatched(const std::function<void()> &fn);
