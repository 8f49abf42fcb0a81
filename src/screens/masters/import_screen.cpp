/*
 * Takes a spreadsheet from a picked or dropped file to records in the database, through four views
 * that follow from the screen's state: intro, review, running and done. pick() and dropEvent()
 * both end in open(), which reads the sheet in the background, guesses a plan of which column
 * holds what and starts recheck(). A new column or option starts recheck() again, and run() needs
 * its answer before it asks for the owner's consent and imports. Callbacks test the state again,
 * since it may have changed while they waited. rebuild() swaps the whole view; the preview and the
 * report can also be swapped alone.
 */
#include "screens/masters/import_screen.h"

#include "data/db/app_database.h"
#include "masters/sheet_reader.h"
#include "platform/file_picker.h"
#include "screens/common/owner_checks.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/share_providers.h"
#include "screens/masters/masters_actions.h"
#include "theme/z_breakpoints.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_table.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPointer>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Shown by showReadFailure() for a picked and a dropped file alike, in place of the exception's
// own sentence.
const QString kTooLarge = QStringLiteral("This file is too large to import.");
const QString kReadTitle = QStringLiteral("Could not read the file");

// Fields read as numbers.
bool isNumberField(QStringView key) {
    // A key listed here is parsed as a number by ImportPreview::cell() and set at the end of its
    // column by previewTable(). Phone and barcode stay out although they hold digits: as numbers
    // they would lose their leading zeros.
    for (const char* k : {"price", "cost", "wholesale", "special", "gst", "stock", "balance"})
        if (key == QLatin1String(k)) return true;
    return false;
}

// Writes six decimals and cuts what adds nothing: 12.5 becomes "12.500000", then "12.5".
QString plainNumber(double value) {
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(u'0')) text.chop(1);
    // The zeros are cut first and stop at the point, so 100 goes "100.000000", "100.", "100" and
    // keeps its own zeros.
    if (text.endsWith(u'.')) text.chop(1);
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and is cut to "-0", which would
    // show a sign on nothing.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Words for the kind of record, handed to the sheet reader by open() together with the bytes and
// the file name.
QStringList preferredSheets(MasterKind kind) {
    switch (kind) {
    case MasterKind::products: return {"product", "item", "stock"};
    case MasterKind::customers: return {"customer", "party", "debtor"};
    case MasterKind::suppliers: return {"supplier", "vendor", "creditor"};
    }
    // Reached only by a value outside the enumerators; the function must still return something.
    return {};
}

// Fills the gap in the intro banner's "Export its … list", so products read "Export its item
// list".
QString introWord(MasterKind kind) {
    switch (kind) {
    case MasterKind::products: return QStringLiteral("item");
    case MasterKind::customers: return QStringLiteral("customer");
    case MasterKind::suppliers: return QStringLiteral("supplier");
    }
    return {};
}

// Only exactly 1 takes the singular; 0 takes the plural like the larger counts.
QString counted(int n, MasterKind kind) {
    return ZFormat::number(n) + u' ' + (n == 1 ? MasterKindX::singular(kind) : MasterKindX::many(kind));
}

// Stacks the widgets in a new box. The layout makes them children of the box, so they are deleted
// with it; the box itself has no parent until the caller places it.
QWidget* columnOf(const QList<QWidget*>& widgets, int spacing) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(spacing);
    for (QWidget* w : widgets) column->addWidget(w);
    return box;
}

// A list of sentences with an information icon, the first ImportPreview::listed of them,
// and "And <n> more." below.
QWidget* sentenceGroup(const QStringList& sentences, const QString& title, const QString& name) {
    // mid() stops at the end of a short list, so fewer sentences than the limit need no case of
    // their own.
    QList<QWidget*> rows;
    for (const QString& s : sentences.mid(0, ImportPreview::listed)) {
        auto* row = new ZListRow(s);
        row->setIcon(ZIcon("info"), ZTone::warning);
        row->setCompact(true);
        rows << row;
    }
    // Zero or negative when the whole list fits, and then the footer stays empty. With a limit of
    // 30, 34 sentences give 30 rows and "And 4 more."
    const qsizetype more = sentences.size() - ImportPreview::listed;
    auto* group = new ZListGroup(rows, title, more > 0 ? QStringLiteral("And %1 more.").arg(more) : QString());
    group->setObjectName(name);
    return group;
}

