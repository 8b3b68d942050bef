/*
 * Shows the photographs of one store object in a modal list and adds, replaces or deletes them,
 * the first two through a second modal dialog. A picture comes from a file or the clipboard into
 * the dialog's Picture, is scaled and encoded to JPEG bytes, and reaches the table FOTO inside a
 * transaction; after the commit the dialog has its parent list read itself again. Hidden spin
 * boxes carry the keys between the windows and must be set before a window is shown, because the
 * first show event starts the reading. The list holds no picture bytes: those are fetched for the
 * one row on show. Failures travel as DbError up to the handler that began the work, which shows
 * them.
 */
#include "companion/storephotos.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "companion/storedb.h"
#include "platform/datagrid.h"
#include "platform/picture.h"
#include "platform/scratch.h"
#include "platform/seams.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

// Each constructor points its global at the newest window, and destruction sets it back to null,
// so both may be null at any time between dialogs.
TfFoto *fFoto = nullptr;
TfFOTOADD *fFOTOADD = nullptr;

namespace storephoto {

namespace {

const QString kNote = QStringLiteral("Фотографии маштабируются в квадрат 1000х1000px");

// Halves go to the even neighbour.
int roundHalfEven(double v)
{
    return int(std::nearbyint(v));   // the default rounding mode rounds halves to even
}

// The returned query has been executed but stands before its first row, so a caller must call
// next() before it reads a value. Forward-only has to be set before the execution and means that
// rows cannot be visited twice.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    Exec(q, sql, values);
    return q;
}

// Writes bytes to the file name below the program's Tmp folder, whole or
// not at all: made new and put at its name once written.
void writeTemp(const QString &name, const QByteArray &bytes)
{
    const QString tmp = ProgramPath + QStringLiteral("Tmp");
    QDir().mkpath(tmp);
    // The three steps are chained with ||, so the first one that fails stops the rest and
    // errorString() speaks of that step. The failure is thrown as DbError so that the callers need
    // one catch for database and disk alike.
    scratch::File f;
    if (!f.createFor(tmp, name) || !f.write(bytes) || !f.place())
        throw DbError(f.errorString());
}

} // namespace

// Scaling needs both sides above 1000 and unequal. For example 2000x1500 becomes 1000x750, and
// 1600x1540 gives 962.5 for the height, which is rounded to the even 962.
QSize StoredSize(const QSize &s)
{
    const int w = s.width(), h = s.height();
    if (w > 1000 && h > 1000 && h < w)
        return {1000, roundHalfEven(h * (1000.0 / w))};
    if (w > 1000 && h > 1000 && h > w)
        return {roundHalfEven(w * (1000.0 / h)), 1000};
    // Reached by squares such as 1200x1200 and by pictures with one side of 1000 or less, such as
    // 3000x900; they are stored at full size.
    return s;
}

QByteArray Encode(const QImage &image)
{
    // A null image has no size to draw at, so it ends here with empty bytes, the same answer as a
    // failed encoding.
    if (image.isNull())
        return {};
    const QSize size = StoredSize(image.size());
    // JPEG has no transparency. Painting over a white ground turns the transparent parts of a
    // picture white instead of leaving their colour to chance.
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has ended before the writer reads the
        // image below.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A picture that keeps its size is drawn pixel for pixel; only the other case goes through
        // the smooth scaling.
        if (size == image.size())
            p.drawImage(QPoint(0, 0), image);
        else
            p.drawImage(QRect(QPoint(0, 0), size), image);
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(90);
    w.setProgressiveScanWrite(false);
    w.setOptimizedWrite(false);
    if (!w.write(out))
        return {};
    return bytes;
}

int ProposedNumber(const QSqlDatabase &db, int idobj)
{
    // MAX over no rows still returns one row, holding null, which converts to 0: the first
    // photograph of an object is proposed number 1. With 3 and 7 stored the proposal is 8; gaps
    // are not filled.
    QSqlQuery q = run(db, QStringLiteral("select MAX(WWWNUM) NUM from FOTO where idobj=?"), {idobj});
    return (q.next() ? q.value(0).toInt() : 0) + 1;
}

