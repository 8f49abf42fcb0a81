#pragma once

// The provider container: one per shop. It holds the shop's data folder, its database and
// its key-value store, creates the shared services lazily and keeps the data the screens
// show. Providers are declared once, as constants, anywhere (core_providers, a feature's
// own file); all state lives in the container, so two containers share nothing.
//
//   Provider<T>            a kept object (service, repository handle, controller): made by
//                          its creation function on the first read, then the same object
//                          for the container's life.
//   AsyncProvider<T>       one value computed asynchronously (a database read), shared by
//                          every watcher: loading, data or error (AsyncValue<T>).
//   AsyncFamily<K, T>      one such value per key; keys compare with == and hash with qHash.
//   Lifetime::kept         a value stays until it is invalidated;
//   Lifetime::whileWatched a value is dropped with its last watcher.
//   Reads{"sales", ...}    the shop tables a value is read from. After a task of the
//                          database commits writes to one of them, the container
//                          invalidates the provider (every key); after the shop file was
//                          replaced (a restore, a reset), every provider that reads a table.
//
//   read(p[, key])         a kept object, or a future of the value (waits for a load).
//   watch(receiver, p[, key], onChange)
//                          onChange gets the current state now and every change after,
//                          until the subscription ends or the receiver is destroyed.
//   invalidate(p[, key])   drops values (every key of a family); values being watched or
//                          awaited are read again at once. A read in flight meanwhile
//                          never lands: each load carries a generation number.
//   override...            tests replace a creation or compute function.
//
// A compute function gets a ProviderRef: ref.watch(p) reads a kept object and, when that
// object is a notifier (a QObject with a changed() signal), computes the value again when
// it changes. Results reach the container through a watcher of the container: everything
// here runs on the thread that owns the container (the UI thread).

#include "utils/clock.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <array>
#include <concepts>
#include <type_traits>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppDatabase;
class StorageService;
class ProviderContainer;
class ProviderRef;

enum class Lifetime { kept, whileWatched };

// A provider's identity is its address; the name is for logs and tests.
class ProviderBase {
public:
    constexpr explicit ProviderBase(const char* name) : m_name(name) {}
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const char* name() const { return m_name; }

private:
    const char* m_name;
};

template <class T>
class Provider : public ProviderBase {
public:
    using Create = std::shared_ptr<T> (*)(ProviderContainer&);
    constexpr Provider(const char* name, Create create) : ProviderBase(name), m_create(create) {}
    Create create() const { return m_create; }

private:
    Create m_create;
};

// The key of a provider without keys.
struct NoKey {
    friend bool operator==(NoKey, NoKey) { return true; }
    friend size_t qHash(NoKey, size_t seed = 0) { return seed; }
};

// The shop tables (of "zarvel.db") an asynchronous value is read from, named where its
// provider is declared: Reads{"sales", "sale_items"}, or Reads{} for a value that reads
// none (a service's reply, a kept object's state).
class Reads {
public:
    static constexpr int max = 16;

    constexpr Reads() = default;
    template <class... S>
        requires(sizeof...(S) > 0 && sizeof...(S) <= max && (std::convertible_to<S, const char*> && ...))
    constexpr Reads(S... tables) : m_tables{tables...}, m_count(int(sizeof...(S))) {}

    const char* const* begin() const { return m_tables.data(); }
    const char* const* end() const { return m_tables.data() + m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool anyOf(const QSet<QString>& tables) const;

private:
    std::array<const char*, max> m_tables{};
    int m_count = 0;
};

template <class K, class T>
class AsyncFamily : public ProviderBase {
public:
    using Key = K;
    using Value = T;
    using Compute = QFuture<T> (*)(ProviderRef&, const K&);
    using Single = QFuture<T> (*)(ProviderRef&);

