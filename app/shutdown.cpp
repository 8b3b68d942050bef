// Closing the main window: the last commit, the portfolio id, the upload of
// the intermediaries' numbers added during the run, the child windows, and
// the offer to back the database up.
#include "app/backup.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/termination.h"
#include "app/windowwait.h"
#include "platform/dbwatch.h"
#include "platform/inifile.h"
#include "platform/seams.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSqlQuery>

void TMainForm::closeEvent(QCloseEvent *e)
{
    // A window saving for the agent is not broken off: the program stays
    // until its save is over (the window says so), then closes; a save that
    // failed keeps the program open with its window.
    const QPointer<TMainForm> self(this);
    if (!m_closed && windowwait::CloseAfterSaves(this, [self](const QStringList &failed) {
            if (!self)
                return;
            if (failed.isEmpty()) {
                self->close();
                return;
            }
            seams::message(seams::BoxKind::Warning, AppTitle,
                           QStringLiteral("Программа не закрыта: не сохранено в окне «%1».")
                               .arg(failed.join(QStringLiteral("», «"))));
        })) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

bool TMainForm::BackupOfferDue()
{
    const QString caption = windowTitle();
    if (caption.contains(QStringLiteral("обновление")))
        return false;
    if (!caption.contains(QLatin1Char('[')))
        return false;
    if (UserCity.isEmpty())
        return false;
    if (!HoldsLocalDatabase())
        return false;
    if (ProgramPath.contains(QLatin1Char(' ')))
        return false;
    if (QFileInfo::exists(BackupFileForToday()))
        return false;
    try {
        if (GetConst(11).trimmed() != QLatin1String("1"))
            return false;
        return CountOwnObjects() > 40;
    } catch (const DbError &) {
        return false;
    }
}

void TMainForm::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // No call of the end waits on the network longer than the limit,
    // whatever its server does (a connection stalled while new ones pass).
    const dbwatch::EndScope ending;
    // What the start still asks of the service is not waited for.
    svc::Abort(this);

    // 1. The last commit; a failure is shown, not swallowed.
    if (dm1 && dm1->IBTransaction.InTransaction()) {
        try {
            dm1->IBTransaction.Commit();
        } catch (const DbError &e) {
            ShowError(DbErrorWithHead(QStringLiteral("Не удалось сохранить последние изменения:"), e.text()));
        }
    }

    // 2. The ini file
    const QString iniPath = ProgramIniPath();
    if (!QFileInfo::exists(iniPath)) {
        EmergencyExit(QStringLiteral("Не найден файл ") + iniPath + QStringLiteral(" ! Аварийный выход"));
        return;
    }

    // 3. The current portfolio
    {
        IniFile ini(iniPath);
        ini.setValue(QStringLiteral("Key"), QStringLiteral("idPortfel"), QString::number(idPortfel));
        SaveSettings(ini, AppTitle, QStringLiteral("текущий портфель"));
    }

    // 4. The intermediaries' numbers added during this run (not when the
    // program ends by a signal: no network request then)
    const bool connected = dm1 && dm1->Connected();
    if (IsOnline && !mTelPosrAdd.Empty() && connected && !termination::Requested()) {
        try {
            if (HoldsLocalDatabase()) {
                QSqlQuery &q = dm1->qTemp;
                Exec(q, QStringLiteral("SELECT TEL from posrednik where DATEINP>=? ORDER BY DATEINP DESC"),
                     {QDateTime(QDate::currentDate().addDays(-2), QTime(0, 0))});
                while (q.next()) {
                    const QString tel = q.value(0).toString().trimmed();
                    if (!tel.isEmpty())
                        mTelPosrAdd.Lines << tel;
                }
                q.finish();
            }
            svc::Form form(svc::Encoding::QuotedPrintable);
            form.field(QStringLiteral("SNUM"), SNUM)
                .field(QStringLiteral("TEL"), mTelPosrAdd.Text().trimmed())
                .field(QStringLiteral("KOLP"), QString::number(CountPosrednik()))
                .field(QStringLiteral("MYOBJ"), QString::number(CountOwnObjects()))
                .field(QStringLiteral("VPROGR"), VersionText);
            svc::Post(QStringLiteral("/inet_info/user_09post.php"), form, ExitUploadTimeoutMs);
        } catch (const DbError &) {
            // the upload is a courtesy to the service; closing goes on
        }
    }

    // 5. The child windows, first to last
    for (QMdiSubWindow *sub : mdiArea->subWindowList(QMdiArea::CreationOrder))
        sub->close();
    // Their ends (what they free and commit as they go) run now, within
    // the end's bound on every wait, not after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // 6. The backup offer (no question when ending by a signal)
    if (connected && !termination::Requested() && BackupOfferDue()) {
        TfBackUpCloseForm dlg(this);
        fBackUpCloseForm = &dlg;
        seams::execDialog(&dlg);
        fBackUpCloseForm = nullptr;
    }
}
