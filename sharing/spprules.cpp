/*
 * Decides what the catalogue card may send and reads what the service answers. Apart from
 * EmptyTmp, which deletes files, each function works from its arguments alone and keeps nothing
 * between calls. FirstFailure reports success as an empty string, while TypeOf uses an empty
 * string for an unknown code.
 */
#include "sharing/spprules.h"

#include "app/service.h"
#include "platform/scratch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace spp {

QString TypeOf(const QString &code)
{
    static const QList<QPair<QString, QString>> map = {
        {QStringLiteral("кв"), QStringLiteral("квартира")}, {QStringLiteral("к"), QStringLiteral("комната")},
        {QStringLiteral("дом"), QStringLiteral("дом")},     {QStringLiteral("уч"), QStringLiteral("участок")},
        {QStringLiteral("оф"), QStringLiteral("офис")},     {QStringLiteral("скл"), QStringLiteral("склад")},
        {QStringLiteral("маг"), QStringLiteral("магазин")}, {QStringLiteral("дача"), QStringLiteral("дача")},
        {QStringLiteral("пом"), QStringLiteral("помещение")},
    };
    const QString c = code.trimmed();
    // The match is exact and case-sensitive once trimmed: " кв " gives "квартира", "Кв" gives
    // nothing.
    for (const auto &[from, to] : map)
        if (c == from)
            return to;
    return QString();
}

QString FirstFailure(const Entry &e)
{
    if (e.pl.size() <= 2)
        return QStringLiteral("PL");
    if (e.gorod.size() <= 2)
        return QStringLiteral("gorod");
    if (e.fio.size() <= 2)
        return QStringLiteral("FIO");
    if (e.tel1.size() < 10)
        return QStringLiteral("TEL1");
    if (e.interes.size() < 2)
        return QStringLiteral("INTERES");
    if (e.komm.size() < 60)
        return QStringLiteral("KOMM");
    // One price is enough: 0 for sale and 500 for rent passes here, then only edAr is required.
    if (e.cenaPr <= 0 && e.cenaAr <= 0)
        return QStringLiteral("CENA_PR");
    if (e.cenaPr > 0 && e.edPr.isEmpty())
        return QStringLiteral("ED_PR");
    if (e.cenaAr > 0 && e.edAr.isEmpty())
        return QStringLiteral("ED_AR");
    return QString();
}

QString NoPercent(const QString &text)
{
    QString s = text;
    return s.replace(QLatin1Char('%'), QStringLiteral("проц."));
}

QString TrimText(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Unlike QString::trimmed, this keeps a no-break space (U+00A0). Text of blanks alone ends
    // with from equal to to, so the result is empty.
    while (from < to && text.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && text.at(to - 1).unicode() <= 0x20)
        --to;
    return text.mid(from, to - from);
}

QString ScaledName(const QString &tmpFolder, const QDateTime &now)
{
    const QTime t = now.time();
    // The parts are not zero-padded: 2 March 2024, 09:05:03.007 gives 02032024_9_5_3_7_600.jpg.
    // Two calls within one millisecond give the same name.
    return tmpFolder + now.date().toString(QStringLiteral("ddMMyyyy")) + QLatin1Char('_') + QString::number(t.hour())
           + QLatin1Char('_') + QString::number(t.minute()) + QLatin1Char('_') + QString::number(t.second())
           + QLatin1Char('_') + QString::number(t.msec()) + QStringLiteral("_600.jpg");
}

Outcome OutcomeOf(const svc::Reply &reply)
{
    // Tested first, so a reply holding both words counts as placed.
    if (reply.contains(QStringLiteral("success")))
        return Outcome::Placed;
    if (reply.contains(QStringLiteral("dublicate")))
        return Outcome::Duplicate;
    return Outcome::Refused;
}

qint64 PlacedId(const QString &reply)
{
    QString rest = reply;
    rest.remove(QStringLiteral("success"));
    bool ok = false;
    // "success 123" gives 123; a number too large for 64 bits gives 0.
    const qint64 id = rest.trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

int EmptyTmp(const QString &programPath)
{
    // QDir takes an empty path as the current directory, whose own Tmp would then be emptied.
    if (programPath.trimmed().isEmpty())
        return 0;
    const QString root = QDir(programPath).canonicalPath();
    const QString tmp = QDir(programPath + QStringLiteral("Tmp")).canonicalPath();
    // canonicalPath resolves links and is empty for a missing folder. The added '/' stops
    // /opt/app2 from passing as below /opt/app.
    if (root.isEmpty() || tmp.isEmpty() || !tmp.startsWith(root + QLatin1Char('/')))
        return 0;
    // Other accounts may write in the folder: it is walked through
    // descriptors, and nothing a link leads to is touched.
    return scratch::EmptyFolder(tmp, EmptyTmpListed);
}

} // namespace spp
