#pragma once

#include "data/models/app_settings.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QList>

class ReceiptPreview;
class SettingsController;
class ZButton;
class ZSegmented;
class ZText;
class ZTextField;
class ZToggleRow;

// "Receipt & sale options": the texts every bill carries (prefix, the line under the
// shop name, the footer), the language of item names with the shop's Malayalam name,
// six switches of sale behaviour, and a preview of a sample bill. The texts and the
// language are held on the page and stored together by Save (trimmed, one journaled
// settings change); each switch is stored the moment it is flipped. The preview follows
// every keystroke; the sample bill's number follows the stored prefix.
class ReceiptSettingsScreen : public ZPage {
    Q_OBJECT
public:
    explicit ReceiptSettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void save();
    ReceiptPreview* preview() const { return m_preview; }

private:
    QWidget* buildBody();
    // The page's sections, top to bottom.
    QList<QWidget*> textSection(const AppSettings& s);
    QList<QWidget*> malayalamSection(const AppSettings& s);
    QList<QWidget*> saleBehaviourSection();
    QList<QWidget*> previewSection();
    // The stored settings with the held values as typed (untrimmed).
    AppSettings edited() const;
    void refreshPreview();
    void syncSwitches();
    void setFlag(bool AppSettings::*field, bool value);

    ProviderContainer& m_container;
    SettingsController& m_settings;
    BillLanguage m_language = BillLanguage::english;
    ZTextField* m_prefix = nullptr;
    ZText* m_numbering = nullptr;
    ZTextField* m_header = nullptr;
    ZTextField* m_footer = nullptr;
    ZButton* m_mlFooter = nullptr;
    ZSegmented* m_languages = nullptr;
    ZText* m_languageCaption = nullptr;
    ZTextField* m_shopMl = nullptr;
    QList<std::pair<ZToggleRow*, bool AppSettings::*>> m_switches;
    ZToggleRow* m_khata = nullptr;
    ReceiptPreview* m_preview = nullptr;
};
