// The photographs of store objects: the stored size, the order number
// proposed, adding, replacing and deleting through the two windows.
#include "companion/fotomsg.h"
#include "companion/storeobjects.h"
#include "companion/storephotos.h"
#include "platform/datagrid.h"
#include "store_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCheckBox>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QGroupBox>
#include <QSpinBox>
#include <functional>

TEST(StorePhotoSize, LongerSideBecomesAThousandWhenBothExceedIt)
{
    // The scale factor applies only when both sides exceed 1000 and one is longer. 4000x900 and
    // the square 1500x1500 therefore keep their size. The shorter side goes to the nearest whole
    // pixel: 1500*1000/2001 = 749.6 gives 750, while the exact half 1204*1000/1600 = 752.5 gives
    // 752, so neither plain truncation nor rounding halves up would pass.
    const struct { QSize in, out; } cases[] = {
        {{4000, 3000}, {1000, 750}}, {{3000, 4000}, {750, 1000}}, {{1600, 1204}, {1000, 752}},
        {{2001, 1500}, {1000, 750}}, {{1500, 1500}, {1500, 1500}}, {{4000, 900}, {4000, 900}},
        {{900, 700}, {900, 700}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(storephoto::StoredSize(c.in), c.out) << c.in.width() << "x" << c.in.height();
}

TEST(StorePhotoSize, EncodedAsABaselineJpegOfTheStoredSize)
{
    QImage img(1600, 1200, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QByteArray jpeg = storephoto::Encode(img);
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    // In JPEG scan data a 0xFF byte is followed by 0x00 or a restart marker, so compressed pixels
    // cannot produce this pair by chance.
    EXPECT_FALSE(jpeg.contains("\xFF\xC2"));   // no progressive frame
    QBuffer b;
    b.setData(jpeg);
    // The reader opens the closed buffer itself, and size() asks for the dimensions without
    // decoding the picture.
    QImageReader r(&b, "jpeg");
    EXPECT_EQ(r.size(), QSize(1000, 750));
    // A null image gives empty bytes rather than a file with no pixels.
    EXPECT_TRUE(storephoto::Encode(QImage()).isEmpty());
}

class StorePhotos : public StoreTest {
protected:
    // Counts the rows of object 42 alone; photographs of other objects need their own query.
    int count() { return storeScalar(QStringLiteral("select count(*) from foto where idobj=42")).toInt(); }
};

TEST_F(StorePhotos, AddReplaceAndDeleteThroughTheWindows)
{
    // Adding a photograph leaves a Tmp/foto<id>.jpg behind, checked below, so the directory is
    // made before a window opens.
    QDir().mkpath(dir + QStringLiteral("Tmp"));
    EXPECT_EQ(storephoto::ProposedNumber(store::Db(), 42), 1);
    // Id 0 inserts a new row, and the last argument is its order number. The empty picture is
    // accepted here, which later provides a row with nothing to preview.
    storephoto::Store(store::Db(), 0, 42, QByteArray(), 1, 1);
    storephoto::Store(store::Db(), 0, 42, QByteArray(), 0, 5);
    // The proposal is the highest number plus one, not the row count plus one: numbers 1 and 5
    // give 6, and the gap between them is not filled.
    EXPECT_EQ(storephoto::ProposedNumber(store::Db(), 42), 6);

    auto *list = new TfFoto;
    // The object id goes in before FormShow, which is called by hand because the window is never
    // shown; the two seeded rows must be there afterwards.
    list->seID->setValue(42);
    list->FormShow();
    EXPECT_EQ(list->qFoto->rowCount(), 2);

    // A new photograph: proposed number 6, scaled, stored, focused.
    QImage big(1600, 1200, QImage::Format_RGB32);
    big.fill(Qt::red);
    // The handler plays the user inside the modal dialog, and its return value is the result the
    // list window sees. It is queued before the click because the click runs the dialog to its end
    // before returning.
    ui->dialogs = {[&](QDialog *d) {
        auto *add = qobject_cast<TfFOTOADD *>(d);
        add->FormShow();
        EXPECT_EQ(add->WWWNUM->value(), 6);
        add->bbSaveClick();   // no picture: nothing stored, still open
        EXPECT_NE(add->result(), QDialog::Accepted);
        add->SetPicture(big);
        add->cbWWW->setChecked(true);
        add->bbSaveClick();
        return add->result();
    }};
    list->BitBtn3Click();
    // Two seeded rows plus one: the refused first save must not have left a row of its own.
    EXPECT_EQ(count(), 3);
    const int newest = storeScalar(QStringLiteral("select max(id) from foto where idobj=42")).toInt();
    // After the save the list must stand on the new row, not on the row that was current before.
    EXPECT_EQ(list->dxDBFoto->currentValue(QStringLiteral("ID")).toInt(), newest);
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(storephoto::Bytes(store::Db(), newest)));
    EXPECT_EQ(stored.size(), QSize(1000, 750));
    EXPECT_FALSE(list->Image1->pixmap().isNull());
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("Tmp/foto%1.jpg").arg(newest)));
    EXPECT_EQ(storeScalar(QStringLiteral("select www from foto where id=?"), {newest}).toInt(), 1);

    // A row without a picture clears the preview.
    list->dxDBFoto->setCurrentRow(list->qFoto->locate(QStringLiteral("WWWNUM"), 5));
    list->dxDBFotoChangeNodeEx();
    EXPECT_TRUE(list->Image1->pixmap().isNull());

    // Replacing: the old picture comes back, the flag and number change.
    list->dxDBFoto->setCurrentRow(list->qFoto->locate(QStringLiteral("ID"), newest));
    ui->dialogs = {[&](QDialog *d) {
        auto *add = qobject_cast<TfFOTOADD *>(d);
        add->FormShow();
        // The editor gets the stored 1000x750 picture, not the 1600x1200 original. Saving it again
        // does not shrink it further, since 750 is not above 1000.
        EXPECT_EQ(add->Picture.size(), QSize(1000, 750));
        EXPECT_EQ(add->WWWNUM->value(), 6);
        EXPECT_TRUE(add->cbWWW->isChecked());
        add->cbWWW->setChecked(false);
        add->WWWNUM->setValue(2);
        add->bbSaveClick();
        return add->result();
    }};
    list->BitBtn4Click();
    // The count stays at 3, so editing updates the row under its old id instead of inserting
    // another.
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(storeScalar(QStringLiteral("select wwwnum from foto where id=?"), {newest}).toInt(), 2);
    EXPECT_EQ(storeScalar(QStringLiteral("select www from foto where id=?"), {newest}).toInt(), 0);

    // Deleting asks; No keeps it.
    ui->answers = {QMessageBox::No};
    list->BitBtn5Click();
    EXPECT_EQ(count(), 3);
    ui->answers = {QMessageBox::Yes};
    list->BitBtn5Click();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Вы точно хотите удалить фото ?"));
    delete list;
}

