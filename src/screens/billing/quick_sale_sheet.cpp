/*
 * Turns a typed amount into an open item on the cart, in a small form shown as a sheet. The
 * constructor lays out the fields and leads both Enter and the button to add(). That method checks
 * the input, writes to the cart and closes the sheet with true, the value the future of
 * showQuickSaleSheet() then carries. The chosen GST rate is kept beside the fields and stays empty
 * until a chip is tapped.
 */
#include "screens/billing/quick_sale_sheet.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "constants/gst_rates.h"
#include "data/models/app_settings.h"
#include "platform/haptics.h"
#include "providers/settings_providers.h"
#include "screens/billing/bill_panel.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPromise>
#include <QVBoxLayout>

QuickSaleForm::QuickSaleForm(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_amount(new ZTextField(1, this)), m_name(new ZTextField(1, this)),
      m_qty(new ZTextField(1, this)), m_add(new ZButton(QStringLiteral("Add to bill"), ZButtonVariant::primary,
                                                        ZButtonSize::lg, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::m);

    m_amount->setLabel(QStringLiteral("Amount (₹)"));
    m_amount->setHint(QStringLiteral("0"));
    m_amount->setNumeric(true);
    m_amount->setFontSize(22);
    // At most seven digits, then a point and up to two decimals, such as 1234567.50. Every part is
    // optional, so an emptied field matches too and add() still has to check the number.
    m_amount->setFilters({ZInputFilters::matching(QStringLiteral("\\d{0,7}(\\.\\d{0,2})?"))});
    m_amount->setAutofocus(true);
    connect(m_amount, &ZTextField::changed, this, [this] { m_amount->setError({}); });
    connect(m_amount, &ZTextField::submitted, this, [this] { add(); });
    column->addWidget(m_amount);

    auto* row = new QHBoxLayout;
    row->setSpacing(ZSpace::m);
    m_name->setLabel(QStringLiteral("Item name (optional)"));
    m_name->setHint(QStringLiteral("e.g. Loose rice"));
    m_qty->setLabel(QStringLiteral("Qty"));
    m_qty->setText(QStringLiteral("1"));
    // Three decimals allow part quantities such as 0.125.
    m_qty->setFilters({ZInputFilters::matching(QStringLiteral("\\d{0,5}(\\.\\d{0,3})?"))});
    // Enter in any field adds the item, as the button does.
    connect(m_name, &ZTextField::submitted, this, [this] { add(); });
    connect(m_qty, &ZTextField::submitted, this, [this] { add(); });
    row->addWidget(m_name, 3);
    row->addWidget(m_qty, 2);
    column->addLayout(row);

    // The setting is read once, while the form is built; with GST off there are no chips and add()
    // passes no rate.
    if (m_container.read(settingsProvider).state().gstEnabled) buildRates();
    column->addSpacing(ZSpace::s);

    m_add->setIcon(ZIcon("add_shopping_cart"));
    m_add->setExpand(true);
    connect(m_add, &ZControl::clicked, this, &QuickSaleForm::add);
    column->addWidget(m_add);
}

void QuickSaleForm::buildRates() {
    auto* label = new ZText(QStringLiteral("GST rate"), ZTextKind::label, this);
    // The rate in force is only shown as selected, not stored: m_rate stays empty, so an untouched
    // row of chips still means the default rate.
    const double current = m_rate.value_or(m_container.read(settingsProvider).state().defaultGstRate);
    QList<ZChoice> options;
    for (const double rate : GstRates::optionsWith(current))
        options << ZChoice{rate, rate == 0 ? QStringLiteral("No GST") : ZFormat::number(rate) + QStringLiteral("%"), {}};
    m_rates = new ZFilterChips(options, this);
    m_rates->setWrap(true);
    m_rates->setSelected(current);
    connect(m_rates, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        m_rate = v.toDouble();
        m_rates->setSelected(v);
    });
    // Relies on the constructor having installed a QVBoxLayout and on being called before the
    // button is added, which puts the chips above it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(label);
    column->addWidget(m_rates);
}

void QuickSaleForm::add() {
    const auto amount = zTypedNumber(m_amount->text());
    if (!amount || *amount <= 0) {
        m_amount->setError(QStringLiteral("Enter the amount"));
        return;
    }
    auto qty = zTypedNumber(m_qty->text());
    // Unlike the amount, a quantity that is empty, unreadable or 0 does not stop the sale: it
    // counts as 1.
    if (!qty || *qty <= 0) qty = 1;
    m_container.read(cartProvider).addOpenItem(m_name->text(), *amount, *qty, m_rate);
    Haptics::lightImpact();
    ZFeedback::closeSheet(this, true);
}

QFuture<bool> showQuickSaleSheet(QWidget* context, ProviderContainer& container) {
    auto* form = new QuickSaleForm(container);
    const QFuture<std::optional<bool>> closed = ZFeedback::sheet<bool>(
        context, form, QStringLiteral("Quick sale"), {.subtitle = QStringLiteral("Add an item without setting it up first")});
    // A sheet closed without a value counts as nothing added.
    return thenHere(closed, [](const std::optional<bool>& added) { return added.value_or(false); });
}
