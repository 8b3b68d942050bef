#pragma once
// A test that fills a small file system (a full disk) mounts it in a child
// of its own: this test program started again through
// "unshare -m --propagation private" to run the child's test alone. The
// mount lives in the child's mount namespace and goes with the child
// however it ends, and the child ends with the test (a kill -9 of the test
// too): nothing else sees the mount, and nothing of it is left.
//
//   parent:  OWNMOUNT_RUN_CHILD("XFullChild.Run", kVariable, task);
//   child:   const QString task = qEnvironmentVariable(kVariable);
//            if (task.isEmpty())
//                GTEST_SKIP() << "started by the full-disk test only";
//            if (!ownmount::Mount(folder, "size=2m"))
//                return;
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ownmount {

// How the child's run went.
struct Child {
    QString output;          // its standard output and error
    bool started = false;    // false: no unshare here
    bool finished = false;   // ended (killed once it was still for the time given)
    int exitCode = -1;
    // Why the test cannot be made here (no unshare, no mount allowed);
    // empty when the child ran it.
    QString skipped() const;
    // The child's test ran and passed.
    bool passed() const;
};

// This test program run again through "unshare" with unshareArgs, with
// only the test filter, in env; it ends with the test however the test
// ends. It is waited for as long as it works (says something or uses the
// processor, below it too); one still for stillMs on end is killed. What it
// said, whether it started, ended, and its exit code (-1: by a signal) go
// to the fields of the same names.
void RunUnshared(const QStringList &unshareArgs, const QString &filter, const QProcessEnvironment &env, int stillMs,
                 QString &output, bool &started, bool &finished, int &exitCode);

// Runs the test filter ("XFullChild.Run") of this program in a mount
// namespace of its own, with the environment variable set to task.
Child Run(const QString &filter, const char *variable, const QString &task, int stillMs = 120000);

// In the child: whether it runs in a mount namespace other than that of the
// test that started it (only then does it mount).
bool InOwnNamespace();

// In the child: a tmpfs with options ("size=64k,mode=0755") over folder.
// False, with the reason on the output for the parent (skipped()), when it
// cannot be mounted here; a failure of the test when the child is not in a
// namespace of its own (never a mount over the test's own folders).
bool Mount(const QString &folder, const QString &options);

// In the child: the file filler (in the mounted folder) made again, as large
// as leaves room bytes free on its file system (0: a full disk). False when
// the file system cannot be read or the file not made.
bool LeaveRoom(const QString &filler, qint64 room);

} // namespace ownmount

// The parent's part, in a test body: Run(...) with these arguments, the
// test skipped with the child's reason where it cannot run here, failed
// where the child was stuck or did not pass. The run is kept as
// the local ownmount_child.
#define OWNMOUNT_RUN_CHILD(...)                                                                                                   \
    const ownmount::Child ownmount_child = ownmount::Run(__VA_ARGS__);                                                            \
    if (!ownmount_child.skipped().isEmpty())                                                                                      \
        GTEST_SKIP() << ownmount_child.skipped().toStdString();                                                                   \
    EXPECT_TRUE(ownmount_child.finished) << "the child was stuck: no output and no processor time for the time given";                                                      \
    EXPECT_TRUE(ownmount_child.passed()) << ownmount_child.output.toStdString()
