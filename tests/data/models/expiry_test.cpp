/*
 * Checks the arithmetic behind batch expiry: typed text becomes a date, a date becomes a state and
 * a day count, and a product's total stock is spread over its batches. Tables pair inputs with
 * expected results. StockBatch values then go through a database row and back, and a damaged row
 * is read as well. Today is passed in as a fixed date, so only the fallback times of that damaged
 * row depend on the clock.
 */
#include "data/models/expiry_dates.h"
#include "data/models/stock_batch.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

QDate d(int y, int m, int day) { return QDate(y, m, day); }

// Dereferences the result unchecked, so the text must be one that parseIso accepts.
QDateTime at(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }

// The id may be empty, because sharing out stock has to order such batches too.
StockBatch batch(std::optional<qint64> id, double qty, const char* received) {
    StockBatch b;
    b.id = id;
    b.productId = 1;
    b.qty = qty;
    b.receivedAt = at(received);
    return b;
}

}  // namespace

TEST(ExpiryDates, ParseReadsTheThreeTypedForms) {
    // A month with a year means that month's last day: 2/28 gives 29 February 2028, a leap year,
    // and 2/27 gives the 28th. Day-first dates may mix separators, while the year-first form with
    // slashes is refused. Impossible days, a three-digit year, trailing letters and Arabic digits
    // give no date.
    const struct {
        const char* text;
        std::optional<QDate> date;
    } cases[] = {
        {"08/27", d(2027, 8, 31)},        {"2/28", d(2028, 2, 29)},       {"2/27", d(2027, 2, 28)},
        {"15/08/27", d(2027, 8, 15)},     {"15-08-2027", d(2027, 8, 15)}, {"15.8.27", d(2027, 8, 15)},
        {"15/8-27", d(2027, 8, 15)},      {"2027-8-5", d(2027, 8, 5)},    {"2027-08-05", d(2027, 8, 5)},
        {"  08/27  ", d(2027, 8, 31)},    {"12/2030", d(2030, 12, 31)},   {"29/02/28", d(2028, 2, 29)},
        {"31/02/27", std::nullopt},       {"13/27", std::nullopt},        {"0/27", std::nullopt},
        {"0/8/27", std::nullopt},         {"15/08/027", std::nullopt},    {"", std::nullopt},
        {"   ", std::nullopt},            {"2027-02-30", std::nullopt},   {"29/02/27", std::nullopt},
        {"0000-01-01", std::nullopt},     {"Aug 27", std::nullopt},       {"15/08/27x", std::nullopt},
        {"١٥/٠٨/٢٧", std::nullopt},       {"2027/08/05", std::nullopt},   {"15/13/27", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpiryDates::parse(QString::fromUtf8(c.text)), c.date) << c.text;
}

TEST(ExpiryDates, IsoPadsYearMonthAndDay) {
    EXPECT_EQ(ExpiryDates::iso(d(2027, 8, 5)), "2027-08-05");
    EXPECT_EQ(ExpiryDates::iso(d(987, 12, 31)), "0987-12-31");
}

TEST(ExpiryDates, StateAndDaysLeftCountCalendarDays) {
    const QDate today = d(2025, 3, 10);
    // With a window of 7 days from 10 March, the 17th is the last day that counts as soon and the
    // 18th is already later.
    const struct {
        std::optional<QDate> expiry;
        ExpiryState state;
    } cases[] = {
        {d(2025, 3, 9), ExpiryState::expired}, {d(2025, 3, 10), ExpiryState::soon}, {d(2025, 3, 17), ExpiryState::soon},
        {d(2025, 3, 18), ExpiryState::later},  {std::nullopt, ExpiryState::noDate},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpiryDates::state(c.expiry, today, 7), c.state);
    EXPECT_EQ(ExpiryDates::state(today, today, 0), ExpiryState::soon);  // expiring today is not expired
    EXPECT_EQ(ExpiryDates::state(today.addDays(1), today, 0), ExpiryState::later);
    // Across the change to summer time a day is still a day.
    EXPECT_EQ(ExpiryDates::daysLeft(d(2025, 4, 1), d(2025, 3, 1)), 31);
    EXPECT_EQ(ExpiryDates::daysLeft(today, today), 0);
    EXPECT_EQ(ExpiryDates::daysLeft(today.addDays(-1), today), -1);
    EXPECT_EQ(ExpiryDates::daysLeft(today.addDays(1), today), 1);
}

TEST(BatchMath, OldestStockCountsAsSoldFirst) {
    // Stock is handed out from the newest batch back. With 10 in stock over two batches of 6, the
    // newer keeps 6 and the older gets the remaining 4. Results follow the input order.
    const QList<StockBatch> twoDates = {batch(1, 6, "2025-01-01T10:00:00.000"), batch(2, 6, "2025-01-05T10:00:00.000")};
    const QList<StockBatch> olderBigger = {batch(1, 10, "2025-01-01T10:00:00.000"), batch(2, 5, "2025-01-05T10:00:00.000")};
    const QList<StockBatch> sameMoment = {batch(4, 5, "2025-01-01T10:00:00.000"), batch(9, 5, "2025-01-01T10:00:00.000")};
    const QList<StockBatch> noIds = {batch(std::nullopt, 5, "2025-01-01T10:00:00.000"),
                                     batch(3, 5, "2025-01-01T10:00:00.000")};
    // Subtracting -4 would turn a stock of 5 into 9 and fill the older batch to 6; its expected
    // share is 5.
    const QList<StockBatch> negative = {batch(1, 6, "2025-01-01T10:00:00.000"), batch(2, -4, "2025-01-05T10:00:00.000")};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Stock beyond the batches' sum is dropped, so 20 gives 6 and 6. For 6.12345, the newer batch
    // takes 6 and the remaining 0.12345 becomes 0.123.
    const struct {
        const char* name;
        QList<StockBatch> batches;
        double stock;
        QList<double> left;
    } cases[] = {
        {"stock 10 over 6 and 6", twoDates, 10, {4, 6}},
        {"stock beyond every batch", twoDates, 20, {6, 6}},
        {"no stock", twoDates, 0, {0, 0}},
        {"negative stock", twoDates, -3, {0, 0}},
        {"stock not a number", twoDates, nan, {0, 0}},
        {"a crumb of stock", twoDates, 0.0004, {0, 0}},
        {"stock 12 over 10 and 5", olderBigger, 12, {7, 5}},
        {"stock 3 over 10 and 5", olderBigger, 3, {0, 3}},
        {"same moment: higher id is newer", sameMoment, 3, {0, 3}},
        {"no id counts as 0", noIds, 3, {0, 3}},
        {"a negative batch takes nothing", negative, 5, {5, 0}},
        {"shares round to 3 decimals", twoDates, 6.12345, {0.123, 6}},
        {"no batches", {}, 5, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchMath::left(c.batches, c.stock), c.left) << c.name;
}

TEST(StockBatch, RowsWriteTrimmedNumbersIsoDatesAndReadTolerantly) {
    StockBatch b = batch(7, 2.5, "2025-01-05T09:05:00.000");
    b.batchNo = QStringLiteral("  B12 ");
    b.expiry = d(2027, 8, 5);
    b.createdAt = at("2025-01-05T09:06:00.000");
    b.purchaseId = 3;
    const Row row = b.toMap();
    // Column order is compared too, and a null value such as note still has its column.
    EXPECT_EQ(row.columns(), (QStringList{"id", "product_id", "batch_no", "expiry", "qty", "received_at", "purchase_id",
                                          "status", "note", "created_at"}));
    EXPECT_EQ(row["batch_no"], SqlValue("B12"));
    EXPECT_EQ(row["expiry"], SqlValue("2027-08-05"));
    EXPECT_EQ(row["received_at"], SqlValue("2025-01-05T09:05:00.000"));
    EXPECT_EQ(row["status"], SqlValue("open"));
    EXPECT_TRUE(row["note"].isNull());

    StockBatch back = StockBatch::fromMap(row);
    // The row holds the trimmed B12, so the spaces are put back before comparing; the other fields
    // must come back equal.
    back.batchNo = QStringLiteral("  B12 ");
    EXPECT_EQ(back, b);

    StockBatch blank = b;
    blank.batchNo = QStringLiteral("   ");
    blank.expiry.reset();
    EXPECT_TRUE(blank.toMap()["batch_no"].isNull());
    EXPECT_TRUE(blank.toMap()["expiry"].isNull());

    // Taken before the read, because an unreadable received_at and an absent created_at both fall
    // back to a time no earlier than this.
    const QDateTime before = QDateTime::currentDateTime();
    // Numbers may arrive as text, so "5" and "2.5" are converted, and the missing status reads as
    // open.
    const StockBatch odd = StockBatch::fromMap(
        Row{{"id", 2}, {"product_id", "5"}, {"batch_no", " "}, {"expiry", "someday"}, {"qty", "2.5"}, {"received_at", "never"}});
    EXPECT_EQ(odd.productId, 5);
    EXPECT_FALSE(odd.batchNo);
    EXPECT_FALSE(odd.expiry);
    EXPECT_EQ(odd.qty, 2.5);
    EXPECT_EQ(odd.status, "open");
    EXPECT_GE(odd.receivedAt, before);
    EXPECT_GE(odd.createdAt, before);
    EXPECT_EQ(StockBatch::fromMap(Row{{"expiry", "2027-08-05T00:00:00.000"}}).expiry, d(2027, 8, 5));

    const StockBatch edited = b.copyWith(QStringLiteral("C1"), std::nullopt, 4);
    EXPECT_EQ(edited.batchNo, "C1");
    EXPECT_EQ(edited.expiry, b.expiry);  // no new date keeps the old one
    EXPECT_EQ(edited.qty, 4);
    EXPECT_EQ(edited.id, b.id);
    EXPECT_EQ(b.copyWith(std::nullopt, d(2028, 1, 1), 4).expiry, d(2028, 1, 1));
}
