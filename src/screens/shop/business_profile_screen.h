#pragma once

#include "data/models/app_settings.h"
#include "ui/layout/z_page.h"

#include <QHash>
#include <QList>
#include <QString>

class ProviderContainer;
class ZButton;
class ZTextField;

// "Shop details": the shop's identity printed at the top of bills. The fields are filled
// once from the profile as the screen opens; Save writes the nine texts (trimmed, the
// GSTIN in capitals) into the profile current at that moment, so a change from another
// device to the profile's other fields is kept. The state is written only when it was
// changed here. The Shop ID is typed here while the shop has none; once set it changes
// only through "Change", behind the owner PIN.
class BusinessProfileScreen : public ZPage {
    Q_OBJECT
public:
    explicit BusinessProfileScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The fields by profile key ("businessName" ... "gstin", "state"), and "shopId" while
    // the shop has none.
    ZTextField* field(const QString& key) const;
    // The nine text fields and the state in Tab order.
    QList<ZTextField*> fields() const;
    ZButton* saveButton() const { return m_save; }
    bool isWide() const { return m_wide; }

    void save();
    void changeShopId();
    // Only a new Shop ID is typed: no name and no other detail.
    bool onlyShopIdTyped() const;
    void saveShopIdAlone();
    void chooseState();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void arrange();
    void showShopId(const QString& id);
    void setSaving(bool saving);
    void chainTabs();

    ProviderContainer& m_container;
    BusinessProfile m_opened;
    QHash<QString, ZTextField*> m_fields;
    QStringList m_order;
    QWidget* m_idHolder;
    QWidget* m_idCard = nullptr;
    ZTextField* m_shopId = nullptr;
    QWidget* m_formHolder;
    QWidget* m_form = nullptr;
    ZButton* m_save;
    bool m_wide = false;
    bool m_arranged = false;
    bool m_saving = false;
};