    constexpr AsyncFamily(const char* name, Lifetime lifetime, Reads reads, Compute compute)
        : ProviderBase(name), m_lifetime(lifetime), m_reads(reads), m_compute(compute) {}
    Lifetime lifetime() const { return m_lifetime; }
    const Reads& reads() const { return m_reads; }
    QFuture<T> compute(ProviderRef& ref, const K& key) const { return m_single ? m_single(ref) : m_compute(ref, key); }

protected:
    constexpr AsyncFamily(const char* name, Lifetime lifetime, Reads reads, Single single)
        : ProviderBase(name), m_lifetime(lifetime), m_reads(reads), m_single(single) {}

private:
    Lifetime m_lifetime;
    Reads m_reads;
    Compute m_compute = nullptr;
    Single m_single = nullptr;
};

template <class T>
class AsyncProvider : public AsyncFamily<NoKey, T> {
public:
    constexpr AsyncProvider(const char* name, Lifetime lifetime, Reads reads,
                            typename AsyncFamily<NoKey, T>::Single compute)
        : AsyncFamily<NoKey, T>(name, lifetime, reads, compute) {}
};

// The state of an asynchronous value. While it is read again (and after a failed read)
// the last value read stays available through latest().
template <class T>
class AsyncValue {
public:
    enum class Status { loading, data, error };

    Status status() const { return m_status; }
    bool isLoading() const { return m_status == Status::loading; }
    bool hasValue() const { return m_status == Status::data; }
    bool hasError() const { return m_status == Status::error; }
    // The value; only when hasValue().
    const T& value() const { return *m_value; }
    // The value, or the last one read while loading again or after a failure; null before.
    const T* latest() const { return m_value ? &*m_value : nullptr; }
    const std::exception_ptr& error() const { return m_error; }
    QString errorMessage() const { return m_error ? describeError(m_error) : QString(); }

    void setLoading() { m_status = Status::loading; }
    void setData(T value) {
        m_value = std::move(value);
        m_error = nullptr;
        m_status = Status::data;
    }
    void setError(std::exception_ptr error) {
        m_error = std::move(error);
        m_status = Status::error;
    }

private:
    Status m_status = Status::loading;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

// Ends a watch when reset or destroyed; move-only. An empty one does nothing.
class [[nodiscard]] ProviderSubscription {
public:
    ProviderSubscription() = default;
    explicit ProviderSubscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    ProviderSubscription(ProviderSubscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    ProviderSubscription& operator=(ProviderSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    ProviderSubscription(const ProviderSubscription&) = delete;
    ProviderSubscription& operator=(const ProviderSubscription&) = delete;
    ~ProviderSubscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(m_cancel, {})) cancel();
    }
    bool isActive() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// An object with a changed() signal: watching it from a compute function recomputes the
// value when it changes.
template <class N>
concept Notifier = std::derived_from<N, QObject> && requires { &N::changed; };

// What a compute function reaches: the container's objects, and what it depends on.
class ProviderRef {
public:
    ProviderRef(ProviderContainer& container, std::function<void()> invalidate,
                std::vector<QMetaObject::Connection>& deps)
        : m_container(container), m_invalidate(std::move(invalidate)), m_deps(deps) {}

    ProviderContainer& container() const { return m_container; }
    AppDatabase& db() const;
    QDateTime now() const;

    template <class N>
    N& read(const Provider<N>& provider) const;
    // Reads the object; a notifier's changed() computes this value again.
    template <class N>
    N& watch(const Provider<N>& provider) const;
    // Computes this value again when sender emits signal.
    template <class S, class Signal>
    void listen(S* sender, Signal signal) const;
    // Another value mapped by fn, for a compute to return: a value being read lands here in
    // the same turn as the one it follows, with no turn of the event loop between.
    template <class K, class T, class F>
    auto follow(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key, F fn) const
        -> QFuture<std::invoke_result_t<F&, const T&>>;

