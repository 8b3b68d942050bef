#pragma once
// A form that edits a stored row which another workstation may save
// meanwhile. The form keeps the row as it read it and its own values as it
// showed them; its save reads the row again (in the save's own transaction,
// locked) and writes what this user changed onto the row as it is now, so a
// field another workstation changed keeps their value. A field nobody changed
// is written as the form gives it (a form may write a value its own way). Where both changed
// one field to different values nothing is written and the form says which
// fields and both values; once said, those fields count as read from the row
// as it is now, so a second save writes the user's values.
//
// The maps are keyed by column name in upper case. The row as read and the
// row now come from the same statement, so they compare as stored; the
// form's values compare with the form's values as first shown. A value of
// the row now counts as another workstation's change only where it differs
// both from the row as read and from what the form showed for it: the same
// form saved there unchanged writes what it shows (0 for an empty number),
// which is no change of theirs.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace rowmerge {

// Whether two values are the same as a column stores them: null and empty
// text alike, text without its trailing blanks, numbers by value, a date and
// a timestamp of that date at midnight alike.
bool Same(const QVariant &a, const QVariant &b);

// A value as a message shows it: "72 000", "01.03.2026", «текст», "пусто".
QString Shown(const QVariant &v);

struct Conflict {
    QString field;
    QVariant mine;     // the form's value
    QVariant theirs;   // the row's value now
};

struct Outcome {
    bool deleted = false;          // the row is no more
    bool unread = false;           // the form never read the row it edits
    QStringList changed;           // the fields this user changed
    QList<Conflict> conflicts;     // changed here and there to different values
    // What to write: the row now with this user's changes on it (every
    // column of the row and every value of the form). Empty when deleted or
    // in conflict.
    QVariantMap values;
    bool ok() const { return !deleted && !unread && conflicts.isEmpty(); }
};

// Lines "Цена: у вас 72 000, на другом рабочем месте 71 000", one a conflict,
// each field by its caption (the column's name where it has none).
QString ConflictLines(const QList<Conflict> &conflicts, const QMap<QString, QString> &captions);
// The whole message of a save that wrote nothing because of conflicts.
QString ConflictMessage(const QList<Conflict> &conflicts, const QMap<QString, QString> &captions);

class HeldRow {
public:
    // The row as read and the form's values just after showing it.
    void Hold(const QVariantMap &row, const QVariantMap &form);
    void Clear();
    bool IsHeld() const { return !m_row.isEmpty(); }
    // The form is on screen to edit a stored row it has not read (a read
    // that failed leaves it so): until Hold, Merge writes nothing (unread),
    // where its empty fields would go over the whole row. A form its caller
    // fills without showing it expects nothing: it writes what it was given.
    void Expect() { m_expected = true; }
    bool Unread() const { return m_expected && !IsHeld(); }
    // Whether a save goes through Merge: a row held, or one expected.
    bool Merging() const { return IsHeld() || m_expected; }
    const QVariantMap &Row() const { return m_row; }
    // Merges the form's values now onto the row now (empty: deleted). With
    // nothing held every value of the form counts as changed, unless a row
    // was expected: then nothing is written (unread).
    Outcome Merge(const QVariantMap &mine, const QVariantMap &now) const;
    // The conflicts of an outcome were said: their fields count as read
    // from the row now, so the next save writes the form's values there.
    void Acknowledge(const Outcome &o, const QVariantMap &now);

private:
    QVariantMap m_row, m_form;
    bool m_expected = false;
};

} // namespace rowmerge
