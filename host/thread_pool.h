#pragma once
// The process's helper threads: started on first need, kept until the
// process ends, and lent to one call at a time. Starting and ending a
// thread costs tens of microseconds (far more under the sanitizers), which a
// large file's encoding paid twice and a run of many files once per run;
// waking a kept thread costs a few.
//
// A call asks for a crew of `count` threads. The pool lends it idle threads
// first and starts new ones for the rest, so it grows to the most that calls
// running at the same time have asked for, never beyond kMostThreads. A call
// made while another runs (a large file's threaded road, started by the
// owner of a many-file run between two of its pieces) gets threads of its
// own: the first call's stay lent to it while it has pieces left to start.
// Should the pool already hold kMostThreads threads, every one lent, the
// crew is smaller, down to none: the caller then does the work itself
// (RunOrdered, RunEach and RunBehind each have a road for that), as it does
// when the system refuses a new thread.
//
// Pool threads run with every signal blocked but those a fault of their own
// raises, so stop signals reach the thread that owns them, whose handler
// cleans up. An idle thread waits on a condition of its own, holding no lock
// and no temporary name: nothing the stop handler waits for. The pool is
// never destroyed, so exit() ends the idle threads where they wait, with the
// process; in a build under the sanitizer of threads they end and are
// joined after main instead, and no thread is lent or started from then on.
// The programs never fork, and the pool does not survive a fork.

#include <chrono>
#include <condition_variable>

namespace host {

class Crew {
public:
    // Lends up to `count` threads, each running `body(index)` once with its
    // own index, from 0 up; `body` outlives the crew and throws nothing.
    template <class Body>
    Crew(unsigned count, Body& body) : Crew(count, &Call<Body>, &body) {}
    Crew(unsigned count, void (*run)(void* body, unsigned index), void* body);
    ~Crew() { Join(); }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // How many threads were lent: `count`, unless the pool is full or a
    // thread could not be started. At most this many run the body; at least
    // one does unless it is 0, and then none.
    unsigned Size() const { return size_; }

    // Waits until every lent thread has left the body, at most `most`;
    // gives whether they have.
    bool AwaitFor(std::chrono::milliseconds most);

    // Waits until every lent thread has left the body; they are back in the
    // pool then, and the body's state may go.
    void Join();

private:
    friend struct Worker;
    template <class Body>
    static void Call(void* body, unsigned index) {
        (*static_cast<Body*>(body))(index);
    }

    void (*const run_)(void*, unsigned);
    void* const body_;
    unsigned size_ = 0;
    // Under the pool's lock: the lent threads that have not left the body
    // yet, and the condition the last of them signals.
    unsigned running_ = 0;
    std::condition_variable left_;
};

// How many threads the pool has started so far (all of them still there).
unsigned PoolThreads();

}  // namespace host
