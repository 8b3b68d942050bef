/*
 * Replaces the running program with a signed release fetched from the service, brings the
 * structure of the local database into line with the release's scheme and restarts. One click runs
 * the whole course in order: folder and key checks, download with signature check, extraction,
 * version check, structure update, replacement of the program file, start of the new process and a
 * queued close of the main window. A refusal before the structure step leaves the program file and
 * the database as they were. While m_running is set the dialog cannot be dismissed, and Restarting
 * decides whether the mark in the main window's title stays. Local guard objects remove the
 * temporary files and restore the windows on each way out.
 */
#include "app/update.h"

#include "app/demorun.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/updatedb.h"
#include "app/updatepackage.h"
#include "platform/seams.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>

TfUpdate *fUpdate = nullptr;

namespace {
const QColor kRed(255, 0, 0);
const QColor kMaroon(128, 0, 0);
// The same name serves as the entry asked of the archive, the file put into Update/ and the master
// path built by StructureUpdateNames; the three must agree or the structure step finds no source.
const QString kSchemeFile = QStringLiteral("ZEV_SCHEME.FDB");
}

// Builds the fixed-size window with all its parts as children of the dialog, so Qt deletes them
// with it. No work starts here; BitBtn1Click drives the widgets.
TfUpdate::TfUpdate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fUpdate"));
    setWindowTitle(QStringLiteral("Обновление программы "));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    lblIMPORTANT = new QLabel(this);
    lblIMPORTANT->setObjectName(QStringLiteral("lblIMPORTANT"));
    lblIMPORTANT->setWordWrap(true);
    lblIMPORTANT->setStyleSheet(QStringLiteral("color: #800000; font-weight: bold;"));
    lblIMPORTANT->setVisible(false);

    // The check boxes are disabled because they show progress: the code ticks them as steps begin
    // or end, and the user cannot change them.
    auto check = [this](const char *name, const QString &caption) {
        auto *c = new QCheckBox(caption, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEnabled(false);
        return c;
    };
    cbInet = check("cbInet", QStringLiteral("Загрузка файла с обновлениями"));
    cb1 = check("cb1", QStringLiteral("Подготовка к обновлению программы"));
    cbUpdateDB = check("cbUpdateDB", QStringLiteral("Обновление структуры базы"));
    cbEnd = check("cbEnd", QStringLiteral("Обновление завершено"));

    Label1 = new QLabel(QStringLiteral("Дождитесь окончания\nпроцесса обновления!"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setVisible(false);
    RxGIFAnimator1 = new QProgressBar(this);
    RxGIFAnimator1->setObjectName(QStringLiteral("RxGIFAnimator1"));
    // An empty range, 0 to 0, makes Qt draw a busy indicator without a percentage; it is visible
    // just while an update runs.
    RxGIFAnimator1->setRange(0, 0);
    RxGIFAnimator1->setTextVisible(false);
    RxGIFAnimator1->setMaximumWidth(120);
    RxGIFAnimator1->setVisible(false);

    GroupBox1 = new QGroupBox(QStringLiteral("Процесс обновления структуры базы"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Lets the group box paint its own background, so that the palette colour set in
    // updateStructure shows as a highlight.
    GroupBox1->setAutoFillBackground(true);
    Gauge1 = new QProgressBar(GroupBox1);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setValue(0);
    (new QVBoxLayout(GroupBox1))->addWidget(Gauge1);

    GroupBox3 = new QGroupBox(QStringLiteral("Служебные сообщения"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    cbMsg = new QTextEdit(GroupBox3);
    cbMsg->setObjectName(QStringLiteral("cbMsg"));
    cbMsg->setReadOnly(true);
    (new QVBoxLayout(GroupBox3))->addWidget(cbMsg);

    BitBtn1 = new QPushButton(QStringLiteral("Начать обновление"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    connect(BitBtn1, &QPushButton::clicked, this, &TfUpdate::BitBtn1Click);
    connect(bbClose, &QPushButton::clicked, this, &TfUpdate::reject);

    auto *steps = new QVBoxLayout;
    for (QCheckBox *c : {cbInet, cb1, cbUpdateDB, cbEnd})
        steps->addWidget(c);
    auto *wait = new QVBoxLayout;
    wait->addWidget(Label1);
    wait->addWidget(RxGIFAnimator1, 0, Qt::AlignHCenter);
    auto *top = new QHBoxLayout;
    top->addLayout(steps, 1);
    top->addLayout(wait);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(lblIMPORTANT);
    lay->addLayout(top);
    lay->addWidget(GroupBox1);
    lay->addWidget(GroupBox3, 1);
    lay->addLayout(buttons);
    resize(620, 520);
    setFixedSize(size());
}

// Clears the global pointer only when it still refers to this object, so that destroying one
// dialog does not lose another that has taken its place.
TfUpdate::~TfUpdate()
{
    if (fUpdate == this)
        fUpdate = nullptr;
}

// Qt brings the Escape key and the title bar's close box here as well as the "Закрыть" button, so
// this one check covers them all. BitBtn1Click must therefore clear m_running on each way out.
void TfUpdate::reject()
{
    if (m_running)
        return;   // the update is not broken off half-way
    QDialog::reject();
}

// Appends one coloured line at the end of the log, wherever the user has put the cursor, and
// scrolls to it.
void TfUpdate::AddUpdateLogLine(const QString &text, const QColor &colour)
{
    QTextCursor c = cbMsg->textCursor();
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setForeground(colour);
    // A new block is opened only when there is text already; otherwise the log would begin with a
    // blank line.
    if (!cbMsg->document()->isEmpty())
        c.insertBlock();
    c.insertText(text, f);
    // The format at the cursor goes back to black, so the colour of this line does not carry over
    // to text typed or inserted after it.
    f.setForeground(Qt::black);
    c.setCharFormat(f);
    cbMsg->setTextCursor(c);
    cbMsg->ensureCursorVisible();
}

QString TfUpdate::ArchivePath(int rel)
{
    return svc::Query::bare(QStringLiteral("/update_file/UpdateTavo.rar")).add(QStringLiteral("rel"), rel);
}

QString TfUpdate::SignaturePath(int rel)
{
    return svc::Query::bare(QStringLiteral("/update_file/UpdateTavo.rar.sig")).add(QStringLiteral("rel"), rel);
}

void TfUpdate::StructureUpdateNames(const QString &connectedName, QString &master, QString &target)
{
    // "host:file" (a host of more than one letter, so no drive letter).
    static const QRegularExpression server(QStringLiteral("^[^/\\\\:]{2,}:"));
    // The host's own name is replaced by the loopback address, since both files are paths on this
    // computer.
    const QString prefix = server.match(connectedName).hasMatch() ? QStringLiteral("127.0.0.1:") : QString();
    target = prefix + LocalDatabaseFile();
    master = prefix + ProgramFolder() + QStringLiteral("Update/") + kSchemeFile;
}

// Fetches the archive and its signature, and returns true only with the checked archive at
// archiveFile. On false, the scratch file is removed, archiveFile has not been accepted as new,
// and why carries the reason for the log.
bool TfUpdate::download(const QByteArray &key, const QString &archiveFile, QString &why)
{
    // A number from 0 to 99, drawn once so that the archive and the signature are requested with
    // the same value.
    const int rel = QRandomGenerator::global()->bounded(100);
    // The archive goes to a scratch file as it arrives and takes the place
    // of the archive file only once it is whole and its signature holds.
    const QString scratch = archiveFile + QStringLiteral(".part");
    svc::Options opt;
    opt.maxBytes = updatepkg::kMaxArchiveBytes;
    // The whole transfer may take 30 * 60 * 1000 = 1,800,000 ms, half an hour.
    opt.totalMs = 30 * 60 * 1000;
    opt.toFile = scratch;
    const svc::Reply r = svc::Get(ArchivePath(rel), opt);
    // Both conditions are needed: a request can succeed as a transfer and still bring an error
    // page. If the reply has no error text, the status code is reported instead.
    if (!r.ok || r.status != 200) {
        QFile::remove(scratch);
        why = r.error.isEmpty() ? QStringLiteral("Сервер ответил кодом %1").arg(r.status) : r.error;
        return false;
    }
    svc::Options sigOpt;
    sigOpt.maxBytes = 4096;
    const svc::Reply s = svc::Get(SignaturePath(rel), sigOpt);
    if (!s.ok || s.status != 200) {
        QFile::remove(scratch);
        why = QStringLiteral("Подпись обновления не получена: ")
              + (s.error.isEmpty() ? QStringLiteral("сервер ответил кодом %1").arg(s.status) : s.error);
        return false;
    }
    // The signature as its 64 bytes, or as their Base64 text.
    QByteArray sig = s.body;
    // Length tells the two forms apart: 64 bytes are taken as they are, while the Base64 text of
    // 64 bytes has 88 characters. Trimming drops the line end that such a text file usually has.
    if (sig.size() != 64)
        sig = QByteArray::fromBase64(s.body.trimmed());
    // The check reads the scratch file that is moved afterwards, so what is installed is what was
    // verified. The move has to stay behind this check.
    if (!updatepkg::VerifySignatureFile(scratch, sig, key)) {
        QFile::remove(scratch);
        why = QStringLiteral("Подпись архива обновления неверна.");
        return false;
    }
    if (!updatepkg::MoveOver(scratch, archiveFile, why)) {
        QFile::remove(scratch);
        return false;
    }
    return true;
}

// Runs the three structure steps on a hidden TFormUpdateDB while the program's own connection is
// closed, then reconnects. The result is that of the structure steps alone; a database error while
// reconnecting or writing the time is logged and shown but does not alter it.
bool TfUpdate::updateStructure()
{
    QPalette pal = GroupBox1->palette();
    // Kept to take the highlight off again at the end.
    const QPalette normal = pal;
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0));
    GroupBox1->setPalette(pal);
    cbUpdateDB->setChecked(true);
    auto form = std::make_unique<TFormUpdateDB>();
    FormUpdateDB = form.get();

    // Read before dm1 is closed, because the same name is needed to open the database again below.
    const QString connectedName = dm1->DatabaseName().isEmpty() ? LocalDatabaseFile() : dm1->DatabaseName();
    QString master, target;
    StructureUpdateNames(connectedName, master, target);
    form->fnDatabaseMaster->setText(master);
    form->fnDatabaseTarget->setText(target);
    form->EditMPswd->setText(dm1->Password);
    form->EditTPswd->setText(dm1->Password);

    AddUpdateLogLine(QStringLiteral("Обновление структуры базы..."));
    // The program's own connection is given up before the scripts change tables it might be using.
    dm1->Close();
    AddUpdateLogLine(QStringLiteral("    - Извлечение структуры данных..."));
    form->BtnExtractClick();
    AddUpdateLogLine(QStringLiteral("    - Сравнение скриптов на обновление..."));
    form->BtnCompareClick();
    AddUpdateLogLine(QStringLiteral("    - Изменение структуры данных..."));
    form->BtnUpdateClick();
    // Failed is looked at once, after all three steps, and copied out with the error text before
    // the form is destroyed.
    const bool ok = !form->Failed;
    if (!ok)
        AddUpdateLogLine(DbErrorWithHead(QStringLiteral("Обновление структуры базы не выполнено."), form->ErrorText), kRed);
    form.reset();

    try {
        // The connection is restored after a failed update too, as the rest of the program expects
        // it.
        if (!dm1->Connected())
            dm1->Open(connectedName);
        if (ok) {
            // The time of the structure update, only after one without error.
            TIBTransactionGuard tr(dm1->IBTransaction);
            Exec(dm1->qTemp, QStringLiteral("update SUPERCONST set ZN=? where ID=2"),
                 {QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))});
            tr.Commit();
            // Read back after the commit, so the log shows the time as the database holds it.
            Exec(dm1->qTemp, QStringLiteral("select ZN from SUPERCONST where ID=2"));
            const QString zn = dm1->qTemp.next() ? dm1->qTemp.value(0).toString() : QString();
            dm1->qTemp.finish();
            AddUpdateLogLine(QStringLiteral("Обновление структуры базы завершено в ") + zn);
        }
    } catch (const DbError &e) {
        AddUpdateLogLine(e.text(), kRed);
        ShowError(e);
    }
    GroupBox1->setPalette(normal);
    return ok;
}

// Runs the whole update in this one call. The order matters: whatever can refuse the release comes
// before the database is touched, and the program file is replaced last, just before the restart.
void TfUpdate::BitBtn1Click()
{
    if (m_running)
        return;
    BitBtn1->setEnabled(false);
    // The program folder is the administrator's where the agent works in a
    // folder of the agent's own: the new program could not take its place.
    if (ProgramPath != ProgramFolder()) {
        const QString text = QStringLiteral("Обновление не выполняется: папка программы ") + ProgramFolder()
                             + QStringLiteral(" открыта Вам только для чтения. Программу обновляет администратор "
                                              "компьютера (владелец этой папки).");
        AddUpdateLogLine(text, kRed);
        ShowError(text);
        return;
    }

    // Checked before anything is marked, downloaded or written: without a key no signature could
    // be verified.
    const QByteArray key = updatepkg::ParsePublicKey(UpdatePublicKey);
    if (key.isEmpty()) {
        const QString text = QStringLiteral("Обновление не выполняется: не задан ключ проверки обновлений "
                                            "(параметр UpdateKey в разделе [Data] файла ")
                             + QFileInfo(ProgramIniPath()).fileName() + QStringLiteral(").");
        AddUpdateLogLine(text, kRed);
        ShowError(text);
        return;
    }

    // 1. The caption tells the shut-down that no backup is wanted.
    const QString mark = QStringLiteral(" (обновление)");
    // True only if this run adds the mark, so a title that already had it is not marked twice and
    // Done does not remove a mark it did not set.
    const bool marked = MainForm && !MainForm->windowTitle().contains(mark);
    if (marked)
        MainForm->setWindowTitle(MainForm->windowTitle() + mark);
    m_running = true;
    bbClose->setEnabled(false);
    Label1->setVisible(true);
    RxGIFAnimator1->setVisible(true);
    // Declared before the other guards and so destroyed last: the window can be closed again only
    // after the extracted folder and the archive are gone.
    struct Done {
        TfUpdate *w;
        bool marked;
        QString mark;
        ~Done()
        {
            // A run that does not end in the restart leaves the program as it
            // was: its shut-down offers the backup again.
            if (marked && !w->Restarting && MainForm)
                MainForm->setWindowTitle(MainForm->windowTitle().remove(mark));
            w->m_running = false;
            w->Label1->setVisible(false);
            w->RxGIFAnimator1->setVisible(false);
            w->bbClose->setEnabled(true);
        }
    } done{this, marked, mark};

    // 2-3. The archive and its signature.
    cbInet->setChecked(true);
    AddUpdateLogLine(QStringLiteral("!!-После завершения обновления, программа автоматически перезагрузится."), kRed);
    AddUpdateLogLine(QStringLiteral("Подключение ..."));
    QString why;
    const QString updateDir = ProgramFolder() + QStringLiteral("Update/");
    QDir().mkpath(updateDir);
    const QString archiveFile = updateDir + QStringLiteral("Update.rar");
    // The downloaded archive does not stay once it is unpacked or refused.
    struct RemoveArchive {
        QString path;
        ~RemoveArchive() { QFile::remove(path); }
    } removeArchive{archiveFile};
    const bool downloaded = download(key, archiveFile, why);
    if (downloaded) {
        AddUpdateLogLine(QStringLiteral("Загрузка файла с обновлениями прошла успешно."));
        AddUpdateLogLine(QStringLiteral("Анализируется достоверность обновления...."));
    } else {
        AddUpdateLogLine(QStringLiteral("Ошибка в загрузке"), kRed);
        AddUpdateLogLine(why, kRed);
    }
    AddUpdateLogLine(QStringLiteral("Отключение ..."));
    if (!downloaded)
        return;

    // 4-5. Extraction into a fresh folder; nothing is used unless all of it is sound.
    cb1->setChecked(true);
    AddUpdateLogLine(QStringLiteral("!!-Подготовка к обновлению программы..."), kMaroon);
    AddUpdateLogLine(QStringLiteral("Извлечение обновлений из архива..."));
    const QString programName = QFileInfo(ProgramFile).fileName();
    const QString versionEntry = QString::fromLatin1(updatepkg::kVersionEntry);
    // Three entries are asked for: the program, the scheme and the version file. The scheme may be
    // missing; the program and a valid version are required by the checks that follow.
    updatepkg::Extracted ex = updatepkg::ExtractFile(archiveFile, updateDir, {programName, kSchemeFile, versionEntry});
    if (ex.ok && !ex.files.contains(programName)) {
        // The folder is removed by hand because the Cleanup guard does not exist yet at this
        // point.
        QDir(ex.folder).removeRecursively();
        ex.ok = false;
        ex.error = QStringLiteral("В архиве обновления нет программы ") + programName;
    }
    if (!ex.ok) {
        AddUpdateLogLine(ex.error, kRed);
        return;
    }
    sl = ex.files;
    // The extracted folder goes when the function returns, so whatever is to stay must be moved
    // out of it first: the scheme into Update/, the program over ProgramFile.
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{ex.folder};
    {
        // The release's version is signed with it; an older one is refused.
        QFile v(ex.folder + versionEntry);
        // At most 64 bytes are read and white space is trimmed, so a line end in the file does no
        // harm. A file that cannot be opened leaves an empty text for the check below.
        const QString release = v.open(QIODevice::ReadOnly) ? QString::fromUtf8(v.read(64)).trimmed() : QString();
        const QString running = QStringLiteral(VELMORA_VERSION);
        // Stays empty when the release is acceptable. The form of the number is tested first, so
        // that only a real version is compared; an equal version passes, which allows the same
        // release to be installed again.
        QString refusal;
        if (!updatepkg::IsVersion(release))
            refusal = QStringLiteral("В архиве обновления нет номера версии. Обновление не выполнено.");
        else if (updatepkg::CompareVersions(release, running) < 0)
            refusal = QStringLiteral("Версия обновления ") + release + QStringLiteral(" старше установленной версии ")
                + running + QStringLiteral(". Обновление не выполнено.");
        if (!refusal.isEmpty()) {
            AddUpdateLogLine(refusal, kRed);
            ShowError(refusal);
            return;
        }
    }
    // An archive without a scheme is no error. Step 7 looks for the file in Update/, not in the
    // archive, so one left there earlier is then used.
    if (ex.files.contains(kSchemeFile)) {
        if (!updatepkg::MoveOver(ex.folder + kSchemeFile, updateDir + kSchemeFile, why)) {
            AddUpdateLogLine(why, kRed);
            return;
        }
    }

    // 6.
    AddUpdateLogLine(
        QStringLiteral("!!-После завершения обновления, программа автоматически закроется и запустится через 5 секунд."),
        kRed);
    // Holds the run until the user answers; the answer itself is not evaluated, so this is a
    // notice and not a way to cancel.
    seams::message(seams::BoxKind::Info, ApplicationTitle.isEmpty() ? AppTitle : ApplicationTitle,
                   QStringLiteral("Для продолжения обновления нажмите ОК."));

    // 7. The structure of the local database.
    if (!HoldsLocalDatabase())
        AddUpdateLogLine(QStringLiteral("Обновление структуры базы не производится на клиенте."));
    else if (!QFileInfo::exists(updateDir + kSchemeFile))
        AddUpdateLogLine(QStringLiteral("Обновление структуры базы не производится. Отсутсует Источник."));
    else
        updateStructure();
    AddUpdateLogLine(QStringLiteral("Выполняется перезагрузка программы..."));
    // Paints at once, because the steps below keep the thread busy and the last log lines might
    // otherwise not appear.
    repaint();

    // 8-9. The new program in place of the running one (the old one kept).
    if (!updatepkg::ReplaceProgram(ex.folder + programName, ProgramFile, why)) {
        // Returning here leaves Restarting unset, so Done takes the mark off the title and the
        // running program carries on.
        AddUpdateLogLine(why, kRed);
        ShowError(why);
        return;
    }
    cbEnd->setChecked(true);

    // 10. The report to the service; its failure changes nothing.
    svc::Get(svc::Query(QStringLiteral("/inet_info/user_update_progr.php")), 15000);
    AddUpdateLogLine(QStringLiteral("***** Перезагрузка программы..."), kMaroon);

    // 11. The new program waits until this one has ended.
    if (dm1)
        dm1->Close();
    // Must be set before the function returns: Done reads it, and the mark has to stay in the
    // title for the shut-down that follows.
    Restarting = true;
    demorun::PassHoldOn();
    // The new process receives this one's process id, so it can wait for the files and the
    // database to be released.
    seams::startProgram(ProgramFile,
                        {QStringLiteral("--wait-pid"), QString::number(QCoreApplication::applicationPid())});
    m_running = false;
    // The main window's close is queued, not called directly, so this function returns first and
    // its guards clean up before the shut-down begins.
    accept();
    if (MainForm)
        QMetaObject::invokeMethod(MainForm, "close", Qt::QueuedConnection);
}
