#pragma once

#include "online/menu_service.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QList>
#include <optional>

class ZText;

// The QR menu as a guest sees it after scanning a table's code: the shop's name, tagline
// and whether the kitchen is open, then the dishes on the menu by category with their
// photos, veg marks and prices, sold-out ones dimmed. Reads only this computer's data, so
// it works offline and before the first publish.
class QrMenuPreview : public ZPage {
    Q_OBJECT
public:
    explicit QrMenuPreview(ProviderContainer& container, QWidget* parent = nullptr);

    // The dishes shown (hidden ones left out), once read.
    const std::optional<QList<MenuDish>>& dishes() const { return m_dishes; }
    // The category headings shown, in order ("" for dishes without one).
    QStringList groups() const;

private:
    void showHeader();
    void showDishes();

    ProviderContainer& m_container;
    QWidget* m_headerHolder;
    QWidget* m_header = nullptr;
    QWidget* m_listHolder;
    QWidget* m_list = nullptr;
    std::optional<QList<MenuDish>> m_dishes;
};
