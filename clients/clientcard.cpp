/*
 * Builds and runs the modal card of one client: contacts, requirements to objects, and a basket of
 * picked objects, on three tabs. A card with ID 0 is a new client and shows the contacts alone
 * until its first save gives it an ID. The first show fills the fields and remembers the row as
 * read, and a save merges the agent's changes onto the row as it is by then. The basket lives in a
 * map by entry ID that the grid draws from, while a separate look-up keeps the phone numbers
 * compared with other clients and objects.
 */
#include "clients/clientcard.h"
#include "app/application.h"

#include "app/cardrow.h"
#include "app/checknote.h"
#include "app/keptread.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/basketedit.h"
#include "clients/basketsend.h"
#include "clients/basketprint.h"
#include "clients/clientlinks.h"
#include "clients/pokazi.h"
#include "clients/clientop.h"
#include "clients/clientreq.h"
#include "clients/clienttypes.h"
#include "listings/adwindows.h"
#include "objects/owncards.h"
#include "phones/ring.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "platform/exportfile.h"
#include "platform/seams.h"

#include <optional>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <limits>
#include <memory>

TfClient *fClient = nullptr;

namespace {

const QString kPhoneKeys = QStringLiteral("В телефоне доступны только символы +0123456789");
// FormShow loads the basket grid's layout from this section and FormClose saves it there, so both
// must go on using the same name or the user's column layout is lost between openings.
const QString kBasketSection = QStringLiteral("ClientBasket");

// Compares against the plain digits 0 to 9, where QChar::isDigit would also let through digits of
// other scripts. A plus is accepted at any position, not just in front.
bool phoneChar(QChar c) { return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'); }

// The mask wants digits and shows an underscore for a place not yet typed. QLineEdit::text()
// leaves those blanks out but keeps the separators, so an untouched field reads as ".." and not as
// an empty string; blankDate relies on that.
QLineEdit *dateField(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setInputMask(QStringLiteral("99.99.9999;_"));
    e->setMaximumWidth(95);
    return e;
}
// The date of a "dd.mm.yyyy" edit; invalid when blank or unreadable.
QDate readDate(const QLineEdit *e) { return QDate::fromString(e->text(), QStringLiteral("dd.MM.yyyy")); }
// Tells a date left out from one typed wrongly. An untouched field gives "..", which is empty once
// the dots are gone, while "31.02.2024" leaves "31022024" and counts as filled. Without this test
// bbSaveClick would refuse each client that has no deadline or status date.
bool blankDate(const QLineEdit *e)
{
    QString t = e->text();
    t.remove(QLatin1Char('.'));
    return t.trimmed().isEmpty();
}

// An editable combo, so that a value missing from the list can be typed and a stored value the
// list no longer offers can still be shown through setEditText.
QComboBox *pickCombo(QWidget *parent, const char *name, int maxLength)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    // lineEdit() is null until the combo has been made editable, so this must stay after
    // setEditable.
    c->lineEdit()->setMaxLength(maxLength);
    return c;
}

// Gives a column two names: the field it reads from the model and a name made unique by the grid's
// prefix. With the prefix "dxDBGridBasket" and the field "CENA" the column is named
// "dxDBGridBasketCENA" and reads "CENA".
GridColumn col(const char *field, const QString &caption, int width, const char *prefix)
{
    GridColumn c;
    c.name = QString::fromLatin1(prefix) + QString::fromLatin1(field);
    c.field = QString::fromLatin1(field);
    c.caption = caption;
    c.width = width;
    return c;
}

} // namespace

namespace clients {
// Opens the card modally and returns true when a client was saved. An id of 0 starts a new client.
// The ID and the caller's tag must be set before the dialog runs, because the first show reads the
// ID to decide what to load. A new client that was saved and then closed with "Закрыть" counts as
// saved too, since done() turns that result into Accepted. The deletion clears fClient through the
// destructor.
bool OpenClientCard(QWidget *parent, qint64 id, const QString &srcForm)
{
    auto *c = new TfClient(parent);
    fClient = c;
    c->ID->setValue(int(id));
    c->eSrcForm->setText(srcForm);
    const bool saved = seams::execDialog(c) == QDialog::Accepted;
    delete c;
    return saved;
}
} // namespace clients

