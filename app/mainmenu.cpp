// The main window's menu tree, tool buttons, window arrangement and hints.
#include "app/backup.h"
#include "app/constants.h"
#include "app/statistic.h"
#include "app/servicewindows.h"
#include "app/update.h"
#include "listings/onlinewindows.h"
#include "listings/importtxt.h"
#include "listings/utildelete.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/dbnet.h"
#include "clients/clientop.h"
#include "clients/chatviber.h"
#include "clients/pokazi.h"
#include "objects/utilexportmyobj.h"
#include "objects/ownimportwindow.h"
#include "listings/downloadinfo.h"
#include "listings/exportdata.h"
#include "listings/pricechart.h"
#include "listings/filter1.h"
#include "listings/portfel.h"
#include "listings/infoanaliz.h"
#include "listings/infoanalizbk.h"
#include "listings/infoanalizspros.h"
#include "listings/infoanalizsutki.h"
#include "phones/badtel.h"
#include "phones/cleanup.h"
#include "phones/imglogo.h"
#include "phones/proverkatel.h"
#include "phones/remember.h"
#include "phones/ring.h"
#include "phones/ringzo.h"
#include "phones/telposrednik.h"
#include "phones/utilrayon.h"
#include "platform/seams.h"
#include "sharing/cloudclients.h"
#include "sharing/cloudwindows.h"
#include "platform/statuspanels.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolButton>

// Windows reached only through the browsers' openers, which their units
// register when they are linked into the program: named here so they are.
extern void *const kOpenerWindows[];
// A const at namespace scope is normally private to its source file. The extern declaration above
// gives the array external linkage, so it is kept and its addresses make the linker pull in the
// units they belong to.
void *const kOpenerWindows[] = {&fExportData, reinterpret_cast<void *>(&PriceChartRequest)};

namespace {
// A disabled menu item says on hover why it is disabled (the menu does not
// show the hint of a disabled item by itself): in status panel 3 and as a tip.
class DisabledItemHint : public QObject {
public:
    DisabledItemHint(TMainForm *form) : QObject(form), m_form(form) {}
    // Returns false throughout, so the menu still handles the mouse move itself; the filter only
    // adds the hint.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::MouseMove) {
            // The cast holds because the filter is installed on QMenu objects alone; installing it
            // on another kind of widget would break it.
            auto *menu = static_cast<QMenu *>(watched);
            const auto *me = static_cast<QMouseEvent *>(e);
            QAction *a = menu->actionAt(me->position().toPoint());
            if (a && !a->isEnabled() && !a->isSeparator() && !a->statusTip().isEmpty()) {
                // After the menu's own handling, which clears the hint.
                const QPoint at = me->globalPosition().toPoint();
                const QString tip = a->statusTip();
                // The menu is the context object, so a pending hint is dropped if the menu is
                // destroyed. Position and text are captured by value because the mouse event is
                // gone when the call runs.
                QTimer::singleShot(0, menu, [form = m_form, menu, at, tip] {
                    form->StatusBar->setPanelText(3, tip);
                    QToolTip::showText(at, tip, menu);
                });
            } else if (a != m_last) {
                QToolTip::hideText();
            }
            // Kept only to compare addresses, so that the tip is hidden when the mouse reaches
            // another item and not on each move within the same one. It is never dereferenced.
            m_last = a;
        }
        return false;
    }
private:
    TMainForm *m_form;
    QAction *m_last = nullptr;
};

// One row of a menu table. A row with a caption but no handler becomes a disabled item, which is
// how the parents of sub-menus start out.
struct Item {
    const char *name;
    const char *caption;     // nullptr: a separator
    const char *hint;
    void (TMainForm::*handler)();
};
struct Menu {
    const char *name;
    const char *caption;
    QList<Item> items;
};
} // namespace

