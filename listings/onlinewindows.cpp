/*
 * Implements two windows that show today's data in a web view, a filtered archive search and an
 * editor of the minus-word list. The last two share a pattern: a panel goes up, controls are held,
 * svc::Get waits for the reply, and windowwait::Gone is tested before a member is touched again,
 * because a closed window deletes itself. FormShow belongs after construction: it places the
 * window and, in those two, fetches what the window needs. The destructors of the concrete windows
 * clear the global pointers.
 */
#include "listings/onlinewindows.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "listings/districtgrid.h"
#include "listings/onlinepages.h"
#include "objects/owncards.h"
#include "platform/cp1251.h"
#include "platform/scratch.h"
#include "platform/seams.h"
#include "platform/webview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

// These pointers do not own their windows. The windows are created with WA_DeleteOnClose, so a
// pointer can turn null whenever the user closes one; test it before each use.
TfALL_INFO *fALL_INFO = nullptr;
TfALL_INFO_SPROS *fALL_INFO_SPROS = nullptr;
TfInfoAnaliz1 *fInfoAnaliz1 = nullptr;
TfUtil5 *fUtil5 = nullptr;

namespace {

QSize screenSize()
{
    // availableGeometry leaves out taskbars and docks. The fixed size stands in when there is no
    // primary screen, so callers can subtract their margins without a null check.
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry().size();
    return {1600, 1000};
}

// Places an MDI child (its frame, when it has one) at x, y with the size w, h.
void place(QWidget *w, int x, int y, int width, int height)
{
    QWidget *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget()) ? w->parentWidget() : w;
    // The lower bounds keep the window usable on a small screen, where the callers' subtraction
    // could leave very little: a height of 400 less 180 is 220, which is raised to 300.
    frame->setGeometry(x, y, qMax(width, 400), qMax(height, 300));
}

// The waiting panel: a busy bar and two lines of text.
QWidget *waitingPanel(QWidget *parent, const QString &text, QProgressBar *&bar)
{
    // The panel is a plain child of the window and joins none of its layouts, so it can lie over
    // the other controls. The bar goes back through the reference parameter because each window
    // keeps it as a member.
    auto *p = new QWidget(parent);
    p->setObjectName(QStringLiteral("Panel15"));
    p->setAutoFillBackground(true);
    auto *lay = new QVBoxLayout(p);
    bar = new QProgressBar(p);
    bar->setObjectName(QStringLiteral("RxGIFAnimator2"));
    // An empty range makes QProgressBar show a moving busy sign instead of a percentage, as the
    // length of a request is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    lay->addWidget(bar);
    auto *l = new QLabel(text + QStringLiteral("\nДождитесь окончания ...."), p);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    lay->addWidget(l);
    p->setVisible(false);
    return p;
}

// A group that asks for no more than its least width: in a row, the room it
// could use goes to its neighbours first.
class LeastGroup : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    // Only the width is replaced by the minimum; the height hint stays that of QGroupBox, so the
    // rows of controls keep their normal spacing.
    QSize sizeHint() const override { return {minimumSizeHint().width(), QGroupBox::sizeHint().height()}; }
};

// Shown in the middle of its window, and kept there when the window is
// maximised or restored under it.
void showWaiting(QWidget *panel, bool on)
{
    windowwait::ShowPanel(panel, on);
    // The caller carries on with work in the same handler, so pending events are run here to let
    // the panel be painted or removed on screen first.
    QCoreApplication::processEvents();
}

} // namespace

// --- today's pages ----------------------------------------------------------------------

TodayPageWindow::TodayPageWindow(const QString &objectName, const QString &caption, const QString &explanation,
                                 const QString &path, QWidget *parent)
    : QWidget(parent), m_path(path)
{
    setObjectName(objectName);
    // Closing destroys the window instead of hiding it, which is what makes the destructors of the
    // derived classes run and reset the global pointers.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    btn1 = new QPushButton(QStringLiteral("Загрузить"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    BitBtn5 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    top->addWidget(btn1);
    top->addWidget(BitBtn5);
    auto *note = new QLabel(explanation, this);
    note->setWordWrap(true);
    top->addWidget(note, 1);
    lay->addLayout(top);
    WebBrowser1 = new WebView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    lay->addWidget(WebBrowser1, 1);
    connect(btn1, &QPushButton::clicked, this, &TodayPageWindow::btn1Click);
    // Inside an MDI area the parent is the subwindow frame, and closing only the inner widget
    // would not close that frame. Without a parent the window closes itself.
    connect(BitBtn5, &QPushButton::clicked, this, [this] {
        if (parentWidget())
            parentWidget()->close();
        else
            close();
    });
    resize(1000, 700);
}

