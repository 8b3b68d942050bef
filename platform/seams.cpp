/*
 * Puts message boxes, modal dialogs, file choice and external launches behind functions that look
 * at file-wide state before they call Qt. message() and execDialog() read the quiet flag first and
 * their hook second; the link, folder, program and file functions read only their hook. An empty
 * hook means the real Qt call is made, so setting an empty one restores normal behaviour.
 * openOrSay() and openFolderOrSay() are built on these: when opening fails they pass the
 * explanation through message(), so it obeys the quiet flag and the message hook too.
 */
#include "platform/seams.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QProcess>
#include <QSpacerItem>
#include <QTranslator>

namespace seams {
namespace {
// An empty function stands for "no hook". Each use tests it first, because calling an empty
// std::function throws std::bad_function_call.
MessageHook g_message;
DialogHook g_dialog;
ExternalHook g_external;
FileHook g_file;
EscapedHook g_escaped;
// Wins over g_message and g_dialog; the file and external functions do not read it.
bool g_quiet = false;

QMessageBox::Icon iconFor(BoxKind kind)
{
    // There is no default label, so a compiler can warn when a new kind has no case. Info shares
    // the return after the switch.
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
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // The list is in order of preference and the default button plays no part: Yes|No|Cancel gives
    // No, Ok|Cancel gives Cancel, a lone Ok gives Ok. A box with none of the four gives NoButton.
    if (g_quiet) {
        // Nothing is shown; a question gets its refusing answer.
        for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Abort, QMessageBox::Ok})
            if (buttons & b)
                return b;
        return QMessageBox::NoButton;
    }
    if (g_message)
        return g_message(MessageRequest{kind, title, text, buttons, defaultButton});
    const auto box = makeMessageBox(kind, title, text, buttons, defaultButton);
    // The box holds standard buttons only, so the int from exec() is a StandardButton value and
    // the cast is exact.
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

std::unique_ptr<QMessageBox> makeMessageBox(BoxKind kind, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    // The box has no parent and is not shown here; the caller owns it.
    auto box = std::make_unique<QMessageBox>(iconFor(kind), title, text, buttons);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    // Qt's default guesses the format, and a text that looks like HTML would be rendered as such.
    box->setTextFormat(Qt::PlainText);
    // button() returns null for a box without Ok, so a Yes/No question skips this.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->setText(QStringLiteral("ОК"));   // Qt's Russian texts keep the Latin letters
    // The title bar shows the title in a bold font with the window's buttons
    // beside it; the box grows to hold it (a message box ignores a minimum
    // width, but not a spacer in its layout).
    QFont bold = box->font();
    bold.setBold(true);
    // In pixels: a title 300 wide asks for a box at least 440 wide.
    const int want = QFontMetrics(bold).horizontalAdvance(title) + 140;
    // The spacer takes a new last row across all columns, so it widens the grid without moving
    // what is in it. The grid owns the item. With another kind of layout the box keeps its own
    // width.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(want, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box;
}

namespace {
// Texts Qt's Russian translation file does not hold: the kinds of the file
// dialog's "Тип" column ("Folder" and the like).
class MissingRussian : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No translation file is loaded into this object, so the base class would call it empty, which
    // Qt checks when a translator is installed.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // The context test keeps a word as common as "File" from being replaced in other classes.
        // A null string means "not translated", and Qt then goes on to the next translator.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        // "%1" has to survive the translation, since Qt's caller fills it in afterwards: "TXT"
        // gives "Файл TXT".
        static const struct { const char *en, *ru; } texts[] = {
            {"Folder", "Папка"}, {"Drive", "Диск"}, {"Shortcut", "Ярлык"}, {"File", "Файл"}, {"%1 File", "Файл %1"},
        };
        for (const auto &t : texts)
            if (qstrcmp(source, t.en) == 0)
                return QString::fromUtf8(t.ru);
        return {};
    }
};
} // namespace

