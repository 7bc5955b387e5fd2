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
    // An order without a result of its own (the service's disconnection): the text of its
    // exception, if it raised one, is its result.
    void Add(std::future<void> ended, OrderDone done);
    // Runs the completion of every order that has ended, in the order they were queued.
    void Check();
    bool Empty() const { return pending_.empty(); }

private:
    // One of the two futures is valid.
    struct Pending {
        std::future<OrderResult> result;
        std::future<void> ended;
        OrderDone done;
        bool Ready() const;
        OrderResult Get();
    };
    std::vector<Pending> pending_;
};

}  // namespace vexa::indi
