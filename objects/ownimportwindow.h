#pragma once
// "Импортирование из Excel": reads the first sheet of a spreadsheet row by
// row through a column map and writes each row as a new own object for sale
// or for rent (objects/ownimport.*). The map is saved to and loaded from the
// ini file's sections Sale and Rent. One window at most (fImportExcell1).
#include "objects/ownimport.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QAction;
class QLabel;
class QProgressBar;

class TfImportExcell1 : public QWidget {
    Q_OBJECT
public:
    explicit TfImportExcell1(QWidget *parent = nullptr);
    ~TfImportExcell1() override;

    QLineEdit *feXLS;
    QToolButton *feXLSButton;     // the file-open dialog
    QRadioButton *cbProdazha, *cbArenda;
    QCheckBox *cbDubli;
    QSpinBox *seRowArenda;
    QSpinBox *p[32] = {};          // p1 to p31
    QLineEdit *e[32] = {};         // e1 to e31 but e13 and e22 to e27
    QPlainTextEdit *e13;           // the comment, one line high
    QLineEdit *src;
    QPushButton *BitBtn1;          // "Импортировать"
    QToolButton *RxSpeedButton1;   // "Сохранить настройки в"
    QToolButton *RxSpeedButton2;   // "Загрузить настройки из"
    QAction *N1, *N2, *MenuItem1, *MenuItem2;
    QProgressBar *pbRun;           // how far a run is
    QLabel *lbStatus;              // what it does, then what it did

    void FormShow();
    void BitBtn1Click();
    void SaveMap(const QString &section);   // N1Click, N2Click
    void LoadMap(const QString &section);   // MenuItem1Click, MenuItem2Click
    bool Running() const { return m_running; }
    // "Продажа" or "Аренда" is chosen: the run has somewhere to write.
    bool ChoiceMade() const;
    ownimport::ColumnMap Map() const;
    void SetMap(const ownimport::ColumnMap &map);
    // What the last run did (for the window's caller and tests).
    ownimport::RunResult LastRun() const { return m_last; }

protected:
    void showEvent(QShowEvent *e) override;
    // Closing during a run stops it after the row being written; the
    // window goes once the run has ended.
    void closeEvent(QCloseEvent *e) override;

private:
    void showRow(const ownimport::Row &row);
    void clearBoxes();
    bool m_shown = false;
    bool m_running = false;
    bool m_closeAsked = false;
    QString m_connection;
    ownimport::RunResult m_last;
};

extern TfImportExcell1 *fImportExcell1;
