// The house, land-plot, dacha, café, salon and car-service cards on a store
// of their own: what each stores and where each differs from the flat card.
#include "companion/storecards.h"
#include "platform/datagrid.h"
#include "store_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTabWidget>

// The helpers read the store by SQL, so a card that shows a value correctly but stores it wrongly
// still fails. New cards go through save(); a stored one is reopened with store::OpenExisting,
// where a function queued in ui->dialogs plays the user and returns the dialog's result.
class OtherCards : public StoreTest {
protected:
    // Table and column are pasted into the text, as SQL takes no parameters for names; the id is
    // bound. A deleted row gives an invalid QVariant, which the delete test relies on.
    QVariant col(const QString &table, const char *column, int id)
    {
        return storeScalar(QStringLiteral("select ") + QLatin1String(column) + QStringLiteral(" from ") + table
                               + QStringLiteral(" where id=?"),
                           {id});
    }
    // Takes the largest id for the row just saved, so call it before anything else inserts. On an
    // empty table max(id) is null and the result 0.
    int lastId(const QString &table) { return storeScalar(QStringLiteral("select max(id) from ") + table).toInt(); }
    int count(const QString &table) { return storeScalar(QStringLiteral("select count(*) from ") + table).toInt(); }
    // Shows (FormShow), fills and saves a new card; returns whether it closed saved.
    template <class Card> bool save(const std::function<void(Card *)> &fill)
    {
        // The caller has to name Card, since it cannot be deduced from a lambda through
        // std::function. The result is read before the card is deleted.
        auto *card = new Card;
        card->FormShow();
        // The fill runs after FormShow, so it can already check the card's lists, as the salon
        // test does.
        fill(card);
        card->bbSaveClick();
        const bool ok = card->result() == QDialog::Accepted;
        delete card;
        return ok;
    }
};

TEST_F(OtherCards, PlotPriceFeaturesAndNulls)
{
    auto *card = new TfUchastokVidozov;
    card->FormShow();
    card->eTel1->setText(QStringLiteral("0501234567"));
    // Area first, then price: 12.5 × 1000 = 12500. Setting the price computes the total; changing
    // the area to 20 afterwards leaves it at 12500, not 20000.
    card->seS->setValue(12.5);
    card->seCenaSotka->setValue(1000);
    EXPECT_EQ(card->seCenaAll->value(), 12500);
    card->seS->setValue(20);
    EXPECT_EQ(card->seCenaAll->value(), 12500);
    card->get<QCheckBox>("cb45")->setChecked(true);
    card->get<QCheckBox>("cb22")->setChecked(true);
    card->get<QCheckBox>("cbStep")->setChecked(true);
    card->bbSaveClick();
    ASSERT_EQ(card->result(), QDialog::Accepted);
    delete card;
    const int id = lastId(QStringLiteral("uchastok"));
    const QString t = QStringLiteral("uchastok");
    EXPECT_EQ(col(t, "CENAALL", id).toInt(), 12500);
    EXPECT_TRUE(col(t, "ARENDA", id).isNull());
    // A ticked feature stores its caption, here 30 characters that stop in the middle of a word.
    EXPECT_EQ(col(t, "CB45", id).toString(), QStringLiteral("промышленности, транспорта, св"));
    EXPECT_EQ(col(t, "CB22", id).toString(), QStringLiteral("5 км"));
    // cb23 was left unticked: its column holds an empty string, not null. Both read as empty text,
    // so isNull is checked apart.
    EXPECT_FALSE(col(t, "CB23", id).isNull());
    EXPECT_EQ(col(t, "CB23", id).toString(), QString());
    EXPECT_TRUE(col(t, "CB56", id).isNull());   // "Степь" has no column
    EXPECT_EQ(col(t, "VODA", id).toInt(), 0);
    EXPECT_EQ(col(t, "USERLOGIN", id).toString(), QStringLiteral("ivan"));

    // A price per sotka with a fraction survives a save without change.
    storeSql(QStringLiteral("update uchastok set cenasotka=1250.5, cenaall=15006, arenda=1 where id=?"), {id});
    // The card was saved with an area of 20, for which 1250.5 would come to 25010. The stored
    // total of 15006 fits an area of 12, so it shows whether loading or saving recalculates it.
    ui->dialogs = {[](QDialog *d) {
        auto *c = qobject_cast<TfUchastokVidozov *>(d);
        c->FormShow();
        EXPECT_DOUBLE_EQ(c->seCenaSotka->value(), 1250.5);
        EXPECT_TRUE(c->cbArenda->isChecked());
        EXPECT_TRUE(c->get<QCheckBox>("cb45")->isChecked());
        EXPECT_FALSE(c->get<QCheckBox>("cb23")->isChecked());
        c->bbSaveClick();
        return c->result();
    }};
    ASSERT_TRUE(store::OpenExisting(t, id));
    EXPECT_DOUBLE_EQ(col(t, "CENASOTKA", id).toDouble(), 1250.5);
    EXPECT_EQ(col(t, "CENAALL", id).toInt(), 15006);
    EXPECT_EQ(count(t), 1);
}

