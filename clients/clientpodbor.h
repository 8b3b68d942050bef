#pragma once
// The matching window "Подбор объектов под требования клиента": the
// client's requirements, the stores to search and the period, and the hits
// (at most 100) that go into the client's basket one by one or all at once.
// Opened modally by the client register and the basket add dialog:
//
//   auto *p = new TfClientPodbor(parent);  fClientPodbor = p;
//   p->ID->setValue(clientId);
//   seams::execDialog(p); delete p;
#include "clients/matchsql.h"

#include <QDialog>

class DataGrid;
class SqlRowsModel;
class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TfClientPodbor : public QDialog {
    Q_OBJECT
public:
    explicit TfClientPodbor(QWidget *parent = nullptr);
    ~TfClientPodbor() override;

    QSpinBox *ID;                  // hidden: the client
    SqlRowsModel *qClientORDER;    // the requirements
    DataGrid *dxDBGrid1;
    QCheckBox *cbMyObj, *cbInet, *cbInetBK;
    QLineEdit *d1, *d2;            // "Период для подбора (с..по)", dd.mm.yyyy or blank
    QPushButton *bbSearch;
    SqlRowsModel *mdPodbor;        // the hits (fields from m_hits)
    DataGrid *dxDBGrid2;
    QPlainTextEdit *mKomm;         // KOMM of the current hit
    QPushButton *bbOper;           // "Операции с объектами"
    QPushButton *bbClose;
    QMenu *PopupMenu1;
    QAction *N2, *nOpenCard, *Web1, *N1, *N4;

    void FormShow();
    void bbSearchClick();
    void N2Click();
    void N4Click();
    void nOpenCardClick();
    void Web1Click();
    void N1Click();

    // The hits as listed.
    const QList<QVariantMap> &Hits() const { return m_hits; }
    QVariant HitValue(int row, const QString &field) const;
    // Whether the current row is a hit whose card can be looked for.
    bool CardAvailable() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void ShowHits();
    void CurrentChanged();
    QList<QVariantMap> m_hits;
    bool m_shown = false;
};

extern TfClientPodbor *fClientPodbor;

namespace clients {
// Opens the matching window modally for a client (nothing without one).
void OpenMatching(QWidget *parent, qint64 clientId);
} // namespace clients
