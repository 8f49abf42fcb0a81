#pragma once

#include "masters/master_kind.h"

#include <QByteArray>
#include <utility>

class Executor;

// The product, customer and supplier lists as workbooks whose columns the import reads
// back, and the import's empty templates.
namespace MasterExport {

// One sheet named with the kind's title: every active product (variants too), customer
// or supplier. Gives the workbook's bytes and the number of data rows. Runs on the
// database thread.
std::pair<QByteArray, int> build(Executor& ex, MasterKind kind);

// The header of the kind's importable fields and no rows.
QByteArray sheetTemplate(MasterKind kind);

}  // namespace MasterExport
