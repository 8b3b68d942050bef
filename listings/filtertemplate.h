#pragma once
// Search-filter templates: a named snapshot of the private-ads browser's
// search panel, one row of FILTER_SAVE. The stored texts name the panel's
// controls (CB "cbFoto;rbPr;…", RB "rb1;") and hold the district and mark
// view captions (RAYON "Центр;Избранное;"), so the browser and the template
// editor give their controls the same object names, and the names below are
// part of the stored format.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace filtertpl {

// The boxes a template records, in the order in which it writes and reads them.
const QStringList &BoxNames();
// The mark views of the editor's picker (the browser's has one more).
QStringList EditorMarkViews();

// One row of FILTER_SAVE.
struct Template {
    qint64 id = 0;
    QString name;
    QString rayon;            // districts and mark view, each followed by ";"
    QString d1, d2;           // "dd.MM.yyyy", or empty when not written
    QString cb;               // names of the checked boxes, each followed by ";"
    QString rb;               // "rb1;" or "rb2;"
    QString valuta;
    QString kw[4];
    int e1 = 0, e2 = 0;
    int cena1 = 0, cena3 = 0; // price from / to
};

// The search panel as far as a template covers it.
struct Search {
    QDate d1, d2;                 // invalid: no date
    QStringList districts;        // every item, in list order
    QList<bool> districtChecked;  // parallel to districts
    QString markView;
    QStringList markViews;        // the picker's views, in list order
    QStringList boxes;            // names of the checked boxes
    bool rb1 = true, rb2 = false;
    QString words[4];
    int cena1 = 0, cena2 = 0, e1 = 0, e2 = 0;
    QString valuta;
};

// The template the panel gives (the rules of saving).
Template Capture(const Search &s, const QString &name);
// Loads a template into a panel: values replaced, boxes, keyword mode and
// districts only added, dates and mark view only when the template holds
// them (the rules of loading).
void Apply(const Template &t, Search &s);

// The panel's controls below root, found by object name (dInet1, dInet2,
// rayon, peMetka, valuta, cena1, cena2, e1, e2, w1..w4, rb1, rb2 and the
// boxes). Controls that are missing are left out.
Search ReadControls(QWidget *root);
void WriteControls(QWidget *root, const Search &s);

// FILTER_SAVE. Throw DbError.
Template Load(const QSqlDatabase &db, qint64 id);
// Saves through FILTER_SAVE_IU (id 0 inserts); returns the row's id.
qint64 Save(const QSqlDatabase &db, const Template &t);
void Delete(const QSqlDatabase &db, qint64 id);

} // namespace filtertpl
