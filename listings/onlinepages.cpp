/*
 * Turns ticked districts, dates and typed words into condition text for the archive search, cleans
 * the minus-word list and picks a column count. The functions keep no state. Both condition
 * builders pass every word through CleanWord before quoting it and skip a word that ends up empty.
 */
#include "listings/onlinepages.h"

namespace onlinepages {

QString CleanWord(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char('"'));
    s.remove(QLatin1Char('\\'));
    return s.trimmed();
}

QString DistrictCondition(const QStringList &checkedDistricts, const QDate &from, const QDate &to)
{
    QString rn;
    bool first = true;
    for (const QString &d : checkedDistricts) {
        const QString name = CleanWord(d);
        if (name.isEmpty())
            continue;
        rn += (first ? QStringLiteral("and (RAYON=\"") : QStringLiteral("or RAYON=\"")) + name + QLatin1Char('"');
        first = false;
    }
    // first is still true when no name survived cleaning, so a bracket is closed only if one was
    // opened.
    if (!first)
        rn += QLatin1Char(')');
    if (from.isValid())
        rn += QStringLiteral(" and DATEFILL>=\"") + from.toString(QStringLiteral("yyyy-MM-dd"))
              + QStringLiteral(" 00:00:00\"");
    if (to.isValid())
        rn += QStringLiteral(" and DATEFILL<=\"") + to.toString(QStringLiteral("yyyy-MM-dd"))
              + QStringLiteral(" 23:59:59\"");
    return rn;
}

QString KeywordCondition(const QStringList &words, bool any)
{
    QString kw;
    for (const QString &w : words) {
        const QString word = CleanWord(w);
        if (word.isEmpty())
            continue;
        const QString pattern = QStringLiteral("\"%") + word + QStringLiteral("%\"");
        if (kw.isEmpty())
            kw = QStringLiteral("(KOMM like ") + pattern;
        else
            kw += (any ? QStringLiteral(" or KOMM like ") : QStringLiteral(" and KOMM like ")) + pattern;
    }
    if (!kw.isEmpty())
        kw += QLatin1Char(')');
    return kw;
}

QString CleanMinusWords(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char('\''));
    s = s.trimmed();
    // Removing the quotes can bare spaces that stood inside them, hence the second trim: a quoted
    // " дача " ends as дача.
    s.remove(QLatin1Char('"'));
    return s.trimmed();
}

int DistrictColumns(int count, int screenWidth)
{
    if (count <= 15)
        return 3;
    if (count <= 24)
        return 4;
    if (count <= 30)
        return 6;
    return screenWidth > 1200 ? 8 : 6;
}

} // namespace onlinepages
