#pragma once

class QWidget;

// Gallery sections of the figures (with bar lines), content states (with the spinner), the
// bar chart, selection with a paged list, product photos, and the floor and tool tiles.
QWidget* zGalleryFiguresSection();
QWidget* zGalleryStatesSection();
QWidget* zGalleryChartSection();
QWidget* zGallerySelectionSection();
QWidget* zGalleryPhotosSection();
QWidget* zGalleryTilesSection();
