// velmora-fake-service: the information service stand-in with sample data.
//   velmora-fake-service [--port N] [--batch N] [--seed N] [--delay MS] [--mail-dir DIR] [--hold FILE] [--quiet]
// Prints its address ("http://127.0.0.1:PORT") as the first line as soon as
// it listens (requests wait until the sample data are ready), then one line
// per request, and serves until it is stopped (a signal ends it; it
// keeps nothing that would need saving).
#include "support/basket_service.h"
#include "support/cloud_service.h"
#include "support/fake_service.h"
#include "support/partner_service.h"
#include "support/sample_data.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: velmora-fake-service [--port N] [--batch N] [--seed N] [--delay MS] [--mail-dir DIR] [--update-dir DIR] [--hold FILE] [--quiet]\n"
                 "  --port N   listen on 127.0.0.1:N (default: a free port)\n"
                 "  --batch N  at most N advertisements per feed reply (default 1000)\n"
                 "  --seed N   seed of the sample data\n"
                 "  --delay MS every reply waits MS milliseconds (a slow service)\n"
                 "  --mail-dir DIR  write the basket letters there as .eml files\n"
                 "  --update-dir DIR  serve the program update: UpdateTavo.rar and UpdateTavo.rar.sig of DIR\n"
                 "  --hold FILE  hold a write lock on FILE (made, 0644) while it serves: the programs\n"
                 "             of the folder take the demonstration's values only while it is held\n"
                 "  --quiet    do not list the requests\n");
}

bool TakeNumber(const QStringList &args, int &i, long long lo, long long hi, long long &out)
{
    if (i + 1 >= args.size())
        return false;
    bool ok = false;
    const long long v = args[++i].toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// A write lock on file for the life of this process (an open file
// description's lock, which no other descriptor's close lets go). The file
// is made when missing; a link or anything but a regular file is refused.
bool HoldLock(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "velmora-fake-service: %s: %s\n", QFile::encodeName(file).constData(),
                     fd < 0 ? std::strerror(errno) : "not a regular file");
        return false;
    }
    // Readable by every account, written by this one alone (a file of
    // another's, or with a second name, is left as it is).
    if (st.st_uid == ::geteuid() && st.st_nlink == 1)
        ::fchmod(fd, 0644);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        std::fprintf(stderr, "velmora-fake-service: %s is held by another demonstration\n",
                     QFile::encodeName(file).constData());
        return false;
    }
    return true;   // the descriptor stays open until the process ends
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    long long port = 0;
    sample::DemoOptions options;
    bool quiet = false;
    QString mailDir;
    QString updateDir;
    QString holdFile;
    for (int i = 1; i < args.size(); ++i) {
        long long v = 0;
        if (args[i] == QLatin1String("--port")) {
            if (!TakeNumber(args, i, 0, 65535, port)) {
                Usage();
                return 2;
            }
        } else if (args[i] == QLatin1String("--batch")) {
            if (!TakeNumber(args, i, 1, 1000000, v)) {
                Usage();
                return 2;
            }
            options.batch = int(v);
        } else if (args[i] == QLatin1String("--seed")) {
            if (!TakeNumber(args, i, 0, 0xFFFFFFFFLL, v)) {
                Usage();
                return 2;
            }
            options.seed = quint32(v);
        } else if (args[i] == QLatin1String("--delay")) {
            if (!TakeNumber(args, i, 0, 600000, v)) {
                Usage();
                return 2;
            }
            options.delayMs = int(v);
        } else if (args[i] == QLatin1String("--mail-dir")) {
            if (i + 1 >= args.size()) {
                Usage();
                return 2;
            }
            mailDir = args[++i];
        } else if (args[i] == QLatin1String("--update-dir")) {
            if (i + 1 >= args.size()) {
                Usage();
                return 2;
            }
            updateDir = args[++i];
        } else if (args[i] == QLatin1String("--hold")) {
            if (i + 1 >= args.size()) {
                Usage();
                return 2;
            }
            holdFile = args[++i];
        } else if (args[i] == QLatin1String("--quiet")) {
            quiet = true;
        } else {
            Usage();
            return 2;
        }
    }
    if (!quiet)
        options.trace = [](const FakeRequest &req, const FakeReply &reply) {
            const QString line = req.method + QLatin1Char(' ') + req.path
                                 + (req.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + req.rawQuery)
                                 + QStringLiteral(" -> ") + QString::number(reply.status) + QStringLiteral(" (")
                                 + QString::number(reply.body.size()) + QStringLiteral(" bytes)");
            std::printf("%s\n", line.toUtf8().constData());
            std::fflush(stdout);
        };

    // The lock that says the demonstration serves: taken before the address
    // goes out, and held by this process until it ends (however it ends).
    if (!holdFile.isEmpty() && !HoldLock(holdFile))
        return 1;

    try {
        FakeService service{static_cast<quint16>(port)};
        // The address goes out at once, so that the program starts while the
        // sample data are made; a request that comes before they are in
        // place waits for them.
        service.hold();
        std::printf("%s\n", service.url().toUtf8().constData());
        std::fflush(stdout);
        sample::InstallDemoService(service, options);
        // The basket letters: checked, answered "success", and written as
        // .eml files when a folder is given.
        auto trace = options.trace;
        service.handle(QStringLiteral("/inet_info/send_basket/sbc.php"), [mailDir, trace](const FakeRequest &req) {
            const FakeReply reply = fakemail::BasketReply(req, mailDir);
            if (trace)
                trace(req, reply);
            return reply;
        });
        // The program update: the release archive and its signature as the
        // files UpdateTavo.rar and UpdateTavo.rar.sig of the folder (read at
        // each request), and the update report.
        if (!updateDir.isEmpty()) {
            for (const QString &name : {QStringLiteral("UpdateTavo.rar"), QStringLiteral("UpdateTavo.rar.sig")}) {
                service.handle(QStringLiteral("/update_file/") + name, [updateDir, name, trace](const FakeRequest &req) {
                    QFile f(updateDir + QLatin1Char('/') + name);
                    FakeReply reply = f.open(QIODevice::ReadOnly) ? FakeReply::bytes(f.readAll())
                                                                 : FakeReply::text(QStringLiteral("Not found"), 404);
                    reply.contentType = "application/octet-stream";
                    if (trace)
                        trace(req, reply);
                    return reply;
                });
            }
            service.handle(QStringLiteral("/inet_info/user_update_progr.php"), [trace](const FakeRequest &req) {
                const FakeReply reply = FakeReply::text(QStringLiteral("ok"));
                if (trace)
                    trace(req, reply);
                return reply;
            });
        }
        // The agency cloud, with the records of a second installation.
        fakecloud::AgencyCloud cloudStore;
        fakecloud::FillDemo(cloudStore);
        cloudStore.install(service, trace);
        // The partner-sales catalogue and the MLS relay.
        const auto partner = fakepartner::Install(service, trace);
        service.release();
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmora-fake-service: %s\n", e.what());
        return 1;
    }
}
