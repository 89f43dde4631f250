#pragma once

#include <functional>
#include <string>

namespace velk::kit {

// Base of the kit's components: the sender of every kit event.
class TKitComponent {
public:
    virtual ~TKitComponent() = default;
    std::string Name;
    // The component's log event, for containers that forward their lines.
    virtual const std::function<void(TKitComponent*, const std::string&)>* LogEvent() const {
        return nullptr;
    }
};

using TLogNextLineEvent = std::function<void(TKitComponent* sender, const std::string& text)>;
using TErrorMessageEvent = std::function<void(TKitComponent* sender, const std::string& text)>;
using TProgressUpdateEvent = std::function<void(TKitComponent* sender, int value, int maxValue)>;
using TNotifyEvent = std::function<void(TKitComponent* sender)>;

// Shows an error text to the user when a component has no OnErrorMessage
// handler. The program installs a message box; the default writes to stderr.
using TErrorDisplayHook = std::function<void(const std::string& text)>;
void SetErrorDisplayHook(TErrorDisplayHook hook);
void ShowKitError(const std::string& text);

// Lets the user interface process pending events during long operations.
using TMessagePump = std::function<void()>;

} // namespace velk::kit
