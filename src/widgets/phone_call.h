#pragma once

#include <QString>

class ProviderContainer;
class QWidget;

// Calls a number from a record (a customer, a supplier, an online order) through the
// system's phone handler. Only the checked tel: link is offered, never the raw text.
// Desktops rarely take tel: links: when none opens it, the number goes on the clipboard
// with the toast "Phone number copied". A text with no number to call says so.
void callPhone(QWidget* context, ProviderContainer& container, const QString& phone);
