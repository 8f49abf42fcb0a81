#pragma once

#include "labels/label_layout.h"
#include "labels/label_settings.h"
#include "printing/printer_links.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <QList>
#include <functional>
#include <optional>

class LabelPreview;
class QBoxLayout;
class QScrollArea;
class ZSegmented;
class ZTextField;
class ZText;

// "Choose the label printer": the printers installed on this computer in a sheet; none
// when it is dismissed. While the list is read, a loading row; no printers (or a failed
// lookup): "No printers installed".
QFuture<std::optional<FoundPrinter>> showInstalledPrinterPicker(QWidget* context, ProviderContainer& container);

// "Label settings": this device's label printing, applied and saved at every change, with
// a live preview of a sample label. Leaving the page (Back, Escape, Alt+Left) gives the
// current LabelSettings as the route's result.
class LabelSettingsScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int previewHeight = 180;
    static constexpr int wideFrom = 1100;

    LabelSettingsScreen(ProviderContainer& container, LabelSettings settings, QWidget* parent = nullptr);

    const LabelSettings& settings() const { return m_s; }
    LabelPreview* preview() const { return m_preview; }
    // The three sample items.
    static LabelItem sampleItem();
    static LabelItem testItem();
    // "5 mm", "0.5 mm".
    static QString mmText(double mm);

    // _set: makes `next` the page's record and saves it.
    void apply(const LabelSettings::Changes& changes);
    void customSize();
    void pickPrinter();
    void testPrint();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSections();
    // The page's sections, each its header, cards and the gap after them.
    QList<QWidget*> printerSection();
    QList<QWidget*> sizeSection();
    QList<QWidget*> contentSection();
    QList<QWidget*> textSection();
    QList<QWidget*> barcodeSection();
    QList<QWidget*> labelPrinterSection();
    QList<QWidget*> billTearSection();
    QList<QWidget*> placeSection();
    QWidget* testButton();
    QWidget* previewCard();
    void sync();
    void syncPrinterRow();
    void arrange();
    QString kindNote() const;
    void save();

    // Row builders; each registers how it shows the record.
    QWidget* choices(const QString& name, const QString& title, const QList<std::pair<QVariant, QString>>& options,
                     std::function<QVariant(const LabelSettings&)> value,
                     std::function<LabelSettings::Changes(const QVariant&)> change);
    QWidget* percent(const QString& name, const QString& title, int LabelSettings::*field,
                     std::optional<int> LabelSettings::Changes::*change);
    QWidget* nudge(const QString& name, const QString& title, double LabelSettings::*field,
                   std::optional<double> LabelSettings::Changes::*change, double lowest = -10, double highest = 10);
    QWidget* toggle(const QString& name, const QString& title, const QString& subtitle, ZIcon icon,
                    bool LabelSettings::*field, std::optional<bool> LabelSettings::Changes::*change);
    void showWhen(QWidget* widget, std::function<bool(const LabelSettings&)> shown);

    ProviderContainer& m_container;
    LabelSettings m_s;
    bool m_saveFailed = false;
    QList<std::function<void()>> m_syncs;
    QBoxLayout* m_columns = nullptr;
    QWidget* m_previewCard = nullptr;
    QWidget* m_previewGap = nullptr;
    QWidget* m_sectionsColumn = nullptr;
    QScrollArea* m_scroll = nullptr;
    LabelPreview* m_preview = nullptr;
    QWidget* m_printerHolder = nullptr;
    QWidget* m_printerRow = nullptr;
    ZText* m_kindNote = nullptr;
    ZTextField* m_extra = nullptr;
    bool m_wide = false;
    bool m_testing = false;
};
