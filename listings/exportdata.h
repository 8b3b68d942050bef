#pragma once
// The private-ads browser's export dialog (TfExportData, modal, in
// fExportData while it runs): five spreadsheet layouts, the document and the
// carrying into own objects, run by "Начать экспорт" on the browser's whole
// list; a log of what was made (the file's path included), failures in red.
#include <QColor>
#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTextEdit;
class TfInfoAnaliz;

class TfExportData : public QDialog {
    Q_OBJECT
public:
    explicit TfExportData(QWidget *parent = nullptr);
    ~TfExportData() override;

    QGroupBox *GroupBox1;
    QRadioButton *rb1, *rb2, *rb3, *rb4, *rbMSWord, *rb6, *rb7;
    QLabel *Label1;
    QPushButton *bbExport;
    QTextEdit *cbMsg;

    void bbExportClick();
    void sb1Click();
    void sb2Click();
    void sb3Click();
    void sb4Click();
    void sb6Click();
    void sb7Click();
    void sbWinWordClick();
    void AddExportLogLine(const QString &text, const QColor &colour);
    // The log as plain text, one entry a line.
    QString LogText() const;
    // The file the last export wrote (empty when none).
    QString LastFile() const { return m_lastFile; }
    bool Running() const { return m_running; }

private:
    void runSheet(const char *handler, QRadioButton *choice);
    TfInfoAnaliz *browser() const;
    QString m_lastFile;
    bool m_running = false;   // "Начать экспорт" is running
};

extern TfExportData *fExportData;

namespace adexport {
// The "Экспорт" menu item of another advertisement browser ("TfInfoAnalizBK.N23Click"
// and the like): the browser's list (its model "qInet", date edits "dInet1"
// and "dInet2", grid) into the member's sheet; errors in a message box.
// Returns the file written, or empty.
QString RunForBrowser(QWidget *browser, const QString &handler);
}
