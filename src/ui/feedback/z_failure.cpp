#include "ui/feedback/z_failure.h"

#include "utils/user_error.h"

#include <QDebug>
#include <QWidget>

namespace ZFailure {

QString text(const QString& prefix, const std::exception_ptr& error) {
    const QString sentence = describeError(error);
    try {
        if (error) std::rethrow_exception(error);
    } catch (const WholeSentenceError&) {
        return sentence;
    } catch (const UserError&) {
    } catch (...) {
        qWarning().noquote() << prefix + sentence;
    }
    return prefix + sentence;
}

void show(QWidget* context, const QString& prefix, const std::exception_ptr& error) {
    const QString message = text(prefix, error);
    if (context) ZFeedback::error(context, message);
}

}  // namespace ZFailure
