// Showings and meetings: the time text, the list's views and colours, the
// editor's save and its refusals, the look-ups, copy, delete and the map.
#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/clientop.h"
#include "clients/pokazi.h"
#include "objects/googlemap.h"
#include "phones/ring.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/rest.h"
#include "platform/stepcontrols.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/held_keys.h"
#include "support/modal.h"

#include <functional>

#include <QAction>
#include <QScopeGuard>
#include <QApplication>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QTest>
#include <QWheelEvent>

TEST(ShowingTime, TwoDigitsEachAndZerosOutOfRange)
{
    const struct { QVariant hh, mm; const char *text; } cases[] = {
        {9, 5, "09:05"},   {23, 59, "23:59"}, {10, 10, "10:10"}, {24, 30, "00:30"},
        {12, 60, "12:00"}, {0, 0, "00:00"},   {-1, 7, "00:07"},  {QVariant(), QVariant(), "00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(showings::HHMM(c.hh, c.mm), QString::fromLatin1(c.text)) << c.hh.toString().toStdString();
}

TEST(ShowingMarks, ColoursOfTheFiveMarks)
{
    EXPECT_EQ(showings::MarkColor(1), QColor(Qt::black));
    EXPECT_EQ(showings::MarkColor(3), QColor(Qt::cyan));
    EXPECT_EQ(showings::MarkColor(4), QColor(Qt::yellow));
    EXPECT_EQ(showings::MarkColor(5), QColor(Qt::green));
    EXPECT_FALSE(showings::MarkColor(0).isValid());
    EXPECT_FALSE(showings::MarkColor(6).isValid());
}

class Showings : public DbTest {
protected:
    TfPokaziOP *list = nullptr;
    const QDate today = QDate::currentDate();

    void TearDown() override
    {
        delete list;
        list = nullptr;
        delete fGoogleMap;
        DbTest::TearDown();
    }
    void saleObject(int id, const QString &tel1 = QStringLiteral("0501112233"))
    {
        sql(QStringLiteral("insert into PRODAZHA (ID, PLANIROVKA, ULICA, DOM, CENA, VALUTA, KONTAKT, TEL1, GOROD) "
                           "values (?, 'кв', 'Ленина', '5', 50000, 'дол', 'Ира', ?, 'Киев')"),
            {id, tel1});
    }
    void rentObject(int id)
    {
        sql(QStringLiteral("insert into ARENDA (ID, PLANIROVKA, ULICA, DOM, CENA, VALUTA, KONTAKT, TEL1, GOROD) "
                           "values (?, 'дом', 'Мира', '3', 300, 'грн', 'Петр', '0670000001', 'Одесса')"),
            {id});
    }
    void event(int id, const QDate &day, int hh, int mm, const QString &vid = QStringLiteral("показ"), int idobj = 0,
               const QVariant &color = {})
    {
        sql(QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID, IDOBJ, COLOR) values (?, ?, ?, ?, ?, ?, ?)"),
            {id, QDateTime(day, QTime(0, 0)), hh, mm, vid, idobj, color});
    }
    void openList()
    {
        list = new TfPokaziOP;
        fPokaziOP = list;
        list->show();
    }
    QList<int> listed() const
    {
        QList<int> out;
        for (int r = 0; r < list->q1->rowCount(); ++r)
            out << list->q1->value(r, QStringLiteral("ID")).toInt();
        return out;
    }
    int events() { return scalar(QStringLiteral("select count(*) from POKAZI")).toInt(); }
    // Runs the list's "Добавить" with an editor filled by fill.
    void addFromList(const std::function<void(TfPokaziADD *)> &fill)
    {
        ui->dialogs << [fill](QDialog *d) {
            auto *e = qobject_cast<TfPokaziADD *>(d);
            EXPECT_NE(e, nullptr);
            if (!e)
                return 0;
            e->show();
            fill(e);
            e->bbSaveClick();
            return e->result();
        };
        list->BitBtn1Click();
    }
};

TEST_F(Showings, NewEventForASaleObjectStoresItsCopies)
{
    saleObject(501);
    UserLogin = QStringLiteral("agent");
    openList();
    addFromList([](TfPokaziADD *e) {
        e->dmy->setValue(QDate(2025, 3, 15));
        e->HH->setValue(9);
        e->MM->setValue(5);
        e->vid->setEditText(QStringLiteral("показ"));
        e->IDOBJ->setValue(501);
        EXPECT_EQ(e->ADDRESS_OBJ->text(), QStringLiteral("кв Ленина 5 50000дол"));
        e->KOMM->setPlainText(QStringLiteral("ключи у \"соседки\" 'Нины'"));
    });
    ASSERT_EQ(events(), 1);
    QSqlQuery q(dm1->inData);
    ASSERT_TRUE(q.exec(QStringLiteral("select DMR, HH, MM, VID, ADDRESS_OBJ, FIO_OBJ, TEL1_OBJ, STATUS, OCENKA, KOMM, "
                                      "USERLOGIN, DATEFILL, COLOR, IDCLIENT from POKAZI")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toDate(), QDate(2025, 3, 15));
    EXPECT_EQ(q.value(1).toInt(), 9);
    EXPECT_EQ(q.value(2).toInt(), 5);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("показ"));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("кв Ленина 5 50000дол"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("Ира"));
    EXPECT_EQ(q.value(6).toString(), QStringLiteral("0501112233"));
    EXPECT_TRUE(q.value(7).isNull());
    EXPECT_TRUE(q.value(8).isNull());
    EXPECT_EQ(q.value(9).toString(), QStringLiteral("ключи у \"соседки\" 'Нины'"));
    EXPECT_EQ(q.value(10).toString(), QStringLiteral("agent"));
    EXPECT_LE(qAbs(q.value(11).toDateTime().secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(q.value(12).toInt(), 0xFFFFFF);   // white when no colour was chosen
    EXPECT_EQ(q.value(13).toInt(), 0);
    EXPECT_EQ(list->dxDBGrid1->cellText(list->dxDBGrid1->currentRow(), QStringLiteral("dxDBGrid1HHMM")),
              QStringLiteral("09:05"));
}

TEST_F(Showings, SaveRefusesWithoutDateOrKindAndKeepsTheEditorOpenOnErrors)
{
    openList();
    // No date: the field turns red, the message names it, nothing is
    // written, the editor stays.
    addFromList([this](TfPokaziADD *e) {
        e->vid->setEditText(QStringLiteral("встреча"));
        e->bbSaveClick();
        EXPECT_TRUE(e->DateMarked());
        EXPECT_EQ(e->result(), 0);
        EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Укажите \"Дата\" события: без неё событие не сохраняется.")});
        ui->messages.clear();
        // Setting a date clears the mark.
        e->dmy->setValue(QDate(2025, 3, 15));
        EXPECT_FALSE(e->DateMarked());
        e->dmy->clear();
    });
    EXPECT_EQ(events(), 0);
    EXPECT_EQ(ui->messages.size(), 1);   // the save on closing, again without a date
    ui->messages.clear();
    // No kind: nothing written, the message names "Вид".
    addFromList([](TfPokaziADD *e) {
        e->dmy->setValue(QDate(2025, 3, 15));
        e->vid->setEditText(QString());
    });
    EXPECT_EQ(events(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("\"Вид\"")));
    ui->messages.clear();
    // A day of 1900, where an empty date edit stood, is no date either.
    addFromList([](TfPokaziADD *e) {
        e->dmy->setDate(QDate(1900, 1, 2));
        e->vid->setEditText(QStringLiteral("показ"));
    });
    EXPECT_EQ(events(), 0);
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Укажите \"Дата\" события: без неё событие не сохраняется.")});
    ui->messages.clear();
    // A database refusal (a login longer than its column) is shown; the editor stays open.
    UserLogin = QString(40, QLatin1Char('x'));
    addFromList([](TfPokaziADD *e) {
        e->dmy->setValue(QDate(2025, 3, 15));
        e->vid->setEditText(QStringLiteral("показ"));
    });
    EXPECT_EQ(events(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.first().kind, seams::BoxKind::Error);
}