TfClient::TfClient(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fClient"));
    setWindowTitle(QStringLiteral("Клиент"));
    auto *lay = new QVBoxLayout(this);

    // Head: name, date, id, source, roles.
    auto *head = new QGridLayout;
    fio = new QLineEdit(this);
    fio->setObjectName(QStringLiteral("fio"));
    fio->setMaxLength(200);
    QFont bold = fio->font();
    bold.setBold(true);
    fio->setFont(bold);
    dateinp = new QDateTimeEdit(this);
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    dateinp->setCalendarPopup(true);
    ID = new QSpinBox(this);
    ID->setObjectName(QStringLiteral("ID"));
    // A spin box stops at 99 unless told otherwise, so a client with ID 1500 would be held as 99
    // and the wrong row read and saved. The lower bound of 0 is the value that marks a client not
    // stored yet.
    ID->setRange(0, std::numeric_limits<int>::max());
    ID->setReadOnly(true);
    ID->setButtonSymbols(QAbstractSpinBox::NoButtons);
    eSrcForm = new QLineEdit(this);
    eSrcForm->setObjectName(QStringLiteral("eSrcForm"));
    // Carries the tag of the window that opened the card and is kept out of sight; bbSaveClick
    // compares it to decide which window to tell about the save.
    eSrcForm->hide();
    src = pickCombo(this, "src", 30);
    zakazchik = new QCheckBox(QStringLiteral("Заказчик"), this);
    zakazchik->setObjectName(QStringLiteral("zakazchik"));
    hozyain = new QCheckBox(QStringLiteral("Хозяин"), this);
    hozyain->setObjectName(QStringLiteral("hozyain"));
    posrednik = new QCheckBox(QStringLiteral("Посредник"), this);
    posrednik->setObjectName(QStringLiteral("posrednik"));
    head->addWidget(new QLabel(QStringLiteral("Имя"), this), 0, 0);
    head->addWidget(fio, 0, 1, 1, 3);
    head->addWidget(new QLabel(QStringLiteral("Дата +"), this), 0, 4);
    head->addWidget(dateinp, 0, 5);
    head->addWidget(new QLabel(QStringLiteral("ID клиента"), this), 0, 6);
    head->addWidget(ID, 0, 7);
    head->addWidget(new QLabel(QStringLiteral("Источник"), this), 1, 0);
    head->addWidget(src, 1, 1);
    head->addWidget(zakazchik, 1, 2);
    head->addWidget(hozyain, 1, 3);
    head->addWidget(posrednik, 1, 4);
    head->setColumnStretch(1, 1);
    head->setColumnStretch(3, 1);
    lay->addLayout(head);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    lay->addWidget(PageControl1, 1);

    // --- contacts ---
    tsContacts = new QWidget(PageControl1);
    auto *cl = new QVBoxLayout(tsContacts);
    auto *cg = new QGridLayout;
    // The look-up gets its two halves here: Phones supplies the numbers as they stand in the
    // fields, and ReadDuplicates reads the database for them and returns the step that paints the
    // outcome. It has to exist before the loop below, which puts each phone field under its watch.
    NumbersCheck = new RestCall(this, [this] { return Phones(); },
                                [this](const QStringList &tels) { return ReadDuplicates(tels); });
    NumbersCheck->setObjectName(QStringLiteral("NumbersCheck"));
    // Addresses of the member pointers, so one loop can create all six fields and store each in
    // its own member. The names array must keep the same order. The fields lie three to a row,
    // each with its label to the left: for i = 4 the row is 4 / 3 = 1, the label goes to column (4
    // % 3) * 2 = 2 and the edit to column 3.
    QLineEdit **tels[] = {&Tel1, &Tel2, &Tel3, &tel4, &tel5, &tel6};
    const char *telNames[] = {"Tel1", "Tel2", "Tel3", "tel4", "tel5", "tel6"};
    for (int i = 0; i < 6; ++i) {
        auto *e = new QLineEdit(tsContacts);
        e->setObjectName(QString::fromLatin1(telNames[i]));
        e->setMaxLength(13);
        *tels[i] = e;
        cg->addWidget(new QLabel(i == 0 ? QStringLiteral("Телефон") : QStringLiteral("Тел. %1").arg(i + 1), tsContacts),
                      i / 3, (i % 3) * 2);
        cg->addWidget(e, i / 3, (i % 3) * 2 + 1);
        NumbersCheck->Watch(e);
        // textEdited is sent for the user's typing and not for setText. So neither loading a
        // client nor the correction TelEdited itself makes calls TelEdited again.
        connect(e, &QLineEdit::textEdited, this, [this, e] { TelEdited(e); });
    }
    SpeedButton2 = new QToolButton(tsContacts);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    SpeedButton2->setToolTip(QStringLiteral("История общения"));
    SpeedButton4 = new QToolButton(tsContacts);
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
    SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    SpeedButton4->setToolTip(QStringLiteral("Добавить звонок"));
    cg->addWidget(SpeedButton2, 0, 6);
    cg->addWidget(SpeedButton4, 1, 6);
    cl->addLayout(cg);
    auto *form = new QFormLayout;
    email = new QLineEdit(tsContacts);
    email->setObjectName(QStringLiteral("email"));
    email->setMaxLength(60);
    form->addRow(QStringLiteral("E-mail"), email);
    gruppa = pickCombo(tsContacts, "gruppa", 60);
    form->addRow(QStringLiteral("Группа"), gruppa);
    gorod = pickCombo(tsContacts, "gorod", 60);
    form->addRow(QStringLiteral("Город"), gorod);
    address = new QLineEdit(tsContacts);
    address->setObjectName(QStringLiteral("address"));
    address->setMaxLength(250);
    form->addRow(QStringLiteral("Улица, дом"), address);
    komm1 = new QLineEdit(tsContacts);
    komm1->setObjectName(QStringLiteral("komm1"));
    komm1->setMaxLength(249);
    form->addRow(QStringLiteral("Примечание"), komm1);
    auto *st = new QHBoxLayout;
    status = pickCombo(tsContacts, "status", 30);
    status->addItems(clients::ClientStatuses());
    // Adding items to an empty combo makes the first one current. Without this reset a new client
    // would be stored with the first status of the list though nobody chose it.
    status->setCurrentIndex(-1);
    datestatus = dateField(tsContacts, "datestatus");
    dateend = dateField(tsContacts, "dateend");
    arc = new QCheckBox(QStringLiteral("Архив"), tsContacts);
    arc->setObjectName(QStringLiteral("arc"));
    st->addWidget(status, 1);
    st->addWidget(new QLabel(QStringLiteral("Дата статуса"), tsContacts));
    st->addWidget(datestatus);
    st->addWidget(arc);
    form->addRow(QStringLiteral("Статус"), st);
    form->addRow(QStringLiteral("Срок выполнения заказа"), dateend);
    cl->addLayout(form);
    gbDublInfo = new QGroupBox(QStringLiteral("Проверка на дубли \"Мои объекты\""), tsContacts);
    gbDublInfo->setObjectName(QStringLiteral("gbDublInfo"));
    // ReadDuplicates shows a hit by changing the Window colour of this box's palette, and a child
    // widget paints that colour only when it fills its own background.
    gbDublInfo->setAutoFillBackground(true);
    auto *dl = new QVBoxLayout(gbDublInfo);
    mdDubl = new SqlRowsModel(this);
    // The three shown columns are worked out from the raw row, and the index i follows the order
    // of this list: 0 is P1, 1 is P2, 2 is P3. KIND decides what the last one says: for 1, a
    // client, it is the row's NOTE; for the other kinds, objects, it is a summary put together
    // from layout, street, house, price and currency.
    mdDubl->setCalcFields({QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")},
                          [](const SqlRowsModel &m, int row, int i) -> QVariant {
                              const int kind = m.value(row, QStringLiteral("KIND")).toInt();
                              if (i == 0)
                                  return clients::DuplicateKind(kind);
                              if (i == 1)
                                  return m.value(row, QStringLiteral("NAME")).toString();
                              if (kind == 1)
                                  return m.value(row, QStringLiteral("NOTE")).toString();
                              auto s = [&](const char *f) { return m.value(row, QString::fromLatin1(f)).toString(); };
                              return clients::ObjectSummary(s("PLANIROVKA"), s("ULICA"), s("DOM"),
                                                            m.value(row, QStringLiteral("CENA")), s("VALUTA"));
                          });
    dxDBGridClientDubl = new DataGrid(gbDublInfo);
    dxDBGridClientDubl->setObjectName(QStringLiteral("dxDBGridClientDubl"));
    {
        GridColumn p1 = col("P1", QStringLiteral("Тип"), 70, "dxDBGridClientDubl");
        p1.bold = true;
        GridColumn p2 = col("P2", QStringLiteral("Имя"), 160, "dxDBGridClientDubl");
        GridColumn p3 = col("P3", QStringLiteral("Примечание"), 330, "dxDBGridClientDubl");
        GridColumn id = col("ID", QStringLiteral("ID"), 60, "dxDBGridClientDubl");
        GridColumn d = col("DATEINP", QStringLiteral("Дата"), 85, "dxDBGridClientDubl");
        d.format = GridColumn::Format::Date;
        dxDBGridClientDubl->setColumns({p1, p2, p3, id, d});
    }
    dxDBGridClientDubl->setBands({QStringLiteral("Клиенты и объекты с этими телефонами")});
    dxDBGridClientDubl->setModel(mdDubl);
    dxDBGridClientDubl->setFooterVisible(false);
    lbDublFailed = new CheckNote(QStringLiteral("Телефоны не проверены на дубли"), gbDublInfo);
    lbDublFailed->setObjectName(QStringLiteral("lbDublFailed"));
    dl->addWidget(lbDublFailed);
    dl->addWidget(dxDBGridClientDubl);
    cl->addWidget(gbDublInfo, 1);
    PageControl1->addTab(tsContacts, QStringLiteral("Контакты"));

    // --- requirements ---
    tsOrders = new QWidget(PageControl1);
    auto *ol = new QVBoxLayout(tsOrders);
    auto *ob = new QHBoxLayout;
    bbAdd = new QPushButton(QStringLiteral("Добавить"), tsOrders);
    bbAdd->setObjectName(QStringLiteral("bbAdd"));
    bbEdit = new QPushButton(QStringLiteral("Ред-ть"), tsOrders);
    bbEdit->setObjectName(QStringLiteral("bbEdit"));
    bbCopy = new QPushButton(QStringLiteral("Копировать"), tsOrders);
    bbCopy->setObjectName(QStringLiteral("bbCopy"));
    bbDel = new QPushButton(QStringLiteral("Удалить"), tsOrders);
    bbDel->setObjectName(QStringLiteral("bbDel"));
    for (QPushButton *b : {bbAdd, bbEdit, bbCopy, bbDel})
        ob->addWidget(b);
    ob->addStretch(1);
    ol->addLayout(ob);
    qClientORDER = new SqlRowsModel(this);
    dxDBGridOrder = new DataGrid(tsOrders);
    dxDBGridOrder->setObjectName(QStringLiteral("dxDBGridOrder"));
    {
        QList<GridColumn> cols;
        GridColumn c = col("DATEINP", QStringLiteral("Дата+"), 85, "dxDBGridOrder");
        c.format = GridColumn::Format::Date;
        cols << c;
        c = col("AR_PR", QStringLiteral("Операция"), 75, "dxDBGridOrder");
        c.bold = true;
        c.color = QColor(128, 0, 128);
        cols << c;
        c = col("PL", QStringLiteral("Тип"), 40, "dxDBGridOrder");
        c.bold = true;
        cols << c;
        cols << col("KOMNAT", QStringLiteral("Комнат"), 60, "dxDBGridOrder");
        cols << col("GOROD", QStringLiteral("Город"), 80, "dxDBGridOrder");
        c = col("RAYON", QStringLiteral("Район"), 100, "dxDBGridOrder");
        c.bold = true;
        cols << c;
        cols << col("STREET", QStringLiteral("Улица"), 100, "dxDBGridOrder");
        cols << col("ETAZH1", QStringLiteral("Этаж с"), 55, "dxDBGridOrder");
        cols << col("ETAZH2", QStringLiteral("Этаж по"), 60, "dxDBGridOrder");
        // One loop serves both price columns and tells them apart by the fifth character of the
        // field name: in "CENA1" f[4] is '1' and gives "Цена с", in "CENA2" it is '2' and gives
        // "Цена по".
        for (const char *f : {"CENA1", "CENA2"}) {
            c = col(f, f[4] == '1' ? QStringLiteral("Цена с") : QStringLiteral("Цена по"), 75, "dxDBGridOrder");
            c.format = GridColumn::Format::Number;
            c.align = Qt::AlignRight | Qt::AlignVCenter;
            c.color = ColorFromBgr(0xF07800);
            c.bold = true;
            cols << c;
        }
        cols << col("VALUTA", QStringLiteral("Валюта"), 60, "dxDBGridOrder");
        cols << col("SUCH1", QStringLiteral("S уч. с"), 60, "dxDBGridOrder");
        cols << col("SUCH2", QStringLiteral("S уч. по"), 65, "dxDBGridOrder");
        cols << col("S1", QStringLiteral("S1 объекта"), 80, "dxDBGridOrder");
        cols << col("S2", QStringLiteral("S2 объекта"), 80, "dxDBGridOrder");
        cols << col("STATUS", QStringLiteral("Статус"), 95, "dxDBGridOrder");
        dxDBGridOrder->setColumns(cols);
        dxDBGridOrder->setBands({QStringLiteral("Требования")});
        dxDBGridOrder->setBandStyle(ColorFromBgr(0xFF8000), Qt::yellow, true);
    }
    dxDBGridOrder->setModel(qClientORDER);
    dxDBGridOrder->setFooterVisible(false);
    ol->addWidget(dxDBGridOrder, 1);
    PageControl1->addTab(tsOrders, QStringLiteral("Требования к объектам"));

    // --- basket ---
    tsBasket = new QWidget(PageControl1);
    auto *bl = new QVBoxLayout(tsBasket);
    auto *bb = new QHBoxLayout;
    bbEditBasket = new QPushButton(QStringLiteral("Ред-ть корзину"), tsBasket);
    bbEditBasket->setObjectName(QStringLiteral("bbEditBasket"));
    bbDelBasket = new QPushButton(QStringLiteral("Удалить из корзины"), tsBasket);
    bbDelBasket->setObjectName(QStringLiteral("bbDelBasket"));
    bbDelBasketall = new QToolButton(tsBasket);
    bbDelBasketall->setObjectName(QStringLiteral("bbDelBasketall"));
    bbDelBasketall->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    bbDelBasketall->setToolTip(QStringLiteral("Очистить всю корзину"));
    sbPrintInfo = new QPushButton(QStringLiteral("Печать"), tsBasket);
    sbPrintInfo->setObjectName(QStringLiteral("sbPrintInfo"));
    sbWord = new QToolButton(tsBasket);
    sbWord->setObjectName(QStringLiteral("sbWord"));
    sbWord->setText(QStringLiteral("Word, E-mail"));
    sbWord->setPopupMode(QToolButton::InstantPopup);
    // the menu arrow is drawn inside the button: room for it beside the caption
    sbWord->setMinimumWidth(sbWord->sizeHint().width() + sbWord->fontMetrics().horizontalAdvance(QStringLiteral("  ")));
    auto *wordMenu = new QMenu(sbWord);
    // Both items run the same method and differ only in the caption handed to it.
    // pmBezContactClick looks for "С контактами" in that text to decide whether contacts go into
    // the document, so rewording this caption means changing the test there as well.
    for (const auto &[name, caption] : {std::pair{"BezContact", "Без контактов (Word)"}, std::pair{"SContact", "С контактами (Word)"}}) {
        QAction *a = wordMenu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QStringLiteral("Документ для клиента (.odt), открывается в текстовом редакторе"));
        connect(a, &QAction::triggered, this, [this, a] { pmBezContactClick(a->text()); });
    }
    QAction *sendEmail = wordMenu->addAction(QStringLiteral("Отправить на E-mail клиенту"));
    sendEmail->setObjectName(QStringLiteral("Email3"));
    connect(sendEmail, &QAction::triggered, this, [this] { SendBasketByEmail(); });
    // A QMenu does not show its actions' tooltips by default; without this the hints set above
    // would never appear.
    wordMenu->setToolTipsVisible(true);
    sbWord->setMenu(wordMenu);
    sbPrintInfo->setToolTip(QStringLiteral("Распечатать"));
    connect(sbPrintInfo, &QPushButton::clicked, this, [this] { sbPrintInfoClick(); });
    bb->addWidget(bbEditBasket);
    bb->addWidget(bbDelBasket);
    bb->addWidget(bbDelBasketall);
    bb->addStretch(1);
    bb->addWidget(sbPrintInfo);
    bb->addWidget(sbWord);
    bl->addLayout(bb);
    qBasket = new SqlRowsModel(this);
    // The basket query returns nothing but the entry IDs, and the remaining fields are calculated
    // from m_basket. "ID" is taken out of the calculated names because it comes from the query and
    // is the key the calculation looks up by.
    QStringList calc = clients::BasketFieldNames();
    calc.removeAll(QStringLiteral("ID"));
    // Finds the entry of the row by its ID and returns the field with the index asked for. The
    // list is captured by value since the function lives on after the constructor. constFind is
    // used because operator[] would add an empty entry for an ID the map does not hold; such a row
    // simply shows blank cells.
    qBasket->setCalcFields(calc, [this, calc](const SqlRowsModel &m, int row, int i) -> QVariant {
        const qint64 id = m.value(row, QStringLiteral("ID")).toLongLong();
        const auto it = m_basket.constFind(id);
        return it == m_basket.constEnd() ? QVariant() : it->f.value(calc.at(i));
    });
    dxDBGridBasket = new DataGrid(tsBasket);
    dxDBGridBasket->setObjectName(QStringLiteral("dxDBGridBasket"));
    {
        QList<GridColumn> cols;
        GridColumn c = col("PRINT", QStringLiteral("Печать"), 55, "dxDBGridBasket");
        c.align = Qt::AlignCenter;
        cols << c;
        c = col("EMAIL", QStringLiteral("E-mail"), 50, "dxDBGridBasket");
        c.align = Qt::AlignCenter;
        cols << c;
        c = col("DATEINP", QStringLiteral("Дата"), 85, "dxDBGridBasket");
        c.format = GridColumn::Format::Date;
        cols << c;
        c = col("PLANIROVKA", QStringLiteral("Тип"), 40, "dxDBGridBasket");
        c.bold = true;
        cols << c;
        cols << col("KOMNAT", QStringLiteral("Комнат"), 60, "dxDBGridBasket");
        cols << col("GOROD", QStringLiteral("Город"), 75, "dxDBGridBasket");
        c = col("RAYON", QStringLiteral("Район"), 95, "dxDBGridBasket");
        c.summary = GridColumn::Summary::Count;
        c.summaryFormat = QStringLiteral("Кол-во: %1");
        cols << c;
        cols << col("ULICA", QStringLiteral("Улица"), 110, "dxDBGridBasket");
        cols << col("DOM", QStringLiteral("Дом"), 40, "dxDBGridBasket");
        cols << col("ETAZH", QStringLiteral("Этаж"), 45, "dxDBGridBasket");
        c = col("CENA", QStringLiteral("Цена"), 75, "dxDBGridBasket");
        c.format = GridColumn::Format::Number;
        c.align = Qt::AlignRight | Qt::AlignVCenter;
        c.bold = true;
        cols << c;
        cols << col("VALUTA", QStringLiteral("Валюта"), 55, "dxDBGridBasket");
        c = col("status", QStringLiteral("Статус"), 90, "dxDBGridBasket");
        c.bold = true;
        cols << c;
        cols << col("AR_PR", QStringLiteral("Операция"), 75, "dxDBGridBasket");
        cols << col("S", QStringLiteral("S объекта"), 75, "dxDBGridBasket");
        cols << col("SUCH", QStringLiteral("S уч, сот."), 75, "dxDBGridBasket");
        cols << col("TEL", QStringLiteral("Конт. телефоны"), 140, "dxDBGridBasket");
        cols << col("FIO", QStringLiteral("Контактное лицо"), 120, "dxDBGridBasket");
        cols << col("KOMMBASKET", QStringLiteral("Примечание к корзине"), 160, "dxDBGridBasket");
        cols << col("OBJ_ID", QStringLiteral("ID"), 60, "dxDBGridBasket");
        dxDBGridBasket->setColumns(cols);
        dxDBGridBasket->setBands({QStringLiteral("Корзина")});
    }
    dxDBGridBasket->setModel(qBasket);
    // Runs for each cell drawn. The two flag columns show an icon for 1 and nothing otherwise,
    // with their text hidden in both cases. The row's status is looked at last on purpose: its
    // background replaces the one given to the price or ID column, so a refused or closed entry is
    // coloured across the whole row.
    dxDBGridBasket->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        const QString &f = c.field;
        if (f == QLatin1String("PRINT") || f == QLatin1String("EMAIL")) {
            if (BasketValue(row, f).toInt() == 1)
                s.icon = style()->standardIcon(f == QLatin1String("PRINT") ? QStyle::SP_DialogApplyButton
                                                                            : QStyle::SP_DialogYesButton);
            s.hideText = true;
        } else if (f == QLatin1String("CENA") || f == QLatin1String("VALUTA")) {
            s.background = ColorFromBgr(0xDDFFFF);
        } else if (f == QLatin1String("OBJ_ID")) {
            s.background = QColor(0xC0, 0xC0, 0xC0);
        }
        const QString st = BasketValue(row, QStringLiteral("status")).toString().trimmed();
        if (st == clients::kBasketRefused)
            s.background = ColorFromBgr(0xB3ACA2);
        else if (st == clients::kBasketDeal)
            s.background = ColorFromBgr(0x00FF00);
    });
    bl->addWidget(dxDBGridBasket, 1);
    mBasketKomm = new QPlainTextEdit(tsBasket);
    mBasketKomm->setObjectName(QStringLiteral("mBasketKomm"));
    mBasketKomm->setReadOnly(true);
    mBasketKomm->setMaximumHeight(70);
    bl->addWidget(mBasketKomm);
    PageControl1->addTab(tsBasket, QStringLiteral("Корзина"));

    pmBasket = new QMenu(this);
    auto item = [this](QMenu *m, const char *name, const QString &caption) {
        QAction *a = m->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N1 = item(pmBasket, "N1", QStringLiteral("Открыть карточку объекта"));
    N2 = item(pmBasket, "N2", QStringLiteral("Проверить телефоны"));
    pmStatus = pmBasket->addMenu(QStringLiteral("Установить  статус"));
    // Three lists run in step here: object names, member actions and the status words, which must
    // be at least six and in this order. Each action keeps its own copy of the word, because the
    // loop variable is gone when the item is clicked, and the word goes to SetBasketStatus exactly
    // as it will be stored.
    const char *statusNames[] = {"N6", "N4", "N5", "ArrangeAll1", "N12", "N13"};
    QAction **statusItems[] = {&N6, &N4, &N5, &ArrangeAll1, &N12, &N13};
    const QStringList words = clients::BasketMenuStatuses();
    for (int i = 0; i < 6; ++i) {
        *statusItems[i] = item(pmStatus, statusNames[i], words.at(i));
        const QString w = words.at(i);
        connect(*statusItems[i], &QAction::triggered, this, [this, w] { SetBasketStatus(w); });
    }
    N14 = item(pmBasket, "N14", QStringLiteral("Запланировать показ/встречу"));
    connect(N14, &QAction::triggered, this, [this] { N14Click(); });
    pmBasket->addSeparator();
    N8 = item(pmBasket, "N8", QStringLiteral("Добавить в печать"));
    N7 = item(pmBasket, "N7", QStringLiteral("Убрать из печати"));
    Email2 = item(pmBasket, "Email2", QStringLiteral("Добавить в E-mail рассылку"));
    Email1 = item(pmBasket, "Email1", QStringLiteral("Убрать из E-mail рассылки"));
    N9 = item(pmBasket, "N9", QStringLiteral("Отправить на E-mail клиенту"));
    connect(N9, &QAction::triggered, this, [this] { SendBasketByEmail(); });
    pmBasket->setToolTipsVisible(true);

    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bbClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);

    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    // reject() leads into done(), so closing by this button also stops the pending look-up and
    // saves the grid layout.
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(bbAdd, &QPushButton::clicked, this, [this] { bbAddClick(); });
    connect(bbEdit, &QPushButton::clicked, this, [this] { bbEditClick(); });
    connect(dxDBGridOrder, &DataGrid::rowDoubleClicked, this, [this] { bbEditClick(); });
    connect(bbCopy, &QPushButton::clicked, this, [this] { bbCopyClick(); });
    connect(bbDel, &QPushButton::clicked, this, [this] { bbDelClick(); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(dxDBGridBasket, &DataGrid::rowDoubleClicked, this, [this] { N1Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N8, &QAction::triggered, this, [this] { SetBasketFlag(QStringLiteral("PRINT"), 1); });
    connect(N7, &QAction::triggered, this, [this] { SetBasketFlag(QStringLiteral("PRINT"), 0); });
    connect(Email2, &QAction::triggered, this, [this] { SetBasketFlag(QStringLiteral("EMAIL"), 1); });
    connect(Email1, &QAction::triggered, this, [this] { SetBasketFlag(QStringLiteral("EMAIL"), 0); });
    connect(bbEditBasket, &QPushButton::clicked, this, [this] { bbEditBasketClick(); });
    connect(bbDelBasket, &QPushButton::clicked, this, [this] { bbDelBasketClick(); });
    connect(bbDelBasketall, &QToolButton::clicked, this, [this] { bbDelBasketallClick(); });
    connect(dxDBGridBasket, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) { pmBasket->popup(p); });
    // The row is -1 when the grid has no current row, for example after the last entry was
    // deleted; the note is then emptied rather than left showing the text of an entry that is
    // gone.
    connect(dxDBGridBasket, &DataGrid::currentRowChanged, this, [this](int row) {
        mBasketKomm->setPlainText(row < 0 ? QString() : BasketValue(row, QStringLiteral("komm")).toString());
        UpdateBasketItems();
    });
    connect(dxDBGridOrder, &DataGrid::currentRowChanged, this, [this] { UpdateRequirementButtons(); });
    // Sets the starting state by hand, as no row change has been signalled yet and the buttons
    // would otherwise be enabled on an empty card.
    UpdateRequirementButtons();
    UpdateBasketItems();
    connect(dxDBGridClientDubl, &DataGrid::rowDoubleClicked, this, [this] { dxDBGridClientDublDblClick(); });
    resize(1000, 640);
}

// The global pointer is cleared only when it points at this card. A duplicate's card opened from
// another one is created without being put in fClient, and its end must not wipe the pointer to
// the card beneath it.
TfClient::~TfClient()
{
    if (fClient == this)
        fClient = nullptr;
}

QString TfClient::GridIniFile() const
{
    return ProgramPath + QStringLiteral("IniFiles/fClient.ini");
}

// A dialog can get more than one show event, and loading the fields a second time would overwrite
// what the agent has typed, so m_shown lets the load happen once. It also tells FormClose that
// there is a layout worth saving. The filling runs through cardrow::ShowCard, which gets the held
// row, the ID and FormShow as the step to carry out.
void TfClient::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        cardrow::ShowCard(this, m_held, ID->value(), [this] { FormShow(); });
    }
}