// Every button of the two windows answers: a button that cannot act says
// why, and "Ред-ть" on an empty list opens no editor.
TEST_F(StorePhotos, ButtonsThatCannotActSayWhy)
{
    QDir().mkpath(dir + QStringLiteral("Tmp"));
    auto *list = new TfFoto;
    list->seID->setValue(43);   // an object without photographs
    list->FormShow();
    ASSERT_EQ(list->qFoto->rowCount(), 0);
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::green);
    // Declared ahead of the table because the lambdas capture the pointer by reference. It is null
    // while the table is built and must be assigned before the loop calls them.
    TfFOTOADD *add = nullptr;
    const struct {
        const char *name;
        std::function<void()> act;
        const char *said;   // part of the one message shown
    } cases[] = {
        {"edit on an empty list", [&] { list->BitBtn4Click(); }, "нет фото: добавьте его кнопкой \"Добавить\""},
        {"delete on an empty list", [&] { list->BitBtn5Click(); }, "нет фото: добавьте его кнопкой \"Добавить\""},
        {"save without a picture", [&] { add->bbSaveClick(); }, "Нет фото для сохранения"},
        {"paste with text on the clipboard",
         [&] {
             QApplication::clipboard()->setText(QStringLiteral("Лесная, 5"));
             add->bbPasteClick();
         },
         "В буфере обмена текст, а не картинка"},
        {"paste with an empty clipboard",
         [&] {
             QApplication::clipboard()->clear();
             add->bbPasteClick();
         },
         "В буфере обмена нет картинки"},
    };
    add = new TfFOTOADD(list);
    add->idobj->setValue(43);
    add->FormShow();
    for (const auto &c : cases) {
        // Cleared for every case so that the count of one belongs to this action alone. The ASSERT
        // also stops the test before messages[0] could be read from an empty list.
        ui->messages.clear();
        c.act();
        ASSERT_EQ(ui->messages.size(), 1) << c.name;
        EXPECT_TRUE(ui->messages[0].text.contains(QString::fromUtf8(c.said))) << c.name << ": "
                                                                               << ui->messages[0].text.toStdString();
    }
    EXPECT_TRUE(ui->dialogNames.isEmpty()) << "an editor was opened";
    EXPECT_EQ(count(), 0);
    EXPECT_NE(add->result(), QDialog::Accepted);

    // A picture on the clipboard is taken without a word and then saved.
    ui->messages.clear();
    QApplication::clipboard()->setImage(small);
    add->bbPasteClick();
    EXPECT_EQ(add->Picture.size(), small.size());
    add->bbSaveClick();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from foto where idobj=43")).toInt(), 1);
    // FormShow is not called again on the list, so the save in the add window has to refresh the
    // list it was created with.
    EXPECT_EQ(list->qFoto->rowCount(), 1);
    delete list;
}

