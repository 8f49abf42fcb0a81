/*
 * Turns a caught exception into the sentence a person reads, and logs the technical detail behind
 * it. describeError and describeAfter first ask personSentence whether the failure brings its own
 * words, which are then shown and not logged. For any other failure wordsOf finds a cause and
 * remedy, whatToDo builds the closing advice, and logFailure records the result unless that
 * failure was logged lately. A null error gives an empty text.
 */
#include "utils/user_error.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <array>
#include <new>
#include <optional>

namespace {

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// The words of a failure that is not a UserError.
KnownFault::Words wordsOf(const std::exception_ptr& error) {
    // Rethrowing is how the type inside an exception_ptr is reached; what matches no handler falls
    // through to the general words.
    try {
        std::rethrow_exception(error);
    } catch (const KnownFault& e) {
        return e.words();
    } catch (const std::bad_alloc&) {
        return {QStringLiteral("this computer ran out of memory"), QStringLiteral("close some other programs")};
    } catch (...) {
    }
    return {QStringLiteral("something unexpected went wrong"), {}};
}

// "<Remedy> and <again>.", or the remedy alone when trying again does not help or cannot be done.
QString whatToDo(const KnownFault::Words& words, const QString& again) {
    const QString tellUs = QStringLiteral("if it keeps happening, tell us in More → Help & contact.");
    // With no remedy to offer, the reassurance leads and the retry follows a semicolon; the
    // contact hint is used only when both remedy and reassurance are empty.
    if (words.remedy.isEmpty() && !words.unharmed.isEmpty())
        return capitalised(words.unharmed) + (again.isEmpty() ? QString() : QStringLiteral("; ") + again) + QLatin1Char('.');
    if (words.remedy.isEmpty()) return again.isEmpty() ? capitalised(tellUs) : capitalised(again) + QStringLiteral("; ") + tellUs;
    if (!words.retry || again.isEmpty()) return capitalised(words.remedy) + QLatin1Char('.');
    return capitalised(words.remedy) + QStringLiteral(" and ") + again + QLatin1Char('.');
}

// The failures logged lately: one that is described again (a list's error state drawn anew, the
// same failure shown and kept) is logged once.
class RecentFailures {
public:
    bool add(const std::exception_ptr& error) {
        QMutexLocker lock(&m_mutex);
        // Equality here means the same exception object, not the same message. Holding the
        // pointers keeps those objects alive, so a new failure cannot reuse a remembered address.
        for (const std::exception_ptr& seen : m_seen)
            if (seen == error) return false;
        m_seen[m_next] = error;
        // The slots form a ring: the seventeenth failure replaces the oldest, which would then be
        // logged again.
        m_next = (m_next + 1) % m_seen.size();
        return true;
    }

private:
    QMutex m_mutex;
    std::array<std::exception_ptr, 16> m_seen;
    size_t m_next = 0;
};

// The sentence of a UserError, and whether it is whole; none for any other failure.
struct PersonSentence {
    QString text;
    bool whole = false;
};
std::optional<PersonSentence> personSentence(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const WholeSentenceError& e) {
        // Caught ahead of UserError, so an error that matches both counts as whole.
        return PersonSentence{e.message(), true};
    } catch (const UserError& e) {
        return PersonSentence{e.message(), false};
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

Undone Undone::saving(const QString& what) {
    return {what + QStringLiteral(" was not saved"), QStringLiteral("save again")};
}

void logFailure(const std::exception_ptr& error, const QString& shown) {
    static RecentFailures recent;
    // add comes last because it records what it is asked about. The null test must precede it, as
    // a null pointer would equal an empty slot.
    if (!error || personSentence(error) || !recent.add(error)) return;
    qWarning().noquote() << QStringLiteral("Shown as \"%1\": %2").arg(shown, failureDetail(error));
}

QString failureDetail(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const UserError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("a failure of no known type");
}

QString describeError(const std::exception_ptr& error, const Undone& undone) {
    if (!error) return {};
    if (const std::optional<PersonSentence> own = personSentence(error)) return own->text;
    const KnownFault::Words words = wordsOf(error);
    // Running out of memory after Undone::saving("The bill") starts "This computer ran out of
    // memory, so The bill was not saved.", so notDone should be worded to stand mid-sentence.
    const QString sentence = capitalised(words.cause) + QStringLiteral(", so ") + undone.notDone + QStringLiteral(". ") +
                             whatToDo(words, undone.again);
    logFailure(error, sentence);
    return sentence;
}

QString describeAfter(const QString& prefix, const std::exception_ptr& error, const QString& again) {
    if (!error) return {};
    if (const std::optional<PersonSentence> own = personSentence(error))
        return own->whole ? own->text : prefix + own->text;
    // Without a prefix nothing says what failed, so the default notDone fills that place while the
    // caller's again is kept.
    if (prefix.isEmpty()) return describeError(error, Undone{Undone{}.notDone, again});
    const KnownFault::Words words = wordsOf(error);
    // The cause keeps its small letter because it continues the prefix, which must bring its own
    // separator: "Not printed: " gives "Not printed: this computer ran out of memory."
    const QString sentence = prefix + words.cause + QStringLiteral(". ") + whatToDo(words, again);
    logFailure(error, sentence);
    return sentence;
}
