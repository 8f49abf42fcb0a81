/*
 * Fills a test shop with fixed rows and photo files, and turns a shop's tables into text by which
 * two shops can be compared. Seeding writes photos through the rig and rows through the shop, so
 * both arguments have to stand for the same shop. The whole-shop dump takes its table list from
 * BackupDocument and calls the single-table dump for each name, which in turn renders cell by cell
 * with a type tag.
 */
#include "backup_rig.h"

#include "backup/backup_document.h"

#include <QBuffer>
#include <QImage>

namespace {

// The tag keeps apart values whose text would be the same: integer 5 gives "i:5", real 5.0 gives
// "r:5", text "5" gives "t:5", and a null differs from the text "null".
QString backupDumpValue(const SqlValue& v) {
    switch (v.type()) {
    case SqlValue::Type::null: return QStringLiteral("null");
    case SqlValue::Type::integer: return QStringLiteral("i:") + QString::number(v.toInt());
    // Seventeen significant digits tell any two different doubles apart, so 0.1 reads
    // 0.10000000000000001 and a change in the last bit shows.
    case SqlValue::Type::real: return QStringLiteral("r:") + QString::number(v.toReal(), 'g', 17);
    default: return QStringLiteral("t:") + v.toText();
    }
}

}  // namespace

QByteArray backupPicture(const QColor& colour, int side, const char* format) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void seedBackupShop(TempShop& shop, BackupRig& rig) {
    // The picture is made with the default format, so this file holds PNG bytes under a .jpg name.
    rig.writePhoto("tea.jpg", backupPicture(Qt::darkGreen));
    rig.writePhoto("stray.jpg", "not named by any product");
    shop.sync([](Executor& ex) {
        // Parents go in before the rows that name them. The figures agree with each other: sale 20
        // totals 10.0 with 4.0 paid, which leaves the 6.0 of credit entry 40, and bill_seq 8
        // matches the last bill, A0008. Tests rely on these rows by count, position and text, such
        // as one sale item here plus 360 generated making 361.
        ex.executeScript(QStringLiteral(
            "INSERT INTO categories (id, name, sort_order) VALUES (3, 'Drinks', 1);"
            "INSERT INTO products (id, name, price, unit, category_id, created_at, updated_at, image_path, stock_qty, "
            "  track_stock) VALUES (10, 'Masala tea', 5.0, 'cup', 3, '2025-01-01T08:00:00.000', "
            "  '2025-01-01T08:00:00.000', 'tea.jpg', 12.5, 1);"
            "INSERT INTO products (id, name, price, created_at, updated_at, image_path, is_active) VALUES "
            "  (11, 'Old \"quoted\" biscuit\nline', 0.1, '2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000', "
            "  'gone.jpg', 0);"
            "INSERT INTO customers (id, name, phone, created_at) VALUES (4, 'Ravi ശ', '9847012345', "
            "  '2025-01-02T09:00:00.000');"
            "INSERT INTO sales (id, bill_no, created_at, customer_id, subtotal, total, paid_amount, payment_method, "
            "  status, items_count) VALUES (20, 'A0007', '2025-01-03T10:00:00.000', 4, 10.0, 10.0, 4.0, 'credit', "
            "  'completed', 1);"
            "INSERT INTO sales (id, bill_no, created_at, total, status) VALUES (21, 'A0008', "
            "  '2025-01-03T11:00:00.000', 3.0, 'void');"
            "INSERT INTO sale_items (id, sale_id, product_id, name, unit_price, qty, line_total) VALUES "
            "  (30, 20, 10, 'Masala tea', 5.0, 2.0, 10.0);"
            "INSERT INTO credit_entries (id, customer_id, sale_id, type, amount, created_at) VALUES "
            "  (40, 4, 20, 'credit', 6.0, '2025-01-03T10:00:00.000');"
            "INSERT INTO expenses (id, spent_on, category, amount, created_at) VALUES (50, '2025-01-03', 'Rent', "
            "  1500.0, '2025-01-03T12:00:00.000');"
            "INSERT INTO table_orders (id, table_key, label, lines, created_at, updated_at) VALUES "
            "  (60, 't1', 'Table 1', '[]', '2025-01-03T13:00:00.000', '2025-01-03T13:00:00.000');"
            "INSERT INTO meta (key, value) VALUES ('bill_seq', '8'), ('sync_clock', '3'), ('sync_device', 'abc');"
            "INSERT INTO sync_ops (clock, type, payload, at) VALUES (3, 'prod.put', '{}', "
            "  '2025-01-03T10:00:00.000');"
            "INSERT INTO wa_outbox (msg_key, kind, to_phone, payload, created_at) VALUES ('bill:20', 'bill', "
            "  '9847012345', '{}', '2025-01-03T10:00:00.000');"));
    });
}

QStringList backupTableDump(TempShop& shop, const QString& table) {
    return shop.sync([table](Executor& ex) {
        QStringList out;
        // A table name cannot be a bound parameter, so it is put into the statement as a quoted
        // identifier.
        for (const Row& row : ex.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table))) {
            QStringList cells;
            for (const auto& [name, value] : row) cells.append(name + QLatin1Char('=') + backupDumpValue(value));
            out.append(cells.join(QLatin1Char('|')));
        }
        return out;
    });
}

std::map<std::string, std::vector<std::string>> backupShopDump(TempShop& shop) {
    std::map<std::string, std::vector<std::string>> out;
    for (const QString& table : BackupDocument::tables()) {
        QStringList rows = backupTableDump(shop, table);
        if (table == QLatin1String("meta"))
            rows.removeIf([](const QString& r) {
                // Matches the start of the row's text, which works because key is the first
                // column: "key=t:sync_clock|..." goes, "key=t:bill_seq|..." stays.
                return r.startsWith(QLatin1String("key=t:sync_")) || r.startsWith(QLatin1String("key=t:replace_stamp")) ||
                       r.startsWith(QLatin1String("key=t:photos_stamp"));
            });
        // Taking the reference creates the entry even when there are no rows, so an empty table
        // still appears in the map.
        std::vector<std::string>& to = out[table.toStdString()];
        for (const QString& r : rows) to.push_back(r.toStdString());
    }
    return out;
}
