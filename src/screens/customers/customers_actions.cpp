// The customer book's actions: the menu, reminders, deleting the picked customers and
// deleting them all.

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "masters/master_kind.h"
#include "providers/core_providers.h"
#include "screens/common/danger_confirm.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/customers/customer_rows.h"
#include "screens/customers/customers_screen.h"
#include "screens/masters/masters_actions.h"
#include "theme/z_spacing.h"
#include "ui/components/z_list.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "whatsapp/wa_controller.h"
#include "whatsapp/wa_providers.h"

#include <QVBoxLayout>

namespace {

// The menu's rows; each closes the sheet with its code.
struct MenuRows {
    // Members are initialised in the order they are declared, so `content` must stay above
    // `column`, which is built on it. The widget has no parent until openMenu() hands it to the
    // sheet.
    QWidget* content = new QWidget;
    QVBoxLayout* column = new QVBoxLayout(content);
    MenuRows() { column->setContentsMargins(ZSpace::noMargins); }
    void add(int code, const QString& name, const QString& title, const QString& subtitle, ZIcon icon, ZTone tone,
             bool danger = false) {
        auto* row = new ZListRow(title, subtitle);
        row->setObjectName(name);
        row->setIcon(icon, tone);
        row->setDanger(danger);
        row->setTappable(true);
        // The code is an int to match the sheet<int> that openMenu() waits on. Row and code are
        // captured by value, as the MenuRows object is gone by the time of a click.
        QObject::connect(row, &ZControl::clicked, row, [row, code] { ZFeedback::closeSheet(row, code); });
        column->addWidget(row);
    }
};

}  // namespace

void CustomersScreen::openMenu() {
    // pageBar() leaves the menu button out of the staff view; this check also covers a call that
    // comes another way.
    if (staffOnly()) return;
    // The codes run from 1 to 5, so a result of 0 would match no row and fall to the default case,
    // which does nothing.
    enum { remind = 1, select, import, exportList, all };
    MenuRows rows;
    rows.add(remind, QStringLiteral("menuRemind"), QStringLiteral("Remind all on WhatsApp"),
             QStringLiteral("Everyone who owes, with what they owe"), ZIcon("whatsapp"), ZTone::success);
    rows.add(select, QStringLiteral("menuSelect"), QStringLiteral("Select customers"),
             QStringLiteral("Pick several to delete together"), ZIcon("check_circle_outline"), ZTone::brand);
    rows.add(import, QStringLiteral("menuImport"), QStringLiteral("Import from Excel or CSV"),
             QStringLiteral("Names, phones and what they owe"), ZIcon("upload_file"), ZTone::neutral);
    rows.add(exportList, QStringLiteral("menuExport"), QStringLiteral("Export to Excel"),
             QStringLiteral("All of them, in columns import reads back"), ZIcon("file_download"), ZTone::neutral);
    rows.add(all, QStringLiteral("menuDeleteAll"), QStringLiteral("Delete all customers"), QStringLiteral("With their khata"),
             ZIcon("delete_forever"), ZTone::danger, true);
    // The rows only report a code. The action starts here, once the sheet has given its result, so
    // its own dialogs open from the screen and not from the menu.
    whenResult(this, ZFeedback::sheet<int>(this, rows.content, QStringLiteral("Customers")),
               [this](const std::optional<int>& choice) {
        // No choice means that the sheet was dismissed.
        if (!choice) return;
        switch (*choice) {
        case remind: remindAll(); break;
        case select: startSelecting(); break;
        case import:
            pushRoute(Route::importScreen, QStringLiteral("Import"), QVariant::fromValue(MasterKind::customers));
            break;
        case exportList: MastersActions::exportList(this, m_container, MasterKind::customers); break;
        case all: deleteAll(); break;
        default: break;
        }
    });
}

void CustomersScreen::remindAll() {
    // The future's number is how many reminders are going out: 0 gives "Nobody new to remind
    // today", 1 gives "1 reminder on the way" and 3 gives "3 reminders on the way".
    whenDone(this, m_container.read(waControllerProvider).remindAll(), [this](QFuture<int> done) {
        if (ZFailure::failed(this, done, QStringLiteral("Could not send the reminders: "))) return;
        const int n = done.result();
        ZFeedback::success(this, n == 0 ? QStringLiteral("Nobody new to remind today")
                                        : QString::number(n) + QStringLiteral(" reminder") +
                                              (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" on the way"));
    });
}

