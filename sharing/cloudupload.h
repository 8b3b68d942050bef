#pragma once
// Putting own objects and clients into the agency cloud and taking them out
// again, from the register windows (the sale and rent browsers, the client
// register). The window hands in its notice panel and the ids; on success the
// membership list changes here, and the window repaints its cloud column.
//
//   if (cloud::UploadOne(cloud::Kind::Sale, CurrentId(), pnlOblako))
//       CloudColumnChanged();
#include "sharing/cloudproto.h"

#include <QFrame>
#include <QList>

class QLabel;

namespace cloud {

// The hidden notice panel of a window's cloud actions, centred horizontally
// over its window when shown. lblStr2 is the second line (the contact notice).
class CloudPanel : public QFrame {
    Q_OBJECT
public:
    enum class Look { Waiting, Success, Failure };
    explicit CloudPanel(QWidget *window);

    QLabel *lblStr;
    QLabel *lblStr2;

    // Shows the panel in a look with a text and lets the window repaint.
    void ShowLook(Look look, const QString &text);
    Look CurrentLook() const { return m_look; }
    QString Text() const;
    // Leaves the panel as it is until the user's next click or key.
    void KeepUntilNextAction();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Every look shown, with its text.
    void shown(cloud::CloudPanel::Look look, const QString &text);

private:
    Look m_look = Look::Waiting;
    bool m_styled = false;
    bool m_keeping = false;
};

// How long the success and failure notices stay (ms); the benchmark sets 0.
struct NoticePauses {
    int success = 200;
    int failure = 1000;
};
NoticePauses &Pauses();
// Waits ms milliseconds; the windows repaint meanwhile but take no input.
void Pause(int ms);

// What the one-record actions say offline, and on a record not in the cloud.
extern const QString kOffline;
extern const QString kNotInCloud;

// Add/update one record (only when IsOnline and id > 0; offline the agent is
// told that the cloud cannot be reached). True when the store
// took it; the entry is then in the membership list.
bool UploadOne(Kind kind, qint64 id, CloudPanel *panel);

// The selected objects (sale or rent): at most 100, after a question. With
// none selected the agent is told to choose one ("Выберите объект в списке")
// and nothing is asked. Each record goes on its own; the ids the store took
// are returned.
inline constexpr int kMaxSelected = 100;
QList<qint64> UploadSelected(Kind kind, const QList<qint64> &ids, CloudPanel *panel);

// Takes one record out (only when IsOnline and id > 0; offline as above). True on success; the
// entry has then left the membership list.
bool DeleteOne(Kind kind, qint64 id, CloudPanel *panel);

} // namespace cloud
