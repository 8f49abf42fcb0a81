#pragma once

#include "data/models/app_settings.h"
#include "printing/bill_elements.h"
#include "printing/receipt_builder.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QList>

class BillDesignDraft;
class BillDesignGallery;
class BillLinesSection;
class BillLogoSection;
class BillOwnLinesSection;
class BillPartsSection;
class BillView;
class PrinterSettingsController;
class SettingsController;
class ZButton;
class ZSectionHeader;

// "Bill design": the owner shapes the bill every printer, PDF and screen shows. A working
// copy of the shop's design (and of the units flag) is edited through the sections and
// shown at once on a sample bill laid out at this device's paper; "Save design" stores
// both in one settings change. Leaving with unsaved changes asks first.
class BillDesignScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int sideBySideFrom = 820;
    static constexpr int previewColumn = 380;
    static constexpr int previewMaxWidth = 360;

    explicit BillDesignScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~BillDesignScreen() override;

    // The working copy differs from the stored design or units flag.
    bool isDirty() const;
    void save();
    void useReady(const BillDesign& ready);
    void startOver();
    void openPart(BillPart part);
    void openPreview();

    // The sample bill of a design: the fixed sample sale under the stored settings with
    // that design and the working units flag, a khata balance of 500 before it.
    ReceiptData sample(const BillDesign& design) const;
    // The sample laid out at this device's paper.
    QList<BillEl> sampleElements(const BillDesign& design) const;

    BillDesignDraft& draft() const { return *m_draft; }
    BillView* preview() const { return m_preview; }
    BillDesignGallery* gallery() const { return m_gallery; }
    BillPartsSection* parts() const { return m_parts; }
    BillLogoSection* logo() const { return m_logo; }
    BillOwnLinesSection* ownLines() const { return m_ownLines; }
    ZButton* saveButton() const { return m_save; }
    QString previewSubtitle() const;

private:
    QWidget* buildBody();
    QWidget* buildBar();
    void redraw();
    void paperChanged();

    ProviderContainer& m_container;
    SettingsController& m_settings;
    PrinterSettingsController& m_printer;
    BillDesignDraft* m_draft = nullptr;
    BillDesignGallery* m_gallery = nullptr;
    BillPartsSection* m_parts = nullptr;
    BillLinesSection* m_lines = nullptr;
    BillLogoSection* m_logo = nullptr;
    BillOwnLinesSection* m_ownLines = nullptr;
    ZSectionHeader* m_previewHeader = nullptr;
    BillView* m_preview = nullptr;
    ZButton* m_save = nullptr;
    int m_cols = 0;
    int m_paperMm = 0;
    bool m_saving = false;
};
