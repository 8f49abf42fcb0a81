#pragma once

#include "data/db/app_database.h"
#include "providers/provider_container.h"

#include <QTemporaryDir>
#include <memory>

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

    // Runs fn on the database thread and waits for its result (rethrowing failures).
    template <class F>
    auto sync(F&& fn) {
        auto future = db().run(std::forward<F>(fn));
        if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<F>&, Executor&>>)
            future.waitForFinished();
        else
            return future.result();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ProviderContainer> m_container;
};
