/*
 * Prepares the printed own-object lists: Records turns the rows into text fields, Template picks
 * the layout, and Make fills it and sets up the page.
 */
#include "objects/ownprint.h"

#include "objects/ownlisting.h"
#include "platform/datagrid.h"

#include <QFile>

namespace ownprint {

// Keys are upper case whatever the case of the column names; values take the same text form as in
// the listings.
QList<report::Fields> Records(const SqlRowsModel &rows)
{
    QList<report::Fields> out;
    const QStringList fields = rows.fieldNames();
    out.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        report::Fields rec;
        for (int i = 0; i < fields.size(); ++i)
            rec.insert(fields.at(i).toUpper(), ownlisting::Text(rows.value(r, i)));
        out << rec;
    }
    return out;
}

// A rent file that is missing, unreadable or blank falls through to the named template, here
// own_rent_contacts.html. programPath has to end with a separator.
QString Template(ownquery::Kind kind, bool contacts, const QString &programPath)
{
    const bool sale = kind == ownquery::Kind::Sale;
    if (!sale && contacts) {
        QFile own(programPath + QStringLiteral("frf/acs1a.html"));
        if (own.exists() && own.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(own.readAll());
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    return report::LoadTemplate(QStringLiteral("own_%1_%2.html")
                                    .arg(QLatin1String(sale ? "sale" : "rent"),
                                         QLatin1String(contacts ? "contacts" : "short")));
}

report::Report Make(ownquery::Kind kind, bool contacts, const QList<report::Fields> &records,
                    const QString &programPath, const QDateTime &now)
{
    report::Report r;
    r.title = QStringLiteral("Отчет");
    r.html = report::Fill(Template(kind, contacts, programPath), {}, records);
    r.orientation = contacts ? QPageLayout::Landscape : QPageLayout::Portrait;
    r.marginMm = 10;
    r.footerRule = true;
    // Joined with + and not with arg, so that %1 and %2 survive as placeholders for the page
    // number and the page count.
    r.pageFooter = QStringLiteral("Дата печати ") + now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
                   QStringLiteral(" Страница %1 из %2");
    if (contacts)
        r.pageFooterLeft = QStringLiteral("Хорошего настроения и успешных продаж!");
    return r;
}

} // namespace ownprint
