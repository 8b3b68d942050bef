#include "app/dm000.h"
#include "app/mainform.h"
#include "app/application.h"
#include "platform/ibreader.h"

#include "app/fbservices.h"
#include "app/pagecache.h"

#include "app/globals.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "platform/fbstatement.h"
#include "platform/fbstatus.h"
#include "platform/fbtransaction.h"
#include "platform/seams.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMdiSubWindow>
#include <QThread>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QUuid>
#include <QVBoxLayout>

#include <ibase.h>

Tdm1 *dm1 = nullptr;

void Exec(QSqlQuery &q)
{
    if (!q.exec())
        throw DbErrorOf(q.lastError());
}

void Exec(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw DbErrorOf(q.lastError());
}

void Exec(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        throw DbErrorOf(q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(v.typeId() == QMetaType::QString && !v.isNull() ? DbText(v.toString()) : v);
    Exec(q);
}

QVariant DbText(const QString &text)
{
    return QVariant(cp1251::fit(text));
}

// --- transaction -------------------------------------------------------------

namespace {
// The window an action of the agent works in: the list or card that has the
// focus (an MDI child by its own caption), else the active window.
QString ActionWindowCaption()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QMdiSubWindow *>(w) || w->isWindow())
            if (!w->windowTitle().isEmpty())
                return w->windowTitle();
    }
    const QWidget *active = QApplication::activeWindow();
    return active ? active->windowTitle() : QString();
}
} // namespace

QString TIBTransaction::LostWorkText() const
{
    const QString where = m_window.isEmpty() ? QString()
                                             : QStringLiteral(" в окне «%1»").arg(m_window);
    return DbErrorWithHead(QStringLiteral("Потеряна связь с базой данных, последнее действие не выполнено.\n"
                                          "Изменения, сделанные%1 и не сохраненные до потери связи, потеряны: "
                                          "внесите их снова.")
                               .arg(where),
                           QStringLiteral("connection lost: the work of the transaction went with the old attachment"));
}

void TIBTransaction::StartTransaction()
{
    if (m_active)
        return;
    if (m_lost) {
        // The work of the one before went with the old attachment: said
        // here, not passed over by the start of the next.
        m_lost = false;
        throw DbError(LostWorkText());
    }
    if (!m_db->transaction())
        throw DbErrorOf(m_db->lastError());
    m_active = true;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        m_window = ActionWindowCaption();
}

void TIBTransaction::Commit()
{
    if (m_lost) {
        m_lost = false;
        throw DbError(LostWorkText());
    }
    if (!m_active)
        return;
    m_active = false;
    if (!m_db->commit())
        throw DbErrorOf(m_db->lastError());
}

void TIBTransaction::Rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_db->rollback();
}

// --- data module ---------------------------------------------------------------

Tdm1::Tdm1(QObject *parent, const QString &connectionName) : QObject(parent)
{
    // Transactions: read committed, record versions, a short lock wait.
    (void)fbtx::DefaultParameters();
    const QString &name = connectionName;
    if (QSqlDatabase::contains(name))
        inData = QSqlDatabase::database(name, false);
    else
        inData = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    inData.setUserName(QStringLiteral("SYSDBA"));
    inData.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    // Lists read on this connection go through the SQL driver while the
    // shared transaction holds changes they must show.
    ibreader::SetPendingWritesCheck([](const QSqlDatabase &db) {
        return dm1 && dm1->IBTransaction.InTransaction() && dm1->inData.connectionName() == db.connectionName();
    });
    // A list that could not be read says what the action's box says.
    SqlRowsModel::SetFailureWords([](const DbError &error) { return dbnet::Said(error); });
}

