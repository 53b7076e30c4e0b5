#include "gui/ui/workers.h"

#include <algorithm>

namespace corvanta {

Workers::~Workers() {
    cancel_all();
    join_all();
}

CancelTokenPtr Workers::start(std::function<void(const CancelToken&)> work,
                              std::function<void()> also_cancel) {
    reap_finished();
    auto token = make_cancel_token();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), token, finished] {
        work(*token);
        finished->store(true);
    });
    entries_.push_back({std::move(thread), token, std::move(also_cancel), finished});
    return token;
}

void Workers::cancel_all() {
    for (auto& e : entries_) {
        e.token->cancel();
        if (e.also_cancel) e.also_cancel();
    }
}

void Workers::join_all() {
    for (auto& e : entries_)
        if (e.thread.joinable()) e.thread.join();
    entries_.clear();
}

int Workers::running() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                          [](const Entry& e) { return !e.finished->load(); }));
}

void Workers::reap_finished() {
    std::erase_if(entries_, [](Entry& e) {
        if (!e.finished->load()) return false;
        e.thread.join();
        return true;
    });
}

}  // namespace corvanta
