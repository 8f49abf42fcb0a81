#include "data/db/schema.h"

#include "data/db/executor.h"

// Placeholder until the full schema lands.
void Schema::createAll(Executor& ex) {
    ex.execute(QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"));
}

void Schema::migrate(Executor&, int, int) {}
