#pragma once
// A select run again and again, a look-up of what the agent types (the
// duplicates of a number, the black list, the intermediaries): its rows read
// through the kept cursor of its text (ibreader::ReadKept: after its first
// run on a connection, one exchange with the server a run), or through the
// SQL driver where the reader does not serve the connection or the shared
// transaction holds changes not yet committed that the look-up must see.
// Throws DbError.
#include "platform/ibreader.h"

ibreader::Rows ReadAgain(const QSqlDatabase &db, const QString &sql, const QVariantList &values);
