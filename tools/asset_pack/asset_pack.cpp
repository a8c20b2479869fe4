// asset_pack <dist-dir> <out-dir>
//
// Packs the built interface into the host's embedded asset table: every file
// under <dist-dir>, Brotli-compressed, concatenated into assets_blob.bin, with
// assets_index.cpp (the table, pulling the blob in through the assembler) and
// assets_manifest.json beside it. Outputs are rewritten only when their bytes
// change, and compressed streams are cached by the SHA-256 of their input, so
// an unchanged interface rebuilds nothing and recompresses nothing.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/hex.hpp"
#include "runtime/utf8.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A path as it may be shown in a message: odd bytes as \xNN.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      std::array<char, 5> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02X", b);
      out += hex.data();
    } else {
      out += c;
    }
  }
  return out;
}

// C0 and C1 controls and DEL: no interface build names a file with them, and
// a request could not name such a file sensibly either.
bool hasControlCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// A C++ string literal body: printable ASCII as is, everything else as a
// three-digit octal escape (octal escapes end after three digits, unlike hex
// ones, so a following character is never swallowed).
std::string cppEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '?') {
      out += "\\?";  // keeps "??x" from ever reading as a trigraph
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      std::array<char, 5> octal{};
      std::snprintf(octal.data(), octal.size(), "\\%03o", b);
      out += octal.data();
    }
  }
  return out;
}

// A JSON string body; the names are valid UTF-8 without controls, checked before.
std::string jsonEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot read " + printable(path.string()) + ": " + errnoText(errno));
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("cannot read " + printable(path.string()) + ": read failed");
  return bytes;
}

