/*
 * Builds a page with a banner and, for each of the three master kinds, a titled group of an import
 * row and an export row. The rows get object names made of a verb and the kind's plural, and the
 * lookups find them again by those names, so no row pointers are stored. A click on import pushes
 * the import page with the kind as its argument; a click on export starts the shared export steps
 * over this page.
 */
#include "screens/masters/masters_screen.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/masters/masters_actions.h"
#include "theme/z_spacing.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/layout/z_navigator.h"

#include <QVBoxLayout>

namespace {

QString importSubtitle(MasterKind kind) {
    switch (kind) {
    case MasterKind::products: return QStringLiteral("Names, prices, barcodes, GST, stock…");
    case MasterKind::customers: return QStringLiteral("Names, phones, GSTIN, balance due");
    case MasterKind::suppliers: return QStringLiteral("Names, phones, GSTIN");
    }
    return {};
}

// "import " and customers give "import customers". `what` has to end in its space, and the lookups
// must pass the same text as the constructor.
QString rowName(const char* what, MasterKind kind) { return QLatin1String(what) + MasterKindX::many(kind); }

}  // namespace

MastersScreen::MastersScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    // The base was made as Deferred, so the page gets its body and spec in the build() call at the
    // end.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::xl);

    auto* banner = new ZBanner(QStringLiteral("Export its item and customer lists to Excel or CSV, then import them here. "
                                              "Your products, prices, barcodes, stock and customer dues come across — "
                                              "nothing to type again."),
                               ZTone::brand, QStringLiteral("Moving from another billing software?"));
    banner->setIcon(ZIcon("compare_arrows"));
    column->addWidget(banner);

    for (const MasterKind kind : {MasterKind::products, MasterKind::customers, MasterKind::suppliers}) {
        auto* in = new ZListRow(QStringLiteral("Import from Excel or CSV"), importSubtitle(kind));
        in->setObjectName(rowName("import ", kind));
        in->setIcon(ZIcon("upload_file"), ZTone::brand);
        auto* out = new ZListRow(QStringLiteral("Export to Excel"),
                                 QStringLiteral("Every ") + MasterKindX::singular(kind) +
                                     QStringLiteral(", in the columns import reads back"));
        out->setObjectName(rowName("export ", kind));
        out->setIcon(ZIcon("download"), ZTone::success);
        for (ZListRow* row : {in, out}) {
            row->setTappable(true);
            row->setChevron(true);
        }
        // `kind` is copied into the handlers, since the loop variable is gone by the time a row is
        // clicked.
        connect(in, &ZControl::clicked, this, [this, kind] { openImport(kind); });
        // The future is dropped: exportList shows its own messages and nothing here waits for it.
        connect(out, &ZControl::clicked, this, [this, kind] { MastersActions::exportList(this, m_container, kind); });
        column->addWidget(new ZListGroup({in, out}, MasterKindX::title(kind)));
    }
    column->addStretch(1);

    ZPageSpec spec;
    spec.title = QStringLiteral("Import & export");
    spec.subtitle = QStringLiteral("Your lists in and out of Excel");
    spec.scrollable = true;
    spec.maxWidth = 720;
    build(body, spec);
}

ZListRow* MastersScreen::importRow(MasterKind kind) const { return findChild<ZListRow*>(rowName("import ", kind)); }
ZListRow* MastersScreen::exportRow(MasterKind kind) const { return findChild<ZListRow*>(rowName("export ", kind)); }

void MastersScreen::openImport(MasterKind kind) {
    ZNavigator* nav = ZNavigator::of(this);
    // Leaves before the import page is made, so no page is created that nobody would take over.
    if (!nav) return;
    nav->push(m_container.read(screenRoutesProvider)
                  .page(m_container, Route::importScreen, QStringLiteral("Import ") + MasterKindX::many(kind),
                        QVariant::fromValue(kind)));
}