// Each way out of the dialog, accept, reject or the window's close button, ends here. The pending
// look-up is cancelled first so that it does not go on while the card is being closed. A card that
// stored a new client and stayed open reports Accepted even when left with "Закрыть", so the
// caller learns that there is a new client.
void TfClient::done(int r)
{
    NumbersCheck->Cancel();
    if (m_savedNew)
        r = QDialog::Accepted;
    FormClose();
    QDialog::done(r);
}

// The six numbers as typed, untrimmed and with empty ones included. Positions matter: CardRecord
// reads them by index 0 to 5, so an empty field must not be skipped.
QStringList TfClient::Phones() const
{
    return {Tel1->text(), Tel2->text(), Tel3->text(), tel4->text(), tel5->text(), tel6->text()};
}

// Fills the pick lists, then either prepares an empty card or loads the client, then restores the
// grid layout, starts one look-up for the numbers and last of all records the starting point for
// the save. The recording has to come after the fields are filled, since it takes the values from
// the card itself.
void TfClient::FormShow()
{
    try {
        const std::pair<QComboBox *, const char *> lists[] = {{src, "SRC"}, {gorod, "GOROD"}, {gruppa, "GRUPPA"}};
        for (const auto &[box, column] : lists) {
            // clear() empties the edit line too, and filling the list selects its first item. So
            // the text is put aside, the selection dropped and the text put back, which leaves the
            // field as it was before the list arrived.
            const QString keep = box->currentText();
            box->clear();
            box->addItems(clients::ClientPickList(dm1->inData, QString::fromLatin1(column)));
            box->setCurrentIndex(-1);
            box->setEditText(keep);
        }
    } catch (const DbError &e) {
        cardrow::PickListUnread(ID->value(), e);
    }
    QVariantMap read;   // the client as read
    // A requirement or a basket entry refers to its client by ID, which a new client lacks.
    // removeTab takes the pages out of the tab widget without deleting them, and bbSaveClick puts
    // the same two pages back after the first save.
    if (ID->value() == 0) {
        dateinp->setDateTime(QDateTime::currentDateTime());
        PageControl1->removeTab(PageControl1->indexOf(tsBasket));
        PageControl1->removeTab(PageControl1->indexOf(tsOrders));
    } else {
        {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("select * from client where id=?"), {ID->value()});
            if (q.next()) {
                // The whole row is kept with upper-case column names, beyond what the card
                // displays, as the "before" side of the later merge. When no row has this ID the
                // map stays empty and nothing is held.
                const QSqlRecord r = q.record();
                for (int i = 0; i < r.count(); ++i)
                    read.insert(r.fieldName(i).toUpper(), q.value(i));
                auto s = [&](const char *f) { return q.value(QString::fromLatin1(f)).toString(); };
                auto on = [&](const char *f) { return q.value(QString::fromLatin1(f)).toInt() == 1; };
                fio->setText(s("FIO"));
                const QLineEdit *unused = nullptr;
                Q_UNUSED(unused);
                // Checked once, below, with all six.
                QLineEdit *tels[] = {Tel1, Tel2, Tel3, tel4, tel5, tel6};
                for (int i = 0; i < 6; ++i) {
                    const QSignalBlocker quiet(tels[i]);
                    tels[i]->setText(s(QStringLiteral("TEL%1").arg(i + 1).toLatin1().constData()).trimmed());
                }
                email->setText(s("EMAIL"));
                gorod->setEditText(s("GOROD"));
                address->setText(s("ADDRESS"));
                gruppa->setEditText(s("GRUPPA"));
                komm1->setText(s("KOMM1"));
                src->setEditText(s("SRC"));
                status->setEditText(s("STATUS"));
                zakazchik->setChecked(on("ZAKAZCHIK"));
                hozyain->setChecked(on("HOZYAIN"));
                posrednik->setChecked(on("POSREDNIK"));
                arc->setChecked(on("ARC"));
                const QDateTime d = q.value(QStringLiteral("DATEINP")).toDateTime();
                if (d.isValid())
                    dateinp->setDateTime(d);
                const QDateTime de = q.value(QStringLiteral("DATEEND")).toDateTime();
                if (de.isValid())
                    dateend->setText(de.toString(QStringLiteral("dd.MM.yyyy")));
                const QDateTime ds = q.value(QStringLiteral("DATESTATUS")).toDateTime();
                if (ds.isValid())
                    datestatus->setText(ds.toString(QStringLiteral("dd.MM.yyyy")));
            }
        }
        // The restriction is applied per field and only where something is stored: a client with
        // one number keeps Tel1 locked while the empty Tel2 can still take a new number. It has to
        // run after the texts are set, because it looks at them.
        const bool rule = owncards::ContactsReadOnly(GetConst(19), HoldsLocalDatabase());
        for (QLineEdit *e : {fio, Tel1, Tel2, Tel3, tel4, tel5, tel6, email}) {
            e->setReadOnly(rule && !e->text().trimmed().isEmpty());
            if (e->isReadOnly())
                e->setToolTip(QStringLiteral("Изменять контакты запрещено на этом рабочем месте (константа 19)"));
        }
    }
    // The first use on a workstation finds no settings file and creates an empty one; the grid
    // then keeps the columns set in the constructor.
    const QString ini = GridIniFile();
    if (QFileInfo::exists(ini))
        dxDBGridBasket->loadLayout(ini, kBasketSection);
    else
        MakeSettingsFile(ini, QByteArray(), ApplicationTitle);
    Tel1Change();
    // The client as read and as the card shows it, for the save to find what
    // this agent changed and what another workstation saved meanwhile.
    if (!read.isEmpty())
        m_held.Hold(read, clients::ClientColumns(CardRecord()));
}

