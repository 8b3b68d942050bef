#pragma once
// What a handler lets escape to the application's net in a test program:
// it fails the test that runs, unless the test expects it (ExpectEscaped).
#include <QString>
#include <QStringList>
#include <functional>

// One exception the net caught.
struct Escape {
    QString text;          // what the net says for it
    QString type;          // the exception's type
    bool dbError = false;  // a DbError
};

// Watches the net for the life of the test program (its entry calls it once).
void WatchEscapes();

// While it lives, what reaches the net and `accept` takes (everything when
// it is empty) is expected by the test: recorded in `escapes`, no failure.
// Whatever it does not take still fails the test.
class ExpectEscaped {
public:
    using Accept = std::function<bool(const Escape &)>;
    explicit ExpectEscaped(Accept accept = {});
    ~ExpectEscaped();
    ExpectEscaped(const ExpectEscaped &) = delete;
    ExpectEscaped &operator=(const ExpectEscaped &) = delete;

    // A database error the net says as a lost connection, and nothing else.
    static bool ConnectionLost(const Escape &e);

    QList<Escape> escapes;
    QStringList texts() const;

private:
    Accept m_accept;
    ExpectEscaped *m_outer = nullptr;
    friend void WatchEscapes();
};
