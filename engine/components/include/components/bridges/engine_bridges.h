// The engine component's hooks in the engine object: each turns an engine
// callback (client data = the engine component) into one of the
// component's events (bridges/engine_events.h).
//
// Registered with the engine instance, whatever the events hold: triggers,
// the insert, update and delete errors and the hosted server's twelve
// (start, stop, log event, log count, log record, connect, reconnect,
// login, logout, disconnect, scheduled event, procedure), and the custom
// function declarations (engine/engine_unit.cpp). The cipher,
// compression, text-index and custom-function hooks are registered by
// their event setters.
//
// Triggers and error handlers run on engine sessions, directories and
// cursors. The handlers see them as components: the session or database
// component that already owns the engine object, else a wrapper made on
// first need and kept in the engine object's callback slot (the engine
// object frees it). The record is a TVORTAQRecord kept in the cursor's
// record-view slot.
//
// A before-trigger leaves the record view in edit state, so that what the
// handler sets lands in the record the engine writes; the after-trigger
// (or the error bridge, unless the answer is retry) ends that edit. A
// trigger handler's exception that is not the engine's becomes 11314
// naming the table and the handler's message.
//
// A server procedure runs on the session component of the caller's
// server session (a wrapper, as above): the caller's parameters are its
// RemoteParams when the handler starts, and what the handler leaves there
// goes back. Without a handler the procedure answers no parameters.
//
// A custom function's Result becomes a value of the declared type in a
// zero-filled 513-byte buffer; a text is cut to 512 characters so that it
// fits with its terminating zero. A value that cannot be converted gives
// NULL.
#pragma once

namespace vortaq::components {

class TVORTAQEngine;

class TEngineBridges {
 public:
  // The always-registered hooks, on the engine instance's engine object;
  // Unregister takes them back before the engine object goes.
  static void Register(TVORTAQEngine& Engine);
  static void Unregister(TVORTAQEngine& Engine);
};

}  // namespace vortaq::components