// The records whose code the import replaces, under a title that counts them: a page of
// ImportPreview::listed rows, with Previous and Next under a longer list ("31–60 of 1,234").
// `done`: the import has run, and the words say what happened.
class CodeChangeList : public QWidget {
public:
    // Keeps its own copy of the changes, because the pages are built later, on a click, when the
    // check they came from may have been reset.
    CodeChangeList(const QList<ImportCodeChange>& changes, MasterKind kind, bool done)
        : m_changes(changes), m_kind(kind), m_done(done) {
        setObjectName(QStringLiteral("importCodeChanges"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(ZSpace::noMargins);
        m_column->setSpacing(ZSpace::s);
        m_group = group();
        m_column->addWidget(m_group);
        // A list that fits on one page ends here with the pager's pointers still null. turn() and
        // showRange() are reached only through the pager, so they need no null tests; a new caller
        // would.
        if (changes.size() <= ImportPreview::listed) return;

        auto* pager = new QWidget;
        auto* line = new QHBoxLayout(pager);
        line->setContentsMargins(ZSpace::noMargins);
        line->setSpacing(ZSpace::s);
        m_previous = new ZButton(QStringLiteral("Previous"), ZButtonVariant::ghost, ZButtonSize::sm);
        m_previous->setObjectName(QStringLiteral("changesPrevious"));
        m_next = new ZButton(QStringLiteral("Next"), ZButtonVariant::ghost, ZButtonSize::sm);
        m_next->setObjectName(QStringLiteral("changesNext"));
        m_range = new ZText(QString(), ZTextKind::caption);
        m_range->setObjectName(QStringLiteral("changesRange"));
        m_range->setAlignment(Qt::AlignHCenter);
        line->addWidget(m_previous);
        line->addWidget(m_range, 1);
        line->addWidget(m_next);
        m_column->addWidget(pager);
        // Both buttons go through turn(), which keeps the page in range.
        connect(m_previous, &ZControl::clicked, this, [this] { turn(-1); });
        connect(m_next, &ZControl::clicked, this, [this] { turn(1); });
        showRange();
    }

private:
    bool products() const { return m_kind == MasterKind::products; }
    // Divides rounding up, so a part page counts as a page: at 30 a page, 60 changes give 89 / 30
    // = 2 and 61 give 90 / 30 = 3.
    int pages() const { return int((m_changes.size() + ImportPreview::listed - 1) / ImportPreview::listed); }

    // Counts all the changes, not those on the page, so the title stays the same while the user
    // turns pages. The verb follows both the number and whether the import has run.
    QString title() const {
        const qsizetype n = m_changes.size();
        const QString what = products() ? QStringLiteral(" a new barcode") : QStringLiteral(" a new phone number");
        const QString verb = m_done ? (n == 1 ? QStringLiteral(" has") : QStringLiteral(" have"))
                                    : (n == 1 ? QStringLiteral(" gets") : QStringLiteral(" get"));
        return ZFormat::number(double(n)) + u' ' + (n == 1 ? MasterKindX::singular(m_kind) : MasterKindX::many(m_kind)) +
               verb + what;
    }

    // Products are matched by barcode and the others by phone, so each kind has its own
    // consequence to tell, in the future before the import and in the present after it.
    QString footer() const {
        if (products())
            return m_done ? QStringLiteral("Packs labelled with the old barcode no longer scan as these products.")
                          : QStringLiteral("Each was matched by its name and takes the file's barcode: packs labelled "
                                           "with the old one will not scan as it after the import.");
        return m_done ? QStringLiteral("Searches, bills and messages now use the new number.")
                      : QStringLiteral("Each was matched by its name and takes the file's number: searches, bills and "
                                       "messages use the new one after the import.");
    }

    // Builds the group for the current page only, which keeps the number of row widgets small
    // however many codes change.
    QWidget* group() const {
        QList<QWidget*> rows;
        // The page counts from 0: at 30 a page, page 1 starts at index 30 and shows the 31st to
        // the 60th change.
        for (const ImportCodeChange& c : m_changes.mid(qsizetype(m_page) * ImportPreview::listed, ImportPreview::listed)) {
            auto* row = new ZListRow(c.name, QStringLiteral("Row %1 · ").arg(c.row) + c.before + QStringLiteral(" → ") + c.after);
            row->setIcon(products() ? ZIcon("qr_code") : ZIcon("phone"), ZTone::warning);
            row->setCompact(true);
            rows << row;
        }
        return new ZListGroup(rows, title(), footer());
    }

    void turn(int step) {
        const int page = std::clamp(m_page + step, 0, pages() - 1);
        // At either end the clamp gives the same page back, and nothing is rebuilt.
        if (page == m_page) return;
        // The page has to be set before the two calls below, since group() and showRange() both
        // read it.
        m_page = page;
        replaceInPlace(m_column, m_group, group());
        showRange();
    }

    // Tells the place in the list and turns off the button that has nowhere to go. With 1,234
    // changes at 30 a page, the last page is index 41: it starts at 1,231 and the minimum cuts its
    // end from 1,260 to 1,234.
    void showRange() {
        const int first = m_page * ImportPreview::listed + 1;
        const int last = std::min(int(m_changes.size()), first + ImportPreview::listed - 1);
        m_range->setText(ZFormat::number(first) + QStringLiteral("–") + ZFormat::number(last) + QStringLiteral(" of ") +
                         ZFormat::number(double(m_changes.size())));
        m_previous->setEnabled(m_page > 0);
        m_next->setEnabled(m_page < pages() - 1);
    }

    // Constant for the life of the list; a new check or result makes a new CodeChangeList instead
    // of changing this one.
    const QList<ImportCodeChange> m_changes;
    const MasterKind m_kind;
    const bool m_done;
    int m_page = 0;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_group = nullptr;
    // The two buttons and the range text exist only when the list is longer than a page.
    ZButton* m_previous = nullptr;
    ZButton* m_next = nullptr;
    ZText* m_range = nullptr;
};

using PreviewCells = QList<QList<ImportPreviewCell>>;

// Why a cell in red does not read as it should.
QString unreadableTip(const MasterField* f) {
    // Knows two reasons only, because ImportPreview::cell() marks barcodes and figures and nothing
    // else. If it comes to mark another kind of field, that field needs its own words here.
    return f->key == QLatin1String("barcode") ? QStringLiteral("Cut short by Excel: the product keeps the barcode it had")
                                              : QStringLiteral("Not a figure zarvel can take: this row is left out");
}

// The preview on a wide window: a table, a column a field.
QWidget* previewTable(const QList<const MasterField*>& fields, const PreviewCells& cells) {
    // A figure's column holds the figures shown whole; the texts give way.
    const ZTextStyle plain = ZCellText::styleOf(ZCellStyle::plain, ZTheme::colors());
    // The columns are shared by the header and the rows below, so both get the same widths and
    // alignment.
    QList<ZColumn> columns;
    for (int c = 0; c < fields.size(); ++c) {
        ZColumn column{fields[c]->label, 1, std::nullopt, isNumberField(fields[c]->key)};
        if (column.end) {
            QStringList figures;
            // The index c serves the fields, the columns and the cells of a row alike;
            // previewBlock() builds each row with one cell a field in the same order.
            for (const QList<ImportPreviewCell>& row : cells) figures << row[c].text;
            // Measured in the same plain style the cells are drawn in, otherwise the floor would
            // not fit the figures.
            column.minWidth = ZTableLayout::floorFor(plain, figures);
        }
        columns << column;
    }
    auto* table = new QWidget;
    auto* column = new QVBoxLayout(table);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::none);
    column->addWidget(new ZTableHeader(columns));
    for (int r = 0; r < cells.size(); ++r) {
        QList<QWidget*> widgets;
        for (int c = 0; c < fields.size(); ++c) {
            const ImportPreviewCell& cell = cells[r][c];
            auto* text = new ZCellText(cell.text, ZCellStyle::plain, columns[c].end);
            // The cell still shows the file's figure or code; the colour and the tip tell why it
            // will not be taken.
            if (cell.unreadable) {
                text->setColor(&ZColors::danger);
                text->setToolTip(unreadableTip(fields[c]));
                text->setObjectName(QStringLiteral("unreadable"));
            }
            widgets << text;
        }
        auto* row = new ZTableRow(columns, widgets);
        // The row at the bottom is told that it is the last one.
        row->setLast(r == cells.size() - 1);
        column->addWidget(row);
    }
    table->setObjectName(QStringLiteral("previewTable"));
    return table;
}

// The preview on a narrow window: a card a row, headed with its row number in the file
// (the first being `firstRow`), a line a field.
QWidget* previewCards(const QList<const MasterField*>& fields, const PreviewCells& cells, int firstRow) {
    QList<QWidget*> cards;
    for (int r = 0; r < cells.size(); ++r) {
        auto* card = new ZCard(ZCardTone::plain, 14);
        // The number goes up by one a card from the row the caller gives, so the user can find the
        // row in the spreadsheet.
        auto* heading = new ZText(QStringLiteral("Row %1").arg(firstRow + r), ZTextKind::label);
        card->add(heading);
        for (int c = 0; c < fields.size(); ++c) {
            const ImportPreviewCell& cell = cells[r][c];
            // A dash stands for an empty cell, so that the label does not look as if its value
            // failed to load.
            auto* detail = new ZDetailRow(fields[c]->label, cell.text.isEmpty() ? QStringLiteral("—") : cell.text);
            if (cell.unreadable) {
                detail->setValueColor(&ZColors::danger);
                detail->setToolTip(unreadableTip(fields[c]));
                detail->setObjectName(QStringLiteral("unreadable"));
            }
            card->add(detail);
        }
        cards << card;
    }
    QWidget* list = columnOf(cards, 10);
    list->setObjectName(QStringLiteral("previewCards"));
    return list;
}

// Why an import stopped, with nothing imported: a refusal's own sentence, a fault in plain words.
QString importStopped(const std::exception_ptr& error) {
    // A refusal carries a sentence meant for the user. It gets a full stop only if it lacks one,
    // so "The disk is full" and "The disk is full." both read "The import stopped: The disk is
    // full. Nothing was imported."
    if (const std::optional<QString> sentence = ZFailure::sentenceOf(error)) {
        const QString end = sentence->endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ");
        return QStringLiteral("The import stopped: ") + *sentence + end + QStringLiteral("Nothing was imported.");
    }
    // An error without such a sentence is put into words by describeError(), with the same promise
    // that nothing was imported.
    return describeError(error, Undone{QStringLiteral("nothing was imported"), QStringLiteral("try again")});
}

}  // namespace

