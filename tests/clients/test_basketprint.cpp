// The basket handed to the client: the printed card and the document, from
// the print list to the file read back.
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/basketprint.h"
#include "clients/clientcard.h"
#include "platform/datagrid.h"
#include "support/db_fixture.h"
#include "support/export_read.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Takes the text of each paragraph in order and keeps the empty ones, so a position in the result
// is also the position in the source list. The colour check of the object block relies on that.
QStringList docParagraphs(const QList<clients::DocParagraph> &ps)
{
    QStringList out;
    for (const auto &p : ps)
        out << p.text;
    return out;
}

} // namespace

// Fills the database with one client and a basket of three objects, opens the client card on its
// basket tab, and follows the print list into the preview report and the ODT document. A test
// calls client() before card(7), because the card reads what client() has inserted. The fixture
// owns the card.
class BasketPrint : public DbTest {
protected:
    TfClient *c = nullptr;
    void TearDown() override
    {
        // The card is deleted before the base fixture is taken down, and a test that never opened
        // one is fine, as deleting null does nothing.
        delete c;
        c = nullptr;
        DbTest::TearDown();
    }
    void client()
    {
        // The quotes and angle brackets in the name are there for the escaping checks on the
        // printout.
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, TEL2, KOMM1, STATUS) values "
                           "(7, 'Иван \"Большой\" <VIP>', '0501112233', '0671112233', 'ищет у метро', 'Реальный')"));
        sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, AR_PR, PL, GOROD, RAYON, KOMNAT, CENA1, CENA2, VALUTA) "
                           "values (1, 7, 'Покупка', 'кв', 'Киев', 'Оболонь', '2', 40000, 60000, 'дол')"));
        // Object 302 has no room count and a price of 0, so it is the one that shows which lines
        // are left out. All three share an address and an owner, which is why the contact line is
        // later expected three times.
        const struct { int id; const char *pl; const char *komnat; int cena; const char *komm; } objects[] = {
            {301, "кв", "2", 58000, "светлая, 5 мин. до метро"},
            {302, "дом", nullptr, 0, "цена \"договорная\" <торг>"},
            {303, "кв", "1", 30000, "после ремонта"},
        };
        // Basket entries are numbered 1 to 3 and the objects 301 to 303, so code that takes one
        // number for the other finds nothing.
        int entry = 1;
        for (const auto &o : objects) {
            sql(QStringLiteral("insert into PRODAZHA (ID, DATEINP, PLANIROVKA, KOMNAT, GOROD, RAYON, ULICA, DOM, CENA, "
                               "VALUTA, TEL1, TEL2, TEL3, KONTAKT, KOMM) values (?, current_timestamp, ?, ?, 'Киев', "
                               "'Оболонь', 'Героев', '12', ?, 'дол', '0505556677', '0441234567', '', 'Олег', ?)"),
                {o.id, QString::fromUtf8(o.pl), o.komnat ? QVariant(QString::fromUtf8(o.komnat)) : QVariant(), o.cena,
                 QString::fromUtf8(o.komm)});
            sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS, KOMM) values "
                               "(?, 7, ?, current_timestamp, 'показ', 'в субботу')"),
                {entry++, o.id});
        }
    }
    // Replaces any open card, so a second call with the same id is the user closing and reopening
    // it. The id is set before show(), and 0 stands for a card not yet saved. Pointers taken from
    // the earlier card are dead after this call.
    TfClient *card(int id)
    {
        delete c;
        c = new TfClient;
        c->ID->setValue(id);
        c->eSrcForm->setText(QStringLiteral("fClientOP"));
        c->show();
        c->PageControl1->setCurrentWidget(c->tsBasket);
        return c;
    }
    QAction *documentItem(const char *name) { return c->findChild<QAction *>(QString::fromLatin1(name)); }
};

TEST_F(BasketPrint, AnUnsavedCardIsNotPrinted)
{
    card(0);
    c->sbPrintInfo->click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.first().text, QStringLiteral("Распечатать можно только предварительно сохраненную карточку"));
    EXPECT_TRUE(ui->dialogNames.isEmpty());   // no preview
    EXPECT_TRUE(c->qBasketPr.isEmpty());
}

