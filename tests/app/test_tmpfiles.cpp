// The program's files in Tmp that others rely on by name (the intermediaries'
// list and the export of own objects, sent with their names; the photo page
// a window shows) and the copy of the messenger's store read from Tmp: each
// is made new, the agent's alone (0600), and takes its name only once whole.
// A file another account put at the name, or a link there, receives
// nothing: as root and as a plain account, in a Tmp with and without the
// sticky bit.
#include "app/globals.h"
#include "companion/fotomsg.h"
#include "objects/mobileexport.h"
#include "phones/telposrednik.h"
#include "platform/scratch.h"
#include "platform/sqlitedb.h"
#include "support/fake_service.h"
#include "support/plain_account.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kChildVariable = "VELMORA_TMPFILES_CHILD";

// The names the writers use in Tmp: the copy of the messenger's store and
// the files its engine makes beside it, then the three files of fixed names.
const QStringList kCopyNames = {QStringLiteral("viber.db.copy"), QStringLiteral("viber.db.copy-wal"),
                                QStringLiteral("viber.db.copy-shm"), QStringLiteral("viber.db.copy-journal")};
const QStringList kFixedNames = {QStringLiteral("AB12.zev"), QStringLiteral("moAB12.xml"), QStringLiteral("photo.html")};

// What became of the file at path: "made <uid> <mode>", or "none".
QString Made(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("none");
    return QStringLiteral("made %1 %2%3")
        .arg(st.st_uid)
        .arg(st.st_mode & 07777, 0, 8)
        .arg(S_ISREG(st.st_mode) ? QString() : QStringLiteral(" (no regular file)"));
}

