#include "support/await.h"
#include "ui/components/z_button.h"
#include "ui/components/z_list.h"
#include "ui/kit_support.h"
#include "utils/futures.h"
#include "widgets/list_selection.h"
#include "widgets/paged.h"
#include "widgets/selection.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kPickRows = 120;  // three pages of rows; row r has id 1000 + r
constexpr int kPickRowHeight = 40;

qint64 pickId(int row) { return 1000 + row; }

QList<qint64> pickIdsUpTo(int rows) {
    QList<qint64> ids;
    for (int r = 0; r < rows; ++r) ids << pickId(r);
    return ids;
}

// A page with a head holder over a paged list of kPickRows rows; the whole list's ids are
// read through a promise the test settles.
class ListSelectionTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        page = window({500, 400});
        auto* l = new QVBoxLayout(page.get());
        l->addWidget(head = new QWidget);
        new QVBoxLayout(head);
        list = new PressListView;
        list->setItemDelegate(new PagedRowDelegate(new ZListRowDelegate, kPickRowHeight, list));
        list->setModel(model(list));
        l->addWidget(list, 1);
        list->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        list->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([this] { return list->hasFocus(); }, kHungWaitMs));
    }

    static PagedRowModel<qint64>* model(QObject* parent) {
        auto count = [](QObject*, std::function<void(const AsyncValue<int>&)> onChange) {
            AsyncValue<int> v;
            v.setData(kPickRows);
            onChange(v);
            return ProviderSubscription();
        };
        auto page = [](QObject*, int page, std::function<void(const AsyncValue<QList<qint64>>&)> onChange) {
            QList<qint64> ids;
            for (int r = page * PagedListModel::pageSize; r < std::min(kPickRows, (page + 1) * PagedListModel::pageSize); ++r)
                ids << pickId(r);
            AsyncValue<QList<qint64>> v;
            v.setData(ids);
            onChange(v);
            return ProviderSubscription();
        };
        auto roles = [](const qint64& id, int role) -> QVariant {
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("Row %1").arg(id)) : QVariant();
        };
        return new PagedRowModel<qint64>(count, page, roles, parent);
    }

    // A selection of the page with its head and list; `opened` counts rows opened.
    ListSelection* selection(ListSelection::Counts counts = ListSelection::Counts::all) {
        auto* s = new ListSelection(page.get(), counts);
        head->layout()->addWidget(s->makeHead([] { return new QLabel(QStringLiteral("Page bar")); }));
        s->setIdsRead(
            [this] {
                reads = startedPromise<QList<qint64>>();
                return reads->future();
            },
            QStringLiteral("Could not select the rows: "));
        ListSelection::Rows rows;
        rows.idAt = [this](int row) -> std::optional<qint64> {
            const qint64* id = static_cast<PagedRowModel<qint64>*>(list->pagedModel())->item(row);
            return id ? std::optional<qint64>(*id) : std::nullopt;
        };
        rows.open = [this](int row) { opened << row; };
        s->attach(list, rows);
        s->setTotal(kPickRows);
        s->rebuildHead();
        return s;
    }

    // Answers the read asked for; its continuation is delivered before this returns.
    void answer(const QList<qint64>& ids) {
        ASSERT_TRUE(reads);
        settle(reads, [ids] { return ids; });
        reads.reset();
        QCoreApplication::sendPostedEvents();
    }

    QString headText() const {
        ListSelection* s = page->findChild<ListSelection*>();
        if (s && s->bar()) return s->bar()->title();
        auto* label = qobject_cast<QLabel*>(s ? s->head() : nullptr);
        return label ? label->text() : QString();
    }

    QPoint rowCentre(int row) const { return list->visualRect(list->model()->index(row, 0)).center(); }

    std::unique_ptr<QWidget> page;
    QWidget* head = nullptr;
    PressListView* list = nullptr;
    std::shared_ptr<QPromise<QList<qint64>>> reads;
    QList<int> opened;
};

