#include "phones/proverkatel.h"

#include "platform/controls.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/infoanaliz.h"
#include "listings/markicons.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

TfProverkaTel *fProverkaTel = nullptr;

QStringList AddToIntermediaries(const QStringList &numbers)
{
    QStringList added;
    if (!dm1)
        return added;
    dm1->IBTransaction.StartTransaction();
    for (const QString &n : numbers) {
        if (n.trimmed().isEmpty())
            continue;
        try {
            Exec(dm1->qTemp, QStringLiteral("insert into POSREDNIK(tel) values(?)"), {n});
        } catch (const DbError &) {
            continue;   // already listed (or not storable): passed over
        }
        added << n.trimmed();
        if (MainForm)
            MainForm->mTelPosrAdd.Lines << n.trimmed();
    }
    dm1->IBTransaction.CommitRetaining();
    return added;
}

TfProverkaTel::TfProverkaTel(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fProverkaTel"));
    setWindowTitle(QStringLiteral("Проверка телефона"));
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    eTel = new QLineEdit(this);
    eTel2 = new QLineEdit(this);
    eTel3 = new QLineEdit(this);
    eTel4 = new QLineEdit(this);
    int i = 1;
    for (QLineEdit *e : {eTel, eTel2, eTel3, eTel4}) {
        e->setObjectName(i == 1 ? QStringLiteral("eTel") : QStringLiteral("eTel%1").arg(i));
        e->setMaxLength(15);
        e->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
        top->addWidget(e);
        ++i;
    }
    sbPoisk = new QPushButton(QStringLiteral("Проверить телефоны"), this);
    sbPoisk->setObjectName(QStringLiteral("sbPoisk"));
    sbPoisk->setToolTip(QStringLiteral("Найти объявления, которые давались с указанных номеров телефонов"));
    SpeedButton1 = new QPushButton(QStringLiteral("Добавить в посредники"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setToolTip(QStringLiteral("Добавить телефоны в базу посредников"));
    BitBtn5 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    top->addWidget(sbPoisk);
    top->addWidget(SpeedButton1);
    top->addWidget(BitBtn5);
    lay->addLayout(top);
    eLNK = new QLineEdit(this);
    eLNK->setObjectName(QStringLiteral("eLNK"));
    eLNK->setEnabled(false);
    lay->addWidget(eLNK);

    qInet = new SqlRowsModel(this);
    qInet->setObjectName(QStringLiteral("qInet"));
    dxDBGridInet = new DataGrid(this);
    dxDBGridInet->setObjectName(QStringLiteral("dxDBGridInet"));
    auto col = [](const char *name, const char *field, const QString &caption, int width) {
        GridColumn c;
        c.name = QString::fromLatin1(name);
        c.field = QString::fromLatin1(field);
        c.caption = caption;
        c.width = width;
        return c;
    };
    GridColumn date = col("colDATEINP", "DATEINP", QStringLiteral("Дата +"), 110);
    date.format = GridColumn::Format::DateTime;
    GridColumn msg = col("colMSG", "MSG", QStringLiteral("Объявление"), 380);
    msg.multiline = true;
    msg.summary = GridColumn::Summary::Count;
    msg.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn tel1 = col("colTEL1", "TEL1", QStringLiteral("Тел1"), 90);
    tel1.band = 1;
    GridColumn tel2 = col("colTEL2", "TEL2", QStringLiteral("Тел2"), 90);
    tel2.band = 1;
    GridColumn price = col("colCENA", "CENA", QStringLiteral("Цена"), 70);
    price.format = GridColumn::Format::Number;
    price.fit = QStringLiteral("5 000 000");
    dxDBGridInet->setColumns({date, col("colPL", "PL", QStringLiteral("Тип"), 40),
                              col("colRAYON", "RAYON", QStringLiteral("Район"), 90), msg, tel1, tel2,
                              col("colISOK", "ISOK", QStringLiteral("Метка"), 40), price,
                              col("colVALUTA", "VALUTA", QStringLiteral("Валюта"), 45)});
    dxDBGridInet->setBands({QStringLiteral("Загруженные объявления"), QStringLiteral("Телефоны")});
    dxDBGridInet->setBandStyle(QColor(0, 128, 192), Qt::yellow, true);
    dxDBGridInet->setDefaultRowHeight(36);
    dxDBGridInet->setModel(qInet);
    dxDBGridInet->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        if (c.field == QLatin1String("ISOK")) {
            s.icon = markicons::MarkIcon(qInet->value(row, QStringLiteral("ISOK")).toInt());
            s.hideText = true;
        }
    });
    lay->addWidget(dxDBGridInet, 1);

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    auto mark = [this](const QString &caption, int code) {
        QAction *a = pm1->addAction(markicons::MarkIcon(code), caption);
        connect(a, &QAction::triggered, this, [this, code] { SetMark(code); });
        return a;
    };
    N1Seen = mark(QStringLiteral("Ознакомлен"), 1);
    N1Favourite = mark(QStringLiteral("Избранное"), 2);
    N1CallBack = mark(QStringLiteral("Перезвонить"), 4);
    N1Closed = mark(QStringLiteral("Сдана/Продана"), 7);
    N1NoMark = mark(QStringLiteral("Снять метку"), 0);
    pmTavo = new QMenu(this);
    N3DeleteTavo = pmTavo->addAction(QStringLiteral("Удалить объект из \"Таво\""));
    N3DeleteTavo->setObjectName(QStringLiteral("N3DeleteTavo"));
    connect(dxDBGridInet, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) { pm1->popup(p); });
    // A double click opens the advertisement's card once it exists; until
    // then it says so.
    connect(dxDBGridInet, &DataGrid::rowDoubleClicked, this, [this] {
        if (!controls::open(QStringLiteral("TfProverkaTel.N24Click"), this))
            seams::message(seams::BoxKind::Info, windowTitle(),
                           QStringLiteral("Карточка объявления: ") + controls::LaterHint().toLower() + QLatin1Char('.'));
    });

    connect(sbPoisk, &QPushButton::clicked, this, [this] { sbPoiskClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, &QDialog::accept);
    resize(933, 601);
}

