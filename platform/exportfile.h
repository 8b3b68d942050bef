#pragma once
// Files the program writes for the user to open (spreadsheets, documents):
// each gets a new name in the export folder and, once written whole, is handed
// to the desktop's program for its kind, and its path is shown.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace exportfile {

// A new, not yet existing file in folder (created when missing), named
// stem + "_" + the current date and time + suffix, with a counter added when a
// file of that name exists already. The name is reserved by creating the file
// empty. stem must be the caller's fixed text, never text from the data.
// Returns an empty string (and the reason in *error) when the folder cannot be
// created or written.
QString NewFile(const QString &folder, const QString &stem, const QString &suffix, QString *error = nullptr);

// Hands a written file to the desktop's program through the seam.
bool Open(const QString &file);

// Where an export ends: the file is handed to the desktop's program, and
// whether or not one opened it, a window shows the path (selectable, to be
// copied) with a button that opens its folder. note, when given, is a line
// above the path (what was written). Returns whether a program opened the file.
bool Finish(QWidget *parent, const QString &file, const QString &note = {});

// The window Finish shows (modal, through the dialog seam).
class FileReadyDialog : public QDialog {
    Q_OBJECT
public:
    FileReadyDialog(const QString &file, const QString &note, bool opened, QWidget *parent = nullptr);

    QLabel *lNote;
    QLineEdit *ePath;
    QPushButton *bFolder;
    QPushButton *bClose;

    void bFolderClick();
    QString file() const { return m_file; }

private:
    QString m_file;
};

} // namespace exportfile