// Saves the basket grid's layout once, however often it is called. A card that was never shown has
// not loaded the stored layout, so saving from it would replace the user's columns with the
// default ones; that is why m_shown is checked.
void TfClient::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // The layout of the card shown; a save that cannot be made is said.
    if (!m_shown)
        return;
    IniFile ini(GridIniFile());
    dxDBGridBasket->saveLayout(ini, kBasketSection);
    SaveSettings(ini, ApplicationTitle);
}

// Drops what is not a digit or a plus and keeps the cursor where the user was typing. With "09a1"
// and the cursor after the "a", at 3, the kept text is "091", one character shorter, so the cursor
// goes to 3 - 1 = 2. The position is taken before setText, which moves the cursor to the end. When
// more was dropped than stood before the cursor the difference would be negative, hence the lower
// bound of 0.
void TfClient::TelEdited(QLineEdit *edit)
{
    const QString t = edit->text();
    QString kept;
    for (QChar c : t)
        if (phoneChar(c))
            kept += c;
    // Nothing was dropped, so the field is left alone; setting the same text again would move the
    // cursor and bring up the warning for a correct key.
    if (kept == t)
        return;
    const int pos = edit->cursorPosition() - int(t.size() - kept.size());
    edit->setText(kept);
    edit->setCursorPosition(qMax(0, pos));
    seams::message(seams::BoxKind::Warning, ApplicationTitle, kPhoneKeys);
}

