#pragma once

#include <array>

// The operation types of the change journal, in the order the sync reader lists them.
// Payload shapes: SyncRows (row payloads and the small fixed ones); "shop.put" carries
// the synced shop-settings map of SyncShop.
namespace SyncOp {

inline constexpr char catPut[] = "cat.put";
inline constexpr char catDel[] = "cat.del";
inline constexpr char prodPut[] = "prod.put";
inline constexpr char stock[] = "stock";
inline constexpr char custPut[] = "cust.put";
inline constexpr char custDel[] = "cust.del";
inline constexpr char saleAdd[] = "sale.add";
inline constexpr char saleVoid[] = "sale.void";
inline constexpr char salePay[] = "sale.pay";
inline constexpr char creditAdd[] = "credit.add";
inline constexpr char creditDel[] = "credit.del";
inline constexpr char shopPut[] = "shop.put";
inline constexpr char supPut[] = "sup.put";
inline constexpr char supDel[] = "sup.del";
inline constexpr char purchAdd[] = "purch.add";
inline constexpr char purchVoid[] = "purch.void";
inline constexpr char supeAdd[] = "supe.add";
inline constexpr char supeDel[] = "supe.del";
inline constexpr char retAdd[] = "ret.add";
inline constexpr char retVoid[] = "ret.void";
inline constexpr char pretAdd[] = "pret.add";
inline constexpr char pretVoid[] = "pret.void";
inline constexpr char batchPut[] = "batch.put";
inline constexpr char batchDel[] = "batch.del";
inline constexpr char expPut[] = "exp.put";
inline constexpr char loyAdd[] = "loy.add";
inline constexpr char loyDel[] = "loy.del";
inline constexpr char shopReset[] = "shop.reset";
inline constexpr char shopArchive[] = "shop.archive";

// Every type the reader knows, in order.
inline constexpr std::array<const char*, 29> all = {
    catPut,   catDel,    prodPut, stock,    custPut,   custDel,  saleAdd,  saleVoid,  salePay,   creditAdd,
    creditDel, shopPut,  supPut,  supDel,   purchAdd,  purchVoid, supeAdd, supeDel,   retAdd,    retVoid,
    pretAdd,  pretVoid,  batchPut, batchDel, expPut,   loyAdd,   loyDel,   shopReset, shopArchive,
};

}  // namespace SyncOp
