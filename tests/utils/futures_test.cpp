/*
 * Checks thenOn, which hangs a continuation on a QFuture and ties it to a context QObject. Values,
 * failures and cancellation have to travel down the chain, and destroying the context has to
 * cancel the result. A case either settles its source by hand through Pending or begins with a
 * finished future, then waits with a time limit or reads the state directly. Where a continuation
 * must stay silent, it sets a flag that is checked afterwards.
 */
#include "utils/futures.h"

#include "support/await.h"

#include <QObject>
#include <QPromise>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <memory>
#include <stdexcept>

namespace {

// promise has to stay declared above future: members are initialised in declaration order, and
// future is taken from promise.
struct Pending {
    QPromise<int> promise;
    QFuture<int> future;
    Pending() : future(promise.future()) { promise.start(); }
    void give(int v) {
        promise.addResult(v);
        promise.finish();
    }
};

TEST(ThenOn, PassesValuesFailuresAndCancellationsAlong) {
    QObject context;
    {
        Pending p;
        QFuture<int> doubled = thenOn(&context, p.future, [](int v) { return v * 2; });
        QFuture<QString> chained = thenOn(&context, doubled, [](int v) { return QString::number(v); });
        p.give(21);
        EXPECT_EQ(awaitFuture(chained), QStringLiteral("42"));
    }
    {
        bool ran = false;
        QFuture<int> failed = failedFuture<int>(std::make_exception_ptr(std::runtime_error("no stock")));
        QFuture<int> next = thenOn(&context, failed, [&](int v) {
            ran = true;
            return v;
        });
        EXPECT_TRUE(finishWithin(next, 5000));
        EXPECT_FALSE(ran);
        // waitForFinished rethrows the stored exception, which shows that the failure kept its
        // type on the way.
        EXPECT_THROW(next.waitForFinished(), std::runtime_error);
    }
    {
        // A continuation that takes the QFuture itself is called on failure too, so it can turn
        // the exception into a value, here -1.
        QFuture<int> handled = thenOn(&context, failedFuture<int>(std::make_exception_ptr(std::runtime_error("x"))),
                                      [](QFuture<int> done) {
                                          try {
                                              done.waitForFinished();
                                          } catch (const std::runtime_error&) {
                                              return -1;
                                          }
                                          return done.result();
                                      });
        EXPECT_EQ(awaitFuture(handled), -1);
    }
    {
        Pending p;
        bool ran = false;
        QFuture<void> next = thenOn(&context, p.future, [&](int) { ran = true; });
        // Cancelling only marks the future; it counts as finished once the promise finishes, and
        // next settles after that.
        p.future.cancel();
        p.promise.finish();
        EXPECT_TRUE(finishWithin(next, 5000));
        EXPECT_TRUE(next.isCanceled());
        EXPECT_FALSE(ran);
    }
    {
        // A value type that could also be made from a QFuture (json, as a list) gets the value.
        const nlohmann::ordered_json doc{{"items", 2}};
        QFuture<int> items = thenOn(&context, QtFuture::makeReadyFuture(doc),
                                    [](const nlohmann::ordered_json& j) { return j.value("items", -1); });
        EXPECT_EQ(awaitFuture(items), 2);
    }
    {
        // A continuation returning a future unwraps as QFuture::then's does.
        Pending inner;
        // The continuation gives a future inside a future. unwrap flattens the two, so outer waits
        // for inner and takes its 7.
        QFuture<int> outer = thenOn(&context, QtFuture::makeReadyFuture(), [&] { return inner.future; }).unwrap();
        inner.give(7);
        EXPECT_EQ(awaitFuture(outer), 7);
    }
}

TEST(ThenOn, CancelsItsFutureWhenTheContextGoesFirst) {
    Pending p;
    bool ran = false;
    auto context = std::make_unique<QObject>();
    QFuture<int> next = thenOn(context.get(), p.future, [&](int v) {
        ran = true;
        return v;
    });
    // No events are processed between this and the two checks, so the cancellation has to happen
    // during the destruction itself.
    context.reset();
    EXPECT_TRUE(next.isFinished());
    EXPECT_TRUE(next.isCanceled());
    // The source delivers after the context is gone. Processing events gives a call that was
    // queued by mistake the chance to run before the flag is read.
    p.give(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
