/*
 * Brings one database's structure in line with another's in three steps that hand their results on
 * through members of the form. Extract reads the target into DBStructure2 and the master into
 * DBStructure1, Compare turns the difference into Script, and Update runs Script on the target.
 * The steps must run in that order, since a later one does nothing useful without the result of
 * the one before. A DbError caught in a step goes through fail, which sets Failed and so holds
 * back the update.
 */
#include "app/updatedb.h"

#include "app/datamdibx.h"
#include "app/dm000.h"
#include "app/fbservices.h"
#include "app/update.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

TFormUpdateDB *FormUpdateDB = nullptr;

TFormUpdateDB::TFormUpdateDB(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormUpdateDB"));
    setWindowTitle(QStringLiteral("DB Comparer Demo (IBX)"));
    auto *lay = new QVBoxLayout(this);
    auto edit = [&](const char *name, const QString &value) {
        auto *e = new QLineEdit(value, this);
        e->setObjectName(QString::fromLatin1(name));
        lay->addWidget(e);
        return e;
    };
    fnDatabaseMaster = edit("fnDatabaseMaster", {});
    fnDatabaseTarget = edit("fnDatabaseTarget", {});
    // The master and the target get the same password; dm1 may be null here, hence the fallback.
    const QString password = dm1 ? dm1->Password : QStringLiteral("vinoclept");
    EditMUser = edit("EditMUser", QStringLiteral("SYSDBA"));
    EditMPswd = edit("EditMPswd", password);
    EditTUser = edit("EditTUser", QStringLiteral("SYSDBA"));
    EditTPswd = edit("EditTPswd", password);
    EditMPswd->setEchoMode(QLineEdit::Password);
    EditTPswd->setEchoMode(QLineEdit::Password);
    rbMasterFromDatabase = new QRadioButton(QStringLiteral("Из базы"), this);
    rbTargetFromDatabase = new QRadioButton(QStringLiteral("Из базы"), this);
    rbMasterFromDatabase->setChecked(true);
    // Radio buttons with one parent exclude each other, so checking this one would uncheck
    // rbMasterFromDatabase. With its exclusivity off, both stay checked.
    rbTargetFromDatabase->setAutoExclusive(false);
    rbTargetFromDatabase->setChecked(true);
    BtnExtract = new QPushButton(QStringLiteral("Extract"), this);
    BtnCompare = new QPushButton(QStringLiteral("Compare"), this);
    BtnUpdate = new QPushButton(QStringLiteral("Update"), this);
    MemoExtr = new QTextEdit(this);
    MemoExtr->setReadOnly(true);
    MemoResult = new QPlainTextEdit(this);
    Gauge1 = new QProgressBar(this);
    for (QWidget *w : {static_cast<QWidget *>(rbMasterFromDatabase), static_cast<QWidget *>(rbTargetFromDatabase),
                       static_cast<QWidget *>(BtnExtract), static_cast<QWidget *>(BtnCompare),
                       static_cast<QWidget *>(BtnUpdate), static_cast<QWidget *>(MemoExtr),
                       static_cast<QWidget *>(MemoResult), static_cast<QWidget *>(Gauge1)})
        lay->addWidget(w);
    connect(BtnExtract, &QPushButton::clicked, this, &TFormUpdateDB::BtnExtractClick);
    connect(BtnCompare, &QPushButton::clicked, this, &TFormUpdateDB::BtnCompareClick);
    connect(BtnUpdate, &QPushButton::clicked, this, &TFormUpdateDB::BtnUpdateClick);
    // Empties both path fields, so the caller has to fill them after construction.
    FormCreate();
}

TFormUpdateDB::~TFormUpdateDB()
{
    if (DataMdIbx) {
        DataMdIbx->IBDatabase1->Close();
        DataMdIbx->IBDatabase2->Close();
    }
    // The global is cleared only if it still points to this form; a newer form registered there
    // keeps its place.
    if (FormUpdateDB == this)
        FormUpdateDB = nullptr;
}

// Clears the fields and the logs only. Failed, ErrorText, the structures and Script keep their
// values.
void TFormUpdateDB::FormCreate()
{
    fnDatabaseMaster->clear();
    fnDatabaseTarget->clear();
    MemoExtr->clear();
    MemoResult->clear();
}

void TFormUpdateDB::LogNextLine(const QString &text)
{
    MemoExtr->append(text);
    MemoExtr->ensureCursorVisible();
}

