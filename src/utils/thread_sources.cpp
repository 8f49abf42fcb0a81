/*
 * Keeps one set of sources per thread in a thread_local, so install affects the calling thread
 * alone and needs no lock.
 */
#include "utils/thread_sources.h"

#include <QRandomGenerator>

namespace {

thread_local ThreadSources tSources;

}  // namespace

void ThreadSources::install(ThreadSources sources) { tSources = std::move(sources); }

std::optional<QDateTime> ThreadSources::now() {
    if (!tSources.clock) return std::nullopt;
    return tSources.clock();
}

quint32 ThreadSources::random32() { return tSources.random ? tSources.random() : QRandomGenerator::system()->generate(); }
