/*
 * Shows and edits the points rules, the discount offers and the customers with the most points.
 * Two feeds drive the page: a settings change runs sync(), which rewrites the rule texts and draws
 * the offers block anew, and pointsLeadersProvider runs showHolders(), which does the same for the
 * customers. A click starts a chain of futures (owner check, prompt or form, save) that touches no
 * row itself; the result comes back through those two feeds. Rule and offer edits reach
 * saveLoyalty() as functions from old settings to new, while points go to the customer service.
 */
#include "screens/loyalty/loyalty_screen.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "providers/loyalty_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/settings_save.h"
#include "screens/loyalty/offer_form.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The switch at the end of an offer row: a control of its own, so a tap on it switches
// the offer while a tap on the rest of the row edits it. It shows what it is given.
class OfferSwitch : public ZControl {
public:
    // The inner ZSwitch only draws the state: it lets mouse events through, so the press lands on
    // this control, which reports the click without flipping anything. There is no setter; a new
    // value arrives as a new OfferSwitch when sync() draws the offers again.
    explicit OfferSwitch(bool on, QWidget* parent = nullptr) : ZControl(parent), m_switch(new ZSwitch(this)) {
        m_switch->setValue(on);
        m_switch->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(ZSpace::noMargins);
        box->addWidget(m_switch);
        setInteractive(true);
    }
    bool value() const { return m_switch->value(); }
    QSize sizeHint() const override { return m_switch->sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    // This control takes the click in place of the inner switch, so it also has to report itself
    // as checkable and pass on the switch's state.
    void addAccessibleState(QAccessible::State& state) const override {
        state.checkable = true;
        state.checked = m_switch->value();
    }

protected:
    double ringRadius() const override { return 16; }

private:
    ZSwitch* m_switch;
};

// The fixed texts of one rule: key ends the row's object name ("rule-earn"), title heads the row,
// prompt and label go to the dialog in changeRule().
struct RuleSpec {
    const char* key;
    const char* title;
    const char* prompt;
    const char* label;
};

// Indexed by int(Rule), so the order must match the enum earn, worth, useFrom. With two entries
// swapped, a row would carry one rule's title over another rule's value.
const RuleSpec kRules[] = {
    {"earn", "Earn", "Points for every ₹100", "Points"},
    {"worth", "Worth", "What 1 point is worth", "₹"},
    {"useFrom", "Use from", "Fewest points to pay with", "Points"},
};

// The stored number behind a rule, used as the starting text of its prompt. A new enumerator needs
// a case here, in ruleChange() and in ruleText(), or it falls through to the empty result at the
// end.
double ruleValue(LoyaltyScreen::Rule rule, const LoyaltySettings& l) {
    switch (rule) {
    case LoyaltyScreen::Rule::earn: return l.earnPer100;
    case LoyaltyScreen::Rule::worth: return l.pointValue;
    case LoyaltyScreen::Rule::useFrom: return l.minRedeem;
    }
    return 0;
}

// The counterpart of ruleValue(): names the one field that changes and leaves the others at their
// defaults. changeRule() hands the result to LoyaltySettings::copyWith().
LoyaltyChange ruleChange(LoyaltyScreen::Rule rule, double value) {
    switch (rule) {
    case LoyaltyScreen::Rule::earn: return {.earnPer100 = value};
    case LoyaltyScreen::Rule::worth: return {.pointValue = value};
    case LoyaltyScreen::Rule::useFrom: return {.minRedeem = value};
    }
    return {};
}

}  // namespace

