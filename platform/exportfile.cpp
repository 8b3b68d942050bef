/*
 * Reserves a new, empty, time-stamped file for an export and later presents the finished file to
 * the user. NewFile only creates the file and returns its path, so the content has to be written
 * before Finish is called with that path. Finish tries to open the file first, then shows a dialog
 * whose text depends on whether that worked. Opening links, folders and dialogs goes through
 * seams.
 */
#include "platform/exportfile.h"

#include "platform/seams.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QUrl>

namespace exportfile {

// Returns an empty string on failure; error may be null and is left untouched on success.
QString NewFile(const QString &folder, const QString &stem, const QString &suffix, QString *error)
{
    QDir dir(folder);
    // An empty folder is refused explicitly because QDir would take it for the current directory.
    // mkpath also succeeds when the folder already exists.
    if (folder.isEmpty() || !dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    const QString base = stem + QLatin1Char('_')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString lastError;
    // With stem "list" and suffix ".csv" the names run list_20240131_120000.csv, then
    // list_20240131_120000_1.csv, up to _999.
    for (int n = 0; n < 1000; ++n) {
        const QString name = n == 0 ? base + suffix : QStringLiteral("%1_%2%3").arg(base).arg(n).arg(suffix);
        QFile f(dir.filePath(name));
        if (f.exists())
            continue;
        // NewOnly makes creation fail if the file appeared after the exists check, so another
        // writer's file is never truncated.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            f.close();
            return f.fileName();
        }
        lastError = f.errorString();
        // An open error with the file now present means the name was just taken, and the next
        // number is tried.
        if (f.error() != QFileDevice::OpenError || !f.exists())
            break;   // not a name clash: the folder cannot be written
    }
    if (error)
        *error = QStringLiteral("Не удалось создать файл в папке %1: %2")
                     .arg(QDir::toNativeSeparators(folder), lastError);
    return {};
}

bool Open(const QString &file)
{
    return seams::openUrl(QUrl::fromLocalFile(file));
}

bool Finish(QWidget *parent, const QString &file, const QString &note)
{
    const bool opened = Open(file);
    FileReadyDialog dlg(file, note, opened, parent);
    seams::execDialog(&dlg);
    return opened;
}

FileReadyDialog::FileReadyDialog(const QString &file, const QString &note, bool opened, QWidget *parent)
    : QDialog(parent), m_file(file)
{
    setObjectName(QStringLiteral("fExportReady"));
    setWindowTitle(QStringLiteral("Файл сохранен"));
    auto *main = new QVBoxLayout(this);
    QString text = note.isEmpty() ? QStringLiteral("Файл сохранен:") : note;
    if (!opened)
        text += QStringLiteral("\nПрограмма для его открытия не найдена: откройте файл из его папки.");
    lNote = new QLabel(text, this);
    // Plain text keeps characters such as < in the note from being read as markup.
    lNote->setObjectName(QStringLiteral("lNote"));
    lNote->setTextFormat(Qt::PlainText);
    lNote->setWordWrap(true);
    main->addWidget(lNote);
    ePath = new QLineEdit(QDir::toNativeSeparators(file), this);
    ePath->setObjectName(QStringLiteral("ePath"));
    ePath->setReadOnly(true);
    ePath->setCursorPosition(0);
    // wide enough for the whole path, within the screen
    const int want = ePath->fontMetrics().horizontalAdvance(ePath->text()) + 24;
    // A want of 224 gives 360 and one of 1500 gives 1100, where the field scrolls.
    ePath->setMinimumWidth(qBound(360, want, 1100));
    main->addWidget(ePath);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    bFolder = new QPushButton(QStringLiteral("Открыть папку"), this);
    bFolder->setObjectName(QStringLiteral("bFolder"));
    bClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setDefault(true);
    buttons->addWidget(bFolder);
    buttons->addWidget(bClose);
    main->addLayout(buttons);
    connect(bFolder, &QPushButton::clicked, this, [this] { bFolderClick(); });
    connect(bClose, &QPushButton::clicked, this, &QDialog::accept);
    // Selected and focused, the path can be copied at once from the keyboard.
    ePath->selectAll();
    ePath->setFocus();
}

// Leaves the dialog open whether or not the folder opens.
void FileReadyDialog::bFolderClick()
{
    const QString folder = QFileInfo(m_file).absolutePath();
    if (!seams::openFolder(folder))
        seams::message(seams::BoxKind::Info, windowTitle(),
                       QStringLiteral("Папку не удалось открыть: на этом компьютере нет программы для просмотра папок.\n")
                           + QDir::toNativeSeparators(folder));
}

} // namespace exportfile
