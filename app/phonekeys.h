#pragma once
// The number fields take the digits and "+" only. One filter for all of
// them: a typed character other than those is refused with the message
// "В телефоне доступны только символы +0123456789"; the editing keys (the
// Ctrl and Alt combinations such as select all, cut, undo, copy and paste,
// the arrows with or without Shift, Home, End, Delete, Backspace, Tab, Enter,
// Escape) are the field's own and pass.
#include <QObject>
#include <QString>

#include <initializer_list>

class QKeyEvent;
class QWidget;

namespace phonekeys {

extern const QString kRefusedText;

// Whether a character may stand in a number.
bool Allowed(QChar c);
// Whether the key, pressed in a number field, types a character the number
// may not hold.
bool Refused(const QKeyEvent *key);

} // namespace phonekeys

class PhoneKeyFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A filter owned by owner, installed on each of the fields.
    static PhoneKeyFilter *Install(QObject *owner, std::initializer_list<QWidget *> fields);
    bool eventFilter(QObject *watched, QEvent *event) override;
};
