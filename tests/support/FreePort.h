// A TCP port on 127.0.0.1 that was free a moment ago, for a server that must
// be told its port before it starts (the system picks an ephemeral one).
#pragma once

// 0 when no port could be had.
int FreePort();

struct sockaddr_in;

// A socket listening on 127.0.0.1 at an ephemeral port with the given
// backlog; its address goes to *address. -1 when none could be had.
int ListenOnLoopback(int backlog, sockaddr_in* address);