// Turns the tables below into actions, registers them in m_actions, and then binds the tool
// buttons to them by name. The order matters: sub-menus, member pointers and tool buttons are all
// looked up through action(), which finds only what has been registered by then. CreatePanels must
// have run, since Panel18 and mdiArea are used here.
void TMainForm::CreateMenus()
{
    using F = TMainForm;
    // Items whose window has no handler yet stay in the menu, disabled.
    const QList<Menu> menus = {
        {"File1", "Операции", {
            {"N40", "1. Продажа, Аренда от частных лиц", nullptr, &F::N40Click},
            {"N23", "2. Продажа, Аренда от риелторов без комиссионных", nullptr, &F::N23Click},
            {"N41", "3. Посуточная аренда от частных лиц", nullptr, &F::N41Click},
            {"N21", "4. Куплю, Сниму", nullptr, &F::N21Click},
            {"N22", nullptr, nullptr, nullptr},
            {"N13", "Загрузить новую информацию", nullptr, &F::N13Click},
            {"N9", nullptr, nullptr, nullptr},
            {"N16", "Поиск в предложениях от риелторов", nullptr, &F::N16Click},
            {"N15", "Все предложения поступившие сегодня (Хозяева+Посредники)", nullptr, &F::N15Click},
            {"N6", "Весь спрос поступивший сегодня (Частные лица+Посредники)", nullptr, &F::N6Click},
            {"N50", nullptr, nullptr, nullptr},
            {"N51", "Выход", nullptr, &F::N51Click},
        }},
        {"N43", "Телефоны", {
            {"N44", "Посредники", nullptr, &F::N44Click},
            {"N8", "Проверить номер телефона", nullptr, &F::N8Click},
            {"N37", "Доска жалоб на телефоны", nullptr, &F::N37Click},
            {"nFindTelInet", "Проверка телефона по интернет доскам объявлений", nullptr, &F::N9Click},
            {"N5", "Журнал моих звонков", nullptr, &F::N5Click},
            {"N45", "Задания", nullptr, &F::N45Click},
        }},
        {"N11", "Мои объекты", {
            {"N17", "Аренда", nullptr, &F::N17Click},
            {"N18", "Продажа", nullptr, &F::N18Click},
            {"N29", "Клиенты", nullptr, &F::N29Click},
            {"N58", "Показы, встречи", nullptr, &F::N58Click},
            {"menuViber1", "Мой Viber", nullptr, &F::menuViber1Click},
            {"N52", nullptr, nullptr, nullptr},
            {"N46", "Общая база агентства", nullptr, nullptr},
            {"N19", nullptr, nullptr, nullptr},
            {"N20", "Портфель", nullptr, &F::N20Click},
        }},
        {"N4", "Утилиты", {
            {"N38", "Шаблоны фильтров поиска в объявлениях", nullptr, &F::N38Click},
            {"N54", "Экспорт \"Мои объекты\" в мобильное приложение", nullptr, &F::N54Click},
            {"N57", "Логотип на фотографии", nullptr, &F::N57Click},
            {"N27", "Удаление телефонов,  объявлений за период", nullptr, &F::N27Click},
            {"N28", "Удаление телефонов по кол-ву объявлений", nullptr, &F::N28Click},
            {"N30", "Удаление  объявлений с выбранных сайтов", nullptr, &F::N30Click},
            {"N26", "Массовые операции с объектами", nullptr, &F::N26Click},
            {"nMinusWord", "Управление \"Минус словами\"", nullptr, &F::nMinusWordClick},
            {"N53", "Корректировка списка районов", nullptr, &F::N53Click},
            {"N42", "Импортирование своих телефонов посредников из текстового файла", nullptr, &F::N42Click},
            {"N14", "Экспорт телефонов посредников в текстовый файл", nullptr, &F::N14Click},
            {"N10", "Импортирование иформации по недвижимости из любого текстового формата", nullptr, &F::N10Click},
            {"N32", "Резервные копии базы", nullptr, nullptr},
            {"Excell1", "Импортирование из Excell в \"Мои объекты\"", nullptr, &F::Excell1Click},
        }},
        {"Window1", "Окна", {}},
        {"N39", "О программе", {
            {"N31", "Новости программы online", nullptr, &F::N31Click},
            {"N12", "Обновить программу до последней  версии", nullptr, &F::N12Click},
            {"N1", "Написать сообщение", nullptr, &F::N1Click},
            {"N24", "Мои регистрационные данные в системе", nullptr, &F::N24Click},
            {"N25", "Сообщить о новом сайте для сбора информации", nullptr, &F::N25Click},
            {"N36", "Константы", nullptr, &F::N36Click},
        }},
    };
    // Sub-menus of the items N46 and N32.
    const QList<Item> cloud = {
        {"N47", "Аренда (облако)", nullptr, &TMainForm::N47Click},
        {"N48", "Продажа (облако)", nullptr, &TMainForm::N48Click},
        {"N49", "Клиенты (облако)", nullptr, &TMainForm::N49Click},
    };
    const QList<Item> backups = {
        {"N33", "Создать резервную копию базы", nullptr, &F::N33Click},
        {"N34", "Восстановить из резервной копии", nullptr, &F::N34Click},
    };

    auto addItems = [this](QMenu *menu, const QList<Item> &items) {
        for (const Item &it : items) {
            if (!it.caption) {
                // Separators get a name but do not enter m_actions, so action() does not find
                // them. N9, for example, names a separator in the first menu, while N9Click serves
                // the item nFindTelInet.
                QAction *sep = menu->addSeparator();
                sep->setObjectName(QString::fromLatin1(it.name));
                continue;
            }
            QAction *a = menu->addAction(QString::fromUtf8(it.caption));
            a->setObjectName(QString::fromLatin1(it.name));
            if (it.hint)
                a->setStatusTip(QString::fromUtf8(it.hint));
            if (it.handler) {
                // Copied out of the row because the tables are local to CreateMenus and are gone
                // by the time an item is clicked.
                auto h = it.handler;
                // The gate is tested when the item is triggered, not when it is built, so a
                // shortcut or a bound tool button that reaches the action while the gate is closed
                // has no effect.
                connect(a, &QAction::triggered, this, [this, h] {
                    if (m_gateOpen)
                        (this->*h)();
                });
                a->setProperty("handled", true);
            } else {
                a->setEnabled(false);   // a sub-menu's item: enabled below, once its sub-menu is set
            }
            m_actions.append(a);
        }
    };
    // One filter object serves all the menus and sub-menus; the form owns it.
    auto *hint = new DisabledItemHint(this);
    for (const Menu &m : menus) {
        QMenu *menu = menuBar()->addMenu(QString::fromUtf8(m.caption));
        menu->installEventFilter(hint);
        menu->setObjectName(QString::fromLatin1(m.name));
        // A menu and the action that stands for it in the menu bar are separate objects, so both
        // are given the name.
        menu->menuAction()->setObjectName(QString::fromLatin1(m.name));
        addItems(menu, m.items);
        if (QString::fromLatin1(m.name) == QLatin1String("Window1"))
            Window1 = menu;
    }
    // N46 and N32 carry sub-menus.
    for (const auto &[parentName, subItems] : {std::pair{"N46", cloud}, std::pair{"N32", backups}}) {
        // The result is used without a null test, so both names in this loop must match rows of
        // the tables above, and the loop must stay after the one that registers them.
        QAction *parent = action(QString::fromLatin1(parentName));
        auto *sub = new QMenu(parent->text(), this);
        sub->setObjectName(QString::fromLatin1(parentName));
        sub->installEventFilter(hint);
        addItems(sub, subItems);
        parent->setMenu(sub);
        // Undoes the disabling done by addItems, which found no handler in the row. The item now
        // acts by opening its sub-menu.
        parent->setEnabled(true);
        parent->setStatusTip(QString());
    }

    // Window arrangement, then the list of open windows.
    const struct { const char *name; const char *caption; const char *hint; int how; } arrange[] = {
        {"WindowCascadeItem", "&Cascade", "Каскадом", 0},
        {"WindowTileItem", "Tile &Horizontally", "Горизонтально", 1},
        {"WindowTileItem2", "Tile &Vertically", "Вертикально", 2},
        {"WindowMinimizeItem", "&Minimize All", "Свернуть все окна", 3},
        {"WindowArrangeItem", "&Arrange All", "Развернуть все окна", 4},
    };
    for (const auto &w : arrange) {
        QAction *a = Window1->addAction(QString::fromLatin1(w.caption));
        a->setObjectName(QString::fromLatin1(w.name));
        a->setStatusTip(QString::fromUtf8(w.hint));
        // The number selects the branch in ArrangeWindows: 0 cascades, 1 and 2 tile, 3 minimises
        // and 4 lines up the minimised windows. Table and switch must be changed together.
        const int how = w.how;
        connect(a, &QAction::triggered, this, [this, how] {
            if (m_gateOpen)
                ArrangeWindows(how);
        });
        a->setProperty("handled", true);
        m_actions.append(a);
    }
    // The list of open windows is rebuilt each time the menu is about to open, so titles and the
    // active mark are current without tracking every window.
    connect(Window1, &QMenu::aboutToShow, this, &TMainForm::FillWindowList);
    // Arranging needs windows to arrange.
    auto syncArrange = [this, arrange] {
        // The lambda holds its own copy of the arrange table, because it goes on running after
        // CreateMenus has returned.
        const bool any = !mdiArea->subWindowList().isEmpty();
        for (const auto &w : arrange)
            if (QAction *a = action(QString::fromLatin1(w.name)))
                a->setEnabled(any);
    };
    // The signal also comes with a null window when no sub-window is active any more, so the items
    // can go grey after the last one closes. Syncing on aboutToShow as well covers changes that
    // activate nothing.
    connect(mdiArea, &QMdiArea::subWindowActivated, this, syncArrange);
    connect(Window1, &QMenu::aboutToShow, this, syncArrange);
    // No window is open yet, so this first call disables the five arrangement items.
    syncArrange();

    N1 = action(QStringLiteral("N1"));
    N24 = action(QStringLiteral("N24"));
    N36 = action(QStringLiteral("N36"));
    N51 = action(QStringLiteral("N51"));
    menuViber1 = action(QStringLiteral("menuViber1"));

    // The call tool button has an action of its own, in no menu.
    {
        auto *call = new QAction(QStringLiteral("Сохранить информацию о звонке"), this);
        call->setObjectName(QStringLiteral("SpeedButton1"));
        connect(call, &QAction::triggered, this, [this] { SpeedButton1Click(); });
        call->setProperty("handled", true);
        // Registered like a menu item so that the loop below can bind the button of the same name
        // to it through action().
        m_actions.append(call);
    }

    // Tool buttons bound to menu items behave exactly like them.
    for (QToolButton *b : Panel18->findChildren<QToolButton *>()) {
        // The search through Panel18 is recursive, so the buttons in Panel2 are bound here too.
        // The property was set by makeToolButton and must equal an action's object name.
        const QString target = b->property("menuItem").toString();
        QAction *a = action(target);
        if (!a)
            continue;   // a button with a handler of its own (sbStatisticBase, below)
        // The click goes through the action, so the button runs the same handler with the same
        // gate test, and a disabled action ignores it.
        connect(b, &QToolButton::clicked, a, &QAction::trigger);
        // A disabled button says why in its tip (tips show on disabled buttons too).
        const QString tip = b->toolTip();
        // The original tip is captured because the button's own tip is overwritten while the
        // action is disabled; without the copy it could not be restored.
        auto sync = [b, a, tip] {
            b->setEnabled(a->isEnabled());
            b->setToolTip(a->isEnabled() ? tip : a->statusTip());
        };
        connect(a, &QAction::changed, b, sync);
        // The changed signal reports only later changes, so the present state is taken over once
        // by hand.
        sync();
    }
    // The statistics button has no menu item of its own.
    if (QToolButton *b = button(QStringLiteral("sbStatisticBase"))) {
        // Its menuItem value matches no action, so the loop above skipped it. As its click does
        // not pass through an action, it needs a gate test of its own.
        b->setEnabled(true);
        b->setToolTip(b->statusTip());
        connect(b, &QToolButton::clicked, this, [this] {
            if (m_gateOpen)
                sbStatisticBaseClick();
        });
    }
}

