// velmora-ini: reads or sets one key of the program's ini file the way the
// program does (platform/inifile.*): names in any case, the value verbatim,
// every other line kept. Used by the scripts in tools/.
//   velmora-ini FILE get SECTION KEY        prints the value (exit 1 when absent)
//   velmora-ini FILE set SECTION KEY VALUE  sets it (the line stays where it is)
#include "platform/inifile.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 5 && a[2] == QLatin1String("get")) {
        IniFile ini(a[1]);
        if (!ini.contains(a[3], a[4]))
            return 1;
        std::printf("%s\n", ini.value(a[3], a[4]).toUtf8().constData());
        return 0;
    }
    if (a.size() == 6 && a[2] == QLatin1String("set")) {
        IniFile ini(a[1]);
        ini.setValue(a[3], a[4], a[5]);
        if (!ini.save()) {
            std::fprintf(stderr, "velmora-ini: %s\n", ini.error().toUtf8().constData());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: velmora-ini FILE get SECTION KEY | velmora-ini FILE set SECTION KEY VALUE\n");
    return 2;
}
