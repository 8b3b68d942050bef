#pragma once
// The failure of a check the program makes by itself while the agent types
// (the duplicates of a number, looked up on every change of a phone field).
// It is said here, in the window beside what was checked, and never in a
// box: a box takes the keys typed after it, and a box for each key would
// come again and again for as long as the database does not answer. The
// note stays while the checks fail and goes once one is made again; what
// the agent does next (a save) says its own failure as always.
#include <QLabel>

class DbError;

class CheckNote : public QLabel {
    Q_OBJECT
public:
    // what: what was not done, e.g. "Телефоны не проверены на дубли".
    CheckNote(const QString &what, QWidget *parent = nullptr);
    // The check failed with this error, said in the program's words
    // (DbErrorMessage): its head is shown, the whole message with the
    // engine's text in the hint. A lost connection is noted as ShowError
    // notes it, so that the agent's next action connects again.
    void Failed(const DbError &error);
    // The check was made: the note goes.
    void Passed();

private:
    QString m_what;
};
