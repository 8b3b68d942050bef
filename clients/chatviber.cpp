/*
 * Searches the messages in a Viber database file and shows them in a grid, with the current
 * message's texts, people and pictures beside it. The first show opens the database, fills the
 * chat list and runs the first search, and closes the window if any of these fails. After that a
 * change in any search field, box or chat tick runs bbSearchClick, which puts rows in q1 and names
 * in m_lookups. A change of row or row set ends in dxDBGrid1ChangeNodeEx. The buttons and menu
 * items read the current message through Current and open a chat or file, check the phone, or fill
 * a new card.
 */
#include "clients/chatviber.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "companion/storecards.h"
#include "companion/storedb.h"
#include "objects/owncards.h"
#include "phones/proverkatel.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "platform/sqlitedb.h"
#include "platform/windowfit.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QSplitter>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Not assigned in this file, only cleared: both FormClose and the destructor reset it, and only
// while it still points at the window that is going.
TfChat_Viber *fChat_Viber = nullptr;

namespace {

// Serves three purposes: name of the database connection, object name of the window, and source
// mark written into the cards made from a message. Changing it changes all three.
const QString kTag = QStringLiteral("fChat_Viber");
// The minimum size of each picture label, and the fallback box in ShowPicture for a label without
// a minimum size.
const QSize kPicture(220, 165);

// Joined without a separator, so ProgramPath has to end with a slash.
QString TmpFolder() { return ProgramPath + QStringLiteral("Tmp/"); }

// A picture file shown in a label, scaled down to the label's box; a
// missing or unreadable file leaves the label empty.
void ShowPicture(QLabel *label, const QString &file)
{
    // Cleared before the checks, so that an early return leaves no picture of the previous
    // message.
    label->clear();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    QImageReader reader(file);
    // Applies the orientation stored in the file, so a photo taken sideways stands upright. The
    // size test below then sees the turned picture.
    reader.setAutoTransform(true);
    const QImage img = reader.read();
    if (img.isNull())
        return;
    const QSize box = label->minimumSize().isEmpty() ? kPicture : label->minimumSize();
    // Only shrinks, never enlarges, and keeps the proportions: in a 220x165 box a 440x660 picture
    // is scaled by 0.25 to 110x165, while a 100x80 one stays as it is.
    const QImage shown = (img.width() > box.width() || img.height() > box.height())
        ? img.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : img;
    label->setPixmap(QPixmap::fromImage(shown));
}

} // namespace