// The address is put together on every call from the path given to the constructor, so the two
// derived windows differ only in their names, texts and path.
QString TodayPageWindow::PageAddress() const
{
    return svc::Url(svc::Query::page(m_path));
}

void TodayPageWindow::FormShow()
{
    // On an available area of 1600 by 1000 the window becomes 1500 by 820 at the top left corner.
    const QSize s = screenSize();
    place(this, 0, 0, s.width() - 100, s.height() - 180);
}

void TodayPageWindow::btn1Click()
{
    QCoreApplication::processEvents();
    WebBrowser1->load(QUrl(PageAddress()));
    QCoreApplication::processEvents();
}

TfALL_INFO::TfALL_INFO(QWidget *parent)
    : TodayPageWindow(QStringLiteral("fALL_INFO"),
                      QStringLiteral("Полный массив информации обработанный сегодня программой (посредники + собственники)"),
                      QStringLiteral("Здесь показан весь массив информации, обработанный сегодня сервисом программы, "
                                     "из которого сформированы объявления рабочего раздела."),
                      QStringLiteral("/inet_info/info/info_zev_online_today.php"), parent)
{
}

TfALL_INFO::~TfALL_INFO()
{
    // The comparison matters if the global already points at another instance: destroying an older
    // window must not clear the pointer to a newer one. The other destructors follow the same
    // rule.
    if (fALL_INFO == this)
        fALL_INFO = nullptr;
}

TfALL_INFO_SPROS::TfALL_INFO_SPROS(QWidget *parent)
    : TodayPageWindow(
          QStringLiteral("fALL_INFO_SPROS"),
          QStringLiteral("Полный массив информации обработанный сегодня программой КУПЛЮ, СНИМУ (посредники + частные лица)"),
          QStringLiteral("Здесь показан весь массив информации, обработанный сегодня сервисом программы, "
                         "из которого сформированы объявления раздела спроса."),
          QStringLiteral("/inet_info/info/info_zev_online_today_spros.php"), parent)
{
}

TfALL_INFO_SPROS::~TfALL_INFO_SPROS()
{
    if (fALL_INFO_SPROS == this)
        fALL_INFO_SPROS = nullptr;
}

// --- realtors' archive search -------------------------------------------------------------

