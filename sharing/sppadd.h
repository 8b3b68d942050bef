#pragma once
// The partner-sales catalogue card ("Карточка объекта для системы партнерских
// продаж"): places one exclusive own object, with its photographs scaled to
// 600 px, in the catalogue that every user of the program sees. The contact
// fields are kept in the ini section SPP between uses.
//
// Opened by the sale browser for its current object (OpenForOwnObject): only
// objects marked exclusive (feature "P08") can go there.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

class TfSPP_Add : public QDialog {
    Q_OBJECT
public:
    explicit TfSPP_Add(QWidget *parent = nullptr);
    ~TfSPP_Add() override;

    QComboBox *PL;                       // "Тип"
    QSpinBox *komnat;                    // "Комнат"
    QComboBox *gorod, *rayon;            // "Город", "Район"
    QLineEdit *ulica, *dom;              // "Улица, дом"
    QSpinBox *ETAZH, *ETAZHNOST;         // "Эт/Эт-ть"
    QSpinBox *S, *S2, *S3;               // "О/Ж/К, м2"
    QSpinBox *SUCH;                      // "Участок, сот."
    QSpinBox *CENA_PR, *CENA_AR;         // "Цена продажи", "Цена аренды"
    QComboBox *ED_PR, *ED_AR;
    QPlainTextEdit *KOMM;                // "Описание (минимум 60 символов)"
    QLineEdit *FIO;                      // "Имя"
    QLineEdit *TEL1, *TEL2, *TEL3, *viber;
    QLineEdit *EMAIL;
    QComboBox *INTERES;                  // "Условия сотрудничества"
    QLineEdit *eLat, *eLong;             // "Широта", "Долгота"
    QCheckBox *cbActive;                 // "Показывать в СПП"
    QListWidget *lbFoto;                 // full paths of the photographs
    QLabel *Image1;                      // preview
    QLineEdit *eSRC;                     // hidden: the opener's form-variable name
    QToolButton *sbFotoAdd, *sbFotoDel, *sbFotoClear;
    QPushButton *BitBtn1;                // "Сохранить"
    QPushButton *bbClose;                // "Закрыть"
    QPushButton *BitBtn2;                // the map
    QPushButton *btnLATLONG;             // "Узнать GPS коорд."
    QLabel *Panel15;                     // the wait notice

    void FormShow();
    void FormClose();
    // Checks, scales the photographs and sends; true when the catalogue
    // placed the object (the card then closes).
    bool BitBtn1Click();
    void bbCloseClick();
    void sbFotoAddClick();
    void sbFotoDelClick();
    void sbFotoClearClick();
    void lbFotoClick();
    void cbActiveClick();
    void BitBtn2Click();
    void btnLATLONGClick();

    // Whether a control is painted red by a failed check.
    bool IsRed(QWidget *w) const;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void Paint(QWidget *w, const QString &color);
    void Unred(QWidget *w, const QString &color);
    QWidget *ControlByName(const QString &name) const;
    bool m_shown = false;
    bool m_closed = false;
};

extern TfSPP_Add *fSPP_Add;

namespace spp {

// The sale browser's "Добавить в СПП" for an object: exclusives only (the
// error box otherwise), the card filled from the object with the ".jpg"
// files of its photo folder, shown modally and released.
void OpenForOwnObject(qint64 id, QWidget *parent = nullptr);
// Registers the opener "TfProdazhaOP.N36Click" (the sale browser's current object).
void RegisterOpeners();

// The coordinates page opened by "Узнать GPS коорд.".
extern const QString kCoordinatesPage;

} // namespace spp
