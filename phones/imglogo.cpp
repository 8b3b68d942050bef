/*
 * Puts a logo onto JPEG photographs and runs the window that drives the batch. The namespace
 * functions do the work without the window: they place the logo, name the result, store the logo's
 * path and stamp one photograph. The window keeps the decoded logo in a member that its first
 * showing fills from the stored path and the choose button replaces. The start button then passes
 * that logo, the place picked by the radio buttons and the listed files to the stamping one by
 * one, adding each result to the third page. A batch needs a logo and at least one photograph, and
 * it ends at the first failure.
 */
#include "phones/imglogo.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/picture.h"
#include "platform/filesave.h"
#include "platform/seams.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

// Cleared by the destructor of the window it points to, so it has to be tested for null before
// use.
TfUtilsImgLogo *fUtilsImgLogo = nullptr;

namespace {
// A plain message box titled with the application's title.
void inform(const QString &text)
{
    seams::message(seams::BoxKind::Info, ApplicationTitle, text);
}
} // namespace

namespace imglogo {

// Integer arithmetic throughout, negative values included: 3 gives 1, then 2; 5 gives 2 and stays;
// -1 gives -1, then 0; -3 gives -2 and stays.
int HalfToEven(int value)
{
    // floor(value / 2), then an exact half goes up when the floor is odd.
    int q = value >= 0 ? value / 2 : -((-value + 1) / 2);
    if ((value & 1) && (q & 1))
        ++q;
    return q;
}

// The top left corner at which the logo is drawn. For a photo of 800x600 and a logo of 100x50 the
// right column starts at 690, the bottom row at 540, and the centre is (350, 275). A logo larger
// than the photo gives zero or negative coordinates, and the painter then cuts off what falls
// outside.
QPoint Position(Place place, const QSize &photo, const QSize &logo)
{
    constexpr int m = 10;
    const int right = photo.width() - logo.width() - m;
    const int bottom = photo.height() - logo.height() - m;
    switch (place) {
    case Place::TopLeft: return {m, m};
    case Place::BottomLeft: return {m, bottom};
    case Place::TopRight: return {right, m};
    case Place::BottomRight: return {right, bottom};
    case Place::Centre: break;
    }
    return {HalfToEven(photo.width() - logo.width()), HalfToEven(photo.height() - logo.height())};
}

// The same source gives the same name each time, so stamping it again replaces the earlier result.
QString OutputPath(const QString &source)
{
    const QFileInfo fi(source);
    const QString dir = fi.path();
    // QFileInfo reports "." as the folder of a bare name. "a.jpg" therefore becomes "_logo_a.jpg"
    // with no folder added, while "./a.jpg" keeps its "./" because it was written that way.
    return (dir == QLatin1String(".") && !source.startsWith(QLatin1String("./")) ? QString() : dir + QLatin1Char('/'))
        + QStringLiteral("_logo_") + fi.fileName();
}

QString PathTooLong(const QString &path)
{
    // Exactly 100 characters still pass; 101 are refused, and the message carries the actual
    // length.
    if (path.size() <= kMaxLogoPath)
        return {};
    return QStringLiteral("Слишком длинный путь к логотипу. Максимум 100 символов. Сейчас %1 символов. "
                          "Сохраните логотип в другую папку.")
        .arg(path.size());
}

// Tries the update first and inserts the row only when no row 24 was there to change. The work
// joins a transaction that is already open, so the commit, or the rollback on an error, covers
// whatever else is pending in it.
void SaveLogoPath(const QString &path)
{
    TIBTransaction &tr = dm1->IBTransaction;
    if (!tr.InTransaction())
        tr.StartTransaction();
    try {
        QSqlQuery &q = dm1->qTemp;
        Exec(q, QStringLiteral("UPDATE CONST SET ZN=? where ID=24"), {DbText(path)});
        if (q.numRowsAffected() == 0)
            Exec(q, QStringLiteral("insert into CONST (ID, N, ZN) values (24, ?, ?)"),
                 {DbText(QStringLiteral("Путь к логотипу в формате jpg,png")), DbText(path)});
        q.finish();
        tr.CommitRetaining();
    } catch (const DbError &) {
        // Roll back before passing the error on: the caller only shows it and does not touch the
        // transaction.
        tr.Rollback();
        throw;
    }
}

// The result is built in memory and reaches the disk in one step at the end. Both output and error
// may be null; output is set only on success and error only on failure.
bool Stamp(const QString &source, const QImage &logo, Place place, QString *output, QString *error)
{
    // The photograph at its own size, decoded whole or not at all.
    picture::Options o;
    // Naming the format makes a picture of another kind end in the refusal below, whatever its
    // extension says.
    o.format = "jpeg";
    picture::Loaded read = picture::ReadFile(source, o);
    if (!read.ok()) {
        if (error)
            *error = QStringLiteral("Файл не является изображением JPEG или повреждён:\n%1\n%2")
                         .arg(QDir::toNativeSeparators(source), read.error);
        return false;
    }
    // RGB32 gives the painter a full colour surface, so a coloured logo keeps its colours on a
    // grey photograph. It has no alpha channel, which suits JPEG, as that cannot store one.
    QImage photo = std::move(read.image).convertToFormat(QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is encoded; an image should not be
        // saved while a painter is still active on it.
        QPainter p(&photo);
        p.drawImage(Position(place, photo.size(), logo.size()), logo);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    const bool encoded = photo.save(&buffer, "JPEG", 100);
    // Replaced whole: whatever fails (a full disk), the system's reason, and
    // the result of before stays.
    const QString out = OutputPath(source);
    // An empty string means success here. A failed encoding skips the write altogether and
    // supplies its own reason.
    const QString failed = encoded ? filesave::SaveWhole(out, jpeg) : QStringLiteral("Изображение не сжато в JPEG.");
    if (!failed.isEmpty()) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл %1\n%2").arg(QDir::toNativeSeparators(out), failed);
        return false;
    }
    if (output)
        *output = out;
    return true;
}

} // namespace imglogo

