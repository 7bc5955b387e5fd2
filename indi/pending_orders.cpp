#include "pending_orders.h"

#include <chrono>
#include <exception>
#include <utility>

namespace vexa::indi {

void PendingOrders::Add(std::future<OrderResult> result, OrderDone done) {
    pending_.push_back({std::move(result), std::move(done)});
}

void PendingOrders::Check() {
    std::vector<Pending> ended;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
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
            result = p.result.get();
        } catch (const std::exception& e) {
            result = e.what();
        }
        if (p.done) p.done(result);
    }
}

}  // namespace vexa::indi
