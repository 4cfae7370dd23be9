// Password checks on a bounded pool of their own, and the delayed answers of locked logins.
#include "kestrane/service/auth/login_pool.h"

#include <sodium.h>

#include <algorithm>
#include <optional>

namespace kestrane::service {

// Runs password checks on worker threads fed from a bounded queue, while one more thread gives the
// Bad answers that have to wait. Check sends a login to the queue, to the delayed answers, or
// straight back as Busy. Workers take jobs from the front, hash without the lock, and tell the
// limiter the result, whose delay may then move a Bad answer to the delayed ones. One mutex guards
// the queue, the counts per address, the delayed answers and the mean check time. It is released
// before a callback runs, so a callback may call Check again.
LoginPool::Limits LoginPool::DefaultLimits() {
    // hardware_concurrency may return 0 when the number is not known; that counts as one core.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // One core gives 0, raised to 1 thread; 6 cores give 3; 16 give 8, cut to 4.
    return {std::clamp<std::size_t>(cores / 2, 1, 4), 64, 8, 4096};
}

LoginPool::LoginPool(UserStore& users, LoginLimiter& limiter, Limits limits)
    : users_(users), limiter_(limiter), limits_(limits) {
    // At least one worker starts even when the limit is 0, or queued logins would never be
    // answered.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.threads); ++i)
        workers_.emplace_back([this] { RunChecks(); });
    delayer_ = std::thread([this] { RunDelayedAnswers(); });
}

LoginPool::~LoginPool() {
    {
        // The flag is set under the mutex, so a thread between testing it and going to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    delayedReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    delayer_.join();
}

void LoginPool::Check(std::string address, std::string user, std::string password, Done done) {
    std::unique_lock lock(mutex_);
    if (!stopping_ && !limiter_.Allowed(address, user)) {
        if (delayed_.size() < limits_.maxDelayed) {
            delayed_.emplace(Clock::now() + typicalCheck_ + limiter_.Delay(user), std::move(done));
            lock.unlock();
            delayedReady_.notify_one();
            sodium_memzero(password.data(), password.size());
            return;
        }
    } else if (!stopping_) {
        const LoginLimiter::Standing standing = limiter_.StandingOf(address, user);
        // The reference stays good while other addresses are erased below, as unordered_map keeps
        // its elements in place.
        std::size_t& queued = queuedPerAddress_[address];
        if (queued < limits_.maxQueuedPerAddress) {
            // A login finds room by turning away the latest one in worse standing.
            std::optional<Job> displaced;
            // The queue is kept best standing first, so its back is the latest of the worst. The
            // strict comparison means that a login never displaces one of equal standing.
            if (queue_.size() >= limits_.maxQueued && !queue_.empty() && queue_.back().standing < standing) {
                displaced = std::move(queue_.back());
                queue_.pop_back();
                // Its own address is only counted down, not erased, because queued still refers to
                // that entry.
                if (displaced->address == address) {
                    --queued;
                } else if (auto other = queuedPerAddress_.find(displaced->address);
                           other != queuedPerAddress_.end() && --other->second == 0) {
                    queuedPerAddress_.erase(other);
                }
            }
            if (queue_.size() < limits_.maxQueued) {
                ++queued;
                // It waits only for those in its standing or better.
                auto place = std::find_if(queue_.begin(), queue_.end(),
                                          [standing](const Job& job) { return job.standing < standing; });
                queue_.insert(place,
                              Job{std::move(address), std::move(user), std::move(password), std::move(done), standing});
                lock.unlock();
                workReady_.notify_one();
                if (displaced) {
                    sodium_memzero(displaced->password.data(), displaced->password.size());
                    displaced->done(Verdict::Busy);
                }
                return;
            }
        }
        // The lookup above made an entry for an address with nothing waiting. It is taken out
        // again, so refused logins do not make the map grow.
        if (queued == 0) queuedPerAddress_.erase(address);
    }
    lock.unlock();
    sodium_memzero(password.data(), password.size());
    done(Verdict::Busy);
}

// The caller holds the lock, and holds it again on return. When there is no room it is released
// around done, so the caller must not rely on state it read before.
void LoginPool::AnswerBadAt(Clock::time_point when, Done done, std::unique_lock<std::mutex>& lock) {
    if (delayed_.size() < limits_.maxDelayed) {
        delayed_.emplace(when, std::move(done));
        delayedReady_.notify_one();
        return;
    }
    lock.unlock();
    done(Verdict::Bad);
    lock.lock();
}

LoginPool::Clock::duration LoginPool::TypicalCheckTime() const {
    std::lock_guard lock(mutex_);
    return typicalCheck_;
}

void LoginPool::RunChecks() {
    std::unique_lock lock(mutex_);
    while (true) {
        workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // An empty queue here means stopping. While jobs are left the loop goes on, so each still
        // gets its answer before the thread ends.
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        auto queued = queuedPerAddress_.find(job.address);
        // The address's share is given back when its job leaves the queue, so it bounds waiting
        // checks and not running ones.
        if (queued != queuedPerAddress_.end() && --queued->second == 0) queuedPerAddress_.erase(queued);
        if (stopping_) {
            lock.unlock();
            sodium_memzero(job.password.data(), job.password.size());
            job.done(Verdict::Busy);
        } else if (!limiter_.Allowed(job.address, job.user)) {
            // Locked by the failures queued before it: answered like any locked attempt.
            sodium_memzero(job.password.data(), job.password.size());
            AnswerBadAt(Clock::now() + typicalCheck_ + limiter_.Delay(job.user), std::move(job.done), lock);
            // AnswerBadAt returned with the lock held, so this skips the lock.lock() below, which
            // would throw on a lock already owned.
            continue;
        } else {
            lock.unlock();
            CheckOne(job);
        }
        lock.lock();
    }
}

void LoginPool::CheckOne(Job& job) {
    const Clock::time_point start = Clock::now();
    const bool good = users_.CheckPassword(job.user, job.password);
    const Clock::duration took = Clock::now() - start;
    sodium_memzero(job.password.data(), job.password.size());
    if (good) {
        limiter_.Succeeded(job.address, job.user);
    } else {
        // The failure is recorded before Delay is asked below, so the delay already counts this
        // attempt.
        limiter_.Failed(job.address, job.user);
    }
    std::unique_lock lock(mutex_);
    // A running mean over the last few checks; the first one counts whole.
    typicalCheck_ = typicalCheck_ == Clock::duration::zero() ? took : (typicalCheck_ * 7 + took) / 8;
    const Clock::duration delay = good ? Clock::duration::zero() : limiter_.Delay(job.user);
    // Nothing is added to delayed_ once stopping_ is set, as the delaying thread may have ended by
    // then.
    if (delay > Clock::duration::zero() && !stopping_) {
        AnswerBadAt(Clock::now() + delay, std::move(job.done), lock);
        return;
    }
    lock.unlock();
    job.done(good ? Verdict::Good : Verdict::Bad);
}

void LoginPool::RunDelayedAnswers() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (delayed_.empty()) {
            if (stopping_) return;
            delayedReady_.wait(lock);
            continue;
        }
        auto first = delayed_.begin();
        // When stopping, the answers that are left are given at once, without waiting for their
        // time.
        if (!stopping_ && Clock::now() < first->first) {
            // A new answer may be due before this one, so after each wake-up the loop looks at the
            // earliest entry again.
            delayedReady_.wait_until(lock, first->first);
            continue;
        }
        // The callback is moved out and its entry erased before the lock is released, since other
        // threads may add to the map while it runs.
        Done done = std::move(first->second);
        delayed_.erase(first);
        lock.unlock();
        done(Verdict::Bad);
        lock.lock();
    }
}

}  // namespace kestrane::service
