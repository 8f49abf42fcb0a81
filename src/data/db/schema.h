#pragma once

class Executor;

// The shop database's tables, indexes and triggers, built by numbered steps. A fresh
// file runs the base tables and every step, so it equals a file upgraded step by step.
namespace Schema {

inline constexpr int version = 11;

// The base tables of the first version.
void createAll(Executor& ex);
// Runs every step s with from < s <= to, in ascending order, on the given executor.
void migrate(Executor& ex, int from, int to = version);

}  // namespace Schema
