// The document "desktop-cloud-routes.json", fixed when the program is built.
#include "cloud/route_table.hpp"

namespace qb::cloud {

std::string_view embeddedRouteDocument() {
  // The contract text comes from the build, as protocol::kContractVersion does.
  static constexpr std::string_view kDocument = R"json({
  "contract": ")json" QB_CONTRACT_VERSION R"json(",
  "routes": [
    {"method": "GET", "pattern": "/config", "query": [], "organization": false, "cookieAuthority": false, "session": "none", "maxBodyBytes": 50000, "maxResponseBytes": 262144},
    {"method": "GET", "pattern": "/capabilities", "query": [], "organization": false, "cookieAuthority": false, "session": "none", "maxBodyBytes": 50000, "maxResponseBytes": 262144},
    {"method": "GET", "pattern": "/session", "query": [], "organization": false, "cookieAuthority": true, "session": "optional", "maxBodyBytes": 50000, "maxResponseBytes": 524288},
    {"method": "POST", "pattern": "/session", "query": [], "organization": false, "cookieAuthority": true, "session": "none", "maxBodyBytes": 2048, "maxResponseBytes": 524288},
    {"method": "DELETE", "pattern": "/session", "query": [], "organization": false, "cookieAuthority": true, "session": "optional", "maxBodyBytes": 0, "maxResponseBytes": 524288},
    {"method": "POST", "pattern": "/register", "query": [], "organization": false, "cookieAuthority": true, "session": "none", "maxBodyBytes": 2048, "maxResponseBytes": 524288},
    {"method": "POST", "pattern": "/password/recover", "query": [], "organization": false, "cookieAuthority": false, "session": "none", "maxBodyBytes": 2048, "maxResponseBytes": 524288},
    {"method": "POST", "pattern": "/email/resend", "query": [], "organization": false, "cookieAuthority": false, "session": "none", "maxBodyBytes": 2048, "maxResponseBytes": 524288},
    {"method": "GET", "pattern": "/mfa", "query": [], "organization": false, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 524288},
    {"method": "POST", "pattern": "/mfa/enroll", "query": [], "organization": false, "cookieAuthority": true, "session": "required", "maxBodyBytes": 2048, "maxResponseBytes": 524288},
    {"method": "POST", "pattern": "/mfa/verify", "query": [], "organization": false, "cookieAuthority": true, "session": "required", "maxBodyBytes": 2048, "maxResponseBytes": 524288},
    {"method": "POST", "pattern": "/mfa/unenroll", "query": [], "organization": false, "cookieAuthority": true, "session": "required", "maxBodyBytes": 2048, "maxResponseBytes": 524288},
    {"method": "GET", "pattern": "/personal-space", "query": [], "organization": false, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 524288},
    {"method": "POST", "pattern": "/personal-space", "query": [], "organization": false, "cookieAuthority": false, "session": "required", "maxBodyBytes": 2048, "maxResponseBytes": 524288},
    {"method": "GET", "pattern": "/members", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 524288},
    {"method": "GET", "pattern": "/workspace/status", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 16384},
    {"method": "GET", "pattern": "/workspace", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 8388608},
    {"method": "GET", "pattern": "/workspace/export", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 8388608},
    {"method": "PUT", "pattern": "/workspace", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 4195304, "maxResponseBytes": 8388608},
    {"method": "GET", "pattern": "/history", "query": ["before"], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 524288},
    {"method": "GET", "pattern": "/history/:version", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 8388608},
    {"method": "GET", "pattern": "/share", "query": ["beforeAt", "beforeId"], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 50000, "maxResponseBytes": 2097152},
    {"method": "POST", "pattern": "/share", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 2097152, "maxResponseBytes": 524288},
    {"method": "PATCH", "pattern": "/share/:uuid", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 512, "maxResponseBytes": 524288},
    {"method": "DELETE", "pattern": "/share/:uuid", "query": [], "organization": true, "cookieAuthority": false, "session": "required", "maxBodyBytes": 512, "maxResponseBytes": 524288}
  ]
}
)json";
  return kDocument;
}

}  // namespace qb::cloud
