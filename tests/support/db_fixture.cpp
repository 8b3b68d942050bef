/*
 * Gives a test a folder laid out as the program expects and sets the program's globals around it.
 * MakeProgramFolder fills the folder from a template database built on first need, and points
 * ProgramFile and ProgramPath at it. DbTest opens that copy directly through dm1, while
 * ServedProgramFolder hands it to a server of its own. Both reset the globals before laying out
 * the folder, since the reset clears the two paths the layout sets.
 */
#include "support/db_fixture.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/dbwatch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>

QString TemplateDatabase()
{
    const QString path = QStringLiteral(VELMORA_TEMPLATE_DB);
    // The script runs when the file is missing, with up to two minutes to finish. If it produces
    // nothing, the path is returned all the same and the copy in MakeProgramFolder reports the
    // failure.
    if (!QFile::exists(path)) {
        QProcess p;
        p.start(QStringLiteral(VELMORA_SOURCE_DIR "/db/build.sh"), {path});
        p.waitForFinished(120000);
    }
    return path;
}

void MakeProgramFolder(const QString &dir, bool withDatabase, const QString &iniText)
{
    QDir d(dir);
    for (const char *sub : {"Data", "Update", "Photo", "Tmp", "Export", "IniFiles", "zzz"})
        d.mkpath(QString::fromLatin1(sub));
    ProgramFile = d.absoluteFilePath(QStringLiteral("velmora"));
    ProgramPath = d.absolutePath() + QLatin1Char('/');
    QFile ini(d.absoluteFilePath(QStringLiteral("velmora.ini")));
    if (ini.open(QIODevice::WriteOnly)) {
        // A null iniText means the default text; an empty but non-null one writes an empty ini
        // file.
        ini.write(iniText.isNull() ? QByteArray("[Data]\npath=\n") : iniText.toUtf8());
        ini.close();
    }
    if (withDatabase) {
        const QString target = d.absoluteFilePath(QStringLiteral("Data/ZEV_INFO.ZEV"));
        // QFile::copy refuses to overwrite, so an earlier copy has to go first.
        QFile::remove(target);
        if (!QFile::copy(TemplateDatabase(), target))
            ADD_FAILURE() << "cannot copy the template database";
        // The copy takes over the template's permissions, so write access for the owner is set
        // explicitly.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

ServedProgramFolder::ServedProgramFolder()
{
    ResetGlobals();
    dir = tmp.path() + QLatin1Char('/');
    MakeProgramFolder(dir);
    file = dir + QStringLiteral("Data/ZEV_INFO.ZEV");
    // The server runs as its own user: it must reach the folder and the file.
    QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther);
    server = StartLocalServer(file);
}

bool ServedProgramFolder::writeIni(const QString &path, const QString &serviceUrl) const
{
    QFile ini(dir + QStringLiteral("velmora.ini"));
    // The three-argument arg() fills all places in one pass, so a "%1" inside the password is not
    // replaced.
    const QByteArray text = QStringLiteral("[Data]\npath=%1\ndbpassword=%2\nServerUrl=%3\n[Key]\nidPortfel=7\n")
                                .arg(path, server.password, serviceUrl)
                                .toUtf8();
    const bool written = ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(text) == text.size();
    EXPECT_TRUE(written) << ini.fileName().toStdString() << ": " << ini.errorString().toStdString();
    return written;
}

void ResetGlobals()
{
    MainForm = nullptr;
    ApplicationTitle = AppTitle;
    ProgramFile.clear();
    ProgramPath.clear();
    InstallPath.clear();
    PhotoPath.clear();
    ServerUrl.clear();
    SNUM.clear();
    VersionText.clear();
    UserCity.clear();
    UserRegion.clear();
    IsOnline = false;
    ViberDbPath.clear();
    ShowSourceSites.clear();
    UsdRateUah = 26;
    UsdRateRub = 65;
    UserLogin.clear();
    ProverkaTelChanged = false;
    idPortfel = 0;
    PrintInfo.clear();
    ExportInfo.clear();
    DeleteTavo.clear();
    UpdatePublicKey.clear();
    PhotoServerUrl.clear();
    // What a program's start recorded its let-go attachments in was that test's folder.
    dbwatch::OnLeftChanged({});
}

void DbTest::SetUp()
{
    // A fatal failure in SetUp skips the test body, but TearDown still runs.
    ResetGlobals();
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path() + QLatin1Char('/');
    MakeProgramFolder(dir);
    ui = std::make_unique<ScriptedSeams>();
    dm1 = new Tdm1;
    try {
        dm1->Open(LocalDatabaseFile());
    } catch (const DbError &e) {
        FAIL() << e.text().toStdString();
    }
}

void DbTest::TearDown()
{
    // Undoes SetUp in reverse: the connection closes while the scripted seams still stand.
    delete dm1;
    dm1 = nullptr;
    ui.reset();
    ResetGlobals();
}

void DbTest::sql(const QString &text, const QVariantList &values)
{
    QSqlQuery q(dm1->inData);
    try {
        Exec(q, text, values);
    } catch (const DbError &e) {
        ADD_FAILURE() << text.toStdString() << ": " << e.text().toStdString();
    }
}

QVariant DbTest::scalar(const QString &text, const QVariantList &values)
{
    QSqlQuery q(dm1->inData);
    try {
        Exec(q, text, values);
    } catch (const DbError &e) {
        ADD_FAILURE() << text.toStdString() << ": " << e.text().toStdString();
        return {};
    }
    // No row gives the same invalid QVariant as an error, but does not fail the test.
    return q.next() ? q.value(0) : QVariant();
}
