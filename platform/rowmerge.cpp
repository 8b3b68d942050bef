#include "platform/rowmerge.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <cmath>

namespace rowmerge {

namespace {

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isDate(const QVariant &v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
}

bool isEmpty(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return true;
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().isEmpty();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray().isEmpty();
    return false;
}

QString withoutTrailingBlanks(QString s)
{
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s;
}

QDateTime asDateTime(const QVariant &v)
{
    return v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
}

} // namespace

bool Same(const QVariant &a, const QVariant &b)
{
    if (isEmpty(a) || isEmpty(b))
        return isEmpty(a) && isEmpty(b);
    if (isNumber(a) && isNumber(b))
        return std::fabs(a.toDouble() - b.toDouble()) < 1e-9;
    if (isDate(a) || isDate(b)) {
        const QDateTime x = isDate(a) ? asDateTime(a) : QDateTime::fromString(a.toString(), Qt::ISODate);
        const QDateTime y = isDate(b) ? asDateTime(b) : QDateTime::fromString(b.toString(), Qt::ISODate);
        return x.isValid() && y.isValid() ? x == y : a.toString() == b.toString();
    }
    if (isNumber(a) || isNumber(b)) {
        bool okA = false, okB = false;
        const double x = a.toString().trimmed().toDouble(&okA), y = b.toString().trimmed().toDouble(&okB);
        if (okA && okB)
            return std::fabs(x - y) < 1e-9;
    }
    return withoutTrailingBlanks(a.toString()) == withoutTrailingBlanks(b.toString());
}

QString Shown(const QVariant &v)
{
    if (isEmpty(v))
        return QStringLiteral("пусто");
    if (isNumber(v)) {
        const double d = v.toDouble();
        QLocale ru(QLocale::Russian);
        QString s = d == std::floor(d) && std::fabs(d) < 1e15 ? ru.toString(qlonglong(d)) : ru.toString(d, 'f', 2);
        // The grouping shows as a plain blank, as agents write prices.
        s.replace(QChar(0x00A0), QLatin1Char(' '));
        s.replace(QChar(0x202F), QLatin1Char(' '));
        return s;
    }
    if (isDate(v)) {
        const QDateTime t = asDateTime(v);
        return t.time() == QTime(0, 0) ? t.date().toString(QStringLiteral("dd.MM.yyyy"))
                                      : t.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("да") : QStringLiteral("нет");
    QString s = withoutTrailingBlanks(v.toString()).simplified();
    if (s.size() > 60)
        s = s.left(59) + QChar(0x2026);
    return QChar(0x00AB) + s + QChar(0x00BB);
}

QString ConflictLines(const QList<Conflict> &conflicts, const QMap<QString, QString> &captions)
{
    QStringList lines;
    for (const Conflict &c : conflicts)
        lines << QStringLiteral("%1: у вас %2, на другом рабочем месте %3")
                     .arg(captions.value(c.field, c.field), Shown(c.mine), Shown(c.theirs));
    return lines.join(QLatin1Char('\n'));
}

QString ConflictMessage(const QList<Conflict> &conflicts, const QMap<QString, QString> &captions)
{
    return QStringLiteral("Ничего не сохранено: пока карточка была открыта, это изменено на другом рабочем месте:\n%1\n\n"
                          "Ваши значения остались в карточке. Нажмите «Сохранить» ещё раз, чтобы записать их "
                          "поверх значений другого рабочего места.")
        .arg(ConflictLines(conflicts, captions));
}

void HeldRow::Hold(const QVariantMap &row, const QVariantMap &form)
{
    m_row = row;
    m_form = form;
}

void HeldRow::Clear()
{
    m_row.clear();
    m_form.clear();
    m_expected = false;
}

Outcome HeldRow::Merge(const QVariantMap &mine, const QVariantMap &now) const
{
    Outcome o;
    if (now.isEmpty()) {
        o.deleted = true;
        return o;
    }
    if (Unread()) {
        // Shown to edit the row, and it was never read: the form's empty
        // fields are not what the user meant to store.
        o.unread = true;
        return o;
    }
    if (!IsHeld()) {
        // Nothing was read: the form's values as given, over the row now.
        o.values = now;
        for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
            o.changed << it.key();
            o.values.insert(it.key(), it.value());
        }
        return o;
    }
    QStringList fields = now.keys();
    for (auto it = mine.cbegin(); it != mine.cend(); ++it)
        if (!now.contains(it.key()))
            fields << it.key();
    for (const QString &f : fields) {
        const bool offered = mine.contains(f);
        const bool mineChanged = offered && m_form.contains(f) && !Same(mine.value(f), m_form.value(f));
        // Another workstation changed the field only where its value differs
        // from the row as read and from what this form showed for it: a form
        // that shows a stored value its own way (an empty number as 0, a date
        // without its time) and writes it so on the other workstation's save
        // has changed nothing the agent could see.
        const bool theirsChanged = now.contains(f) && !Same(now.value(f), m_row.value(f))
                                   && !(m_form.contains(f) && Same(now.value(f), m_form.value(f)));
        if (mineChanged) {
            o.changed << f;
            if (theirsChanged && !Same(mine.value(f), now.value(f)))
                o.conflicts << Conflict{f, mine.value(f), now.value(f)};
            o.values.insert(f, mine.value(f));
        } else if (offered && !theirsChanged) {
            // Nobody changed it: the form writes it its own way, as it did
            // before there was anything to merge.
            o.values.insert(f, mine.value(f));
        } else {
            o.values.insert(f, now.contains(f) ? now.value(f) : mine.value(f));
        }
    }
    if (!o.conflicts.isEmpty())
        o.values.clear();
    return o;
}

void HeldRow::Acknowledge(const Outcome &o, const QVariantMap &now)
{
    for (const Conflict &c : o.conflicts)
        m_row.insert(c.field, now.value(c.field));
}

} // namespace rowmerge
