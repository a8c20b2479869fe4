#pragma once
// The values every host area shares with the page: the error codes, the
// result envelope, JSON values and strict JSON parsing. Every area may
// include this; it includes no other area of the host.
//
// One error shape per layer:
// - A command answers the page with a `CommandOutcome` (success, cancelled,
//   or an `AppError`), written as the envelope; nothing throws across the
//   bridge.
// - A service operation a command calls returns `std::variant<T, E>`, where
//   E is an `AppError` or the service's own failure (FileFailure, VaultError,
//   TransportError) that the command turns into an `ErrorCode`.
// - A start-up step or a platform call returns `runtime::Result<T>`: a text
//   that ends start-up or goes to the log, never to the page.
// - A parser of outside text returns `std::variant<T, std::string>`, the
//   string describing the fault without echoing the input.
#include "protocol/app_error.hpp"
#include "protocol/contract.hpp"
#include "protocol/envelope.hpp"
#include "protocol/events.hpp"
#include "protocol/json.hpp"
#include "protocol/strict_json.hpp"