TEST_F(Showings, EditorLimits)
{
    TfPokaziADD e;
    EXPECT_EQ(e.HH->maximum(), 23);
    EXPECT_EQ(e.MM->maximum(), 59);
    EXPECT_EQ(e.MM->singleStep(), 5);
    e.KOMM->setPlainText(QString(300, QLatin1Char('a')));
    EXPECT_EQ(e.KOMM->toPlainText().size(), 249);
}

TEST_F(Showings, ViewsAndDateColours)
{
    event(1, today, 23, 59);
    event(2, today, 8, 0);
    event(3, today.addDays(-1), 10, 0);
    event(4, today.addDays(-7), 10, 0);
    event(5, today.addDays(-8), 10, 0);
    event(6, today.addDays(30), 10, 0);
    openList();
    // Newest day first, within a day by time.
    EXPECT_EQ(listed(), (QList<int>{6, 2, 1, 3, 4, 5}));
    list->N3Click();
    EXPECT_EQ(listed(), (QList<int>{2, 1}));
    list->N2Click();
    EXPECT_EQ(listed(), (QList<int>{6, 2, 1, 3, 4}));   // a week ago onward, later ones included
    list->N1Click();
    list->dxDBGrid1->setCurrentRow(5);   // away from the rows looked at
    const auto style = [this](int row) { return list->dxDBGrid1->cellStyle(row, QStringLiteral("dxDBGrid1DMR")); };
    EXPECT_EQ(style(1).background, ColorFromBgr(0x0000FF));   // today
    EXPECT_EQ(style(1).foreground, QColor(Qt::white));
    EXPECT_EQ(style(3).background, ColorFromBgr(0xC0C0C0));   // past
    EXPECT_FALSE(style(0).background.isValid());              // future
    // The selected row keeps the selection's colours.
    list->dxDBGrid1->setCurrentRow(1);
    EXPECT_FALSE(style(1).background.isValid());
}

