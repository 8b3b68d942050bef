#pragma once
// What makes an attachment of the program's unique on its server
// (dbwatch::Mark), asked in its first transaction, and the end on its
// server of an attachment the watch let go of, by every part of its mark
// (platform/dbwatch.h). Both go through the program's entries of the client
// library (platform/watchentries.cpp): watched as every call.
#include "platform/dbwatch.h"

#include <ibase.h>

#include <vector>

namespace dbwatch::mark {

// Asks the server what it knows the attachment db by, in the transaction
// tr the program began on it: one statement, one exchange with the server
// (its monitoring tables read once). False when it could not be asked (the
// attachment and the transaction go on all the same; should the watch let
// the attachment go, it is not ended on its server).
bool Learn(isc_db_handle *db, isc_tr_handle *tr, Mark *mark);

// Ends on the server, through the attachment db to the same database, each
// attachment whose every part of the mark still holds there: its number, its
// start, its process and address, and the database's creation (a database
// made anew since has other attachments under the same numbers); never db
// itself. One that matches nothing ends nothing. All in one transaction;
// false, with the status of what failed, when it did not commit.
bool End(isc_db_handle db, const std::vector<Mark> &marks, ISC_STATUS *status);

} // namespace dbwatch::mark