// Turns one raw cell into what the preview shows, using MasterImporter's own parsers instead of
// separate rules. A value that cannot be read keeps the file's text and is marked, so the user
// sees what to look for; an empty cell is not marked.
ImportPreviewCell ImportPreview::cell(const ImportPlan& plan, const QStringList& row, const QString& key) {
    const QString text = plan.cell(row, key);
    if (text.isEmpty()) return {};
    // Must come before the general number test, which lists "gst" too and would lose the words
    // "Default" and "None".
    if (key == QLatin1String("gst")) {
        const auto gst = MasterImporter::gstOf(text);
        // Two levels can be empty: no result at all means the text is unreadable, while a result
        // without a rate means the default. A rate of 0 reads "None", and one below zero is shown
        // but marked.
        if (!gst) return {text, true};
        if (!gst->rate) return {QStringLiteral("Default")};
        if (*gst->rate == 0) return {QStringLiteral("None")};
        return {plainNumber(*gst->rate), *gst->rate < 0};
    }
    // A price of "-50" shows as -50 in red, while the same text under balance shows as -50
    // unmarked.
    if (isNumberField(key)) {
        const auto v = MasterImporter::parseNumber(text);
        if (!v) return {text, true};
        // Only a balance may be below zero (an advance); any other such figure leaves its row out.
        return {plainNumber(*v), *v < 0 && key != QLatin1String("balance")};
    }
    // Phone, unit and GSTIN appear in the form the importer gives them and are not marked here,
    // whatever the text was.
    if (key == QLatin1String("phone")) return {MasterImporter::phoneOf(text)};
    if (key == QLatin1String("unit")) return {MasterImporter::unitOf(text)};
    if (key == QLatin1String("gstin")) return {MasterImporter::gstinOf(text)};
    // A barcode the importer will not take keeps the file's text and is marked, which also brings
    // up the note under the preview.
    if (key == QLatin1String("barcode")) {
        const auto code = MasterImporter::barcodeOf(text);
        return code ? ImportPreviewCell{*code} : ImportPreviewCell{text, true};
    }
    return {text};
}

// The base class is told to defer its own building, because the page description needs the holder
// and the main button, which are made first. The holder then stays for the life of the screen and
// rebuild() changes only what is inside it.
ImportScreen::ImportScreen(ProviderContainer& container, MasterKind kind, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_kind(kind) {
    m_holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(ZSpace::noMargins);

    // One button serves all the views; updateBar() gives it the label and state that fit the
    // current one.
    m_main = new ZButton(QStringLiteral("Choose a file"), ZButtonVariant::primary, ZButtonSize::lg);
    m_main->setObjectName(QStringLiteral("importMain"));
    m_main->setExpand(true);
    connect(m_main, &ZControl::clicked, this, &ImportScreen::mainAction);

    ZPageSpec spec;
    spec.title = QStringLiteral("Import ") + MasterKindX::many(kind);
    spec.subtitle = QStringLiteral("From Excel or CSV");
    spec.scrollable = true;
    spec.maxWidth = 720;
    spec.bottomBar = m_main;
    spec.autofocus = m_main;
    // Asked when the user tries to leave, not now, so it sees the state of that moment: the page
    // cannot be left while an import runs.
    spec.mayPop = [this] { return readyFuture(!m_progress.has_value()); };
    build(m_holder, spec);
    // Qt delivers no drag or drop events to a widget without this.
    setAcceptDrops(true);

    // Qt tells the Return key from the Enter key of the number pad, so each needs its own
    // shortcut.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Works wherever the focus is inside this screen, but not from other parts of the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A shortcut does not pass through the button, so it has to respect the button being
            // disabled or hidden itself.
            if (m_main->isEnabled() && m_main->isVisible()) mainAction();
        });
    }
    // Comes last because it fills the holder and sets the button made above.
    rebuild();
}

