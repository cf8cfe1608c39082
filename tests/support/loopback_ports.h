// Ports on 127.0.0.1 for servers that tests and benchmarks start in processes of their own.
// Any thread may call.
#pragma once

namespace test_support {

// A port nobody listens on at this moment (the system picks it for a socket bound to 0), or
// -1. Another process may take it before the caller's server binds it.
int FreeLoopbackPort();

// Whether something on 127.0.0.1 accepts a connection on port.
bool LoopbackAccepts(int port);

}  // namespace test_support
