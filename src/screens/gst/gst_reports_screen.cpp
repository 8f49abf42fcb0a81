/*
 * Shows one month's GST figures with their warnings and makes the workbook, CSV and Tally files
 * that get shared with the accountant. The month and the read state drive the page: a change of
 * month, a refresh or a changed setting starts a read, and its result goes through render(), which
 * swaps the whole block under the header. The workbook and CSV are made from the report already on
 * screen, while the Tally file reads the database afresh for the same month. The three exports
 * share one path that makes the file under a blocking message, then shares it. Ledger edits are
 * saved as settings, and the settings signal brings them back to the page.
 */
#include "screens/gst/gst_reports_screen.h"

#include "data/db/app_database.h"
#include "gst/gst_codes.h"
#include "gst/gst_export.h"
#include "gst/gst_providers.h"
#include "gst/tally_export.h"
#include "output/document_share.h"
#include "providers/core_providers.h"
#include "screens/common/share_providers.h"
#include "providers/provider_keys.h"
#include "providers/settings_providers.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/settings_save.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace {

const QString workbookMime = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");

// The noun brings its own leading space, since the number is joined straight to it: counted(1, "
// bill") gives "1 bill" and counted(3, " bill") gives "3 bills".
QString counted(int n, const QString& noun) { return QString::number(n) + noun + (n == 1 ? QString() : QStringLiteral("s")); }

// The report provider is keyed by this moment, so reading and invalidating a month must both go
// through here; a different time of day would be a different key.
QDateTime startOf(QDate month) { return month.startOfDay(); }

// The month sheet's list: one row per month, Up and Down move between them, Enter or a
// tap picks one.
class MonthList : public QWidget {
public:
    // Expects first-of-month dates, as `shown` is matched by plain equality: 15 March would not
    // mark the March row. Row names come from the stem, such as "month_2025-03".
    MonthList(const QList<QDate>& months, QDate shown) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(ZSpace::noMargins);
        column->setSpacing(ZSpace::xxxs);
        for (const QDate& m : months) {
            const bool current = m == shown;
            auto* row = new ZListRow(ZFormat::monthYear(m));
            row->setObjectName(QStringLiteral("month_") + GstReportsScreen::stem(m));
            row->setIcon(ZIcon("calendar_today"), current ? ZTone::brand : ZTone::neutral);
            row->setTappable(true);
            if (current) {
                auto* pill = new ZPill(QStringLiteral("Showing"), ZTone::brand);
                pill->setCompact(true);
                row->setTrailing(pill);
                // Stays null when the month shown is not among those offered; showEvent() then
                // leaves the focus where the sheet put it.
                m_shown = row;
            }
            // The row is both sender and context, and closes the sheet with its own month as the
            // answer that pickMonth() waits for.
            connect(row, &ZControl::clicked, row, [row, m] { ZFeedback::closeSheet(row, m); });
            column->addWidget(row);
            m_rows << row;
        }
    }

protected:
    // The zero timer runs once control is back in the event loop. The row is the timer's context,
    // so a row deleted before then gets no call.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // After the sheet gave focus to its first stop: the month shown takes it.
        if (m_shown) QTimer::singleShot(0, m_shown, [row = QPointer<ZListRow>(m_shown)] {
                if (row) row->setFocus(Qt::OtherFocusReason);
            });
    }
    // Looks up the focused row on each key press instead of keeping an index, so moves made with
    // Tab or the mouse are taken into account. Keys other than Up and Down go to the base class,
    // which lets Enter and Escape work as usual.
    void keyPressEvent(QKeyEvent* event) override {
        const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
        if (step == 0) return QWidget::keyPressEvent(event);
        qsizetype at = -1;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows[i]->hasFocus()) at = i;
        // With no row focused, either key lands on the first row. Otherwise the step stops at the
        // ends: of 15 rows, Down on index 14 stays at 14 and Up on index 0 stays at 0. The list
        // must hold at least one row, because the upper bound would be -1 for an empty one.
        const qsizetype next = std::clamp<qsizetype>(at < 0 ? 0 : at + step, 0, m_rows.size() - 1);
        ZFocusVisible::setKeyboard(true);
        m_rows[next]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        event->accept();
    }