bool installQtRussian()
{
    // Qt asks the translator installed last first, so this one answers only for what the qtbase
    // file lacks. Both are children of qApp, so the application object must exist by now. This one
    // stays installed even when false is returned.
    QApplication::installTranslator(new MissingRussian(qApp));
    auto *tr = new QTranslator(qApp);
    if (!tr->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // It was not installed, and as a child of qApp it would otherwise stay until the program
        // ends.
        delete tr;
        return false;
    }
    QApplication::installTranslator(tr);
    return true;
}

void setMessageHook(MessageHook hook) { g_message = std::move(hook); }

int execDialog(QDialog *dlg)
{
    // The caller sees the same result as for a dialog the user cancelled.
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
    // The hook gets the address as text, and its answer stands for the desktop's, so a script can
    // play a failed opening by returning false.
    if (g_external)
        return g_external(QStringLiteral("url"), url.toString(), {});
    return QDesktopServices::openUrl(url);
}

bool openFolder(const QString &path)
{
    if (g_external)
        return g_external(QStringLiteral("folder"), path, {});
    // fromLocalFile() keeps characters such as "#" and "%" as part of the folder's name, where
    // parsing the path as a URL would give them a meaning.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool startProgram(const QString &program, const QStringList &args)
{
    if (g_external)
        return g_external(QStringLiteral("program"), program, args);
    // True means only that the process started; it runs on its own and its exit code is not seen.
    return QProcess::startDetached(program, args);
}

void setExternalHook(ExternalHook hook) { g_external = std::move(hook); }

void escaped(const QString &text)
{
    if (g_escaped)
        g_escaped(text);
}

void setEscapedHook(EscapedHook hook) { g_escaped = std::move(hook); }

namespace {
QString folderNotOpened(const QString &path)
{
    // openFolderOrSay() uses this directly, so a path that does not exist is still called a folder
    // there; notOpenedText() would call it a file.
    return QStringLiteral("Не удалось открыть папку ") + QDir::toNativeSeparators(path)
           + QStringLiteral("\nВ системе не задан файловый менеджер, или он не запустился.");
}
} // namespace

QString notOpenedText(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (url.isLocalFile()) {
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        // The disk decides, not the form of the URL: a path that is missing falls through to the
        // text about a file.
        if (QFileInfo(url.toLocalFile()).isDir())
            return folderNotOpened(url.toLocalFile());
        return QStringLiteral("Не удалось открыть файл ") + path
               + QStringLiteral("\nВ системе не задана программа для таких файлов, или она не запустилась.");
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return QStringLiteral("Не удалось открыть страницу ") + url.toString()
               + QStringLiteral("\nВ системе не задан веб-браузер, или он не запустился.");
    // For "tel:123" the second line speaks of a program for "tel:" links.
    return QStringLiteral("Не удалось открыть ссылку ") + url.toString()
           + QStringLiteral("\nВ системе не задана программа для ссылок \"") + scheme
           + QStringLiteral(":\", или она не запустилась.");
}

bool openOrSay(const QUrl &url, const QString &title)
{
    if (openUrl(url))
        return true;
    // The button is of no interest here, and false is returned even when quiet mode shows nothing.
    message(BoxKind::Error, title, notOpenedText(url));
    return false;
}

bool openFolderOrSay(const QString &path, const QString &title)
{
    if (openFolder(path))
        return true;
    message(BoxKind::Error, title, folderNotOpened(path));
    return false;
}

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    // The hook does not get the parent. An empty answer means that the choice was cancelled.
    if (g_file)
        return g_file(QStringLiteral("open"), caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (g_file) {
        const QString answer = g_file(QStringLiteral("open-many"), caption, dir, filter);
        // Splitting an empty string gives a list with one empty name, which would look like a
        // chosen file. "a.txt\nb.txt" gives two names.
        return answer.isEmpty() ? QStringList() : answer.split(QLatin1Char('\n'));
    }
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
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
