/*
 * Decides what a code shared by several products comes to: choose settles empty and single results
 * itself and asks familyHead only about two or more.
 */
#include "billing/code_match.h"

qsizetype CodeMatching::familyHead(const QList<Product>& found) {
    for (qsizetype i = 0; i < found.size(); ++i) {
        const Product& head = found[i];
        // A product without an id must be skipped, since its empty id would equal the empty
        // parentId of unrelated base products.
        if (head.parentId || !head.id) continue;
        const bool family = std::all_of(found.begin(), found.end(), [&head](const Product& p) {
            return p.id == head.id || p.parentId == head.id;
        });
        if (family) return i;
    }
    return -1;
}

CodeChoice CodeMatching::choose(const QList<Product>& found, bool sizes) {
    if (found.isEmpty()) return {};
    if (found.size() == 1) return {CodeChoice::Kind::take, found.first()};
    const qsizetype head = familyHead(found);
    if (head < 0 || !sizes) return {CodeChoice::Kind::pickSame, std::nullopt};
    return {CodeChoice::Kind::take, found[head]};
}
