/*
 * Builds and runs the card dialog for one advertisement, held in table INET or, when m_bk is set,
 * in INET_BK. An opener fills the hidden id and eSrc and then runs the dialog; its first show
 * leads to FormShow, which reads the row into the widgets and leaves a snapshot in m_held. A save
 * merges the widgets onto the row as it stands by then, writes it in one transaction and has the
 * window named in eSrc reload. Two smaller dialogs load an advertisement's full text and send a
 * complaint about its phone numbers.
 */
#include "listings/adcard.h"
#include "app/application.h"

#include "app/buttonwait.h"
#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "app/phonekeys.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "listings/adcardrules.h"
#include "listings/adcardspros.h"
#include "listings/adcardsutki.h"
#include "listings/adwindows.h"
#include "listings/infoanaliz.h"
#include "phones/proverkatel.h"
#include "phones/remember.h"
#include "phones/ring.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "app/safeopen.h"
#include "platform/scratch.h"
#include "platform/seams.h"
#include "platform/stepcontrols.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextBrowser>
#include <QTime>
#include <QVBoxLayout>

// Set by the code that opens each window. The two cards clear their own pointer in their
// destructors; for the full text and the complaint the opener sets it back to null after the
// delete.
TfMsgCard *fMsgCard = nullptr;
TfMsgCardBK *fMsgCardBK = nullptr;
TfMsgCardFullInfo *fMsgCardFullInfo = nullptr;
TfBadmsg *fBadmsg = nullptr;

namespace {

QLineEdit *lineEdit(const QString &name, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

QPushButton *pushButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return l;
}

// A file that can't be opened gives an empty list, the same as an empty file, so a missing list
// leaves its combo without items and is not reported. Blank lines are dropped, the others keep
// their outer spaces.
QStringList readLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : svc::SplitLines(cp1251::decode(f.readAll())))
        if (!line.trimmed().isEmpty())
            out << line;
    return out;
}

// Text cut to what the edit holds, so an over-long value never fails a save.
void setText(QLineEdit *e, const QString &text)
{
    e->setText(text.left(e->maxLength()));
}

// The combos filled here are editable, so a stored value that is not among the items still shows
// as text. The line edit's maximum length cuts a longer one: PL holds 6 characters, komnat 2.
void setCombo(QComboBox *c, const QString &text)
{
    c->setCurrentText(text);
    if (c->currentText() != text)
        c->setEditText(text);
}

} // namespace

// The browser's items that open these windows, and the task list's cards of
// advertisements.
bool adcard::RegisterWindows()
{
    // The openers are found by these names, so a name must match the one the browser asks for. The
    // window arrives as a plain QWidget; the cast returns null for another type, and the click
    // then does nothing.
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N24Click"), [](QWidget *w) {
        auto *b = qobject_cast<TfInfoAnaliz *>(w);
        if (b && b->CurrentId() > 0)
            OpenMsgCard(b->CurrentId(), QStringLiteral("fInfoAnaliz"), false);
    });
    adwindows::setOpener(QStringLiteral("TfInfoAnalizBK.N1Click"), [](QWidget *w) {
        auto *b = qobject_cast<TAdBrowser *>(w);
        if (b && b->CurrentId() > 0)
            OpenMsgCard(b->CurrentId(), QStringLiteral("fInfoAnalizBK"), true);
    });
    // The complaint about the current ad's numbers, from either browser.
    const auto complaint = [](QWidget *w) {
        auto *b = qobject_cast<TAdBrowser *>(w);
        if (!b || !RowChosen(*b->qInet, b->CurrentId() > 0, kChooseAd))
            return;
        // The numbers go in before the dialog runs, since its three phone edits are disabled and
        // the agent can't type them. They come from the browser's current row, not from a fresh
        // read.
        auto *d = new TfBadmsg(b);
        fBadmsg = d;
        d->t1->setText(b->Current("TEL1").toString());
        d->t2->setText(b->Current("TEL2").toString());
        d->t3->setText(b->Current("TEL3").toString());
        seams::execDialog(d);
        delete d;
        fBadmsg = nullptr;
    };
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N12Click"), complaint);
    adwindows::setOpener(QStringLiteral("TfInfoAnalizBK.N12Click"), complaint);
    adwindows::setOpener(QStringLiteral("TfInfoAnalizSutki.N12Click"), complaint);
    adwindows::setOpener(QStringLiteral("TfInfoAnalizSpros.N12Click"), complaint);
    adcardsutki::RegisterWindows();
    adcardspros::RegisterWindows();
    // These openers pass an empty source name, which matches no branch in refreshCaller, so a card
    // opened from here saves without asking a browser to reload.
    SetObjectCardOpener(QStringLiteral("INET"), [](qint64 id, const QString &) { OpenMsgCard(id, QString(), false); });
    SetObjectCardOpener(QStringLiteral("INET_BK"), [](qint64 id, const QString &) { OpenMsgCard(id, QString(), true); });
    return true;
}

void OpenMsgCard(qint64 id, const QString &src, bool noCommission)
{
    TAdCard *card = nullptr;
    // The global is set before the dialog runs, so code reached from the open card can find it.
    // The delete below clears it again through the card's destructor.
    if (noCommission)
        card = fMsgCardBK = new TfMsgCardBK;
    else
        card = fMsgCard = new TfMsgCard;
    // The id must be in place before the dialog is shown: showEvent and FormShow read it from this
    // hidden box, and an id of 0 gives a card with no advertisement loaded.
    card->id->setValue(int(id));
    card->eSrc->setText(src);
    seams::execDialog(card);
    delete card;
}

// --- the card ------------------------------------------------------------------------------