TEST_F(Showings, KindAndMarkCellsTakeTheirColours)
{
    event(1, today.addDays(2), 10, 0, QStringLiteral("сделка"), 0, 0x00FF00);
    event(2, today.addDays(1), 10, 0);
    sql(QStringLiteral("update POKAZI set OCENKA=4, STATUS=2 where ID=1"));
    openList();
    list->dxDBGrid1->setCurrentRow(1);
    EXPECT_EQ(list->dxDBGrid1->cellStyle(0, QStringLiteral("dxDBGrid1VID")).background, QColor(Qt::green));
    EXPECT_EQ(list->dxDBGrid1->cellStyle(0, QStringLiteral("dxDBGrid1OCENKA")).background, QColor(Qt::yellow));
    EXPECT_FALSE(list->dxDBGrid1->cellStyle(0, QStringLiteral("dxDBGrid1STATUS")).icon.isNull());
}

TEST_F(Showings, NewEventIsTheRowTheListStandsOnEvenWithTheSameTime)
{
    event(101, QDate(2025, 3, 15), 9, 5);
    event(102, QDate(2025, 3, 15), 10, 0);
    openList();
    addFromList([](TfPokaziADD *e) {
        e->dmy->setValue(QDate(2025, 3, 15));
        EXPECT_EQ(e->q1->rowCount(), 2);   // the day's other events
        e->HH->setValue(9);
        e->MM->setValue(5);
        e->vid->setEditText(QStringLiteral("встреча"));
    });
    const qint64 newId = scalar(QStringLiteral("select ID from POKAZI where ID<100")).toLongLong();
    ASSERT_GT(newId, 0);
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(list->CurrentId(), newId);
}

TEST_F(Showings, ObjectLookupPrefersTheSaleObjectAndFallsBackToRent)
{
    saleObject(601, QString());   // a sale object without a first number
    rentObject(602);
    TfPokaziADD e;
    e.IDOBJ->setValue(601);
    EXPECT_EQ(e.ADDRESS_OBJ->text(), QStringLiteral("кв Ленина 5 50000дол"));
    EXPECT_EQ(e.FIO_OBJ->text(), QStringLiteral("Ира"));
    e.IDOBJ->setValue(602);
    EXPECT_EQ(e.ADDRESS_OBJ->text(), QStringLiteral("дом Мира 3 300грн"));
    EXPECT_EQ(e.TEL1_OBJ->text(), QStringLiteral("0670000001"));
    e.IDOBJ->setValue(999);
    EXPECT_TRUE(e.ADDRESS_OBJ->text().isEmpty());
    EXPECT_TRUE(e.FIO_OBJ->text().isEmpty());
    // the card buttons say what is missing
    e.SpeedButton1Click();
    e.IDOBJ->setValue(0);
    e.SpeedButton1Click();
    e.SpeedButton2Click();
    ASSERT_EQ(ui->messages.size(), 3);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("999")));
    EXPECT_TRUE(ui->messages[1].text.contains(QStringLiteral("\"ID объекта\"")));
    EXPECT_TRUE(ui->messages[2].text.contains(QStringLiteral("\"ID клиента\"")));
}

