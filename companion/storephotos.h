#pragma once
// The photographs of a companion-store object (store table FOTO): the list
// window TfFoto ("Фото") and the dialog TfFOTOADD that adds or replaces one.
//
// StorePhotoRequest: the caller creates TfFoto, writes the object's id into
// seID and its table (upper case) into eSrc, shows it modally and releases it
// (store::OpenPhotos below).
#include "app/cardrow.h"

#include <QDialog>
#include <QImage>
#include <QSize>

class DataGrid;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSqlDatabase;
class SqlRowsModel;

namespace storephoto {

// The size a picture is stored at: when both sides exceed 1000 pixels and
// differ, the longer one becomes 1000 and the other follows (rounded, halves
// to even); otherwise the picture keeps its size.
QSize StoredSize(const QSize &size);
// The picture scaled to its stored size and encoded as a baseline JPEG of
// quality 90; empty when it cannot be encoded.
QByteArray Encode(const QImage &image);
// The next order number of an object's photographs: the largest stored + 1.
int ProposedNumber(const QSqlDatabase &db, int idobj);
// Stores a photograph through FOTO_IU (id 0: a new one).
void Store(const QSqlDatabase &db, int id, int idobj, const QByteArray &jpeg, int www, int wwwnum);
// The stored bytes of one photograph; empty when it has none.
QByteArray Bytes(const QSqlDatabase &db, int id);

} // namespace storephoto

class TfFoto : public QDialog {
    Q_OBJECT
public:
    explicit TfFoto(QWidget *parent = nullptr);
    ~TfFoto() override;

    QSpinBox *seID;          // hidden: the store object
    QLineEdit *eSrc;         // hidden: its table, carried only
    DataGrid *dxDBFoto;      // "Список фото"
    SqlRowsModel *qFoto;
    QLabel *Image1;          // the preview
    QPushButton *BitBtn3, *BitBtn4, *BitBtn5, *bbClose;

    void FormShow();
    // The preview of the current photograph, read at once (the list's moves
    // empty it at once and call this once the row rests).
    void dxDBFotoChangeNodeEx();
    void BitBtn3Click();   // "Добавить"
    // "Ред-ть" and "Удалить" act on the chosen photograph; without one they
    // say what to do instead.
    void BitBtn4Click();   // "Ред-ть"
    void BitBtn5Click();   // "Удалить"
    // Re-reads the list; keeps the row (or moves to the photograph id).
    void Reopen(int moveToId = 0);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void openDialog(int id);
    // The chosen photograph's id; 0, with the agent told why, when none is chosen.
    int ChosenPhoto();
    bool m_shown = false;
};

class TfFOTOADD : public QDialog {
    Q_OBJECT
public:
    explicit TfFOTOADD(QWidget *parent = nullptr);

    QSpinBox *id, *idobj;     // hidden: the photograph (0: new) and its object
    QLabel *image1;           // "Фото"
    QPushButton *bbLoad, *bbPaste, *bbClear;
    QCheckBox *cbWWW;         // "Размещать на сайт"
    QSpinBox *WWWNUM;         // order number 1..99
    QPushButton *bbSave, *BitBtn2;
    QImage Picture;           // what image1 shows

    void FormShow();
    void SetPicture(const QImage &image);
    void image1Change();
    // "Вставить": the clipboard's picture; a clipboard without one is said.
    void bbPasteClick();
    // Stores the picture; without one nothing is stored and the agent is told.
    void bbSaveClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_shown = false;
    cardrow::SaveInDoubt m_doubt;   // a save said to have failed, until a commit is known
};

extern TfFoto *fFoto;
extern TfFOTOADD *fFOTOADD;

namespace store {
// StorePhotoRequest: the photographs of a store object of a table.
void OpenPhotos(int id, const QString &table, QWidget *parent = nullptr);
} // namespace store