namespace {
// One tool button as table data. In the left row a null name stands for a vertical divider instead
// of a button.
struct ToolBtn {
    const char *name;
    const char *caption;   // nullptr: picture only, the hint as its tip
    const char *hint;
    const char *item;      // the menu item (or handler) it stands for
    QStyle::StandardPixmap icon;
};

// Makes the button without connecting it: the target is only stored as a property, because the
// tool row is built before the actions exist. For RxSpeedButton1 the property holds N40, and
// CreateMenus later connects its click to that action. The parent owns the button.
QToolButton *makeToolButton(QWidget *parent, const ToolBtn &b)
{
    auto *t = new QToolButton(parent);
    t->setObjectName(QString::fromLatin1(b.name));
    t->setAutoRaise(true);
    t->setIcon(parent->style()->standardIcon(b.icon));
    // A button with a caption shows text beside its icon and gets no tip. One with only a picture
    // shows the hint as its tip, having no other label.
    if (b.caption) {
        t->setText(QString::fromUtf8(b.caption));
        t->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        t->setToolTip(QString::fromUtf8(b.hint));
    }
    // Set for both kinds, so that hovering sends a status tip event, which TMainForm::event puts
    // in panel 3.
    t->setStatusTip(QString::fromUtf8(b.hint));
    t->setProperty("menuItem", QString::fromLatin1(b.item));
    t->setFixedHeight(35);
    return t;
}
} // namespace

