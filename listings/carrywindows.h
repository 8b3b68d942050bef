#pragma once
// The items of the advertisement browsers and of the export dialog that carry
// advertisements into own objects (rules in carry.h).
#include "listings/carry.h"

class TAdBrowser;
class TOwnObjectCard;

namespace carry {

// Writes a fill into the card's edits by their names (each write runs the
// edit's change handler, as typing would).
void ApplyFill(TOwnObjectCard *card, const Fill &fill);
// The current advertisement of a browser with the card shown.
void CarryOne(TAdBrowser *browser, Case c);
// Every advertisement of the browser's list, saved unseen; the browsers end
// with their message box. log and afterRow: the export dialog's.
RunResult CarryList(TAdBrowser *browser, Case c,
                    const std::function<void(const QString &, const QColor &)> &log = {},
                    const std::function<void()> &afterRow = {});
// The context of the fill as the program has it now.
Context CurrentContext();

} // namespace carry
