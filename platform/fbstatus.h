#pragma once
// The text of a Firebird client-library status vector.
#include <QString>
#include <ibase.h>

QString FirebirdStatusText(const ISC_STATUS *status, const QString &fallback);

// What a failed call says to the user: the program's message made of the
// status's text (platform/dbmessage.h), the engine's or the watch's.
QString FirebirdStatusMessage(const ISC_STATUS *status);