TEST_F(OtherCards, APlotCarriedFromAnAdvertisementKeepsItsArea)
{
    // A decimal comma and a point both count, a space before the number and words after it are
    // dropped, and text without a number gives 0.
    const struct { const char *such; double sotki; } cases[] = {{"14", 14}, {"14,5 сот.", 14.5}, {" 6.25", 6.25}, {"", 0}, {"много", 0}};
    for (const auto &c : cases) {
        // S is 80 to catch a mix-up: on all three cards the plot's area has to come from SUCH.
        QVariantMap ad{{QStringLiteral("PR"), 1}, {QStringLiteral("CENA"), 30000}, {QStringLiteral("TEL1"), QStringLiteral("0501234567")},
                       {QStringLiteral("S"), QStringLiteral("80")}, {QStringLiteral("SUCH"), QString::fromUtf8(c.such)}};
        TfUchastokVidozov plot;
        store::FillFromAd(&plot, ad, QStringLiteral("fInfoAnaliz"), true);
        EXPECT_DOUBLE_EQ(plot.seS->value(), c.sotki) << c.such;
        TfDachiVidozov dacha;
        store::FillFromAd(&dacha, ad, QStringLiteral("fInfoAnaliz"), true);
        EXPECT_DOUBLE_EQ(dacha.get<QDoubleSpinBox>("seS")->value(), c.sotki) << c.such;
        TfDomAdd house;   // a house on its plot
        store::FillFromAd(&house, ad, QStringLiteral("fInfoAnaliz"), true);
        EXPECT_DOUBLE_EQ(house.get<QDoubleSpinBox>("SUchastka")->value(), c.sotki) << c.such;
    }
}

TEST_F(OtherCards, PlotDuplicatesOnlyAtSixSevenOrTenCharacters)
{
    // The number is stored as the second telephone and typed below as the first, so the search has
    // to look beyond the field of the same name.
    ASSERT_TRUE(save<TfUchastokVidozov>([](TfUchastokVidozov *c) {
        c->eTel1->setText(QStringLiteral("0509999999"));
        c->eTel2->setText(QStringLiteral("0671112233"));
    }));
    auto *card = new TfUchastokVidozov;
    card->eTel1->setText(QStringLiteral("0671112233"));
    EXPECT_EQ(card->qdubl->rowCount(), 1);
    // Eight characters give an empty grid, although they begin a stored number. The search runs as
    // the text is set, so the rows can be counted at once.
    card->eTel1->setText(QStringLiteral("06711122"));
    EXPECT_EQ(card->qdubl->rowCount(), 0);
    delete card;
}