// The order of the tests matters. The plan is kept during and after an import, so progress and
// result have to be asked first; a failed import leaves neither, which brings the user back to the
// review with the chosen columns intact.
ImportScreen::View ImportScreen::view() const {
    if (m_progress) return View::running;
    if (m_result) return View::done;
    if (!m_plan) return View::intro;
    return View::review;
}

// ---- Files ----

void ImportScreen::pick() {
    if (m_reading || m_progress) return;
    FilePicker& picker = m_container.read(filePickerProvider);
    QFuture<std::optional<PickedFile>> picked = futureFrom([this, &picker] {
        return picker.pick(QStringLiteral("Choose the ") + MasterKindX::many(m_kind) + QStringLiteral(" file"),
                           {"xlsx", "csv", "xls", "txt"}, SheetLimits{}.fileBytes);
    });
    whenDone(this, picked, [this](QFuture<std::optional<PickedFile>> f) {
        if (const std::exception_ptr error = errorOf(f)) return showReadFailure(error);
        // A dismissed picker gives no file, and then the screen stays as it was. A file without
        // bytes is passed over in the same way.
        if (const std::optional<PickedFile> file = valueOf(f).value_or(std::nullopt); file && !file->bytes.isEmpty())
            open(file->bytes, file->name);
    });
}

void ImportScreen::open(const QByteArray& bytes, const QString& fileName) {
    // Tested again although the callers did so, because choosing or loading the file took time and
    // another read or an import may have begun meanwhile.
    if (m_reading || m_progress) return;
    // Set before updateBar(), which shows "Reading the file…" and disables the button from this
    // flag.
    m_reading = true;
    updateBar();
    // The button exists only in the review; in the other views the pointer is null.
    if (m_change) m_change->setEnabled(false);
    QFuture<SheetData> read = SheetReader::readInBackground({bytes, fileName, preferredSheets(m_kind)});
    whenDone(this, read, [this, fileName](QFuture<SheetData> f) {
        // Cleared before anything else, so that both the rebuild and the failure path find the
        // screen idle.
        m_reading = false;
        try {
            // result() throws again whatever the background read threw, which is how a failed read
            // reaches the catch below.
            SheetData data = f.result();
            // The smallest usable sheet is a header and one row. Throwing here sends a shorter one
            // down the same path as a failed read.
            if (data.rows.size() < 2) throw SheetError(QStringLiteral("This file has no rows under its header."));
            m_fileName = fileName;
            m_sheet = data.sheet;
            m_plan = ImportPlan::guess(m_kind, data.rows);
            // Without this, a file dropped on the done view would leave that view in place, since
            // a result comes before a plan in view().
            m_result.reset();
            // The old counts belong to the old file and must not appear beside the new plan.
            m_check.reset();
            // Has to come before recheck(), which writes into the report holder that the review
            // creates.
            rebuild();
            recheck();
        } catch (...) {  // a failed read, or a sheet the plan refuses while it is made: shown alike
            showReadFailure(std::current_exception());
            updateBar();
            if (m_change) m_change->setEnabled(true);
        }
        // Emitted after success and failure alike, once the screen is up to date.
        emit settled();
    });
}

void ImportScreen::showReadFailure(const std::exception_ptr& error) {
    // The text is chosen in three steps: a fixed line for a file that is too large, the error's
    // own sentence if it has one, and otherwise a general line. In the last case the assignment
    // inside the call gives the log and the message the same text.
    QString message;
    if (ZFailure::sentenceOf<FileTooLarge>(error))
        message = kTooLarge;
    else if (const std::optional<QString> sentence = ZFailure::sentenceOf(error))
        message = *sentence;
    else  // a reader's own text (the XML parser's, the zip library's) stays in the log
        logFailure(error, message = QStringLiteral("This file could not be read. Save it from Excel as .xlsx or CSV "
                                                   "and try again."));
    ZFeedback::error(this, message, kReadTitle);
}

// Accepts one local file and nothing else. Without an accepted enter event Qt would not deliver
// the drop.
void ImportScreen::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!m_progress && urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

void ImportScreen::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The conditions are tested again at the drop, with a running read added, because the state
    // can change while the file is dragged.
    if (m_progress || m_reading || urls.size() != 1 || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    const QString path = urls.first().toLocalFile();
    // Read off the UI thread, refused unread above the reader's limit, as the picker does.
    QFuture<PickedFile> read = inBackground([path, limit = SheetLimits{}.fileBytes] {
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw UserError(QStringLiteral("Could not open the file: ") + file.errorString());
        // Refuses by the reported size first, so that a huge file is not loaded just to be turned
        // away.
        if (file.size() > limit) throw FileTooLarge(name, limit);
        // The reported size may be out of date or missing, so the read has its own bound. One byte
        // above the limit is enough to tell: with a limit of 10, getting 11 bytes means the file
        // is too large.
        QByteArray bytes = file.read(limit + 1);
        if (bytes.size() > limit) throw FileTooLarge(name, limit);
        return PickedFile{std::move(bytes), name};
    });
    whenDone(this, read, [this](QFuture<PickedFile> f) {
        if (const std::exception_ptr error = errorOf(f)) return showReadFailure(error);
        // open() has its own guard, so a file that arrives after another read has started is
        // dropped there.
        if (const std::optional<PickedFile> file = valueOf(f)) open(file->bytes, file->name);
    });
}

// ---- Checking and importing ----

void ImportScreen::recheck() {
    if (!m_plan) return;
    // Empty means that checking is under way: the button is disabled and the report says so until
    // the answer comes.
    m_check.reset();
    // Numbers the check so that a late answer can be told from the latest one. If check 4 returns
    // after check 5 has started, 4 no longer equals m_checkRun and its counts are thrown away.
    const int run = ++m_checkRun;
    updateBar();
    if (m_reportHolder) replaceBlock(m_reportHolder, m_report, reportBlock());
    // Matched against the shop's records as the import will match them, so the counts shown
    // are the counts written.
    QFuture<ImportCheck> checking = MasterImporter(m_container.database()).preview(*m_plan, m_options);
    whenDone(this, checking, [this, run](QFuture<ImportCheck> f) {
        if (run != m_checkRun) return;
        if (const std::exception_ptr error = errorOf(f)) {
            // An empty check ends the "Checking every row…" text after a failure; with no rows
            // known to be left out, the button counts them all.
            m_check = ImportCheck{};
            ZFailure::show(this, {}, error);
        } else {
            m_check = f.result();
        }
        if (m_reportHolder) replaceBlock(m_reportHolder, m_report, reportBlock());
        updateBar();
        emit settled();
    });
}

