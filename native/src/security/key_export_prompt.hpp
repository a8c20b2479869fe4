#pragma once
// The host's own question before the AI key leaves it inside a file. Its
// text is compiled in, in the interface's twelve languages, and chosen by
// the system locale: the page never supplies it.
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace qb::security {

// The language of a POSIX locale name ("de_DE.UTF-8", "zh_CN", "nb_NO"):
// one of en ru zh-CN es de pl uk ro lt nb nl fr, English for any other.
std::string_view promptLanguage(std::string_view locale);

// The locale of messages from the environment: LC_ALL, LC_MESSAGES, LANG.
std::string systemMessageLocale();

platform::MessageDialog keyExportDialog(std::string_view language);

}  // namespace qb::security
