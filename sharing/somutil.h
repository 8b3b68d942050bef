#pragma once
// The hand-over window of the outside MLS ("Передача в "SOM MLS""): the
// object's fields, the user's login at the MLS, and the button that posts it
// to the service's relay. When the MLS took the object, the record the
// window was opened for is marked (an own object: status "SOM" and today's
// date; an advertisement: mark 11) and the list it came from is re-read
// keeping its row.
//
// The login and the employee's e-mail are kept in the ini section SOM; the
// password is held only while the program runs and is typed again after a
// restart (never written to the ini file).
//
// Opened modally by its callers through OpenTransfer:
//
//   MlsTransferRequest r = mls::FromOwnObject(true, field, id, "fProdazhaOP");
//   mls::OpenTransfer(r, browser);
#include "sharing/mlstransfer.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
namespace cloud {
class CloudPanel;
}

class TfSomUtil : public QDialog {
    Q_OBJECT
public:
    explicit TfSomUtil(QWidget *parent = nullptr);
    ~TfSomUtil() override;

    QLineEdit *eEmail;             // "Login SOM API"
    QLineEdit *ePsw;               // "Password"
    QLineEdit *eObject_city;       // "Город"
    QComboBox *eObject_type;       // "Тип"
    QComboBox *eType;              // "Операция"
    QPlainTextEdit *eNotes;        // "Описание"
    QLineEdit *eClient_fio;        // "Имя клиента"
    QLineEdit *ePhone1, *ePhone2, *ePhone3;
    QLineEdit *ePrice;
    QComboBox *eCurrency;
    QLineEdit *eDistrict, *eStreet, *eHouse_num, *eFlat_num;
    QLineEdit *eArea, *eArea_living, *eArea_kitchen, *eArea_land;
    QLineEdit *eRooms, *eFloor, *eFloors, *eCondition, *eHeadline;
    QPlainTextEdit *ePromo;        // "Рекламный текст"
    QLineEdit *eLink;              // hidden: the source page, sent as "photos"
    QLineEdit *eAgent_email;       // "Email сотрудника в SOM"
    QLineEdit *eSrc;               // hidden: the opener's form-variable name
    QPushButton *BitBtn1;          // "Передать в SOM MLS"
    QPushButton *BitBtn2;          // "Закрыть"
    cloud::CloudPanel *pnlOblako;  // progress and outcome

    // Writes the request into the edits and remembers its source record.
    void Fill(const MlsTransferRequest &r);
    // The edits' texts as they stand (nothing trimmed), with the source.
    MlsTransferRequest Values() const;

    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();

    // Whether the last transfer was taken by the MLS.
    bool Transferred() const { return m_transferred; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    // The ini file is there; otherwise the message, and the window closes.
    bool IniPresent();

    MlsSource m_source = MlsSource::None;
    qint64 m_id = 0;
    bool m_shown = false;
    bool m_transferred = false;
};

extern TfSomUtil *fSomUtil;

namespace mls {

// Creates the window, fills it, runs it modally and releases it. Nothing
// happens for a request without a source id.
void OpenTransfer(const MlsTransferRequest &r, QWidget *parent = nullptr);

// The browsers' items: "TfProdazhaOP.SOMMLS1Click", "TfArendaOP.SOMMLS1Click"
// and "TfInfoAnalizBK.SOMMLS1Click" open the window for the browser's current
// record (read anew from its table). Called once at start-up.
void RegisterOpeners();

// An own object read by id from its table and turned into a request; the
// request has no source when the object is not there.
MlsTransferRequest ReadOwnObject(bool sale, qint64 id, const QString &src);
// The same for a no-commission advertisement.
MlsTransferRequest ReadNoCommissionAd(qint64 id);

// The password typed in this run (empty before the first transfer);
// ForgetPassword clears it.
QString SessionPassword();
void ForgetPassword();

} // namespace mls