void TfClient::Tel1Change()
{
    NumbersCheck->Run();
}

// Reads the rows first and returns a closure that shows them, keeping the database work apart from
// the painting. The card's own ID goes into the statement along with the numbers. Without a
// connection the look-up is marked failed and an empty step is returned, so the card keeps what it
// showed. The rows sit behind a shared pointer since the closure outlives this function, and they
// are moved out of it, so a closure is good for one run.
RestCall::Show TfClient::ReadDuplicates(const QStringList &tels)
{
    if (!dm1 || !dm1->Connected()) {
        NumbersCheck->Failed();   // looked up once there is a connection (a save)
        return {};
    }
    const clients::Statement st = clients::DuplicateStatement(tels, ID->value());
    auto rows = std::make_shared<ibreader::Rows>();
    std::optional<DbError> failed;
    try {
        if (!st.sql.isEmpty())
            *rows = ReadAgain(dm1->inData, st.sql, st.values);
    } catch (const DbError &e) {
        // Said in the card: the keys stay with the field. A save looks the
        // numbers up again.
        failed = e;
        NumbersCheck->Failed();
    }
    // Three outcomes are told apart. Rows read: the grid shows them. An empty statement, with
    // nothing to look up: the grid is closed but the check counts as passed. A failed read: the
    // grid is closed and the note says why, so an empty grid is not taken for "no duplicates".
    const bool open = !failed && !st.sql.isEmpty();
    return [this, rows, failed, open] {
        bool found = false;
        if (open) {
            mdDubl->setRows(std::move(*rows));
            found = mdDubl->rowCount() > 0;
        } else {
            mdDubl->close();
        }
        if (!failed)
            lbDublFailed->Passed();
        else
            lbDublFailed->Failed(*failed);
        QPalette pal = gbDublInfo->palette();
        pal.setColor(QPalette::Window, found ? ColorFromBgr(0x8080FF) : palette().color(QPalette::Button));
        gbDublInfo->setPalette(pal);
        gbDublInfo->setProperty("found", found);
    };
}