    // The compute's landing, once a followed value settles its future.
    const std::shared_ptr<std::function<void()>>& landing() const { return m_landing; }

private:
    ProviderContainer& m_container;
    std::function<void()> m_invalidate;
    std::vector<QMetaObject::Connection>& m_deps;
    mutable std::shared_ptr<std::function<void()>> m_landing;
};

namespace providers_detail {

template <class K>
struct KeyHash {
    size_t operator()(const K& key, size_t seed) const { return qHash(key, seed); }
};
template <class T>
struct KeyHash<std::optional<T>> {
    size_t operator()(const std::optional<T>& key, size_t seed) const {
        return key ? KeyHash<T>{}(*key, seed + 1) : seed;
    }
};
template <class K>
struct KeyBox {
    K key;
    friend bool operator==(const KeyBox& a, const KeyBox& b) { return a.key == b.key; }
    friend size_t qHash(const KeyBox& box, size_t seed) { return KeyHash<K>{}(box.key, seed); }
};

class StateBase {
public:
    virtual ~StateBase() = default;
    virtual void invalidateAll() = 0;
    virtual qsizetype keyCount() const = 0;
};

template <class T>
struct Watcher {
    quint64 id = 0;
    bool bound = false;  // tied to a receiver
    QPointer<QObject> receiver;
    QMetaObject::Connection onDestroyed;
    std::function<void(const AsyncValue<T>&)> onChange;
};

template <class T>
struct Entry {
    AsyncValue<T> value;
    quint64 generation = 0;
    bool started = false;  // a load of this generation was started
    std::vector<Watcher<T>> watchers;
    std::vector<std::shared_ptr<QPromise<T>>> readers;
    std::vector<std::function<void(const AsyncValue<T>&)>> followers;  // told after the readers
    std::vector<QMetaObject::Connection> deps;

    bool held() const { return !watchers.empty() || !readers.empty() || !followers.empty(); }
    void dropDeps() {
        for (const auto& c : deps) QObject::disconnect(c);
        deps.clear();
    }
};

template <class K, class T>
class FamilyState;

}  // namespace providers_detail

class ProviderContainer : public QObject {
    Q_OBJECT
public:
    // The container of the shop whose files are in dataDir: its database "zarvel.db" and
    // key-value store live there. Nothing is opened before it is first used.
    explicit ProviderContainer(QString dataDir, QObject* parent = nullptr);
    ~ProviderContainer() override;

    const QString& dataDir() const { return m_dataDir; }
    AppDatabase& database() const { return *m_db; }
    StorageService& storage() const { return *m_storage; }

