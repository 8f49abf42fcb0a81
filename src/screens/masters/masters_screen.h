#pragma once

#include "masters/master_kind.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

class ZListRow;

// The import and export hub (More → Import & export): for products, customers and
// suppliers, a row that opens the import screen and one that exports the list.
class MastersScreen : public ZPage {
    Q_OBJECT
public:
    explicit MastersScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The kind's "Import from Excel or CSV" or "Export to Excel" row.
    ZListRow* importRow(MasterKind kind) const;
    ZListRow* exportRow(MasterKind kind) const;

private:
    void openImport(MasterKind kind);

    ProviderContainer& m_container;
};
