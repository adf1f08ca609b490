// A bare X server (Xvfb without a window manager) has never seen the window-manager protocol
// atoms. JUCE looks them up without creating them and then sets a window property with atom 0,
// which the server answers with a fatal BadAtom error as soon as a component is put on the
// desktop. Interning them once, before JUCE opens its display, avoids that. This goes through
// xcb, so Xlib's own state is left to JUCE. The connection stays open for the whole run: a
// server whose last client leaves resets and forgets its atoms.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
    void* keptConnection = nullptr;   // reachable, so leak checkers leave it alone

    struct InternAtomCookie { unsigned int sequence; };

    struct InternWindowManagerAtoms
    {
        InternWindowManagerAtoms()
        {
            if (std::getenv ("DISPLAY") == nullptr)
                return;

            void* lib = dlopen ("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);

            if (lib == nullptr)
                return;

            using Connect = void* (*) (const char*, int*);
            using HasError = int (*) (void*);
            using InternAtom = InternAtomCookie (*) (void*, std::uint8_t, std::uint16_t, const char*);
            using InternAtomReply = void* (*) (void*, InternAtomCookie, void**);

            auto connect = reinterpret_cast<Connect> (dlsym (lib, "xcb_connect"));
            auto hasError = reinterpret_cast<HasError> (dlsym (lib, "xcb_connection_has_error"));
            auto intern = reinterpret_cast<InternAtom> (dlsym (lib, "xcb_intern_atom"));
            auto reply = reinterpret_cast<InternAtomReply> (dlsym (lib, "xcb_intern_atom_reply"));

            if (connect == nullptr || hasError == nullptr || intern == nullptr || reply == nullptr)
                return;

            keptConnection = connect (nullptr, nullptr);

            if (keptConnection == nullptr || hasError (keptConnection) != 0)
                return;

            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW",
                                      "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
                std::free (reply (keptConnection, intern (keptConnection, 0, (std::uint16_t) std::strlen (name), name), nullptr));
        }
    };

    const InternWindowManagerAtoms internWindowManagerAtoms;
}