TfProverkaTel::~TfProverkaTel()
{
    if (fProverkaTel == this)
        fProverkaTel = nullptr;
}

void TfProverkaTel::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfProverkaTel::FormShow()
{
    // The companion-store tab comes with its window; the ini can switch the
    // deletion off even then.
    controls::bind(N3DeleteTavo, QStringLiteral("TfProverkaTel.N3DeleteTavoClick"));
    if (DeleteTavo == QLatin1String("No"))
        N3DeleteTavo->setEnabled(false);
    sbPoiskClick();
}

void TfProverkaTel::sbPoiskClick()
{
    QStringList alternatives;
    QVariantList values;
    for (QLineEdit *e : {eTel, eTel2, eTel3, eTel4}) {
        const QString t = e->text().trimmed();
        if (t.isEmpty())
            continue;
        alternatives << QStringLiteral("TEL1=? or TEL2=? or TEL3=? or TEL4=?");
        values << t << t << t << t;
    }
    if (!eLNK->text().trimmed().isEmpty()) {
        alternatives << QStringLiteral("LINK=?");
        values << eLNK->text().trimmed();
    }
    if (alternatives.isEmpty()) {
        qInet->close();
        return;
    }
    try {
        qInet->open(dm1->inData,
                    QStringLiteral("select inet.* from inet where ") + alternatives.join(QStringLiteral(" or "))
                        + QStringLiteral(" order by DATEINP desc"),
                    values);
        dxDBGridInet->setCurrentRow(0);
    } catch (const DbError &e) {
        ShowError(e.text());
    }
}

void TfProverkaTel::SetMark(int mark)
{
    const qint64 id = dxDBGridInet->currentValue(QStringLiteral("ID")).toLongLong();
    if (id <= 0)
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("update inet set isok=? where id=?"), {mark, id});
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e.text());
        return;
    }
    ProverkaTelChanged = true;
    dxDBGridInet->reopenKeepPosition();
}

void TfProverkaTel::SpeedButton1Click()
{
    const QStringList numbers{eTel->text(), eTel2->text(), eTel3->text(), eTel4->text()};
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"),
                       QStringLiteral("Добавить в базу посредников телефоны: ") + numbers.join(QLatin1Char(' ')),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        AddToIntermediaries(numbers);
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e.text());
        return;
    }
    if (fInfoAnaliz)
        fInfoAnaliz->RepositionAfterIntermediaries();
    seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Телефоны добавлены в \"посредники\""));
}