private:
    QList<ZListRow*> m_rows;
    ZListRow* m_shown = nullptr;
};

// The object name matters beyond styling: render() uses it to find the row again and give the
// focus back after a rebuild. The caller connects the click.
ZListRow* fileRow(const QString& name, const QString& title, const QString& subtitle, ZIcon icon, ZTone tone) {
    auto* row = new ZListRow(title, subtitle);
    row->setObjectName(name);
    row->setIcon(icon, tone);
    row->setTappable(true);
    row->setChevron(true);
    return row;
}

ZText* caption(const QString& name, const QString& text) {
    auto* t = new ZText(text, ZTextKind::caption);
    t->setObjectName(name);
    return t;
}

}  // namespace

// The month is set in the initialiser list because the subtitle below already needs label(). The
// page is built only after the spec is filled, and the settings signal is connected before the
// first render and read.
GstReportsScreen::GstReportsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent),
      m_container(container),
      m_settings(container.read(settingsProvider)),
      m_month(defaultMonth(container.now().date())) {
    setObjectName(QStringLiteral("GstReportsScreen"));
    auto* month = new ZButton(QStringLiteral("Month"), ZButtonVariant::tonal, ZButtonSize::sm);
    month->setObjectName(QStringLiteral("pickMonth"));
    month->setIcon(ZIcon("calendar_today"));
    connect(month, &ZControl::clicked, this, &GstReportsScreen::pickMonth);

    ZPageSpec spec;
    spec.title = QStringLiteral("GST reports");
    spec.subtitle = QStringLiteral("For your accountant · ") + label();
    spec.actions = {month};
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 720;
    spec.onRefresh = [this] { return reload(); };
    auto* body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(ZSpace::noMargins);
    build(body, spec);

    // A setting changes what the page says (banners, ledgers) and the report itself.
    connect(&m_settings, &SettingsController::changed, this, [this] {
        // Rendering first lets banners and ledger rows follow the new setting at once, with the
        // report already held. The month is then invalidated so the read does not return the
        // cached report, and a second render follows when it arrives. The old figures stay up in
        // between, as readMonth() does not go back to the loading state.
        render();
        m_container.invalidate(gstr1Provider, startOf(m_month));
        readMonth();
    });
    // Puts a block on the page before the read is started, so there is something to show while it
    // runs.
    render();
    readMonth();
}

// Up to the 20th the previous month is offered, from the 21st the current one: 20 March gives 1
// February, 21 March gives 1 March, and 5 January 2025 gives 1 December 2024.
QDate GstReportsScreen::defaultMonth(QDate today) {
    const QDate first(today.year(), today.month(), 1);
    return today.day() >= 21 ? first : first.addMonths(-1);
}

// Newest first, starting with the current month even when the page opens on the previous one. In
// March 2025 the list runs from March 2025 back to January 2024.
QList<QDate> GstReportsScreen::offeredMonths(QDate today) {
    const QDate first(today.year(), today.month(), 1);
    QList<QDate> out;
    for (int i = 0; i < 15; ++i) out << first.addMonths(-i);
    return out;
}

// The month is padded to two digits, so March 2025 gives "2025-03" and file names sort by date.
// Both the export names and the month rows' object names are built from it.
QString GstReportsScreen::stem(QDate month) {
    return QStringLiteral("%1-%2").arg(month.year()).arg(month.month(), 2, 10, QLatin1Char('0'));
}

QString GstReportsScreen::label() const { return ZFormat::monthYear(m_month); }