// Runs the four writers in the program folder prog (its Tmp made by the
// caller) as the running account; what each left, by its name in Tmp:
// "made <uid> <mode>" for its file (the list's as it was sent: it is removed
// once sent), or "refused <the message>".
QMap<QString, QString> RunWriters(const QString &prog)
{
    QMap<QString, QString> out;
    const QString tmp = prog + QStringLiteral("Tmp");
    const QString oldProgram = ProgramPath, oldSnum = SNUM, oldServer = ServerUrl;
    const auto restore = qScopeGuard([&] {
        ProgramPath = oldProgram;
        SNUM = oldSnum;
        ServerUrl = oldServer;
    });
    ProgramPath = prog;
    SNUM = QStringLiteral("AB12");
    FakeService fake;
    ServerUrl = fake.url();

    // The messenger's store, held by the messenger: read from a copy.
    {
        QTemporaryDir messenger;
        const QString file = messenger.filePath(QStringLiteral("viber.db"));
        {
            QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tmpfiles-writer"));
            writer.setDatabaseName(file);
            EXPECT_TRUE(writer.open());
            QSqlQuery q(writer);
            EXPECT_TRUE(q.exec(QStringLiteral("create table ChatInfo (ChatID integer, Name text)")));
            EXPECT_TRUE(q.exec(QStringLiteral("insert into ChatInfo values (1, 'агентство')")));
            EXPECT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QString used;
            try {
                sqlitedb::OpenReadOnly(QStringLiteral("tmpfiles"), file, tmp, &used);
                QSqlQuery read(QSqlDatabase::database(QStringLiteral("tmpfiles"), false));
                EXPECT_TRUE(read.exec(QStringLiteral("select count(*) from ChatInfo")) && read.next());
                struct stat folder {};
                ::lstat(QFile::encodeName(QFileInfo(used).absolutePath()).constData(), &folder);
                out[kCopyNames.first()] = Made(used) + QStringLiteral(" in %1").arg(folder.st_mode & 07777, 0, 8);
            } catch (const DbError &e) {
                out[kCopyNames.first()] = QStringLiteral("refused ") + e.text();
            }
            sqlitedb::Close(QStringLiteral("tmpfiles"));
            q.exec(QStringLiteral("ROLLBACK"));
            writer.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tmpfiles-writer"));
    }

    // The intermediaries' list, as it is when the service gets it.
    const QString list = tmp + QStringLiteral("/AB12.zev");
    fake.handle(QStringLiteral("/user_upload_phone.php"), [&](const FakeRequest &req) {
        const FakePart *part = req.part(QStringLiteral("data"));
        QFile sent(list);
        const bool same = part && sent.open(QIODevice::ReadOnly) && sent.readAll() == part->bytes;
        out[QStringLiteral("AB12.zev")] = Made(list) + (same ? QString() : QStringLiteral(" (not what was sent)"));
        return FakeReply(QByteArray());
    });
    const svc::Reply r = UploadPosrednikList({QStringLiteral("0501112233")});
    if (!r.ok)
        out[QStringLiteral("AB12.zev")] = QStringLiteral("refused ") + r.error;

    // The export of own objects, as its window writes it.
    {
        scratch::File file;
        bool ok = false;
        QString error;
        if (file.createFor(tmp, QStringLiteral("moAB12.xml")))
            mobileexport::WriteFile(QSqlDatabase(), file, SNUM, QDateTime::currentDateTime(), {}, {}, {}, &ok, &error);
        else
            error = file.errorString();
        out[QStringLiteral("moAB12.xml")] = ok ? Made(tmp + QStringLiteral("/moAB12.xml")) : QStringLiteral("refused ") + error;
    }

    // The photo page of an advertisement, shown by its window.
    {
        fake.route(QStringLiteral("/inet_info/user_get_photo_html.php"),
                   QStringLiteral("<html><body><img src=\"http://127.0.0.1:1/a.jpg\"></body></html>"));
        TfFotoMsg w;
        w.eURL->setText(QStringLiteral("https://www.olx.ua/obyavlenie/1.html"));
        w.BitBtn2Click();
        out[QStringLiteral("photo.html")] = w.bbSavePhoto->isEnabled() ? Made(tmp + QStringLiteral("/photo.html"))
                                                                        : QStringLiteral("refused ") + w.LogLines().join(' ');
    }
    return out;
}

// A file of another account's at path (uid's, mode 0666), held open to see
// what becomes of it whatever its name then shows.
class Planted {
public:
    Planted(const QString &path, uid_t uid) : m_bytes("another account's " + QFile::encodeName(path))
    {
        const QByteArray p = QFile::encodeName(path);
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        EXPECT_GE(fd, 0) << path.toStdString();
        if (fd < 0)
            return;
        EXPECT_EQ(::write(fd, m_bytes.constData(), size_t(m_bytes.size())), m_bytes.size());
        EXPECT_EQ(::fchown(fd, uid, uid), 0);
        EXPECT_EQ(::fchmod(fd, 0666), 0);
        ::close(fd);
        m_fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    }
    ~Planted()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Bytes, mode and owner as planted.
    QString untouched(uid_t uid) const
    {
        struct stat st {};
        QByteArray now(m_bytes.size() + 16, '\0');
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
            return QStringLiteral("gone");
        now.resize(qMax<ssize_t>(0, ::pread(m_fd, now.data(), size_t(now.size()), 0)));
        if (now != m_bytes)
            return QStringLiteral("written into: ") + QString::fromUtf8(now);
        if ((st.st_mode & 07777) != 0666 || st.st_uid != uid)
            return QStringLiteral("mode %1 owner %2").arg(st.st_mode & 07777, 0, 8).arg(st.st_uid);
        return QStringLiteral("untouched");
    }

private:
    QByteArray m_bytes;
    int m_fd = -1;
};

// The outcomes a child printed.
QMap<QString, QString> Outcomes(const QString &output)
{
    QMap<QString, QString> out;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("OUTCOME ")))
            out[line.mid(8).section(QLatin1Char('\t'), 0, 0)] = line.section(QLatin1Char('\t'), 1);
    return out;
}

// A program folder below base whose Tmp has mode; the program folder's path.
QString ProgramFolder(const QString &base, const QString &name, mode_t mode)
{
    const QString prog = base + QLatin1Char('/') + name + QLatin1Char('/');
    EXPECT_TRUE(QDir().mkpath(prog + QStringLiteral("Tmp")));
    ::chmod(QFile::encodeName(prog).constData(), 0755);
    EXPECT_EQ(::chmod(QFile::encodeName(prog + QStringLiteral("Tmp")).constData(), mode), 0);
    return prog;
}

} // namespace

// The agent's side of the test below: the writers in the program folder given.
TEST(TmpFilesChild, Run)
{
    const QString prog = qEnvironmentVariable(kChildVariable);
    if (prog.isEmpty())
        GTEST_SKIP() << "started by the plain-account test only";
    const QMap<QString, QString> outcomes = RunWriters(prog);
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        std::printf("OUTCOME %s\t%s\n", it.key().toUtf8().constData(), it.value().toUtf8().constData());
}