    // The present instant for the data providers (today's range, this month's).
    QDateTime now() const { return m_clock(); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Kept objects.
    template <class T>
    T& read(const Provider<T>& provider);
    // Tests: replaces the creation function; only before the first read.
    template <class T>
    void overrideProvider(const Provider<T>& provider, std::function<std::shared_ptr<T>(ProviderContainer&)> create);

    // Asynchronous values.
    template <class K, class T>
    QFuture<T> read(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key);
    template <class T>
    QFuture<T> read(const AsyncFamily<NoKey, T>& provider) {
        return read(provider, NoKey{});
    }
    // read() mapped by fn, settled in the turn the value lands, then calls `then` (see
    // ProviderRef::follow).
    template <class K, class T, class F>
    auto follow(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key, F fn,
                std::shared_ptr<std::function<void()>> then) -> QFuture<std::invoke_result_t<F&, const T&>>;
    template <class K, class T>
    ProviderSubscription watch(QObject* receiver, const AsyncFamily<K, T>& provider,
                               const std::type_identity_t<K>& key,
                               std::type_identity_t<std::function<void(const AsyncValue<T>&)>> onChange);
    template <class T>
    ProviderSubscription watch(QObject* receiver, const AsyncFamily<NoKey, T>& provider,
                               std::type_identity_t<std::function<void(const AsyncValue<T>&)>> onChange) {
        return watch(receiver, provider, NoKey{}, std::move(onChange));
    }
    // The current state without starting a load; loading when there is none.
    template <class K, class T>
    AsyncValue<T> peek(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key = K{});
    template <class K, class T>
    bool contains(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key = K{}) const;
    // Keys holding a value or a load of an asynchronous provider.
    qsizetype keyCount(const ProviderBase& provider) const;

    // Every key of an asynchronous provider; nothing for kept objects, which stay.
    void invalidate(const ProviderBase& provider);
    // Invalidates the providers that read any of these tables, in the order their values
    // were first asked for (a count before the pages read with it). The database's
    // tablesWritten calls it; refreshAll, for a replaced shop file, takes every provider
    // that reads a table.
    void refresh(const QSet<QString>& tables);
    void refreshAll();
    template <class K, class T>
    void invalidate(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key);

    // Tests: replaces the compute function and computes every key again.
    template <class K, class T>
    void overrideCompute(const AsyncFamily<K, T>& provider,
                         std::type_identity_t<std::function<QFuture<T>(ProviderRef&, const K&)>> compute);

    // The container a screen belongs to: the nearest one attached to the object or one of
    // its parents; null when none is.
    static ProviderContainer* of(const QObject* object);
    void attachTo(QObject* root);

    bool closing() const { return m_closing; }
    quint64 nextWatcherId() { return ++m_watcherIds; }

signals:
    // After a provider was invalidated (all keys or one).
    void invalidated(const ProviderBase* provider);

private:
    template <class K, class T>
    providers_detail::FamilyState<K, T>& state(const AsyncFamily<K, T>& provider);
    template <class K, class T>
    providers_detail::FamilyState<K, T>* findState(const AsyncFamily<K, T>& provider) const;

    struct KeptSlot {
        std::shared_ptr<void> object;
        std::function<std::shared_ptr<void>(ProviderContainer&)> create;  // an override
        bool creating = false;
    };

    QString m_dataDir;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<StorageService> m_storage;
    Clock m_clock = systemClock();
    QHash<const ProviderBase*, KeptSlot> m_kept;
    std::vector<const ProviderBase*> m_keptOrder;  // creation order; destroyed in reverse
    QHash<const ProviderBase*, std::shared_ptr<providers_detail::StateBase>> m_states;
    std::vector<std::pair<const ProviderBase*, const Reads*>> m_stateOrder;  // creation order
    quint64 m_watcherIds = 0;
    bool m_closing = false;
};

// ---------------------------------------------------------------------------------------

namespace providers_detail {

// The values of one asynchronous provider. Its functions are defined below the class, not
// inside it, so that a translation unit that sees an `extern template` of a specialisation
// (provider_states.h) does not compile them again.
template <class K, class T>
class FamilyState final : public StateBase {
public:
    using Compute = std::function<QFuture<T>(ProviderRef&, const K&)>;
    using EntryPtr = std::shared_ptr<Entry<T>>;

    FamilyState(ProviderContainer& container, const AsyncFamily<K, T>& provider)
        : m_container(container), m_provider(provider) {}

    void setOverride(Compute compute);
    EntryPtr find(const K& key) const;
    qsizetype keyCount() const override;
    EntryPtr ensure(const K& key);
    QFuture<T> read(const K& key);

    template <class F, class R = std::invoke_result_t<F&, const T&>>
    QFuture<R> follow(const K& key, F fn, std::shared_ptr<std::function<void()>> then) {
        EntryPtr e = ensure(key);
        auto promise = startedPromise<R>();
        auto settleWith = [promise, fn = std::move(fn)](const AsyncValue<T>& v) mutable {
            settle(promise, [&]() -> R {
                if (!v.hasValue()) std::rethrow_exception(v.error());
                return fn(v.value());
            });
        };
        if (!e->value.isLoading()) {
            settleWith(e->value);  // at hand: the compute lands it at once
            return promise->future();
        }
        e->followers.push_back([settleWith = std::move(settleWith), then = std::move(then)](const AsyncValue<T>& v) mutable {
            settleWith(v);
            if (then && *then) (*then)();
        });
        return promise->future();
    }

    ProviderSubscription watch(QObject* receiver, const K& key, std::function<void(const AsyncValue<T>&)> onChange);
    void invalidate(const K& key);
    void invalidateAll() override;

private:
    void start(const K& key, const EntryPtr& e);
    void land(const K& key, const std::weak_ptr<Entry<T>>& weak, quint64 generation, QFuture<T> done,
              bool atOnce = false);
    void unwatch(const K& key, const std::weak_ptr<Entry<T>>& weak, quint64 id);
    void dropIfUnheld(const K& key, const EntryPtr& e);
    // Calls the watchers (or only one) with the current state. A watcher removed or whose
    // receiver is gone by its turn is skipped.
    void tell(const EntryPtr& e, std::optional<quint64> only = std::nullopt);