// The old report is dropped before rendering, so its figures never stand under the new month's
// name. Until the new read succeeds, workbook() and csv() find no report and do nothing.
void GstReportsScreen::showMonth(QDate first) {
    m_month = QDate(first.year(), first.month(), 1);
    setSubtitle(QStringLiteral("For your accountant · ") + label());
    m_report.reset();
    m_read = Read::loading;
    render();
    readMonth();
}

// Each call takes a new number, and a result is used only if its number is still the latest. If
// read 4 for March is overtaken by read 5 for February, March's late answer is dropped instead of
// replacing February's. The returned future also covers the render, so a refresh ends when the
// page is up to date.
QFuture<void> GstReportsScreen::readMonth() {
    const quint64 generation = ++m_generation;
    QFuture<Gstr1> read = m_container.read(gstr1Provider, startOf(m_month));
    return thenOn(this, read, [this, generation](QFuture<Gstr1> done) {
        if (generation != m_generation) return;  // a later month or read took over
        if (const std::exception_ptr error = errorOf(done)) {
            // A failed refresh also drops figures that were read earlier, so the page shows the
            // error alone and no report is left to export.
            m_report.reset();
            m_read = Read::failed;
            m_error = describeError(error);
        } else {
            m_report = done.result();
            m_read = Read::ready;
        }
        render();
    });
}

// Invalidates the provider without naming a month, unlike the settings change above, which names
// just the month shown. What is on screen stays until the read returns, and that holds for an
// error with its "Try again" too.
QFuture<void> GstReportsScreen::reload() {
    m_container.invalidate(gstr1Provider);
    return readMonth();
}

