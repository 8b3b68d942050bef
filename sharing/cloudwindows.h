#pragma once
// The agency cloud's sale and rent lists: TfProdazhaOP_Online and
// TfArendaOP_Online, two profiles of the cloud browser. The main menu opens
// them front-or-create ("Продажа (облако)", "Аренда (облако)"); the cloud sale
// search fills the sale list with its result.
#include "sharing/cloudbrowser.h"

class QPushButton;

// What the sale and rent lists share beyond the engine: the source page, the
// advertisement photographs and the photographs saved on this computer.
class TCloudObjects : public TCloudBrowser {
    Q_OBJECT
public:
    QAction *Web1;           // "Открыть Web-страничку оригинал" (F2)
    QAction *N4;             // "Фото объекта с интернет"
    QAction *nSavePhotoPC;   // "Открыть сохраненные фото на компьютере"

    void Web1Click();
    void N4Click();
    void nSavePhotoPCClick();
    // The folders of saved photographs of the current row's numbers.
    QStringList SavedPhotoFolders() const;

protected:
    TCloudObjects(CloudProfile profile, QWidget *parent);
    void UpdateOwnItems(int row) override;
    QVariant CalcField(int row, int index) const override;
};

class TfProdazhaOP_Online : public TCloudObjects {
    Q_OBJECT
public:
    explicit TfProdazhaOP_Online(QWidget *parent = nullptr);
    ~TfProdazhaOP_Online() override;

    QPushButton *BitBtn1;   // "Поиск по\r\nпараметрам": the cloud sale search
    void BitBtn1Click();

protected:
    void StyleRow(int row, const GridColumn &c, CellStyle &s, bool selected) const override;
};

class TfArendaOP_Online : public TCloudObjects {
    Q_OBJECT
public:
    explicit TfArendaOP_Online(QWidget *parent = nullptr);
    ~TfArendaOP_Online() override;

protected:
    QVariant CalcField(int row, int index) const override;
    void StyleRow(int row, const GridColumn &c, CellStyle &s, bool selected) const override;
};

extern TfProdazhaOP_Online *fProdazhaOP_Online;
extern TfArendaOP_Online *fArendaOP_Online;

// The link rule of the cloud lists: a "?" among the first 20 characters and no
// "=" means the advertisement had no page of its own.
bool LinkWithoutPage(const QString &link);
