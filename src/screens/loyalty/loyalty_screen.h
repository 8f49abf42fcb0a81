#pragma once

#include "data/models/loyalty_points.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct LoyaltySettings;
struct Offer;
class SettingsController;
class ZListRow;
class ZText;

// "Loyalty points & offers": the three rules, the discount offers and the customers
// holding the most points. Every change passes the owner check first; rules and offers
// are stored in the settings, points go through the points ledger. Holds no state of its
// own: it follows the settings and the points leaders' provider.
class LoyaltyScreen : public ZPage {
    Q_OBJECT
public:
    enum class Rule { earn, worth, useFrom };

    explicit LoyaltyScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The rule rows' values and the caption under them.
    static QString ruleText(Rule rule, const LoyaltySettings& loyalty);
    static QString exampleText(const LoyaltySettings& loyalty);
    // An offer row's subtitle: its summary, then " · till " and the end date.
    static QString offerSubtitle(const Offer& offer);
    // The points typed to give or take: "+" removed, trimmed, a finite number other than
    // 0; none for anything else.
    static std::optional<double> typedPoints(const QString& text);

    // The flows behind the rows.
    void changeRule(Rule rule);
    void editOffer(const std::optional<Offer>& offer);
    void switchOffer(const QString& id, bool on);
    void adjustPoints(const PointsHolder& holder);

    ZListRow* ruleRow(Rule rule) const;
    ZText* exampleCaption() const { return m_example; }
    // An offer's row ("offer-<id>") and a holder's row ("holder-<customer id>").
    ZListRow* offerRow(const QString& id) const;
    QList<ZListRow*> offerRows() const;
    QList<ZListRow*> holderRows() const;
    QWidget* offersBlock() const { return m_offers; }
    QWidget* pointsBlock() const { return m_points; }

private:
    QWidget* buildRules();
    // Shows the stored rules and offers.
    void sync();
    QWidget* offersView(const LoyaltySettings& loyalty);
    void showHolders(const AsyncValue<QList<PointsHolder>>& value);
    void saveLoyalty(const std::function<LoyaltySettings(const LoyaltySettings&)>& change);

    ProviderContainer& m_container;
    SettingsController& m_settings;
    ZListRow* m_rules[3] = {};
    ZText* m_example = nullptr;
    QWidget* m_offersHolder = nullptr;
    QWidget* m_offers = nullptr;
    QWidget* m_pointsHolder = nullptr;
    QWidget* m_points = nullptr;
    ProviderSubscription m_leaders;
};
