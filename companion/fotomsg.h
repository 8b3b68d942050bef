#pragma once
// The photographs of an advertisement: its page on the source site and the
// folders where saved photographs lie (PhotoPath + number, PhotoPath +
// "ID_" + advertisement id). Opened modally by the browsers:
//
//   auto *f = new TfFotoMsg;  fFotoMsg = f;
//   f->eURL->setText(link); f->tel1->setText(tel1); ... f->idMSGinet->setValue(id);
//   seams::execDialog(f); delete f;
#include <QDialog>
#include <QStringList>

class DataGrid;
class QAction;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;
class SqlRowsModel;

class TfFotoMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfFotoMsg(QWidget *parent = nullptr);
    ~TfFotoMsg() override;

    QLineEdit *eURL;
    QLineEdit *tel1, *tel2, *tel3, *tel4;
    QSpinBox *idMSGinet;         // the private advertisement's id (0 for others)
    QListWidget *lbFolders;      // the folders of saved photographs that exist
    QPushButton *bbOpenPage;     // "Открыть страницу объявления"
    QPushButton *bbOpenFolder;   // "Открыть папку"
    QPushButton *bbClose;        // "Закрыть"

    // "Объекты в Таво, к которым можно прикрепить эти фото": the store
    // objects with the advertisement's numbers.
    QGroupBox *GroupBoxTAVO;
    DataGrid *dxDBGrid2;
    SqlRowsModel *mtBasket;
    QMenu *pmTavo;
    QAction *N2, *N5, *N3;       // card, photographs, delete
    QPushButton *SpeedButton2;   // "Сохранить фото в карточку объекта"

    // The folders where this advertisement's photographs are kept.
    QStringList PhotoFolders() const;
    // Fills the store list from the numbers (only with the companion program).
    void TavoSearch();
    void N2Click();
    void N5Click();
    void N3Click();

    void FormShow();
    void bbOpenPageClick();
    void bbOpenFolderClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
};

extern TfFotoMsg *fFotoMsg;
