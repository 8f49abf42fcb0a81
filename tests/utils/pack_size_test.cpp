/*
 * Checks how a pack size is found in a product name, taken out of it, and kept on one line with
 * its unit. Names with figures that are no size must come back unchanged, and removing a size must
 * not leave an empty name.
 */
#include "utils/pack_size.h"

#include <gtest/gtest.h>

namespace {

const QChar kNbsp(0x00A0);

// Lets the table below write ~ for a no-break space, which would look like an ordinary one in the
// source. The text is taken by value, so replacing in place leaves the table alone.
QString nbsp(QString text) { return text.replace(QLatin1Char('~'), kNbsp); }

}  // namespace

// Names as shops write them: the size at the end, in the middle, glued to its figure,
// as a multipack, with a decimal point, in brackets; and names that hold figures that are
// no size.
TEST(PackSize, SplitsTheLastSizeOffTheName) {
    // A figure counts only with a unit: in "Amul Butter 100g Pack 12" the later 12 has none, so
    // 100g is taken and the words around it are joined with one space. Brackets around a size go
    // with it, and the size keeps its own spelling, as in "1 KG".
    const struct {
        QString name, product, size;
    } cases[] = {
        {"Coca-Cola Zero Sugar 600 ml", "Coca-Cola Zero Sugar", "600 ml"},
        {"Tata Salt 1kg", "Tata Salt", "1kg"},
        {"Coca-Cola Classic 1.25 L", "Coca-Cola Classic", "1.25 L"},
        {"Dettol Soap 3 x 75g", "Dettol Soap", "3 x 75g"},
        {"Frooti 6x200ml Pack", "Frooti Pack", "6x200ml"},
        {"Basmati Rice (5 kg)", "Basmati Rice", "5 kg"},
        {"Milk 1/2 L - Milma", "Milk - Milma", "1/2 L"},
        {"Amul Butter 100g Pack 12", "Amul Butter Pack 12", "100g"},
        {"Vim Bar 2 in 1", "Vim Bar 2 in 1", ""},
        {"5 Star Chocolate", "5 Star Chocolate", ""},
        {"Banana Chips 50% off pack", "Banana Chips 50% off pack", ""},
        {"Room No. 5 Mats", "Room No. 5 Mats", ""},
        {"500 ml", "500 ml", ""},  // nothing but a size: the name stays whole
        {"Surf Excel 1 KG", "Surf Excel", "1 KG"},
    };
    for (const auto& c : cases) {
        const PackSize::Split s = PackSize::split(c.name);
        EXPECT_EQ(s.name, c.product) << c.name.toStdString();
        EXPECT_EQ(s.size, c.size) << c.name.toStdString();
    }
}

TEST(PackSize, TakesASizeOutOfAnotherNameAndKeepsFiguresWithTheirUnits) {
    EXPECT_EQ(PackSize::without(QStringLiteral("പഞ്ചസാര 1kg"), QStringLiteral("1kg")), QStringLiteral("പഞ്ചസാര"));
    EXPECT_EQ(PackSize::without(QStringLiteral("Shirt (M)"), QStringLiteral("M")), QStringLiteral("Shirt"));
    // The size must stand as a word of its own, so the M that begins Mango stays.
    EXPECT_EQ(PackSize::without(QStringLiteral("Mango Juice"), QStringLiteral("M")), QStringLiteral("Mango Juice"));
    EXPECT_EQ(PackSize::without(QStringLiteral("1kg"), QStringLiteral("1kg")), QStringLiteral("1kg"));

    // In a multipack each gap is bound, around the x as well as before the unit. Figures followed
    // by ordinary words keep their plain spaces.
    const struct {
        QString text, kept;
    } cases[] = {
        {"600 ml", "600~ml"},
        {"Tea 250 g and Sugar 1 kg", "Tea 250~g and Sugar 1~kg"},
        {"3 x 75 g", "3~x~75~g"},
        {"12 pc left", "12~pc left"},
        {"2 in 1 offer", "2 in 1 offer"},
        {"5 Star", "5 Star"},
        {"1kg", "1kg"},
    };
    for (const auto& c : cases) EXPECT_EQ(PackSize::keepTogether(c.text), nbsp(c.kept)) << c.text.toStdString();
}
