#pragma once
// The presentation card of a sale object (TfPresentationCardPrint, modal):
// the title, greetings, page header and footer and the photographs to put
// in, then the document (.odt) in the export folder, opened with the
// desktop's program. A caller writes "fProdazhaOP" into eSRC and the
// object's ID into seID (PresentationCardRequest).
#include <QDialog>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

class TfPresentationCardPrint : public QDialog {
    Q_OBJECT
public:
    explicit TfPresentationCardPrint(QWidget *parent = nullptr);

    QSpinBox *seID;
    QLineEdit *eSRC;
    QComboBox *cboxTitle, *cboxPriv1, *cboxPriv2;
    QLineEdit *eHeader, *eFooter;
    QCheckBox *chkIDOBJ;
    QListWidget *lbFoto;
    QPushButton *BitBtn1, *bbClose;

    void FormShow();
    // Builds the document; its file, or empty (the reason was shown).
    QString BitBtn1Click();
    // Whether the object's record was read.
    bool Loaded() const { return !m_record.isEmpty(); }

protected:
    void showEvent(QShowEvent *e) override;

private:
    QVariantMap m_record;
    bool m_shown = false;
};

extern TfPresentationCardPrint *fPresentationCardPrint;

// The photograph files (".jpg" in any letter case) of folder and its
// sub-folders, added to list as checkable items (full paths).
void ListPhotoFiles(QListWidget *list, const QString &folder);
// The card of a sale object, modal.
void PresentationCardRequest(QWidget *parent, int id);
