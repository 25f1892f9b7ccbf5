// Keeping proxy credentials out of the reasons a failure shows.
//
// curl's error text quotes a proxy setting it cannot use as it was written,
// "user:password@" included, and a proxy setting need not be a URL at all
// ("alice:secret@[::1" is one curl takes). A reason is therefore cleaned twice:
// of the user information of every URL in it, and of every form of the
// credentials of the proxy settings that were in force, wherever they stand.
//
// Thread-safety: a pure function of its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnicle::service_internal {

// Returns `text` without credentials; the rest of it (the host, the port, the
// kind of failure) stays as it was. Cut out are:
// - the user information of every URL: "scheme://user:password@host" becomes
//   "scheme://host" (everything between "://" and the last "@" before the end
//   of the authority, that "@" included);
// - for each of `proxy_settings` that holds an "@" (after its "://", if any):
//   every reading of its user information with the "@" and without it, and the
//   password of each, anywhere in the text; the user name wherever it stands as
//   a word of its own, so that a short name does not cut ordinary words apart.
//   Each both as written and percent-decoded.
// Never throws anything but std::bad_alloc.
std::string without_credentials(std::string_view text,
                                const std::vector<std::string>& proxy_settings);

}  // namespace varnicle::service_internal
