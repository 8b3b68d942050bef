/*
 * Fetches a web page with the pictures of one advertisement, shows it from a local file, and saves
 * the pictures to disk folders or into an object of the store. The caller fills the hidden
 * address, telephone and id fields before the first show, because the folder button and later the
 * store search are worked out from them. BitBtn2Click has to succeed first: it keeps the page in
 * PageText and PageUrl, and both saving walks read their picture list from those two. m_busy keeps
 * the fetch and the walks from overlapping, and m_stop, set by an attempt to close, ends a walk
 * between two pictures.
 */
#include "companion/fotomsg.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/safeopen.h"
#include "app/service.h"
#include "companion/adphotos.h"
#include "companion/storecards.h"
#include "companion/storedb.h"
#include "companion/storeobjects.h"
#include "companion/storephotos.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "platform/webview.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

TfFotoMsg *fFotoMsg = nullptr;

namespace {
const QString kNoPhotos = QStringLiteral("Нет фотографий в нашей базе. Попробуйте открыть ссылку оригинал.");
const QString kNoNetwork =
    QStringLiteral("Программа не может соединиться с веб-сервером - проверьте наличие подключения к интернету.");
// The photo page is asked for as an old desktop browser asks.
const QString kPageAgent =
    QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)");
} // namespace

