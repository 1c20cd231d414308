// Where the network built-ins go: the service ports, the name resolver and
// the limits of their waits. The defaults are the standard services; tests
// replace them so that nothing leaves the machine.
#pragma once

#include <cstdint>

struct XfmNetworkSettings
{
  int ftpPort;                          // FTP control connections (21)
  int mailPort;                         // SMTP (25)
  uint32_t (*resolve)(const char* name); // name to IPv4 (network order), 0: unknown; null: getaddrinfo
  int (*hostName)(char* buffer, int size); // this machine's host name (0 on success); null: gethostname
  int lookupPauseMs;                    // pause between failed lookups (5000)
  double replyLimitSeconds;             // longest wait of the FTP and mail dialogues (120)
};

// The settings every network built-in reads; change them only while no
// program runs.
XfmNetworkSettings& XfmNetwork();
