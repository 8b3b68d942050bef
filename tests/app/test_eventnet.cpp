// What a handler lets escape: caught where the application dispatches its
// events, said once in Russian, and the program goes on.
#include "app/application.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "support/dispatched.h"
#include "support/escapes.h"
#include "support/scripted_seams.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

namespace {

const QString kLost = QStringLiteral("Потеряна связь с базой данных");
const QString kEngineLost = QStringLiteral("Error writing data to the connection.");


TEST(EventNet, WhatAHandlerLetsEscapeIsSaidOnceAndTheProgramGoesOn)
{
    ASSERT_NE(dynamic_cast<TApplication *>(qApp), nullptr);
    const struct {
        const char *name;
        std::function<void()> handler;
        QString head;   // what the one box begins with
        QString below;  // and what it says further down
    } cases[] = {
        {"a database error", [] { throw DbError(kEngineLost); }, kLost, kEngineLost},
        {"one already made", [] { throw DbError(DbErrorMessage(kEngineLost)); }, kLost, kEngineLost},
        {"a database error of a kind not known", [] { throw DbError(QStringLiteral("arithmetic exception, numeric overflow")); },
         QStringLiteral("Ошибка базы данных, последнее действие не выполнено."), QStringLiteral("arithmetic exception")},
        {"another exception", [] { throw std::runtime_error("vector::_M_range_check"); },
         QStringLiteral("Внутренняя ошибка программы"), QStringLiteral("vector::_M_range_check")},
        {"anything thrown", [] { throw 7; }, QStringLiteral("Внутренняя ошибка программы"), QString()},
        // A handler of a timer, through a signal and its slot.
        {"a timer's slot",
         [] {
             QTimer t;
             QObject::connect(&t, &QTimer::timeout, [] { throw DbError(kEngineLost); });
             t.setSingleShot(true);
             t.start(0);
             QCoreApplication::processEvents(QEventLoop::AllEvents);
             while (t.isActive())
                 QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
         },
         kLost, kEngineLost},
    };
    for (const auto &c : cases) {
        ScriptedSeams ui;
        const ExpectEscaped net;
        bool after = false;
        RunDispatched(c.handler);
        RunDispatched([&after] { after = true; });
        EXPECT_TRUE(after) << c.name;
        EXPECT_EQ(net.texts(), ui.messageTexts()) << c.name;
        ASSERT_EQ(ui.messages.size(), 1) << c.name << ": " << ui.messageTexts().join(QLatin1Char('|')).toStdString();
        const ShownMessage &m = ui.messages.first();
        EXPECT_EQ(m.kind, seams::BoxKind::Error) << c.name;
        EXPECT_TRUE(m.text.startsWith(c.head)) << c.name << ": " << m.text.toStdString();
        EXPECT_TRUE(m.text.contains(c.below)) << c.name << ": " << m.text.toStdString();
    }
    dbnet::TakeConnectionLost();
}

// In a test, what reaches the net is a fault of the handler that let it out:
// the test fails, unless it expects what escaped.
TEST(EventNet, AnExceptionThatReachesTheNetFailsTheTestThatDidNotExpectIt)
{
    ScriptedSeams ui;
    EXPECT_NONFATAL_FAILURE(RunDispatched([] { throw std::out_of_range("vector::_M_range_check"); }),
                            "std::out_of_range");
    EXPECT_NONFATAL_FAILURE(RunDispatched([] { throw DbError(kEngineLost); }), "DbError");
    {
        // Expected: a lost connection; anything else still fails the test.
        const ExpectEscaped lost(ExpectEscaped::ConnectionLost);
        RunDispatched([] { throw DbError(kEngineLost); });
        EXPECT_NONFATAL_FAILURE(RunDispatched([] { throw std::runtime_error("no such column"); }),
                                "Внутренняя ошибка программы");
        EXPECT_NONFATAL_FAILURE(RunDispatched([] { throw DbError(QStringLiteral("no such column")); }),
                                "no such column");
        ASSERT_EQ(lost.escapes.size(), 1);
        EXPECT_TRUE(lost.escapes[0].text.startsWith(kLost)) << lost.escapes[0].text.toStdString();
    }
    EXPECT_EQ(ui.messages.size(), 5);
    dbnet::TakeConnectionLost();
}

// An error box never shows the engine's text of a lost connection, a
// conflict or a full disk alone; other texts are shown as they are.
TEST(EventNet, ErrorBoxesSayTheEngineTextInRussian)
{
    ScriptedSeams ui;
    ShowError(kEngineLost);
    ShowError(QStringLiteral("lock conflict on no wait transaction"));
    ShowError(QStringLiteral("Не указана дата события"));
    // The SQL driver ends the engine's text with a Russian phrase of its own.
    const QString driver = QStringLiteral("Error reading data from the connection. Не удалось начать транзакцию");
    ShowError(driver);
    ASSERT_EQ(ui.messages.size(), 4);
    EXPECT_TRUE(ui.messages[3].text.startsWith(kLost)) << ui.messages[3].text.toStdString();
    EXPECT_TRUE(ui.messages[3].text.endsWith(driver));
    EXPECT_TRUE(ui.messages[0].text.startsWith(kLost));
    EXPECT_TRUE(ui.messages[0].text.endsWith(kEngineLost));
    EXPECT_TRUE(ui.messages[1].text.startsWith(DbConflictText(QStringLiteral("lock conflict"))));
    EXPECT_EQ(ui.messages[2].text, QStringLiteral("Не указана дата события"));
    // The lost connection said is noted for the next action, once.
    EXPECT_TRUE(dbnet::TakeConnectionLost());
    EXPECT_FALSE(dbnet::TakeConnectionLost());
}

// Qt dispatches the events of every thread through the application's
// notify: those of a network reply's or a worker's thread never move what the
// GUI thread keeps of its actions.
TEST(EventNet, EventsOfAnotherThreadLeaveTheActionsOfTheGuiThreadAsTheyWere)
{
    QThread worker;
    worker.start();
    QObject inWorker;
    inWorker.moveToThread(&worker);
    QSemaphore inside, goOn;
    const dbnet::ActionState before = dbnet::State();
    // A call queued to the worker (at its top level, as a reply is) that
    // holds its dispatch open while the GUI thread looks.
    QMetaObject::invokeMethod(&inWorker, [&] {
        inside.release();
        goOn.acquire();
    }, Qt::QueuedConnection);
    ASSERT_TRUE(inside.tryAcquire(1, 60000));
    const dbnet::ActionState during = dbnet::State();
    goOn.release();
    // Many more, and a timer of that thread.
    for (int i = 0; i < 200; ++i)
        QMetaObject::invokeMethod(&inWorker, [] {}, Qt::QueuedConnection);
    QSemaphore done;
    QMetaObject::invokeMethod(&inWorker, [&done] { done.release(); }, Qt::QueuedConnection);
    ASSERT_TRUE(done.tryAcquire(1, 60000));
    worker.quit();
    worker.wait();
    EXPECT_EQ(during.depth, before.depth);
    EXPECT_EQ(during.action, before.action);
    EXPECT_EQ(dbnet::State().depth, before.depth);
    EXPECT_EQ(dbnet::State().action, before.action);
}

// One key is one action, however many widgets Qt delivers it to (its window,
// then the widget with the focus); the keys and clicks of a box are none.
TEST(EventNet, OneInputEventIsOneActionAndABoxsKeysAreNone)
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(edit);
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow *handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    QCoreApplication::processEvents();
    const quint64 first = dbnet::State().action;
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C})
        QTest::keyClick(handle, key);
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));   // delivered to the widget, as typed
    EXPECT_EQ(dbnet::State().action - first, 3u);
    QTest::mouseClick(handle, Qt::LeftButton, {}, edit->geometry().center());
    EXPECT_EQ(dbnet::State().action - first, 4u);

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Велмора"), QStringLiteral("Проверка"), QMessageBox::Ok);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const quint64 beforeBox = dbnet::State().action;
    QTest::keyClick(box.windowHandle(), Qt::Key_Tab);
    QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dbnet::State().action, beforeBox);
    EXPECT_EQ(dbnet::State().depth, 0);
}

} // namespace