// Builds the block for the current state from scratch: the content needs both the ready state and
// a report, a failure gives the error with a retry, and anything else falls back to the skeleton.
// Safe to call repeatedly, as it only reads the state.
void GstReportsScreen::render() {
    // A rebuilt block gives focus back to the control of the same name.
    QString focused;
    // The name is taken before the swap, because the focused widget goes away with the old block.
    // Focus outside the block, such as on the month button, is left alone. On the first call there
    // is no block yet.
    if (QWidget* f = focusWidget(); f && m_content && m_content->isAncestorOf(f)) focused = f->objectName();
    QWidget* next = nullptr;
    if (m_read == Read::ready && m_report) {
        next = buildContent();
    } else if (m_read == Read::failed) {
        auto* error = new ZErrorState(m_error);
        error->setObjectName(QStringLiteral("gstError"));
        error->setAction(QStringLiteral("Try again"));
        connect(error, &ZEmptyState::actionTriggered, this, [this] { reload(); });
        next = error;
    } else {
        next = buildLoading();
    }
    // From here on m_content must be the new block, since the search for the focused name runs in
    // it. A name the new block lacks, such as a file row once an error is shown, just leaves the
    // focus unset.
    replaceBlock(m_column->parentWidget(), m_content, next);
    if (!focused.isEmpty())
        if (auto* again = m_content->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
}

QWidget* GstReportsScreen::buildLoading() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("gstLoading"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    l->addWidget(new ZSkeleton(std::nullopt, 150, ZCard::radius));
    l->addWidget(new ZSkeletonRow);
    l->addWidget(new ZSkeletonRow);
    return box;
}

// Needs m_report to be set, which render() checks before calling. The order of the calls is the
// order on the page, and each part appends its widgets to the same column.
QWidget* GstReportsScreen::buildContent() {
    const Gstr1& r = *m_report;
    const AppSettings& s = m_settings.state();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("gstContent"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);
    addSetupBanners(l, s);
    addFigures(l, r);
    addFileWarnings(l, r);
    addFiles(l);
    addLedgers(l, s, r);
    return box;
}

// GST off, or no valid GSTIN.
void GstReportsScreen::addSetupBanners(QVBoxLayout* l, const AppSettings& s) {
    // At most one of the two banners appears. With GST off the GSTIN is not checked at all, so a
    // shop with neither sees just the first.
    if (!s.gstEnabled) {
        auto* banner = new ZBanner(QStringLiteral("Only GST bills go into GSTR-1. Turn GST on in More → GST invoice. The Tally "
                                                  "file and the sales register still have every bill."),
                                   ZTone::warning, QStringLiteral("GST is off for this shop"));
        banner->setObjectName(QStringLiteral("gstOffBanner"));
        l->addWidget(banner);
    } else if (!GstStates::validGstin(s.profile.gstin)) {
        auto* banner = new ZBanner(QStringLiteral("It goes on the workbook for your accountant. More → shop details."),
                                   ZTone::warning, QStringLiteral("Add your GSTIN"));
        banner->setObjectName(QStringLiteral("gstinBanner"));
        l->addWidget(banner);
    }
}

// The net figures, and the counts.
void GstReportsScreen::addFigures(QVBoxLayout* l, const Gstr1& r) {
    ZHeroMetric::Spec hero;
    hero.label = QStringLiteral("Net taxable value");
    hero.value = ZFormat::money(r.netTaxable());
    hero.icon = ZIcon("account_balance");
    // The strip shows shortened amounts, while the third value of each entry carries the
    // unshortened number beside its text.
    hero.strip = new ZMetricStrip({{QStringLiteral("CGST"), ZFormat::moneyShort(r.netCgst()), r.netCgst()},
                                   {QStringLiteral("SGST"), ZFormat::moneyShort(r.netSgst()), r.netSgst()},
                                   {QStringLiteral("Bills"), QString::number(r.gstBills), double(r.gstBills)}},
                                  true);
    hero.strip->setObjectName(QStringLiteral("gstStrip"));
    auto* heroCard = new ZHeroMetric(hero);
    heroCard->setObjectName(QStringLiteral("gstHero"));
    l->addWidget(heroCard);

    auto* details = new ZCard(ZCardTone::plain, 16);
    details->setObjectName(QStringLiteral("gstDetails"));
    details->body()->setSpacing(ZSpace::sm);
    // The amount is added only when there are credit notes: none gives a plain "0", two give "2 ·
    // " and their value.
    const QString returns = QString::number(r.creditNotes) +
                            (r.creditNotes != 0 ? QStringLiteral(" · ") + ZFormat::money(r.returnsValue) : QString());
    const QList<std::pair<QString, QString>> rows{
        {QStringLiteral("GST bills"), QString::number(r.gstBills)},
        {QStringLiteral("To GST-registered buyers (B2B)"), QString::number(r.b2bBills)},
        {QStringLiteral("Cancelled"), QString::number(r.cancelledBills)},
        {QStringLiteral("Returns (credit notes)"), returns},
        {QStringLiteral("Sales value"), ZFormat::money(r.salesValue)},
    };
    for (const auto& [name, value] : rows) details->add(new ZDetailRow(name, value));
    l->addWidget(details);
}

// What the files will lack or file otherwise.
void GstReportsScreen::addFileWarnings(QVBoxLayout* l, const Gstr1& r) {
    // Noun and verb change together: 1 gives "1 bill line has no HSN code", 4 gives "4 bill lines
    // have no HSN code". That is why counted() is not used here. This warning and the next are
    // independent, so both can show.
    if (r.linesWithoutHsn > 0) {
        const int n = r.linesWithoutHsn;
        auto* banner = new ZBanner(QStringLiteral("They are listed with a blank HSN. Add HSN codes to your products (Products → "
                                                  "edit) so next month is complete."),
                                   ZTone::warning,
                                   QString::number(n) + QStringLiteral(" bill line") +
                                       (n == 1 ? QStringLiteral(" has") : QStringLiteral("s have")) +
                                       QStringLiteral(" no HSN code"));
        banner->setObjectName(QStringLiteral("hsnBanner"));
        l->addWidget(banner);
    }
    if (r.invalidGstinBills > 0) {
        auto* banner = new ZBanner(QStringLiteral("They are filed as sales to unregistered buyers (B2C). Check these customers' "
                                                  "GSTINs with your accountant."),
                                   ZTone::warning,
                                   counted(r.invalidGstinBills, QStringLiteral(" bill")) +
                                       QStringLiteral(" with a GSTIN that is not valid"));
        banner->setObjectName(QStringLiteral("invalidGstinBanner"));
        l->addWidget(banner);
    }
}

// The files for the accountant.
void GstReportsScreen::addFiles(QVBoxLayout* l) {
    l->addWidget(new ZSectionHeader(QStringLiteral("Files for your accountant")));
    auto* files = new ZCard(ZCardTone::plain, 4);
    files->setObjectName(QStringLiteral("gstFiles"));
    ZListRow* workbookRow = fileRow(QStringLiteral("workbookRow"), QStringLiteral("GSTR-1 workbook (Excel)"),
                                    QStringLiteral("B2B, B2C, credit notes, HSN summary, documents and every bill"),
                                    ZIcon("table_chart"), ZTone::success);
    connect(workbookRow, &ZControl::clicked, this, [this] { workbook(); });
    ZListRow* csvRow = fileRow(QStringLiteral("csvRow"), QStringLiteral("CSV files for the GST offline tool"),
                               QStringLiteral("One file per table, zipped"), ZIcon("folder"), ZTone::brand);
    connect(csvRow, &ZControl::clicked, this, [this] { csv(); });
    ZListRow* tallyRow = fileRow(QStringLiteral("tallyRow"), QStringLiteral("Tally import (XML)"),
                                 QStringLiteral("Bills as Sales vouchers, returns as Credit Notes"), ZIcon("description"),
                                 ZTone::accent);
    connect(tallyRow, &ZControl::clicked, this, [this] { tally(); });
    files->add(workbookRow);
    files->add(new ZDivider);
    files->add(csvRow);
    files->add(new ZDivider);
    files->add(tallyRow);
    l->addWidget(files);
}

// Where the figures come from, the Tally ledgers and how to use the file.
void GstReportsScreen::addLedgers(QVBoxLayout* l, const AppSettings& s, const Gstr1& r) {
    QString where = QStringLiteral("Worked out from the bills on this computer");
    // The place of supply comes from the report but is named only if the shop's state is filled
    // in.
    if (!s.profile.state.isEmpty()) where += QStringLiteral(" · place of supply ") + r.placeOfSupply;
    l->addWidget(caption(QStringLiteral("gstSource"), where + QStringLiteral(". Check with your accountant before filing.")));

    // 7. The Tally ledgers.
    const TallyLedgers& t = s.tally;
    l->addWidget(new ZSectionHeader(QStringLiteral("Tally ledgers")));
    auto* ledgers = new ZCard(ZCardTone::plain, 4);
    ledgers->setObjectName(QStringLiteral("tallyLedgers"));
    // The subtitle leaves out two of the names that can be edited: the company, and the debtors
    // ledger, which the row below shows while bills are not posted by customer name.
    auto* names = new ZListRow(QStringLiteral("Ledger names"),
                               QStringList{t.sales, t.cgst, t.sgst, t.cash, t.bank, t.round}.join(QStringLiteral(" · ")));
    names->setObjectName(QStringLiteral("ledgerNames"));
    names->setIcon(ZIcon("edit_note"), ZTone::brand);
    names->setTappable(true);
    names->setChevron(true);
    connect(names, &ZControl::clicked, this, &GstReportsScreen::editLedgers);
    auto* byName = new ZToggleRow(QStringLiteral("Khata bills to the customer's ledger"),
                                  t.byName ? QStringLiteral("A ledger in each customer's name (Tally must have it)")
                                           : QStringLiteral("All into ") + t.debtors);
    byName->setObjectName(QStringLiteral("byName"));
    byName->setIcon(ZIcon("people"), ZTone::accent);
    byName->setValue(t.byName);
    // Once the settings controller signals the change, render() builds this row anew with the
    // stored value and the matching subtitle. A save that does not go through leaves the switch as
    // it was.
    connect(byName, &ZToggleRow::toggled, this, [this, byName](bool on) {
        // The switch shows the stored value until the change is saved.
        byName->setValue(m_settings.state().tally.byName);
        store([on](AppSettings& s) { s.tally = s.tally.copyWith(on); });
    });
    ledgers->add(names);
    ledgers->add(new ZDivider);
    ledgers->add(byName);
    l->addWidget(ledgers);

    // 8. How to use the file.
    l->addWidget(caption(QStringLiteral("tallyHowTo"),
                         QStringLiteral("In Tally: Import → Transactions, and choose the file. The ledgers above must "
                                        "already be there.")));
}

// The months are worked out at each opening, so a page left open past the end of a month offers
// the new one. A dismissed sheet gives no value, and picking the month already shown does nothing,
// which spares a read.
void GstReportsScreen::pickMonth() {
    auto* list = new MonthList(offeredMonths(m_container.now().date()), m_month);
    list->setObjectName(QStringLiteral("monthSheet"));
    whenResult(this, ZFeedback::sheet<QDate>(this, list, QStringLiteral("Which month?"), {QString(), true}),
               [this](const std::optional<QDate>& picked) {
                   if (picked && *picked != m_month) showMonth(*picked);
               });
}

// Runs `make` under the blocking message, then hands the file to the share. The returned future
// ends when the share is done or when either step has failed. A failure is shown here and not
// passed on, so callers see a plain finish in both cases.
QFuture<void> GstReportsScreen::send(const QString& blocking, std::function<QFuture<SharedFile>()> make,
                                     const QString& mime, const QString& fileLabel) {
    // Fixed before the work starts, so the text names the month the file was asked for.
    const QString text = fileLabel + QStringLiteral(" · ") + label();
    auto promise = startedPromise<void>();
    // Shows the failure and ends the share.
    auto fail = [this, promise](const std::exception_ptr& error) {
        ZFailure::show(this, QStringLiteral("Could not make the file: "), error);
        settle(promise, [] {});
    };
    whenDone(this, ZFeedback::withBlocking<SharedFile>(this, blocking, make),
             [this, promise, mime, text, fail](QFuture<SharedFile> made) {
                 if (const std::exception_ptr error = errorOf(made)) return fail(error);
                 const SharedFile file = made.result();
                 const DocumentShare docs = shopDocuments(m_container);
                 QFuture<void> shared = futureFrom([&] { return docs.share(file, text, mime); });
                 whenDone(this, shared, [promise, fail](QFuture<void> done) {
                     if (const std::exception_ptr error = errorOf(done)) return fail(error);
                     settle(promise, [] {});
                 });
             });
    return promise->future();
}

// Does nothing without a report. The report, GSTIN and shop name are copied into the lambda, so
// the background work touches neither the page nor the settings, which may change meanwhile. For
// March 2025 the file is "GSTR-1-2025-03.xlsx".
QFuture<void> GstReportsScreen::workbook() {
    if (!m_report) return readyFuture();
    const AppSettings& s = m_settings.state();
    const DocumentShare docs = shopDocuments(m_container);
    const QString name = QStringLiteral("GSTR-1-") + stem(m_month) + QStringLiteral(".xlsx");
    auto make = [report = *m_report, gstin = s.profile.gstin, shop = s.profile.businessName, docs, name] {
        return inBackground([report, gstin, shop, docs, name] { return docs.write(name, GstExport::workbook(report, gstin, shop)); });
    };
    return send(QStringLiteral("Making the workbook…"), make, workbookMime, QStringLiteral("GSTR-1 workbook"));
}

// Works as workbook() does, from a copy of the report on screen, but takes nothing from the shop's
// profile.
QFuture<void> GstReportsScreen::csv() {
    if (!m_report) return readyFuture();
    const DocumentShare docs = shopDocuments(m_container);
    const QString name = QStringLiteral("GSTR-1-CSV-") + stem(m_month) + QStringLiteral(".zip");
    auto make = [report = *m_report, docs, name] {
        return inBackground([report, docs, name] { return docs.write(name, GstExport::csvZip(report)); });
    };
    return send(QStringLiteral("Making the CSV files…"), make, QStringLiteral("application/zip"),
                QStringLiteral("GSTR-1 CSV files"));
}

// Needs no report, so unlike the other two it has no early return: the bills are read from the
// database for the month's range. The file is written inside that read, while the executor is
// available. The ledger names are copied at the click, so a later edit does not reach a file in
// the making.
QFuture<void> GstReportsScreen::tally() {
    const DocumentShare docs = shopDocuments(m_container);
    const QString name = QStringLiteral("Tally-") + stem(m_month) + QStringLiteral(".xml");
    const DateRange range = monthRange(startOf(m_month));
    auto make = [db = &m_container.database(), ledgers = m_settings.state().tally, range, docs, name] {
        return db->read([ledgers, range, docs, name](Executor& ex) {
            return docs.write(name, TallyExport::file(ex, range.from, ledgers, range.to));
        });
    };
    return send(QStringLiteral("Making the Tally file…"), make, QStringLiteral("text/xml"), QStringLiteral("Tally import"));
}

// The field keys double as the JSON keys that TallyLedgers::fromJson() is given below, so renaming
// one here would cut that ledger off from its stored value.
void GstReportsScreen::editLedgers() {
    const TallyLedgers t = m_settings.state().tally;
    auto field = [](const char* key, const QString& label, const QString& initial, const QString& hint = {}) {
        ZPromptField f;
        f.key = QString::fromLatin1(key);
        f.label = label;
        f.hint = hint;
        f.initial = initial;
        f.maxLength = 100;
        return f;
    };
    const QList<ZPromptField> fields{
        field("company", QStringLiteral("Tally company (optional)"), t.company, QStringLiteral("Empty = the company open in Tally")),
        field("sales", QStringLiteral("Sales"), t.sales),
        field("cgst", QStringLiteral("CGST"), t.cgst),
        field("sgst", QStringLiteral("SGST"), t.sgst),
        field("cash", QStringLiteral("Cash"), t.cash),
        field("bank", QStringLiteral("UPI and card money"), t.bank),
        field("round", QStringLiteral("Round off"), t.round),
        field("debtors", QStringLiteral("Khata bills without a customer ledger"), t.debtors),
    };
    ZPromptOptions options;
    options.subtitle = QStringLiteral("As your accountant has them in Tally — exactly");
    // The prompt has no field for this switch, so its value is carried past it by hand.
    const bool byName = t.byName;
    whenResult(this, zPrompt(this, fields, QStringLiteral("Tally ledger names"), options),
               [this, byName](const std::optional<ZPromptValues>& values) {
                   if (!values) return;
                   // The new ledgers are built from this map alone, not merged into the old ones.
                   // A value left out of it, such as byName, would not keep its stored setting. A
                   // cancelled prompt returns before this and saves nothing.
                   nlohmann::ordered_json map = nlohmann::ordered_json::object();
                   for (const QString& key : values->keys()) map[key.toStdString()] = values->value(key).toStdString();
                   map["byName"] = byName;
                   const TallyLedgers next = TallyLedgers::fromJson(map);
                   store([next](AppSettings& s) { s.tally = next; });
               });
}

// `change` edits a copy of the settings that saveSettings() passes in, so a caller sets its own
// part and the rest is kept. It is captured by value because the caller's function object may be
// gone when it runs.
void GstReportsScreen::store(std::function<void(AppSettings&)> change) {
    saveSettings(this, m_settings, [change](const AppSettings& s) {
        AppSettings out = s;
        change(out);
        return out;
    });
}
