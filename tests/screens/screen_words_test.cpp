// Every registered screen as it first shows, read for words that belong to a phone: a
// desktop is clicked, not tapped or swiped, and it is "this computer", not "this phone".
// "Phone" stays where it is a phone number (a customer's, the shop's).
#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/shell_fixture.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_state.h"

#include <QRegularExpression>

namespace {

// The texts a person reads on `root`: texts, rows, buttons, fields, pills and tooltips.
QStringList readable(const QWidget* root) {
    QStringList out = shownTexts(root);
    for (ZButton* b : root->findChildren<ZButton*>())
        if (b->isVisibleTo(root)) out << b->label();
    for (ZTextField* f : root->findChildren<ZTextField*>())
        if (f->isVisibleTo(root)) out << f->label() << f->hint() << f->note();
    for (ZPill* p : root->findChildren<ZPill*>())
        if (p->isVisibleTo(root)) out << p->accessibleText();
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root) && !w->toolTip().isEmpty()) out << w->toolTip();
    if (auto* page = qobject_cast<const ZPage*>(root); page && page->appBar())
        out << page->appBar()->title() << page->appBar()->subtitle();
    out.removeAll(QString());
    out.removeDuplicates();
    return out;
}

class ScreenWordsTest : public ShellTest {
protected:
    // Lets the page's first reads land: until no skeleton shows (a page that waits on a
    // service may keep one; its texts are read as they are).
    static void settle(QWidget* page) {
        (void)QTest::qWaitFor([&] {
            for (ZSkeleton* s : page->findChildren<ZSkeleton*>())
                if (s->isVisibleTo(page)) return false;
            return true;
        }, 3000);
        QCoreApplication::processEvents();
    }
};

TEST_F(ScreenWordsTest, NoScreenSpeaksOfTappingSwipingOrAPhone) {
    ScreenRoutes& routes = container->read(screenRoutesProvider);
    registerAppScreens(routes);
    const QStringList names = routes.names();
    ASSERT_GT(names.size(), 30);
    struct Rule {
        QRegularExpression word;
        QRegularExpression allowed;  // phrases where the word means something else
    };
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    const QList<Rule> rules = {
        {QRegularExpression(QStringLiteral("\\b(tap|taps|tapped|tapping)\\b"), ci), {}},
        {QRegularExpression(QStringLiteral("\\b(swipe|swipes|swiped|swiping)\\b"), ci), {}},
        // A phone number: a field, a column, a customer's or the shop's.
        {QRegularExpression(QStringLiteral("\\bphones?\\b"), ci),
         QRegularExpression(QStringLiteral("^phone$|\\b(name|names|customer|bill no, customer)\\W+(or|and)?\\W*phones?\\b|"
                                           "\\bno phone\\b|\\bshop(')?s? phone\\b|\\bphone (number|&)|"
                                           "\\bname and phone\\b|\\bphones, gstin\\b|\\bphone\\W+\\d|"
                                           // the bill's part that prints the shop's number
                                           "^drag phone$"),
                            ci)},
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QWidget* page = routes.page(*container, name, name);
        show(page, 1400);
        settle(page);
        for (const QString& text : readable(page)) {
            for (const Rule& rule : rules) {
                QString rest = text;
                if (rule.allowed.isValid() && !rule.allowed.pattern().isEmpty()) rest.remove(rule.allowed);
                EXPECT_FALSE(rule.word.match(rest).hasMatch()) << "\"" << text.toStdString() << "\"";
            }
        }
        navigator.reset();
    }
}

}  // namespace
