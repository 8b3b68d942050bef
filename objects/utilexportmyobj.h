#pragma once
// "Экспорт "Мои объекты" в мобильное приложение": counts the rent and sale
// objects, clients and showings of a period, writes the chosen ones into
// Tmp/mo<SNUM>.xml and uploads it to the information service; and asks the
// service to clear what it holds for this installation. An MDI child, a new
// one each time the menu item is used.
#include "objects/mobileexport.h"

#include <QWidget>

class NullableDateEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
namespace steps {
class Reads;
}

class TfUtilExportMyObj : public QWidget {
    Q_OBJECT
public:
    explicit TfUtilExportMyObj(QWidget *parent = nullptr);
    ~TfUtilExportMyObj() override;

    QCheckBox *cbArenda, *cbProdazha, *cbClient, *cbPokazi;
    QLineEdit *eKolArenda, *eKolProdazha, *eKolClient, *eKOLPOKAZI;
    NullableDateEdit *d1, *d2;
    // The period's counts are counted at once for a period the program
    // sets, once the agent's steps rest for one the agent steps; a button
    // pressed finds them counted first.
    steps::Reads *StepReads;
    QPushButton *BitBtn1;        // "Начать экспорт в мобильное приложение"
    QPushButton *SpeedButton1;   // "Удаить все Мои объекты / в мобильном приложении"
    QPushButton *bbClose;        // "Закрыть"
    QListWidget *cbMsg;          // the log
    QStatusBar *StatusBar1;
    QLabel *lblTransfer;         // the status bar's second panel
    QProgressBar *pbDownload;

    void FormShow();
    void Recount();
    void BitBtn1Click();
    void SpeedButton1Click();
    bool Busy() const { return m_busy; }
    QStringList LogLines() const;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void log(const QString &line);
    void replaceLast(const QString &line);
    void Progress(qint64 done, qint64 total);
    bool m_shown = false;
    bool m_busy = false;
};

extern TfUtilExportMyObj *fUtilExportMyObj;