Tdm1::~Tdm1()
{
    if (dbTavo.isValid()) {
        const QString tavo = dbTavo.connectionName();
        ibreader::CloseCursors(dbTavo);   // kept statements of the store cards
        dbTavo.close();
        dbTavo = QSqlDatabase();
        QSqlDatabase::removeDatabase(tavo);
    }
    Close();
    const QString name = inData.connectionName();
    inData = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void Tdm1::resetQueries()
{
    qTemp = QSqlQuery(inData);
    qTemp1 = QSqlQuery(inData);
    qTemp3 = QSqlQuery(inData);
}

void Tdm1::Close()
{
    qTemp = QSqlQuery();
    qTemp1 = QSqlQuery();
    qTemp3 = QSqlQuery();
    IBTransaction.Rollback();
    IBTransaction.Reset();
    ibreader::CloseCursors(inData);   // the server detaches only without running transactions
    if (inData.isOpen())
        inData.close();
}

void Tdm1::Open(const QString &databaseName)
{
    Close();
    if (pagecache::IsLocalFile(databaseName)) {
        // The engine opens the file itself: one attachment (each costs the
        // engine a login), and a database that records no page cache gets
        // the program's, which the engine takes when it opens the file again.
        attach(databaseName);
        if (pagecache::RecordedOn(fbattach::HandleOf(inData)) == 0) {
            Close();
            pagecache::Record(databaseName, inData.userName(), Password);
            attach(databaseName);
        }
        return;
    }
    // On a server: a database that records no page cache gets the
    // program's, before the engine opens it for the program. That first
    // attachment also has a limit on the server's answer, which the
    // driver's own has not: a server that did not answer it is not asked
    // again. It stays open until the program's own is, so that the engine
    // opens the file once.
    pagecache::Held held;
    if (const std::optional<DbError> unreached = pagecache::Provide(databaseName, inData.userName(), Password, &held))
        throw *unreached;
    attach(databaseName);
}

void Tdm1::attach(const QString &databaseName)
{
    inData.setDatabaseName(databaseName);
    inData.setPassword(Password);
    if (!inData.open())
        throw DbErrorOf(inData.lastError());
    resetQueries();
}

QSqlDatabase Tdm1::CloneConnection(const QString &connectionName) const
{
    QSqlDatabase db = QSqlDatabase::cloneDatabase(inData, connectionName);
    if (!db.open()) {
        // Not left registered under its name for the next attempt. Why, in
        // the program's words: what the watch heard (silence, nothing serving
        // there) where it heard it.
        const DbError failure = DbErrorOf(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw failure;
    }
    return db;
}

QSqlDatabase Tdm1::OwnConnection(const QString &connectionName) const
{
    // A server held silent: answered at once, nothing made again meanwhile.
    if (!pagecache::IsLocalFile(inData.databaseName()) && dbwatch::Silent(inData.databaseName()))
        throw DbError(kServerNotAnswering, DbFault::NotAnswering);
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen()) {
            if (!EnsureAnswers(db))
                return db;
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }
    return CloneConnection(connectionName);
}

bool Tdm1::EnsureAnswers(QSqlDatabase &db)
{
    if (!db.isOpen() || pagecache::IsLocalFile(db.databaseName()))
        return !db.isOpen();
    if (dbwatch::Silent(db.databaseName()))
        throw DbError(kServerNotAnswering, DbFault::NotAnswering);
    const isc_db_handle handle = fbattach::HandleOf(db);
    switch (dbwatch::BeforeUse(handle)) {
    case dbwatch::Verdict::Use:
        return false;
    case dbwatch::Verdict::Refuse:
        throw DbError(kServerNotAnswering, DbFault::NotAnswering);
    case dbwatch::Verdict::Replace:
        break;
    }
    qWarning("a connection of the program's own was lost and is made again: %s", qPrintable(db.connectionName()));
    // Closed without waiting for its server: let go, detached in the background.
    dbwatch::LetGo(handle);
    ibreader::CloseCursors(db);
    db.close();
    return true;
}

void Tdm1::ExecDDL(const QString &sql)
{
    // The SQL driver speaks client dialect 3, in which a dialect 1 database
    // refuses metadata changes; run them through the client library on the
    // same attachment with dialect 1.
    isc_db_handle dbh = fbattach::HandleOf(inData);
    if (!dbh)
        throw DbError(NoDatabaseText());
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    auto fail = [&]() {
        return FirebirdStatusError(status);
    };
    if (isc_start_transaction(status, &tr, 1, &dbh, 0, nullptr))
        throw fail();
    const QByteArray text = sql.toUtf8();
    if (isc_dsql_execute_immediate(status, &dbh, &tr, 0, text.constData(), 1, nullptr)) {
        DbError e = fail();
        ISC_STATUS_ARRAY s2;
        isc_rollback_transaction(s2, &tr);
        throw e;
    }
    if (isc_commit_transaction(status, &tr))
        throw fail();
}

bool Tdm1::bivaliy_tel(const QString &phone)
{
    if (phone.isEmpty())
        return false;
    if (!qTemp.prepare(QString::fromLatin1(kRecentPhoneSql)))
        throw DbErrorOf(qTemp.lastError());
    // The number's rows are found through the numbers' indexes and their
    // dates read from the rows: intersected with the date index, each look-up
    // walked four months of it (tens of milliseconds on a large table).
    qTemp.bindValue(0, DbText(phone));
    qTemp.bindValue(1, DbText(phone));
    qTemp.bindValue(2, RecentPhoneSince());
    Exec(qTemp);
    const bool found = qTemp.next() && qTemp.value(0).toLongLong() >= 1;
    qTemp.finish();
    return found;
}

QDateTime RecentPhoneSince()
{
    return QDateTime(QDate::currentDate().addMonths(-4), QTime(0, 0));
}

bool PhoneAdvertisedRecently(fbsql::Statement &prepared, fbsql::Transaction &tr, const QString &phone,
                             const QDateTime &since)
{
    if (phone.isEmpty())
        return false;
    prepared.execute(tr, {phone, phone, since});
    const bool found = prepared.next() && prepared.value(0).toLongLong() >= 1;
    prepared.close();
    return found;
}

// --- constants -----------------------------------------------------------------

static QString readZn(const QString &sql, int id)
{
    QSqlQuery &q = dm1->qTemp1;
    q.finish();
    Exec(q, sql, {id});
    QString v;
    if (q.next())
        v = q.value(0).toString();
    q.finish();
    return v;
}

QString GetConst(int id)
{
    return readZn(QStringLiteral("select zn from const where id=?"), id);
}

QString GetSuperConst(int id)
{
    return readZn(QStringLiteral("select zn from superconst where id=?"), id);
}

// --- counts ----------------------------------------------------------------------

static qint64 countOne(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    Exec(q, sql, values);
    qint64 n = q.next() ? q.value(0).toLongLong() : 0;
    return n;
}

int CountOwnObjectsByPhone(const QString &phone, const QString &type)
{
    if (phone.size() <= 5)
        return 0;
    QSqlQuery &q = dm1->qTemp3;
    qint64 total = 0;
    for (const char *table : {"ARENDA", "PRODAZHA"}) {
        QString sql = QStringLiteral("select count(*) as Total from %1 where (TEL1=? or TEL2=?)").arg(QLatin1String(table));
        QVariantList values{phone, phone};
        if (!type.isEmpty()) {
            sql += QStringLiteral(" and PLANIROVKA=?");
            values << type;
        }
        total += countOne(q, sql, values);
    }
    q.finish();
    return int(total);
}

int CountAdsByPhoneAndType(const QString &type, const QString &phone, int sale, int rent)
{
    bool ok1 = false, ok2 = false;
    int saleDays = GetConst(16).trimmed().toInt(&ok1);
    int rentDays = GetConst(17).trimmed().toInt(&ok2);
    if (!ok1 || !ok2) {
        saleDays = 100;
        rentDays = 60;
    }
    if (type.isEmpty() || phone.size() < 6)
        return 0;
    QString sql = QStringLiteral("select count(*) as Total from INET where PL=? and (TEL1=? or TEL2=?)");
    QVariantList values{type, phone, phone};
    const QDate today = QDate::currentDate();
    if (sale == 1 && rent == 0) {
        sql += QStringLiteral(" and DATEINP>=? and PR=1");
        values << QDateTime(today.addDays(-saleDays), QTime(0, 0));
    } else if (sale == 0 && rent == 1) {
        sql += QStringLiteral(" and DATEINP>=? and AR=1");
        values << QDateTime(today.addDays(-rentDays), QTime(0, 0));
    }
    QSqlQuery &q = dm1->qTemp3;
    const qint64 n = countOne(q, sql, values);
    q.finish();
    return int(n);
}

void AddDuplicatPhone(const QString &phone)
{
    const QString p = phone.trimmed();
    if (p.size() < 6 || !dm1->qTemp1.prepare(QString::fromLatin1(kSeenPhoneSql)))
        return;
    dm1->qTemp1.bindValue(0, DbText(p));
    if (!dm1->qTemp1.exec()) {
        // a number seen before, or a lost connection: nothing to record
    }
}

bool RecordSeenPhone(fbsql::Statement &prepared, fbsql::Transaction &tr, const QString &phone)
{
    const QString p = phone.trimmed();
    if (p.size() < 6)
        return false;
    try {
        prepared.execute(tr, {p});
    } catch (const DbError &) {
        return false;   // longer than the column: nothing to record
    }
    return true;
}

int CountPosrednik()
{
    return int(countOne(dm1->qTemp, QStringLiteral("select count(*) as kol from posrednik"), {}));
}

int CountOwnObjects()
{
    qint64 n = countOne(dm1->qTemp, QStringLiteral("select count(*) as kol from arenda"), {});
    n += countOne(dm1->qTemp, QStringLiteral("select count(*) as kol from prodazha"), {});
    return int(n);
}

// --- message boxes ---------------------------------------------------------------

static QString boxTitle()
{
    return ApplicationTitle.isEmpty() ? AppTitle : ApplicationTitle;
}

namespace {
void SayError(const QString &text, DbFault fault)
{
    // The engine's text of a fault the agent can act on is never shown alone
    // (a DbError's text is worded where it is made; a box shows other texts too).
    const DbError said = dbnet::Said(DbError(MadeByTheProgram(text) || fault == DbFault::Other
                                                 ? text
                                                 : DbErrorMessage(text, fault),
                                             fault));
    QString shown = said.text();
    const bool lost = dbnet::IsConnectionLost(said.fault());
    const bool silent = !lost && dbnet::IsNotAnswering(said.fault());
    if (dbnet::SavedInThisAction()) {
        // What the action saved stands: the list that shows it was not read again.
        const QString engine = EngineTextOf(shown);
        if (lost)
            shown = DbErrorWithHead(QStringLiteral("Изменения сохранены, но список не обновлен: потеряна связь с базой данных.\n"
                                                   "Обновите список, когда сервер базы данных ответит: программа "
                                                   "подключится к базе снова."),
                                    engine);
        else if (silent)
            shown = QStringLiteral("Изменения сохранены, но список не обновлен: сервер базы данных не отвечает.\n"
                                   "Обновите список, когда сервер базы данных ответит.");
        else if (said.fault() != DbFault::Other)
            shown = DbErrorWithHead(QStringLiteral("Изменения сохранены, но список не обновлен."), shown);
    }
    if (lost || silent) {
        if (lost)
            dbnet::NoteConnectionLost();
        // Said once an action, however many of its reads met it.
        if (!dbnet::FirstLostBoxOfAction()) {
            qWarning("said already in this action: %s", qPrintable(shown));
            return;
        }
    }
    seams::message(seams::BoxKind::Error, boxTitle(), shown, QMessageBox::Ok);
}
} // namespace

void ShowError(const DbError &error)
{
    SayError(error.text(), error.fault());
}

void ShowError(const QString &text)
{
    SayError(text, FaultOf(text));
}

const QString kChooseObject = QStringLiteral("Выберите объект в списке");
const QString kChooseAd = QStringLiteral("Выберите объявление в списке.");
const QString kChooseClient = QStringLiteral("Выберите клиента в списке");

bool RowChosen(bool present, const QString &text)
{
    if (!present)
        seams::message(seams::BoxKind::Info, boxTitle(), text, QMessageBox::Ok);
    return present;
}

bool RowChosen(const SqlRowsModel &list, bool present, const QString &text)
{
    if (present)
        return true;
    return ListRead(list) && RowChosen(false, text);
}

bool ListRead(const SqlRowsModel &list)
{
    if (list.readFailed())
        seams::message(seams::BoxKind::Info, boxTitle(), list.failureMessage(), QMessageBox::Ok);
    return !list.readFailed();
}

bool AskYesNo(const QString &text, bool defaultNo)
{
    return seams::message(seams::BoxKind::Question, boxTitle(), text, QMessageBox::Yes | QMessageBox::No,
                          defaultNo ? QMessageBox::No : QMessageBox::NoButton)
        == QMessageBox::Yes;
}

void ShowMessageInfo(const QString &text)
{
    QDialog dlg(QApplication::activeWindow());
    dlg.setObjectName(QStringLiteral("fShowMessage"));
    dlg.setWindowTitle(QStringLiteral("Информационное сообщение"));
    dlg.setStyleSheet(QStringLiteral("QDialog { background: silver; }"));
    auto *msg = new QPlainTextEdit(&dlg);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setReadOnly(true);
    msg->setFrameShape(QFrame::NoFrame);
    msg->setStyleSheet(QStringLiteral("background: white; font-weight: bold;"));
    msg->setPlainText(text);
    auto *bbOK = new QPushButton(QStringLiteral("Закрыть"), &dlg);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    QObject::connect(bbOK, &QPushButton::clicked, &dlg, &QDialog::accept);
    auto *lay = new QVBoxLayout(&dlg);
    lay->addWidget(msg, 1);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(bbOK);
    row->addStretch();
    lay->addLayout(row);
    dlg.resize(480, 260);
    seams::execDialog(&dlg);
}

// --- keeping the position --------------------------------------------------------

namespace {
int idColumn(QSqlQueryModel *model)
{
    return model->record().indexOf(QStringLiteral("ID"));
}

qint64 idAt(QSqlQueryModel *model, int col, int row)
{
    return model->data(model->index(row, col)).toLongLong();
}

// The connection a query runs on (found by its driver).
QSqlDatabase connectionOf(const QSqlQuery &q)
{
    for (const QString &name : QSqlDatabase::connectionNames()) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.driver() == q.driver())
            return db;
    }
    throw DbError(NoDatabaseText());
}