std::optional<Bytes> readIfPresent(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Written beside the target, flushed, then renamed over it: a reader (or a
// build that is interrupted) sees the old file or the new one, never half.
void writeAtomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const fs::path temp = target.string() + ".tmp-" + std::to_string(::getpid());
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw PackError("cannot write " + printable(temp.string()) + ": " + errnoText(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      throw PackError("cannot write " + printable(temp.string()) + ": " + errnoText(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw PackError("cannot write " + printable(temp.string()) + ": " + errnoText(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw PackError("cannot replace " + printable(target.string()) + ": " + errnoText(error));
  }
}

// True when the file was (re)written.
bool writeIfChanged(const fs::path& target, std::span<const std::uint8_t> bytes) {
  if (const auto old = readIfPresent(target); old && std::equal(old->begin(), old->end(), bytes.begin(), bytes.end())) {
    return false;
  }
  writeAtomically(target, bytes);
  return true;
}

bool writeIfChanged(const fs::path& target, std::string_view text) {
  return writeIfChanged(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::array<unsigned char, 32> sha256(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32) {
    throw PackError("SHA-256 failed");
  }
  return digest;
}

std::string hashSource(std::span<const unsigned char, 32> digest) {
  std::array<unsigned char, 45> base64{};  // 44 characters and the terminator
  const int n = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(n)) + "'";
}

Bytes compress(std::span<const std::uint8_t> input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) throw PackError("file too large to compress");
  Bytes out(size);
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(), &size,
                             out.data())) {
    throw PackError("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// A cached stream is used only when it gives back exactly the input.
bool decodesTo(std::span<const std::uint8_t> compressed, std::span<const std::uint8_t> expected) {
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return false;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::size_t produced = 0;
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    const auto n = static_cast<std::size_t>(next_out - chunk.data());
    if (produced + n > expected.size() || !std::equal(chunk.data(), next_out, expected.begin() + produced)) {
      return false;
    }
    produced += n;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 && produced == expected.size();
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return false;
  }
}

struct Asset {
  std::string path;  // "/assets/index-abc.js"
  fs::path file;
  std::size_t size = 0;
  std::size_t offset = 0;
  std::size_t compressed_size = 0;
  std::optional<std::string> hash_source;  // scripts only
};

bool isScript(std::string_view path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

std::vector<Asset> collect(const fs::path& dist) {
  std::vector<Asset> assets;
  std::error_code ec;
  fs::recursive_directory_iterator it(dist, ec);
  if (ec) throw PackError("cannot read folder " + printable(dist.string()) + ": " + ec.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw PackError("cannot read folder " + printable(dist.string()) + ": " + ec.message());
    const fs::directory_entry& entry = *it;
    const fs::path& file = entry.path();
    const std::string relative = file.lexically_relative(dist).generic_string();
    const std::string shown = printable(file.string());
    if (!qb::runtime::isValidUtf8(relative)) throw PackError(shown + ": file name is not valid UTF-8");
    if (hasControlCharacter(relative)) throw PackError(shown + ": file name holds a control character");

    const auto own = entry.symlink_status(ec);
    if (ec) throw PackError("cannot read " + shown + ": " + ec.message());
    if (fs::is_directory(own)) continue;  // the iterator walks into it
    const auto target = entry.status(ec);
    if (fs::is_directory(target)) throw PackError(shown + ": links to a folder; folder links are not followed");
    if (ec || !fs::is_regular_file(target)) throw PackError("cannot read " + shown + ": not a readable regular file");
    Asset asset;
    asset.path = "/" + relative;
    asset.file = file;
    assets.push_back(std::move(asset));
  }
  // Byte order, as the host's lookup expects.
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
  return assets;
}

std::string indexSource(const std::vector<Asset>& assets, const fs::path& blob, std::size_t blob_size) {
  std::string assembly;
  assembly += "\t.pushsection .rodata\n";
  assembly += "\t.balign 16\n";
  assembly += "\t.globl qb_embedded_assets_blob\n";
  assembly += "\t.hidden qb_embedded_assets_blob\n";
  assembly += "\t.type qb_embedded_assets_blob, %object\n";
  assembly += "qb_embedded_assets_blob:\n";
  std::string blob_path;  // an assembler string: same escapes as C
  for (const char c : blob.string()) {
    if (c == '"' || c == '\\') blob_path += '\\';
    blob_path += c;
  }
  assembly += "\t.incbin \"" + blob_path + "\"\n";
  assembly += "qb_embedded_assets_blob_end:\n";
  assembly += "\t.size qb_embedded_assets_blob, qb_embedded_assets_blob_end - qb_embedded_assets_blob\n";
  assembly += "\t.balign 8\n";
  assembly += "\t.globl qb_embedded_assets_blob_size\n";
  assembly += "\t.hidden qb_embedded_assets_blob_size\n";
  assembly += "\t.type qb_embedded_assets_blob_size, %object\n";
  assembly += "qb_embedded_assets_blob_size:\n";
  assembly += "\t.8byte qb_embedded_assets_blob_end - qb_embedded_assets_blob\n";
  assembly += "\t.size qb_embedded_assets_blob_size, 8\n";
  assembly += "\t.popsection\n";

  std::string out;
  out += "// Generated by asset_pack from the interface build; do not edit.\n";
  out += "// The compressed streams are pulled in by the assembler, so compiling\n";
  out += "// this file takes no time whatever the size of the interface.\n\n";
  out += "#include <cstdint>\n#include <span>\n#include <string_view>\n\n#include \"assets/assets.hpp\"\n\n";
  out += "__asm__(\n";
  std::size_t start = 0;
  while (start < assembly.size()) {
    const std::size_t line_end = assembly.find('\n', start) + 1;
    out += "    \"" + cppEscape(std::string_view(assembly).substr(start, line_end - start)) + "\"\n";
    start = line_end;
  }
  out += ");\n\n";
  out += "extern \"C\" {\n";
  out += "__attribute__((visibility(\"hidden\"))) extern const std::uint8_t qb_embedded_assets_blob[" +
         std::to_string(blob_size) + "];\n";
  out += "__attribute__((visibility(\"hidden\"))) extern const std::uint64_t qb_embedded_assets_blob_size;\n";
  out += "}\n\n";
  out += "namespace qb::assets {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";
  out += "constexpr std::uint64_t kBlobSize = " + std::to_string(blob_size) + ";\n\n";
  out += "constinit const AssetEntry kEntries[] = {\n";
  for (const auto& asset : assets) {
    out += "    {\"" + cppEscape(asset.path) + "\"sv, {qb_embedded_assets_blob + " + std::to_string(asset.offset) +
           ", " + std::to_string(asset.compressed_size) + "}},\n";
  }
  out += "};\n\n";
  const bool any_script =
      std::any_of(assets.begin(), assets.end(), [](const Asset& a) { return a.hash_source.has_value(); });
  if (any_script) {
    out += "constinit const std::string_view kScriptHashSources[] = {\n";
    for (const auto& asset : assets) {
      if (asset.hash_source) out += "    \"" + cppEscape(*asset.hash_source) + "\"sv,\n";
    }
    out += "};\n\n";
  } else {
    out += "constexpr std::span<const std::string_view> kScriptHashSources{};\n\n";
  }
  out += "}  // namespace\n\n";
  out += "const AssetTable& embeddedAssets() {\n";
  out += "  // A blob that does not match the table would be read out of bounds.\n";
  out += "  static const AssetTable table =\n";
  out += "      qb_embedded_assets_blob_size == kBlobSize ? AssetTable{kEntries, kScriptHashSources} : AssetTable{};\n";
  out += "  return table;\n}\n\n}  // namespace qb::assets\n";
  return out;
}

std::string manifest(const std::vector<Asset>& assets, std::size_t blob_size) {
  std::string out = "{\n  \"count\": " + std::to_string(assets.size()) + ",\n";
  out += "  \"compressed_total\": " + std::to_string(blob_size) + ",\n";
  out += "  \"assets\": [";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const auto& a = assets[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"path\": \"" + jsonEscape(a.path) + "\", \"size\": " + std::to_string(a.size) +
           ", \"compressed_size\": " + std::to_string(a.compressed_size) + ", \"offset\": " + std::to_string(a.offset);
    if (a.hash_source) out += ", \"hash_source\": \"" + jsonEscape(*a.hash_source) + "\"";
    out += "}";
  }
  out += "\n  ],\n  \"script_hash_sources\": [";
  bool first = true;
  for (const auto& a : assets) {
    if (!a.hash_source) continue;
    out += first ? "\n" : ",\n";
    out += "    \"" + jsonEscape(*a.hash_source) + "\"";
    first = false;
  }
  out += "\n  ]\n}\n";
  return out;
}

bool isCacheName(const std::string& name) {
  return name.size() == 64 + 3 && name.ends_with(".br") &&
         std::all_of(name.begin(), name.begin() + 64, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

int run(const fs::path& dist_argument, const fs::path& out_argument) {
  std::error_code ec;
  if (!fs::is_directory(dist_argument, ec)) {
    throw PackError("interface build folder " + printable(dist_argument.string()) + " does not exist or is not a folder");
  }
  const fs::path dist = fs::absolute(dist_argument).lexically_normal();
  if (!fs::is_regular_file(dist / "index.html", ec)) {
    throw PackError("interface build folder " + printable(dist.string()) +
                    " has no index.html; build the interface first");
  }
  const fs::path out = fs::absolute(out_argument).lexically_normal();
  const fs::path cache = out / "cache";
  fs::create_directories(cache, ec);
  if (ec) throw PackError("cannot create " + printable(cache.string()) + ": " + ec.message());
  const fs::path blob_path = out / "assets_blob.bin";
  if (hasControlCharacter(blob_path.string())) {
    throw PackError("output folder " + printable(out.string()) + " holds a control character in its path");
  }

  std::vector<Asset> assets = collect(dist);
  Bytes blob;
  std::set<std::string> used_cache;
  std::size_t compressed_now = 0;
  for (auto& asset : assets) {
    const Bytes input = readFile(asset.file);
    const auto digest = sha256(input);
    const std::string cache_name = qb::runtime::lowerHex(digest) + ".br";
    used_cache.insert(cache_name);
    const fs::path cached_file = cache / cache_name;
    auto stream = readIfPresent(cached_file);
    if (!stream || !decodesTo(*stream, input)) {
      stream = compress(input);
      writeAtomically(cached_file, *stream);
      ++compressed_now;
    }
    asset.size = input.size();
    asset.offset = blob.size();
    asset.compressed_size = stream->size();
    if (isScript(asset.path)) asset.hash_source = hashSource(digest);
    blob.insert(blob.end(), stream->begin(), stream->end());
  }

  // The blob first: the table refers to it, and the build recompiles the
  // table whenever the blob changes.
  const bool blob_written = writeIfChanged(blob_path, blob);
  const bool index_written = writeIfChanged(out / "assets_index.cpp", indexSource(assets, blob_path, blob.size()));
  const bool manifest_written = writeIfChanged(out / "assets_manifest.json", manifest(assets, blob.size()));

  // Streams of files no longer in the interface would pile up build after build.
  for (const auto& entry : fs::directory_iterator(cache, ec)) {
    const std::string name = entry.path().filename().string();
    if (isCacheName(name) && !used_cache.contains(name)) fs::remove(entry.path(), ec);
  }

  std::cout << "asset_pack: " << assets.size() << " assets, " << blob.size() << " compressed bytes, "
            << compressed_now << " compressed now"
            << (blob_written || index_written || manifest_written ? "" : ", outputs unchanged") << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_pack <interface-build-folder> <output-folder>\n";
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const PackError& error) {
    std::cerr << "asset_pack: " << error.what() << '\n';
  } catch (const std::exception& error) {
    std::cerr << "asset_pack: " << error.what() << '\n';
  }
  return 1;
}
