// Text steps of answering a page request: from the address the view hands
// us to the asset name the table is searched with.
#pragma once

#include <string>
#include <string_view>

namespace qb::assets {

// Percent escapes decoded, then read as UTF-8 like runtime::utf8Lossy. A "%" not
// followed by two hex digits stays as it is.
std::string percentDecodeLossy(std::string_view text);

// The name a request asks for, without its leading "/": query and fragment
// cut, the app origin removed (another origin counts as the empty path), one
// trailing "/" removed, escapes decoded; "index.html" for the empty path.
std::string requestedName(std::string_view url);

}  // namespace qb::assets
