#pragma once

#include "data/db/app_database.h"

// One repository of a shop, as the provider registry hands it out: the repository's
// operations are static functions on an Executor, and the handle runs them on the shop's
// database thread. The tag R names the repository, so each has its own provider.
//
//   repo.run([](Executor& ex) { return SalesRepository::list(ex); })   // QFuture<QList<Sale>>
//
// read() queues a read that can wait (AppDatabase::runWhenFree): the data providers' reads.
template <class R>
class RepositoryHandle {
public:
    explicit RepositoryHandle(AppDatabase& db) : m_db(db) {}

    AppDatabase& db() const { return m_db; }

    template <class F>
    auto run(F&& fn) const {
        return m_db.run(std::forward<F>(fn));
    }
    template <class F>
    auto read(F&& fn) const {
        return m_db.runWhenFree(std::forward<F>(fn));
    }

private:
    AppDatabase& m_db;
};
