// Linked whole into every test program (velmora_test() in tests/CMakeLists.txt):
// the skips of its server tests are noted for the machine-server test
// (support/server_tests.h).
#include "support/server_tests.h"

namespace {
const bool installed = servertests::InstallListener();
}