TEST_F(Showings, EditKeepsStoredCopiesAndCopyStartsANewUndatedEvent)
{
    saleObject(501);
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (700, 'Анна', '0931234567')"));
    sql(QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID, IDOBJ, ADDRESS_OBJ, FIO_OBJ, IDCLIENT, FIO_CLIENT, "
                       "TEL1_CLIENT, STATUS, OCENKA, KOMM, OTV, ISTOCHNIK, COLOR) values (1, ?, 11, 30, 'показ', 501, "
                       "'старый адрес', 'Старый', 700, 'Анна', '0931234567', 2, 5, 'заметка', 'Олег', 'сайт', 255)"),
        {QDateTime(QDate(2025, 3, 15), QTime(0, 0))});
    openList();
    ui->dialogs << [](QDialog *d) {
        auto *e = qobject_cast<TfPokaziADD *>(d);
        e->show();
        EXPECT_EQ(e->seID->value(), 1);
        EXPECT_EQ(e->ADDRESS_OBJ->text(), QStringLiteral("старый адрес"));
        EXPECT_EQ(e->FIO_OBJ->text(), QStringLiteral("Старый"));
        EXPECT_EQ(e->Status(), 2);
        EXPECT_EQ(e->Mark(), 5);
        EXPECT_EQ(e->dmy->value(), QDate(2025, 3, 15));
        EXPECT_EQ(e->HH->value(), 11);
        EXPECT_EQ(e->ColorBoxPOKAZ->selected(), QColor(Qt::red));
        EXPECT_EQ(e->ISTOCHNIK->currentText(), QStringLiteral("сайт"));
        EXPECT_EQ(e->otv->findText(QStringLiteral("Олег")), 0);   // the pick list
        e->MM->setValue(45);
        e->bbSaveClick();
        return e->result();
    };
    list->bbEditClick();
    EXPECT_EQ(events(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select MM from POKAZI where ID=1")).toInt(), 45);
    EXPECT_EQ(scalar(QStringLiteral("select ADDRESS_OBJ from POKAZI where ID=1")).toString(), QStringLiteral("старый адрес"));
    EXPECT_EQ(scalar(QStringLiteral("select OCENKA from POKAZI where ID=1")).toInt(), 5);
    EXPECT_EQ(list->CurrentId(), 1);

    ui->dialogs << [](QDialog *d) {
        auto *e = qobject_cast<TfPokaziADD *>(d);
        e->show();
        EXPECT_EQ(e->seID->value(), 0);
        EXPECT_FALSE(e->dmy->value().isValid());
        EXPECT_EQ(e->HH->value(), 0);
        EXPECT_EQ(e->Status(), 0);
        EXPECT_EQ(e->Mark(), 0);
        EXPECT_TRUE(e->ISTOCHNIK->currentText().isEmpty());
        EXPECT_EQ(e->ColorBoxPOKAZ->selected(), QColor(Qt::white));
        EXPECT_EQ(e->vid->currentText(), QStringLiteral("показ"));
        EXPECT_EQ(e->KOMM->toPlainText(), QStringLiteral("заметка"));
        EXPECT_EQ(e->ADDRESS_OBJ->text(), QStringLiteral("старый адрес"));   // the stored copy over the look-up
        EXPECT_EQ(e->FIO_CLIENT->text(), QStringLiteral("Анна"));
        EXPECT_EQ(e->otv->currentText(), QStringLiteral("Олег"));
        return 0;
    };
    list->N6Click();
    EXPECT_EQ(events(), 1);
}

TEST_F(Showings, DeleteAsksFirst)
{
    event(1, today, 9, 0);
    event(2, today, 10, 0);
    openList();
    ui->answers << QMessageBox::No;
    list->N4Click();
    EXPECT_EQ(events(), 2);
    ui->answers << QMessageBox::Yes;
    list->N4Click();
    EXPECT_EQ(listed(), QList<int>{2});
    EXPECT_EQ(ui->messages.first().text, QStringLiteral("Вы точно хотите удалить запись?"));
    EXPECT_EQ(ui->messages.first().title, QStringLiteral("Вопрос"));
}

// The commands on an event wait for one: disabled on an empty view,
// enabled again once a view shows an event.
TEST_F(Showings, CommandsOnAnEventWaitForOne)
{
    event(1, today.addDays(-3), 9, 0);
    openList();
    auto live = [this] {
        return QList<bool>{list->bbEdit->isEnabled(), list->N6->isEnabled(), list->N4->isEnabled(),
                           list->N5->isEnabled()};
    };
    // Plain calls, not member-function pointers: GCC 12 with the sanitizers
    // loses the fixture's `this` after a call through such a pointer.
    const struct {
        std::function<void()> view;
        bool rows;
    } views[] = {{[&] { list->N1Click(); }, true}, {[&] { list->N3Click(); }, false}, {[&] { list->N1Click(); }, true}};
    for (const auto &v : views) {
        v.view();
        ASSERT_EQ(list->q1->rowCount() > 0, v.rows);
        EXPECT_EQ(live(), QList<bool>(4, v.rows)) << v.rows;
    }
}

TEST_F(Showings, MapOfTheEventsObject)
{
    UserRegion = QStringLiteral("Одесская область");
    rentObject(602);
    event(1, today.addDays(2), 9, 0, QStringLiteral("показ"), 602);
    event(2, today.addDays(1), 9, 0, QStringLiteral("показ"), 9999);
    openList();
    list->N5Click();
    ASSERT_NE(fGoogleMap, nullptr);
    EXPECT_EQ(fGoogleMap->MemoAddress->toPlainText(), QStringLiteral("Одесская область, Одесса, Мира, 3"));
    EXPECT_TRUE(ui->messages.isEmpty());
    list->dxDBGrid1->setCurrentRow(1);
    list->N5Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.first().text, QStringLiteral("Недостаточно данных для построения карты."));
}

