// Run once when the build is configured: prints the engine's version for the
// status bar, which must not load the engine to show it.
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <cstdio>

int main()
{
    std::printf("%s", qWebEngineChromiumVersion());
    return 0;
}
