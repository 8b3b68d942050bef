// The commands on a list's current row where there is none: "Ред-ть" of
// every list answers as the window's other row commands do.
#include "app/globals.h"
#include "app/mainform.h"
#include "clients/clientcard.h"
#include "clients/clientop.h"
#include "clients/pokazi.h"
#include "companion/storephotos.h"
#include "listings/filter1.h"
#include "listings/portfel.h"
#include "objects/ownbrowser.h"
#include "phones/ring.h"
#include "phones/ringzo.h"
#include "support/control_walk.h"
#include "support/db_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <functional>

namespace {

class RowCommands : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The store's photographs need the companion program's store.
        const QString store = dir + QStringLiteral("Data/DU_ZAVO.GDB");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEMPLATE_STORE), store));
        QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
        QFile aliases(dir + QStringLiteral("aliases.ini"));
        ASSERT_TRUE(aliases.open(QIODevice::WriteOnly | QIODevice::Truncate));
        aliases.write(QStringLiteral("du_zavo=%1\n").arg(store).toUtf8());
        aliases.close();
        MainForm = main = new TMainForm;
        main->mAliasBDE.SetText(QStringLiteral("IBLOCAL\r\ndu_zavo"));
    }
    void TearDown() override
    {
        delete main;
        MainForm = nullptr;
        DbTest::TearDown();
    }
    TMainForm *main = nullptr;
};

// The names of the window's controls captioned "Ред-ть" (buttons and menu items).
QStringList editControls(QWidget *w)
{
    const QString edit = QStringLiteral("Ред-ть");
    QStringList out;
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (b->text() == edit)
            out << (b->objectName().isEmpty() ? edit : b->objectName());
    QList<QWidget *> all = w->findChildren<QWidget *>();
    all << w;
    for (QWidget *o : std::as_const(all))
        for (QAction *a : o->actions())
            if (a->text() == edit && !out.contains(a->objectName()))
                out << (a->objectName().isEmpty() ? edit : a->objectName());
    return out;
}

} // namespace

// Every list with "Ред-ть", on an empty list (a list whose only row is the
// reserved one, for the calls of a number): "Ред-ть" says what the window's
// "Удалить" says there and opens nothing, or both wait, disabled, for a row.
TEST_F(RowCommands, EditOnAnEmptyListAnswersAsDeleteDoes)
{
    const struct {
        const char *window;
        std::function<QWidget *()> open;
        const char *remove;   // the window's "Удалить"
    } lists[] = {
        {"sale objects", [] { return fProdazhaOP = new TfProdazhaOP; }, "nDelOne"},
        {"rent objects", [] { return fArendaOP = new TfArendaOP; }, "nDelOne"},
        {"clients", [] { return fClientOP = new TfClientOP; }, "bbDel"},
        {"client's requirements",
         [this] {
             // A client without requirements, listed after the clients' list.
             sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (7, 'Иван', '0501112233', 0)"));
             auto *c = new TfClient;
             c->ID->setValue(7);
             c->eSrcForm->setText(QStringLiteral("fClientOP"));
             return c;
         },
         "bbDel"},
        {"showings", [] { return fPokaziOP = new TfPokaziOP; }, "N4"},
        {"portfolios", [] { return fPortfel = new TfPortfel; }, "BitBtn10"},
        {"filter templates", [] { return fFilter1 = new TfFilter1; }, "bbDel"},
        {"store object's photographs",
         [] {
             auto *f = new TfFoto;
             f->seID->setValue(43);
             return f;
         },
         "BitBtn5"},
        {"calls journal", [] { return fRingZO = new TfRingZO; }, "RxSpeedButton3"},
        {"calls of a number",
         [] {
             auto *r = new TfRing;
             r->t1->setText(QStringLiteral("0509990000"));
             return r;
         },
         "RxSpeedButton3"},
    };
    for (const auto &l : lists) {
        QPointer<QWidget> w = l.open();
        w->show();
        const QStringList edits = editControls(w);
        ASSERT_FALSE(edits.isEmpty()) << l.window;
        ControlWalk walk;
        walk.only = edits;
        walk.only << QString::fromLatin1(l.remove);
        walk.prepare = [&] {
            if (w && !w->isVisible())
                w->show();
        };
        ui->messages.clear();
        ui->dialogNames.clear();
        walk.silentControls(w, *ui);
        ASSERT_TRUE(walk.answers.contains(QString::fromLatin1(l.remove))) << l.window;
        const ControlWalk::Answer remove = walk.answers.value(QString::fromLatin1(l.remove));
        if (remove.enabled) {
            EXPECT_EQ(remove.said.size(), 1) << l.window << ": " << remove.said.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(remove.opened.isEmpty()) << l.window;
        }
        for (const QString &e : edits) {
            ASSERT_TRUE(walk.answers.contains(e)) << l.window << ": " << e.toStdString();
            const ControlWalk::Answer edit = walk.answers.value(e);
            EXPECT_EQ(edit.enabled, remove.enabled) << l.window << ": " << e.toStdString();
            EXPECT_EQ(edit.said, remove.said) << l.window << ": " << e.toStdString();
            EXPECT_TRUE(edit.opened.isEmpty()) << l.window << ": " << e.toStdString() << " opened "
                                               << edit.opened.join(QLatin1Char(',')).toStdString();
        }
        delete w;
    }
    // Nothing was written on the way.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTER_SAVE")).toInt(), 0);
}
