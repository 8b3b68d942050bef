/*
 * Keeps the agency's numbered settings in the table CONST: fills in missing rows with defaults,
 * shows them in an editable grid, and hashes and checks the start password kept as constant 23. An
 * edit in the grid passes through the model's setData, then the window's check, then one store
 * routine that writes the database before the cached row. Constant 23 is refused on that path and
 * reaches the same routine only through its own dialog. The database code works on the shared
 * connection and transaction of dm1, which must exist before any of it runs.
 */
#include "app/constants.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/seams.h"

#include "platform/colors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QLineEdit>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QCryptographicHash>
#include <openssl/evp.h>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

// The window that stands here clears the pointer when it is destroyed; a window that does not
// stand here leaves it alone.
TfConfig *fConfig = nullptr;

// The ids are the keys of CONST and are compared as plain numbers elsewhere (13 to 15, 23), so a
// setting keeps its id for good. The position counts too: CreateMissingConstants takes the first
// five entries as one group, judged by id 1.
const QList<ConstantRow> &ProgramConstants()
{
    static const QList<ConstantRow> rows = {
        {1, "Название агентства", ""},
        {2, "Контактное лицо", ""},
        {3, "Телефоны", ""},
        {4, "E-mail", ""},
        {5, "Сайт агентства", ""},
        {6, "Адрес агентства", ""},
        {7, "Max кол-во объявл. с тел. для загрузки для ПРОДАЖА(0-нет контроля)", "0"},
        {8, "Max кол-во объявл. с тел. для загрузки для АРЕНДА(0-нет контроля)", "0"},
        {9, "Через сколько дней дублировать поднятые объявл. ПРОДАЖА", "32"},
        {10, "Через сколько дней дублировать поднятые объявл. АРЕНДА", "8"},
        {11, "Делать архив данных перед закрытием программы (1-Да/0-Нет)", "1"},
        {12, "Конт.лицо вместо имя собственника для передачи в облако", ""},
        {13, "Конт.тел1. вместо тел.собственника для передачи в облако", ""},
        {14, "Конт.тел2. вместо тел.собственника для передачи в облако", ""},
        {15, "Конт.тел3. вместо тел.собственника для передачи в облако", ""},
        {16, "Кол-во дней для проверки дублей тел. при загрузке ПРОДАЖА", "100"},
        {17, "Кол-во дней для проверки дублей тел. при загрузке АРЕНДА", "60"},
        {18, "Запрет удалять в Мои объекты на клиентских ПК (1-да/0-нет)", "1"},
        {19, "Запрет изменять контакты в Мои объекты на клиентских ПК (1-да/0-нет)", "1"},
        {20, "Max кол-во записей в Мои объекты загружаемые за раз", "5000"},
        {21, "Включить обмен с SOM MLS (1-Да/0-Нет)", "0"},
        {22, "Путь к программе PhonerLite.exe (в конце \\)", ""},
        {23, "Пароль в программу при запуске", ""},
        {24, "Путь к логотипу в формате jpg,png", ""},
        {25, "Тел Viber в междунар. формате (только цифры)", ""},
    };
    return rows;
}

