#pragma once
// "Фото объявления с первоисточника": the page of an advertisement's
// photographs as the information service returns it, shown with scripts off;
// its images saved into the advertisement's photo folder (PhotoPath + the
// first number, or "ID_" + the advertisement's id), or attached to a
// companion-store object that carries one of the advertisement's numbers.
// Opened modally by the browsers:
//
//   auto *f = new TfFotoMsg;  fFotoMsg = f;
//   f->eURL->setText(link); f->tel1->setText(tel1); ... f->idMSGinet->setValue(id);
//   seams::execDialog(f); delete f;
#include "platform/scratch.h"

#include <QColor>
#include <QDialog>
#include <QStringList>
#include <QUrl>

class DataGrid;
class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTextEdit;
class SqlRowsModel;
class WebView;

class TfFotoMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfFotoMsg(QWidget *parent = nullptr);
    ~TfFotoMsg() override;

    // What the caller fills (hidden).
    QLineEdit *eURL;
    QLineEdit *tel1, *tel2, *tel3, *tel4;
    QSpinBox *idMSGinet;         // the advertisement's id (0: none)

    QPushButton *BitBtn2;        // "1. Загрузить фото"
    QPushButton *bbSavePhoto;    // "2. Сохранить фото на компьютере"
    QPushButton *sbFotoSee;      // saved photographs exist: open their folders
    QPushButton *SpeedButton1;   // "Открыть ссылку оригинал"
    QPushButton *sbClose;        // "Закрыть"
    QLabel *Label1, *lPhotoPath;
    WebView *WebBrowser1;
    QTextEdit *cbMsg;            // the log
    QFrame *Panel15;             // busy while the page is fetched

    // "Объекты в Таво, к которым можно прикрепить эти фото": the store
    // objects with the advertisement's numbers.
    QGroupBox *GroupBoxTAVO;
    DataGrid *dxDBGrid2;
    SqlRowsModel *mtBasket;
    QMenu *pmTavo;
    QAction *N2, *N5, *N3;       // card, photographs, delete
    QPushButton *SpeedButton2;   // "Сохранить фото в карточку объекта"

    // The page last shown (its text and the address it came from).
    QString PageText;
    QUrl PageUrl;

    // The address of the photo page of a link.
    static QString PhotoPageUrl(const QString &link);

    // The folders where this advertisement's photographs are kept.
    QStringList PhotoFolders() const;
    void FormShow();
    void BitBtn2Click();
    void bbSavePhotoClick();
    void SpeedButton1Click();
    void sbFotoSeeClick();
    void sbCloseClick();
    void SpeedButton2Click();
    // Fills the store list from the numbers; false after an error.
    bool TavoSearch();
    // The store list's items enabled while there is an object to act on.
    void UpdateStoreItems();
    void N2Click();
    void N5Click();
    void N3Click();

    // A line of the log in a colour of its own (a plain line is black).
    void AddFotoMsgLogLine(const QString &text, const QColor &color);
    void AddLogLine(const QString &text) { AddFotoMsgLogLine(text, Qt::black); }
    QStringList LogLines() const;
    QColor LogLineColor(int line) const;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    QStringList Tels() const;
    void UpdateFotoSee();
    void SetBusy(bool busy);
    bool m_shown = false;
    bool m_busy = false;
    bool m_stop = false;
    // The page file the browser shows, held while the window shows it.
    scratch::File m_pageFile;
};

extern TfFotoMsg *fFotoMsg;
