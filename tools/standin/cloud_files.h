#pragma once

#include "standin/standin.h"

// The cloud file service of the stand-in ("/api/v1/device/cloud"): one flat folder of
// files per shop, kept under "cloud/<shop>/" of the state folder, with one file per name
// and modification times that rise by at least a millisecond with every write. Every
// call but the two sign-in calls needs a token that /verify gave to the same shop and
// machine id, sent with that shop and machine id, else 401. Sign-in codes (6 digits, one
// use, 10 minutes, 5 tries) go to the shop's registered number; here they are written to
// the log as "cloud code <code> for shop <shop> device <machine id> sent to <mobile>".
namespace standin {

void addCloudRoutes(Routes& routes);

// Test hooks: a token for a shop and machine id, as a sign-in by code would give.
QString cloudIssueToken(StandIn& standIn, const QString& shop, const QString& machineId);
// The files of a shop's folder: {"id", "name", "modifiedAt", "size", "mime"}, by name.
Json cloudFiles(StandIn& standIn, const QString& shop);
// The stored content of a file; empty when there is none.
QByteArray cloudFileBytes(StandIn& standIn, const QString& shop, const QString& id);
// Sets the modification time of every file of that name in the shop's folder, as if it
// had been written then; false when there is no such file. Later writes still get times
// after every earlier one.
bool cloudSetModifiedAt(StandIn& standIn, const QString& shop, const QString& name, const QDateTime& at);
// The last owner summary the shop sent, as kept: {"receivedAt", "deviceId", "body"};
// null when it sent none.
Json cloudLastSummary(StandIn& standIn, const QString& shop);

}  // namespace standin
