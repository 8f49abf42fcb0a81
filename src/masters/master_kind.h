#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The kinds of master list that are imported and exported.
enum class MasterKind { products, customers, suppliers };

// The words of a kind in the screens' texts.
namespace MasterKindX {
QString title(MasterKind kind);     // "Products"
QString many(MasterKind kind);      // "products": the title in lower case
QString singular(MasterKind kind);  // "product"
}  // namespace MasterKindX

// One importable field of a kind. Its label is what the user sees and a template's
// column title; its aliases are header names, normalised, in order of preference, and
// the label normalised is always one of them.
struct MasterField {
    QString key;
    QString label;
    QStringList aliases;
    bool required = false;

    // The fields of a kind in the order they are shown and matched.
    static const QList<MasterField>& of(MasterKind kind);
};
