#pragma once
// Replaces the message boxes, modal dialogs, file choice and external programs
// with a script for the life of the object, and records what was asked.
#include "platform/seams.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

class QDialog;

struct ShownMessage {
    seams::BoxKind kind;
    QString title;
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

struct ExternalCall {
    QString kind;   // "url", "folder", "program"
    QString target;
    QStringList args;
};

class ScriptedSeams {
public:
    ScriptedSeams();
    ~ScriptedSeams();
    ScriptedSeams(const ScriptedSeams &) = delete;
    ScriptedSeams &operator=(const ScriptedSeams &) = delete;

    // Answers for the next message boxes, in order. When none is queued a box
    // is answered with its first button among Ok, Yes, No.
    QList<QMessageBox::StandardButton> answers;
    QList<ShownMessage> messages;
    QStringList messageTexts() const;
    // Called with each box while it is up (what the windows show behind it
    // can be read then).
    std::function<void(const ShownMessage &)> onMessage;

    // Handlers for the next modal dialogs, in order: each gets the dialog,
    // may fill and click it, and returns the dialog's result. Without a
    // handler a dialog is rejected at once.
    QList<std::function<int(QDialog *)>> dialogs;
    QStringList dialogNames;   // objectName (or class name) of every dialog run

    // The export ending's windows (where a written file is shown): each is
    // recorded here and closed, without taking a handler from dialogs.
    struct ShownFile {
        QString path;   // as the window shows it
        QString note;
    };
    QList<ShownFile> shownFiles;

    QList<ExternalCall> external;
    bool externalResult = true;

    // Answers for the next file choices; empty means "cancelled". A choice of
    // several files takes one answer with the paths separated by '\n'.
    QStringList files;
    int fileRequests = 0;   // file choices asked for
};

// Whether a text shown holds English of the program's own: a box's support
// text ("Текст ошибки для службы поддержки:") is the engine's and the client
// library's words alone, never the program's (the words its watch over the
// connections once wrote there, "database server …", "(velmora watch)").
bool HasProgramsOwnEnglish(const QString &text);