// Panel18 must already be set, since the buttons and the divider are created as its children.
// CreatePanels calls this before adding the stretch, which keeps this row at the left.
void TMainForm::CreateToolButtons(QHBoxLayout *row)
{
    const ToolBtn left[] = {
        {"RxSpeedButton1", "Работа \nс информацией", "Работа с информацией", "N40", QStyle::SP_FileDialogContentsView},
        {"SpeedButton8", "Загрузить новую\nинформацию", "Работа с информацией", "N13", QStyle::SP_ArrowDown},
        {"RxSpeedButton2", "Проверка\nтелефона", "Работа с информацией", "N8", QStyle::SP_FileDialogInfoView},
        {nullptr, nullptr, nullptr, nullptr, QStyle::SP_CustomBase},
        {"SpeedButton1", nullptr, "Сохранить информацию о звонке", "SpeedButton1", QStyle::SP_DialogSaveButton},
        {"sbPokaziVstrechi", nullptr, "Показы, встречи", "N58", QStyle::SP_DirHomeIcon},
        {"sbStatisticBase", nullptr, "Статистика базы", "sbStatisticBase", QStyle::SP_FileDialogDetailedView},
    };
    for (const ToolBtn &b : left) {
        if (!b.name) {
            auto *bevel = new QFrame(Panel18);
            bevel->setFrameShape(QFrame::VLine);
            bevel->setFrameShadow(QFrame::Sunken);
            row->addWidget(bevel);
            continue;
        }
        row->addWidget(makeToolButton(Panel18, b));
    }
}

