#include "platform/thread.h"

#include <exception>
#include <pthread.h>

namespace tolvex::platform {
namespace {

struct Work {
    const std::function<void()>* body;
    std::string name;
    std::exception_ptr failure;
};

void* start(void* arg) {
    auto* work = static_cast<Work*>(arg);
    // Linux keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), work->name.substr(0, 15).c_str());
    try {
        (*work->body)();
    } catch (...) {
        work->failure = std::current_exception();
    }
    return nullptr;
}

} // namespace

bool run_on_thread(std::size_t stack_bytes, const std::string& name, const std::function<void()>& body) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    Work work{&body, name, nullptr};
    pthread_t thread;
    const bool created = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                         pthread_create(&thread, &attr, start, &work) == 0;
    pthread_attr_destroy(&attr);
    if (!created)
        return false;
    pthread_join(thread, nullptr);
    if (work.failure)
        std::rethrow_exception(work.failure);
    return true;
}

} // namespace tolvex::platform