TfInfoAnaliz1::TfInfoAnaliz1(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fInfoAnaliz1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Предложения от риелторов (данная информация от агентств недвижимости, риелторов)"));
    auto *lay = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;

    // The search group asks for its least width, the districts for the width
    // of their whole names: in a narrowed window the group gives up its room
    // before a name is cut; what is over the two share alike.
    auto *g = new LeastGroup(QStringLiteral("Поиск в архивной информации от риелторов за последние 90 дней"), this);
    auto *grid = new QGridLayout(g);
    auto box = [&](const char *name, const QString &caption, QWidget *owner) {
        auto *c = new QCheckBox(caption, owner);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    // These two are check boxes in spite of the rb prefix, so sale and rent can both be ticked, or
    // neither. SearchRequest sends them as two separate flags.
    rbPr = box("rbPr", QStringLiteral("Продажа"), g);
    rbAr = box("rbAr", QStringLiteral("Аренда"), g);
    rbPr->setChecked(true);
    grid->addWidget(rbPr, 0, 0);
    grid->addWidget(rbAr, 0, 1);
    cb1 = box("cb1", QStringLiteral("Квартира"), g);
    cb2 = box("cb2", QStringLiteral("Комната"), g);
    cb3 = box("cb3", QStringLiteral("Дом"), g);
    cb4 = box("cb4", QStringLiteral("Участок"), g);
    cb5 = box("cb5", QStringLiteral("Все прочее"), g);
    cb6 = box("cb6", QStringLiteral("Коммерческая"), g);
    int col = 0;
    for (QCheckBox *c : {cb1, cb2, cb3, cb4, cb5, cb6}) {
        // Fills rows of three starting below the sale and rent boxes: cb5 comes with col = 4, so
        // it lands in row 1 + 4 / 3 = 2, column 4 % 3 = 1.
        grid->addWidget(c, 1 + col / 3, col % 3);
        ++col;
        // All six boxes call the same handler, which looks only at cb1. The clicked signal comes
        // from the user's clicks and not from setChecked, so code that ticks cb1 has to call
        // cb1Click itself to bring the room boxes into line.
        connect(c, &QCheckBox::clicked, this, &TfInfoAnaliz1::cb1Click);
    }
    pKV = new QWidget(g);
    pKV->setObjectName(QStringLiteral("pKV"));
    auto *kv = new QHBoxLayout(pKV);
    kv->setContentsMargins(0, 0, 0, 0);
    k1 = box("k1", QStringLiteral("1к"), pKV);
    k2 = box("k2", QStringLiteral("2к"), pKV);
    k3 = box("k3", QStringLiteral("3к"), pKV);
    k4 = box("k4", QStringLiteral("4к"), pKV);
    for (QCheckBox *c : {k1, k2, k3, k4})
        kv->addWidget(c);
    // Hidden at the start to match the unticked cb1; cb1Click keeps the two in step afterwards.
    pKV->setVisible(false);
    grid->addWidget(pKV, 3, 0, 1, 3);

    auto lineEdit = [&](const char *name, const QString &placeholder) {
        auto *e = new QLineEdit(g);
        e->setObjectName(QString::fromLatin1(name));
        e->setPlaceholderText(placeholder);
        return e;
    };
    dInet1 = lineEdit("dInet1", QStringLiteral("дд.мм.гггг"));
    dInet2 = lineEdit("dInet2", QStringLiteral("дд.мм.гггг"));
    grid->addWidget(new QLabel(QStringLiteral("Дата с"), g), 4, 0);
    grid->addWidget(dInet1, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("по"), g), 5, 0);
    grid->addWidget(dInet2, 5, 1);
    w1 = lineEdit("w1", QStringLiteral("слово 1"));
    w2 = lineEdit("w2", QStringLiteral("слово 2"));
    w3 = lineEdit("w3", QStringLiteral("слово 3"));
    w4 = lineEdit("w4", QStringLiteral("слово 4"));
    grid->addWidget(new QLabel(QStringLiteral("Ключевые слова"), g), 6, 0);
    auto *words = new QHBoxLayout;
    for (QLineEdit *e : {w1, w2, w3, w4})
        words->addWidget(e);
    grid->addLayout(words, 6, 1, 1, 2);
    // Radio buttons with the same parent exclude each other without a button group, so both must
    // stay direct children of g. SearchRequest reads only rb2 and takes "and" when it is off.
    rb1 = new QRadioButton(QStringLiteral("и"), g);
    rb2 = new QRadioButton(QStringLiteral("или"), g);
    rb1->setObjectName(QStringLiteral("rb1"));
    rb2->setObjectName(QStringLiteral("rb2"));
    rb1->setChecked(true);
    auto *conn = new QHBoxLayout;
    conn->addWidget(rb1);
    conn->addWidget(rb2);
    conn->addStretch(1);
    grid->addLayout(conn, 7, 1, 1, 2);
    auto spin = [&](const char *name, int max, int step) {
        auto *s = new QSpinBox(g);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, max);
        s->setSingleStep(step);
        return s;
    };
    cena1 = spin("cena1", 999999999, 1000);
    cena2 = spin("cena2", 999999999, 1000);
    e1 = spin("e1", 32, 1);
    e2 = spin("e2", 32, 1);
    s1 = spin("s1", 100000, 1);
    s2 = spin("s2", 100000, 1);
    s1->setVisible(false);
    s2->setVisible(false);
    valuta = new QComboBox(g);
    valuta->setObjectName(QStringLiteral("valuta"));
    grid->addWidget(new QLabel(QStringLiteral("Цена от"), g), 8, 0);
    auto *price = new QHBoxLayout;
    price->addWidget(cena1);
    price->addWidget(new QLabel(QStringLiteral("до"), g));
    price->addWidget(cena2);
    price->addWidget(valuta);
    grid->addLayout(price, 8, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Этаж от"), g), 9, 0);
    auto *floor = new QHBoxLayout;
    floor->addWidget(e1);
    floor->addWidget(new QLabel(QStringLiteral("до"), g));
    floor->addWidget(e2);
    floor->addStretch(1);
    grid->addLayout(floor, 9, 1, 1, 2);
    btn1 = new QPushButton(QStringLiteral("Начать поиск"), g);
    btn1->setObjectName(QStringLiteral("btn1"));
    grid->addWidget(btn1, 10, 0, 1, 3);
    filters->addWidget(g);

    auto *districts = new QGroupBox(QStringLiteral("Районы"), this);
    auto *dl = new QVBoxLayout(districts);
    rayon = new QListWidget(districts);
    rayon->setObjectName(QStringLiteral("rayon"));
    districtgrid::Lay(rayon, 3);   // until the districts are in
    dl->addWidget(rayon);
    // Starts with no size and is widened by FormShow once the district names are known, which
    // makes the column ask for the width of whole names. The layout owns the item; the member only
    // points to it.
    districtRoom = new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Fixed);
    dl->addSpacerItem(districtRoom);
    filters->addWidget(districts);
    lay->addLayout(filters);

    WebBrowser1 = new WebView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    lay->addWidget(WebBrowser1, 1);
    // Two panels with separate uses: Panel15 covers a running search, pnlLoad the loading of the
    // district list in FormShow.
    Panel15 = waitingPanel(this, QStringLiteral("Идет загрузка и обработка информации."), RxGIFAnimator2);
    pnlLoad = windowwait::MakePanel(this, QStringLiteral("Идет загрузка списка районов.\nДождитесь окончания ...."));

    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    resize(1200, 800);
}

