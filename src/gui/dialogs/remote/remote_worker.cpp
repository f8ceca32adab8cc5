#include "gui/dialogs/remote/remote_worker.h"

#include <openssl/ssl.h>

#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace harrowdale::gui {
namespace {

// Every worker thread, joined once it has ended, at the latest when the program ends, so that no
// thread outlives what it uses. A thread ends soon after its worker is let go, or, when a step was
// still running, once the client's time-outs end that step.
class WorkerThreads {
public:
    WorkerThreads() {
        // A thread may still be in a TLS call when the program ends. Initialising OpenSSL first
        // registers its clean-up before this object's destructor, so the clean-up runs after
        // every thread here has been joined.
        OPENSSL_init_ssl(0, nullptr);
    }
    ~WorkerThreads() {
        for (auto& entry : threads_) {
            entry.letGo();  // a worker nobody let go would otherwise wait for work forever
            entry.thread.join();
        }
    }

    void Adopt(std::thread thread, std::shared_ptr<std::atomic<bool>> ended, std::function<void()> letGo) {
        std::lock_guard lock(mutex_);
        std::erase_if(threads_, [](Entry& entry) {
            if (!entry.ended->load()) {
                return false;
            }
            entry.thread.join();  // past its last statement: returns at once
            return true;
        });
        threads_.push_back({std::move(thread), std::move(ended), std::move(letGo)});
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
        std::function<void()> letGo;
    };
    std::mutex mutex_;
    std::vector<Entry> threads_;
};

WorkerThreads& Threads() {
    static WorkerThreads threads;
    return threads;
}

}  // namespace

struct RemoteWorker::Shared {
    explicit Shared(const ConnectionTimeouts& timeouts) : browser(timeouts) {}

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool letGo = false;
    QObject* receiver = nullptr;  // cleared, under the mutex, when the worker is let go
    RemoteBrowser browser;        // used by the worker thread only
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

RemoteWorker::RemoteWorker(QObject* receiver, const ConnectionTimeouts& timeouts)
    : shared_(std::make_shared<Shared>(timeouts)) {
    shared_->receiver = receiver;
    WorkerThreads& threads = Threads();  // made before any connection: see WorkerThreads
    std::weak_ptr<Shared> weak = shared_;
    threads.Adopt(std::thread([shared = shared_] { Work(shared); }), shared_->ended, [weak] {
        if (auto shared = weak.lock()) {
            LetGo(*shared);
        }
    });
}

RemoteWorker::~RemoteWorker() {
    LetGo(*shared_);
}

void RemoteWorker::LetGo(Shared& shared) {
    {
        std::lock_guard lock(shared.mutex);
        shared.letGo = true;
        shared.receiver = nullptr;
        shared.tasks.clear();
    }
    shared.wake.notify_one();
}

void RemoteWorker::Run(std::function<void(RemoteBrowser&)> step) {
    Post([step = std::move(step)](RemoteBrowser& browser) -> std::function<void()> {
        step(browser);
        return {};
    });
}

void RemoteWorker::Post(Task task) {
    std::weak_ptr<int> alive = alive_;
    Task guarded = [task = std::move(task), alive](RemoteBrowser& browser) -> std::function<void()> {
        std::function<void()> apply = task(browser);
        if (!apply) {
            return {};
        }
        return [apply = std::move(apply), alive] {
            if (!alive.expired()) {
                apply();
            }
        };
    };
    {
        std::lock_guard lock(shared_->mutex);
        shared_->tasks.push_back(std::move(guarded));
    }
    shared_->wake.notify_one();
}

void RemoteWorker::Work(const std::shared_ptr<Shared>& shared) {
    while (true) {
        Task task;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->letGo || !shared->tasks.empty(); });
            if (shared->letGo) {
                break;
            }
            task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
        }
        std::function<void()> apply = task(shared->browser);
        std::lock_guard lock(shared->mutex);
        // Posted under the mutex: once the worker is let go, nothing more is sent to the receiver.
        if (apply && shared->receiver != nullptr) {
            QMetaObject::invokeMethod(shared->receiver, std::move(apply), Qt::QueuedConnection);
        }
    }
    shared->browser.Disconnect();
    shared->ended->store(true);
}

}  // namespace harrowdale::gui
