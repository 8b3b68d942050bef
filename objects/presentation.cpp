/*
 * Shows a modal card for one sale object and turns its database record, the texts entered and the
 * ticked photographs into an .odt document. PresentationCardRequest fills in the source and ID
 * first; showing the dialog then runs FormShow, which reads the record into m_record and lists the
 * photographs. BitBtn1Click works from m_record and the widgets without querying PRODAZHA again,
 * and refuses when no record was loaded. The global pointer is set only while the request is
 * running.
 */
#include "objects/presentation.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/safeopen.h"
#include "platform/exportfile.h"
#include "platform/odtwriter.h"
#include "platform/seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>
#include <limits>

TfPresentationCardPrint *fPresentationCardPrint = nullptr;

// Appends to the list without clearing it, so a caller can gather several folders one after
// another. An empty or missing folder adds nothing and is not reported.
void ListPhotoFiles(QListWidget *list, const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QStringList files;
    // Hidden files are listed too. The suffix is tested by hand below so that ".JPG" counts as
    // well.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
            files << f;
    }
    files.sort();   // a steady order, folder by folder
    for (const QString &f : files) {
        // Passing the list to the constructor appends the item and gives the list ownership of it.
        auto *item = new QListWidgetItem(QDir::toNativeSeparators(f), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so the state is set even
        // though it is unchecked.
        item->setCheckState(Qt::Unchecked);
        // The text shown uses native separators; the path as Qt gave it is kept here, and
        // BitBtn1Click reads the file through it.
        item->setData(Qt::UserRole, f);
    }
}