namespace {
// The constants' rows there are, read in one statement: each statement of
// its own is a transaction of its own, and every transaction the engine
// starts writes the database's header synchronously (at every start of
// the program, where only a first start finds rows missing).
QSet<int> constRowsThere()
{
    // An ID that is null or zero reads as 0 and is left out of the set.
    QSet<int> ids;
    QSqlQuery &q = dm1->qTemp;
    Exec(q, QStringLiteral("select ID from CONST"));
    while (q.next())
        if (const int id = q.value(0).toInt())
            ids.insert(id);
    // qTemp is shared through dm1, so the cursor is closed before the next user runs a statement
    // on it.
    q.finish();
    return ids;
}

// How a row of the first fill went. Two programs starting together on a new
// database fill the same rows at the same moment: the engine refuses the
// insert of a row the other program inserted first, whether it committed it
// already or still holds it when this insert has waited its time for it.
enum class RowFill {
    Inserted,
    There,   // the other program's row: its value stands, this default is not written
    Held,    // the other program is inserting it still; the next start fills what stays missing
};

// Tries the insert first and asks questions only when it is refused, so two programs filling the
// same table need no lock between them. A refusal that does not come from another program's row is
// thrown on to the caller.
RowFill insertUnlessThere(const QString &table, int id, const QString &sql, const QVariantList &values)
{
    {
        // Declared outside the try so that the handler can still read the engine's text from it.
        // The enclosing block ends this query before the next one is opened on the same
        // connection.
        QSqlQuery q(dm1->inData);
        try {
            Exec(q, sql, values);
            return RowFill::Inserted;
        } catch (const DbError &e) {
            const QString engine = q.lastError().text();
            const DbFault fault = e.fault();
            // A duplicate key is known only by the engine's wording, the lock cases by their fault
            // code. If the wording differed, a row that is already there would be thrown as an
            // error and stop the fill.
            if (!engine.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY"), Qt::CaseInsensitive)
                && fault != DbFault::LockConflict && fault != DbFault::LockTimeout && fault != DbFault::UpdateConflict)
                throw;
        }
    }
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("select ID from %1 where ID=?").arg(table), {id});
    // A row that can be read is there for good. One that blocked the insert and still cannot be
    // seen belongs to a transaction that has not ended.
    return q.next() ? RowFill::There : RowFill::Held;
}

// The caption and the default are UTF-8 bytes in the program's table and are converted here; the
// default becomes the constant's first value.
RowFill insertConst(const ConstantRow &r)
{
    return insertUnlessThere(QStringLiteral("CONST"), r.id, QStringLiteral("insert into CONST (ID, N, ZN) values (?, ?, ?)"),
                             {r.id, QString::fromUtf8(r.caption), QString::fromUtf8(r.defaultValue)});
}
} // namespace

// Fills CONST and then SUPERCONST, creating the second table when the database lacks it. Rows that
// exist are never overwritten, so it can run at every start. Database errors reach the caller,
// after a rollback where a transaction was started here.
void CreateMissingConstants()
{
    const auto &rows = ProgramConstants();
    const QSet<int> there = constRowsThere();
    // Row 1 answers for the first five: when it is there, rows 2 to 5 are not looked at. When it
    // is missing, all five are tried in one transaction.
    if (!there.contains(1)) {
        dm1->IBTransaction.StartTransaction();
        try {
            // Rows another program holds uncommitted are its own first fill
            // of these five: waited for once, not five times.
            for (int i = 0; i < 5; ++i)
                if (insertConst(rows[i]) == RowFill::Held)
                    break;
            // Also reached after the early break, so rows inserted before the held one are kept.
            // With row 1 inserted and row 2 held, row 1 is committed and rows 3 to 5 are left to
            // the other program.
            dm1->IBTransaction.CommitRetaining();
        } catch (...) {
            dm1->IBTransaction.Rollback();
            throw;
        }
    }
    // Constants from 6 on are judged one by one, which is how a setting new to the program reaches
    // an existing database: with ids 1 to 24 present, only 25 is inserted. The result is ignored,
    // since a row held elsewhere needs nothing more from this start.
    for (int i = 5; i < rows.size(); ++i) {
        if (there.contains(rows[i].id))
            continue;
        insertConst(rows[i]);
    }

    QSqlQuery &q = dm1->qTemp;
    Exec(q, QStringLiteral("select count(*) as Total from RDB$RELATIONS r where r.RDB$RELATION_NAME = ?"),
         {QStringLiteral("SUPERCONST")});
    // The count gives one row even when the table is missing, so the number decides, not the
    // presence of a row.
    const bool haveTable = q.next() && q.value(0).toInt() > 0;
    q.finish();
    if (!haveTable)
        dm1->ExecDDL(QStringLiteral("CREATE TABLE SUPERCONST (ID  INTEGER NOT NULL PRIMARY KEY,ZN  VARCHAR(100))"));
    // As with CONST, row 1 stands for the whole set: when it is found, ids 2 to 10 are not
    // checked.
    Exec(q, QStringLiteral("select ID from SUPERCONST where ID=1"));
    const bool haveRows = q.next();
    q.finish();
    if (!haveRows) {
        dm1->IBTransaction.StartTransaction();
        try {
            // Each row is tried even if an earlier one was already there; only a held row ends the
            // loop, and what was inserted up to then is still committed.
            for (int id = 1; id <= 10; ++id)
                if (insertUnlessThere(QStringLiteral("SUPERCONST"), id,
                                      QStringLiteral("insert into SUPERCONST (ID, ZN) values (?, '')"), {id})
                    == RowFill::Held)
                    break;
            dm1->IBTransaction.CommitRetaining();
        } catch (...) {
            dm1->IBTransaction.Rollback();
            throw;
        }
    }
}

