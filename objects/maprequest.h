#pragma once
// Shows an address on the map window: creates fGoogleMap when it is closed,
// brings it up beside the caller (not modal) and writes the address into
// its memo.
#include <QString>

void MapRequest(const QString &address);
