#pragma once

#include <QList>

class QWidget;

// Gallery sections of the form controls: the calendar with the date sheets, the stepper,
// the slider, the reorder list and the drop-down.
QWidget* zGalleryCalendarSection();
QWidget* zGalleryStepperSection();
QWidget* zGallerySliderSection();
QWidget* zGalleryReorderSection();
QWidget* zGalleryDropdownSection();
// The window bar's buttons that open the two date sheets.
QList<QWidget*> zGalleryDateButtons();
