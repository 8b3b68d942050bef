#include "platform/statuspanels.h"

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
    }
}

void StatusPanels::setPanelText(int index, const QString &text)
{
    if (index < 0 || index >= m_panels.size())
        return;
    QLabel *l = m_panels[index];
    l->setText(text);
    // A panel grows to show its whole text, as far as the bar allows.
    const int need = l->fontMetrics().horizontalAdvance(text) + 12;
    if (index + 1 < m_panels.size() && need > l->width() && need <= 600)
        l->setFixedWidth(need);
}

QString StatusPanels::panelText(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index]->text() : QString();
}