// Shared by the button and the two shortcuts. What it does depends on the view at the time of the
// call, and during an import it does nothing.
void ImportScreen::mainAction() {
    switch (view()) {
    case View::intro: pick(); break;
    case View::review: run(); break;
    case View::done:
        if (ZNavigator* nav = ZNavigator::of(this)) nav->pop();
        break;
    case View::running: break;
    }
}

// Imports in two waits: first for the owner's consent, then for the importer. Nothing changes on
// the screen until consent is given.
void ImportScreen::run() {
    // The name column must be chosen and a finished check present, the same needs that updateBar()
    // sets for the button.
    if (!m_plan || !m_plan->ready() || !m_check || m_progress) return;
    QFuture<bool> allowed = m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("import ") + MasterKindX::many(m_kind));
    whenResult(this, allowed, [this](bool ok) {
        // The question may stay open for a while, so the screen may be hidden, without a plan or
        // already importing when the answer comes.
        if (!ok || !isVisible() || m_progress || !m_plan) return;
        // Has to be set before rebuild(), since it is what makes view() answer "running". It
        // starts at 0 of the data rows, until the importer reports figures of its own.
        m_progress = std::pair{0, int(m_plan->data().size())};
        rebuild();
        // The importer may still report after the screen is gone; the guarded pointer then reads
        // null and the report is ignored.
        const QPointer<ImportScreen> self(this);
        MasterImporter importer(m_container.database());
        QFuture<ImportResult> task = importer.run(*m_plan, m_options, [self](int done, int total) {
            // The second test drops a report that arrives after the import has ended and the
            // progress was cleared.
            if (!self || !self->m_progress) return;
            self->m_progress = std::pair{done, total};
            self->showProgress();
        });
        whenDone(this, task, [this](QFuture<ImportResult> f) {
            // Cleared before rebuild(), or the running view would stay. With a result the done
            // view follows, after an error the review.
            m_progress.reset();
            if (const std::exception_ptr error = errorOf(f))
                ZFeedback::error(this, importStopped(error), QStringLiteral("Import stopped"));
            else
                m_result = f.result();
            rebuild();
            emit settled();
        });
    });
}

// The subtitle is set here because recheck() does not rebuild the switches.
void ImportScreen::optionChanged() {
    showUpdateSubtitle();
    recheck();
}

void ImportScreen::showUpdateSubtitle() {
    // Null outside the review, where there is no switch to describe. The words follow the option:
    // what gets replaced when it is on, what is left alone when it is off.
    if (m_update)
        m_update->setSubtitle(m_options.updateExisting
                                  ? QStringLiteral("Same ") +
                                        (m_kind == MasterKind::products ? QStringLiteral("barcode, or same name")
                                                                        : QStringLiteral("phone, or same name")) +
                                        QStringLiteral(": its details are replaced by the file's")
                                  : QStringLiteral("Left as it is; only new ") + MasterKindX::many(m_kind) +
                                        QStringLiteral(" are added"));
}

// Lets the user say which column of the file holds one field, then rebuilds the review and checks
// the rows again.
void ImportScreen::chooseColumn(const QString& key) {
    if (!m_plan || m_progress) return;
    const MasterField* field = nullptr;
    for (const MasterField& f : m_plan->fields())
        if (f.key == key) field = &f;
    // A key the plan does not have opens no sheet.
    if (!field) return;
    const std::optional<int> current = m_plan->column(key);
    // value() gives an empty list for a row that is not there, so a missing row only means no
    // examples.
    const QStringList header = m_plan->rows.value(m_plan->headerRow);
    const QStringList first = m_plan->rows.value(m_plan->headerRow + 1);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::s);
    const auto option = [&](const QString& title, const QString& subtitle, ZIcon icon, int value, bool selected) {
        auto* o = new ZSheetOption(title, subtitle, icon, ZTone::brand);
        o->setSelected(selected);
        o->setObjectName(QStringLiteral("column %1").arg(value));
        // The option closes the sheet it sits in and hands over its column number. The connection
        // belongs to the option and ends with it.
        connect(o, &ZControl::clicked, o, [o, value] { ZFeedback::closeSheet(o, value); });
        column->addWidget(o);
    };
    // The value -1 stands for no column and is turned back into an empty choice below; it is
    // selected when the field has none now.
    option(QStringLiteral("Not in the file"), {}, ZIcon("block"), -1, !current);
    for (int i = 0; i < header.size(); ++i) {
        // Columns without a heading are not offered, but i goes on counting, so the numbers stay
        // those of the file: "Name", "", "Price" offers 0 and 2.
        if (header.at(i).trimmed().isEmpty()) continue;
        const QString example = first.value(i).trimmed();
        option(header.at(i), example.isEmpty() ? QString() : QStringLiteral("e.g. ") + example, ZIcon("view_column"), i,
               current == i);
    }
    ZSheetOptions options;
    options.subtitle = QStringLiteral("Which column of the file has it?");
    options.scrollable = true;
    QFuture<std::optional<int>> chosen = ZFeedback::sheet<int>(this, content, field->label, options);
    whenResult(this, chosen, [this, key](std::optional<int> value) {
        // No value means the sheet was dismissed, which leaves the column as it was, unlike the
        // choice "Not in the file".
        if (!value || !m_plan || m_progress) return;
        m_plan->setColumn(key, *value < 0 ? std::nullopt : std::optional<int>(*value));
        // recheck() resets this too, but rebuild() runs first and would show the old counts under
        // the new columns.
        m_check.reset();
        rebuild();
        recheck();
        // The row that was clicked has been replaced, so the focus goes to its successor, found by
        // the name columnsGroup() gave it.
        if (auto* row = findChild<ZListRow*>(QStringLiteral("field ") + key)) row->setFocus(Qt::OtherFocusReason);
    });
}

// ---- Views ----