// --- start password ---------------------------------------------------------------

int StartPasswordIterations = 600000;

// Stored forms of constant 23:
//   "$p2$<iterations>$<salt>$<key>"  PBKDF2-HMAC-SHA256, salt and key in
//                                    base64 without padding (fits ZN's 100);
//   "$s1$<salt>$<sha256 hex>"        one salted SHA-256 of earlier versions;
//   anything else                    a clear value of still earlier versions.
// The two older forms are accepted and replaced at the next successful login.
static const QString kPbkdf2Tag = QStringLiteral("$p2$");
// The tag alone decides how a stored value is read, so a new form needs a tag that differs from
// both.
static const QString kSha256Tag = QStringLiteral("$s1$");
static constexpr int kSaltBytes = 16;
static constexpr int kKeyBytes = 32;
// Bounds for the count read back from a stored value, not for the one used when hashing. The upper
// one keeps a damaged count from holding up the login for a very long time.
// StartPasswordIterations must stay within both, or freshly written passwords would be refused.
static constexpr int kMinIterations = 1000;
static constexpr int kMaxIterations = 10'000'000;

// The order salt, colon, password and the lower-case hex output are part of the stored form:
// change either and values already saved this way no longer match.
static QString sha256Digest(const QString &salt, const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Derives the 32-byte key that is stored or compared. When the library reports failure the result
// is empty; the check then fails, because an empty array never equals a 32-byte key.
static QByteArray pbkdf2(const QString &password, const QByteArray &salt, int iterations)
{
    QByteArray key(kKeyBytes, '\0');
    const QByteArray pw = password.toUtf8();
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        return QByteArray();
    return key;
}

// Used for writing and for reading back, so both sides agree on the missing padding. 16 salt bytes
// become 22 characters and 32 key bytes become 43.
static constexpr auto kB64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

// Equal length and content, in time that does not depend on where they differ.
static bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // A different length is answered at once; only the comparison of contents takes the same time
    // wherever the difference lies.
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all bytes and is looked at only after the loop; leaving at
    // the first difference would make the time depend on its position.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Builds the stored form with a new random salt, so the same password gives another string each
// time and can be verified only through CheckStartPassword. A blank password gives an empty
// string, as does a failed derivation. With 600000 rounds the result has 4 + 6 + 1 + 22 + 1 + 43 =
// 77 characters.
QString HashStartPassword(const QString &password)
{
    if (password.trimmed().isEmpty())
        return QString();
    QByteArray salt(kSaltBytes, '\0');
    // The generator fills 32-bit words, so 16 bytes are four of them; kSaltBytes has to stay a
    // multiple of four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    const QByteArray key = pbkdf2(password, salt, StartPasswordIterations);
    if (key.isEmpty())
        return QString();
    // The count is stored beside the key, so raising StartPasswordIterations later does not lock
    // out passwords hashed with the old one.
    return kPbkdf2Tag + QString::number(StartPasswordIterations) + QLatin1Char('$')
        + QString::fromLatin1(salt.toBase64(kB64)) + QLatin1Char('$') + QString::fromLatin1(key.toBase64(kB64));
}

// Picks the comparison by the tag of the stored value. A tagged value that cannot be taken apart
// is refused and never falls through to the clear comparison, where typing the stored text itself
// would match.
bool CheckStartPassword(const QString &typed, const QString &stored)
{
    if (stored.startsWith(kPbkdf2Tag)) {
        // Base64 has no dollar sign, so splitting the rest at it gives exactly the count, the salt
        // and the key.
        const QStringList parts = stored.mid(kPbkdf2Tag.size()).split(QLatin1Char('$'));
        if (parts.size() != 3)
            return false;
        bool ok = false;
        const int iterations = parts[0].toInt(&ok);
        if (!ok || iterations < kMinIterations || iterations > kMaxIterations)
            return false;
        const auto salt = QByteArray::fromBase64Encoding(parts[1].toLatin1(), kB64);
        const auto key = QByteArray::fromBase64Encoding(parts[2].toLatin1(), kB64);
        if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyBytes)
            return false;
        // Derived with the count from the stored value, not today's setting; any other count would
        // give a different key.
        return sameBytes(pbkdf2(typed, salt.decoded, iterations), key.decoded);
    }
    if (stored.startsWith(kSha256Tag)) {
        const QStringList parts = stored.mid(kSha256Tag.size()).split(QLatin1Char('$'));
        if (parts.size() != 2)
            return false;
        return sameBytes(sha256Digest(parts[0], typed).toLatin1(), parts[1].toLatin1());
    }
    return sameBytes(typed.toUtf8(), stored.toUtf8());   // a value written before passwords were hashed
}

