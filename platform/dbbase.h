#pragma once
// What the database layers below the application share: the error they throw
// and where a re-read list puts its current row back.
#include <QString>
#include <functional>
#include <stdexcept>

// A database error passed to the caller, as a message the user can read.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }
private:
    QString m_text;
};

// The row to focus after a list was re-read: the row with the key cur; else,
// when there was a next row, the row with its key; else the previous row's;
// else the first row. locate gives a key's row or -1.
int RowAfterReopen(qint64 cur, qint64 prev, qint64 next, const std::function<int(qint64)> &locate);
