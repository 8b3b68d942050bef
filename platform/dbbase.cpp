/*
 * Finds the row to focus by looking up remembered keys in turn.
 */
#include "platform/dbbase.h"

int RowAfterReopen(qint64 cur, qint64 prev, qint64 next, const std::function<int(qint64)> &locate)
{
    int row = locate(cur);
    if (row >= 0)
        return row;
    if (next > 0) {
        row = locate(next);
        // A next key not found gives row 0; prev is not tried.
        return row >= 0 ? row : 0;
    }
    if (prev > 0) {
        row = locate(prev);
        return row >= 0 ? row : 0;
    }
    return 0;
}
