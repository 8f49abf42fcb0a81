#pragma once

#include "masters/master_kind.h"
#include "providers/provider_container.h"

#include <QByteArray>
#include <QDate>
#include <QFuture>
#include <QString>

class QWidget;

// The user's steps of exporting a master list and saving an import template, shared by
// the import and export hub, the import screen and the products and customers menus.
// Every message shows over `context` and only while it is shown; each future finishes
// when the step is over (it never fails: failures are shown).
namespace MastersActions {

// The whole export from the tap to the saved file: the owner's PIN with the reason
// "export " and the plural ("export customers"), the workbook built on the read
// connection, the toast "No customers to export yet" for an empty list (no dialog), then
// the save dialog. A failure shows "Could not export: " and the error.
QFuture<void> exportList(QWidget* context, ProviderContainer& container, MasterKind kind);

// Saves the empty sheet of the kind's import columns; asks no PIN. A failed save shows
// "Could not export: " and the error.
QFuture<void> saveTemplate(QWidget* context, ProviderContainer& container, MasterKind kind);

// "zarvel customers 2025-04-05.xlsx".
QString exportFileName(MasterKind kind, const QDate& day);
// "zarvel suppliers sheet.xlsx".
QString templateFileName(MasterKind kind);

}  // namespace MastersActions
