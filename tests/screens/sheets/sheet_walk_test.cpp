// Every sheet, prompt and dialog the app opens, from the catalogue of their openers: typed
// text in any of them is thrown away only when the person says so, and none cuts the text
// of a button or a choice at 420, 1000 or 1400 px.
#include "sheets_fixture.h"

#include "screens/discard_question.h"
#include "support/drawn_text.h"
#include "theme/z_text_cuts.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_dropdown.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/feedback/z_overlay.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>

namespace {

const int kWidths[] = {420, 1000, 1400};

// The texts an open overlay shows: its texts, option titles and list row titles.
QStringList textsOf(const QWidget* overlay) {
    QStringList out;
    if (!overlay) return out;
    for (const ZText* t : overlay->findChildren<ZText*>()) out << t->text();
    for (const ZSheetOption* o : overlay->findChildren<ZSheetOption*>()) out << o->title();
    for (const ZListRow* r : overlay->findChildren<ZListRow*>()) out << r->spec().title;
    return out;
}

// The overlay shows a text that begins with `text`.
bool shows(const QWidget* overlay, const QString& text) {
    const QStringList all = textsOf(overlay);
    return std::any_of(all.begin(), all.end(), [&](const QString& t) { return t.startsWith(text); });
}

// The text fields of an overlay a person types into: shown, enabled, not a search box.
QList<ZTextField*> typedFields(const QWidget* overlay) {
    QList<ZTextField*> out;
    for (ZTextField* f : overlay->findChildren<ZTextField*>()) {
        if (qobject_cast<ZSearchField*>(f) || !f->isVisibleTo(overlay) || !f->isEnabled()) continue;
        if (f->lineEdit() && f->lineEdit()->isReadOnly()) continue;
        out << f;
    }
    return out;
}

// Types over what the field holds: digits where a field takes only figures.
QString typeOver(ZTextField* field) {
    QWidget* input = field->input();
    input->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Delete);
    for (const QString& typed : {QStringLiteral("42"), QStringLiteral("Ab")}) {
        QTest::keyClicks(input, typed);
        if (field->text() == typed) return typed;
    }
    return field->text();
}

// A button or a choice a person must read whole (the widget that painted a cut, or one of
// its parents): a button, an option card, a segment or chip row, a switch row, a dropdown,
// or a row of a sheet's list of choices. Null for any other text.
const QWidget* mustReadWhole(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const ZButton*>(w) || qobject_cast<const ZSheetOption*>(w) || qobject_cast<const ZSegmented*>(w) ||
            qobject_cast<const ZFilterChips*>(w) || qobject_cast<const ZToggleRow*>(w) || qobject_cast<const ZDropdown*>(w) || qobject_cast<const ZListRow*>(w))
            return w;
        if (qobject_cast<const ZModalOverlay*>(w)) break;
    }
    return nullptr;
}

// The sites that open a sheet or prompt (or a confirm dialog) in each source file of the
// screens and widgets, by the call that opens it.
QMap<QString, int> sitesInSources(const QRegularExpression& call) {
    QMap<QString, int> out;
    const QDir src(qEnvironmentVariable("ZARVEL_APP_SOURCES"));
    for (const QString& folder : {QStringLiteral("screens"), QStringLiteral("widgets")}) {
        QDirIterator it(src.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            const int n = int(text.count(call));
            if (n > 0) out[src.relativeFilePath(file.fileName())] = n;
        }
    }
    return out;
}

QMap<QString, int> sitesInCatalogue(const QList<SheetsTest::Opener>& openers) {
    QMap<QString, int> out;
    for (const SheetsTest::Opener& o : openers) ++out[o.site];
    return out;
}

// What the catalogue misses: each file with more sites than openers listed for it.
std::string missing(const QMap<QString, int>& sources, const QMap<QString, int>& listed) {
    QStringList out;
    for (auto it = sources.begin(); it != sources.end(); ++it)
        if (listed.value(it.key()) < it.value())
            out << QStringLiteral("%1 (%2 opened there, %3 listed)").arg(it.key()).arg(it.value()).arg(listed.value(it.key()));
    for (auto it = listed.begin(); it != listed.end(); ++it)
        if (!sources.contains(it.key())) out << QStringLiteral("%1 (listed, but opens nothing)").arg(it.key());
    return out.join(QStringLiteral("\n")).toStdString();
}

std::string nameOf(const QString& name) {
    std::string out;
    for (const QChar c : name)
        if (c.isLetterOrNumber() && c.unicode() < 128) out += char(c.unicode());
    return out;
}

}  // namespace

// A new sheet, prompt or dialog anywhere in the screens shows up here until the catalogue
// lists its opener.
TEST(SheetCatalogue, ListsEverySheetPromptAndDialogTheScreensOpen) {
    const QMap<QString, int> sheets = sitesInSources(
        QRegularExpression(QStringLiteral(R"(ZFeedback::sheet<|\bzPrompt\(|\bzPromptText\(|\bzBoundedStepper\()")));
    ASSERT_GT(sheets.size(), 20) << "sources not found under ZARVEL_APP_SOURCES="
                                 << qPrintable(qEnvironmentVariable("ZARVEL_APP_SOURCES"));
    EXPECT_EQ(missing(sheets, sitesInCatalogue(SheetsTest::sheets())), "");
    const QMap<QString, int> dialogs = sitesInSources(QRegularExpression(QStringLiteral(R"(ZFeedback::confirm\()")));
    EXPECT_EQ(missing(dialogs, sitesInCatalogue(SheetsTest::dialogs())), "");
}

