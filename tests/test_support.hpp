// SPDX-License-Identifier: MIT
// Helpers shared by the tests: what the program prints, captured or expected,
// and whole files read and written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_support {

// Whether the tests run under the address sanitizer, which needs more
// address space than a memory limit leaves and cannot run under a tracer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
inline constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

// The usage text, as the program prints it for the given program name.
inline std::string usage_text(std::string_view program) {
  return "Replaces the inverted spade with ? and vice versa. (Version: 1.0) \n"
         "          Toggle between the two characters if no option given \n"
         "\n" +
         std::string(program) +
         " [-koala|-std] <d64 src> <d64 dest>\n"
         "\n"
         "<d64 src> ... Source file.\n"
         "<d64 dest> .. Destination file.\n"
         "-koala .. Change to koala format  \n"
         "-std .... Change to easier readable non koala format \n"
         "\n"
         "Always provide the full file name including extension .d64\n";
}

// A path from a UTF-8 name, on every system (Windows takes a plain string
// in its own code page).
inline std::filesystem::path utf8_path(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// A new, empty folder under the system's temporary folder.
inline std::filesystem::path make_temporary_folder() {
  std::random_device random;
  for (;;) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("d64marker-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(folder)) {
      return folder;
    }
  }
}

// Everything `print` writes to the stream it is given. The stream is a file
// in a folder of its own: the Windows runtime's tmpfile makes its files in
// the root of the drive, where a user may not write and where tests running
// side by side in other processes pick the same names.
template <typename Print>
std::string capture_output(Print print) {
  const std::filesystem::path folder = make_temporary_folder();
  const std::filesystem::path path = folder / "output";
#ifdef _WIN32
  std::FILE* out = _wfopen(path.c_str(), L"w+b");
#else
  std::FILE* out = std::fopen(path.c_str(), "w+b");
#endif
  std::string text = "<no temporary file>";
  if (out != nullptr) {
    print(out);
    std::fflush(out);
    std::rewind(out);
    text.clear();
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
      text.push_back(static_cast<char>(c));
    }
    static_cast<void>(std::fclose(out));  // a temporary, read back already
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return text;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string text(bytes.begin(), bytes.end());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace test_support
