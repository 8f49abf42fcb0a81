#pragma once

#include "data/models/printer_settings.h"
#include "printing/printer_links.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QList>
#include <functional>
#include <optional>

class PrinterSettingsController;
class ZButton;
class ZFilterChips;
class ZSegmented;
class ZSheetOption;
class QVBoxLayout;
class ZStepper;
class ZText;
class ZTextField;
class ZToggleRow;

// "Printer": how bills reach this computer's bill printer, and the paper and printing
// options. Chips choose a finder (installed printers, a network address, the print
// dialog); the saved printer's card offers a test print and removal. Every control
// stores its field at once through PrinterSettingsController::update; a store that fails
// shows "Could not save: <reason>" and the control the stored value.
class PrinterSettingsScreen : public ZPage {
    Q_OBJECT
public:
    explicit PrinterSettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The finder shown (one of PrinterLinks::here()).
    PrinterLink link() const { return m_link; }
    // The installed printers of the last listing; none until one ends.
    const std::optional<QList<FoundPrinter>>& found() const { return m_found; }
    bool isListing() const { return m_listing; }

    // The chips: shows the finder of `link` (a listing starts for spooler).
    void pickLink(PrinterLink link);
    // Tries the typed address and stores it.
    void saveIp();
    void testPrint();
    void forgetPrinter();

private:
    QWidget* buildBody();
    QWidget* buildSpoolerFinder();
    QWidget* buildNetworkFinder();
    QWidget* buildSystemFinder();
    QWidget* buildPaperCard();
    QWidget* buildOptionsCard();
    void addCutChoice(QVBoxLayout* more);
    QWidget* buildDesignCard();
    QWidget* savedCard(const PrinterSettings& s);

    void list();
    void save(const QString& address, PrinterLink link, const QString& name);
    // Stores a change; false (with the toast) when storing failed.
    bool store(const std::function<void(PrinterSettings&)>& change);
    void openDesign();
    void connectBle();

    void sync();
    void syncTop();
    void syncFinder();
    void syncList();

    ProviderContainer& m_container;
    PrinterSettingsController& m_printer;
    PrinterLink m_link = PrinterLink::spooler;
    std::optional<QList<FoundPrinter>> m_found;
    bool m_listing = false;
    bool m_checking = false;
    bool m_testing = false;
    std::optional<bool> m_bleSeen;  // the last "Connect" answer of a saved ble printer
    int m_listRun = 0;              // counts listings: only the latest one's result lands

    QWidget* m_topHolder = nullptr;
    QWidget* m_top = nullptr;
    ZFilterChips* m_chips = nullptr;
    ZText* m_hint = nullptr;
    QWidget* m_spoolerFinder = nullptr;
    QWidget* m_listHolder = nullptr;
    QWidget* m_list = nullptr;
    ZButton* m_lookAgain = nullptr;
    QWidget* m_networkFinder = nullptr;
    ZTextField* m_address = nullptr;
    ZButton* m_checkSave = nullptr;
    QWidget* m_systemFinder = nullptr;
    ZButton* m_useDialog = nullptr;

    ZFilterChips* m_paper = nullptr;
    ZText* m_paperCaption = nullptr;
    ZStepper* m_cols = nullptr;
    ZStepper* m_dots = nullptr;
    ZButton* m_backToUsual = nullptr;
    QList<ZSheetOption*> m_modes;
    QWidget* m_moreOptions = nullptr;
    ZToggleRow* m_picture = nullptr;
    ZToggleRow* m_qrImage = nullptr;
    ZToggleRow* m_codePage = nullptr;
    ZSegmented* m_cut = nullptr;
    ZToggleRow* m_drawer = nullptr;
    ZStepper* m_feed = nullptr;
    QWidget* m_design = nullptr;
};
