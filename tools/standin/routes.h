#pragma once

#include "standin/standin.h"

// One function per feature file; routes.cpp calls them all. A new feature adds its file
// and one line there.
namespace standin {

void addControlRoutes(Routes& routes);
void addDeviceRoutes(Routes& routes);
void addPinRoutes(Routes& routes);
void addContactRoutes(Routes& routes);
void addWhatsAppRoutes(Routes& routes);
void addLibraryRoutes(Routes& routes);

// Helpers shared by the feature files.

// The body's "tenantId" when the body is a JSON object naming a registered shop.
std::optional<QString> registeredShop(const Context& ctx, const Json& body);
// The registered shops: {"<tenantId>": {"mobile": ...}}.
Json shops(const Context& ctx);
// The refusal of a call without a registered shop.
Reply unknownShop();
QString isoText(const QDateTime& t);

}  // namespace standin