// The base is built as Deferred because the content does not exist yet; build() gets the finished
// column further down.
LoyaltyScreen::LoyaltyScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_settings(container.read(settingsProvider)) {
    setObjectName(QStringLiteral("LoyaltyScreen"));

    auto* pointsHeader = new ZSectionHeader(QStringLiteral("Points"),
                                            QStringLiteral("Earned on every bill with a customer; used at checkout"));
    // Fills m_rules, which sync() writes to without a null check, so it has to run before the
    // first sync().
    QWidget* rules = buildRules();
    m_example = new ZText(QString(), ZTextKind::caption);
    m_example->setObjectName(QStringLiteral("loyaltyExample"));
    m_example->setColor(&ZColors::textMuted);

    auto* offersHeader =
        new ZSectionHeader(QStringLiteral("Offers"), QStringLiteral("The best one shows at checkout, one click to apply"));
    offersHeader->setAction(QStringLiteral("New offer"));
    offersHeader->actionButton()->setObjectName(QStringLiteral("newOffer"));
    connect(offersHeader, &ZSectionHeader::actionTriggered, this, [this] { editOffer(std::nullopt); });
    // An empty holder with a fixed place in the column. sync() swaps the block inside it, so the
    // rest of the page stays as it is. The layout is installed first because the next line reads
    // it back through layout().
    m_offersHolder = new QWidget;
    m_offersHolder->setObjectName(QStringLiteral("offers"));
    new QVBoxLayout(m_offersHolder);
    m_offersHolder->layout()->setContentsMargins(ZSpace::noMargins);

    auto* leadersHeader = new ZSectionHeader(QStringLiteral("Most points"), QStringLiteral("Click to give or take points"));
    // The same arrangement for the customers: showHolders() swaps what is inside this holder.
    m_pointsHolder = new QWidget;
    m_pointsHolder->setObjectName(QStringLiteral("pointsLeaders"));
    new QVBoxLayout(m_pointsHolder);
    m_pointsHolder->layout()->setContentsMargins(ZSpace::noMargins);

    auto* column = new ZSectionedColumn({pointsHeader, screenGap(8), rules, screenGap(8), m_example, screenGap(24),
                                         offersHeader, screenGap(8), m_offersHolder, screenGap(24), leadersHeader,
                                         screenGap(8), m_pointsHolder});
    ZPageSpec spec;
    spec.onAdd = [this] { editOffer(std::nullopt); };
    spec.title = QStringLiteral("Loyalty points & offers");
    spec.subtitle = QStringLiteral("Bring customers back");
    spec.scrollable = true;
    spec.entrance = true;
    build(column, spec);

    // Later changes to the settings arrive through this connection; the direct call after it fills
    // the page for the first time.
    connect(&m_settings, &SettingsController::changed, this, &LoyaltyScreen::sync);
    sync();
    // Comes last because showHolders() puts its view into m_pointsHolder. The subscription is kept
    // in a member so that it lasts as long as the page.
    m_leaders = container.watch(this, pointsLeadersProvider,
                                [this](const AsyncValue<QList<PointsHolder>>& v) { showHolders(v); });
}

// ---- Texts

QString LoyaltyScreen::ruleText(Rule rule, const LoyaltySettings& l) {
    switch (rule) {
    case Rule::earn:
        return ZFormat::count(l.earnPer100, QStringLiteral("point")) +
               QStringLiteral(" for every ₹100");
    case Rule::worth: return QStringLiteral("1 point = ") + ZFormat::money(l.pointValue) + QStringLiteral(" off a bill");
    case Rule::useFrom: return ZFormat::count(l.minRedeem, QStringLiteral("point"));
    }
    return {};
}

QString LoyaltyScreen::exampleText(const LoyaltySettings& l) {
    // ₹1,000 holds ten lots of ₹100, hence 10 times the earn rate. At 2 points per ₹100 and ₹0.50
    // a point, this gives 20 points worth ₹10. The rupees are worked out from the points as shown,
    // so the two figures in the sentence agree.
    const double points = r2(10 * l.earnPer100);
    const double rupees = r2(points * l.pointValue);
    return QStringLiteral("A ₹1,000 bill earns ") + ZFormat::count(points, QStringLiteral("point")) + QStringLiteral(", worth ") +
           ZFormat::money(rupees) + QStringLiteral(" next time.");
}

QString LoyaltyScreen::offerSubtitle(const Offer& offer) {
    QString out = offer.summary();
    // An offer without an end date shows its summary alone.
    if (offer.until) out += QStringLiteral(" · till ") + ZFormat::dateShort(*offer.until);
    return out;
}

std::optional<double> LoyaltyScreen::typedPoints(const QString& text) {
    QString cleaned = text;
    // The prompt suggests typing "+20", so the plus is dropped before parsing; a minus stays and
    // makes the result negative. Trimming afterwards also removes a space behind the plus: "+ 20"
    // gives 20 and "-20" gives -20.
    cleaned.remove(QLatin1Char('+'));
    cleaned = cleaned.trimmed();
    bool ok = false;
    const double points = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(points) || points == 0) return std::nullopt;
    return points;
}

// ---- Views

