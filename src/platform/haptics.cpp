#include "platform/haptics.h"

namespace {

// Bounded so that a long-running app does not grow it for ever.
constexpr qsizetype keep = 256;
QList<Haptics::Kind> calls;

void record(Haptics::Kind kind) {
    if (calls.size() >= keep) calls.removeFirst();
    calls.append(kind);
}

}  // namespace

void Haptics::selectionClick() { record(Kind::selectionClick); }
void Haptics::lightImpact() { record(Kind::lightImpact); }
void Haptics::mediumImpact() { record(Kind::mediumImpact); }
void Haptics::heavyImpact() { record(Kind::heavyImpact); }
QList<Haptics::Kind> Haptics::recorded() { return calls; }
void Haptics::clearRecorded() { calls.clear(); }