int locateId(QSqlQueryModel *model, int col, qint64 id)
{
    for (int row = 0;; ++row) {
        while (row >= model->rowCount() && model->canFetchMore())
            model->fetchMore();
        if (row >= model->rowCount())
            return -1;
        if (idAt(model, col, row) == id)
            return row;
    }
}
} // namespace

void ReopenKeepPosition(QAbstractItemView *view, QSqlQueryModel *model, const std::function<void()> &reopen)
{
    int col = idColumn(model);
    const int r = view && view->currentIndex().isValid() ? view->currentIndex().row() : 0;
    const int viewColumn = view && view->currentIndex().isValid() ? view->currentIndex().column() : 0;
    qint64 cur = 0, prev = 0, next = 0;
    if (col >= 0 && model->rowCount() > 0) {
        cur = idAt(model, col, r);
        prev = r > 0 ? idAt(model, col, r - 1) : 0;
        if (r + 1 >= model->rowCount() && model->canFetchMore())
            model->fetchMore();
        next = r + 1 < model->rowCount() ? idAt(model, col, r + 1) : 0;
    }
    if (view)
        view->setUpdatesEnabled(false);
    struct Enable {
        QAbstractItemView *v;
        ~Enable() { if (v) v->setUpdatesEnabled(true); }
    } enable{view};
    if (reopen) {
        reopen();
    } else {
        // A fresh statement with the same text and values: re-running the
        // model's own one would read again in the transaction it was first
        // run in and show the rows as they were then.
        const QSqlQuery old = model->query();
        QSqlQuery q(connectionOf(old));
        q.setNumericalPrecisionPolicy(old.numericalPrecisionPolicy());
        if (!q.prepare(old.lastQuery()))
            throw DbErrorOf(q.lastError());
        const QVariantList values = old.boundValues();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        Exec(q);
        model->setQuery(std::move(q));
    }
    col = idColumn(model);
    if (col < 0 || model->rowCount() == 0)
        return;
    const int row = RowAfterReopen(cur, prev, next, [&](qint64 id) { return locateId(model, col, id); });
    if (view) {
        const QModelIndex idx = model->index(row, viewColumn < model->columnCount() ? viewColumn : 0);
        view->setCurrentIndex(idx);
        view->scrollTo(idx);
    }
}
