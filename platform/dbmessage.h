#pragma once
// What the agent reads of a database error: the program's one wording of the
// texts of the engine, the client library and the SQL driver, all of them
// English, and of what the watch over the connections (platform/dbwatch.h)
// said of a failed call, a value (dbwatch::Word). A Russian head says what
// happened and what to do; the engine's or the library's own text goes below
// it, for the support service. Every DbError made of a failed call carries
// this message and its fault, whichever layer made it: the data module's
// statements, the transaction and the connection (app/dm000.h), the direct
// reader (platform/ibreader.h), the client-library statements
// (platform/fbstatement.h) and the grids (platform/datagrid.h). A window says
// a DbError's text as it is (a box, a card's note, a log line); a head of its
// own goes above it through DbErrorWithHead.
#include "platform/dbbase.h"

#include <QString>

class QSqlError;

// The fault an engine's text tells of; a message already made of one is
// Other (it is not mapped twice).
DbFault ClassifyDbError(const QString &engineText);
// The fault a text tells of, the engine's or a message made here of one
// (by its head): for a text that is no DbError (one that crossed a thread, a
// box's text).
DbFault FaultOf(const QString &text);
// The fault of a call of the calling thread that failed just now, its
// engine text given: the watch's word of it (taken), else what the engine's
// text tells of. Called once a failed call, right after it.
DbFault FaultOfCall(const QString &engineText);

// The message for the user: a short Russian text saying what happened and
// what to do, with the engine's text below it for support. A fault the
// mapping does not know (DbFault::Other) gets the head otherHead (by default
// "Ошибка базы данных, последнее действие не выполнено."). A message the
// program made (Russian, or made here already) is returned as it is; an
// empty text becomes "Ошибка базы данных". The first tells the fault by the
// engine's text; the second is told it (the watch's word among them: a
// server that does not answer, that did not answer within the limit, that
// did not take the connection, with what the client library said below, if
// anything).
QString DbErrorMessage(const QString &engineText, const QString &otherHead = QString());
QString DbErrorMessage(const QString &engineText, DbFault fault, const QString &otherHead = QString());
// The error of a call of the calling thread that failed just now (the SQL
// driver's, the client library's status's text): its message and its fault
// (FaultOfCall). The message alone, the same way.
DbError DbErrorOf(const QSqlError &error, const QString &otherHead = QString());
DbError DbErrorOfCall(const QString &engineText, const QString &otherHead = QString());
QString DbErrorMessage(const QSqlError &error);

// The Russian message alone for a conflict with another connection's change
// of the same row (UpdateConflict, LockConflict, LockTimeout: one text), or
// empty when the engine's text is about something else.
QString DbConflictText(const QString &engineText);

// A message of the caller's own (head) with the engine's text below it, laid
// out as DbErrorMessage lays out its messages. A message of the program's
// own (one that already carries the engine's part among them) goes below the
// head as it is, its own head with it; the head of a fault the mapping does
// not know says nothing the caller's does not, and only the engine's part
// goes below.
QString DbErrorWithHead(const QString &head, const QString &engineText);

// Whether a text is a message the program made: it opens with a Russian word
// (and carries the engine's text below its own head, if any).
bool MadeByTheProgram(const QString &text);

// The engine's text below a message's caption; the text itself when it
// carries none.
QString EngineTextOf(const QString &message);

// A server that takes a question and does not answer it.
extern const QString kServerNotAnswering;
// A server whose computer refused the connection, or whose name names nothing.
extern const QString kServerNotTaking;
// The same, when a statement waited the limit for it (seconds).
QString ServerDidNotAnswerText(int seconds);