void ImportScreen::rebuild() {
    // These point into the content about to be replaced. The view builders below set those they
    // create, and the rest stay null, which other methods take as "not on screen".
    m_previewHolder = m_preview = m_reportHolder = m_report = nullptr;
    m_update = nullptr;
    m_change = nullptr;
    m_runCount = nullptr;
    m_runBar = nullptr;
    // Asked before the swap, because afterwards the old content no longer holds the focused
    // widget.
    const bool hadFocus = m_content && m_content->isAncestorOf(QApplication::focusWidget());
    QWidget* next = nullptr;
    switch (view()) {
    case View::intro: next = introView(); break;
    case View::review: next = reviewView(); break;
    case View::running: next = runningView(); break;
    case View::done: next = doneView(); break;
    }
    replaceBlock(m_holder, m_content, next);
    setSubtitle(m_fileName ? *m_fileName : QStringLiteral("From Excel or CSV"));
    updateBar();
    // Keyboard users would lose their place with the old content. The button is hidden during an
    // import and cannot take the focus then.
    if (hadFocus && m_main->isVisible()) m_main->setFocus(Qt::OtherFocusReason);
}

void ImportScreen::updateBar() {
    setBottomBarShown(view() != View::running);
    // The button is reused by all the views, so the loading state, key hint and tool tip of the
    // last one are cleared before the new ones are set.
    m_main->setLoading(false);
    m_main->setKeyHint({});
    m_main->setToolTip({});
    switch (view()) {
    case View::intro:
        m_main->setLabel(m_reading ? QStringLiteral("Reading the file…") : QStringLiteral("Choose a file"));
        m_main->setIcon(ZIcon("upload_file"));
        m_main->setLoading(m_reading);
        m_main->setEnabled(!m_reading);
        break;
    case View::review: {
        // The rows that will be written: the rows left out are not counted.
        const int rows = int(m_plan->data().size()) - (m_check ? int(m_check->leftOut.size()) : 0);
        m_main->setLabel(QStringLiteral("Import ") + counted(rows, m_kind));
        m_main->setIcon(ZIcon("download_done"));
        const bool ready = m_plan->ready();
        m_main->setEnabled(ready && m_check.has_value() && rows > 0 && !m_reading);
        // Gives one reason at a time, in the order the user meets them: no name column, check
        // still running, no row left to import. The key hint appears when none applies.
        if (!ready)
            m_main->setToolTip(QStringLiteral("Pick the column that has the name first"));
        else if (!m_check)
            m_main->setToolTip(QStringLiteral("Checking the rows…"));
        else if (rows == 0)
            m_main->setToolTip(QStringLiteral("Every row is left out: see \"Rows left out\""));
        else
            m_main->setKeyHint(QStringLiteral("Ctrl+Enter"));
        break;
    }
    case View::done:
        m_main->setLabel(QStringLiteral("Done"));
        m_main->setIcon(ZIcon("check"));
        m_main->setEnabled(true);
        break;
    case View::running: break;
    }
}

// Lists the fields from the kind of record, since no file and so no plan has to exist yet.
QWidget* ImportScreen::introView() {
    auto* banner = new ZBanner(QStringLiteral("Export its ") + introWord(m_kind) +
                                   QStringLiteral(" list to Excel or CSV, then pick that file here. zarvel finds the "
                                                  "columns by their names — you can change any of them before importing."),
                               ZTone::brand, QStringLiteral("Moving from another billing software?"));
    banner->setIcon(ZIcon("compare_arrows"));

    QList<QWidget*> rows;
    for (const MasterField& f : MasterField::of(m_kind)) {
        auto* row = new ZListRow(f.label, f.required ? QStringLiteral("Needed") : QStringLiteral("If the file has it"));
        row->setIcon(f.required ? ZIcon("star") : ZIcon("view_column"), f.required ? ZTone::brand : ZTone::neutral);
        // These rows only inform; the ones that open a choice are in columnsGroup().
        row->setTappable(false);
        rows << row;
    }
    const QString footer =
        QStringLiteral("Other columns in the file are left out. ") +
        (m_kind == MasterKind::products
             ? QStringLiteral("Products already in zarvel (same barcode, or same name) are updated, not doubled.")
             : MasterKindX::title(m_kind) + QStringLiteral(" already in zarvel (same phone, or same name) are updated, not doubled."));
    auto* group = new ZListGroup(rows, QStringLiteral("zarvel reads these columns"), footer);
    group->setObjectName(QStringLiteral("introColumns"));

    auto* sheet = new ZButton(QStringLiteral("Get an empty sheet to fill in"), ZButtonVariant::ghost, ZButtonSize::md);
    sheet->setObjectName(QStringLiteral("emptySheet"));
    sheet->setIcon(ZIcon("grid_view"));
    connect(sheet, &ZControl::clicked, this, [this] { MastersActions::saveTemplate(this, m_container, m_kind); });
    // The stretches on both sides keep the button at its own width in the middle; placed straight
    // in the column it would be spread across it.
    auto* centred = new QWidget;
    auto* line = new QHBoxLayout(centred);
    line->setContentsMargins(ZSpace::noMargins);
    line->addStretch(1);
    line->addWidget(sheet);
    line->addStretch(1);

    QWidget* view = columnOf({banner, group, centred}, 20);
    view->setObjectName(QStringLiteral("importIntro"));
    return view;
}

QWidget* ImportScreen::fileCard() {
    auto* card = new ZCard(ZCardTone::plain, 14);
    card->setObjectName(QStringLiteral("importFile"));
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::m);
    row->addWidget(new ZIconTile(ZIcon("table_chart"), ZTone::brand));
    auto* name = new ZText(m_fileName.value_or(QString()), ZTextKind::bodyStrong);
    name->setMaxLines(1);
    QString caption = ZFormat::count(double(m_plan->data().size()), QStringLiteral("row"));
    // The sheet is named only if the reader gave a name for it.
    if (m_sheet) caption += QStringLiteral(" · sheet \"") + *m_sheet + u'"';
    auto* under = new ZText(caption, ZTextKind::caption);
    under->setObjectName(QStringLiteral("importFileCaption"));
    row->addWidget(columnOf({name, under}, 2), 1);
    m_change = new ZButton(QStringLiteral("Change"), ZButtonVariant::ghost, ZButtonSize::sm);
    m_change->setObjectName(QStringLiteral("importChange"));
    m_change->setEnabled(!m_reading);
    connect(m_change, &ZControl::clicked, this, &ImportScreen::pick);
    row->addWidget(m_change);
    card->add(line);
    return card;
}

