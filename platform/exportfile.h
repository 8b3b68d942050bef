#pragma once
// Files the program writes for the user to open (spreadsheets, documents):
// each gets a new name in the export folder and, once written whole, is handed
// to the desktop's program for its kind.
#include <QString>

namespace exportfile {

// A new, not yet existing file in folder (created when missing), named
// stem + "_" + the current date and time + suffix, with a counter added when a
// file of that name exists already. The name is reserved by creating the file
// empty. stem must be the caller's fixed text, never text from the data.
// Returns an empty string (and the reason in *error) when the folder cannot be
// created or written.
QString NewFile(const QString &folder, const QString &stem, const QString &suffix, QString *error = nullptr);

// Hands a written file to the desktop's program through the seam.
bool Open(const QString &file);

} // namespace exportfile
