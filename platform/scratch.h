#pragma once
// Scratch files: a large reply on its way into memory, a feed read line by
// line, a cloud list, a long document being built. They are kept in the
// program's own folder for them (its Tmp folder once the program folder is
// known), never in the system's temporary folder, and are named
//
//   velmora-<run>-<kind>-XXXXXX          (a file or a folder)
//
// where <run> names the running program that made them (16 hex digits drawn
// at its start). Each run holds a mark there, velmora-<run>.run, with a lock
// on it for as long as the process lives: the system lets the lock go with
// the process however it ends (kill -9 and a crash too), and on a program
// folder shared by several workstations the file server does the same for a
// program of another workstation. What a run left behind is removed at the
// next start (RemoveLeftovers): only names of that form, and only those of
// runs whose mark nobody holds.
//
//   QTemporaryFile f(scratch::Template(QStringLiteral("feed")));
#include <QSet>
#include <QString>
#include <functional>

namespace scratch {

// Where the folder comes from: a function that gives it, or an empty text
// while it is not known. Set once by the program (the program folder's Tmp).
void SetFolderSource(std::function<QString()> source);

// The folder of this run's scratch files, with this run's mark held in it
// (the folder is made when missing). The system's temporary folder while no
// folder is known, or when the mark cannot be made and locked there.
QString Folder();
// A template for QTemporaryFile and QTemporaryDir in Folder():
// Folder() + "/velmora-<run>-" + kind + "-XXXXXX". kind: letters and digits.
QString Template(const QString &kind);
// This run's name in the files' names.
QString RunName();

// Removes from folder what runs that no longer run left there: their
// scratch files and folders, then their marks. Names of another form, this
// run's own and those of a run whose mark is held are left alone. Returns
// how many scratch files and folders were removed.
int RemoveLeftovers(const QString &folder);
// The names in folder (files and folders directly in it) of the scratch
// files and marks of runs that still run, this one's among them: what a
// clean-up of the folder must leave alone.
QSet<QString> InUse(const QString &folder);

} // namespace scratch
