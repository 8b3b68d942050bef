/*
 * Turns a Firebird status vector into one text, its messages joined by spaces, and that text into
 * the program's DbError.
 */
#include "platform/fbstatus.h"

#include "platform/dbmessage.h"

QString FirebirdStatusText(const ISC_STATUS *status, const QString &fallback)
{
    char buf[512];
    // fb_interpret moves this pointer past each message it writes and returns 0 after the last.
    const ISC_STATUS *pv = status;
    QString text;
    while (fb_interpret(buf, sizeof buf, &pv)) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QString::fromUtf8(buf);
    }
    return text.isEmpty() ? fallback : text;
}

DbError FirebirdStatusError(const ISC_STATUS *status)
{
    return DbErrorOfCall(FirebirdStatusText(status, QString()));
}

QString FirebirdStatusMessage(const ISC_STATUS *status)
{
    return FirebirdStatusError(status).text();
}