// Builds all controls in code and connects them as it goes. The searches these signals could start
// return at once until m_shown is set, so nothing touches the database here.
TfChat_Viber::TfChat_Viber(QWidget *parent) : QWidget(parent), m_connection(kTag)
{
    setObjectName(kTag);
    // Closing the window also deletes it, so whatever opens it must not keep using its pointer
    // after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Мой Viber"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);

    // --- the search panel ---
    auto *top = new QHBoxLayout;
    auto *gbWords = new QGroupBox(QStringLiteral("Ключевые слова"), this);
    auto *wordsLay = new QHBoxLayout(gbWords);
    // Makes one search field. Its textChanged signal comes with each typed character, so every
    // keystroke runs a whole new search; there is no delay or minimum length at this level.
    auto edit = [this](const char *name, QWidget *parentWidget) {
        auto *e = new QLineEdit(parentWidget);
        e->setObjectName(QString::fromLatin1(name));
        e->setClearButtonEnabled(true);
        connect(e, &QLineEdit::textChanged, this, [this] { bbSearchClick(); });
        return e;
    };
    w1 = edit("w1", gbWords);
    w2 = edit("w2", gbWords);
    w3 = edit("w3", gbWords);
    w4 = edit("w4", gbWords);
    for (QLineEdit *e : {w1, w2, w3, w4})
        wordsLay->addWidget(e);
    top->addWidget(gbWords, 3);

    auto *gbTel = new QGroupBox(QStringLiteral("Телефон"), this);
    auto *telLay = new QHBoxLayout(gbTel);
    findtel = edit("findtel", gbTel);
    findtel->setMaxLength(12);
    findtel->setToolTip(QStringLiteral("Часть номера отправителя, от 5 символов (например +38050)"));
    telLay->addWidget(findtel);
    top->addWidget(gbTel, 1);

    auto *gbWho = new QGroupBox(this);
    auto *whoLay = new QVBoxLayout(gbWho);
    whoLay->setContentsMargins(6, 2, 6, 2);
    whoLay->setSpacing(0);
    // Makes one search box; toggling it searches at once, like an edit of the text fields.
    auto check = [this](const char *name, const QString &caption, QWidget *parentWidget) {
        auto *c = new QCheckBox(caption, parentWidget);
        c->setObjectName(QString::fromLatin1(name));
        connect(c, &QCheckBox::toggled, this, [this] { bbSearchClick(); });
        return c;
    };
    chk1 = check("chk1", QStringLiteral("Мои сообщения"), gbWho);
    chk2 = check("chk2", QStringLiteral("Сообщения для меня"), gbWho);
    whoLay->addWidget(chk1);
    whoLay->addWidget(chk2);
    top->addWidget(gbWho);
    chkSpros = check("chkSpros", QStringLiteral("Спрос"), this);
    chkSpros->setToolTip(viber::DemandWords().join(QStringLiteral(", ")));
    top->addWidget(chkSpros);

    bbSearch = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Обновить"), this);
    bbSearch->setObjectName(QStringLiteral("bbSearch"));
    connect(bbSearch, &QPushButton::clicked, this, [this] {
        // The file may be there now (the messenger was started meanwhile).
        if (m_shown && !m_connected && Connect())
            FillChats();
        // Runs even when the connection could not be made: Connect has then told the reason, and
        // bbSearchClick just closes the model. With a live connection the chat list is not read
        // again, so the ticks in it survive a refresh.
        bbSearchClick();
    });
    top->addWidget(bbSearch);
    lay->addLayout(top);

    // --- chats | messages | detail ---
    auto *split = new QSplitter(Qt::Horizontal, this);
    auto *gbChats = new QGroupBox(QStringLiteral("Группы и чаты"), split);
    auto *chatsLay = new QVBoxLayout(gbChats);
    chatsLay->setContentsMargins(2, 2, 2, 2);
    chklstChat = new QListWidget(gbChats);
    chklstChat->setObjectName(QStringLiteral("chklstChat"));
    chatsLay->addWidget(chklstChat);
    connect(chklstChat, &QListWidget::itemChanged, this, [this] {
        if (!m_filling)
            bbSearchClick();
    });

    auto *gridBox = new QWidget(split);
    auto *gridLay = new QVBoxLayout(gridBox);
    gridLay->setContentsMargins(0, 0, 0, 0);
    q1 = new SqlRowsModel(this);
    // The contacts' and chats' texts come from the lookups of the search.
    q1->setCalcFields(viber::Lookups::Fields(), [this](const SqlRowsModel &m, int row, int c) {
        // Columns 2 and 7 of the row hold the keys the lookups are asked with, so the order of
        // columns in the search result matters here. m_lookups is read at each call, not captured,
        // so a new search replaces the texts as well. Before the first search the fields are
        // empty.
        return m_lookups ? m_lookups->joined(c, m.value(row, 2), m.value(row, 7)) : QVariant();
    });
    dxDBGrid1 = new DataGrid(gridBox);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->setKeyField(QStringLiteral("EVENTID"));
    QList<GridColumn> cols;
    auto col = [&cols](const char *name, const char *field, const char *caption, int width, bool visible = true) {
        GridColumn c = MakeColumn(QString::fromLatin1(name), QString::fromLatin1(field), QString::fromUtf8(caption), width);
        c.visible = visible;
        cols << c;
    };
    col("colID", "EVENTID", "ID", 50);
    col("colDT", "DT", "Дата", 120);
    col("colBody", "BODY", "Сообщение", 330);
    col("colStatus", "MESSAGESTATUS", "Статус", 45);
    col("colChat", "NCHAT", "Группа", 120);
    col("colContact", "NCONTACT", "Кто писал", 110);
    col("colNumber", "NUMBERCONTACT", "Телефон", 100);
    col("colContact2", "NCONTACT2", "Кому писал", 110);
    // This column and the two after it start hidden. The detail pane does not depend on them: it
    // takes the same fields from q1 by name.
    col("colThumb", "THUMBNAILPATH", "Миниатюра", 100, false);
    col("colPayload", "PAYLOADPATH", "Оригинал", 100, false);
    col("colAvatar", "FOTOCONTACT", "Аватар", 80, false);
    dxDBGrid1->setColumns(cols);
    dxDBGrid1->setModel(q1);
    gridLay->addWidget(dxDBGrid1);
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, [this] { dxDBGrid1ChangeNodeEx(); });
    // Needed besides currentRowChanged: a new set of rows can leave the current row number the
    // same while the message under it is another one.
    connect(q1, &SqlRowsModel::opened, this, [this] { dxDBGrid1ChangeNodeEx(); });

    // In no layout: it floats over the grid, and bbSearchClick places it each time before showing
    // it.
    pnlWait = new QFrame(gridBox);
    pnlWait->setObjectName(QStringLiteral("pnlWait"));
    pnlWait->setFrameShape(QFrame::Box);
    pnlWait->setAutoFillBackground(true);
    pnlWait->setStyleSheet(QStringLiteral("QFrame#pnlWait { background: #FFFFE1; }"));
    auto *waitLay = new QHBoxLayout(pnlWait);
    auto *waitText = new QLabel(QStringLiteral("Идет загрузка и обработка информации. \nДождитесь окончания ...."), pnlWait);
    waitText->setAlignment(Qt::AlignCenter);
    waitLay->addWidget(waitText);
    pnlWait->hide();

    // The detail pane.
    auto *detail = new QWidget(split);
    auto *detailLay = new QVBoxLayout(detail);
    detailLay->setContentsMargins(2, 0, 2, 0);
    // Builds a titled picture with its button. The label and button come back through references
    // to the member pointers, so those members are set only once this has run.
    auto pictureBox = [detail](const char *name, const QString &caption, QLabel *&img, QToolButton *&button,
                               const char *buttonName, const QString &buttonText) {
        auto *g = new QGroupBox(caption, detail);
        g->setObjectName(QString::fromLatin1(name));
        auto *l = new QVBoxLayout(g);
        l->setContentsMargins(2, 2, 2, 2);
        img = new QLabel(g);
        img->setMinimumSize(kPicture);
        img->setAlignment(Qt::AlignCenter);
        l->addWidget(img, 1);
        button = new QToolButton(g);
        button->setObjectName(QString::fromLatin1(buttonName));
        button->setText(buttonText);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        l->addWidget(button, 0, Qt::AlignRight);
        return g;
    };
    auto *pictures = new QHBoxLayout;
    gbFull = pictureBox("gbFull", QStringLiteral("Без файла"), imgFull, SpeedButton3, "SpeedButton3",
                        QStringLiteral("Открыть файл"));
    gbThumb = pictureBox("gbThumb", QStringLiteral("Без миниатюры"), imgThumb, SpeedButton2, "SpeedButton2",
                         QStringLiteral("Открыть миниатюру"));
    pictures->addWidget(gbFull);
    pictures->addWidget(gbThumb);
    detailLay->addLayout(pictures);

    mBody = new QPlainTextEdit(detail);
    mBody->setObjectName(QStringLiteral("mBody"));
    mBody->setReadOnly(true);
    detailLay->addWidget(mBody, 1);

    auto *people = new QHBoxLayout;
    gbAvatar = pictureBox("gbAvatar", QStringLiteral("Аватар "), imgAvatar, SpeedButton4, "SpeedButton4",
                          QStringLiteral("Открыть аватар"));
    people->addWidget(gbAvatar);
    auto *who = new QVBoxLayout;
    auto field = [detail](const char *name, const QString &hint) {
        auto *e = new QLineEdit(detail);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setToolTip(hint);
        e->setPlaceholderText(hint);
        return e;
    };
    // Each side: the two names, and the number with its button beside it,
    // so that both fit under the pictures on a 768-pixel screen.
    auto side = [detail, field](const QString &caption, const char *const names[3], QLineEdit *&name, QLineEdit *&nik,
                                QLineEdit *&number, QToolButton *&button, const char *buttonName) {
        auto *g = new QGroupBox(caption, detail);
        auto *l = new QVBoxLayout(g);
        l->setContentsMargins(4, 2, 4, 2);
        l->setSpacing(2);
        name = field(names[0], QStringLiteral("Имя личное человека"));
        nik = field(names[1], QStringLiteral("Имя в моем вайбере"));
        number = field(names[2], QStringLiteral("Телефон"));
        button = new QToolButton(g);
        button->setObjectName(QString::fromLatin1(buttonName));
        button->setText(QStringLiteral("Написать в Viber"));
        l->addWidget(name);
        l->addWidget(nik);
        auto *row = new QHBoxLayout;
        row->addWidget(number, 1);
        row->addWidget(button);
        l->addLayout(row);
        return g;
    };
    const char *const senderNames[] = {"eNContact", "eNContactMyNik", "eNumber"};
    auto *gbSender = side(QStringLiteral("Кто писал"), senderNames, eNContact, eNContactMyNik, eNumber, btn3, "btn3");
    QFont bold = eNumber->font();
    bold.setBold(true);
    // Has to come before the minimum widths are measured further down, since bold digits are
    // wider.
    for (QLineEdit *e : {eNContact, eNContactMyNik, eNumber})
        e->setFont(bold);
    who->addWidget(gbSender);
    const char *const otherNames[] = {"eNContact2", "eNContactMyNik2", "eNumber2"};
    auto *gbOther = side(QStringLiteral("Кому писал"), otherNames, eNContact2, eNContactMyNik2, eNumber2, SpeedButton1,
                         "SpeedButton1");
    for (QLineEdit *e : {eNContact2, eNContactMyNik2, eNumber2}) {
        QPalette pal = e->palette();
        pal.setColor(QPalette::Text, QColor(0, 0, 128));
        e->setPalette(pal);
    }
    who->addWidget(gbOther);
    // A whole international number shows in each number field, in its own font.
    for (QLineEdit *e : {eNumber, eNumber2})
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("+380000000000")) + 4 * e->fontMetrics().averageCharWidth());
    people->addLayout(who, 1);
    detailLay->addLayout(people);

    split->addWidget(gbChats);
    split->addWidget(gridBox);
    split->addWidget(detail);
    // The chat list keeps its width when the window grows; the messages take most of the gain and
    // the detail pane the rest.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 1);
    split->setSizes({240, 760, 480});
    lay->addWidget(split, 1);

    connect(btn3, &QToolButton::clicked, this, [this] { btn3Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });

    // --- the grid's menu ---
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    // Adds an item that calls the given method of this window. The handlers take no argument and
    // find their message through the grid's current row.
    auto item = [this](QMenu *menu, const char *name, const QString &caption, void (TfChat_Viber::*h)()) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, h] { (this->*h)(); });
        return a;
    };
    N4 = item(pm1, "N4", QStringLiteral("Проверить телефон"), &TfChat_Viber::N4Click);
    pm1->addSeparator();
    N1 = item(pm1, "N1", QStringLiteral("Передать в МО - Аренда"), &TfChat_Viber::N1Click);
    N2 = item(pm1, "N2", QStringLiteral("Передать в МО - Продажа"), &TfChat_Viber::N2Click);
    Viber1 = new QMenu(QStringLiteral("Передать в Таво (источник Viber)"), pm1);
    Viber1->setObjectName(QStringLiteral("Viber1"));
    N3 = item(Viber1, "N3", QStringLiteral("Квартира"), &TfChat_Viber::N3Click);
    N5 = item(Viber1, "N5", QStringLiteral("Дом"), &TfChat_Viber::N5Click);
    N6 = item(Viber1, "N6", QStringLiteral("Участок"), &TfChat_Viber::N6Click);
    N7 = item(Viber1, "N7", QStringLiteral("Коммерция"), &TfChat_Viber::N7Click);
    // The action that stands for the submenu in pm1. Hiding or disabling it acts on the whole
    // submenu, which is why it is kept apart from Viber1.
    Viber1Item = pm1->addMenu(Viber1);
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &at) {
        UpdateRowItems();
        pm1->popup(at);
    });

    // Puts the pane into its empty state: no row is current yet, so the texts are blank and the
    // chat buttons are off.
    dxDBGrid1ChangeNodeEx();
}