// The card's fields as a record. It is used twice, as the starting point in FormShow and as the
// new values in bbSaveClick, and both must go through the same conversion. A stored number with
// spaces at its end is shown trimmed; because the starting point is taken from the card as well,
// the trimming does not look like a change made by the agent.
clients::ClientRecord TfClient::CardRecord() const
{
    clients::ClientRecord c;
    c.id = ID->value();
    c.fio = fio->text();
    const QStringList tels = Phones();
    for (int i = 0; i < 6; ++i)
        c.tel[i] = tels.at(i);
    c.email = email->text();
    c.gorod = gorod->currentText();
    c.address = address->text();
    c.gruppa = gruppa->currentText();
    c.komm1 = komm1->text();
    c.status = status->currentText();
    c.src = src->currentText();
    c.userLogin = UserLogin;
    c.dateinp = dateinp->dateTime();
    // A blank date leaves the record's own default in place. A filled one is converted without a
    // check here; bbSaveClick has refused unreadable dates before it calls this.
    if (!blankDate(dateend))
        c.dateend = QDateTime(readDate(dateend), QTime(0, 0));
    if (!blankDate(datestatus))
        c.datestatus = QDateTime(readDate(datestatus), QTime(0, 0));
    c.zakazchik = zakazchik->isChecked();
    c.hozyain = hozyain->isChecked();
    c.posrednik = posrednik->isChecked();
    c.arc = arc->isChecked();
    return c;
}

