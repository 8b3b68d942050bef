#pragma once
// Printed reports: an HTML template from reports/ (built into the program as
// a resource ":/reports/<name>"), filled by code, laid out on pages with a
// header and a "page of pages" footer, shown in a print preview from which it
// is printed or saved as PDF.
//
//   report::Report r;
//   r.pageHeader = "Новые предложения ...";
//   r.html = report::Fill(report::LoadTemplate("inet_report.html"), {{"TITLE", "..."}}, rows);
//   report::Preview(r, this);            // modal, through the dialog seam
//   r.savePdf("/path/file.pdf");
#include <QList>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QString>

class QPagedPaintDevice;
class QWidget;

namespace report {

using Fields = QMap<QString, QString>;

// The text of a template resource; empty when there is none of that name.
QString LoadTemplate(const QString &name);

// Fills a template: every {{NAME}} gets the value of NAME (HTML-escaped, line
// breaks as <br>; an unknown name gives empty text); the block between
// <!--ROW--> and <!--/ROW--> is written once for each row, its placeholders
// taken from the row and then from fields.
QString Fill(const QString &tpl, const Fields &fields, const QList<Fields> &rows = {});

struct Report {
    QString title;                                    // document name (PDF title, print job)
    QString html;                                     // the body
    QString pageHeader;                               // plain text at the top of every page
    QString pageFooter = QStringLiteral("Страница %1 из %2");   // page number, page count
    QString pageFooterLeft;                           // plain text at the left of the footer
    bool footerRule = false;                          // a rule above the footer
    QPageSize pageSize = QPageSize(QPageSize::A4);
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double marginMm = 12;

    // Lays the report out on the device's pages and paints them all;
    // returns the number of pages.
    int paint(QPagedPaintDevice *device) const;
    // Writes the report as a PDF file; false when the file cannot be written.
    bool savePdf(const QString &file) const;
};

// The print preview, modal (through the dialog seam), with a button that
// saves the report as PDF (the file chosen through the file seam).
int Preview(const Report &report, QWidget *parent = nullptr);

} // namespace report