// The right panel's buttons (news and update, the message to the developer),
// bound to their menu items as the other tool buttons are.
void CreateRightToolButtons(QWidget *panel, QHBoxLayout *row)
{
    const ToolBtn right[] = {
        {"sbUpdatePr", "Новости,\nобновление", "Новочти программы, \nобновление программы", "N31", QStyle::SP_BrowserReload},
        {"sbQ", "Написать сообщение", "Написать пожелание, отзыв, \nпредложение разработчику", "N1", QStyle::SP_MessageBoxQuestion},
    };
    for (const ToolBtn &b : right)
        row->addWidget(makeToolButton(panel, b));
}

// Compares names exactly and gives the first match, or null when there is none. Menu items,
// sub-menu items, the arrangement items and the call button's action are covered; separators and
// the entries of the open window list are not.
QAction *TMainForm::action(const QString &name) const
{
    for (QAction *a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// Searches the whole of Panel18, so buttons of the nested right panel such as sbQ are found as
// well. Gives null for an unknown name.
QToolButton *TMainForm::button(const QString &name) const
{
    return Panel18->findChild<QToolButton *>(name);
}

bool TMainForm::event(QEvent *e)
{
    // Hints of menu items and buttons go to status panel 3.
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        // Leaving an item sends an empty tip. The panel then returns to the message about waiting
        // for the service, if there is one, instead of going blank.
        StatusBar->setPanelText(3, tip.isEmpty() ? m_serviceWait : tip);
        // Reports the event as handled, so QMainWindow does not also show the tip as a temporary
        // message over the status bar's panels.
        return true;
    }
    return QMainWindow::event(e);
}

// The windows to act on are chosen first: for 4 the minimised ones, otherwise those that are not
// minimised. Cascading is left to QMdiArea and does not use that list.
void TMainForm::ArrangeWindows(int how)
{
    QList<QMdiSubWindow *> subs;
    for (QMdiSubWindow *s : mdiArea->subWindowList())
        if (how == 4 ? s->isMinimized() : !s->isMinimized())
            subs << s;
    switch (how) {
    case 0:
        mdiArea->cascadeSubWindows();
        break;
    case 1:   // one above the other
    case 2: { // side by side
        // Without this return the division by the window count below would be a division by zero.
        if (subs.isEmpty())
            return;
        const QRect area = mdiArea->viewport()->rect();
        const int n = int(subs.size());
        for (int i = 0; i < n; ++i) {
            // A maximised window has to go back to normal before it can take its tile's geometry.
            subs[i]->showNormal();
            // Multiplying before dividing spreads the rounding over the tiles. With three windows
            // in a height of 500 the tops are 0, 166 and 333 and each is 166 high; steps of a
            // rounded height would leave the whole remainder at the bottom.
            if (how == 1)
                subs[i]->setGeometry(0, area.height() * i / n, area.width(), area.height() / n);
            else
                subs[i]->setGeometry(area.width() * i / n, 0, area.width() / n, area.height());
        }
        break;
    }
    case 3:
        for (QMdiSubWindow *s : subs)
            s->showMinimized();
        break;
    case 4: {   // line the minimised windows up along the bottom
        const QRect area = mdiArea->viewport()->rect();
        int x = 0;
        for (QMdiSubWindow *s : subs) {
            // Each window starts where the one before it ended: with widths of 160 the left edges
            // are 0, 160 and 320.
            s->move(x, area.height() - s->height());
            x += s->width();
        }
        break;
    }
    }
}

void TMainForm::FillWindowList()
{
    // removeAction only takes an entry out of the menu, so it is deleted as well. The fixed
    // arrangement items are not in m_windowList and stay.
    for (QAction *a : m_windowList) {
        Window1->removeAction(a);
        delete a;
    }
    // Cleared before the early return, or the list would keep pointers to the actions just
    // deleted.
    m_windowList.clear();
    const auto subs = mdiArea->subWindowList();
    if (subs.isEmpty())
        return;
    // The separator goes into the list too, so the next rebuild removes it along with the window
    // entries.
    m_windowList << Window1->addSeparator();
    int n = 0;
    for (QMdiSubWindow *s : subs) {
        // Numbers start at 1 and the ampersand makes the digit the access key: the first window
        // reads "&1" followed by its title. The title is inserted last, so a percent sign in it is
        // not taken for a placeholder.
        QAction *a = Window1->addAction(QStringLiteral("&%1 %2").arg(++n).arg(s->windowTitle()));
        a->setCheckable(true);
        a->setChecked(s == mdiArea->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, s] {
            // Restored first, since activating a minimised window would leave it minimised.
            if (s->isMinimized())
                s->showNormal();
            mdiArea->setActiveSubWindow(s);
        });
        m_windowList << a;
    }
}

