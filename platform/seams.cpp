#include "platform/seams.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QProcess>

namespace seams {
namespace {
MessageHook g_message;
DialogHook g_dialog;
ExternalHook g_external;
FileHook g_file;
bool g_quiet = false;

QMessageBox::Icon iconFor(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Error: return QMessageBox::Critical;
    case BoxKind::Warning: return QMessageBox::Warning;
    case BoxKind::Question: return QMessageBox::Question;
    case BoxKind::Info: break;
    }
    return QMessageBox::Information;
}
} // namespace

QMessageBox::StandardButton message(BoxKind kind, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons)
{
    if (g_quiet) {
        // Nothing is shown; a question gets its refusing answer.
        for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Abort, QMessageBox::Ok})
            if (buttons & b)
                return b;
        return QMessageBox::NoButton;
    }
    if (g_message)
        return g_message(MessageRequest{kind, title, text, buttons});
    QMessageBox box(iconFor(kind), title, text, buttons);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setMessageHook(MessageHook hook) { g_message = std::move(hook); }

int execDialog(QDialog *dlg)
{
    if (g_quiet)
        return QDialog::Rejected;
    if (g_dialog)
        return g_dialog(dlg);
    return dlg->exec();
}

void setDialogHook(DialogHook hook) { g_dialog = std::move(hook); }

void setQuiet(bool quiet) { g_quiet = quiet; }
bool quiet() { return g_quiet; }

bool openUrl(const QUrl &url)
{
    if (g_external)
        return g_external(QStringLiteral("url"), url.toString(), {});
    return QDesktopServices::openUrl(url);
}

bool openFolder(const QString &path)
{
    if (g_external)
        return g_external(QStringLiteral("folder"), path, {});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool startProgram(const QString &program, const QStringList &args)
{
    if (g_external)
        return g_external(QStringLiteral("program"), program, args);
    return QProcess::startDetached(program, args);
}

void setExternalHook(ExternalHook hook) { g_external = std::move(hook); }

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (g_file)
        return g_file(QStringLiteral("open"), caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (g_file)
        return g_file(QStringLiteral("save"), caption, dir, filter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    if (g_file)
        return g_file(QStringLiteral("dir"), caption, dir, {});
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

void setFileHook(FileHook hook) { g_file = std::move(hook); }

} // namespace seams
