/*
 * Turns an HTML template into a paged report and sends it to a print preview or a PDF file. Fill
 * puts values into the text LoadTemplate reads from the resources, and the caller stores the
 * result in Report::html. Both outputs end in Report::paint, which measures and lays out the body
 * for the device it is given, so savePdf and Preview differ in the device they hand over and not
 * in the layout code.
 */
#include "reports/htmlreport.h"

#include "platform/seams.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolBar>

namespace report {
namespace {

const QString kRowOpen = QStringLiteral("<!--ROW-->");
const QString kRowClose = QStringLiteral("<!--/ROW-->");

QString escaped(const QString &value)
{
    // Escaping comes first, or the br tags added below would be escaped too. The CR LF pair is
    // replaced before the single characters so that it gives one break and not two.
    QString s = value.toHtmlEscaped();
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    s.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    s.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return s;
}

// Copies the text between placeholders and the looked-up values in one pass over the template.
// Inserted values are not scanned again, so a value that itself contains {{NAME}} is printed as it
// stands. A name in first wins even when its value is empty.
QString substitute(const QString &text, const Fields &first, const Fields &second)
{
    static const QRegularExpression re(QStringLiteral("\\{\\{([A-Za-z0-9_]+)\\}\\}"));
    QString out;
    out.reserve(text.size() * 2);
    qsizetype pos = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(pos, m.capturedStart() - pos);
        const QString name = m.captured(1);
        if (first.contains(name))
            out += escaped(first.value(name));
        else
            out += escaped(second.value(name));
        pos = m.capturedEnd();
    }
    out += QStringView(text).mid(pos);
    return out;
}

QFont pageFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(8);
    return f;
}

} // namespace

QString LoadTemplate(const QString &name)
{
    QFile f(QStringLiteral(":/reports/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Cuts the template into head, row block and tail at the first pair of markers; the markers
// themselves are dropped. With no rows the block vanishes. If either marker is missing, the whole
// text is filled from fields and rows is ignored.
QString Fill(const QString &tpl, const Fields &fields, const QList<Fields> &rows)
{
    const qsizetype a = tpl.indexOf(kRowOpen);
    const qsizetype b = a < 0 ? -1 : tpl.indexOf(kRowClose, a);
    if (a < 0 || b < 0)
        return substitute(tpl, fields, {});
    const QString head = tpl.left(a);
    const QString row = tpl.mid(a + kRowOpen.size(), b - a - kRowOpen.size());
    const QString tail = tpl.mid(b + kRowClose.size());
    QString out = substitute(head, fields, {});
    for (const Fields &r : rows)
        out += substitute(row, r, fields);
    out += substitute(tail, fields, {});
    return out;
}

int Report::paint(QPagedPaintDevice *device) const
{
    // Must precede begin(), which starts the first page; the width and height read below depend on
    // this layout.
    device->setPageLayout(QPageLayout(pageSize, orientation, QMarginsF(marginMm, marginMm, marginMm, marginMm),
                                      QPageLayout::Millimeter));
    QPainter p;
    if (!p.begin(device))
        return 0;
    const QFont font = pageFont();
    const QFontMetrics fm(font, device);
    // One band is kept at the top for the header and one at the bottom for the footer. With a font
    // height of 40 and a page height of 3000, band is 80 and bodyHeight 2840.
    const int band = fm.height() * 2;
    const double width = device->width();
    const double bodyHeight = device->height() - 2 * band;
    if (bodyHeight <= 0) {
        p.end();
        return 0;
    }

    QTextDocument doc;
    // Text is measured at the device's resolution, not the screen's, so that line and page breaks
    // fit the page painted.
    doc.documentLayout()->setPaintDevice(device);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    doc.setPageSize(QSizeF(width, bodyHeight));
    const int pages = doc.pageCount();

    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            device->newPage();
        p.setFont(font);
        p.setPen(Qt::black);
        if (!pageHeader.isEmpty()) {
            QFont bold = font;
            bold.setBold(true);
            p.setFont(bold);
            p.drawText(QRectF(0, 0, width, band), Qt::AlignLeft | Qt::AlignVCenter, pageHeader);
            p.setFont(font);
        }
        p.save();
        // The document is one tall strip, shifted up by a body height per page. With the numbers
        // above, the second page (i = 1) moves by 80 - 2840 = -2760, so strip position 2840 lands
        // at 80, just under the header.
        p.translate(0, band - i * bodyHeight);
        doc.drawContents(&p, QRectF(0, i * bodyHeight, width, bodyHeight));
        p.restore();
        if (footerRule)
            p.drawLine(QPointF(0, band + bodyHeight + 1), QPointF(width, band + bodyHeight + 1));
        if (!pageFooterLeft.isEmpty())
            p.drawText(QRectF(0, band + bodyHeight, width, band), Qt::AlignLeft | Qt::AlignVCenter, pageFooterLeft);
        if (!pageFooter.isEmpty())
            p.drawText(QRectF(0, band + bodyHeight, width, band), Qt::AlignRight | Qt::AlignVCenter,
                       pageFooter.arg(i + 1).arg(pages));
    }
    p.end();
    return pages;
}

bool Report::savePdf(const QString &file) const
{
    QPdfWriter writer(file);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Велмора"));
    writer.setResolution(300);
    return paint(&writer) > 0;
}

// The lambdas hold report by reference; this works because dlg is local and its connections end
// with it before the function returns.
int Preview(const Report &report, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(report.title);
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setObjectName(QStringLiteral("ReportPreview"));
    dlg.setWindowTitle(report.title.isEmpty() ? QStringLiteral("Просмотр") : report.title);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                     [&report](QPrinter *pr) { report.paint(pr); });
    if (auto *bar = dlg.findChild<QToolBar *>()) {
        QAction *pdf = bar->addAction(QStringLiteral("PDF"));
        pdf->setObjectName(QStringLiteral("actSavePdf"));
        pdf->setToolTip(QStringLiteral("Сохранить в PDF"));
        QObject::connect(pdf, &QAction::triggered, &dlg, [&report, &dlg] {
            QString file = seams::getSaveFileName(&dlg, QStringLiteral("Сохранить в PDF"), QString(),
                                                  QStringLiteral("PDF (*.pdf)"));
            if (file.isEmpty())
                return;
            if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                file += QStringLiteral(".pdf");
            if (!report.savePdf(file))
                seams::message(seams::BoxKind::Error, dlg.windowTitle(),
                               QStringLiteral("Не удалось записать файл ") + file);
        });
    }
    return seams::execDialog(&dlg);
}

} // namespace report
