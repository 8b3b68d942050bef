#pragma once
// The text of a Firebird client-library status vector.
#include <QString>
#include <ibase.h>

QString FirebirdStatusText(const ISC_STATUS *status, const QString &fallback);