TEST_F(Showings, PlannedFromTheClientRegisterWithTheClientFilledIn)
{
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (700, 'Анна', '0931234567')"));
    auto *reg = new TfClientOP;
    fClientOP = reg;
    reg->show();
    ui->dialogs << [](QDialog *d) {
        auto *e = qobject_cast<TfPokaziADD *>(d);
        e->show();
        EXPECT_EQ(e->src->text(), QStringLiteral("fClientOP"));
        EXPECT_EQ(e->FIO_CLIENT->text(), QStringLiteral("Анна"));
        e->dmy->setValue(QDate(2025, 4, 1));
        e->vid->setEditText(QStringLiteral("встреча"));
        e->bbSaveClick();
        return e->result();
    };
    EXPECT_TRUE(reg->N6->isEnabled());
    reg->N6->trigger();
    delete reg;
    EXPECT_EQ(scalar(QStringLiteral("select IDCLIENT from POKAZI")).toInt(), 700);
    EXPECT_EQ(scalar(QStringLiteral("select TEL1_CLIENT from POKAZI")).toString(), QStringLiteral("0931234567"));
}

// Two workstations on one event: the editor writes what its agent changed onto
// the row as the colleague left it; the same field changed on both is said
// with both values and written only by a second save; an event deleted
// meanwhile is said, not made again.
TEST_F(Showings, SaveKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    const struct {
        const char *name;
        const char *colleague;
        bool saved;
        int mm;               // the row's minutes after the first save; -1: no row
        const char *komm;
        const char *said;
    } cases[] = {
        {"different fields: both kept", "update POKAZI set KOMM='их' where ID=?", true, 45, "их", nullptr},
        {"the same field: said, then written on the second save", "update POKAZI set MM=15 where ID=?", false, 15,
         "заметка", "Минуты: у вас 45, на другом рабочем месте 15"},
        {"deleted meanwhile: said, not made again", "delete from POKAZI where ID=?", false, -1, "",
         "удалено на другом рабочем месте"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        sql(QStringLiteral("delete from POKAZI"));
        sql(QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID, KOMM) values (1, ?, 11, 30, 'показ', 'заметка')"),
            {QDateTime(today, QTime(0, 0))});
        ui->messages.clear();
        TfPokaziADD e;
        e.seID->setValue(1);
        e.show();
        Colleague colleague(dm1->inData);
        colleague.sql(QString::fromUtf8(t.colleague), {1});
        // A box comes once the save let the event go: the colleague could
        // write it while the agent reads.
        const RowFreeAtEachBox free(*ui, colleague, QStringLiteral("update POKAZI set KOMM=KOMM where ID=1"));
        e.MM->setValue(45);
        e.bbSaveClick();
        EXPECT_EQ(e.result() == QDialog::Accepted, t.saved);
        EXPECT_EQ(events(), t.mm < 0 ? 0 : 1);
        if (t.mm >= 0) {
            EXPECT_EQ(scalar(QStringLiteral("select MM from POKAZI where ID=1")).toInt(), t.mm);
            EXPECT_EQ(scalar(QStringLiteral("select KOMM from POKAZI where ID=1")).toString(), QString::fromUtf8(t.komm));
        }
        if (t.said) {
            ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join('\n').toStdString();
            EXPECT_TRUE(ui->messages[0].text.contains(QString::fromUtf8(t.said))) << ui->messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
        }
        if (!t.saved && t.mm >= 0) {
            EXPECT_EQ(e.MM->value(), 45);
            ui->messages.clear();
            e.bbSaveClick();
            EXPECT_EQ(e.result(), QDialog::Accepted);
            EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
            EXPECT_EQ(scalar(QStringLiteral("select MM from POKAZI where ID=1")).toInt(), 45);
        }
    }
}

