// The number fields of every window take the digits and "+" only, and the
// field's own editing keys all the same: select all, cut, undo, copy, paste
// of a number, the arrows with and without Shift, Home, End, Delete and
// Backspace work without a word; a letter is refused with the message.
#include "app/globals.h"
#include "clients/clientcard.h"
#include "listings/adcard.h"
#include "listings/adcardspros.h"
#include "listings/adcardsutki.h"
#include "listings/infoanaliz.h"
#include "objects/owncards.h"
#include "phones/badtel.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "sharing/sppadd.h"
#include "support/db_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <iterator>
#include <memory>

namespace {

class PhoneFields : public DbTest {};

const QString kRefused = QStringLiteral("В телефоне доступны только символы +0123456789");

} // namespace

TEST_F(PhoneFields, EditingKeysPassAndOnlyOtherCharactersAreRefused)
{
    const struct {
        const char *window;
        std::function<QWidget *()> make;
        QStringList fields;
    } windows[] = {
        {"sale card", [] { return new TfProdazhaAdd; }, {"Tel1", "Tel2", "Tel3"}},
        {"rent card", [] { return new TfArendaAdd; }, {"Tel1", "Tel2", "Tel3"}},
        {"client card", [] { return new TfClient; }, {"Tel1", "Tel2"}},
        {"advertisement card", [] { return new TfMsgCard; }, {"TEL1", "TEL2", "TEL3", "TEL4"}},
        {"demand card", [] { return new TfMsgCardSpros; }, {"TEL1", "TEL4"}},
        {"daily rent card", [] { return new TfMsgCardSutki; }, {"TEL1", "TEL4"}},
        {"private ads' search", [] { return new TfInfoAnaliz; }, {"findtel"}},
        {"phone check", [] { return new TfProverkaTel; }, {"eTel", "eTel4"}},
        {"complaint", [] { return new TfBadTelZO; }, {"Tel1", "TEL3"}},
        {"new call", [] { return new TfRingAdd; }, {"t1", "t4"}},
        {"partner sales", [] { return new TfSPP_Add; }, {"TEL1", "viber"}},
    };
    struct Key {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key editing[] = {
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},   {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier},   {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
        {"Home", Qt::Key_Home, Qt::NoModifier},       {"Shift+End", Qt::Key_End, Qt::ShiftModifier},
        {"End", Qt::Key_End, Qt::NoModifier},         {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
        {"Left", Qt::Key_Left, Qt::NoModifier},       {"Delete", Qt::Key_Delete, Qt::NoModifier},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier}, {"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
        {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier},  {"Right", Qt::Key_Right, Qt::NoModifier},
    };
    struct Typed {
        Qt::Key key;
        QString text;
    };
    const Typed refused[] = {
        {Qt::Key_A, QStringLiteral("a")},
        {Qt::Key(0x0417), QStringLiteral("з")},   // the key of "з" in the Russian layout
        {Qt::Key_Space, QStringLiteral(" ")},
        {Qt::Key_Minus, QStringLiteral("-")},
    };
    for (const auto &w : windows) {
        std::unique_ptr<QWidget> window(w.make());
        for (const QString &name : w.fields) {
            const std::string where = std::string(w.window) + " " + name.toStdString();
            auto *field = window->findChild<QLineEdit *>(name);
            ASSERT_NE(field, nullptr) << where;
            field->setText(QStringLiteral("0501234567"));
            ui->messages.clear();

            // Select all, cut (the field empty), undo (the number back).
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(field->selectedText(), QStringLiteral("0501234567")) << where;
            QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
            EXPECT_EQ(field->text(), QString()) << where;
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(field->text(), QStringLiteral("0501234567")) << where;
            // The last digit taken away and a number pasted at the end.
            QTest::keyClick(field, Qt::Key_End);
            QTest::keyClick(field, Qt::Key_Backspace);
            QApplication::clipboard()->setText(QStringLiteral("89"));
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(field->text(), QStringLiteral("05012345689")) << where;
            for (const Key &k : editing)
                QTest::keyClick(field, k.key, k.modifiers);
            EXPECT_TRUE(ui->messages.isEmpty()) << where << ": " << ui->messageTexts().join('|').toStdString();

            // Digits and "+" typed; a letter, a Cyrillic letter (the
            // agent's other layout), a blank and a dash refused.
            field->clear();
            QTest::keyClicks(field, QStringLiteral("+38"));
            EXPECT_EQ(field->text(), QStringLiteral("+38")) << where;
            EXPECT_TRUE(ui->messages.isEmpty()) << where;
            for (const Typed &t : refused)
                QTest::sendKeyEvent(QTest::Click, field, t.key, t.text, Qt::NoModifier);
            EXPECT_EQ(field->text(), QStringLiteral("+38")) << where;
            EXPECT_EQ(ui->messageTexts(), QStringList(std::size(refused), kRefused)) << where;
        }
    }
}