// The shared last step of deletePicked() and deleteAll(). It takes a function and not a running
// future, so that withBlocking() is the one to start the removal.
void CustomersScreen::deleteUnderProgress(std::function<QFuture<int>()> remove) {
    QFuture<int> run = ZFeedback::withBlocking<int>(this, QStringLiteral("Deleting customers…"), remove);
    whenDone(this, run, [this](QFuture<int> finished) {
        // A failure returns before stopSelecting(), so the picked rows stay picked and the
        // deletion can be tried again.
        if (ZFailure::failed(this, finished, QStringLiteral("Could not delete: "))) return;
        // The message uses the count the service returns, not the number of customers asked for.
        const int deleted = finished.result();
        stopSelecting();
        ZFeedback::success(this, QStringLiteral("Deleted ") + CustomerTexts::count(deleted));
    });
}

// Runs as a chain in which each step starts only when the one before it went well: the owner
// check, the read of the dues, the question, the deletion. A refusal ends it quietly, while a
// failed read shows its error.
void CustomersScreen::deletePicked() {
    // The ids are taken once and copied through every step, so the customers named in the question
    // are the ones deleted, even if the selection changes meanwhile.
    const QList<qint64> ids = pickedShown();
    if (ids.isEmpty()) return;
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("delete customers")),
               [this, ids](bool ok) {
        if (!ok) return;
        // Read after the owner check and just before the question, so the message shows the dues
        // as they stand then.
        whenDone(this, m_container.read(customerServiceProvider).duesAmong(ids),
                 [this, ids](QFuture<CustomerRepository::Dues> read) {
            if (ZFailure::failed(this, read, QStringLiteral("Could not delete: "))) return;
            const CustomerRepository::Dues dues = read.result();
            const int n = int(ids.size());
            // With three customers picked, of whom one owes 500, this gets 3, 1 and 500. An empty
            // sentence means there are no dues to warn about, and the message starts with the
            // khata line.
            const QString sentence = CustomerTexts::duesSentence(n, dues.customers, dues.amount);
            QString message = sentence.isEmpty() ? QString() : sentence + QStringLiteral(" — that khata goes too. ");
            message += QStringLiteral("Their khata entries are removed; bills keep their names. This cannot be undone.");
            ZConfirmOptions options;
            options.destructive = true;
            whenResult(this,
                       ZFeedback::confirm(this, QStringLiteral("Delete ") + CustomerTexts::count(n) + u'?', message,
                                          QStringLiteral("Delete"), options),
                       [this, ids](bool confirmed) {
                if (!confirmed) return;
                deleteUnderProgress([this, ids] { return m_container.read(customerServiceProvider).remove(ids); });
            });
        });
    });
}

void CustomersScreen::deleteAll() {
    // The totals are read first, for they decide whether there is anything to ask and supply the
    // count and dues in the question.
    whenDone(this, m_container.read(customerServiceProvider).totals(), [this](QFuture<CustomerTotals> read) {
        if (ZFailure::failed(this, read, QStringLiteral("Could not delete: "))) return;
        const CustomerTotals counts = read.result();
        // An empty book stops here, before any question is asked or a copy is made.
        if (counts.customers == 0) {
            ZFeedback::toast(this, QStringLiteral("There are no customers to delete"));
            return;
        }
        DangerAsk ask;
        ask.title = QStringLiteral("Delete all ") + CustomerTexts::count(counts.customers) + u'?';
        ask.confirmLabel = QStringLiteral("Delete all customers");
        ask.lines << QStringLiteral("Every customer and their khata goes, on every device of the shop.");
        const QString dues = CustomerTexts::duesSentence(counts.customers, counts.dues.customers, counts.dues.amount);
        if (!dues.isEmpty()) ask.lines << dues + QStringLiteral(" — it will not be in the app any more.");
        ask.lines << QStringLiteral("Bills keep the customer names. Products and reports stay.");
        ask.note = QStringLiteral("A copy of your shop is saved on this computer first. Backup & restore → Copies on this "
                                  "computer brings it back.");
        ask.reason = QStringLiteral("delete all customers");
        whenResult(this, confirmDanger(this, m_container, ask), [this](bool confirmed) {
            if (!confirmed) return;
            // The copy comes after the confirmation and before the removal. Without a saved copy
            // nothing is deleted, as the note in the question promises one.
            whenResult(this, saveCopyFirst(this, m_container, QStringLiteral("before-delete")), [this](bool saved) {
                if (!saved) return;
                // No ids are passed: everything goes, whatever the count in the title was when the
                // question was built.
                deleteUnderProgress([this] { return m_container.read(customerServiceProvider).removeAll(); });
            });
        });
    });
}
