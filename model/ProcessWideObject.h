#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /** The one object of a type that every user in the process shares: the first user creates
        it and the last user deletes it. Joining and leaving take a spin lock; the object is
        deleted after the lock is let go, so a slow destructor (one that joins a thread) holds up
        no other user. Users hold a Handle for as long as they need the object. The object is
        never left to the static destructors: one still held at exit is not deleted. */
    template <typename ObjectType>
    class ProcessWideObject
    {
    public:
        /** Joins the shared object for its lifetime. */
        class Handle
        {
        public:
            Handle() : object (join()) {}
            ~Handle() { leave(); }

            ObjectType* get() const noexcept         { return object; }
            ObjectType* operator->() const noexcept  { return object; }
            ObjectType& operator*() const noexcept   { return *object; }

        private:
            ObjectType* const object;

            JUCE_DECLARE_NON_COPYABLE (Handle)
        };

        /** Takes one hold on the shared object, creating it for the first user. */
        static ObjectType* join()
        {
            const juce::SpinLock::ScopedLockType sl (lock);

            if (numUsers++ == 0)
                instance = new ObjectType();

            return instance;
        }

        /** Gives up one hold; the last user deletes the object. */
        static void leave()
        {
            ObjectType* last = nullptr;

            {
                const juce::SpinLock::ScopedLockType sl (lock);
                jassert (numUsers > 0);

                if (--numUsers == 0)
                    std::swap (last, instance);
            }

            delete last;
        }

        /** Holds taken right now. */
        static int getNumUsers() noexcept
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            return numUsers;
        }

    private:
        ProcessWideObject() = delete;

        static inline juce::SpinLock lock;
        static inline int numUsers = 0;
        static inline ObjectType* instance = nullptr;
    };
}
