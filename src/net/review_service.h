#pragma once

#include "utils/futures.h"

#include <QFuture>

class AppDatabase;
class StorageService;
class UrlOpener;

// The store-review prompt; this build never asks.
class ReviewService {
public:
    ReviewService(StorageService& storage, AppDatabase& db) : m_storage(storage), m_db(db) {}

    // Completes at once and shows nothing.
    QFuture<void> maybeAsk() { return readyFuture(); }
    // Opens the app's store page (a build setting) in the browser; completes when the
    // system has answered, with whether it opened the page.
    QFuture<bool> openStore(UrlOpener& opener);
    // The store page's address.
    static QString storeAddress();

private:
    [[maybe_unused]] StorageService& m_storage;
    [[maybe_unused]] AppDatabase& m_db;
};
