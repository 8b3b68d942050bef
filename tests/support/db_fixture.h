#pragma once
#include "support/fb_server.h"
// A program folder of its own for each test: the folders, an ini file and a
// copy of the template database, opened as the program opens it.
#include "support/scripted_seams.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Lays out a program folder (Data, Update, Photo, Tmp, Export, IniFiles, zzz)
// below dir with an ini file; copies the template database into Data unless
// withDatabase is false. Sets ProgramFile and ProgramPath.
void MakeProgramFolder(const QString &dir, bool withDatabase = true, const QString &iniText = QString());

// Path of the template database built from db/ for this build.
QString TemplateDatabase();

// A program folder of its own whose database a Firebird server of the
// test's own serves on a loopback port (server.host), started through
// tools/fbserver.sh; the globals are reset first. The folder above it is
// opened to the server's own user.
// A test skips when server.outcome is NotStarted (no server can be set up
// here) and fails with server.reason() on any other outcome than Ready.
struct ServedProgramFolder {
    ServedProgramFolder();
    // Its velmora.ini: the database path, the server's password, the
    // information service's address and the current portfolio 7. False,
    // the test failed, when it cannot be written.
    bool writeIni(const QString &path, const QString &serviceUrl) const;
    QTemporaryDir tmp;
    QString dir;            // the program folder, ends with '/'
    QString file;           // its Data/ZEV_INFO.ZEV
    LocalServer server;     // the script's outcome, password and output
};

// Resets every global of the program to its value before start-up.
void ResetGlobals();

class DbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a statement on the shared connection (bound values); fails the test on error.
    void sql(const QString &text, const QVariantList &values = {});
    // The first column of the first row, or an invalid QVariant.
    QVariant scalar(const QString &text, const QVariantList &values = {});

    QTemporaryDir tmp;
    QString dir;   // the program folder, ends with '/'
    std::unique_ptr<ScriptedSeams> ui;
};
