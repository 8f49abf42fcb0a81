#pragma once

#include <QFuture>

class AppDatabase;
class StorageService;

// The store-review prompt; this build never asks.
class ReviewService {
public:
    ReviewService(StorageService& storage, AppDatabase& db) : m_storage(storage), m_db(db) {}

    // Completes at once and shows nothing.
    QFuture<void> maybeAsk() { return QtFuture::makeReadyFuture(); }

private:
    [[maybe_unused]] StorageService& m_storage;
    [[maybe_unused]] AppDatabase& m_db;
};