QWidget* LoyaltyScreen::buildRules() {
    auto* card = new ZCard(ZCardTone::plain, 8);
    card->setObjectName(QStringLiteral("loyaltyRules"));
    // The 3 is the size of m_rules and the number of entries in kRules, and i doubles as the enum
    // value. Subtitles stay empty here, since sync() writes them.
    for (int i = 0; i < 3; ++i) {
        const Rule rule = Rule(i);
        auto* row = new ZListRow(QString::fromUtf8(kRules[i].title));
        row->setObjectName(QStringLiteral("rule-") + QString::fromLatin1(kRules[i].key));
        row->setTappable(true);
        row->setChevron(true);
        connect(row, &ZControl::clicked, this, [this, rule] { changeRule(rule); });
        if (i > 0) card->add(new ZDivider(0, 12));
        card->add(row);
        m_rules[i] = row;
    }
    return card;
}

void LoyaltyScreen::sync() {
    // Runs after any settings change, not just one to loyalty, so it must be harmless to repeat.
    // It only reads the settings and writes to widgets.
    const LoyaltySettings& l = m_settings.state().loyalty;
    for (int i = 0; i < 3; ++i) m_rules[i]->setSubtitle(ruleText(Rule(i), l));
    m_example->setText(exampleText(l));
    // The offers are drawn again; focus on one of them stays on its new row.
    QWidget* focused = m_offers ? m_offers->focusWidget() : nullptr;
    // focusWidget() names the child that last had focus even when focus has since moved elsewhere,
    // so hasFocus() is asked too; without it a redraw would pull focus back into the offers. The
    // object name is kept rather than the pointer, because the widget itself is about to be
    // replaced.
    const QString focusName = focused && focused->hasFocus() ? focused->objectName() : QString();
    // From here on m_offers is the new block, which is where the lookup below searches. If the
    // focused offer was removed, nothing carries its name and focus is left alone.
    replaceBlock(m_offersHolder, m_offers, offersView(l));
    if (!focusName.isEmpty())
        if (auto* again = m_offers->findChild<QWidget*>(focusName)) again->setFocus();
}

// Builds a new block on each call and connects its rows; sync() puts it in place. The settings
// passed in are the only source for what the rows show.
QWidget* LoyaltyScreen::offersView(const LoyaltySettings& l) {
    if (l.offers.isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("local_offer"), QStringLiteral("No offers yet"),
                                      QStringLiteral("For example: 5% off above ₹1,000, or ₹50 off above ₹500 this festival week."),
                                      ZTone::brand, true);
        empty->setObjectName(QStringLiteral("noOffers"));
        empty->setAction(QStringLiteral("New offer"));
        connect(empty, &ZEmptyState::actionTriggered, this, [this] { editOffer(std::nullopt); });
        return empty;
    }
    // Read once so that all rows are judged against the same moment. The icon colour is as of this
    // drawing: an offer that ends while the page stays open keeps its colour until the next
    // sync().
    const QDateTime now = m_container.now();
    auto* card = new ZCard(ZCardTone::plain, 8);
    bool first = true;
    for (const Offer& offer : l.offers) {
        auto* row = new ZListRow(offer.name, offerSubtitle(offer));
        row->setObjectName(QStringLiteral("offer-") + offer.id);
        row->setIcon(ZIcon("local_offer"), offer.liveOn(now) ? ZTone::success : ZTone::neutral);
        row->setTappable(true);
        auto* sw = new OfferSwitch(offer.on);
        sw->setObjectName(QStringLiteral("offerSwitch-") + offer.id);
        row->setTrailing(sw);
        const QString id = offer.id;
        // The row holds its own copy of the offer, which the form starts from. A saved change
        // leads to a redraw, and with it to fresh copies.
        connect(row, &ZControl::clicked, this, [this, offer] { editOffer(offer); });
        // The switch still shows the stored state when clicked, so the wish is its opposite: a
        // click on one that shows on asks for off.
        connect(sw, &ZControl::clicked, this, [this, id, sw] { switchOffer(id, !sw->value()); });
        if (!first) card->add(new ZDivider(0, 12));
        card->add(row);
        first = false;
    }
    return card;
}

