#include "companion/fotomsg.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/seams.h"
#include "app/safeopen.h"
#include "companion/storecards.h"
#include "companion/storedb.h"
#include "companion/storeobjects.h"
#include "companion/storephotos.h"
#include "platform/colors.h"
#include "platform/datagrid.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfFotoMsg *fFotoMsg = nullptr;

TfFotoMsg::TfFotoMsg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFotoMsg"));
    setWindowTitle(QStringLiteral("Фото объекта с интернет"));
    auto *lay = new QVBoxLayout(this);
    eURL = new QLineEdit(this);
    eURL->setObjectName(QStringLiteral("eURL"));
    eURL->setReadOnly(true);
    lay->addWidget(new QLabel(QStringLiteral("Ссылка объявления"), this));
    lay->addWidget(eURL);
    auto *tels = new QHBoxLayout;
    tel1 = new QLineEdit(this);
    tel2 = new QLineEdit(this);
    tel3 = new QLineEdit(this);
    tel4 = new QLineEdit(this);
    int i = 1;
    for (QLineEdit *t : {tel1, tel2, tel3, tel4}) {
        t->setObjectName(QStringLiteral("tel%1").arg(i++));
        t->setReadOnly(true);
        tels->addWidget(t);
    }
    lay->addLayout(tels);
    idMSGinet = new QSpinBox(this);
    idMSGinet->setObjectName(QStringLiteral("idMSGinet"));
    idMSGinet->setRange(0, std::numeric_limits<int>::max());
    idMSGinet->hide();
    lay->addWidget(new QLabel(QStringLiteral("Сохраненные фото"), this));
    lbFolders = new QListWidget(this);
    lbFolders->setObjectName(QStringLiteral("lbFolders"));
    lay->addWidget(lbFolders, 1);

    GroupBoxTAVO = new QGroupBox(QStringLiteral("Объекты в Таво, к которым можно прикрепить эти фото"), this);
    GroupBoxTAVO->setObjectName(QStringLiteral("GroupBoxTAVO"));
    auto *tl = new QHBoxLayout(GroupBoxTAVO);
    mtBasket = new SqlRowsModel(this);
    dxDBGrid2 = new DataGrid(GroupBoxTAVO);
    dxDBGrid2->setObjectName(QStringLiteral("dxDBGrid2"));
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
        g.width = qMax(50, fontMetrics().horizontalAdvance(g.caption) + 16);
        if (g.field == QLatin1String("dateinp"))
            g.format = GridColumn::Format::Date;
        gc << g;
    }
    dxDBGrid2->setColumns(gc);
    dxDBGrid2->setBands({QStringLiteral("Объекты"), QStringLiteral("Продажа"), QStringLiteral("Аренда"), QStringLiteral("Телефоны")});
    dxDBGrid2->setKeyField(QStringLiteral("id"));
    dxDBGrid2->setModel(mtBasket);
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
    SpeedButton2->setToolTip(QStringLiteral("Будет доступно, когда окно научится загружать фото объявления"));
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

    auto *buttons = new QHBoxLayout;
    bbOpenPage = new QPushButton(QStringLiteral("Открыть страницу объявления"), this);
    bbOpenPage->setObjectName(QStringLiteral("bbOpenPage"));
    bbOpenFolder = new QPushButton(QStringLiteral("Открыть папку"), this);
    bbOpenFolder->setObjectName(QStringLiteral("bbOpenFolder"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbOpenPage);
    buttons->addWidget(bbOpenFolder);
    buttons->addStretch(1);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    connect(bbOpenPage, &QPushButton::clicked, this, [this] { bbOpenPageClick(); });
    connect(bbOpenFolder, &QPushButton::clicked, this, [this] { bbOpenFolderClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(900, 560);
}

TfFotoMsg::~TfFotoMsg()
{
    if (fFotoMsg == this)
        fFotoMsg = nullptr;
}

void TfFotoMsg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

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
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            out << folder;
    }
    return out;
}

void TfFotoMsg::FormShow()
{
    lbFolders->clear();
    lbFolders->addItems(PhotoFolders());
    if (store::Installed())
        TavoSearch();
}

void TfFotoMsg::TavoSearch()
{
    QList<QVariantList> rows;
    try {
        rows = storeobjects::Find(store::Db(), {tel1->text(), tel2->text(), tel3->text(), tel4->text()});
    } catch (const DbError &e) {
        ShowError(e.text());
    }
    mtBasket->setMemoryRows(storeobjects::Fields(), rows);
    dxDBGrid2->setCurrentRow(rows.isEmpty() ? -1 : 0);
    GroupBoxTAVO->setVisible(!rows.isEmpty());
}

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

void TfFotoMsg::N3Click()
{
    const int row = dxDBGrid2->currentRow();
    const int id = row < 0 ? 0 : dxDBGrid2->currentValue(QStringLiteral("id")).toInt();
    if (id <= 0 || !AskYesNo(QStringLiteral("Удалить объект из Таво?")))
        return;
    try {
        // The row's own table only.
        if (storeobjects::Delete(store::Db(), dxDBGrid2->currentValue(QStringLiteral("TBL")).toString(), id))
            mtBasket->removeRowAt(row);
    } catch (const DbError &e) {
        ShowError(e.text());
    }
}

void TfFotoMsg::bbOpenPageClick()
{
    const QString error = safeopen::OpenWebPage(eURL->text());
    if (!error.isEmpty())
        ShowError(error);
}

void TfFotoMsg::bbOpenFolderClick()
{
    // The advertisement's own folder, made when it is not there yet.
    if (idMSGinet->value() <= 0)
        return;
    const QString folder = safeopen::PhotoFolder(QStringLiteral("ID_%1").arg(idMSGinet->value()));
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    safeopen::OpenPhotoFolder(folder);
    FormShow();
}