TAdCard::TAdCard(bool noCommission, QWidget *parent) : QDialog(parent), m_bk(noCommission)
{
    // The flag picks the object name as well as the layout. Further down, widgets that the INET_BK
    // card lacks are not created at all, so code shared by both cards has to test m_bk or the
    // pointer before using them.
    setObjectName(m_bk ? QStringLiteral("fMsgCardBK") : QStringLiteral("fMsgCard"));
    setWindowTitle(m_bk ? QStringLiteral("Карточка (без комиссионных)") : QStringLiteral("Карточка"));
    // CustomizeWindowHint switches off the default window hints, so the title and the close button
    // are the ones asked for here, with no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *lay = new QVBoxLayout(this);
    lbl8 = new QLabel(this);
    lbl8->setObjectName(QStringLiteral("lbl8"));
    lbl8->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    lay->addWidget(lbl8);
    auto *g = new QGridLayout;
    lay->addLayout(g);
    int r = 0;
    // Puts a caption in column 0 and the widget from column 1 on, then moves r to the next row.
    // With the default span of 3 the widget fills columns 1 to 3 and leaves column 4 for a side
    // button. Anything added beside a finished row must therefore use r - 1.
    auto row = [&](const QString &caption, QWidget *w, int span = 3) {
        g->addWidget(boldLabel(caption, this), r, 0);
        g->addWidget(w, r, 1, 1, span);
        ++r;
    };

    // The hidden widgets carry the card's state: id is the advertisement's key, eSrc the name of
    // the calling window, and eWWW the link that the buttons open. Being widgets, they can be set
    // from outside before the show, and a change of id can signal UpdateButtons.
    id = new QSpinBox(this);
    id->setObjectName(QStringLiteral("id"));
    id->setRange(0, std::numeric_limits<int>::max());
    id->hide();
    eSrc = lineEdit(QStringLiteral("eSrc"), 50, this);
    eSrc->hide();
    eWWW = lineEdit(QStringLiteral("eWWW"), 1000, this);
    eWWW->hide();

    PL = new QComboBox(this);
    PL->setObjectName(QStringLiteral("PL"));
    PL->setEditable(true);
    QStringList types = {"кв", "дом", "ч/д", "к", "апарт", "гост", "уч", "дача", "гар", "оф", "скл", "пом", "зд", "маг", "б/о"};
    if (m_bk)
        types.removeAll(QStringLiteral("апарт"));
    PL->addItems(types);
    PL->lineEdit()->setMaxLength(6);
    row(QStringLiteral("Тип"), PL, 1);
    rbPr = new QCheckBox(QStringLiteral("Продажа"), this);
    rbPr->setObjectName(QStringLiteral("rbPr"));
    rbPr->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    rbAr = new QCheckBox(QStringLiteral("Аренда"), this);
    rbAr->setObjectName(QStringLiteral("rbAr"));
    rbProchee = new QCheckBox(QStringLiteral("Прочее"), this);
    rbProchee->setObjectName(QStringLiteral("rbProchee"));
    rbProchee->setToolTip(QStringLiteral("Все что не вошло ни в продажу ни в аренду"));
    auto *kinds = new QWidget(this);
    auto *kh = new QHBoxLayout(kinds);
    kh->setContentsMargins(4, 0, 4, 0);
    kh->addWidget(rbPr);
    kh->addWidget(rbAr);
    kh->addWidget(rbProchee);
    if (m_bk) {
        kinds->setAutoFillBackground(true);
        kinds->setStyleSheet(QStringLiteral("QWidget { background: rgb(255, 225, 253); }"));
    }
    // The type combo took a span of 1, so columns 2 and 3 of its row are still free. r has already
    // moved on, hence r - 1.
    g->addWidget(kinds, r - 1, 2, 1, 2);

    RAYON = new StepComboBox(this);
    RAYON->setObjectName(QStringLiteral("RAYON"));
    RAYON->setEditable(true);
    RAYON->lineEdit()->setMaxLength(60);
    row(QStringLiteral("Район"), RAYON);
    street = new QComboBox(this);
    street->setObjectName(QStringLiteral("street"));
    street->setEditable(true);
    street->lineEdit()->setMaxLength(60);
    if (m_bk) {
        row(QStringLiteral("Улица"), street);
    } else {
        // The house number has its own edit in the INET card alone; dom stays unset in the other
        // one, which shows and saves the street as a single text.
        dom = lineEdit(QStringLiteral("dom"), 10, this);
        dom->setMaximumWidth(90);
        auto *w = new QWidget(this);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(street, 1);
        h->addWidget(dom);
        row(QStringLiteral("Улица, дом"), w);
    }
    komnat = new QComboBox(this);
    komnat->setObjectName(QStringLiteral("komnat"));
    komnat->setEditable(true);
    komnat->addItems({QString(), "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    komnat->lineEdit()->setMaxLength(2);
    row(QStringLiteral("Комнат"), komnat, 1);

    S = lineEdit(QStringLiteral("S"), 10, this);
    auto *areas = new QWidget(this);
    auto *ah = new QHBoxLayout(areas);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->addWidget(S);
    if (!m_bk) {
        lS2 = new QLabel(QStringLiteral("[Жилая]"), this);
        lS3 = new QLabel(QStringLiteral("[Кухня]"), this);
        s2 = new QDoubleSpinBox(this);
        s2->setObjectName(QStringLiteral("s2"));
        // The box clamps to its range and rounds to one decimal, so a stored 612.34 would show as
        // 500.0. The snapshot in m_held is made from what the box shows, so such a change on
        // loading is part of the starting point.
        s2->setRange(0, 500);
        s2->setDecimals(1);
        s3 = new QDoubleSpinBox(this);
        s3->setObjectName(QStringLiteral("s3"));
        s3->setRange(0, 100);
        s3->setDecimals(1);
        ah->addWidget(lS2);
        ah->addWidget(s2);
        ah->addWidget(lS3);
        ah->addWidget(s3);
    } else {
        ah->addWidget(new QLabel(QStringLiteral("м2"), this));
    }
    ah->addStretch(1);
    row(m_bk ? QStringLiteral("S объекта") : QStringLiteral("S, м2 [Общая]"), areas);
    SUCH = lineEdit(QStringLiteral("SUCH"), 10, this);
    auto *such = new QWidget(this);
    auto *sh = new QHBoxLayout(such);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->addWidget(SUCH);
    sh->addWidget(new QLabel(QStringLiteral("соток"), this));
    sh->addStretch(1);
    row(QStringLiteral("S участка"), such);
    e1 = new QSpinBox(this);
    e1->setObjectName(QStringLiteral("e1"));
    e1->setRange(0, 200);
    e2 = new QSpinBox(this);
    e2->setObjectName(QStringLiteral("e2"));
    e2->setRange(0, 200);
    auto *floors = new QWidget(this);
    auto *fh = new QHBoxLayout(floors);
    fh->setContentsMargins(0, 0, 0, 0);
    fh->addWidget(e1);
    fh->addWidget(new QLabel(QStringLiteral("/"), this));
    fh->addWidget(e2);
    fh->addStretch(1);
    row(QStringLiteral("Эт/Эт-ть"), floors);
    cena = lineEdit(QStringLiteral("cena"), 12, this);
    // The price a card starts with when no advertisement is loaded; FormShow replaces it with the
    // stored value, or with an empty text when that is null.
    cena->setText(QStringLiteral("0"));
    valuta = new QComboBox(this);
    valuta->setObjectName(QStringLiteral("valuta"));
    valuta->setEditable(true);
    valuta->lineEdit()->setMaxLength(5);
    auto *price = new QWidget(this);
    auto *ph = new QHBoxLayout(price);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->addWidget(cena);
    ph->addWidget(valuta);
    ph->addStretch(1);
    row(QStringLiteral("Цена"), price);

    msg = new QPlainTextEdit(this);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setMaximumHeight(90);
    row(QStringLiteral("Объявление"), msg);
    SpeedButton6 = pushButton(QStringLiteral("SpeedButton6"), QStringLiteral("См. полный\nтекст"), this);
    // Column 4 of the row just added, next to the advertisement text, which covers columns 1 to 3.
    g->addWidget(SpeedButton6, r - 1, 4);

    TEL1 = lineEdit(QStringLiteral("TEL1"), 15, this);
    TEL2 = lineEdit(QStringLiteral("TEL2"), 15, this);
    TEL3 = lineEdit(QStringLiteral("TEL3"), 15, this);
    TEL4 = lineEdit(QStringLiteral("TEL4"), 15, this);
    // One filter object serves the four phone edits. The dialog owns it, so it lives as long as
    // they do.
    auto *keys = new PhoneKeyFilter(this);
    auto *tels = new QWidget(this);
    auto *th = new QHBoxLayout(tels);
    th->setContentsMargins(0, 0, 0, 0);
    for (QLineEdit *t : {TEL1, TEL2, TEL3, TEL4}) {
        t->installEventFilter(keys);
        t->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
        th->addWidget(t);
    }
    row(QStringLiteral("Телефоны"), tels);
    SpeedButton5 = pushButton(QStringLiteral("SpeedButton5"), QStringLiteral("Вставить \nиз буфера\nтел"), this);
    SpeedButton5->setToolTip(QStringLiteral("Исли вы на гдето скопировали телефон "));
    g->addWidget(SpeedButton5, r - 1, 4);
    if (!m_bk) {
        FIO = lineEdit(QStringLiteral("FIO"), 70, this);
        row(QStringLiteral("Контактное лицо"), FIO);
        feFoto = lineEdit(QStringLiteral("feFoto"), 250, this);
        SpeedButton3 = pushButton(QStringLiteral("SpeedButton3"), QStringLiteral("Открыть папку"), this);
        auto *foto = new QWidget(this);
        auto *fo = new QHBoxLayout(foto);
        fo->setContentsMargins(0, 0, 0, 0);
        fo->addWidget(feFoto, 1);
        fo->addWidget(SpeedButton3);
        row(QStringLiteral("Папка с фото"), foto);
        DATE_RING = new NullableDateEdit(this);
        DATE_RING->setObjectName(QStringLiteral("DATE_RING"));
        DATE_RING->setStyleSheet(QStringLiteral("QDateEdit { background: rgb(255, 168, 168); }"));
        row(QStringLiteral("Дата звонка"), DATE_RING, 1);
        komm = new QPlainTextEdit(this);
        komm->setObjectName(QStringLiteral("komm"));
        komm->setStyleSheet(QStringLiteral("QPlainTextEdit { color: red; background: rgb(239, 239, 239); }"));
        komm->setMaximumHeight(70);
        // QPlainTextEdit has no maximum length, so the text is cut after the change. Setting the
        // text fires textChanged again, but the second pass finds exactly 190 characters and
        // stops. A cut also puts the cursor back to the start and drops the undo history.
        connect(komm, &QPlainTextEdit::textChanged, this, [this] {
            if (komm->toPlainText().size() > 190)
                komm->setPlainText(komm->toPlainText().left(190));
        });
        row(QStringLiteral("Личный\nкомментарий\nк объявлению"), komm);
        // Hidden copies of the price, currency and call date as the advertisement had them. The
        // save compares them with the visible fields to decide whether a call record is due.
        cena_old = lineEdit(QStringLiteral("cena_old"), 20, this);
        valuta_old = lineEdit(QStringLiteral("valuta_old"), 10, this);
        date_ring_old = lineEdit(QStringLiteral("date_ring_old"), 20, this);
        for (QLineEdit *e : {cena_old, valuta_old, date_ring_old})
            e->hide();
    }
    // Same cut as for the comment, at 250 characters and for both cards. It acts on the text
    // FormShow loads too: a stored text of 300 characters is shown, and put in the snapshot, as
    // its first 250.
    connect(msg, &QPlainTextEdit::textChanged, this, [this] {
        if (msg->toPlainText().size() > 250)
            msg->setPlainText(msg->toPlainText().left(250));
    });

    auto *buttons = new QHBoxLayout;
    SpeedButton1 = pushButton(QStringLiteral("SpeedButton1"), QStringLiteral("Открыть ссылку"), this);
    SpeedButton2 = pushButton(QStringLiteral("SpeedButton2"), QStringLiteral("История\nобщения"), this);
    SpeedButton4 = pushButton(QStringLiteral("SpeedButton4"), QStringLiteral("Добавить\nзвонок"), this);
    btnSave = pushButton(QStringLiteral("btnSave"), QStringLiteral("Сохранить"), this);
    bbCancel = pushButton(QStringLiteral("bbCancel"), QStringLiteral("Закрыть"), this);
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    buttons->addWidget(SpeedButton4);
    if (!m_bk) {
        bbDel = pushButton(QStringLiteral("bbDel"), QStringLiteral("Удалить"), this);
        bbDel->setToolTip(QStringLiteral("Удалить объявление"));
        buttons->addWidget(bbDel);
        connect(bbDel, &QPushButton::clicked, this, [this] { bbDelClick(); });
        connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    }
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(SpeedButton5, &QPushButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(SpeedButton6, &QPushButton::clicked, this, [this] { SpeedButton6Click(); });
    // A change of district reads from the database, so it goes through StepReads and not a plain
    // connect. The other signals below lead to work on the widgets alone and are connected
    // directly.
    StepReads = new steps::Reads(this);
    StepReads->Watch(RAYON, [this] { RAYONChange(); });
    connect(PL, &QComboBox::currentTextChanged, this, [this] { PLChange(); });
    connect(TEL1, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(id, &QSpinBox::valueChanged, this, [this] { UpdateButtons(); });
    // Tests the pointer because the INET_BK card has no photo folder edit.
    if (feFoto)
        connect(feFoto, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    // The connections above fire on changes only, so the buttons need this first call to get their
    // state for an empty card.
    UpdateButtons();
    StepReads->SettleBeforeActions(this, {street});
    // The height of 0 is raised to the least the layout needs, so the card opens 760 wide and as
    // low as its rows allow.
    resize(760, 0);
}

// Runs on each change of the id, the first phone or the photo folder. The handlers for the
// history, the new call and the folder repeat the same tests, so a change to a condition here has
// to be made there too.
void TAdCard::UpdateButtons()
{
    // The history and a new call need the advertisement and its number.
    const QString why = id->value() <= 0 ? QStringLiteral("карточка без объявления")
                                         : QStringLiteral("нужен телефон не короче 5 знаков");
    // The reason shown depends on the id first. With id 0 it says that the card has no
    // advertisement, whatever the phone; with id 7 and "1234" it asks for a longer number; with id
    // 7 and "12345" both buttons are available.
    const bool calls = id->value() > 0 && TEL1->text().size() >= 5;
    controls::setAvailable(SpeedButton2, calls, why);
    controls::setAvailable(SpeedButton4, calls, why);
    if (SpeedButton3)
        controls::setAvailable(SpeedButton3, !feFoto->text().trimmed().isEmpty(), QStringLiteral("папка с фото не указана"));
}

TfMsgCard::TfMsgCard(QWidget *parent) : TAdCard(false, parent) {}
TfMsgCard::~TfMsgCard()
{
    // Clears the global just when it still points to this card. If a newer card has taken the
    // pointer meanwhile, it is left alone.
    if (fMsgCard == this)
        fMsgCard = nullptr;
}
TfMsgCardBK::TfMsgCardBK(QWidget *parent) : TAdCard(true, parent) {}
TfMsgCardBK::~TfMsgCardBK()
{
    if (fMsgCardBK == this)
        fMsgCardBK = nullptr;
}

// The name goes straight into SQL text, where a table can't be a bound parameter, so it must stay
// one of these two constants.
QString TAdCard::table() const
{
    return m_bk ? QStringLiteral("INET_BK") : QStringLiteral("INET");
}

QString TAdCard::tag() const
{
    return m_bk ? QStringLiteral("fMsgCardBK") : QStringLiteral("fMsgCard");
}

void TAdCard::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Qt sends a show event each time the window appears again, for instance after being hidden.
    // The flag keeps a second one from loading the advertisement over the agent's edits and from
    // moving the window.
    if (!m_shown) {
        m_shown = true;
        // Centres the card on the parent's top-level window. A card without a parent is left where
        // the window system puts it.
        if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr)
            move(main->geometry().center() - rect().center());
        cardrow::ShowCard(this, m_held, id->value(), [this] { FormShow(); });
    }
}

void TAdCard::FormShow()
{
    // 1. The district and street lists.
    QStringList districts = readLines(ProgramPath + QStringLiteral("rn.txt"));
    // The second district file replaces the first one, the two are not merged. It is looked at for
    // the INET card only.
    if (!m_bk && QFileInfo::exists(ProgramPath + QStringLiteral("rn_my.txt")))
        districts = readLines(ProgramPath + QStringLiteral("rn_my.txt"));
    districts.sort();
    {
        // Clearing and filling the combo changes its text several times. With its signals held
        // back, none of these steps counts as a choice of district.
        const QSignalBlocker b(RAYON);
        RAYON->clear();
        RAYON->addItems(districts);
        RAYON->setCurrentText(QString());
    }
    QStringList streets = readLines(ProgramPath + QStringLiteral("street.txt"));
    streets.sort();
    street->addItems(streets);
    // Adding items to an empty combo makes the first one current. Without this line a card with no
    // advertisement would open with the first street of the list filled in.
    street->setCurrentText(QString());

    // 8. The currency list (also without an advertisement).
    valuta->addItems(adcard::CurrencyItems(UserCity, ServerUrl, m_bk));
    valuta->setCurrentText(QString());

    // Stays empty when the id is 0 or the row is gone, and the last step of this method then takes
    // no snapshot.
    QVariantMap read;   // the advertisement as read
    if (id->value() > 0) {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select * from %1 where id=?").arg(table()), {id->value()});
        if (q.next()) {
            auto v = [&](const char *f) { return q.value(QLatin1String(f)); };
            // Values of INET are trimmed, those of INET_BK are taken as stored. CardValues follows
            // the same split, so that a field nobody touched gives the same text on loading and on
            // saving.
            auto t = [&](const char *f) { return m_bk ? v(f).toString() : v(f).toString().trimmed(); };
            lbl8->setText(adcard::SiteOf(v("LINK").toString()));
            // Held to the end of this block. The district set below must not start a reading of
            // streets, which would replace the list just filled, and the type's handler is called
            // by hand after the block.
            const QSignalBlocker b1(RAYON), b2(PL);
            setCombo(PL, t("PL"));
            msg->setPlainText(t("MSG"));
            setCombo(komnat, t("KOMNAT"));
            setCombo(RAYON, t("RAYON"));
            QString st = t("ULICA");
            if (!m_bk) {
                QString house = t("DOM");
                // The street and house texts go through SplitStreet before either reaches its
                // edit, so what the agent sees can differ from the two columns as stored.
                adcard::SplitStreet(st, house);
                setText(dom, house);
                setText(FIO, t("FIO"));
                setText(feFoto, t("FOTO"));
                s2->setValue(v("S2").toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
                s3->setValue(v("S3").toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
                komm->setPlainText(t("KOMM"));
                const QDate ring = v("DATE_RING").toDateTime().date();
                // A date up to and including 30 December 1899 counts as no call date: the edit
                // stays empty and so does date_ring_old. 31 December 1899 would be the first one
                // shown.
                if (ring.isValid() && ring > QDate(1899, 12, 30)) {
                    DATE_RING->setValue(ring);
                    date_ring_old->setText(DATE_RING->text());
                }
                // This column has no widget. It is kept from the reading and handed back by
                // CardValues, because the INET_U procedure takes it as a parameter and would
                // otherwise get nothing for it.
                m_orientir = v("ORIENTIR");
            }
            setCombo(street, st);
            // A null price shows as an empty edit and a stored zero as "0", so the two can be told
            // apart on the card.
            cena->setText(v("CENA").isNull() ? QString() : QString::number(v("CENA").toLongLong()));
            setCombo(valuta, t("VALUTA"));
            if (!m_bk) {
                // Copied from the widgets after they are filled, not from the row, so the later
                // comparison is between texts of the same form.
                cena_old->setText(cena->text());
                valuta_old->setText(valuta->currentText());
            }
            eWWW->setText(v("LINK").toString().trimmed());
            setText(S, t("S"));
            setText(SUCH, t("SUCH"));
            for (auto [edit, field] : {std::pair{TEL1, "TEL1"}, std::pair{TEL2, "TEL2"}, std::pair{TEL3, "TEL3"},
                                       std::pair{TEL4, "TEL4"}})
                setText(edit, t(field));
            e1->setValue(v("E1").toInt());
            e2->setValue(v("E2").toInt());
            rbAr->setChecked(v("AR").toInt() == 1);
            rbPr->setChecked(v("PR").toInt() == 1);
            // The third box is worked out and has no column of its own: AR 0 and PR 0, or both
            // null, tick it. CardValues stores just the other two.
            rbProchee->setChecked(v("AR").toInt() == 0 && v("PR").toInt() == 0);
            // The whole row is kept, also columns the card doesn't show. Names are put in upper
            // case to match the keys used in CardValues.
            const QSqlRecord r = q.record();
            for (int i = 0; i < r.count(); ++i)
                read.insert(r.fieldName(i).toUpper(), q.value(i));
        }
        // Ends the reading on the shared inData connection, so no open cursor stays behind while
        // the card is up.
        q.finish();
    }
    // Needed here because the type's signals were blocked while loading, and because a card
    // without an advertisement must get its area boxes right as well.
    PLChange();
    btnSave->setFocus();
    // The advertisement as read and as the card shows it, for the save to
    // find what this agent changed and what another workstation saved.
    if (!read.isEmpty()) {
        // The price passes through the same parsing as in the save. An untouched price so gives
        // the same number both times and doesn't look like the agent's change.
        int price = 0;
        adcard::ParsePrice(cena->text(), !m_bk, price);
        m_held.Hold(read, CardValues(price));
    }
}

void TAdCard::RAYONChange()
{
    // An empty district lists the streets of the whole table. A text of one to five characters
    // changes nothing, so the street list stays as it was; from six characters on, the streets of
    // exactly that district are read.
    const QString district = RAYON->currentText();
    if (!district.isEmpty() && district.size() <= 5)
        return;
    QSqlQuery q(dm1->inData);
    try {
        if (district.isEmpty())
            Exec(q, QStringLiteral("select distinct ULICA from %1 where ULICA<>'' order by ULICA").arg(table()));
        else
            Exec(q, QStringLiteral("select distinct ULICA from %1 where RAYON=? and ULICA<>'' order by ULICA").arg(table()),
                 {DbText(district)});
    } catch (const DbError &e) {
        // The street list has not been touched yet at this point, so after a failed query the
        // agent keeps the old one.
        ShowError(e);
        return;
    }
    // Clearing the combo wipes its text, and the first item added becomes current. The street
    // typed or loaded before is therefore put back at the end, even when the new list doesn't
    // contain it.
    const QString keep = street->currentText();
    street->clear();
    while (q.next())
        street->addItem(q.value(0).toString().trimmed());
    street->setCurrentText(keep);
}

void TAdCard::PLChange()
{
    // The INET_BK card has no living and kitchen area widgets, so there is nothing to show or
    // hide.
    if (m_bk)
        return;
    const QString type = PL->currentText();
    // The two extra areas are visible for these three types. Hiding a box doesn't reset it: its
    // value stays and is still saved.
    const bool rooms = type == QLatin1String("кв") || type == QLatin1String("дом") || type == QLatin1String("к");
    for (QWidget *w : std::initializer_list<QWidget *>{lS2, lS3, s2, s3})
        w->setVisible(rooms);
}

// Turns the widgets into one map, keyed by names that serve both as columns and as procedure
// parameters. FormShow uses it for the snapshot and btnSaveClick for the new values; since both
// come from here, their difference is what the agent changed. A new field must be added here, to
// the loading in FormShow and to the parameter list in btnSaveClick.
QVariantMap TAdCard::CardValues(int price) const
{
    // The procedures' parameters, by name; the columns are named alike.
    QVariantMap v;
    v[QStringLiteral("ID")] = id->value();
    v[QStringLiteral("MSG")] = m_bk ? msg->toPlainText() : msg->toPlainText().trimmed();
    for (auto [edit, field] : {std::pair{TEL1, "TEL1"}, std::pair{TEL2, "TEL2"}, std::pair{TEL3, "TEL3"},
                               std::pair{TEL4, "TEL4"}})
        v[QLatin1String(field)] = edit->text().trimmed();
    v[QStringLiteral("AR")] = rbAr->isChecked() ? 1 : 0;
    v[QStringLiteral("PR")] = rbPr->isChecked() ? 1 : 0;
    const auto t = [this](const QString &x) { return m_bk ? x : x.trimmed(); };
    v[QStringLiteral("PL")] = t(PL->currentText());
    v[QStringLiteral("RAYON")] = t(RAYON->currentText());
    v[QStringLiteral("KOMNAT")] = t(komnat->currentText());
    v[QStringLiteral("S")] = t(S->text());
    v[QStringLiteral("SUCH")] = t(SUCH->text());
    v[QStringLiteral("E1")] = e1->value();
    v[QStringLiteral("E2")] = e2->value();
    v[QStringLiteral("ULICA")] = t(street->currentText());
    v[QStringLiteral("CENA")] = price;
    v[QStringLiteral("VALUTA")] = t(valuta->currentText());
    // The keys up to here are the 18 that INET_BK_U takes. Those below belong to widgets that
    // exist in the INET card only, so reading them for the other card would go through unset
    // pointers.
    if (m_bk)
        return v;
    const QDate ring = DATE_RING->value();
    v[QStringLiteral("S2")] = adcard::AreaText(s2->value(), s2->text());
    v[QStringLiteral("S3")] = adcard::AreaText(s3->value(), s3->text());
    v[QStringLiteral("DOM")] = dom->text().trimmed();
    // An empty call date becomes a null value that still has the date-time type, and is bound as
    // NULL. A date given is stored with the time 00:00.
    v[QStringLiteral("DATE_RING")] =
        ring.isValid() ? QVariant(QDateTime(ring, QTime(0, 0))) : QVariant(QMetaType(QMetaType::QDateTime));
    v[QStringLiteral("FOTO")] = feFoto->text();
    v[QStringLiteral("FIO")] = FIO->text().trimmed();
    v[QStringLiteral("ORIENTIR")] = m_orientir;
    v[QStringLiteral("KOMM")] = komm->toPlainText().trimmed();
    return v;
}

// Writes the card in this order: check the price, open a separate connection, settle an earlier
// save in doubt, merge, run the update procedure, add a call record if one is due, commit. A
// database error or a refused merge leaves the card open with its edits; only a finished commit
// leads to the refresh and closes it.
void TAdCard::btnSaveClick()
{
    // The card updates existing advertisements; without an id there is no row to merge onto.
    if (id->value() <= 0)
        return;
    int price = 0;
    // Checked before the connection is opened, so a price that can't be read costs no database
    // work and the agent can correct it.
    if (!adcard::ParsePrice(cena->text(), !m_bk, price)) {
        ShowError(QStringLiteral("\"") + cena->text().trimmed() + QStringLiteral("\" - неверная цена: укажите целое число"));
        return;
    }
    const QString name = QStringLiteral("adcard_writer");
    bool callRecord = false;   // a call record is news to the caller
    try {
        // A connection of its own keeps this transaction apart from the readings on the shared
        // one, and a rollback undoes nothing but this save.
        QSqlDatabase db = dm1->CloneConnection(name);
        // The order matters: Qt wants no handle or query left on a connection when it is removed.
        // The queries live in the inner block and are gone by then, the handle is emptied here,
        // and the name becomes free for the next save. It runs on every way out, also on an
        // exception.
        auto cleanup = qScopeGuard([&] {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        });
        // A save said to have failed may have gone through all the same: the
        // card then goes on from it, its call record not written again.
        m_doubt.Resolve(db);
        if (!db.transaction())
            throw DbErrorOf(db.lastError());
        try {
            QSqlQuery q(db);
            const QString tel1 = TEL1->text().trimmed(), tel2 = TEL2->text().trimmed(), tel3 = TEL3->text().trimmed(),
                          tel4 = TEL4->text().trimmed();
            // Written onto the advertisement as it is now (read again, locked,
            // in this transaction): what this agent changed goes over it, what
            // another workstation saved since the card read it stays.
            const QVariantMap mine = CardValues(price);
            // Stays 0 unless a call record is written in this save; the later steps read 0 as
            // "none".
            qint64 ringId = 0;
            rowmerge::Outcome merged;
            if (!cardrow::MergeOntoRow(q, m_held, table(), id->value(), mine, adcard::FieldCaptions(),
                                       QStringLiteral("Объявление ID %1 удалено на другом рабочем месте, пока карточка "
                                                      "была открыта. Оно не сохранено.").arg(id->value()),
                                       merged)) {
                // The merge did not go ahead. Nothing has been written, so the transaction is
                // dropped and the card stays open with the agent's edits.
                db.rollback();
                return;
            }
            // The order is that of the procedures' parameters. The first 18 names, ID to VALUTA,
            // are common to both; the last 8, S2 to KOMM, belong to INET_U alone. mid(0, 18) cuts
            // the list there, so a name put in before VALUTA also reaches INET_BK_U.
            static const QStringList params = {"ID", "MSG", "TEL1", "TEL2", "TEL3", "TEL4", "AR", "PR", "PL",
                                               "RAYON", "KOMNAT", "S", "SUCH", "E1", "E2", "ULICA", "CENA", "VALUTA",
                                               "S2", "S3", "DOM", "DATE_RING", "FOTO", "FIO", "ORIENTIR", "KOMM"};
            cardrow::ExecuteProcedure(q, QLatin1String(m_bk ? "INET_BK_U" : "INET_U"),
                                      m_bk ? params.mid(0, 18) : params, merged.values);
            if (!m_bk) {
                const QDate ring = DATE_RING->value();
                // An empty date edit counts as an empty text, the form date_ring_old has when the
                // advertisement had no call date. Otherwise a missing date could look like a
                // changed one.
                const QString ringText = ring.isValid() ? DATE_RING->text() : QString();
                if (adcard::CallRecordDue(cena->text(), cena_old->text(), valuta->currentText(), valuta_old->text(),
                                          ringText, date_ring_old->text(), ring, tel1)) {
                    CallRecord r;
                    r.dateinp = QDateTime(ring, QTime(0, 0));
                    r.idmsg = id->value();
                    r.tel1 = tel1;
                    r.tel2 = tel2;
                    r.tel3 = tel3;
                    r.tel4 = tel4;
                    // Built from both the new and the old price, currency and date, so the hidden
                    // old values must still be unchanged here; takeOn replaces them later. The
                    // result is cut to 250 characters.
                    r.komm = adcard::CallRecordText(cena->text().trimmed(), valuta->currentText().trimmed(),
                                                    cena_old->text(), valuta_old->text(), date_ring_old->text(),
                                                    PL->currentText().trimmed(), street->currentText().trimmed(),
                                                    dom->text().trimmed())
                                 .left(250);
                    QSqlQuery rq(db);
                    // The seven question marks are filled in the order of the list: four phones,
                    // the text, the call date, the advertisement's id. The procedure returns a row
                    // with the new record's id, and no row leaves ringId at 0.
                    Exec(rq, QStringLiteral("execute procedure RING_IU(0,?,?,?,?,'',?,?,0,null,null,?,'',0)"),
                         {r.tel1, r.tel2, r.tel3, r.tel4, DbText(r.komm), r.dateinp, r.idmsg});
                    ringId = rq.next() ? rq.value(0).toLongLong() : 0;
                    rq.finish();
                }
            }
            q.finish();
            // A call record written: what the card compares the next save
            // with, taken on once the commit went through or found to have
            // gone through by the next save (the advertisement as saved, its
            // price, currency and call date as this save gave them).
            std::function<void()> takeOn;
            if (ringId > 0) {
                // The row is read back inside the transaction, so it already shows what the
                // procedure wrote. The widget texts are copied now, since the agent may have
                // edited them by the time this runs. Without these new starting values the next
                // save would compare with the old price and could find the same call record due
                // again.
                takeOn = [this, saved = cardrow::ReadRow(q, table(), QStringLiteral("ID"), id->value()),
                          shown = mine, price = cena->text(), currency = valuta->currentText(),
                          ring = DATE_RING->text()] {
                    cena_old->setText(price);
                    valuta_old->setText(currency);
                    date_ring_old->setText(ring);
                    m_held.Hold(saved, shown);
                };
            }
            // Has to come before the commit. If the connection breaks while committing, the
            // outcome is unknown, and the note left here is what Resolve has to go on at the next
            // save.
            m_doubt.Saving(QStringLiteral("RING"), ringId, true, std::move(takeOn));
            if (!db.commit())
                throw DbErrorOf(db.lastError());
            callRecord = m_doubt.Committed();
            dbnet::NoteSaved();
        } catch (...) {
            // Catches every kind of exception, so the transaction doesn't outlive a failure, and
            // passes it on. A DbError is then shown by the handler outside, and the card stays
            // open.
            db.rollback();
            throw;
        }
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    m_saved = true;
    // Reached after the commit, so the caller reads the new values. It also runs before accept,
    // while the card is still on screen.
    refreshCaller(callRecord);
    accept();
}

// The caller is known by the name in eSrc, and the name has to fit the kind of card. An empty or
// unknown name refreshes nothing. The call list is told only when this save wrote a call record,
// which the INET_BK card doesn't do.
void TAdCard::refreshCaller(bool callRecord)
{
    const QString src = eSrc->text();
    if (!m_bk && src == QLatin1String("fInfoAnaliz")) {
        adwindows::callback(src, QStringLiteral("ReopenInet"));
        if (callRecord)
            adwindows::callback(src, QStringLiteral("RingChanged"));
    } else if (!m_bk && src == QLatin1String("fProverkaTel") && fProverkaTel) {
        // This grid is reopened directly, so a database error can come up here. It is shown and
        // goes no further, because the advertisement is already saved or deleted and the card
        // still has to close.
        try {
            fProverkaTel->dxDBGridInet->reopenKeepPosition();
        } catch (const DbError &e) {
            ShowError(e);
        }
    } else if (m_bk && src == QLatin1String("fInfoAnalizBK")) {
        adwindows::callback(src, QStringLiteral("ReopenInet"));
    }
}

void TAdCard::bbCancelClick()
{
    reject();
}

void TAdCard::SpeedButton1Click()
{
    const QString error = safeopen::OpenWebPage(eWWW->text());
    if (!error.isEmpty())
        ShowError(error);
}

void TAdCard::SpeedButton3Click()
{
    const QString folder = feFoto->text().trimmed();
    if (folder.isEmpty())
        return;
    // Tested at the click, since the folder may have been moved or renamed after the text was
    // entered.
    if (!QFileInfo(folder).isDir()) {
        ShowError(QStringLiteral("Папка не найдена: ") + folder);
        return;
    }
    seams::openFolderOrSay(folder, ApplicationTitle);
}

void TAdCard::SpeedButton2Click()
{
    // The same condition as in UpdateButtons, tested again because the method can be called
    // without the button.
    if (id->value() <= 0 || TEL1->text().size() < 5)
        return;
    // The history window works on copies of the card's present phones, including ones typed but
    // not saved yet. They and the id are set before it runs.
    auto *r = new TfRing(this);
    fRing = r;
    r->t1->setText(TEL1->text());
    r->t2->setText(TEL2->text());
    r->t3->setText(TEL3->text());
    r->t4->setText(TEL4->text());
    r->idmsg->setText(QString::number(id->value()));
    r->setWindowTitle(r->windowTitle() + QStringLiteral(" :: ") + TEL1->text());
    seams::execDialog(r);
    delete r;
}

void TAdCard::SpeedButton4Click()
{
    if (id->value() <= 0 || TEL1->text().size() < 5)
        return;
    // The phones are taken as the edits show them now, saved or not. The last argument names this
    // card as the place the call comes from.
    AddCallRecord(this, {TEL1->text(), TEL2->text(), TEL3->text(), TEL4->text()}, QString::number(id->value()), tag());
}

void TAdCard::SpeedButton5Click(const QString &text)
{
    // The clipboard is read when no text is passed, as the button's click does.
    const QString pasted = text.isEmpty() ? QApplication::clipboard()->text() : text;
    const QString number = adcard::ClipboardPhone(pasted);
    const QList<QLineEdit *> tels{TEL1, TEL2, TEL3, TEL4};
    QStringList values;
    for (QLineEdit *t : tels)
        values << t->text();
    // The answer is an index into the list of edits, so values has to be built in the same order:
    // 0 is TEL1 and 3 is TEL4. A negative answer means that the number has no place to go, and the
    // agent is told why.
    const int i = adcard::ClipboardTarget(number, values);
    if (i >= 0)
        tels[i]->setText(number);
    else
        seams::message(seams::BoxKind::Info, windowTitle(), PastedPhoneRefusal(number, values));
}

void TAdCard::SpeedButton6Click()
{
    auto *f = new TfMsgCardFullInfo(this);
    fMsgCardFullInfo = f;
    // The link must be set before the dialog runs, because its FormShow makes the request from
    // this edit.
    f->eWWW->setText(eWWW->text());
    seams::execDialog(f);
    delete f;
    fMsgCardFullInfo = nullptr;
}

void TAdCard::bbDelClick()
{
    if (m_bk || id->value() <= 0)
        return;
    bool deleted = false;
    try {
        // The question to the agent is passed in as a function, so DeletePrivateAd decides when to
        // ask and what the question says. Any answer but Yes, closing the box included, counts as
        // no.
        deleted = adcard::DeletePrivateAd(id->value(), [](const QString &q) {
            return seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"), q,
                                  QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes;
        });
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Nothing was deleted, for instance because the agent said no, so the card stays open as it
    // was.
    if (!deleted)
        return;
    refreshCaller(false);
    // Closes without accept, since no edits were saved; the caller was already refreshed above.
    reject();
}

// --- the full text -----------------------------------------------------------------------

TfMsgCardFullInfo::TfMsgCardFullInfo(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fMsgCardFullInfo"));
    setWindowTitle(QStringLiteral("Полный текст объявлений"));
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    eWWW = lineEdit(QStringLiteral("eWWW"), 1000, this);
    // The address is there to be seen; FormShow and the button take it from this edit, so it must
    // not be changed by hand.
    eWWW->setReadOnly(true);
    eWWW->setEnabled(false);
    SpeedButton1 = pushButton(QStringLiteral("SpeedButton1"), QStringLiteral("Открыть ссылку"), this);
    bbCancel = pushButton(QStringLiteral("bbCancel"), QStringLiteral("Закрыть"), this);
    top->addWidget(eWWW, 1);
    top->addWidget(SpeedButton1);
    top->addWidget(bbCancel);
    lay->addLayout(top);
    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // The page is shown from memory: nothing it names is loaded, and a link
    // leaves only as a web page for the desktop's browser.
    WebBrowser1->setOpenLinks(false);
    WebBrowser1->setOpenExternalLinks(false);
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        // The scheme is compared in lower case, and only http and https pass. A click on another
        // kind of link, such as mailto or file, does nothing.
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            safeopen::OpenWebPage(url.toString());
    });
    lay->addWidget(WebBrowser1, 1);
    cbMsg = new QListWidget(this);
    cbMsg->setObjectName(QStringLiteral("cbMsg"));
    cbMsg->setMaximumHeight(60);
    lay->addWidget(cbMsg);
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    pnlWait = windowwait::MakePanel(this, QStringLiteral("Идет загрузка полного текста объявления.\nДождитесь окончания ...."));
    resize(900, 600);
}

void TfMsgCardFullInfo::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Once per dialog: a later show event must not load the text a second time.
    if (!m_shown) {
        m_shown = true;
        // The text is asked for once the window is on screen.
        windowwait::ShowPanel(pnlWait, true);
        windowwait::AfterShown(this, [this] { FormShow(); });
    }
}

// Adds a line with the present time and scrolls to it, so the latest message is visible in the low
// list.
void TfMsgCardFullInfo::log(const QString &text, const QColor &color)
{
    auto *item = new QListWidgetItem(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + text);
    item->setForeground(color);
    cbMsg->addItem(item);
    cbMsg->scrollToBottom();
}

void TfMsgCardFullInfo::FormShow()
{
    // The window can be closed while the request runs, and the object may then be gone when Get
    // returns. The guarded pointer is how that is noticed; after Get no member may be touched
    // before the check.
    const QPointer<TfMsgCardFullInfo> self(this);
    windowwait::ShowPanel(pnlWait, true);
    svc::Options opt;
    // The request gives up after 20 seconds.
    opt.timeoutMs = 20000;
    const svc::Reply r = svc::Get(adcard::FullTextRequest(eWWW->text()), windowwait::For(this, opt));
    if (windowwait::Gone(self))
        return;
    // The panel comes down on success and failure alike, before the result is looked at, so it
    // can't stay over the message or the text.
    windowwait::ShowPanel(pnlWait, false);
    if (!r.ok) {
        // A lost connection in the window's words, then the details; any
        // other failure (a full disk under Tmp) by its reason alone.
        if (r.connectionFault())
            log(QStringLiteral("Программа не может соединиться с веб-сервером - проверьте наличие подключения к интернету."),
                Qt::red);
        log(r.error, Qt::red);
        return;
    }
    const QString html = r.text();
    // Kept as the program always kept it; shown from the text, not the file.
    // Made new and put at its name once whole.
    QDir().mkpath(ProgramPath + QStringLiteral("Tmp"));
    scratch::File f;
    // The steps depend on each other: the file gets its final name only after a complete write. If
    // one fails, the copy is skipped without a message and the text is still shown.
    if (f.createFor(ProgramPath + QStringLiteral("Tmp"), QStringLiteral("msgfull.html")) && f.write(r.body))
        f.place();
    WebBrowser1->setHtml(html);
    log(QStringLiteral("Полный текст объявления успешно загружен."), QColor(0, 128, 0));
}

void TfMsgCardFullInfo::SpeedButton1Click()
{
    const QString error = safeopen::OpenWebPage(eWWW->text());
    if (!error.isEmpty())
        ShowError(error);
}

// --- the complaint -------------------------------------------------------------------------

TfBadmsg::TfBadmsg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fBadmsg"));
    setWindowTitle(QStringLiteral("Жалоба на объявление"));
    auto *lay = new QVBoxLayout(this);
    auto *tels = new QHBoxLayout;
    t1 = lineEdit(QStringLiteral("t1"), 13, this);
    t2 = lineEdit(QStringLiteral("t2"), 13, this);
    t3 = lineEdit(QStringLiteral("t3"), 13, this);
    tels->addWidget(boldLabel(QStringLiteral("Телефоны"), this));
    for (QLineEdit *t : {t1, t2, t3}) {
        // The numbers are those of the advertisement and can't be edited; the opener fills them
        // in.
        t->setEnabled(false);
        tels->addWidget(t);
    }
    lay->addLayout(tels);
    lay->addWidget(boldLabel(QStringLiteral("Текст жалобы"), this));
    msg = new QComboBox(this);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setEditable(true);
    msg->addItems({QStringLiteral("с этого номера не давали объявление"), QStringLiteral("грубят, угрожают"),
                   QStringLiteral("номер не обслуживается"), QStringLiteral("развод на деньги"),
                   QStringLiteral("черные риэлторы, дают левые варианты"),
                   QStringLiteral("информационщики мошенники")});
    // Without this the first reason would be preselected, and a complaint could go out with a
    // reason nobody chose.
    msg->setCurrentText(QString());
    lay->addWidget(msg);
    auto *note = new QLabel(QStringLiteral("Жалоба уйдет в общую базу жалоб на телефоны: выберите причину из списка или "
                                           "напишите свою."),
                            this);
    note->setWordWrap(true);
    lay->addWidget(note);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = pushButton(QStringLiteral("BitBtn1"), QStringLiteral("Отправить жалобу"), this);
    auto *close = pushButton(QStringLiteral("bbClose"), QStringLiteral("Закрыть"), this);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(close);
    lay->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Keeps the window from being made smaller than its contents need, with the wrapped note among
    // them.
    lay->setSizeConstraint(QLayout::SetMinimumSize);
    resize(560, 230);
}

void TfBadmsg::BitBtn1Click()
{
    // The first phone alone decides: with 5 characters the complaint is refused, with 6 it goes
    // on. The second and third are sent as they are, even when empty.
    if (t1->text().size() < 6) {
        seams::message(seams::BoxKind::Info, windowTitle(),
                       QStringLiteral("У объявления нет номера телефона, на который можно пожаловаться."));
        return;
    }
    // The test is on the text after ComplaintText has worked on it, so what is typed can still
    // count as no reason. The cursor goes back to the field.
    if (adcard::ComplaintText(msg->currentText()).isEmpty()) {
        seams::message(seams::BoxKind::Info, windowTitle(),
                       QStringLiteral("Выберите причину жалобы из списка или напишите свою."));
        msg->setFocus();
        return;
    }
    svc::Options options;
    options.timeoutMs = 20000;
    options.allowEmpty = true;   // the reply is not read
    // Closing the dialog breaks the request off; nothing is said after it.
    const QPointer<TfBadmsg> self(this);
    svc::Reply r;
    {
        // Lives for this inner block only, so the button's waiting state ends as soon as the
        // request returns and before the reply is judged.
        const buttonwait::Waiting waiting(BitBtn1, buttonwait::kSending);
        r = svc::Get(adcard::ComplaintRequest(t1->text(), t2->text(), t3->text(), msg->currentText()),
                     windowwait::For(this, options));
    }
    // The dialog was closed during the request, so neither its edits nor a message may be used any
    // more.
    if (windowwait::Gone(self))
        return;
    if (!r.ok) {
        // An error page is no more sent than no answer: the dialog stays
        // with the complaint for another try.
        ShowError(buttonwait::NotSentText(QStringLiteral("Жалоба не отправлена."), r));
        return;
    }
    // Reached only after a good reply, so the dialog closes as accepted only when the complaint
    // went out.
    accept();
}