TfInfoAnaliz1::~TfInfoAnaliz1()
{
    if (fInfoAnaliz1 == this)
        fInfoAnaliz1 = nullptr;
}

// Replaces the whole list, ticks included. Blank names are dropped and the others trimmed, so the
// text of an item can go into the search condition as it stands.
void TfInfoAnaliz1::setDistricts(const QStringList &names)
{
    rayon->clear();
    for (const QString &n : names) {
        if (n.trimmed().isEmpty())
            continue;
        auto *item = new QListWidgetItem(n.trimmed(), rayon);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A list item shows no check box until a check state has been set, so this is needed even
        // though the box starts unticked.
        item->setCheckState(Qt::Unchecked);
    }
}

void TfInfoAnaliz1::FormShow()
{
    const QSize s = screenSize();
    place(this, 0, 0, s.width() - 60, s.height() - 180);
    // The local file comes first and is read as cp1251. The service is asked only if the file gave
    // no names and the program is online, so with a filled rn.txt no request is made.
    QFile rn(ProgramPath + QStringLiteral("rn.txt"));
    if (rn.open(QIODevice::ReadOnly))
        setDistricts(svc::SplitLines(cp1251::decodeText(rn.readAll())));
    if (rayon->count() == 0 && IsOnline) {
        // The window is on screen: it waits under its panel, and closing it
        // breaks the request off.
        // Nothing is chosen or searched for before the list is in.
        const QPointer<TfInfoAnaliz1> self(this);
        windowwait::ShowPanel(pnlLoad, true);
        // The list and the button are held under different conditions: only the success branch
        // calls Loaded, while a failed request must still leave the search usable without
        // districts.
        windowwait::Hold(this, {rayon}, windowwait::Until::Loaded);
        windowwait::Hold(this, {btn1}, windowwait::Until::Ended);
        const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/utils/rn.php")), windowwait::For(this));
        // The window may have been closed and deleted while Get waited. The guarded pointer tells,
        // and no member may be touched before this test; the same holds after each Get below.
        if (windowwait::Gone(self))
            return;
        windowwait::ShowPanel(pnlLoad, false);
        if (r.ok) {
            setDistricts(r.lines());
            windowwait::Loaded(this);
        } else {
            // The search goes on without districts; the list says why it is empty.
            windowwait::Failed(this);
            rayon->clear();
            auto *why = new QListWidgetItem(QStringLiteral("Список районов не получен: ") + r.error, rayon);
            // Setting only ItemIsEnabled takes away the ability to tick or select the line. It has
            // no check state, which reads as unticked, so CheckedDistricts never passes the error
            // text on as a district.
            why->setFlags(Qt::ItemIsEnabled);
            why->setForeground(Qt::red);
            why->setToolTip(why->text());
        }
        rayon->setVisible(true);
    }
    // Cleared first so that another FormShow does not add the currencies twice.
    valuta->clear();
    valuta->addItems(owncards::CardCurrencyItems(UserCity, ServerUrl, true));
    // Has to follow the filling of the list, since the column count depends on it: 20 names give 4
    // columns, 28 give 6, and 40 give 8 on a screen wider than 1200 and 6 otherwise.
    districtgrid::Lay(rayon, onlinepages::DistrictColumns(rayon->count(), s.width()));
    districtRoom->changeSize(districtgrid::WholeNamesWidth(rayon), 0, QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A layout does not notice changeSize on a spacer it already holds; without invalidate it
    // would go on using the cached zero width.
    rayon->parentWidget()->layout()->invalidate();
}

void TfInfoAnaliz1::cb1Click()
{
    pKV->setVisible(cb1->isChecked());
    // The room ticks are cleared along with the panel, because SearchRequest reads the boxes
    // whether they are visible or not, and a hidden tick would still narrow the search.
    if (!cb1->isChecked())
        for (QCheckBox *k : {k1, k2, k3, k4})
            k->setChecked(false);
}

QStringList TfInfoAnaliz1::CheckedDistricts() const
{
    QStringList out;
    for (int i = 0; i < rayon->count(); ++i)
        if (rayon->item(i)->checkState() == Qt::Checked)
            out << rayon->item(i)->text();
    return out;
}

// Only reads the controls and changes nothing. The returned string is a snapshot, so what the user
// edits while the request runs has no effect on it.
QString TfInfoAnaliz1::SearchRequest() const
{
    auto bit = [](const QCheckBox *c) { return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
    // Blank or malformed text gives an invalid QDate, which DistrictCondition leaves out: the
    // search is then open on that side and no error is shown.
    const QDate from = QDate::fromString(dInet1->text().trimmed(), QStringLiteral("dd.MM.yyyy"));
    const QDate to = QDate::fromString(dInet2->text().trimmed(), QStringLiteral("dd.MM.yyyy"));
    const QString rn = onlinepages::DistrictCondition(CheckedDistricts(), from, to);
    const QString kw = onlinepages::KeywordCondition({w1->text(), w2->text(), w3->text(), w4->text()}, rb2->isChecked());
    svc::Query q = svc::Query::bare(QStringLiteral("/inet_info/info/info_zev_online_search_rieltor.php"));
    q.add(QStringLiteral("AiKey"), svc::AiKey()).add(QStringLiteral("SNUM"), SNUM).v();
    q.add(QStringLiteral("rbPr"), bit(rbPr)).add(QStringLiteral("rbAr"), bit(rbAr));
    // The order of this list decides the parameter names: index 0 is sent as cb1 and index 5 as
    // cb6, so a box put in the middle would shift the names of those after it. The rooms list
    // below works the same way.
    const QList<const QCheckBox *> boxes = {cb1, cb2, cb3, cb4, cb5, cb6};
    for (int i = 0; i < boxes.size(); ++i)
        q.add(QStringLiteral("cb%1").arg(i + 1), bit(boxes[i]));
    const QList<const QCheckBox *> rooms = {k1, k2, k3, k4};
    for (int i = 0; i < rooms.size(); ++i)
        q.add(QStringLiteral("k%1").arg(i + 1), bit(rooms[i]));
    // rn and kw are conditions the service evaluates; their words are
    // cleaned of quotes and backslashes, and the whole is URL-encoded here.
    q.add(QStringLiteral("rn"), rn).add(QStringLiteral("kw"), kw);
    q.add(QStringLiteral("cena1"), cena1->text()).add(QStringLiteral("cena2"), cena2->text());
    q.add(QStringLiteral("valuta"), valuta->currentText());
    q.add(QStringLiteral("e1"), e1->text()).add(QStringLiteral("e2"), e2->text());
    return q;
}

// Returns true only when the service answered and the page was handed to the view; a refused
// start, a closed window and a failed request all give false.
bool TfInfoAnaliz1::btn1Click()
{
    if (!btn1->isEnabled())   // a search runs, or the districts are being asked for
        return false;
    showWaiting(Panel15, true);
    QThread::msleep(20);
    QCoreApplication::processEvents();
    const QString request = SearchRequest();
    // The disabled button is also the lock that the test at the top relies on, so it must stay
    // disabled until the reply has been dealt with.
    btn1->setEnabled(false);
    btn1->setText(QStringLiteral("Идет поиск ..."));
    const QPointer<TfInfoAnaliz1> self(this);
    svc::Options opt;
    opt.allowEmpty = true;
    const svc::Reply r = svc::Get(request, windowwait::For(this, opt));
    if (windowwait::Gone(self))
        return false;
    bool ok = r.ok;
    if (ok) {
        const QString html = r.text();
        // Kept as the program always kept it: made new and put at its name.
        scratch::File f;
        // The copy in Tmp is a by-product. If creating or writing it fails, place is skipped,
        // nothing is reported, and the page is still shown from memory.
        if (f.createFor(ProgramPath + QStringLiteral("Tmp"), QStringLiteral("a.html")) && f.write(html.toUtf8()))
            f.place();
        QCoreApplication::processEvents();
        // Shown from its text; the saved copy is never opened as a local file.
        WebBrowser1->setHtml(html, QUrl(svc::BaseUrl() + QLatin1Char('/')));
    }
    // Button, caption and panel are restored after success and failure alike, and before the error
    // is shown, so the window is ready for another search behind the message.
    btn1->setEnabled(true);
    btn1->setText(QStringLiteral("Начать поиск"));
    showWaiting(Panel15, false);
    if (!ok)
        ShowError(r.error);
    return ok;
}

// --- minus words ---------------------------------------------------------------------------

TfUtil5::TfUtil5(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtil5"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Управление \"Минус словами\""));
    auto *lay = new QVBoxLayout(this);
    auto *top = new QLabel(QStringLiteral("Минус слова указываются через запятую. Объявления, в тексте которых "
                                          "встречается одно из них, не загружаются."),
                           this);
    top->setWordWrap(true);
    top->setAutoFillBackground(true);
    top->setStyleSheet(QStringLiteral("background-color: white; padding: 6px;"));
    lay->addWidget(top);
    Label1 = new QLabel(QStringLiteral("Минус слова (указывать через запятую. Например: дача,ларек,парикмахер)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    lay->addWidget(Label1);
    mw = new QLineEdit(this);
    mw->setObjectName(QStringLiteral("mw"));
    // The limit applies to setText as well as to typing, so the text loaded by FormShow also stays
    // within 240 characters.
    mw->setMaxLength(240);
    // textEdited fires for the user's edits only, so the setText inside does not call this handler
    // again. setText moves the cursor to the end; restoring the position lets the user type in the
    // middle of the list.
    connect(mw, &QLineEdit::textEdited, this, [this](const QString &t) {
        const QString lower = t.toLower();
        if (lower != t) {
            const int pos = mw->cursorPosition();
            mw->setText(lower);
            mw->setCursorPosition(pos);
        }
    });
    lay->addWidget(mw);
    Label3 = new QLabel(QStringLiteral("Внимание! Минус слово убирает и объявления, в которых оно просто упоминается: "
                                       "с минус словом \"гараж\" не загрузится и квартира, в объявлении которой "
                                       "сказано \"рядом гараж\"."),
                        this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    Label3->setStyleSheet(QStringLiteral("color: grey;"));
    lay->addWidget(Label3);
    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    sbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    sbClose->setObjectName(QStringLiteral("sbClose"));
    buttons->addWidget(bbSave);
    buttons->addStretch(1);
    buttons->addWidget(sbClose);
    lay->addLayout(buttons);
    lay->addStretch(1);
    Panel15 = waitingPanel(this, QStringLiteral("Идет сохранение информации."), RxGIFAnimator2);
    pnlLoad = windowwait::MakePanel(this, QStringLiteral("Идет загрузка минус слов.\nДождитесь окончания ...."));
    connect(bbSave, &QPushButton::clicked, this, &TfUtil5::bbSaveClick);
    connect(sbClose, &QPushButton::clicked, this, [this] {
        if (parentWidget())
            parentWidget()->close();
        else
            close();
    });
    resize(620, 260);
}

TfUtil5::~TfUtil5()
{
    if (fUtil5 == this)
        fUtil5 = nullptr;
}

void TfUtil5::FormShow()
{
    if (MainForm) {
        QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
        // Centred in the main window and then raised by 160 pixels: with heights of 900 and 260
        // the top is 320 - 160 = 160. The qMax calls below stop a small main window from pushing
        // the frame to negative coordinates.
        const int top = qRound((MainForm->height() - frame->height()) / 2.0) - 160;
        const int left = qRound((MainForm->width() - frame->width()) / 2.0);
        frame->move(qMax(0, left), qMax(0, top));
    }
    // The window is on screen: it waits under its panel, and closing it
    // breaks the request off. Nothing is typed or saved before the
    // service's list is in: a save would replace a list the agent never saw.
    const QPointer<TfUtil5> self(this);
    windowwait::ShowPanel(pnlLoad, true);
    windowwait::Hold(this, {mw, bbSave});
    svc::Options opt;
    opt.allowEmpty = true;
    const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/minus_word1.php")), windowwait::For(this, opt));
    if (windowwait::Gone(self))
        return;
    // On failure the panel stays up with the reason in it and Loaded is not called. mw and mwHide
    // keep their old values, so an unread list is not taken for an empty one.
    if (!r.ok) {
        windowwait::Failed(this);
        windowwait::ShowReason(pnlLoad, QStringLiteral("Минус слова не загружены.\n") + r.error);
        return;
    }
    windowwait::ShowPanel(pnlLoad, false);
    // The edit has a single line, so line breaks become spaces: "дача,\r\nларек" turns into "дача,
    // ларек". Trimming first keeps a final line break from leaving a space at the end.
    mw->setText(r.text().trimmed().remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // mwHide remembers the list as the service last had it. It is read back from the edit, so it
    // matches what the user sees, including any cut to the maximum length.
    mwHide = mw->text();
    windowwait::Loaded(this);
}

namespace {
// Why the minus words were not saved: a lost connection, or the reason of
// any other failure.
QString NotSaved(const svc::Reply &r)
{
    return QStringLiteral("Минус слова не сохранены. ") + r.told(QStringLiteral("Отсутствует связь с сервером."));
}
} // namespace

void TfUtil5::bbSaveClick()
{
    if (!bbSave->isEnabled())   // the list is not in, or it is being saved
        return;
    bool saved = false;
    bbSave->setEnabled(false);
    sbClose->setEnabled(false);
    // An empty edit is refused only if the remembered list is empty too. When mwHide still has
    // words, an empty edit means the user wants them gone, and the empty text is sent.
    if (mw->text().trimmed().isEmpty() && mwHide.trimmed().isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Заполните поля."));
    } else {
        // The cleaned text is put back into the edit, so the user sees exactly what is sent as p1:
        // 'дача', "ларек" becomes дача, ларек.
        mw->setText(onlinepages::CleanMinusWords(mw->text()));
        showWaiting(Panel15, true);
        const QPointer<TfUtil5> self(this);
        svc::Options opt;
        opt.allowEmpty = true;
        // What is sent is what the edit shows until the answer: it takes no
        // typing meanwhile. Closing the window waits for the save: it closes
        // after it.
        windowwait::SaveBegins(this, Panel15, {mw, bbSave, sbClose});
        const svc::Reply r = svc::Get(
            svc::Query(QStringLiteral("/inet_info/minus_word2.php")).add(QStringLiteral("p1"), mw->text()),
            windowwait::For(this, opt));
        if (windowwait::Gone(self)) {
            // The window went with the program: what became of the words is
            // still said.
            if (!r.ok)
                ShowError(NotSaved(r));
            return;
        }
        saved = r.ok;
        if (r.ok) {
            Label3->setText(r.text().trimmed());
            // Updated only after a successful save. If clearing the list fails, mwHide still holds
            // the old words, so a second try with an empty edit passes the test above.
            mwHide = mw->text();
        } else {
            Label3->setText(NotSaved(r));
            windowwait::SaveFailed(this);
            ShowError(Label3->text());
        }
        showWaiting(Panel15, false);
    }
    // Reached from both branches, with saved still false when there was nothing to send. SaveEnds
    // has to stay the last call: it may close the window, and closing deletes it, so no member
    // should be used afterwards.
    bbSave->setEnabled(true);
    sbClose->setEnabled(true);
    // A close asked for during the save is done now that it saved.
    windowwait::SaveEnds(this, saved);
}
