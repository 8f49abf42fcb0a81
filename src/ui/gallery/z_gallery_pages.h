#pragma once

class QWidget;

// Gallery sections of the page scaffold, the navigation chrome and the Appearance
// screen; each shows the real widgets in a box of fixed height.
QWidget* zGalleryPageSection();
QWidget* zGalleryNavigationSection();
QWidget* zGalleryAppearanceSection();
