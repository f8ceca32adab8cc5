#pragma once

// Runs the remote folder picker's server steps one after another on a thread of its own, so a slow
// or silent server never stops the window. Each step's result comes back to the UI thread as a
// queued call on the receiver.
//
// Letting go of the worker (destroying it) never waits: steps not yet begun are dropped, no
// further result is handed back, and the thread closes the connection and ends by itself once
// the step it may be in returns (the client's time-outs bound that).

#include <QObject>
#include <functional>
#include <memory>

#include "remote/remote_browser.h"

namespace harrowdale::gui {

class RemoteWorker {
public:
    // The receiver must outlive the worker.
    explicit RemoteWorker(QObject* receiver, const ConnectionTimeouts& timeouts = {});
    ~RemoteWorker();
    RemoteWorker(const RemoteWorker&) = delete;
    RemoteWorker& operator=(const RemoteWorker&) = delete;

    // `step` runs on the worker thread with the connection; `done` then runs on the receiver's
    // thread with its result, unless the worker was let go before that.
    template <class Result>
    void Run(std::function<Result(RemoteBrowser&)> step, std::function<void(Result)> done) {
        Post([step = std::move(step),
              done = std::move(done)](RemoteBrowser& browser) -> std::function<void()> {
            auto result = std::make_shared<Result>(step(browser));
            return [done, result] { done(std::move(*result)); };
        });
    }

    // A step whose result nobody waits for.
    void Run(std::function<void(RemoteBrowser&)> step);

private:
    struct Shared;
    // Runs on the worker thread; what it returns, if anything, runs on the receiver's thread.
    using Task = std::function<std::function<void()>(RemoteBrowser&)>;
    void Post(Task task);
    static void Work(const std::shared_ptr<Shared>& shared);
    static void LetGo(Shared& shared);

    std::shared_ptr<Shared> shared_;
    // Lives exactly as long as this object, on the receiver's thread: a result checks it there
    // before it is applied.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace harrowdale::gui
