#pragma once
// Small parts the two own-object cards are built from: edits limited to
// their column, pick lists, dates that may be empty, the stored values of a
// column and the list files beside the program.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QToolButton;
class QWidget;

namespace cardparts {

QLineEdit *line(const QString &name, int maxLength, QWidget *parent);
QSpinBox *number(const QString &name, int max, QWidget *parent);
QDoubleSpinBox *area(const QString &name, QWidget *parent);
QComboBox *pick(const QString &name, const QStringList &items, int maxLength, QWidget *parent);
QDateEdit *nullableDate(const QString &name, QWidget *parent);
bool dateSet(const QDateTimeEdit *d);
QVariant dateValue(const QDateTimeEdit *d);
void setDate(QDateTimeEdit *d, const QVariant &v);
QString dateText(const QDateTimeEdit *d);
QPlainTextEdit *memo(const QString &name, int max, QWidget *parent);
QToolButton *tool(const QString &name, const QString &text, const QString &hint, QWidget *parent);
QLabel *label(const QString &text, QWidget *parent);
QString text(const QLineEdit *e);
QString text(const QComboBox *c);
QStringList readListFile(const QString &path);
// The distinct stored values of several columns of one table, read in one
// pass over the table: for each column its values in the order the database
// sorts them (Windows-1251 text, trailing blanks ignored), nulls left out,
// and blank ones too for the columns named in skipEmpty. Keyed by the column
// as given. Throws DbError.
QMap<QString, QStringList> distinctValues(const QString &table, const QStringList &columns,
                                          const QStringList &skipEmpty = {});
// The non-blank items of list, trimmed, each once, in their first order.
QStringList mergedList(const QStringList &list);
// A short statement (a status, a delete) in the data module's shared
// transaction, committed; an error is shown and rolled back (false).
bool ExecShared(const QString &sql, const QVariantList &values);

} // namespace cardparts
