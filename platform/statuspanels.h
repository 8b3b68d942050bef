#pragma once
// A status bar of fixed-width text panels, addressed by number.
#include <QLabel>
#include <QList>
#include <QStatusBar>

class StatusPanels : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusPanels(const QList<int> &widths, QWidget *parent = nullptr);
    void setPanelText(int index, const QString &text);
    QString panelText(int index) const;
    int panelCount() const { return m_panels.size(); }
protected:
    void resizeEvent(QResizeEvent *e) override;
private:
    int roomFor(int index) const;
    int widthFor(int index) const;
    void fitText(int index);
    QList<QLabel *> m_panels;
    QList<QString> m_texts;   // each panel's whole text
};
