#pragma once
// The numerics layer's shared status word.
//
// Every numerics routine sets the word on every path (0 = success, a positive
// code = a reported failure); callers read it right after the call. It is
// thread-local so that the worker thread and the GUI thread never see each
// other's status.

namespace numerics {

extern thread_local int numerics_error_code;

// Status of the last numerics call on this thread.
int get_numerics_error();

// Sets the status word of this thread.
void set_numerics_error(int code);

// Error-handler set-up of the layer's interface; there is nothing to set up.
// Writes "ERSET not implemented, ignored" to standard output and stores 1.
void erset();

}  // namespace numerics