// After "Копировать" the date is empty; a key or the wheel stepping it starts
// from today, as its calendar does, never from the day after "no date".
TEST_F(Showings, AnEmptyDateSteppedByAKeyOrTheWheelStartsFromToday)
{
    event(1, today.addDays(-3), 9, 0);
    openList();
    const auto wheel = [](int delta) {
        return [delta](QWidget *w) {
            const QPointF at(w->width() / 2.0, w->height() / 2.0);
            QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &e);
        };
    };
    const auto key = [](Qt::Key k) { return [k](QWidget *w) { QTest::keyClick(w, k); }; };
    const struct {
        const char *name;
        std::function<void(QWidget *)> step;
    } cases[] = {
        {"up", key(Qt::Key_Up)},         {"down", key(Qt::Key_Down)}, {"page up", key(Qt::Key_PageUp)},
        {"page down", key(Qt::Key_PageDown)}, {"the wheel up", wheel(120)}, {"the wheel down", wheel(-120)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool empty = false;
        QDate stepped;
        RunModal(*ui, [&](QDialog *d) {
            auto *e = qobject_cast<TfPokaziADD *>(d);
            ASSERT_NE(e, nullptr);
            empty = e->dmy->isEmpty();
            c.step(e->dmy);
            stepped = e->dmy->value();
        });
        ASSERT_TRUE(list->dxDBGrid1->locate(QStringLiteral("ID"), 1));
        list->N6Click();
        EXPECT_TRUE(empty);
        EXPECT_EQ(stepped.toString(QStringLiteral("dd.MM.yyyy")), today.toString(QStringLiteral("dd.MM.yyyy")));
    }
    EXPECT_EQ(events(), 1);
}

// Stepping a card's date or ids: events 9010 to 9017, one a day from the
// 20th of March back, eight sale objects and eight clients, told apart by
// their numbers and names.
class ShowingSteps : public Showings {
protected:
    const QDate day{2025, 3, 20};   // the 13th to the 20th leave room for seven steps down
    void SetUp() override
    {
        Showings::SetUp();
        for (int k = 0; k <= 7; ++k) {
            event(9010 + k, day.addDays(-k), 9, 0);
            saleObject(601 + k, QStringLiteral("050000000%1").arg(k));
            sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (?, ?, ?)"),
                {701 + k, QStringLiteral("Клиент %1").arg(k), QStringLiteral("093000000%1").arg(k)});
        }
    }
    // A card of a new event on the 20th, for the first object and client,
    // as the program fills it; the date's day is the section keys step.
    void fill(TfPokaziADD &e)
    {
        e.show();
        e.vid->setEditText(QStringLiteral("показ"));
        e.dmy->setValue(day);
        e.IDOBJ->setValue(601);
        e.IDCLIENT->setValue(701);
        e.dmy->setCurrentSection(QDateTimeEdit::DaySection);
    }
    static QList<int> dayEvents(const TfPokaziADD &e)
    {
        QList<int> out;
        for (int r = 0; r < e.q1->rowCount(); ++r)
            out << e.q1->value(r, QStringLiteral("ID")).toInt();
        return out;
    }
};

