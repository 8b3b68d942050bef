#pragma once
// The district lists of the program (the advertisement browsers, the
// realtors' search, the filter editor) are check lists laid out in a fixed
// number of columns. One routine lays them out, so they behave alike at every
// width: the columns share the list's width, now and after every resize of
// the list; a box keeps to its column, and a name longer than its column is
// cut short with "…" and shows whole as the box's hint.

class QListWidget;

namespace districtgrid {

// Lays list out in columns columns (at least 1) from now on; called again it
// only changes the number.
void Lay(QListWidget *list, int columns);

// The width at which the list laid out by Lay shows every name whole in its
// columns; a window that can give its list that room uses it as the list's
// preferred width.
int WholeNamesWidth(const QListWidget *list);

} // namespace districtgrid
