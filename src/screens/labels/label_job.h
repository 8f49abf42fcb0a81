#pragma once

#include "labels/label_printer.h"
#include "labels/label_settings.h"

#include <QFuture>
#include <QString>
#include <functional>
#include <vector>

class ProviderContainer;
class QWidget;
struct PrinterSettings;

// Whether labels have somewhere to go: a printer of their own, or the bill printer when
// it is set up and the kind is not the printer driver (which needs its own).
bool labelPrinterKnown(const LabelSettings& settings, const PrinterSettings& printer);

// Runs a label print job behind the blocking dialog `label` of `context`'s window, its
// second line counting the labels sent ("12 of 80 sent"); the job keeps running if the
// page goes. Fails with the job's own sentence. `codes` replaces the in-store code source.
QFuture<LabelJobResult> runLabelJob(QWidget* context, ProviderContainer& container, const std::vector<LabelItem>& items,
                                    const LabelSettings& settings, const QString& label,
                                    const std::function<QString()>& codes = {});
