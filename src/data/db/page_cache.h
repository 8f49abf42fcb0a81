#pragma once

// The page cache of every connection to a shop's file. Lists read many pages out of file
// order (customers by name, bills by date): up to 64 MB keeps them in memory, where
// SQLite's default of 2 MB re-reads them from the file on every screen. It only grows as
// pages are read.
inline constexpr char kPageCacheSql[] = "PRAGMA cache_size = -65536";
