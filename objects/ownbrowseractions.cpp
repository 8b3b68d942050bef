// The commands of the own-object browsers: the print menu, the grid's
// context menu and what each item does with the current row, the selection
// or the whole list.
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/basketadd.h"
#include "clients/basketop.h"
#include "clients/pokazi.h"
#include "companion/fotomsg.h"
#include "companion/storecards.h"
#include "listings/portfel.h"
#include "listings/pricechart.h"
#include "objects/maprequest.h"
#include "objects/ownactions.h"
#include "objects/ownbrowser.h"
#include "objects/ownlisting.h"
#include "objects/ownprint.h"
#include "objects/presentation.h"
#include "objects/realtyfeed.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "sharing/cloudupload.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QUrl>

using ownquery::Kind;

namespace {

// Shared by the commands that stop because the object lacks something, such as a link or saved
// photos. Failures of the database go through ShowError instead.
void info(const QString &text)
{
    seams::message(seams::BoxKind::Info, ApplicationTitle, text);
}

} // namespace

// PopupMenu2 and dxDBGrid1 must exist before this runs, since items and keys are added to them.
// PopupMenu3, pnlOblako and item pointers such as WebItem, nDelOne and N32 get their values here,
// so code that touches them has to run afterwards. The order of the calls is the order of the
// items in the menus.
void TOwnBrowser::BuildActionMenus()
{
    const bool sale = m_kind == Kind::Sale;
    // Adds an item that calls a member function without arguments and returns it, so that the
    // caller can keep a pointer. Items that need an argument, such as PrintClick(true) or
    // SetStatus(v), are added with lambdas of their own.
    auto add = [this](QMenu *menu, const QString &caption, const QString &name, void (TOwnBrowser::*slot)(),
                      const QKeySequence &key = {}) {
        QAction *a = menu->addAction(caption, this, slot);
        a->setObjectName(name);
        if (!key.isEmpty()) {
            // Keys act while the list has the focus, not while typing in the search.
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // The key works through the widget that holds the action. An action held by the popup
            // menu alone would not react while the menu is closed, so the grid gets it as well.
            dxDBGrid1->addAction(a);
        }
        return a;
    };
    // Picks the object name by profile. One name can mean different commands in the two browsers:
    // N9 removes phones from the intermediaries in the sale list but adds them in the rent list,
    // so a search by name has to know the kind of browser.
    auto name = [sale](const char *s, const char *r) { return QString::fromLatin1(sale ? s : r); };

    // "На печать".
    PopupMenu2->setToolTipsVisible(true);
    PopupMenu2->addAction(sale ? QStringLiteral("С контактными данными") : QStringLiteral("С контактными данными "), this,
                          [this] { PrintClick(true); })
        ->setObjectName(name("N1", "N5"));
    PopupMenu2->addAction(QStringLiteral("Без контактных данных"), this, [this] { PrintClick(false); })
        ->setObjectName(QStringLiteral("N4"));
    PopupMenu2->addSeparator();
    // The flag of ownlisting::Run separates the two exports: true for the Word item, false for the
    // Excel item below. In the rent browser the Word item is named Excel1 and the Excel item
    // Excell1, one letter apart.
    PopupMenu2->addAction(sale ? QStringLiteral("Экспорт в  MSWord") : QStringLiteral("Экспорт в MSWord"), this,
                          [this] { ownlisting::Run(this, true); })
        ->setObjectName(name("MSWord1", "Excel1"));
    PopupMenu2->addAction(sale ? QStringLiteral("Экспорт в Excell") : QStringLiteral("Экспорт в  Excel"), this,
                          [this] { ownlisting::Run(this, false); })
        ->setObjectName(QStringLiteral("Excell1"));
    PopupMenu2->addSeparator();
    add(PopupMenu2, QStringLiteral("График цен"), name("N29", "N28"), &TOwnBrowser::PriceChartClick);

    // The grid's context menu.
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setToolTipsVisible(true);
    add(PopupMenu3, QStringLiteral("Ред-ть"), QStringLiteral("N2"), &TOwnBrowser::BitBtn2Click);
    add(PopupMenu3, QStringLiteral("Проверить телефоны"), name("N13", "N17"), &TOwnBrowser::PhoneCheckClick,
        QKeySequence(Qt::Key_F1));
    add(PopupMenu3, QStringLiteral("Показать объект на карте"), name("yMap", "N19"), &TOwnBrowser::MapClick);
    add(PopupMenu3, QStringLiteral("Добавить в портфель"), name("N18", "N20"), &TOwnBrowser::PortfolioClick);
    add(PopupMenu3, QStringLiteral("История общения"), name("N24", "N21"), &TOwnBrowser::HistoryClick,
        QKeySequence(Qt::Key_F4));
    // The id is handed over as a function, not as a number: the menu is built once, while the
    // current row changes later.
    TavoMenu = store::AddTransferMenu(PopupMenu3, !sale, [this] { return CurrentId(); }, this);
    WebItem = add(PopupMenu3, QStringLiteral("Открыть Web-страничку оригинал"), name("Web1", "N22"),
                  &TOwnBrowser::WebClick, QKeySequence(Qt::Key_F2));
    N26 = add(PopupMenu3, QStringLiteral("Фото объекта с интернет"), QStringLiteral("N26"), &TOwnBrowser::N26Click,
              QKeySequence(Qt::CTRL | Qt::Key_F));
    nSavePhotoPC = add(PopupMenu3, QStringLiteral("Открыть сохраненные фото на компьютере"),
                       QStringLiteral("nSavePhotoPC"), &TOwnBrowser::nSavePhotoPCClick);
    add(PopupMenu3, QStringLiteral("Добавить в корзину клиенту"), name("N35", "N33"), &TOwnBrowser::BasketClick);
    if (sale)
        add(PopupMenu3, QStringLiteral("У каких клиентов  в корзине?"), QStringLiteral("N37"), &TOwnBrowser::N37Click);
    add(PopupMenu3, QStringLiteral("Запланировать показ/встречу"), name("N38", "N34"), &TOwnBrowser::ShowingClick);
    PopupMenu3->addSeparator();
    // Pairs of object name and status value. The value is the text passed to SetStatus, so
    // changing a word here changes the status that is set, not just the caption. The names are
    // numbered separately: N12 is "действует" for sale and "сдана" for rent.
    const QList<QPair<const char *, const char *>> statuses =
        sale ? QList<QPair<const char *, const char *>>{{"N12", "действует"},
                                                        {"N11", "продана"},
                                                        {"N15", "недозвон"},
                                                        {"N16", "тел. занят"},
                                                        {"N17", "посредник???"}}
             : QList<QPair<const char *, const char *>>{{"N13", "свободна"},
                                                        {"N12", "сдана"},
                                                        {"N14", "недозвон"},
                                                        {"N15", "тел. занят"},
                                                        {"N16", "посредник???"}};
    for (const auto &[n, value] : statuses) {
        // The values are narrow literals with Cyrillic letters, so they are decoded as UTF-8. The
        // names are plain ASCII, for which fromLatin1 is enough.
        const QString v = QString::fromUtf8(value);
        const QString caption = v == QStringLiteral("посредник???")
                                    ? QStringLiteral("Установить статус \"возможно посредник???\"")
                                    : QStringLiteral("Установить статус \"%1\"").arg(v);
        // The value is captured by copy, because the loop variable is gone by the time the item is
        // clicked.
        QAction *a = PopupMenu3->addAction(caption, this, [this, v] { SetStatus(v); });
        // The status items share names with other items of the other browser: kept apart by a prefix.
        a->setObjectName(QStringLiteral("status") + QString::fromLatin1(n));
    }
    if (sale) {
        PopupMenu3->addAction(QStringLiteral("Cформировать презентацию"), this, [this] {
            if (ObjectChosen())
                PresentationCardRequest(this, CurrentId());
        })->setObjectName(QStringLiteral("C1"));
        // Added for sale alone; in the rent browser N36 stays null, so code shared by both
        // browsers must test it before use.
        N36 = PopupMenu3->addAction(QStringLiteral("Добавить в СПП"));
        N36->setObjectName(QStringLiteral("N36"));
        const QString key = QStringLiteral("TfProdazhaOP.N36Click");
        connect(N36, &QAction::triggered, this, [this, key] {
            if (ObjectChosen())
                controls::open(key, this);
        });
        controls::bind(N36, key);
    }
    NSINHR = add(PopupMenu3, QStringLiteral("Сделать моим объектом"), QStringLiteral("NSINHR"), &TOwnBrowser::NSINHRClick);
    PopupMenu3->addSeparator();
    add(PopupMenu3, QStringLiteral("Поместить телефоны в \"Посредники\""), name("N7", "N9"),
        &TOwnBrowser::PosrednikAddClick);
    add(PopupMenu3, QStringLiteral("Удалить телефоны из \"Посредники\""), name("N9", "N10"),
        &TOwnBrowser::PosrednikDelClick);
    nDelOne = add(PopupMenu3, QStringLiteral("Удалить"), QStringLiteral("nDelOne"), &TOwnBrowser::nDelOneClick,
                  QKeySequence(Qt::Key_Delete));
    // Not made by the helper above, because its key belongs to the whole window. The pointer is
    // stored in N31 for sale or N30 for rent and the other one stays null.
    QAction *addCloud = PopupMenu3->addAction(QStringLiteral("Добавить/Обновить в облаке"), this, &TOwnBrowser::N31Click);
    addCloud->setObjectName(sale ? QStringLiteral("N31") : QStringLiteral("N30"));
    addCloud->setShortcut(QKeySequence(Qt::Key_F5));
    addCloud->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Held by the browser itself, not by the grid: F5 therefore acts with the focus on any child
    // widget of the window, unlike F1, F2 or Delete, which need the list.
    addAction(addCloud);
    (sale ? N31 : N30) = addCloud;
    N32 = PopupMenu3->addAction(sale ? QStringLiteral("Передать выделенные  объекты в Продажа (облако)")
                                     : QStringLiteral("Передать выделенные объекты в  Аренда (облако)"),
                                this, &TOwnBrowser::N32Click);
    N32->setObjectName(QStringLiteral("N32"));
    nDelOblako = PopupMenu3->addAction(QStringLiteral("Удалить из Облака"), this, &TOwnBrowser::nDelOblakoClick);
    nDelOblako->setObjectName(QStringLiteral("nDelOblako"));
    pnlOblako = new cloud::CloudPanel(this);
    // The outside MLS and the partner-sales entry: the windows of the sharing
    // part, reached through their openers (disabled with a hint until there).
    SOMMLS1 = PopupMenu3->addAction(QStringLiteral("Передать в \"SOM MLS\""));
    SOMMLS1->setObjectName(QStringLiteral("SOMMLS1"));
    // Gives "TfProdazhaOP.SOMMLS1Click" or "TfArendaOP.SOMMLS1Click". The same key must go to open
    // and bind, or the item would be bound to one window and open another.
    const QString mlsKey = QLatin1String(sale ? "TfProdazhaOP" : "TfArendaOP") + QStringLiteral(".SOMMLS1Click");
    connect(SOMMLS1, &QAction::triggered, this, [this, mlsKey] {
        if (ObjectChosen())
            controls::open(mlsKey, this);
    });
    controls::bind(SOMMLS1, mlsKey);
}