// One row a field, mapped or not, so that a column the guess missed can still be chosen. A
// required field without a column is marked as a danger, an optional one stays neutral.
QWidget* ImportScreen::columnsGroup() {
    const QStringList header = m_plan->rows.value(m_plan->headerRow);
    const QStringList first = m_plan->rows.value(m_plan->headerRow + 1);
    QList<QWidget*> rows;
    for (const MasterField& f : m_plan->fields()) {
        const std::optional<int> column = m_plan->column(f.key);
        QString subtitle = QStringLiteral("Not in the file");
        if (column) {
            subtitle = u'"' + header.value(*column) + u'"';
            // The example comes from the row straight under the header and is left out when that
            // cell is blank.
            if (const QString example = first.value(*column).trimmed(); !example.isEmpty())
                subtitle += QStringLiteral(" · e.g. ") + example;
        }
        auto* row = new ZListRow(f.label, subtitle);
        // chooseColumn() looks the row up by this name to give the focus back, so the two must
        // stay the same.
        row->setObjectName(QStringLiteral("field ") + f.key);
        if (column)
            row->setIcon(ZIcon("check_circle"), ZTone::success);
        else
            row->setIcon(ZIcon("remove_circle"), f.required ? ZTone::danger : ZTone::neutral);
        row->setTappable(true);
        row->setChevron(true);
        // The key is copied into the handler, which runs long after this loop; chooseColumn()
        // finds the field again by it.
        connect(row, &ZControl::clicked, this, [this, key = f.key] { chooseColumn(key); });
        rows << row;
    }
    auto* group = new ZListGroup(rows, QStringLiteral("Columns"),
                                 QStringLiteral("Click one to change which column of the file it comes from."));
    group->setObjectName(QStringLiteral("importColumns"));
    return group;
}

QWidget* ImportScreen::previewBlock() {
    const QList<QStringList> data = m_plan->data().mid(0, ImportPreview::rows);
    QList<const MasterField*> fields;
    for (const MasterField& f : m_plan->fields())
        if (m_plan->column(f.key)) fields << &f;
    // An empty widget, not null, because the caller puts whatever it gets into the holder.
    if (data.isEmpty() || fields.isEmpty()) return new QWidget;

    bool anyUnreadable = false;
    // Rows of cells in the order of the fields. Both layouts use the same cells, so a wide and a
    // narrow window cannot disagree about a value.
    PreviewCells cells;
    for (const QStringList& row : data) {
        QList<ImportPreviewCell> line;
        for (const MasterField* f : fields) {
            line << ImportPreview::cell(*m_plan, row, f->key);
            anyUnreadable = anyUnreadable || line.last().unreadable;
        }
        cells << line;
    }

    QList<QWidget*> parts;
    parts << new ZSectionHeader(QStringLiteral("Preview"),
                                data.size() == 1 ? QStringLiteral("The first row as zarvel will read it")
                                                 : QStringLiteral("The first %1 rows as zarvel will read them").arg(data.size()));
    // The header's index counts from 0 and the rows people see count from 1, so the row under it
    // is index + 2: a header at index 0 makes the first card "Row 2".
    parts << (m_wide ? previewTable(fields, cells) : previewCards(fields, cells, m_plan->headerRow + 2));
    if (anyUnreadable) {
        auto* note = new ZText(QStringLiteral("Cells in red do not read as they should: a row whose figure is not a "
                                              "number, or below zero, is left out; a barcode Excel cut short is dropped."),
                               ZTextKind::caption);
        parts << note;
    }
    QWidget* block = columnOf(parts, 10);
    block->setObjectName(QStringLiteral("importPreview"));
    return block;
}

// Shows what the import would do, or that the check is still running. Counts of zero are left out,
// so a line may read only "12 customers to add · 3 already in zarvel to update".
QWidget* ImportScreen::reportBlock() {
    if (!m_check) {
        auto* checking = new ZText(QStringLiteral("Checking every row…"), ZTextKind::caption);
        checking->setObjectName(QStringLiteral("importChecking"));
        return checking;
    }
    QStringList parts;
    if (m_check->added > 0) parts << counted(m_check->added, m_kind) + QStringLiteral(" to add");
    if (m_check->updated > 0) parts << ZFormat::number(m_check->updated) + QStringLiteral(" already in zarvel to update");
    if (m_check->unchanged > 0) parts << ZFormat::number(m_check->unchanged) + QStringLiteral(" unchanged");
    if (m_check->left > 0) parts << ZFormat::number(m_check->left) + QStringLiteral(" already in zarvel, left as they are");
    QList<QWidget*> blocks;
    if (!parts.isEmpty()) {
        auto* counts = new ZText(parts.join(QStringLiteral(" · ")), ZTextKind::bodyStrong);
        counts->setObjectName(QStringLiteral("importCounts"));
        blocks << counts;
    }
    if (!m_check->codeChanges.isEmpty()) blocks << new CodeChangeList(m_check->codeChanges, m_kind, false);
    if (!m_check->leftOut.isEmpty())
        blocks << sentenceGroup(m_check->leftOut, QStringLiteral("Rows left out"), QStringLiteral("importLeftOut"));
    // With nothing to report the holder still needs a widget to hold.
    return blocks.isEmpty() ? new QWidget : columnOf(blocks, ZSpace::m);
}

QWidget* ImportScreen::switchesGroup() {
    // A switch over one of the options; a change checks the rows again.
    const auto toggle = [this](const char* name, const QString& title, const QString& subtitle, bool ImportOptions::*option) {
        auto* row = new ZToggleRow(title, subtitle);
        row->setObjectName(QLatin1String(name));
        // Set before the signal is connected, so that showing the stored option does not start a
        // check.
        row->setValue(m_options.*option);
        // The pointer to the member is copied, since the handler outlives this function; one
        // lambda can so serve each option.
        connect(row, &ZToggleRow::toggled, this, [this, option](bool on) {
            m_options.*option = on;
            optionChanged();
        });
        return row;
    };
    // The subtitle is left empty here, as it depends on the option; showUpdateSubtitle() fills it
    // in.
    m_update = toggle("updateExisting", QStringLiteral("Update it from the file"), {}, &ImportOptions::updateExisting);
    QList<QWidget*> rows{m_update};
    // Offered only when a column gives the figures. Choosing a column rebuilds the review, so the
    // switch comes and goes with it, while its value stays in m_options.
    if (m_kind == MasterKind::products && m_plan->column(u"stock"))
        rows << toggle("setStock", QStringLiteral("Set stock from the file"),
                       QStringLiteral("Each product's stock becomes the number in the file"), &ImportOptions::setStock);
    if (m_kind == MasterKind::customers && m_plan->column(u"balance"))
        rows << toggle("openingBalances", QStringLiteral("Start their khata with the balance"),
                       QStringLiteral("New customers only — what they owe goes in as an opening balance"),
                       &ImportOptions::openingBalances);
    auto* group = new ZListGroup(rows, QStringLiteral("When something is already in zarvel"));
    group->setObjectName(QStringLiteral("importSwitches"));
    return group;
}

