#pragma once
// A plain account of the computer made for one test (useradd), with a home
// folder of its own below a folder the test gives; removed when the test
// ends: every process of the account ended first (EndProcessesOf), then
// userdel, then the home by RemoveTree(). What the account does runs through
// runuser with a clean environment (HOME, PATH, LANG and what the test adds),
// as an agent's session would.
//
// A test program that makes accounts has a keeper of them: a process forked
// at its start (startKeeper()) that this program tells of each account it
// makes and removes. When a signal ends the program (support/run_signals.h)
// the keeper ends the accounts' programs and removes the accounts and their
// homes before the program dies by the signal (removeAllNow()); when the
// program is gone otherwise (kill -9, a crash) the keeper does so at once.
// The keeper holds the run's lock while it works, so the next test process
// leaves the run to it. Where the keeper was killed too, the next test
// process removes the accounts whose homes lie in the gone run's folder
// (support/run_folder.h).
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class PlainAccount {
public:
    // parent: a folder every account may enter; the home is parent/<name>.
    // groups: supplementary groups, comma-separated (may be empty).
    explicit PlainAccount(const QString &parent, const QString &groups = QString());
    ~PlainAccount();
    // The account name that the test which started this program made (a
    // child of the test, in a mount namespace of its own, acts as it):
    // acted as the same way, and left for that test to remove. Not made()
    // when there is no such account.
    static std::unique_ptr<PlainAccount> borrowed(const QString &name);
    PlainAccount(const PlainAccount &) = delete;
    PlainAccount &operator=(const PlainAccount &) = delete;

    // Why no account could be made here (not root, no useradd or runuser);
    // empty when it was.
    static QString unavailable();
    bool made() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }
    QString home() const { return m_home; }

    // Starts program as the account; env holds "KEY=value" entries added to
    // the clean environment.
    void start(QProcess &p, const QString &program, const QStringList &args, const QStringList &env = {}) const;
    // Runs it to its end (at most timeoutMs); the exit code, -1 when it did not
    // end. The output (both channels) in *output.
    int run(const QString &program, const QStringList &args, QString *output = nullptr,
            const QStringList &env = {}, int timeoutMs = 180000) const;
    // This test program run as the account with only the test named (a child
    // test, which acts only when its variable is set: variable=value in its
    // environment). The exit code as run()'s; what it said in *output.
    int runTest(const QString &test, const char *variable, const QString &value, QString *output = nullptr) const;
    // Called by the test main right after UseRunFolder(), before any thread
    // starts: the keeper of this program's accounts, where accounts can be
    // made here (else none).
    static void startKeeper();
    // From a signal handler (async-signal-safe): has the keeper end every
    // process of this program's accounts and remove the accounts and their
    // homes, and waits until it has (at most timeoutMs). Nothing in a
    // process that is not this program itself (a fork of it).
    static void removeAllNow(int timeoutMs = 15000);

    // The process runuser started for p (the account's program), 0 while none.
    static qint64 commandPid(const QProcess &p);
    // Ends what start() started for p: SIGTERM to the account's program, and
    // SIGKILL when it has not ended within timeoutMs.
    static void end(QProcess &p, int timeoutMs = 30000);

private:
    PlainAccount() = default;
    QString m_name;
    QString m_home;
    bool m_owned = true;
};

// A group of the computer made for one test (groupadd): accounts made after
// it belong to it when it is named in their groups. Removed when the object
// goes. Its name is written in the run folder (groups/<name>) before it is
// made, so that a killed test's groups go with its run (support/run_folder.h).
class TestGroup {
public:
    TestGroup();
    ~TestGroup();
    TestGroup(const TestGroup &) = delete;
    TestGroup &operator=(const TestGroup &) = delete;
    bool made() const { return m_made; }
    QString name() const { return m_name; }
    // Its group id (only when made()).
    unsigned gid() const { return m_gid; }

private:
    QString m_name;
    QString m_note;
    unsigned m_gid = 0;
    bool m_made = false;
};

// Whether process pid holds file open.
bool ProcessHoldsFile(qint64 pid, const QString &file);
