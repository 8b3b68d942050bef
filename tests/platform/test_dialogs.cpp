// Message boxes as the agent sees them: Russian buttons, the whole title,
// text shown as it stands.
#include "platform/seams.h"
#include "platform/statuspanels.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QCoreApplication>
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
    // A question whose "Да" puts data at risk: Enter answers "Нет".
    const auto risky = seams::makeMessageBox(seams::BoxKind::Question, QStringLiteral("x"), QStringLiteral("y"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    risky->show();
    EXPECT_EQ(static_cast<QAbstractButton *>(risky->defaultButton()), risky->button(QMessageBox::No));
    risky->hide();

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

TEST(MessageBoxes, StatusPanelGrowsNoFurtherThanTheLastPanelsTextAllows)
{
    StatusPanels bar({100, 100, 50});
    bar.resize(520, 24);
    bar.show();
    const QString engine = QStringLiteral("Веб-движок: Chromium 102.0.5005.17");
    bar.setPanelText(2, engine);
    QString hint = QStringLiteral("Открыть окно поиска по всем объектам и всем клиентам агентства");
    bar.setPanelText(1, hint);
    QCoreApplication::processEvents();
    auto *last = bar.findChild<QLabel *>(QStringLiteral("panel2"));
    auto *grown = bar.findChild<QLabel *>(QStringLiteral("panel1"));
    ASSERT_TRUE(last && grown);
    EXPECT_GE(last->width(), last->fontMetrics().horizontalAdvance(engine));
    EXPECT_GT(grown->width(), 100);
    // The hint that does not fit is shortened on screen and whole in its tool tip.
    EXPECT_EQ(bar.panelText(1), hint);
    EXPECT_TRUE(grown->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(grown->toolTip(), hint);
    // A short text shows whole again, without a tool tip.
    bar.setPanelText(1, QStringLiteral("Готово"));
    EXPECT_EQ(grown->text(), QStringLiteral("Готово"));
    EXPECT_TRUE(grown->toolTip().isEmpty());
}