TfChat_Viber::~TfChat_Viber()
{
    // The pictures and items follow the list no more while the children go.
    dxDBGrid1->disconnect(this);
    // Both disconnects are needed: the grid and the model each call dxDBGrid1ChangeNodeEx, which
    // writes to labels and fields that are being destroyed after this body ends.
    q1->disconnect(this);
    // A copy of the agent's chats goes with the connection.
    if (m_connected)
        sqlitedb::Close(m_connection);
    // Compared first, so that a pointer already set to another window is left alone.
    if (fChat_Viber == this)
        fChat_Viber = nullptr;
}

void TfChat_Viber::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Show events also come when a minimised window is restored; the start-up work must run once
    // only.
    if (!m_shown) {
        // Set before FormShow, because bbSearchClick refuses to work while it is false, and
        // FormShow takes that refusal for a failure and closes the window.
        m_shown = true;
        FormShow();
    }
}

void TfChat_Viber::closeEvent(QCloseEvent *e)
{
    // Releases the connection before the close is accepted. The destructor then finds m_connected
    // false and does not close it a second time.
    FormClose();
    QWidget::closeEvent(e);
}

void TfChat_Viber::FormShow()
{
    // Top left of the main window's area, as large as the screen allows.
    QRect screen(0, 0, 1280, 1024);
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screen = sc->availableGeometry();
    // Inside an MDI area the frame is what has to be moved and sized, not this widget; otherwise
    // the window is its own frame.
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    // The margins leave room for the main window's own bars: an available area of 1920x1040 gives
    // 1860x860. On a small screen the size does not drop below 600x400.
    QSize size(qMax(600, screen.width() - 60), qMax(400, screen.height() - 180));
    if (frame != this && frame->parentWidget())
        size = size.boundedTo(frame->parentWidget()->size());
    frame->setGeometry(0, 0, size.width(), size.height());

    // The submenu is offered only where the store is installed.
    Viber1Item->setVisible(store::Installed());
    // The order matters, and the first failure stops the chain: the chat list needs the
    // connection, and the search reads the ticks of the chat list.
    if (!(Connect() && FillChats() && bbSearchClick())) {
        // The message has said why nothing can be read: the window it would
        // leave empty behind it goes with it.
        QTimer::singleShot(0, this, [this] { windowfit::CloseWindowOf(this); });
    }
}

