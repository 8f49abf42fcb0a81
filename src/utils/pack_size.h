#pragma once

#include <QString>

// Pack sizes in product names: "600 ml", "1kg", "2 x 100 g", "1.25 L".
namespace PackSize {

// A name cut into the product and the pack size it names, the last size when it names
// several: "Coca-Cola Zero Sugar 600 ml" gives "Coca-Cola Zero Sugar" and "600 ml". The
// size is empty when the name names none, or is nothing but a size.
struct Split {
    QString name;
    QString size;
};
Split split(const QString& name);

// `text` less `size` where it stands as a whole word ("പഞ്ചസാര 1kg" less "1kg"), tidied;
// the text itself when the size is not in it.
QString without(const QString& text, const QString& size);

// Figures kept on one line with the unit after them: each space between a number and a
// unit (or an "x" of a multipack) becomes a no-break space.
QString keepTogether(const QString& text);

}  // namespace PackSize