TEST_F(BasketPrint, RowsTakenOutOfPrintingStayOutUntilTheCardIsReopened)
{
    client();
    card(7);
    ASSERT_EQ(c->qBasket->rowCount(), 3);
    // The menu item acts on the grid's current row, so the row of object 303 has to be made
    // current first.
    c->dxDBGridBasket->setCurrentRow(c->qBasket->locate(QStringLiteral("OBJ_ID"), 303));
    c->N7->trigger();   // "Убрать из печати"

    report::Report shown;
    // The answer to the preview is queued before the click that opens it. The lambda also checks
    // that the dialog is the preview and not some other one.
    ui->dialogs << [](QDialog *d) {
        EXPECT_EQ(d->objectName(), QStringLiteral("ReportPreview"));
        return 0;
    };
    c->sbPrintInfoClick();
    ASSERT_EQ(c->qBasketPr.size(), 2);
    // Builds the report again from the card's own list, since the preview shown above gives the
    // test nothing to read. The count of "line1" then stands for the objects printed.
    const report::Report r = clients::BasketReport(clients::ReadPrintedClient(dm1->inData, 7),
                                                   clients::ReadRequirements(dm1->inData, 7), c->qBasketPr);
    EXPECT_EQ(r.html.count(QStringLiteral("class=\"line1\"")), 2);
    EXPECT_TRUE(r.html.contains(QStringLiteral("Требования клиента:")));
    EXPECT_TRUE(r.html.contains(QStringLiteral("Корзина:")));
    // Text with quotes and "<" reaches the printout as it is, escaped.
    EXPECT_TRUE(r.html.contains(QStringLiteral("Иван &quot;Большой&quot; &lt;VIP&gt;")));
    EXPECT_TRUE(r.html.contains(QStringLiteral("цена &quot;договорная&quot; &lt;торг&gt;")));
    EXPECT_FALSE(r.html.contains(QStringLiteral("<VIP>")));
    const QString pdf = dir + QStringLiteral("card.pdf");
    ASSERT_TRUE(r.savePdf(pdf));
    EXPECT_GT(QFile(pdf).size(), 1000);

    documentItem("BezContact")->trigger();
    ASSERT_FALSE(c->LastDocumentFile.isEmpty());
    // The document must follow the same shortened list as the printout: each object has one ID
    // line, so two are left of three.
    EXPECT_EQ(OdtTexts(c->LastDocumentFile).filter(QStringLiteral("Код объекта (ID): ")).size(), 2);
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external.first().kind, QStringLiteral("url"));

    // Reopening brings all three objects back, so the removal was held by the card and never
    // stored. The document is made first here, which shows that it does not need a printout before
    // it.
    card(7);
    documentItem("BezContact")->trigger();
    EXPECT_EQ(OdtTexts(c->LastDocumentFile).filter(QStringLiteral("Код объекта (ID): ")).size(), 3);
    ui->dialogs << [](QDialog *) { return 0; };
    c->sbPrintInfoClick();
    EXPECT_EQ(c->qBasketPr.size(), 3);
}

TEST_F(BasketPrint, DocumentWithAndWithoutContacts)
{
    client();
    card(7);
    const auto rows = clients::PrintList(c->BasketRows());
    const auto reqs = clients::ReadRequirements(dm1->inData, 7);
    const QStringList with = docParagraphs(clients::BasketDocumentParagraphs(QStringLiteral("Иван"), reqs, rows, true));
    EXPECT_EQ(with.first(), QStringLiteral("Корзина с объектами. Заказчик: Иван"));
    EXPECT_TRUE(with.contains(QStringLiteral("Требования заказчика:")));
    EXPECT_TRUE(with.contains(QStringLiteral("------------ПОДХОДЯЩИЕ-ОБЪЕКТЫ-----------------------")));
    // The empty third phone adds nothing, yet the line ends in a space, and count() compares whole
    // paragraphs, so that space matters.
    EXPECT_EQ(with.count(QStringLiteral(">> Собственник: Олег тел: 0505556677 0441234567 ")), 3);
    EXPECT_EQ(with.filter(QStringLiteral("==>Покупка. кв. Киев Оболонь")).size(), 1);
    const QStringList without = docParagraphs(clients::BasketDocumentParagraphs(QStringLiteral("Иван"), reqs, rows, false));
    EXPECT_TRUE(without.filter(QStringLiteral("Собственник")).isEmpty());

    // The menu item's caption chooses the variant.
    documentItem("SContact")->trigger();
    const QStringList written = OdtTexts(c->LastDocumentFile);
    EXPECT_EQ(written.filter(QStringLiteral(">> Собственник: ")).size(), 3);
    documentItem("BezContact")->trigger();
    EXPECT_TRUE(OdtTexts(c->LastDocumentFile).filter(QStringLiteral("Собственник")).isEmpty());
}