namespace {

class Walk : public SheetsTest {
protected:
    // Opens `o` and gives its overlay once it shows what it should.
    QPointer<QWidget> open(const Opener& o) {
        o.open(*this);
        QPointer<QWidget> top;
        const bool shown = eventually([&] {
            top = overlay();
            return top && top->objectName() != QStringLiteral("zBlocking") && shows(top, o.shows);
        });
        EXPECT_TRUE(shown) << "\"" << qPrintable(o.name) << "\" did not open; shown: "
                           << qPrintable(textsOf(overlay()).join(QStringLiteral(" | ")));
        settle();
        return shown ? top : nullptr;
    }
    // The cuts of buttons and choices drawn in the overlay and in the whole of its
    // scrolled content, described.
    std::string cutChoices(QWidget* overlay) {
        ZTextCuts::Recording cuts;
        (void)overlay->grab();
        for (QScrollArea* scroll : overlay->findChildren<QScrollArea*>())
            if (scroll->widget() && scroll->isVisibleTo(overlay)) (void)scroll->widget()->grab();
        QStringList out;
        for (const ZTextCuts::Cut& c : cuts.cuts())
            if (const QWidget* whole = mustReadWhole(c.widget))
                out << QStringLiteral("\"%1\" drawn as \"%2\" in %3").arg(c.text, c.shown, DrawnText::whereDrawn(whole));
        out.removeDuplicates();
        return out.join(QStringLiteral("; ")).toStdString();
    }
};

class SheetWalk : public Walk, public ::testing::WithParamInterface<int> {
protected:
    const Opener& opener() const { return sheets()[GetParam()]; }
};

class DialogWalk : public Walk, public ::testing::WithParamInterface<int> {
protected:
    const Opener& opener() const { return dialogs()[GetParam()]; }
};

std::vector<int> indices(qsizetype n) {
    std::vector<int> out(size_t(n), 0);
    for (int i = 0; i < int(n); ++i) out[size_t(i)] = i;
    return out;
}

}  // namespace

// Typed into its field, a sheet asks "Discard changes?" on a click outside and on Esc,
// keeps the text while the person keeps editing and goes only on "Discard". A sheet with
// nothing to type closes at once.
TEST_P(SheetWalk, TypedTextGoesOnlyWhenThePersonSaysSo) {
    const Opener& o = opener();
    QPointer<QWidget> sheet = open(o);
    ASSERT_TRUE(sheet);
    const QList<ZTextField*> fields = typedFields(sheet);
    if (fields.isEmpty()) {
        RecordProperty("typed", "no field");
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_TRUE(eventually([&] { return overlay() != sheet.data(); })) << qPrintable(o.name) << " stays open";
        EXPECT_EQ(discardQuestion(navigator.get()), nullptr) << qPrintable(o.name);
        return;
    }
    ZTextField* field = fields.first();
    const QString typed = typeOver(field);
    ASSERT_TRUE(ZTypedInput::anyIn(sheet)) << qPrintable(o.name) << ": typing \"" << qPrintable(typed) << "\" into \""
                                          << qPrintable(field->label()) << "\" is not typed input";
    enum class How { outside, escape };
    for (How how : {How::outside, How::escape}) {
        if (how == How::outside)
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet.data(), Qt::Key_Escape);
        ASSERT_TRUE(answerDiscard(navigator.get(), false)) << qPrintable(o.name) << ": not asked on "
                                                            << (how == How::outside ? "a click outside" : "Esc");
        ASSERT_EQ(overlay(), sheet.data()) << qPrintable(o.name);
        EXPECT_EQ(field->text(), typed) << qPrintable(o.name);
    }
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(answerDiscard(navigator.get(), true)) << qPrintable(o.name);
    EXPECT_TRUE(eventually([&] { return overlay() != sheet.data(); })) << qPrintable(o.name) << " stays open";
}

// At 420, 1000 and 1400 px no button or choice of the sheet is cut, its content scrolled
// out of view included.
TEST_P(SheetWalk, NoButtonOrChoiceIsCutAtAnyWidth) {
    const Opener& o = opener();
    QPointer<QWidget> sheet = open(o);
    ASSERT_TRUE(sheet);
    for (const int width : kWidths) {
        navigator->resize(width, 900);
        settle();
        EXPECT_EQ(cutChoices(sheet), "") << qPrintable(o.name) << " at " << width << " px";
    }
}

TEST_P(DialogWalk, NoButtonIsCutAtAnyWidth) {
    const Opener& o = opener();
    QPointer<QWidget> dialog = open(o);
    ASSERT_TRUE(dialog);
    for (const int width : kWidths) {
        navigator->resize(width, 900);
        settle();
        EXPECT_EQ(cutChoices(dialog), "") << qPrintable(o.name) << " at " << width << " px";
    }
}

INSTANTIATE_TEST_SUITE_P(Every, SheetWalk, ::testing::ValuesIn(indices(SheetsTest::sheets().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_" + nameOf(SheetsTest::sheets()[info.param].name);
                         });
INSTANTIATE_TEST_SUITE_P(Every, DialogWalk, ::testing::ValuesIn(indices(SheetsTest::dialogs().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_" + nameOf(SheetsTest::dialogs()[info.param].name);
                         });
