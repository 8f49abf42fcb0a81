#pragma once

class QWidget;

// Gallery sections of the figures, content states, the bar chart, selection with a paged
// list, and product photos.
QWidget* zGalleryFiguresSection();
QWidget* zGalleryStatesSection();
QWidget* zGalleryChartSection();
QWidget* zGallerySelectionSection();
QWidget* zGalleryPhotosSection();
