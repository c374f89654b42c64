#include "host/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/thread_setting.h"

namespace host {

// One thread of the pool: what it is lent to and its handle, under the
// pool's lock, and the condition it waits on while idle.
struct Worker {
    std::condition_variable wake;
    Crew* crew = nullptr;
    unsigned index = 0;
    std::thread thread;

    static void Serve(Worker* self);
    static void StartAll(Crew& crew, const std::vector<Worker*>& fresh);
    static void Keep(Worker* w, std::thread thread);
    static void Forget(Crew& crew, const std::vector<Worker*>& fresh, std::size_t from);
};

namespace {

struct Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<Worker>> workers;  // one per thread started or being started
    // Taken from the back: the thread that came back last has the warmest
    // caches. Its room is kept for every worker, so coming back allocates
    // nothing.
    std::vector<Worker*> idle;
    bool ending = false;  // the process is ending: no thread is lent or started
};

#if defined(__SANITIZE_THREAD__)
#define VLUMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VLUMO_THREAD_SANITIZER 1
#endif
#endif
#ifdef VLUMO_THREAD_SANITIZER
constexpr bool kEndThreadsAtExit = true;
#else
constexpr bool kEndThreadsAtExit = false;
#endif

void EndIdleThreads();

// Never destroyed: its threads wait on its conditions until the process
// ends, and destroying a condition that a thread waits on blocks for ever.
Pool& ThePool() {
    static Pool* const pool = [] {
        auto* made = new Pool;
        if (kEndThreadsAtExit) std::atexit(EndIdleThreads);
        return made;
    }();
    return *pool;
}

// At exit, after main, under the sanitizer of threads: the idle threads end,
// and are joined. That sanitizer sleeps a second at exit while any other
// thread is there (so as to catch races with it), and a stop signal that
// arrives meanwhile waits with it. Elsewhere they are left waiting, and the
// process's end ends them: ending and joining 14 threads took 0.85 ms here,
// more than a short run of one large file saves by the pool.
void EndIdleThreads() {
    Pool& pool = ThePool();
    std::vector<std::thread> ending;
    {
        const std::lock_guard lock(pool.mutex);
        pool.ending = true;
        for (Worker* w : pool.idle) {
            ending.push_back(std::move(w->thread));
            w->wake.notify_one();
        }
        pool.idle.clear();
    }
    for (std::thread& t : ending)
        if (t.joinable()) t.join();
}

// Starts a thread running `body`, with every signal blocked (a thread takes
// the mask of the thread that starts it) but those a fault of the thread
// itself raises: blocked, these would end the process without its handler.
template <class Body>
std::thread StartBlocked(Body&& body) {
    sigset_t all, previous;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread started;
    try {
        started = std::thread(std::forward<Body>(body));
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace

// Lent, runs the crew's body; idle, waits; ends when the process does.
void Worker::Serve(Worker* self) {
    Pool& pool = ThePool();
    std::unique_lock lock(pool.mutex);
    for (;;) {
        self->wake.wait(lock, [&] { return self->crew != nullptr || pool.ending; });
        if (self->crew == nullptr) return;
        Crew* const crew = self->crew;
        const unsigned index = self->index;
        lock.unlock();
        crew->run_(crew->body_, index);
        lock.lock();
        self->crew = nullptr;
        if (!pool.ending) pool.idle.push_back(self);
        // The owner may end the crew once it holds the lock again, so this
        // is the last look at it.
        if (--crew->running_ == 0) crew->left_.notify_all();
    }
}

// The owner starts only the first new thread, which starts the others
// before it joins the work: starting a thread costs tens of microseconds,
// more while others fault in their first pages, and the owner has pieces to
// take back meanwhile. Fewer threads than asked for are enough, as long as
// one starts; the crew hears of those that did not. Every handle is kept
// before the first thread leaves its body, so before the crew ends.
void Worker::StartAll(Crew& crew, const std::vector<Worker*>& fresh) {
    try {
        Keep(fresh[0], StartBlocked([&crew, rest = fresh]() mutable {
                 for (std::size_t i = 1; i < rest.size(); ++i) {
                     try {
                         Keep(rest[i], StartBlocked([w = rest[i]] { Serve(w); }));
                     } catch (...) {
                         Forget(crew, rest, i);
                         break;
                     }
                 }
                 Worker* const first = rest[0];
                 std::vector<Worker*>().swap(rest);
                 Serve(first);
             }));
    } catch (...) {
        // Not even the first: the crew is the idle threads it was lent.
        Forget(crew, fresh, 0);
        crew.size_ -= static_cast<unsigned>(fresh.size());
    }
}

void Worker::Keep(Worker* w, std::thread thread) {
    const std::lock_guard lock(ThePool().mutex);
    w->thread = std::move(thread);
}

// The threads fresh[from] ... that did not start: they leave the pool, and
// the crew stops waiting for them.
void Worker::Forget(Crew& crew, const std::vector<Worker*>& fresh, std::size_t from) {
    Pool& pool = ThePool();
    const std::lock_guard lock(pool.mutex);
    for (std::size_t i = from; i < fresh.size(); ++i) {
        std::erase_if(pool.workers, [w = fresh[i]](const std::unique_ptr<Worker>& kept) { return kept.get() == w; });
    }
    crew.running_ -= static_cast<unsigned>(fresh.size() - from);
    if (crew.running_ == 0) crew.left_.notify_all();
}

Crew::Crew(unsigned count, void (*run)(void* body, unsigned index), void* body) : run_(run), body_(body) {
    if (count == 0) return;
    Pool& pool = ThePool();
    std::vector<Worker*> lent, fresh;
    {
        const std::lock_guard lock(pool.mutex);
        if (pool.ending) return;
        const auto threads = static_cast<unsigned>(pool.workers.size());
        const unsigned lend = std::min(count, static_cast<unsigned>(pool.idle.size()));
        const unsigned start = std::min(count - lend, kMostThreads - threads);
        // What may fail (memory) comes before anything is lent.
        lent.reserve(lend);
        fresh.reserve(start);
        pool.idle.reserve(threads + start);
        pool.workers.reserve(threads + start);
        try {
            for (unsigned i = 0; i < start; ++i) {
                pool.workers.push_back(std::make_unique<Worker>());
                fresh.push_back(pool.workers.back().get());
            }
        } catch (...) {
            pool.workers.resize(threads);
            throw;
        }
        for (unsigned i = 0; i < lend; ++i) {
            lent.push_back(pool.idle.back());
            pool.idle.pop_back();
        }
        for (const auto& group : {&lent, &fresh}) {
            for (Worker* w : *group) {
                w->crew = this;
                w->index = size_++;
            }
        }
        running_ = size_;
    }
    // Woken once the lock is free, so that none wakes only to wait for it.
    for (Worker* w : lent) w->wake.notify_one();
    if (!fresh.empty()) Worker::StartAll(*this, fresh);
}

bool Crew::AwaitFor(std::chrono::milliseconds most) {
    std::unique_lock lock(ThePool().mutex);
    return left_.wait_for(lock, most, [this] { return running_ == 0; });
}

void Crew::Join() {
    std::unique_lock lock(ThePool().mutex);
    left_.wait(lock, [this] { return running_ == 0; });
}

unsigned PoolThreads() {
    Pool& pool = ThePool();
    const std::lock_guard lock(pool.mutex);
    return static_cast<unsigned>(pool.workers.size());
}

}  // namespace host
