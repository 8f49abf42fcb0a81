#include "providers/provider_container.h"

#include "data/db/app_database.h"
#include "data/product_images.h"
#include "net/storage_service.h"
#include "utils/user_error.h"

#include <QDir>
#include <QVariant>

namespace {
constexpr const char* kContainerProperty = "zarvelProviderContainer";
}  // namespace

ProviderContainer::ProviderContainer(QString dataDir, QObject* parent)
    : QObject(parent),
      m_dataDir(std::move(dataDir)),
      m_db(std::make_unique<AppDatabase>(QDir(m_dataDir).filePath(QString::fromLatin1(AppDatabase::fileName)))),
      m_storage(std::make_unique<StorageService>(m_dataDir)) {
    // The photos go with the shop file: a swap of them cut short is settled by its stamp.
    m_db->setOpenStep([dir = m_dataDir](Executor& ex) {
        ProductImages::settle(dir, AppDatabase::getMetaInt(ex, QString::fromLatin1(ProductImages::stampKey)));
    });
    connect(m_db.get(), &AppDatabase::tablesWritten, this, &ProviderContainer::refresh);
    connect(m_db.get(), &AppDatabase::replaced, this, &ProviderContainer::refreshAll);
}

ProviderContainer::~ProviderContainer() {
    m_closing = true;
    // Every queued database task runs first (a kept object's task may still use it);
    // the reads that land meanwhile are dropped.
    m_db.reset();
    for (auto it = m_keptOrder.rbegin(); it != m_keptOrder.rend(); ++it) m_kept[*it].object.reset();
    m_kept.clear();
    m_states.clear();
    m_stateOrder.clear();
    m_storage.reset();
}

qsizetype ProviderContainer::keyCount(const ProviderBase& provider) const {
    auto it = m_states.find(&provider);
    return it == m_states.end() ? 0 : (*it)->keyCount();
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
    // Kept alive through the call: a watcher may override the provider meanwhile.
    if (auto state = m_states.value(&provider)) state->invalidateAll();
    emit invalidated(&provider);
}

void ProviderContainer::refresh(const QSet<QString>& tables) {
    // By index: a watcher told of the change may ask for a provider not asked for before.
    const size_t known = m_stateOrder.size();
    for (size_t i = 0; i < known && !m_closing; ++i) {
        const auto [provider, reads] = m_stateOrder[i];
        if (reads->anyOf(tables)) invalidate(*provider);
    }
}

void ProviderContainer::refreshAll() {
    const size_t known = m_stateOrder.size();
    for (size_t i = 0; i < known && !m_closing; ++i) {
        const auto [provider, reads] = m_stateOrder[i];
        if (!reads->isEmpty()) invalidate(*provider);
    }
}

bool Reads::anyOf(const QSet<QString>& tables) const {
    for (const char* table : *this)
        if (tables.contains(QLatin1String(table))) return true;
    return false;
}

ProviderContainer* ProviderContainer::of(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        if (auto* self = qobject_cast<ProviderContainer*>(const_cast<QObject*>(o))) return self;
        const QVariant attached = o->property(kContainerProperty);
        if (attached.isValid()) return qobject_cast<ProviderContainer*>(attached.value<QPointer<QObject>>().data());
    }
    return nullptr;
}

void ProviderContainer::attachTo(QObject* root) {
    root->setProperty(kContainerProperty, QVariant::fromValue(QPointer<QObject>(this)));
}

AppDatabase& ProviderRef::db() const { return m_container.database(); }

QDateTime ProviderRef::now() const { return m_container.now(); }
