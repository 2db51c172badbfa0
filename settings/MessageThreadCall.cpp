#include "settings/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <exception>

void callOnMessageThread (const std::function<void()>& function)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->currentThreadHasLockedMessageManager()) // the message thread too
    {
        function();
        return;
    }

    struct Call
    {
        const std::function<void()>& function;
        std::exception_ptr error;
    } call{function, {}};

    manager->callFunctionOnMessageThread (
        [] (void* data) -> void*
        {
            auto& c = *static_cast<Call*> (data);
            try
            {
                c.function();
            }
            catch (...)
            {
                c.error = std::current_exception();
            }
            return nullptr;
        },
        &call);

    if (call.error != nullptr)
        std::rethrow_exception (call.error);
}
