#pragma once

#include <QString>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

// One operation as sync moves it between devices: the device that made it, its
// sequence number there, its logical clock, its type and its payload. The operation
// types are listed here too, in the order the sync reader knows them. Payload shapes:
// SyncRows (row payloads and the small fixed ones); "shop.put" carries the synced
// shop-settings map of SyncShop.
struct SyncOp {
    QString d;  // the sync id of the device that made it
    qint64 s = 0;  // its seq on that device
    qint64 c = 0;  // its clock
    QString t;  // its type
    nlohmann::ordered_json p = nlohmann::ordered_json::object();

    // {"d", "s", "c", "t", "p"} in this order (the lists kept in "meta" and snapshots).
    nlohmann::ordered_json toJson() const;
    // Tolerant: "d" and "t" as text (absent: ""), "s" and "c" truncated to whole numbers
    // (absent or not numbers: 0), "p" an object (anything else: an empty object).
    static SyncOp fromJson(const nlohmann::ordered_json& v);
    // The order of replay: the smaller clock first; at equal clocks the device id that
    // comes first in plain character order; at equal devices the smaller seq.
    static bool before(const SyncOp& a, const SyncOp& b);
    // "<device>:<seq>", the identity of an operation.
    QString key() const;
    // One of the 30 types this version applies; others wait in the "later" list.
    static bool known(QStringView type);
    // One of the 18 types that a device replays once in full (see replaySet).
    static bool replayed(QStringView type);

    static constexpr char catPut[] = "cat.put";
    static constexpr char catDel[] = "cat.del";
    static constexpr char prodPut[] = "prod.put";
    static constexpr char stock[] = "stock";
    static constexpr char custPut[] = "cust.put";
    static constexpr char custDel[] = "cust.del";
    static constexpr char saleAdd[] = "sale.add";
    static constexpr char saleVoid[] = "sale.void";
    static constexpr char salePay[] = "sale.pay";
    static constexpr char creditAdd[] = "credit.add";
    static constexpr char creditDel[] = "credit.del";
    static constexpr char shopPut[] = "shop.put";
    static constexpr char supPut[] = "sup.put";
    static constexpr char supDel[] = "sup.del";
    static constexpr char purchAdd[] = "purch.add";
    static constexpr char purchVoid[] = "purch.void";
    static constexpr char supeAdd[] = "supe.add";
    static constexpr char supeDel[] = "supe.del";
    static constexpr char retAdd[] = "ret.add";
    static constexpr char retVoid[] = "ret.void";
    static constexpr char pretAdd[] = "pret.add";
    static constexpr char pretVoid[] = "pret.void";
    static constexpr char batchPut[] = "batch.put";
    static constexpr char batchDel[] = "batch.del";
    static constexpr char expPut[] = "exp.put";
    static constexpr char loyAdd[] = "loy.add";
    static constexpr char loyDel[] = "loy.del";
    static constexpr char shopReset[] = "shop.reset";
    static constexpr char shopArchive[] = "shop.archive";
    // One part of an archive's picks, compressed: an archive is journaled as parts, none
    // of them over a megabyte, which a device that does not know the type keeps waiting.
    static constexpr char shopArchivePart[] = "shop.archive.part";

    // Every type the reader knows, in order.
    static const std::array<std::string_view, 30> all;
    // The types a device re-reads from every log once ("sync_replayed"), in order.
    static const std::array<std::string_view, 18> replaySet;
};

inline constexpr std::array<std::string_view, 30> SyncOp::all = {
    catPut,   catDel,    prodPut, stock,    custPut,   custDel,   saleAdd, saleVoid,  salePay,   creditAdd,
    creditDel, shopPut,  supPut,  supDel,   purchAdd,  purchVoid, supeAdd, supeDel,   retAdd,    retVoid,
    pretAdd,  pretVoid,  batchPut, batchDel, expPut,   loyAdd,    loyDel,  shopReset, shopArchive, shopArchivePart,
};

inline constexpr std::array<std::string_view, 18> SyncOp::replaySet = {
    supPut, supDel, purchAdd, purchVoid, supeAdd,  supeDel, retAdd,    retVoid,    pretAdd,
    pretVoid, batchPut, batchDel, shopReset, expPut, loyAdd, loyDel, shopArchive, shopArchivePart,
};
