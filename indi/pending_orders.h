// Orders queued on the mount service, followed from INDI's event loop: each order's future is
// looked at on every tick of the driver's short timer, and its completion runs there, so that no
// property handler ever waits for the serial line.
#pragma once
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace vexa::indi {

// What an order gives back: empty when it succeeded, else the reason (the core's French text).
using OrderResult = std::string;
using OrderDone = std::function<void(const OrderResult&)>;

class PendingOrders {
public:
    void Add(std::future<OrderResult> result, OrderDone done);
    // Runs the completion of every order that has ended, in the order they were queued.
    void Check();
    bool Empty() const { return pending_.empty(); }

private:
    struct Pending {
        std::future<OrderResult> result;
        OrderDone done;
    };
    std::vector<Pending> pending_;
};

}  // namespace vexa::indi
