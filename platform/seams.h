#pragma once
// The few places where the program meets the user or the desktop outside its
// own windows: message boxes, modal dialogs, file choice and external
// programs. Each goes through one function here, so a test can replace the
// real behaviour with a script and read back what the program asked for.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace seams {

enum class BoxKind { Error, Info, Warning, Question };

struct MessageRequest {
    BoxKind kind;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    // The button Enter presses; NoButton leaves the choice to the box.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest &)>;
using DialogHook = std::function<int(QDialog *)>;
using ExternalHook = std::function<bool(const QString &kind, const QString &target, const QStringList &args)>;
using FileHook = std::function<QString(const QString &kind, const QString &caption, const QString &dir, const QString &filter)>;

// Shows a message box (or hands it to the installed hook) and returns the
// button that closed it.
QMessageBox::StandardButton message(BoxKind kind, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// The box message() shows: the text as plain text (never markup), wide
// enough for its whole title.
std::unique_ptr<QMessageBox> makeMessageBox(BoxKind kind, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// Loads Qt's own Russian texts ("Да", "Нет", "Отмена" on standard buttons and
// in standard dialogs); false when the translation file is not installed.
bool installQtRussian();
void setMessageHook(MessageHook hook);

// Runs a modal dialog: exec() normally, the hook under test.
int execDialog(QDialog *dlg);
void setDialogHook(DialogHook hook);
// While quiet (the program ends by a signal), nothing is shown: message()
// returns No (else Cancel, Abort or Ok, whichever the box has) and
// execDialog() returns QDialog::Rejected without running the dialog.
void setQuiet(bool quiet);
bool quiet();

// What a handler let escape and the application's net caught: called with
// the text the net says, while the exception is being handled (the hook can
// take it again with std::current_exception()). Nothing by default; the
// test programs watch it (a handler that lets an exception out is a fault
// there unless the test expects it).
using EscapedHook = std::function<void(const QString &text)>;
void escaped(const QString &text);
void setEscapedHook(EscapedHook hook);

// Desktop actions. kind is "url", "folder" or "program".
bool openUrl(const QUrl &url);
bool openFolder(const QString &path);
bool startProgram(const QString &program, const QStringList &args = {});
void setExternalHook(ExternalHook hook);
// What is said when nothing opened a link, a file or a folder: "Не удалось
// открыть страницу …" (http, https), "… файл …", "… папку …" (local paths) or
// "… ссылку …" (other links), then on a line of its own why that happens.
QString notOpenedText(const QUrl &url);
// Opens a link or a local file (openUrl), or a folder (openFolder); when
// nothing opened it, says so (notOpenedText, an error box with the title)
// and returns false.
bool openOrSay(const QUrl &url, const QString &title);
bool openFolderOrSay(const QString &path, const QString &title);

// File choice. kind is "open", "save" or "dir".
QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir = {}, const QString &filter = {});
// Several files at once (kind "open-many"); the hook answers them separated
// by '\n'. Empty when cancelled.
QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir = {}, const QString &filter = {});
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir = {}, const QString &filter = {});
QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir = {});
void setFileHook(FileHook hook);

} // namespace seams
