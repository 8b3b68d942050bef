#!/usr/bin/python3
# Writes ownimport.xls, the old-format twin of the workbook the import tests
# build as .xlsx: a header row, one object row, then nothing.
# Needs python3-xlwt (Debian).
import datetime
import os
import xlwt

book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("Объекты")
date = xlwt.easyxf(num_format_str="dd.mm.yyyy")
stamp = xlwt.easyxf(num_format_str="dd.mm.yyyy hh:mm")
header = ["Комнат", "Цена", "Площадь", "Этаж", "Телефон", "Прим. 1", "Прим. 2", "Тип", "Поступило", "Кухня",
          "Прозвон"]
for c, h in enumerate(header):
    sheet.write(0, c, h)
sheet.write(1, 0, 2)
sheet.write(1, 1, "1.200.000$")
sheet.write(1, 2, "45/30/8")
sheet.write(1, 3, "5/9")
sheet.write(1, 4, 123456789)
sheet.write(1, 5, "ab")
sheet.write(1, 6, "cd")
sheet.write(1, 7, "кв")
sheet.write(1, 8, datetime.date(2026, 3, 5), date)
sheet.write(1, 9, 12.5)
sheet.write(1, 10, datetime.datetime(2026, 3, 6, 10, 30), stamp)
book.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ownimport.xls"))
