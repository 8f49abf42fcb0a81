#pragma once

#include "providers/provider_container.h"

#include <QFuture>
#include <QString>
#include <QStringList>

class QWidget;
class ZBanner;
struct BusinessProfile;

// The shop's own details that customers see in a broadcast, on the online page and on the
// QR menu: the name and the mobile number of Shop details. What shows them says which are
// missing and leads to Shop details; what sends or publishes them stops until both are
// there.
namespace ShopDetails {

// What the profile lacks, in words, in this order: "name", "phone number".
QStringList missing(const BusinessProfile& profile);
// The details as customers see them: "Anand Stores · 98765 43210" (a missing one left out).
QString line(const BusinessProfile& profile);
// "Your shop's name and phone number are missing. Customers see them <where>." ("" when
// nothing is missing); `where` reads like "in every message".
QString missingText(const BusinessProfile& profile, const QString& where);

// A warning banner with missingText and the action "Open Shop details", which opens Shop
// details (after the owner's PIN where staff logins ask for it); null when nothing is
// missing.
ZBanner* banner(QWidget* page, ProviderContainer& container, const QString& where);
// Before a send or a publish: true at once when nothing is missing. Otherwise a question
// names what is missing and offers "Open Shop details"; false either way, so the caller
// stops with nothing sent.
QFuture<bool> ready(QWidget* page, ProviderContainer& container, const QString& where);
// Before the owner publishes: ready(), then the owner check `ownerAction` ("publish the
// menu"); true when both pass.
QFuture<bool> readyToPublish(QWidget* page, ProviderContainer& container, const QString& where,
                             const QString& ownerAction);
// Opens Shop details over `page` after the owner check "change shop details".
void openShopDetails(QWidget* page, ProviderContainer& container);

}  // namespace ShopDetails