TEST_F(ListSelectionTest, ClicksKeysAndTheHeadFollowSelectionMode) {
    ListSelection* s = selection();
    SelectionScope* scope = SelectionScope::of(page.get());
    EXPECT_EQ(headText(), QStringLiteral("Page bar"));
    EXPECT_EQ(s->markOf(pickId(0)), std::nullopt);

    // A click opens; a right click (the long press) starts selecting with its row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(opened, QList<int>{1});
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rowCentre(0));
    ASSERT_TRUE(s->isSelecting());
    EXPECT_TRUE(scope->isActive());
    EXPECT_EQ(headText(), QStringLiteral("1 selected"));
    EXPECT_TRUE(list->pagedModel()->isSelecting());

    // While selecting a click and Space pick; a second click unpicks.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(2));
    list->setCurrentIndex(list->model()->index(3, 0));
    QTest::keyClick(list, Qt::Key_Space);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_EQ(s->picked(), (QSet<qint64>{pickId(2), pickId(3)}));
    EXPECT_EQ(s->markOf(pickId(2)), std::optional<bool>(true));
    EXPECT_EQ(s->markOf(pickId(0)), std::optional<bool>(false));
    EXPECT_EQ(headText(), QStringLiteral("2 selected"));
    EXPECT_EQ(opened, QList<int>{1});

    // Clear keeps selecting; Escape stops, releases the scope and brings the page's bar back.
    s->clear();
    EXPECT_TRUE(s->isSelecting());
    EXPECT_EQ(headText(), QStringLiteral("Click to select"));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(s->isSelecting());
    EXPECT_FALSE(scope->isActive());
    EXPECT_FALSE(list->pagedModel()->isSelecting());
    EXPECT_EQ(headText(), QStringLiteral("Page bar"));

    // The leave check stops selecting first and stays; then it lets the page go.
    s->start(pickId(5));
    const auto leave = s->leaveCheck();
    EXPECT_FALSE(leave().result());
    EXPECT_FALSE(s->isSelecting());
    EXPECT_TRUE(s->picked().isEmpty());
    EXPECT_TRUE(leave().result());
}

TEST_F(ListSelectionTest, SelectAllTakesEveryPageAndThenClears) {
    ListSelection* s = selection();
    s->start(pickId(0));
    // Ctrl+A reads the whole list's ids, rows not read into the view included.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(s->count(), 1);  // nothing until the ids are read
    answer(pickIdsUpTo(kPickRows));
    EXPECT_EQ(s->count(), kPickRows);
    EXPECT_TRUE(s->picked().contains(pickId(kPickRows - 1)));
    EXPECT_EQ(s->bar()->selectAllButton()->button()->label(), QStringLiteral("Clear"));
    // With every row picked, the bar's button clears at once.
    ZButton* button = s->bar()->selectAllButton()->button();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->box().center().toPoint());
    EXPECT_TRUE(s->picked().isEmpty());
    EXPECT_TRUE(s->isSelecting());

    // A read that lands after the picks changed, or after selecting stopped, picks nothing.
    for (auto change : {std::function<void()>([s] { s->clear(); }), std::function<void()>([s] { s->stop(); })}) {
        s->start();
        s->selectAll();
        change();
        answer(pickIdsUpTo(kPickRows));
        EXPECT_TRUE(s->picked().isEmpty());
    }
}

// The listed ids follow the list: a refresh keeps the picks still listed and drops those
// that went; a new filter drops nothing and counts only the picks it lists.
TEST_F(ListSelectionTest, PicksSurviveRefreshesAndFiltersAndRemovedRowsGo) {
    ListSelection* s = selection(ListSelection::Counts::listed);
    s->start();
    answer(pickIdsUpTo(5));  // the listing read on start
    for (int r : {0, 1, 2}) s->toggle(pickId(r));

    const struct {
        const char* step;
        std::optional<QList<qint64>> listed;  // none: a new filter, not listed yet
        QList<qint64> picked;
        int counted;
    } steps[] = {
        {"refresh with a row added", QList<qint64>{pickId(0), pickId(1), pickId(2), pickId(3), pickId(4), pickId(9)},
         {pickId(0), pickId(1), pickId(2)}, 3},
        {"row 1 removed", QList<qint64>{pickId(0), pickId(2), pickId(3), pickId(4), pickId(9)}, {pickId(0), pickId(2)}, 2},
        {"a new filter", std::nullopt, {pickId(0), pickId(2)}, 2},
        {"listing only row 2", QList<qint64>{pickId(2), pickId(7)}, {pickId(0), pickId(2)}, 1},
        {"row 2 removed", QList<qint64>{pickId(7)}, {pickId(0)}, 0},
    };
    for (const auto& st : steps) {
        if (st.listed)
            s->setListed(QSet<qint64>(st.listed->begin(), st.listed->end()));
        else
            s->listChanged(ListSelection::ListChange::refiltered);
        const QList<qint64> picked(st.picked);
        EXPECT_EQ(s->picked(), QSet<qint64>(picked.begin(), picked.end())) << st.step;
        EXPECT_EQ(s->count(), st.counted) << st.step;
        EXPECT_EQ(headText(), selectionTitle(st.counted)) << st.step;
    }

    // A refresh while selecting reads the listing again; select all with every listed row
    // picked unpicks only those.
    s->toggle(pickId(7));
    s->listChanged(ListSelection::ListChange::refreshed);
    answer({pickId(7)});
    EXPECT_EQ(s->count(), 1);
    s->selectAll();
    answer({pickId(7)});
    EXPECT_EQ(s->picked(), QSet<qint64>{pickId(0)});
}

}  // namespace