void TfChat_Viber::FormClose()
{
    // A copy of the agent's chats is not left behind: it goes with the
    // connection.
    if (m_connected) {
        // The flag goes down together with the connection, so any later call sees the window as
        // not connected.
        sqlitedb::Close(m_connection);
        m_connected = false;
    }
    if (fChat_Viber == this)
        fChat_Viber = nullptr;
}

bool TfChat_Viber::Connect()
{
    // Calling it again is harmless: an open connection is kept as it is.
    if (m_connected)
        return true;
    // An empty path means no database was found or set up, so the message names the two settings
    // that can supply one.
    if (ViberDbPath.isEmpty()) {
        ShowError(QStringLiteral("База сообщений Viber не найдена. Укажите номер Viber в константе 25 "
                                 "или путь к файлу viber.db в ключе ViberDb раздела [Data] файла настроек."));
        return false;
    }
    try {
        // The flag is raised only if this returns. After an exception it stays false, and the next
        // press of the refresh button tries again.
        sqlitedb::OpenReadOnly(m_connection, ViberDbPath, TmpFolder(), &m_readFile);
        m_connected = true;
    } catch (const DbError &e) {
        ShowError(e);
    }
    return m_connected;
}

bool TfChat_Viber::FillChats()
{
    if (!m_connected)
        return false;
    // Creating items and setting their check state emits itemChanged. Without this flag each chat
    // added would start a search of its own.
    m_filling = true;
    chklstChat->clear();
    // The false keeps Qt from opening the connection by itself; opening is left to Connect and to
    // the retry in bbSearchClick.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The rows are read once from first to last, so Qt need not keep those already passed.
    q.setForwardOnly(true);
    if (q.exec(viber::ChatListStatement())) {
        while (q.next()) {
            auto *it = new QListWidgetItem(q.value(1).toString(), chklstChat);
            // The chat's id, which CurrentFilter reads back as a number; the visible text is only
            // the name.
            it->setData(Qt::UserRole, q.value(0));
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            // A state has to be set for the box to appear at all. Refilling the list therefore
            // also drops all earlier ticks.
            it->setCheckState(Qt::Unchecked);
        }
        m_filling = false;
        return true;
    }
    // Lowered on the failure path too, or ticking a chat would never search again.
    m_filling = false;
    ShowError(QStringLiteral("Не удалось прочитать список чатов Viber:\n") + sqlitedb::UserText(q.lastError()));
    return false;
}