// --- handlers -------------------------------------------------------------------

QString NoDatabaseText()
{
    const QString why = dbnet::NoDatabaseWhy();
    // The general text stands in when no reason was recorded, so the message is not left blank.
    return why.isEmpty() ? QStringLiteral("Нет соединения с базой данных") : why;
}

bool HaveDatabase()
{
    // The data module may be null, so it is tested before it is asked. A handler that continues
    // after a true result may therefore use dm1 without testing it again.
    if (dm1 && dm1->Connected())
        return true;
    ShowError(NoDatabaseText());
    return false;
}

void TMainForm::N36Click()
{
    if (!HaveDatabase())
        return;
    TfConfig *w = Anew(fConfig);
    // Anew has already shown and fitted the window, so this move comes last and decides its place:
    // the top left corner of the work area.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        sub->move(0, 0);
}

void TMainForm::N12Click()
{
    // The dialog lives on the stack and the global points to it only while execDialog runs. It
    // must be reset before the function returns, or it would point to a destroyed object.
    TfUpdate dlg(this);
    fUpdate = &dlg;
    seams::execDialog(&dlg);
    fUpdate = nullptr;
}

void TMainForm::N31Click()
{
    // Same pattern as N12Click: the global is valid only for the length of the dialog.
    TfNews dlg(this);
    fNews = &dlg;
    seams::execDialog(&dlg);
    fNews = nullptr;
}

