// velmora-ini: reads or sets keys of the program's ini file the way the
// program does (platform/inifile.*): names in any case, the value verbatim,
// every other line kept. Used by the scripts in tools/.
//   velmora-ini FILE get SECTION KEY        prints the value (exit 1 when absent)
//   velmora-ini FILE set SECTION KEY VALUE  sets it (the line stays where it is)
// Several operations may follow one another in one call (each process start
// costs the demonstration's start time): each get prints one line, an empty
// one for an absent key (the exit status is then 1), and the sets are saved
// together once all are read.
//   velmora-ini FILE get Data ServerUrl get Data UpdateKey set Data ViberDb x
#include "platform/inifile.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    auto usage = [] {
        std::fprintf(stderr, "usage: velmora-ini FILE (get SECTION KEY | set SECTION KEY VALUE)...\n");
        return 2;
    };
    if (a.size() < 5)
        return usage();
    // The whole command line is checked before anything is printed or saved.
    for (int i = 2; i < a.size();) {
        if (a[i] == QLatin1String("get") && i + 2 < a.size())
            i += 3;
        else if (a[i] == QLatin1String("set") && i + 3 < a.size())
            i += 4;
        else
            return usage();
    }
    IniFile ini(a[1]);
    // A file that cannot be read is never read as an empty one.
    if (!ini.readError().isEmpty()) {
        std::fprintf(stderr, "velmora-ini: %s\n", ini.readError().toUtf8().constData());
        return 1;
    }
    bool absent = false;
    bool changed = false;
    for (int i = 2; i < a.size();) {
        if (a[i] == QLatin1String("get")) {
            if (ini.contains(a[i + 1], a[i + 2]))
                std::printf("%s\n", ini.value(a[i + 1], a[i + 2]).toUtf8().constData());
            else {
                std::printf("\n");
                absent = true;
            }
            i += 3;
        } else {
            ini.setValue(a[i + 1], a[i + 2], a[i + 3]);
            changed = true;
            i += 4;
        }
    }
    if (changed && !ini.save()) {
        std::fprintf(stderr, "velmora-ini: %s\n", ini.error().toUtf8().constData());
        return 1;
    }
    return absent ? 1 : 0;
}
