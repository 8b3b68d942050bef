#include "platform/statuspanels.h"

#include <QResizeEvent>

StatusPanels::StatusPanels(const QList<int> &widths, QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    for (int i = 0; i < widths.size(); ++i) {
        auto *l = new QLabel(this);
        l->setObjectName(QStringLiteral("panel%1").arg(i));
        l->setTextFormat(Qt::PlainText);
        l->setFrameShape(QFrame::StyledPanel);
        l->setFrameShadow(QFrame::Sunken);
        if (i + 1 < widths.size())
            l->setFixedWidth(widths[i]);
        else
            l->setMinimumWidth(widths[i]);
        addWidget(l, i + 1 == widths.size() ? 1 : 0);
        m_panels.append(l);
        m_texts.append(QString());
    }
}

void StatusPanels::setPanelText(int index, const QString &text)
{
    if (index < 0 || index >= m_panels.size())
        return;
    QLabel *l = m_panels[index];
    m_texts[index] = text;
    l->setToolTip(QString());
    if (index + 1 < m_panels.size()) {
        // A panel grows to show its whole text, as far as the bar allows
        // while the last panel's text stays whole; when that is not enough,
        // the other panels give up the room their own texts leave free.
        const int need = widthFor(index);
        if (need > l->width()) {
            int width = qMax(l->width(), qMin(need, roomFor(index)));
            for (int i = 0; i + 1 < m_panels.size() && width < need && isVisible(); ++i) {
                const int spare = i == index ? 0 : m_panels[i]->width() - widthFor(i);
                if (spare <= 0)
                    continue;
                const int take = qMin(spare, need - width);
                m_panels[i]->setFixedWidth(m_panels[i]->width() - take);
                fitText(i);
                width += take;
            }
            l->setFixedWidth(width);
        }
    }
    fitText(index);
    if (index + 1 == m_panels.size()) {
        for (int i = 0; i + 1 < m_panels.size(); ++i)
            fitText(i);
    }
}

// The width that shows a panel's whole text (an empty panel keeps a sliver).
int StatusPanels::widthFor(int index) const
{
    const QString &text = m_texts[index];
    return text.isEmpty() ? 12 : m_panels[index]->fontMetrics().horizontalAdvance(text) + 12;
}

int StatusPanels::roomFor(int index) const
{
    if (width() <= 0 || !isVisible())
        return 600;
    int others = 0;
    for (int i = 0; i < m_panels.size(); ++i) {
        if (i == index)
            continue;
        if (i + 1 < m_panels.size())
            others += m_panels[i]->width();
        else
            others += qMax(m_panels[i]->minimumWidth(), widthFor(i));
        others += 6;   // frame and spacing between panels
    }
    return qMax(0, width() - others);
}

// A text wider than its panel is shortened with "…"; the whole text is the
// panel's tool tip.
void StatusPanels::fitText(int index)
{
    QLabel *l = m_panels[index];
    const QString text = m_texts.value(index);
    const int avail = l->width() - 8;
    if (l->width() > 0 && l->fontMetrics().horizontalAdvance(text) > avail && index + 1 < m_panels.size()) {
        l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, avail));
        l->setToolTip(text);
    } else {
        l->setText(text);
    }
}

void StatusPanels::resizeEvent(QResizeEvent *e)
{
    QStatusBar::resizeEvent(e);
    for (int i = 0; i < m_panels.size(); ++i)
        fitText(i);
}

QString StatusPanels::panelText(int index) const
{
    return m_texts.value(index);
}
