/*
 * Holds the rules behind the advertisement cards apart from their controls: most functions take
 * plain text and values and hand back text, a flag or a list. Pasted numbers pass through two
 * steps, ClipboardPhone to normalise and ClipboardTarget to pick the field. CallRecordDue decides
 * whether a save needs a call record and CallRecordText words it. DeletePrivateAd is the exception
 * to the plain functions: it works on the shared dm1 query and transaction, asks through a
 * callback and commits in stages.
 */
#include "listings/adcardrules.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/service.h"
#include "objects/owncards.h"

#include <QSqlQuery>

namespace adcard {

namespace {
// Initialising this constant is what runs RegisterWindows at program start; the call matters, not
// the value.
const bool registered = RegisterWindows();
}

QString SiteOf(const QString &link)
{
    QString s = link;
    s.remove(QStringLiteral("http://"));
    s.remove(QStringLiteral("https://"));
    const qsizetype slash = s.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        s = s.left(slash);
    return QStringLiteral("http://") + s;
}

// Works in place and splits only when no house is given: "Садовая, 12" becomes "Садовая" and "12".
// A house already filled in wins, and the street then keeps its comma.
void SplitStreet(QString &street, QString &house)
{
    street = street.trimmed();
    house = house.trimmed();
    if (!house.isEmpty())
        return;
    const qsizetype comma = street.indexOf(QLatin1Char(','));
    // A comma in first place has no street before it, so the text stays whole.
    if (comma <= 0)
        return;
    house = street.mid(comma + 1).trimmed();
    street = street.left(comma).trimmed();
}

// Returns an empty string for fewer than 9 digits. "+38 067 000 00 00" gives "0670000000", while
// the 11 digits "89160000000" give "+79160000000".
QString ClipboardPhone(const QString &text)
{
    QString s = text.left(60);
    // Spaces go before "+38" so that a prefix typed with gaps is still found.
    s.remove(QLatin1Char(' '));
    s.remove(QStringLiteral("+38"));
    QString digits;
    for (QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    if (digits.size() < 9)
        return {};
    // The 11-digit tests look at the number as it was before "38" went.
    const qsizetype before = digits.size();
    QString out = digits;
    if (out.startsWith(QStringLiteral("38")))
        out = out.mid(2);
    const QString first = before == 11 ? digits.left(1) : QString();
    if (before == 11 && first == QLatin1String("7"))
        out = QLatin1Char('+') + digits;
    else if (before == 11 && first == QLatin1String("8"))
        out = QStringLiteral("+7") + digits.mid(1);
    return out.trimmed();
}

// Gives the 0-based index of the first empty field among the first four, or -1 when nothing is to
// be pasted: no number, a number already there, or no room.
int ClipboardTarget(const QString &number, const QStringList &tels)
{
    if (number.isEmpty())
        return -1;
    // The whole list is searched for a duplicate before a slot is chosen, since the number may
    // stand after an empty field. Only outer blanks are ignored, so the same number with inner
    // spaces counts as different.
    for (const QString &t : tels)
        if (t.trimmed() == number)
            return -1;
    for (int i = 0; i < tels.size() && i < 4; ++i)
        if (tels.at(i).trimmed().isEmpty())
            return i;
    return -1;
}

QString CallRecordText(const QString &price, const QString &currency, const QString &oldPrice,
                       const QString &oldCurrency, const QString &oldCallDate, const QString &type,
                       const QString &street, const QString &house)
{
    // Price 500 against an old 450, both in "дол", starts the text as "500дол. Было-450дол ". The
    // trim drops that last blank when there is no old call date.
    const QString head = (price + currency + QStringLiteral(". Было-") + oldPrice + oldCurrency + QLatin1Char(' ')
                          + oldCallDate)
                             .trimmed();
    return (head + QLatin1Char(' ') + type + QLatin1Char(' ') + street + QLatin1Char(' ') + house).trimmed();
}

// One change among price, currency and call date is enough, but without a valid call date and a
// first phone no record is due. Values are compared as text, so "500" and "0500" count as a
// change.
bool CallRecordDue(const QString &price, const QString &oldPrice, const QString &currency,
                   const QString &oldCurrency, const QString &callDateText, const QString &oldCallDateText,
                   const QDate &callDate, const QString &tel1)
{
    const bool changed = currency != oldCurrency || price != oldPrice || callDateText != oldCallDateText;
    return changed && callDate.isValid() && !tel1.trimmed().isEmpty();
}

// Maps column names to the captions a user reads. The map is built on the first call and lives on,
// so callers may keep the reference.
const QMap<QString, QString> &FieldCaptions()
{
    static const QMap<QString, QString> captions = {
        {"MSG", "Текст объявления"}, {"TEL1", "Телефон 1"}, {"TEL2", "Телефон 2"}, {"TEL3", "Телефон 3"},
        {"TEL4", "Телефон 4"}, {"AR", "Аренда"}, {"PR", "Продажа"}, {"PL", "Тип"}, {"RAYON", "Район"},
        {"KOMNAT", "Комнат"}, {"S", "Площадь"}, {"SUCH", "Участок"}, {"E1", "Этаж"}, {"E2", "Этажность"},
        {"ULICA", "Улица"}, {"CENA", "Цена"}, {"VALUTA", "Валюта"}, {"S2", "Жилая площадь"},
        {"S3", "Площадь кухни"}, {"DOM", "Дом"}, {"DATE_RING", "Дата звонка"}, {"FOTO", "Папка с фото"},
        {"FIO", "Контакт"}, {"ORIENTIR", "Ориентир"}, {"KOMM", "Комментарий"}};
    return captions;
}

// The result tells whether price may be used. Empty text always sets 0 but is accepted only with
// emptyIsZero; text that is not a whole int, such as "12 000", is refused and also leaves 0.
bool ParsePrice(const QString &text, bool emptyIsZero, int &price)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        price = 0;
        return emptyIsZero;
    }
    bool ok = false;
    price = t.toInt(&ok);
    return ok;
}

