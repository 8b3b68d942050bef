// A form's save onto a row another workstation saved meanwhile.
#include "platform/rowmerge.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>

namespace {

using rowmerge::HeldRow;

// The row as read holds price 70000, an empty description and no floor; the
// form shows them as its controls give them (a number, empty text, 0 for the
// floor). The form writes the street without the house it split off.
const QVariantMap kRead = {{"ID", 7}, {"CENA", 70000}, {"KOMM", QVariant(QMetaType(QMetaType::QString))},
                           {"DATE_RING", QDateTime(QDate(2026, 3, 1), QTime(0, 0))}, {"MEBEL", "есть"},
                           {"ULICA", "Ленина, 5"}, {"ETAZH", QVariant(QMetaType(QMetaType::Int))}};
// MEBEL is left out on purpose of the comparison: the form gives no value for it, so the first
// case below can check that a column known only to the row comes through with the row's value.
const QVariantMap kShown = {{"ID", 7}, {"CENA", 70000}, {"KOMM", QString()}, {"DATE_RING", QDate(2026, 3, 1)},
                            {"ULICA", "Ленина"}, {"ETAZH", 0}};

// Lays changes over a copy of m. A key already there takes the new value and a new key is added;
// since m is passed by value, kRead and kShown stay the same for the next case.
QVariantMap with(QVariantMap m, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

struct Case {
    const char *name;
    QVariantMap mine;     // changes to the form as shown
    QVariantMap theirs;   // changes to the row as read
    QVariantMap written;  // expected values of the outcome (subset), empty for a conflict
    // Field names, compared as a whole list, so a case with several conflicts must name them in
    // the order Merge reports them.
    QStringList conflicts;
};

// Each side is measured against its own starting point: the form against what it showed, the row
// against what was read. With KOMM changed here and CENA changed there, both survive. An untouched
// street is written as the form has it ("Ленина" over "Ленина, 5") while the row still holds what
// was read, but gives way once the row says "Мира, 3".
TEST(RowMerge, WritesOwnChangesOntoTheRowAsItIsNow)
{
    const Case cases[] = {
        {"different fields: both kept", {{"KOMM", "Ремонт"}}, {{"CENA", 71000}},
         {{"CENA", 71000}, {"KOMM", "Ремонт"}, {"MEBEL", "есть"}, {"ULICA", "Ленина"}}, {}},
        {"a value the form writes its own way yields to theirs", {}, {{"ULICA", "Мира, 3"}},
         {{"ULICA", "Мира, 3"}, {"CENA", 70000}}, {}},
        {"nothing changed here: theirs kept", {}, {{"CENA", 71000}, {"MEBEL", QVariant()}},
         {{"CENA", 71000}, {"MEBEL", QVariant()}}, {}},
        {"same field, same value: no conflict", {{"CENA", 71000}}, {{"CENA", 71000}}, {{"CENA", 71000}}, {}},
        {"same field, different values", {{"CENA", 72000}, {"KOMM", "x"}}, {{"CENA", 71000}}, {}, {"CENA"}},
        {"a date changed on both sides", {{"DATE_RING", QDate(2026, 3, 5)}},
         {{"DATE_RING", QDateTime(QDate(2026, 3, 9), QTime(0, 0))}}, {}, {"DATE_RING"}},
        {"the form's date as stored is no change", {{"DATE_RING", QDate(2026, 3, 1)}},
         {{"DATE_RING", QDateTime(QDate(2026, 3, 4), QTime(0, 0))}},
         {{"DATE_RING", QDateTime(QDate(2026, 3, 4), QTime(0, 0))}}, {}},
        {"an empty number saved there as the form shows it (0) is no change of theirs", {{"ETAZH", 5}},
         {{"ETAZH", 0}}, {{"ETAZH", 5}}, {}},
        {"the street saved there as the form shows it is no change of theirs", {{"ULICA", "Мира"}},
         {{"ULICA", "Ленина"}}, {{"ULICA", "Мира"}}, {}},
        {"an empty number given another value there", {{"ETAZH", 5}}, {{"ETAZH", 3}}, {}, {"ETAZH"}},
        {"empty text saved there as empty: no change of theirs", {{"KOMM", "Ремонт"}}, {{"KOMM", ""}},
         {{"KOMM", "Ремонт"}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldRow held;
        held.Hold(kRead, kShown);
        // Merge gets complete maps, not the differences: an empty mine means the form exactly as
        // shown, an empty theirs the row exactly as read.
        const rowmerge::Outcome o = held.Merge(with(kShown, c.mine), with(kRead, c.theirs));
        EXPECT_FALSE(o.deleted);
        QStringList fields;
        for (const rowmerge::Conflict &x : o.conflicts)
            fields << x.field;
        EXPECT_EQ(fields, c.conflicts);
        // One conflict holds back the whole save. In the case with CENA at 72000 against 71000,
        // KOMM is changed only here, yet no value at all comes out.
        if (!c.conflicts.isEmpty()) {
            EXPECT_TRUE(o.values.isEmpty());
            continue;
        }
        // Compared with Same rather than ==, so differences of type or trailing spaces do not fail
        // a case; fields that written does not name go unchecked.
        for (auto it = c.written.cbegin(); it != c.written.cend(); ++it)
            EXPECT_TRUE(rowmerge::Same(o.values.value(it.key()), it.value()))
                << qPrintable(it.key()) << ": " << qPrintable(o.values.value(it.key()).toString());
    }
}

// The order matters: Merge reports the conflict, Acknowledge takes that outcome with the row it
// was found against, and the next Merge lets the form's value through.
TEST(RowMerge, ConflictSaidOnceThenTheSecondSaveWritesTheFormsValue_DeletedRowWritesNothing)
{
    HeldRow held;
    held.Hold(kRead, kShown);
    const QVariantMap mine = with(kShown, {{"CENA", 72000}});
    const QVariantMap now = with(kRead, {{"CENA", 71000}, {"KOMM", "их описание"}});
    const rowmerge::Outcome first = held.Merge(mine, now);
    ASSERT_EQ(first.conflicts.size(), 1);
    EXPECT_EQ(rowmerge::ConflictLines(first.conflicts, {{"CENA", "Цена"}}),
              QStringLiteral("Цена: у вас 72 000, на другом рабочем месте 71 000"));
    // With no label given for a field, its column name stands in the message.
    EXPECT_TRUE(rowmerge::ConflictMessage(first.conflicts, {}).contains(
        QStringLiteral("изменено на другом рабочем месте:\nCENA: у вас 72 000")));

    // From here their 71000 counts as seen, so the same form and the same row merge to 72000.
    // Their KOMM, which the form never touched, still comes through.
    held.Acknowledge(first, now);
    const rowmerge::Outcome second = held.Merge(mine, now);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.values.value("CENA").toInt(), 72000);
    EXPECT_EQ(second.values.value("KOMM").toString(), QStringLiteral("их описание"));
    // Only the price counts as changed: neither their description nor the form's shorter street is
    // listed.
    EXPECT_EQ(second.changed, QStringList{"CENA"});

    // An empty row stands for one that no longer exists, which is reported as deleted and is not
    // ok.
    EXPECT_TRUE(held.Merge(mine, {}).deleted);
    EXPECT_FALSE(held.Merge(mine, {}).ok());
}

// A form shown to edit a row that it could not read writes nothing until it
// holds one; a form its caller fills without showing it writes what it was
// given over the row.
TEST(RowMerge, AFormShownWithoutItsRowWritesNothingUntilItHoldsOne)
{
    // What a form with nothing loaded would give. Its empty street would wipe out "Ленина, 5" if
    // it were written over a row the user never saw.
    const QVariantMap typed = {{"CENA", 72000}, {"KOMM", QString()}, {"ULICA", QString()}};
    const struct {
        const char *name;
        bool expected, held;
        bool unread;
    } cases[] = {
        {"shown, not read: nothing written", true, false, true},
        {"filled without showing: the form's values", false, false, false},
        {"shown and read after all: merged", true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeldRow held;
        if (c.expected)
            held.Expect();
        if (c.held)
            held.Hold(kRead, kShown);
        // Either call is enough to turn merging on; with neither, the form's values are taken
        // without comparison.
        EXPECT_EQ(held.Merging(), c.expected || c.held);
        const rowmerge::Outcome o = held.Merge(c.held ? with(kShown, {{"CENA", 72000}}) : typed, kRead);
        EXPECT_EQ(o.unread, c.unread);
        EXPECT_EQ(o.ok(), !c.unread);
        EXPECT_EQ(o.values.isEmpty(), c.unread);
        if (!c.unread)
            EXPECT_EQ(o.values.value("CENA").toInt(), 72000);
        // The street: the form's empty one only where nothing was held.
        if (!c.unread)
            EXPECT_EQ(o.values.value("ULICA").toString().isEmpty(), !c.held);
    }
    // Clear also drops the expectation set by Expect, so a form used again does not stay blocked
    // as unread.
    HeldRow cleared;
    cleared.Expect();
    cleared.Clear();
    EXPECT_FALSE(cleared.Merging());
}

TEST(RowMerge, ValuesCompareAsStoredAndShowAsAgentsReadThem)
{
    EXPECT_TRUE(rowmerge::Same(QVariant(), QString()));
    EXPECT_TRUE(rowmerge::Same(QStringLiteral("дол  "), QStringLiteral("дол")));
    EXPECT_TRUE(rowmerge::Same(70000, 70000.0));
    EXPECT_TRUE(rowmerge::Same(QStringLiteral("5"), 5));
    // Zero is not the same as empty, though empty text is. That a form shows an empty floor as 0
    // is therefore settled by comparing with what was shown, not here.
    EXPECT_FALSE(rowmerge::Same(0, QVariant()));
    EXPECT_FALSE(rowmerge::Same(QStringLiteral("a"), QStringLiteral("b")));
    // The time of day counts: 10:00 differs from the bare date.
    EXPECT_FALSE(rowmerge::Same(QDate(2026, 3, 1), QDateTime(QDate(2026, 3, 1), QTime(10, 0))));

    EXPECT_EQ(rowmerge::Shown(QVariant()), QStringLiteral("пусто"));
    EXPECT_EQ(rowmerge::Shown(1250000), QStringLiteral("1 250 000"));
    EXPECT_EQ(rowmerge::Shown(42.5), QStringLiteral("42,50"));
    EXPECT_EQ(rowmerge::Shown(QDateTime(QDate(2026, 3, 1), QTime(0, 0))), QStringLiteral("01.03.2026"));
    EXPECT_EQ(rowmerge::Shown(QStringLiteral("дол  ")), QStringLiteral("«дол»"));
    // Long text is cut: 100 characters come back as 62 in all.
    EXPECT_EQ(rowmerge::Shown(QString(100, QLatin1Char('x'))).size(), 62);
}

} // namespace
