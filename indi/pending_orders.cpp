/*
 * Follows queued orders without blocking and runs each finished order's completion on the thread
 * that calls Check. Check first moves every ready entry out of pending_ and only then calls the
 * completions, so a completion that queues a new order only appends to pending_, and that order is
 * looked at on the next Check.
 */
#include "pending_orders.h"

#include <chrono>
#include <exception>
#include <utility>

namespace vexa::indi {

namespace {

template <class T>
bool IsReady(const std::future<T>& f) {
    // A zero wait only asks the state and never blocks.
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

bool PendingOrders::Pending::Ready() const { return result.valid() ? IsReady(result) : IsReady(ended); }

OrderResult PendingOrders::Pending::Get() {
    // Whichever future is valid gives the result; an exception from either one propagates to
    // Check, which turns its text into the result.
    if (result.valid()) return result.get();
    ended.get();
    return {};
}

void PendingOrders::Add(std::future<OrderResult> result, OrderDone done) {
    pending_.push_back({std::move(result), {}, std::move(done)});
}

void PendingOrders::Add(std::future<void> ended, OrderDone done) {
    pending_.push_back({{}, std::move(ended), std::move(done)});
}

void PendingOrders::Check() {
    std::vector<Pending> ended;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->Ready()) {
            ended.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    // A completion may queue another order: it goes to pending_, looked at on the next tick.
    for (Pending& p : ended) {
        OrderResult result;
        try {
            result = p.Get();
        } catch (const std::exception& e) {
            result = e.what();
        }
        if (p.done) p.done(result);
    }
}

}  // namespace vexa::indi
