#pragma once
// A layout that puts its widgets side by side at their preferred widths and
// starts a new line where the next one would not fit, so a tool strip shows
// every caption whole on any screen instead of squeezing its controls.
// Items added with addStretch() stand for "the rest goes to the right end of
// the line".
#include <QLayout>
#include <QList>
#include <initializer_list>

class QLabel;

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 6, int vSpacing = 2);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    // What follows goes to the right end of its line.
    void addStretch();
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
    QList<int> m_rightFrom;   // index where right-aligned items start (at most one)
    int m_h, m_v;
};

// A caption and its controls kept together on one line of a strip.
QWidget *LabelledGroup(QWidget *parent, const QString &caption, std::initializer_list<QWidget *> widgets);