// A key held on the card's date, its object's id or its client's id reads
// once, where the key stops: the card then shows that day's events, that
// object, that client. Nothing is read while the keys come, and what the
// card showed for the value before them is gone at once.
TEST_F(ShowingSteps, AKeyHeldOnTheDateOrAnIdReadsOnceWhereItStops)
{
    const RowRestFor rest(1000);   // longer than any gap between the keys
    const struct {
        const char *name;
        std::function<QWidget *(TfPokaziADD &)> control;
        Qt::Key key;
        int times;
        std::function<void(TfPokaziADD &)> read;      // one read of the value, as the program makes it
        std::function<QString(TfPokaziADD &)> shown;  // what the card shows of the read
        QString before, after;
    } cases[] = {
        {"the date's day", [](TfPokaziADD &e) { return e.dmy; }, Qt::Key_Down, 7, [](TfPokaziADD &e) { e.dmyChange(); },
         [](TfPokaziADD &e) {
             QStringList ids;
             for (const int id : dayEvents(e))
                 ids << QString::number(id);
             return e.gbDay->title() + QLatin1Char(':') + ids.join(QLatin1Char(','));
         },
         QStringLiteral("События на дату 20.03.2025:9010"), QStringLiteral("События на дату 13.03.2025:9017")},
        {"the object's id", [](TfPokaziADD &e) { return e.IDOBJ; }, Qt::Key_Up, 7, [](TfPokaziADD &e) { e.IDOBJChange(); },
         [](TfPokaziADD &e) { return e.TEL1_OBJ->text() + QLatin1Char(' ') + e.ADDRESS_OBJ->text(); },
         QStringLiteral("0500000000 кв Ленина 5 50000дол"), QStringLiteral("0500000007 кв Ленина 5 50000дол")},
        {"the client's id", [](TfPokaziADD &e) { return e.IDCLIENT; }, Qt::Key_Up, 3,
         [](TfPokaziADD &e) { e.IDCLIENTChange(); },
         [](TfPokaziADD &e) { return e.FIO_CLIENT->text() + QLatin1Char(' ') + e.TEL1_CLIENT->text(); },
         QStringLiteral("Клиент 0 0930000000"), QStringLiteral("Клиент 3 0930000003")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfPokaziADD e;
        fill(e);
        ASSERT_EQ(c.shown(e), c.before);
        RecordReads reads(dm1->inData);
        HoldKey(c.control(e), c.key, c.times);
        EXPECT_EQ(reads.since(), 0);
        EXPECT_NE(c.shown(e), c.before);   // nothing of the value before the keys
        ASSERT_TRUE(RestedAfterKeys(e.StepReads->Rest()));
        const qint64 held = reads.since();
        EXPECT_EQ(c.shown(e), c.after);
        // What reading that one value costs the database.
        c.read(e);
        const qint64 one = reads.since();
        EXPECT_GT(one, 0);
        EXPECT_EQ(held, one);
        EXPECT_EQ(c.shown(e), c.after);
    }
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

// "Сохранить" pressed right after the keys, before they rested: the event is
// saved for the day, the object and the client where the keys stopped, with
// that object's and that client's numbers; pressed from the keyboard (Enter
// in the id) the same.
TEST_F(ShowingSteps, ASaveRightAfterHeldKeysSavesTheirLastValues)
{
    const RowRestFor rest(600000);   // the rest never ends by itself here
    const struct {
        const char *name;
        std::function<void(TfPokaziADD &)> save;
    } cases[] = {
        {"a click", [](TfPokaziADD &e) { QTest::mouseClick(e.bbSave, Qt::LeftButton); }},
        {"Enter", [](TfPokaziADD &e) { HoldKey(e.IDCLIENT, Qt::Key_Return, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sql(QStringLiteral("delete from POKAZI where ID<9000"));
        TfPokaziADD e;
        fill(e);
        HoldKey(e.dmy, Qt::Key_Down, 7);
        HoldKey(e.IDOBJ, Qt::Key_Up, 7);
        HoldKey(e.IDCLIENT, Qt::Key_Up, 3);
        ASSERT_TRUE(e.StepReads->Pending());
        c.save(e);
        EXPECT_EQ(e.result(), QDialog::Accepted);
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
        QSqlQuery q(dm1->inData);
        ASSERT_TRUE(q.exec(QStringLiteral("select DMR, IDOBJ, TEL1_OBJ, ADDRESS_OBJ, IDCLIENT, FIO_CLIENT, TEL1_CLIENT "
                                          "from POKAZI where ID<9000")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toDate(), QDate(2025, 3, 13));
        EXPECT_EQ(q.value(1).toInt(), 608);
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("0500000007"));
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("кв Ленина 5 50000дол"));
        EXPECT_EQ(q.value(4).toInt(), 704);
        EXPECT_EQ(q.value(5).toString(), QStringLiteral("Клиент 3"));
        EXPECT_EQ(q.value(6).toString(), QStringLiteral("0930000003"));
        EXPECT_FALSE(q.next());
    }
}

// A save whose commit the database refuses writes nothing and is said; the
// editor still holds the event as it read it, so the agent's next "Сохранить"
// writes the agent's values (the colleague's note meanwhile kept) and only
// then closes as saved.
TEST_F(Showings, ASaveAfterAFailedCommitWritesTheAgentsValues)
{
    sql(QStringLiteral("insert into POKAZI (ID, DMR, HH, MM, VID, KOMM) values (1, ?, 11, 30, 'показ', 'заметка')"),
        {QDateTime(today, QTime(0, 0))});
    // Commits refused while G_REFUSE is 1, of a transaction that gave the
    // event minutes 45.
    dm1->ExecDDL(QStringLiteral("CREATE GENERATOR G_REFUSE"));
    dm1->ExecDDL(QStringLiteral("CREATE EXCEPTION E_REFUSE 'commit refused'"));
    dm1->ExecDDL(QStringLiteral("CREATE TRIGGER T_REFUSE ACTIVE ON TRANSACTION COMMIT AS BEGIN "
                                "IF (GEN_ID(G_REFUSE, 0) = 1 AND EXISTS (SELECT 1 FROM POKAZI WHERE ID = 1 AND MM = 45)) "
                                "THEN EXCEPTION E_REFUSE; END"));
    scalar(QStringLiteral("select gen_id(G_REFUSE, 1) from rdb$database"));
    openList();
    ASSERT_TRUE(list->dxDBGrid1->locate(QStringLiteral("ID"), 1));
    Colleague colleague(dm1->inData);
    QStringList first, second;
    int mmAfterFirst = 0;
    bool openAfterFirst = false, openAfterSecond = true;
    RunModal(*ui, [&](QDialog *d) {
        auto *e = qobject_cast<TfPokaziADD *>(d);
        ASSERT_NE(e, nullptr);
        colleague.sql(QStringLiteral("update POKAZI set KOMM='их' where ID=1"));
        e->MM->setValue(45);
        QTest::mouseClick(e->bbSave, Qt::LeftButton);
        first = ui->messageTexts();
        ui->messages.clear();
        openAfterFirst = e->isVisible();
        mmAfterFirst = scalar(QStringLiteral("select MM from POKAZI where ID=1")).toInt();
        scalar(QStringLiteral("select gen_id(G_REFUSE, -1) from rdb$database"));
        QTest::mouseClick(e->bbSave, Qt::LeftButton);
        second = ui->messageTexts();
        openAfterSecond = e->isVisible();
    });
    QTest::mouseClick(list->bbEdit, Qt::LeftButton);
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].contains(QStringLiteral("commit refused"))) << first[0].toStdString();
    EXPECT_TRUE(openAfterFirst);
    EXPECT_EQ(mmAfterFirst, 30);
    EXPECT_TRUE(second.isEmpty()) << second.join('\n').toStdString();
    EXPECT_FALSE(openAfterSecond);
    EXPECT_EQ(scalar(QStringLiteral("select MM from POKAZI where ID=1")).toInt(), 45);
    EXPECT_EQ(scalar(QStringLiteral("select KOMM from POKAZI where ID=1")).toString(), QStringLiteral("их"));
    EXPECT_EQ(events(), 1);
}

// "Ред-ть" on an event another workstation deleted since the list was read:
// the editor says so once and closes before the agent can type into it.
TEST_F(Showings, EditOfAnEventDeletedMeanwhileSaysSoAndClosesTheEditor)
{
    event(1, today, 9, 0);
    openList();
    ASSERT_TRUE(list->dxDBGrid1->locate(QStringLiteral("ID"), 1));
    Colleague(dm1->inData).sql(QStringLiteral("delete from POKAZI where ID=1"));
    bool typedInto = false;
    RunModal(*ui, [&](QDialog *) { typedInto = true; });
    QTest::mouseClick(list->bbEdit, Qt::LeftButton);
    EXPECT_EQ(ui->dialogNames.size(), 1);
    EXPECT_FALSE(typedInto);
    EXPECT_EQ(ui->messageTexts(), QStringList{cardrow::GoneText(1)});
    EXPECT_EQ(events(), 0);
}
