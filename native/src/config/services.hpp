#pragma once
// Where the host's network services live and how its one HTTP client
// behaves: settings of this build, fixed when the program is compiled.
#include <chrono>
#include <string_view>

namespace qb::config {

// The maker's cloud service; every cloud route lies below "/api/cloud".
inline constexpr std::string_view kCloudServiceOrigin = "https://quillabrandt.example";
// The model service the AI assistant talks to on the user's own key.
inline constexpr std::string_view kModelServiceOrigin = "https://openrouter.ai";

// How long the HTTP client may take to reach a server, before the request
// is sent.
inline constexpr std::chrono::milliseconds kHttpConnectTimeout{15000};

}  // namespace qb::config
