#pragma once
// The cards of the daily-rent and the demand advertisements on a row a
// colleague saves while the card is open: both changes kept, or the same
// field said with both values and written only by a second save, or an
// advertisement deleted meanwhile said and not made again; each box said once
// the save let the row go. A card opened on an advertisement deleted since
// its list was read says so and closes.
#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "support/colleague.h"
#include "support/modal.h"
#include "support/scripted_seams.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QString>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

template <class Card>
void ExpectCardSaveKeepsAColleaguesSave(const QString &table, const std::function<int()> &newAd,
                                        const std::function<QVariant(const QString &, const QVariantList &)> &scalar,
                                        ScriptedSeams &ui)
{
    const struct {
        const char *name;
        const char *colleague;
        bool saved;
        bool exists;
        const char *tel2;
        const char *msg;
        const char *said;
    } cases[] = {
        {"different fields: both kept", "update %1 set TEL2='0509998877' where ID=?", true, true, "0509998877",
         "Мой текст", nullptr},
        {"the same field: said, then written on the second save", "update %1 set MSG='их текст' where ID=?", false,
         true, "", "их текст", "у вас «Мой текст», на другом рабочем месте «их текст»"},
        {"deleted meanwhile: said, not made again", "delete from %1 where ID=?", false, false, "", "",
         "удалено на другом рабочем месте"},
    };
    const auto column = [&](const char *name, int id) {
        return scalar(QStringLiteral("select %1 from %2 where ID=?").arg(QLatin1String(name), table), {id})
            .toString()
            .trimmed();
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        const int a = newAd();
        ui.messages.clear();
        Card c;
        c.id->setValue(a);
        c.show();
        Colleague colleague(dm1->inData);
        colleague.sql(QString::fromUtf8(t.colleague).arg(table), {a});
        const RowFreeAtEachBox free(ui, colleague, QStringLiteral("update %1 set MSG=MSG where ID=?").arg(table), {a});
        c.msg->setPlainText(QStringLiteral("Мой текст"));
        c.btnSaveClick();
        EXPECT_EQ(c.result() == QDialog::Accepted, t.saved);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(table), {a}).toInt(), t.exists ? 1 : 0);
        if (t.exists) {
            EXPECT_EQ(column("TEL2", a), QString::fromUtf8(t.tel2));
            EXPECT_EQ(column("MSG", a), QString::fromUtf8(t.msg));
        }
        if (t.said) {
            ASSERT_EQ(ui.messages.size(), 1) << ui.messageTexts().join('\n').toStdString();
            EXPECT_TRUE(ui.messages[0].text.contains(QString::fromUtf8(t.said))) << ui.messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(ui.messages.isEmpty()) << ui.messageTexts().join('\n').toStdString();
        }
        if (!t.saved && t.exists) {
            ui.messages.clear();
            c.btnSaveClick();
            EXPECT_EQ(c.result(), QDialog::Accepted);
            EXPECT_EQ(column("MSG", a), QStringLiteral("Мой текст"));
        }
    }

    const int gone = newAd();
    Colleague(dm1->inData).sql(QStringLiteral("delete from %1 where ID=?").arg(table), {gone});
    ui.messages.clear();
    bool typedInto = false;
    RunModal(ui, [&](QDialog *) { typedInto = true; });
    Card g;
    g.id->setValue(gone);
    EXPECT_EQ(seams::execDialog(&g), int(QDialog::Rejected));
    EXPECT_FALSE(typedInto);
    EXPECT_EQ(ui.messageTexts(), QStringList{cardrow::GoneText(gone)});
}