void LoyaltyScreen::showHolders(const AsyncValue<QList<PointsHolder>>& value) {
    // A reload keeps the rows shown until the new ones land.
    if (value.isLoading() && m_points) return;
    QWidget* view = nullptr;
    // Reached only before any block has been shown, given the return above. After that a reload
    // leaves the old view standing, and this includes the error view after "Try again".
    if (value.isLoading()) {
        auto* skeleton = new QWidget;
        auto* rows = new QVBoxLayout(skeleton);
        rows->setContentsMargins(ZSpace::noMargins);
        for (int i = 0; i < 3; ++i) rows->addWidget(new ZSkeletonRow);
        view = skeleton;
    } else if (value.hasError()) {
        auto* error = new ZErrorState(value.errorMessage(), true);
        error->setAction(QStringLiteral("Try again"));
        connect(error, &ZEmptyState::actionTriggered, this,
                [this] { m_container.invalidate(pointsLeadersProvider); });
        view = error;
    } else if (value.value().isEmpty()) {
        auto* none = new ZText(QStringLiteral("No customer has points yet. Pick a customer at checkout and the bill "
                                              "earns them."),
                               ZTextKind::caption);
        none->setColor(&ZColors::textMuted);
        view = none;
    } else {
        auto* card = new ZCard(ZCardTone::plain, 8);
        bool first = true;
        for (const PointsHolder& holder : value.value()) {
            const Customer& c = holder.customer;
            auto* row = new ZListRow(c.name, c.phone.trimmed().isEmpty() ? QString() : c.phone);
            // A customer without an id gets the name "holder-0"; a click on such a row ends at
            // once in adjustPoints().
            row->setObjectName(QStringLiteral("holder-") + QString::number(c.id.value_or(0)));
            row->setLeading(new ZAvatar(c.name, 36));
            auto* points = new ZText(ZFormat::count(holder.points, QStringLiteral("pt")), ZTextKind::bodyStrong);
            row->setTrailing(points);
            row->setTappable(true);
            // Captures the holder by value, because the list it comes from belongs to the
            // provider's value and not to the row.
            connect(row, &ZControl::clicked, this, [this, holder] { adjustPoints(holder); });
            if (!first) card->add(new ZDivider(0, 12));
            card->add(row);
            first = false;
        }
        view = card;
    }
    view->setObjectName(view->objectName().isEmpty() ? QStringLiteral("pointsView") : view->objectName());
    replaceBlock(m_pointsHolder, m_points, view);
}

ZListRow* LoyaltyScreen::ruleRow(Rule rule) const { return m_rules[int(rule)]; }

// Null when there is no block yet or no offer with this id. Don't keep the pointer across a
// settings change, since sync() replaces the rows.
ZListRow* LoyaltyScreen::offerRow(const QString& id) const {
    return m_offers ? m_offers->findChild<ZListRow*>(QStringLiteral("offer-") + id) : nullptr;
}

// Empty when there are no offers, as the empty state holds no offer rows. The prefix ends in a
// hyphen, so names starting with "offerSwitch-" don't match it.
QList<ZListRow*> LoyaltyScreen::offerRows() const {
    QList<ZListRow*> out;
    if (!m_offers) return out;
    for (ZListRow* row : m_offers->findChildren<ZListRow*>())
        if (row->objectName().startsWith(QLatin1String("offer-"))) out << row;
    return out;
}

// Empty while the skeleton, the error or the "no points" text is shown, because none of those
// views has a row named "holder-".
QList<ZListRow*> LoyaltyScreen::holderRows() const {
    QList<ZListRow*> out;
    if (!m_points) return out;
    for (ZListRow* row : m_points->findChildren<ZListRow*>())
        if (row->objectName().startsWith(QLatin1String("holder-"))) out << row;
    return out;
}

// ---- Flows

void LoyaltyScreen::saveLoyalty(const std::function<LoyaltySettings(const LoyaltySettings&)>& change) {
    // The change is applied to the settings that saveSettings() hands over, not to a copy taken
    // when a dialog opened, so an edit made in the meantime isn't overwritten with old values.
    // Only the loyalty part differs in the result.
    saveSettings(this, m_settings, [change](const AppSettings& s) {
        AppSettings next = s;
        next.loyalty = change(s.loyalty);
        return next;
    });
}