// True for the two older forms and for a count below the present one: a stored 1000 against 600000
// asks for a new hash, an equal or higher count does not. A count that is no number reads as 0 and
// asks for one too. An empty value means no password and needs nothing.
bool StartPasswordNeedsRehash(const QString &stored)
{
    if (stored.trimmed().isEmpty())
        return false;
    if (!stored.startsWith(kPbkdf2Tag))
        return true;
    return stored.mid(kPbkdf2Tag.size()).section(QLatin1Char('$'), 0, 0).toInt() < StartPasswordIterations;
}

// Hashes the typed password in today's form and writes it over constant 23. It does not compare it
// with the old value, so the caller must have checked it first. A DbError goes on to the caller.
void RestoreStartPassword(const QString &typed)
{
    const QString v = HashStartPassword(typed);
    // An empty hash would remove the password, so the stored value is left as it is.
    if (v.isEmpty())
        return;
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("update CONST set ZN=? where ID=23"), {v});
    if (dm1->IBTransaction.InTransaction())
        dm1->IBTransaction.CommitRetaining();
}

// An empty value is valid, which lets a phone be cleared. A plus and eleven digits make 12
// characters and just fit; spaces, brackets and hyphens are refused.
bool IsValidContactPhone(const QString &value)
{
    static const QRegularExpression allowed(QStringLiteral("^[+0-9]*$"));
    return value.size() <= 12 && allowed.match(value).hasMatch();
}

// --- model ----------------------------------------------------------------------

ConstModel::ConstModel(QObject *parent) : QAbstractTableModel(parent) {}

// Throws DbError when the table cannot be read; the window's FormCreate catches it and shows it.
void ConstModel::reload()
{
    beginResetModel();
    m_rows.clear();
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("select ID, N, ZN from CONST order by ID"));
    while (q.next())
        m_rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    endResetModel();
}

// A table has no child rows, so a valid parent is answered with zero, as the base model expects.
int ConstModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int ConstModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 3; }

// Searched by id because rows follow the ids found in the database: after a gap, a row's position
// is no longer its id less one. Gives -1 when there is no such row.
int ConstModel::rowOfId(int id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return i;
    return -1;
}

QVariant ConstModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case 0: return r.id;
        case 1: return r.n;
        case 2:
            // The stored hash never leaves the model. An editor would start empty, and the display
            // shows eight stars whatever the length, or nothing when no password is set.
            if (r.id == 23) {
                if (role == Qt::EditRole || r.zn.trimmed().isEmpty())
                    return QString();
                return QStringLiteral("********");
            }
            return r.zn;
        }
    }
    // Grey marks the number and caption columns, the two that flags leaves read-only.
    if (role == Qt::BackgroundRole && index.column() < 2)
        return QColor(0xEE, 0xEE, 0xEE);   // 15658734
    if (role == Qt::FontRole && index.column() == 0) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return {};
}

QVariant ConstModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole) {
        static const char *labels[] = {"Код", "Название", "Значение"};
        if (section >= 0 && section < 3)
            return QString::fromUtf8(labels[section]);
    }
    return QAbstractTableModel::headerData(section, o, role);
}