void Store(const QSqlDatabase &db, int id, int idobj, const QByteArray &jpeg, int www, int wwwnum)
{
    // No transaction is opened here. The caller holds one, so that the id of a new row can be
    // looked up and the outcome settled before anything is committed.
    run(db, QStringLiteral("execute procedure FOTO_IU(?,?,?,?,?)"), {id, idobj, jpeg, www, wwwnum});
}

QByteArray Bytes(const QSqlDatabase &db, int id)
{
    QSqlQuery q = run(db, QStringLiteral("select FOTO from FOTO where id=?"), {id});
    // A row that does not exist and a row without a picture give the same empty result, so callers
    // need one test only.
    return q.next() && !q.value(0).isNull() ? q.value(0).toByteArray() : QByteArray();
}

} // namespace storephoto

using namespace storephoto;

// --- the list ------------------------------------------------------------------------------

TfFoto::TfFoto(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFoto"));
    setWindowTitle(QStringLiteral("Фото"));
    fFoto = this;
    auto *lay = new QVBoxLayout(this);
    seID = new QSpinBox(this);
    seID->setObjectName(QStringLiteral("seID"));
    // A spin box ends at 99 by default and silently clamps what it is given, so the range must be
    // widened before an object id is put in.
    seID->setRange(0, std::numeric_limits<int>::max());
    seID->hide();
    eSrc = new QLineEdit(this);
    eSrc->setObjectName(QStringLiteral("eSrc"));
    eSrc->hide();

    auto *row = new QHBoxLayout;
    auto *gb = new QGroupBox(QStringLiteral("Список фото"), this);
    auto *gl = new QVBoxLayout(gb);
    qFoto = new SqlRowsModel(this);
    dxDBFoto = new DataGrid(gb);
    dxDBFoto->setObjectName(QStringLiteral("dxDBFoto"));
    // Names and fields are plain ASCII and go through QLatin1String; the caption is Cyrillic and
    // therefore has to arrive as a QString.
    auto column = [](const char *name, const char *field, const QString &caption, int width) {
        GridColumn c;
        c.name = QLatin1String(name);
        c.field = QLatin1String(field);
        c.caption = caption;
        c.width = width;
        return c;
    };
    GridColumn date = column("colDate", "DATEINP", QStringLiteral("Дата"), 70);
    date.format = GridColumn::Format::Date;
    date.summary = GridColumn::Summary::Count;
    date.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn num = column("colNum", "WWWNUM", QStringLiteral("№ п/п"), 45);
    GridColumn www = column("colWWW", "WWW", QStringLiteral("WWW"), 40);
    dxDBFoto->setColumns({date, num, www});
    dxDBFoto->setBands({QStringLiteral("Фото")});
    dxDBFoto->setFooterVisible(true);
    dxDBFoto->setModel(qFoto);
    const QIcon on = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon off = style()->standardIcon(QStyle::SP_DialogCancelButton);
    // The styler runs long after this constructor has returned, so the two icons are captured by
    // value. A WWW of 1 gets the tick; any other value, null included, gets the cross, and the
    // number beneath is hidden.
    dxDBFoto->setCellStyler([this, on, off](int r, const GridColumn &c, CellStyle &s) {
        if (c.field != QLatin1String("WWW"))
            return;
        s.icon = qFoto->value(r, QStringLiteral("WWW")).toInt() == 1 ? on : off;
        s.hideText = true;
    });
    dxDBFoto->view()->setToolTip(QStringLiteral("WWW: галочка — размещать на сайте, крестик — не размещать на сайте"));
    dxDBFoto->setMinimumWidth(220);
    gl->addWidget(dxDBFoto);
    row->addWidget(gb);

    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setFixedSize(1000, 1000);
    // The label was made without a parent; setWidget hands it to the scroll area, which then owns
    // it.
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(Image1);
    scroll->setMinimumSize(520, 420);
    row->addWidget(scroll, 1);
    lay->addLayout(row, 1);

    auto *note = new QLabel(kNote, this);
    lay->addWidget(note);
    auto *buttons = new QHBoxLayout;
    BitBtn3 = new QPushButton(QStringLiteral("Добавить"), this);
    BitBtn4 = new QPushButton(QStringLiteral("Ред-ть"), this);
    BitBtn5 = new QPushButton(QStringLiteral("Удалить"), this);
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    bbClose->setObjectName(QStringLiteral("bbClose"));
    for (QPushButton *b : {BitBtn3, BitBtn4, BitBtn5})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    // Another photograph's preview goes at once; the row's own is read from
    // the store once the row rests.
    connect(dxDBFoto, &DataGrid::currentRowChanged, this, [this] { Image1->clear(); });
    connect(dxDBFoto, &DataGrid::currentRowRested, this, [this] { dxDBFotoChangeNodeEx(); });
    connect(dxDBFoto, &DataGrid::rowDoubleClicked, this, [this] { BitBtn4Click(); });
    resize(820, 560);
}

