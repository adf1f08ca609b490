#include "model/TeardownMessageLock.h"

namespace ZvLib
{
    TeardownMessageLock::~TeardownMessageLock() = default;

    void TeardownMessageLock::acquire()
    {
        if (lock != nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        lock = std::make_unique<juce::MessageManagerLock>();
    }
}