Qt::ItemFlags ConstModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 2)
        f |= Qt::ItemIsEditable;
    return f;
}

// Called by the grid when an editor closes and by postValue. The hook may replace the value, and
// its answer is what gets written, so true means that something was stored, not that it is the
// text passed in.
bool ConstModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != 2 || index.row() >= m_rows.size())
        return false;
    Row &r = m_rows[index.row()];
    // The start password changes only through its own entry (SetStartPassword):
    // an edit left open or emptied in the grid never erases it.
    if (r.id == 23)
        return false;
    QString v = value.toString();
    if (beforePost)
        v = beforePost(r.id, v);
    return store(index, v);
}

// The way past the refusal in setData. An empty password stores an empty value, which removes it;
// any other is stored only as its hash. False when the row is missing or the write failed.
bool ConstModel::SetStartPassword(const QString &password)
{
    const int row = rowOfId(23);
    if (row < 0)
        return false;
    return store(index(row, 2), password.isEmpty() ? QString() : HashStartPassword(password));
}

// The database is written first and the cached row only after that succeeds, so a failed update
// leaves the grid showing the value still stored. The error is shown here; callers only learn that
// nothing changed.
bool ConstModel::store(const QModelIndex &index, const QString &v)
{
    Row &r = m_rows[index.row()];
    try {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("update CONST set ZN=? where ID=?"), {v, r.id});
        if (dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        ShowError(e);
        return false;
    }
    r.zn = v;
    emit dataChanged(index, index);
    return true;
}

// --- the start password's entry ----------------------------------------------------

TfStartPassword::TfStartPassword(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fStartPassword"));
    setWindowTitle(QStringLiteral("Пароль в программу при запуске"));
    setMinimumWidth(440);
    auto *info = new QLabel(QStringLiteral("Пароль спрашивается при каждом запуске программы (константа 23)."), this);
    info->setWordWrap(true);
    ePassword = new QLineEdit(this);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    eRepeat = new QLineEdit(this);
    eRepeat->setObjectName(QStringLiteral("eRepeat"));
    eRepeat->setEchoMode(QLineEdit::Password);
    lblError = new QLabel(this);
    lblError->setStyleSheet(QStringLiteral("color: red;"));
    bSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bSave->setObjectName(QStringLiteral("bSave"));
    bSave->setDefault(true);
    bRemove = new QPushButton(QStringLiteral("Убрать пароль"), this);
    bRemove->setObjectName(QStringLiteral("bRemove"));
    bRemove->setToolTip(QStringLiteral("Программа будет запускаться без пароля"));
    bCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Новый пароль:"), ePassword);
    form->addRow(QStringLiteral("Повторите пароль:"), eRepeat);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bRemove);
    buttons->addStretch();
    buttons->addWidget(bSave);
    buttons->addWidget(bCancel);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(info);
    lay->addLayout(form);
    lay->addWidget(lblError);
    lay->addLayout(buttons);

    connect(bSave, &QPushButton::clicked, this, &TfStartPassword::bSaveClick);
    connect(bRemove, &QPushButton::clicked, this, [this] {
        // The choice is set before the dialog closes, since the caller reads it once exec has
        // returned. Cancel sets none and is told apart by the dialog's result.
        Choice = RemovePassword;
        accept();
    });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Both refusals leave the dialog open with the reason in red. Only blanks count as no password,
// because HashStartPassword would turn them into an empty value; blanks around a real password are
// kept.
void TfStartPassword::bSaveClick()
{
    if (ePassword->text().trimmed().isEmpty()) {
        lblError->setText(QStringLiteral("Введите пароль"));
        return;
    }
    if (ePassword->text() != eRepeat->text()) {
        lblError->setText(QStringLiteral("Пароли не совпадают"));
        return;
    }
    Choice = NewPassword;
    accept();
}