TEST_F(StorePhotos, TheAdvertisementsNumbersFindStoreObjects)
{
    const QString n = QStringLiteral("0501112233");
    // The same number sits in a different telephone column in each table, and in two columns of
    // the sklad row, which must still be found once. Flat 15 has another number and must stay out.
    storeSql(QStringLiteral("insert into kv (id, tel3, cena, ed, arenda, prodazha, s1, s2, s3, etazh, etazhnost, dateprozv) "
                            "values (11, ?, 500, 'дол', 1, 1, 45, 30, 8, 3, 9, '2015-03-05')"),
             {n});
    storeSql(QStringLiteral("insert into sklad (id, tel1, tel2, bereg, datesvoboden, prodazha, cenaprod, ed_pr) "
                            "values (12, ?, ?, 'Киев', '2015-03-05', 0, 900, 'дол')"),
             {n, n});
    storeSql(QStringLiteral("insert into office (id, tel6, arenda, cenaaremdiall, cenaprod, flag2) values (13, ?, 1, 700, 99, 1)"), {n});
    storeSql(QStringLiteral("insert into uchastok (id, tel2, s, datesvoboden) values (14, ?, 12, '2015-03-05')"), {n});
    storeSql(QStringLiteral("insert into kv (id, tel1) values (15, '0670000000')"));
    storephoto::Store(store::Db(), 0, 14, QByteArray(), 1, 1);

    // The quoted term has to be treated as plain text. Spliced into the SQL it would be true for
    // every row and bring in flat 15 as a fifth result.
    const QList<QVariantList> rows = storeobjects::Find(store::Db(), {n, QString(), QStringLiteral("x' or '1'='1"), QString()});
    const QStringList f = storeobjects::Fields();
    // Looks a column up by name, so the checks do not depend on the field order. It may be used
    // only after the row count is asserted.
    auto at = [&](int r, const char *field) { return rows.at(r).at(f.indexOf(QLatin1String(field))); };
    ASSERT_EQ(rows.size(), 4);   // once per object, the tables in their order
    // Results follow a fixed table order, not ids or insertion: the flat went in first with the
    // lowest id, 11, and comes last.
    EXPECT_EQ(at(0, "TBL").toString(), QStringLiteral("sklad"));
    EXPECT_EQ(at(1, "TBL").toString(), QStringLiteral("office"));
    EXPECT_EQ(at(2, "TBL").toString(), QStringLiteral("uchastok"));
    EXPECT_EQ(at(3, "TBL").toString(), QStringLiteral("kv"));
    EXPECT_EQ(at(0, "DATEPROZV").toString(), QStringLiteral("2015-03-05"));
    EXPECT_TRUE(at(0, "CENA").isNull());   // not for sale
    // Both dates come from datesvoboden holding 2015-03-05, but the sklad row passes it through as
    // stored while the uchastok row shows it as day.month.year.
    EXPECT_EQ(at(2, "DATEPROZV").toString(), QStringLiteral("05.03.2015"));
    EXPECT_EQ(at(2, "s").toString(), QStringLiteral("12 соток"));
    EXPECT_EQ(at(2, "foto").toInt(), 1);
    EXPECT_EQ(at(1, "CENA_AR").toInt(), 700);
    // The office row has a sale price of 99 but no prodazha flag, so only the rent price is
    // filled.
    EXPECT_TRUE(at(1, "CENA").isNull());
    // A flat has a single cena; with arenda and prodazha both set, the same 500 appears as sale
    // price and as rent.
    EXPECT_EQ(at(3, "CENA").toInt(), 500);
    EXPECT_EQ(at(3, "CENA_AR").toInt(), 500);
    EXPECT_EQ(at(3, "VALUTA_AR").toString(), QStringLiteral("дол"));
    EXPECT_EQ(at(3, "ee").toString(), QStringLiteral("3/9"));
    EXPECT_EQ(at(3, "s").toString(), QStringLiteral("45/30/8 м2"));
    EXPECT_EQ(at(3, "type_obj").toString(), QStringLiteral("Квартира"));

    // Deleting from the list: the row's own table only.
    EXPECT_FALSE(storeobjects::Delete(store::Db(), QStringLiteral("foto"), 1));
    ASSERT_TRUE(storeobjects::Delete(store::Db(), QStringLiteral("sklad"), 12));
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from sklad")).toInt(), 0);
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from kv")).toInt(), 2);
}