    ProviderContainer& m_container;
    const AsyncFamily<K, T>& m_provider;
    Compute m_override;
    QHash<KeyBox<K>, EntryPtr> m_entries;
};

template <class K, class T>
void FamilyState<K, T>::setOverride(Compute compute) {
    m_override = std::move(compute);
}

template <class K, class T>
auto FamilyState<K, T>::find(const K& key) const -> EntryPtr {
    return m_entries.value(KeyBox<K>{key});
}

template <class K, class T>
qsizetype FamilyState<K, T>::keyCount() const {
    return m_entries.size();
}

template <class K, class T>
auto FamilyState<K, T>::ensure(const K& key) -> EntryPtr {
    EntryPtr& slot = m_entries[KeyBox<K>{key}];
    if (!slot) slot = std::make_shared<Entry<T>>();
    EntryPtr e = slot;
    if (!e->started) start(key, e);
    return e;
}

template <class K, class T>
QFuture<T> FamilyState<K, T>::read(const K& key) {
    EntryPtr e = ensure(key);
    if (e->value.hasValue()) return readyFuture(T(e->value.value()));
    if (e->value.hasError()) return failedFuture<T>(e->value.error());
    auto promise = startedPromise<T>();
    e->readers.push_back(promise);
    return promise->future();
}

template <class K, class T>
ProviderSubscription FamilyState<K, T>::watch(QObject* receiver, const K& key, std::function<void(const AsyncValue<T>&)> onChange) {
    EntryPtr& slot = m_entries[KeyBox<K>{key}];
    if (!slot) slot = std::make_shared<Entry<T>>();
    EntryPtr e = slot;
    const quint64 id = m_container.nextWatcherId();
    std::weak_ptr<Entry<T>> weak = e;
    Watcher<T> w;
    w.id = id;
    w.bound = receiver != nullptr;
    w.receiver = receiver;
    w.onChange = std::move(onChange);
    if (receiver)
        w.onDestroyed = QObject::connect(receiver, &QObject::destroyed, &m_container, [this, key, weak, id] {
            if (!m_container.closing()) unwatch(key, weak, id);
        });
    e->watchers.push_back(std::move(w));
    if (!e->started)
        start(key, e);  // tells every watcher, this one included
    else
        tell(e, id);
    QPointer<ProviderContainer> guard(&m_container);
    return ProviderSubscription([guard, this, key, weak, id] {
        if (guard && !guard->closing()) unwatch(key, weak, id);
    });
}

template <class K, class T>
void FamilyState<K, T>::invalidate(const K& key) {
    auto it = m_entries.find(KeyBox<K>{key});
    if (it == m_entries.end()) return;
    EntryPtr e = *it;
    ++e->generation;  // a load in flight no longer lands
    e->started = false;
    if (e->held()) {
        start(key, e);
    } else {
        e->dropDeps();
        m_entries.erase(it);
    }
}

template <class K, class T>
void FamilyState<K, T>::invalidateAll() {
    const auto keys = m_entries.keys();
    for (const KeyBox<K>& box : keys) invalidate(box.key);
}

template <class K, class T>
void FamilyState<K, T>::start(const K& key, const EntryPtr& e) {
    e->dropDeps();
    e->started = true;
    const quint64 generation = ++e->generation;
    e->value.setLoading();
    QFuture<T> future;
    ProviderRef ref(m_container, [this, key] { invalidate(key); }, e->deps);
    try {
        future = m_override ? m_override(ref, key) : m_provider.compute(ref, key);
    } catch (...) {
        future = failedFuture<T>();
    }
    tell(e);
    std::weak_ptr<Entry<T>> weak = e;
    if (future.isFinished()) {
        // Landed inside the call that asked for it (a value at hand, or a read that another
        // thread finished meanwhile): a value nobody holds yet stays to the end of the turn
        // for those that ask for it next in the same turn (a list's count after its page).
        land(key, weak, generation, future, true);
        return;
    }
    const auto viaWatcher = [this, key, weak, generation](QFuture<T> f) {
        whenDone(&m_container, std::move(f), [this, key, weak, generation](QFuture<T> done) {
            land(key, weak, generation, std::move(done));
        });
    };
    if (const auto& landing = ref.landing()) {
        // It follows another value: it lands as that one settles its future.
        *landing = [this, key, weak, generation, future, viaWatcher] {
            if (future.isFinished())
                land(key, weak, generation, future);
            else
                viaWatcher(future);  // the compute returned another future
        };
        return;
    }
    // The database's thread finishes the future: a watcher lands it here.
    viaWatcher(future);
}

template <class K, class T>
void FamilyState<K, T>::land(const K& key, const std::weak_ptr<Entry<T>>& weak, quint64 generation, QFuture<T> done,
                             bool atOnce) {
    EntryPtr e = weak.lock();
    if (!e || e->generation != generation || m_container.closing()) return;
    try {
        done.waitForFinished();  // rethrows the read's failure
        if (done.resultCount() == 0) throw std::runtime_error("The read was cancelled.");
        e->value.setData(done.result());
    } catch (...) {
        e->value.setError(std::current_exception());
    }
    tell(e);
    if (e->generation != generation) return;  // a watcher invalidated it meanwhile
    auto readers = std::exchange(e->readers, {});
    auto followers = std::exchange(e->followers, {});
    const AsyncValue<T> settled = e->value;  // a follower may start this value again
    for (const auto& promise : readers)
        settle(promise, [&]() -> T {
            if (!settled.hasValue()) std::rethrow_exception(settled.error());
            return settled.value();
        });
    for (auto& follower : followers) follower(settled);
    if (!atOnce) {
        dropIfUnheld(key, e);
        return;
    }
    QMetaObject::invokeMethod(
        &m_container,
        [this, key, weak] {
            if (EntryPtr kept = weak.lock(); kept && !m_container.closing()) dropIfUnheld(key, kept);
        },
        Qt::QueuedConnection);
}

template <class K, class T>
void FamilyState<K, T>::unwatch(const K& key, const std::weak_ptr<Entry<T>>& weak, quint64 id) {
    EntryPtr e = weak.lock();
    if (!e) return;
    for (auto it = e->watchers.begin(); it != e->watchers.end(); ++it) {
        if (it->id != id) continue;
        QObject::disconnect(it->onDestroyed);
        e->watchers.erase(it);
        break;
    }
    dropIfUnheld(key, e);
}

template <class K, class T>
void FamilyState<K, T>::dropIfUnheld(const K& key, const EntryPtr& e) {
    if (e->held() || m_provider.lifetime() != Lifetime::whileWatched) return;
    auto it = m_entries.find(KeyBox<K>{key});
    if (it == m_entries.end() || *it != e) return;
    ++e->generation;
    e->dropDeps();
    m_entries.erase(it);
}

template <class K, class T>
void FamilyState<K, T>::tell(const EntryPtr& e, std::optional<quint64> only) {
    std::vector<quint64> ids;
    for (const auto& w : e->watchers)
        if (!only || w.id == *only) ids.push_back(w.id);
    for (const quint64 id : ids) {
        std::function<void(const AsyncValue<T>&)> call;
        for (const auto& w : e->watchers)
            if (w.id == id && (!w.bound || w.receiver)) call = w.onChange;
        if (call) call(e->value);
    }
}

}  // namespace providers_detail

template <class T>
T& ProviderContainer::read(const Provider<T>& provider) {
    KeptSlot& slot = m_kept[&provider];
    if (!slot.object) {
        if (slot.creating)
            throw std::logic_error(std::string("provider cycle while creating ") + provider.name());
        slot.creating = true;
        std::shared_ptr<void> made;
        try {
            made = slot.create ? slot.create(*this) : std::shared_ptr<void>(provider.create()(*this));
        } catch (...) {
            m_kept[&provider].creating = false;
            throw;
        }
        KeptSlot& again = m_kept[&provider];  // the hash may have grown meanwhile
        again.creating = false;
        again.object = std::move(made);
        m_keptOrder.push_back(&provider);
        return *static_cast<T*>(again.object.get());
    }
    return *static_cast<T*>(slot.object.get());
}

template <class T>
void ProviderContainer::overrideProvider(const Provider<T>& provider,
                                         std::function<std::shared_ptr<T>(ProviderContainer&)> create) {
    KeptSlot& slot = m_kept[&provider];
    if (slot.object) throw std::logic_error(std::string("provider already created: ") + provider.name());
    slot.create = [create = std::move(create)](ProviderContainer& c) { return std::shared_ptr<void>(create(c)); };
}

template <class K, class T>
providers_detail::FamilyState<K, T>* ProviderContainer::findState(const AsyncFamily<K, T>& provider) const {
    auto it = m_states.find(&provider);
    return it == m_states.end() ? nullptr : static_cast<providers_detail::FamilyState<K, T>*>(it->get());
}

template <class K, class T>
providers_detail::FamilyState<K, T>& ProviderContainer::state(const AsyncFamily<K, T>& provider) {
    if (auto* found = findState(provider)) return *found;
    auto made = std::make_shared<providers_detail::FamilyState<K, T>>(*this, provider);
    m_states.insert(&provider, made);
    m_stateOrder.emplace_back(&provider, &provider.reads());
    return *made;
}

template <class K, class T>
QFuture<T> ProviderContainer::read(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key) {
    return state(provider).read(key);
}

template <class K, class T, class F>
auto ProviderContainer::follow(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key, F fn,
                               std::shared_ptr<std::function<void()>> then)
    -> QFuture<std::invoke_result_t<F&, const T&>> {
    return state(provider).follow(key, std::move(fn), std::move(then));
}

template <class K, class T>
ProviderSubscription ProviderContainer::watch(QObject* receiver, const AsyncFamily<K, T>& provider,
                                              const std::type_identity_t<K>& key,
                                              std::type_identity_t<std::function<void(const AsyncValue<T>&)>> onChange) {
    return state(provider).watch(receiver, key, std::move(onChange));
}

template <class K, class T>
AsyncValue<T> ProviderContainer::peek(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key) {
    auto* s = findState(provider);
    auto e = s ? s->find(key) : nullptr;
    return e ? e->value : AsyncValue<T>{};
}

template <class K, class T>
bool ProviderContainer::contains(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key) const {
    auto* s = findState(provider);
    return s && s->find(key);
}

template <class K, class T>
void ProviderContainer::invalidate(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key) {
    if (auto* s = findState(provider)) s->invalidate(key);
    emit invalidated(&provider);
}

template <class K, class T>
void ProviderContainer::overrideCompute(
    const AsyncFamily<K, T>& provider, std::type_identity_t<std::function<QFuture<T>(ProviderRef&, const K&)>> compute) {
    auto& s = state(provider);
    s.setOverride(std::move(compute));
    s.invalidateAll();
}

template <class N>
N& ProviderRef::read(const Provider<N>& provider) const {
    return m_container.read(provider);
}

template <class N>
N& ProviderRef::watch(const Provider<N>& provider) const {
    N& object = m_container.read(provider);
    if constexpr (Notifier<N>) listen(&object, &N::changed);
    return object;
}

template <class K, class T, class F>
auto ProviderRef::follow(const AsyncFamily<K, T>& provider, const std::type_identity_t<K>& key, F fn) const
    -> QFuture<std::invoke_result_t<F&, const T&>> {
    if (!m_landing) m_landing = std::make_shared<std::function<void()>>();
    return m_container.follow(provider, key, std::move(fn), m_landing);
}

template <class S, class Signal>
void ProviderRef::listen(S* sender, Signal signal) const {
    m_deps.push_back(QObject::connect(sender, signal, &m_container, [invalidate = m_invalidate] { invalidate(); }));
}