// Collects the state of the search panel as it stands, with texts as typed and without trimming.
// With chats 4, 9 and 12 in the list and the first and last ticked, f.chats becomes 4, 12; with no
// ticks it stays empty.
viber::Filter TfChat_Viber::CurrentFilter() const
{
    viber::Filter f;
    f.words = {w1->text(), w2->text(), w3->text(), w4->text()};
    f.tel = findtel->text();
    f.demand = chkSpros->isChecked();
    f.mine = chk1->isChecked();
    f.forMe = chk2->isChecked();
    for (int i = 0; i < chklstChat->count(); ++i)
        if (chklstChat->item(i)->checkState() == Qt::Checked)
            f.chats << chklstChat->item(i)->data(Qt::UserRole).toLongLong();
    return f;
}

// Runs one search and replaces the grid's rows. Returns true only when the rows were read, even if
// there are none; false covers a window not yet shown, no connection, and a failure already
// reported to the user.
bool TfChat_Viber::bbSearchClick()
{
    if (!m_shown)
        return false;
    if (!m_connected) {
        // Without a connection old rows must not stay in the grid as if they were the answer to
        // the new filter.
        q1->close();
        return false;
    }
    // Every way out below has to hide the panel and restore this cursor once, since override
    // cursors are stacked.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (QWidget *host = pnlWait->parentWidget()) {
        pnlWait->adjustSize();
        // Centred across and a third of the way down: a panel 300 wide in a host of 760x600 goes
        // to 230, 200.
        pnlWait->move((host->width() - pnlWait->width()) / 2, qMax(0, host->height() / 3));
    }
    pnlWait->show();
    pnlWait->raise();
    // Painted at once, since the search runs in this same thread and no paint event would be
    // handled until it ends.
    pnlWait->repaint();
    q1->close();   // a large list is let go before the next one is read
    viber::Result result;
    try {
        try {
            viber::Search(QSqlDatabase::database(m_connection, false), CurrentFilter(), result);
        } catch (const DbError &e) {
            // Only a lock is worth a second attempt. Any other error is thrown on to the outer
            // handler, which reports it.
            if (!sqlitedb::IsLockError(e.text()))
                throw;
            // The messenger holds the file: read a copy from here on.
            sqlitedb::Close(m_connection);
            // Lowered before the reopening, so that if OpenReadOnly throws, the flag agrees with
            // the closed connection and the refresh button can connect anew.
            m_connected = false;
            sqlitedb::OpenReadOnly(m_connection, ViberDbPath, TmpFolder(), &m_readFile);
            m_connected = true;
            // The second and last attempt: an error here, even another lock, goes to the outer
            // handler.
            viber::Search(QSqlDatabase::database(m_connection, false), CurrentFilter(), result);
        }
    } catch (const DbError &e) {
        // Cleaned up before the message, so the user does not read it under a wait cursor and
        // beside the waiting panel.
        pnlWait->hide();
        QApplication::restoreOverrideCursor();
        const QString why = QStringLiteral("Не удалось прочитать сообщения Viber:\n") + sqlitedb::UserText(e.text());
        // The model was closed before the search, so it holds the reason now and not the rows of
        // the former filter.
        q1->fail(why);
        ShowError(why);
        return false;
    }
    // Must come before setRows: the name columns are worked out from m_lookups when read, and rows
    // shown first would be matched with the names of the previous search.
    m_lookups = std::make_shared<const viber::Lookups>(std::move(result.lookups));
    q1->setRows(std::move(result.rows));
    pnlWait->hide();
    QApplication::restoreOverrideCursor();
    // With a list but no current row the detail pane would stay blank, so the first message is
    // chosen. A current row the grid already has is kept.
    if (q1->rowCount() > 0 && dxDBGrid1->currentRow() < 0)
        dxDBGrid1->setCurrentRow(0);
    return true;
}

