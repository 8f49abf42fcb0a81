#pragma once

#include "data/models/app_settings.h"

#include <QFuture>
#include <functional>

class QWidget;
class SettingsController;

// Stores a change of the shop's settings from a screen: the controller shows the new
// settings at once and puts the old ones back when storing fails; the failure is shown
// on `context` as "Could not save: " and the error's text. Gives whether it was stored;
// never fails (it is cancelled when `context` goes first).
QFuture<bool> saveSettings(QWidget* context, SettingsController& settings,
                           const std::function<AppSettings(const AppSettings&)>& change);