namespace {
// The value column: the start password's cell opens its own entry instead of
// an editor, so the grid never holds the password in clear.
class ConstDelegate : public QStyledItemDelegate {
public:
    ConstDelegate(TfConfig *w) : QStyledItemDelegate(w), m_w(w) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The id is read from column 0 of the same row, because the row's position need not match
        // it.
        if (index.column() == 2 && m_w->t1->data(m_w->t1->index(index.row(), 0), Qt::DisplayRole).toInt() == 23) {
            // Opened from the event loop, after the grid has finished its own edit call, which
            // ends without an editor. With the window as context, the call is dropped if the
            // window is destroyed first.
            QTimer::singleShot(0, m_w, [w = m_w] { w->EditStartPassword(); });
            return nullptr;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
private:
    TfConfig *m_w;
};
} // namespace

// --- window ---------------------------------------------------------------------

TfConfig::TfConfig(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fConfig"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Константы"));
    resize(737, 600);

    t1 = new ConstModel(this);
    // Set before the grid can edit anything; without it the model would store phones unchecked.
    t1->beforePost = [this](int id, const QString &v) { return t1BeforePost(id, v); };

    PageControl1 = new QTabWidget(this);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Константы"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Подробное описание констант"));

    auto *band = new QLabel(QStringLiteral("Список констант"), TabSheet1);
    band->setStyleSheet(QStringLiteral("background: %1; color: lime; font-weight: bold; padding: 2px;")
                            .arg(ColorFromBgr(8404992).name()));
    dxDBGrid1 = new QTableView(TabSheet1);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->setModel(t1);
    dxDBGrid1->verticalHeader()->hide();
    dxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    dxDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    dxDBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    dxDBGrid1->setItemDelegate(new ConstDelegate(this));
    // Long captions wrap onto a second line rather than being cut.
    dxDBGrid1->setWordWrap(true);
    // Needed with word wrap: at a fixed row height the second line of a caption would be hidden.
    dxDBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    dxDBGrid1->setColumnWidth(0, 35);
    dxDBGrid1->setColumnWidth(1, 430);
    dxDBGrid1->horizontalHeader()->setStretchLastSection(true);
    auto *l1 = new QVBoxLayout(TabSheet1);
    l1->setContentsMargins(0, 0, 0, 0);
    l1->setSpacing(0);
    l1->addWidget(band);
    l1->addWidget(dxDBGrid1);
    // A double click on a constant's number or caption edits its value.
    connect(dxDBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &at) {
        // The value column is left out because the grid's own double-click trigger already opens
        // it.
        if (at.isValid() && at.column() != 2)
            dxDBGrid1->edit(t1->index(at.row(), 2));
    });

    auto *box = new QGroupBox(QStringLiteral("Описание некоторых констант"), TabSheet2);
    auto mk = [box](const QString &text) {
        // The lines run on as paragraphs, so nothing is cut at any width.
        QString t = text;
        // The order matters: a blank before a line break goes together with the break, so that
        // replacing the remaining breaks does not leave two blanks in a row.
        t.replace(QStringLiteral(" \n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto *l = new QLabel(t, box);
        l->setWordWrap(true);
        return l;
    };
    Label1 = mk(QStringLiteral(
        "№7,8 - при загрузке информации идет подсчет кол-ва объявлений  с загружаемого номера телефона по имеющейся базе.\n"
        "Если кол-во объявлений в базе с телефона превышает указанное в константе 7 (для продажи) или 8 (для аренды),\n"
        "то это объявление не загружается Вам.\n"
        "Эти константы нужны для тех, кто не желает сохранять у себя всю историю подачи объявлений. Поиск дубликатов \n"
        "просиходит в периоде 90 последних дней в ПРОДАЖЕ и 60 дней для АРЕНДЫ. Если стоит 0, то контроль не ведется."));
    Label2 = mk(QStringLiteral(
        "№9,10 - через сколько дней дублировать поднятые объявления для ПРОДАЖА и АРЕНДА. Это константы для объявлений, \n"
        "которые не дают по новому, а просто меняют дату объявления путем поднятия. При этом ссылка на объявление в\n"
        "интернете не меняется. Минимальное значение 1 день."));
    Label3 = mk(QStringLiteral(
        "№12,13,14,15 - Если заполнены эти константы, то при передаче в облако объектов или клиентов, вместо контактных данных \n"
        "собственника, передаются Вами указанные имя и телефон.  Таким образом Вы скрываете контакты собственника.\n"
        "В 13,14,15 константе максимум 12 знаков и только символы \"+0123456789\"         такой значек будет в облаке у контакта."));
    Label4 = mk(QStringLiteral(
        "№16,17 - при загрузке объявлений идет проверка на дубли. Это кол-во архивных дней для продажи и аренды, в которых \n"
        "производить поиск на дубликаты. Данные константы используются, если константа 7,8 не \"0\"."));
    Label5 = mk(QStringLiteral(
        "№25 - номер тел на который зарег. программа VIBER PC. Если установлен ViberPC, то прогамма будет соеденяться \n"
        "с Viber и вы можете делать выборки в Viber и переносить предложения из Viber в Мои объекты. Телефон указывать \n"
        "в международном формате без + и только одни цифры."));
    imgHIDE = new QLabel(box);
    {
        // The icon is drawn in code, so no image file is needed: a dark ellipse, a white one
        // inside it, and the red stroke last so that it crosses both.
        QPixmap pm(18, 15);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x40, 0x40, 0x40));
        p.drawEllipse(QRectF(1, 3, 16, 9));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 5, 6, 5));
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(2, 13, 16, 1);
        imgHIDE->setPixmap(pm);
    }
    imgHIDE->setToolTip(QStringLiteral("Контактные данные собственника скрыты"));
    auto *lb = new QVBoxLayout(box);
    for (QLabel *l : {Label1, Label2, Label3, Label4, Label5})
        lb->addWidget(l);
    lb->addWidget(imgHIDE);
    lb->addStretch();
    auto *l2 = new QVBoxLayout(TabSheet2);
    l2->addWidget(box);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(PageControl1);

    FormCreate();
}

