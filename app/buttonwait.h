#pragma once
// A button whose click asks the service shows that it waits: disabled, its
// caption saying what goes on ("Идет отправка ..."), until the request is
// over; then it reads and acts as before. The window's closing breaks the
// request off (windowwait::For), and nothing is said for a window that is
// gone.
//
//   void TfMsgAdmin::BitBtn1Click()
//   {
//       const QPointer<TfMsgAdmin> self(this);
//       svc::Reply r;
//       {
//           const buttonwait::Waiting waiting(BitBtn1, buttonwait::kSending);
//           r = svc::Get(path, windowwait::For(this, options));
//       }
//       if (windowwait::Gone(self))
//           return;
//       ...
//   }
#include <QPointer>
#include <QString>

class QAbstractButton;
namespace svc {
struct Reply;
}

namespace buttonwait {

extern const QString kSending;     // "Идет отправка ..."
extern const QString kSearching;   // "Идет поиск ..."

class Waiting {
public:
    Waiting(QAbstractButton *button, const QString &caption);
    ~Waiting();
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

private:
    QPointer<QAbstractButton> m_button;
    QString m_text;
    bool m_enabled = true;
};

// What a failed request's window says: what was not done ("Жалоба не
// отправлена."), and the reason below it.
QString NotSentText(const QString &what, const svc::Reply &reply);

} // namespace buttonwait
