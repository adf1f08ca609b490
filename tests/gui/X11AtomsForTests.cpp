// A bare X server (Xvfb without a window manager) has never seen the window-manager protocol
// atoms. JUCE looks them up without creating them and then sets a window property with atom 0,
// which the server answers with a fatal BadAtom error as soon as a component is put on the
// desktop. Interning them once, before JUCE opens its display, avoids that. The connection stays
// open for the whole run: a server whose last client leaves resets and forgets its atoms.

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
    void* keptDisplay = nullptr;   // reachable, so leak checkers leave it alone

    struct InternWindowManagerAtoms
    {
        InternWindowManagerAtoms()
        {
            if (std::getenv ("DISPLAY") == nullptr)
                return;

            void* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

            if (lib == nullptr)
                return;

            using OpenDisplay = void* (*) (const char*);
            using InternAtom = unsigned long (*) (void*, const char*, int);
            auto open = reinterpret_cast<OpenDisplay> (dlsym (lib, "XOpenDisplay"));
            auto intern = reinterpret_cast<InternAtom> (dlsym (lib, "XInternAtom"));

            if (open != nullptr && intern != nullptr)
                if ((keptDisplay = open (nullptr)) != nullptr)
                    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW",
                                              "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
                        intern (keptDisplay, name, 0);
        }
    };

    const InternWindowManagerAtoms internWindowManagerAtoms;
}