TEST_F(BasketPrint, ObjectBlockShowsOnlyWhatItHas)
{
    client();
    card(7);
    QList<QVariantMap> rows = clients::PrintList(c->BasketRows());
    // Keeps object 302 alone, so a price or rooms line cannot come from a neighbour.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const QVariantMap &r) { return r.value(QStringLiteral("OBJ_ID")).toInt() != 302; }),
               rows.end());
    ASSERT_EQ(rows.size(), 1);
    const auto ps = clients::BasketDocumentParagraphs(QStringLiteral("Иван"), {}, rows, false);
    const QStringList text = docParagraphs(ps);
    // Its price of 0 and its null room count must drop their lines altogether, not print a zero or
    // an empty label.
    EXPECT_TRUE(text.filter(QStringLiteral(">Цена:")).isEmpty());
    EXPECT_TRUE(text.filter(QStringLiteral("Комнат:")).isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("Адрес: Киев, Оболонь, Героев 12")));
    EXPECT_TRUE(text.contains(QStringLiteral("Тип: дом  Продажа")));
    EXPECT_EQ(text.last(), QString(87, QLatin1Char('-')));
    EXPECT_TRUE(ps.last().bold);
    // Sizes and colours: the title dark blue 14 pt bold, the heading red.
    EXPECT_EQ(ps.first().size, 14);
    // The colours are stored with blue in the high byte: 0x800000 is dark blue and 0x0000FF is
    // red, the reverse of the usual RGB order.
    EXPECT_EQ(ps.first().colorBgr, 0x800000);
    EXPECT_EQ(ps.at(text.indexOf(QStringLiteral("------------ПОДХОДЯЩИЕ-ОБЪЕКТЫ-----------------------"))).colorBgr, 0x0000FF);
}

TEST_F(BasketPrint, WrittenDocumentReadsBackAndTheFileIsNamedByTheId)
{
    const QList<clients::DocParagraph> ps = {
        {QStringLiteral("Корзина с объектами. Заказчик: О'Нил / \"Дом\" <1>"), 14, true, 0x800000},
        {QString(), 8, false, 0},
        {QStringLiteral("Тип: кв  Продажа"), 10, false, 0},
        {QStringLiteral("строка\nвторая"), 10, false, 0},
    };
    const auto doc = clients::BasketDocument(QStringLiteral("О'Нил / \"Дом\""), ps);
    // The title keeps the client's name with its slash and quotes, while the file name below is
    // built from the id alone, so such characters never reach the path.
    EXPECT_EQ(doc->title(), QStringLiteral("Корзина О'Нил / \"Дом\""));
    QString error;
    const QString file = clients::BasketDocumentFile(dir, 7, &error);
    EXPECT_TRUE(file.startsWith(dir + QStringLiteral("Export/basket_7_"))) << file.toStdString();
    EXPECT_TRUE(file.endsWith(QStringLiteral(".odt")));
    ASSERT_TRUE(clients::SaveOdt(*doc, file, &error)) << error.toStdString();
    // Four paragraphs go in and five come out: the line break inside the last one starts a new
    // paragraph, and the empty one is kept.
    EXPECT_EQ(OdtTexts(file), (QStringList{ps[0].text, QString(), ps[2].text, QStringLiteral("строка"), QStringLiteral("вторая")}));
    const QList<OdtParagraph> look = OdtParagraphs(file);
    ASSERT_FALSE(look.isEmpty());
    EXPECT_EQ(look.first().size, 14);
    EXPECT_TRUE(look.first().bold);

    // A file that cannot be written gives a message.
    const QString blocked = dir + QStringLiteral("Export/blocked.odt");
    QDir().mkpath(blocked);   // a folder in the file's place
    // A folder of that name makes the write fail on any platform and for any user, which taking
    // away write permission would not.
    EXPECT_FALSE(clients::SaveOdt(*doc, blocked, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать документ")));
}