QWidget* ImportScreen::reviewView() {
    QList<QWidget*> parts{fileCard()};
    // The first required field without a column, named in the banner; the main button stays
    // disabled until it has one.
    const MasterField* missing = nullptr;
    for (const MasterField& f : m_plan->fields())
        if (f.required && !m_plan->column(f.key) && !missing) missing = &f;
    if (missing) {
        auto* banner = new ZBanner(QStringLiteral("Pick the column that has the ") + missing->label.toLower() +
                                       QStringLiteral(" — click it below."),
                                   ZTone::warning);
        banner->setObjectName(QStringLiteral("missingName"));
        parts << banner;
    }
    parts << columnsGroup();

    // The preview has its own holder so that resizeEvent() can swap it without touching the rest
    // of the review.
    m_previewHolder = new QWidget;
    auto* previewLayout = new QVBoxLayout(m_previewHolder);
    previewLayout->setContentsMargins(ZSpace::noMargins);
    // Has to be set before previewBlock(), which picks the table or the cards by it.
    m_wide = ZLayout::desktop(this);
    replaceBlock(m_previewHolder, m_preview, previewBlock());
    parts << m_previewHolder;

    // The report has its own holder too, filled again by recheck() when a check starts and when it
    // ends.
    m_reportHolder = new QWidget;
    auto* reportLayout = new QVBoxLayout(m_reportHolder);
    reportLayout->setContentsMargins(ZSpace::noMargins);
    replaceBlock(m_reportHolder, m_report, reportBlock());
    parts << m_reportHolder;

    parts << switchesGroup();
    // Must follow switchesGroup(), which creates the switch it writes to.
    showUpdateSubtitle();
    QWidget* view = columnOf(parts, 20);
    view->setObjectName(QStringLiteral("importReview"));
    return view;
}

QWidget* ImportScreen::runningView() {
    auto* card = new ZCard(ZCardTone::plain, 20);
    card->setObjectName(QStringLiteral("importRunning"));
    card->add(new ZText(QStringLiteral("Importing ") + MasterKindX::many(m_kind) + QStringLiteral("…"), ZTextKind::h3));
    m_runCount = new ZText(QString(), ZTextKind::body);
    m_runCount->setObjectName(QStringLiteral("importCount"));
    card->add(m_runCount);
    m_runBar = new ZProgressBar(0);
    m_runBar->setBarHeight(8);
    card->add(m_runBar);
    card->add(new ZText(QStringLiteral("Keep zarvel open until it finishes."), ZTextKind::caption));
    card->body()->setSpacing(ZSpace::m);
    // Fills in the count and the bar at once from m_progress, instead of leaving them blank until
    // the importer's first report.
    showProgress();
    return card;
}

// Called by the running view and by each report of the importer. The tests make it harmless when
// the running view is not there.
void ImportScreen::showProgress() {
    if (!m_progress || !m_runCount || !m_runBar) return;
    const auto [done, total] = *m_progress;
    // A total of 0 has no fraction to show, so it reads "Getting ready" and the bar stays at 0,
    // which also avoids dividing by zero; 30 of 120 sets it to 0.25.
    m_runCount->setText(total == 0 ? QStringLiteral("Getting ready")
                                   : ZFormat::number(done) + QStringLiteral(" of ") + ZFormat::number(total));
    m_runBar->setValue(total == 0 ? 0.0 : double(done) / total);
    emit progressShown(done, total);
}

QWidget* ImportScreen::doneView() {
    // A result must be present; view() answers "done" only then.
    const ImportResult& r = *m_result;
    // Only added and updated records count as imported, so a file whose rows are all unchanged is
    // titled "Nothing to import", with the reason in the line below.
    const int imported = r.added + r.updated;
    const QString title = imported == 0 ? QStringLiteral("Nothing to import")
                                        : counted(imported, m_kind) + QStringLiteral(" imported");
    QStringList parts;
    if (r.added > 0) parts << ZFormat::number(r.added) + QStringLiteral(" added");
    if (r.updated > 0) parts << ZFormat::number(r.updated) + QStringLiteral(" updated");
    if (r.unchanged > 0) parts << ZFormat::number(r.unchanged) + QStringLiteral(" unchanged");
    if (r.left > 0) parts << ZFormat::number(r.left) + QStringLiteral(" already here, left as they were");
    if (!r.skipped.isEmpty())
        parts << QString::number(r.skipped.size()) + (r.skipped.size() == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")) +
                     QStringLiteral(" skipped");
    auto* state = new ZEmptyState(ZIcon("task_alt"), title, parts.join(QStringLiteral(" · ")), ZTone::success);
    state->setObjectName(QStringLiteral("importDone"));
    QList<QWidget*> blocks{state};
    for (const QString& note : r.notes) {
        auto* banner = new ZBanner(note, ZTone::brand);
        banner->setObjectName(QStringLiteral("importNote"));
        blocks << banner;
    }
    // The last argument makes the list speak of what has happened, not of what will.
    if (!r.codeChanges.isEmpty()) blocks << new CodeChangeList(r.codeChanges, m_kind, true);
    if (!r.skipped.isEmpty()) blocks << sentenceGroup(r.skipped, QStringLiteral("Rows skipped"), QStringLiteral("importSkipped"));
    QWidget* view = columnOf(blocks, 16);
    view->setObjectName(QStringLiteral("importDoneView"));
    return view;
}

void ImportScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    // Rebuilds only when the window crosses the desktop width, not on each step of a resize. There
    // are just two layouts, so turning the flag over gives the new one.
    if (m_previewHolder && m_plan && ZLayout::desktop(this) != m_wide) {
        m_wide = !m_wide;
        replaceBlock(m_previewHolder, m_preview, previewBlock());
    }
}
