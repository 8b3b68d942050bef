#pragma once
// Walks every enabled control of a window (the items of its menus and
// pop-up menus, its buttons and a double click on the first row of each of
// its grids), runs each one and reports those that did nothing the agent
// could see: no window opened (a dialog, or an MDI window in the frame the
// window stands in), nothing asked or shown, no seam called, no list re-read
// and no other control of the window (or of the windows in alsoSeen)
// changed its text, state or style. As the agent does, it turns to a tab's
// page before using what is on it, and it runs what became available on the
// way (a list a control filled, a page turned to). A control that closes the
// window leaves it hidden, not deleted, for the controls still to run.
#include "support/scripted_seams.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

struct ControlWalk {
    // Run before each control (e.g. what the window does before its pop-up
    // menu opens, or putting the focus on the first row again).
    std::function<void()> prepare;
    // Object names of controls not to run, e.g. one that closes the program.
    QStringList skip;
    // When not empty, only the controls of these names or captions run.
    QStringList only;
    // Object names of check boxes (and other checkable buttons) that only
    // choose what a later action of the window does (a search's conditions,
    // a confirmation, a field of the record a card edits): the tick they
    // keep is their answer. "*" names every one of the window. One that
    // unticks itself again is still silent.
    QStringList options;
    // Each control runs from the event loop, as the program runs it: what
    // its handler lets escape meets the application's own net there.
    bool dispatched = false;
    // The window being walked, while it is.
    QPointer<QWidget> root;
    // Names of the controls that were run.
    QStringList ran;
    // What each control met on the walk did, by its name: a disabled one
    // is recorded without being run. A row command pressed on an empty list
    // is compared with the window's others by it (what it said, that it
    // opened nothing, that it asked nothing).
    struct Answer {
        QString caption;
        bool enabled = false;
        QStringList said;     // the texts of the boxes shown, in order
        QStringList asked;    // those of them that were questions (answered "Нет")
        QStringList opened;   // dialogs (object names) and windows (class names)
    };
    QHash<QString, Answer> answers;
    // The control being run, while it runs.
    QString current;
    // Other windows in the agent's view, e.g. the ones that opened this
    // one: a change of their lists or their controls counts as well (a
    // search dialog fills its browser).
    QList<QPointer<QWidget>> alsoSeen;
    // A window the control opened in the frame or on the desktop (a dialog
    // goes through the dialog seam), given before the walk closes it.
    std::function<void(QWidget *)> opened;

    // The names (object name, else the caption) of the silent controls. A
    // control that hides the window's form but leaves its MDI frame open
    // (an empty grey window) is named with " (leaves an empty frame)".
    QStringList silentControls(QWidget *root, ScriptedSeams &ui);

    // Texts of the window (captions, hints, menu items) that promise a later
    // version of the program instead of doing something.
    static QStringList laterTexts(QWidget *root);
};