TEST_F(OtherCards, DachaDatesDeleteAndLogin)
{
    // The limit day itself counts as no date: 1 January 2004 is stored as null, 2 January 2004 as
    // that date.
    const QDate limit(2004, 1, 1);
    ASSERT_TRUE(save<TfDachiVidozov>([&](TfDachiVidozov *c) {
        c->eTel1->setText(QStringLiteral("0671112233"));
        c->deDatesvoboden->setDate(limit);
    }));
    const int first = lastId(QStringLiteral("dachi"));
    EXPECT_TRUE(col(QStringLiteral("dachi"), "DATESVOBODEN", first).isNull());
    EXPECT_EQ(col(QStringLiteral("dachi"), "USERLOGIN", first).toString(), QStringLiteral("ivan"));
    ASSERT_TRUE(save<TfDachiVidozov>([&](TfDachiVidozov *c) {
        c->eTel1->setText(QStringLiteral("0671112233"));
        c->deDatesvoboden->setDate(limit.addDays(1));
        c->cb51->setChecked(true);
        c->get<QSpinBox>("p03")->setValue(120);
    }));
    const int second = lastId(QStringLiteral("dachi"));
    EXPECT_EQ(col(QStringLiteral("dachi"), "DATESVOBODEN", second).toDate(), limit.addDays(1));
    EXPECT_EQ(col(QStringLiteral("dachi"), "P03", second).toInt(), 120);
    EXPECT_EQ(col(QStringLiteral("dachi"), "CB51", second).toString(), QStringLiteral("На участке есть дом"));

    // Saved again by another user: the login stays.
    UserLogin = QStringLiteral("petr");
    ui->dialogs = {[](QDialog *d) {
        auto *c = qobject_cast<TfDachiVidozov *>(d);
        c->FormShow();
        c->bbSaveClick();
        return c->result();
    }};
    ASSERT_TRUE(store::OpenExisting(QStringLiteral("dachi"), second));
    EXPECT_EQ(col(QStringLiteral("dachi"), "USERLOGIN", second).toString(), QStringLiteral("ivan"));

    // Deleting a duplicate asks first.
    auto *card = new TfDachiVidozov;
    card->FormShow();
    card->eTel1->setText(QStringLiteral("0671112233"));
    // Both saved dachas carry this number; the new card has no row yet and adds none.
    ASSERT_EQ(card->qdubl->rowCount(), 2);
    EXPECT_TRUE(card->N2->isVisible());
    card->dxDBGrid1->setCurrentRow(0);
    // The id is read first, because after the deletion the grid no longer has the row.
    const int victim = card->dxDBGrid1->currentValue(QStringLiteral("ID")).toInt();
    // Answered "No", the question leaves both rows. The same click answered "Yes" deletes the
    // current row and refills the grid, which drops from two rows to one.
    ui->answers = {QMessageBox::No};
    card->N2Click();
    EXPECT_EQ(count(QStringLiteral("dachi")), 2);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.at(0).title, QStringLiteral("Серьезный вопрос"));
    EXPECT_EQ(ui->messages.at(0).text, QStringLiteral("Вы точно хотите удалить запись?"));
    ui->answers = {QMessageBox::Yes};
    card->N2Click();
    EXPECT_EQ(count(QStringLiteral("dachi")), 1);
    EXPECT_EQ(col(QStringLiteral("dachi"), "ID", victim), QVariant());
    EXPECT_EQ(card->qdubl->rowCount(), 1);
    // The card is destroyed before the ini is read, so a layout written as late as its destructor
    // is found too. The dacha's card keeps it under UchastokDubl.
    delete card;
    // The grid's layout went to zedude.ini.
    EXPECT_TRUE(QSettings(dir + QStringLiteral("zedude.ini"), QSettings::IniFormat).childGroups().contains(QStringLiteral("UchastokDubl")));
}

