// The phone check and the intermediaries' list: no enabled control is silent.
#include "app/dm000.h"
#include "app/globals.h"
#include "phones/proverkatel.h"
#include "phones/telposrednik.h"
#include "platform/datagrid.h"
#include "support/control_walk.h"
#include "support/db_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

namespace {
// Gives both windows one row each to work on, an advertisement and an intermediary, then lets
// ControlWalk try the controls and name those that did nothing. The tests create their windows
// with new and never delete them; TearDown does that.
class PhoneControls : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        SNUM = QStringLiteral("A1B2C3");
        // A local port where normally nothing listens, so requests made by the controls stay on
        // this machine and fail.
        ServerUrl = QStringLiteral("http://127.0.0.1:1");
        sql("insert into INET (ID, MSG, TEL1, DATEINP, PL, CENA, VALUTA, ISOK) "
            "values (gen_id(GEN_OBJ_ID, 1), 'Квартира', '0501112233', current_timestamp, 'кв', 5000000, 'дол', 0)");
        sql("insert into posrednik (tel, komm) values ('0672223344', 'агентство')");
    }
    void TearDown() override
    {
        // Deleting one window may take another with it; a QPointer then turns null, and deleting
        // null does nothing. The windows go before the base class clears up beneath them.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("TfTelPosrednik") || w->inherits("TfProverkaTel") || w->inherits("TfTelPosrednikEdit"))
                windows << w;
        qDeleteAll(windows);
        DbTest::TearDown();
    }
};
} // namespace

TEST_F(PhoneControls, PhoneCheckHasNoSilentControl)
{
    auto *w = new TfProverkaTel;
    w->eTel->setText(QStringLiteral("0501112233"));
    w->show();
    // The number typed above is that of the seeded advertisement, so the grid has a row for the
    // controls to act on.
    ASSERT_EQ(w->qInet->rowCount(), 1);
    ControlWalk walk;
    // Undoes what an earlier control may have done: closed the window or lost the current row.
    walk.prepare = [&] {
        if (!w->isVisible())
            w->show();
        if (w->dxDBGridInet->currentRow() < 0)
            w->dxDBGridInet->setCurrentRow(0);
    };
    const QStringList silent = walk.silentControls(w, *ui);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QStringLiteral(", ")).toStdString();
    // An empty list of silent controls would also come from a walk that tried nothing; this shows
    // that it reached the search button.
    EXPECT_TRUE(walk.ran.contains(QStringLiteral("sbPoisk")));
}

TEST_F(PhoneControls, IntermediariesListHasNoSilentControl)
{
    auto *w = new TfTelPosrednik;
    w->show();
    ASSERT_EQ(w->RowCount(), 1);
    ControlWalk walk;
    walk.prepare = [&] {
        if (!w->isVisible())
            w->show();
    };
    const QStringList silent = walk.silentControls(w, *ui);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QStringLiteral(", ")).toStdString();
    // "Просмотреть объявления с номера телефона" opens the phone check.
    EXPECT_TRUE(walk.ran.contains(QStringLiteral("N1")));
    EXPECT_TRUE(ui->dialogNames.contains(QStringLiteral("fProverkaTel")));
}
