#pragma once
// The text of a Firebird client-library status vector.
#include "platform/dbbase.h"

#include <QString>
#include <ibase.h>

QString FirebirdStatusText(const ISC_STATUS *status, const QString &fallback);

// What a call of the calling thread that failed just now says to the user:
// the program's message made of the status's text and of the watch's word
// of the call (platform/dbmessage.h: DbErrorOfCall), with its fault; the
// message alone.
DbError FirebirdStatusError(const ISC_STATUS *status);
QString FirebirdStatusMessage(const ISC_STATUS *status);