TfConfig::~TfConfig()
{
    if (fConfig == this)
        fConfig = nullptr;
}

void TfConfig::FormCreate()
{
    move(0, 0);
    // Caught here because this runs inside the constructor: an exception passing through would
    // leave no window at all.
    try {
        t1->reload();
    } catch (const DbError &e) {
        ShowError(e);
    }
}

// The model's hook before a value is written. Only constants 13 to 15 are checked. A phone that
// fails is reported and answered with an empty string, which the model then stores: 13 digits
// typed into constant 13 leave it empty.
QString TfConfig::t1BeforePost(int id, const QString &value)
{
    if ((id == 13 || id == 14 || id == 15) && !IsValidContactPhone(value)) {
        if (dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.CommitRetaining();
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Длина телефона не более 12 символов и только символы +0123456789"));
        return QString();
    }
    return value;
}

// Sets a constant by id as if it had been typed in the grid, with the same check and the same
// write. Constant 23 is refused there, and an id without a row gives false.
bool TfConfig::postValue(int id, const QString &value)
{
    const int row = t1->rowOfId(id);
    if (row < 0)
        return false;
    return t1->setData(t1->index(row, 2), value, Qt::EditRole);
}

void TfConfig::EditStartPassword()
{
    TfStartPassword dlg(this);
    // Modal, and a cancelled dialog writes nothing. A write that fails is reported by the model's
    // store, so the results below are not looked at.
    if (seams::execDialog(&dlg) != QDialog::Accepted)
        return;
    if (dlg.Choice == TfStartPassword::NewPassword)
        t1->SetStartPassword(dlg.ePassword->text());
    else if (dlg.Choice == TfStartPassword::RemovePassword)
        t1->SetStartPassword(QString());
}

void TfConfig::FormClose()
{
    // Finish an edit still open in the grid, so its value goes through the check.
    for (QLineEdit *editor : dxDBGrid1->viewport()->findChildren<QLineEdit *>())
        if (editor->isVisible())
            emit dxDBGrid1->itemDelegate()->commitData(editor);
    // Comes after the edits are handed over, so that work they leave in an open transaction is
    // committed too.
    try {
        if (dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        ShowError(e);
    }
}

// FormClose runs before the event is accepted, because the accepted close leads to the window's
// deletion and the grid with its open editor must still exist. A failed commit is shown but does
// not keep the window open.
void TfConfig::closeEvent(QCloseEvent *e)
{
    FormClose();
    e->accept();
}
