#pragma once

#include <QString>
#include <exception>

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

// A failure as a sentence: a UserError's message, else the exception's text.
inline QString describeError(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const UserError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}
