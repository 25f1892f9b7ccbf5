// What both shipped programs (the window and varnicle-cli) do to their own
// process before anything else, so that neither the environment they were
// started in nor the platform's crash handling can carry the access token out.
//
//   - SSLKEYLOGFILE is removed. libcurl built with OpenSSL reads it once, at
//     its global initialisation, and appends every TLS session's secrets to
//     the file it names; with a packet capture those decrypt the bearer token.
//   - No core dump, no crash report with memory in it. The token has many
//     copies on the heap (ours, libcurl's, OpenSSL's) that no zeroing of our
//     own strings could reach, so the process is kept out of core files and
//     crash reporters instead: RLIMIT_CORE 0 everywhere it exists, on Linux
//     also not dumpable (which stops apport, ABRT, systemd-coredump and
//     DrKonqi too, since a pipe in core_pattern ignores RLIMIT_CORE), and on
//     Windows no Windows Error Reporting for the process.
//
// Example (first statement of main):
//   varnicle::harden_process();
//
// Thread-safety: changes the environment, so it must run while the process
// has a single thread, before any library that reads those variables starts.
// It cannot fail: what the platform refuses is left as it was.
#pragma once

namespace varnicle {

void harden_process();

}  // namespace varnicle
