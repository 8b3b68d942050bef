#pragma once
// The application object of the program and of its test programs: what an
// event handler lets escape is caught where the events are dispatched.
#include <QApplication>
#include <QString>

class QSqlDriver;
class Tdm1;

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    // Dispatches the event. A DbError (or any other exception) that leaves
    // its handler is said once in Russian, written to the log, and the
    // program goes on; the agent's next action after a lost connection first
    // connects to the database again (dbnet::BeforeAction).
    bool notify(QObject *receiver, QEvent *event) override;

    // What the last net says for an exception that is not a database error.
    static QString InternalErrorText(const QString &what);

private:
    int m_depth = 0;
};

// The shared connection after the connection to the database server was
// lost.
namespace dbnet {
// Whether a text (the engine's, or a message made of it by DbErrorMessage)
// says that the connection to the database was lost.
bool IsConnectionLost(const QString &text);
// A lost connection was said to the agent (ShowError, the net of notify).
void NoteConnectionLost();
// Whether one was said since the last call; clears the note.
bool TakeConnectionLost();
// After a lost connection was said: when dm's attachment to a database
// server is dead and the server answers again, connects anew to the same
// database (what the shared transaction held uncommitted went with the old
// attachment; lists open in windows keep their rows until read again). True
// when it connected; false when nothing was said, the attachment still
// answers, it is not a server's, or the server does not answer (or refuses
// the new attachment): the connection then stays lost, every action on it
// says so again, and the next action tries again.
// A question of the attachment that goes unanswered for two seconds is not
// asked again until it is answered: no action waits for it twice. An
// attempt to connect that waited out its limit (pagecache::ConnectLimitSeconds)
// is followed by attempts in the background until the server answers.
bool ReconnectIfLost(Tdm1 &dm);
// Before an action of the agent reaches the database (a click, a key, a
// shortcut, in any window, a card's "Сохранить" among them): dm's attachment
// to a server is asked whether it still answers, and a dead one is made
// again as ReconnectIfLost does. False when the connection is lost and could not be
// made again, or the server does not answer.
bool BeforeAction(Tdm1 &dm);
// While a question to the shared attachment waits for the server, a
// statement or a transaction about to start on it (driver: its connection's)
// is refused at once with kServerNotAnswering: it would wait as long.
void RefuseWhileUnanswered(const QSqlDriver *driver);
// How many times an action waited for the server and went on without its
// answer (the limit of a question or of a connection attempt waited out).
int WaitsWithoutAnswer();
// A lost connection is said once an action: true the first time in the
// action being dispatched (always outside one).
bool FirstLostBoxOfAction();
// A card's save committed in the action being dispatched: what fails after
// it in the same action (the list read again, its counter) is said as the
// list's failure, not the save's (ShowError).
void NoteSaved();
bool SavedInThisAction();
} // namespace dbnet
