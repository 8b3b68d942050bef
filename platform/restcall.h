#pragma once
// A look-up made once what it is for has rested (its rest a RestTimer,
// platform/rest.h): a number typed digit by
// digit is looked up once, when the agent pauses, and no key waits for the
// database.
//
//   check = new RestCall(card, [card] { return card->Numbers(); },
//                        [card](const QStringList &numbers) -> RestCall::Show {
//                            Rows rows = ...;   // read for these numbers (a round trip or more)
//                            return [card, rows] { ...put rows on screen... };
//                        });
//   check->Watch(Tel1);          // typed: looked up once the typing rests;
//                                // written by the program: looked up now
//   before a save:  check->Flush();   // a look-up still waiting, or one
//                                     // that failed, is made now
//
// Touch() starts the rest again; the look-up is made once no Touch() came
// for restcall::TypingMs. A look-up has two steps: the read goes to the
// database, the show puts what it found on screen. What it found is shown
// only while the input (the numbers in the fields) is still what the read
// was made for: a read whose input changed meanwhile is dropped, never
// shown, and made again once the new input has rested.
//
// A read that cannot be made (the server does not answer, the connection
// is lost) catches its error, says it itself (a note in the card) and
// calls Failed(): the look-up is still owed. Flush() makes it again, for
// the input as it is then, so that a save after the link came back shows
// what the read finds (and the note goes); a read that fails again says
// so again, and the save goes on.
#include <QObject>
#include <QStringList>
#include <functional>

class QLineEdit;
class RestTimer;

namespace restcall {
// How long typing rests before its look-up is made, in ms: longer than key
// auto-repeat and the gaps of ordinary typing, short enough that a look-up
// over a slow link shows well within a second of the last key. Read at
// every Touch(); tests set it.
extern int TypingMs;
} // namespace restcall

class RestCall : public QObject {
    Q_OBJECT
public:
    using Show = std::function<void()>;
    using Input = std::function<QStringList()>;
    // read gets the input as it stands and returns what shows its outcome
    // (empty: nothing to show). It catches what it says itself, and calls
    // Failed() when the look-up could not be made.
    using Read = std::function<Show(const QStringList &input)>;

    RestCall(QObject *parent, Input input, Read read);

    // A field the look-up is for. Each change of its text first calls
    // changed (what the field does at once: its colour back, say); then a
    // change the agent made (a key, a paste) waits for the rest, and one
    // the program made (a caller's text, a paste button) is looked up now.
    void Watch(QLineEdit *edit, std::function<void()> changed = {});

    // A change typed: the look-up waits for the rest (again).
    void Touch();
    // The look-up now; one waiting for the rest is taken with it.
    void Run();
    // A look-up waiting for the rest, or the last one made when it failed,
    // made now; false when none is owed.
    bool Flush();
    // A look-up waiting for the rest is dropped, and one that failed is no
    // longer owed (its window closes).
    void Cancel();
    bool Pending() const;
    // Called by the read being made: it could not be made. Each look-up
    // starts as made; one that failed is owed until the next is made.
    void Failed();

    // Look-ups made so far (tests count them).
    int LookUps() const { return m_lookUps; }
    // Runs between a read and its show, where whatever came in while the
    // read waited on the server is handled (tests put a key there).
    std::function<void()> AfterRead;

private:
    void make();

    Input m_input;
    Read m_read;
    RestTimer *m_rest;   // the typing's rest (platform/rest.h)
    bool m_running = false;
    bool m_failed = false;   // the last look-up made failed
    int m_lookUps = 0;
};
