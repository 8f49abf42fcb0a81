#pragma once

#include "data/db/app_database.h"
#include "providers/provider_container.h"

#include <QTemporaryDir>
#include <memory>

// Delivers what the shop's database has posted to this thread: the tables of the tasks
// finished so far, so that the providers reading them are invalidated now.
void deliverWrites(ProviderContainer& container);

// A shop in its own temporary data folder, holding the database file "zarvel.db", with
// the shop's provider container over it. Several may live side by side in one process;
// each is removed when it ends.
class TempShop {
public:
    // How the folder starts: with a new, empty shop file (see withFreshShop), or empty, so
    // that the first use creates the file itself (tests of that creation, and tests that
    // write an older or foreign file there first).
    enum class Start { withShopFile, emptyFolder };

    explicit TempShop(Start start = Start::withShopFile);
    ~TempShop();

    QString dataDir() const { return m_dir.path(); }
    QString dbPath() const;
    AppDatabase& db() { return m_container->database(); }
    ProviderContainer& container() { return *m_container; }

    // Runs fn on the database thread and waits for its result (rethrowing failures); the
    // tables it wrote are delivered before it returns, as the event loop would.
    template <class F>
    auto sync(F&& fn) {
        auto future = db().run(std::forward<F>(fn));
        struct Deliver {
            TempShop& shop;
            ~Deliver() { shop.deliverWrites(); }
        } deliver{*this};
        if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<F>&, Executor&>>)
            future.waitForFinished();
        else
            return future.result();
    }

    // Delivers the writes of the tasks finished so far, which refresh the providers that
    // read their tables: for a test that waited for a write without running the event loop.
    void deliverWrites() { ::deliverWrites(*m_container); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ProviderContainer> m_container;
};
