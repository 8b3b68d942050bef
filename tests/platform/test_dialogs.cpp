// Message boxes as the agent sees them: Russian buttons, the whole title,
// text shown as it stands.
#include "platform/seams.h"
#include "platform/statuspanels.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <gtest/gtest.h>

TEST(MessageBoxes, RussianButtonsWholeTitleAndPlainText)
{
    ASSERT_TRUE(seams::installQtRussian());
    const QString title = QStringLiteral("Удаление всех найденных объявлений из базы данных программы");
    const QString text = QStringLiteral("<b>x</b><img src=x>");
    const auto box = seams::makeMessageBox(seams::BoxKind::Question, title, text,
                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    auto caption = [&](QMessageBox::StandardButton b) { return box->button(b)->text().remove(QLatin1Char('&')); };
    EXPECT_EQ(caption(QMessageBox::Yes), QStringLiteral("Да"));
    EXPECT_EQ(caption(QMessageBox::No), QStringLiteral("Нет"));
    EXPECT_EQ(caption(QMessageBox::Cancel), QStringLiteral("Отмена"));
    const auto ok = seams::makeMessageBox(seams::BoxKind::Info, QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(ok->button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("ОК"));

    QFont bold = box->font();
    bold.setBold(true);
    box->show();
    EXPECT_GT(box->width(), QFontMetrics(bold).horizontalAdvance(title) + 100);

    // Markup is shown as the characters it is made of.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), text);
    box->hide();
}

TEST(MessageBoxes, StatusPanelsShowTextAsItStands)
{
    StatusPanels bar({50, 50});
    bar.setPanelText(0, QStringLiteral("<b>x</b><img src=x>"));
    auto *label = bar.findChild<QLabel *>(QStringLiteral("panel0"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}
