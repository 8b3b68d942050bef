#pragma once
// What the program keeps of its agent's actions and of its connection to
// the database between them: below the event dispatch (TApplication) and
// the data module, which both call it. The watch over the attachments
// themselves is platform/dbwatch.h.
//
// An action is one input event of the agent (a press, a double click, a key,
// a shortcut; however many widgets Qt delivers it to) in the main window or
// inside a card or a dialog, not in a box an action shows; or a call queued
// from outside any action. Everything here belongs to the GUI thread: the
// events of other threads never move it.
#include "platform/dbbase.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class Tdm1;

namespace dbnet {
// Whether a fault is a lost connection to the database (or the database
// shut down, or the server did not take the connection).
bool IsConnectionLost(DbFault fault);
// Whether it is a server that does not answer (held silent, or a wait that
// ended without its answer).
bool IsNotAnswering(DbFault fault);

// Why the program has no database: the words of the last failure to open
// it, whatever failed (the start, the late open, a connection made again);
// empty once it opened. What an action without the database says
// (NoDatabaseText), and what a box says in place of a lost connection while
// the shared connection is closed for that failure (Said).
void NoteNoDatabase(const DbError &why);
void NoteNoDatabase(const QString &why);
QString NoDatabaseWhy();
// What a box shows for a database error.
DbError Said(const DbError &error);

// What the program let go of on its servers and has not ended there yet
// (its servers did not answer meanwhile) is recorded in the agent's own
// folder as it changes, each attachment by its mark (platform/dbwatch.h),
// and handed to the watch at the next start, which ends it once the server
// answers (NoteLeftEarlier), where its mark still holds: a program ended
// during an outage, or killed, leaves it for its next start. folder: the
// agent's own data folder (AgentDataFolder), whatever the program folder
// is; made 0700 when missing; the record is taken only as the agent's own
// file there. Called once, at the start.
void KeepLetGo(const QString &folder);
// A lost connection was said to the agent (ShowError, the net of notify).
void NoteConnectionLost();
// Whether one was said since the last call; clears the note.
bool TakeConnectionLost();

// Before an action of the agent reaches the database: the watch looks at the
// shared attachment (platform/dbwatch.h: nothing is sent while it answered
// lately; a question after a quiet spell is waited for by the first
// statement that needs it). A dead attachment, or one let go, is made again
// now, whatever the shared transaction held (its window says so when it
// saves: TIBTransaction::Commit). False when the connection could not be
// made again or its server does not answer; while its server is held silent
// nothing is tried, and false at once.
bool BeforeAction(Tdm1 &dm);
// The same, for the agent's next action after a lost connection was said.
bool ReconnectIfLost(Tdm1 &dm);
// The start could not open the database: while open is set, each action
// of the agent that finds the shared connection closed calls it first,
// which opens the database as the start would (and does what the start
// left undone for want of it) and says whether it did. Cleared by an empty
// function.
void SetLateOpen(std::function<bool()> open);
// How many times an action waited for the server and went on without its
// answer.
int WaitsWithoutAnswer();

// A lost connection or a server that does not answer is said once an action:
// true the first time in the action being dispatched (always outside one).
bool FirstLostBoxOfAction();
// A card's save committed in the action being dispatched: what fails after
// it in the same action (the list read again, its counter) is said as the
// list's failure, not the save's (ShowError).
void NoteSaved();
bool SavedInThisAction();

// The dispatcher's part (TApplication::notify, GUI thread only).
struct ActionState {
    int depth = 0;        // dispatches under way on the GUI thread
    quint64 action = 0;   // actions counted so far
};
ActionState State();
// An event is being dispatched on the GUI thread; input: it is an input
// event of the agent outside a box. True when it begins a new action.
bool EnterDispatch(bool input, bool queuedCall);
void LeaveDispatch(bool input);
} // namespace dbnet