// Asks for the number first and for the owner second, so a cancelled prompt or an unusable number
// ends the flow without an owner check.
void LoyaltyScreen::changeRule(Rule rule) {
    const RuleSpec& spec = kRules[int(rule)];
    ZPromptTextOptions options;
    options.label = QString::fromUtf8(spec.label);
    options.initial = ZFormat::input(ruleValue(rule, m_settings.state().loyalty));
    options.amount = true;
    whenResult(this, zPromptText(this, QString::fromUtf8(spec.prompt), options),
               [this, rule](const std::optional<QString>& answer) {
                   if (!answer) return;
                   bool ok = false;
                   const double value = answer->trimmed().toDouble(&ok);
                   // Zero passes here, unlike in typedPoints(): a rule may be set to 0. Text that
                   // isn't a number, or a negative one, leaves the rule as it was.
                   if (!ok || !std::isfinite(value) || value < 0) return;
                   whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("change loyalty rules")),
                              [this, rule, value](bool allowed) {
                                  if (!allowed) return;
                                  saveLoyalty([rule, value](const LoyaltySettings& l) {
                                      return l.copyWith(ruleChange(rule, value));
                                  });
                              });
               });
}

void LoyaltyScreen::switchOffer(const QString& id, bool on) {
    // The switch shows the stored value until the change is allowed and saved.
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("change loyalty rules")),
               [this, id, on](bool allowed) {
                   if (!allowed) return;
                   saveLoyalty([id, on](const LoyaltySettings& l) {
                       // Works on a copy of the list and finds the offer by id, not by position.
                       // If the offer is gone by now, the list is stored unchanged.
                       QList<Offer> offers = l.offers;
                       for (Offer& o : offers)
                           if (o.id == id) o.on = on;
                       return l.copyWith({.offers = offers});
                   });
               });
}

// With no offer the form starts a new one. The owner check comes before the form here, so nobody
// fills it in only to be refused.
void LoyaltyScreen::editOffer(const std::optional<Offer>& offer) {
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("change offers")),
               [this, offer](bool allowed) {
                   if (!allowed) return;
                   whenResult(this, showOfferForm(this, m_container, offer), [this](const std::optional<Offer>& result) {
                       // No result means the form was closed without saving or removing.
                       if (!result) return;
                       const Offer saved = *result;
                       saveLoyalty([saved](const LoyaltySettings& l) {
                           QList<Offer> offers = l.offers;
                           qsizetype at = -1;
                           for (qsizetype i = 0; i < offers.size(); ++i)
                               if (offers[i].id == saved.id) {
                                   at = i;
                                   break;
                               }
                           // The form signals removal with a value of 0. With offers A and B
                           // stored, B at value 0 leaves A; B at 50 replaces B in its place; an
                           // unknown C at 50 is added at the end. Removing an id that isn't in the
                           // list changes nothing.
                           if (saved.v > 0) {
                               if (at >= 0)
                                   offers[at] = saved;
                               else
                                   offers.append(saved);
                           } else if (at >= 0) {
                               offers.removeAt(at);
                           }
                           return l.copyWith({.offers = offers});
                       });
                   });
               });
}

void LoyaltyScreen::adjustPoints(const PointsHolder& holder) {
    if (!holder.customer.id) return;
    // Copied out before the first wait: holder is a reference, and the row that owns it may be
    // redrawn before the answers arrive.
    const qint64 id = *holder.customer.id;
    const QString name = holder.customer.name;
    const double has = holder.points;
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("change points by hand")),
               [this, id, name, has](bool allowed) {
                   if (!allowed) return;
                   ZPromptTextOptions options;
                   options.label = QStringLiteral("Points");
                   options.subtitle = QStringLiteral("Has ") + ZFormat::number(has) +
                                      QStringLiteral(". Type +20 to give, -20 to take.");
                   whenResult(this, zPromptText(this, QStringLiteral("Points for ") + name, options),
                              [this, id](const std::optional<QString>& answer) {
                                  const std::optional<double> points = answer ? typedPoints(*answer) : std::nullopt;
                                  if (!points) return;
                                  // The points list and every balance follow the ledger's table.
                                  const double change = *points;
                                  // The signed number goes in as a change, not as a new balance:
                                  // for a customer who has 50, typing -20 passes -20 and not 30.
                                  whenDone(this,
                                           m_container.read(customerServiceProvider).adjustPoints(id, change),
                                           [this](const QFuture<void>& done) {
                                               ZFailure::failed(this, done, QStringLiteral("Could not save: "));
                                           });
                              });
               });
}