TEST_F(OtherCards, CafeNeedsSixCharactersAndStoresCaptionsWhole)
{
    EXPECT_FALSE(save<TfKabareVidozov>([](TfKabareVidozov *c) { c->Tel1->setText(QStringLiteral("12345")); }));
    EXPECT_EQ(count(QStringLiteral("kabare")), 0);
    // save() deletes its card, so the red field and the disabled menu item are looked at on a
    // second one that stays alive.
    auto *card = new TfKabareVidozov;
    card->Tel1->setText(QStringLiteral("12345"));
    card->bbSaveClick();
    EXPECT_TRUE(card->isRed(QStringLiteral("Tel1")));
    EXPECT_TRUE(card->N2->isVisible());
    EXPECT_FALSE(card->N2->isEnabled());
    delete card;
    ASSERT_TRUE(save<TfKabareVidozov>([](TfKabareVidozov *c) {
        c->Tel1->setText(QStringLiteral("123456"));
        c->get<QCheckBox>("cb3")->setChecked(true);
        c->get<QLineEdit>("kontakt")->setText(QStringLiteral("Олег \"Бар\""));
    }));
    const int id = lastId(QStringLiteral("kabare"));
    // This caption is stored uncut, though it is far longer than the 30 characters the plot's card
    // kept in CB45.
    EXPECT_EQ(col(QStringLiteral("kabare"), "CB3", id).toString(),
              QStringLiteral("наличие разрешительных документов на торговлю табачными изделиями"));
    EXPECT_EQ(col(QStringLiteral("kabare"), "CONTACTLICO", id).toString(), QStringLiteral("Олег \"Бар\""));
    EXPECT_EQ(col(QStringLiteral("kabare"), "USERLOGIN", id).toString(), QStringLiteral("ivan"));
    EXPECT_TRUE(col(QStringLiteral("kabare"), "CB1", id).isNull());
}