// Reads one field of the current message by name. Without a current row the result is an invalid
// value whose text is empty, which the callers rely on instead of testing the row themselves.
QVariant TfChat_Viber::Current(const QString &field) const
{
    const int row = dxDBGrid1->currentRow();
    // The upper bound matters while rows are being replaced: the grid can still name a row the
    // model no longer has.
    if (row < 0 || row >= q1->rowCount())
        return {};
    return q1->value(row, field);
}

void TfChat_Viber::UpdateRowItems()
{
    // Each item acts on the current message.
    const bool any = dxDBGrid1->currentRow() >= 0;
    for (QAction *a : {N4, N1, N2, N3, N5, N6, N7, Viber1Item})
        a->setEnabled(any);
}

// Fills the whole detail pane from the current row. It also runs with no row at all, when every
// text comes back empty and the pane is blanked.
void TfChat_Viber::dxDBGrid1ChangeNodeEx()
{
    // The grid's signals are connected before the menu is built, so a call during construction may
    // find no items yet.
    if (Viber1Item)
        UpdateRowItems();
    // All three are emptied first because two of them are filled only under a condition below, and
    // would otherwise keep the previous message's picture.
    imgFull->clear();
    imgThumb->clear();
    imgAvatar->clear();
    gbAvatar->setTitle(QStringLiteral("Аватар "));
    const auto text = [this](const char *f) { return Current(QString::fromLatin1(f)).toString(); };

    // The avatar: copied into Tmp when first met, then shown.
    QString notCopied;
    // Gives an empty path when there is no copy to show; a reason, if there is one, comes back in
    // notCopied and is told at the end.
    const QString avatar = viber::CopyAvatar(ViberDbPath, text("FOTOCONTACT"), TmpFolder(), &notCopied);
    if (!avatar.isEmpty()) {
        ShowPicture(imgAvatar, avatar);
        gbAvatar->setTitle(text("NUMBERCONTACT"));
    }
    const QString thumb = text("THUMBNAILPATH");
    const QString payload = text("PAYLOADPATH");
    ShowPicture(imgThumb, thumb);
    // The original may be something other than a picture to show here; then the label stays empty,
    // while the title still gives the file's name.
    if (viber::ShownWhole(payload))
        ShowPicture(imgFull, payload);
    gbFull->setTitle(payload.isEmpty() ? QStringLiteral("Без файла")
                                       : QStringLiteral("Оригинал ") + QFileInfo(payload).fileName());
    gbThumb->setTitle(thumb.isEmpty() ? QStringLiteral("Без миниатюры")
                                      : QStringLiteral("Миниатюра ") + QFileInfo(thumb).fileName());

    mBody->setPlainText(text("BODY"));
    eNContact->setText(text("NCONTACT"));
    eNContactMyNik->setText(text("NCONTACT_MYNIK"));
    eNumber->setText(text("NUMBERCONTACT"));
    eNContact2->setText(text("NCONTACT2"));
    eNContactMyNik2->setText(text("NCONTACT_MYNIK2"));
    eNumber2->setText(text("NUMBERCONTACT2"));

    const bool any = dxDBGrid1->currentRow() >= 0;
    btn3->setEnabled(any && !text("NUMBERCONTACT").isEmpty());
    SpeedButton1->setEnabled(any && !text("NUMBERCONTACT2").isEmpty());
    // Asks the disk as well as the field: the database can name a file that was never downloaded
    // or has been deleted.
    SpeedButton2->setEnabled(!thumb.isEmpty() && QFileInfo(thumb).isFile());
    // Looser than the condition for showing the picture: a document not drawn in the label can
    // still be opened, if OpenFile accepts its kind.
    SpeedButton3->setEnabled(!payload.isEmpty() && QFileInfo(payload).isFile());
    SpeedButton4->setEnabled(!avatar.isEmpty());
    // Said over the message in full.
    if (!notCopied.isEmpty())
        AvatarNotCopied(notCopied);
}

