#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <utility>

// A failure the user can meet and understand: carries one finished sentence that a
// screen shows as it is. Screens catch it and show it through ZFeedback.
class UserError : public std::exception {
public:
    explicit UserError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure whose sentence already says in full what was not done and what to do ("The disk is
// full, so the backup was not saved. Free some space on this computer and try again."): shown as
// it is, never after an action's "Could not …: " prefix.
class WholeSentenceError : public UserError {
public:
    using UserError::UserError;
};

// What a failed action left undone, in the words of the sentence that tells a fault: "The disk
// is full, so <the bill was not saved>. Free some space on this computer and <save again>." The
// default names nothing: "…, so nothing was changed. … and try again."
struct Undone {
    QString notDone = QStringLiteral("nothing was changed");
    QString again = QStringLiteral("try again");

    // "<what> was not saved", "save again".
    static Undone saving(const QString& what);
};

// A fault a person cannot mend by doing otherwise but whose cause they can be told (a full disk,
// a shop file that another program holds): what happened and what to do, as phrases that the
// failure's sentence is built from. what() is the detail for the log, never shown.
class KnownFault : public std::runtime_error {
public:
    struct Words {
        QString cause;   // "the disk is full"
        QString remedy;  // "free some space on this computer" (joined: "… and try again"); empty: none
        bool retry = true;  // false: the remedy is all there is to do ("restore your latest backup …")
        // In place of a remedy, where there is nothing to mend: what is still as it was, said
        // before trying again ("what it held is kept in the shop file": "…; save again.").
        QString unharmed = {};
    };

    using std::runtime_error::runtime_error;
    virtual Words words() const = 0;
};

// The failure as one finished sentence for a person: a UserError's own; for a fault, what
// happened, `undone` and what to do; for any other failure (a library's exception) a plain
// sentence of the same shape. The detail of a failure that is not a UserError goes to the log,
// once however often it is described.
QString describeError(const std::exception_ptr& error, const Undone& undone = {});

// The failure after an action's "Could not <do it>: " prefix, as one thing: a WholeSentenceError's
// sentence alone, a UserError's after the prefix, a fault's cause after the prefix and then what
// to do ("Could not export: the disk is full. Free some space on this computer and try again.").
// `again` empty leaves out trying again, for what cannot be tried again ("Bill saved, but its
// points were not recorded: the disk is full. Free some space on this computer."). With no
// prefix, describeError's sentence. Logged as describeError logs.
QString describeAfter(const QString& prefix, const std::exception_ptr& error,
                      const QString& again = QStringLiteral("try again"));

// Logs the detail of a failure that is not a UserError with what a person was shown in its
// place, once per failure (describeError and describeAfter do this themselves).
void logFailure(const std::exception_ptr& error, const QString& shown);

// The failure's own text, for a log or for telling failures apart, never for a person: a
// UserError's sentence, any other exception's what().
QString failureDetail(const std::exception_ptr& error);

// Runs fn() and returns its result; a failure that is not a UserError leaves as the
// WholeSentenceError that tells it with `undone`, so that a service names what it did not do:
//   return inWords(Undone::saving(QStringLiteral("the bill")), [&] { return SalesRepository::create(ex, sale, prefix); });
template <class F>
decltype(auto) inWords(const Undone& undone, F&& fn) {
    try {
        return std::forward<F>(fn)();
    } catch (const UserError&) {
        throw;
    } catch (...) {
        throw WholeSentenceError(describeError(std::current_exception(), undone));
    }
}
