#pragma once

#include <QStringList>

class Executor;

// The shop database's tables, indexes and triggers, built by numbered steps. A fresh
// file runs the base tables and every step, so it equals a file upgraded step by step.
namespace Schema {

inline constexpr int version = 15;

// The base tables of the first version.
void createAll(Executor& ex);
// Runs every step s with from < s <= to, in ascending order, on the given executor.
void migrate(Executor& ex, int from, int to = version);

// Derived data that the database keeps up to date by itself, for the large lists: extra
// indexes, the table "customer_khata" (each customer's khata balance and newest entry
// time, as the sums over "credit_entries" give them), kept by triggers on that table and
// on "customers", and the table "supplier_balances" (each supplier's balance, the signed
// sum of their "supplier_entries"), kept by triggers on that table and on "suppliers".
// Created at open when missing (a missing table or trigger also refills its table),
// outside the numbered steps, so the schema version does not change. Never synchronised,
// backed up or restored: everything in it follows from the shop's tables.
void ensureDerived(Executor& ex);

}  // namespace Schema
