#pragma once

#include <QString>
#include <optional>

// One line as the kitchen last saw it, or one change of a kitchen ticket: a positive
// quantity is to make, a negative one to cancel.
struct KotEntry {
    QString name;
    std::optional<QString> nameMl;
    double qty = 0;
    QString unit = QStringLiteral("pc");
    friend bool operator==(const KotEntry&, const KotEntry&) = default;
};
