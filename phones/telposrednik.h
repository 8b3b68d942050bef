#pragma once
// The intermediaries' numbers (table POSREDNIK): the list window with its
// search, deletion and comment, the paste import with its upload of the
// pasted list to the service, and the text export.
//
// The numbers, the SQL and the upload are plain functions below, so they can
// be used and tested without the windows; the windows only read their
// controls and call them.
#include "app/service.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWidget>
#include <functional>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSqlQueryModel;
class QTableView;
class QToolButton;

// --- Numbers and SQL -------------------------------------------------------------

// The text without the characters of codes below 33 at both ends.
QString TrimControls(const QString &text);

// A pasted line as the import stores it: trimmed; an 11-character line that
// starts with "8" becomes "+7" and its last ten characters (the length is
// taken before blanks and dashes go, so "8 916 123-45-67" keeps its "8");
// then every blank, every "-" and every "+38" removed, and trimmed again.
// Empty for a line with nothing left.
QString NormalizePosrednikPhone(const QString &line);

struct PosrednikImportResult {
    QStringList added;      // normalised numbers stored, in paste order
    QStringList rejected;   // normalised numbers not stored (already listed, too long, ...)
};

// Stores the numbers of the pasted lines (normalised; blank ones passed over)
// with DATEINP "now", in the shared transaction, and commits what was
// stored. A number that cannot be stored (above all one already listed) goes
// to rejected and the next line follows. progress, when given, is called
// with the index of each line before it is stored. Throws DbError only when
// the final commit fails.
PosrednikImportResult ImportPosrednikPhones(const QStringList &lines,
                                            const std::function<void(int)> &progress = {});

// The list of the window: every row (searched false), or after a search the
// rows but the one whose TEL is "1", with "%" + part + "%" when part is not
// empty; "%", "_" and "\" in part are taken literally, and only its first
// kMaxPosrednikPart characters are used. Columns TEL, KOMM, DATEINP.
inline constexpr int kMaxPosrednikPart = 120;
struct PosrednikFilter {
    bool searched = false;
    QString part;
    QString sql() const;
    QVariantList values() const;
    QString countSql() const;
};
int CountPosrednikRows(const PosrednikFilter &filter);

// Single changes, each committed. Throw DbError.
void DeletePosrednikPhone(const QString &tel);
void DeleteAllPosrednikPhones();
// The comment is stored as typed (quotes included).
void SavePosrednikComment(const QString &tel, const QString &komm);
// Every number, trimmed, in the table's order.
QStringList ExportPosrednikPhones();

// The list file of the import: ProgramPath + "Tmp/" + SNUM + ".zev".
QString PosrednikListFile();
// The pasted lines as the file holds them: Windows-1251, each line ended by CR LF.
QByteArray PosrednikListBytes(const QStringList &lines);
// Writes the lines to the list file, posts it to "/user_upload_phone.php" as
// the file part "data" (file name SNUM + ".zev"), and deletes the file again
// whatever happened. ok is false, with the reason in error, when the file
// could not be written or the service did not take it.
svc::Reply UploadPosrednikList(const QStringList &lines, QWidget *window = nullptr);

// The list window's item "Просмотреть объявления с номера телефона" opens the
// phone check with the current number; when this is set (tests), it is
// called in its place.
extern std::function<void(const QString &tel)> PosrednikPhoneCheck;

// --- The list window ------------------------------------------------------------

class TfTelPosrednik : public QWidget {
    Q_OBJECT
public:
    explicit TfTelPosrednik(QWidget *parent = nullptr);
    ~TfTelPosrednik() override;

    QTableView *dxDBGrid5;
    QSqlQueryModel *qTel;
    QSortFilterProxyModel *qTelSorted;   // the order a click on a header chooses
    QLabel *Label1;                      // count
    QLineEdit *eTel;
    QPushButton *SpeedButton1;           // "Найти"
    QPushButton *sbDel;                  // "Удалить телефон"
    QToolButton *SpeedButton2;           // delete all
    QMenu *PopupMenu1;
    QAction *N1;                         // phone check of the number
    QAction *N3;                         // edit the comment
    QAction *N2;                         // delete the number

    void FormShow();
    void SpeedButton1Click();
    void sbDelClick();
    void SpeedButton2Click();
    void N1Click();
    void N3Click();

    // Re-reads the list with its current filter; the current row is lost.
    void Reopen();
    // Makes the row of that number current; false (and the first row) when absent.
    bool Locate(const QString &tel);
    // Values of the current row; empty when the list is empty.
    QString CurrentTel() const;
    QString CurrentKomm() const;
    int RowCount() const;
    PosrednikFilter Filter() const { return m_filter; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    // Whether a number is current; else the agent is told to choose one.
    bool PhoneChosen();
    void showCount(const PosrednikFilter &filter);
    QString valueAt(int row, int column) const;
    PosrednikFilter m_filter;
    bool m_shown = false;
};

extern TfTelPosrednik *fTelPosrednik;

// The comment of one number.
class TfTelPosrednikEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfTelPosrednikEdit(QWidget *parent = nullptr);

    QLabel *lTEL;
    QLineEdit *komm;
    QPushButton *BitBtn1;   // "Сохранить"
    // The list to refresh; fTelPosrednik when not set.
    QPointer<TfTelPosrednik> Owner;

    void BitBtn1Click();
};

// --- The import ----------------------------------------------------------------

class TfUtil3 : public QWidget {
    Q_OBJECT
public:
    explicit TfUtil3(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;       // the sample
    QPlainTextEdit *re1;         // the pasted list
    QPlainTextEdit *re2;         // numbers not added
    QLabel *Label5;
    QLabel *Label6;
    QPushButton *SpeedButton1;   // "1. Вставить из буфера"
    QPushButton *BitBtn1;        // "2. Начать Импортирование"
    QPushButton *BitBtn2;        // "Закрыть"
    QGroupBox *GroupBox1;
    QFrame *Panel15;             // shown while the import runs
    QProgressBar *Animate1;

    void FormShow();
    void SpeedButton1Click();
    void BitBtn1Click();
    void BitBtn2Click();

    // What the last import did (also after the window closed itself).
    PosrednikImportResult LastImport;
    svc::Reply LastUpload;
    bool Uploaded = false;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void showCounts();
    void placePanel();
    bool m_shown = false;
};

// --- The export ----------------------------------------------------------------

class TfUtil4 : public QWidget {
    Q_OBJECT
public:
    explicit TfUtil4(QWidget *parent = nullptr);

    QPushButton *BitBtn1;        // "Начать Экспорт"
    QPlainTextEdit *re1;
    QLabel *Label5;
    QPushButton *SpeedButton1;   // "Копировать в буфер"

    void FormShow();
    void BitBtn1Click();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};
