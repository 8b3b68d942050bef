#pragma once
// The demonstration (tools/demo.sh, ./run.sh --demo) as the program sees it.
//
// While it runs, the demonstration publishes the values its programs need in
// the program folder: Demo/service.ini ([Data] ServerUrl, UpdateKey, ViberDb),
// and its service holds a write lock on Demo/service.lock for as long as it
// answers. Every program started from that folder meanwhile (the
// administrator's and each agent's, whose own velmora.ini is never touched)
// takes those values over its own settings; once the service has ended (the
// lock is free, or the files are gone) they count no more. Only files of the
// program folder's owner that no one else may write count: a write lock can
// be held only by one who may write the file.
//
// The program tools/demo.sh starts holds a lock the script waits on
// (VELMORA_DEMO_RUN names it), so the script ends with that program and not
// with any other account's; the program an update starts in its place takes
// the hold over before this one ends.
#include <QString>

namespace demorun {

struct Values {
    bool running = false;   // a demonstration serves this program folder
    QString serverUrl, updateKey, viberDb;
};

// What the demonstration of programFolder (ending in '/') publishes; nothing
// (running false) when none runs there.
Values Published(const QString &programFolder);

// value, or the demonstration's own for key (ServerUrl, UpdateKey, ViberDb)
// where it runs and gives one.
QString Override(const Values &demo, const QString &key, const QString &value);

// Takes the hold named by VELMORA_DEMO_RUN, when set (a shared lock kept for
// the program's life, not passed to the programs it starts).
void HoldRun();
// Lets the next program started (the update's new program) inherit the hold.
void PassHoldOn();

} // namespace demorun
