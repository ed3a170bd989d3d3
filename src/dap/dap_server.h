// The Debug Adapter Protocol server behind `zarvik-cli dap`: one program, one
// thread, one frame, driven through the same session as the window and the
// runner. Requests that cannot be served (unknown, malformed, before launch)
// get an error response and the server goes on.
#pragma once

namespace zarvik::dap {

// Serves the protocol on the two descriptors until the client disconnects or
// the input ends. Returns the process's exit status.
int Serve(int inputFd, int outputFd);
// Listens on 127.0.0.1:port, serves the first client that connects.
int ServeTcp(int port);

}  // namespace zarvik::dap
