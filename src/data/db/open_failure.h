#pragma once

#include <QString>
#include <exception>

// What a person reads when the shop file cannot be opened: one sentence that says what
// to do, and the technical detail that support needs (SQLite's code and message; the
// statement goes to the log alone).
struct OpenFailure {
    QString sentence;
    QString detail;
};

// Turns a failed open of the shop file at `path` into words. Refusals that already are
// sentences (UserError) keep them; driver errors are named by what the user can do.
OpenFailure describeOpenFailure(const QString& path, const std::exception& error);
