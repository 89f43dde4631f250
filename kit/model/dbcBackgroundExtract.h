#pragma once

#include "dbcIBDatabaseExtract.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velk::kit {

// Runs one extraction on a thread of its own, so that two databases are read
// at the same time. Its events (log lines, errors, progress) are kept and
// handed to their handlers afterwards on the calling thread: handlers, user
// interfaces among them, never run on another thread, and the extraction
// does not pump the caller's messages.
class TBackgroundExtract {
public:
    // Whether the extraction can run apart: it has a connection of its own
    // and no connection event a caller would expect on its own thread.
    static bool CanRunApart(const TIBDBExtract& extractor, const TIBDBExtract& other);

    explicit TBackgroundExtract(TIBDBExtract& extractor);
    ~TBackgroundExtract(); // waits for the thread; the kept events are dropped

    TBackgroundExtract(const TBackgroundExtract&) = delete;
    TBackgroundExtract& operator=(const TBackgroundExtract&) = delete;

    // Waits for the end, letting the caller's messages through meanwhile;
    // then hands on the kept events and returns what ExtractDatabase did.
    bool Finish(const TMessagePump& pump);
    // Waits for the end and drops the kept events: the result is not wanted.
    void Discard();

private:
    struct Event {
        enum class Kind { Log, Error, ConnectionError, Progress } kind;
        std::string text;
        int position = 0;
        int maximum = 0;
    };

    void wait(const TMessagePump& pump);
    void restoreHandlers();

    TIBDBExtract& extractor_;
    TLogNextLineEvent onLog_;
    TErrorMessageEvent onError_;
    TProgressUpdateEvent onProgress_;
    TMessagePump pump_;
    TErrorMessageEvent onConnectionError_;

    std::vector<Event> events_; // written by the thread until it ends
    bool result_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace velk::kit
