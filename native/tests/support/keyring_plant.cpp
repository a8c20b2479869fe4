// Puts bytes of the caller's choosing into the Secret Service under the
// program's own schema, for suites that need a stored entry the program
// would never write itself (a damaged key, say). The bytes come on
// standard input, so they appear on no command line.
// Usage: keyring_plant <service> <entry>
#include <libsecret/secret.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "vault/secret_service_store.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: keyring_plant <service> <entry>\n");
    return 2;
  }
  const std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  SecretSchema schema{};
  schema.name = qb::vault::kSecretSchemaName.data();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  GError* error = nullptr;
  const std::string label = std::string(argv[1]) + " " + argv[2];
  const gboolean stored = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                            nullptr, &error, "service", argv[1], "entry", argv[2], nullptr);
  secret_value_unref(value);
  if (!stored || error != nullptr) {
    std::fprintf(stderr, "keyring_plant: %s\n", error != nullptr ? error->message : "not stored");
    if (error != nullptr) g_error_free(error);
    return 1;
  }
  return 0;
}