// Reads the current row, not the selection. With several rows selected, the commands built on it
// still act on one object, while deleting goes by SelectedRows.
QVariant TOwnBrowser::Current(const char *field) const
{
    return dxDBGrid1->currentValue(QLatin1String(field));
}

// One selected row makes the item depend on the permission, and several rows disable it. With none
// selected the item keeps its state, and nDelOneClick then handles the empty selection.
void TOwnBrowser::PopupMenu3Popup()
{
    const qsizetype n = SelectedRows().size();
    if (n == 1)
        nDelOne->setEnabled(DeleteAllowed());
    else if (n > 1)
        nDelOne->setEnabled(false);
}

// --- the list ---------------------------------------------------------------------------

void TOwnBrowser::PrintClick(bool contacts)
{
    std::unique_ptr<SqlRowsModel> all;
    try {
        // The print covers the whole list, so the rows come from readAll and not from the rows q2
        // holds. If reading fails, q1 keeps the records of the previous print.
        all = q2->readAll();
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    q1 = ownprint::Records(*all);
    const report::Report r = ownprint::Make(m_kind, contacts, q1, ProgramFolder(), QDateTime::currentDateTime());
    report::Preview(r, this);
}

void TOwnBrowser::PriceChartClick()
{
    if (!ListRead(*q2))
        return;
    QStringList prices, currencies;
    // The two lists are filled in step: prices[r] and currencies[r] belong to the same row. Both
    // are the texts of the grid's cells, not the raw field values.
    for (int r = 0; r < q2->rowCount(); ++r) {
        prices << dxDBGrid1->cellText(r, QStringLiteral("colCENA"));
        currencies << dxDBGrid1->cellText(r, QStringLiteral("colVALUTA"));
    }
    PriceChartRequest(this, prices, currencies);
}

void TOwnBrowser::XLMYandex1Click()
{
    // A feed of no object is not written: the list is chosen first.
    if (!RowChosen(*q2, q2->rowCount() > 0))
        return;
    std::unique_ptr<SqlRowsModel> all;
    try {
        all = q2->readAll();
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Set after readAll, so the early return above has no cursor to restore. It is restored
    // straight after writing, before either message appears, because override cursors stack and
    // every set needs its restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const realtyfeed::Result r = realtyfeed::Write(*all, ProgramPath + QStringLiteral("Export"), QDateTime::currentDateTime());
    QApplication::restoreOverrideCursor();
    if (!r.ok) {
        ShowError(r.error);
        return;
    }
    ShowMessageInfo(QStringLiteral("XML файл сформирован и сохранен. \nОбъектов: %1\n").arg(r.count) + r.file);
}

// --- deleting ---------------------------------------------------------------------------

void TOwnBrowser::miDelClick()
{
    // Checked here too, because the method can be called without going through the menu item.
    if (!miDel->isEnabled())
        return;
    const QList<int> rows = SelectedRows();
    if (!RowChosen(*q2, !rows.isEmpty()))
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"), QStringLiteral("Вы точно хотите удалить запись?"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The ids are collected before anything is deleted, because row numbers stop pointing at the
    // same objects once rows leave the list.
    QList<qint64> ids;
    for (int row : rows)
        ids << q2->value(row, QStringLiteral("ID")).toLongLong();
    QString error;
    // One call deletes the whole selection. When it fails, no row is taken out of the list.
    if (!ownactions::DeleteObjects(m_kind, ids, &error)) {
        ShowError(error);
        return;
    }
    // The rows leave the list without reading it again; the counter stays until then.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        q2->removeRowAt(*it);
}

void TOwnBrowser::nDelOneClick()
{
    const QList<int> rows = SelectedRows();
    // The Delete key reaches this without the context menu having been opened, so the permission
    // is asked again here instead of trusting the state of the item.
    if (!nDelOne->isEnabled() || !DeleteAllowed())
        return;
    if (rows.size() != 1) {
        if (rows.isEmpty())
            RowChosen(*q2, false);
        else
            RowChosen(false, QStringLiteral("Удалить можно один объект: выделите только его."));
        return;
    }
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"), QStringLiteral("Удалить объект?"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const int row = rows.first();
    const qint64 id = q2->value(row, QStringLiteral("ID")).toLongLong();
    // Both ids are read now, while the row is still in the list; the advertisement's id is needed
    // after the object has been deleted.
    const qint64 idinet = q2->value(row, QStringLiteral("IDINET")).toLongLong();
    QString error;
    // A row without an id of its own (0 or null) skips this deletion and keeps its place in the
    // list, but its advertisement can still be offered for deletion below.
    if (id > 0 && !ownactions::DeleteObjects(m_kind, {id}, &error)) {
        ShowError(error);
        return;
    }
    // The order of the conditions matters: the question appears only if the advertisement is
    // stored, and the deletion runs only after Yes. An error here is shown without stopping the
    // method, because the object is already deleted and its row still has to go.
    if (idinet > 0 && ownactions::AdvertisementStored(idinet) &&
        seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"),
                       QStringLiteral("Данный объект есть в ОБЪЯВЛЕНИЯХ. Удалить из ОБЪЯВЛЕНИЙ?"),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
        !ownactions::DeleteAdvertisement(idinet, &error))
        ShowError(error);
    if (id > 0)
        q2->removeRowAt(row);
    // Without this the counter could go on showing the total kept from before the deletion, which
    // stays valid for up to kTotalMaxAgeMs (60 seconds).
    m_total = -1;
    UpdateCounter();
}

// --- the intermediaries ------------------------------------------------------------------

void TOwnBrowser::PosrednikAddClick()
{
    if (!ObjectChosen())
        return;
    const QStringList numbers = ownactions::IntermediaryNumbers(
        {Current("TEL1").toString(), Current("TEL2").toString(), Current("TEL3").toString()});
    ownactions::AddIntermediaries(numbers);
    // Runs the statement already in force, so a list set by a search dialog stays the same list,
    // and the grid keeps its position during the re-read.
    dxDBGrid1->reopenKeepPosition([this] { Open(m_statement); });
}

void TOwnBrowser::PosrednikDelClick()
{
    if (!ObjectChosen())
        return;
    const QStringList numbers = ownactions::IntermediaryNumbers(
        {Current("TEL1").toString(), Current("TEL2").toString(), Current("TEL3").toString()});
    QString error;
    if (!ownactions::RemoveIntermediaries(numbers, &error)) {
        ShowError(error);
        return;
    }
    // Reached after a successful removal; on an error the list stays as it was.
    dxDBGrid1->reopenKeepPosition([this] { Open(m_statement); });
}

// --- other windows with the current object ----------------------------------------------

void TOwnBrowser::PhoneCheckClick()
{
    // There is no check for a current row: without one the fields are null and the window receives
    // three empty numbers.
    OpenPhoneCheck(this, {Current("TEL1").toString(), Current("TEL2").toString(), Current("TEL3").toString()});
}

void TOwnBrowser::HistoryClick()
{
    auto *r = new TfRing(this);
    // The global pointer is valid while the dialog runs, so other code can reach the open window
    // through it.
    fRing = r;
    r->t1->setText(Current("TEL1").toString());
    r->t2->setText(Current("TEL2").toString());
    r->t3->setText(Current("TEL3").toString());
    r->idmsg->setText(QString::number(CurrentId()));
    seams::execDialog(r);
    // Cleared only if it still points at this window. Another one opened in the meantime may have
    // put its own pointer there, and that must survive.
    if (fRing == r)
        fRing = nullptr;
    // The browser is the parent, but it would free the dialog only at its own end. Deleting it
    // here keeps closed dialogs from piling up while the browser is open.
    delete r;
}

void TOwnBrowser::MapClick()
{
    QString address;
    // The address is put together from the user's region and the town, street and house of the
    // row. When they are not enough the result is false, and no map is requested.
    if (!ownactions::MapAddress(UserRegion, Current("GOROD").toString(), Current("ULICA").toString(),
                                Current("DOM").toString(), &address)) {
        ShowError(QStringLiteral("Недостаточно данных для построения карты."));
        return;
    }
    MapRequest(address);
}

void TOwnBrowser::PortfolioClick()
{
    if (!ObjectChosen())
        return;
    const int id = CurrentId();
    QStringList parts;
    // The parts go to PortfolioText in this order: layout, rooms, street, house, comment. Of the
    // phones, TEL1 and TEL2 are passed on, without TEL3.
    for (const char *f : {"PLANIROVKA", "KOMNAT", "ULICA", "DOM", "KOMM"})
        parts << ownlisting::Text(Current(f));
    PortfolioAddRequest(this, id, ownactions::PortfolioText(parts), Current("TEL1").toString(),
                        Current("TEL2").toString(), Current("DATEINP").toDateTime());
}

// Each way of returning an empty link has already shown its message, so WebClick and N26Click just
// stop on an empty result without a second one.
QString TOwnBrowser::SourceAdLink()
{
    const qint64 idinet = Current("IDINET").toLongLong();
    // A null IDINET converts to 0, so an object that did not come from an advertisement ends here
    // before the database is asked.
    if (idinet < 1) {
        info(QStringLiteral("Объект не имеет ссылки оригинал"));
        return {};
    }
    QString raw;
    try {
        Exec(dm1->qTemp, QStringLiteral("select LINK from INET where ID=?"), {idinet});
        // If the advertisement is no longer stored, raw stays empty and SourceLink supplies the
        // message.
        if (dm1->qTemp.next())
            raw = dm1->qTemp.value(0).toString();
        dm1->qTemp.finish();
    } catch (const DbError &e) {
        // qTemp is shared through dm1, so it is released on the error path as well, and before the
        // error is shown.
        dm1->qTemp.finish();
        ShowError(e);
        return {};
    }
    QString message;
    const QString link = ownactions::SourceLink(raw, &message);
    if (link.isEmpty())
        info(message);
    return link;
}

void TOwnBrowser::WebClick()
{
    const QString link = SourceAdLink();
    if (!link.isEmpty())
        seams::openOrSay(QUrl(link), ApplicationTitle);
}

void TOwnBrowser::N26Click()
{
    const QString link = SourceAdLink();
    // The link is fetched before the window is created, so stopping here leaves nothing to delete
    // and fFotoMsg untouched.
    if (link.isEmpty())
        return;
    auto *f = new TfFotoMsg(this);
    fFotoMsg = f;
    f->eURL->setText(link);
    f->tel1->setText(Current("TEL1").toString());
    f->tel2->setText(Current("TEL2").toString());
    f->tel3->setText(Current("TEL3").toString());
    f->idMSGinet->setValue(Current("IDINET").toInt());
    seams::execDialog(f);
    if (fFotoMsg == f)
        fFotoMsg = nullptr;
    delete f;
}

void TOwnBrowser::nSavePhotoPCClick()
{
    if (!ObjectChosen())
        return;
    // The folders are looked up below PhotoPath by the three phones and the advertisement's id, so
    // one object can have several.
    const QStringList folders = ownactions::PhotoFolders(
        PhotoPath, {Current("TEL1").toString(), Current("TEL2").toString(), Current("TEL3").toString()},
        Current("IDINET").toLongLong());
    if (folders.isEmpty())
        info(QStringLiteral("Сохраненных фото этого объекта на компьютере нет."));
    for (const QString &f : folders)
        if (!seams::openFolderOrSay(f, ApplicationTitle))
            break;
}

void TOwnBrowser::BasketClick()
{
    if (!ObjectChosen())
        return;
    const int id = CurrentId();
    auto *b = new TfClient_Basket_Add1(this);
    fClient_Basket_Add1 = b;
    b->idOBJ->setValue(id);
    b->mObj->setPlainText(Current("KOMM").toString());
    // The source is the same text for all four sale windows: an extra window also writes
    // "fProdazhaOP" here, not its own Tag().
    b->eSRC->setText(m_kind == Kind::Sale ? QStringLiteral("fProdazhaOP") : QStringLiteral("fArendaOP"));
    seams::execDialog(b);
    if (fClient_Basket_Add1 == b)
        fClient_Basket_Add1 = nullptr;
    delete b;
}

void TOwnBrowser::N37Click()
{
    if (!ObjectChosen())
        return;
    const int id = CurrentId();
    auto *w = new TfClient_Basket_OP(this);
    fClient_Basket_OP = w;
    w->idobj->setValue(id);
    // The source is fixed because the menu item for this command is added in the sale browser
    // alone.
    w->eSRC->setText(QStringLiteral("fProdazhaOP"));
    seams::execDialog(w);
    if (fClient_Basket_OP == w)
        fClient_Basket_OP = nullptr;
    delete w;
}

void TOwnBrowser::ShowingClick()
{
    // Does not ask for a chosen object first: without a current row CurrentId() passes 0.
    clients::PlanShowing(this, m_kind == Kind::Sale ? QStringLiteral("fProdazhaOP") : QStringLiteral("fArendaOP"), 0,
                         CurrentId());
}