// --- detail buttons ---------------------------------------------------------------------

void TfChat_Viber::OpenChat(const QString &number)
{
    if (number.isEmpty())
        return;
    // An empty link means no chat address can be made from this number, and the user is told so.
    const QUrl link = viber::ChatLink(number);
    if (link.isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Номер «") + number + QStringLiteral("» не подходит для чата Viber."));
        return;
    }
    seams::openOrSay(link, ApplicationTitle);
}

void TfChat_Viber::OpenFile(const QString &path)
{
    if (path.isEmpty())
        return;
    // Checked again at the click, since the file may have gone after the button was enabled.
    if (!QFileInfo(path).isFile()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Файл не найден: ") + QDir::toNativeSeparators(path));
        return;
    }
    // The files were sent by other people, so the kind is checked before anything is handed over
    // to be opened; a file of another kind is only named in the message.
    if (!viber::AttachmentOpenable(path)) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Файл «") + QFileInfo(path).fileName()
                           + QStringLiteral("» не открывается из программы: открываются только картинки и документы."));
        return;
    }
    // A file URL needs an absolute path, while the path may have been built from a relative one.
    seams::openOrSay(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), ApplicationTitle);
}

void TfChat_Viber::btn3Click() { OpenChat(Current(QStringLiteral("NUMBERCONTACT")).toString()); }
void TfChat_Viber::SpeedButton1Click() { OpenChat(Current(QStringLiteral("NUMBERCONTACT2")).toString()); }
void TfChat_Viber::SpeedButton2Click() { OpenFile(Current(QStringLiteral("THUMBNAILPATH")).toString()); }
void TfChat_Viber::SpeedButton3Click() { OpenFile(Current(QStringLiteral("PAYLOADPATH")).toString()); }

void TfChat_Viber::SpeedButton4Click()
{
    const QString id = Current(QStringLiteral("FOTOCONTACT")).toString();
    // Empty when the contact has no avatar id to build a name from; the click then does nothing.
    const QString name = viber::AvatarCopyName(id);
    // Copied again when an emptying of Tmp has taken the copy since.
    if (!name.isEmpty()) {
        QString notCopied;
        // Stops only if there is both no copy and a reason to tell. A failure without a reason
        // goes on to OpenFile, which says itself that the file is missing.
        if (viber::CopyAvatar(ViberDbPath, id, TmpFolder(), &notCopied).isEmpty() && !notCopied.isEmpty()) {
            seams::message(seams::BoxKind::Warning, ApplicationTitle,
                           QStringLiteral("Аватар не открыт.\n") + notCopied);
            return;
        }
        OpenFile(TmpFolder() + name);
    }
}

void TfChat_Viber::AvatarNotCopied(const QString &why)
{
    // Every row of the contact would say it again: once is enough.
    if (m_avatarSaid)
        return;
    // Stays set for the life of the window and is raised before the message box, so a row change
    // while the box is open does not bring up a second one. A click on the avatar button does not
    // pass through here and gets its answer every time.
    m_avatarSaid = true;
    seams::message(seams::BoxKind::Warning, ApplicationTitle, QStringLiteral("Аватар не показан.\n") + why);
}

// --- carrying a message over -----------------------------------------------------------