// The writers' table: in each case the file another account put at each
// name (root's for the agent, the agent's for root), or a link to a file
// only root may read, is untouched, bytes, mode and owner alike. Made: the
// writer's file at the name is its own, 0600 (the copy of the store in a
// folder of its own, 0700). In a Tmp with the sticky bit the agent cannot
// replace root's file at a fixed name: the write is refused with a message
// naming the file. (Root replaces whatever it finds; the copy of the store
// never takes a name another made.)
TEST(TmpFiles, WritersMakeTheirOwnFilesAndNeverWriteIntoAnothersName)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);   // the account's home lies below
    PlainAccount agent(dir.path());
    ASSERT_TRUE(agent.made());
    const struct passwd *pw = ::getpwnam(agent.name().toLocal8Bit().constData());
    ASSERT_NE(pw, nullptr);
    const uid_t agentUid = pw->pw_uid;
    const QString rootOnly = dir.filePath(QStringLiteral("root-only"));

    enum class Runs { Root, Agent };
    enum class AtName { AnothersFile, Link };
    const struct {
        const char *what;
        Runs runs;
        mode_t tmpMode;
        AtName atName;
        bool refused;   // the fixed names refused, the copy of the store made
    } cases[] = {
        {"root, Tmp without the sticky bit, the agent's files", Runs::Root, 0777, AtName::AnothersFile, false},
        {"root, Tmp without the sticky bit, links to a root-only file", Runs::Root, 0777, AtName::Link, false},
        {"agent, Tmp with the sticky bit, root's files", Runs::Agent, 01777, AtName::AnothersFile, true},
        {"agent, Tmp without the sticky bit, root's files", Runs::Agent, 0777, AtName::AnothersFile, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString prog = ProgramFolder(dir.path(), QStringLiteral("prog%1").arg(++n), c.tmpMode);
        const QString tmp = prog + QStringLiteral("Tmp/");
        const uid_t writer = c.runs == Runs::Root ? 0 : agentUid;
        const uid_t other = c.runs == Runs::Root ? agentUid : 0;
        std::vector<std::unique_ptr<Planted>> planted;
        {
            QFile secret(rootOnly);
            ASSERT_TRUE(secret.open(QIODevice::WriteOnly | QIODevice::Truncate));
            secret.write("root only");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0600), 0);
        for (const QString &name : kCopyNames + kFixedNames) {
            if (c.atName == AtName::Link)
                ASSERT_TRUE(QFile::link(rootOnly, tmp + name));
            else
                planted.push_back(std::make_unique<Planted>(tmp + name, other));
        }

        QMap<QString, QString> outcomes;
        if (c.runs == Runs::Root) {
            outcomes = RunWriters(prog);
        } else {
            QString output;
            EXPECT_EQ(agent.runTest(QStringLiteral("TmpFilesChild.Run"), kChildVariable, prog, &output),
                      0)
                << output.toStdString();
            outcomes = Outcomes(output);
        }

        for (const auto &p : planted)
            EXPECT_EQ(p->untouched(other), QStringLiteral("untouched"));
        QFile secret(rootOnly);
        ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
        EXPECT_EQ(secret.readAll(), QByteArray("root only"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(rootOnly).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);

        EXPECT_EQ(outcomes.value(kCopyNames.first()), QStringLiteral("made %1 600 in 700").arg(writer));
        for (const QString &name : kFixedNames) {
            const QString outcome = outcomes.value(name);
            if (c.refused) {
                EXPECT_TRUE(outcome.startsWith(QStringLiteral("refused ")) && outcome.contains(tmp + name)
                            && outcome.contains(QStringLiteral("другой учетной записи")))
                    << name.toStdString() << ": " << outcome.toStdString();
            } else {
                EXPECT_EQ(outcome, QStringLiteral("made %1 600").arg(writer)) << name.toStdString();
            }
        }
        // Nothing of the writers is left in Tmp under another name; the names
        // of the store's copy are as they were (links stay links, files files).
        for (const QString &name : kCopyNames)
            EXPECT_EQ(Made(tmp + name).contains(QStringLiteral("no regular file")), c.atName == AtName::Link)
                << name.toStdString();
        EXPECT_TRUE(QDir(tmp).entryList({QStringLiteral("velmora-*-new-*"), QStringLiteral("velmora-*-copy-*")},
                                        QDir::AllEntries | QDir::System)
                        .isEmpty())
            << QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).join(' ').toStdString();
    }
}
