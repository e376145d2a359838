/*
 * Defines the sd_bus_* functions as thin wrappers that call through pointers looked up in
 * libsystemd at run time. The first use of Loaded(), normally through SdBusProblem(), opens the
 * library and fills one static table; the wrappers reach that table through Ready(), which ends
 * the process if loading or a lookup failed. SessionBus's constructor therefore asks
 * SdBusProblem() before it opens a bus. One macro list produces both the pointers and their
 * lookups, so a further function needs an entry there and a wrapper below.
 */
#include "walk/gnome/sd_bus_library.h"

#include <systemd/sd-bus.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "walk/loading/loaded_library.h"

namespace quorvane {
namespace {

// Every sd-bus function that quorvane calls: a call to one not listed here does
// not link, since the binary is not linked with libsystemd.
#define QUORVANE_SD_BUS_FUNCTIONS(X)   \
  X(sd_bus_call_async)                 \
  X(sd_bus_close_unref)                \
  X(sd_bus_flush_close_unref)          \
  X(sd_bus_message_append_basic)       \
  X(sd_bus_message_enter_container)    \
  X(sd_bus_message_exit_container)     \
  X(sd_bus_message_get_error)          \
  X(sd_bus_message_has_signature)      \
  X(sd_bus_message_is_method_error)    \
  X(sd_bus_message_new_method_call)    \
  X(sd_bus_message_peek_type)          \
  X(sd_bus_message_readv)              \
  X(sd_bus_message_ref)                \
  X(sd_bus_message_set_auto_start)     \
  X(sd_bus_message_skip)               \
  X(sd_bus_message_unref)              \
  X(sd_bus_open_user)                  \
  X(sd_bus_process)                    \
  X(sd_bus_slot_unref)                 \
  X(sd_bus_wait)

struct SdBus {
  SdBus() {
// A failed lookup does not stop the rest, but the library keeps only the first problem. If it
// could not be opened at all, Find returns null each time and the "cannot load" text stands.
#define QUORVANE_FIND(name) name = reinterpret_cast<decltype(name)>(library.Find(#name));
    QUORVANE_SD_BUS_FUNCTIONS(QUORVANE_FIND)
#undef QUORVANE_FIND
  }

  LoadedLibrary library{"libsystemd.so.0"};
// The :: picks the function declared in sd-bus.h, not the member of the same name, so each pointer
// has exactly the header's type. The null initializers run before the constructor's body and so
// cannot overwrite what it finds.
#define QUORVANE_POINTER(name) decltype(&::name) name = nullptr;
  QUORVANE_SD_BUS_FUNCTIONS(QUORVANE_POINTER)
#undef QUORVANE_POINTER
};

const SdBus& Loaded() {
  // Built once, on the first call, even if threads race to it. A failure is kept as well: loading
  // is not tried again in this process.
  static const SdBus sd_bus;
  return sd_bus;
}

// The functions, for the definitions below; a call before SdBusProblem() said
// they are all there is a fault in quorvane itself.
const SdBus& Ready() {
  const SdBus& sd_bus = Loaded();
  if (!sd_bus.library.problem().empty()) {
    std::fprintf(stderr, "quorvane: sd-bus called though it cannot be used: %s\n",
                 sd_bus.library.problem().c_str());
    // Going on could mean a call through a null pointer, and the wrappers share no error value
    // that would suit them all.
    std::abort();
  }
  return sd_bus;
}

}  // namespace

// One missing function is enough for a problem, even if the library itself loaded.
const std::string& SdBusProblem() { return Loaded().library.problem(); }

}  // namespace quorvane

using quorvane::Ready;

// These definitions sit outside the namespace and repeat the header's signatures, so they are what
// callers link to. Inside, the name after Ready() is the member pointer, which was looked up in
// libsystemd's own handle; the wrapper does not call itself.
int sd_bus_call_async(sd_bus* bus, sd_bus_slot** slot, sd_bus_message* m,
                      sd_bus_message_handler_t callback, void* userdata, uint64_t usec) {
  return Ready().sd_bus_call_async(bus, slot, m, callback, userdata, usec);
}

sd_bus* sd_bus_close_unref(sd_bus* bus) { return Ready().sd_bus_close_unref(bus); }

sd_bus* sd_bus_flush_close_unref(sd_bus* bus) { return Ready().sd_bus_flush_close_unref(bus); }

// For type 's', p is the string itself and not a pointer to a char pointer.
int sd_bus_message_append_basic(sd_bus_message* m, char type, const void* p) {
  return Ready().sd_bus_message_append_basic(m, type, p);
}

int sd_bus_message_enter_container(sd_bus_message* m, char type, const char* contents) {
  return Ready().sd_bus_message_enter_container(m, type, contents);
}

int sd_bus_message_exit_container(sd_bus_message* m) {
  return Ready().sd_bus_message_exit_container(m);
}

// The error belongs to the message, so the caller must keep the message while using it.
const sd_bus_error* sd_bus_message_get_error(sd_bus_message* m) {
  return Ready().sd_bus_message_get_error(m);
}

int sd_bus_message_has_signature(sd_bus_message* m, const char* signature) {
  return Ready().sd_bus_message_has_signature(m, signature);
}

int sd_bus_message_is_method_error(sd_bus_message* m, const char* name) {
  return Ready().sd_bus_message_is_method_error(m, name);
}

int sd_bus_message_new_method_call(sd_bus* bus, sd_bus_message** m, const char* destination,
                                   const char* path, const char* interface, const char* member) {
  return Ready().sd_bus_message_new_method_call(bus, m, destination, path, interface, member);
}

int sd_bus_message_peek_type(sd_bus_message* m, char* type, const char** contents) {
  return Ready().sd_bus_message_peek_type(m, type, contents);
}

// The variadic form is passed on as its va_list twin.
int sd_bus_message_read(sd_bus_message* m, const char* types, ...) {
  va_list arguments;
  va_start(arguments, types);
  // Held in a variable because va_end has to run before the return. Only the readv form is looked
  // up, which is why the list above has no sd_bus_message_read.
  const int result = Ready().sd_bus_message_readv(m, types, arguments);
  va_end(arguments);
  return result;
}

int sd_bus_message_readv(sd_bus_message* m, const char* types, va_list arguments) {
  return Ready().sd_bus_message_readv(m, types, arguments);
}

sd_bus_message* sd_bus_message_ref(sd_bus_message* m) { return Ready().sd_bus_message_ref(m); }

int sd_bus_message_set_auto_start(sd_bus_message* m, int b) {
  return Ready().sd_bus_message_set_auto_start(m, b);
}

int sd_bus_message_skip(sd_bus_message* m, const char* types) {
  return Ready().sd_bus_message_skip(m, types);
}

sd_bus_message* sd_bus_message_unref(sd_bus_message* m) {
  return Ready().sd_bus_message_unref(m);
}

int sd_bus_open_user(sd_bus** ret) { return Ready().sd_bus_open_user(ret); }

// SessionBus::Call steers by the result: above 0 means something was processed and it tries again
// at once, 0 means nothing is left to do and it waits.
int sd_bus_process(sd_bus* bus, sd_bus_message** r) { return Ready().sd_bus_process(bus, r); }

sd_bus_slot* sd_bus_slot_unref(sd_bus_slot* slot) { return Ready().sd_bus_slot_unref(slot); }

int sd_bus_wait(sd_bus* bus, uint64_t timeout_usec) {
  return Ready().sd_bus_wait(bus, timeout_usec);
}
