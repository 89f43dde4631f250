/*
 * Runs one extractor's ExtractDatabase on a worker thread while its event handlers are swapped for
 * lambdas that only append to events_. The constructor saves the caller's handlers, installs the
 * recording ones and then starts the thread. Finish or Discard waits for done_ under mutex_,
 * joins, puts the saved handlers back, and then either replays the recorded events on the calling
 * thread or drops them. The destructor calls Discard when the thread is still joinable, so every
 * object's thread is joined.
 */
#include "dbcBackgroundExtract.h"

#include <chrono>

namespace velk::kit {

// Refuses when both arguments are the same extractor, when there is no connection, or when both
// share one connection, since two threads would then drive it. Refuses as well when any connect or
// disconnect handler is set, because it would fire on the worker thread.
bool TBackgroundExtract::CanRunApart(const TIBDBExtract& extractor, const TIBDBExtract& other) {
    const TDBCCustomConnection* connection = extractor.DBCConnection;
    if (&extractor == &other || !connection || connection == other.DBCConnection)
        return false;
    return !connection->OnBeforeConnect && !connection->OnAfterConnect &&
           !connection->OnBeforeDisconnect && !connection->OnAfterDisconnect;
}

// The member initializers move the caller's handlers out before the body overwrites them.
// DBCConnection is dereferenced here, so it must not be null.
TBackgroundExtract::TBackgroundExtract(TIBDBExtract& extractor)
    : extractor_(extractor), onLog_(std::move(extractor.OnLogNextLine)),
      onError_(std::move(extractor.OnErrorMessage)),
      onProgress_(std::move(extractor.OnProgressUpdate)),
      pump_(std::move(extractor.ProcessMessages)),
      onConnectionError_(std::move(extractor.DBCConnection->OnErrorMessage)) {
    // Errors must be caught here even without a handler: the default one
    // shows them to the user, which only the calling thread may do.
    extractor.OnLogNextLine = [this](TKitComponent*, const std::string& text) {
        // events_ is appended without the mutex. Only the worker appends, and the calling thread
        // reads it only after the join in wait.
        events_.push_back({Event::Kind::Log, text});
    };
    extractor.OnErrorMessage = [this](TKitComponent*, const std::string& text) {
        events_.push_back({Event::Kind::Error, text});
    };
    extractor.OnProgressUpdate = [this](TKitComponent*, int position, int maximum) {
        events_.push_back({Event::Kind::Progress, {}, position, maximum});
    };
    // With no pump, the extraction never runs the caller's message loop from the worker thread.
    extractor.ProcessMessages = nullptr;
    extractor.DBCConnection->OnErrorMessage = [this](TKitComponent*, const std::string& text) {
        events_.push_back({Event::Kind::ConnectionError, text});
    };
    // The thread starts only after every recording handler is installed, so no event can reach a
    // caller's handler.
    thread_ = std::thread([this] {
        try {
            result_ = extractor_.ExtractDatabase();
        } catch (...) {
            // An exception leaving a std::thread body would end the program, so it is kept here
            // and rethrown by Finish on the calling thread.
            failure_ = std::current_exception();
        }
        // done_ is set under the lock, so a waiter that has just checked it cannot miss the
        // notification.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        ended_.notify_all();
    });
}

TBackgroundExtract::~TBackgroundExtract() {
    if (thread_.joinable())
        Discard();
}

// With no pump, this blocks until done_. With a pump, it wakes every 20 ms, releases the lock
// while the pump runs, and then checks again. The final join also makes result_, failure_ and
// events_ visible to this thread.
void TBackgroundExtract::wait(const TMessagePump& pump) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
        if (!pump) {
            ended_.wait(lock, [this] { return done_; });
            break;
        }
        if (ended_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; }))
            break;
        lock.unlock();
        pump();
        lock.lock();
    }
    lock.unlock();
    thread_.join();
}

// Runs only after wait has joined, so the recording lambdas are no longer in use when they are
// replaced.
void TBackgroundExtract::restoreHandlers() {
    extractor_.OnLogNextLine = std::move(onLog_);
    extractor_.OnErrorMessage = std::move(onError_);
    extractor_.OnProgressUpdate = std::move(onProgress_);
    extractor_.ProcessMessages = std::move(pump_);
    extractor_.DBCConnection->OnErrorMessage = std::move(onConnectionError_);
}

// Events are replayed in recorded order through the restored handlers. Errors with no handler go
// to ShowKitError, which is now on the calling thread. A failure is rethrown only after the
// replay, so lines logged before it still arrive.
bool TBackgroundExtract::Finish(const TMessagePump& pump) {
    wait(pump);
    restoreHandlers();
    TDBCCustomConnection& connection = *extractor_.DBCConnection;
    for (const Event& e : events_) {
        switch (e.kind) {
        case Event::Kind::Log:
            if (extractor_.OnLogNextLine)
                extractor_.OnLogNextLine(&extractor_, e.text);
            break;
        case Event::Kind::Error:
            if (extractor_.OnErrorMessage)
                extractor_.OnErrorMessage(&extractor_, e.text);
            else
                ShowKitError(e.text);
            break;
        case Event::Kind::ConnectionError:
            if (connection.OnErrorMessage)
                connection.OnErrorMessage(&connection, e.text);
            else
                ShowKitError(e.text);
            break;
        case Event::Kind::Progress:
            if (extractor_.OnProgressUpdate)
                extractor_.OnProgressUpdate(&extractor_, e.position, e.maximum);
            break;
        }
    }
    events_.clear();
    if (failure_)
        std::rethrow_exception(failure_);
    return result_;
}

// Waits without pumping; the recorded events are thrown away unseen.
void TBackgroundExtract::Discard() {
    wait(nullptr);
    restoreHandlers();
    events_.clear();
}

} // namespace velk::kit
