#pragma once
// Program constants (table CONST): the 25 rows, their creation at start-up,
// the start password, and the "Константы" window.
#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTabWidget;

struct ConstantRow {
    int id;
    const char *caption;
    const char *defaultValue;
};

// Rows 1..25 with their captions and defaults.
const QList<ConstantRow> &ProgramConstants();

// Creates rows 1..5 when row 1 is missing and each of rows 6..25 when it is
// missing; creates SUPERCONST with rows 1..10 when missing. A row another
// program starting at the same moment inserted first is left as it wrote
// it. Throws DbError.
void CreateMissingConstants();

// The start password (constant 23) is kept as a salted, slow hash
// (PBKDF2-HMAC-SHA256, StartPasswordIterations rounds); never in clear.
// HashStartPassword gives "" for a blank password (no password).
extern int StartPasswordIterations;
QString HashStartPassword(const QString &password);
// Accepts the current form, and the salted SHA-256 and clear values that
// earlier versions stored.
bool CheckStartPassword(const QString &typed, const QString &stored);
// True for a stored value in one of the earlier forms (or with fewer rounds):
// after a successful login it is stored again by RestoreStartPassword.
bool StartPasswordNeedsRehash(const QString &stored);
// Stores typed, hashed, as constant 23. Throws DbError.
void RestoreStartPassword(const QString &typed);
// Phone constants 13..15: at most 12 characters of "+0123456789".
bool IsValidContactPhone(const QString &value);

class ConstModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ConstModel(QObject *parent = nullptr);
    void reload();
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    int rowOfId(int id) const;
    // Stores the start password (constant 23) as its hash; empty removes it.
    bool SetStartPassword(const QString &password);

    // Called before a value is stored; returns the value to store.
    std::function<QString(int id, const QString &value)> beforePost;

private:
    bool store(const QModelIndex &index, const QString &value);
    struct Row { int id; QString n; QString zn; };
    QList<Row> m_rows;
};

// The entry of the start password: typed twice, masked. "Сохранить" with
// two equal non-empty texts, "Убрать пароль" to start without one, "Отмена"
// (or closing) keeps what is stored.
class TfStartPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfStartPassword(QWidget *parent = nullptr);
    enum { Unchanged, NewPassword, RemovePassword } Choice = Unchanged;
    QLineEdit *ePassword;
    QLineEdit *eRepeat;
    QLabel *lblError;
    QPushButton *bSave, *bRemove, *bCancel;
    void bSaveClick();
};

class TfConfig : public QWidget {
    Q_OBJECT
public:
    explicit TfConfig(QWidget *parent = nullptr);
    ~TfConfig() override;

    ConstModel *t1;
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QTableView *dxDBGrid1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    QLabel *imgHIDE;

    void FormCreate();
    // The start password's cell: a masked entry typed twice.
    void EditStartPassword();
    QString t1BeforePost(int id, const QString &value);
    void FormClose();

    // Stores a value as the grid does (the check of rows 13..15 included).
    bool postValue(int id, const QString &value);

protected:
    void closeEvent(QCloseEvent *e) override;
};

extern TfConfig *fConfig;