void TfChat_Viber::N4Click()
{
    if (dxDBGrid1->currentRow() < 0)
        return;
    // The check takes a list of numbers; here it gets the sender's alone, in the form
    // CarriedNumber gives.
    OpenPhoneCheck(this, {viber::CarriedNumber(Current(QStringLiteral("NUMBERCONTACT")).toString())});
}

// Opens a new sale or rent card filled from the current message and waits until it is closed. Both
// cards share the base TOwnObjectCard, so one piece of code fills either.
void TfChat_Viber::ToOwnCard(bool sale)
{
    if (dxDBGrid1->currentRow() < 0)
        return;
    TOwnObjectCard *card = nullptr;
    if (sale)
        card = fProdazhaAdd = new TfProdazhaAdd(this);
    else
        card = fArendaAdd = new TfArendaAdd(this);
    card->eSRC->setText(kTag);
    card->gorod->setText(UserCity);
    card->KONTAKT->setText(Current(QStringLiteral("NCONTACT")).toString());
    card->Tel1->setText(viber::CarriedNumber(Current(QStringLiteral("NUMBERCONTACT")).toString()));
    card->komm->setPlainText(Current(QStringLiteral("BODY")).toString());
    card->src->setText(QStringLiteral("viber"));
    if (sale) {
        // Only the sale card gets a property type, guessed from the words of the message. No guess
        // leaves the card's own value.
        const QString type = viber::GuessPropertyType(Current(QStringLiteral("BODY")).toString());
        if (!type.isEmpty()) {
            if (card->planirovka->isEditable())
                card->planirovka->setEditText(type);
            else
                card->planirovka->setCurrentText(type);
        }
    }
    // Everything is filled in before this call, because it returns only when the user has finished
    // with the card.
    seams::execDialog(card);
    // The global pointer is cleared before the delete, so nothing can reach the dead card through
    // it, and only if it still points at this card.
    if (sale && fProdazhaAdd == card)
        fProdazhaAdd = nullptr;
    if (!sale && fArendaAdd == card)
        fArendaAdd = nullptr;
    delete card;
}

void TfChat_Viber::N1Click() { ToOwnCard(false); }
void TfChat_Viber::N2Click() { ToOwnCard(true); }

// Asks for a new store card of the given table and passes along the step that fills it. The cards
// name their fields differently, so the table below translates; "dom", for instance, puts the
// source into cb13 and the contact into mKontakt.
void TfChat_Viber::ToStore(const QString &table)
{
    if (dxDBGrid1->currentRow() < 0)
        return;
    // Which component of each card takes what.
    static const struct { const char *table, *region, *locality, *source, *tel, *contact; } roles[] = {
        {"kv", "REGION", "GOROD", "cb33", "Tel1", "kontakt"},
        {"dom", "REGION", "GOROD", "cb13", "Tel1", "mKontakt"},
        {"uchastok", "peRegion", "peGorod", "cb13", "eTel1", "eContactlico"},
        {"pomeshenie", "peGorod", "peBereg", "cb33", "eTel1", "eContactlico"},
    };
    const auto *r = std::find_if(std::begin(roles), std::end(roles),
                                 [&](const auto &x) { return table == QLatin1String(x.table); });
    // A table name without a row above opens no card and gives no message.
    if (r == std::end(roles))
        return;
    // The message is read before the card is asked for, so a change of the current row meanwhile
    // cannot mix two messages in one card.
    const QString body = Current(QStringLiteral("BODY")).toString();
    const QString number = viber::CarriedNumber(Current(QStringLiteral("NUMBERCONTACT")).toString());
    const QString contact = Current(QStringLiteral("NCONTACT")).toString();
    // The step refers to these local values by reference, so it has to run before this method
    // returns.
    store::RequestNew(table, [&](TStoreCard *card) {
        card->esrc->setText(kTag);
        card->setValue(QString::fromLatin1(r->region), UserRegion);
        card->setValue(QString::fromLatin1(r->locality), UserCity);
        card->setValue(QString::fromLatin1(r->source), QStringLiteral("Viber"));
        card->kommtext->setPlainText(body);
        card->setValue(QString::fromLatin1(r->tel), number);
        card->setValue(QString::fromLatin1(r->contact), contact);
    }, this);
}

// The names here and in the three methods below must match the first column of the table in
// ToStore exactly, case included.
void TfChat_Viber::N3Click() { ToStore(QStringLiteral("kv")); }
void TfChat_Viber::N5Click() { ToStore(QStringLiteral("dom")); }
void TfChat_Viber::N6Click() { ToStore(QStringLiteral("uchastok")); }
void TfChat_Viber::N7Click() { ToStore(QStringLiteral("pomeshenie")); }
