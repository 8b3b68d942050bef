#pragma once
// The descriptors of the eleven cards, one function each (carddescr_*.cpp).
#include "companion/carddescr.h"

#include <algorithm>

namespace storecard::cards {

Descriptor flat();
Descriptor house();
Descriptor plot();
Descriptor dacha();
Descriptor office();
Descriptor warehouse();
Descriptor premises();
Descriptor shop();
Descriptor cafe();
Descriptor salon();
Descriptor carService();

} // namespace storecard::cards
