#pragma once
// The calls journal: every call record of a period (one month back at
// first), with the advertisement cards' automatic rows ("Было-") until
// "Показать" is pressed. An MDI window; the main menu brings an open one to
// the front.
#include <QWidget>

class DataGrid;
class SqlRowsModel;
class NullableDateEdit;
class QAction;
class QMenu;
class QPushButton;

class TfRingZO : public QWidget {
    Q_OBJECT
public:
    explicit TfRingZO(QWidget *parent = nullptr);
    ~TfRingZO() override;

    SqlRowsModel *qRing;
    DataGrid *dxDBGrid1;
    QPushButton *RxSpeedButton3;   // "Удалить"
    NullableDateEdit *d1, *d2;
    QPushButton *RxSpeedButton1;   // "Показать"
    QPushButton *BitBtn1;          // "Добавить"
    QPushButton *bbEdit;           // "Ред-ть"
    QPushButton *SpeedButton1;     // "Проверить телефон"
    QPushButton *SpeedButton2;     // "История общения"
    QPushButton *SpeedButton3;     // "Открыть карточку"
    QPushButton *BitBtn5;          // "Закрыть"
    QMenu *PopupMenu1;
    QAction *N1, *N2, *N3;         // phone check, history, card

    void FormShow();
    void FormClose();
    // The opening statement (automatic rows included).
    void OpenQuery();
    void RxSpeedButton1Click();
    void RxSpeedButton3Click();
    void BitBtn1Click();
    void bbEditClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    // Re-reads the rows: onto the row of locateId when above 0, else keeping
    // the position.
    void Refresh(int locateId);
    int CurrentId() const;
    // ProgramPath + "IniFiles/fRingZO.ini"; section "RingZO".
    static QString LayoutFile();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void open(bool withoutAuto);
    bool m_shown = false;
    bool m_withoutAuto = false;
};

extern TfRingZO *fRingZO;