TEST_F(StorePhotos, ThePhotographsWindowListsStoreObjectsAndDeletesFromTheRowsTable)
{
    const QString n = QStringLiteral("0501112233");
    storeSql(QStringLiteral("insert into sklad (id, tel1, arc) values (21, ?, 1)"), {n});
    storeSql(QStringLiteral("insert into kv (id, tel2, flag1) values (21000, ?, 1)"), {n});
    auto *w = new TfFotoMsg;
    w->tel1->setText(n);
    ASSERT_TRUE(w->TavoSearch());
    // isHidden reads the widget's own flag. isVisible would be false here in any case, because the
    // parent window is never shown.
    EXPECT_FALSE(w->GroupBoxTAVO->isHidden());
    ASSERT_EQ(w->mtBasket->rowCount(), 2);
    EXPECT_FALSE(w->SpeedButton2->isEnabled());
    // Row 0 is the sklad object, by the table order of the search. The deletion must use that
    // row's table and leave the flat in kv.
    w->dxDBGrid2->setCurrentRow(0);
    ui->answers = {QMessageBox::Yes};
    w->N3Click();
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Удалить объект из Таво?"));
    EXPECT_EQ(w->mtBasket->rowCount(), 1);
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from sklad")).toInt(), 0);
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from kv")).toInt(), 1);
    // The photographs of the flat.
    w->dxDBGrid2->setCurrentRow(0);
    ui->dialogs = {[](QDialog *d) {
        auto *f = qobject_cast<TfFoto *>(d);
        EXPECT_TRUE(f);
        // A plain if guards the pointer because ASSERT_TRUE returns without a value and cannot be
        // used in a lambda that returns int.
        if (f) {
            EXPECT_EQ(f->seID->value(), 21000);
            EXPECT_EQ(f->eSrc->text(), QStringLiteral("KV"));
        }
        return int(QDialog::Rejected);
    }};
    w->N5Click();
    // Proves that the handler ran; if no window had opened, its checks would have been skipped
    // without a failure.
    EXPECT_EQ(ui->dialogNames.size(), 1);
    delete w;
}