// Builds the whole window in code. The widgets hidden here are either filled by the caller or
// shown later by a result: sbFotoSee when a photo folder exists, GroupBoxTAVO when the store
// search finds rows, Panel15 during a fetch. Both save buttons start disabled, since there is no
// page text to take pictures from yet.
TfFotoMsg::TfFotoMsg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFotoMsg"));
    setWindowTitle(QStringLiteral("Фото объявления с первоисточника"));
    auto *lay = new QVBoxLayout(this);

    // What the caller fills.
    eURL = new QLineEdit(this);
    eURL->setObjectName(QStringLiteral("eURL"));
    eURL->hide();
    tel1 = new QLineEdit(this);
    tel2 = new QLineEdit(this);
    tel3 = new QLineEdit(this);
    tel4 = new QLineEdit(this);
    int i = 1;
    for (QLineEdit *t : {tel1, tel2, tel3, tel4}) {
        t->setObjectName(QStringLiteral("tel%1").arg(i++));
        t->hide();
    }
    idMSGinet = new QSpinBox(this);
    idMSGinet->setObjectName(QStringLiteral("idMSGinet"));
    // A spin box stops at 99 by default and would clamp a larger id to it, so the range is opened
    // to the largest int. The value 0 stands for "no id" in PhotoFolders and bbSavePhotoClick.
    idMSGinet->setRange(0, std::numeric_limits<int>::max());
    idMSGinet->hide();

    // The top panel.
    auto *top = new QHBoxLayout;
    auto button = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        return b;
    };
    BitBtn2 = button(QStringLiteral("BitBtn2"), QStringLiteral("1. Загрузить фото"));
    bbSavePhoto = button(QStringLiteral("bbSavePhoto"), QStringLiteral("2. Сохранить фото на компьютере"));
    bbSavePhoto->setEnabled(false);
    sbFotoSee = button(QStringLiteral("sbFotoSee"),
                       QStringLiteral("За телефоном рекламодателя\nуже имеются сохранные фото.\nПросмотреть их."));
    sbFotoSee->setStyleSheet(QStringLiteral("color: maroon;"));
    sbFotoSee->hide();
    SpeedButton1 = button(QStringLiteral("SpeedButton1"), QStringLiteral("Открыть ссылку \nоригинал"));
    sbClose = button(QStringLiteral("sbClose"), QStringLiteral("Закрыть"));
    for (QPushButton *b : {BitBtn2, bbSavePhoto})
        b->setMinimumHeight(48);
    top->addWidget(BitBtn2);
    top->addWidget(bbSavePhoto);
    top->addWidget(sbFotoSee);
    top->addStretch(1);
    top->addWidget(SpeedButton1);
    top->addWidget(sbClose);
    lay->addLayout(top);
    Label1 = new QLabel(QStringLiteral("Данное приложение предназначено для быстрого сохранения фото объектов на Ваш "
                                       "компьютер.  Приложение адаптировано не для всех сайтов, \nпоэтому если где-то "
                                       "фото не получается сохранить через приложение, то сохраняйте фото "
                                       "непосредственно с карточки объявления в интернете."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(false);
    lay->addWidget(Label1);
    lPhotoPath = new QLabel(this);
    lPhotoPath->setObjectName(QStringLiteral("lPhotoPath"));
    lPhotoPath->setStyleSheet(QStringLiteral("color: navy; font-weight: bold; font-size: 13px;"));
    lPhotoPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(lPhotoPath);

    // The page.
    WebBrowser1 = new WebView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setScriptsEnabled(false);
    // The page is a local file that shows pictures of the web.
    WebBrowser1->setLocalContentCanAccessRemoteUrls(true);
    lay->addWidget(WebBrowser1, 3);

    GroupBoxTAVO = new QGroupBox(QStringLiteral("Объекты в Таво, к которым можно прикрепить эти фото"), this);
    GroupBoxTAVO->setObjectName(QStringLiteral("GroupBoxTAVO"));
    auto *tl = new QHBoxLayout(GroupBoxTAVO);
    mtBasket = new SqlRowsModel(this);
    dxDBGrid2 = new DataGrid(GroupBoxTAVO);
    dxDBGrid2->setObjectName(QStringLiteral("dxDBGrid2"));
    // The band number is the position of the column's heading in the setBands list below: 0 is
    // "Объекты", 1 "Продажа", 2 "Аренда", 3 "Телефоны". The cell styler also tests bands 1 and 2
    // by number, so reordering the headings means changing all three places.
    struct C { const char *field, *caption; int band; };
    static const C cols[] = {
        {"id", "ID", 0}, {"type_obj", "Тип", 0}, {"komnat", "Комнат", 0}, {"dateinp", "Дата+", 0}, {"gorod", "Город", 0},
        {"admrayon", "Район", 0}, {"street", "Улица", 0}, {"dom", "Дом", 0}, {"ee", "Эт-сть", 0}, {"s", "S", 0},
        {"status", "Статус", 0}, {"foto", "Фото", 0}, {"DATEPROZV", "Прозвон", 0}, {"CENA", "Цена", 1},
        {"VALUTA", "Валюта", 1}, {"prodazha", "Пр.", 1}, {"CENA_AR", "Цена", 2}, {"VALUTA_AR", "Валюта аренды", 2},
        {"arenda", "Ар.", 2}, {"CONTACTLICO", "Контактное лицо", 3}, {"TEL1", "Тел 1", 3}, {"tel2", "Тел 2", 3},
        {"tel3", "Тел 3", 3}, {"tel4", "Тел 4", 3}, {"tel5", "Тел 5", 3}, {"tel6", "Тел 6", 3},
    };
    QList<GridColumn> gc;
    for (const C &c : cols) {
        GridColumn g;
        g.name = QStringLiteral("col") + QLatin1String(c.field);
        g.field = QLatin1String(c.field);
        g.caption = QString::fromUtf8(c.caption);
        g.band = c.band;
        // Wide enough for the caption and for a typical value.
        static const QHash<QString, QString> samples = {
            {QStringLiteral("type_obj"), QStringLiteral("Помещение")}, {QStringLiteral("dateinp"), QStringLiteral("00.00.0000")},
            {QStringLiteral("DATEPROZV"), QStringLiteral("0000-00-00")}, {QStringLiteral("s"), QStringLiteral("00/00/00 м2")},
            {QStringLiteral("CENA"), QStringLiteral("0 000 000")}, {QStringLiteral("CENA_AR"), QStringLiteral("0 000 000")},
            {QStringLiteral("gorod"), QStringLiteral("Киев Киев")}, {QStringLiteral("street"), QStringLiteral("ул. Крещатик")},
        };
        // The telephone fields are spelled both "TEL1" and "tel2", hence the prefix test that
        // ignores case. The samples are looked up by exact spelling; a field without one gives an
        // empty string of width 0, and the caption alone decides.
        const QString sample = g.field.startsWith(QLatin1String("tel"), Qt::CaseInsensitive) ? QStringLiteral("0000000000")
                                                                                           : samples.value(g.field);
        // The wider of caption and sample plus 16 pixels, but at least 50. A caption of 40 and a
        // sample of 70 give 86; a caption of 10 with no sample gives 26, which is raised to 50.
        g.width = qMax(50, qMax(fontMetrics().horizontalAdvance(g.caption), fontMetrics().horizontalAdvance(sample)) + 16);
        if (g.field == QLatin1String("dateinp"))
            g.format = GridColumn::Format::Date;
        gc << g;
    }
    dxDBGrid2->setColumns(gc);
    dxDBGrid2->setBands({QStringLiteral("Объекты"), QStringLiteral("Продажа"), QStringLiteral("Аренда"), QStringLiteral("Телефоны")});
    dxDBGrid2->setKeyField(QStringLiteral("id"));
    dxDBGrid2->setModel(mtBasket);
    // Runs for a cell and reads the row's flags from the model, since EXCL, flag1, PARTNER and ARC
    // are not columns of the grid. The tests are not exclusive: a price cell of a row with EXCL 1
    // and ARC 1 passes through the band colour and the EXCL colour and ends white on black. Bold
    // survives, because the row rules set only colours.
    dxDBGrid2->setCellStyler([this](int row, const GridColumn &c, CellStyle &st) {
        auto val = [&](const char *f) { return mtBasket->value(row, QLatin1String(f)); };
        if (c.field == QLatin1String("foto")) {
            st.bold = true;
            st.foreground = QColor(128, 0, 128);
        }
        if (c.band == 1) {
            st.background = ColorFromBgr(0xDAD6FE);
            st.bold = c.field == QLatin1String("CENA");
        }
        if (c.band == 2)
            st.background = ColorFromBgr(0xCCFFCC);
        // Later rules win.
        if (!val("EXCL").isNull() && val("EXCL").toInt() == 1)
            st.background = ColorFromBgr(0x0080FF);
        // The null test matters here: a null converts to 0, so without it a row with no flag1
        // value would be painted as if the flag were 0. PARTNER and ARC are compared with 1, where
        // a null fails by itself.
        if (!val("flag1").isNull() && val("flag1").toInt() == 0) {
            st.background = ColorFromBgr(0xFF00FF);
            st.foreground = Qt::white;
        }
        if (val("PARTNER").toInt() == 1) {
            st.background = ColorFromBgr(0xFF0080);
            st.foreground = Qt::white;
        }
        if (val("ARC").toInt() == 1) {
            st.background = Qt::black;
            st.foreground = Qt::white;
        }
    });
    tl->addWidget(dxDBGrid2, 1);
    SpeedButton2 = new QPushButton(QStringLiteral("Сохранить \nфото \nв карточку \nобъекта"), GroupBoxTAVO);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setEnabled(false);
    tl->addWidget(SpeedButton2);
    lay->addWidget(GroupBoxTAVO, 2);
    GroupBoxTAVO->hide();
    pmTavo = new QMenu(this);
    pmTavo->setObjectName(QStringLiteral("pmTavo"));
    N2 = pmTavo->addAction(QStringLiteral("Открыть карточку объекта"));
    N2->setObjectName(QStringLiteral("N2"));
    N5 = pmTavo->addAction(QStringLiteral("Фото в \"Таво\""));
    N5->setObjectName(QStringLiteral("N5"));
    pmTavo->addSeparator();
    N3 = pmTavo->addAction(QStringLiteral("Удалить объект из \"Таво\""));
    N3->setObjectName(QStringLiteral("N3"));
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    connect(dxDBGrid2, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) { pmTavo->popup(p); });
    connect(dxDBGrid2, &DataGrid::rowDoubleClicked, this, [this] { N2Click(); });
    connect(dxDBGrid2, &DataGrid::currentRowChanged, this, [this] { UpdateStoreItems(); });
    // Sets the menu items for the still empty grid. It has to come after N2, N5 and N3 are
    // created, because UpdateStoreItems uses all three pointers.
    UpdateStoreItems();

    // The log.
    cbMsg = new QTextEdit(this);
    cbMsg->setObjectName(QStringLiteral("cbMsg"));
    cbMsg->setReadOnly(true);
    cbMsg->setLineWrapMode(QTextEdit::NoWrap);
    cbMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cbMsg->setFixedHeight(75);
    QPalette pal = cbMsg->palette();
    pal.setColor(QPalette::Base, ColorFromBgr(0xD3FECF));
    pal.setColor(QPalette::Text, Qt::black);
    cbMsg->setPalette(pal);
    lay->addWidget(cbMsg);

    // Busy while the page is fetched.
    Panel15 = new QFrame(this);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setFrameShape(QFrame::Box);
    Panel15->setAutoFillBackground(true);
    QPalette white = Panel15->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel15->setPalette(white);
    auto *bl = new QVBoxLayout(Panel15);
    auto *busy = new QProgressBar(Panel15);
    // An equal minimum and maximum of 0 turns the bar into a moving busy indicator, as the length
    // of the fetch is not known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    bl->addWidget(busy);
    auto *wait = new QLabel(QStringLiteral("Идет загрузка и обработка информации. \nДождитесь окончания ...."), Panel15);
    wait->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    wait->setAlignment(Qt::AlignCenter);
    bl->addWidget(wait);
    Panel15->hide();

    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(bbSavePhoto, &QPushButton::clicked, this, [this] { bbSavePhotoClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(sbFotoSee, &QPushButton::clicked, this, [this] { sbFotoSeeClick(); });
    connect(sbClose, &QPushButton::clicked, this, [this] { sbCloseClick(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    // Within the work area of small screens.
    QSize size(980, 760);
    // Leaves 20 pixels of width and 50 of height for the frame. With a work area of 1024 x 728 the
    // limit is 1004 x 678, and the window opens at 980 x 678.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(20, 50));
    resize(size);
}

// Clears the global pointer only when it names this window, so that destroying one window does not
// lose another that has taken its place.
TfFotoMsg::~TfFotoMsg()
{
    if (fFotoMsg == this)
        fFotoMsg = nullptr;
}

// FormShow runs on the first show only. Hiding and showing the window again does not repeat it, so
// telephones or an id changed in between do not reach the folder button this way.
void TfFotoMsg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// While busy, closing only asks the work to stop: the flag ends the walk, the abort ends the
// request made with this window as its owner, and the window stays open. The handlers are still
// using its members at that point, so it must not go away under them. Closing succeeds once they
// have reset m_busy.
void TfFotoMsg::closeEvent(QCloseEvent *e)
{
    if (m_busy) {
        // The request in progress ends first; the walk stops after it.
        m_stop = true;
        svc::Abort(this);
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape and the close button come here and not through closeEvent, so the same busy check is
// needed again.
void TfFotoMsg::reject()
{
    if (m_busy) {
        m_stop = true;
        svc::Abort(this);
        return;
    }
    QDialog::reject();
}

void TfFotoMsg::sbCloseClick()
{
    reject();
}

QStringList TfFotoMsg::Tels() const
{
    return {tel1->text(), tel2->text(), tel3->text(), tel4->text()};
}

// Lists the existing photo folders of this advertisement, telephones first and then the id. With
// tel1 "123", the other telephones blank and an id of 57, the names tried are "123" and "ID_57". A
// name that yields no folder or no directory on disk is dropped, and two telephones leading to one
// folder list it once.
QStringList TfFotoMsg::PhotoFolders() const
{
    QStringList names;
    for (QLineEdit *t : {tel1, tel2, tel3, tel4})
        if (!t->text().trimmed().isEmpty())
            names << t->text().trimmed();
    if (idMSGinet->value() > 0)
        names << QStringLiteral("ID_%1").arg(idMSGinet->value());
    QStringList out;
    for (const QString &n : names) {
        const QString folder = safeopen::PhotoFolder(n);
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !out.contains(folder))
            out << folder;
    }
    return out;
}

// Asks the disk anew on each call, so it has to be called again after pictures were saved; the
// first save may have created the folder.
void TfFotoMsg::UpdateFotoSee()
{
    sbFotoSee->setVisible(!PhotoFolders().isEmpty());
}

void TfFotoMsg::FormShow()
{
    lPhotoPath->setText(QStringLiteral("Фото сохраняются в папку ") + QDir::toNativeSeparators(PhotoPath));
    UpdateFotoSee();
}

// Appends through a cursor of its own, so the place where the user clicked or selected does not
// matter. A new block is started only when the log already has text, which avoids a blank first
// line. The colour is given with the insertion, otherwise the new line would take over that of the
// line before it.
void TfFotoMsg::AddFotoMsgLogLine(const QString &text, const QColor &color)
{
    QTextCursor c(cbMsg->document());
    c.movePosition(QTextCursor::End);
    if (!cbMsg->document()->isEmpty())
        c.insertBlock();
    QTextCharFormat f;
    f.setForeground(color);
    c.setCharFormat(f);
    c.insertText(text, f);
    cbMsg->setTextCursor(c);
    cbMsg->ensureCursorVisible();
}

QStringList TfFotoMsg::LogLines() const
{
    if (cbMsg->document()->isEmpty())
        return {};
    return cbMsg->toPlainText().split(QLatin1Char('\n'));
}

// The loop returns at the first fragment, which is enough because a line is written in a single
// colour. A line number out of range or an empty line gives an invalid QColor.
QColor TfFotoMsg::LogLineColor(int line) const
{
    const QTextBlock b = cbMsg->document()->findBlockByNumber(line);
    if (!b.isValid())
        return {};
    for (auto it = b.begin(); !it.atEnd(); ++it)
        return it.fragment().charFormat().foreground().color();
    return {};
}

// Used for the fetch only; the two walks set m_busy themselves and so run without the panel.
// m_stop is cleared when work begins and not when it ends, so a stop asked for during an earlier
// run cannot end the next one at once.
void TfFotoMsg::SetBusy(bool busy)
{
    m_busy = busy;
    if (busy) {
        m_stop = false;
        Panel15->adjustSize();
        Panel15->move((width() - Panel15->width()) / 2, (height() - Panel15->height()) / 2);
        Panel15->raise();
    }
    Panel15->setVisible(busy);
    BitBtn2->setEnabled(!busy);
}

// Builds the request address with the advertisement's link as the LNK parameter. When ServerUrl
// contains ".ua", the photo server replaces the usual base, with the default one used if the
// setting is blank. The added path begins with a slash, so all trailing slashes of that server are
// removed first: a setting that ends in "//" loses both.
QString TfFotoMsg::PhotoPageUrl(const QString &link)
{
    QString base = svc::BaseUrl();
    if (ServerUrl.contains(QLatin1String(".ua"))) {
        base = PhotoServerUrl.trimmed().isEmpty() ? DefaultPhotoServerUrl : PhotoServerUrl.trimmed();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
    }
    return base + svc::Query(QStringLiteral("/inet_info/user_get_photo_html.php")).add(QStringLiteral("LNK"), link).str();
}

// Fetches the page and, if it holds pictures, shows it and enables saving. Both save buttons are
// switched off first and come back only at the end, so after a failed fetch the PageText of an
// earlier page cannot be saved by mistake. Every early return has to call SetBusy(false), or the
// window would stay busy and refuse to close.
void TfFotoMsg::BitBtn2Click()
{
    if (m_busy)
        return;
    bbSavePhoto->setEnabled(false);
    SpeedButton2->setEnabled(false);
    SetBusy(true);
    const QString address = PhotoPageUrl(eURL->text());
    svc::Options o;
    o.profile = svc::Profile::Browser;
    o.userAgent = kPageAgent;
    o.owner = this;
    const svc::Reply r = svc::GetUrl(QUrl(address), o);
    if (!r.ok) {
        // A lost connection in the window's words, then the details; any
        // other failure (a full disk under Tmp) by its reason.
        if (r.connectionFault()) {
            AddFotoMsgLogLine(kNoNetwork, Qt::red);
            if (!r.error.isEmpty())
                AddLogLine(r.error);
        } else {
            AddFotoMsgLogLine(r.told(kNoNetwork), Qt::red);
        }
        SetBusy(false);
        return;
    }
    const QString text = r.text();
    // A page without a single full address has no picture to offer, so it counts as "no photos"
    // although the request itself succeeded.
    if (!text.contains(QLatin1String("://"))) {
        AddFotoMsgLogLine(kNoPhotos, Qt::red);
        SetBusy(false);
        return;
    }
    // The page is shown from a file of its own, scripts off: made new and
    // put at its name once whole, held while the window shows it (the
    // browser reads it when it likes) so that an emptying of Tmp meanwhile
    // leaves it.
    const QString tmp = ProgramPath + QStringLiteral("Tmp");
    QDir().mkpath(tmp);
    // The three bytes in front are the UTF-8 byte order mark; they tell the browser the encoding
    // of a local file, which has no HTTP header to say it. The steps depend on each other, and the
    // first that fails skips the rest.
    if (!m_pageFile.createFor(tmp, QStringLiteral("photo.html")) || !m_pageFile.write("\xEF\xBB\xBF" + text.toUtf8())
        || !m_pageFile.place()) {
        // The page came; it is its file that could not be written.
        AddFotoMsgLogLine(m_pageFile.errorString(), Qt::red);
        SetBusy(false);
        return;
    }
    const QString pageFile = m_pageFile.path();
    PageText = text;
    // The address of the request is kept, not that of the local file, because ImageSources is
    // given it together with the text.
    PageUrl = QUrl(address);
    WebBrowser1->load(QUrl::fromLocalFile(pageFile));
    bbSavePhoto->setEnabled(true);
    SpeedButton2->setEnabled(true);
    if (store::Installed())
        TavoSearch();
    SetBusy(false);
}

// Saves the pictures of the loaded page one by one without fetching the page again. A picture that
// is skipped or fails is logged and the walk goes on. m_stop is tested before each picture, so
// after a stop the final line still appears, with the number saved so far.
void TfFotoMsg::bbSavePhotoClick()
{
    if (m_busy)
        return;
    const QStringList images = adphoto::ImageSources(PageText, PageUrl);
    const QString adId = idMSGinet->value() > 0 ? QString::number(idMSGinet->value()) : QString();
    m_busy = true;
    m_stop = false;
    bbSavePhoto->setEnabled(false);
    int saved = 0;
    for (int i = 0; i < images.size() && !m_stop; ++i) {
        const adphoto::Image img = adphoto::Take(images.at(i), i, adphoto::Walk::Save);
        if (!img.taken) {
            // shown on the page, but only JPG and GIF pictures are kept
            const QString url = images.at(i);
            AddLogLine(QStringLiteral("Не сохранено: ") + url.mid(url.lastIndexOf(QLatin1Char('/')) + 1)
                       + QStringLiteral(" (сохраняются только фото JPG и GIF)"));
            continue;
        }
        // The folder is chosen before the name, since FreeName looks for a free name inside that
        // folder. An empty folder means there is nowhere to save, and the test below then skips
        // the download.
        const QString folder = adphoto::ChooseFolder(PhotoPath, Tels(), adId, adphoto::Walk::Save);
        const QString path = folder + adphoto::FreeName(folder, img.fileName, adphoto::Walk::Save);
        QString error;
        if (!folder.isEmpty() && adphoto::Download(images.at(i), path, &error, nullptr, {}, this)) {
            AddLogLine(QStringLiteral("Сохранено: ") + QDir::toNativeSeparators(path));
            ++saved;
        } else {
            AddLogLine(QStringLiteral("Ошибка: ") + QDir::toNativeSeparators(path) + QStringLiteral(" (") + error
                       + QLatin1Char(')'));
        }
    }
    // Of five pictures with one skipped and one failed, this reports 3. A page that gave no
    // picture list writes nothing.
    if (!images.isEmpty())
        AddLogLine(QStringLiteral("Готово. Сохранено %1 фото.").arg(saved));
    m_busy = false;
    bbSavePhoto->setEnabled(true);
    UpdateFotoSee();
}

// A link with "?" but no "=" is taken as an advertisement that has no page, and its text is shown
// instead: "a?b" gives the message, while "a?id=5" and "a/5" are opened. A blank link has no "?"
// and so reaches the second test.
void TfFotoMsg::SpeedButton1Click()
{
    const QString link = eURL->text();
    if (link.contains(QLatin1Char('?')) && !link.contains(QLatin1Char('='))) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление без ссылки с сайта: ") + link);
        return;
    }
    if (link.trimmed().isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление без ссылки."));
        return;
    }
    const QString error = safeopen::OpenWebPage(link);
    if (!error.isEmpty())
        ShowError(error);
}

// Opens every folder found, but logs only the last one that did open; if none did, nothing is
// logged.
void TfFotoMsg::sbFotoSeeClick()
{
    QString last;
    for (const QString &folder : PhotoFolders())
        if (safeopen::OpenPhotoFolder(folder))
            last = folder;
    if (!last.isEmpty())
        AddFotoMsgLogLine(QStringLiteral("Открыта папка: ") + QDir::toNativeSeparators(last), Qt::blue);
}

// Looks up store objects by the four telephones and fills the grid. It returns false on a database
// error, which is logged in red and handed to the model, and the group box keeps the visibility it
// had. Finding nothing counts as success: the current row becomes -1 and the group box is hidden.
bool TfFotoMsg::TavoSearch()
{
    QList<QVariantList> rows;
    bool ok = true;
    try {
        rows = storeobjects::Find(store::Db(), Tels());
    } catch (const DbError &e) {
        AddFotoMsgLogLine(DbErrorWithHead(QStringLiteral("Ошибка базы \"Таво\":"), e.text()), Qt::red);
        mtBasket->fail(e.text());
        ok = false;
    }
    if (!ok)
        return false;
    mtBasket->setMemoryRows(storeobjects::Fields(), rows);
    dxDBGrid2->setCurrentRow(rows.isEmpty() ? -1 : 0);
    GroupBoxTAVO->setVisible(!rows.isEmpty());
    UpdateStoreItems();
    return true;
}

void TfFotoMsg::UpdateStoreItems()
{
    // The items act on the current store object.
    const bool row = dxDBGrid2->currentRow() >= 0;
    for (QAction *a : {N2, N5, N3})
        a->setEnabled(row);
}

// With no current row the id becomes 0 and nothing opens. An id alone does not say which table the
// object is in, so the row's TBL goes with it.
void TfFotoMsg::N2Click()
{
    const int id = dxDBGrid2->currentRow() < 0 ? 0 : dxDBGrid2->currentValue(QStringLiteral("id")).toInt();
    if (id <= 0)
        return;
    store::OpenExisting(dxDBGrid2->currentValue(QStringLiteral("TBL")).toString(), id, this);
}

void TfFotoMsg::N5Click()
{
    const int id = dxDBGrid2->currentRow() < 0 ? 0 : dxDBGrid2->currentValue(QStringLiteral("id")).toInt();
    if (id <= 0)
        return;
    store::OpenPhotos(id, dxDBGrid2->currentValue(QStringLiteral("TBL")).toString(), this);
}

// The question is asked only for a row with a valid id, as the test before it ends the condition
// otherwise. The row leaves the grid only after the store reports the deletion, so a refusal or an
// error leaves the list unchanged.
void TfFotoMsg::N3Click()
{
    const int row = dxDBGrid2->currentRow();
    const int id = row < 0 ? 0 : dxDBGrid2->currentValue(QStringLiteral("id")).toInt();
    if (id <= 0 || !AskYesNo(QStringLiteral("Удалить объект из Таво?")))
        return;
    try {
        // The row's own table only.
        if (storeobjects::Delete(store::Db(), dxDBGrid2->currentValue(QStringLiteral("TBL")).toString(), id)) {
            mtBasket->removeRowAt(row);
            UpdateStoreItems();
        }
    } catch (const DbError &e) {
        ShowError(e);
    }
}

// Stores the pictures of the loaded page in the current store object. Unlike bbSavePhotoClick it
// passes no advertisement id when choosing the folder, and skips pictures that were not taken
// without a log line. A bad picture costs only itself, while a database error ends the walk.
void TfFotoMsg::SpeedButton2Click()
{
    cbMsg->clear();
    const int id = dxDBGrid2->currentRow() < 0 ? 0 : dxDBGrid2->currentValue(QStringLiteral("id")).toInt();
    if (id <= 0 || m_busy)
        return;
    const QStringList images = adphoto::ImageSources(PageText, PageUrl);
    const QString tmp = ProgramPath + QStringLiteral("Tmp");
    m_busy = true;
    m_stop = false;
    SpeedButton2->setEnabled(false);
    for (int i = 0; i < images.size() && !m_stop; ++i) {
        const adphoto::Image img = adphoto::Take(images.at(i), i, adphoto::Walk::Attach);
        if (!img.taken)
            continue;
        const QString folder = adphoto::ChooseFolder(PhotoPath, Tels(), QString(), adphoto::Walk::Attach);
        const QString path = folder + adphoto::FreeName(folder, img.fileName, adphoto::Walk::Attach);
        // A picture that does not decode whole is left out; the others are
        // still stored. A large one is scaled to its stored size as it is
        // decoded.
        QString error;
        QImage picture;
        if (folder.isEmpty() || !adphoto::Download(images.at(i), path, &error, &picture, storephoto::StoredSize, this)) {
            AddLogLine(QStringLiteral("Ошибка: ") + QDir::toNativeSeparators(path) + QStringLiteral(" (") + error
                       + QLatin1Char(')'));
            continue;
        }
        const QByteArray jpeg = storephoto::Encode(picture);
        if (jpeg.isEmpty()) {
            AddLogLine(QStringLiteral("Ошибка: ") + QDir::toNativeSeparators(path)
                       + QStringLiteral(" (изображение не закодировано в JPEG)"));
            continue;
        }
        // Keeps a copy of the encoded picture under Tmp, in a folder named after the object's id.
        // Storing does not depend on it: if the file cannot be written, the walk goes on with the
        // bytes in memory.
        scratch::File last;
        if (last.createFor(tmp, QString::number(id) + QStringLiteral("/foto1.jpg")) && last.write(jpeg))
            last.place();
        try {
            // The last argument is the picture's place on the page counted from 1, not the number
            // stored so far. If the second of three pictures is left out, the others are passed as
            // 1 and 3.
            storephoto::Store(store::Db(), 0, id, jpeg, 1, i + 1);
        } catch (const DbError &e) {
            ShowError(e);
            break;
        }
        sbFotoSee->show();
        AddLogLine(QStringLiteral("Сохранено в Таво: ") + QDir::toNativeSeparators(path));
        // One stored picture is enough to hide the object list; it comes back when a new page is
        // loaded and TavoSearch finds rows again. The id was read before the loop, so the
        // remaining pictures still go to the same object.
        GroupBoxTAVO->hide();
    }
    m_busy = false;
    SpeedButton2->setEnabled(true);
}
