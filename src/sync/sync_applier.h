#pragma once

#include "data/journal/reset_scope.h"
#include "data/journal/sync_ops.h"

#include <QFuture>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class Executor;

// The replay of other devices' operations, made for one pull's transaction and living
// for it only. apply runs inside that transaction on the database thread: true when the
// operation took effect or needs no further attempt, false when it cannot be applied yet
// (a row it refers to is missing); it must tolerate an operation it already applied.
class SyncApplier {
public:
    virtual ~SyncApplier() = default;
    virtual bool apply(const SyncOp& op) = 0;
    // After the passes: the newest shop settings map it accepted, the widest reset it
    // applied, and the photo file names whose products a reset removed.
    virtual std::optional<nlohmann::ordered_json> shopMap() const = 0;
    virtual std::optional<ResetScope> reset() const = 0;
    virtual QStringList imagesGone() const = 0;
    // Operations it would not take (fields of the wrong kind): never applied nor retried.
    virtual int skipped() const { return 0; }
};

// Makes the applier of one pull, given the pull's transaction.
using SyncApplierFactory = std::function<std::unique_ptr<SyncApplier>(Executor& tx)>;

// How the sync engine reaches the shop's settings without knowing their controller:
// read gives the synced shop map of the settings in force; write merges a received map
// into them and stores them, journaling nothing. Both run on the UI thread.
class SyncShopSettings {
public:
    virtual ~SyncShopSettings() = default;
    virtual QFuture<nlohmann::ordered_json> read() = 0;
    virtual QFuture<void> write(const nlohmann::ordered_json& map) = 0;
};