namespace {
QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
QLabel *pictureLabel(const char *name, QWidget *parent, const QSize &min)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumSize(min);
    l->setFrameShape(QFrame::StyledPanel);
    return l;
}
} // namespace

// Builds the three pages, then sets the default place, and only then connects the signals.
TfUtilsImgLogo::TfUtilsImgLogo(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtilsImgLogo"));
    // Closing destroys the window, which is why the destructor resets the global pointer and the
    // batch loop watches for its own window vanishing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Изображение+логотип"));
    PageControl1 = new QTabWidget(this);

    // 1. The logo and its place.
    auto *p1 = new QWidget(PageControl1);
    iLOGO = pictureLabel("iLOGO", p1, QSize(320, 240));
    SpeedButton4 = button("SpeedButton4", QStringLiteral("Выбрать"), p1);
    auto *gPlace = new QGroupBox(QStringLiteral("Быстрое позиционирование логотипа"), p1);
    auto *sketch = new QFrame(gPlace);
    sketch->setFrameShape(QFrame::Box);
    sketch->setMinimumSize(300, 220);
    // The buttons share the sketch as their parent, and that alone makes them exclusive: Qt
    // unchecks the others when one is checked. Moving one to another parent would break this.
    auto radio = [sketch](const char *name, const QString &caption) {
        auto *r = new QRadioButton(caption, sketch);
        r->setObjectName(QString::fromLatin1(name));
        return r;
    };
    r1 = radio("r1", QStringLiteral("Слева вверху"));
    r2 = radio("r2", QStringLiteral("Слева внизу"));
    r3 = radio("r3", QStringLiteral("Справа вверху"));
    r4 = radio("r4", QStringLiteral("Справа внизу"));
    r0 = radio("r0", QStringLiteral("По центру"));
    auto *sg = new QGridLayout(sketch);
    sg->addWidget(r1, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    sg->addWidget(r3, 0, 2, Qt::AlignRight | Qt::AlignTop);
    sg->addWidget(r0, 1, 1, Qt::AlignCenter);
    sg->addWidget(r2, 2, 0, Qt::AlignLeft | Qt::AlignBottom);
    sg->addWidget(r4, 2, 2, Qt::AlignRight | Qt::AlignBottom);
    for (int i = 0; i < 3; ++i) {
        sg->setRowStretch(i, 1);
        sg->setColumnStretch(i, 1);
    }
    auto *gl = new QVBoxLayout(gPlace);
    gl->addWidget(sketch);
    auto *l1 = new QHBoxLayout(p1);
    auto *left = new QVBoxLayout;
    left->addWidget(iLOGO, 1);
    left->addWidget(SpeedButton4, 0, Qt::AlignHCenter);
    l1->addLayout(left, 1);
    l1->addWidget(gPlace, 1);
    PageControl1->addTab(p1, QStringLiteral("1. Выбираем Логотип"));

    // 2. The photographs.
    auto *p2 = new QWidget(PageControl1);
    SpeedButton2 = button("SpeedButton2", QStringLiteral("Добавить файлы"), p2);
    SpeedButton1 = button("SpeedButton1", QStringLiteral("Старт"), p2);
    auto *notice = new QLabel(QStringLiteral("Внимание! Оригинальные фото остаются.\n"
                                             "К фото с логотипом добавляется префикс \"_logo\"."),
                              p2);
    notice->setStyleSheet(QStringLiteral("color: red"));
    ListBox1 = new QListWidget(p2);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sbDEL = button("sbDEL", QStringLiteral("Удалить"), p2);
    sbDEL->setToolTip(QStringLiteral("Удалить выбранные фото из списка"));
    iSRC = pictureLabel("iSRC", p2, QSize(320, 240));
    ProgressBar1 = new QProgressBar(p2);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    auto *l2 = new QVBoxLayout(p2);
    auto *top2 = new QHBoxLayout;
    top2->addWidget(SpeedButton2);
    top2->addWidget(SpeedButton1);
    top2->addWidget(notice, 1);
    l2->addLayout(top2);
    auto *mid2 = new QHBoxLayout;
    auto *listCol = new QVBoxLayout;
    listCol->addWidget(ListBox1, 1);
    listCol->addWidget(sbDEL, 0, Qt::AlignLeft);
    mid2->addLayout(listCol, 1);
    mid2->addWidget(iSRC, 1);
    l2->addLayout(mid2, 1);
    l2->addWidget(ProgressBar1);
    PageControl1->addTab(p2, QStringLiteral("2. Выбираем Фото"));

    // 3. The results.
    auto *p3 = new QWidget(PageControl1);
    ListBox2 = new QListWidget(p3);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    Image1 = pictureLabel("Image1", p3, QSize(320, 240));
    auto *l3 = new QHBoxLayout(p3);
    l3->addWidget(ListBox2, 1);
    l3->addWidget(Image1, 1);
    PageControl1->addTab(p3, QStringLiteral("3. Результат"));

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(PageControl1);

    // Checking from code does not emit clicked, so the colours are not painted yet; FormShow calls
    // PlaceClick for that.
    r4->setChecked(true);
    for (QRadioButton *r : {r0, r1, r2, r3, r4})
        connect(r, &QRadioButton::clicked, this, &TfUtilsImgLogo::PlaceClick);
    connect(SpeedButton4, &QPushButton::clicked, this, &TfUtilsImgLogo::SpeedButton4Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TfUtilsImgLogo::SpeedButton2Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TfUtilsImgLogo::SpeedButton1Click);
    connect(sbDEL, &QPushButton::clicked, this, &TfUtilsImgLogo::sbDELClick);
    // Deleting takes the chosen photos.
    sbDEL->setEnabled(false);
    connect(ListBox1, &QListWidget::itemSelectionChanged, this,
            [this] { sbDEL->setEnabled(!ListBox1->selectedItems().isEmpty()); });
    connect(ListBox1, &QListWidget::currentTextChanged, this, [this](const QString &f) { preview(iSRC, f); });
    connect(ListBox2, &QListWidget::currentTextChanged, this, [this](const QString &f) { preview(Image1, f); });
    resize(820, 560);
}

TfUtilsImgLogo::~TfUtilsImgLogo()
{
    // The comparison leaves the pointer alone when it already refers to another window.
    if (fUtilsImgLogo == this)
        fUtilsImgLogo = nullptr;
}

// Loads the stored logo on the first showing only. Hiding and showing the window again keeps the
// logo and place then in use.
void TfUtilsImgLogo::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Serves both lists. The callback returns the largest size of the same proportions that fits the
// label: for a label of 320x240, a photo of 3000x4000 gives 180x240. A file that yields no image
// empties the label, so the previous picture does not linger under a new name.
void TfUtilsImgLogo::preview(QLabel *target, const QString &file)
{
    picture::Options o;
    o.fit = [size = target->size()](const QSize &s) { return s.scaled(size, Qt::KeepAspectRatio); };
    const QImage img = picture::ReadFile(file, o).image;
    if (img.isNull()) {
        target->clear();
        return;
    }
    target->setPixmap(QPixmap::fromImage(img));
}

// An unreadable file returns false before anything changes, so the logo in use and its picture
// stay.
bool TfUtilsImgLogo::loadLogo(const QString &path)
{
    const QImage img = picture::ReadFile(path).image;
    if (img.isNull())
        return false;
    // The logo is kept at full size for stamping; only the copy in the label is shrunk, and a
    // small logo is shown as it is.
    m_logo = img;
    iLOGO->setPixmap(QPixmap::fromImage(
        img.width() > iLOGO->width() || img.height() > iLOGO->height()
            ? img.scaled(iLOGO->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : img));
    return true;
}

void TfUtilsImgLogo::FormShow()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->move(0, 0);
    // The constant that SaveLogoPath writes. If the file has since gone or cannot be read, the
    // window opens without a logo and says nothing; the start button asks for one later.
    const QString path = GetConst(24).trimmed();
    if (!path.isEmpty() && QFileInfo::exists(path))
        loadLogo(path);
    PlaceClick();
}

imglogo::Place TfUtilsImgLogo::CurrentPlace() const
{
    if (r0->isChecked())
        return imglogo::Place::Centre;
    if (r1->isChecked())
        return imglogo::Place::TopLeft;
    if (r2->isChecked())
        return imglogo::Place::BottomLeft;
    if (r3->isChecked())
        return imglogo::Place::TopRight;
    // The remaining case: the bottom right button, which is also the default.
    return imglogo::Place::BottomRight;
}

// Repaints all five buttons from their checked state, red for the chosen one and green for the
// rest. The place is not stored here; CurrentPlace reads the buttons when a batch starts.
void TfUtilsImgLogo::PlaceClick()
{
    for (QRadioButton *r : {r0, r1, r2, r3, r4})
        r->setStyleSheet(r->isChecked() ? QStringLiteral("QRadioButton { background: rgb(255, 0, 0); }")
                                        : QStringLiteral("QRadioButton { background: rgb(128, 255, 128); }"));
}

void TfUtilsImgLogo::SpeedButton4Click()
{
    const QString file = seams::getOpenFileName(this, QStringLiteral("Логотип"), QString(),
                                                QStringLiteral("Изображения (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (file.isEmpty())
        return;
    // The length is tested before loading, so a logo whose path cannot be stored never comes into
    // use.
    const QString refusal = imglogo::PathTooLong(file);
    if (!refusal.isEmpty()) {
        inform(refusal);
        return;
    }
    if (!loadLogo(file)) {
        ShowError(QStringLiteral("Не удалось прочитать изображение ") + file);
        return;
    }
    // The logo is already in use at this point. If storing fails, it still serves this window but
    // is not remembered for the next one.
    try {
        imglogo::SaveLogoPath(file);
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfUtilsImgLogo::SpeedButton2Click()
{
    const QStringList files = seams::getOpenFileNames(this, QStringLiteral("Фотографии"), QString(),
                                                      QStringLiteral("Фото JPEG (*.jpg *.jpeg *.JPG *.JPEG)"));
    // Adds to the files already listed and does not look for duplicates; a file listed twice is
    // stamped twice into the same result.
    ListBox1->addItems(files);
}

void TfUtilsImgLogo::sbDELClick()
{
    // selectedItems returns a list of its own, so deleting while looping is sound. Deleting an
    // item takes its row out of the widget; the file on disk is not touched.
    for (QListWidgetItem *item : ListBox1->selectedItems())
        delete item;
}

void TfUtilsImgLogo::SpeedButton1Click()
{
    if (ListBox1->count() == 0) {
        inform(QStringLiteral("Добавьте фото кнопкой \"Добавить файлы\"."));
        return;
    }
    if (m_logo.isNull()) {
        inform(QStringLiteral("Выберите логотип."));
        PageControl1->setCurrentIndex(0);
        return;
    }
    // Events are processed inside the loop, so an enabled button could start a second batch within
    // this one. Each exit that leaves the window alive enables it again.
    SpeedButton1->setEnabled(false);
    ProgressBar1->setRange(0, ListBox1->count());
    ProgressBar1->setValue(0);
    // Read once, so a click on another place during the batch does not split it between two
    // positions.
    const imglogo::Place place = CurrentPlace();
    const QPointer<TfUtilsImgLogo> self(this);
    // The count is read anew on each pass because the list can be changed while events are
    // processed; item(i) therefore stays within the list.
    for (int i = 0; i < ListBox1->count(); ++i) {
        QString out, error;
        if (!imglogo::Stamp(ListBox1->item(i)->text(), m_logo, place, &out, &error)) {
            // The batch stops at the first failure. Results written before it stay on disk and in
            // the list of results.
            SpeedButton1->setEnabled(true);
            ShowError(error);
            return;
        }
        ListBox2->addItem(out);
        ProgressBar1->setValue(i + 1);
        QCoreApplication::processEvents();
        // The user may have closed the window during processEvents, and closing deletes it. No
        // member may be touched after that, not even to enable the button.
        if (!self)
            return;
    }
    SpeedButton1->setEnabled(true);
}
