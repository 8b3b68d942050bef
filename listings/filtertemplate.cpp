/*
 * Moves a search between a panel of Qt controls and a database row. ReadControls fills a Search
 * from widgets found by object name and WriteControls puts one back, while Capture and Apply
 * translate between Search and the delimited texts of Template, which Load and Save exchange with
 * the table. Storing runs ReadControls, Capture, Save; using a stored row runs Load, ReadControls,
 * Apply, WriteControls. ReadControls has to precede Apply, which can only match stored captions
 * against the districts and mark views the panel offers.
 */
#include "listings/filtertemplate.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "listings/infoquery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>

namespace filtertpl {

const QStringList &BoxNames()
{
    // A box missing from this list is neither captured, applied, read nor written. Apply looks
    // names up by content, so reordering changes only the text Capture writes, but a renamed entry
    // no longer matches rows already stored.
    static const QStringList names = {
        QStringLiteral("cbFoto"),    QStringLiteral("rbPr"),  QStringLiteral("rbAr"),  QStringLiteral("rbProchee"),
        QStringLiteral("rbGorod"),   QStringLiteral("rbSelo"), QStringLiteral("cb1"),  QStringLiteral("cb2"),
        QStringLiteral("cb2_1"),     QStringLiteral("cb3"),   QStringLiteral("cb3_1"), QStringLiteral("cb4"),
        QStringLiteral("cb5"),       QStringLiteral("cb6_1"), QStringLiteral("cb6_2"), QStringLiteral("cb6_3"),
        QStringLiteral("cb6_4"),     QStringLiteral("cb6_5"), QStringLiteral("cb7"),   QStringLiteral("cb8"),
        QStringLiteral("k0"),        QStringLiteral("k1"),    QStringLiteral("k2"),    QStringLiteral("k3"),
        QStringLiteral("k4"),        QStringLiteral("nn"),
    };
    return names;
}

QStringList EditorMarkViews()
{
    QStringList views = infoquery::ViewCaptions();
    // Edits a local copy. A template naming the removed view matches nothing in the editor's
    // picker, so Apply keeps the view already selected there.
    views.removeAll(QStringLiteral("Общение через сайт"));
    return views;
}

namespace {

// Used for writing and parsing alike; its ten characters are what the length test in Apply relies
// on.
const char *const kDateFormat = "dd.MM.yyyy";

// A null that still carries its type, so the parameter is bound as SQL NULL rather than as an
// empty string or 0.
QVariant nullText() { return QVariant(QMetaType::fromType<QString>()); }
QVariant nullInt() { return QVariant(QMetaType::fromType<int>()); }
QVariant text(const QString &s) { return DbText(s); }

} // namespace

Template Capture(const Search &s, const QString &name)
{
    // The id stays 0, which Save treats as a new row; to overwrite an existing template the caller
    // must set it.
    Template t;
    t.name = name;
    if (s.d1.isValid())
        t.d1 = s.d1.toString(QString::fromLatin1(kDateFormat));
    if (s.d2.isValid())
        t.d2 = s.d2.toString(QString::fromLatin1(kDateFormat));
    t.e1 = s.e1;
    t.e2 = s.e2;
    t.cena1 = s.cena1;
    // The upper price changes name here: cena2 of the panel is cena3 of the row, and Apply maps it
    // back.
    t.cena3 = s.cena2;
    t.valuta = s.valuta;
    for (int i = 0; i < 4; ++i)
        t.kw[i] = s.words[i];
    for (const QString &box : BoxNames())
        if (s.boxes.contains(box))
            t.cb += box + QLatin1Char(';');
    if (s.rb1)
        t.rb += QStringLiteral("rb1;");
    if (s.rb2)
        t.rb += QStringLiteral("rb2;");
    for (int i = 0; i < s.districts.size(); ++i)
        if (s.districtChecked.value(i))
            t.rayon += s.districts[i] + QLatin1Char(';');
    // The mark view follows the districts in the same text and is added even when empty: Центр
    // checked with view Избранное gives "Центр;Избранное;", with no view "Центр;;".
    t.rayon += s.markView.trimmed() + QLatin1Char(';');
    return t;
}

void Apply(const Template &t, Search &s)
{
    // 1. values
    s.e1 = t.e1;
    s.e2 = t.e2;
    s.cena1 = t.cena1;
    s.cena2 = t.cena3;
    s.valuta = t.valuta;
    for (int i = 0; i < 4; ++i)
        s.words[i] = t.kw[i];
    // 2. boxes named in CB are checked, the others left as they are
    for (const QString &box : BoxNames())
        if (t.cb.contains(box + QLatin1Char(';')) && !s.boxes.contains(box))
            s.boxes << box;
    // 3. keyword mode
    if (t.rb.contains(QStringLiteral("rb1;"))) {
        // Both flags are set together so that exactly one holds. With neither mark in the text the
        // panel's mode stays; with both, rb2 wins because it is tested last.
        s.rb1 = true;
        s.rb2 = false;
    }
    if (t.rb.contains(QStringLiteral("rb2;"))) {
        s.rb2 = true;
        s.rb1 = false;
    }
    // 4. dates, only whole ones
    const auto date = [](const QString &v, QDate &target) {
        // "01.02.2024" has ten characters and is parsed; an empty text or "1.2.2024" returns here
        // and leaves the panel's date as it was.
        if (v.size() != 10)
            return;
        const QDate d = QDate::fromString(v, QString::fromLatin1(kDateFormat));
        if (d.isValid())
            target = d;
    };
    date(t.d1, s.d1);
    date(t.d2, s.d2);
    // 5. districts are only checked, never cleared
    while (s.districtChecked.size() < s.districts.size())
        s.districtChecked << false;
    for (int i = 0; i < s.districts.size(); ++i)
        if (t.rayon.contains(s.districts[i] + QLatin1Char(';')))
            s.districtChecked[i] = true;
    // 6. the first mark view that occurs
    for (const QString &view : s.markViews)
        if (t.rayon.contains(view + QLatin1Char(';'))) {
            // First in the picker's order, not in the stored text's. Without a match the current
            // view is kept.
            s.markView = view;
            break;
        }
}

Search ReadControls(QWidget *root)
{
    Search s;
    // The minimum date is the control's way of showing no date, so it is read as an invalid QDate;
    // WriteControls does the reverse.
    if (auto *d = root->findChild<QDateEdit *>(QStringLiteral("dInet1")))
        s.d1 = d->date() > d->minimumDate() ? d->date() : QDate();
    if (auto *d = root->findChild<QDateEdit *>(QStringLiteral("dInet2")))
        s.d2 = d->date() > d->minimumDate() ? d->date() : QDate();
    if (auto *l = root->findChild<QListWidget *>(QStringLiteral("rayon")))
        for (int i = 0; i < l->count(); ++i) {
            s.districts << l->item(i)->text();
            s.districtChecked << (l->item(i)->checkState() == Qt::Checked);
        }
    if (auto *c = root->findChild<QComboBox *>(QStringLiteral("peMetka"))) {
        s.markView = c->currentText();
        for (int i = 0; i < c->count(); ++i)
            s.markViews << c->itemText(i);
    }
    if (auto *c = root->findChild<QComboBox *>(QStringLiteral("valuta")))
        s.valuta = c->currentText();
    const auto spin = [root](const char *name, int &v) {
        if (auto *b = root->findChild<QSpinBox *>(QString::fromLatin1(name)))
            v = b->value();
    };
    spin("cena1", s.cena1);
    spin("cena2", s.cena2);
    spin("e1", s.e1);
    spin("e2", s.e2);
    for (int i = 0; i < 4; ++i)
        if (auto *w = root->findChild<QLineEdit *>(QStringLiteral("w%1").arg(i + 1)))
            s.words[i] = w->text();
    if (auto *r = root->findChild<QRadioButton *>(QStringLiteral("rb1")))
        s.rb1 = r->isChecked();
    if (auto *r = root->findChild<QRadioButton *>(QStringLiteral("rb2")))
        s.rb2 = r->isChecked();
    // The closing semicolon is not part of these names; Capture adds it, and it keeps "rbPr;" from
    // matching inside "rbProchee;".
    for (const QString &box : BoxNames())
        if (auto *b = root->findChild<QCheckBox *>(box); b && b->isChecked())
            s.boxes << box;
    return s;
}

void WriteControls(QWidget *root, const Search &s)
{
    const auto date = [root](const char *name, const QDate &d) {
        if (auto *e = root->findChild<QDateEdit *>(QString::fromLatin1(name)))
            e->setDate(d.isValid() ? d : e->minimumDate());
    };
    date("dInet1", s.d1);
    date("dInet2", s.d2);
    // Rows are paired by position and then checked by caption, so a row whose text differs from
    // the Search keeps its check state instead of taking another district's.
    if (auto *l = root->findChild<QListWidget *>(QStringLiteral("rayon")))
        for (int i = 0; i < l->count() && i < s.districtChecked.size(); ++i)
            if (l->item(i)->text() == s.districts.value(i))
                l->item(i)->setCheckState(s.districtChecked[i] ? Qt::Checked : Qt::Unchecked);
    if (auto *c = root->findChild<QComboBox *>(QStringLiteral("peMetka")); c && c->findText(s.markView) >= 0)
        c->setCurrentIndex(c->findText(s.markView));
    if (auto *c = root->findChild<QComboBox *>(QStringLiteral("valuta"))) {
        // A currency not in the list can still be shown if the combo is editable; otherwise the
        // selection stays unchanged.
        const int i = c->findText(s.valuta);
        if (i >= 0)
            c->setCurrentIndex(i);
        else if (c->isEditable())
            c->setEditText(s.valuta);
    }
    const auto spin = [root](const char *name, int v) {
        // QSpinBox clamps the value to its own range, so reading it back may give a different
        // number.
        if (auto *b = root->findChild<QSpinBox *>(QString::fromLatin1(name)))
            b->setValue(v);
    };
    spin("cena1", s.cena1);
    spin("cena2", s.cena2);
    spin("e1", s.e1);
    spin("e2", s.e2);
    for (int i = 0; i < 4; ++i)
        if (auto *w = root->findChild<QLineEdit *>(QStringLiteral("w%1").arg(i + 1)))
            w->setText(s.words[i]);
    // Checks one button and leaves it to the radio group to clear the other; rb1 is the fallback
    // when neither flag is set.
    if (auto *r = root->findChild<QRadioButton *>(s.rb2 ? QStringLiteral("rb2") : QStringLiteral("rb1")))
        r->setChecked(true);
    // Unlike Apply, this also unchecks boxes, so a Search not first read from the panel would
    // clear what the user had checked.
    for (const QString &box : BoxNames())
        if (auto *b = root->findChild<QCheckBox *>(box))
            b->setChecked(s.boxes.contains(box));
}

Template Load(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select * from FILTER_SAVE where id = ?"), {id});
    Template t;
    // An unknown id gives a default Template whose id is 0, which is how a caller can tell that
    // nothing was found.
    if (!q.next())
        return t;
    const auto str = [&q](const char *f) { return q.value(QString::fromLatin1(f)).toString(); };
    t.id = q.value(QStringLiteral("ID")).toLongLong();
    t.name = str("N");
    t.rayon = str("RAYON");
    t.d1 = str("D1");
    t.d2 = str("D2");
    t.cb = str("CB");
    t.rb = str("RB");
    t.valuta = str("VALUTA");
    for (int i = 0; i < 4; ++i)
        t.kw[i] = q.value(QStringLiteral("KW%1").arg(i + 1)).toString();
    // A NULL column reads as 0 here and as an empty string above, so a NULL date comes back as the
    // empty text that Apply skips.
    t.e1 = q.value(QStringLiteral("E1")).toInt();
    t.e2 = q.value(QStringLiteral("E2")).toInt();
    t.cena1 = q.value(QStringLiteral("CENA1")).toInt();
    t.cena3 = q.value(QStringLiteral("CENA3")).toInt();
    return t;
}

qint64 Save(const QSqlDatabase &db, const Template &t)
{
    QSqlQuery q(db);
    // ID, N, RAYON, D1, D2, CB, E1, E2, S1, S2, CENA1, CENA2, CENA3, VALUTA, KW1..KW4, RB
    Exec(q, QStringLiteral("execute procedure FILTER_SAVE_IU(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
         {t.id, text(t.name), text(t.rayon), t.d1.isEmpty() ? nullText() : QVariant(t.d1),
          t.d2.isEmpty() ? nullText() : QVariant(t.d2), t.cb, t.e1, t.e2, nullInt(), nullInt(), t.cena1,
          nullInt(), t.cena3, text(t.valuta), text(t.kw[0]), text(t.kw[1]), text(t.kw[2]), text(t.kw[3]), t.rb});
    // Uses the id the procedure returns, needed after an insert where t.id is 0; if no row comes
    // back, the id passed in is returned.
    const qint64 id = q.next() ? q.value(0).toLongLong() : t.id;
    q.finish();
    return id;
}

void Delete(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    // An id that matches no row deletes nothing, and the caller is not told.
    Exec(q, QStringLiteral("delete from FILTER_SAVE where id = ?"), {id});
}

} // namespace filtertpl