void TFormUpdateDB::ProgressUpdate(int position, int maximum)
{
    // The maximum goes first because QProgressBar ignores a value outside its range: at 150 of
    // 300, a bar still ending at 100 would drop the 150.
    Gauge1->setMaximum(maximum);
    Gauge1->setValue(position);
    if (fUpdate) {
        fUpdate->Gauge1->setMaximum(maximum);
        fUpdate->Gauge1->setValue(position);
    }
}

void TFormUpdateDB::fail(const DbError &error, bool toResult)
{
    const QString text = error.text();
    // Later failures are still shown and logged, but ErrorText keeps the first one, which may have
    // caused the others.
    if (!Failed) {
        Failed = true;
        ErrorText = text;
    }
    const QString advice = ServiceFailureAdvice(error);
    ShowError(DbErrorWithHead(QStringLiteral("Обновление структуры базы не выполнено.")
                                  + (advice.isEmpty() ? QStringLiteral(" Сообщите об ошибке в службу поддержки.")
                                                      : QStringLiteral("\n") + advice),
                              text));
    if (toResult)
        MemoResult->appendPlainText(QStringLiteral("Error: ") + text);
    LogNextLine(QStringLiteral("Error: ") + text);
}

void TFormUpdateDB::BtnExtractClick()
{
    BtnExtract->setEnabled(false);
    // One reader serves both sides: the member pointer picks the connect routine, and into and
    // done pick where the result goes. Each way out after a connection attempt closes the
    // database.
    auto read = [&](Tdm1 *db, void (TDataMdIbx::*connectIt)(), schemadiff::Structure &into, bool &done) {
        // Reset before connecting, so a failed repeat does not leave the flag of an earlier
        // success.
        done = false;
        try {
            (DataMdIbx->*connectIt)();
        } catch (const DbError &e) {
            fail(e);
            db->Close();
            return;
        }
        LogNextLine(QStringLiteral("Database: ") + db->DatabaseName() + QStringLiteral(" open."));
        try {
            // Emptied first, so that a Read that throws leaves no structure from an earlier run.
            into = schemadiff::Structure();
            into = schemadiff::Read(db->inData);
            done = true;
        } catch (const DbError &e) {
            fail(e);
        }
        db->Close();
    };
    if (!DataMdIbx) {
        fail(DbError(QStringLiteral("Обновление структуры базы не подготовлено")));
    } else {
        // The two reads are independent: a target that fails does not stop the master from being
        // read, and both failures get logged.
        read(DataMdIbx->IBDatabase2, &TDataMdIbx::DBCConnection2BeforeConnect, DBStructure2, TargetRead);
        read(DataMdIbx->IBDatabase1, &TDataMdIbx::DBCConnection1BeforeConnect, DBStructure1, MasterRead);
    }
    BtnExtract->setEnabled(true);
    LogNextLine(QStringLiteral("< Extract finished. >"));
}

void TFormUpdateDB::BtnCompareClick()
{
    MemoResult->clear();
    BtnCompare->setEnabled(false);
    // Dropped before anything else, so a comparison that cannot be made leaves no earlier script
    // for BtnUpdateClick to run.
    Script.clear();
    // Without both structures there is nothing to compare: no statement may
    // come out of a missing one.
    if (MasterRead && TargetRead) {
        try {
            Script = schemadiff::Compare(DBStructure1, DBStructure2);
            MemoResult->setPlainText(schemadiff::ScriptText(Script));
        } catch (const DbError &e) {
            // ScriptText may throw after Script was already assigned, so it is emptied here too.
            Script.clear();
            fail(e, true);
        }
    }
    LogNextLine(QStringLiteral("< Compare finished. >"));
    BtnCompare->setEnabled(true);
}

void TFormUpdateDB::BtnUpdateClick()
{
    // An empty script means equal structures or no comparison. A filled one needs both structures
    // read, which in turn needed DataMdIbx. Failed covers the earlier steps as well.
    if (Script.isEmpty() || Failed)
        return;
    Tdm1 *target = DataMdIbx->IBDatabase2;
    try {
        // Extract closed the target after reading it, so it is connected again.
        DataMdIbx->DBCConnection2BeforeConnect();
        schemadiff::Apply(
            Script,
            [&](const QString &sql) {
                // Logged before it runs, so after a failure the statement at fault stands right
                // above the error line.
                LogNextLine(sql);
                target->ExecDDL(sql);
            },
            [&](int done, int total) { ProgressUpdate(done, total); });
    } catch (const DbError &e) {
        fail(e);
    }
    // Reached after a failure too, so the connection does not stay open.
    target->Close();
}
