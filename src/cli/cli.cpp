// SPDX-License-Identifier: MIT
#include "cli.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion.hpp"
#include "image_file.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace d64marker {
namespace {

// Stands in the usage line when the argument vector holds not even the
// program's own name.
constexpr const char* DEFAULT_PROGRAM_NAME = "d64marker";

// Where the texts go when they must go nowhere.
#ifdef _WIN32
constexpr const char* NULL_DEVICE = "NUL";
#else
constexpr const char* NULL_DEVICE = "/dev/null";
#endif

char to_lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int run_sequence(int argc, const char* const argv[], std::FILE* out,
                 const std::optional<Destination>& looked_at) {
  bool to_koala = true;
  bool to_std = true;

  if (argc != 3 && argc != 4) {
    if (argc > 0) {
      std::fputs("ERROR: Wrong number of parameters!\n\n", out);
    }
    show_usage(argc > 0 ? argv[0] : DEFAULT_PROGRAM_NAME, out);
    return WRONG_ARGUMENT_COUNT;
  }
  // "-koala" is tried first, so a lone hyphen or an empty option selects it.
  if (argc == 4) {
    if (matches_option(argv[1], "-koala")) {
      to_std = false;
    } else if (matches_option(argv[1], "-std")) {
      to_koala = false;
    } else {
      std::fputs("ERROR: Unknown option!\n\n", out);
      show_usage(argv[0], out);
      return UNKNOWN_OPTION;
    }
  }

  const char* source = argv[argc - 2];
  const char* destination = argv[argc - 1];
  if (!source_exists(source)) {
    std::fprintf(out, "ERROR: File '%s' not found.", source);
    return SOURCE_NOT_FOUND;
  }
  std::optional<std::vector<std::uint8_t>> image = load_image(source);
  if (!image) {
    std::fprintf(out, "ERROR: File '%s' could not be read.\n", source);
    return SOURCE_UNUSABLE;
  }
  // The kind comes from the file's bytes, whatever the name says; a file of
  // another kind is named as what it is, and a damaged disk is refused with
  // nothing changed.
  const Conversion conversion = convert_image(*image, source, direction_of(to_koala, to_std));
  if (!conversion.refusal.empty()) {
    std::fputs(conversion.refusal.c_str(), out);
    return SOURCE_UNUSABLE;
  }
  // The progress line: a dot for each entry in use, whether its name changed
  // or not.
  std::fputs("Updating: ", out);
  for (std::size_t entry = 0; entry < conversion.pass.entries_in_use; ++entry) {
    std::fputc('.', out);
  }
  // The destination gets every byte of the source: tracks after 35 and the
  // error bytes some images carry after their sectors are kept.
  if (store_image(*image, *looked_at) != 0) {
    // The dots of the progress line end without a line end.
    std::fprintf(out, "\nERROR: File '%s' could not be written.\n", destination);
    return DESTINATION_NOT_WRITTEN;
  }
  return SUCCESS;
}

}  // namespace

bool matches_option(std::string_view argument, std::string_view option) {
  if (argument.size() > option.size()) {
    return false;
  }
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (to_lower_ascii(argument[i]) != to_lower_ascii(option[i])) {
      return false;
    }
  }
  return true;
}

void show_usage(const char* program_name, std::FILE* out) {
  std::fputs(
      "Replaces the inverted spade with ? and vice versa. (Version: 1.0) \n"
      "          Toggle between the two characters if no option given \n"
      "\n",
      out);
  std::fprintf(out, "%s [-koala|-std] <d64 src> <d64 dest>\n", program_name);
  std::fputs(
      "\n"
      "<d64 src> ... Source file.\n"
      "<d64 dest> .. Destination file.\n"
      "-koala .. Change to koala format  \n"
      "-std .... Change to easier readable non koala format \n"
      "\n"
      "Always provide the full file name including extension .d64\n",
      out);
}

int run(int argc, const char* const argv[], std::FILE* out, std::FILE* err) {
#ifdef _WIN32
  // The texts end their lines with a bare line feed on every system, and
  // the image goes out byte for byte; a Windows stream in text mode would
  // add a carriage return.
  _setmode(_fileno(out), _O_BINARY);
  _setmode(_fileno(err), _O_BINARY);
#endif
  // A destination that is the output itself (/dev/stdout, or the file the
  // output was sent to) gets the image alone: the texts go to err then, and
  // nowhere when err is that same file, so that no text is mixed into the
  // image. Only a run given a source and a destination looks at it.
  std::optional<Destination> destination;
  std::FILE* text = out;
  std::FILE* null_device = nullptr;
  if (argc == 3 || argc == 4) {
    destination = look_at_destination(argv[argc - 1], out);
    if (destination->output) {
      text = err;
      if (write_to_same_file(err, out)) {
        null_device = std::fopen(NULL_DEVICE, "wb");
        // A system without a null device prints to err all the same.
        text = null_device != nullptr ? null_device : err;
      }
    }
  }
  const int status = run_sequence(argc, argv, text, destination);
  std::fflush(text);
  if (null_device != nullptr) {
    static_cast<void>(std::fclose(null_device));  // nothing written there is kept
  }
  return status;
}

}  // namespace d64marker
