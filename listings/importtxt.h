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
class QTabWidget;

QString TrimLeadingChar(const QString &text, QChar c);
QStringList SplitByChar(const QString &text, QChar c);
QString ExtractPhoneDigits(const QString &word);
QString DetectPropertyType(const QString &text);

// One line as the import reads it.
struct TxtAdLine {
    QString message;     // trimmed, without '*'
    QString phones[4];
};
TxtAdLine ParseTxtAdLine(const QString &line);

struct TxtImportResult {
    int stored = 0;
    QStringList messages;   // the list of the window: each line, errors
};

// Imports the lines into INET on db (a connection of the window's own) with
// the date (midnight) and the deal (rent: AR=1, else PR=1); commits every 500
// lines and at the end. A line whose phone look-up or insert fails is listed
// with "Ошибка:" and the import goes on. Every phone is recorded as a seen
// number. progress(i) runs after each line.
TxtImportResult ImportTxtLines(QSqlDatabase &db, const QStringList &lines, const QDate &date, bool rent,
                               const std::function<void(int)> &progress = {});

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

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfImportTXT *fImportTXT;