void TMainForm::N1Click()
{
    TfMsgAdmin dlg(this);
    fMsgAdmin = &dlg;
    seams::execDialog(&dlg);
    fMsgAdmin = nullptr;
}

void TMainForm::N24Click()
{
    // This window's FormShow is called by its opener, after Anew has put it into the frame and
    // shown it.
    Anew(fMyRegData)->FormShow();
}

void TMainForm::N25Click()
{
    // A new instance for each call, owned by this form. It is shown directly and not through
    // AddChild, so it does not become a child of the work area.
    fNewWWW = new TfNewWWW(this);
    fNewWWW->show();
}

void TMainForm::N16Click()
{
    if (!HaveDatabase())
        return;
    // Must be read before FrontOrCreate, which fills the global. FormShow then runs only for a
    // newly made window; bringing an open one to the front leaves its contents as they are.
    const bool fresh = !fInfoAnaliz1;
    FrontOrCreate(fInfoAnaliz1);
    if (fresh)
        fInfoAnaliz1->FormShow();
}

void TMainForm::N15Click()
{
    if (!HaveDatabase())
        return;
    // As in N16Click, the start-up step is tied to the creation of the window.
    const bool fresh = !fALL_INFO;
    FrontOrCreate(fALL_INFO);
    if (fresh)
        fALL_INFO->FormShow();
}

void TMainForm::N6Click()
{
    if (!HaveDatabase())
        return;
    const bool fresh = !fALL_INFO_SPROS;
    FrontOrCreate(fALL_INFO_SPROS);
    if (fresh)
        fALL_INFO_SPROS->FormShow();
}

void TMainForm::nMinusWordClick()
{
    Anew(fUtil5)->FormShow();
}


void TMainForm::N47Click()
{
    if (HaveDatabase())
        FrontOrCreate(fArendaOP_Online);
}

void TMainForm::N48Click()
{
    if (HaveDatabase())
        FrontOrCreate(fProdazhaOP_Online);
}

void TMainForm::N49Click()
{
    if (HaveDatabase())
        FrontOrCreate(fClientOP_Online);
}

void TMainForm::N40Click()
{
    // A second click brings the open window back to the front instead of making another one.
    if (HaveDatabase())
        FrontOrCreate(fInfoAnaliz);
}

void TMainForm::N23Click()
{
    if (HaveDatabase())
        FrontOrCreate(fInfoAnalizBK);
}

void TMainForm::N41Click()
{
    if (HaveDatabase())
        FrontOrCreate(fInfoAnalizSutki);
}

void TMainForm::N21Click()
{
    if (HaveDatabase())
        FrontOrCreate(fInfoAnalizSpros);
}