TfPresentationCardPrint::TfPresentationCardPrint(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fPresentationCardPrint"));
    setWindowTitle(QStringLiteral("Презентация"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *main = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    seID = new QSpinBox(this);
    seID->setObjectName(QStringLiteral("seID"));
    // A spin box stops at 99 by default and setValue() clamps to the range, so without this a
    // larger object ID would silently become 99.
    seID->setRange(0, std::numeric_limits<int>::max());
    seID->setReadOnly(true);
    seID->setButtonSymbols(QAbstractSpinBox::NoButtons);
    eSRC = new QLineEdit(this);
    eSRC->setObjectName(QStringLiteral("eSRC"));
    // Never shown to the user: it only carries the caller's name, which FormShow compares before
    // it queries.
    eSRC->hide();
    const auto combo = [this](const char *name, const QStringList &items, const QString &text) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(true);
        c->addItems(items);
        // Set after addItems, because the first item added to an empty combo box becomes the
        // current text. The text need not be one of the items: cboxPriv2 starts with a colon at
        // the end that its list entry lacks.
        c->setEditText(text);
        c->setMinimumWidth(520);
        return c;
    };
    cboxTitle = combo("cboxTitle",
                      {QStringLiteral("КОММЕРЧЕСКОЕ ПРЕДЛОЖЕНИЕ ПО ПРОДАЖЕ"), QStringLiteral("ПРЕЗЕНТАЦИЯ")},
                      QStringLiteral("КОММЕРЧЕСКОЕ ПРЕДЛОЖЕНИЕ ПО ПРОДАЖЕ"));
    cboxPriv1 = combo("cboxPriv1", {QStringLiteral("Уважаемые дамы и  господа!")},
                      QStringLiteral("Уважаемые дамы и  господа!"));
    cboxPriv2 = combo("cboxPriv2",
                      {QStringLiteral("Предлагаю Вам рассмотреть возможность купить нижеследующий объект недвижимости"),
                       QStringLiteral("Предлагаю Вам рассмотреть возможность арендовать нижеследующий объект недвижимости")},
                      QStringLiteral("Предлагаю Вам рассмотреть возможность купить нижеследующий объект недвижимости:"));
    eHeader = new QLineEdit(this);
    eHeader->setObjectName(QStringLiteral("eHeader"));
    eFooter = new QLineEdit(this);
    eFooter->setObjectName(QStringLiteral("eFooter"));
    chkIDOBJ = new QCheckBox(QStringLiteral("Вставлять в код объекта базе"), this);
    chkIDOBJ->setObjectName(QStringLiteral("chkIDOBJ"));
    chkIDOBJ->setChecked(true);
    form->addRow(QStringLiteral("ID"), seID);
    form->addRow(QStringLiteral("Название документа"), cboxTitle);
    form->addRow(QStringLiteral("Приветствие 1 строка"), cboxPriv1);
    form->addRow(QStringLiteral("Приветствие 2 строка"), cboxPriv2);
    form->addRow(QStringLiteral("Верхний колонтитул"), eHeader);
    form->addRow(QStringLiteral("Нижний колонтитул"), eFooter);
    form->addRow(QString(), chkIDOBJ);
    main->addLayout(form);
    auto *photos = new QGroupBox(QStringLiteral("Фотографии"), this);
    auto *photosLay = new QVBoxLayout(photos);
    lbFoto = new QListWidget(photos);
    lbFoto->setObjectName(QStringLiteral("lbFoto"));
    photosLay->addWidget(lbFoto);
    main->addWidget(photos, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = new QPushButton(QStringLiteral("Сформировать в MSWord"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(bbClose);
    main->addLayout(buttons);
    // The lambda drops the file path that BitBtn1Click returns; a direct caller can use it.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::accept);
}

// Loads on the first show only. Hiding and showing the dialog again keeps the user's check marks
// and footer, and a FormShow called beforehand isn't repeated, since it sets m_shown itself.
void TfPresentationCardPrint::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown)
        FormShow();
}

// Reads the record afresh, so eSRC and seID must be set beforehand. With another source, an ID of
// 0, no matching row or a database error, m_record stays empty and Loaded() is false.
void TfPresentationCardPrint::FormShow()
{
    m_shown = true;
    m_record.clear();
    if (seID->value() > 0 && eSRC->text() == QLatin1String("fProdazhaOP")) {
        try {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("select * from PRODAZHA where ID=?"), {seID->value()});
            if (q.next()) {
                const QSqlRecord rec = q.record();
                // Field names are stored in upper case, so the lookups by "KOMNAT" or "CENA" work
                // whatever letter case the driver reports.
                for (int i = 0; i < rec.count(); ++i)
                    m_record.insert(rec.fieldName(i).toUpper(), q.value(i));
            }
        } catch (const DbError &e) {
            ShowError(e);
        }
    }
    if (!m_record.isEmpty()) {
        lbFoto->clear();
        // Photographs come from the folder of each phone number that is filled in, then from the
        // folder named in FOTO.
        for (const char *f : {"TEL1", "TEL2", "TEL3"}) {
            const QString tel = m_record.value(QString::fromLatin1(f)).toString().trimmed();
            if (!tel.isEmpty())
                ListPhotoFiles(lbFoto, safeopen::PhotoFolder(tel));
        }
        const QString foto = m_record.value(QStringLiteral("FOTO")).toString().trimmed();
        if (!foto.isEmpty())
            ListPhotoFiles(lbFoto, foto);
        // ListPhotoFiles adds items unchecked; here every photograph is ticked, so the user only
        // removes the unwanted ones.
        for (int i = 0; i < lbFoto->count(); ++i)
            lbFoto->item(i)->setCheckState(Qt::Checked);
    }
    // Set even when no record was found, and overwrites what the footer held before.
    eFooter->setText(GetConst(1) + QLatin1Char(' ') + GetConst(3) + QLatin1Char(' ') + GetConst(4) + QLatin1Char(' ')
                     + GetConst(5));
}

// Checks the record first, lays out the text lines, adds the ticked photographs in list order and
// saves last, so a failure before the save writes no document.
QString TfPresentationCardPrint::BitBtn1Click()
{
    if (!Loaded()) {
        ShowError(QStringLiteral("Объект с кодом %1 не найден в базе: презентация не сформирована.").arg(seID->value()));
        return {};
    }
    // A NULL or absent column becomes an empty string, so the paragraphs can join fields without
    // testing each one.
    const auto text = [this](const char *f) {
        const QVariant v = m_record.value(QString::fromLatin1(f));
        return v.isNull() ? QString() : v.toString();
    };
    const auto style = [](double size, Qt::Alignment align, const QColor &color = QColor(Qt::black)) {
        odt::Style s;
        s.size = size;
        s.align = align;
        s.color = color;
        return s;
    };
    odt::Document doc;
    doc.setPageFooter(eFooter->text() + QStringLiteral("   %PAGE%"));
    if (!eHeader->text().isEmpty())
        doc.setPageHeader(eHeader->text());
    doc.paragraph(cboxTitle->currentText(), style(22, Qt::AlignHCenter));
    doc.paragraph(QStringLiteral(" "), style(14, Qt::AlignHCenter));
    doc.paragraph(cboxPriv1->currentText(), style(14, Qt::AlignHCenter));
    doc.paragraph(cboxPriv2->currentText(), style(14, Qt::AlignLeft));
    if (chkIDOBJ->isChecked())
        doc.paragraph(QStringLiteral("Код объекта: ") + text("ID"), style(16, Qt::AlignLeft, QColor(255, 0, 0)));
    const odt::Style data = style(14, Qt::AlignLeft);
    doc.paragraph(QStringLiteral("Тип: ") + text("PLANIROVKA"), data);
    // toInt() gives 0 for NULL or text that is no number, so the line is left out then as well as
    // for 0 rooms.
    if (m_record.value(QStringLiteral("KOMNAT")).toInt() > 0)
        doc.paragraph(QStringLiteral("Комнат: ") + text("KOMNAT"), data);
    doc.paragraph(QStringLiteral("Адрес: ") + text("GOROD") + QStringLiteral(", ") + text("RAYON") + QStringLiteral(", ")
                      + text("ULICA") + QLatin1Char(' ') + text("DOM"),
                  data);
    if (text("ETAZH") != QLatin1String("0"))
        doc.paragraph(QStringLiteral("Этаж: ") + text("ETAZH"), data);
    if (text("ETAZHNOST") != QLatin1String("0"))
        doc.paragraph(QStringLiteral("Этажей в доме: ") + text("ETAZHNOST"), data);
    doc.paragraph(text("KOMM"), style(14, Qt::AlignJustify));
    if (!text("F1").isEmpty())
        doc.paragraph(QStringLiteral("Кадастр. №: ") + text("F1"), style(14, Qt::AlignJustify));
    if (text("CENA") != QLatin1String("0"))
        doc.paragraph(QStringLiteral("Цена продажи: ") + text("CENA") + QLatin1Char(' ') + text("VALUTA"),
                      style(20, Qt::AlignJustify));
    doc.paragraph(QStringLiteral("Телефон: ") + GetConst(3) + QLatin1Char(' ') + GetConst(2),
                  style(16, Qt::AlignLeft, QColor(0, 128, 0)));
    // One unreadable photograph doesn't stop the document: its path is collected, the others go
    // in, and the user is told after the save has succeeded.
    QStringList unreadable;
    for (int i = 0; i < lbFoto->count(); ++i) {
        if (lbFoto->item(i)->checkState() != Qt::Checked)
            continue;
        const QString path = lbFoto->item(i)->data(Qt::UserRole).toString();
        QImageReader reader(path);
        const QImage picture = reader.read();
        if (picture.isNull()) {
            unreadable << QDir::toNativeSeparators(path);
            continue;
        }
        doc.image(picture);
    }
    QString error;
    const QString file = exportfile::NewFile(ProgramPath + QStringLiteral("Export"), QStringLiteral("Presentation"),
                                             QStringLiteral(".odt"), &error);
    // The order matters: with no file name, save() isn't tried, and error still holds the reason
    // from NewFile. Otherwise it is the one save() gave.
    if (file.isEmpty() || !doc.save(file, &error)) {
        ShowError(error);
        return {};
    }
    if (!unreadable.isEmpty())
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Эти фотографии не читаются и не вошли в презентацию:\n") + unreadable.join(QLatin1Char('\n')));
    exportfile::Finish(this, file);
    return file;
}

// The source and ID are set before execDialog because showing the dialog triggers the load. The
// dialog is deleted here by hand; its parent would otherwise keep it until the parent itself is
// destroyed.
void PresentationCardRequest(QWidget *parent, int id)
{
    auto *d = new TfPresentationCardPrint(parent);
    fPresentationCardPrint = d;
    d->eSRC->setText(QStringLiteral("fProdazhaOP"));
    d->seID->setValue(id);
    seams::execDialog(d);
    fPresentationCardPrint = nullptr;
    delete d;
}
