#pragma once

// The plain C boundary between the host program and the application library. The host loads
// the library and calls its entry with this table; from then on the two sides talk only
// through these functions, passing copies of encoded bytes and plain numbers and texts. All
// functions are called on the thread of the event loop.

#include <stddef.h>
#include <stdint.h>

extern "C" {

typedef struct VelmoEngine VelmoEngine;

// What the application offers the host; installed once through set_app_hooks.
typedef struct VelmoAppHooks {
    // A message from the host on a channel the application listens on; answer it with
    // send_reply and the same reply_id.
    void (*deliver_message)(const char* channel, const uint8_t* data, size_t size,
                            uint64_t reply_id);
    // The reply to the application's message request_id; size 0 means nobody answered.
    void (*deliver_reply)(uint64_t request_id, const uint8_t* data, size_t size);
    // Called from inside the host's handler of an exception that escaped event delivery; the
    // exception is the one being handled.
    void (*report_event_error)(const char* context);
    // The engine shuts down; the table must not be used any more.
    void (*detach)(void);
} VelmoAppHooks;

typedef struct VelmoEngineApi {
    uint32_t version;
    VelmoEngine* engine;
    // The view the application draws in: a QWidget of the host's window.
    void* view;

    void (*set_app_hooks)(VelmoEngine* engine, const VelmoAppHooks* hooks);
    // Every message gets exactly one deliver_reply with its request_id.
    void (*send_message)(VelmoEngine* engine, const char* channel, const uint8_t* data, size_t size,
                         uint64_t request_id);
    void (*set_listening)(VelmoEngine* engine, const char* channel, int listening);
    void (*send_reply)(VelmoEngine* engine, uint64_t reply_id, const uint8_t* data, size_t size);

    // Child processes and network devices that the application made: the host's exit
    // clean-up stops and deletes these, and nothing else.
    void (*track_child_process)(VelmoEngine* engine, int64_t pid);
    void (*untrack_child_process)(VelmoEngine* engine, int64_t pid);
    void (*track_created_device)(VelmoEngine* engine, const char* name);
    void (*untrack_created_device)(VelmoEngine* engine, const char* name);
} VelmoEngineApi;

#define VELMO_ENGINE_API_VERSION 1u

// The application library's entry: returns 0 when the application started.
typedef int (*VelmoAppEntry)(const VelmoEngineApi* api, int argc, const char* const* argv);

// The entry's symbol when the project names none.
#define VELMO_DEFAULT_APP_ENTRY "velmo_app_main"

} // extern "C"