TEST_F(OtherCards, SalonListsFromFilesAndCommission)
{
    // The file has to exist before the first card is made, since the fill already expects its
    // lines in the list.
    QDir().mkpath(dir + QStringLiteral("TxtFiles"));
    QFile f(dir + QStringLiteral("TxtFiles/street_salon.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The list is written in windows-1251 with CRLF line ends. Two lines must give two entries:
    // the last line end adds no empty third.
    QStringEncoder enc("windows-1251");
    f.write(enc.encode(QStringLiteral("Улица А\r\nУлица Б\r\n")));
    f.close();
    struct Case { const char *radio; int komis; };
    // No button stores 0, k1 stores 1, k2 stores 2. k2 has to stay last, because the reload below
    // takes the newest row and expects k2 checked.
    for (const Case &c : {Case{nullptr, 0}, Case{"k1", 1}, Case{"k2", 2}}) {
        ASSERT_TRUE(save<TfSalonVidozov>([&](TfSalonVidozov *s) {
            EXPECT_EQ(s->STREET->count(), 2);
            EXPECT_EQ(s->STREET->itemText(0), QStringLiteral("Улица А"));
            EXPECT_EQ(s->STREET->itemText(1), QStringLiteral("Улица Б"));
            // Five characters are enough for a salon; the café's card refuses the same text.
            s->eTel1->setText(QStringLiteral("12345"));
            s->REGION->setEditText(QStringLiteral("Одесская область"));
            if (c.radio)
                s->get<QRadioButton>(c.radio)->setChecked(true);
        })) << c.komis;
        const int id = lastId(QStringLiteral("salon"));
        EXPECT_EQ(col(QStringLiteral("salon"), "KOMIS", id).toInt(), c.komis);
        EXPECT_TRUE(col(QStringLiteral("salon"), "ARENDA", id).isNull());
        // The salon's row gets no login, unlike those of the plot, the dacha and the café.
        EXPECT_TRUE(col(QStringLiteral("salon"), "USERLOGIN", id).isNull());
    }
    // Loaded again: the commission and the region come back.
    const int id = lastId(QStringLiteral("salon"));
    ui->dialogs = {[](QDialog *d) {
        auto *s = qobject_cast<TfSalonVidozov *>(d);
        s->FormShow();
        EXPECT_TRUE(s->k2->isChecked());
        EXPECT_EQ(s->REGION->currentText(), QStringLiteral("Одесская область"));
        s->bbSaveClick();
        return s->result();
    }};
    ASSERT_TRUE(store::OpenExisting(QStringLiteral("salon"), id));
    EXPECT_EQ(col(QStringLiteral("salon"), "REGION", id).toString(), QStringLiteral("Одесская область"));
}

TEST_F(OtherCards, CarServiceRemembersThePageAndSurvivesAMissingIni)
{
    auto *card = new TfAvtoService;
    ASSERT_TRUE(card->pcKomm);
    card->pcKomm->setCurrentIndex(1);   // "Для WWW"
    EXPECT_EQ(card->pcKomm->tabText(1), QStringLiteral("Для WWW"));
    // The card is closed without saving, and the chosen page still has to reach the ini.
    card->reject();
    delete card;
    EXPECT_EQ(QSettings(ProgramIniPath(), QSettings::IniFormat).value(QStringLiteral("AvtoservicePageControl/ActiveTabsheet")).toInt(), 1);
    EXPECT_TRUE(ui->messages.isEmpty());
    // Without the ini, opening and closing the card give one message between them, and the file is
    // not made anew.
    QFile::remove(ProgramIniPath());
    card = new TfAvtoService;
    card->reject();
    delete card;
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages.at(0).text.startsWith(QStringLiteral("Не найден файл ")));
    EXPECT_FALSE(QFile::exists(ProgramIniPath()));
    // Six characters save.
    EXPECT_FALSE(save<TfAvtoService>([](TfAvtoService *c) { c->Tel1->setText(QStringLiteral("12345")); }));
    // The ini is still missing here, which must not stop a save.
    EXPECT_TRUE(save<TfAvtoService>([](TfAvtoService *c) { c->Tel1->setText(QStringLiteral("123456")); }));
}

TEST_F(OtherCards, HouseExchangeWebFlagAndDescriptionFile)
{
    ASSERT_TRUE(save<TfDomAdd>([](TfDomAdd *c) {
        c->Tel1->setText(QStringLiteral("0501234567"));
        // The columns are named differently from the boxes: obmen goes to OHRANA as the text "1",
        // WWW to SITE as 1.
        c->obmen->setChecked(true);
        c->WWW->setChecked(true);
    }));
    const int id = lastId(QStringLiteral("dom"));
    EXPECT_EQ(col(QStringLiteral("dom"), "OHRANA", id).toString(), QStringLiteral("1"));
    EXPECT_EQ(col(QStringLiteral("dom"), "SITE", id).toInt(), 1);
    EXPECT_TRUE(col(QStringLiteral("dom"), "PARTNER", id).isNull());
    ui->dialogs = {[](QDialog *d) {
        auto *c = qobject_cast<TfDomAdd *>(d);
        c->FormShow();
        EXPECT_TRUE(c->obmen->isChecked());
        // Unticking has to write "0" over the "1", not null.
        c->obmen->setChecked(false);
        c->bbSaveClick();
        return c->result();
    }};
    ASSERT_TRUE(store::OpenExisting(QStringLiteral("dom"), id));
    EXPECT_EQ(col(QStringLiteral("dom"), "OHRANA", id).toString(), QStringLiteral("0"));

    // The description file: opened only when it is there and not a program.
    auto *card = new TfDomAdd;
    // The missing file gives the first of the two messages counted below, the executable script
    // the second.
    card->podrobno->setText(dir + QStringLiteral("none.doc"));
    card->OpenDescriptionFile();
    const QString doc = dir + QStringLiteral("Tmp/opis.doc");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. QFile makes no folders, so Tmp has to exist already.
    QFile(doc).open(QIODevice::WriteOnly);
    const QString exe = dir + QStringLiteral("Tmp/opis.sh");
    QFile(exe).open(QIODevice::WriteOnly);
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    card->podrobno->setText(exe);
    card->OpenDescriptionFile();
    EXPECT_TRUE(ui->external.isEmpty());
    EXPECT_EQ(ui->messages.size(), 2);
    card->podrobno->setText(doc);
    card->OpenDescriptionFile();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_TRUE(ui->external.at(0).target.endsWith(QStringLiteral("opis.doc")));
    // Where no program opens it, the card says which file.
    ui->externalResult = false;
    card->OpenDescriptionFile();
    ui->externalResult = true;
    EXPECT_EQ(ui->messages.size(), 3);
    EXPECT_TRUE(ui->messages.last().text.startsWith(QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(doc)))
        << ui->messages.last().text.toStdString();
    // Partner shows the percent, "Продажа с последующей покупкой" the note.
    EXPECT_TRUE(card->EXCL1->isHidden());
    // isHidden() tells whether the field itself was hidden. isVisible() would be false either way,
    // because this card is not shown.
    card->Partner->setChecked(true);
    EXPECT_FALSE(card->EXCL1->isHidden());
    card->cb58->setChecked(true);
    EXPECT_FALSE(card->komm2->isHidden());
    delete card;
}