TfFoto::~TfFoto()
{
    // A newer list window may have taken the pointer over meanwhile; clearing it without this
    // check would lose that window.
    if (fFoto == this)
        fFoto = nullptr;
}

void TfFoto::showEvent(QShowEvent *e)
{
    // Show events come again when a window is hidden and shown once more. m_shown lets the reading
    // run for the first one only, by which time seID must hold the object's id.
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfFoto::FormShow()
{
    Reopen();
}

void TfFoto::Reopen(int moveToId)
{
    // The id is taken before the query is opened again, since opening replaces the rows it is read
    // from. The row is remembered by id and not by position because an added or deleted photograph
    // shifts positions.
    const int keep = moveToId > 0 ? moveToId : dxDBFoto->currentValue(QStringLiteral("ID")).toInt();
    try {
        // The list without the pictures; a picture is read when its row is shown.
        qFoto->open(store::Db(), QStringLiteral("select ID, IDOBJ, DATEINP, WWWNUM, WWW from FOTO where idobj=?"),
                    {seID->value()});
    } catch (const DbError &e) {
        // After a failure neither the selection nor the preview is touched.
        ShowError(e);
        return;
    }
    // When the remembered photograph is gone, for instance just deleted, the first row is chosen;
    // an empty list gets -1, meaning no row.
    const int row = keep > 0 ? qFoto->locate(QStringLiteral("ID"), keep) : -1;
    dxDBFoto->setCurrentRow(row >= 0 ? row : (qFoto->rowCount() > 0 ? 0 : -1));
    // Called directly so that the preview follows at once instead of after the row's rest, and
    // also when the row number has not changed.
    dxDBFotoChangeNodeEx();
}

void TfFoto::dxDBFotoChangeNodeEx()
{
    // With no current row the id becomes 0, which takes the same path as a row without a usable
    // id: the preview is emptied.
    const int id = dxDBFoto->currentRow() < 0 ? 0 : dxDBFoto->currentValue(QStringLiteral("ID")).toInt();
    if (id <= 0) {
        Image1->clear();
        return;
    }
    try {
        const QByteArray bytes = Bytes(store::Db(), id);
        const QImage img = bytes.isEmpty() ? QImage() : picture::Read(bytes).image;
        if (img.isNull()) {
            // A row without a picture: the preview is cleared, not left
            // showing another photograph.
            Image1->clear();
            return;
        }
        // The bytes are written as they were stored, not encoded anew, under a name with the
        // photograph's id, such as foto15.jpg. The file comes before the preview: if writing
        // throws, the error is shown and no picture is set.
        writeTemp(QStringLiteral("foto%1.jpg").arg(id), bytes);
        Image1->setPixmap(QPixmap::fromImage(img));
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfFoto::openDialog(int id)
{
    // The list is passed as the parent because the dialog finds it again through parentWidget()
    // after a save. Both ids are set before the dialog is shown, as its first show event reads
    // them; 0 opens it for a new photograph.
    auto *d = new TfFOTOADD(this);
    d->id->setValue(id);
    d->idobj->setValue(seID->value());
    seams::execDialog(d);
    delete d;
}

void TfFoto::BitBtn3Click()
{
    openDialog(0);
}

int TfFoto::ChosenPhoto()
{
    const int id = dxDBFoto->currentRow() < 0 ? 0 : dxDBFoto->currentValue(QStringLiteral("ID")).toInt();
    if (id > 0)
        return id;
    // Two situations lead here and get different advice: a list with no rows at all, and a list in
    // which no row is chosen.
    seams::message(seams::BoxKind::Info, windowTitle(),
                   qFoto->rowCount() == 0
                       ? QStringLiteral("У объекта нет фото: добавьте его кнопкой \"Добавить\".")
                       : QStringLiteral("Выберите фото в списке."));
    return 0;
}

void TfFoto::BitBtn4Click()
{
    if (const int id = ChosenPhoto(); id > 0)
        openDialog(id);
}

void TfFoto::BitBtn5Click()
{
    // ChosenPhoto comes first in the condition: without a photograph it has already told the agent
    // why, and the question about deleting is not asked.
    const int id = ChosenPhoto();
    if (id <= 0 || !AskYesNo(QStringLiteral("Вы точно хотите удалить фото ?")))
        return;
    try {
        run(store::Db(), QStringLiteral("delete from foto where id=?"), {id});
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // The deleted id is no longer found, so the list moves to its first row, or to none when it is
    // now empty.
    Reopen();
}

// --- the dialog ----------------------------------------------------------------------------

TfFOTOADD::TfFOTOADD(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFOTOADD"));
    setWindowTitle(QStringLiteral("Добавить/Редактировать фото"));
    fFOTOADD = this;
    // destroyed is emitted from the QObject destructor, when the dialog's own part no longer
    // exists. The handler therefore captures nothing and touches only the global.
    connect(this, &QObject::destroyed, [] { fFOTOADD = nullptr; });
    auto *lay = new QVBoxLayout(this);
    id = new QSpinBox(this);
    idobj = new QSpinBox(this);
    for (QSpinBox *s : {id, idobj}) {
        // As in the list window, the default limit of 99 would clamp the ids.
        s->setRange(0, std::numeric_limits<int>::max());
        s->hide();
    }
    id->setObjectName(QStringLiteral("id"));
    idobj->setObjectName(QStringLiteral("idobj"));
    auto *gb = new QGroupBox(QStringLiteral("Фото"), this);
    auto *gl = new QVBoxLayout(gb);
    image1 = new QLabel;
    image1->setObjectName(QStringLiteral("image1"));
    image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *scroll = new QScrollArea(gb);
    scroll->setWidget(image1);
    scroll->setMinimumSize(560, 420);
    gl->addWidget(scroll, 1);
    auto *pic = new QHBoxLayout;
    bbLoad = new QPushButton(QStringLiteral("Загрузить..."), gb);
    bbPaste = new QPushButton(QStringLiteral("Вставить"), gb);
    bbClear = new QPushButton(QStringLiteral("Очистить"), gb);
    bbLoad->setObjectName(QStringLiteral("bbLoad"));
    bbPaste->setObjectName(QStringLiteral("bbPaste"));
    bbClear->setObjectName(QStringLiteral("bbClear"));
    pic->addWidget(bbLoad);
    pic->addWidget(bbPaste);
    pic->addWidget(bbClear);
    pic->addStretch(1);
    gl->addLayout(pic);
    lay->addWidget(gb, 1);
    connect(bbLoad, &QPushButton::clicked, this, [this] {
        const QString file = seams::getOpenFileName(this, QStringLiteral("Фото"), QString(),
                                                    QStringLiteral("Изображения (*.jpg *.jpeg *.png *.bmp *.gif)"));
        if (file.isEmpty())
            return;
        // Read whole or not at all; a large photograph is scaled to its
        // stored size as it is decoded.
        picture::Options o;
        o.autoTransform = true;
        // Encode applies the same rule again on saving, which changes nothing more: 4000x3000 is
        // fitted to 1000x750 here, and 1000x750 is left as it is.
        o.fit = StoredSize;
        picture::Loaded p = picture::ReadFile(file, o);
        if (!p.ok()) {
            ShowError(QStringLiteral("Не удалось прочитать изображение ") + QDir::toNativeSeparators(file)
                      + QStringLiteral(": ") + p.error + QLatin1Char('.'));
            return;
        }
        SetPicture(p.image);
    });
    connect(bbPaste, &QPushButton::clicked, this, [this] { bbPasteClick(); });
    connect(bbClear, &QPushButton::clicked, this, [this] { SetPicture(QImage()); });

    auto *opts = new QHBoxLayout;
    cbWWW = new QCheckBox(QStringLiteral("Размещать на сайт"), this);
    cbWWW->setObjectName(QStringLiteral("cbWWW"));
    opts->addWidget(cbWWW);
    opts->addSpacing(20);
    opts->addWidget(new QLabel(QStringLiteral("Порядковый номе\nдля сортировки (1,2,3...)"), this));
    WWWNUM = new QSpinBox(this);
    WWWNUM->setObjectName(QStringLiteral("WWWNUM"));
    // Values outside the range are clamped by the spin box: a proposed 100 shows as 99, and a
    // stored null or 0 shows as 1.
    WWWNUM->setRange(1, 99);
    opts->addWidget(WWWNUM);
    opts->addStretch(1);
    lay->addLayout(opts);
    lay->addWidget(new QLabel(storephoto::kNote, this));
    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(BitBtn2);
    lay->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 600);
}

void TfFOTOADD::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Same guard as in the list window: the fields are filled on the first show only, so a later
    // show does not overwrite what the agent has entered.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfFOTOADD::FormShow()
{
    try {
        const QSqlDatabase &db = store::Db();
        // The proposal is set in every case and then overwritten by the stored number when an
        // existing photograph is opened; it stays when that row is no longer found.
        WWWNUM->setValue(ProposedNumber(db, idobj->value()));
        if (id->value() > 0) {
            QSqlQuery q = run(db, QStringLiteral("select FOTO, WWW, WWWNUM from FOTO where id=?"), {id->value()});
            if (q.next()) {
                const QByteArray bytes = q.value(0).isNull() ? QByteArray() : q.value(0).toByteArray();
                if (!bytes.isEmpty()) {
                    // This name is the same for every photograph, so the copy of the one opened
                    // last replaces the one before.
                    writeTemp(QStringLiteral("foto1.jpg"), bytes);
                    SetPicture(picture::Read(bytes).image);
                }
                cbWWW->setChecked(q.value(1).toInt() == 1);
                WWWNUM->setValue(q.value(2).toInt());
            }
        }
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfFOTOADD::SetPicture(const QImage &image)
{
    // Picture keeps the image at the size it arrived in, while the label may show a scaled copy.
    // Saving works from Picture, so the preview's scaling never reaches the store.
    Picture = image;
    image1Change();
}

void TfFOTOADD::image1Change()
{
    if (Picture.isNull()) {
        image1->clear();
        image1->adjustSize();
        return;
    }
    const int w = Picture.width(), h = Picture.height();
    // The same condition under which StoredSize scales. Here only the label's copy is fitted to
    // the square; Encode works out the stored size by itself.
    if (w > 1000 && h > 1000 && w != h) {
        image1->setFixedSize(1000, 1000);
        image1->setPixmap(QPixmap::fromImage(Picture.scaled(1000, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    } else {
        // An earlier large picture may have fixed the label at 1000x1000. Both limits must be
        // lifted first, or adjustSize could not bring the label to the size of the new picture.
        image1->setMinimumSize(0, 0);
        image1->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        image1->setPixmap(QPixmap::fromImage(Picture));
        image1->adjustSize();
    }
}

void TfFOTOADD::bbPasteClick()
{
    // The clipboard returns a null image when it holds none; its text is then looked at only to
    // choose the fitting message.
    const QClipboard *clip = QApplication::clipboard();
    const QImage img = clip->image();
    if (!img.isNull()) {
        SetPicture(img);
        return;
    }
    seams::message(seams::BoxKind::Info, windowTitle(),
                   clip->text().trimmed().isEmpty()
                       ? QStringLiteral("В буфере обмена нет картинки: скопируйте фото и нажмите \"Вставить\" снова.")
                       : QStringLiteral("В буфере обмена текст, а не картинка: скопируйте фото и нажмите \"Вставить\" снова."));
}

void TfFOTOADD::bbSaveClick()
{
    if (Picture.isNull()) {
        seams::message(seams::BoxKind::Info, windowTitle(),
                       QStringLiteral("Нет фото для сохранения: загрузите его из файла (\"Загрузить...\") "
                                      "или вставьте из буфера обмена (\"Вставить\")."));
        return;
    }
    QSqlDatabase &db = store::Db();
    bool made = false;   // the photograph is news to the list
    try {
        // A save said to have failed may have gone through all the same: the
        // window then goes on from it, as a window of the photograph it stored.
        m_doubt.Resolve(db);
        // Encoding and the copy on disk come before the transaction, so a failure in either leaves
        // nothing to roll back. The copy goes into a folder named after the object, for example
        // Tmp/12/foto1.jpg.
        const QByteArray jpeg = Encode(Picture);
        if (jpeg.isEmpty())
            throw DbError(QStringLiteral("Не удалось закодировать изображение в JPEG."));
        writeTemp(QString::number(idobj->value()) + QStringLiteral("/foto1.jpg"), jpeg);
        if (!db.transaction())
            throw DbErrorOf(db.lastError());
        try {
            // Read only now, because settling an earlier doubtful save may have put the id of the
            // stored row into the box. Taking it sooner could store the same photograph twice.
            const int photo = id->value();
            Store(db, photo, idobj->value(), jpeg, cbWWW->isChecked() ? 1 : 0, WWWNUM->value());
            // A new row has its id from the store, asked for inside the same transaction as the
            // insert; a replaced photograph keeps the id it has.
            const int stored = photo > 0 ? photo : store::InsertedId(db, QStringLiteral("FOTO"));
            // Announced before the commit, since the commit is the step whose outcome can remain
            // unknown. The callback puts the new id into the dialog, which turns a further save
            // into a replacement.
            m_doubt.Saving(QStringLiteral("FOTO"), photo > 0 ? 0 : stored, photo == 0,
                           [this, stored] { id->setValue(stored); });
            if (!db.commit())
                throw DbErrorOf(db.lastError());
        } catch (...) {
            // Whatever was thrown, the transaction is closed here first; the exception then goes
            // on to the outer handler, which shows it.
            db.rollback();
            throw;
        }
        made = m_doubt.Committed();
    } catch (const DbError &e) {
        // Returning without accept() keeps the dialog open with its picture and fields, so the
        // agent can save again.
        ShowError(e);
        return;
    }
    // The list stands on a new photograph, and keeps its row otherwise.
    if (auto *list = qobject_cast<TfFoto *>(parentWidget()))
        list->Reopen(made ? id->value() : 0);
    // Reached only after a successful commit; a parent that is not the list window is simply left
    // alone above.
    accept();
}

namespace store {

void OpenPhotos(int id, const QString &table, QWidget *parent)
{
    // The id and the table are set before the window is shown, because its first show event reads
    // the list for seID. The call returns when the agent closes the window, which is then deleted
    // here.
    auto *f = new TfFoto(parent);
    f->seID->setValue(id);
    f->eSrc->setText(table.toUpper());
    seams::execDialog(f);
    delete f;
}

} // namespace store
