// Whether the machine is on a network, for the start-up report.
#pragma once

#include <windows.h>

#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_PROXY 0x04
#define INTERNET_CONNECTION_MODEM_BUSY 0x08

// TRUE with INTERNET_CONNECTION_LAN when an interface other than loopback is
// up with an IPv4 or IPv6 address; else FALSE with flags 0. The environment
// variable ORVALE_NET_STATE=none|lan decides instead, for tests.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);
