#include "support/import_sheets.h"

#include "platform/xlsxwriter.h"

#include <QFile>
#include <xlsxwriter.h>

QString ImportXlsFixture()
{
    return QStringLiteral(VELMORA_SOURCE_DIR "/tests/objects/data/ownimport.xls");
}

bool WriteImportXlsxTwin(const QString &file)
{
    QFile::remove(file);
    lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
    if (!book)
        return false;
    lxw_worksheet *s = workbook_add_worksheet(book, "Объекты");
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format *stamp = workbook_add_format(book);
    format_set_num_format(stamp, "dd.mm.yyyy hh:mm");
    const char *header[] = {"Комнат", "Цена", "Площадь", "Этаж", "Телефон", "Прим. 1", "Прим. 2", "Тип",
                            "Поступило", "Кухня", "Прозвон"};
    for (int c = 0; c < 11; ++c)
        worksheet_write_string(s, 0, lxw_col_t(c), header[c], nullptr);
    worksheet_write_number(s, 1, 0, 2, nullptr);
    worksheet_write_string(s, 1, 1, "1.200.000$", nullptr);
    worksheet_write_string(s, 1, 2, "45/30/8", nullptr);
    worksheet_write_string(s, 1, 3, "5/9", nullptr);
    worksheet_write_number(s, 1, 4, 123456789, nullptr);
    worksheet_write_string(s, 1, 5, "ab", nullptr);
    worksheet_write_string(s, 1, 6, "cd", nullptr);
    worksheet_write_string(s, 1, 7, "кв", nullptr);
    lxw_datetime d1 = {2026, 3, 5, 0, 0, 0};
    worksheet_write_datetime(s, 1, 8, &d1, date);
    worksheet_write_number(s, 1, 9, 12.5, nullptr);
    lxw_datetime d2 = {2026, 3, 6, 10, 30, 0};
    worksheet_write_datetime(s, 1, 10, &d2, stamp);
    return workbook_close(book) == LXW_NO_ERROR;
}

bool WriteTextBook(const QString &file, const QList<QStringList> &rows)
{
    xlsx::Writer w(file, QStringLiteral("Лист1"));
    if (!w.isOpen())
        return false;
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                w.text(r, c, rows[r][c]);
    return w.close();
}
