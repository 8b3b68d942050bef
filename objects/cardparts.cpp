/*
 * Builds the edits of a card and turns their contents into texts and database values, so that
 * limits and the meaning of "empty" are settled in one place. The makers name each widget and hand
 * it to the given parent, which owns it. A date edit uses its lowest date for "none", and the date
 * functions depend on that convention. The database helpers run on the shared qTemp query of dm1
 * and finish it after use, so a result has to be copied out before the next statement.
 */
#include "objects/cardparts.h"

#include "app/dm000.h"
#include "platform/cp1251.h"

#include <QComboBox>
#include <algorithm>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTextCursor>
#include <QToolButton>

namespace cardparts {

QLineEdit *line(const QString &name, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

// The range has to be set because a new QSpinBox stops at 99 and would cut larger stored values.
QSpinBox *number(const QString &name, int max, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(0, max);
    return s;
}

QDoubleSpinBox *area(const QString &name, QWidget *parent)
{
    auto *s = new QDoubleSpinBox(parent);
    s->setObjectName(name);
    s->setRange(0, 10000000);
    s->setDecimals(1);
    s->setMinimumWidth(72);
    return s;
}

// A list the user may also type into. setEditable comes before lineEdit(), which is null until
// then, and NoInsert keeps typed text from joining the items on Enter. The index is reset after
// addItems because filling an empty combo selects its first item, and a new card would then show a
// value nobody chose.
QComboBox *pick(const QString &name, const QStringList &items, int maxLength, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->lineEdit()->setMaxLength(maxLength);
    c->addItems(items);
    c->setCurrentIndex(-1);
    return c;
}

// A date that may be absent: the lowest date stands for "none" and shows blank.
QDateEdit *nullableDate(const QString &name, QWidget *parent)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(name);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    d->setMinimumDate(QDate(1900, 1, 1));
    // One blank, not an empty text: Qt takes an empty special value as none at all and would show
    // 01.01.1900.
    d->setSpecialValueText(QStringLiteral(" "));
    d->setDate(d->minimumDate());
    return d;
}

// The lowest date itself counts as not set, so 01.01.1900 cannot be entered as a real date;
// 02.01.1900 is the first that can.
bool dateSet(const QDateTimeEdit *d)
{
    return d->date() > d->minimumDate();
}

// Gives midnight of the chosen day, or a null that still has the date-time type, so it can be
// bound to a statement as NULL.
QVariant dateValue(const QDateTimeEdit *d)
{
    return dateSet(d) ? QVariant(QDateTime(d->date(), QTime(0, 0))) : QVariant(QMetaType(QMetaType::QDateTime));
}

// A null or invalid value leaves the edit as it was. An edit that is used again has to be put back
// to its minimum date first, or it keeps the previous record's date.
void setDate(QDateTimeEdit *d, const QVariant &v)
{
    if (!v.isNull() && v.toDateTime().isValid())
        d->setDate(v.toDateTime().date());
}

QString dateText(const QDateTimeEdit *d)
{
    return dateSet(d) ? d->date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// A memo that accepts no more than max characters.
QPlainTextEdit *memo(const QString &name, int max, QWidget *parent)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [m, max] {
        const QString t = m->toPlainText();
        if (t.size() > max) {
            // Without the blocker setPlainText would raise textChanged again from inside this
            // handler. The replacement also drops the undo history and the cursor position, hence
            // the move to the end.
            QSignalBlocker b(m);
            m->setPlainText(t.left(max));
            m->moveCursor(QTextCursor::End);
        }
    });
    return m;
}

QToolButton *tool(const QString &name, const QString &text, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

QLabel *label(const QString &text, QWidget *parent)
{
    return new QLabel(text, parent);
}

QString text(const QLineEdit *e)
{
    return e->text().trimmed();
}

QString text(const QComboBox *c)
{
    return c->currentText().trimmed();
}

// Lines of a list file beside the program (Windows-1251); blank lines left out.
QStringList readListFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // The split is at LF alone; trimming takes off the CR of Windows line ends.
    for (const QString &l : cp1251::decode(f.readAll()).split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

QMap<QString, QStringList> distinctValues(const QString &table, const QStringList &columns,
                                          const QStringList &skipEmpty)
{
    QMap<QString, QStringList> out;
    if (!dm1 || columns.isEmpty())
        return out;
    // A statement of its own for each column would read the whole table
    // each time; one aggregate a column reads it once. Each list comes back
    // as one text, its values parted by a control character that typed or
    // imported text does not hold. The names are the cards' own, fixed in
    // code.
    QStringList lists;
    for (const QString &c : columns)
        lists << QStringLiteral("list(distinct %1, ascii_char(1))").arg(c);
    {
        QSqlQuery &q = dm1->qTemp;
        // Table and column names go into the statement as they are, so they must not come from
        // user input. For GOROD and RAYON it asks for two lists and gets one row with two fields.
        Exec(q, QStringLiteral("select ") + lists.join(QStringLiteral(", ")) + QStringLiteral(" from ") + table);
        const bool row = q.next();
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = row ? q.value(i) : QVariant();
            QStringList values;
            // The aggregate is null when the column holds nothing but nulls; the column then still
            // gets its entry, an empty list.
            if (!v.isNull()) {
                const QString text = v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray())
                                                                         : v.toString();
                values = text.split(QChar(1));
            }
            const bool skip = skipEmpty.contains(columns.at(i));
            if (skip)
                values.erase(std::remove_if(values.begin(), values.end(),
                                            [](const QString &s) { return s.trimmed().isEmpty(); }),
                             values.end());
            // In the order a select distinct gives: Windows-1251 bytes,
            // trailing blanks ignored.
            auto key = [](const QString &s) {
                QByteArray b = cp1251::encode(s);
                while (b.endsWith(' '))
                    b.chop(1);
                return b;
            };
            // Values that differ in trailing blanks alone have equal keys and both stay, in the
            // order they came.
            std::stable_sort(values.begin(), values.end(),
                             [&](const QString &a, const QString &b) { return key(a) < key(b); });
            out.insert(columns.at(i), values);
        }
        q.finish();
    }
    return out;
}

// The comparison is case-sensitive: " Ялта", "Ялта", "" and "ялта" give "Ялта" and "ялта".
QStringList mergedList(const QStringList &list)
{
    QStringList out;
    for (const QString &item : list) {
        const QString t = item.trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

// Joins a transaction that is already open, so the commit also stores whatever else is pending in
// it, and the rollback after an error discards that too. dm1 must exist.
bool ExecShared(const QString &sql, const QVariantList &values)
{
    try {
        if (!dm1->IBTransaction.InTransaction())
            dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, sql, values);
        dm1->qTemp.finish();
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return false;
    }
    return true;
}

} // namespace cardparts