void TMainForm::N13Click()
{
    if (!HaveDatabase())
        return;
    FrontOrCreate(fDownloadInfo);
    try {
        // Commits work left open in the shared transaction but keeps the transaction's context, so
        // the program can go on using it. With no active transaction there is nothing to commit.
        if (dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        // A failed commit is reported here because an exception must not escape from a slot into
        // Qt's event loop. The download window is already open and stays so.
        ShowError(e);
    }
}

void TMainForm::N20Click()
{
    if (HaveDatabase())
        FrontOrCreate(fPortfel);
}

void TMainForm::N38Click()
{
    if (HaveDatabase())
        FrontOrCreate(fFilter1);
}

void TMainForm::N44Click()
{
    // Opens another window on each click; the global then points to the newest, while earlier ones
    // remain open.
    if (HaveDatabase())
        Anew(fTelPosrednik);
}

void TMainForm::N8Click()
{
    if (HaveDatabase())
        OpenPhoneCheck(this, {});
}

void TMainForm::N42Click()
{
    // This form of Anew keeps no global, so nothing outside the work area holds a pointer to the
    // window.
    if (HaveDatabase())
        Anew<TfUtil3>();
}

void TMainForm::N14Click()
{
    if (HaveDatabase())
        Anew<TfUtil4>();
}

void TMainForm::N45Click()
{
    if (!HaveDatabase())
        return;
    FrontOrCreate(fRemember);
}

void TMainForm::N29Click()
{
    if (HaveDatabase())
        FrontOrCreate(fClientOP);
}

void TMainForm::N58Click()
{
    if (HaveDatabase())
        FrontOrCreate(fPokaziOP);
}

void TMainForm::menuViber1Click()
{
    // Needs no open database here, so the window can be opened even when the connection has
    // failed.
    FrontOrCreate(fChat_Viber);
}

void TMainForm::N54Click()
{
    if (HaveDatabase())
        Anew(fUtilExportMyObj);
}

void TMainForm::Excell1Click()
{
    if (HaveDatabase())
        FrontOrCreate(fImportExcell1);
}

void TMainForm::N5Click()
{
    if (!HaveDatabase())
        return;
    FrontOrCreate(fRingZO);
}

void TMainForm::SpeedButton1Click()
{
    if (!HaveDatabase())
        return;
    AddCallRecord(this, {}, QStringLiteral("0"), QStringLiteral("MainForm"));
}

void TMainForm::N51Click()
{
    // Leaving by the menu takes the same route as the window's close button, through closeEvent,
    // so both go through one shut-down.
    close();
}

void TMainForm::N10Click()
{
    if (HaveDatabase())
        FrontOrCreate(fImportTXT);
}

void TMainForm::N27Click()
{
    if (HaveDatabase())
        Anew<TfUtil1>();
}

void TMainForm::N28Click()
{
    if (HaveDatabase())
        Anew<TfUtil2>();
}

void TMainForm::N33Click()
{
    if (HaveDatabase())
        Anew(fBackupDB);
}

void TMainForm::N34Click()
{
    if (HaveDatabase())
        Anew(fRestoreDB);
}

void TMainForm::sbStatisticBaseClick()
{
    // Reached from the tool button's own connection in CreateMenus, which has tested the gate; the
    // database is tested here.
    if (HaveDatabase())
        FrontOrCreate(fStatisticBase);
}

void TMainForm::N37Click()
{
    FrontOrCreate(fBadTelZO);
}

void TMainForm::N9Click()
{
    FrontOrCreate(fFindTelInet);
}

void TMainForm::N26Click()
{
    if (HaveDatabase())
        Anew(fUtil6);
}

void TMainForm::N30Click()
{
    if (HaveDatabase())
        Anew(fUtil7);
}

void TMainForm::N53Click()
{
    Anew(fUtilRayon);
}

void TMainForm::N57Click()
{
    if (HaveDatabase())
        FrontOrCreate(fUtilsImgLogo);
}
