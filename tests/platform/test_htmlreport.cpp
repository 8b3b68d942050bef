// Report templates: placeholders, repeated rows, escaping, pages.
#include "reports/htmlreport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Expands templates through report::Fill, from one set of page-wide fields and a list of field
// sets for the repeated block, then saves a filled report as PDF and inspects its bytes.
TEST(HtmlReport, FillEscapesAndRepeatsRows)
{
    const QString tpl = QStringLiteral("<h1>{{TITLE}}</h1><table><!--ROW--><tr><td>{{A}}</td><td>{{TITLE}}</td></tr>"
                                       "<!--/ROW--></table>{{MISSING}}");
    // Two field sets make two copies of the row. Each holds only A, so TITLE inside a row comes
    // from the page-wide set.
    const QString html = report::Fill(tpl, {{QStringLiteral("TITLE"), QStringLiteral("Отчёт <1>")}},
                                      {{{QStringLiteral("A"), QStringLiteral("a & b\nc")}},
                                       {{QStringLiteral("A"), QStringLiteral("\"q\"")}}});
    // MISSING has no value and leaves nothing behind; the ROW markers vanish too. The line break
    // in A becomes a tag that is not itself escaped.
    EXPECT_EQ(html, QStringLiteral("<h1>Отчёт &lt;1&gt;</h1><table><tr><td>a &amp; b<br>c</td><td>Отчёт &lt;1&gt;</td></tr>"
                                   "<tr><td>&quot;q&quot;</td><td>Отчёт &lt;1&gt;</td></tr></table>"));
}

TEST(HtmlReport, TemplatesAreBuiltIn)
{
    const QString tpl = report::LoadTemplate(QStringLiteral("inet_report.html"));
    EXPECT_TRUE(tpl.contains(QStringLiteral("{{HEAD_MSG}}")));   // each browser names its column
    EXPECT_TRUE(tpl.contains(QStringLiteral("<!--ROW-->")));
    EXPECT_TRUE(report::LoadTemplate(QStringLiteral("no_such.html")).isEmpty());
}

TEST(HtmlReport, PdfHasEveryPage)
{
    QTemporaryDir tmp;
    QList<report::Fields> rows;
    for (int i = 0; i < 200; ++i)
        rows << report::Fields{{QStringLiteral("A"), QStringLiteral("Строка %1").arg(i)}};
    report::Report r;
    r.pageHeader = QStringLiteral("Заголовок");
    r.html = report::Fill(QStringLiteral("<table><!--ROW--><tr><td>{{A}}</td></tr><!--/ROW--></table>"), {}, rows);
    const QString file = tmp.path() + QStringLiteral("/r.pdf");
    ASSERT_TRUE(r.savePdf(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // The newline or space after Page keeps the page tree's "/Type /Pages" out of the count.
    EXPECT_GE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 3);
    // A missing folder makes the save return false.
    EXPECT_FALSE(r.savePdf(tmp.path() + QStringLiteral("/no/such/folder/r.pdf")));
}