// The number decides whether there is an area at all, and the text supplies its form: "45,0"
// becomes "45", "45,5" stays, and zero or less gives an empty string.
QString AreaText(double value, const QString &text)
{
    if (value <= 0)
        return {};
    return QString(text).trimmed().remove(QStringLiteral(",0"));
}

QStringList CurrencyItems(const QString &userCity, const QString &serverUrl, bool noCommission)
{
    // The order of HomeRegionTowns matters here: the no-commission card takes its first four
    // towns, the private card its first eight.
    const QStringList towns = owncards::HomeRegionTowns().mid(0, noCommission ? 4 : 8);
    // The server address counts for the no-commission card only; the private card goes by the
    // user's town alone.
    const bool rouble = towns.contains(userCity.trimmed())
        || (noCommission && serverUrl.contains(QStringLiteral(".ru")));
    return rouble ? QStringList{QStringLiteral("руб"), QStringLiteral("дол")}
                  : QStringList{QStringLiteral("грн"), QStringLiteral("дол")};
}

QString FullTextRequest(const QString &link)
{
    return svc::Query(QStringLiteral("/inet_info/user_get_fullmsg.php")).v().add(QStringLiteral("LNK"), link);
}

// Takes out both kinds of quote. The second trim is needed because removing the double quotes can
// bare blanks that stood just inside them.
QString ComplaintText(const QString &complaint)
{
    QString t = complaint;
    t.remove(QLatin1Char('\''));
    t = t.trimmed();
    t.remove(QLatin1Char('"'));
    return t.trimmed();
}

QString ComplaintRequest(const QString &t1, const QString &t2, const QString &t3, const QString &complaint)
{
    return svc::Query::bare(QStringLiteral("/inet_info/bad_msg.php"))
        .add(QStringLiteral("TEL1"), t1)
        .add(QStringLiteral("TEL2"), t2)
        .add(QStringLiteral("TEL3"), t3)
        .add(QStringLiteral("SNUM"), SNUM)
        .v()
        .add(QStringLiteral("text"), ComplaintText(complaint));
}

// Returns false when the id is not positive or the first question is declined, with nothing
// touched. True means the advertisement is gone, even if the user kept the linked objects; a
// DbError is passed on to the caller.
bool DeletePrivateAd(qint64 id, const std::function<bool(const QString &)> &ask)
{
    if (id <= 0 || !ask(QStringLiteral("Удалить объявление?")))
        return false;
    QSqlQuery &q = dm1->qTemp;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(q, QStringLiteral("delete from inet where id=?"), {id});
        Exec(q, QStringLiteral("delete from CLIENT_BASKET where OBJ_ID=?"), {id});
        // Committed before the next questions, so a refusal or a later failure does not bring the
        // advertisement back.
        dm1->IBTransaction.CommitRetaining();

        // The own objects made from it, each table after its own question.
        struct Linked {
            const char *table;
            const char *question;
        };
        const Linked linked[] = {
            {"ARENDA", "Данный объект есть в Мои объекты - АРЕНДА. Удалить из Мои объекты - АРЕНДА?"},
            {"PRODAZHA", "Данный объект есть в Мои объекты - ПРОДАЖА. Удалить из Мои объекты - ПРОДАЖА?"},
        };
        for (const Linked &l : linked) {
            // A table name cannot be bound as a parameter, so it is put into the SQL text; the id
            // is still bound.
            const QString table = QString::fromLatin1(l.table);   // one of the fixed two
            Exec(q, QStringLiteral("select count(*) as Total from %1 where IDINET=?").arg(table), {id});
            const int total = q.next() ? q.value(0).toInt() : 0;
            // The count is closed before the question, as the user may take long to answer and the
            // same query runs the deletes.
            q.finish();
            // A refusal skips this table only; the next one still gets its own question.
            if (total <= 0 || !ask(QString::fromUtf8(l.question)))
                continue;
            dm1->IBTransaction.StartTransaction();
            // The basket entries of every object that goes, then the objects.
            Exec(q, QStringLiteral("delete from CLIENT_BASKET where OBJ_ID in (select ID from %1 where IDINET=?)")
                        .arg(table),
                 {id});
            // Must follow the basket delete, whose subquery finds the object IDs through the rows
            // removed here.
            Exec(q, QStringLiteral("delete from %1 where IDINET=?").arg(table), {id});
            dm1->IBTransaction.CommitRetaining();
        }
    } catch (const DbError &) {
        q.finish();
        // Undoes only the stage in progress; stages already committed stay.
        dm1->IBTransaction.Rollback();
        throw;
    }
    q.finish();
    return true;
}

} // namespace adcard
