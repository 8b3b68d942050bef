#pragma once
// Advertisements pasted as plain text, one a line, imported into the
// private-ads table with the phones and the property type guessed.
#include <QDate>
#include <QSqlDatabase>
#include <QStringList>
#include <QWidget>
#include <functional>

class QDateEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStyledItemDelegate;
class QTabWidget;

QString TrimLeadingChar(const QString &text, QChar c);
QStringList SplitByChar(const QString &text, QChar c);
QString ExtractPhoneDigits(const QString &word);
QString DetectPropertyType(const QString &text);

// The widest telephone the advertisement tables hold.
constexpr int kTxtPhoneWidth = 20;

// One line as the import reads it.
struct TxtAdLine {
    QString message;     // trimmed, without '*'
    QString phones[4];   // runs of 6 to 20 digits without "000"
};
TxtAdLine ParseTxtAdLine(const QString &line);

struct TxtImportResult {
    int done = 0;        // lines gone through
    int stored = 0;      // lines written
    int committed = 0;   // of them, committed
    bool stopped = false;   // asked to stop before the last line
    bool failed = false;    // a commit or the connection failed; the rest was not read
    QStringList messages;   // the list of the window: each line, errors
};

struct TxtImportHooks {
    // After each line (i lines done); false stops the import after a commit.
    std::function<bool(int i)> progress;
    // After each commit, with the number of lines committed so far.
    std::function<void(int committed)> committed;
};

// Imports the lines into INET on db (a connection of the window's own) with
// the date (midnight) and the deal (rent: AR=1, else PR=1), in a transaction
// of its own that is committed after the first line, every 500 lines and at
// the end. A line whose phone look-up or insert fails is listed with
// "Ошибка:" and the import goes on. Every phone is recorded as a seen number,
// in the same transaction as its line.
TxtImportResult ImportTxtLines(QSqlDatabase &db, const QStringList &lines, const QDate &date, bool rent,
                               const TxtImportHooks &hooks = {});

class TfImportTXT : public QWidget {
    Q_OBJECT
public:
    explicit TfImportTXT(QWidget *parent = nullptr);
    ~TfImportTXT() override;

    QTabWidget *PageControl1;
    QPushButton *btn1;
    QPushButton *SpeedButton1;
    QDateEdit *d1;
    QRadioButton *ar;
    QRadioButton *pr;
    QPlainTextEdit *memo1;
    QProgressBar *ProgressBar1;
    QListWidget *lst1;
    TxtImportResult LastImport;

    void FormShow();
    void btn1Click();
    void SpeedButton1Click();

    bool Running() const { return m_running; }
    // "Аренда" or "Продажа" is chosen.
    bool TypeChosen() const;

protected:
    void showEvent(QShowEvent *e) override;
    // Closing during an import stops it after a commit; the window goes
    // once the import has ended.
    void closeEvent(QCloseEvent *e) override;

private:
    // The import's messages into lst1, one line each.
    void ShowMessages(const QStringList &messages);

    QStyledItemDelegate *m_listDelegate = nullptr;
    bool m_shown = false;
    bool m_running = false;
    bool m_closeAsked = false;
};

extern TfImportTXT *fImportTXT;
