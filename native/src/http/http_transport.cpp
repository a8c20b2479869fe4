#include "http/http_transport.hpp"

#include "vault/secret.hpp"

namespace qb::http {

Header::Header(Header&& other) noexcept : name(std::move(other.name)), value(std::move(other.value)) {
  vault::wipe(other.value);
}

Header& Header::operator=(const Header& other) {
  if (this != &other) {
    vault::wipe(value);
    name = other.name;
    value = other.value;
  }
  return *this;
}

Header& Header::operator=(Header&& other) noexcept {
  if (this != &other) {
    vault::wipe(value);
    name = std::move(other.name);
    value = std::move(other.value);
    vault::wipe(other.value);
  }
  return *this;
}

Header::~Header() { vault::wipe(value); }

TransportResult FailingTransport::send(PreparedRequest, const AbortSignal&) {
  return TransportError{TransportErrorKind::Network, {}};
}

protocol::AppError mapTransportError(const TransportError& error) {
  using protocol::AppError;
  using protocol::ErrorCode;
  switch (error.kind) {
    case TransportErrorKind::Network:
      return AppError(ErrorCode::Network);
    case TransportErrorKind::Timeout:
      return AppError(ErrorCode::Timeout);
    case TransportErrorKind::Aborted:
      return AppError(ErrorCode::Aborted);
    case TransportErrorKind::RedirectRefused:
      return AppError(ErrorCode::RedirectRefused);
    case TransportErrorKind::ResponseTooLarge:
      return AppError(ErrorCode::ResponseTooLarge);
    case TransportErrorKind::InsecureTransport:
      return AppError(ErrorCode::InsecureTransport);
    case TransportErrorKind::Internal:
      return AppError(ErrorCode::Internal, error.message);
  }
  return AppError(ErrorCode::Network);
}

}  // namespace qb::http
