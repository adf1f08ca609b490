#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace ZvLib
{

/** A process-wide pool of objects of one kind, kept by a key (for instance a transform size).
    The pool is created by its first user and deleted, with every object it holds, by its last.
    Users join through a User object, whose lifetime is the membership. */
template <typename ObjectType>
class Recycler
{
public:
    /** Joins the pool for its lifetime. */
    class User
    {
    public:
        User()  { Recycler::join(); }
        ~User() { Recycler::leave(); }

        Recycler& getPool() const noexcept { return *Recycler::instance; }

        JUCE_DECLARE_NON_COPYABLE (User)
    };

    /** Keeps an object for later use under the given key. */
    void recycle (int key, std::unique_ptr<ObjectType> object)
    {
        if (object == nullptr)
            return;

        const juce::SpinLock::ScopedLockType sl (lock);
        objects[key].push_back (std::move (object));
    }

    /** Hands out a kept object of the key, or null. */
    std::unique_ptr<ObjectType> take (int key)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        auto it = objects.find (key);

        if (it == objects.end() || it->second.empty())
            return {};

        auto object = std::move (it->second.back());
        it->second.pop_back();
        return object;
    }

    size_t getNumObjects() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        size_t n = 0;
        for (auto& entry : objects)
            n += entry.second.size();
        return n;
    }

    /** The current pool, or null when it has no user. */
    static Recycler* getInstance() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (usersLock);
        return instance;
    }

    static int getNumUsers() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (usersLock);
        return numUsers;
    }

private:
    Recycler() = default;

    static void join()
    {
        const juce::SpinLock::ScopedLockType sl (usersLock);
        if (numUsers++ == 0)
            instance = new Recycler();
    }

    static void leave()
    {
        Recycler* last = nullptr;
        {
            const juce::SpinLock::ScopedLockType sl (usersLock);
            if (--numUsers == 0)
                std::swap (last, instance);
        }
        delete last;
    }

    mutable juce::SpinLock lock;
    std::unordered_map<int, std::vector<std::unique_ptr<ObjectType>>> objects;

    static inline juce::SpinLock usersLock;
    static inline int numUsers = 0;
    static inline Recycler* instance = nullptr;
};

} // namespace ZvLib
