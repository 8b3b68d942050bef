#pragma once
// The application object of the program and of its test programs: what an
// event handler lets escape is caught where the events are dispatched.
#include <QApplication>
#include <QString>

class Tdm1;

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    // Dispatches the event. A DbError (or any other exception) that leaves
    // its handler is said once in Russian, written to the log, and the
    // program goes on; the agent's next action after a lost connection first
    // connects to the database again (dbnet::ReconnectIfLost).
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
// Whether the server still answers on the data module's open attachment.
bool AttachmentAlive(const Tdm1 &dm);
// After a lost connection was said: when dm's attachment to a database
// server is dead and the server answers again, connects anew to the same
// database (what the shared transaction held uncommitted went with the old
// attachment; lists open in windows keep their rows until read again). True
// when it connected; false when nothing was said, the attachment still
// answers, it is not a server's, or the server does not answer (or refuses
// the new attachment): the connection then stays lost, every action on it
// says so again, and the next action tries again.
bool ReconnectIfLost(Tdm1 &dm);
} // namespace dbnet
