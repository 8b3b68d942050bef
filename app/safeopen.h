#pragma once
// Opening what an advertisement names, outside the program, with the checks
// that keep a stored text from opening anything else: only web pages
// (http, https) go to the desktop's browser, and only the photograph folders
// directly below PhotoPath whose name is a telephone number (digits, an
// optional leading "+") or "ID_" and an advertisement's id go to the file
// manager. Both go through the seams.
#include <QString>

namespace safeopen {

// Whether the text is an http or https address with a host.
bool IsWebPage(const QString &link);
// Opens the page; empty text when it was handed to the browser, else the
// message to show.
QString OpenWebPage(const QString &link);

// PhotoPath + name for a valid photograph folder name; empty otherwise.
QString PhotoFolder(const QString &name);
// Opens a photograph folder that exists and is directly below PhotoPath
// (links resolved); false, with nothing opened, otherwise (and said when no
// program opened a valid folder).
bool OpenPhotoFolder(const QString &folder);

} // namespace safeopen
