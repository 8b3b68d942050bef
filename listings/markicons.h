#pragma once
// Pictures of the advertisement marks (AdMark 0..13), shared by the grids,
// the mark pickers and the menu items that set them, so a grid shows a mark
// as the picture of the command that set it; and the small pictures of the
// portfolio and photo columns.
#include <QColor>
#include <QIcon>

namespace markicons {

// The picture of a mark; an empty icon for 0 and unknown codes.
QIcon MarkIcon(int code);
// The colour a mark is drawn in.
QColor MarkColor(int code);
// Portfolio column: one picture for "in a portfolio", another for "not".
QIcon PortfolioIcon(bool inPortfolio);
// Photo column: 0 no photo, 1 photo addresses stored, 2 photos only on the site.
QIcon PhotoIcon(int kind);

} // namespace markicons
