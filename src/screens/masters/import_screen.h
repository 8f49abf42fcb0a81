#pragma once

#include "masters/import_plan.h"
#include "masters/master_importer.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

class QVBoxLayout;
class ZButton;
class ZProgressBar;
class ZText;
class ZToggleRow;

// A preview cell: the text the import will read from a sheet cell, and whether the cell
// will not read: a figure that is no number or below zero (the row is left out), or a
// barcode Excel cut short (dropped).
struct ImportPreviewCell {
    QString text;
    bool unreadable = false;

    bool operator==(const ImportPreviewCell&) const = default;
};

namespace ImportPreview {
// The cell of `row` for the field `key` as the import reads it: numbers through
// parseNumber (GST as gstOf: "None", "Default" or the rate), phones through phoneOf,
// units through unitOf.
ImportPreviewCell cell(const ImportPlan& plan, const QStringList& row, const QString& key);
// How many data rows the preview shows.
inline constexpr int rows = 5;
// How many left-out or skipped rows a list shows before "And <n> more."
inline constexpr int listed = 30;
}  // namespace ImportPreview

// The wizard that brings one master list into the shop from an Excel or CSV file: the
// intro, reading the file in the background, the review (columns, preview, the rows that
// will be left out, the choices for records already here), the import with its progress
// and the summary. Registered as "ImportScreen"; its argument is the MasterKind
// (QVariant::fromValue(MasterKind::customers)), products without one. The page cannot be
// left while an import runs.
class ImportScreen : public ZPage {
    Q_OBJECT
public:
    enum class View { intro, review, running, done };

    ImportScreen(ProviderContainer& container, MasterKind kind, QWidget* parent = nullptr);

    // Reads a file as a picked or dropped one does; a failure keeps the earlier file, plan
    // and column choices.
    void open(const QByteArray& bytes, const QString& fileName);
    // The column chooser of a field.
    void chooseColumn(const QString& key);

    MasterKind kind() const { return m_kind; }
    View view() const;
    const std::optional<ImportPlan>& plan() const { return m_plan; }
    const ImportOptions& options() const { return m_options; }
    const std::optional<ImportResult>& result() const { return m_result; }
    // The rows the review lists as left out; none while they are being checked.
    const std::optional<ImportCheck>& checked() const { return m_check; }
    std::optional<std::pair<int, int>> progress() const { return m_progress; }
    bool isReading() const { return m_reading; }
    bool isChecking() const { return !m_check.has_value() && m_plan.has_value(); }
    ZButton* mainButton() const { return m_main; }

signals:
    // After each file read, row check and import ends (tests wait on it).
    void settled();
    // The running view shows (done, total).
    void progressShown(int done, int total);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pick();
    void run();
    void mainAction();
    void rebuild();
    void updateBar();
    void recheck();
    void optionChanged();
    void showUpdateSubtitle();
    void showProgress();
    void showReadFailure(const std::exception_ptr& error);

    QWidget* introView();
    QWidget* reviewView();
    QWidget* fileCard();
    QWidget* columnsGroup();
    QWidget* previewBlock();
    QWidget* reportBlock();
    QWidget* switchesGroup();
    QWidget* runningView();
    QWidget* doneView();

    ProviderContainer& m_container;
    const MasterKind m_kind;
    std::optional<QString> m_fileName;
    std::optional<QString> m_sheet;
    std::optional<ImportPlan> m_plan;
    bool m_reading = false;
    ImportOptions m_options{true, true, true};
    std::optional<std::pair<int, int>> m_progress;
    std::optional<ImportResult> m_result;
    std::optional<ImportCheck> m_check;
    int m_checkRun = 0;
    bool m_wide = false;

    QWidget* m_holder = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_previewHolder = nullptr;
    QWidget* m_preview = nullptr;
    QWidget* m_reportHolder = nullptr;
    QWidget* m_report = nullptr;
    ZToggleRow* m_update = nullptr;
    ZButton* m_change = nullptr;
    ZButton* m_main = nullptr;
    ZText* m_runCount = nullptr;
    ZProgressBar* m_runBar = nullptr;
};