// Checks the fields, settles an earlier save whose outcome is unknown, writes the client in one
// transaction and tells the window that opened the card. An existing client closes the card; a new
// one leaves it open with the two further pages. Each check that fails returns before the database
// is touched, with the focus put on the field to correct.
void TfClient::bbSaveClick()
{
    // The duplicates the card shows are those of the numbers as typed, also
    // when "Сохранить" comes before the typing has rested or after a look-up
    // that failed.
    NumbersCheck->Flush();
    // A client is kept with a name and a first number.
    for (const auto &[edit, missing] : {std::pair<QLineEdit *, const char *>{fio, "Введите имя клиента."},
                                        std::pair<QLineEdit *, const char *>{Tel1, "Введите телефон клиента."}}) {
        if (edit->text().trimmed().isEmpty()) {
            seams::message(seams::BoxKind::Warning, windowTitle(), QString::fromUtf8(missing));
            edit->setFocus();
            return;
        }
    }
    // "31.02.2024" is filled in but QDate::fromString gives an invalid date for it, so the save
    // stops here. A blank field passes, as both dates are optional.
    for (QLineEdit *d : {dateend, datestatus}) {
        if (!blankDate(d) && !readDate(d).isValid()) {
            seams::message(seams::BoxKind::Warning, windowTitle(),
                           QStringLiteral("Неверная дата: ") + d->text() + QStringLiteral(" (нужно дд.мм.гггг)"));
            d->setFocus();
            return;
        }
    }
    // A save said to have failed may have gone through all the same: the
    // card then goes on from it, as a card of the client it stored.
    try {
        m_doubt.Resolve(dm1->inData);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Taken after the doubt is resolved, not before. If the earlier save turns out to have gone
    // through, the card now carries that client's ID; a record built sooner would still hold 0 and
    // store the same client a second time.
    const clients::ClientRecord c = CardRecord();
    // The client is written onto the row as it is now (read again, locked,
    // in this transaction): what this agent changed goes over it, what
    // another workstation saved since the card read it stays.
    const QVariantMap mine = clients::ClientColumns(c);
    bool made = false;   // the client is news to the caller: the card stays open with its pages
    try {
        dm1->IBTransaction.StartTransaction();
        QVariantMap v = mine;
        if (c.id > 0) {
            rowmerge::Outcome merged;
            // A false result ends the save with the card left open and its typing kept. The
            // rollback is handed in as a callback because this return does none of its own, and
            // the message passed along is for a client deleted elsewhere, which is not created
            // again.
            if (!cardrow::MergeOntoRow(dm1->qTemp, m_held, QStringLiteral("CLIENT"), c.id, mine, clients::ClientCaptions(),
                                       QStringLiteral("Клиент ID %1 удален на другом рабочем месте, пока карточка была "
                                                      "открыта. Он не сохранен и не создан заново.").arg(c.id),
                                       merged, nullptr, [] { dm1->IBTransaction.Rollback(); }))
                return;
            v = merged.values;
            // The login is put in after the merge, so the row names the user who makes this save
            // whatever the merge decided for that column.
            v[QStringLiteral("USERLOGIN")] = mine.value(QStringLiteral("USERLOGIN"));
        }
        const qint64 id = clients::SaveClient(dm1->qTemp, v);
        // Read back inside the same transaction, so it is the row exactly as this save leaves it,
        // including values another workstation wrote that the card does not show. Together with
        // the card's own values it becomes the starting point of the next save.
        const QVariantMap saved = cardrow::ReadRow(dm1->qTemp, QStringLiteral("CLIENT"), QStringLiteral("ID"), id);
        clients::ClientRecord shown = c;
        shown.id = id;
        // What a successful save changes in the card is handed over before the commit and not done
        // directly, so that it can still be carried out when the commit reports an error but did
        // go through. It captures copies because it may run after this function has ended. A new
        // client stored as 512 passes 512 and true, an existing client passes 0 and false.
        m_doubt.Saving(QStringLiteral("CLIENT"), c.id == 0 ? id : 0, c.id == 0, [this, id, saved, shown] {
            SavedId = id;
            ID->setValue(int(id));
            m_held.Hold(saved, clients::ClientColumns(shown));
        });
        // If the commit throws, Committed() is not reached: the card keeps its old ID and starting
        // point, and the next press of "Сохранить" first asks Resolve what became of this save.
        dm1->IBTransaction.CommitRetaining();
        made = m_doubt.Committed();
        dbnet::NoteSaved();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    // The calling window is told while the card is still open, for new and existing clients alike.
    // The register is refreshed only if it exists at this moment; a card opened with another tag,
    // such as that of a duplicate, tells nobody here.
    const QString tag = eSrcForm->text();
    if (tag == QLatin1String("fClientOP") && fClientOP)
        fClientOP->RefreshAndLocate(SavedId);   // found by its id, not by name and number
    else if (tag == QLatin1String("fInfoAnalizSpros"))
        adwindows::callbackAfterSave(tag, QStringLiteral("N11Click"), QStringLiteral("Клиент сохранен"));
    if (made) {
        // A new client stays open with its requirements and basket, which
        // need its id; closing it later counts as saved.
        m_savedNew = true;
        // The pages come back in the order the constructor gave them, and the index test keeps a
        // page from being added when it is already there.
        if (PageControl1->indexOf(tsOrders) < 0)
            PageControl1->addTab(tsOrders, QStringLiteral("Требования к объектам"));
        if (PageControl1->indexOf(tsBasket) < 0)
            PageControl1->addTab(tsBasket, QStringLiteral("Корзина"));
        // Takes the part of the title before the first dash, so "Клиент" becomes "Клиент —
        // сохранен" and a suffix already present is replaced, not repeated.
        setWindowTitle(windowTitle().section(QStringLiteral(" — "), 0, 0) + QStringLiteral(" — сохранен"));
        return;
    }
    accept();
}

// With fewer than five characters in the first number the button does nothing and says nothing.
// The history is asked for with the client's ID and the first three numbers; the other three are
// not passed on.
void TfClient::SpeedButton2Click()
{
    if (Tel1->text().size() < 5)
        return;
    clients::ShowCallHistory(this, ID->value(), {Tel1->text(), Tel2->text(), Tel3->text()});
}

// Opens a new call with the client's first three numbers, ID and this card's tag already filled
// in. Like the history, it needs at least five characters in the first number.
void TfClient::SpeedButton4Click()
{
    if (Tel1->text().size() < 5)
        return;
    auto *r = new TfRingAdd(this);
    fRingAdd = r;
    r->t1->setText(Tel1->text());
    r->t2->setText(Tel2->text());
    r->t3->setText(Tel3->text());
    r->idmsg->setText(QString::number(ID->value()));
    r->src->setText(QStringLiteral("fClient"));
    seams::execDialog(r);
    delete r;
}

// The requirements are read again on each visit, the basket just once. The print and e-mail marks
// exist only in m_basket, and a new read would replace the map and lose them. After a failed read
// m_basketOpen is still false, so the next visit tries again.
void TfClient::PageControl1Change()
{
    QWidget *page = PageControl1->currentWidget();
    if (page == tsOrders) {
        OpenRequirements();
        UpdateRequirementButtons();
    } else if (page == tsBasket && !m_basketOpen) {
        OpenBasket();
        UpdateBasketItems();
    }
}

void TfClient::UpdateRequirementButtons()
{
    // Adding needs a saved client; the others a requirement too.
    const bool saved = ID->value() > 0;
    const bool row = saved && dxDBGridOrder->currentRow() >= 0;
    bbAdd->setEnabled(saved);
    for (QPushButton *b : {bbDel, bbEdit, bbCopy})
        b->setEnabled(row);
}

void TfClient::UpdateBasketItems()
{
    // What acts on an entry waits for one; clearing, for a basket with entries.
    const bool saved = ID->value() > 0;
    const bool row = saved && dxDBGridBasket->currentRow() >= 0;
    for (QAction *a : {N1, N2, N6, N4, N5, ArrangeAll1, N12, N13, N14, N8, N7, Email2, Email1})
        a->setEnabled(row);
    pmStatus->setEnabled(row);
    bbEditBasket->setEnabled(row);
    bbDelBasket->setEnabled(row);
    bbDelBasketall->setEnabled(saved && qBasket->rowCount() > 0);
}

// Also serves as the reopening step for the grid after an edit or a deletion. The first row is
// chosen only when none is current, so a row the grid already stands on is left alone.
void TfClient::OpenRequirements()
{
    try {
        const clients::Statement st = clients::RequirementsOf(ID->value());
        qClientORDER->open(dm1->inData, st.sql, st.values);
    } catch (const DbError &e) {
        ShowError(e);
    }
    if (qClientORDER->rowCount() > 0 && dxDBGridOrder->currentRow() < 0)
        dxDBGridOrder->setCurrentRow(0);
}

// Order matters: the map is filled before the list of IDs is opened, because the model takes its
// other fields from the map. m_basketOpen is set after both reads have succeeded, so a basket of
// which one half failed is not taken for a loaded one by the printing and document methods.
void TfClient::OpenBasket()
{
    try {
        m_basket = clients::AssembleBasket(dm1->qTemp, ID->value());
        qBasket->open(dm1->inData, QStringLiteral("select ID from client_basket where client_id=?"), {ID->value()});
        m_basketOpen = true;
    } catch (const DbError &e) {
        ShowError(e);
    }
    if (qBasket->rowCount() > 0)
        dxDBGridBasket->setCurrentRow(0);
}

// Goes through the model, so all fields but ID come out of m_basket. A change made in the map is
// therefore seen here at once, and the grid needs just a repaint.
QVariant TfClient::BasketValue(int row, const QString &field) const
{
    return qBasket->value(row, field);
}

// One way in for three actions: id 0 adds, an id alone edits, an id with copy starts a new
// requirement from that one. The saved ID is taken from the editor before it is deleted. After an
// edit the grid returns to its place; after an add or a copy it goes to the new row, which has
// another ID than the one passed in.
void TfClient::RequirementEditor(qint64 id, bool copy)
{
    auto *r = new TfClient1(this);
    fClient1 = r;
    r->clientid->setValue(ID->value());
    r->ID->setValue(int(id));
    if (copy)
        r->op->setText(QStringLiteral("copy"));
    const bool saved = seams::execDialog(r) == QDialog::Accepted;
    const qint64 savedId = r->SavedId;
    delete r;
    if (!saved)
        return;
    if (id > 0 && !copy) {
        dxDBGridOrder->reopenKeepPosition([this] { OpenRequirements(); });
    } else {
        OpenRequirements();
        dxDBGridOrder->locate(QStringLiteral("ID"), savedId);
    }
    clients::RegisterChanged();
}

void TfClient::bbAddClick()
{
    if (ID->value() > 0)
        RequirementEditor(0, false);
}

// A double click in the grid arrives here too, past the state of the button, so the check is
// repeated. Without a current row the ID converts to 0 and nothing opens.
void TfClient::bbEditClick()
{
    const qint64 id = dxDBGridOrder->currentValue(QStringLiteral("ID")).toLongLong();
    if (ID->value() > 0 && id > 0)
        RequirementEditor(id, false);
}

void TfClient::bbCopyClick()
{
    const qint64 id = dxDBGridOrder->currentValue(QStringLiteral("ID")).toLongLong();
    if (ID->value() > 0 && id > 0)
        RequirementEditor(id, true);
}

// The question is asked before the transaction begins, so none is held open while the user
// decides. On an error the rollback comes before the message for the same reason, and the list is
// left as it was.
void TfClient::bbDelClick()
{
    const qint64 id = dxDBGridOrder->currentValue(QStringLiteral("ID")).toLongLong();
    if (id <= 0)
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"), QStringLiteral("Вы точно хотите удалить запись?"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("delete from client_order where id=?"), {id});
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    dxDBGridOrder->reopenKeepPosition([this] { OpenRequirements(); });
    UpdateRequirementButtons();
    clients::RegisterChanged();
}

void TfClient::OpenOwnCard(const QString &table, qint64 id, const QString &tag)
{
    clients::OpenOwnObjectCard(this, table, id, tag);
}

// A basket entry knows its object by ID alone, so the table it belongs to is looked up first and
// decides which card opens. If the look-up fails, the error is shown and no card opens.
void TfClient::N1Click()
{
    const int row = dxDBGridBasket->currentRow();
    if (row < 0)
        return;
    const qint64 obj = BasketValue(row, QStringLiteral("OBJ_ID")).toLongLong();
    QString table;
    try {
        table = clients::ObjectTable(dm1->qTemp, obj);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    clients::OpenObjectCard(this, table, obj, QStringLiteral("fClient"));
}

// Takes the three numbers from their own fields and not from the joined text of the grid's phone
// column. They need not be grid columns, but they must be among the basket's field names, as the
// query itself returns only IDs.
void TfClient::N2Click()
{
    const int row = dxDBGridBasket->currentRow();
    if (row < 0)
        return;
    clients::CheckPhones(this, {BasketValue(row, QStringLiteral("TEL1")).toString(),
                                BasketValue(row, QStringLiteral("TEL2")).toString(),
                                BasketValue(row, QStringLiteral("TEL3")).toString()});
}

// The database comes first and the map is changed only after the commit, so the grid does not show
// a status that was not stored. A repaint is enough to follow it, row colour included, since the
// cell styler reads the status from the same map.
void TfClient::SetBasketStatus(const QString &word)
{
    const int row = dxDBGridBasket->currentRow();
    if (row < 0)
        return;
    const qint64 entry = BasketValue(row, QStringLiteral("ID")).toLongLong();
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("update client_basket set status=? where id=?"), {word, entry});
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    m_basket[entry].f[QStringLiteral("status")] = word;
    dxDBGridBasket->refreshCells();
}

// The marks are kept in memory and not written to the database: they last as long as this card and
// go to printing and mailing by way of BasketRows.
void TfClient::SetBasketFlag(const QString &field, int value)
{
    const int row = dxDBGridBasket->currentRow();
    if (row < 0)
        return;
    m_basket[BasketValue(row, QStringLiteral("ID")).toLongLong()].f[field] = value;
    dxDBGridBasket->refreshCells();
}

// With no current row the entry becomes 0 and the editor is not opened. The editor hands back
// date, status and note through onSaved, which puts them into the map, so the basket is not read
// again and the print and e-mail marks survive. The entry ID is captured rather than the row
// number, so the right entry is changed whichever row is current by then.
void TfClient::bbEditBasketClick()
{
    const int row = dxDBGridBasket->currentRow();
    const qint64 entry = row < 0 ? 0 : BasketValue(row, QStringLiteral("ID")).toLongLong();
    if (entry < 1)
        return;
    auto *e = new TfClient_basket_add(this);
    fClient_basket_add = e;
    e->IDclient->setValue(ID->value());
    e->id->setValue(int(entry));
    e->idOBJ->setValue(BasketValue(row, QStringLiteral("OBJ_ID")).toInt());
    e->eSRC->setText(QStringLiteral("fClient"));
    e->onSaved = [this, entry](const QDateTime &date, const QString &st, const QString &komm) {
        clients::BasketRow &r = m_basket[entry];
        r.f[QStringLiteral("DATEINP")] = date;
        r.f[QStringLiteral("status")] = st;
        r.f[QStringLiteral("KOMMBASKET")] = komm;
        dxDBGridBasket->refreshCells();
    };
    seams::execDialog(e);
    delete e;
}

// Removes the entry from the database, then from the map, then reopens the list of IDs. The rest
// of the map stays, so the other entries keep their marks. A failure leaves both the map and the
// grid untouched.
void TfClient::bbDelBasketClick()
{
    const int row = dxDBGridBasket->currentRow();
    if (row < 0)
        return;
    const qint64 entry = BasketValue(row, QStringLiteral("ID")).toLongLong();
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"),
                       QStringLiteral("Вы точно хотите удалить объект из корзины?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("delete from client_basket where id=?"), {entry});
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    m_basket.remove(entry);
    dxDBGridBasket->reopenKeepPosition();
    UpdateBasketItems();
    clients::RegisterChanged();
}

// Deletes by client and not by the entries shown, so an entry another workstation added after this
// card read the basket goes as well.
void TfClient::bbDelBasketallClick()
{
    if (ID->value() <= 0)
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"),
                       QStringLiteral("Вы точно хотите удалить ВСЕ объекты из корзины?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("delete from client_basket where client_basket.CLIENT_ID=?"), {ID->value()});
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    m_basket.clear();
    dxDBGridBasket->reopenKeepPosition();
    UpdateBasketItems();
    clients::RegisterChanged();
}

// KIND picks what is opened: 1 is another client, 3 an object for sale, and other values go to the
// rent table. The client opens in a second card on top of this one, with its own title and
// background so that the two are not mixed up.
void TfClient::dxDBGridClientDublDblClick()
{
    const int row = dxDBGridClientDubl->currentRow();
    if (row < 0)
        return;
    const qint64 id = mdDubl->value(row, QStringLiteral("ID")).toLongLong();
    if (id == 0)
        return;
    const int kind = mdDubl->value(row, QStringLiteral("KIND")).toInt();
    if (kind == 1) {
        auto *c = new TfClient(this);
        c->ID->setValue(int(id));
        c->eSrcForm->setText(QStringLiteral("fClientDubl"));
        c->setWindowTitle(QStringLiteral("Карточка клиента (дубликат)"));
        c->setStyleSheet(QStringLiteral("TfClient { background: %1; }").arg(ColorFromBgr(0xDFFFFF).name()));
        seams::execDialog(c);
        delete c;
        // This card is the active one again once the inner card is gone, whatever was left in the
        // global pointer meanwhile.
        fClient = this;
    } else {
        OpenOwnCard(kind == 3 ? QStringLiteral("PRODAZHA") : QStringLiteral("ARENDA"), id, QStringLiteral("fClientDubl"));
    }
}

// A copy of the basket by field name, in the order of the model's rows. Since the values come
// through the map, it includes the print and e-mail marks and the statuses set in this card.
QList<QVariantMap> TfClient::BasketRows() const
{
    QList<QVariantMap> rows;
    const QStringList fields = clients::BasketFieldNames();
    for (int r = 0; r < qBasket->rowCount(); ++r) {
        QVariantMap row;
        for (const QString &f : fields)
            row.insert(f, BasketValue(r, f));
        rows << row;
    }
    return rows;
}

// Stops when the list was not read, so that a failed read is not mailed as an empty basket.
// Address, name and phone come from the fields as they stand, saved or not, and the address is
// trimmed and then cut to 60 characters. CallWritten must be looked at before the window is
// deleted.
void TfClient::SendBasketByEmail()
{
    if (!ListRead(*qBasket))
        return;
    auto *w = new TfClientBasket_SendEmail(this);
    fClientBasket_SendEmail = w;
    w->EMAIL_TO->setText(email->text().trimmed().left(60));
    w->N_CLIENT->setText(fio->text().trimmed());
    w->ID->setText(QString::number(ID->value()));
    w->TEL1->setText(Tel1->text().trimmed());
    w->BasketRows = BasketRows();
    seams::execDialog(w);
    // the register's history shows the call the send wrote
    if (w->CallWritten && fClientOP)
        fClientOP->ClientChanged();
    delete w;
}

// May be called without a current entry; the object ID is then 0 and the showing is planned for
// the client alone.
void TfClient::N14Click()
{
    const int row = dxDBGridBasket->currentRow();
    const qint64 obj = row < 0 ? 0 : BasketValue(row, QStringLiteral("OBJ_ID")).toLongLong();
    clients::PlanShowing(this, QStringLiteral("fClient"), ID->value(), obj);
}

// Client and requirements are read from the database, not from the fields, so changes typed but
// not saved do not appear on paper. That is also why a client without an ID is turned away. The
// basket comes from this card, because the print marks exist nowhere else, and is opened here if
// its page was not visited yet.
void TfClient::sbPrintInfoClick()
{
    if (ID->value() < 1) {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("Распечатать можно только предварительно сохраненную карточку"));
        return;
    }
    if (!m_basketOpen)
        OpenBasket();
    // A basket that could not be read is never printed as an empty one (its
    // read said why in this action, or the list says it now).
    if (!m_basketOpen || !ListRead(*qBasket))
        return;
    qBasketPr = clients::PrintList(BasketRows());
    report::Report r;
    try {
        r = clients::BasketReport(clients::ReadPrintedClient(dm1->inData, ID->value()),
                                  clients::ReadRequirements(dm1->inData, ID->value()), qBasketPr);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    report::Preview(r, this);
}

// Unlike printing, this takes the name from the card's field and accepts a client without an ID,
// whose requirements stay empty and whose basket is not read. For a stored client a basket that
// could not be read ends the action.
void TfClient::pmBezContactClick(const QString &caption)
{
    if (!m_basketOpen && ID->value() > 0)
        OpenBasket();
    if (ID->value() > 0 && (!m_basketOpen || !ListRead(*qBasket)))
        return;
    const bool withContacts = caption.contains(QStringLiteral("С контактами"));
    const QString name = fio->text().trimmed();
    QList<QVariantMap> requirements;
    try {
        if (ID->value() > 0)
            requirements = clients::ReadRequirements(dm1->inData, ID->value());
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    const auto paragraphs = clients::BasketDocumentParagraphs(name, requirements, clients::PrintList(BasketRows()), withContacts);
    const auto doc = clients::BasketDocument(name, paragraphs);
    QString error;
    const QString file = clients::BasketDocumentFile(ProgramPath, ID->value(), &error);
    // The second step runs only if a file name was obtained. Both write their reason into the same
    // string, so the message shown belongs to the step that failed.
    if (file.isEmpty() || !clients::SaveOdt(*doc, file, &error)) {
        ShowError(error);
        return;
    }
    // Set after the document has been written, so it does not point to a file whose saving failed.
    LastDocumentFile = file;
    exportfile::Finish(this, file, QStringLiteral("Документ сохранен в файл:"));
}
